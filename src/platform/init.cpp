/*
 * Brings the platform up in a fixed order, guards against a second instance, sets environment
 * variables and drives the lock keys. REAL_init takes its settings from gPlatform and calls other
 * modules through the gPending table, so they must install their functions through
 * REAL_pendingsteps before it runs. Start-up ends early when there is still no window handle after
 * the graphics step. The lock-key functions share a record of toggle states that decides whether a
 * press is simulated.
 */
#include "platform/init.h"

#include "host/instance.h"
#include "host/system.h"
#include "platform/cpu.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"
#include "platform/timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

char gRealDriverPath[260] = "";
int gRealSkipDriver = 0;
int gRealDriverLoaded = 0;

namespace {
RealStepObserver gObserver = nullptr;
void Step(const char* name) {
  if (gObserver) gObserver(name);
}

// Stand-ins for the parts that are not written yet: each does nothing.
void NotYet() {}
void NotYetChoose(char*, int) {}
// Answers success, as NotYetGraphics does, so REAL_init raises no failure report while the table
// still holds them.
int NotYetLoad(const char*) { return 1; }
int NotYetGraphics(int, int, int, int, int) { return 1; }
void NotYetView(int, int) {}

// Filled by position, so the order must follow the fields of RealPendingSteps. REAL_init calls the
// entries without a null check, so each must stay callable.
RealPendingSteps gPending = {NotYet, NotYetChoose, NotYetLoad, NotYetGraphics, NotYet, NotYet, NotYet,
                             NotYet, NotYet,       NotYet,       NotYet,         NotYet, NotYetView, NotYetView};

void RunExitAtProcessExit() { SYS_runexit(); }
// Keeps a second REAL_init from registering the exit routine again; atexit runs a function once
// per registration.
bool gRunexitRegistered = false;
}  // namespace

void REAL_setstepobserver(RealStepObserver observer) { gObserver = observer; }
RealPendingSteps& REAL_pendingsteps() { return gPending; }

void REAL_init() {
  PlatformSettings& s = gPlatform;
  Step("print");
  PRINT_init();
  gReportFile = "pc\\init";
  gReportLine = 56;
  if (!s.report) SYS_setreportdefault();
  Step("exit");
  if (!gRunexitRegistered) {
    std::atexit(RunExitAtProcessExit);
    gRunexitRegistered = true;
  }
  Step("thread");
  THREAD_init(0);
  Step("memory");
  if (!MEM_pool(0)) MEM_initdefault();
  Step("timer");
  TIMER_init(s.timerFrequency);
  Step("cpu");
  CPU_detect();
  Step("transform");
  gPending.setupTransform();
  if (!s.windowHandle) {
    Step("glide");
    SYS_setenv("SST_VIDEO_24BPP", "");
    SYS_setenv("FX_GLIDE_SHAMELESS_PLUG", "");
    SYS_setenv("FX_GLIDE_NO_SPLASH", "1");
    SYS_setenv("SST_DUALHEAD", "1");
    SYS_setenv("SSTV2_DUALHEAD", "1");
    // A path set before start-up is kept and the chooser is not asked. If the chooser leaves it
    // empty, the name below fills it, unless loading is skipped.
    if (!gRealDriverPath[0]) {
      Step("choosedriver");
      gPending.chooseDriver(gRealDriverPath, sizeof gRealDriverPath);
    }
    gRealDriverLoaded = 0;
    if (!gRealSkipDriver) {
      if (!gRealDriverPath[0]) std::snprintf(gRealDriverPath, sizeof gRealDriverPath, "%s", "dx8z.dll");
      gRealDriverLoaded = 1;
      Step("loaddriver");
      if (!gPending.loadDriver(gRealDriverPath))
        PLATFORM_REPORT("pc\\init", 102, "REAL_init - FAILURE TO LOCATE OR LOAD P3LTRO DRIVER.\n");
    }
    Step("graphics");
    if (!gPending.initGraphics(s.width, s.height, s.depth, static_cast<int>(s.buffers), static_cast<int>(s.secondBuffer)))
      PLATFORM_REPORT("pc\\init", 106, "REAL_init - FAILURE INITIALIZE GRAPHICS.\n");
    // s refers to gPlatform itself, so a handle stored there during initGraphics is seen here.
    // Without one, the steps from font to view do not run.
    if (!s.windowHandle) return;
  }
  Step("font");
  gPending.initDefaultFont();
  Step("activate");
  gPending.setActivateCallback();
  Step("mouse");
  gPending.startMouse();
  Step("numlock");
  KEY_setlockstate(1, 0);
  Step("keyboard");
  gPending.startKeyboard();
  gPending.checkKeyboardLayout();
  gPending.installKeyRoutine();
  Step("filesystem");
  gPending.startFileSystem();
  gPending.installPackHook();
  Step("view");
  gPending.setView(s.width, s.height);
  gPending.setClip(s.width, s.height);
}

// ---------------------------------------------------------------- single instance

namespace {
std::string gInstanceName;
host::MutexHandle gInstanceMutex = 0;
}  // namespace

const char* REAL_instancename() { return gInstanceName.c_str(); }

// The first call fixes the kept name: the one given, or the program path for null. A later call
// with another name tests and locks that name, but REAL_instancename still answers the first.
int REAL_singleinstance(const char* name) {
  std::string use;
  if (gInstanceName.empty()) gInstanceName = name ? name : host::ProgramPath();
  use = name ? name : gInstanceName;
  if (!host::NamedMutexHeld(use)) {
    // Not held elsewhere: when the lock file can't be made we still run, as a lone instance.
    host::MutexHandle h = host::CreateNamedMutex(use);
    if (h) {
      if (gInstanceMutex) host::CloseNamedMutex(gInstanceMutex);
      gInstanceMutex = h;
    }
    return 0;
  }
  // The window layer brings the other instance's window to the front when it has one.
  if (gPlatform.exitOnDuplicate) SYS_exitstatus(kSysExitFailure);
  return 1;
}

// Splits the joined text at the first equals sign, so name "A=B" with value "C" sets A to "B=C".
// Text beyond 511 characters is cut.
int SYS_setenv(const char* name, const char* value) {
  char text[512];
  std::snprintf(text, sizeof text, "%s=%s", name, value);
  char* eq = std::strchr(text, '=');
  if (!eq) return 0;
  *eq = 0;
  setenv(text, eq + 1, 1);
  return 0;
}

// ---------------------------------------------------------------- lock keys

namespace {
struct LockKey {
  int virtualKey;
  int scanCode;
};
constexpr LockKey kLockKeys[3] = {{20, 58}, {144, 69 | 0x100}, {145, 70}};
int gLockState[3] = {};
LockKeySender gLockSender = nullptr;
}  // namespace

void KEY_setlocksender(LockKeySender sender) { gLockSender = sender; }
void KEY_notelockstate(int key, int on) {
  if (key >= 0 && key < 3) gLockState[key] = on ? 1 : 0;
}
int KEY_getlockstate(int key) { return key >= 0 && key < 3 ? gLockState[key] : 0; }

// A lock key toggles, so a press is sent only when the recorded state differs; otherwise it would
// flip a correct state. Turning Num Lock from 1 to 0 sends (144, 325, 0), then (144, 325, 1) for
// the release. The record changes even without a sender.
void KEY_setlockstate(int key, int on) {
  if (key < 0 || key > 2) return;
  on = on ? 1 : 0;
  if (gLockState[key] == on) return;
  if (gLockSender) {
    gLockSender(kLockKeys[key].virtualKey, kLockKeys[key].scanCode, 0);
    gLockSender(kLockKeys[key].virtualKey, kLockKeys[key].scanCode, 1);
  }
  gLockState[key] = on;
}
