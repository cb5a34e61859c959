// Collision damage and wear of race cars: hits on the world, other cars and track objects, hard
// landings, track-effect triggers and the kilometres covered become damage and wear of the car's
// parts through its vehicle status (cars/cars.h, physics/vehstatus.cpp); big body hits dent the
// car's model, knock off its licence plate and break its lights. Main thread, in the race tick.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

void PSimDamage_Step(Cars_tCar* car);  // once per car per race tick (the per-car race update)
void PSimDamage_Wear(Cars_tCar* car);  // the wear step, from PSimDamage_Step
// A track-effect trigger's hit (its impulse) and graze; nothing while the race's damage is off.
void PSimDamage_TriggerHit(Cars_tCar* car, float impulse);
void PSimDamage_TriggerGraze(Cars_tCar* car);
// Dents at a world contact point, with the hit's amount and the body damage it did; the plate and
// the lights near it break off above a quarter's severity.
void PSimDamage_DeformBody(Cars_tCar* car, const tVector3& contact, float amount, float bodyDamage);

// What the damage asks of the layers above, which the cars install at start-up (Carload_Install):
// denting the assembled car's body model (the point in body axes; the result's bit 0 or bit 2
// reports a broken or detached piece), the body model's licence-plate part (its index in the
// model's part list and its centre in body axes; -1 without one), the car's effect events, and
// debris particles (kind, strength, from a world point along a direction). Empty entries: no dent,
// no plate, no event, no debris.
struct tPSimDamageHooks {
  uint32_t (*deformBody)(Cars_tCar* car, const tVector3& bodyPoint, float severity, float radius);
  int32_t (*plate)(Cars_tCar* car, tVector3* centre);
  void (*effectEvent)(Cars_tCar* car, int32_t event);
  void (*debris)(Cars_tCar* car, const tVector3& at, int32_t kind, float strength, const tVector3& direction);
};
void PSimDamage_SetHooks(const tPSimDamageHooks* hooks);  // null takes them away again
