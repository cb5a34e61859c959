// The driver controllers: the choice among the nine columns and its ties, following a car ahead,
// coasting, the skill and surface scales of the target speed, the table's controllers by the car's
// kind, the race-run reset and the turn-round flags.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cars/aislice.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "shell/gmesetup.h"
#include "track/bworld.h"
#include "track/cars.h"
#include "track/frdwrite.h"
#include "track/interim.h"

namespace {

class Drivers : public ::testing::Test {
 protected:
  void SetUp() override {
    GmeSetup_Reset();
    gRaceCars = {};
    Driver_ClearTable();
    slot_.skill = 6;  // skill factor 1.0
    slot_.style = 1;
    slot_.temper = 2;
  }
  void TearDown() override {
    for (auto& c : cars_) Driver_Destroy(c.get());
    gRaceCars = {};
    AiSlice_Free();
    BWorld_FreeTrack();
  }

  // A computer racer registered in the car table, on slice 10 of whatever track is loaded.
  Cars_tCar* AddCar(uint32_t flags = kCarRacer | kCarComputer) {
    auto car = std::make_unique<Cars_tCar>();
    car->carIndex = gRaceCars.count;
    car->humanIndex = -1;
    car->carFlags = flags;
    car->playerSlot = &slot_;
    car->roadSlice = 10;
    car->consts.topSpeed = 100.0f;
    car->body.halfExtents = {1.0f, 0.7f, 2.2f};
    car->body.active = 1;
    gRaceCars.cars[gRaceCars.count++] = car.get();
    cars_.push_back(std::move(car));
    return cars_.back().get();
  }

  tPlayerSlot slot_;
  std::vector<std::unique_ptr<Cars_tCar>> cars_;
};

TEST_F(Drivers, TiesKeepTheCentreThenTheRightThenTheNearerLeft) {
  struct Case {
    std::vector<std::pair<int, int>> totals;  // column, points
    int best;
  } cases[] = {
      {{}, 4},                       // all level: the centre
      {{{5, 3}, {3, 3}}, 5},         // 5 before 3
      {{{3, 4}, {5, 3}}, 3},         // strictly greater wins from the left
      {{{8, 2}, {0, 2}}, 8},         // the whole right side before the left
      {{{2, 1}, {1, 1}, {0, 1}}, 2}, // on the left the nearer
      {{{4, -5}, {6, -5}}, 5},       // losing points in the centre: 5 is the first level one
      {{{0, 1}}, 0},
  };
  Cars_tCar* car = AddCar();
  AiRacer d(car);
  d.Reset();
  for (const Case& c : cases) {
    d.AiDriver::Evaluate();  // the columns cleared, no evaluator run
    for (auto [column, points] : c.totals) d.columns[column][column % 10] = points;
    d.ChooseAndAim();
    EXPECT_EQ(d.bestColumn, c.best) << c.best;
    // The lateral target is the chosen column's metre, its middle, from the centre line.
    EXPECT_EQ(car->targetOffset, static_cast<float>(d.refCell + c.best - 32) + 0.5f);
  }
  // Under the mirror the same choice gives the other side.
  car->aiFlags = kAiAgainstRace;  // travelling against the track: T and M hold
  d.AiDriver::Evaluate();
  d.ChooseAndAim();
  EXPECT_EQ(car->targetOffset, -0.5f);
}

TEST_F(Drivers, FollowingAtGapOneTakesTheLeadersSignedSpeedExactly) {
  Cars_tCar* car = AddCar();
  Cars_tCar* lead = AddCar();
  car->roadSpeedAbs = car->signedSpeed = 25.0f;
  lead->signedSpeed = 17.3125f;
  lead->roadSpeedAbs = 17.3125f;
  struct Case {
    int mood, gap;
    float target;
  } cases[] = {
      {3, 1, 17.3125f},               // gap 1 copies the leader
      {1, 1, 0.9f * 17.3125f},        // a timid mood keeps a tenth back within two slices
      {2, 2, 0.9f * 17.3125f},
      {3, 3, 0.0f},                   // further back: it closes in by its mood (below)
  };
  for (const Case& c : cases) {
    AiRacer d(car);
    d.Reset();
    d.mood = c.mood;
    d.aheadCar[4] = lead;
    d.aheadGap[4] = c.gap;
    d.ComputeTargetSpeed();
    if (c.target != 0.0f) {
      EXPECT_EQ(car->targetSpeed, c.target) << c.mood << " " << c.gap;
    } else {
      EXPECT_LE(car->targetSpeed, 0.0f) << "no lane data: the road's speed is 0";
    }
  }
  // Going the other way, the leader is not followed.
  lead->signedSpeed = -17.3125f;
  AiRacer d(car);
  d.Reset();
  d.mood = 3;
  d.aheadCar[4] = lead;
  d.aheadGap[4] = 1;
  d.ComputeTargetSpeed();
  EXPECT_EQ(car->targetSpeed, 0.0f);
}

TEST_F(Drivers, ACoastSliceKeepsTheSpeedOnlyAboveTheThreshold) {
  tFlatTrack t;
  t.ring = true;
  t.slices = 96;
  ASSERT_TRUE(Track_MakeFlat(t));
  std::vector<AiSlice_tInfo> table(96);
  for (AiSlice_tInfo& r : table) {
    AiSlice_ParseCells("P8U24", r.right);
    AiSlice_ParseCells("P8U24", r.left);
    r.speed[0] = 30;
    r.speed[1] = 20;
    r.flags = kAiSliceFCoast;
  }
  AiSlice_SetTable(table, {});
  Cars_tCar* car = AddCar();
  AiRacer d(car);
  d.Reset();
  const float s = 0.999f;  // grip 1, dry asphalt, skill factor 1
  struct Case {
    float speed, wanted;
  } cases[] = {{15.7f, 15.7f * s}, {15.64605f, 30.0f * s}, {10.0f, 30.0f * s}};
  for (const Case& c : cases) {
    car->roadSpeedAbs = c.speed;
    d.ComputeTargetSpeed();
    EXPECT_FLOAT_EQ(d.wantedSpeed, c.wanted) << c.speed;
    EXPECT_FLOAT_EQ(car->targetSpeed, c.wanted) << c.speed;
  }
  // The skill, the handicap and the road's surface scale the target; wet roads more.
  slot_.skill = 0;
  car->roadSpeedAbs = 10.0f;
  GmeSetup_Set32(kRsHandicapRace, 2u << (3 * car->carIndex));
  car->body.surfaceKind = 8;
  car->body.wetness = 1;
  d.ComputeTargetSpeed();
  const float grip = 0.6f * 0.87f * 0.999f;
  EXPECT_FLOAT_EQ(car->throttleScale, 0.82f * (1.0f - 0.006f) * grip);
  EXPECT_FLOAT_EQ(d.tableSpeed, 30.0f * grip);
  // A race run backward drives the B speeds to a negative target; a car against the race drives
  // a fixed speed, negated twice in a backward race.
  car->body.surfaceKind = 0;
  car->body.wetness = 0;
  slot_.skill = 6;
  GmeSetup_Set32(kRsHandicapRace, 0);
  car->aiFlags = kCarReversed;
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, -20.0f * s);
  car->aiFlags = kCarReversed | kAiAgainstRace;
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, 22.3515f * s);
}

TEST_F(Drivers, TheTableGivesRacersTheirKindAndTheResetPreparesEveryCar) {
  Cars_tCar* racer = AddCar();
  Cars_tCar* human = AddCar(kCarRacer | kCarPerson | kCarComputer);
  human->humanIndex = 0;
  Cars_tCar* traffic = AddCar(kCarTraffic | kCarComputer);
  for (auto& c : cars_) Driver_Create(c.get());
  EXPECT_NE(dynamic_cast<AiRacer*>(Driver_Get(racer)), nullptr);
  EXPECT_NE(dynamic_cast<AiRacer*>(Driver_Get(human)), nullptr);
  EXPECT_NE(dynamic_cast<AiTrafficCar*>(Driver_Get(traffic)), nullptr);
  Driver_Destroy(racer);
  EXPECT_EQ(Driver_Get(racer), nullptr);
  GmeSetup_Set32(kRsRaceType, kRaceDrag);
  Driver_Create(racer);
  EXPECT_NE(dynamic_cast<AiDragRacer*>(Driver_Get(racer)), nullptr);

  GmeSetup_Set32(kRsBackward, 1);
  GmeSetup_Set32(kRsRain, 1);
  racer->throttleScale = 0.2f;
  racer->reversing = 1;
  racer->targetSpeed = 9.0f;
  racer->aiFlags = kAiTimedReverse | kCarFinished;
  Driver_ResetAll();
  EXPECT_EQ(racer->throttleScale, 1.0f);
  EXPECT_EQ(racer->reversing, 0);
  EXPECT_EQ(racer->targetSpeed, 0.0f);
  EXPECT_EQ(racer->aiFlags, static_cast<uint32_t>(kCarReversed));
  EXPECT_EQ(racer->lightMode, 1);
  EXPECT_EQ(human->carFlags & kCarComputer, 0u) << "the local player drives its own car";
  EXPECT_EQ(racer->carFlags & kCarComputer, static_cast<uint32_t>(kCarComputer));
  EXPECT_EQ(Driver_Get(racer)->refCell, 28);
  // The parameters from the slot's skill and style.
  slot_.skill = 1;
  slot_.style = 0;
  Driver_ResetAll();
  EXPECT_EQ(racer->aiParam0, 0.45f);
  EXPECT_EQ(racer->aiParam1, 1.1f);
  EXPECT_EQ(racer->aiParam2, 0.9f);
  EXPECT_EQ(racer->aiParam4, 0.96f);
  EXPECT_EQ(racer->aimAhead, 1);
  EXPECT_EQ(traffic->aiParam0, 0.15f);
  EXPECT_EQ(traffic->aimAhead, 0);

  AiDriver_FlipDirection(racer);
  EXPECT_EQ(racer->aiFlags, static_cast<uint32_t>(kAiFlipped));
  AiDriver_FlipDirection(racer);
  EXPECT_EQ(racer->aiFlags, static_cast<uint32_t>(kCarReversed));
}

TEST_F(Drivers, ASingleCarKeepsItsNeighbourArraysAndTheGainsFollowTheSpeed) {
  Cars_tCar* car = AddCar();
  AiRacer d(car);
  d.Reset();
  d.aheadGap[0] = 77;
  d.ScanNeighbours();
  EXPECT_EQ(d.aheadGap[0], 77);
  Cars_tCar* other = AddCar();
  other->roadSlice = 500;  // far away
  d.ScanNeighbours();
  EXPECT_NE(d.aheadGap[0], 77);
  EXPECT_EQ(d.aheadCar[0], nullptr);

  car->roadSpeedAbs = 20.0f;
  car->steerError = 0.01f;
  car->targetSpeed = 22.0f;
  d.SetGains();
  EXPECT_FLOAT_EQ(car->steerGain, 6.0f / 20.0f);
  EXPECT_FLOAT_EQ(car->speedGain, 12.0f / 20.0f);
  car->steerError = 0.1f;  // a large error keeps the slow steering gain
  car->targetSpeed = 30.0f;  // far from the target: the speed gain softens
  d.SetGains();
  EXPECT_FLOAT_EQ(car->steerGain, 1.0f / 32.0f);
  EXPECT_FLOAT_EQ(car->speedGain, 12.0f / 20.0f * 4.4703f / 10.0f);
}

}  // namespace
