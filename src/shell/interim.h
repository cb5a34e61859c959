// Services of the game shell that the game main calls before their own modules are written.
// Each keeps its final name and moves to its module when that is built; none of them claims to
// do more than it does (most do nothing yet, and say so here).
#pragma once
#include <atomic>
#include <cstdint>

// The game clock, at its least: Clock_Start registers a tick routine with the platform timer
// (128 Hz) that raises the simulation-tick target on every second tick (64 Hz) and the count of
// system-key masks on every fourth (32 Hz); Clock_Stop removes it. There is no input thread yet,
// so the masks counted stay 0. Both counters are written on the timer thread.
void Clock_Start();
void Clock_Stop();
extern std::atomic<int32_t> gSimTickTarget;
// The system-key masks (one bit per game action; 27 look back, 28 change camera, 29 and 30 the
// side looks), 32 of them in a ring, and the count of masks written.
constexpr int kSysKeyMasks = 32;
extern std::atomic<uint32_t> gSysKeyMasks[kSysKeyMasks];
extern std::atomic<int32_t> gSysKeyMaskCount;
// The system-key test: bit (action mod 32) of the mask at the race's read index (mod 32); with
// `edge`, only when that bit was clear in the mask before.
int Input_TestAction(int action, int edge);
// The front-end mouse read: buttons (bits 0-3 down, 8-11 released since the last read) and
// position. No mouse is read yet: no buttons, at (0, 0).
void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y);

// One control sample of the local car: steering -127 (full left) .. 127, gas and brake 0..255,
// flags and the event of the sample (1 reset, 2 shift up, 3 shift down, 4 lights, 5.. gears).
struct tControlSample {
  int8_t steering;
  uint8_t gas;
  uint8_t brake;
  uint8_t flags;
  uint8_t event;
};
static_assert(sizeof(tControlSample) == 5);

// Loading screen: nothing is drawn yet; Loading_ShowAbort answers 1.
void Loading_ShowTitle(const char* name);
void Loading_Show();
void Loading_Refresh(float progress);
void Loading_SetProgress(int player, float progress);
void Loading_SendProgress(int player, float progress);
void Loading_ClearProgress(int cars);
void Loading_ShowPlayers();
void Loading_ShowReady(int on);
int Loading_ShowAbort();

// Front-end tools. The wait key is kept, and read by nothing yet.
void FeTools_SetWaitKey(int key);
// Opens a web address in the browser (http and https only).
int Browser_Open(const char* url);

#include "shell/readyviv.h"

// In-race force feedback, game controls, front-end mouse: none does anything yet.
void Force_Setup();
void Force_Reset();
void Force_Free();
struct Cars_tCar;
void Force_StartRaceEffects();
void Force_StopRaceEffects();
Cars_tCar* Force_FindPlayerCar();  // null: no force-feedback controller follows a car
void Force_UpdateEffects(Cars_tCar* car);
void Input_Setup();
void OzInput_SetMouseRange(int x, int y, int width, int height);

// Game controllers (their start and end at the platform set-up and shutdown); none are opened yet.
void OzInput_Startup();
void OzInput_Shutdown();
