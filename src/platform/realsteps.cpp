/*
 * Fills the start-up's step table with the platform's own routines, wrapped where a step needs
 * fixed arguments. Installing starts no device: mouse, keyboard, files and view wait until their
 * step is called, while the quit routine and lock hook are set at once.
 */
#include "platform/realsteps.h"

#include "platform/graph.h"
#include "platform/hlsfile.h"
#include "platform/init.h"
#include "platform/key.h"
#include "platform/mem.h"
#include "platform/mouse.h"
#include "platform/nfile.h"
#include "platform/packdata.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/timer.h"
#include "platform/transform.h"

namespace {

bool gInstalled = false;

void StartMouse() { MOUSE_init(); }
void StartKeyboard() { KEY_init(); }
void InstallKeyRoutine() { KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch)); }

int NoActivation(int, int) { return 0; }
void SetActivateCallback() { GRAPH_setactivatecallback(1, NoActivation); }

void StartFileSystem() {
  // Set before FILESYS_init so that its first allocations can already use MEM_alloc.
  FILE_sethooks(MEM_alloc, MEM_free);
  FILESYS_init(0, 0);
}

void SetView(int width, int height) { TRANSFORM_setview(0, 0, width, height, 0.0f, 65535.0f, 0.0888889f); }

// Runs on the main thread from its next servicing: the process ends there, not on the window thread.
uint32_t ExitFromTimer(uint32_t, uint32_t) {
  // Removed first, so the timer does not call this again while the exit runs.
  TIMER_removecallback(ExitFromTimer);
  SYS_exit();
  return 0;
}
void QuitRequested() { TIMER_addcallback(ExitFromTimer, 1, 10); }

}  // namespace

void REAL_installsteps() {
  // A repeat call returns here, keeping any step or hook replaced since the first.
  if (gInstalled) return;
  gInstalled = true;
  RealPendingSteps& steps = REAL_pendingsteps();
  steps.setActivateCallback = SetActivateCallback;
  steps.startMouse = StartMouse;
  steps.startKeyboard = StartKeyboard;
  steps.checkKeyboardLayout = KEY_checklayout;
  steps.installKeyRoutine = InstallKeyRoutine;
  steps.startFileSystem = StartFileSystem;
  steps.installPackHook = PACK_installbzip2;
  steps.setView = SetView;

  GRAPH_setquitroutine(QuitRequested);
  gPlatform.lockHook = GRAPH_globallock;
}

int REAL_stepsinstalled() { return gInstalled ? 1 : 0; }
