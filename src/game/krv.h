// The game main: start-up, the loop between the front end and races under the game-state word,
// each race's set-up, run and teardown, and the shutdown in reverse order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/dbstatus.h"
#include "platform/krvnew.h"
#include "shell/krv.h"

struct tGraphContext;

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
// The game's: breaks into an attached debugger, reports "Allocation failed on N bytes" through
// the platform's SYS_abort (which ends the process) and, should a hook cancel that, once more
// without the error number; returns 0.
int Krv_NewHandler(size_t size);
// Gives the main window the game icon, when both exist.
void Krv_SetWindowIcon();
