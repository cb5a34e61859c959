/*
 * Derives a car's constants from its parameters and body model, then builds its four wheel records
 * from both. The computation works on a zeroed local block and copies it into the car as its last
 * act, so a failed call leaves the old constants. Its order matters: the rpm-per-speed figures and
 * wheel radii feed the thrust curves and the rake, and the shift speeds need the frontal area and
 * come before the acceleration tables that read them. The wheel set-up reads the finished
 * constants and ends by moving the body's contact points.
 */
#include "physics/psimcalc.h"
#include "physics/psimcar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/cars.h"
#include "mesh/fce.h"
#include "physics/partvalues.h"
#include "physics/psimaero.h"
#include "physics/psimbrke.h"
#include "physics/psimpart.h"
#include "physics/psimengine.h"
#include "physics/psimai.h"
#include "physics/frontarea.h"
#include "physics/psimwag.h"

using psimvalues::Nint;
using psimvalues::Trunc;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwelfth = 0.083333336f;

// Clamped so that bad part data cannot run a loop past the kGearSlots arrays.
int GearCount(const tCarParams* p) { return std::clamp(p->gearCount, 0, kGearSlots); }

// The ride heights of the two axles and the offsets the wheels and contact points take from them.
struct tRide {
  float front, rear;
  // Both offsets are 0 or negative, and at most one differs from 0, that of the lower axle. With
  // ride heights of 0.30 front and 0.34 rear, dF is -0.04 and dR is 0.
  float dF() const { return std::min(front - rear, 0.0f); }
  float dR() const { return std::min(rear - front, 0.0f); }
};
tRide RideOf(const tCarConsts& c) {
  return {PSimCalc_RideHeight(c.frontWheelRadius), PSimCalc_RideHeight(c.rearWheelRadius)};
}

// The z of a named wheel part of the body model; false when the model lacks it.
bool WheelZ(const Mrc_tModel* model, const char* name, float* z) {
  const int32_t part = Mrc_FindPartIndex(model, name);
  if (part < 0) return false;
  *z = Mrc_PartPosition(model, part).z;
  return true;
}

// An upshift belongs where the next gear's thrust, less the road resistance, first overtakes that
// of the current gear. Needs rpmPerSpeed and frontalArea already in the constants.
void ShiftSpeeds(const tCarParams* p, tCarConsts* c) {
  const int gears = GearCount(p);
  const int32_t tyreKind = Trunc(p->tireRear.auxValue0);
  float road[kGearThrustSpeeds];
  PSimWAG_ResistanceTable(road, p->totalMass, c->frontalArea, p->cd, tyreKind);
  const int32_t halfway = (p->idleRpm + p->redlineRpm) / 2;
  for (int g = 0; g < kGearSlots; ++g) {
    if (g < 2) {
      c->shiftSpeed[g] = -10000.0f;
      continue;
    }
    if (g >= gears - 1) {
      c->shiftSpeed[g] = 12000.0f;
      continue;
    }
    float A[kGearThrustSpeeds], B[kGearThrustSpeeds];
    PSimCalc_GearThrust(p, c->rpmPerSpeed, g, A);
    PSimCalc_GearThrust(p, c->rpmPerSpeed, g + 1, B);
    for (int i = 0; i < kGearThrustSpeeds; ++i) {
      // Cutting both curves at 0 means that two gears which cannot beat the resistance are equal
      // there, and the strict test below finds no false crossing between them.
      A[i] = std::max(A[i] - road[i], 0.0f);
      B[i] = std::max(B[i] - road[i], 0.0f);
    }
    bool found = false;
    for (int i = 1; i < kGearThrustSpeeds && !found; ++i) {
      if (!(A[i] < B[i] && B[i - 1] <= A[i - 1])) continue;
      const float fi = static_cast<float>(i), fp = static_cast<float>(i - 1);
      // Where the two straight segments meet. With A going 10 to 8 and B staying at 9 between 20
      // and 21 m/s, this gives 41 / 2 = 20.5. The test above keeps the divisor positive.
      const float x = (A[i - 1] * fi + B[i] * fp - B[i - 1] * fi - A[i] * fp) / (A[i - 1] - A[i] + B[i] - B[i - 1]);
      // A crossing below the middle of idle and redline is passed over and the search goes on. The
      // upshift into the top gear happens at the crossing itself, the lower ones 2 % earlier.
      if (Nint(x * c->rpmPerSpeed[g]) >= halfway) {
        c->shiftSpeed[g] = g < gears - 2 ? x * 0.98f : x;
        found = true;
      }
    }
    if (!found) {
      // Without a usable crossing the shift comes at a share of the redline: at 6000 rpm that is
      // 4200 in first gear and 4500 in the others. A gear without a ratio gets 12000 and so does
      // not shift up.
      const int32_t rpm = g == 2 ? p->redlineRpm * 7 / 10 : p->redlineRpm * 3 / 4;
      c->shiftSpeed[g] = c->rpmPerSpeed[g] != 0.0f ? static_cast<float>(rpm) / c->rpmPerSpeed[g] : 12000.0f;
    }
  }
}

}  // namespace

float PSimCalc_Atan2(float y, float x) { return MATH_atan2(y, x); }

float PSimCalc_TyreRadius(const tTireParams* t) {
  // Rim in inches plus two sidewalls, halved. A 225/45 tyre on a 17 inch rim gives (0.4318 +
  // 0.2025) / 2 = 0.317 m.
  return (t->rimDiameter * 0.0254f + 2.0f * t->width * 0.001f * t->aspect * 0.01f) * 0.5f;
}

// What exceeds 0.37 m counts twice: a radius of 0.40 gives 0.43.
float PSimCalc_RideHeight(float radius) { return radius + std::max(radius - 0.37f, 0.0f); }

float PSimCalc_Rake(float frontRadius, float rearRadius, float wheelbase) {
  const tRide ride{PSimCalc_RideHeight(frontRadius), PSimCalc_RideHeight(rearRadius)};
  // At most one of the two angles is non-zero. A lower front makes the result negative; a lower
  // rear is subtracted as a negative angle and makes it positive.
  return PSimCalc_Atan2(ride.dF(), wheelbase) - PSimCalc_Atan2(ride.dR(), wheelbase);
}

float PSimCalc_SpeedRating(int32_t duty) {
  // Duty 1 and any unlisted value get 190 km/h. Tyre damage from speed starts above the rating.
  const float kmh = duty == 0 ? 160.0f : duty == 2 ? 240.0f : duty == 3 ? 300.0f : 190.0f;
  return kmh * 0.27778f;
}

float PSimCalc_RideOffset(float x) { return x - 0.23f; }
float PSimCalc_ClampedOffset(float x) { return std::max(x - 0.37f, 0.0f); }

void PSimCalc_InertiaFactors(int32_t bodyShape, float out[3]) {
  static const float kFactors[8][3] = {
      {0.88f, 0.94f, 0.83f}, {0.6f, 0.8f, 0.7f},   {0.88f, 0.94f, 0.83f}, {0.6f, 0.8f, 0.7f},
      {0.65f, 0.73f, 0.85f}, {0.65f, 0.73f, 0.85f}, {0.65f, 0.68f, 0.8f},  {0.6f, 0.8f, 0.7f},
  };
  // An unknown shape keeps factor 1, the inertia of a plain box.
  for (int k = 0; k < 3; ++k) out[k] = (bodyShape >= 0 && bodyShape < 8) ? kFactors[bodyShape][k] : 1.0f;
}

void PSimCalc_RpmPerSpeed(const tCarParams* p, float out[kGearSlots]) {
  const float diameter = 2.0f * PSimCalc_TyreRadius(&p->tireRear);
  const float redline = static_cast<float>(p->redlineRpm);
  const int gears = GearCount(p);
  for (int g = 0; g < kGearSlots; ++g) {
    out[g] = 0.0f;
    // Neutral and missing gears stay 0, so whoever divides by these figures must test for 0 first.
    if (g >= gears || g == 1) continue;
    const float r = p->finalDrive * p->gearRatio[g];
    // Road speed at the redline: wheel turns per second times the circumference. At 6000 rpm, a
    // total ratio of 10 and a 2 m circumference it is 20 m/s, which gives 300 rpm per m/s.
    const float speed = r != 0.0f ? (redline / 60.0f / r) * kPi * diameter : 0.0f;
    out[g] = speed != 0.0f ? redline / speed : 0.0f;
  }
}

void PSimCalc_GearThrust(const tCarParams* p, const float rpmPerSpeed[kGearSlots], int g,
                         float out[kGearThrustSpeeds]) {
  const float rearRadius = PSimCalc_TyreRadius(&p->tireRear);
  const float ratio = p->gearRatio[g] * p->finalDrive;
  // The loss grows with the square of the total ratio: 10 gives 1.25, and from about 14.1 it stays
  // at 1.5.
  const float loss = std::clamp(1.0f + 0.0025f * ratio * ratio, 1.0f, 1.5f);
  for (int i = 0; i < kGearThrustSpeeds; ++i) {
    float rpm = static_cast<float>(i) * rpmPerSpeed[g];
    if (rpm < 0.0f) rpm = 0.0f;
    if (rpm >= 12000.0f) rpm = 12000.0f;
    out[i] = 0.0f;
    // Outside idle to redline the thrust is 0, so a gear has none at speeds too low or too high
    // for it.
    if (rpm >= static_cast<float>(p->idleRpm) && rpm <= static_cast<float>(p->redlineRpm))
      out[i] = PSimEngine_TorqueAt(p, static_cast<float>(Nint(rpm))) * p->gearEfficiency[g] * p->gearRatio[g] *
               p->finalDrive / (loss * rearRadius);
  }
}

float PSimCalc_Understeer(const tCarParams* p) {
  const float L = p->wheelbase;
  // The slip angle, in turns, of a wheelbase on a circle of 33 m; times 360 it becomes degrees.
  const float d = PSimCalc_Atan2(L, 33.0f);
  struct tAxle {
    float term, j, aligningPerDegree;
  };
  auto axle = [&](const tTireParams& tyre, float share, float rollStiffness, float track) {
    // 4.905 is half of 9.81, so this is the load on one wheel of the axle.
    const float N = p->totalMass * 4.905f * share;
    const tTyreSample s{d, N, 0.0f, std::clamp(tyre.width / tyre.auxValue92, 0.9f, 1.5f)};
    const float C = PSimCar_TyreLateral(tyre.curveA, tyre.auxValue91, s) / (d * 360.0f);
    const float A = PSimCar_TyreAligning(tyre.curveB, tyre.auxValue91, s) / (d * 360.0f);
    const float q = ((PSimPart_RollGradient(p) * rollStiffness + 2.0f * N * p->cgHeight * 0.45454544f) * 0.29876918f) / track;
    const float term = N / C;
    return tAxle{term, (q * q * -0.000097050004f / C) * term, A};
  };
  const tAxle f = axle(p->tireFront, p->frontWeightFraction, p->rollStiffnessFront, p->trackFront);
  const tAxle r = axle(p->tireRear, 1.0f - p->frontWeightFraction, p->rollStiffnessRear, p->trackRear);
  const float AF = f.aligningPerDegree, AR = r.aligningPerDegree;
  // An axle without aligning torque would divide by zero, so the whole term is left out.
  const float k = (AF != 0.0f && AR != 0.0f) ? std::fabs((9.81f / L) * ((AR + AF) / (AR * AF))) : 0.0f;
  const float u = (f.j - r.j) + (f.term - r.term) + k;
  // A tyre without grip (a zero curve) gives no figure rather than a NaN in the checksummed block.
  return std::isnan(u) ? 0.0f : std::clamp(u, -10.0f, 10.0f);
}

float PSimCalc_BrakeBalance(const tCarParams* p) {
  const float L = p->wheelbase, h = p->cgHeight * 0.9090909f;
  const float G = p->totalMass * 9.81f;
  const float NF = G * p->frontWeightFraction, NR = G * (1.0f - p->frontWeightFraction);
  const float x = h / L;
  const float uF = p->tireFront.auxValue90, uR = p->tireRear.auxValue90;
  const float rF = PSimCalc_TyreRadius(&p->tireFront), rR = PSimCalc_TyreRadius(&p->tireRear);
  const float CF = PSimBrake_TorqueCapacity(PSimBrake_DiscDiameter(p->brakeFront.diameter), p->brakeFront.pad,
                                            p->brakeFront.kind, 1.0f, 0);
  const float CR = PSimBrake_TorqueCapacity(PSimBrake_DiscDiameter(p->brakeRear.diameter), p->brakeRear.pad,
                                            p->brakeRear.kind, 1.0f, 0);
  // Rear brake force at the road relative to the front, as the hardware gives it. It is divided
  // out of the ideal share: an ideal of 0.4 with a ratio of 0.8 yields a factor of 0.5.
  const float ratio = std::clamp((CR / rR) / (CF / rF), 0.5f, 1.0f);
  const float ideal = ((uR * NR) / (1.0f - x * uR) - (x * uF / (1.0f - x * uF)) * ((uF * h * G) / L + NF) * uF) /
                      ((uF * NF) / (1.0f - x * uF) + (x * uR / (1.0f - x * uR)) * (NR - (uR * h * G) / L) * uR);
  const float b = ideal / ratio;
  return std::isnan(b) ? 1.0f : std::clamp(b, 0.1f, 1.0f);
}

int PSimCalc_Compute(Cars_tCar* car, int32_t) {
  const tCarParams* p = car->params;
  const float L = p->wheelbase;
  tCarConsts c;
  // Slots of missing gears are not written below, so they need the zeroes for the block to have a
  // defined checksum.
  std::memset(&c, 0, sizeof c);

  if (car->model) {
    if (!WheelZ(car->model, ":PPLFwheel", &c.frontWheelZ) || !WheelZ(car->model, ":PPLRwheel", &c.rearWheelZ)) return 0;
  } else {
    c.frontWheelZ = L * 0.5f;
    c.rearWheelZ = -L * 0.5f;
  }

  const tVector3& he = car->body.halfExtents;
  const float W = 2.0f * he.x, H = 2.0f * he.y, D = 2.0f * he.z, m = car->body.mass;
  float fct[3];
  PSimCalc_InertiaFactors(p->bodyShape, fct);
  // Inertia of a solid box, mass times the sum of two squared sides over 12, corrected by body
  // shape. Mass and extents must be non-zero, as the inverses follow.
  c.inertia[0] = (D * D + H * H) * fct[0] * m * kTwelfth;
  c.inertia[1] = (D * D + W * W) * fct[1] * m * kTwelfth;
  c.inertia[2] = (H * H + W * W) * fct[2] * m * kTwelfth;
  for (int k = 0; k < 3; ++k) c.invInertia[k] = 1.0f / c.inertia[k];

  c.pitchLimitNeg = PSimCalc_Atan2(p->chassisVal32, L);
  c.pitchLimitPos = PSimCalc_Atan2(p->chassisVal31, L);
  c.rollLimit = PSimCalc_Atan2(std::max(p->chassisVal31, p->chassisVal32), W);

  PSimCalc_RpmPerSpeed(p, c.rpmPerSpeed);
  const int gears = GearCount(p);
  const float redSpan = static_cast<float>(p->redlineRpm - 250);
  for (int g = 0; g < gears; ++g) {
    // Neutral has no figure of its own and gets 0.01, so users multiply by a finite number.
    c.speedPerRpm[g] = c.rpmPerSpeed[g] != 0.0f ? 1.0f / c.rpmPerSpeed[g] : 0.01f;
    c.driveRatio[g] = p->gearEfficiency[g] * p->finalDrive * p->gearRatio[g];
    c.gearSpeedFactor[g] = c.rpmPerSpeed[g] != 0.0f ? c.rpmPerSpeed[g] / redSpan : 0.0f;
    c.drivelineInertia[g] = p->gearRatio[g] * 0.0014241834f;
  }
  c.finalDriveFactor = p->finalDrive * 0.0154740065f;

  c.frontWheelRadius = PSimCalc_TyreRadius(&p->tireFront);
  c.rearWheelRadius = PSimCalc_TyreRadius(&p->tireRear);
  c.maxSteer = PSimCalc_Atan2(L, p->turnRadius);
  if (std::fabs(c.frontWheelZ - c.rearWheelZ - L) > 0.5f) return 0;
  c.rake = PSimCalc_Rake(c.frontWheelRadius, c.rearWheelRadius, L);
  c.rakeLift = PSimAero_RakeLift(c.rake);

  c.cgToFront = (1.0f - p->frontWeightFraction) * L;
  c.cgToRear = p->frontWeightFraction * L;
  c.frontalArea = FrontalArea_Measure(car);
  if (c.frontalArea == 0.0f) c.frontalArea = H * W * 0.8f;
  const float sprung = p->totalMass - p->unsprungMass;
  const float stiffness = p->rollStiffnessFront + p->rollStiffnessRear;
  c.rollMarginA = stiffness - p->cgHeight * 0.3181818f * sprung * 0.1712168f;
  c.rollMarginB = stiffness - p->cgHeight * 0.45454544f * sprung * 0.1712168f;
  c.rollGradient = PSimPart_RollGradient(p);
  c.understeer = PSimCalc_Understeer(p);
  c.brakeBalance = PSimCalc_BrakeBalance(p);

  // Speed at 250 rpm below the redline in the last gear: a redline of 6250 and 100 rpm per m/s
  // give 60 m/s.
  c.topSpeed = gears > 0 ? redSpan * c.speedPerRpm[gears - 1] : 0.0f;
  ShiftSpeeds(p, &c);
  PSimAI_BuildAccelTables(p, &c);

  car->consts = c;
  return 1;
}

void PSimCalc_AdjustContactPoints(Cars_tCar* car) {
  const tCarConsts& c = car->consts;
  const tRide ride = RideOf(c);
  const float dF = ride.dF(), dR = ride.dR(), dM = (dF + dR) / 2;
  tVector3* pt = car->body.localPoints;
  for (int i : {0, 1, 18}) {
    // The offset is 0 or negative, so subtracting it raises the points of the lower axle, by the
    // same amount as its wheel mounts. A second call would raise them again.
    pt[i].y -= dF;
    pt[i].z = c.frontWheelZ + c.frontWheelRadius;
  }
  for (int i : {2, 3, 21}) {
    pt[i].y -= dR;
    pt[i].z = c.rearWheelZ - c.rearWheelRadius;
  }
  for (int i : {13, 19, 20}) pt[i].y -= dM;
}

void PSimCalc_SetupWheels(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tCarConsts& c = car->consts;
  const tRide ride = RideOf(c);
  const float halfHeight = car->body.halfExtents.y;
  const bool allCodesZero = !p->chassisCodes[0] && !p->chassisCodes[1] && !p->chassisCodes[2] && !p->chassisCodes[3];
  const bool knownMasses = car->parts && p->tireFront.mass != 0.0f && p->tireRear.mass != 0.0f &&
                           p->rimFront.mass != 0.0f && p->rimRear.mass != 0.0f;
  for (int n = 0; n < 4; ++n) {
    const bool front = n < 2;
    const tTireParams& tyre = front ? p->tireFront : p->tireRear;
    tSimWheel& w = car->wheel[n];
    // The surface is the one field kept across the reset of the record.
    const int32_t surface = w.surface;
    w = tSimWheel{};
    w.surface = surface;
    w.radius = front ? c.frontWheelRadius : c.rearWheelRadius;
    w.contactTolerance = front ? p->chassisVal31 : p->chassisVal32;
    w.grip = w.gripSlide = 1.0f;
    w.load = p->totalMass * 0.25f;
    w.onGround = 1;

    // One missing mass is enough to give all four wheels 15 kg, so front and rear stay comparable.
    const float mass = knownMasses ? tyre.mass + (front ? p->rimFront.mass : p->rimRear.mass) : 15.0f;
    w.inertia = w.radius * w.radius * mass * 0.5f;
    const float width = tyre.width * 0.001f;
    const float cross = width * width * kTwelfth + w.inertia;
    w.invInertia[0] = 1.0f / w.inertia;
    w.invInertia[1] = w.invInertia[2] = 1.0f / cross;
    w.gripScale = std::clamp(width / (tyre.auxValue92 * 0.001f), 0.9f, 1.5f);
    w.tyreKind = Trunc(tyre.auxValue0);

    // A car without any drive code is treated as rear-wheel drive.
    w.driven = allCodesZero ? (n >= 2) : (p->chassisCodes[n] != 0);
    w.camber = static_cast<float>(tyre.auxZero) / 180.0f;
    w.speedRating = PSimCalc_SpeedRating(tyre.duty);
    w.baseGrip = tyre.auxValue90;
    w.treadKind = Trunc(tyre.auxValue1);
    // chassisVal10 is the front axle's share: 0.4 gives each front wheel 0.2 and each rear wheel
    // 0.3, 1 in total.
    w.driveShare = front ? p->chassisVal10 * 0.5f : 0.5f - p->chassisVal10 * 0.5f;
    w.steered = front || p->chassisFlag21 != 0;

    const float track = front ? p->trackFront : p->trackRear;
    // Wheels 0 and 3 are on the left, 1 and 2 on the right; the rear pair runs the other way round
    // from the front.
    const float side = (n == 0 || n == 3) ? -0.5f : 0.5f;
    w.mount = {side * track, -((front ? ride.dF() : ride.dR()) + halfHeight), front ? c.frontWheelZ : c.rearWheelZ};
  }
  PSimCalc_AdjustContactPoints(car);
}
