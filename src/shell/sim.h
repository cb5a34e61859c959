// The race loop's words that the layers below the race read: its counters, the look-around keys
// and the game state as the race sees it. The race loop itself is race/sim.h.
#pragma once
#include <cstdint>

// The four simulation counters, cleared together: ticks performed since the start; schedule runs
// (the race clock in 1/64 s that the rest of the race reads; in a replay it runs slower or faster);
// the tick serial (every tick; the car-state packets carry it); the next key mask to consume.
extern int32_t gSimTicksDone;
extern int32_t gRaceTicks;
extern int32_t gSimTickSerial;
extern int32_t gKeySamplesRead;

// The camera's look inputs, from the key masks.
extern uint8_t gSimLookBack, gSimLookLeft, gSimLookRight;

int Sim_IsInRace();         // state not 0
int Sim_IsFrozen();         // 5 or 6
int Sim_IsPauseMenuShown(); // 4 or 5
int Sim_IsReplayHalted();   // 6
