// Platform start-up: REAL_init runs the platform's parts in their fixed order from the settings
// record; the single-instance guard, the environment setter and the lock-key switch.
#pragma once
#include <cstdint>

void REAL_init();
// 0 when this is the only instance; a second one ends with the failure status (or returns 1 with the
// exit-on-duplicate switch off).
int REAL_singleinstance(const char* name);
// The name the guard keeps ("" until the first call); the main window takes it as its title.
const char* REAL_instancename();
int SYS_setenv(const char* name, const char* value);

// Lock keys: 0 Caps Lock, 1 Num Lock, 2 Scroll Lock.
void KEY_setlockstate(int key, int on);
int KEY_getlockstate(int key);
// Where simulated lock-key presses go (the window layer); scanCode carries 0x100 for an
// extended key, up is 1 for the release.
using LockKeySender = void (*)(int virtualKey, int scanCode, int up);
void KEY_setlocksender(LockKeySender sender);
// The window layer reports the toggle states it sees.
void KEY_notelockstate(int key, int on);

// The driver path chosen for REAL_init (empty until chosen), and the skip-driver switch.
extern char gRealDriverPath[260];
extern int gRealSkipDriver;
extern int gRealDriverLoaded;

// Each start-up step is announced here by name before it runs (start-up traces and tests).
using RealStepObserver = void (*)(const char* step);
void REAL_setstepobserver(RealStepObserver observer);

// The steps that belong to the parts the start-up starts. Each does nothing until its part
// installs it (platform/realsteps.h, graphics/realsteps.h); the graphics entries answer as a
// start-up without a window would.
struct RealPendingSteps {
  void (*setupTransform)();
  void (*chooseDriver)(char* path, int size);
  int (*loadDriver)(const char* path);
  int (*initGraphics)(int width, int height, int depth, int buffers, int secondBuffer);
  void (*initDefaultFont)();
  void (*setActivateCallback)();
  void (*startMouse)();
  void (*startKeyboard)();
  void (*checkKeyboardLayout)();
  void (*installKeyRoutine)();
  void (*startFileSystem)();
  void (*installPackHook)();
  void (*setView)(int width, int height);
  void (*setClip)(int width, int height);
};
RealPendingSteps& REAL_pendingsteps();
