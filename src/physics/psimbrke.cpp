/*
 * Turns the brake output and the handbrake into a change of spin and a lengthwise force for each
 * wheel, and keeps the temperature of the discs. A tick first heats and cools the discs from the
 * forces stored a tick earlier, then clears those forces, works out the torque of all four wheels
 * and applies it in a second loop to spinAccel and forceZ. It needs the disc sizes, cooling and
 * heat figures set at car load, and brakeBalance and drivelineInertia from the car constants. The
 * disc and capacity formulas stand alone, because the brake balance is computed from them too.
 */
#include "physics/psimbrke.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/partvalues.h"
#include "physics/psimpart.h"
#include "render/weather.h"
#include "shell/gmesetup.h"

namespace {

constexpr float kPi = 3.14159265f;

// Pad 3 and any unlisted number share the last value. The capacity factor rises with the pad
// number while the heat capacity below falls, so a stronger pad also heats faster.
float PadFactor(int32_t pad) { return pad == 0 ? 0.85f : pad == 1 ? 0.9f : pad == 2 ? 0.95f : 1.0f; }
float HeatCapacity(int32_t pad) { return pad == 0 ? 0.5f : pad == 1 ? 0.48f : pad == 2 ? 0.46f : 0.45f; }
int32_t PadCode(int32_t pad) { return pad == 1 ? 16 : pad == 2 ? 8 : pad == 3 ? 32 : 0; }

// The brake code of an axle: disc size in inches, drum and pad marks.
int32_t BrakeCode(float disc, const tBrakeParams& b) {
  // A 0.2032 m drum with pad 1 gives 8 + 8 + 64 + 16 = 96.
  return psimvalues::Nint(disc * 39.3701f) + (b.kind == 1 ? 8 : 0) + 64 + PadCode(b.pad);
}

void RefreshEnergies(Cars_tCar* car) {
  const float m = car->params->totalMass;
  car->motionEnergy = car->speed * car->speed * m * 0.5f;
  car->heightEnergy = m * car->body.groundHeight * 9.81f;
}

}  // namespace

float PSimBrake_DiscDiameter(int32_t index) {
  if (index < 0 || index > 20) return 0.2032f;
  return 0.2032f + 0.0127f * static_cast<float>(index);
}

float PSimBrake_TorqueCapacity(float d, int32_t pad, int32_t kind, float brakeValue, int wet) {
  // The torque grows with the square of the disc radius and linearly with the brake value. A
  // 0.2032 m disc with pad 3 at full value gives about 1322 N m, or 1058 when wet.
  float t = PadFactor(pad) * (d / 2) * (d / 2) * kPi * 16.310127f * 2500.0f * brakeValue;
  if (kind == 1) t *= 0.98f;
  if (wet) t *= 0.8f;
  return t;
}

float PSimBrake_FadeFactor(float temperature, float fadeTemp) {
  // The negated test also sends a NaN temperature to the full factor. A disc 20 degrees over its
  // fade point keeps 0.8, and the floor is reached 50 degrees over.
  if (!(temperature > fadeTemp)) return 1.0f;
  return std::clamp(1.0f - (temperature - fadeTemp) * 0.01f, 0.5f, 1.0f);
}

float PSimBrake_AmbientTemp() {
  // The signed cast lets a setting below zero come through as a negative temperature. The
  // deductions add up: 20 degrees at night with weather 2 becomes -10.
  float t = static_cast<float>(static_cast<int32_t>(GmeSetup_Get32(kRsAirTemperature)));
  if (GmeSetup_Get32(kRsNight)) t -= 10.0f;
  const int32_t weather = Weather_GetWetKind();
  if (weather == 2) t -= 20.0f;
  else if (weather == 1) t -= 10.0f;
  return t;
}

float PSimBrake_Wear(const Cars_tCar* car, int32_t wheel) {
  return car->status.slotDamage[wheel < 2 ? kSlotFrontBrakes : kSlotRearBrakes];
}

void PSimBrake_Overheat(Cars_tCar* car, int32_t wheel, float amount) {
  // Both wheels of an axle share one damage slot, and the step calls this for each hot wheel, so a
  // hot axle takes the amount twice a tick.
  car->status.Damage(wheel < 2 ? kSlotFrontBrakes : kSlotRearBrakes, amount, 0.0f, 1.0f, 0.25f);
}

void PSimBrake_Init(Cars_tCar* car) {
  const tCarParams* p = car->params;
  car->brakeTempFront = car->brakeTempRear = PSimBrake_AmbientTemp() + 35.0f;
  std::fill(std::begin(car->brakeForce), std::end(car->brakeForce), 0.0f);
  RefreshEnergies(car);
  // A disc size of 0 leaves 64 plus the marks; the first tick without brake output puts the real
  // size in.
  car->brakeCodeFront = BrakeCode(0.0f, p->brakeFront);
  car->brakeCodeRear = BrakeCode(0.0f, p->brakeRear);
  car->discFront = PSimBrake_DiscDiameter(p->brakeFront.diameter);
  car->discRear = PSimBrake_DiscDiameter(p->brakeRear.diameter);
  car->coolFront = static_cast<float>(p->brakeFront.duty) * 0.05f + 0.8f + (p->brakeFront.kind == 0 ? 0.05f : 0.0f);
  car->coolRear = static_cast<float>(p->brakeRear.duty) * 0.05f + 0.8f + (p->brakeRear.kind == 0 ? 0.05f : 0.0f);
  car->heatFront = HeatCapacity(p->brakeFront.pad);
  car->heatRear = HeatCapacity(p->brakeRear.pad);
}

namespace {

// Heat a disc takes in and gives to the air stream this tick; never above twice its fade point.
float DiscTemperature(float t, float heat, float disc, float cool, float speed, const tBrakeParams& b, float hc) {
  // The loss grows with the gap to the air temperature, the disc area and the speed. The 5 m/s
  // added to the speed keeps a standing car's discs cooling.
  const float ambient = PSimBrake_AmbientTemp();
  const float u = std::fabs(speed) + 5.0f;
  t += (heat - (t - ambient) * disc * disc * 0.25f * kPi * cool * u) * 0.001f / (b.mass * 2.0f * hc);
  return std::min(t, b.fadeTemp * 2.0f);
}

// Torque (N m) a braked wheel gets: the capacity, less what the drive line already holds back
// while the wheel stands nearly still; at walking pace enough to hold the car on its slope.
float BrakeTorque(const Cars_tCar* car, const tSimWheel& w, float C, float B, float slope, float held) {
  // Above 1 m/s the held part takes away at most half the capacity: with C = 1000 and held = 700
  // the result is 500. Below that speed the second term shrinks to 0 with the speed, so the slope
  // term takes over.
  const float v = std::fabs(car->speed);
  if (v > 1.0f) return std::fabs(w.spin) < 0.05f ? C - std::min(held, C * 0.5f) : C;
  const float hold = std::fabs(car->params->totalMass * 0.00066666666f * (slope / MATH_cos(car->groundPitch)) * C);
  return std::max(hold, w.load * w.radius * v * B * 3.2619774f);
}

}  // namespace

void PSimBrake_Step(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tBrakeParams& front = p->brakeFront;
  const tBrakeParams& rear = p->brakeRear;
  const float brakeOut = car->brakeOut;
  const bool handbrake = car->handbrake != 0;
  const bool held = (car->engineFlags & kEngineHeld) != 0;
  tSimWheel* w = car->wheel;

  if (brakeOut == 0.0f) {
    car->brakeCodeFront = BrakeCode(car->discFront, front);
    car->brakeCodeRear = BrakeCode(car->discRear, rear);
  } else {
    // While the brake is on, the codes count down one a tick to 0; releasing it restores them at
    // once.
    car->brakeCodeFront = std::max(car->brakeCodeFront - 1, 0);
    car->brakeCodeRear = std::max(car->brakeCodeRear - 1, 0);
  }
  RefreshEnergies(car);

  // The work last tick's braking forces did on the discs.
  float heatFront = 0.0f, heatRear = 0.0f;
  // Heat is force times surface speed times the 0.03125 s tick, so it has to be read before the
  // forces are cleared below.
  if ((brakeOut != 0.0f || handbrake) && std::fabs(car->speed) > 1.0f) {
    const float* f = car->brakeForce;
    if (brakeOut != 0.0f)
      heatFront = (std::fabs(f[0] * w[0].radius * w[0].spin) + std::fabs(f[1] * w[1].radius * w[1].spin)) * 0.03125f;
    const float s2 = std::fabs(w[2].radius * w[2].spin), s3 = std::fabs(w[3].radius * w[3].spin);
    if (handbrake || (brakeOut != 0.0f && (s2 > 1.0f || s3 > 1.0f)))
      heatRear = (std::fabs(s2 * f[2]) + std::fabs(s3 * f[3])) * 0.03125f;
  }
  car->brakeTempFront =
      DiscTemperature(car->brakeTempFront, heatFront, car->discFront, car->coolFront, car->speed, front, car->heatFront);
  car->brakeTempRear =
      DiscTemperature(car->brakeTempRear, heatRear, car->discRear, car->coolRear, car->speed, rear, car->heatRear);

  // Cleared ahead of the early return, so that a released brake leaves no force to heat the discs
  // next tick.
  std::fill(std::begin(car->brakeForce), std::end(car->brakeForce), 0.0f);
  if (brakeOut == 0.0f && !handbrake && !held) return;

  // Each wheel's torque first; a locking wheel of an anti-lock axle then releases its partner
  // too, whichever of the two locks, before any of them brakes.
  int apply[4] = {1, 1, 1, 1};
  float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const int gear = std::min<int>(car->gear, kGearSlots - 1);
  for (int k = 0; k < 4; ++k) {
    const bool isFront = k < 2;
    const tBrakeParams& b = isFront ? front : rear;
    const float temp = isFront ? car->brakeTempFront : car->brakeTempRear;
    tSimWheel& wk = w[k];

    // Brake strength: cold metallic pads bite less, a hot disc fades, a worn brake loses up to half.
    const float cold = b.pad == 3 && temp < 160.0f ? 0.8f : 1.0f;
    if (temp > b.fadeTemp) PSimBrake_Overheat(car, k, (temp - b.fadeTemp) * 0.0000026041666f);
    const float B = (1.0f - std::min(PSimBrake_Wear(car, k), 0.5f)) * PSimBrake_FadeFactor(temp, b.fadeTemp) * cold *
                    brakeOut;
    if ((brakeOut == 0.0f || B == 0.0f) && !handbrake && !held) {
      apply[0] = apply[1] = apply[2] = apply[3] = 0;
      continue;
    }

    const float S = wk.spin * 32.0f + wk.spinAccel;  // what stops the wheel this tick
    // The wheel carries its share of the drive line's inertia in the current gear, so the same
    // torque slows a driven wheel less.
    const float Ie = car->consts.drivelineInertia[gear] * wk.driveShare * 0.5f + wk.inertia;
    const float heldBack = std::fabs(Ie * wk.spinAccel);
    const bool wet = wk.surface == 6 || wk.surface == 20 || car->body.wetness == 1;
    float o = 0.0f;
    if (isFront || (!handbrake && !held)) {
      float C = PSimBrake_TorqueCapacity(isFront ? car->discFront : car->discRear, b.pad, b.kind, B, wet);
      if (!isFront) C *= car->consts.brakeBalance;
      const float t = BrakeTorque(car, wk, C, B, isFront ? 0.12f : 0.082f, heldBack);
      // slipRatio dates from the previous tick, as the wheel spin is updated after the brakes. A
      // released wheel keeps a brakeForce of 0 and so adds no heat.
      if (!b.abs || wk.slipRatio > -0.3f) {
        car->brakeForce[k] = t / wk.radius;
        o = t / Ie;
      } else {
        apply[k] = 0;
      }
      // The pull drops to 0 as soon as the pedal branch handles a rear wheel. In the other branch
      // it climbs by 4 for each rear wheel, up to 64.
      if (!isFront) car->handbrakePull = 0;
    } else {
      // The handbrake locks the rear wheels at full strength, whatever the pedal does.
      car->handbrakePull = std::min(car->handbrakePull + 4, 64);
      float C = PSimBrake_TorqueCapacity(car->discRear, b.pad, b.kind, 1.0f, wet);
      if (wk.groundSpeed > 0.0f) C = -C;
      car->brakeForce[k] = C / wk.radius;
      const float I = wk.inertia;
      o = wk.groundSpeed <= 0.0f ? std::min(std::fabs(S) * I, C) / I : std::max(-std::fabs(S) * I, C) / I;
    }
    // Never more than stops the wheel, and never turning it backwards.
    o = std::clamp(o, -std::fabs(S), std::fabs(S));
    // A second limit uses the present spin alone: at 10 rad/s the change is at most 320 rad/s^2,
    // even when spinAccel makes S larger. The sign always opposes the spin.
    out[k] = wk.spin <= 0.0f ? std::min(std::fabs(o), -32.0f * wk.spin) : std::max(-std::fabs(o), -32.0f * wk.spin);
  }
  if (front.abs && (!apply[0] || !apply[1])) apply[0] = apply[1] = 0;
  if (rear.abs && (!apply[2] || !apply[3])) apply[2] = apply[3] = 0;

  for (int k = 0; k < 4; ++k) {
    const tBrakeParams& b = k < 2 ? front : rear;
    if (b.abs && !apply[k]) continue;
    tSimWheel& wk = w[k];
    wk.spinAccel += out[k] * 0.5f;
    if (wk.load != 0.0f) {
      // The handbrake branch can store a negative brakeForce, hence the absolute value; the
      // direction comes from the ground speed.
      const float f = MATH_cos(wk.slipAngle) * std::fabs(car->brakeForce[k]);
      wk.forceZ += wk.groundSpeed <= 0.0f ? f : -f;
    }
  }
}
