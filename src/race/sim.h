// The race loop and its state machine. Once a race is set up, Sim_Run starts the simulation clock
// (and online, the start hand-shake with every peer), runs the in-race interface modally and
// returns the exit code that tells the game main's race run what comes next. The interface's
// per-frame tick calls Sim_Frame, which runs the simulation ticks that are due (1/64 s each, at
// most 16 a frame): each tick consumes the sampled system keys and runs the task schedules,
// "Sc64" on every run and "Sc32" on every second. Race events from the interface, the pause menu
// and the tick itself move the game-state word among 3 (racing), 4 (pause menu, race going on),
// 5 (pause menu, halted) and 6 (replay halted at its end).
//
// Everything here runs on the main thread. The tick target and the count of key masks are raised
// on the platform timer's and the input thread (shell/clock.h, shell/input.h); this loop only reads
// them.
#pragma once
#include <cstdint>

#include "race/packet.h"
#include "race/sched.h"
#include "shell/sim.h"

// Race events (the in-race interface's race event; 12 and 13 are the interface's own).
enum : int {
  kRaceEventPause = 1,  // pause or continue
  kRaceEventQuit = 2,
  kRaceEventRaceAgain = 3,
  kRaceEventOver = 4,
  kRaceEventLeave = 5,
  kRaceEventReplayPlay = 6,
  kRaceEventClipMark = 7,
  kRaceEventReplayStop = 8,  // stop, or halted at the end
  kRaceEventReplayRestart = 9,
  kRaceEventStepForward = 10,
  kRaceEventStepBack = 11,
};

// Exit codes of Sim_Run.
enum : int {
  kSimExitLeave = 6,
  kSimExitNoInterface = 7,
  kSimExitRaceAgain = 22,
  kSimExitRaceOver = 23,
  kSimExitReplayAgain = 24,
  kSimExitQuit = 25,  // also: the start failed
};

extern uint8_t gRaceAgainPending;   // a race-again request is being negotiated
extern uint8_t gPausedRaceRunning;  // the pause menu is open over a race that goes on
// Cleared when a frame starts, set when it ends (the first also at a replay's end); the in-race
// interface draws its widgets only after a completed frame.
extern uint8_t gSimFrameDone[4];
// The mouse as read every second tick, for the HUD.
extern int32_t gSimMouseButtons, gSimMouseX, gSimMouseY;
extern int32_t gScreenshotNumber;  // the last number used, never reset
extern Sched_tSchedule* gSched32;
extern Sched_tSchedule* gSched64;
// A test's limit: once the race clock (gRaceTicks) reaches it, the race is left as the window's
// close button leaves it. 0, the default, sets no limit.
extern int32_t gSimLeaveAtTick;
// A test's hold: once the race clock reaches it, the race's schedules and cameras stop (the log
// says so once) while frames go on drawing, so that the window shows one frame until the race is
// left. 0, the default, holds nothing.
extern int32_t gSimHoldAtTick;
// Called after every race tick (the cars have stepped, the clock has counted it); null for none.
// The demo race keeps its per-car tallies with it.
extern void (*gSimRaceTickHook)();

// Sets state 3 and starts the race: 25 when the start fails, 7 without an in-race interface,
// else the exit code of the interface's modal run.
int Sim_Run();
int Sim_Start();
// The frame handler (see above).
void Sim_Frame();
// One tick; `hold` keeps the schedules from running. 0 when the tick raised an event that ends
// the frame's tick loop.
int Sim_Tick(int hold);
// The race state machine (states 3 to 6; other states ignore every event).
void Sim_HandleEvent(int event);
// Leaves the race and the game through the race's own exit (exit code 6), from any race state;
// what the window's close button asks during a race. Main thread.
void Sim_RequestLeave();
void Sim_ClearTicks();
// Before every run: the followed car becomes the local player's, the mouse words and the counters
// are cleared and the drawing window is released.
void Sim_ResetForRun();
void Sim_FreeSchedules();
// Writes "QuelmNN.bmp" into the desktop folder, at the first number after the last one used
// that names no file (99 at most, then overwritten); nothing without a desktop folder.
void Sim_Screenshot();
// The last task of "Sc32": the race's sounds and music by game state.
void Sim_AudioTask();

// The online start waits for its peers at most the setting RaceStartTimeout (seconds, under
// SOFTWARE\Ostrelli\Caldrevo; 60 when unset), measured on this clock (seconds, monotonic). Tests
// put their own; null restores the real one.
using SimClock = double (*)();
void Sim_SetClock(SimClock clock);

// The bounded wait of an online race's start barriers: each check runs the timer's callbacks and
// the caller's poll (non-zero gives up), and the wait gives up after the race-start time-out
// (the setting RaceStartTimeout under SOFTWARE\\Ostrelli\\Caldrevo, 60 seconds by default).
class cSimStartWait final : public cAbortCheck {
 public:
  explicit cSimStartWait(int (*poll)() = nullptr);
  int Check() override;

 private:
  int (*poll_)();
  double start_;
  double limit_;
};
