/*
 * Decides whether a page may run scripts and builds the script when it may. GHMakePageScript finds
 * the page's URL through the frame around the widget and passes it to GHIsTrustedPage, which
 * accepts files below the install folder and web pages whose host and port match a listed entry.
 * That list joins the registry setting with hosts added during the run, kept in a static list that
 * GHClearTrustedHosts empties. Refusals go to the log function, or to the client's log when none
 * is set.
 */
#include "gui/ghtrust.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/ghdocument.h"
#include "gui/gscript.h"
#include "host/install.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"

namespace {

const char kSettingsKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
const char kTrustedHostsValue[] = "TrustedWebHosts";

// Built at first use, so hosts can be added before this file's other statics are set up.
std::vector<std::string>& AddedHosts() {
  static std::vector<std::string> hosts;
  return hosts;
}

GHLogFn gLog = nullptr;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct HostPort {
  std::string host;  // lower case; an IPv6 address keeps its brackets
  std::string port;  // digits, or empty
};

// "host", "host:port", "[::1]:port"; false for an entry that is none of these.
bool SplitHostPort(const std::string& text, HostPort& out) {
  std::string host = text, port;
  // An IPv6 address has colons of its own, so a port is looked for only after the closing bracket.
  // Without brackets "::1" splits at its first colon, leaves an empty host and is rejected below.
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      port = host.substr(close + 2);
    }
    host.resize(close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // "080" and "80" are one port.
  port.erase(0, std::min(port.find_first_not_of('0'), port.size() ? port.size() - 1 : 0));
  // The erase above leaves at least one digit, so "000" becomes "0" and is not mistaken for a
  // missing port. A bare "host:" does count as having none.
  out.host = Lower(host);
  out.port = port;
  return true;
}

// The setting's entries and the added ones.
std::vector<std::string> TrustedHosts() {
  std::vector<std::string> hosts = AddedHosts();
  std::string setting;
  if (host::RegGetString(host::RegRoot::LocalMachine, kSettingsKey, kTrustedHostsValue, setting)) {
    std::string entry;
    // Runs one step past the end with a made-up ';', so that the last entry is stored without a
    // separator after it.
    for (size_t i = 0; i <= setting.size(); ++i) {
      const char c = i < setting.size() ? setting[i] : ';';
      if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
        if (!entry.empty()) hosts.push_back(entry);
        entry.clear();
      } else {
        entry += c;
      }
    }
  }
  return hosts;
}

bool IsTrustedWebPage(const std::string& url) {
  const std::string lower = Lower(url.substr(0, 8));
  std::string defaultPort;
  size_t start = 0;
  if (lower.rfind("http://", 0) == 0) {
    start = 7;
    defaultPort = "80";
  } else if (lower.rfind("https://", 0) == 0) {
    start = 8;
    defaultPort = "443";
  } else {
    return false;
  }
  std::string authority = url.substr(start, url.find_first_of("/?#\\", start) - start);
  // What stands before an '@' is a user name, never the host.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  HostPort page;
  if (!SplitHostPort(authority, page)) return false;
  if (page.port.empty()) page.port = defaultPort;
  for (const std::string& entry : TrustedHosts()) {
    HostPort trusted;
    if (!SplitHostPort(entry, trusted)) continue;
    // An entry without a port takes the default of the page's scheme, so it matches port 80 for an
    // http page and 443 for an https one. Hosts must be equal in full; a subdomain needs its own
    // entry.
    if (trusted.port.empty()) trusted.port = defaultPort;
    if (trusted.host == page.host && trusted.port == page.port) return true;
  }
  return false;
}

bool IsInstallPage(const std::string& url) {
  if (strncasecmp(url.c_str(), "file://", 7) != 0) return false;
  std::string install;
  if (!host::InstallFolder(install) || install.empty()) return false;
  std::string path = url.substr(7, url.find('#') == std::string::npos ? std::string::npos : url.find('#') - 7);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::replace(install.begin(), install.end(), '\\', '/');
  namespace fs = std::filesystem;
  std::error_code error;
  // Resolves links and ".." and accepts a path whose last parts do not exist. The comparison below
  // is thus made on where the path really leads, not on how it is written.
  const fs::path page = fs::weakly_canonical(fs::path(path), error);
  if (error || !page.is_absolute()) return false;
  const fs::path folder = fs::weakly_canonical(fs::path(install), error);
  if (error) return false;
  // Inside means below it part by part: "/game2" is not inside "/game".
  auto p = page.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last part of a folder written with a trailing '/'
    if (p == page.end() || *p != *f) return false;
  }
  // With no part left over the page is the folder itself, which does not count as inside.
  return p != page.end();
}

}  // namespace

bool GHIsTrustedPage(const GString& url) {
  if (url.GetLength() == 0) return false;
  const std::string text = url.GetText();
  return IsInstallPage(text) || IsTrustedWebPage(text);
}

void GHAddTrustedHost(const char* hostPort) {
  if (hostPort && *hostPort) AddedHosts().push_back(hostPort);
}

void GHClearTrustedHosts() { AddedHosts().clear(); }

GString GHPageURL(const GUI* widget) {
  for (const GUI* w = widget ? widget->mParent : nullptr; w; w = w->mParent)
    if (w->IsA("GHFrame")) return static_cast<const GHFrame*>(w)->GetShownURL();
  return GString();
}

void GHSetLog(GHLogFn log) { gLog = log; }

void GHLog(const char* line) {
  if (gLog)
    gLog(line);
  else
    NetLogLine("HTML view: ", line);
}

GScript* GHMakePageScript(GUI* owner, const GString& program, const char* refusal) {
  const GString page = GHPageURL(owner);
  // A widget outside any frame has an empty URL, which GHIsTrustedPage refuses, so no script is
  // made for it.
  if (!GHIsTrustedPage(page)) {
    GString line;
    line.Format("%s: the page %s is not a trusted page (install folder or TrustedWebHosts)", refusal,
                page.GetLength() ? page.GetText() : "(none)");
    GHLog(line.GetText());
    return nullptr;
  }
  auto* script = new GScript(owner);
  if (!script) return nullptr;
  script->Parse(program);
  script->mTargetId = owner->mID;
  script->SetSourceUrl(page);
  return script;
}
