// The game main: start-up, the loop between the front end and races under the game-state word,
// each race's set-up, run and teardown, and the shutdown in reverse order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/dbstatus.h"

struct tGraphContext;

// 0 front end, 1 race set-up, 2 race starting, 3 racing, 4 pause menu (two or more cars),
// 5 halted under the pause menu, 6 replay halted at its end, 7 race teardown.
extern volatile int32_t gGameState;
extern volatile uint8_t gReplayRace;   // set while the race being run is a replay
extern unsigned long gMainThreadId;

// The loading-abort record.
extern int32_t gLoadAbortKind;         // 0 none, 1 Escape offline, 2 online abort, 3 abort with message, 4 quit
extern char gLoadAbortText[256];
extern volatile int16_t gOnlineAbortPending;

int GameMain();
int RaceSetup();   // 1 set up, 0 aborted, 2 aborted with kind 4
void RaceInit();
int RaceRun(int mode);  // 0 back to the front end, 2 leave the game
int RaceShutdown(int leaving);
int FeEnd();

// The window's cursor message, installed by the game main once the window exists: no cursor
// over the client area (the game draws its own), the arrow elsewhere. Window thread.
int Krv_SetCursorHandler(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam, intptr_t* result);

int Krv_LoadAborted();
const char* Krv_AbortText();
void Krv_RequestAbort(int flag);
int Krv_AbortLoad(const char* text);
int16_t Krv_CheckLoadAbort();

// The loading screen's weight of each weighted loading step, and of the last steps together; the
// progress runs to 100 over them.
constexpr int kLoadWeightCount = 12;
extern const float gLoadWeights[kLoadWeightCount];
// The track's step among them: its progress marks lie within its weight.
constexpr int kLoadStepTrack = 4;

// Loading progress shown for a step: the running sum of the first `weights` load weights plus
// k 23rds of the last weight.
float Krv_LoadProgress(int weights, int k);

// The calls whose answers steer the game main. They point at the real services; a test or a
// diagnostic build may point them elsewhere.
struct tKrvServices {
  void (*PlatformInit)();
  void (*PlatformShutdown)();
  int (*DbStart)();
  int (*DbThreadAlive)();
  int (*DbIsReady)();
  int (*DbStartFailed)();
  int (*CreateCaches)();
  int (*RunPages)(const char* startPage);
  int (*SyncSetup)();  // the online race's set-up transfer: 0 aborts the loading
  int (*LoadTrack)();
  int (*RunRaceInterface)();
  void (*RequestRaceReport)(DbStatusWord* status);
  int (*PrepareReplayRestart)();
  int (*EscapeDown)();
  void (*LoadCars)();  // the race's cars from the catalogue, or a race abort recorded
  void (*FeStartup)();  // the front end's start and end around each pass of its pages
  int (*FeShutdown)();
  void (*CreateRaceInterface)();  // the in-race interface (its failure records an abort)
};
extern tKrvServices gKrvServices;
void Krv_ResetServices();

// Told the name of each step of the start-up, loading, run, teardown and shutdown before it runs,
// and "progress <value>" for each loading progress shown.
extern void (*gKrvTrace)(const char* step);

// The runtime's terminate handler: says so on the debugger output and standard output.
void term_func();
// The out-of-memory handler of the program's allocation functions (operator new), told the size
// that failed: 0 makes the allocation fail (std::bad_alloc, or null from the nothrow forms),
// anything else tries again. Without one, the standard new handler is asked. Returns the
// handler it replaces.
using KrvNewHandlerRoutine = int (*)(size_t size);
KrvNewHandlerRoutine Krv_SetNewHandler(KrvNewHandlerRoutine handler);
// The game's: breaks into an attached debugger, reports "Allocation failed on N bytes" through
// the platform's SYS_abort (which ends the process) and, should a hook cancel that, once more
// without the error number; returns 0.
int Krv_NewHandler(size_t size);
// Gives the main window the game icon, when both exist.
void Krv_SetWindowIcon();
