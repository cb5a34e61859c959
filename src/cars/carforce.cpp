// What the force feedback reads of the local player's car, handed down to the shell's effects.
#include "cars/carforce.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "shell/force.h"
#include "shell/gmesetup.h"
#include "track/bumpness.h"
#include "track/cars.h"

namespace {

constexpr int32_t kOffRoadSurface = 17;

Cars_tCar* PlayerCar() {
  const uint32_t local = GmeSetup_Get32(kRsOwnCar);
  // The unsigned comparison also turns away a negative index, which becomes a huge number; the
  // clamp keeps a bad count from reading past the table.
  return local < static_cast<uint32_t>(std::clamp(gRaceCars.count, 0, kCarsMax)) ? gRaceCars.cars[local] : nullptr;
}

void Read(const Cars_tCar* car, tForceCarState* out) {
  tForceCarState& s = *out;
  s.position = car->body.position;
  s.orientation = car->body.orientation;
  s.speed = car->speed;
  // The effects get either a kind within the table's range or this one fallback value.
  s.surfaceKind = car->surface >= 0 && car->surface < kRoadSurfaceKinds ? car->surface : kOffRoadSurface;
  s.offRoad = false;
  s.halted = car->raceOver != 0 || car->parked != 0;
  int down = 0;
  for (const tSimWheel& w : car->wheel) down += w.onGround ? 1 : 0;
  // The share of wheels on the road: three of four down gives 0.75.
  s.ground = down / 4.0f;
  s.mode = car->resetting ? 1 : 0;
  // The spring firms up with speed; each side needs its front wheel on the road.
  const float stiffness = std::min(20.0f + std::fabs(car->speed), 90.0f);
  // At speed 30 the stiffness is 50; from 70 upwards it stays at 90. Both sides get the same force
  // and differ only in contact.
  for (int side = 0; side < 2; ++side) {
    s.steerForce[side] = stiffness;
    s.steerContact[side] = car->wheel[side].onGround != 0;
  }
  s.drive = car->throttleOut;
  s.acceleration = car->longitudinalAccel;
  s.rpm = static_cast<float>(car->engine.rpm);
}

void RoadFactors(int32_t kind, float* magnitude, float* frequency) {
  // A kind outside the table gives no bump at all instead of reading past its end.
  const tRoadBump b = kind >= 0 && kind < kRoadSurfaceKinds ? gRoadBumpiness[kind] : tRoadBump{0.0f, 0.0f};
  *magnitude = b.amplitude;
  *frequency = b.frequency;
}

// Static because only its address is handed over at installation.
const tForceCarHooks kHooks = {PlayerCar, Read, RoadFactors};

}  // namespace

void CarForce_Install() { Force_SetCarHooks(&kHooks); }
