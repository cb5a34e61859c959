// Car physics services the race and the car loading call before their modules are written: the
// speed-cap estimate and the vehicle status.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The top speed a computer racer's lap speeds are capped at comes from its physics record's first
// speed value and its engine block's first value; 0 when the car has no record yet (no cap).
int PSim_SpeedCapValues(const Cars_tCar* car, float* topSpeed, float* engineValue);

// The vehicle status (tVehicleStatus, declared with the car record in cars/cars.h) is in its least
// form here: it knows its car, records the damage and wear asked for, and damages nothing.

// The condition ratings (body, chassis, engine; 1 for a part in new condition) of a car's part
// records. The wear and damage bookkeeping is not written yet, so every car rates 1, 1, 1.
struct PartRecord;
void VehStatus_GetConditionRatings(const PartRecord* parts, uint32_t count, float ratings[3]);

// A car's damage from a knock-over object's blast (`strength` as the blast's) and from standing
// in its fire; the vehicle status that takes them is not written yet, so neither damages anything.
void PSimDamage_TriggerHit(Cars_tCar* car, float strength);
void PSimDamage_TriggerGraze(Cars_tCar* car);
