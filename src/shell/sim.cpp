/*
 * Defines the race loop's shared counters and look flags, and derives yes-or-no answers from
 * gGameState; state 5 is both frozen and pause menu.
 */
#include "shell/sim.h"

#include "shell/krv.h"

int32_t gSimTicksDone = 0;
int32_t gRaceTicks = 0;
int32_t gSimTickSerial = 0;
int32_t gKeySamplesRead = 0;
uint8_t gSimLookBack = 0, gSimLookLeft = 0, gSimLookRight = 0;

int Sim_IsInRace() { return gGameState != 0; }
int Sim_IsFrozen() { return gGameState == 5 || gGameState == 6; }
int Sim_IsPauseMenuShown() { return gGameState == 4 || gGameState == 5; }
int Sim_IsReplayHalted() { return gGameState == 6; }
