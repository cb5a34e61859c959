/*
 * Loads and frees five kinds of shared library and publishes the functions found in them through
 * gTQNEntryPoints. LoadLibraryKind checks the file name, joins it to the library folder, has
 * OpenHelperLibrary open the file and then fills the entry points; UnloadLibraryKind undoes this
 * when the last use ends. Handles, use counts and the name buffer are plain globals without a
 * lock, so callers must not load and unload from several threads at once. RunProgram stands apart:
 * it splits a command line into words and starts a program.
 */
#include "netplay/tqnloader.h"

#include "host/install.h"
#include "host/library.h"
#include "host/path.h"
#include "host/process.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

TQNLibraryEntryPoints gTQNEntryPoints{};

namespace {

constexpr int kKinds = 5;
const char* const kDefaultNames[kKinds] = {"TQNDLL", "Vessalin", "Morthane", "TQNPush", "kelvup"};

void* gModule[kKinds] = {};
// A count above zero goes with a handle in gModule. The count of kind 4 also includes one use held
// by kind 3 while that is loaded.
int gUses[kKinds] = {};
char gNameBuffer[128];

// The folder the libraries are loaded from: the one the product's setting names, else the
// install's network-play folder. A relative setting would make the working folder decide what
// code runs, so it counts as no setting. False when neither is known.
bool LibraryFolder(std::string& folder) {
  std::string named;
  if (host::RegGetString(host::RegRoot::LocalMachine, kTQNLibraryKey, kTQNLibraryFolderValue, named) &&
      !named.empty()) {
    named = host::NormalisePath(named);
    // Indexing is valid even if the normalised text is empty: the character read is then the
    // terminator, and the setting is ignored.
    if (named[0] == '/') {
      while (named.size() > 1 && named.back() == '/') named.pop_back();
      folder = named;
      return true;
    }
    NetLogLine("LoadLibraryKind: the library folder \"", named, "\" is not absolute and is ignored");
  }
  if (!host::InstallFolder(folder) || folder.empty() || host::NormalisePath(folder)[0] != '/') return false;
  folder = host::NormalisePath(folder) + "/tqn";
  return true;
}

// A library is named by its file name alone: a folder part or a ".." would reach outside the
// library folder.
bool PlainFileName(const std::string& name) {
  // Both separators are refused, and ".." is refused anywhere in the name, so "a..b" fails too.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  // The length test comes first, since a shorter text would put the pointer before its start.
  return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// The slot's own type sets the cast, so each symbol gets the signature its field declares. A
// missing symbol leaves null and does not fail the load, so users test a slot before calling it.
template <class F>
void Resolve(void* module, const char* symbol, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(module, symbol));
}

// Only kinds 0 and 2 have entry points here; for the others the handle alone is kept.
void ResolveKind(int kind, void* m) {
  auto& e = gTQNEntryPoints;
  if (kind == 0) {
    Resolve(m, "TQNAPI_GetInterface", e.getInterface);
    Resolve(m, "TQNAPI_ReleaseInterface", e.releaseInterface);
  } else if (kind == 2) {
    Resolve(m, "AnalyzeInit", e.analyzeInit);
    Resolve(m, "AnalyzeClose", e.analyzeClose);
    Resolve(m, "AnalyzeSetInternals", e.analyzeSetInternals);
    Resolve(m, "AnalyzeSetProtocol", e.analyzeSetProtocol);
    Resolve(m, "AnalyzeProtocolInit", e.analyzeProtocolInit);
    Resolve(m, "AnalyzeProtocolClose", e.analyzeProtocolClose);
    Resolve(m, "AnalyzeProtocolPing", e.analyzeProtocolPing);
    Resolve(m, "AnalyzeLatency", e.analyzeLatency);
    Resolve(m, "AnalyzeThroughput", e.analyzeThroughput);
    Resolve(m, "AnalyzeHops", e.analyzeHops);
  }
}

void ClearKind(int kind) {
  auto& e = gTQNEntryPoints;
  if (kind == 0) {
    e.getInterface = nullptr;
    e.releaseInterface = nullptr;
  } else if (kind == 2) {
    e.analyzeInit = nullptr;
    e.analyzeClose = nullptr;
    e.analyzeSetInternals = nullptr;
    e.analyzeSetProtocol = nullptr;
    e.analyzeProtocolInit = nullptr;
    e.analyzeProtocolClose = nullptr;
    e.analyzeProtocolPing = nullptr;
    e.analyzeLatency = nullptr;
    e.analyzeThroughput = nullptr;
    e.analyzeHops = nullptr;
  }
}

// The order matters: releaseInterface is code inside the library and must run before dlclose, and
// the slots are cleared afterwards so that no pointer into an unloaded library remains.
void FreeKind(int kind) {
  if (kind == 0 && gTQNEntryPoints.releaseInterface) gTQNEntryPoints.releaseInterface();
  ::dlclose(gModule[kind]);
  ClearKind(kind);
}

}  // namespace

// Builds the candidate names in order of preference and returns the first that loads: "x.dll"
// tries "x.so" then "x.dll", and "x" tries "x.so" then "x". The name must not be null. The caller
// owns the handle.
void* OpenHelperLibrary(const char* name, std::string* opened) {
  std::string given = name;
  std::vector<std::string> tries;
  // The extension is looked for in the last part alone, so a dot in a folder, as in "/opt/v1.2/x",
  // does not count as one.
  std::string base = host::BaseName(host::NormalisePath(given));
  bool hasExtension = base.find('.') != std::string::npos;
  if (EndsWithNoCase(given, ".dll")) tries.push_back(given.substr(0, given.size() - 4) + ".so");
  if (!hasExtension) tries.push_back(given + ".so");
  tries.push_back(given);
  for (const std::string& t : tries) {
    std::string path = host::ResolvePath(t);
    // Only files named by an absolute path are loaded, never what the working folder or a search
    // path would find.
    if (path.empty() || path[0] != '/' || !host::FileExists(path)) continue;
    std::string why;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of others. A failure is logged and the next
    // candidate is tried.
    if (void* m = host::OpenLibrary(path, RTLD_NOW | RTLD_LOCAL, &why)) {
      if (opened) *opened = path;
      return m;
    }
    NetLogLine("OpenHelperLibrary: \"", path.c_str(), "\" does not load: ", why.c_str());
  }
  return nullptr;
}

int LoadLibraryKind(int kind, const char* fileName) {
  if (kind < 0 || kind >= kKinds) return 0;
  if (kind == 3 && gUses[4] <= 0) return 0;
  // A kind already loaded only gains a use; the file name passed is not looked at.
  if (gUses[kind] > 0) {
    ++gUses[kind];
    return 1;
  }
  const char* name = fileName ? fileName : kDefaultNames[kind];
  // The name buffer holds 127 characters; a longer name is refused rather than cut short.
  if (std::strlen(name) >= sizeof gNameBuffer) return 0;
  std::strcpy(gNameBuffer, name);
  if (!PlainFileName(gNameBuffer)) {
    NetLogLine("LoadLibraryKind: refused \"", gNameBuffer, "\": a library is named by its file name alone");
    return 0;
  }
  std::string folder;
  if (!LibraryFolder(folder)) {
    NetLogLine("LoadLibraryKind: no install folder to load \"", gNameBuffer, "\" from");
    return 0;
  }
  std::string opened;
  void* m = OpenHelperLibrary((folder + "/" + gNameBuffer).c_str(), &opened);
  if (!m) {
    NetLogLine("LoadLibraryKind: \"", gNameBuffer, "\" could not be loaded from ", folder);
    return 0;
  }
  gModule[kind] = m;
  ResolveKind(kind, m);
  // The count is set before the version check because UnloadLibraryKind(0) below does nothing for
  // a kind whose count is zero.
  gUses[kind] = 1;
  // Kind 3 takes its hold on kind 4 once, on its first load. With 4 loaded once and then 3, the
  // count of 4 is 2; unloading 4 leaves 1, and unloading 3 then frees both.
  if (kind == 3) ++gUses[4];
  if (kind == 0) {
    TQNApiInterface* api = gTQNEntryPoints.getInterface ? gTQNEntryPoints.getInterface() : nullptr;
    if (!api || api->CheckVersion("4.5.0.0") != 1) {
      UnloadLibraryKind(0);
      return 0;
    }
  }
  return 1;
}

int UnloadLibraryKind(int kind) {
  if (kind < 0 || kind >= kKinds || gUses[kind] <= 0) return 0;
  // A use given back while others remain answers 0, so 0 does not always mean that the call
  // changed nothing.
  if (--gUses[kind] > 0) return 0;
  if (!gModule[kind]) return 1;
  FreeKind(kind);
  gModule[kind] = nullptr;
  if (kind == 3 && gUses[4] > 0 && --gUses[4] == 0 && gModule[4]) {
    FreeKind(4);
    gModule[4] = nullptr;
  }
  return 1;
}

int IsLibraryKindLoaded(int kind) { return kind >= 0 && kind < kKinds && gUses[kind] > 0 ? 1 : 0; }

int RunProgram(const char* programPath, const char* commandLine) {
  if (!programPath || !*programPath) return 0;
  std::vector<std::string> words;
  if (commandLine) {
    std::string word;
    // `any` records that a word has begun, even an empty one: a pair of quotes with nothing
    // between them yields an empty word, while a run of blanks yields none.
    bool quoted = false, any = false;
    for (const char* p = commandLine;; ++p) {
      char c = *p;
      if (c == '"') {
        quoted = !quoted;
        any = true;
      } else if (c == 0 || (!quoted && (c == ' ' || c == '\t'))) {
        if (any) words.push_back(word);
        word.clear();
        any = false;
        if (c == 0) break;
      } else {
        word += c;
        any = true;
      }
    }
  }
  // A command line usually begins with the program itself.
  if (!words.empty()) {
    std::string first = host::BaseName(host::NormalisePath(words.front()));
    std::string prog = host::BaseName(host::NormalisePath(programPath));
    // Names are compared without folder, ".exe" or case, so a first word "C:\Games\Play.exe"
    // matches the program "/opt/play" and is dropped.
    auto stem = [](std::string s) { return EndsWithNoCase(s, ".exe") ? s.substr(0, s.size() - 4) : s; };
    if (::strcasecmp(stem(first).c_str(), stem(prog).c_str()) == 0) words.erase(words.begin());
  }
  return host::StartProgram(programPath, words) > 0 ? 1 : 0;
}
