/*
 * The three collision handlers sort hits by who drives, hit strength, road speed and direction,
 * then pass a start, stop or toggle to AiVehicle_SetReverse. That function keeps the reverse flag,
 * its end time and the count of quick changes in step, all measured in gRaceTicks. AiVehicle_Reset
 * returns the same fields to their starting values, so it ends a reverse without counting a
 * change.
 */
#include "cars/aivehicl.h"

#include <cstring>

#include "cars/aidebug.h"
#include "cars/cars.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"

namespace {

constexpr float kSlowHit = 10.0f;   // m/s: a car this fast never starts backing up from a hit
constexpr int32_t kFlipWindow = 64;  // ticks between two changes that count as flipping
constexpr int32_t kFlipsToReset = 3;

bool Computer(const Cars_tCar* car) { return (car->carFlags & kCarComputer) != 0; }

tVector3 Forward(const Cars_tCar* car) {
  const tMatrix3& m = car->body.orientation;
  return {m.m[2][0], m.m[2][1], m.m[2][2]};
}

}  // namespace

void NoticeFixedObjectCollision(Cars_tCar* car, float, float, float, float) {
  if (!car || !(car->carFlags & (kCarComputer | kCarNetworkDriven))) return;
  if (car->body.collisionNotice.strength == 0.0f || car->roadSpeedAbs >= kSlowHit) return;
  AiVehicle_SetReverse(car, kReverseToggle, kReverseTicks, "NoticeFixedObjectCollision");
  // Read after the call, because a toggle can also end an expired reverse or finish in a manual
  // reset; neither counts as being stuck.
  if (car->reversing) ++car->stuckCount;
}

void NoticeObjectCollision(Cars_tCar* car) {
  if (!car || !Computer(car) || car->body.collisionNotice.strength == 0.0f) return;
  const tVector3 forward = Forward(car);
  // A negative value means the impulse pushed the car backwards, so what it hit was in front.
  const float z = VEC3_dot(&car->body.collisionNotice.impulse, &forward);
  const Newton_tObject* other = car->body.collisionNotice.other;
  // Cleared before the change below is counted, so quick flips during contact with other cars do
  // not add up to a manual reset.
  if (other && other->isCar) car->reverseChanges = 0;
  if (car->reversing) {
    AiVehicle_SetReverse(car, kReverseStop, kReverseTicks, "NoticeObjectCollision r");
  } else if (car->roadSpeedAbs < kSlowHit && z < 0.0f) {
    AiVehicle_SetReverse(car, kReverseStart, kReverseTicks, "NoticeObjectCollision f");
  }
}

void NoticeWallCollision(Cars_tCar* car, const tVector3* wallNormal) {
  if (!car || !wallNormal || car->body.collisionNotice.strength == 0.0f || car->roadSpeedAbs >= kSlowHit) return;
  const tVector3 forward = Forward(car);
  // For unit vectors this keeps hits within 60 degrees of head-on: straight into the wall gives
  // -1, sliding along it gives 0.
  if (VEC3_dot(&forward, wallNormal) >= -0.5f) return;  // not head-on
  AiVehicle_SetReverse(car, kReverseToggle, kReverseTicks, "NoticeWallCollision");
  if (car->reversing) ++car->stuckCount;
}

void AiVehicle_SetReverse(Cars_tCar* car, int32_t mode, int32_t duration, const char*) {
  const int32_t was = car->reversing;
  if (mode == kReverseStart || (mode == kReverseToggle && !was)) {
    car->reversing = 1;
    if (duration) {
      car->reverseUntil = gRaceTicks + duration;
      car->aiFlags |= kAiTimedReverse;
    } else {
      car->aiFlags &= ~kAiTimedReverse;
    }
  } else if (mode == kReverseStop) {
    car->reversing = 0;
    car->aiFlags &= ~kAiTimedReverse;
  } else if (mode == kReverseToggle) {
    // A timed reverse runs to its end: a toggle before then keeps the car backing up.
    const bool timed = (car->aiFlags & kAiTimedReverse) && gRaceTicks < car->reverseUntil;
    // Started at tick 1000 for 300 ticks, a reverse survives a toggle at 1299 and ends with one at
    // 1300. An untimed reverse ends at once.
    car->reversing = timed ? 1 : 0;
  }
  const bool changed = car->reversing != was;
  if ((car->carFlags & kCarRacer) && changed) {
    // Each change is measured against the one before. A change after a long pause sets the count
    // to 0, the next three quick ones make it 3, and a fourth resets the car.
    if (gRaceTicks - car->reverseChangeTick >= kFlipWindow) {
      car->reverseChanges = 0;
    } else if (++car->reverseChanges > kFlipsToReset) {
      car->reverseChanges = 0;
      car->reversing = 0;
      car->aiFlags &= ~kAiTimedReverse;
      Cars_ManualReset(car, 1);
      return;
    }
    car->reverseChangeTick = gRaceTicks;
  }
  if (!(car->carFlags & kCarTraffic) && changed) car->aimAhead = static_cast<uint8_t>(1 - car->reversing);
}

void AiVehicle_Reset(Cars_tCar* car) {
  car->aimVector = {0.0f, 0.0f, 0.0f};
  car->steerError = car->steerGain = car->speedGain = car->aiSteer = 0.0f;
  car->aimAhead = car->launched = car->parked = 0;
  car->waitUntil = car->stuckCount = car->stallTicks = car->progressMark = car->startTick = 0;
  car->recoverTicks = car->reverseChanges = car->reverseChangeTick = 0;
  car->trafficLife = car->trafficGrace = car->flashUntil = 0;
  car->netError = 0;
  car->netProgressError = 0;
  car->throttleScale = 1.0f;
  car->targetSpeed = car->targetOffset = 0.0f;
  car->roadSpeedAbs = car->signedSpeed = car->lateralOffset = 0.0f;
  car->reversing = car->reverseUntil = 0;
  car->aiFlags = (car->carFlags & kCarTraffic) ? kAiTrafficRespawn : 0u;
  // A remote human stays as the network drives it.
  if ((car->carFlags & kCarPerson) && !(car->carFlags & kCarNetworkDriven)) car->carFlags &= ~kCarComputer;
  car->lightMode = GmeSetup_Get32(kRsNight) || GmeSetup_Get32(kRsRain) ? 1 : 0;
  // Must follow the assignment to aiFlags above, which drops the earlier bits.
  if (GmeSetup_Get32(kRsBackward)) car->aiFlags |= kCarReversed;
}

void AiVehicle_ResetForReplay(Cars_tCar* car) {
  // Goes first because it zeroes the steering and speed gains.
  AiVehicle_Reset(car);
  AiDriver_InitCar(car);
}

void AiVehicles_Reset() {}
