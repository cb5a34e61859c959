// The computer opponents and what the drivers share: the opponent table and its picks, the driving
// values by skill and style, the collision wait and recovery, horn patterns, the look-at point;
// reversing after collisions; the remote-car following's modes, speeds and physics; and the
// traffic drivers: life, flashes, speeds, turning back at closed slices, parking and respawning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cars/aidebug.h"
#include "cars/aislice.h"
#include "cars/aivehicl.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "resetwatch.h"
#include "host/crand.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/psimsuspension.h"
#include "race/cardata.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"
#include "shell/sim.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/collide.h"
#include "track/cars.h"
#include "track/frd.h"
#include "track/frdwrite.h"
#include "track/interim.h"

namespace {

// ---- The opponent table ----

TEST(AiOpponents, RowZeroIsBogeyWithItsPlateStyleTemperAndCar) {
  tPlayerSlot s;
  std::memset(s.name, 'x', sizeof s.name);
  AiSetup_FillSlot(&s, 0);
  EXPECT_STREQ(s.name, "Bogey!");
  EXPECT_STREQ(s.plate, "Bogey");
  EXPECT_EQ(s.style, 1);   // 'B' 66 mod 8 = 2
  EXPECT_EQ(s.temper, 3);  // 'g' 103 mod 8 = 7
  EXPECT_EQ(s.skill, 0);
  EXPECT_EQ(s.kind, kSlotComputer);
  EXPECT_EQ(s.aiWord0, 0u);
  EXPECT_EQ(s.aiWord1, 22u);
  EXPECT_EQ(s.car.driverIndex, 14u);
  EXPECT_EQ(s.car.driverColours[0], 0xFFCEA47Au);
  EXPECT_EQ(s.car.driverColours[3], 0xFF444444u);

  // Every row: the name and its "!" stay inside the 12 bytes, the plate is at most 7 characters.
  for (int32_t row = 0; row < kAiOpponentRows; ++row) {
    tPlayerSlot t;
    AiSetup_FillSlot(&t, row);
    const std::string name = AiSetup_Opponent(row).name;
    EXPECT_EQ(std::string(t.name), name.substr(0, 11) + "!") << row;
    EXPECT_EQ(std::string(t.plate), name.substr(0, 7)) << row;
    EXPECT_GE(t.temper, 0);
    EXPECT_LE(t.temper, 3);
  }
  tPlayerSlot t;
  AiSetup_FillSlot(&t, 38);
  EXPECT_STREQ(t.name, "Chi Chi!");
  EXPECT_STREQ(t.plate, "Chi Chi");
}

TEST(AiOpponents, PicksStayWithinTheLevelsRowsAndAreBoundedWhenAllAreUsed) {
  host::CrtSrand(7);
  struct Case {
    int32_t first, last, from, to;  // rows first..to inclusive
  } cases[] = {{0, 0, 0, 5}, {1, 1, 6, 11}, {2, 2, 12, 18}, {5, 5, 31, 35}, {6, 6, 36, 39}, {2, 3, 12, 24}};
  for (const Case& c : cases) {
    std::vector<int32_t> used;
    std::set<int32_t> seen;
    for (int32_t n = 0; n <= c.to - c.from; ++n) {
      const int32_t r = AiSetup_PickOpponent(used.data(), static_cast<int32_t>(used.size()), c.first, c.last);
      EXPECT_GE(r, c.from) << c.first;
      EXPECT_LE(r, c.to) << c.first;
      EXPECT_TRUE(seen.insert(r).second) << "row " << r << " drawn twice";
      used.push_back(r);
    }
    // Every row of the level is taken: the draw ends at once with 0.
    EXPECT_EQ(AiSetup_PickOpponent(used.data(), static_cast<int32_t>(used.size()), c.first, c.last), 0);
  }
  EXPECT_EQ(AiSetup_PickOpponent(nullptr, 0, 7, 7), 0) << "a level without rows";
}

// ---- A race's cars ----

class AiCars : public ::testing::Test {
 protected:
  void SetUp() override {
    GmeSetup_Reset();
    gRaceCars = {};
    gCarLists = {};
    gRaceTicks = 0;
    gRaceDamageMode = 0;
    gCarsResetLog = {};
    Driver_ClearTable();
    AiDriver_InitPools();
    slot_.skill = 2;
    slot_.style = 1;
  }
  void TearDown() override {
    for (auto& c : cars_) Driver_Destroy(c.get());
    gRaceCars = {};
    gCarLists = {};
    gRaceRules = nullptr;
    gRaceTicks = 0;
    AiSlice_Free();
    BWorld_FreeTrack();
  }

  Cars_tCar* AddCar(uint32_t flags) {
    auto car = std::make_unique<Cars_tCar>();
    car->carIndex = gRaceCars.count;
    car->humanIndex = (flags & kCarPerson) ? 0 : -1;
    car->carFlags = flags;
    car->playerSlot = &slot_;
    car->body.isCar = 1;
    car->body.active = 1;
    car->body.inverseMass = 1.0f / 1000.0f;
    car->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car->body.inverseOrientation = car->body.orientation;
    car->body.axisUp = {0.0f, 1.0f, 0.0f};
    car->body.halfExtents = {1.0f, 0.7f, 2.2f};
    car->consts.topSpeed = 100.0f;
    gRaceCars.cars[gRaceCars.count++] = car.get();
    auto add = [&](Cars_tCarList& l) { l.cars[l.count++] = car.get(); };
    if (flags & kCarTraffic) add(gCarLists.traffic);
    if (flags & kCarPerson) add(gCarLists.humans);
    if ((flags & kCarPerson) && (flags & kCarRacer)) add(gCarLists.humanRacers);
    cars_.push_back(std::move(car));
    return cars_.back().get();
  }

  // A flat ring of `slices` slices with lane data all P, the traffic ranges given closed.
  void Ring(int32_t slices, std::vector<std::pair<int32_t, int32_t>> closed = {}) {
    tFlatTrack t;
    t.ring = true;
    t.slices = slices;
    ASSERT_TRUE(Track_MakeFlat(t));
    std::vector<AiSlice_tInfo> table(static_cast<size_t>(slices));
    for (AiSlice_tInfo& r : table) {
      AiSlice_ParseCells("P32", r.right);
      AiSlice_ParseCells("P32", r.left);
      r.speed[0] = r.speed[1] = 30;
    }
    AiSlice_tTraffic traffic{};
    traffic.numRanges = static_cast<int32_t>(closed.size());
    for (size_t i = 0; i < closed.size(); ++i) {
      traffic.start[i] = closed[i].first;
      traffic.end[i] = closed[i].second;
    }
    AiSlice_SetTable(table, traffic);
  }

  void Started() { gRaceRules = reinterpret_cast<RaceRules*>(&rulesStandIn_); }

  // Turns the car to face along its slice (sign 1) or against it (-1), level.
  static void Face(Cars_tCar* car, float sign) {
    const tTrackSlice* s = Track_GetSlice(car->roadSlice);
    ASSERT_NE(s, nullptr);
    const tVector3 f = {sign * s->forward.x, 0.0f, sign * s->forward.z};
    car->body.orientation = {{{f.z, 0.0f, -f.x}, {0.0f, 1.0f, 0.0f}, {f.x, f.y, f.z}}};
  }

  tPlayerSlot slot_;
  std::vector<std::unique_ptr<Cars_tCar>> cars_;
  int rulesStandIn_ = 0;
};

TEST_F(AiCars, TheDrivingValuesFollowTheSlotsSkillAndStyle) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  struct Case {
    int32_t skill, style;
    float p0, p1, p2, p3, p4;
  } cases[] = {
      {0, 0, 0.25f, 1.1f, 0.9f, 0.98f, 0.93f}, {1, 1, 0.45f, 1.0f, 1.0f, 0.99f, 0.96f},
      {2, 2, 0.6f, 0.9f, 1.0f, 1.0f, 0.99f},   {3, 1, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
      {6, 0, 0.0f, 1.1f, 0.9f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    slot_.skill = c.skill;
    slot_.style = c.style;
    AiDriver_InitCar(car);
    EXPECT_EQ(car->aiParam0, c.p0) << c.skill;
    EXPECT_EQ(car->aiParam1, c.p1) << c.style;
    EXPECT_EQ(car->aiParam2, c.p2) << c.style;
    EXPECT_EQ(car->aiParam3, c.p3) << c.skill;
    EXPECT_EQ(car->aiParam5, c.p3) << c.skill;
    EXPECT_EQ(car->aiParam4, c.p4) << c.skill;
    EXPECT_EQ(car->aimAhead, 1);
    EXPECT_EQ(car->steerGain, 1.0f / 32.0f);
  }
  Cars_tCar* traffic = AddCar(kCarTraffic | kCarComputer);
  AiDriver_InitCar(traffic);
  EXPECT_EQ(traffic->aiParam0, 0.15f);
  EXPECT_EQ(traffic->aimAhead, 0);
}

TEST_F(AiCars, TheCollisionWaitDependsOnBothCarsKindsAndTheHit) {
  Cars_tCar* racer = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* traffic = AddCar(kCarTraffic | kCarComputer);
  Cars_tCar* otherRacer = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* human = AddCar(kCarRacer | kCarPerson);
  Cars_tCar* otherTraffic = AddCar(kCarTraffic | kCarComputer);
  gRaceTicks = 1000;
  // strength x inverse mass = 3: d = 3, doubled for skill 2 = 6 (skill 3..6: 3 + 1 = 4).
  struct Case {
    Cars_tCar* car;
    Cars_tCar* other;
    int32_t skill, wait;
  } cases[] = {
      {racer, otherRacer, 2, 5 * 6}, {traffic, otherRacer, 2, 20 * 6}, {racer, human, 2, 15 * 6},
      {traffic, human, 2, 20 * 6},   {racer, otherTraffic, 2, 0},      {racer, otherRacer, 4, 5 * 4},
      {racer, human, 0, 15 * 6},
  };
  for (const Case& c : cases) {
    slot_.skill = c.skill;
    c.car->waitUntil = 0;
    c.car->body.collisionNotice = {};
    c.car->body.collisionNotice.other = &c.other->body;
    c.car->body.collisionNotice.strength = 3000.0f;
    AiDriver_CollisionWait(c.car);
    EXPECT_EQ(c.car->waitUntil, c.wait ? 1000 + c.wait : 0) << c.car->carIndex << " " << c.other->carIndex;
  }
  // A huge hit waits at most 256 ticks; a hit on a wall (no other body) not at all.
  racer->waitUntil = 0;
  racer->body.collisionNotice.other = &human->body;
  racer->body.collisionNotice.strength = 1.0e6f;
  AiDriver_CollisionWait(racer);
  EXPECT_EQ(racer->waitUntil, 1256);
  racer->waitUntil = 0;
  racer->body.collisionNotice.other = nullptr;
  AiDriver_CollisionWait(racer);
  EXPECT_EQ(racer->waitUntil, 0);
}

TEST_F(AiCars, RecoveryLastsTwentyPassesPerUnitOfAHardHit) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* other = AddCar(kCarRacer | kCarComputer);
  car->targetSpeed = 20.0f;
  car->body.collisionNotice.other = &other->body;
  car->body.inverseMass = 0.5f;
  car->body.collisionNotice.strength = 10.0f;  // a = 5: not above 5
  EXPECT_FALSE(AiDriver_CollisionRecovery(car));
  EXPECT_EQ(car->recoverTicks, 0);
  car->body.collisionNotice.strength = 13.0f;  // a = 6.5: nearest 6 (halves to even)
  EXPECT_TRUE(AiDriver_CollisionRecovery(car));
  EXPECT_EQ(car->recoverTicks, 120);
  EXPECT_FLOAT_EQ(car->targetSpeed, 18.0f);
  car->body.collisionNotice = {};
  int passes = 0;
  while (AiDriver_CollisionRecovery(car)) ++passes;
  EXPECT_EQ(passes, 120);
}

TEST_F(AiCars, HornPatternsRunByTheirCharactersAndASecondWaitsForTheFirst) {
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  gRaceTicks = 100;
  AiHorn_Queue(car, "MBT");
  EXPECT_EQ(car->hornOn, 1);
  EXPECT_EQ(AiHorn_Pending(car), 3);
  EXPECT_EQ(AiHorn_FreeNodes(), 29);
  AiHorn_Queue(car, "GBL");  // refused: "MBT" is pending
  EXPECT_EQ(AiHorn_Pending(car), 3);
  // M: t = 100 + 5 x 77 - 320 = 165, off; B: + 10 = 175, on; T: + 100 = 275, off.
  const struct {
    int32_t tick, horn, pending;
  } steps[] = {{164, 1, 3}, {165, 0, 2}, {174, 0, 2}, {175, 1, 1}, {274, 1, 1}, {275, 0, 0}};
  for (const auto& s : steps) {
    gRaceTicks = s.tick;
    AiHorn_Run(car);
    EXPECT_EQ(car->hornOn, s.horn) << s.tick;
    EXPECT_EQ(AiHorn_Pending(car), s.pending) << s.tick;
  }
  EXPECT_EQ(AiHorn_FreeNodes(), 32);
  // A pattern longer than the pool is refused whole; the reset of a car drops its pattern.
  AiHorn_Queue(car, std::string(33, 'Z').c_str());
  EXPECT_EQ(AiHorn_Pending(car), 0);
  AiHorn_Queue(car, "GBL");
  AiDriver_InitCar(car);
  EXPECT_EQ(AiHorn_Pending(car), 0);
  EXPECT_EQ(AiHorn_FreeNodes(), 32);
}

TEST_F(AiCars, TheDriverLooksAtTheBestScoredCarAhead) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* near = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* rolled = AddCar(kCarRacer | kCarComputer);
  Cars_tCar* behind = AddCar(kCarRacer | kCarComputer);
  near->body.position = {0.0f, 0.0f, 30.0f};     // 100 - 30 - 30 (same way) = 40
  rolled->body.position = {10.0f, 0.0f, 50.0f};  // 100 - 51 + 40 - 30 = 59
  rolled->body.axisUp = {0.0f, 0.3f, 0.0f};
  behind->body.position = {0.0f, 0.0f, -5.0f};   // behind: not looked at
  tVector3 at{};
  AiDriver_LookAtPoint(car, &at);
  EXPECT_EQ(at.z, 50.0f);
  // Traffic scores 20 less; oncoming cars (velocities' product below -3) lose nothing.
  rolled->carFlags |= kCarTraffic;  // 39
  AiDriver_LookAtPoint(car, &at);
  EXPECT_EQ(at.z, 30.0f);
  car->body.velocity = {0.0f, 0.0f, 2.0f};
  near->body.velocity = {0.0f, 0.0f, -2.0f};  // 70
  AiDriver_LookAtPoint(car, &at);
  EXPECT_EQ(at.z, 30.0f);
  // Nothing ahead scores above 0: a fast car looks where it goes, a slow one at itself.
  for (Cars_tCar* c : {near, rolled}) c->body.position = {0.0f, 0.0f, 150.0f};
  car->body.velocity = {1.0f, 0.0f, 4.0f};
  AiDriver_LookAtPoint(car, &at);
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.z, 4.0f);
}

// ---- Reversing ----

TEST_F(AiCars, ASlowFrontalHitStartsATimedReverseThatAToggleKeeps) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  const tVector3 wall = {0.0f, 0.0f, -1.0f};  // the car faces +z: head-on
  gRaceTicks = 500;
  car->body.collisionNotice.strength = 100.0f;
  car->roadSpeedAbs = 10.0f;  // 10 m/s or more never backs up
  NoticeWallCollision(car, &wall);
  NoticeFixedObjectCollision(car, 0, 0, 0, 0);
  EXPECT_EQ(car->reversing, 0);
  car->roadSpeedAbs = 9.9f;
  const tVector3 glancing = {1.0f, 0.0f, -0.4f};
  NoticeWallCollision(car, &glancing);
  EXPECT_EQ(car->reversing, 0) << "not head-on";
  NoticeWallCollision(car, &wall);
  EXPECT_EQ(car->reversing, 1);
  EXPECT_EQ(car->reverseUntil, 800);
  EXPECT_NE(car->aiFlags & kAiTimedReverse, 0u);
  EXPECT_EQ(car->stuckCount, 1);
  EXPECT_EQ(car->aimAhead, 0);
  // Another hit during the timed reverse toggles, but the car keeps backing up.
  gRaceTicks = 700;
  NoticeWallCollision(car, &wall);
  EXPECT_EQ(car->reversing, 1);
  EXPECT_EQ(car->stuckCount, 2);
  // After its end the toggle stops it.
  gRaceTicks = 801;
  AiVehicle_SetReverse(car, kReverseToggle, kReverseTicks, "test");
  EXPECT_EQ(car->reversing, 0);
  EXPECT_EQ(car->aimAhead, 1);
  // Hit by a car in front while slow: starts; hit while reversing: stops.
  Cars_tCar* other = AddCar(kCarRacer | kCarComputer);
  car->body.collisionNotice.other = &other->body;
  car->body.collisionNotice.impulse = {0.0f, 0.0f, -50.0f};
  gRaceTicks = 2000;
  NoticeObjectCollision(car);
  EXPECT_EQ(car->reversing, 1);
  NoticeObjectCollision(car);
  EXPECT_EQ(car->reversing, 0);
  EXPECT_EQ(car->aiFlags & kAiTimedReverse, 0u);
  EXPECT_EQ(gCarsResetLog.manualResetCalls, 0);
}

// A computer racer driven slowly into a wall backs away: the collision code's wall test reports
// the hit through the hooks the drivers install at start, as in a race.
TEST_F(AiCars, AComputerRacerDrivenIntoAWallBacksAwayThroughTheCollisionCode) {
  MATH_initsse();
  tFlatTrack strip;
  strip.ring = false;
  strip.slices = 64;
  strip.step = 4.0f;
  tFrdBuild track;
  ASSERT_TRUE(Frd_BuildFlat(strip, &track));
  for (tFrdBuildSection& s : track.sections)
    for (tRoadPoly& p : s.roadPolys) std::memset(p.wallHeight, 10, sizeof p.wallHeight);
  for (tTrackSlice& s : track.slices) s.leftSide = s.rightSide = 9;
  const std::vector<uint8_t> bytes = Frd_Write(track);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, bytes.data(), bytes.size());
  ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free));
  Collide_Reset();
  PSimSuspension_Install();  // the pose one pass ahead, which the wall test looks at
  AiDriver_Install();
  struct Restore {
    ~Restore() {
      Collide_SetCarHooks(nullptr);
      PSimCar_SetDriverHooks(nullptr);
    }
  } restore;

  struct Case {
    uint32_t flags;
    float speed;
    int32_t reversing;
  } cases[] = {
      {kCarRacer | kCarComputer, 4.0f, 1},  // slow and head-on: backs away for 300 ticks
      {kCarRacer | kCarComputer, 12.0f, 0}, // too fast to back up
      {kCarRacer | kCarPerson, 4.0f, 0},    // the player's own car is left to the player
  };
  gRaceTicks = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Cars_tCar* car = AddCar(c.flags);
    ASSERT_EQ(Newton_InitObjectShape(&car->body, car->carIndex, 1200.0f, 0.9f, 0.7f, 2.2f, kShapeBox, 0), 0);
    car->body.isCar = 1;
    // Across the road near its right edge, nose towards it (+x), closing at `speed`.
    const tVector3 at = {8.0f - 2.25f, 0.0f, 40.0f};
    ASSERT_EQ(Newton_PlaceOnSlice(&car->body, 0, &at, kPlaceWorldPoint), 1);
    car->body.orientation = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    MATRIX_transpose(&car->body.orientation, &car->body.inverseOrientation);
    Newton_UpdateWorldPoints(&car->body);
    Newton_UpdateGroundContact(&car->body);
    car->body.velocity = {c.speed, 0.0f, 0.0f};
    car->body.movingTicks = 0;
    car->body.collisionFlags = kCollideWalls;
    car->roadSpeedAbs = c.speed;
    Collide_Walls(&car->body);
    EXPECT_EQ(car->body.collisionNotice.kind, kContactWall);
    EXPECT_EQ(car->reversing, c.reversing);
    if (c.reversing) {
      EXPECT_EQ(car->reverseUntil, 400);
      EXPECT_GE(car->stuckCount, 1) << "counted once for each corner of the nose that touched";
    }
  }
}

TEST_F(AiCars, FiveQuickReverseChangesOfARacerPutItBackOnTheRoad) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  gRaceTicks = 1000;
  for (int i = 0; i < 4; ++i) {
    AiVehicle_SetReverse(car, i % 2 ? kReverseStop : kReverseStart, 0, "test");
    gRaceTicks += 63;
  }
  EXPECT_EQ(gCarsResetLog.manualResetCalls, 0);
  EXPECT_EQ(car->reverseChanges, 3);
  AiVehicle_SetReverse(car, kReverseStart, 0, "test");
  EXPECT_EQ(gCarsResetLog.manualResetCalls, 1);
  EXPECT_EQ(gCarsResetLog.slices, 1);
  EXPECT_EQ(car->reversing, 0);
  EXPECT_EQ(car->reverseChanges, 0);
  // Changes 64 ticks apart never count up.
  for (int i = 0; i < 10; ++i) {
    gRaceTicks += 64;
    AiVehicle_SetReverse(car, kReverseToggle, 0, "test");
  }
  EXPECT_EQ(gCarsResetLog.manualResetCalls, 1);
  EXPECT_EQ(car->reverseChanges, 0);
}

TEST_F(AiCars, TheAiResetGivesTrafficItsRespawnMarkAndTheRaceItsDirection) {
  Cars_tCar* traffic = AddCar(kCarTraffic | kCarComputer);
  Cars_tCar* human = AddCar(kCarRacer | kCarPerson | kCarComputer);
  GmeSetup_Set32(kRsBackward, 1);
  GmeSetup_Set32(kRsNight, 1);
  traffic->reversing = 1;
  traffic->throttleScale = 0.3f;
  AiVehicle_ResetForReplay(traffic);
  AiVehicle_Reset(human);
  EXPECT_EQ(traffic->aiFlags, static_cast<uint32_t>(kAiTrafficRespawn | kCarReversed));
  EXPECT_EQ(traffic->reversing, 0);
  EXPECT_EQ(traffic->throttleScale, 1.0f);
  EXPECT_EQ(traffic->lightMode, 1);
  EXPECT_EQ(traffic->aiParam0, 0.15f);
  EXPECT_EQ(human->aiFlags, static_cast<uint32_t>(kCarReversed));
  EXPECT_EQ(human->carFlags & kCarComputer, 0u);
}

// ---- Remote cars ----

TEST_F(AiCars, TheFollowingModeComesFromTheErrorWithItsHold) {
  Cars_tCar* car = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  AiRacer d(car);
  struct Case {
    int32_t error, diff;
    float speed;
    int32_t mode, hold, stateCode;
    bool drive;
  } cases[] = {
      {641, 0, 0.0f, 8, 5, 0, false}, {2000, 0, 0.0f, 8, 5, 0, false}, {640, 0, 0.0f, 5, 3, 2, true},
      {257, 0, 0.0f, 5, 3, 2, true},  {256, 0, 0.0f, 4, 3, 2, true},   {33, 0, 0.0f, 4, 3, 2, true},
      {-40, 0, 0.0f, 4, 3, 2, true},  {32, 0, 0.0f, 1, 0, 5, false},   {0, 1, 2.2f, 1, 0, 5, false},
      {0, 1, 2.23515f, 3, 3, 3, true}, {0, -5, 0.0f, 3, 3, 3, true},   {0, 6, 0.0f, 6, 3, 2, true},
  };
  for (const Case& c : cases) {
    d.Reset();
    car->netError = c.error;
    car->netProgressError = static_cast<int16_t>(c.diff);
    car->netRoadSpeed = c.speed;
    EXPECT_EQ(d.NetFollow(), c.drive) << c.error << " " << c.diff;
    EXPECT_EQ(d.netMode, c.mode) << c.error << " " << c.diff;
    EXPECT_EQ(d.netModeHold, c.hold) << c.error;
    EXPECT_EQ(d.stateCode, c.stateCode) << c.error;
  }
  // 40 units away: catching up for three passes, whatever the error does meanwhile.
  d.Reset();
  car->netProgressError = 0;
  car->netRoadSpeed = 0.0f;
  car->netError = 40;
  for (int pass = 0; pass < 3; ++pass) {
    d.NetFollow();
    EXPECT_EQ(d.netMode, 4) << pass;
    EXPECT_EQ(d.stateCode, 2) << pass;
    car->netError = 0;
  }
  d.NetFollow();
  EXPECT_EQ(d.netMode, 1) << "on its state: idle";
  EXPECT_EQ(d.stateCode, 5);
  // A car that is not remote never follows.
  Cars_tCar* local = AddCar(kCarRacer | kCarComputer);
  AiRacer l(local);
  l.Reset();
  local->netError = 700;
  EXPECT_FALSE(l.NetFollow());
  EXPECT_EQ(l.netMode, 0);
}

TEST_F(AiCars, AForcedRepositionSnapsTheCarOntoItsReceivedState) {
  Cars_tCar* car = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  tCarParams params{};
  car->params = &params;  // the reset puts the car's controls and wheels at rest from it
  AiRacer d(car);
  d.Reset();
  car->netPosition = {5.0f, 1.0f, 90.0f};
  car->netProgress = 321;
  car->netStateWord = 0x800 | (4u << 7) | 0x10;  // reposition, fourth gear, full brake
  car->resetGrace = 3;  // just reset: not obeyed
  car->netError = 100;
  d.NetFollow();
  EXPECT_EQ(d.netMode, 4);
  d.Reset();
  car->resetGrace = 0;
  EXPECT_FALSE(d.NetFollow());
  EXPECT_EQ(d.netMode, 7);
  EXPECT_EQ(d.stateCode, 4);
  EXPECT_EQ(car->body.position.z, 90.0f);
  EXPECT_EQ(car->roadProgress, 321);
  EXPECT_EQ(car->netStateWord & 0x800, 0);
  EXPECT_EQ(car->drive.currentGear, 4);
  EXPECT_EQ(car->brake, 255);
  EXPECT_EQ(gCarsResetLog.resetStateCalls, 1);
  // Chasing far behind with a small error: resynchronised over time instead.
  d.Reset();
  d.netMode = 6;
  car->netError = 0;
  car->netProgressError = 60;
  EXPECT_FALSE(d.NetFollow());
  EXPECT_EQ(d.netMode, 7);
  EXPECT_EQ(car->body.resyncTicks, 32);
  EXPECT_EQ(car->body.auxWord, 64);
  EXPECT_EQ(gCarsResetLog.resetStateCalls, 1);
}

TEST_F(AiCars, TheRemoteTargetSpeedByModeIsCapped) {
  Cars_tCar* car = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  AiRacer d(car);
  d.Reset();
  struct Case {
    int32_t mode, diff;
    float target, netSpeed, result;
  } cases[] = {
      {3, 0, 20.0f, 1.0f, 2.23515f},  {3, 0, -20.0f, 12.0f, -12.0f},
      {4, 2, 20.0f, -9.0f, 9.0f},     {4, 6, 20.0f, 9.0f, 0.0f},
      {4, 4, 20.0f, 9.0f, 20.0f * (1.0f - 0.06f)}, {4, -40, 60.0f, 9.0f, 71.5248f},
      {5, 9, -20.0f, 9.0f, -20.0f},   {6, 500, 70.0f, 9.0f, 71.5248f},
      {6, -50, 20.0f, 9.0f, 20.0f * 1.2f}, {1, 50, 20.0f, 9.0f, 20.0f},
  };
  for (const Case& c : cases) {
    d.netMode = c.mode;
    car->netProgressError = static_cast<int16_t>(c.diff);
    car->netRoadSpeed = c.netSpeed;
    car->targetSpeed = c.target;
    d.NetSpeed();
    EXPECT_FLOAT_EQ(car->targetSpeed, c.result) << c.mode << " " << c.diff;
  }
}

// The received state's place across the road draws a remote car's aim: the column under it, read
// against the slice where that state lies (on the ring each slice's axis turns), gains points by
// how far the car looks ahead.
TEST_F(AiCars, TheRemoteTargetScoresTheColumnUnderTheReceivedState) {
  Ring(128);
  Cars_tCar* car = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  car->roadSlice = 40;
  AiRacer d(car);
  struct Case {
    uint32_t aiFlags;
    int32_t diff;     // the car runs this many slices ahead of its received state
    float lateral;    // the state's offset to the right of its own slice's centre
    int32_t aimGap;   // slices from the car to its aim
    int32_t column, points;
  } cases[] = {
      {0, 6, 2.5f, 5, 6, 4},          // cell 34 of the window 28..36
      {0, -6, -1.5f, 14, 3, 15},      // ahead of the car; 22 points capped at 15
      {0, 0, 9.5f, 10, 8, 14},        // past the window's right edge: its last column
      {0, 6, 2.5f, 3, 6, 0},          // looking three slices ahead scores nothing
      {kCarReversed, 6, 2.5f, 5, 2, 4},  // a race run backward: the state lies ahead, the columns mirrored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diff);
    d.Reset();
    d.AiDriver::Evaluate();
    car->aiFlags = c.aiFlags;
    const int32_t back = (c.aiFlags & kCarReversed) ? 1 : -1;
    const tTrackSlice* s = Track_GetSlice(AiSlice_Offset(car->roadSlice, back * c.diff));
    ASSERT_NE(s, nullptr);
    car->netPosition = {s->position.x + s->right.x * c.lateral, s->position.y + s->right.y * c.lateral,
                        s->position.z + s->right.z * c.lateral};
    car->netProgressError = static_cast<int16_t>(c.diff);
    d.aimSlice = AiSlice_Offset(car->roadSlice, c.aimGap);
    d.ScoreRemoteTarget();
    for (int col = 0; col < kDriverColumns; ++col)
      EXPECT_EQ(d.columns[col][9], col == c.column ? c.points : 0) << col;
  }
  // A car of this machine has no received state to aim at.
  car->carFlags &= ~kCarNetworkDriven;
  d.AiDriver::Evaluate();
  d.ScoreRemoteTarget();
  for (int col = 0; col < kDriverColumns; ++col) EXPECT_EQ(d.columns[col][9], 0);
}

// A remote car that crosses the line finishes only where its owner's state has it; until then it
// goes on following.
TEST_F(AiCars, ARemoteRacerFinishesOnceItStandsOnItsReceivedState) {
  Ring(128);
  Cars_tCar* car = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  car->roadSlice = 40;
  car->raceData.finishState = kFinishDone;
  AiRacer d(car);
  d.Reset();
  d.state = 1;
  car->netProgressError = 4;
  d.Update();
  EXPECT_EQ(d.state, 1);
  car->netProgressError = 0;
  d.Update();
  EXPECT_EQ(d.state, 3);
  // A drag racer likewise.
  AiDragRacer g(car);
  g.Reset();
  g.state = 2;
  car->netProgressError = -3;
  g.Update();
  EXPECT_EQ(g.state, 2);
  car->netProgressError = 0;
  g.Update();
  EXPECT_EQ(g.state, 3);
}

TEST_F(AiCars, TheStartHoldKeepsOnlyVerticalMotionAndTheReceivedStateIsTaken) {
  Cars_tCar* car = AddCar(kCarRacer | kCarComputer);
  tCarParams params{};
  params.idleRpm = 800;
  car->params = &params;
  car->wheel[0].radius = 0.3f;
  car->body.velocity = {3.0f, -2.0f, 5.0f};
  car->body.angularVelocity = {0.1f, 0.2f, 0.3f};
  AiDriver_PhysicsOverride(car);  // no rules yet: not started
  EXPECT_EQ(car->body.velocity.x, 0.0f);
  EXPECT_EQ(car->body.velocity.y, -2.0f);
  EXPECT_EQ(car->body.velocity.z, 0.0f);
  EXPECT_EQ(car->body.angularVelocity.x, 0.1f);
  EXPECT_EQ(car->body.angularVelocity.y, 0.0f);
  EXPECT_EQ(car->body.angularVelocity.z, 0.3f);
  EXPECT_EQ(car->wheel[0].spin, 0.0f);

  // A remote car on state code 4 takes its received state.
  Started();
  Cars_tCar* remote = AddCar(kCarRacer | kCarPerson | kCarNetworkDriven | kCarComputer);
  Driver_Create(remote);
  AiDriver* d = Driver_Get(remote);
  ASSERT_NE(d, nullptr);
  d->Reset();
  d->stateCode = 4;
  remote->params = &params;
  remote->wheel[1].radius = 0.25f;
  remote->netPosition = {1.0f, 2.0f, 3.0f};
  remote->netVelocity = {0.0f, 0.0f, 10.0f};
  remote->netOrientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  remote->body.angularVelocity = {1.0f, 1.0f, 1.0f};
  AiDriver_PhysicsOverride(remote);
  EXPECT_EQ(remote->body.position.z, 3.0f);
  EXPECT_EQ(remote->body.velocity.z, 10.0f);
  EXPECT_EQ(remote->localVel.z, 10.0f);
  EXPECT_EQ(remote->body.angularVelocity.y, 0.0f);
  EXPECT_FLOAT_EQ(remote->wheel[1].spin, 40.0f);
  // Held (code 3) it is left alone, and the rigid-body step is told so; a reposition request ends it.
  d->stateCode = 3;
  EXPECT_EQ(AiDriver_IsHolding(remote), 1);
  remote->netStateWord = 0x800;
  EXPECT_EQ(AiDriver_IsHolding(remote), 0);
  // Creeping (code 5): at most 0.25 m an axis towards the received position, standing still.
  d->stateCode = 5;
  remote->body.position = {0.0f, 2.1f, 0.0f};
  AiDriver_PhysicsOverride(remote);
  EXPECT_FLOAT_EQ(remote->body.position.x, 0.25f);
  EXPECT_FLOAT_EQ(remote->body.position.y, 2.0f);
  EXPECT_FLOAT_EQ(remote->body.position.z, 0.25f);
  EXPECT_EQ(remote->body.velocity.z, 0.0f);
  // On its side the engine runs down by 500 a step to idle.
  remote->body.axisUp = {0.0f, 0.5f, 0.0f};
  remote->engine.rpm = 1500;
  AiDriver_PhysicsOverride(remote);
  EXPECT_EQ(remote->engine.rpm, 1000);
  AiDriver_PhysicsOverride(remote);
  EXPECT_EQ(remote->engine.rpm, 800);
  // A parked traffic car is not stepped at all.
  remote->aiFlags = kAiParked;
  remote->engine.rpm = 1500;
  AiDriver_PhysicsOverride(remote);
  EXPECT_EQ(remote->engine.rpm, 1500);
}

// ---- Traffic ----

TEST_F(AiCars, TrafficLivesLongerAtNightAndInTheWetAndFlashesItsLights) {
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  AiTrafficCar d(car);
  struct Case {
    uint32_t night, wet;
    int32_t life;
  } cases[] = {{0, 0, 960}, {1, 0, 1060}, {0, 1, 1160}, {1, 1, 1260}};
  for (const Case& c : cases) {
    GmeSetup_Set32(kRsNight, c.night);
    GmeSetup_Set32(kRsRain, c.wet);
    EXPECT_EQ(d.LifeSpan(), c.life);
  }
  // Speed caps: slow in the wet without a light set.
  GmeSetup_Set32(kRsRain, 1);
  EXPECT_FLOAT_EQ(d.SpeedCap(), 17.8812f);
  car->headlightView.lightSet = 1;
  EXPECT_FLOAT_EQ(d.SpeedCap(), 37.99755f);
  GmeSetup_Set32(kRsRain, 0);
  car->headlightView.lightSet = 0;
  EXPECT_FLOAT_EQ(d.SpeedCap(), 37.99755f);

  // A flash from dipped-off shows mode 1 for 64 ticks, then goes back to 0.
  gRaceTicks = 10;
  car->lightMode = 0;
  d.StartFlash();
  EXPECT_EQ(car->lightMode, 1);
  gRaceTicks = 74;
  d.ExpireFlash();
  EXPECT_EQ(car->lightMode, 1);
  gRaceTicks = 75;
  d.ExpireFlash();
  EXPECT_EQ(car->lightMode, 0);
  EXPECT_EQ(car->aiFlags & kAiFlashing, 0u);
  d.ExpireFlash();
  EXPECT_EQ(car->lightMode, 0);
  car->lightMode = 2;
  d.StartFlash();
  EXPECT_EQ(car->lightMode, 0);
}

// Traffic keeps to its own side: the lane bonus goes to the right half of the road for a car
// travelling with the track and to the left half (its own right, the columns mirrored) for one
// coming the other way.
TEST_F(AiCars, TrafficScoresTheLanesOnItsOwnRightHandSide) {
  Ring(64);
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  AiTrafficCar d(car);
  car->roadSlice = 10;
  struct Case {
    uint32_t aiFlags;
    int32_t outer, inner;  // the columns of the 5th and the 2nd P cell counted outward
  } cases[] = {
      {0, 8, 5},                            // cells 36 and 33 of the window 28..36
      {kAiAgainstRace, 8, 6},               // cells 27 and 30, mirrored
      {kCarReversed, 8, 6},                 // a race run backward: with the race is against the track
      {kCarReversed | kAiAgainstRace, 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aiFlags);
    d.Reset();
    d.AiDriver::Evaluate();
    car->aiFlags = c.aiFlags;
    d.ScorePCells();
    for (int col = 0; col < kDriverColumns; ++col) {
      const int32_t want = col == c.outer ? 22 : col == c.inner ? 20 : 0;
      EXPECT_EQ(d.columns[col][1], want) << col;
    }
  }
}

TEST_F(AiCars, TrafficFollowsTheCarAheadAndCruisesBelowItsCap) {
  Ring(128);
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  Cars_tCar* lead = AddCar(kCarRacer | kCarComputer);
  AiTrafficCar d(car);
  d.Reset();
  EXPECT_FLOAT_EQ(d.CruiseSpeed(), 15.64605f);
  car->waitUntil = 5;
  EXPECT_FLOAT_EQ(d.CruiseSpeed(), 4.4703f);
  car->waitUntil = 0;
  lead->signedSpeed = lead->roadSpeedAbs = 10.0f;
  car->signedSpeed = 12.0f;
  struct Case {
    int32_t gap;
    float own, lead, result;
  } cases[] = {
      {2, 15.0f, 10.0f, 9.0f},            // close: nine tenths of its speed
      {3, 10.0f, 10.0f, 15.64605f},       // no faster than it: cruise
      {3, 15.0f, 10.0f, 6.0f},            // e = nearest(5.29) = 5 >= gap 3: 10 - (5 - 3) x 10 / 5
      {10, 15.0f, 10.0f, 15.64605f},      // far: cruise
      {1, 15.0f, -10.0f, 0.0f},           // oncoming: stop close
      {2, 15.0f, -10.0f, 2.23515f},
      {5, 15.0f, -10.0f, 6.2584205f},
  };
  for (const Case& c : cases) {
    d.aheadGap[4] = c.gap;
    car->targetSpeed = c.own;
    lead->signedSpeed = c.lead;
    lead->roadSpeedAbs = std::fabs(c.lead);
    EXPECT_FLOAT_EQ(d.FollowSpeed(lead), c.result) << c.gap << " " << c.lead;
  }
  // The target: cruise (or follow) under the cap, negated for an oncoming car.
  d.aheadCar[4] = nullptr;
  car->aiFlags = kAiAgainstRace;
  Face(car, -1.0f);
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, -15.64605f);
  d.phase = 2;
  car->aiFlags = 0;
  Face(car, 1.0f);
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, 13.4109f);
}

TEST_F(AiCars, ATrafficCarOnAClosedSliceTurnsBackTowardsTheNearestOpenOne) {
  Ring(128, {{60, 70}});
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  AiTrafficCar d(car);
  d.Reset();
  struct Case {
    int32_t slice;
    uint32_t before, after;
  } cases[] = {
      {61, 0, kAiAgainstRace},               // 59 is nearer than 71: back the way it came
      {61, kAiAgainstRace, kAiAgainstRace},  // already heading back: it stays
      {69, 0, 0},                            // 71 is nearer: on it goes
      {69, kAiAgainstRace, 0},               // going the other way it turns
      {50, kAiAgainstRace, kAiAgainstRace},  // open slices change nothing
  };
  for (const Case& c : cases) {
    car->roadSlice = c.slice;
    car->aiFlags = c.before;
    d.ScanNeighbours();
    EXPECT_EQ(car->aiFlags & kAiAgainstRace, c.after) << c.slice << " " << c.before;
  }
}

// A car cruising towards a closed stretch turns back while the stretch is still a few slices
// ahead, so that it comes round on open road, and comes round at the turning speed; closed road as
// near behind it as ahead keeps it going (no turning back and forth on a short open stretch).
TEST_F(AiCars, ATrafficCarTurnsBackBeforeAClosedStretchAndComesRoundSlowly) {
  Ring(128, {{60, 70}, {100, 110}});
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  AiTrafficCar d(car);
  d.Reset();
  struct Case {
    int32_t slice;
    uint32_t before, after;
  } cases[] = {
      {50, 0, kAiAgainstRace},               // 60 is ten slices ahead: it turns back now
      {59, 0, kAiAgainstRace},               // the last open slice
      {40, 0, 0},                            // twenty ahead: not yet
      {50, kAiAgainstRace, kAiAgainstRace},  // heading away from it
      {80, kAiAgainstRace, 0},               // coming down towards 70 against the track
      {80, 0, 0},
      {85, 0, 0},                            // 100 is as near ahead as 70 behind: on it goes
      {85, kAiAgainstRace, kAiAgainstRace},
  };
  for (const Case& c : cases) {
    car->roadSlice = c.slice;
    car->aiFlags = c.before;
    d.ScanNeighbours();
    EXPECT_EQ(car->aiFlags & kAiAgainstRace, c.after) << c.slice << " " << c.before;
  }
  // Still facing the closed stretch after the turn: at walking pace until it heads within 45
  // degrees of the way it now goes.
  car->roadSlice = 50;
  Face(car, 1.0f);
  d.aheadCar[4] = nullptr;
  car->aiFlags = kAiAgainstRace;
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, -4.4703f);
  car->aiFlags = 0;
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, 15.64605f);
  Face(car, -1.0f);
  d.ComputeTargetSpeed();
  EXPECT_FLOAT_EQ(car->targetSpeed, 4.4703f) << "facing against the track while it travels with it";
}

TEST_F(AiCars, RespawnsComeFortyToAHundredSlicesFromThePlayerOnOpenSlices) {
  Ring(256, {{140, 150}});
  Started();
  Cars_tCar* player = AddCar(kCarRacer | kCarPerson);
  Cars_tCar* car = AddCar(kCarTraffic | kCarComputer);
  Newton_InitObjectShape(&car->body, car->carIndex, 1200.0f, 0.9f, 0.7f, 2.2f, kShapeBox, 0);
  AiTrafficCar d(car);
  d.Reset();
  d.playerCar = player;
  // Its life runs out only after the first start + 1408 ticks, and only while fewer than eight
  // traffic cars are out.
  car->aiFlags = kAiTrafficRespawn | kAiParked;
  gCarLists.traffic.count = 10;  // nine more, counted only
  car->trafficLife = 2;
  gParkedTraffic = 2;
  gRaceTicks = 1408;
  EXPECT_FALSE(d.ShouldRespawn());
  EXPECT_EQ(car->trafficLife, 2);
  gRaceTicks = 1410;
  EXPECT_FALSE(d.ShouldRespawn());
  EXPECT_FALSE(d.ShouldRespawn()) << "eight are out";
  EXPECT_EQ(car->trafficLife, 0);
  car->trafficLife = 1;
  gParkedTraffic = 3;
  EXPECT_TRUE(d.ShouldRespawn());
  gCarLists.traffic.count = 1;
  gParkedTraffic = 1;
  player->roadSlice = 100;
  player->roadSpeedAbs = 20.0f;  // fast: steps of 8 on its side ahead
  ASSERT_TRUE(d.Respawn());
  EXPECT_EQ(car->roadSlice, 156) << "140 and 148 are closed";
  EXPECT_EQ(car->trafficGrace, 40);
  EXPECT_EQ(car->aiFlags & kAiParked, 0u);
  EXPECT_EQ(gParkedTraffic, 0);
  EXPECT_EQ(car->body.active, 1);
  // On a track raced backward the player travels against the track: ahead of it lies below.
  // (Its driver's reset marks it as running the course backwards, as every car of such a race.)
  GmeSetup_Set32(kRsBackward, 1);
  player->aiFlags |= kCarReversed;
  ASSERT_TRUE(d.Respawn());
  EXPECT_EQ(car->roadSlice, 60);
  GmeSetup_Set32(kRsBackward, 0);
  player->aiFlags &= ~kCarReversed;
  // Slow: steps of 4 on a random side, never nearer than 40.
  player->roadSpeedAbs = 0.0f;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(d.Respawn());
    const int32_t away = std::abs(AiSlice_Difference(car->roadSlice, player->roadSlice));
    EXPECT_GE(away, 40);
    EXPECT_LE(away, 100);
    EXPECT_TRUE(AiSlice_TrafficAllowed(car->roadSlice)) << car->roadSlice;
  }
  // No open slice within reach: it stays parked.
  Ring(256, {{0, 255}});
  player->roadSpeedAbs = 20.0f;
  EXPECT_FALSE(d.Respawn());
}

// The generated ring with the player's car standing and traffic marked for respawning: every car
// starts parked, comes back once its life has run out after the start, never more than eight at
// once, 40 to 100 slices ahead of or behind the player, and is parked again out of sight.
TEST_F(AiCars, TrafficParksOutOfSightAndRespawnsAroundThePlayer) {
  Ring(256, {{200, 215}});
  Started();
  Cars_tCar* player = AddCar(kCarRacer | kCarPerson);
  player->roadSlice = 10;
  for (int i = 0; i < 10; ++i) AddCar(kCarTraffic | kCarComputer);
  std::vector<AiTrafficCar*> drivers;
  for (int i = 1; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    Newton_InitObjectShape(&car->body, car->carIndex, 1200.0f, 0.9f, 0.7f, 2.2f, kShapeBox, 0);
    car->body.isCar = 1;
    Driver_Create(car);
    drivers.push_back(dynamic_cast<AiTrafficCar*>(Driver_Get(car)));
    ASSERT_NE(drivers.back(), nullptr);
  }
  Driver_ResetAll();
  for (int i = 1; i < gRaceCars.count; ++i) AiVehicle_Reset(gRaceCars.cars[i]);
  for (AiTrafficCar* d : drivers) d->playerCar = player;
  int respawns = 0, parks = 0, mostActive = 0;
  std::vector<int> wasActive(static_cast<size_t>(gRaceCars.count), -1);
  for (int pass = 0; pass < 8000; ++pass, gRaceTicks += 2) {
    for (AiTrafficCar* d : drivers) d->Update();
    int active = 0;
    for (int i = 1; i < gRaceCars.count; ++i) {
      Cars_tCar* car = gRaceCars.cars[i];
      const int on = car->body.active && !(car->aiFlags & kAiParked);
      active += on;
      if (wasActive[i] == 0 && on) {
        ++respawns;
        EXPECT_GT(gRaceTicks, 1408) << "no respawn before the first start + 1408";
        const int32_t away = std::abs(AiSlice_Difference(car->roadSlice, player->roadSlice));
        EXPECT_GE(away, 40) << pass;
        EXPECT_LE(away, 100) << pass;
        EXPECT_TRUE(AiSlice_TrafficAllowed(car->roadSlice));
      }
      if (wasActive[i] == 1 && !on) ++parks;
      if (pass == 0) {
        EXPECT_EQ(on, 0) << "every car starts parked";
      }
      wasActive[i] = on;
    }
    EXPECT_EQ(active + Driver_ParkedTraffic(), 10);
    mostActive = std::max(mostActive, active);
  }
  EXPECT_GT(respawns, 10);
  EXPECT_GT(parks, 5);
  EXPECT_LE(mostActive, 8);
}

}  // namespace
