// The game main's words that the layers below it read and write: the game-state word, the replay
// flag, the main thread, and the loading-abort record with its tests. The game main itself (its
// loop, the race set-up and teardown) is game/krv.h; it moves the state and installs the loading
// screen's abort message (shell/loading.h).
#pragma once
#include <atomic>
#include <cstdint>

// 0 front end, 1 race set-up, 2 race starting, 3 racing, 4 pause menu (two or more cars),
// 5 halted under the pause menu, 6 replay halted at its end, 7 race teardown. Both words are
// read by the race's input thread (which steers the menus only while they show) as the game's
// thread moves them, hence atomic.
extern std::atomic<int32_t> gGameState;
extern std::atomic<uint8_t> gReplayRace;   // set while the race being run is a replay
// Set when the game runs one race without its front end (the setting NoFrontEnd, a DWORD under
// SOFTWARE\Ostrelli\Caldrevo; 0 when unset): the game main sets up a demo race from the settings
// instead of running the pages, and the last race's replay file has its own name.
extern uint8_t gNoFrontEnd;
// Reads gNoFrontEnd from the settings at start-up; the log says when it is on.
void Krv_ReadNoFrontEnd();
extern unsigned long gMainThreadId;

// The loading-abort record.
extern int32_t gLoadAbortKind;         // 0 none, 1 Escape offline, 2 online abort, 3 abort with message, 4 quit
extern char gLoadAbortText[256];
extern volatile int16_t gOnlineAbortPending;

int Krv_LoadAborted();
const char* Krv_AbortText();
void Krv_RequestAbort(int flag);
// Records an abort (online, the other players are told) with its text, and shows the message.
int Krv_AbortLoad(const char* text);
// 1 when the loading is to stop: an abort recorded, one pending from the other players, or
// Escape held (which records one).
int16_t Krv_CheckLoadAbort();
// Whether Escape is held, as the loading-abort test asks it: the keyboard's Escape key unless a
// test says otherwise.
extern int (*gKrvEscapeDown)();

// The loading screen's weight of each weighted loading step, and of the last steps together; the
// progress runs to 100 over them.
constexpr int kLoadWeightCount = 12;
extern const float gLoadWeights[kLoadWeightCount];
// The track's step among them: its progress marks lie within its weight.
constexpr int kLoadStepTrack = 4;

// Loading progress shown for a step: the running sum of the first `weights` load weights plus
// k 23rds of the last weight.
float Krv_LoadProgress(int weights, int k);
