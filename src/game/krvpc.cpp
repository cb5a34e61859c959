#include "game/krvpc.h"

#include "db/interim.h"
#include "host/atoms.h"
#include "host/crand.h"
#include "host/dirs.h"
#include "host/instance.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "host/process.h"
#include "host/registry.h"
#include "host/splash.h"
#include "host/system.h"
#include "host/window.h"
#include "host/xerrors.h"
#include "netplay/tqnlog.h"
#include "online/session.h"
#include "audio/audio.h"
#include "platform/math.h"
#include "platform/interim.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "shell/amf.h"
#include "shell/clayer.h"
#include "shell/crashtext.h"
#include "shell/interim.h"
#include "game/fetools.h"
#include "shell/browser.h"
#include "game/krv.h"
#include "shell/krvabortmsg.h"
#include "shell/paths.h"
#include "game/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

AMF_MODULE();

const char* const kProgramFile = "caldrevo";

const host::Icon* gGameIcon;

namespace {

host::MutexHandle gInstanceMutex;

// What KrvPc_DisableCdAutoplay saved.
int gSavedCdVolume;
int gCdStateSaved;
std::string gSavedCdVerb;
const char* const kCdShellKey = "AudioCD\\shell";
// The verb to put back is kept in the settings store too, for as long as the shell's value is
// cleared: a run that ends without putting it back (killed, crashed) leaves it to the next start,
// which must not take the empty value it finds for the one to keep.
const char* const kCdKeptKey = "SOFTWARE\\Ostrelli\\Caldrevo";
const char* const kCdKeptName = "AudioCD Shell To Restore";

// Puts the shell's value back, once, on whichever way the run ends.
void RestoreCdShell() {
  if (!gCdStateSaved) return;
  gCdStateSaved = 0;
  if (host::RegSetString(host::RegRoot::ClassesRoot, kCdShellKey, "", gSavedCdVerb))
    host::RegDeleteValue(host::RegRoot::LocalMachine, kCdKeptKey, kCdKeptName);
}

// Reads, deletes and decodes one hand-off atom into `out` (at most `max` bytes). 0 when empty.
int ReadAtom(uint16_t id, uint8_t* out, int max) {
  char name[200] = {};
  host::GlobalGetAtomName(id, name, sizeof name);
  host::GlobalDeleteAtom(id);
  if (!name[0]) return 0;
  for (int i = 0; i < max && name[2 * i]; ++i)
    out[i] = static_cast<uint8_t>(KrvPc_HexDigit(name[2 * i]) * 16 + KrvPc_HexDigit(name[2 * i + 1]));
  return 1;
}

// Every box shown while the client runs goes to its log as well, so that the log tells why a
// start ended.
void LogBox(const std::string& text, const std::string& caption, unsigned) {
  KrvPc_LogLine(("[" + caption + "] " + text).c_str());
}

// The splash picture lives in the install folder, where the program's own resources are.
// Never destroyed at exit: a start-up that ends the process leaves SDL to the system.
host::SplashWindow* gSplash = nullptr;

void ShowSplash() {
  if (host::Headless()) {
    KrvPc_LogLine("No display: the splash screen is not shown.");
    return;
  }
  if (!gSplash) gSplash = new host::SplashWindow;
  if (!gSplash->Show(std::string(Paths_GetPath(0)) + "splash.bmp"))
    host::DebugOutput("ERROR:  IDD_SPLASH not found in quelm.rc\n");
}

void CloseSplash() {
  if (gSplash) gSplash->Close();
}

void CloseLog() {
  host::SetMessageBoxObserver(nullptr);
  host::gDisplayLostLog = nullptr;
  delete gNetLog;
  gNetLog = nullptr;
}

// Ends a failed start-up: what was created goes, nothing else runs, and the exit status says it
// failed.
int EndStartup() {
  CloseSplash();
  delete gINetSession;
  gINetSession = nullptr;
  CloseLog();
  return kSysExitFailure;
}

}  // namespace

int KrvPc_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  KrvPc_LogLine("Invalid hex char in atom");
  return 0;
}

std::string KrvPc_CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (auto& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

int ReadLauncherAtoms(const char* commandLine) {
  unsigned first = 0, second = 0;
  std::sscanf(commandLine ? commandLine : "", "-NPW(%x/%x)", &first, &second);
  int result = 1;
  if (first == 0) {
    result = 0;
  } else {
    std::memset(gLauncherLoginData, 0, sizeof gLauncherLoginData);
    if (!ReadAtom(static_cast<uint16_t>(first), gLauncherLoginData, 32)) result = 0;
  }
  if (second == 0) return 0;
  std::memset(gLauncherLoginData2, 0, sizeof gLauncherLoginData2);
  if (!ReadAtom(static_cast<uint16_t>(second), gLauncherLoginData2, 16)) return 0;
  return result;
}

std::string KrvPc_MutexName() {
  char name[64];
  std::snprintf(name, sizeof name, "%s_RUNNING_MUTEX", "quelm.exe");
  return name;
}

int KrvPc_StartLauncher(const std::vector<std::string>& args) {
  std::string launcher = std::string(Paths_GetPath(0)) + "tqn\\QLM.exe";
  return host::StartProgram(launcher, args) != 0 ? 1 : 0;
}

int Platform_ReadVersion(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (::strcasecmp(host::BaseName(host::ProgramPath()).c_str(), kProgramFile) != 0) return 0;
  std::string version = host::ProgramFileVersion();
  if (version.empty()) return 0;
  std::snprintf(buffer, size, "%s", version.c_str());
  return 1;
}

int KrvPc_StoreVersion(const char* text) {
  if (!text) return 0;
  unsigned major = 0, minor = 0, build = 0;
  if (std::sscanf(text, "%u, %u, %u", &major, &minor, &build) < 3) return 1;
  gClientVersion[0] = static_cast<uint16_t>(major);
  gClientVersion[1] = static_cast<uint16_t>(minor);
  gClientVersion[2] = static_cast<uint16_t>(build);
  return 2;
}

uint32_t KrvPc_FileChecksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  char buf[65536];
  size_t total = 0;
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(n));
    total += static_cast<size_t>(n);
  }
  return total ? static_cast<uint32_t>(crc) : 0;
}

int ComputeExeChecksum() {
  gExeChecksum = KrvPc_FileChecksum(host::ProgramPath());
  return gExeChecksum != 0;
}

void KrvPc_DisableCdAutoplay() {
  gSavedCdVolume = Audio_GetCDVolume();
  gCdStateSaved = 1;
  std::string kept;
  const bool leftOver = host::RegGetString(host::RegRoot::LocalMachine, kCdKeptKey, kCdKeptName, kept);
  if (!host::RegKeyExists(host::RegRoot::ClassesRoot, kCdShellKey)) {
    gCdStateSaved = 0;
    if (leftOver) host::RegDeleteValue(host::RegRoot::LocalMachine, kCdKeptKey, kCdKeptName);
    return;
  }
  if (leftOver) {
    // The last run ended with the value cleared: what it kept is the value to restore.
    gSavedCdVerb = kept;
  } else if (!host::RegGetString(host::RegRoot::ClassesRoot, kCdShellKey, "", gSavedCdVerb) ||
             !host::RegSetString(host::RegRoot::LocalMachine, kCdKeptKey, kCdKeptName, gSavedCdVerb)) {
    // Unread, or with nowhere to keep it safe: the value stays as it is.
    gCdStateSaved = 0;
    return;
  }
  // Inserting an audio CD starts nothing while the game runs.
  host::RegSetString(host::RegRoot::ClassesRoot, kCdShellKey, "", "");
  // The window's close and every other exit through the platform put it back as well.
  SYS_atexit(RestoreCdShell);
}

void KrvPc_RestoreCdAutoplay() {
  Audio_SetCDVolume(gSavedCdVolume);
  RestoreCdShell();
}

void KrvPc_ExitHandler() {
  std::fflush(stdout);
  host::CloseNamedMutex(gInstanceMutex);
  gInstanceMutex = 0;
  if (gExitAction == 1) {
    Browser_Open(gExitUrl);
  } else if (gExitAction == 2) {
    // The patching program is not part of this client: there is nothing to start.
  }
}

int WinMain(const std::vector<std::string>& args) {
  std::string commandLine = KrvPc_CommandLine(args);
  int handOff = ReadLauncherAtoms(commandLine.c_str());

  // Without a runtime folder of our own there is no lock to take, and "already running" would
  // be the wrong reason.
  if (host::RuntimeDir().empty()) {
    host::MessageBox(host::RuntimeDirProblem(), kClientCaption, host::kMbIconError);
    return kSysExitFailure;
  }
  std::string mutexName = KrvPc_MutexName();
  if (host::NamedMutexHeld(mutexName)) {
    host::MessageBox("Caldrevo is already running.", kClientCaption, host::kMbIconWarning);
    return kSysExitFailure;
  }
  gInstanceMutex = host::CreateNamedMutex(mutexName);
  if (!gInstanceMutex) {
    // Another copy took the lock between our look and our claim.
    host::MessageBox("Caldrevo is already running.", kClientCaption, host::kMbIconWarning);
    return kSysExitFailure;
  }

  if (!KrvArgs_Parse(commandLine.c_str())) return 0;

  const int paths = Paths_Init();
  if (paths == 1) Platform_CriticalFilesMessage(0, 3);
  if (paths == 2) {
    host::MessageBox(Paths_LastError(), kClientCaption, host::kMbIconWarning);
    return kSysExitFailure;
  }
  Paths_ReadLanguage();

  gNetLog = new cLogStream("Quelm_Log.txt", 0);
  host::SetMessageBoxObserver(LogBox);
  // A display lost under the window ends the client; its log says so.
  host::gDisplayLostLog = KrvPc_LogLine;

  if (!handOff) {
    // Not a failure when the launcher starts: it starts the client again, with the hand-off.
    const int started = KrvPc_StartLauncher(args);
    if (!started) KrvPc_LogLine("The launcher could not be started.");
    CloseLog();
    return started ? 0 : kSysExitFailure;
  }

  ShowSplash();

  // The online session loads the network analysis library and starts the online workers; a
  // start-up that cannot have them ends here, saying why.
  try {
    gINetSession = new INetSession();
  } catch (const std::exception& e) {
    std::string text = e.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    KrvPc_LogLine(text.c_str());
    host::MessageBox(text.c_str(), kClientCaption, host::kMbOk);
    return EndStartup();
  }

  std::string expected = host::NormalisePath(std::string(Paths_GetPath(0)) + kProgramFile);
  if (::strcasecmp(host::ProgramPath().c_str(), expected.c_str()) != 0) {
    host::MessageBox("Caldrevo must be run from the installed directory.", kClientCaption, host::kMbOk);
    return EndStartup();
  }

  if (!ComputeExeChecksum()) {
    KrvPc_LogLine("The program file could not be read.");
    return EndStartup();
  }

  char version[31];
  if (!Platform_ReadVersion(version, sizeof version)) Platform_CriticalFilesMessage(0, 0);
  if (KrvPc_StoreVersion(version) != 2) Platform_CriticalFilesMessage(0, 1);

  if (!Platform_CheckResources()) return EndStartup();
  if (!DbCreateLocalCopy()) return EndStartup();
  if (!Platform_CheckResources()) return EndStartup();
  if (!DbCheckCom()) {
    host::MessageBox("Internal Error #34\n", kClientCaption, host::kMbIconWarning);
    return EndStartup();
  }

  host::CrtSrand(static_cast<uint32_t>(std::time(nullptr)));

  gDebuggerPresent = 1;
  std::atexit(KrvPc_ExitHandler);
  CLayer_ProbeDebugger();

  static host::Icon icon;
  gGameIcon = host::LoadIcon(std::string(Paths_GetPath(0)) + "caldrevo.bmp", icon) ? &icon : nullptr;

  CloseSplash();
  const int status = CLayer_Guard(GameMain);

  delete gINetSession;
  gINetSession = nullptr;
  CloseLog();
  std::fflush(stdout);
  SYS_exitstatus(status ? kSysExitFailure : 0);
}

// ---------------------------------------------------------------- crash hooks

namespace {
ReportHook gPreviousCrashHook = nullptr;
}

int KrvPc_FatalHookExceptTxt(const char* text) {
  // Plain descriptor writes: the report may come from an allocation that failed.
  std::fflush(stdout);
  CrashWrite(STDOUT_FILENO, gAbortCaption);
  CrashWrite(STDOUT_FILENO, text);
  int fd = ::open(kCrashFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    CrashWrite(fd, gAbortCaption);
    CrashWrite(fd, text);
    ::close(fd);
  }
  if (gPreviousCrashHook) gPreviousCrashHook(text);
  if (gDebuggerPresent)
    host::DebugBreak();
  else
    TraceStackFromHere();
  return 1;
}

void KrvPc_InstallCrashHooks() {
  gPreviousCrashHook = SYS_getreporthook();
  SYS_setreporthook(KrvPc_FatalHookExceptTxt);
  ::unlink(kCrashFile);
  gPlatform.report = AbortMessage;
}
