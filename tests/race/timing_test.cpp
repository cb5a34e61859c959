// Race timing and standings: the time accessors, the standings order, the statistics and the
// performance measurements.
#include "race/timing.h"

#include "race/harness.h"

namespace racetest {
namespace {

class Timing : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    SetCars(4);
    for (int i = 0; i < 4; ++i) cars_[i].carFlags = kCarRacer | kCarPerson;
    Rules(15);  // every car starts at 1024
  }
  void TearDown() override {
    RaceRulesDestroy();
    RaceHarness::TearDown();
  }
  static void Rules(int32_t raceType) {
    GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(raceType));
    RaceRules_Install();
    RaceRulesCreate();
  }
  // One 64 Hz step of a car at a speed (m/s, straight ahead).
  void Step(Cars_tCar& car, float speed) {
    car.speed = speed;
    car.body.velocity = {0.0f, 0.0f, speed};
    Race_UpdateCarStats(&car);
    ++gRaceTicks;
  }
  std::vector<int> Positions() const {
    std::vector<int> p;
    for (int i = 0; i < gRaceCars.count; ++i) p.push_back(cars_[i].raceData.position);
    return p;
  }
};

TEST_F(Timing, TheStandingsOrderFinishersByTimeAndTheRestByProgress) {
  cars_[0].raceData.progress = 500;
  cars_[1].raceData.progress = 900;
  cars_[2].raceData.progress = 900;  // equal progress: the earlier change leads
  cars_[1].raceData.progressTime = 300;
  cars_[2].raceData.progressTime = 200;
  cars_[3].raceData.finishState = kFinishDone;  // a finisher leads whatever its progress
  cars_[3].raceData.lapMark = 9000;
  Race_UpdateStandings();
  EXPECT_EQ(Positions(), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(Race_GetLeader(), &cars_[3]);
  EXPECT_EQ(Race_GetRankedCount(), 4);
  EXPECT_EQ(Race_GetCarAhead(1), nullptr);
  EXPECT_EQ(Race_GetCarAhead(2), &cars_[3]);
  EXPECT_EQ(Race_GetCarAhead(4), &cars_[1]);
  EXPECT_EQ(Race_GetCarAhead(5), nullptr);
  EXPECT_EQ(Race_GetPosition(&cars_[0]), 4);
}

TEST_F(Timing, TiesPutTheCarComparedSecondFirst) {
  // Two finishers with equal times, and two racers with equal progress at the same tick: in each
  // pair the car later in the table is compared second and placed first.
  for (int i : {0, 1}) {
    cars_[i].raceData.finishState = kFinishDone;
    cars_[i].raceData.lapMark = 4000;
  }
  for (int i : {2, 3}) {
    cars_[i].raceData.progress = 700;
    cars_[i].raceData.progressTime = 100;
  }
  Race_UpdateStandings();
  EXPECT_EQ(Positions(), (std::vector<int>{2, 1, 4, 3}));
  cars_[0].raceData.lapMark = 3999;
  Race_UpdateStandings();
  EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(Timing, FouledExcludedAndLeftCarsAreNotRanked) {
  cars_[0].raceData.foulFlags = kFoulJumpStart;
  cars_[1].carFlags |= kCarNoStandings;
  cars_[2].raceData.finishState = 4;
  cars_[3].raceData.progress = 1;
  for (auto& car : cars_) car.raceData.position = 9;
  Race_UpdateStandings();
  EXPECT_EQ(Positions(), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(Race_GetRankedCount(), 1);
  Race_ResetStandings();
  EXPECT_EQ(Race_GetRankedCount(), 0);
  EXPECT_EQ(Race_GetLeader(), nullptr);
}

TEST_F(Timing, RaceAndLapTimes) {
  Cars_tCar& car = cars_[0];
  Race_ResetTiming();
  EXPECT_EQ(car.raceData.lapMark, 1024) << "the lap mark starts at the car's start time";
  gRaceTicks = 1000;
  EXPECT_EQ(Race_GetRaceTime(&car), 0) << "before the start";
  EXPECT_EQ(Race_GetCurrentLapTime(&car), 0);
  gRaceTicks = 1024 + 640;
  EXPECT_EQ(Race_GetRaceTime(&car), 640);
  car.raceData.lapMark = 1024 + 600;
  EXPECT_EQ(Race_GetCurrentLapTime(&car), 40);
  car.raceData.lapMark = 600;
  EXPECT_EQ(Race_GetLastLapTime(&car), 0) << "no lap recorded";
  car.raceData.lapIndex = 2;
  car.raceData.lapTimes[1] = 250;
  EXPECT_EQ(Race_GetLastLapTime(&car), 250);
  car.raceData.finishState = kFinishDone;
  EXPECT_EQ(Race_GetRaceTime(&car), 600) << "a finisher's race time is its lap mark";
  EXPECT_EQ(Race_GetCurrentLapTime(&car), 250);
  EXPECT_EQ(Race_GetFinalTime(&car.raceData), 600);
  car.raceData.lapIndex = 1000;  // a block from another machine: still inside the table
  car.raceData.lapTimes[7] = 77;
  EXPECT_EQ(Race_GetLastLapTime(&car), 77);
  EXPECT_EQ(Race_GetRaceTime(nullptr), 0);
  EXPECT_EQ(Race_CarHasFinished(&car), 1);
  for (int32_t state : {0, 2}) {
    car.raceData.finishState = state;
    EXPECT_EQ(Race_CarHasFinished(&car), 0) << state;
  }
}

TEST_F(Timing, ADragCarWithAHandicapStartsAtItsHandicap) {
  Rules(kRaceDrag);
  gRaceTicks = 10;
  gRaceRules->CarStaged(&cars_[0]);
  gRaceRules->CarStaged(&cars_[1]);  // the cars count as started from 138 on
  Cars_tCar& car = cars_[0];
  car.raceData.handicap = 32;
  car.raceData.startTime = 500;
  gRaceTicks = 500;
  EXPECT_EQ(Race_GetRaceTime(&car), 32);
  gRaceTicks = 564;
  EXPECT_EQ(Race_GetRaceTime(&car), 96);
  gRaceTicks = 400;
  car.raceData.handicap = 0;
  EXPECT_EQ(Race_GetRaceTime(&car), 0) << "never below 0 before the car's own green";

  car.raceData.finishState = kFinishDone;
  Race_SetFinalTime(&car.raceData, 1300);
  EXPECT_EQ(car.raceData.finishTime, 1300);
  EXPECT_EQ(Race_GetFinalTime(&car.raceData), 1300);
  car.raceData.handicap = 32;
  EXPECT_EQ(Race_GetResultTime(&car.raceData), 1300 + 32 - 500);
  Race_SetDragServerTimes(&car.raceData, 1400, 700);
  EXPECT_EQ(car.raceData.lineTime, 700);
  EXPECT_EQ(car.raceData.reaction, 200);
}

TEST_F(Timing, ASlowerSecondRunKeepsTheBetterTimes) {
  Cars_tCar& car = cars_[0];
  car.measureRuns = 1;
  auto run = [&](float accel, int steps) {
    Step(car, 0.0f);  // standing still starts a run
    for (int i = 1; i <= steps; ++i) Step(car, accel * static_cast<float>(i) / 64.0f);
  };
  run(10.0f, 600);  // 10 m/s²: 60 mph after 2.68 s, an eighth mile after 6.3 s
  const int32_t first = car.raceData.to60mph;
  EXPECT_GT(first, 160);
  EXPECT_LT(first, 180);
  EXPECT_GT(car.raceData.eighthMile, 0);
  EXPECT_NEAR(car.raceData.speedEighth, 63.4375f, 0.01f);  // step 406 of 10 m/s² / 64
  run(5.0f, 800);  // half the pace
  EXPECT_EQ(car.raceData.to60mph, -first) << "the earlier, better run stays as the best";
  run(20.0f, 400);  // a faster run replaces it
  EXPECT_GT(car.raceData.to60mph, 0);
  EXPECT_LT(car.raceData.to60mph, first);
  Step(car, 0.0f);
  EXPECT_LT(car.raceData.to60mph, 0) << "a stop turns this run's times into the best of earlier runs";
  EXPECT_EQ(car.raceData.runDistance, 0.0f);

  // Computer cars and finished cars are not timed.
  Race_ClearCarData(&car.raceData);
  car.carFlags |= kCarComputer;
  run(10.0f, 400);
  EXPECT_EQ(car.raceData.to60mph, 0);
  car.carFlags &= ~kCarComputer;
  car.raceData.finishState = kFinishDone;
  run(10.0f, 400);
  EXPECT_EQ(car.raceData.to60mph, 0);
}

TEST_F(Timing, BrakingTestsMeasureTheStoppingDistanceInFeet) {
  Cars_tCar& car = cars_[0];
  car.measureRuns = 1;
  car.brakeTests = 1;
  Step(car, 0.0f);
  Step(car, 30.0f);  // above 60 mph and 100 km/h
  // Braking at 8 m/s² from 30 m/s down to 1 m/s.
  float v = 30.0f;
  while (v > 1.0f) {
    v -= 8.0f / 64.0f;
    Step(car, v);
  }
  const Race_tBrakingPair& low = car.raceData.braking[0];
  EXPECT_EQ(low.state[0], 0);
  // From 26.82 m/s to about 1.5 m/s: (26.82² - 1.5²) / 16 m, in feet.
  EXPECT_NEAR(low.result[0], (26.8218f * 26.8218f - 1.5f * 1.5f) / 16.0f * kFeetPerMetre, 3.0f);
  EXPECT_NEAR(low.result[1], (27.778f * 27.778f - 1.5f * 1.5f) / 16.0f * kFeetPerMetre, 3.0f);
  EXPECT_EQ(car.raceData.braking[1].result[0], 0.0f) << "100 mph was never reached";

  // A longer stop later does not replace the shorter one.
  const float best = low.result[0];
  Step(car, 30.0f);
  for (v = 30.0f; v > 1.0f; v -= 4.0f / 64.0f) Step(car, v);
  EXPECT_EQ(car.raceData.braking[0].result[0], best);
}

TEST_F(Timing, StatisticsFollowTheCarsPhysics) {
  Cars_tCar& car = cars_[1];
  car.carFlags = kCarRacer | kCarComputer;
  const Cars_tPerformance performance{0, 6000, 0.0f};
  car.performance = &performance;
  car.stepCounter = 3;
  car.wheelsOnGround = 4;
  car.lateralAccel = -7.5f;
  car.longitudinalAccel = 2.0f;
  car.heightAboveGround = 0.3f;
  Step(car, 32.0f);
  car.lateralAccel = 5.0f;
  car.longitudinalAccel = -9.0f;
  car.wheelsOnGround = 0;
  Step(car, -16.0f);
  const Race_tCarData& d = car.raceData;
  EXPECT_FLOAT_EQ(d.distance, 0.75f);
  EXPECT_FLOAT_EQ(d.lapTopSpeed[0], 32.0f);
  EXPECT_FLOAT_EQ(d.maxSideG, -7.5f) << "the largest magnitude, with its sign";
  EXPECT_FLOAT_EQ(d.maxAccel, 2.0f);
  EXPECT_FLOAT_EQ(d.minAccel, -9.0f);
  EXPECT_FLOAT_EQ(d.maxHeight, 0.3f);
  EXPECT_EQ(d.airTime, 2);
  EXPECT_EQ(d.statCounter, 6);
  // Past the eighth lap only the distance counts.
  car.raceData.lapIndex = 8;
  car.wheelsOnGround = 0;
  Step(car, 64.0f);
  EXPECT_FLOAT_EQ(d.distance, 1.75f);
  EXPECT_EQ(d.airTime, 2);
}

}  // namespace
}  // namespace racetest
