// How computer-driven cars back out of trouble: the collision code and the car module report hits
// on fixed objects, other bodies and walls; a slow car that hit something in front backs up for a
// while and stops backing when it hits something behind, and a racer that keeps flipping between
// forward and reverse is put back on the road. Also the per-car AI reset a replay uses when it
// re-positions its cars. Main thread, inside the race's schedules.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

// Modes of AiVehicle_SetReverse.
enum : int32_t { kReverseStart = 0, kReverseStop = 1, kReverseToggle = 2 };
// How long a collision makes a car back up (race ticks).
constexpr int32_t kReverseTicks = 300;

// From the collision code: the car hit a fixed object (the four values of the hit are not read).
void NoticeFixedObjectCollision(Cars_tCar* car, float a, float b, float c, float d);
// From the car module: the car hit a movable object or another car (its collision notice).
void NoticeObjectCollision(Cars_tCar* car);
// From the collision code: the car hit a wall whose normal is given.
void NoticeWallCollision(Cars_tCar* car, const tVector3* wallNormal);
// Starts, stops or toggles the reverse manoeuvre; a non-zero duration times it. The label names
// the caller for a reader of the code and changes nothing.
void AiVehicle_SetReverse(Cars_tCar* car, int32_t mode, int32_t duration, const char* label);
// The per-car AI reset; the replay's form also gives the car its driving values again.
void AiVehicle_Reset(Cars_tCar* car);
void AiVehicle_ResetForReplay(Cars_tCar* car);
// The per-run hook of the AI vehicles: nothing is kept across runs.
void AiVehicles_Reset();
