/*
 * Drives a computer car for one 1/32 s tick. The step takes the body's velocities into the car's
 * axes, picks a gear, builds up wheel loads, and lets the steering code turn the speed and
 * steering errors into forces on each wheel. Those forces are limited by grip, summed into
 * accelerations and added to the body's velocities; position is left to the body integrator. The
 * wheel records carry the data between the stages, so the order of calls in the step matters. The
 * acceleration tables at the end must be built beforehand, as the drive reads its available
 * acceleration from them.
 */
#include "physics/psimai.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimaero.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

// Angular velocities are in turns per second; this takes them to radians and back.
constexpr float kTwoPi = 6.2831855f;
// Floor for gains used as divisors. For speed it equals one tick, so the smallest gain asks for
// the whole error to be removed in a single step.
constexpr float kMinGain = 0.03125f;
constexpr int32_t kStuntRaceType = 17;

// Unlike std::clamp, defined when lo > hi (bad part data): hi wins.
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// Nearest integer, halves to the even neighbour (the default rounding mode).
int32_t Nint(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Wheels 0 and 1 are the front axle, 2 and 3 the rear; 0 and 3 share one side of the car, as the
// yaw moment below shows.
bool IsFront(int k) { return k < 2; }

tVector3 ToBody(const Cars_tCar* car, const tVector3& v) {
  tVector3 out;
  VEC3_mulmatrix(&v, &car->simOrientT, &out);
  return out;
}
tVector3 ToWorld(const Cars_tCar* car, const tVector3& v) {
  tVector3 out;
  VEC3_mulmatrix(&v, &car->simOrient, &out);
  return out;
}
tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The engine's and the body's summary damage (0..1). The vehicle status keeps no summary values
// yet, so a computer car drives as a new one.
float EngineDamage(const Cars_tCar*) { return 0.0f; }
float BodyDamage(const Cars_tCar*) { return 0.0f; }

// The yaw and forward speed together: below 0.25 the car creeps and its tyres take no curves.
float CreepMeasure(const Cars_tCar* car) {
  // The yaw part is the sideways speed at the axle further from the centre of mass. The sum keeps
  // the sign of the speed, so users take its absolute value.
  const float r = std::max(car->consts.cgToFront, car->consts.cgToRear);
  return std::fabs(r * car->localAngVel.y * kTwoPi) + car->speed;
}

void Drive(Cars_tCar* car, float e) {
  if (car->drive.shiftTimer != 0 || car->parked || e < kAiDeadBand) return;
  // The table lookup may spend nitrous, so it is reached only after the checks above and must run
  // no more than once a tick.
  const float A = PSimAI_MaxAccel(car) * (1.0f - EngineDamage(car) * 0.3f) * (1.0f - BodyDamage(car) * 0.1f) *
                  car->throttleScale;
  if (!(A > 0.0f)) return;
  // The gain acts as a time in seconds: an error of 2 m/s with a gain of 0.5 asks for 4 m/s^2, if
  // the car has that much.
  float d = std::min(A, e / std::max(car->speedGain, kMinGain));
  if (car->reversing) d = -d;
  const float W = car->params->totalMass;
  for (tSimWheel& w : car->wheel)
    if (w.driven) w.forceZ += d * W * w.driveShare;
}

void Brake(Cars_tCar* car, float e) {
  const float vz = car->localVel.z;
  float decel;
  if (car->parked) {
    decel = -kAiMaxBraking;
  } else {
    // A small relative error at speed is left to the drag rather than braked away.
    if (e > -kAiDeadBand) return;
    // At 20 m/s an error of -0.9 is 4.5 percent and isn't braked; below about 6.7 m/s this
    // exemption is off.
    if (std::fabs(vz) > 6.70545f && std::fabs(e / std::fabs(vz)) < 0.05f) return;
    decel = std::max(e / std::max(car->speedGain, kMinGain), -kAiMaxBraking);
  }
  // Set before the limit below, so a parked car that already stands still reports full brake while
  // adding no force.
  car->brake = 255;
  // Never more than stops the car within the tick.
  decel = vz >= 0.0f ? std::max(decel, -32.0f * vz) : std::min(-decel, -32.0f * vz);
  if (decel == 0.0f) return;
  const float W = car->params->totalMass;
  for (tSimWheel& w : car->wheel) w.forceZ += decel * W * 0.25f;
}

// The wheel on the inside of the turn follows a tighter circle. With a wheelbase of 2.5, a track
// of 1.5 and tan(s) = 0.25, the outer radius is 10, the inner 8.5, and the inner wheel's tangent
// 0.294. Near zero both wheels take s, which avoids dividing by a vanishing tangent.
void Ackermann(Cars_tCar* car, float s) {
  const float L = car->params->wheelbase;
  tSimWheel* w = car->wheel;
  if (std::fabs(s) >= 0.001f) {
    const float inside = MATH_atan2(L, L / MATH_tan(std::fabs(s)) - car->params->trackFront);
    if (s > 0.0f) {
      w[0].steer = s;
      w[1].steer = inside;
    } else {
      w[1].steer = s;
      w[0].steer = -inside;
    }
  } else {
    w[0].steer = w[1].steer = s;
  }
}

// Finds each loaded wheel's grip, slip angle and sideways force. Steering angles must be set
// first, and the forces are still unlimited when it returns.
void TyreForces(Cars_tCar* car, float m) {
  const float a = car->consts.cgToFront, b = car->consts.cgToRear;
  const float yaw = car->localAngVel.y * kTwoPi, ahead = std::fabs(car->localVel.z);
  const float am = std::fabs(m);
  for (int k = 0; k < 4; ++k) {
    tSimWheel& x = car->wheel[k];
    if (!(x.load > 0.0f) || !x.onGround) continue;
    float g = x.baseGrip;
    if (car->body.wetness != 0) g *= 0.8f;
    if (gRaceGripFlag) g *= 1.05f;
    const tSurfaceGrip& surface = kSurfaceGrip[x.surface & (kSurfaceKinds - 1)];
    x.grip = g * surface.grip;
    x.gripSlide = g * surface.second;
    if (IsFront(k)) {
      x.slipAngle = MATH_atan2(a * yaw, ahead) + car->slipAngle;
    } else {
      x.steer = 0.0f;
      x.slipAngle = car->slipAngle - MATH_atan2(b * yaw, ahead);
    }
    // Rolling backwards, the same steering angle changes the slip the other way.
    x.slipAngle += car->localVel.z >= 0.0f ? -x.steer : x.steer;
    x.camber = 0.0f;
    if (am > 0.25f) {
      if (am < 6.0f) {
        // Fades the slip angle in from creeping speed: at 3.125 the factor is 0.5, half true slip
        // and half a thirtieth of its sine. At 6 it is 1, so the formula joins the plain slip
        // angle without a jump.
        const float k6 = (am - 0.25f) * 0.17391305f;
        x.slipAngle = k6 * x.slipAngle + (1.0f - k6) * MATH_sin(x.slipAngle) * 0.033333335f;
      }
      const tTireParams& tyre = IsFront(k) ? car->params->tireFront : car->params->tireRear;
      const tTyreSample sample = {x.slipAngle, x.load, x.camber, x.gripScale};
      x.forceX = PSimCar_TyreLateral(tyre.curveA, tyre.auxValue91, sample);
      x.aligning = PSimCar_TyreAligning(tyre.curveB, tyre.auxValue91, sample);
    } else {
      x.aligning = 0.0f;
      // A creeping car needs no tyre curve: each wheel takes a quarter of the force for the
      // sideways acceleration that the steering code has just set to stop the drift.
      x.forceX = car->localAccel.x * car->body.mass * 0.25f;
    }
  }
}

// Limits drive, brake and side force together, so it must follow all three. A wheel off the road
// drops the forces and load it was given, and the sums that follow need no contact test.
void FrictionCircle(Cars_tCar* car) {
  for (tSimWheel& x : car->wheel) {
    if (!(x.load > 0.0f) || !x.onGround) {
      x.forceX = x.load = x.forceZ = 0.0f;
      continue;
    }
    const float F = std::sqrt(x.forceX * x.forceX + x.forceZ * x.forceZ);
    if (F > x.load * x.grip && F > 0.0f) {
      // The square root softens the cut: with 4000 demanded and 1000 available when sliding, q is
      // 0.5 and 2000 remains, the geometric mean of the two.
      const float q = std::sqrt(x.gripSlide * x.load * 0.99f / F);
      x.forceX *= q;
      x.forceZ *= q;
      x.aligning *= q;
    }
  }
}

void BodyAccelerations(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tCarConsts& c = car->consts;
  const tSimWheel* w = car->wheel;
  const float h = p->cgHeight, W = p->totalMass, a = c.cgToFront, b = c.cgToRear;
  const float along = (w[0].forceZ - w[1].forceZ) * p->trackFront * 0.5f + (w[3].forceZ - w[2].forceZ) * p->trackRear * 0.5f;
  const float sideways = (w[1].forceX + w[0].forceX) * a - (w[2].forceX + w[3].forceX) * b;
  const float aligning = w[0].aligning + w[1].aligning + w[2].aligning + w[3].aligning;
  car->localAngAccel.y = (along / kTwoPi + sideways / kTwoPi) * c.invInertia[1] + aligning / kTwoPi * c.invInertia[1];
  // Roll and pitch use the acceleration from before this tick's forces, since localAccel is
  // overwritten only further down; moving these lines below it would change the body's response.
  // Dividing by two pi gives turns per second squared.
  car->localAngAccel.z = h * car->localAccel.x * W * c.invInertia[2] / kTwoPi;
  car->localAngAccel.x = -(car->pitchGain * car->localAccel.z * h * W) * c.invInertia[0] / kTwoPi;
  PSimCar_SuspensionTorque(car);

  const float inv = car->body.inverseMass;
  car->localAccel.y = -(inv * car->downforce);
  car->localAccel.x = (w[0].forceX + w[1].forceX + w[2].forceX + w[3].forceX) * inv * 1.1f;
  PSimCar_RollingResistance(car);
  car->localAccel.z = (car->dragForce + w[0].forceZ + w[1].forceZ + w[2].forceZ + w[3].forceZ) * inv;
}

}  // namespace

void PSimAI_Step(Cars_tCar* car) {
  Newton_tObject& body = car->body;
  car->localVel = ToBody(car, body.velocity);
  car->localAngVel = ToBody(car, body.angularVelocity);
  car->brake = 0;
  // Drive and brake add to forceZ and the load calls add to load, so last tick's values must go
  // first.
  for (tSimWheel& w : car->wheel) w.slipRatio = w.forceX = w.load = w.forceZ = 0.0f;
  // Thrown by a collision, switched off or with fewer than two wheels down, the car keeps its
  // velocity until it lands.
  if (body.movingTicks != 0 || !body.active || car->wheelsOnGround <= 1) return;

  car->speed = PSimCar_SignedLength(car->localVel.x, car->localVel.z);
  PSimCar_SlipAngle(car);
  PSimAI_Gearbox(car);
  PSimEngine_Step(car);

  if (!(car->carFlags & kCarTraffic)) {
    // The body's correctionVelocity still holds the linear acceleration that the last tick's
    // integration stored there; with gravity it drives the load transfer.
    car->localAccel = Add(ToBody(car, body.correctionVelocity), ToBody(car, body.acceleration));
    PSimCar_WeightDistribution(car);
    PSimCar_AccelLoadTransfer(car);
    PSimCar_BodyLoadTransfer(car);
    PSimAero_Drag(car);
    PSimAero_Downforce(car);
  } else {
    // Traffic is light on the processor: a quarter of the weight on each wheel and no air.
    for (tSimWheel& w : car->wheel) w.load = car->params->totalMass * 2.4525f;
    car->downforce = car->dragForce = 0.0f;
  }

  PSimAI_Steering(car);
  PSimAI_TyreOverspeed(car);
  PSimCar_WheelWobble(car);
  BodyAccelerations(car);
  PSimAI_StartHold(car);
  PSimAI_Integrate(car);
}

void PSimAI_Reset(Cars_tCar* car) {
  PSimCar_ResetWheels(car);
  car->aiSteer = 0.0f;
}

void PSimAI_Steering(Cars_tCar* car) {
  const float maxSteer = car->consts.maxSteer;
  if (!car->parked) {
    const float t = Clamp(-car->steerError, -maxSteer, maxSteer) - car->aiSteer;
    const float g = std::max(car->steerGain, kMinGain);
    // Only a gain above 1 slows the steering: a difference of 0.08 with a gain of 4 moves 0.02
    // this tick, while a gain of 1 or less allows the whole difference.
    const float lim = std::fabs(t / g);
    float step = Clamp(t, -lim, lim);
    step = PSimAI_SteerCorrection(car, step);
    car->aiSteer = Clamp(car->aiSteer + step, -maxSteer, maxSteer);
    car->steerPos = maxSteer != 0.0f ? Nint(car->aiSteer * 127.0f / maxSteer) : 0;
  } else {
    car->aiSteer = PSimAI_StopSteer(car);
  }

  const float m = CreepMeasure(car);
  if (std::fabs(m) <= 0.25f) {
    car->body.angularVelocity.y *= 0.95f;
    // Exactly the acceleration that cancels the sideways speed in one tick. The tyre code turns it
    // into side forces, which grip may still cut.
    car->localAccel.x = -32.0f * car->localVel.x;
    car->localVel.x = 0.0f;
  }

  // A positive error can only drive and a negative one only brake, with a dead band between, so
  // the two don't fight. A parked car brakes whatever the error.
  const float e = std::fabs(car->targetSpeed) - car->localVel.z;
  Drive(car, e);
  Brake(car, e);
  Ackermann(car, car->aiSteer);
  TyreForces(car, m);
  FrictionCircle(car);
}

float PSimAI_SteerCorrection(Cars_tCar* car, float step) {
  if (gRaceTicks < car->waitUntil) return step * car->aiParam0;
  if (car->aimAhead && car->speed > 6.0f) {
    // The front axle's slip angle before steering is taken off. Past the limit, the returned step
    // moves the steering by the fraction aiParam2 towards that angle, replacing the rate-limited
    // step; the caller still clamps the result.
    const float f = MATH_atan2(car->consts.cgToFront * car->localAngVel.y * kTwoPi, std::fabs(car->localVel.z)) +
                    car->slipAngle;
    // Sliding further than the front tyres can hold: steer into the slide.
    if (std::fabs(f) > car->consts.maxSteer * car->aiParam1 * car->wheel[0].baseGrip)
      return (f - car->aiSteer) * car->aiParam2;
  }
  return step;
}

float PSimAI_StopSteer(Cars_tCar* car) {
  if (!RaceRules_Query(kRqAiPhysicsTerm, car) || static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)) != kStuntRaceType)
    return 0.0f;
  const float maxSteer = car->consts.maxSteer;
  switch (car->playerSlot ? car->playerSlot->temper : 0) {
    case 2: return maxSteer * -0.25f;
    case 3: return maxSteer * 0.5f;
    case 4: return maxSteer * -0.75f;
    case 5: return maxSteer * 1.0f;
    default: return 0.0f;
  }
}

float PSimAI_MaxAccel(Cars_tCar* car) {
  // Subtracting a half before rounding picks the entry at or below the speed: 10.2 and 10.9 both
  // give 10. A half goes to the even neighbour, so exactly 11 gives 10 as well.
  const int i = std::clamp(Nint(car->roadSpeedAbs - 0.5f), 0, kAiAccelSpeeds - 1);
  const float a = car->consts.aiAccel[i];
  if (!car->reversing && car->launched && car->status.nitrousUsed < car->params->nitrousCapacity) {
    const float c = (1.0f - car->aiParam4) * a + car->aiParam4 * car->consts.aiAccelNitrous[i];
    // Nitrous is spent only when the blended figure beats the plain one, and one tick's worth at a
    // time.
    if (a < c) {
      car->status.nitrousUsed += PSimEngine_NitrousPerTick(car->params);
      car->nitrousOn = 1;
      return c;
    }
  }
  return a;
}

// Gear 0 is reverse and 2 the lowest gear the box shifts down to. After a shift, shiftDelay blocks
// another for 100 ticks, about 3 seconds, while shiftTimer cuts the drive.
void PSimAI_Gearbox(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  const tCarParams* p = car->params;
  if (d.shiftTimer > 0) --d.shiftTimer;
  if (car->reversing) {
    d.currentGear = 0;
    car->gear = 0;
    car->gearShown = p->transType != 0 ? 1 : 0;
    d.shiftTimer = 0;
    return;
  }
  const int g = std::clamp<int>(d.currentGear, 0, kGearSlots - 1);
  d.upshiftSpeed = car->consts.shiftSpeed[g];
  if (g >= 1) d.downshiftSpeed = car->consts.shiftSpeed[g - 1];
  const float v = std::fabs(car->localVel.z);
  if (car->shiftDelay == 0) {
    if (v > d.upshiftSpeed && g < p->gearCount - 1) {
      d.currentGear = g + 1;
      // The 0.85 margin on downshifts keeps the box from hunting: with a shift speed of 20 between
      // gears 2 and 3, it goes up above 20 and down below 17.
      car->shiftDelay = 100;
      d.shiftTimer = g + 1 < 3 ? 0 : p->shiftValue;
    } else if (v < d.downshiftSpeed * 0.85f && g > 2) {
      d.currentGear = g - 1;
      car->shiftDelay = 100;
      d.shiftTimer = p->shiftValue;
    }
  } else {
    --car->shiftDelay;
  }
  car->gear = static_cast<uint8_t>(d.currentGear);
  if (p->transType != 0)
    car->gearShown = d.currentGear > 1 ? 3 : d.currentGear == 0 ? 1 : 2;
  else
    car->gearShown = static_cast<uint8_t>(d.currentGear);
}

void PSimAI_TyreOverspeed(Cars_tCar* car) {
  for (int k = 0; k < 4; ++k) {
    const float r = car->localVel.z / car->wheel[k].speedRating;
    // Both wheels of an axle wear the same slot, so it is charged twice a tick. At 1.2 times the
    // rating each wheel passes 0.00000625; a car rolling backwards has a negative ratio and passes
    // nothing.
    if (r > 1.0f) car->status.Damage(IsFront(k) ? kSlotFrontTyres : kSlotRearTyres, r * 0.0000052083337f, 0.0f, 1.0f, 0.25f);
  }
}

// Spins the rear wheels while holding the car back: 0.25 leaves three quarters of the forward
// acceleration, 1 leaves none. It has to run between the force sum and the integration.
void PSimAI_StartHold(Cars_tCar* car) {
  if (car->startHold == 0.0f) return;
  car->wheel[2].spin += car->startHold * 10.0f;
  car->wheel[3].spin += car->startHold * 10.0f;
  car->localAccel.z *= 1.0f - car->startHold;
}

void PSimAI_Integrate(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  b.angAccel = ToWorld(car, car->localAngAccel);
  // Kept for the next tick's load transfer as well as for the velocity change below.
  b.correctionVelocity = ToWorld(car, car->localAccel);
  b.velocity = Add(b.velocity, {b.correctionVelocity.x * 0.03125f, b.correctionVelocity.y * 0.03125f,
                                b.correctionVelocity.z * 0.03125f});
  b.angularVelocity = Add(b.angularVelocity, {b.angAccel.x * 0.03125f, b.angAccel.y * 0.03125f, b.angAccel.z * 0.03125f});
  PSimCar_YawCreep(car);
}

// ---- The acceleration tables ----

namespace {
constexpr float kPi = 3.14159265f;
}

// Force at the driven wheels at one engine speed and gear, after the losses to fan and oil pump.
float PSimAI_DriveForce(const tCarParams* p, const tCarConsts* c, float rpm, int gear, float v, int) {
  const float T = PSimEngine_TorqueAt(p, rpm);
  const float f = rpm / static_cast<float>(p->redlineRpm);
  const float cool = static_cast<float>(p->coolingDuty + 1);
  const float w = rpm * 2.0f * kPi;
  if (!(w > 0.0f)) return 0.0f;  // a stopped engine drives nothing (and divides by nothing)
  // Kilowatts times 60000 over w give a torque. The engine speed cancels out, so the loss is the
  // same at every speed: a redline of 6000 and cool = 1 give about 6.4, under the cap of 10.
  const float fan = std::clamp(cool * 4.0f * f * 60000.0f / w, 0.0f, cool * 10.0f);
  const float oil = static_cast<float>(p->lubeDuty + 1) * f * 2.0f * 60000.0f / w;
  float net = std::max(T - fan - oil, 0.0f);
  if (p->transType != 0 && v >= 0.0f && v <= 10.0f) {
    const float k = v / 10.0f;
    // Extra torque for an automatic pulling away: nothing at 0 and 10 m/s, and at most about 16
    // percent at 7.5 m/s, so it blends in without a step.
    net *= (1.0f - k) * k * k * k * 1.5f + 1.0f;
  }
  const float R = p->gearRatio[gear] * p->finalDrive;
  // The bracketed term stands for the drivetrain's own inertia, which grows with the square of the
  // overall ratio: at R = 10 the force is divided by 1.15.
  return c->driveRatio[gear] * p->rearEndEfficiency * net / (R * R * 0.0015f + 1.0f) / c->rearWheelRadius;
}

void PSimAI_ReplayHook(Cars_tCar*) {}

// One entry per whole m/s. It reads the shift speeds, engine speed per road speed, drive ratios
// and rear wheel radius from the same constants, so those must be filled in first.
void PSimAI_BuildAccelTables(const tCarParams* p, tCarConsts* c) {
  const bool nitrous = p->nitrousCapacity > 0.0f && p->nitrousFlow > 0.0f;
  const float mass = p->totalMass;
  int gear = 2;
  for (int v = 0; v < kAiAccelSpeeds; ++v) {
    const float speed = static_cast<float>(v);
    // Moves up at most one gear per entry, starting from gear 2, by the same shift speeds as the
    // gearbox.
    if (gear < kGearSlots - 1 && speed > c->shiftSpeed[gear]) ++gear;
    const float rpm = std::clamp(speed * c->rpmPerSpeed[gear], static_cast<float>(p->idleRpm), 12000.0f);
    const float a = PSimAI_DriveForce(p, c, rpm, gear, speed, 0) / mass;
    c->aiAccel[v] = a > 0.0f ? a : 0.0f;
    if (nitrous) {
      const float n = PSimAI_DriveForce(p, c, rpm, gear, speed, 1) / mass;
      c->aiAccelNitrous[v] = n > 0.0f ? n : 0.0f;
    } else {
      c->aiAccelNitrous[v] = c->aiAccel[v];
    }
  }
}
