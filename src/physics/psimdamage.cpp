// Collision damage, wear and the engine damage causes. Every hit goes through the car's vehicle
// status, which decides how much each part takes; all calls here use the randomness 0.25.
#include "physics/psimdamage.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "cars/parts.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/racerules.h"
#include "shell/force.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

constexpr float kRandomness = 0.25f;
// This is 1/650. CollisionDamage first scales the notice's strength by 0.001, so a strength of
// 65000 becomes 65 and then an amount of 0.1.
constexpr float kHitToAmount = 0.0015384615f;
constexpr uint32_t kAptBodyStrength = 2001;  // the abstract type whose strength softens engine hits

// Held by value, with empty entries until hooks are set, so each call through it must test its
// entry first.
tPSimDamageHooks gHooks{};

// Mode 0 is the one with damage on; every other value turns it off.
bool DamageOn() { return gRaceDamageMode == 0; }

float Hit(Cars_tCar* car, int32_t slot, float a, float threshold = 0.0f, float scale = 1.0f) {
  return car->status.Damage(slot, a, threshold, scale, kRandomness);
}

// World point into body axes (x right, y up, z forward from the body's position).
tVector3 ToBody(const Cars_tCar* car, const tVector3& p) {
  // The rows of the orientation are the body's axes in world space, so each result component is
  // the offset's dot product with one row.
  const Newton_tObject& b = car->body;
  const tVector3 d = {p.x - b.position.x, p.y - b.position.y, p.z - b.position.z};
  const tMatrix3& m = b.orientation;
  return {d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2], d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
          d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]};
}
tVector3 ToWorld(const Cars_tCar* car, const tVector3& v) {
  // The inverse of ToBody: the rows are summed, weighted by the body coordinates, and the position
  // is added back. This relies on the rows being unit length and at right angles.
  const tMatrix3& m = car->body.orientation;
  const tVector3& p = car->body.position;
  return {p.x + v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          p.y + v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          p.z + v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
float Distance(const tVector3& a, const tVector3& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

bool LocalDatabaseCar(const Cars_tCar* car) {
  // The computer flag must be clear as well as the person flag set, and the slot's car needs a
  // nonzero instance id. PSimDamage_Step passes the answer to Recompute.
  return (car->carFlags & (kCarPerson | kCarComputer)) == kCarPerson && car->playerSlot &&
         car->playerSlot->car.instanceId != 0;
}

void Debris(Cars_tCar* car, const tVector3& at, float strength, const tVector3& direction) {
  if (gHooks.debris) gHooks.debris(car, at, 13, strength, direction);
}

void CollisionDamage(Cars_tCar* car) {
  const tContact& n = car->body.collisionNotice;
  const float I = n.strength * 0.001f;
  float a = I * kHitToAmount;
  if (n.kind == 0) return;
  // Kind 1 has no use for the contact point: front and rear slots are hit alike, and the engine
  // takes cause 2 instead of 1. It returns ahead of the minimum strength test below, so even weak
  // notices of this kind count.
  if (n.kind == 1) {
    Hit(car, 7, a);
    Hit(car, 3, a, 0.0f, 1.2f);
    Hit(car, 5, a, 0.0f, 0.8f);
    Hit(car, 8, a);
    Hit(car, 4, a, 0.0f, 1.2f);
    Hit(car, 6, a, 0.0f, 0.8f);
    Hit(car, 9, a);
    Hit(car, 10, a);
    Hit(car, 1, a, 0.01f, 0.2f);
    Hit(car, 2, a, 0.01f, 0.2f);
    Hit(car, 11, a, 0.0f, 1.5f);
    Hit(car, 12, a, 0.0f, 1.5f);
    PSimEngine_DamageCause(car, 2, a);
    return;
  }
  if (n.kind == 5) {
    if (n.detail == 24 || n.detail == 26) return;  // harmless track objects
    // Only the amount is halved. The minimum strength test that follows still uses the full I.
    if (n.detail == 25) a *= 0.5f;
  }
  // Drops contacts with a strength below 5000, which would amount to less than about 0.0077.
  if (I < 5.0f) return;
  const tVector3 c = ToBody(car, n.point);
  // Body y points up from the centre, so this selects contacts in the lowest quarter of the body's
  // height. With a half height of 0.6 that means below -0.3.
  if (c.y < -0.5f * car->body.halfExtents.y) {
    if (c.z > 0.0f)
      Hit(car, 11, a, 0.0f, 1.5f);
    else
      Hit(car, 12, a, 0.01f, 1.5f);
    Hit(car, 1, a, 0.05f, 0.2f);
  }
  Hit(car, c.z > 0.0f ? 13 : 14, a);
  // The damage slot 15 really took, not just the amount sent, limits how deep the dent can be.
  const float d = Hit(car, 15, a);
  PSimDamage_DeformBody(car, n.point, a, d);
  // The product is not negative when contact and engine lie on the same side of the body's centre.
  // An engine offset of 0 therefore takes hits from both ends. A stronger body type divides the
  // amount down.
  if (c.z * car->engineOffset.z >= 0.0f && a != 0.0f)
    PSimEngine_DamageCause(car, 1, a / car->status.TypeStrength(kAptBodyStrength, 0));
  // Running gear is reached only below the body's centre, at the end that was hit; a contact at
  // exactly z = 0 touches neither set.
  if (c.z > 0.0f && c.y < 0.0f) {
    Hit(car, 7, a);
    Hit(car, 3, a, 0.0f, 1.2f);
    Hit(car, 5, a, 0.0f, 0.8f);
  } else if (c.z < 0.0f && c.y < 0.0f) {
    Hit(car, 8, a);
    Hit(car, 4, a, 0.0f, 1.2f);
    Hit(car, 6, a, 0.0f, 0.8f);
  }
}

}  // namespace

// Copies the table, so the caller need not keep its own alive.
void PSimDamage_SetHooks(const tPSimDamageHooks* hooks) { gHooks = hooks ? *hooks : tPSimDamageHooks{}; }

void PSimDamage_Step(Cars_tCar* car) {
  if ((car->carFlags & kCarTraffic) || !DamageOn()) return;
  // Staggers the work by car index: when gRaceTicks / 2 is 3, car 1 is due (1 + 3 = 4) and car 2
  // is not. The refresh comes before the start and finish tests, so waiting and finished cars get
  // it too.
  const bool refresh = (car->carIndex + gRaceTicks / 2) % 4 == 0;
  if (refresh) car->status.Recompute(LocalDatabaseCar(car) ? 1 : 0);
  if (!Race_CarHasStarted(car) || (car->aiFlags & kCarFinished) || car->body.resyncTicks != 0) return;
  PSimDamage_Wear(car);
  if (car->body.collisionNotice.strength != 0.0f) CollisionDamage(car);
}

void PSimDamage_Wear(Cars_tCar* car) {
  // The same turn as the refresh in PSimDamage_Step; both must change together to stay in step.
  if ((car->carIndex + gRaceTicks / 2) % 4 != 0) return;
  // About the metres covered: the wear runs 8 times a second.
  float w = std::fabs(car->localVel.z) * 0.125f;
  if (RaceRules_Query(kRqDragStrip, car) != 0) w *= 2.0f;
  tVehicleStatus& s = car->status;
  for (int32_t slot : {1, 2, 3, 4}) s.AddWear(slot, w);
  for (int32_t slot = 7; slot <= 25; ++slot) s.AddWear(slot, w);
  if (car->nitrousButton) s.AddWear(26, w);
  if (car->brake > 0) {
    // At 40 m/s off the drag strip w is 5, so full braking adds 50 to slots 5 and 6. The floor of
    // 1 keeps a light touch from wearing less than w. Without any brake each gets 1, and the
    // handbrake alone puts 50 on slot 6 only.
    const float e = w * std::max(car->brakeOut * 10.0f, 1.0f);
    s.AddWear(5, e);
    s.AddWear(6, e);
  } else if (car->handbrake) {
    s.AddWear(6, w * 10.0f);
  } else {
    s.AddWear(5, w * 0.2f);
    s.AddWear(6, w * 0.2f);
  }
}

void PSimDamage_TriggerHit(Cars_tCar* car, float impulse) {
  if (!car || !DamageOn()) return;
  const float a = impulse * kHitToAmount;
  // The engine feels only what exceeds 0.25: an impulse of 260 gives 0.4, of which 0.15 is passed
  // on, while slot 15 takes the whole 0.4.
  if (a > 0.25f) PSimEngine_DamageCause(car, 1, a - 0.25f);
  const float d = Hit(car, 15, a);
  PSimDamage_DeformBody(car, car->body.collisionNotice.point, a, d);
}

void PSimDamage_TriggerGraze(Cars_tCar* car) {
  if (!car || !DamageOn()) return;
  Hit(car, 1, 2.6041667e-5f);
  Hit(car, 2, 2.6041667e-5f);
  // Cause 11 hurts no part; 0.1 lifts the temperature gauge by 0.00015625.
  PSimEngine_DamageCause(car, 11, 0.1f);
}

void PSimDamage_DeformBody(Cars_tCar* car, const tVector3& contact, float amount, float bodyDamage) {
  if (car->body.resyncTicks != 0 || (car->aiFlags & kCarFinished) || !DamageOn()) return;
  const Newton_tObject& b = car->body;
  // The severity is the smaller of the two measures: amount 0.05 with body damage 0.05 gives
  // min(0.5, 0.4) = 0.4. A body that took no damage is not dented, however hard the hit.
  const float s = std::clamp(std::min(std::max(amount * 10.0f, 0.0f), 8.0f * bodyDamage), 0.0f, 1.0f);
  const float hl = b.halfExtents.z, hw = b.halfExtents.x, hh = b.halfExtents.y;
  // The largest dent reaches half the car's length.
  const float R = std::min(std::max(std::sqrt(hl * hl + hw * hw) * s, 0.0f), hl);
  const tVector3 local = ToBody(car, contact);
  const uint32_t result = gHooks.deformBody ? gHooks.deformBody(car, local, s, R) : 0u;
  // The pieces start at three points three quarters of the half height above the centre and fly
  // toward the contact. If a point coincides with the contact there is no direction to normalise,
  // so straight up is used.
  if (result & 0x5u) {
    const tVector3 points[3] = {{0.0f, 0.75f * hh, 0.0f}, {-0.75f * hw, 0.75f * hh, 0.0f}, {0.75f * hw, 0.75f * hh, 0.0f}};
    for (const tVector3& p : points) {
      const tVector3 at = ToWorld(car, p);
      tVector3 dir = {contact.x - at.x, contact.y - at.y, contact.z - at.z};
      const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      dir = l > 1e-6f ? tVector3{dir.x / l, dir.y / l, dir.z / l} : tVector3{0.0f, 1.0f, 0.0f};
      Debris(car, at, 1.0f, dir);
    }
    if (gHooks.effectEvent) gHooks.effectEvent(car, 27);
  }
  if (!(s > 0.25f) || !car->status.car) return;
  // One byte per light in 0..31, then one per model part from 32 on, which is why both loops and
  // indices are bounded. A set byte marks the item as lost.
  uint8_t* live = car->status.car->mDamageLive;
  tVector3 plate{};
  const int32_t index = gHooks.plate ? gHooks.plate(car, &plate) : -1;
  // The lost-part flags cover the model's first 64 parts; a plate further down keeps no flag.
  if (index >= 0 && index < 64 && Distance(plate, local) < R) live[32 + index] = 1;
  bool broke = false;
  for (int32_t i = 0; i < car->lightCount && i < 32; ++i) {
    const R3dCar_tLight& l = car->lights[i];
    // A light already lost must not shed debris again. The distance test is negated so that a
    // distance that is not a number also skips the light.
    if (live[i] || l.kind == 'S' || !(Distance(l.position, local) < R)) continue;
    Debris(car, ToWorld(car, l.position), 0.5f, tVector3{0.0f, 1.0f, 0.0f});
    live[i] = 1;
    broke = true;
  }
  // One event for the whole hit, however many lights went.
  if (broke && gHooks.effectEvent) gHooks.effectEvent(car, 28);
}

// ---- Engine damage causes ----

void PSimEngine_DamageCause(Cars_tCar* car, int32_t cause, float amount) {
  // The negated comparison turns away zero, negative amounts and values that are not a number.
  if (!car || !DamageOn() || !(amount > 0.0f)) return;
  tVehicleStatus& s = car->status;
  const float a = amount;
  switch (cause) {
    case 1:
      Hit(car, 22, a, 0.01f, 1.5f);
      Hit(car, 20, a, 0.01f, 1.2f);
      Hit(car, 16, a, 0.01f, 1.2f);
      Hit(car, 26, a, 0.01f);
      Hit(car, 23, a, 0.01f);
      Hit(car, 19, a, 0.05f, 1.5f);
      Hit(car, 17, a, 0.05f);
      Hit(car, 18, a, 0.05f);
      Hit(car, 24, a, 0.05f);
      Hit(car, 21, a, 0.01f);
      if (a > 0.01f) {
        // The leaks grow with the damage the slots hold after the hits above, so those must come
        // first. An amount of 0.2 with slot 22 at 0.5 adds 0.05.
        s.coolantLeak = std::clamp(s.coolantLeak + a * s.slotDamage[22] * 0.5f, 0.0f, 1.0f);
        s.oilLeak = std::clamp(s.oilLeak + a * s.slotDamage[23] * 0.5f, 0.0f, 1.0f);
      }
      break;
    case 2:
      Hit(car, 24, a, 0.02f);
      Hit(car, 25, a, 0.025f);
      Hit(car, 23, a, 0.01f);
      Hit(car, 20, a, 0.01f, 2.0f);
      if (a > 0.01f) s.oilLeak = std::clamp(s.oilLeak + a * s.slotDamage[23] * 0.5f, 0.0f, 1.0f);
      break;
    case 3:  // overheating: raised with amount 0 only, turned away above
      for (int32_t slot : {17, 18, 23, 19, 20}) Hit(car, slot, 1e-5f);
      break;
    case 4:  // oil starvation: the same
      for (int32_t slot : {17, 18}) Hit(car, slot, 1e-5f);
      break;
    case 5:
      for (int32_t slot : {23, 17, 18, 16}) Hit(car, slot, a * 0.001f);
      break;
    case 6:
      for (int32_t slot : {18, 17}) Hit(car, slot, a * 5.2083333e-6f);
      break;
    case 7:
      for (int32_t slot : {19, 18, 17}) Hit(car, slot, a * 0.0001f);
      // The surcharges add up: with the gauge at its top and no oil pressure, slots 17 and 18 take
      // 0.0001 + 0.0001 + 0.0002, four times the plain rate.
      if (car->engine.tempGauge >= 1.0f)
        for (int32_t slot : {17, 18, 23, 19, 20}) Hit(car, slot, a * 0.0001f);
      if (car->engine.oilPressure == 0.0f)
        for (int32_t slot : {17, 18}) Hit(car, slot, a * 0.0002f);
      break;
    case 8:
    case 9:
      Hit(car, 18, a);
      break;
    case 10:
      Hit(car, 24, a * 0.0005f);
      PSimCar_GearSound(car, 2);
      Force_Jolt(car);
      break;
    case 11:
      // The heat goes straight into the engine's gauge, which cause 7 reads for its surcharge.
      car->engine.tempGauge = std::clamp(car->engine.tempGauge + a * 0.0015625f, 0.0f, 1.0f);
      break;
    case 12:
      Hit(car, 24, a * 5.2083333e-6f);
      break;
    case 13:
      Hit(car, 25, a * 5.2083333e-6f);
      break;
    case 14:
      Hit(car, 17, a * 0.0002f);
      break;
    case 15:
      Hit(car, 24, a * 0.000052083335f);
      break;
    case 16:
      for (int32_t slot : {18, 17}) Hit(car, slot, a * 5.2083333e-6f);
      break;
    default:
      break;
  }
}
