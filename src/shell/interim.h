// Services of the game shell that the game main calls before their own modules are written.
// Each keeps its final name and moves to its module when that is built; none of them claims to
// do more than it does (most do nothing yet, and say so here).
#pragma once
#include <cstdint>

#include "shell/readyviv.h"

// In-race force feedback: none does anything yet.
void Force_Setup();
void Force_Reset();
void Force_Free();
struct Cars_tCar;
void Force_StartRaceEffects();
void Force_StopRaceEffects();
Cars_tCar* Force_FindPlayerCar();  // null: no force-feedback controller follows a car
void Force_UpdateEffects(Cars_tCar* car);
// The gear-change kick on the wheel of the car that drives the force-feedback device (up: to a
// higher gear). Nothing plays yet; the calls are counted and the last kept.
void Force_GearShift(Cars_tCar* car, int up);
struct Force_tGearShiftLog {
  int32_t calls;
  const Cars_tCar* car;
  int32_t up;
};
extern Force_tGearShiftLog gForceGearShiftLog;
// The jolt of a car hitting a track object (the hit's result, the object's x and z offsets from
// the car in 16.16); no device plays it yet.
void Force_CollisionJolt(Cars_tCar* car, int32_t hit, int32_t dx, int32_t dz);
// Sends the client's system description to the database server; not written yet.
void Sys_SendSystemReport();
