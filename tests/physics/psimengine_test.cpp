// The engine and the drive train on a small made-up car whose numbers are easy to follow: torque,
// its losses and limits, nitrous, the over-rev checks, the clutch, creep, the gearbox's abuse
// checks, the computer's shifting and the pre-start blip's determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cars/cars.h"
#include "physics/psimaero.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/fastrand.h"
#include "shell/gmesetup.h"
#include "shell/force.h"
#include "statuswatch.h"

// The gear-change kick reaches the force feedback; the test program wraps the call to see it.
struct {
  // Nothing resets this record between tests, so it holds the latest gear-change kick of the whole
  // run. A check on it has to come straight after the shift it is about.
  int calls = 0;
  const Cars_tCar* car = nullptr;
  // -1 stands for no shift seen yet; the wrapper overwrites it with the argument of the call, 1
  // for a shift up.
  int up = -1;
} gGearShifts;
// The labels bind these declarations to the names the linker's wrap option uses: calls to
// Force_GearShift land in the __wrap_ function, and __real_ reaches the original. Both strings
// spell the mangled signature, so a change to the function's parameters must be carried into them,
// and the link needs the matching option.
void RealGearShift(Cars_tCar* car, int up) __asm__("__real__Z15Force_GearShiftP9Cars_tCari");
void WatchGearShift(Cars_tCar* car, int up) __asm__("__wrap__Z15Force_GearShiftP9Cars_tCari");
void WatchGearShift(Cars_tCar* car, int up) {
  ++gGearShifts.calls;
  gGearShifts.car = car;
  gGearShifts.up = up;
  // The real function still runs after the recording, so a watched shift keeps its normal effect
  // on the force feedback.
  RealGearShift(car, up);
}

namespace {

// Radians per second in one rpm, 2 pi / 60.
constexpr float kRpmToOmega = 0.10471976f;

// Each test gets new race rules and a new car 0. SetUp puts the settings, the rules and the clock
// in place before it builds the car, because MakeCar ends by running PSimEngine_Init.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    GmeSetup_Set32(kRsRaceType, 0);
    // The expected torques multiply by Density() instead of assuming a factor of one, so the tests
    // do not hang on the altitude and temperature chosen here.
    GmeSetup_Set32(kRsAltitude, 500);
    GmeSetup_Set32(kRsAirTemperature, 15);
    GmeSetup_Set32(kRsOwnCar, 0);
    // With 1 here the computer would take over car 0's gears, and the player's shift calls would
    // be ignored.
    gGameOptions.input.cpushift = static_cast<teCPUShift>(0);
    // Zero is the mode with damage on. The misfire test sets 1 and the over-rev test sets 2 to
    // turn it off, so the global has to be put back before each test.
    gRaceDamageMode = 0;
    RaceRules_Install();
    RaceRulesCreate();
    ASSERT_NE(gRaceRules, nullptr);
    gRaceTicks = 5000;  // well after the start (1024)
    car = MakeCar(0, kCarRacer | kCarPerson);
  }
  void TearDown() override { RaceRulesDestroy(); }

  // A V8 of 8 x 80 N m rods, 200..350 N m, idling at 800 and red-lined at 6500, with a five-speed
  // manual and the rear wheels driven.
  std::unique_ptr<Cars_tCar> MakeCar(int32_t index, uint32_t flags) {
    auto c = std::make_unique<Cars_tCar>();
    params.push_back(std::make_unique<tCarParams>());
    tCarParams& p = *params.back();
    // The table's entries lie 500 rpm apart. Entry 12 (6000 rpm) has sin 1.56, almost 1, and so
    // the peak of about 350; entry 24 (12000 rpm) has sin 3.12 and falls back to about 203.
    for (int k = 0; k < 25; ++k) p.torqueCurve[k] = 200.0f + 150.0f * std::sin(static_cast<float>(k) * 0.13f);
    p.idleRpm = 800;
    p.redlineRpm = 6500;
    p.gearCount = 7;
    // Index 0 is reverse, 1 neutral and 2 to 6 the five forward gears, which makes the gear count
    // 7 and the top gear index 6. Index 7 lies past the gearbox.
    const float ratios[8] = {3.2f, 0.0f, 3.5f, 2.2f, 1.5f, 1.1f, 0.85f, 0.0f};
    for (int g = 0; g < 8; ++g) {
      p.gearRatio[g] = ratios[g];
      p.gearEfficiency[g] = 0.95f;
    }
    p.finalDrive = 3.4f;
    p.rearEndEfficiency = 0.95f;
    p.shiftValue = 8;
    p.transVal3 = 10;
    p.transTorqueLimit = 1000.0f;
    p.axleTorqueLimit = 6000.0f;
    p.engineCylinders = 8;
    p.rodTorqueLimit = 80.0f;
    p.engineDuty = 3;  // over-revs above 7500
    p.rodDuty = 3;
    p.rodMaterial = 6;  // rods hold 9700
    p.headDuty = 2;
    p.valveFloatRpm = 7800;  // valves float above 8052
    p.engineStroke = 0.09f;
    p.crankMass = 20.0f;
    p.rodsMass = 5.0f;
    p.pistonsMass = 4.0f;
    c->params = &p;
    c->carIndex = index;
    c->carFlags = flags;
    tCarConsts& k = c->consts;
    k.frontWheelRadius = k.rearWheelRadius = 0.32f;
    k.finalDriveFactor = 0.05f;
    for (int g = 0; g < 8; ++g) {
      // Road speed over the wheel radius is the wheel's rad/s; the two ratios bring it to the
      // engine and the last division to rpm. First gear: 3.5 x 3.4 / 0.32 / 0.10472 is about 355
      // rpm for each m/s.
      k.rpmPerSpeed[g] = p.gearRatio[g] * p.finalDrive / 0.32f / kRpmToOmega;
      k.gearSpeedFactor[g] = k.rpmPerSpeed[g] / 6500.0f;
      k.drivelineInertia[g] = 0.02f;
    }
    // Indices 2 to 5 hold usable shift speeds. The values at both ends lie beyond any shaft speed
    // set in these tests, so no speed here gives a reason to shift up out of the top gear, index
    // 6.
    const float shift[8] = {-10000.0f, -10000.0f, 15.0f, 25.0f, 35.0f, 46.0f, 12000.0f, 12000.0f};
    for (int g = 0; g < 8; ++g) k.shiftSpeed[g] = shift[g];
    for (int w = 0; w < 4; ++w) {
      tSimWheel& x = c->wheel[w];
      x.radius = 0.32f;
      x.inertia = 1.2f;
      // Wheels 2 and 3 are the rear pair; their shares of one half each add up to the whole drive.
      x.driven = w >= 2;
      x.driveShare = w >= 2 ? 0.5f : 0.0f;
      x.onGround = 1;
      x.load = 3000.0f;
    }
    c->status.car = nullptr;
    // The watch is global, so building a second car inside a test also wipes what the first one
    // recorded.
    gStatusWatch = {};
    PSimEngine_Init(c.get());
    return c;
  }

  // The record of the fixture's own car, the first one built. Cars that a test builds later have
  // records of their own, which P() does not reach.
  tCarParams& P() { return *params.front(); }
  float Density() { return PSimAero_DensityFactor(car.get()); }
  float Table(int32_t rpm) { return PSimEngine_TorqueAt(car->params, static_cast<float>(rpm)); }
  // The engine at a speed, running, with the clutch open (no drive-line load).
  void At(int32_t rpm, float throttle) {
    // The engine keeps its speed both as rpm and as omega, so the two are set together. car->drive
    // and brakeOut are left alone, which is why loops over several cases reset them on their own.
    car->engineFlags |= kEngineRunning;
    car->engine.rpm = rpm;
    car->engine.omega = static_cast<float>(rpm) * kRpmToOmega;
    car->throttleOut = throttle;
  }
  void Engage(int gear) {
    // Puts the gear in mesh directly, with no shift timer, no kick and no over-rev check. gearReq
    // keeps its old value.
    car->drive.currentGear = gear;
    car->gear = static_cast<uint8_t>(gear);
  }

  // Each car holds a raw pointer to its record, so the records are allocated one by one and stay
  // in place when the vector grows. Declared before car, the vector is also destroyed after it.
  std::vector<std::unique_ptr<tCarParams>> params;
  std::unique_ptr<Cars_tCar> car;
};

TEST_F(Engine, InitSetsTheLimitsAndTheInertiaFromTheParts) {
  const tEngineState& e = car->engine;
  EXPECT_EQ(e.maxRpm, 6500);
  const float h = 0.045f;
  // MakeCar sets no flywheel mass, so the first term is a stand-alone default, equal to what a
  // flywheel of mass 20 would give. The second is half the mass of crank, rods and pistons at half
  // the stroke: 0.045 squared x 29 x 0.5, about 0.029.
  EXPECT_FLOAT_EQ(e.inertia, 0.3161284f + h * h * (20.0f + 5.0f + 4.0f) * 0.5f);
  EXPECT_FLOAT_EQ(e.idleBrakeTorque, Table(800) * 0.35f);
  EXPECT_EQ(car->drive.fluidTemp, 50.0f);
  EXPECT_EQ(car->drive.currentGear, kGearNeutral);
  EXPECT_EQ(car->gearReq, kGearFirst);

  P().redlineRpm = 15000;
  // A real flywheel mass replaces the default term: 10 x 0.03161284 x 0.5 is about 0.158, half the
  // default.
  P().flywheelMass = 10.0f;
  PSimEngine_Init(car.get());
  EXPECT_EQ(car->engine.maxRpm, 12000) << "the table ends at 12000 rpm";
  EXPECT_FLOAT_EQ(car->engine.inertia, 10.0f * 0.03161284f * 0.5f + h * h * 29.0f * 0.5f);
}

TEST_F(Engine, AStallingEngineIsCaughtAtIdleWithTheClutchHalved) {
  At(500, 1.0f);
  car->drive.clutch = 0.8f;
  PSimEngine_Torque(car.get());
  // The curve at 500 rpm would give about 219 (200 + 150 x sin 0.13), so an exact 200 points to a
  // fixed catching torque instead of the table.
  EXPECT_EQ(car->engine.torque, 200.0f);
  EXPECT_FLOAT_EQ(car->drive.clutch, 0.4f);
  EXPECT_GE(car->engine.rpm, 800);
}

TEST_F(Engine, OverrunBrakesByTheGearboxKindUntilAFullBrakeAfterTheStart) {
  struct Case {
    int32_t transType;
    float brake;
    int32_t clock;
    float share;  // of table torque x rpmFraction, negative
  } cases[] = {
      {0, 0.0f, 5000, 0.35f}, {1, 0.0f, 5000, 0.18f},  // manual, automatic
      {0, 1.0f, 5000, 0.0f},                            // a full brake after the start removes it
      {0, 0.5f, 5000, 0.175f},                          // half the brake, half the overrun
      {0, 1.0f, 500, 0.35f},                            // before the start the brake changes nothing
  };
  for (const Case& c : cases) {
    P().transType = c.transType;
    gRaceTicks = c.clock;
    At(4000, 0.0f);
    car->brakeOut = c.brake;
    // A new drive state for each case, so that the clutch and load left by the case before cannot
    // bend the torque.
    car->drive = tDriveTrainState{};
    PSimEngine_Torque(car.get());
    // At 4000 rpm the table gives about 329 and the rpm fraction is 0.615, so a manual brakes with
    // about 71 N m before the density factor and an automatic with about 36. The brake scales this
    // by one minus its travel: 0.35 x 0.5 = 0.175.
    const float expect = -Density() * Table(4000) * (4000.0f / 6500.0f) * c.share;
    // The small fixed part of the tolerance is needed for the full-brake case, whose expected
    // torque is zero and would leave a purely relative tolerance of nothing.
    EXPECT_NEAR(car->engine.torque, expect, std::fabs(expect) * 1e-5f + 1e-4f) << c.transType << " " << c.brake;
    EXPECT_FALSE(car->engineFlags & kEnginePulling);
  }
}

TEST_F(Engine, PartThrottleCutsTorqueByItsCurve) {
  struct Case {
    float throttle;
    int32_t rpm;
    float factor;
  } cases[] = {
      {1.0f, 6500, 1.0f},
      {1.0f, 3000, 1.0f},
      {0.5f, 6500, 1.0f - 2.1532741f * std::pow(0.5f, 6.2949266f)},
  };
  for (const Case& c : cases) {
    At(c.rpm, c.throttle);
    car->drive = tDriveTrainState{};
    PSimEngine_Torque(car.get());
    // Half throttle at the red line costs little: 0.5 to the power 6.29 is about 0.0127, times
    // 2.153 is 0.027, so about 97 per cent of the torque is left.
    EXPECT_NEAR(car->engine.torque, Density() * Table(c.rpm) * c.factor, 1e-3f) << c.throttle << " " << c.rpm;
    EXPECT_TRUE(car->engineFlags & kEnginePulling);
  }
}

TEST_F(Engine, AMisfireNeverTakesMoreThanFourFifthsAndOnlyWithDamageOn) {
  car->status.slotDamage[19] = 1.0f;  // a dead electrical system swings the spark from 0.02 to 1
  // Both start outside the range a torque share can take, so the first tick replaces them.
  float lowest = 2.0f, highest = 0.0f;
  for (int32_t t = 0; t < 64; ++t) {
    // The clock moves on by one tick per sample, so that 64 ticks cover both a weak and a strong
    // moment of the spark.
    gRaceTicks = 5000 + t;
    At(3000, 1.0f);
    car->drive = tDriveTrainState{};
    PSimEngine_Torque(car.get());
    const float f = car->engine.torque / (Density() * Table(3000));
    lowest = std::min(lowest, f);
    highest = std::max(highest, f);
  }
  // A spark of 0.02 would leave 2 per cent of the torque; the cut stops at four fifths, so one
  // fifth remains.
  EXPECT_NEAR(lowest, 0.2f, 1e-4f);
  EXPECT_GT(highest, 0.9f);

  // The electrical slot stays fully damaged here, so the full torque comes from the damage mode
  // alone.
  gRaceDamageMode = 1;
  At(3000, 1.0f);
  PSimEngine_Torque(car.get());
  EXPECT_NEAR(car->engine.torque, Density() * Table(3000), 1e-3f);
}

TEST_F(Engine, NitrousAddsAtMostFourHundredHorsepowerUntilTheBottleIsEmpty) {
  P().nitrousFlow = 100.0f;  // would be 2500 hp
  P().nitrousCapacity = 1.0f;
  car->nitrousButton = 1;
  // In hp and lb ft, power is torque x rpm / 5252, so at this speed the two numbers are equal: 400
  // hp is 400 lb ft, or about 542 N m.
  At(5252, 1.0f);
  PSimEngine_Nitrous(car.get());
  EXPECT_NEAR(car->engine.torque, 400.0f * 1.3558f, 1e-2f) << "400 hp at 5252 rpm";
  EXPECT_EQ(car->nitrousOn, 1);
  // The bottle drains by the full flow although the power is capped at 400 hp: 100 x 0.00052 is
  // about 0.052 per call, so a capacity of 1 lasts about 20 calls.
  EXPECT_FLOAT_EQ(car->status.nitrousUsed, 100.0f * 0.00052083336f);
  EXPECT_EQ(gStatusWatch.lastCause, 6);

  struct Case {
    float used, blower;
    const char* why;
  } refused[] = {{1.0f, 0.0f, "the bottle is empty"}, {0.0f, 8.0f, "never with a blower"}};
  for (const Case& c : refused) {
    car->status.nitrousUsed = c.used;
    P().blowerMass = c.blower;
    // Cleared first, since the successful shot above left it at 1 and a refusal would otherwise
    // look like a success.
    car->nitrousOn = 0;
    At(5252, 1.0f);
    car->engine.torque = 0.0f;
    PSimEngine_Nitrous(car.get());
    EXPECT_EQ(car->engine.torque, 0.0f) << c.why;
    EXPECT_EQ(car->nitrousOn, 0) << c.why;
  }
}

TEST_F(Engine, EachOverRevLimitRaisesItsOwnCause) {
  struct Case {
    int32_t rpm, valveFloat;
    int32_t cause;
    float amount;
  } cases[] = {
      {7600, 7800, 7, 100.0f * 100.0f * 8e-8f},  // the block's limit, 7500
      {8100, 7800, 14, 48.0f * 48.0f * 8e-8f},   // the valves float above 8052 (after the block's cause)
      {9800, 11000, 9, 100.0f * 8e-8f},          // the rods hold 9700
  };
  for (const Case& c : cases) {
    P().valveFloatRpm = c.valveFloat;
    car->engine.rpm = c.rpm;
    PSimEngine_OverRev(car.get());
    EXPECT_EQ(gStatusWatch.lastCause, c.cause) << c.rpm;
    // The block and the valves charge the square of the excess, the rods the excess itself. At
    // 7600 rpm that is 100 x 100 x 8e-8 = 8e-4, at 9800 rpm 100 x 8e-8 = 8e-6.
    EXPECT_FLOAT_EQ(gStatusWatch.lastCauseAmount, c.amount) << c.rpm;
  }
  // Damage off: the cause damages nothing, but the over-rev still wears the engine.
  gRaceDamageMode = 2;
  // The cases above have already raised both counters, so they start again at zero for the single
  // call measured here.
  gStatusWatch.damageCalls = gStatusWatch.wearCalls = 0;
  car->engine.rpm = 7600;
  PSimEngine_OverRev(car.get());
  EXPECT_EQ(gStatusWatch.damageCalls, 0);
  EXPECT_EQ(gStatusWatch.wearCalls, 5);
}

// ---- Drive train ----

TEST_F(Engine, TheClutchClosesAtItsRateSlowerUnderLoadFasterWhenWorn) {
  struct Case {
    int32_t transType;
    float load, damage;
    int ticks;  // to close from open, the rate being 1/10
  } cases[] = {
      {0, 0.0f, 0.0f, 10},
      {0, 250.0f, 0.0f, 34},  // a manual under more than 200 N m: 0.3 x the rate
      {1, 250.0f, 0.0f, 10},  // an automatic's converter does not care
      {0, 0.0f, 0.6f, 6},     // a badly damaged gearbox snaps shut: 1.8 x
  };
  for (const Case& c : cases) {
    P().transType = c.transType;
    car->status.slotDamage[24] = c.damage;
    car->drive = tDriveTrainState{};
    car->drive.shaftSpeed = 30.0f;
    car->throttleOut = 1.0f;
    car->brakeOut = 0.0f;
    car->clutchOut = 0;
    int ticks = 0;
    // The limit of 100 ends the loop for a clutch that never closes, so the test fails on the
    // count instead of hanging.
    while (car->drive.clutch < 1.0f && ticks < 100) {
      // Set again before each call, so the load stays the same for the whole closing even if a
      // call changes it.
      car->drive.clutchLoad = c.load;
      PSimEngine_Clutch(car.get());
      ++ticks;
    }
    // A rate of 0.1 closes in 10 calls. Under load it is 0.03, and 1 / 0.03 = 33.3 takes 34; with
    // the worn gearbox it is 0.18, and 1 / 0.18 = 5.6 takes 6.
    EXPECT_EQ(ticks, c.ticks) << c.transType << " " << c.load << " " << c.damage;
    EXPECT_GE(car->drive.clutchCapacity, 1.0f);
  }
}

TEST_F(Engine, AStandingCarInGearCreepsThroughTheOpenClutch) {
  Engage(kGearFirst);
  struct Case {
    float shaft, clutchTorque;
  } cases[] = {{10.0f, 10.0f}, {24.9f, 10.0f}, {25.0f, 0.0f}};
  for (const Case& c : cases) {
    car->drive = tDriveTrainState{};
    // Clearing the drive state also cleared currentGear, so first has to be engaged again.
    Engage(kGearFirst);
    car->drive.shaftSpeed = c.shaft;
    // A negative engine torque shows that the 10 N m of creep does not come from the engine. The
    // creep ends at a shaft speed of exactly 25.
    car->engine.torque = -5.0f;
    PSimEngine_DriveTorque(car.get());
    EXPECT_EQ(car->drive.clutchTorque, c.clutchTorque) << c.shaft;
    EXPECT_NEAR(car->drive.outputTorque, c.clutchTorque * 0.95f * 3.5f, 1e-4f);
  }
}

TEST_F(Engine, NoDriveReachesTheWheelsInNeutralOrDuringAShift) {
  car->engine.torque = 300.0f;
  // The clutch is fully closed with its full capacity, so nothing but neutral, and later the shift
  // timer, can hold the torque back.
  car->drive.clutch = car->drive.clutchCapacity = 1.0f;
  Engage(kGearNeutral);
  PSimEngine_DriveTorque(car.get());
  EXPECT_EQ(car->drive.outputTorque, 0.0f);
  for (float t : car->drive.wheelTorque) EXPECT_EQ(t, 0.0f);

  car->gearReq = kGearFirst;
  PSimEngine_ApplyShiftSimple(car.get());
  EXPECT_EQ(car->drive.currentGear, kGearFirst);
  EXPECT_EQ(car->drive.shiftTimer, 8);
  EXPECT_EQ(gGearShifts.car, car.get());
  EXPECT_EQ(gGearShifts.up, 1);
  // Each call uses up one count of the timer, so eight calls give no drive and the ninth gives 300
  // x 0.95 x 3.5 = 997.5.
  for (int tick = 0; tick < 8; ++tick) {
    PSimEngine_DriveTorque(car.get());
    EXPECT_EQ(car->drive.outputTorque, 0.0f) << tick;
  }
  PSimEngine_DriveTorque(car.get());
  EXPECT_NEAR(car->drive.outputTorque, 300.0f * 0.95f * 3.5f, 1e-3f);
  EXPECT_NEAR(car->drive.wheelTorque[2], car->drive.outputTorque * 0.5f * 3.4f * 0.95f, 1e-2f);
  EXPECT_EQ(car->drive.wheelTorque[0], 0.0f) << "front wheels are not driven";
}

TEST_F(Engine, ReverseAtSpeedCostsDamageAndKeepsTheGear) {
  struct Case {
    int32_t transType;
    int from;
    uint8_t shown;
    float shaft;
    uint8_t expect;
    bool cause;
  } cases[] = {
      {0, kGearNeutral, 1, 40.0f, kGearReverse, false},
      {0, kGearNeutral, 1, 60.0f, kGearNeutral, true},
      {1, kGearNeutral, kSelectorN, 40.0f, kGearReverse, false},
      {1, kGearNeutral, kSelectorN, 60.0f, kGearNeutral, true},
      {1, kGearReverse, kSelectorR, 60.0f, kGearReverse, true},  // R to P at speed
  };
  for (const Case& c : cases) {
    P().transType = c.transType;
    Engage(c.from);
    car->gearShown = c.shown;
    car->drive.shaftSpeed = c.shaft;
    gStatusWatch.causeCalls = 0;
    // The call returns the gear to go to; a refusal returns the gear the car already has.
    EXPECT_EQ(PSimEngine_ShiftDown(car.get()), c.expect) << c.transType << " " << c.shaft;
    EXPECT_EQ(gStatusWatch.causeCalls, c.cause ? 1 : 0);
    if (c.cause) {
      EXPECT_EQ(gStatusWatch.lastCause, 10);
      // At 60 rad/s the amount is 1.2 squared, 1.44. At 40 it would be 0.64, but that speed is let
      // through and raises no cause.
      EXPECT_FLOAT_EQ(gStatusWatch.lastCauseAmount, (c.shaft * 0.02f) * (c.shaft * 0.02f));
    }
  }
  // Selecting reverse straight from a forward gear, and a gear that would over-rev.
  P().transType = 0;
  Engage(4);
  car->drive.shaftSpeed = 80.0f;
  EXPECT_EQ(PSimEngine_SelectGear(car.get(), 0), 4);
  EXPECT_EQ(gStatusWatch.lastCause, 10);
  car->drive.shaftSpeed = 200.0f;  // 200 x 3.5 rad/s in first is 6685 rpm
  EXPECT_EQ(PSimEngine_SelectGear(car.get(), kGearFirst), 4);
  // Index 5 has a ratio of 1.1, so 200 rad/s gives about 2100 rpm and the gear is granted.
  EXPECT_EQ(PSimEngine_SelectGear(car.get(), 5), 5);
  EXPECT_EQ(PSimEngine_SelectGear(car.get(), 40), 6) << "kept within the gearbox";
}

TEST_F(Engine, TheAutomaticSelectorWalksPRND21) {
  P().transType = 1;
  Engage(kGearNeutral);
  car->gearShown = kSelectorP;
  // D and 1 both start in first and 2 holds second, so the gear alone does not tell the position.
  // The last step repeats the end of the walk: there is nothing past 1.
  const uint8_t ups[] = {kGearReverse, kGearNeutral, kGearFirst, kGearFirst + 1, kGearFirst, kGearFirst};
  const uint8_t shown[] = {kSelectorR, kSelectorN, kSelectorD, kSelector2, kSelector1, kSelector1};
  for (int i = 0; i < 6; ++i) {
    // The loop never engages the returned gear, so the walk goes on from what the call itself
    // leaves behind, such as gearShown.
    EXPECT_EQ(PSimEngine_ShiftUp(car.get()), ups[i]) << i;
    EXPECT_EQ(car->gearShown, shown[i]) << i;
  }
}

TEST_F(Engine, TheComputerShiftsWithinTheGearboxAHundredCallsApart) {
  car->carFlags = kCarRacer | kCarPerson | kCarNetworkDriven;
  ASSERT_TRUE(Cars_IsAutoDriven(car.get()));
  Engage(kGearFirst);
  car->shiftDelay = 0;
  car->gearReq = kGearFirst;
  // Flat out: the shaft is always past the shift speed.
  std::vector<int> shifts;
  for (int call = 0; call < 1000; ++call) {
    car->drive.shaftSpeed = 5000.0f;
    PSimEngine_CpuShift(car.get());
    // CpuShift only files a request in gearReq. The test engages it at once, in place of the timed
    // shift, so that the next call sees the new gear.
    if (car->gearReq != car->drive.currentGear) {
      shifts.push_back(call);
      Engage(car->gearReq);
    }
    ASSERT_LE(car->drive.currentGear, 6) << "never above the top gear";
  }
  // From index 2 to index 6 there are four shifts, and at 100 calls apart they fit well within the
  // 1000.
  ASSERT_EQ(shifts.size(), 4u) << "first to fifth ... top";
  for (size_t i = 1; i < shifts.size(); ++i) EXPECT_GE(shifts[i] - shifts[i - 1], 100);
  // Then crawling: down to first and no further.
  for (int call = 0; call < 1000; ++call) {
    car->drive.shaftSpeed = 0.5f;
    PSimEngine_CpuShift(car.get());
    Engage(car->gearReq);
    ASSERT_GE(car->drive.currentGear, kGearFirst);
  }
  EXPECT_EQ(car->drive.currentGear, kGearFirst);
  // The player's own shifts are ignored while the computer shifts.
  EXPECT_EQ(PSimEngine_ShiftUp(car.get()), kGearFirst);
}

TEST_F(Engine, ThePlayersAutomaticShiftingOptionHandsTheGearsToTheComputer) {
  EXPECT_FALSE(Cars_IsAutoDriven(car.get()));
  gGameOptions.input.cpushift = static_cast<teCPUShift>(1);
  EXPECT_TRUE(Cars_IsAutoDriven(car.get()));
  car->carIndex = 3;
  EXPECT_FALSE(Cars_IsAutoDriven(car.get())) << "only the local player's car";
  for (uint32_t kind : {kCarComputer, kCarTraffic, kCarNetworkDriven}) {
    // The option is still on but does nothing for car 3, as the line above the loop shows, so the
    // flag alone must give the answer.
    car->carFlags = kind;
    EXPECT_TRUE(Cars_IsAutoDriven(car.get())) << kind;
  }
}

TEST(DisplayGear, MapsSelectorPositionsAndGears) {
  const int32_t automatic[] = {1, 0, 1, 4, 3, 2};
  for (int32_t pos = 0; pos < 6; ++pos) EXPECT_EQ(PSimEngine_DisplayGear(1, pos), automatic[pos]) << pos;
  for (int32_t gear = 0; gear < 8; ++gear) EXPECT_EQ(PSimEngine_DisplayGear(0, gear), gear);
  // 6 is past the automatic's six positions but a valid manual gear, hence the condition below.
  // The other values are invalid for both kinds and fall back to 1.
  for (int32_t odd : {-1, 6, 8, 255}) {
    EXPECT_EQ(PSimEngine_DisplayGear(1, odd), 1) << odd;
    if (odd > 7 || odd < 0) {
      EXPECT_EQ(PSimEngine_DisplayGear(0, odd), 1) << odd;
    }
  }
}

TEST(TorqueTable, InterpolatesAndEndsAtTwelveThousand) {
  tCarParams p{};
  for (int k = 0; k < 25; ++k) p.torqueCurve[k] = 100.0f + 10.0f * static_cast<float>(k);
  p.torqueCurve[3] = 900.0f;  // 1500 rpm: not among the entries the maximum reads
  // 750 rpm lies halfway between entry 1 (110) and entry 2 (120). Past the last entry, 340 at
  // 12000 rpm, the torque stays level.
  EXPECT_FLOAT_EQ(PSimEngine_TorqueAt(&p, 750.0f), 115.0f);
  EXPECT_FLOAT_EQ(PSimEngine_TorqueAt(&p, 12000.0f), 340.0f);
  EXPECT_FLOAT_EQ(PSimEngine_TorqueAt(&p, 15000.0f), 340.0f);
  EXPECT_FLOAT_EQ(PSimEngine_TableMaxTorque(p.torqueCurve), 340.0f);
}

// ---- The start ----

class EngineStart : public Engine {
 protected:
  // The rpm of a computer racer, tick by tick, from the grid to its ready time.
  std::vector<int32_t> PreStartTrace(Cars_tCar* c) {
    std::vector<int32_t> rpm;
    c->throttleOut = 1.0f;  // its driver holds the throttle down on the grid
    // The loop counts with the global race clock itself, two ticks at a time, which gives 480
    // samples. It leaves the clock at 960, still before the start at 1024.
    for (gRaceTicks = 0; gRaceTicks < 960; gRaceTicks += 2) {
      PSimEngine_Step(c);
      rpm.push_back(c->engine.rpm);
    }
    return rpm;
  }
};

TEST_F(EngineStart, ComputerRacersBlipFromTheRaceSeedAlone) {
  auto a = MakeCar(2, kCarRacer | kCarComputer);
  FastRand_Seed(1234);
  const auto first = PreStartTrace(a.get());
  FastRand_Seed(1234);
  // The first trace left the engine running, so both the seed and the engine must go back before
  // the second can match it.
  PSimEngine_Reset(a.get());
  const auto again = PreStartTrace(a.get());
  EXPECT_EQ(first, again);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 1300) << "the engine is blipped";
  EXPECT_EQ(first.front(), 0) << "off before tick 10";
  FastRand_Seed(99);
  PSimEngine_Reset(a.get());
  EXPECT_NE(PreStartTrace(a.get()), first) << "another race, another blip";
}

TEST_F(EngineStart, CarsBeyondTheEighthReuseTheStartOffsets) {
  // Car 9 starts its engine sequence as car 1 does, car 11 as car 3.
  for (auto [late, early] : {std::pair{9, 1}, std::pair{11, 3}}) {
    auto a = MakeCar(late, kCarRacer | kCarComputer);
    auto b = MakeCar(early, kCarRacer | kCarComputer);
    // Seeding before each trace leaves the car index as the one difference between the two cars; 9
    // and 11 are 1 and 3 plus eight.
    FastRand_Seed(7);
    const auto ta = PreStartTrace(a.get());
    FastRand_Seed(7);
    const auto tb = PreStartTrace(b.get());
    EXPECT_EQ(ta, tb) << late;
  }
}

}  // namespace
