/*
 * Advances a car's engine and drive train one step at a time and handles its gear changes. Nearly
 * all state lives in the car's engine, drive and status blocks, and each stage reads what earlier
 * stages left there, so the call order in PSimEngine_Step matters. A car driven by hand runs the
 * full chain from clutch to wheel forces, while computer cars mostly have their engine speed set
 * more directly. PSimEngine_Init derives the fixed values from the fitted parts and has to run
 * before the first step. Gear changes take two stages: one function picks the wanted gear, another
 * engages it.
 */
#include "physics/psimengine.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/partvalues.h"
#include "physics/psimaero.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/psimcontrol.h"
#include "physics/racerules.h"
#include "physics/timing.h"
#include "platform/sysabort.h"
#include "shell/sim.h"
#include "shell/fastrand.h"
#include "shell/gmesetup.h"
#include "shell/force.h"
#include "shell/mathkrv.h"
#include "shell/racerules.h"
#include "shell/replay.h"

using psimvalues::Nint;

namespace {

// One rpm in radians per second, 2 pi / 60; the next constant is its inverse. The engine speed is
// kept twice, as whole rpm and as omega, so code that sets one has to set the other.
constexpr float kRpmToOmega = 0.10471976f;
constexpr float kOmegaToRpm = 9.549296f;
// The step length, 1/32. A rate times this is the change per call, and the bare factors 32 below
// turn a change per call back into a rate.
constexpr float kTick = 0.03125f;
constexpr float kTwoPi = 6.2831855f;
// Cause codes for PSimEngine_DamageCause. They are a separate numbering from the slots below even
// where values coincide: 16 is both kBlowerDamage and kSlotInduction, so the two must not be
// swapped.
constexpr int32_t kNitrousDamage = 6, kOverRevDamage = 7, kRodTorqueDamage = 8, kRodRpmDamage = 9,
                  kShiftAbuse = 10, kGearboxTorqueDamage = 12, kAxleTorqueDamage = 13, kValveFloatDamage = 14,
                  kBlowerDamage = 16, kOverheat = 3, kOilStarvation = 4, kDirtyOil = 5, kFluidOverheat = 15;
// Damage slots of the engine and the drive train.
constexpr int32_t kSlotInduction = 16, kSlotValveTrain = 17, kSlotBottomEnd = 18, kSlotElectrical = 19,
                  kSlotExhaust = 20, kSlotCarburettor = 21, kSlotLubrication = 23, kSlotTransmission = 24,
                  kSlotRearEnd = 25, kSlotCoolingSystem = 22;

// Where each car index starts its engine, in ticks after the countdown's start less 256. Eight
// entries for twelve cars: the start is staggered in a cycle of eight.
constexpr int32_t kStartOffset[8] = {32, 16, 64, 48, 12, 50, 40, 24};
// How far a computer car rolling slowly revs its engine, by car index.
constexpr float kIdleRev[12] = {0.7f, 0.6f, 0.75f, 0.65f, 0.55f, 0.8f, 0.5f, 0.67f, 0.72f, 0.78f, 0.58f, 0.62f};
// Heat conduction of the engine parts' materials, by material code.
constexpr float kMaterialHeat[10] = {0.055f, 0.049f, 0.204f, 0.204f, 0.45f, 0.17f, 0.17f, 0.022f, 0.159f, 0.0005f};

// The staged start's mark of each car index: set once the car has been released.
uint8_t gStartMark[kCarsMax];

bool Running(const Cars_tCar* car) { return (car->engineFlags & kEngineRunning) != 0; }
bool Computer(const Cars_tCar* car) { return (car->carFlags & kCarComputer) != 0; }
bool Automatic(const Cars_tCar* car) { return car->params->transType != 0; }
// The mode counts the other way round from what one might expect: 0 means damage is on.
bool DamageOn() { return gRaceDamageMode == 0; }
bool Started(const Cars_tCar* car) { return Race_CarHasStarted(car) != 0; }
bool RulesSay(int32_t query, Cars_tCar* car) { return RaceRules_Query(query, car) != 0; }
// The clamp keeps the result a valid index for the per-gear tables, whatever currentGear holds.
int Gear(const Cars_tCar* car) { return std::clamp<int>(car->drive.currentGear, 0, kGearSlots - 1); }
float SlotDamage(const Cars_tCar* car, int32_t slot) { return car->status.slotDamage[slot]; }
// The cast to unsigned comes before the remainder, so a negative car index still lands inside the
// array.
uint8_t& StartMark(const Cars_tCar* car) { return gStartMark[static_cast<uint32_t>(car->carIndex) % kCarsMax]; }

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// Gives 0 when maxRpm is not positive, which keeps the division out of reach of a zero.
float RpmFraction(const Cars_tCar* car) {
  return car->engine.maxRpm > 0 ? static_cast<float>(car->engine.rpm) / static_cast<float>(car->engine.maxRpm) : 0.0f;
}

void Wear(Cars_tCar* car, std::initializer_list<int32_t> slots, float amount) {
  for (int32_t s : slots) car->status.AddWear(s, amount);
}

// The start point: the countdown less 256 ticks plus the car's staggered offset.
int32_t StartPoint(const Cars_tCar* car) {
  // With a countdown time of 1000, car 2 gets 1000 - 256 + 64 = 808, and car 10 gets the same,
  // because 10 % 8 is 2.
  return Race_GetCarCountdownTime(car) - 256 + kStartOffset[static_cast<uint32_t>(car->carIndex) % 8];
}

// The standing burnout of a computer car held at the line for a drag start.
void HoldAtLine(Cars_tCar* car) {
  tEngineState& e = car->engine;
  // A maxRpm of 6000 holds the engine at 5250. Omega is then taken from the rounded rpm so that
  // the two agree when normal integration resumes.
  e.rpm = Nint(0.875f * static_cast<float>(e.maxRpm));
  e.omegaAccel = 0.0f;
  e.omega = static_cast<float>(e.rpm) * kRpmToOmega;
}

// The engine's loss to a part, as torque: kW at the present speed.
float LossTorque(const Cars_tCar* car, float kw) {
  // Torque is power over angular speed, and the 60000 folds in both watts per kW and seconds per
  // minute. 10 kW at 3000 rpm costs 600000 / 18850, about 31.8. A stopped engine gives 0 instead
  // of dividing by zero.
  const float w = static_cast<float>(car->engine.rpm) * kTwoPi;
  return w > 0.0f ? kw * 60000.0f / w : 0.0f;
}

// The upshift threshold is the gear's own shift speed, the downshift threshold that of the gear
// below, both turned from road speed into shaft speed. Neutral and reverse return early and leave
// the old thresholds standing.
void SetShiftSpeeds(Cars_tCar* car, int gear) {
  if (gear < kGearFirst) return;
  car->drive.upshiftSpeed = PSimEngine_ShaftSpeedOf(car, car->consts.shiftSpeed[gear]);
  car->drive.downshiftSpeed = PSimEngine_ShaftSpeedOf(car, car->consts.shiftSpeed[gear - 1]);
}

// The wheel's answer to the drive: its spin acceleration per unit of axle torque. The drive line's
// own inertia is met by the final-drive drag, so the wheel's own inertia is all that is left.
float DriveCoupling(const tSimWheel& w) { return w.inertia > 0.0f ? 1.0f / w.inertia : 0.0f; }

// Leaves the gearbox in neutral with first gear requested, so the next apply call sees a
// difference and engages first through the normal path.
void DriveTrainReset(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  car->gearShown = Automatic(car) ? kSelectorD : 2;
  d.currentGear = kGearNeutral;
  car->gear = kGearNeutral;
  car->gearReq = kGearFirst;
  car->shiftDelay = 100;
  d.clutch = d.clutchCapacity = d.clutchLoad = d.clutchTorque = 0.0f;
  d.inputSpeed = d.outputTorque = d.shaftSpeed = 0.0f;
  d.shiftTimer = 0;
  // Set directly for the requested first gear, because SetShiftSpeeds does nothing when given
  // neutral.
  d.upshiftSpeed = PSimEngine_ShaftSpeedOf(car, car->consts.shiftSpeed[kGearFirst]);
  d.downshiftSpeed = PSimEngine_ShaftSpeedOf(car, car->consts.shiftSpeed[kGearNeutral]);
}

// The wheel's kick of an engaged gear change.
void GearChanged(Cars_tCar* car, int from, int to) { Force_GearShift(car, to > from ? 1 : 0); }

}  // namespace

// ---- Table helpers ----

float PSimEngine_TorqueAt(const tCarParams* p, float rpm) {
  // The table has 25 entries (0..12000 rpm); reading entry i + 1 at 12000 would run past it.
  if (!(rpm > 0.0f)) rpm = 0.0f;
  if (rpm >= 12000.0f) return p->torqueCurve[24];
  // Entries are 500 rpm apart, and the value is interpolated between two neighbours. At 2750 rpm,
  // i is 5 and the fraction is (2750 - 2500) * 0.002 = 0.5, halfway between t[5] and t[6]. The
  // checks above keep i between 0 and 23, so i + 1 stays inside the table.
  const int i = static_cast<int>(std::floor(rpm * 0.002f));
  const float* t = p->torqueCurve;
  return t[i] + (t[i + 1] - t[i]) * (rpm - 500.0f * static_cast<float>(i)) * 0.002f;
}

// Looks at entry 0 and then from entry 4 (2000 rpm) upwards; a peak in entries 1 to 3 does not
// count.
float PSimEngine_TableMaxTorque(const float t[25]) {
  float best = t[0];
  for (int k = 4; k <= 24; ++k) best = std::max(best, t[k]);
  return best;
}

// Sums half of mass times radius squared for rods, pistons and crank, with half the stroke as the
// radius. Without a flywheel mass the base is 0.3161284, the same as a flywheel mass of 20 would
// give, so the inertia does not collapse when that value is absent.
float PSimEngine_Inertia(const tCarParams* p) {
  const float h = p->engineStroke * 0.5f;
  const float base = p->flywheelMass > 0.0f ? p->flywheelMass * 0.03161284f * 0.5f : 0.3161284f;
  return base + h * h * p->rodsMass * 0.5f + h * h * p->pistonsMass * 0.5f + h * h * p->crankMass * 0.5f;
}

// The factor is 1/1920, that is 1/60 of a 1/32 step. A flow of 1.92 therefore uses up 0.001 per
// call.
float PSimEngine_NitrousPerTick(const tCarParams* p) { return p->nitrousFlow * 0.00052083336f; }

float PSimEngine_ShaftSpeedOf(const Cars_tCar* car, float v) {
  // Values this large are limits meant to stay out of reach, so they pass through unconverted
  // instead of being scaled into the range of real shaft speeds.
  if (std::fabs(v) >= 10000.0f) return v;
  // The first driven wheel decides whether the front or the rear radius applies. A speed of 20
  // with a final drive of 3.5 and a radius of 0.35 gives 200. A car with no driven wheel gets 0,
  // which PSimEngine_ApplyShift treats as no upshift point.
  for (int k = 0; k < 4; ++k) {
    if (!car->wheel[k].driven) continue;
    const float r = k < 2 ? car->consts.frontWheelRadius : car->consts.rearWheelRadius;
    return r != 0.0f ? v * car->params->finalDrive / r : 0.0f;
  }
  return 0.0f;
}

// ---- Accessors ----

int32_t PSimEngine_GetRpm(const Cars_tCar* car) { return car->engine.rpm; }
float PSimEngine_GetOilPressure(const Cars_tCar* car) { return car->engine.oilPressure; }
float PSimEngine_GetTempGauge(const Cars_tCar* car) { return car->engine.tempGauge; }

// ---- Lifecycle ----

void PSimEngine_Init(Cars_tCar* car) {
  const tCarParams* p = car->params;
  // Both blocks are wiped before anything is derived, so the assignments below have to follow
  // these two lines.
  car->drive = tDriveTrainState{};
  car->engine = tEngineState{};
  tEngineState& e = car->engine;
  e.inertia = PSimEngine_Inertia(p);
  e.invInertia = e.inertia != 0.0f ? 1.0f / e.inertia : 0.0f;
  e.oilTemp = 110.0f;
  e.tempGauge = 0.7f;
  e.engineTemp = 120.0f;
  tVehicleStatus& s = car->status;
  s.oilLost = s.coolantLost = s.nitrousUsed = s.knock = s.oilDirt = s.coolantLeak = s.oilLeak = 0.0f;
  const float lube = static_cast<float>(p->lubeDuty);
  // Grows with the square of the lubrication duty. PSimEngine_Thermal divides by it, so a larger
  // value makes the oil warm and cool more slowly.
  e.oilHeatCapacity = (lube * lube + 4.0f) * 0.94635f * 0.89f;
  e.maxTorque = PSimEngine_TableMaxTorque(p->torqueCurve);
  e.peakPower = PSimEngine_TablePeakPower(p);
  int32_t peakRpm = 2000;
  float best = -1.0f;
  // Finds the rpm of peak power from the torque table; 52.35988 is 500 rpm in radians per second.
  // A torque of 400 at entry 10 gives 400 * 10 * 52.36 * 0.001, about 209 kW at 5000 rpm. On a tie
  // the lower rpm stays, since only a greater value replaces it.
  for (int k = 4; k <= 24; ++k) {
    const float kw = p->torqueCurve[k] * static_cast<float>(k) * 52.35988f * 0.001f;
    if (kw > best) {
      best = kw;
      peakRpm = 500 * k;
    }
  }
  // The same shares, 0.18 for an automatic and 0.35 for a manual, that PSimEngine_Torque uses for
  // engine braking on overrun.
  e.idleBrakeTorque = PSimEngine_TorqueAt(p, static_cast<float>(p->idleRpm)) * (p->transType != 0 ? 0.18f : 0.35f);
  // The torque table ends at 12000 rpm, so the engine speed is not allowed past it even when the
  // redline is higher.
  e.maxRpm = std::min(p->redlineRpm, 12000);
  const float atPeak = static_cast<float>(peakRpm);
  // Power per rpm at the peak. PSimEngine_Thermal multiplies it by the present rpm, so heat rises
  // in a straight line with engine speed.
  e.heatPerPower = e.peakPower / atPeak;
  e.heatPerPowerNitrous =
      p->nitrousMass > 0.0f ? (p->nitrousFlow * 25.0f * 0.7457f + e.peakPower) / atPeak : e.heatPerPower;
  const float masses[5] = {p->headerMass, p->crankMass, p->intakeMass, p->headMass, p->engineMass};
  const int32_t materials[5] = {p->headerMaterial, p->crankMaterial, p->intakeMaterial, p->headMaterial,
                                p->engineMaterial};
  float sumKm = 0.0f, sumM = 0.0f;
  for (int i = 0; i < 5; ++i) {
    // An unknown material code falls back to material 0, which is also the reference material
    // below, so such a part has no effect on the heat factor.
    const int32_t m = materials[i] >= 0 && materials[i] < 10 ? materials[i] : 0;
    sumKm += kMaterialHeat[m] * masses[i];
    sumM += masses[i];
  }
  // Compares the mass-weighted conduction with the same masses all made of material 0. If every
  // part were material 5, the result would be (0.17 - 0.055) / 0.055 * 0.1 + 1, about 1.21. Worse
  // conductors than material 0 are held at 1, and zero total mass also gives 1.
  const float base = 0.055f * sumM;
  e.heatFactor = base > 0.0f ? Clamp((sumKm - base) / base * 0.1f + 1.0f, 1.0f, 1.25f) : 1.0f;
  // Applied after the clamp, so this family can reach 1.3125 instead of 1.25.
  if (p->engineFamily == 10) e.heatFactor *= 1.05f;
  // Has to come after the temperatures above are set, because the reset scales what it finds: the
  // engine goes from 120 to 117.6 and the oil from 110 to 107.8, unless the air is warmer. It does
  // not touch the gearbox fluid temperature, which is set afterwards.
  PSimEngine_Reset(car);
  SetShiftSpeeds(car, Gear(car));
  car->drive.fluidTemp = 50.0f;
}

// Puts the car back to a fresh start without repairing it: wear, leaks and lost fluids stay, and
// the temperatures drop by only 2 percent.
void PSimEngine_Reset(Cars_tCar* car) {
  DriveTrainReset(car);
  tEngineState& e = car->engine;
  e.fullTorque = e.torque = e.power = e.flywheelTorque = 0.0f;
  // Reads the running flag as it was before the reset; it is refreshed only by the call at the
  // end.
  if (Running(car)) {
    e.rpm = e.governorRpm = car->params->idleRpm;
    car->clutchOut = 0;
  } else {
    e.rpm = 0;
  }
  e.omegaAccel = 0.0f;
  e.oilPressure = 0.5f;
  e.fanPower = 0.0f;
  e.omega = static_cast<float>(e.rpm) * kRpmToOmega;
  e.rpmFraction = RpmFraction(car);
  e.tempGauge = Clamp(e.tempGauge * 0.98f, 0.3f, 1.0f);
  // Five degrees above air temperature is the floor for engine and oil, so repeated resets cannot
  // cool them below their surroundings.
  const float warm = static_cast<float>(static_cast<int32_t>(GmeSetup_Get32(kRsAirTemperature))) + 5.0f;
  e.engineTemp = std::max(e.engineTemp * 0.98f, warm);
  e.oilTemp = std::max(e.oilTemp * 0.98f, warm);
  e.blipStart = e.blipEnd = 0;
  e.blipBaseRpm = e.blipC1 = e.blipC2 = e.blipC3 = 0.0f;
  PSimEngine_UpdateRunning(car);
}

// ---- The start ----

void PSimEngine_UpdateRunning(Cars_tCar* car) {
  const int32_t C = gRaceTicks;
  const int32_t D = StartPoint(car);
  const bool q1 = RulesSay(kRqDragStrip, car);
  const bool q7 = RulesSay(kRqPreStart, car);
  // Sets the flag first and lets the test below clear it again, so the reasons to be off win.
  // During the pre-start phase a car before its start point, or one already marked, is not
  // switched on here and keeps the flag it had.
  if (!(q7 && (C < D || StartMark(car)))) car->engineFlags |= kEngineRunning;
  const bool computer = Computer(car);
  // The engine is off for the first 10 ticks, or 128 on a drag strip. During the pre-start phase
  // computer cars also wait for their own staggered start point, while the others wait for the
  // common pre-start time.
  if (C < (q1 ? 128 : 10) || (q7 && !computer && C < Race_GetPreStartTime()) || (q7 && computer && C < D))
    car->engineFlags &= ~kEngineRunning;
}

// Plays the engine's start and its random revving before the race. It only chooses a flywheel
// torque; the caller has to run PSimEngine_Integrate afterwards for the speed to change.
void PSimEngine_PreStart(Cars_tCar* car) {
  tEngineState& e = car->engine;
  const int32_t C = gRaceTicks;
  const int32_t D = StartPoint(car);
  const bool q7 = RulesSay(kRqPreStart, car);
  uint8_t& mark = StartMark(car);
  // Clearing the mark before the start point lets the start sound play again in the next race; the
  // mark otherwise limits it to one tick.
  if (C < D && q7) mark = 0;
  if (q7 && C >= D && !mark) {
    mark = 1;
    PSimCar_GearSound(car, 1);
  } else if (!(car->engineFlags & kEngineBlip)) {
    // A new blip needs 128 ticks since the start point, time left before the car is ready, and an
    // engine that has fallen back to within 2000 rpm of idle.
    if (C < Race_GetCarReadyTime(car) && C >= D + 128 && e.rpm <= car->params->idleRpm + 2000) {
      PSimCar_GearSound(car, 3);
      e.blipStart = C;
      // The blip lasts 64 to 127 ticks. The linear term drawn below lies between 500 and just
      // under 1400, so that cars rev differently.
      e.blipEnd = C + 64 + static_cast<int32_t>(FastRand_Next() & 63);
      e.blipBaseRpm = static_cast<float>(car->params->idleRpm);
      e.blipC1 = 500.0f + 900.0f * (static_cast<float>(FastRand_Next() & 0xFFFF) / 65536.0f);
      e.blipC2 = 2000.0f;
      e.blipC3 = -1000.0f;
      e.flywheelTorque = 90.0f;
      car->engineFlags |= kEngineBlip;
    } else {
      e.flywheelTorque = -20.0f;
    }
  } else {
    // A cubic in time that rises and then falls away. With an idle of 800 and a linear term of
    // 900, the curve is 2700 after 32 ticks and 2600 after 64; after 96 it would be negative, so
    // the idle speed takes over. The gap to the present rpm then serves as torque, limited to -40
    // to 100 at the end.
    const float t = static_cast<float>(C - e.blipStart) * kTick;
    const float curve = e.blipBaseRpm + e.blipC1 * t + e.blipC2 * t * t + e.blipC3 * t * t * t;
    const float target = std::max(static_cast<float>(car->params->idleRpm), curve);
    e.flywheelTorque = target - static_cast<float>(e.rpm);
    if (C > e.blipEnd) car->engineFlags &= ~kEngineBlip;
  }
  e.flywheelTorque = Clamp(e.flywheelTorque, -40.0f, 100.0f);
}

// ---- Speed ----

void PSimEngine_Integrate(Cars_tCar* car, int32_t floorRpm) {
  // Moves the engine speed by one step from the flywheel torque, with a governor speed that trails
  // the throttle and limits how fast the engine may follow. The caller sets flywheelTorque first.
  tEngineState& e = car->engine;
  const tCarParams* p = car->params;
  const int32_t idle = p->idleRpm, redline = p->redlineRpm;
  // With idle 800, redline 6000 and half throttle, the target is 800 + 0.55 * 5200 = 3660. The
  // factor 1.1 means the redline is reached at about 91 percent throttle. The inner max keeps the
  // clamp's bounds in order if the redline lies below idle.
  const int32_t target =
      std::clamp(idle + Nint(car->throttleOut * 1.1f * static_cast<float>(redline - idle)), idle, std::max(idle, redline));
  // Closes at most a sixteenth of the gap per call, and less at high revs. A gap of 1600 at half
  // of maxRpm moves the governor by about 61.
  e.governorRpm += Nint(static_cast<float>(target - e.governorRpm) * std::exp(-e.rpmFraction) * 0.0625f);

  e.omegaAccel = Running(car) ? e.invInertia * e.flywheelTorque : 0.0f;
  const bool slowing = e.omegaAccel < 0.0f;
  // Fades the acceleration out as the engine nears maxRpm, so it approaches the limit gradually.
  e.omegaAccel *= 1.0f - e.rpmFraction;
  if (slowing) {
    e.omegaAccel = std::max(e.omegaAccel, -200.0f * e.rpmFraction);
    // Both terms are changes in omega and the more negative one wins, so the engine drops at least
    // as fast as the governor asks. When the rpm is already under the governor, that term is
    // positive and the torque term decides.
    e.omega += std::min(e.omegaAccel * kTick,
                        -static_cast<float>(e.rpm - e.governorRpm) * kRpmToOmega * e.invInertia * kTick);
  } else if (e.rpm < target) {
    // The governor caps the gain, so strong torque cannot push the engine past what the throttle
    // has so far released.
    const int32_t next = std::min(Nint((e.omegaAccel * kTick + e.omega) * kOmegaToRpm), e.governorRpm);
    e.omega = static_cast<float>(next) * kRpmToOmega;
  } else {
    const int gear = Gear(car);
    // In gear, the road speed can hold the governor up, so that closing the throttle at speed does
    // not pull the engine down to the throttle target. The rpm then closes 1/32 of the remaining
    // gap per call.
    if (gear != kGearNeutral)
      e.governorRpm = std::max(e.governorRpm, std::abs(Nint(car->consts.rpmPerSpeed[gear] * car->localVel.z)));
    e.omega -= static_cast<float>(e.rpm - e.governorRpm) * kRpmToOmega * kTick;
  }
  if (Running(car)) {
    // The floor is applied last and so wins over maxRpm. Omega is rebuilt from the rounded rpm,
    // which keeps the pair consistent but loses any change too small to move the rounded value.
    e.rpm = std::max(std::min(Nint(e.omega * kOmegaToRpm), e.maxRpm), floorRpm);
    e.omega = static_cast<float>(e.rpm) * kRpmToOmega;
  } else {
    e.rpm = 0;
    e.omega = 0.0f;
  }
}

// Sets the engine speed straight from road speed and gear, without any torque. Making the governor
// equal to the rpm lets PSimEngine_Integrate take over later without a jump.
void PSimEngine_SyncRpm(Cars_tCar* car) {
  tEngineState& e = car->engine;
  const tCarParams* p = car->params;
  const int gear = Gear(car);
  if (!Running(car)) {
    e.rpm = 0;
  } else if (gear == kGearNeutral) {
    e.rpm = p->idleRpm;
  } else {
    e.rpm = std::max(Nint(static_cast<float>(e.maxRpm) * car->consts.gearSpeedFactor[gear] * std::fabs(car->localVel.z)),
                     p->idleRpm);
    // Cars without the person flag are held to the redline; the others may go beyond it here.
    if (!(car->carFlags & kCarPerson)) e.rpm = std::min(e.rpm, p->redlineRpm);
  }
  e.governorRpm = e.rpm;
  e.omegaAccel = 0.0f;
  e.omega = static_cast<float>(e.rpm) * kRpmToOmega;
}

// ---- Torque ----

void PSimEngine_Nitrous(Cars_tCar* car) {
  // Adds the nitrous torque and charges its wear, or charges a blower's wear; a car with a blower
  // gets no nitrous. PSimEngine_Torque calls it once the engine's own torque is known.
  const tCarParams* p = car->params;
  tEngineState& e = car->engine;
  tVehicleStatus& s = car->status;
  if (car->nitrousButton && s.nitrousUsed < p->nitrousCapacity && p->blowerMass == 0.0f && p->nitrousFlow > 0.0f) {
    car->nitrousOn = 1;
    // At most 400 hp more, as torque at the present speed.
    const float hp = std::min(std::max(p->nitrousFlow * 25.0f, 0.0f), 400.0f);
    // Horsepower times 5252 over rpm gives pound-feet, and 1.3558 turns that into newton metres. A
    // flow of 8 makes 200 hp, which at 5252 rpm adds about 271. From a flow of 16 the 400 hp cap
    // holds.
    const float extra = e.rpm > 0 ? hp * 5252.0f / static_cast<float>(e.rpm) * 1.3558f : 0.0f;
    // Added to fullTorque as well, so the power figure and the rod and gearbox limits checked
    // later feel the nitrous too.
    e.torque += extra;
    e.fullTorque += extra;
    s.nitrousUsed += PSimEngine_NitrousPerTick(p);
    // Before the start the gas is used up all the same, but it does no harm.
    if (Started(car)) {
      PSimEngine_DamageCause(car, kNitrousDamage, p->nitrousFlow);
      Wear(car, {kSlotBottomEnd, kSlotExhaust, kSlotCarburettor, kSlotValveTrain}, p->nitrousFlow);
    }
  } else if (p->blowerMass != 0.0f) {
    // Compression above 9 makes a blower harder on the valve train. At a ratio of 11, k is 3: the
    // valve train wears three times as fast as the other slots and the cause is reported with 2.
    // All this wear grows with road speed, so a standing car has none.
    const float k = std::max(p->compressionRatio - 9.0f, 0.0f) + 1.0f;
    const float u = std::fabs(car->localVel.z) * 0.003125f;
    Wear(car, {kSlotBottomEnd, kSlotExhaust, kSlotCarburettor}, u);
    car->status.AddWear(kSlotValveTrain, u * k);
    if (k > 1.0f) PSimEngine_DamageCause(car, kBlowerDamage, k - 1.0f);
  }
}

namespace {

// Returns the share of torque a damaged engine still makes, from 0.2 to 1, wavering with race
// time.
float Misfire(Cars_tCar* car) {
  tVehicleStatus& s = car->status;
  tEngineState& e = car->engine;
  if (SlotDamage(car, kSlotCarburettor) >= 0.25f) {
    const float x = e.rpmFraction * car->throttleOut;
    // Knock builds up only while the carburettor slot is damaged, according to revs times
    // throttle. Under heavy load it takes 200 calls to go from 0 to 1, and at light load it fades
    // again.
    s.knock += x > 0.6f ? 0.005f : x > 0.35f ? 0.002f : -0.001f;
    s.knock = Clamp(s.knock, 0.0f, 1.0f);
  } else {
    s.knock = 0.0f;
  }
  const float t = static_cast<float>(gRaceTicks) / 64.0f;
  float f = 1.0f;
  // The first matching case wins, so a failing bottom end or valve train hides the milder symptoms
  // below it.
  if (s.knock >= 1.0f || SlotDamage(car, kSlotBottomEnd) >= 0.25f || SlotDamage(car, kSlotValveTrain) >= 0.25f)
    f = 1.0f - MathKrv_SineBlend(t, 0.5f, 0.02f, 0.25f);
  else if (SlotDamage(car, kSlotExhaust) >= 0.75f)
    f = MathKrv_SineBlend(t, 2.0f, 0.02f, 0.9f);
  else if (SlotDamage(car, kSlotInduction) >= 0.75f)
    f = MathKrv_SineBlend(t, 1.0f, 0.02f, 0.5f);
  else if (SlotDamage(car, kSlotElectrical) >= 1.0f)
    f = MathKrv_SineBlend(t, 0.33f, 0.02f, 1.0f);
  return Clamp(f, 0.2f, 1.0f);
}

}  // namespace

// Works out the engine's torque, splits it between flywheel and drive, moves the engine speed and
// then charges damage for exceeded limits. It reads the clutch, its load and the engine-side
// acceleration, so a full step runs PSimEngine_Clutch and PSimEngine_DriveLine first.
void PSimEngine_Torque(Cars_tCar* car) {
  tEngineState& e = car->engine;
  tDriveTrainState& d = car->drive;
  const tCarParams* p = car->params;
  e.rpmFraction = RpmFraction(car);
  if (!Running(car)) {
    e.rpm = 0;
    e.omega = e.torque = d.clutch = 0.0f;
  } else if (e.rpm < p->idleRpm) {
    // A stalling engine is caught at idle with a little torque; the clutch slips to let it.
    e.rpm = p->idleRpm;
    e.torque = 200.0f;
    e.omega = static_cast<float>(p->idleRpm) * kRpmToOmega;
    d.clutch *= 0.5f;
  } else {
    e.fullTorque = PSimEngine_TorqueAt(p, static_cast<float>(e.rpm));
    if (car->throttleOut <= 0.0f) {
      // Engine braking on overrun; an automatic's converter passes less of it.
      e.torque = -std::fabs(e.fullTorque * e.rpmFraction * (Automatic(car) ? 0.18f : 0.35f));
      // Engine braking fades as the brakes are applied, down to nothing at full brake.
      if (Started(car)) e.torque *= 1.0f - car->brakeOut;
      car->engineFlags &= ~kEnginePulling;
    } else {
      const float f = DamageOn() ? Misfire(car) : 1.0f;
      float t = f * e.fullTorque;
      // The fan's loss comes from the power PSimEngine_Thermal stored, and it is capped: with a
      // cooling duty of 2 it takes at most 30. Without the cap the loss would grow very large at
      // low revs, where the same power means more torque.
      t -= std::min(std::max(LossTorque(car, e.fanPower), 0.0f), static_cast<float>(p->coolingDuty + 1) * 10.0f);
      // Oil above 120 and an automatic's fluid cooler cost power as well; the max below keeps
      // these losses from turning drive into braking.
      if (e.oilTemp > 120.0f) t -= LossTorque(car, static_cast<float>(p->lubeDuty + 1) * e.rpmFraction * 1.5f);
      if (Automatic(car) && p->coolerMass > 0.0f)
        t -= LossTorque(car, 2.0f * static_cast<float>(p->coolerDuty + 1) * e.rpmFraction);
      t = std::max(t, 0.0f);
      // The share of torque lost to a partly closed throttle. At full revs, half throttle loses
      // only about 3 percent, while a tenth of throttle works out above 1 and is clamped to 0.98,
      // which leaves 2 percent of the torque. Full throttle loses nothing.
      const float shut = 2.1532741f * std::pow(1.0f - car->throttleOut, 6.2949266f) * std::pow(e.rpmFraction, 0.517784f);
      t *= 1.0f - Clamp(shut, 0.0f, 0.98f);
      e.torque = t;
      car->engineFlags |= kEnginePulling;
      if (car->throttleOut > 0.3f) {
        float g = 1.0f;
        if (p->carbType == 2 || p->carbType == 5) g = 1.03f;
        // These two carburettor types gain 3 percent in normal use and 3 percent on top of that
        // above 0.8 throttle, hence 1.0609. The gain goes into fullTorque too, so the limit checks
        // below see it.
        if (p->carbType == 3 || p->carbType == 4) g = car->throttleOut > 0.8f ? 1.0609f : 1.03f;
        g = Clamp(g, 1.0f, 1.1f);
        e.torque *= g;
        e.fullTorque *= g;
      } else if (e.rpmFraction < 0.7f) {
        car->engineFlags &= ~kEnginePulling;
      }
    }
    // Comes after the throttle loss, so the nitrous torque is not reduced by a partly open
    // throttle.
    PSimEngine_Nitrous(car);
    e.power = std::max(0.0f, static_cast<float>(e.rpm) * e.fullTorque * 0.00010471976f);
    d.shaftDrag = e.inertia * d.engineSideAccel;
    // Air density scales the torque, nitrous included, while fullTorque and power keep their
    // uncorrected values. The drag of the engine's own inertia comes off afterwards.
    e.torque = PSimAero_DensityFactor(car) * e.torque - d.shaftDrag;
  }

  // Decides what is left to turn the engine itself. With an open clutch or in neutral it gets the
  // whole torque. With a locked clutch, positive torque goes to the wheels and only the load acts
  // here. In between, a clutch of 0.5 leaves 0.75 of the torque, less the load.
  if (Gear(car) == kGearNeutral || d.clutch == 0.0f) {
    e.flywheelTorque = e.torque;
  } else if (d.clutch >= 1.0f) {
    e.flywheelTorque = e.torque < 0.0f ? e.torque - d.clutchLoad : -d.clutchLoad;
  } else {
    e.flywheelTorque = (1.0f - d.clutch * d.clutch) * e.torque - d.clutchLoad;
  }
  PSimEngine_Integrate(car, p->idleRpm);
  // Has to follow the integration, because it judges the new rpm.
  PSimEngine_OverRev(car);

  const float rodLimit = static_cast<float>(p->engineCylinders) * p->rodTorqueLimit;
  // The limit is per rod, so it is multiplied by the cylinder count. Being 200 over it gives (200
  // * 0.05) squared times 5.2e-6, about 0.0005.
  if (e.fullTorque > rodLimit && DamageOn()) {
    const float over = (e.fullTorque - rodLimit) * 0.05f;
    PSimEngine_DamageCause(car, kRodTorqueDamage, over * over * 5.2083333e-6f);
  }
  // A limit of zero or less means the gearbox has none. At 1.5 times the limit the damage is 2 *
  // 2.25 = 4.5, and the ratio is capped at 5. The wear is charged whatever the damage mode.
  if (p->transTorqueLimit > 0.0f) {
    const float r = e.fullTorque / p->transTorqueLimit;
    if (r > 1.0f) {
      const float k = std::min(r, 5.0f);
      if (DamageOn()) PSimEngine_DamageCause(car, kGearboxTorqueDamage, 2.0f * k * k);
      car->status.AddWear(kSlotTransmission, std::fabs(car->localVel.z) * k * kTick);
    }
  }
}

// Checks the rpm against three independent limits, so one speed can bring several kinds of damage
// in the same call.
void PSimEngine_OverRev(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float rpm = static_cast<float>(car->engine.rpm);
  // An engine duty of 2 allows 7000 rpm. At 7500 the amount is 500 * 500 * 8e-8 = 0.02, so
  // doubling the excess makes it four times as large.
  const float limit1 = static_cast<float>((p->engineDuty + 1) * 500 + 5500);
  if (rpm > limit1) {
    const float c = (rpm - limit1) * (rpm - limit1) * 8e-8f;
    PSimEngine_DamageCause(car, kOverRevDamage, c);
    Wear(car, {kSlotValveTrain, kSlotBottomEnd, kSlotLubrication, kSlotElectrical, kSlotExhaust}, c);
  }
  const float limit2 = static_cast<float>(PSimPart_RodRpmLimit(p->rodDuty, p->rodMaterial));
  // The excess counts linearly here, unlike the squared excess of the other two limits.
  if (rpm > limit2) PSimEngine_DamageCause(car, kRodRpmDamage, (rpm - limit2) * 8e-8f);
  const float limit3 = static_cast<float>(p->headDuty + 250 + p->valveFloatRpm);
  if (rpm > limit3) PSimEngine_DamageCause(car, kValveFloatDamage, (rpm - limit3) * (rpm - limit3) * 8e-8f);
}

// ---- Temperatures, oil and dirt ----

void PSimEngine_Oil(Cars_tCar* car) {
  // Updates oil loss and pressure. It runs before PSimEngine_Thermal, which uses the pressure to
  // decide how heat reaches the oil.
  tEngineState& e = car->engine;
  tVehicleStatus& s = car->status;
  const tCarParams* p = car->params;
  // The loss is a fraction of the filling, from 0 to 1. A higher lubrication duty enlarges the
  // divisor, so the same leak drains a smaller share.
  s.oilLost = Clamp(s.oilLost + 4.73175f / (static_cast<float>(p->lubeDuty) + 4.0f) * s.oilLeak * 0.00013020834f, 0.0f,
                    1.0f);
  if (!Running(car)) {
    e.oilPressure = 0.0f;
  } else if (1.0f - s.oilLost <= 0.2f) {
    e.oilPressure = 0.0f;
    // Oil starvation comes with no amount, which the cause turns away: it damages nothing.
    PSimEngine_DamageCause(car, kOilStarvation, 0.0f);
  } else {
    // At half of maxRpm with the oil at 110, this is 0.25 + 0.19 + 0.3, about 0.74.
    e.oilPressure = Clamp(e.rpmFraction * 0.5f + e.oilTemp * 0.0017142858f + 0.3f, 0.0f, 1.0f);
  }
  if (e.oilTemp > 200.0f) s.Damage(kSlotLubrication, 0.002f / e.oilTemp, 0.0f, 1.0f, 0.25f);
  if (s.oilDirt > 0.05f) PSimEngine_DamageCause(car, kDirtyOil, s.oilDirt - 0.1f);
}

// Gathers dirt in the oil while the car moves. Surface kinds 2, 3, 4 and 7 give twice the default
// rate and kind 5 four times.
void PSimEngine_Dirt(Cars_tCar* car) {
  if (!(car->body.horizontalSpeed > 2.5f)) return;
  const tCarParams* p = car->params;
  float rate;
  switch (car->body.surfaceKind) {
    case 2: case 3: case 4: case 7: rate = 5.2083333e-6f; break;
    case 5: rate = 1.0416667e-5f; break;
    default: rate = 2.6041666e-6f; break;
  }
  // A cleaner lets through 10, 5, 2.5 or 1.25 percent depending on its duty; with no cleaner the
  // full rate applies.
  if (p->airCleanerRating > 0.0f) {
    switch (p->airCleanerDuty) {
      case 1: rate *= 0.05f; break;
      case 2: rate *= 0.025f; break;
      case 3: rate *= 0.0125f; break;
      default: rate *= 0.1f; break;
    }
  }
  // Boost draws in more air and dirt with it: a blower boost of 10 multiplies the rate by 1.2.
  if (p->blowerBoost > 0.0f) rate *= 1.0f + 0.02f * p->blowerBoost;
  if (p->airScoopBoost != 0.0f) rate *= 1.0f + p->airScoopBoost;
  car->status.oilDirt = Clamp(car->status.oilDirt + rate, 0.0f, 1.0f);
}

// Balances heat between engine, coolant, oil, gearbox fluid and air for one step. In the flows E,
// O and R a negative value is heat leaving the engine; H is the heat the engine makes.
void PSimEngine_Thermal(Cars_tCar* car) {
  tEngineState& e = car->engine;
  tVehicleStatus& s = car->status;
  const tCarParams* p = car->params;
  const float A = static_cast<float>(static_cast<int32_t>(GmeSetup_Get32(kRsAirTemperature))) + 5.0f;
  float v = std::max(std::fabs(car->localVel.z), 1.0f);
  if (car->carFlags & kCarNetworkDriven) v = std::min(v, 20.0f);
  // Without damage the temperatures are pinned. The fixed 125 for the oil is still above the 120
  // at which PSimEngine_Torque charges its oil loss.
  if (!DamageOn()) {
    e.engineTemp = 100.0f;
    e.oilTemp = 125.0f;
    e.tempGauge = std::min(e.tempGauge, 0.9f);
    return;
  }
  s.coolantLost = Clamp(s.coolantLost + s.coolantLeak / 32.0f, 0.0f, 1.0f);
  const float B = p->boilingTemp;
  // The gauge is the coolant temperature as a share of its boiling point, so it stores the
  // coolant's state between calls and is turned back into degrees here.
  float C = B * e.tempGauge;
  const float k = 1.0f - s.slotDamage[kSlotCoolingSystem];
  const bool nitrous = car->nitrousButton && s.nitrousUsed < p->nitrousCapacity;
  // With 0.04 kW per rpm, 3000 rpm and a heat factor of 1, this is 120 / 32 = 3.75 per step.
  const float H = (nitrous ? e.heatPerPowerNitrous : e.heatPerPower) * static_cast<float>(e.rpm) * e.heatFactor / 32.0f;

  if (Automatic(car)) {
    tDriveTrainState& d = car->drive;
    float c1 = 10.416f, c2 = v * 0.0001f + 0.002f;
    if (p->coolerMass > 0.0f) {
      c1 = p->coolerVal2 * 0.868f + 10.416f;
      c2 += p->coolerVal1;
    }
    const int gear = Gear(car);
    // The fluid is heated by what the gear loses, plus 2 percent: an efficiency of 0.95 sends 7
    // percent of the engine heat into it. Neutral adds none.
    const float heat = gear == kGearNeutral ? 0.0f : ((1.0f - p->gearEfficiency[gear]) + 0.02f) * H;
    // A wrecked cooling system still leaves a fifth of the fluid's cooling, because of the lower
    // clamp.
    d.fluidTemp += (heat - (d.fluidTemp - A) * Clamp(k, 0.2f, 1.0f) * c2) / (c1 * 1.92f);
    d.fluidTemp = std::min(d.fluidTemp, 185.0f);
    if (d.fluidTemp > 130.0f) {
      PSimEngine_DamageCause(car, kFluidOverheat, d.fluidTemp * 0.0076923077f);
      s.AddWear(kSlotTransmission, d.fluidTemp * 0.00024038462f);
    }
  }

  float R = 0.0f;
  // Below 90 the fan is off and costs no power. Above that, its power is stored for
  // PSimEngine_Torque to take off as lost torque.
  if (e.engineTemp < 90.0f) {
    e.fanPower = 0.0f;
  } else {
    R = -(e.engineTemp - A) * p->coolingVal2 * e.rpmFraction * k;
    e.fanPower = (static_cast<float>(p->coolingDuty) + 1.0f) * 4.0f * e.rpmFraction;
  }

  const float L = 1.0f - s.coolantLost;
  const float M = L * p->coolantMass;
  float E = 0.0f;
  // With no coolant left the temperature is put at boiling, so the gauge reads full and the
  // overheating wear below begins.
  if (M <= 0.0f) {
    C = B;
  } else {
    E = -(e.engineTemp - C) * e.rpmFraction * p->coolingVal3;
    // Q is negative while the coolant gains heat, so subtracting it raises C. The air cooling term
    // pulls the other way; it grows with road speed, shrinks with cooling damage and acts only
    // when the engine is above 90.
    const float Q = E - k * (e.engineTemp > 90.0f ? -(C - A) * v * p->coolingVal3 * 0.0375f : 0.0f);
    C -= Q / (M * 3.74f);
    if (C >= B) {
      C = B;
      // Kept as found: the heat flow is never positive here, so boiling lowers the loss.
      s.coolantLost = Clamp(s.coolantLost + Q * 0.000530504f / M, 0.0f, 1.0f);
    }
  }

  float O = 0.0f;
  if (e.oilPressure > 0.0f) {
    const float c = static_cast<float>(p->lubeDuty) * 0.0001f + 0.0005f;
    O = -(e.engineTemp - e.oilTemp) * e.oilPressure * c;
    // The oil gives heat to the air only above 120, and more of it at higher speed.
    const float W = e.oilTemp > 120.0f ? -c * v * 0.25f * (e.oilTemp - A) : 0.0f;
    const float capacity = (1.0f - s.oilLost) * e.oilHeatCapacity * 1.92f;
    if (capacity > 0.0f) e.oilTemp -= (O - W * (1.0f - s.slotDamage[kSlotLubrication])) / capacity;
  } else {
    e.oilTemp = 150.0f;
  }

  e.engineTemp += (O + E + R + H) * p->engineHeatFactor;
  e.tempGauge = B > 0.0f ? std::min(C / B, 1.0f) : 1.0f;

  if (e.tempGauge >= 1.0f || L == 0.0f) {
    // Overheating comes with no amount, which the cause turns away: it damages nothing.
    PSimEngine_DamageCause(car, kOverheat, 0.0f);
    // A stronger engine wears less from the same overheating: at an engine duty of 3 a full gauge
    // adds 0.25 per step.
    const float w = e.tempGauge / (static_cast<float>(p->engineDuty) + 1.0f);
    s.AddWear(kSlotBottomEnd, w);
    s.AddWear(kSlotCoolingSystem, w);
  }
  // An engine duty of 2 tolerates 270. This limit applies to the engine itself, so it can be
  // passed while the coolant is still below boiling.
  const float limit = static_cast<float>(p->engineDuty) * 10.0f + 250.0f;
  if (e.engineTemp > limit) {
    PSimEngine_DamageCause(car, kOverheat, 0.0f);
    s.AddWear(kSlotBottomEnd, e.engineTemp / limit);
  }
}

// ---- Drive train ----

void PSimEngine_Clutch(Cars_tCar* car) {
  // Moves the clutch between 0 (open) and 1 (locked) and derives how much torque it can pass.
  tDriveTrainState& d = car->drive;
  const bool automatic = Automatic(car);
  // An automatic opens only with the throttle closed and the shaft nearly still. A manual opens on
  // the clutch control, or when throttle and brake are used together in gear.
  const bool open = automatic ? car->throttleOut < 0.01f && d.shaftSpeed < 25.0f
                              : car->clutchOut || (Gear(car) != kGearNeutral && car->throttleOut != 0.0f &&
                                                   car->brakeOut != 0.0f);
  // A transVal3 of 8 moves the clutch by 0.125 per call, so a full travel takes eight calls. A
  // value of zero or less makes it open or close in one.
  const float rate = car->params->transVal3 > 0 ? 1.0f / static_cast<float>(car->params->transVal3) : 1.0f;
  if (open) {
    d.clutch -= rate;
  } else if (d.clutch < 1.0f) {
    if (!DamageOn() || SlotDamage(car, kSlotTransmission) < 0.5f) {
      // A manual clutch under load is let in gently.
      d.clutch += !automatic && d.clutchLoad > 200.0f ? 0.3f * rate : rate;
    } else {
      d.clutch += 1.8f * rate;
    }
  }
  d.clutch = Clamp(d.clutch, 0.0f, 1.0f);
  if (d.clutch <= 0.0f) {
    d.clutchCapacity = 0.0f;
  } else if (d.clutch >= 1.0f) {
    d.clutchCapacity = 1.0f;
  } else {
    // Capacity rises much faster than the clutch position: at 0.5 it is already 1 - 0.0625 =
    // 0.9375.
    const float o = 1.0f - d.clutch;
    d.clutchCapacity = 1.0f - o * o * o * o;
  }
  const float omega = car->engine.omega;
  if (automatic && omega > 0.0f) {
    // The converter multiplies the torque while it slips.
    const float slip = 1.0f - std::min(d.inputSpeed / omega, 1.0f);
    d.clutchCapacity *= Clamp(slip * 1.5f + 1.0f, 1.0f, 2.5f);
  }
}

// Takes the speeds and accelerations of gearbox and shaft from the wheels and the engine. Several
// lines read values of the previous call before they are replaced, so the order counts.
void PSimEngine_DriveLine(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  const tCarParams* p = car->params;
  const int gear = Gear(car);
  const float ratio = p->gearRatio[gear];
  const float rearRadius = (car->wheel[2].radius + car->wheel[3].radius) * 0.5f;
  d.wheelAccel = rearRadius != 0.0f ? Clamp(car->localAccel.z / rearRadius, -100.0f, 100.0f) : 0.0f;
  d.shaftRatioSpeed = p->finalDrive != 0.0f ? d.gearboxSpeed / p->finalDrive : 0.0f;
  d.shaftAccel = d.wheelAccel * p->finalDrive;
  if (gear == kGearNeutral)
    d.gearboxSpeed = d.shaftSpeed;
  else
    d.gearboxSpeed = ratio != 0.0f ? d.engineSideSpeed / ratio : 0.0f;
  const float engineSpeed = static_cast<float>(car->engine.rpm) * kRpmToOmega;
  // With the clutch open, this is the change in engine speed since the last call, which needs the
  // old engineSideSpeed; that is why the new speed is stored only afterwards. With the clutch
  // engaged it follows the wheels through the gears.
  d.engineSideAccel = d.clutch <= 0.0f ? (engineSpeed - d.engineSideSpeed) * 32.0f : d.wheelAccel * p->finalDrive * ratio;
  d.engineSideSpeed = engineSpeed;
  bool any = false;
  float fastest = 0.0f;
  // The fastest driven wheel on the ground sets the shaft speed. If none touches the ground, the
  // last shaft speed stays.
  for (const tSimWheel& w : car->wheel) {
    if (!w.driven || !w.onGround) continue;
    fastest = any ? std::max(fastest, std::fabs(w.spin * p->finalDrive)) : std::fabs(w.spin * p->finalDrive);
    any = true;
  }
  if (any) d.shaftSpeed = fastest;
  if (gear == kGearNeutral)
    d.inputSpeed += (car->engine.omega - d.inputSpeed) * d.clutch;
  else
    d.inputSpeed = ratio * d.shaftSpeed;
  // A positive load slows the engine when it runs ahead of the gearbox input. A difference of 10,
  // a summed inertia of 0.2 and a clutch of 0.5 give 10 * 0.2 * 0.25 * 32 = 16.
  d.clutchLoad = (car->engine.omega - d.inputSpeed) * (car->consts.drivelineInertia[gear] + car->consts.finalDriveFactor) *
                 d.clutch * d.clutch * 32.0f;
}

// Carries the engine torque through clutch, gearbox and final drive to each wheel. It uses the
// torque PSimEngine_Torque left in this step.
void PSimEngine_DriveTorque(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  const tCarParams* p = car->params;
  const int gear = Gear(car);
  const float torque = car->engine.torque;
  if (torque > 0.0f || d.clutch >= 1.0f)
    d.clutchTorque = d.clutchCapacity * torque;
  else
    d.clutchTorque = d.shaftSpeed >= 25.0f ? 0.0f : 10.0f;  // a standing car creeps

  if (gear == kGearNeutral) {
    d.outputTorque = 0.0f;
  } else if (d.shiftTimer > 0) {
    d.outputTorque = 0.0f;
    --d.shiftTimer;
  } else {
    d.gearDrag = std::fabs(d.engineSideAccel) * car->consts.drivelineInertia[gear];
    d.outputTorque = (d.clutchTorque - d.gearDrag) * p->gearEfficiency[gear] * p->gearRatio[gear];
  }

  if (p->axleTorqueLimit > 0.0f) {
    const float r = d.outputTorque / p->axleTorqueLimit;
    if (r > 1.0f) {
      // An output of 2200 against a limit of 2000 gives 200 * 200 / 2000 = 20.
      const float over = d.outputTorque - p->axleTorqueLimit;
      if (DamageOn()) PSimEngine_DamageCause(car, kAxleTorqueDamage, over * over / p->axleTorqueLimit);
      car->status.AddWear(kSlotRearEnd, std::fabs(car->localVel.z) * std::min(r, 4.0f) * kTick);
    }
  }
  if (DamageOn()) {
    for (int32_t slot : {kSlotTransmission, kSlotRearEnd}) {
      const float dmg = SlotDamage(car, slot);
      // A slot damage of 0.75 leaves 1 - 0.25 = 0.75 of the torque. Both slots multiply, and the
      // axle limit was checked before this reduction.
      if (dmg >= 0.25f) d.outputTorque *= 1.0f - (dmg - 0.25f) * (dmg - 0.25f);
    }
  }

  float e = p->rearEndEfficiency;
  if (!Automatic(car) && Cars_IsAutoDriven(car)) {
    // The computer's manual shifting is perfect; it pays for that at the final drive.
    e = p->rearEndEfficiency - 0.025f;
    if (e >= p->rearEndEfficiency)
      SYS_abort("Internal Error#%d %s(%d) BAD DATA:  FinalGearEff %0.3f on CPU-shifting Car >= spec FinalGearEff %0.3f",
                0, "PSimEngine", __LINE__, static_cast<double>(e), static_cast<double>(p->rearEndEfficiency));
  }
  d.finalDrag = std::fabs(d.shaftAccel) * car->consts.finalDriveFactor;
  for (int k = 0; k < 4; ++k)
    d.wheelTorque[k] = (d.outputTorque - d.finalDrag) * car->wheel[k].driveShare * p->finalDrive * e;

  // Marks a car that is nearly still with no throttle, which makes PSimEngine_WheelCoupling stop
  // its driven wheels.
  if (std::fabs(car->speed) < 1.0f && car->throttle == 0)
    car->engineFlags |= kEngineHeld;
  else
    car->engineFlags &= ~kEngineHeld;
}

// Turns the wheel torques into forward forces and spin accelerations, so it has to follow
// PSimEngine_DriveTorque.
void PSimEngine_WheelCoupling(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  const tCarParams* p = car->params;
  const int gear = Gear(car);
  const bool free = !(car->engineFlags & kEngineHeld) && Started(car);
  float R = p->gearRatio[gear] * p->finalDrive;
  // The ratio is a divisor below, so zero is replaced by 1.
  if (R == 0.0f) R = 1.0f;
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    const bool touching = w.onGround && w.load != 0.0f;
    if (!w.driven) {
      // A wheel without drive takes part of the forward force for its own spin-up, but only while
      // the car gains forward speed.
      if (touching && car->localAccel.z > 0.0f) w.forceZ -= std::fabs(d.wheelAccel) * w.inertia;
      continue;
    }
    float f = 0.0f;
    if (free) {
      d.finalDrag += w.inertia * d.wheelAccel;
      // The part of the torque that spins up the wheel itself does not reach the road, so it comes
      // off before the division by the radius.
      f = w.radius != 0.0f ? (d.wheelTorque[k] - std::fabs(d.wheelAccel) * w.inertia) / w.radius : 0.0f;
      if (gear == kGearReverse) f = -f;
    } else {
      w.spin = w.spinAccel = 0.0f;
    }
    if (touching) w.forceZ += f;
    w.spinAccel = DriveCoupling(w) * w.forceZ * w.radius / R;
  }
}

// ---- The tick ----

void PSimEngine_Step(Cars_tCar* car) {
  tEngineState& e = car->engine;
  PSimEngine_UpdateRunning(car);
  const bool running = Running(car);
  if (!Computer(car)) {
    if ((car->carFlags & kCarPerson) && running) {
      // Each call feeds the later ones: the oil pressure goes to the heat balance, the heat
      // balance sets the fan power, and the torque stage takes that off. The clutch state must be
      // ready before the torque, and the wheel forces come last.
      PSimEngine_Clutch(car);
      PSimEngine_DriveLine(car);
      PSimEngine_Oil(car);
      PSimEngine_Thermal(car);
      PSimEngine_Dirt(car);
      PSimEngine_Torque(car);
      PSimEngine_DriveTorque(car);
      PSimEngine_WheelCoupling(car);
    }
    return;
  }
  const int32_t C = gRaceTicks;
  const bool racer = (car->carFlags & kCarRacer) != 0;
  if (car->carFlags & kCarPerson) {
    if (!running) {
      e.rpm = 0;
      e.flywheelTorque = 0.0f;
    }
    // A computer car held for a drag start revs on the spot. It pays for this with over-rev damage
    // and with tyre and engine wear that grow with the hold.
    if (car->startHold != 0.0f && running) {
      HoldAtLine(car);
      PSimEngine_OverRev(car);
      car->status.AddWear(kSlotFrontTyres, car->consts.rearWheelRadius * car->startHold * 10.0f);
      car->status.AddWear(kSlotRearTyres, car->consts.rearWheelRadius * car->startHold * 10.0f);
      Wear(car, {kSlotValveTrain, kSlotBottomEnd, kSlotLubrication, kSlotElectrical, kSlotExhaust},
           std::max(car->startHold, 2.5f));
    } else {
      PSimEngine_Torque(car);
    }
  } else if (racer && car->startHold != 0.0f && running) {
    HoldAtLine(car);
  } else if (racer && C < Race_GetCarReadyTime(car)) {
    PSimEngine_PreStart(car);
    // Keeps the engine from being driven during the opening ticks, the same 10 or 128 that hold it
    // off in PSimEngine_UpdateRunning.
    if (C <= (RulesSay(kRqDragStrip, car) ? 128 : 10)) e.flywheelTorque = 0.0f;
    if (running) {
      PSimEngine_Integrate(car, car->params->idleRpm);
    } else {
      e.rpm = 0;
      e.omega = e.torque = car->drive.clutch = 0.0f;
    }
  } else if (!car->parked && std::fabs(car->speed) < 11.17575f) {
    // Rolling slowly, a computer driver blips the throttle a little, each car its own way.
    const float f = kIdleRev[static_cast<uint32_t>(car->carIndex) % 12];
    // The gap to the wanted speed is used as torque: with a maxRpm of 6000, car 0 aims at 4200, so
    // at 3000 rpm it gets 1200.
    e.flywheelTorque = static_cast<float>(e.maxRpm) * f - static_cast<float>(e.rpm);
    car->throttleOut = Clamp(f * 1.1f, 0.5f, 1.0f);
    PSimEngine_Integrate(car, car->params->idleRpm);
  } else {
    PSimEngine_SyncRpm(car);
  }
  // A fixed figure for computer cars that replaces whatever the branches above left; the other
  // values are derived afresh from the rpm.
  e.torque = 100.0f;
  e.rpmFraction = RpmFraction(car);
  e.fullTorque = PSimEngine_TorqueAt(car->params, static_cast<float>(e.rpm));
  e.power = std::max(0.0f, e.fullTorque * static_cast<float>(e.rpm) * 0.00010471976f);
  // Only racers pay for heat and oil; computer cars gather no dirt in this function.
  if (racer) {
    PSimEngine_Oil(car);
    PSimEngine_Thermal(car);
  }
}

// Runs a shortened chain with the clutch forced open, so the engine torque acts on the flywheel
// alone. Shaft and input speeds fade by 2 percent per call, because PSimEngine_DriveLine is not
// run to renew them.
void PSimEngine_StepRemote(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  PSimControl_Update(car);
  d.clutch = 0.0f;
  d.shaftSpeed *= 0.98f;
  d.inputSpeed *= 0.98f;
  d.clutchLoad = car->engine.idleBrakeTorque;
  PSimEngine_Torque(car);
  PSimEngine_DriveTorque(car);
  PSimEngine_WheelCoupling(car);
}

// ---- Gear changes ----

int32_t PSimEngine_DisplayGear(int automatic, int32_t position) {
  // Maps an automatic's selector position to the number to show; a manual's gear shows as it is.
  // Positions out of range give 1 in both cases.
  if (automatic) {
    static constexpr int32_t kShown[6] = {1, 0, 1, 4, 3, 2};
    return position >= 0 && position < 6 ? kShown[position] : 1;
  }
  return position >= 0 && position <= 7 ? position : 1;
}

// Chooses gears and swaps pedals for a person's car under automatic control. It only writes
// requests; the gear itself changes in an apply function.
void PSimEngine_CpuShift(Cars_tCar* car) {
  if (!(car->carFlags & kCarPerson) || !Cars_IsAutoDriven(car) || !Started(car) || Race_CarHasFinished(car) ||
      car->parked)
    return;
  const int gear = Gear(car);
  const float forward = car->localVel.z;
  const bool sideways = std::fabs(car->localVel.x) >= 1.0f;
  const bool automatic = Automatic(car);
  auto toReverse = [car]() {
    // Braking now drives the car backwards.
    car->gearReq = kGearReverse;
    car->throttleReq = car->brakeReq;
    car->brakeReq = car->brake = 0;
  };
  // In reverse the pedals trade places: the brake drives backwards, and the throttle brakes until
  // the car is slower than 1 backwards, when first gear is requested.
  if (gear == kGearReverse) {
    if (car->brakeReq) {
      if (!gRaceNoReverse) {
        toReverse();
        if (automatic) car->gearShown = kSelectorR;
      }
    } else if (car->throttleReq) {
      if (forward > -1.0f && !(automatic && sideways)) {
        car->gearReq = kGearFirst;
        if (automatic) car->gearShown = kSelectorD;
        car->throttleReq = car->throttle = 0;
        car->shiftDelay = 0;
      } else {
        car->brakeReq = car->throttleReq;
        car->throttleReq = car->throttle = 0;
      }
    }
    return;
  }
  if (!car->brakeReq || forward >= 1.0f) {
    if (car->throttleReq && gear == kGearNeutral) {
      car->gearReq = kGearFirst;
      if (automatic) car->gearShown = kSelectorD;
    } else if (!automatic && gear >= kGearFirst) {
      if (car->shiftDelay > 0) {
        --car->shiftDelay;
        return;
      }
      tDriveTrainState& d = car->drive;
      SetShiftSpeeds(car, gear);
      // The downshift waits until the shaft is below 80 percent of its threshold: at a threshold
      // of 100 it comes under 80. The gap keeps the gearbox from hunting between two gears, as
      // does the delay of 100.
      if (d.shaftSpeed > d.upshiftSpeed && gear < car->params->gearCount - 1) {
        car->gearReq = static_cast<uint8_t>(gear + 1);
        car->shiftDelay = 100;
      } else if (d.shaftSpeed < 0.8f * d.downshiftSpeed && gear > kGearFirst) {
        car->gearReq = static_cast<uint8_t>(gear - 1);
        car->shiftDelay = 100;
      }
    }
  } else if (!gRaceNoReverse && !(automatic && sideways)) {
    toReverse();
    car->shiftDelay = 0;
    if (automatic) car->gearShown = kSelectorR;
  }
}

// Engages the requested gear, or lets an automatic in D choose its next one. Before the start it
// forces a request for first.
void PSimEngine_ApplyShift(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  if (car->shiftDelay > 0) --car->shiftDelay;
  if (!Started(car)) {
    car->gearReq = kGearFirst;
    car->gearShown = kSelectorD;
  }
  const int from = d.currentGear;
  if (car->gearReq != from) {
    GearChanged(car, from, car->gearReq);
    // The clamp keeps a request inside the gearbox. The thresholds are then renewed for the new
    // gear, and shiftTimer cuts the drive in PSimEngine_DriveTorque while the change lasts.
    d.currentGear = std::clamp<int>(car->gearReq, 0, std::max(car->params->gearCount - 1, 0));
    car->gear = static_cast<uint8_t>(d.currentGear);
    SetShiftSpeeds(car, d.currentGear);
    car->shiftDelay = 100;
    d.shiftTimer = car->params->shiftValue;
    // Reached only when no change is pending, so a gear chosen here is engaged on the next call.
    PSimCar_GearSound(car, 0);
  } else if (car->gearShown == kSelectorD && car->shiftDelay <= 0) {
    // The automatic's own shifts.
    if (d.clutch > 0.0f && d.upshiftSpeed != 0.0f && d.shaftSpeed > d.upshiftSpeed &&
        from < car->params->gearCount - 1)
      car->gearReq = static_cast<uint8_t>(from + 1);
    else if (d.shaftSpeed < 0.8f * d.downshiftSpeed && from > kGearFirst)
      car->gearReq = static_cast<uint8_t>(from - 1);
  }
}

// Engages requests without choosing any gear itself. Until the race starts it also holds the
// clutch out, except in a replay.
void PSimEngine_ApplyShiftSimple(Cars_tCar* car) {
  tDriveTrainState& d = car->drive;
  if (!Started(car)) car->clutchOut = Replay_IsPlaying() ? 0 : 1;
  const int from = d.currentGear;
  if (car->gearReq != from) {
    GearChanged(car, from, car->gearReq);
    // A request past the gearbox (a stray byte from a replay or a peer) takes its top gear.
    d.currentGear = std::clamp<int>(car->gearReq, 0, std::max(car->params->gearCount - 1, 0));
    car->gearShown = car->gear = static_cast<uint8_t>(d.currentGear);
    // Automatically driven cars go without drive for 8 calls longer at each change.
    d.shiftTimer = car->params->shiftValue + (Cars_IsAutoDriven(car) ? 8 : 0);
    PSimCar_GearSound(car, 0);
  }
}

namespace {

// Reaches 1 at a shaft speed of 50, the same speed at which PSimEngine_ShiftDown refuses a change.
float ShaftAbuse(const Cars_tCar* car) { return std::fabs(car->drive.shaftSpeed) * 0.02f; }

}  // namespace

// Returns the gear to request for a direct choice, without engaging it. A refusal returns the
// present gear and reports shift abuse. Automatics and automatically driven cars keep their gear.
uint8_t PSimEngine_SelectGear(Cars_tCar* car, int gear) {
  const int now = Gear(car);
  if (Cars_IsAutoDriven(car) || Automatic(car)) return static_cast<uint8_t>(now);
  const int g = std::clamp(gear, 0, std::max(car->params->gearCount - 1, 0));
  if (g == kGearReverse && now >= kGearFirst && ShaftAbuse(car) > 1.0f) {
    PSimEngine_DamageCause(car, kShiftAbuse, ShaftAbuse(car) * ShaftAbuse(car));
    return static_cast<uint8_t>(now);
  }
  // The rpm the engine would be forced to in the new gear. A shaft speed of 300 and a ratio of 2.5
  // give about 7162; with a maxRpm of 7000 the change is refused and the abuse is about 1.05.
  const int32_t speed = Nint(std::fabs(car->drive.shaftSpeed) * car->params->gearRatio[g] * kOmegaToRpm);
  if (speed > car->engine.maxRpm) {
    const float over = car->engine.maxRpm > 0 ? static_cast<float>(speed) / static_cast<float>(car->engine.maxRpm) : 1.0f;
    PSimEngine_DamageCause(car, kShiftAbuse, over * over);
    return static_cast<uint8_t>(now);
  }
  return static_cast<uint8_t>(g);
}

// Returns the gear to request one step up. For an automatic it moves the selector along P, R, N,
// D, 2, 1, so the later positions return lower gears instead of higher ones.
uint8_t PSimEngine_ShiftUp(Cars_tCar* car) {
  const int now = Gear(car);
  if (Cars_IsAutoDriven(car)) return static_cast<uint8_t>(now);
  if (!Automatic(car)) {
    if (car->gearShown == kGearReverse) return kGearNeutral;
    return static_cast<uint8_t>(std::min(now + 1, std::max(car->params->gearCount - 1, 0)));
  }
  switch (car->gearShown) {
    case kSelectorP:
      car->gearShown = kSelectorR;
      // Leaving P releases the hold that PSimEngine_ShiftDown set on entering it.
      car->engineFlags &= ~kEngineHeld;
      return kGearReverse;
    case kSelectorR:
      car->gearShown = kSelectorN;
      return kGearNeutral;
    case kSelectorN:
      car->gearShown = kSelectorD;
      return kGearFirst;
    case kSelectorD:
      car->gearShown = kSelector2;
      return kGearFirst + 1;
    default:
      car->gearShown = kSelector1;
      return kGearFirst;
  }
}

// Walks the same selector path backwards, or drops a manual by one gear. The changes into reverse
// and into P are refused while the shaft turns fast.
uint8_t PSimEngine_ShiftDown(Cars_tCar* car) {
  const int now = Gear(car);
  if (Cars_IsAutoDriven(car)) return static_cast<uint8_t>(now);
  const bool tooFast = std::fabs(car->drive.shaftSpeed) > 50.0f;
  // A refusal keeps the present gear but still costs shift abuse, which starts just above 1 and
  // grows with the square of the shaft speed.
  auto refuse = [car, now]() {
    PSimEngine_DamageCause(car, kShiftAbuse, ShaftAbuse(car) * ShaftAbuse(car));
    return static_cast<uint8_t>(now);
  };
  if (!Automatic(car)) {
    if (now > kGearNeutral) return static_cast<uint8_t>(now - 1);
    if (now == kGearNeutral) return tooFast ? refuse() : static_cast<uint8_t>(kGearReverse);
    return kGearReverse;
  }
  switch (car->gearShown) {
    case kSelectorR:
      if (tooFast) return refuse();
      car->gearShown = kSelectorP;
      car->engineFlags |= kEngineHeld;
      return kGearNeutral;
    case kSelectorN:
      if (tooFast) return refuse();
      car->gearShown = kSelectorR;
      return kGearReverse;
    case kSelectorD:
      car->gearShown = kSelectorN;
      return kGearNeutral;
    case kSelector2:
      car->gearShown = kSelectorD;
      // Going from 2 to D keeps the present gear, and PSimEngine_ApplyShift shifts on from there.
      return static_cast<uint8_t>(now);
    case kSelector1:
      car->gearShown = kSelector2;
      return kGearFirst + 1;
    default:
      return static_cast<uint8_t>(now);
  }
}
