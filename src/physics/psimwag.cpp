/*
 * Estimates a car's performance from its parameters alone. For a gear, a table of drive force per
 * whole m/s is built from the torque curve and gearing and set against the road resistance. The
 * standing start steps through time on the difference and shifts up as it goes, while the top
 * speed is read off where the two tables cross. The fill runs these first and then derives further
 * figures from their results and from one another, so the order of its statements matters. Nothing
 * is kept between calls.
 */
#include "physics/psimwag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalog/dbparts.h"
#include "catalog/dbunits.h"
#include "physics/dyno.h"
#include "physics/partvalues.h"
#include "physics/psimaero.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"

using psimvalues::Nint;
using psimvalues::Trunc;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kStep = 0.1f;        // seconds per step of the standing start
constexpr float kShiftTime = 0.05f;  // a gear change's lost time
constexpr float kRunLimit = 25.0f;
constexpr float kDefaultRadius = 0.33f;
constexpr float kRadToDeg = 57.29578f;

int Index(float v) { return std::clamp(Nint(v), 0, kWagSpeeds - 1); }
float Round(float x, float scale) { return static_cast<float>(Nint(x * scale)) / scale; }
float Div(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

float NitrousTorque(const tCarParams* p, float rpm) {
  if (p->nitrousMass <= 0.0f || rpm <= 0.0f) return 0.0f;
  // The flow counts as 25 hp per unit at any engine speed, so its torque falls as the rpm rises: a
  // flow of 2 is 50 hp, which at 5252 rpm is 50 lb-ft or 67.8 Nm.
  return p->nitrousFlow * 25.0f * 5252.0f / rpm * 1.3558f;
}

// One gear's top speed at 500 rpm under the red line, its rpm per m/s and its force table.
struct Gear {
  float topSpeed = 0, rpmPerSpeed = 0;
  float force[kWagSpeeds] = {};
};

void MakeGear(const tCarParams* p, int g, float radius, Gear* out) {
  *out = Gear{};
  // A gear outside the slots stays all zero, so asking for the one after the last gives a gear
  // without force instead of a read past the arrays.
  if (g < 0 || g >= kGearSlots) return;
  const float span = static_cast<float>(p->redlineRpm - 500);
  const float ratio = p->gearRatio[g] * p->finalDrive;
  // With a span of 6000 rpm, a radius of 0.33 and an overall ratio of 10, 100 turns a second times
  // 2.073 m over 10 is 20.7 m/s, which makes 289 rpm per m/s.
  out->topSpeed = Div(span / 60.0f * (kTwoPi * radius), ratio);
  out->rpmPerSpeed = Div(span, out->topSpeed);
  float perSpeed[kGearSlots] = {};
  perSpeed[g] = out->rpmPerSpeed;
  PSimWAG_ForceTable(out->force, perSpeed, radius, g, p);
}

float RearRadius(const tCarParams* p) {
  return p->tireRear.width != 0.0f ? PSimCalc_TyreRadius(&p->tireRear) : kDefaultRadius;
}

// The top speed in one gear: where the force falls under the resistance, kept to the gear's speed.
float TopSpeedIn(const tCarParams* p, int g, const float road[kWagSpeeds], float radius) {
  Gear gear;
  MakeGear(p, g, radius, &gear);
  const float* F = gear.force;
  int found = 20;
  // Scans down from the fastest entry so the highest crossing wins. With force 1500 against 1480
  // at 58, and 1470 against 1500 at 59, it finds 59. With no crossing the answer stays 20, still
  // capped by the gear's own speed.
  for (int s = kWagSpeeds - 1; s >= 20; --s) {
    const bool crosses = !(F[s] > road[s]) && F[s - 1] >= road[s - 1];
    const bool ends = F[s] == 0.0f && F[s - 1] != 0.0f && F[s - 1] > road[s - 1];
    if (crosses || ends) {
      found = s;
      break;
    }
  }
  return std::min(static_cast<float>(found), gear.topSpeed);
}

}  // namespace

float PSimWAG_Area(const tCarParams* p) { return p->trackFront * 1.4666667f; }

float PSimWAG_GearForce(const tCarParams* p, float rpm, int gear, float radius) {
  if (gear < 0 || gear >= kGearSlots) return 0.0f;
  const float G = p->gearRatio[gear] * p->finalDrive;
  const float T = PSimEngine_TorqueAt(p, rpm) + NitrousTorque(p, rpm);
  // The divisor k grows with the square of the overall ratio, so low gears lose more of their
  // force: 1.2 at a ratio of 10, and no more than 1.5.
  const float k = std::clamp(G * G * 0.002f + 1.0f, 1.0f, 1.5f);
  const float F = Div(T * G, k * radius) * p->gearEfficiency[gear] * p->rearEndEfficiency;
  return std::max(0.0f, F);
}

void PSimWAG_ForceTable(float out[kWagSpeeds], const float rpmPerSpeed[8], float radius, int gear,
                        const tCarParams* p) {
  const float perSpeed = gear >= 0 && gear < kGearSlots ? rpmPerSpeed[gear] : 0.0f;
  for (int i = 0; i < kWagSpeeds; ++i) {
    // The idle floor gives a standing car some force. With 289 rpm per m/s, an idle of 900 and a
    // red line of 6500, entries 0 to 3 use 900 rpm, entry 22 uses 6358, and entry 23, at 6647, is
    // 0.
    const int32_t rpm = std::clamp(std::max(Nint(static_cast<float>(i) * perSpeed), p->idleRpm), 0, 12000);
    out[i] = rpm > p->redlineRpm || rpm < p->idleRpm / 2
                 ? 0.0f
                 : PSimWAG_GearForce(p, static_cast<float>(rpm), gear, radius);
  }
}

void PSimWAG_ResistanceTable(float out[kWagSpeeds], float mass, float area, float cd, int32_t tyreKind) {
  for (int i = 0; i < kWagSpeeds; ++i) {
    const float v = static_cast<float>(i);
    out[i] = v * v * area * cd * 0.5905f + PSimCar_RollingCoefficient(tyreKind, v) * 1.1f * mass * 9.81f;
  }
}

float PSimWAG_RunTime(const tCarParams* p, float area, int goal) {
  const float radius = RearRadius(p);
  // The gear in use and the one after it; the gear count bounds the shifts.
  const int last = std::clamp(p->gearCount - 1, kGearFirst, kGearSlots - 1);
  int g = kGearFirst;
  Gear now, next;
  MakeGear(p, g, radius, &now);
  MakeGear(p, g + 1, radius, &next);

  const int32_t kind = Trunc(p->tireRear.auxValue0);
  float road[kWagSpeeds];
  for (int i = 0; i < kWagSpeeds; ++i) {
    const float v = static_cast<float>(i);
    const float rolling = PSimCar_RollingCoefficient(kind, v) * 1.1f * p->totalMass * 9.81f;
    // Without an area the factor 1.24005 stands in, which equals an area of 2.1 (0.5905 * 2.1).
    road[i] = area > 0.0f ? rolling + area * v * v * p->cd * 0.5905f
                          : p->totalMass * 9.81f * PSimCar_RollingCoefficient(kind, v) * 1.1f + v * v * p->cd * 1.24005f;
  }

  float n = static_cast<float>(std::max(p->idleRpm + 250, 1250));
  float t = 0, v = 0, s = 0;
  float a1 = 0, a2 = 0, v1 = 0, v2 = 0;
  const float W = p->totalMass * 9.81f;
  const float idleFloor = std::max(1.5f * static_cast<float>(p->idleRpm), 500.0f);
  while (t < kRunLimit) {
    if (goal == kWagGoalSixty ? v >= kWagSixtyMph : s >= kWagQuarterMile) break;
    // Shifts past 85% of the gear's speed or as soon as the next gear pulls harder, at most one
    // gear a step. A shift costs time but changes neither speed nor distance.
    if (g < last && (v > 0.85f * now.topSpeed || next.force[Index(v)] > now.force[Index(v)])) {
      ++g;
      std::swap(now, next);
      MakeGear(p, g + 1, radius, &next);
      t += kShiftTime;
    }
    // At launch the engine turns faster than the wheels, so the force is read at the speed its rpm
    // stands for: 1250 rpm at 289 per m/s gives entry 4, not 0.
    const int K = std::clamp(std::max(Nint(Div(n, now.rpmPerSpeed)), Nint(v)), 0, kWagSpeeds - 1);
    float F = now.force[K] - road[Index(v)];
    // The rear tyres' grip caps the force. The last step's acceleration a1 shifts weight back:
    // 4.905 m/s2 with a centre 0.5 m high and a 2.5 m wheelbase moves a tenth of W.
    const float L = (W * Div(a1 * p->cgHeight * 0.101936795f, p->wheelbase) + W * (1.0f - p->frontWeightFraction)) *
                    p->tireRear.auxValue90;
    F = std::min(F, L);
    const float a = Div(F, p->totalMass);
    // The weights 1, 4, 1 over the last three values sum to 6, and 6 / 60 is the 0.1 s step. A
    // steady 6 m/s2 adds 0.6 m/s, but the first step adds only 0.1 because the history starts at
    // zero.
    v += (a2 + 4.0f * a1 + a) / 60.0f;
    s += (v2 + 4.0f * v1 + v) / 60.0f;
    a2 = a1, a1 = a;
    v2 = v1, v1 = v;
    n = std::max(idleFloor, v * now.rpmPerSpeed);
    t += kStep;
  }
  return std::max(t, 3.0f);
}

float PSimWAG_QuarterMile(const tCarParams* p, float area) {
  return std::clamp(PSimWAG_RunTime(p, area, kWagGoalQuarter), 5.0f, 30.0f);
}

float PSimWAG_TopSpeed(const tCarParams* p, float area) {
  int top = 3;
  for (int g = 7; g >= kGearFirst; --g)
    if (p->gearRatio[g] > 0.005f) {
      top = g;
      break;
    }
  const float radius = RearRadius(p);
  float road[kWagSpeeds];
  PSimWAG_ResistanceTable(road, p->totalMass, area, p->cd, Trunc(p->tireRear.auxValue0));
  float best = TopSpeedIn(p, top, road, radius);
  // An overdrive may give less than the gear below it.
  if (p->gearRatio[top] < 1.0f && top > kGearFirst + 2)
    for (int g = top - 1; g >= kGearFirst + 2; --g) best = std::max(best, TopSpeedIn(p, g, road, radius));
  return best;
}

float PSimWAG_RuleOfThumb(const float ratios[2], float finalDrive, int32_t redline, float mass,
                          const float torqueCurve[25], const tTireParams* tyre) {
  const float circumference = kTwoPi * PSimCalc_TyreRadius(tyre);
  const float G1 = finalDrive * ratios[0];
  const float h = Div(circumference * static_cast<float>(redline - 1000) / 60.0f, G1) * dbunits::kMpsToMph;
  const float k1 = G1 * G1 * 0.0025f + 1.04f;
  float k = k1;
  // First gear falls short of 60 mph, so second is blended in: at 45 mph, k is three quarters
  // first gear's factor and one quarter second's.
  if (h < 60.0f) {
    const float G2 = finalDrive * ratios[1];
    const float f = h / 60.0f;
    k = (G2 * G2 * 0.0025f + 1.04f) * (1.0f - f) + k1 * f;
  }
  const float M = PSimEngine_TableMaxTorque(torqueCurve);
  if (!(M >= 0.01f)) return 0.0f;
  return std::max(mass * dbunits::kKgToLb * k * 0.4f / (M * dbunits::kNmToFtLb), 2.0f);
}

int32_t PSimWAG_Class(const DbPerfFigures* f) {
  const float q = f->quarterMile;
  // The limits are exclusive: 14.2 s gives 5 and exactly 15 gives 4. A roll gradient over 6 takes
  // one off, but a category of 3 or more lifts the result back to at least 5.
  int32_t c = q < 10 ? 7 : q < 13 ? 6 : q < 15 ? 5 : q < 17 ? 4 : q < 19 ? 3 : q < 21 ? 2 : 1;
  if (f->rollGradient > 6.0f) --c;
  const int32_t floor = f->category >= 3 ? 5 : f->category >= 1 ? 3 : 1;
  return std::max(c, floor);
}

void PSimWAG_Fill(const tCarParams* p, DbPerfFigures* f) {
  const float A = PSimWAG_Area(p);
  const float mass = p->totalMass, W = mass * 9.81f;
  const float rearShare = 1.0f - p->frontWeightFraction;
  const float rearRadius = PSimCalc_TyreRadius(&p->tireRear);
  const float frontRadius = PSimCalc_TyreRadius(&p->tireFront);

  for (int k = 0; k < 25; ++k) {
    f->torqueCurve[k] = p->torqueCurve[k];
    f->powerCurve[k] = p->torqueCurve[k] * static_cast<float>(k * 500) * 0.00010471976f;
  }

  float sixty = PSimWAG_RunTime(p, A, kWagGoalSixty);
  // A run that used up its time did not meet the goal within the limit, so the estimate from
  // gearing and torque replaces it.
  if (sixty >= kRunLimit) sixty = PSimWAG_RuleOfThumb(&p->gearRatio[kGearFirst], p->finalDrive, p->redlineRpm, mass,
                                                      p->torqueCurve, &p->tireRear);
  f->zeroToSixty = std::clamp(sixty, 3.0f, 25.0f);
  f->quarterMile = PSimWAG_QuarterMile(p, A);
  f->topSpeed = static_cast<float>(Nint(PSimWAG_TopSpeed(p, A)));

  const float gearRpm = static_cast<float>(p->redlineRpm - 1500);
  // Speeds are taken 1500 rpm under the red line, for at most six gears; entries past the gear
  // count are not written.
  for (int g = kGearFirst; g < p->gearCount && g < kGearFirst + 6 && g < kGearSlots; ++g)
    f->gearSpeeds[g - kGearFirst] = static_cast<float>(
        Nint(Div(gearRpm / 60.0f * kTwoPi * rearRadius, p->gearRatio[g] * p->finalDrive)));
  f->forwardGears = p->gearCount - 2;

  // The peaks from 2000 rpm up; nitrous adds to both.
  const float nitrousPower = p->nitrousMass > 0.0f ? p->nitrousFlow * 25.0f * dbunits::kHpToKw : 0.0f;
  int powerAt = 4, torqueAt = 4;
  float torqueBest = -1e30f;
  // Nitrous gives the same power at every rpm, so it cannot move the power peak and is added
  // afterwards; its torque varies with rpm, so it must be in each comparison.
  for (int k = 4; k < 25; ++k) {
    if (f->powerCurve[k] > f->powerCurve[powerAt]) powerAt = k;
    const float torque = p->torqueCurve[k] + NitrousTorque(p, static_cast<float>(k * 500));
    if (torque > torqueBest) torqueBest = torque, torqueAt = k;
  }
  f->peakPower = static_cast<float>(Nint(f->powerCurve[powerAt] + nitrousPower));
  f->peakPowerRpm = powerAt * 500;
  f->peakTorque = static_cast<float>(Nint(torqueBest));
  f->peakTorqueRpm = torqueAt * 500;
  if (mass != 0.0f) {
    f->powerToWeight = Round(f->peakPower / mass, 1000.0f);
    f->hpPerPound = Round(f->peakPower * dbunits::kKwToHp / (mass * dbunits::kKgToLb), 1000.0f);
  }

  const float firstRatio = p->gearRatio[kGearFirst], secondRatio = p->gearRatio[kGearFirst + 1];
  // The pull is capped at the weight on the rear wheels. A climb of half W gives asin(0.5), 30
  // degrees; the min below keeps asin inside its domain.
  const float climb = std::clamp(Div(p->rearEndRatio * f->peakTorque * firstRatio, rearRadius), 0.0f, rearShare * W);
  f->grade = std::clamp(W > 0.0f ? std::asin(std::min(climb / W, 1.0f)) * kRadToDeg : 0.0f, 0.0f, 45.0f);
  const float F2 = Div(f->peakTorque * secondRatio * p->finalDrive, rearRadius);
  // The grip includes the weight that F2 itself throws back; a ratio above 1 means peak torque in
  // second gear exceeds it.
  const float N = (rearShare * W + Div(F2, mass) * Div(p->cgHeight * 0.101936795f, p->wheelbase) * W) *
                  p->tireRear.auxValue90;
  f->wheelspinRatio = N > 0.0f ? Round(F2 / N, 1000.0f) : 0.0f;

  f->powerPerRpm = Round(Div(f->peakPower * 1000.0f, static_cast<float>(f->peakPowerRpm)), 10.0f);
  f->compression = p->compressionRatio;
  f->displacement = Round(p->engineVal3 > 0.0f ? p->engineVal3
                                               : PSimPart_ChargeFactor(p->engineBore, p->engineStroke,
                                                                       p->compressionRatio),
                          10.0f);
  f->airDemand = static_cast<float>(Nint(PSimPart_AirDemand(p, 1.0f)));
  f->inertia = Round(PSimEngine_Inertia(p), 100.0f);
  f->inertiaImperial = Round(f->inertia * dbunits::kKgToLb * 10.763649f, 100.0f);
  f->mass = static_cast<float>(Nint(mass));
  f->unsprungMass = static_cast<float>(Nint(p->unsprungMass));
  f->dragCoefficient = Round(p->cd, 100.0f);
  const float lift = PSimAero_RakeLift(PSimCalc_Rake(frontRadius, rearRadius, p->wheelbase)) + p->chassisVal20;
  f->liftCoefficient = Round(lift, 100.0f);
  const float downFront = p->downforceFront + p->chinSpoilerDownforce;
  const float downRear = p->downforceRear + p->rearSpoilerDownforce;
  f->frontDownforce = static_cast<float>(Nint(downFront * 131.56093f));
  f->rearDownforce = static_cast<float>(Nint(downRear * 131.56093f));
  f->dragForce = static_cast<float>(Nint(A * p->cd * 432.3648f));
  f->liftForce = static_cast<float>(Nint(A * f->liftCoefficient * 432.3648f));
  f->understeer = Round(PSimCalc_Understeer(p), 100.0f);
  f->rollGradient = Round(PSimPart_RollGradient(p), 10.0f);
  f->braking = Round(PSimCalc_BrakeBalance(p), 100.0f);
  const float roll = p->rollStiffnessFront + p->rollStiffnessRear;
  f->frontRollShare = roll != 0.0f ? Round(p->rollStiffnessFront / roll, 100.0f) : 0.0f;
  f->turnRadius = Round(p->turnRadius, 10.0f);
  f->steeringLock = Round(PSimCalc_Atan2(p->wheelbase, p->turnRadius), 100.0f);
  f->frontWeight = p->frontWeightFraction;
  f->wheelbase = p->wheelbase;
  f->frontTrack = p->trackFront;
  f->rearTrack = p->trackRear;

  for (int i = 0; i < 20; ++i) {
    // Angles run from 0 to 19 in 360ths, and a tyre carries half its axle's weight: 1500 kg with
    // 0.55 in front is 4047 N per front tyre.
    const float angle = static_cast<float>(i) / 360.0f;
    f->frontLateral[i] = PSimCar_TyreLateral(p->tireFront.curveA, p->tireFront.auxValue91,
                                             tTyreSample{angle, p->frontWeightFraction * mass * 0.5f * 9.81f, 0.0f, 1.0f});
    f->rearLateral[i] = PSimCar_TyreLateral(p->tireRear.curveA, p->tireRear.auxValue91,
                                            tTyreSample{angle, rearShare * mass * 0.5f * 9.81f, 0.0f, 1.0f});
  }
  for (int j = 0; j < 50; ++j) {
    const float v = static_cast<float>(j) * 0.02f * f->topSpeed;
    f->dragCurve[j] = v * v * A * p->cd * 0.601f;
    f->downforceCurve[j] = v * 4.905f * downFront + v * 4.905f * downRear - v * v * f->liftCoefficient * A * 0.601f;
  }
  f->shiftRpm = p->redlineRpm - 500;
  f->idleRpm = p->idleRpm;
  // The class must come last, since it reads the quarter-mile time and roll gradient set above.
  f->carClass = PSimWAG_Class(f);
}

int PSimWAG_Estimate(tPartInfo* chain, DbPerfSummary* summary) {
  if (!summary) return 0;
  tCarParams p;
  // The parameters live on the stack and are read only after a successful build; a null chain
  // counts as a failed one.
  if (!chain || !PSimPart_BuildCarParams(&p, chain)) {
    summary->estimate = 0;
    return 0;
  }
  summary->estimate = 1;
  PSimWAG_Fill(&p, &summary->figures);
  return 1;
}
