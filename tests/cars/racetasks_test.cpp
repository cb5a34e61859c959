// The per-car race task's stuck check, on a bare car with no track: when a car on its roof or off
// the road is put back (the reset's call count, and whether it was placed), and when not.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cars/carload.h"
#include "cars/cars.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "support/ring_road.h"
#include "track/bumpness.h"
#include "track/cars.h"
#include "track/frd.h"

namespace {

struct Case {
  const char* what;
  float up;           // the body's uprightness (axisUp.y)
  int32_t surface;    // surface kind under the car; 0 is off the road
  float speed;        // horizontal speed, m/s
  float spin;         // angular speed, turns/s
  uint32_t flags;     // carFlags
  int32_t grace;      // resetGrace at the start
  int32_t updates;    // task runs
  int32_t resets;     // calls of the automatic reset
  int32_t placed;     // of which put the car somewhere
  int32_t countdown;  // stuckCountdown after the runs
};

class RaceTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    car_ = std::make_unique<Cars_tCar>();
    car_->active = car_->present = 1;
    car_->params = &params_;
    car_->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car_->body.halfExtents = {0.9f, 0.6f, 2.2f};
    car_->body.inverseMass = 1.0f;
    car_->body.lowestClearance = 0.3f;
    car_->body.roadPos.poly = &poly_;
    car_->surfaceUnder = 1;
    gRaceTicks = 2000;
  }
  void TearDown() override {
    gRaceTicks = 0;
    gRaceCars = {};
    Cars_SetGapFunction(nullptr);
    GmeSetup_Reset();
  }
  // Upright, at rest on a road polygon, as a car on the grid.
  void OnTheRoad() {
    car_->body.axisUp = {0.0f, 1.0f, 0.0f};
    car_->body.surfaceKind = 1;
  }
  std::unique_ptr<Cars_tCar> car_;
  tCarParams params_{};
  tRoadPoly poly_{};
};

// The stuck check of each task run: a car on its roof (uprightness below 0.5) counts 96 runs down
// while it is slow (at most 0.89406 m/s, spinning at most 0.1 turns/s) and is then reset; off the
// road the reset comes at the first slow run; traffic, a car in its reset grace and a fast car on
// its roof are never reset.
TEST_F(RaceTasks, TheStuckCheckResetsACarOnItsRoofOrOffTheRoadOnceItIsSlow) {
  const Case cases[] = {
      {"upright on the road, still", 1.0f, 1, 0.0f, 0.0f, kCarComputer | kCarRacer, 0, 200, 0, 0, 0},
      {"on its roof, still: 96 runs", -1.0f, 1, 0.0f, 0.0f, kCarComputer | kCarRacer, 0, 96, 1, 1, 0},
      {"on its roof, one run short", -1.0f, 1, 0.0f, 0.0f, kCarComputer | kCarRacer, 0, 95, 0, 0, 1},
      {"on its roof, sliding at 2 mph", -1.0f, 1, 0.89406f, 0.0f, kCarComputer | kCarRacer, 0, 96, 1, 1, 0},
      {"on its roof, moving faster", -1.0f, 1, 0.9f, 0.0f, kCarComputer | kCarRacer, 0, 300, 0, 0, 96},
      {"on its roof, spinning", -1.0f, 1, 0.0f, 0.2f, kCarComputer | kCarRacer, 0, 300, 0, 0, 96},
      {"on its side", 0.4f, 1, 0.0f, 0.0f, kCarPerson | kCarRacer, 0, 96, 1, 1, 0},
      {"tilted but upright enough", 0.5f, 1, 0.0f, 0.0f, kCarPerson | kCarRacer, 0, 200, 0, 0, 0},
      {"traffic on its roof", -1.0f, 1, 0.0f, 0.0f, kCarComputer | kCarTraffic, 0, 200, 0, 0, 0},
      {"on its roof in the reset grace", -1.0f, 1, 0.0f, 0.0f, kCarComputer | kCarRacer, 200, 150, 0, 0, 0},
      {"off the road, still", 1.0f, 0, 0.0f, 0.0f, kCarComputer | kCarRacer, 0, 1, 1, 1, 0},
      {"on surface 14, still", 1.0f, 14, 0.0f, 0.0f, kCarComputer | kCarRacer, 0, 1, 1, 1, 0},
      {"off the road, moving", 1.0f, 0, 5.0f, 0.0f, kCarComputer | kCarRacer, 0, 50, 0, 0, 96},
      {"traffic off the road, still", 1.0f, 0, 0.0f, 0.0f, kCarComputer | kCarTraffic, 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    car_->carFlags = c.flags;
    car_->body.axisUp = {0.0f, c.up, 0.0f};
    car_->body.surfaceKind = c.surface;
    car_->body.horizontalSpeed = c.speed;
    car_->body.angularVelocity = {0.0f, c.spin, 0.0f};
    car_->resetGrace = c.grace;
    int32_t resets = 0, placed = 0;
    for (int32_t i = 0; i < c.updates; ++i) {
      const int32_t before = car_->autoResetCount, placedBefore = car_->placeCount;
      Cars_UpdateCar(car_.get());
      resets += car_->autoResetCount - before;
      placed += car_->placeCount - placedBefore;
      // A reset puts the car back as it was, so the next run sees the same state.
      car_->body.axisUp = {0.0f, c.up, 0.0f};
      car_->body.surfaceKind = c.surface;
      car_->body.roadPos.poly = &poly_;
      car_->body.horizontalSpeed = c.speed;
      car_->body.angularVelocity = {0.0f, c.spin, 0.0f};
      if (c.grace == 0) car_->resetGrace = 0;
    }
    EXPECT_EQ(resets, c.resets);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(car_->stuckCountdown, c.countdown);
  }
}

// A car that the automatic reset finds standing upright on the road, settled, is left where it is;
// the call is counted all the same.
TEST_F(RaceTasks, TheAutomaticResetCountsItsCallsAndLeavesASettledCar) {
  car_->body.axisUp = {0.0f, 1.0f, 0.0f};
  car_->body.surfaceKind = 1;
  car_->body.movingTicks = 0;
  Cars_AutoReset(car_.get());
  Cars_AutoReset(car_.get());
  EXPECT_EQ(car_->autoResetCount, 2);
  EXPECT_EQ(car_->placeCount, 0);
  // On its roof it is placed.
  car_->body.axisUp = {0.0f, -1.0f, 0.0f};
  Cars_AutoReset(car_.get());
  EXPECT_EQ(car_->autoResetCount, 3);
  EXPECT_EQ(car_->placeCount, 1);
}

// The local car's road vibration: at rest on the road, the sine of the surface's frequency times the
// forward speed and the clock, times a tenth of its amplitude, within +-1/72; nothing while the car
// is off the ground or for another car.
TEST_F(RaceTasks, TheLocalCarVibratesOnTheSurfaceOnlyWhileItRestsOnTheRoad) {
  const tRoadBump saved = gRoadBumpiness[1];
  struct {
    const char* what;
    uint32_t flags;
    int32_t moving;
    float amplitude;
    float vibration;
  } cases[] = {
      // 2 x 10 m/s x tick 1 / 64 = 0.3125 turns; sin = 0.9238795.
      {"local, resting", kCarPerson | kCarRacer, 0, 0.1f, 0.009238795f},
      {"local, resting, strong surface: clamped", kCarPerson | kCarRacer, 0, 0.5f, 0.013888889f},
      {"local, in the air", kCarPerson | kCarRacer, 3, 0.1f, 0.0f},
      {"a computer racer", kCarComputer | kCarRacer, 0, 0.1f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    OnTheRoad();
    gRoadBumpiness[1] = {c.amplitude, 2.0f};
    gRaceTicks = 1;
    car_->carFlags = c.flags;
    car_->body.movingTicks = c.moving;
    car_->localVel.z = 10.0f;
    Cars_UpdateCar(car_.get());
    EXPECT_NEAR(car_->vibration, c.vibration, 1e-6f);
  }
  gRoadBumpiness[1] = saved;
}

// Each racer other than the camera's car keeps the HUD's gap to it; the camera's car, traffic and
// a race without the gap function keep 0.
TEST_F(RaceTasks, RacersKeepTheGapToTheCamerasCar) {
  OnTheRoad();
  Cars_tCar camera{};
  gRaceCars.cars[0] = &camera;
  gRaceCars.cars[1] = car_.get();
  gRaceCars.count = 2;
  GmeSetup_Set32(kRsWatchedCar, 0);
  car_->carFlags = kCarComputer | kCarRacer;
  Cars_UpdateCar(car_.get());
  EXPECT_EQ(car_->gapToCamera, 0) << "no gap function";
  Cars_SetGapFunction([](const Cars_tCar* a, const Cars_tCar* b) { return a != b ? 42 : -1; });
  Cars_UpdateCar(car_.get());
  EXPECT_EQ(car_->gapToCamera, 42);
  car_->carFlags = kCarComputer | kCarTraffic;
  Cars_UpdateCar(car_.get());
  EXPECT_EQ(car_->gapToCamera, 0) << "traffic";
  car_->carFlags = kCarComputer | kCarRacer;
  GmeSetup_Set32(kRsWatchedCar, 1);
  Cars_UpdateCar(car_.get());
  EXPECT_EQ(car_->gapToCamera, 0) << "the camera's own car";
}

// A point-to-point race run in legs between start 10 and finish 200, three legs: the ticks in the 50
// slices before each leg's end count up, outside the last leg; elsewhere they are 0.
TEST_F(RaceTasks, TheTurnAroundZoneCountsTheTicksBeforeALegsEnd) {
  OnTheRoad();
  car_->carFlags = kCarComputer | kCarRacer;
  GmeSetup_Set32(kRsPointToPoint, 1);
  GmeSetup_Set32(kRsStartSlice, 10);
  GmeSetup_Set32(kRsFinishSlice, 200);
  GmeSetup_Set32(kRsLaps, 3);
  struct {
    int32_t laps, slice, ticks;
  } cases[] = {
      {0, 170, 2}, {0, 150, 2}, {0, 149, 0}, {0, 30, 0},  // outward: before the finish
      {1, 40, 2},  {1, 60, 2},  {1, 61, 0},  {1, 170, 0},  // back: before the start
      {2, 170, 0}, {2, 40, 0},                              // the last leg turns about nowhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.laps) + " legs, slice " + std::to_string(c.slice));
    car_->laps = c.laps;
    car_->body.roadPos.slice = c.slice;
    car_->zoneTicks = 0;
    Cars_UpdateCar(car_.get());
    Cars_UpdateCar(car_.get());
    EXPECT_EQ(car_->zoneTicks, c.ticks);
  }
  // A ring race has no zone.
  GmeSetup_Set32(kRsPointToPoint, 0);
  car_->laps = 0;
  car_->body.roadPos.slice = 170;
  Cars_UpdateCar(car_.get());
  EXPECT_EQ(car_->zoneTicks, 0);
}

}  // namespace

namespace {

// The wrong-way mark follows where the car points against the slice's forward axis, for its own
// direction of the course, not where it moves; the HUD's counter is the ticks since it last
// pointed its own way.
TEST(WrongWay, TheMarkFollowsTheNoseNotTheMotionAndCountsTheTicks) {
  ASSERT_TRUE(ringroad::Load(64));
  std::unique_ptr<Cars_tCar> car = ringroad::AddCar(0);
  Cars_tCar* c = car.get();
  const tTrackSlice* s = Track_GetSlice(c->body.roadPos.slice);
  ASSERT_NE(s, nullptr);
  c->body.lapSlice = c->body.roadPos.slice;
  const tMatrix3 ahead = c->body.orientation;
  tMatrix3 back = ahead;  // turned half round about the up axis
  for (int i = 0; i < 3; ++i) back.m[0][i] = -back.m[0][i], back.m[2][i] = -back.m[2][i];
  const tVector3 forward = s->forward;
  auto velocity = [&](float v) { return tVector3{forward.x * v, forward.y * v, forward.z * v}; };
  struct {
    const char* what;
    bool facingBack;
    float speed;  // along the road, m/s
    bool reversedCourse;
    int32_t wrongWay;
  } cases[] = {
      {"facing its way, driving", false, 20.0f, false, 0},
      {"facing its way, backing up fast", false, -10.0f, false, 0},
      {"facing back, still", true, 0.0f, false, 1},
      {"facing back, sliding the race's way", true, 10.0f, false, 1},
      {"running the course backwards, facing back", true, -10.0f, true, 0},
      {"running the course backwards, facing the track's way", false, 0.0f, true, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c->body.orientation = k.facingBack ? back : ahead;
    c->body.velocity = velocity(k.speed);
    c->aiFlags = k.reversedCourse ? kCarReversed : 0u;
    gRaceTicks = 1000;
    c->wrongWay = 0;
    c->wrongWayTick = 900;
    Cars_UpdateAll();
    EXPECT_EQ(c->wrongWay, k.wrongWay);
    EXPECT_EQ(c->wrongWayTick, k.wrongWay ? 900 : 1000);
    gRaceTicks = 1040;
    EXPECT_EQ(Cars_WrongWayTicks(c), k.wrongWay ? 140 : 0);
  }
  gRaceTicks = 0;
  ringroad::Remove();
}

}  // namespace
