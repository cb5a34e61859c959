// The control mapping: the ramps of throttle, brake and steering, the player's rate settings, the
// race's start and finish overrides, the outputs and the steering's speed factor.
#include <gtest/gtest.h>

#include <cstring>

#include "cars/cars.h"
#include "physics/psimcontrol.h"
#include "physics/psimpart.h"
#include "race/cardata.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/gmesetup.h"

namespace {

constexpr int32_t kOwnIndex = 0;
constexpr int32_t kOtherIndex = 5;

// A race under the base rules, past its start (tick 1024); the player drives car 0. The car
// stands in neutral, a manual gearbox with a steering rate of 16 and a centring rate of 24.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    gRaceCars = {};
    RaceRules_Install();
    RaceRulesCreate();
    ASSERT_NE(gRaceRules, nullptr);
    gRaceTicks = 5000;
    Replay_SetPlaybackState(0);
    GmeSetup_Set32(kRsOwnCar, kOwnIndex);
    const uint32_t tuning[4] = {64, 128, 128, 256};
    std::memcpy(gGameOptions.input.tuning, tuning, sizeof tuning);
    gGameOptions.input.cpushift = teCPUShift{};
    params_.chassisVal24 = 16.0f;
    params_.chassisVal25 = 24.0f;
    params_.transType = 0;
    car_.params = &params_;
    car_.carIndex = kOtherIndex;
    car_.gear = car_.gearReq = 1;
  }
  void TearDown() override { RaceRulesDestroy(); }

  // Rules that centre a stopped car's steering instead of pulling its handbrake.
  // Trivially destructible, like every rules class, so the rules' own teardown frees it.
  struct CentringRules final : RaceRules {
    int32_t Query(int32_t id, Cars_tCar* car) override { return id == kRqDragStrip ? 1 : RaceRules::Query(id, car); }
  };
  void UseCentringRules() {
    RaceRulesDestroy();
    RaceRules_Install();
    gRaceRules = new CentringRules;
  }

  Cars_tCar car_{};
  tCarParams params_{};
};

TEST_F(Controls, ThrottleClosesLargeGapsAtTheRateAndSmallOnesByHalves) {
  struct Case {
    int32_t index;
    uint32_t speed;
    uint8_t from, to, after;
  } cases[] = {
      {kOtherIndex, 128, 0, 1, 1},      // one above: exactly one
      {kOtherIndex, 128, 0, 40, 8},     // far above: the full rate, 8
      {kOtherIndex, 128, 0, 10, 4},     // close: half the rate
      {kOtherIndex, 128, 0, 3, 1},      // closer: half the gap
      {kOtherIndex, 128, 100, 99, 99},  // one below
      {kOtherIndex, 128, 100, 98, 99},
      {kOtherIndex, 128, 100, 90, 95},
      {kOtherIndex, 128, 100, 50, 84},  // far below: the release rate, 16
      {kOtherIndex, 0, 0, 40, 8},       // the player's setting is not another car's
      {kOwnIndex, 255, 0, 40, 12},      // the player's quickest: 8 x 1.5 rounded
      {kOwnIndex, 255, 200, 0, 176},    // ... and 16 x 1.5 down
      {kOwnIndex, 0, 0, 40, 4},         // the slowest: half
  };
  for (const Case& c : cases) {
    car_.carIndex = c.index;
    gGameOptions.input.tuning[kTuneThrottle] = c.speed;
    car_.throttleRamp = 1;
    car_.throttle = c.from;
    car_.throttleReq = c.to;
    PSimControl_Update(&car_);
    EXPECT_EQ(car_.throttle, c.after) << int(c.from) << " -> " << int(c.to) << " car " << c.index;
  }
  // Without the ramp (an analogue pedal) the throttle is the request.
  car_.throttleRamp = 0;
  car_.throttle = 0;
  car_.throttleReq = 200;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.throttle, 200);
  EXPECT_FLOAT_EQ(car_.throttleOut, 200.0f / 255.0f);
}

TEST_F(Controls, BrakeClimbsAtItsRateToTheLimitAndLetsGoAtOnce) {
  car_.brakeRamp = 1;
  car_.brakeReq = 255;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.brake, 10);
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.brake, 20);
  car_.brakeReq = 0;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.brake, 0) << "released in one update";
  EXPECT_EQ(car_.brakeOut, 0.0f);

  // The player's car: the brake speed scales the rate, the brake limit caps the pedal.
  car_.carIndex = kOwnIndex;
  gGameOptions.input.tuning[kTuneBrake] = 255;
  gGameOptions.input.tuning[kTuneBrakeLimit] = 100;
  car_.brakeReq = 255;
  int last = 0;
  for (int i = 0; i < 20; ++i) {
    PSimControl_Update(&car_);
    EXPECT_LE(car_.brake - last, 15);
    last = car_.brake;
  }
  EXPECT_EQ(car_.brake, 100);
  // It never passes the request either.
  car_.brakeReq = 40;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.brake, 40);
}

TEST_F(Controls, BrakeOutputIsShapedSoHalfThePedalBrakesLess) {
  struct Case {
    uint8_t brake;
    float out;
  } cases[] = {{0, 0.0f}, {127, 0.3733f}, {255, 1.0f}, {64, 0.1570f}};
  for (const Case& c : cases) {
    car_.brakeReq = c.brake;
    PSimControl_Update(&car_);
    EXPECT_NEAR(car_.brakeOut, c.out, 5e-4f) << int(c.brake);
  }
}

TEST_F(Controls, SteeringWithoutTheRampMovesByAtMost32) {
  car_.steerReq = 100;
  const int32_t expected[] = {32, 64, 96, 100, 100};
  for (int32_t e : expected) {
    PSimControl_Update(&car_);
    EXPECT_EQ(car_.steerPos, e);
  }
  EXPECT_FLOAT_EQ(car_.steerOut, 100.0f / 127.0f);
  car_.steerReq = -127;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, 68) << "no snap to the centre without the ramp";
}

TEST_F(Controls, RampedSteeringSlowsAsTheWheelTurnsFurther) {
  car_.steerRamp = 1;
  car_.steerReq = 127;
  // Rate 16: doubled up to 32, itself to 64, halved to 96, quartered beyond.
  const int32_t expected[] = {32, 64, 80, 88, 96, 104, 108, 112};
  for (int32_t e : expected) {
    PSimControl_Update(&car_);
    EXPECT_EQ(car_.steerPos, e);
  }
  // A reversed request starts from the centre.
  car_.steerReq = -60;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, 0);
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, -32);
  // Let go: the centring rate, 24.
  car_.steerPos = -50;
  car_.steerReq = 0;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, -26);
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, -2);
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, 0);

  // The player's steering speed (default 64: three quarters) scales both rates; the car's rate
  // rounds half to even first (12.5 -> 12 -> 9).
  car_.carIndex = kOwnIndex;
  params_.chassisVal24 = 12.5f;
  car_.steerReq = 127;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.steerPos, 18);
}

TEST_F(Controls, ThePlayersRatesScaleHalfToOneAndAHalfAndNeverReachZero) {
  struct Case {
    int32_t index, base, setting, rate;
  } cases[] = {
      {kOtherIndex, 0, 255, 0},  {kOtherIndex, 8, 0, 8},  {kOwnIndex, 8, 128, 8},  {kOwnIndex, 8, 64, 6},
      {kOwnIndex, 8, 255, 12},   {kOwnIndex, 8, 100000, 12}, {kOwnIndex, 8, -5, 4}, {kOwnIndex, 1, 0, 1},
      {kOwnIndex, 5, 0, 2},      {kOwnIndex, 7, 0, 4},  // 2.5 and 3.5 round to the even neighbour
  };
  for (const Case& c : cases) {
    car_.carIndex = c.index;
    EXPECT_EQ(PSimControl_ScaleRate(&car_, c.base, c.setting), c.rate) << c.index << " " << c.base << " " << c.setting;
  }
}

TEST_F(Controls, BeforeTheStartTheBrakeIsFullWhateverTheDriverAsks) {
  gRaceTicks = 100;
  car_.throttleReq = 255;
  car_.brakeReq = 0;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.brake, 255);
  EXPECT_EQ(car_.brakeOut, 1.0f);
  EXPECT_EQ(car_.throttle, 255) << "the engine may be revved on the line";
}

TEST_F(Controls, AFinishedOrParkedCarStopsInNeutral) {
  for (int rules = 0; rules < 2; ++rules) {
    for (int parked = 0; parked < 2; ++parked) {
      SCOPED_TRACE(testing::Message() << "centring rules " << rules << " parked " << parked);
      if (rules) UseCentringRules();
      Cars_tCar car{};
      car.params = &params_;
      car.carIndex = kOtherIndex;
      car.gear = car.gearReq = 3;
      car.throttle = car.throttleReq = 200;
      car.steerReq = car.steerPos = 40;
      car.controlHold = 1;
      car.parked = static_cast<uint8_t>(parked);
      car.raceData.finishState = parked ? kFinishRacing : kFinishDone;
      PSimControl_Update(&car);
      EXPECT_EQ(car.throttle, 0);
      EXPECT_EQ(car.throttleReq, 0);
      EXPECT_EQ(car.throttleOut, 0.0f);
      EXPECT_EQ(car.gear, 1);
      EXPECT_EQ(car.gearReq, 1);
      EXPECT_EQ(car.controlHold, 0);
      EXPECT_EQ(car.brake, 192);
      EXPECT_EQ(car.handbrake, rules ? 0 : 1);
      EXPECT_EQ(car.steerPos, rules ? 0 : 40);
      EXPECT_EQ(car.steerReq, rules ? 0 : 40);
    }
  }
}

TEST_F(Controls, AFallingThrottleIsFlaggedForTheEngine) {
  car_.engineFlags = 0x1;
  car_.throttleReq = 200;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.engineFlags & kEngineThrottleFell, 0u);
  car_.throttleReq = 100;
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.engineFlags & kEngineThrottleFell, kEngineThrottleFell);
  EXPECT_EQ(car_.engineFlags & 0x1, 0x1u) << "other engine flags are kept";
  PSimControl_Update(&car_);
  EXPECT_EQ(car_.engineFlags & kEngineThrottleFell, 0u) << "a steady throttle clears it";
}

TEST(SteerFactor, FullAtAStandstillSquaredFromAbout45MetresASecond) {
  struct Case {
    int32_t pos;
    float speed, factor;
  } cases[] = {
      {127, 0.0f, 1.0f},        {64, 0.0f, 64.0f / 127.0f},  {-64, 0.0f, -64.0f / 127.0f},
      {64, 44.7f, 0.25395f},    {64, 80.0f, 0.25395f},       {-64, -60.0f, -0.25395f},
      {64, 22.35f, 0.37895f},   {0, 30.0f, 0.0f},            {127, 44.7f, 1.0f},
  };
  for (const Case& c : cases) {
    Cars_tCar car{};
    car.steerPos = c.pos;
    car.localVel.z = c.speed;
    EXPECT_NEAR(PSimControl_SteerFactor(&car), c.factor, 2e-4f) << c.pos << " at " << c.speed;
  }
}

}  // namespace
