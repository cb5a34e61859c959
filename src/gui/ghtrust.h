// Which pages may run toolkit scripts. A script link or picture of a page (a URL holding
// "KESTRIX:") can bind any registered handler, so only the install's own pages (file:// URLs
// inside the install folder) and the web hosts the install names may run one: the setting
// "TrustedWebHosts" (host[:port] entries, under HKEY_LOCAL_MACHINE\SOFTWARE\Ostrelli\Caldrevo\1.0)
// and the hosts the front end adds from its own tables. One test, used by the content widgets and
// the page builder alike, always on the URL the page came from after redirects.
#pragma once
#include "gui/gstring.h"

class GUI;

// True when a page of this URL may run scripts. http and https only for web hosts; an entry
// without a port matches the scheme's default port.
bool GHIsTrustedPage(const GString& url);
// Adds a host[:port] to the run's trusted hosts beside the setting's (the front end's web-address
// table and shard list); GHClearTrustedHosts forgets every one so added. Main thread.
void GHAddTrustedHost(const char* hostPort);
void GHClearTrustedHosts();

// The URL of the page the widget stands on: the shown page of the nearest frame around it, after
// redirects; empty when no frame around it shows a page.
GString GHPageURL(const GUI* widget);

class GScript;

// A script of the page that owner stands on, parsed and aimed at owner, not yet started; null
// when the page is not trusted (the log then says "<refusal>: the page ... is not a trusted
// page") or the script cannot be made.
GScript* GHMakePageScript(GUI* owner, const GString& program, const char* refusal);

// Where the HTML view writes why it refused something (the client's log unless set; null
// restores that).
using GHLogFn = void (*)(const char* line);
void GHSetLog(GHLogFn log);
void GHLog(const char* line);
