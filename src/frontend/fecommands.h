// The front end's script commands: a page description, a dialog or a trusted web page shown in the
// client opens a page or a lobby, plays a front-end sound, pops up a web page, opens the browser,
// shows or hides the page's part, shows a profile or a message, and reads two values of the
// online session. They register with the toolkit's command list at static initialisation and
// leave it at exit. Main thread.
#pragma once
#include <cstdint>

#include "gui/gstring.h"

class GScript;

// The front-end sound of a VPlaySound name (exact, case-sensitive); -1 for an unknown name.
int32_t FeCommandSoundId(const char* name);

// Whether the script may run page commands: a script from a description file (no page URL), or
// one of a page of the install or of a trusted web host.
bool FeCommandTrusted(const GScript* script);

// Whether the address is one the commands hand to a browser or a popup: http or https.
bool FeCommandWebAddress(const GString& url);

// Where the commands play their sounds (the audio service unless set; null restores it).
using FeCommandSoundFn = int (*)(int sound, int volume);
void FeCommandsSetSound(FeCommandSoundFn fn);
// Where VLaunchBrowser opens its address (FeOpenWebPage unless set; null restores it).
using FeCommandBrowserFn = void (*)(const char* url);
void FeCommandsSetBrowser(FeCommandBrowserFn fn);
