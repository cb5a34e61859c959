// The vehicle status, the collision damage and wear, and the engine's temperatures, oil and dirt,
// on a small made-up car whose parts are listed by hand: what each hit and each tick does to the
// parts' live damage and wear, and what damage off leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "physics/psimdamage.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/vehstatus.h"
#include "platform/math.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/racerules.h"
#include "statuswatch.h"

// ---- The wraps of statuswatch.h ----

tStatusWatch gStatusWatch;
// The linker's --wrap option sends references to a symbol to the same name with __wrap_ in front,
// and keeps the real function reachable with __real_ in front. Mangled names begin with _Z, hence
// the double underscore in __wrap__Z. The asm labels must spell the mangled signature exactly:
// P9Cars_tCar, i and f are the car pointer, the int and the float. If the signature of
// PSimEngine_DamageCause changes, these strings must change with it.
void RealCause(Cars_tCar* car, int32_t cause, float amount) __asm__("__real__Z22PSimEngine_DamageCauseP9Cars_tCarif");
void WatchCause(Cars_tCar* car, int32_t cause, float amount) __asm__("__wrap__Z22PSimEngine_DamageCauseP9Cars_tCarif");
// The arguments are noted before the real function runs and go on unchanged, so watching does not
// alter what the tests measure.
void WatchCause(Cars_tCar* car, int32_t cause, float amount) {
  ++gStatusWatch.causeCalls;
  gStatusWatch.lastCause = cause;
  gStatusWatch.lastCauseAmount = amount;
  RealCause(car, cause, amount);
}
// A member function is declared here as a free one that takes the object as its first parameter.
// This works because the platform's C++ calling convention passes this like an ordinary leading
// pointer argument; i and ffff in the name are the slot and the four floats.
float RealDamage(tVehicleStatus* s, int32_t slot, float a, float t, float k, float r) __asm__(
    "__real__ZN14tVehicleStatus6DamageEiffff");
float WatchDamage(tVehicleStatus* s, int32_t slot, float a, float t, float k, float r) __asm__(
    "__wrap__ZN14tVehicleStatus6DamageEiffff");
// Only the slot and the amount are kept. The real result has to be handed back, because callers
// read from it how much damage was done.
float WatchDamage(tVehicleStatus* s, int32_t slot, float a, float t, float k, float r) {
  ++gStatusWatch.damageCalls;
  gStatusWatch.lastDamageSlot = slot;
  gStatusWatch.lastDamageAmount = a;
  return RealDamage(s, slot, a, t, k, r);
}
void RealWear(tVehicleStatus* s, int32_t slot, float m) __asm__("__real__ZN14tVehicleStatus7AddWearEif");
void WatchWear(tVehicleStatus* s, int32_t slot, float m) __asm__("__wrap__ZN14tVehicleStatus7AddWearEif");
void WatchWear(tVehicleStatus* s, int32_t slot, float m) {
  ++gStatusWatch.wearCalls;
  gStatusWatch.lastWearSlot = slot;
  gStatusWatch.lastWearAmount = m;
  RealWear(s, slot, m);
}

namespace {

// SetUp derives the status slot from both values together, so one apt number can serve the front
// axle at position 1 and the rear axle at position 3.
struct PartSpec {
  uint32_t apt;
  int32_t position;
};
// One part per slot that the tests hit: tyres, rims, brakes, springs, shocks and bars on both
// axles, the spoilers, the chassis and the engine's parts.
const PartSpec kParts[] = {
    {110001, 1},  {110001, 2},  {110001, 3}, {110001, 4}, {100001, 1}, {100001, 3}, {10001, 1},  {10001, 3},
    {12001, 1},   {12001, 3},   {11001, 1},  {11001, 3},  {13001, 10}, {13001, 11}, {29001, 0},  {30001, 0},
    {20001, 0},   {320001, 0},  {1000001, 0}, {160001, 0}, {240001, 0}, {280001, 0}, {330001, 0}, {230001, 0},
    {250001, 0},  {130001, 0},  {140001, 0}, {360001, 0},
};

// GoogleTest builds a new fixture object for each test, so the parts, the car and params start
// afresh. Globals such as gRaceDamageMode, gRaceTicks and the hooks outlive a test and are
// therefore set again in SetUp. The car holds raw pointers to parts and params, which the fixture
// owns.
class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0 is damage on; the tests use 1 and 2 for damage off.
    gRaceDamageMode = 0;
    GmeSetup_Set32(kRsRaceType, 0);
    GmeSetup_Set32(kRsAirTemperature, 15);
    RaceRules_Install();
    RaceRulesCreate();
    ASSERT_NE(gRaceRules, nullptr);
    gRaceTicks = 5000;  // well after the start
    // A fixed seed makes the random shifts of the damage threshold the same on every run.
    MATH_srand(7);
    parts = std::make_unique<Parts_tCar>();
    // Sized once, before any address is taken: mNext, mParts and the references given out by Part
    // point into this vector, and growing it later would leave them dangling.
    infos.resize(std::size(kParts));
    for (size_t i = 0; i < infos.size(); ++i) {
      tPartInfo& p = infos[i];
      p.mPart.mAptId = kParts[i].apt;
      p.mPart.mPartId = 1000 + static_cast<uint32_t>(i);
      p.mPosition = kParts[i].position;
      p.mStatusSlot = Parts_GetStatusSlot(kParts[i].apt, kParts[i].position);
      p.mScale = 1.0f;
      // Far beyond any wear the tests add, so the cut-off at the durability shows only where a
      // test lowers this value.
      p.mDurability = 1e9f;
      p.mNext = i + 1 < infos.size() ? &infos[i + 1] : nullptr;
    }
    parts->mParts = infos.data();
    parts->mPartCount = static_cast<int32_t>(infos.size());
    car = std::make_unique<Cars_tCar>();
    car->carFlags = kCarRacer | kCarComputer;
    car->parts = parts.get();
    car->params = &params;
    // With identity rows the body axes and the world axes agree, so points can be written in car
    // terms: +z is the front, where the engine sits.
    car->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car->body.halfExtents = {0.9f, 0.7f, 2.2f};
    car->engineOffset = {0.0f, 0.2f, 1.2f};  // the engine at the front
    // Init comes after the slots are set and the list is linked. A test that changes mStatusSlot
    // later has to call it again for the change to count.
    car->status.Init(parts.get());
    gStatusWatch = {};
    PSimDamage_SetHooks(nullptr);
  }
  void TearDown() override {
    RaceRulesDestroy();
    // Tests install tables whose callbacks write to their own static variables, so the table is
    // taken off before another test runs.
    PSimDamage_SetHooks(nullptr);
    gRaceDamageMode = 0;
  }

  // A negative position matches the first part with that apt number: Part(110001) would give the
  // tyre at position 1, so tests on parts listed more than once pass the position. A missing part
  // throws, which fails the test instead of handing out a bad reference.
  tPartInfo& Part(uint32_t apt, int32_t position = -1) {
    for (tPartInfo& p : infos)
      if (p.mPart.mAptId == apt && (position < 0 || p.mPosition == position)) return p;
    throw std::runtime_error("no such part");
  }
  // Live damage starts at 0 on every part, so an exact 0 here is how the tests show that none was
  // hurt.
  float TotalDamage() const {
    float d = 0.0f;
    for (const tPartInfo& p : infos) d += p.mDamageLive;
    return d;
  }
  float TotalWear() const {
    float w = 0.0f;
    for (const tPartInfo& p : infos) w += p.mWearLive;
    return w;
  }
  // A collision notice of a kind at a point in body axes, with the strength giving I.
  void Notice(int32_t kind, float I, tVector3 at, int32_t detail = 0) {
    // Clearing the whole notice first keeps values of an earlier hit out of this one. The strength
    // is 1000 times I, so I = 4.99 is stored as 4990.
    tContact& n = car->body.collisionNotice;
    n = {};
    n.kind = kind;
    n.strength = I * 1000.0f;
    n.point = at;
    n.detail = detail;
  }
  // The damage step on a tick where this car does not refresh (the collision alone).
  void StepHit() {
    // 5002 / 2 = 2501, and 2501 mod 4 is 1, so it is not this car's turn to refresh. The notice
    // has to be in place before the step.
    gRaceTicks = 5002;  // (0 + 2501) mod 4 != 0
    PSimDamage_Step(car.get());
  }

  std::unique_ptr<Parts_tCar> parts;
  std::vector<tPartInfo> infos;
  std::unique_ptr<Cars_tCar> car;
  tCarParams params{};
};

// The rows follow one rule: damage grows by (1 - damage) x (amount / strength - threshold) when
// that difference is positive. For the second row 0.2 / 2 - 0.1 = 0, so nothing happens. Strength
// 0 is a case of its own, since it cannot be divided by.
TEST_F(Status, DamageTakesOnlyWhatExceedsTheThresholdPerStrength) {
  struct Case {
    float scale, start, amount, threshold;
    float expectDamage;
    const char* why;
  } cases[] = {
      {0.0f, 0.0f, 5.0f, 0.0f, 0.0f, "a part of strength 0 never takes damage"},
      {2.0f, 0.0f, 0.2f, 0.1f, 0.0f, "an amount exactly at threshold x strength does nothing"},
      {2.0f, 0.0f, 0.4f, 0.1f, 0.1f, "(0.4 / 2 - 0.1) x 1"},
      {1.0f, 1.0f, 5.0f, 0.0f, 1.0f, "a destroyed part takes no more"},
      {1.0f, 0.5f, 0.2f, 0.0f, 0.6f, "the rest of the part takes the hit: 0.5 + 0.5 x 0.2"},
  };
  for (const Case& c : cases) {
    tPartInfo& chassis = Part(20001);
    chassis.mScale = c.scale;
    chassis.mDamageLive = c.start;
    // The factor is 1 and the randomness 0, which makes the threshold exact and lets the results
    // be compared with hand-worked numbers.
    car->status.Damage(kSlotChassis, c.amount, c.threshold, 1.0f, 0.0f);
    EXPECT_NEAR(chassis.mDamageLive, c.expectDamage, 1e-6f) << c.why;
  }
}

TEST_F(Status, DamageIsRefusedWithDamageOffBadParametersOrNoPart) {
  EXPECT_EQ(car->status.Damage(kSlotChassis, 0.5f, -0.1f, 1.0f, 0.25f), 0.0f) << "negative threshold";
  EXPECT_EQ(car->status.Damage(kSlotChassis, 0.5f, 0.0f, 1.0f, -1.0f), 0.0f) << "negative randomness";
  EXPECT_EQ(car->status.Damage(kSlotChassis, 0.0f, 0.0f, 1.0f, 0.25f), 0.0f) << "no amount";
  EXPECT_EQ(car->status.Damage(0, 0.5f, 0.0f, 1.0f, 0.25f), 0.0f) << "slot 0";
  // Valid slots run from 1 to 26; 0 marks a part without a slot.
  EXPECT_EQ(car->status.Damage(27, 0.5f, 0.0f, 1.0f, 0.25f), 0.0f) << "past the last slot";
  gRaceDamageMode = 1;
  EXPECT_EQ(car->status.Damage(kSlotChassis, 0.5f, 0.0f, 1.0f, 0.25f), 0.0f) << "damage off";
  EXPECT_EQ(TotalDamage(), 0.0f);
  // A car without the slot's parts.
  gRaceDamageMode = 0;
  // Slot 0 takes the chin spoiler out of its group, and Init then finds no part for that slot. The
  // call must return 0 although all its parameters are good.
  Part(29001).mStatusSlot = 0;
  car->status.Init(parts.get());
  EXPECT_EQ(car->status.Damage(kSlotChinSpoiler, 0.5f, 0.0f, 1.0f, 0.0f), 0.0f);
}

TEST_F(Status, TheRandomThresholdStaysWithinItsShare) {
  // Threshold 0.2 shifted by up to +-25 %: an amount of 0.26 always damages, 0.14 never.
  for (int i = 0; i < 200; ++i) {
    // The reset keeps each round alike. Without it the damage would pile up towards 1, where a
    // part takes no more. The threshold lies between 0.2 x 0.75 = 0.15 and 0.2 x 1.25 = 0.25, so
    // 0.14 and 0.26 are just outside at either end.
    Part(20001).mDamageLive = 0.0f;
    EXPECT_GT(car->status.Damage(kSlotChassis, 0.26f, 0.2f, 1.0f, 0.25f), 0.0f);
    EXPECT_EQ(car->status.Damage(kSlotChassis, 0.14f, 0.2f, 1.0f, 0.25f), 0.0f);
  }
}

// The rear spoiler, undamaged here, supplies the tenth unit of the body's weight, which gives (4 +
// 1 + 0) / 10 = 0.5. Only the group whose value changed gets the current tick; the chassis group
// keeps 0.
TEST_F(Status, RecomputeGivesWeightedGroupsAndReportsOnlyPastAQuarter) {
  Part(20001).mDamageLive = 0.5f;  // chassis, weight 8 of the body's 10
  Part(29001).mDamageLive = 1.0f;  // chin spoiler, weight 1
  gRaceTicks = 777;
  car->status.Recompute(1);
  EXPECT_NEAR(car->status.bodyDamage, (8 * 0.5f + 1.0f) / 10.0f, 1e-6f);
  EXPECT_EQ(car->status.bodyChangeTick, 777);
  EXPECT_EQ(car->status.chassisDamage, 0.0f);
  EXPECT_EQ(car->status.chassisChangeTick, 0);
  // Offline nothing is sent, but what counted as reported still rises (no second try).
  EXPECT_FLOAT_EQ(car->status.reportedDamage[kSlotChassis], 0.5f);
  // 0.75 - 0.5 is exactly 0.25 in binary floating point, so this row really tests the limit
  // itself, and 0.76 tests the first step past it.
  Part(20001).mDamageLive = 0.75f;  // exactly +0.25: no new report
  car->status.Recompute(1);
  EXPECT_FLOAT_EQ(car->status.reportedDamage[kSlotChassis], 0.5f);
  Part(20001).mDamageLive = 0.76f;
  car->status.Recompute(1);
  EXPECT_FLOAT_EQ(car->status.reportedDamage[kSlotChassis], 0.76f);
  // Damage off reads every slot 0.
  gRaceDamageMode = 2;
  car->status.Recompute(0);
  EXPECT_EQ(car->status.bodyDamage, 0.0f);
}

TEST_F(Status, AGroupWithoutPartsIsZero) {
  // Taking away the slots from 16 up empties the engine group, while the chassis and both spoilers
  // stay.
  for (tPartInfo& p : infos)
    if (p.mStatusSlot >= 16) p.mStatusSlot = 0;
  car->status.Init(parts.get());
  Part(20001).mDamageLive = 1.0f;
  car->status.Recompute(0);
  // An empty group has a total weight of 0. Dividing by it would give NaN, which compares unequal
  // to 0 and would fail here.
  EXPECT_EQ(car->status.engineDamage, 0.0f);
  // Only the chassis is destroyed: 8 x 1 / 10 = 0.8.
  EXPECT_EQ(car->status.bodyDamage, 0.8f);
}

TEST_F(Status, ConditionRatingsOfCatalogueRecords) {
  // Starting from -1 shows that all three outputs are written even when there are no records.
  float body = -1, chassis = -1, engine = -1;
  VehStatus_GetConditionRatings(nullptr, 0, &body, &chassis, &engine);
  EXPECT_EQ(body, 0.0f);
  EXPECT_EQ(chassis, 0.0f);
  EXPECT_EQ(engine, 0.0f);
  std::vector<PartRecord> records(3);
  // Damage in a catalogue record is a whole percentage, so 50 counts as 0.5 in the ratings.
  auto fill = [](PartRecord& r, uint32_t apt, uint32_t at, uint32_t damage) {
    r.mAptId = apt;
    r.mBrandedPartId = 7;
    r.mPartId = 9;
    r.mAttachPointId = at;
    r.mDamage = damage;
  };
  fill(records[0], 20001, 0, 50);   // chassis 0.5
  fill(records[1], 30001, 0, 100);  // rear spoiler 1
  fill(records[2], 110001, 1, 40);  // a front tyre 0.4
  VehStatus_GetConditionRatings(records.data(), 3, &body, &chassis, &engine);
  // The divisor is 9 and not 10, because only parts that are present bring their weight: chassis 8
  // and rear spoiler 1, with no chin spoiler.
  EXPECT_NEAR(body, (8 * 0.5f + 1.0f) / 9.0f, 1e-6f);
  EXPECT_NEAR(chassis, 0.4f, 1e-6f);
  EXPECT_EQ(engine, 0.0f);
  // A record whose mBrandedPartId is 0 is skipped, weight included. The rear spoiler is then alone
  // in the body group: 1 / 1 = 1.
  records[0].mBrandedPartId = 0;  // no longer a part
  VehStatus_GetConditionRatings(records.data(), 3, &body, &chassis, &engine);
  EXPECT_NEAR(body, 1.0f, 1e-6f);
}

TEST_F(Status, RestoreAndClearStartTheCarOver) {
  Part(20001).mDamageLive = 0.7f;
  Part(20001).mDamageStored = 0.3f;
  parts->mDamageLive[3] = 1;
  parts->mDamageStored[5] = 1;
  car->status.oilLeak = 0.5f;
  // A lambda without captures is needed for the plain function pointer in the table, so what it
  // sees goes out through a static.
  static Parts_tCar* checkpointed;
  static const tVehStatusHooks hooks = {[](Parts_tCar* c) {
    checkpointed = c;
    for (tPartInfo* p = c->mParts; p; p = p->mNext) p->mDamageLive = p->mDamageStored;
    std::memcpy(c->mDamageLive, c->mDamageStored, 100);
  }};
  VehStatus_SetHooks(&hooks);
  // The hook copies stored over live, so chassis damage falls from 0.7 to 0.3, flag 3 goes and
  // flag 5 appears. slotDamage matching 0.3 shows that the status is read again after the hook has
  // run.
  car->status.Restore();
  // TearDown does not reset this table, so the test removes it itself.
  VehStatus_SetHooks(nullptr);
  EXPECT_EQ(checkpointed, parts.get());
  EXPECT_FLOAT_EQ(Part(20001).mDamageLive, 0.3f);
  EXPECT_FLOAT_EQ(car->status.slotDamage[kSlotChassis], 0.3f);
  EXPECT_EQ(parts->mDamageLive[3], 0);
  EXPECT_EQ(parts->mDamageLive[5], 1);
  EXPECT_EQ(car->status.oilLeak, 0.0f);
  EXPECT_EQ(car->status.bodyChangeTick, 0);
  // Clear ignores the stored copy: the chassis goes to 0 although 0.3 is still stored, and flag 5
  // goes although its stored flag is set.
  car->status.Clear();
  EXPECT_EQ(Part(20001).mDamageLive, 0.0f);
  EXPECT_EQ(parts->mDamageLive[5], 0);
}

// ---- Collision damage and wear ----

TEST_F(Status, WithDamageOffNothingHurtsTheCar) {
  // Both hits have I = 50, ten times the limit for wall hits, so only the damage mode can be what
  // holds them back.
  gRaceDamageMode = 1;
  Notice(3, 50.0f, {0.0f, 0.0f, 2.0f});
  StepHit();
  Notice(1, 50.0f, {0.0f, -0.5f, -1.5f});
  StepHit();
  PSimDamage_TriggerHit(car.get(), 500.0f);
  PSimDamage_TriggerGraze(car.get());
  for (int32_t cause = 1; cause <= 16; ++cause) PSimEngine_DamageCause(car.get(), cause, 10.0f);
  int dents = 0;
  static int* counter;
  // Set on every run, because the static would otherwise keep the address of a local from an
  // earlier run when tests are repeated.
  counter = &dents;
  static const tPSimDamageHooks hooks = {[](Cars_tCar*, const tVector3&, float, float) -> uint32_t {
                                           ++*counter;
                                           return 5u;
                                         },
                                         nullptr, nullptr, nullptr};
  PSimDamage_SetHooks(&hooks);
  PSimDamage_DeformBody(car.get(), {0.0f, 0.0f, 2.0f}, 1.0f, 1.0f);
  // Zero calls show that the body is left alone before the dent hook is reached, not merely that
  // its result is dropped.
  EXPECT_EQ(dents, 0);
  EXPECT_EQ(TotalDamage(), 0.0f);
  EXPECT_EQ(TotalWear(), 0.0f);
  EXPECT_EQ(car->engine.tempGauge, 0.0f);
  EXPECT_EQ(car->status.coolantLeak, 0.0f);
}

TEST_F(Status, HitsBelowFiveDoNothingButLandingsDo) {
  Notice(3, 4.99f, {0.0f, 0.0f, 2.0f});
  StepHit();
  EXPECT_EQ(TotalDamage(), 0.0f) << "a wall hit below I = 5";
  Notice(1, 4.0f, {0.0f, -0.5f, -1.5f});
  // Damage divides the amount by the strength, so 0.001 makes the hit count a thousandfold against
  // the threshold.
  for (tPartInfo& p : infos) p.mScale = 0.001f;  // soft parts show the small landing
  StepHit();
  EXPECT_GT(Part(12001, 1).mDamageLive, 0.0f) << "a landing damages the springs at any strength";
}

TEST_F(Status, TrackObjectTypesTwentyFourAndTwentySixAreHarmlessTwentyFiveHalf) {
  // The chassis of strength 1 takes a - 0 with randomness on a zero threshold: exactly a.
  const float I = 100.0f, a = I * 0.0015384615f;
  struct Case {
    int32_t type;
    float chassis;
  } cases[] = {{24, 0.0f}, {26, 0.0f}, {25, 0.5f * a}, {7, a}};
  for (const Case& c : cases) {
    // A hit takes its share of what is left of the part, so the rows must start from 0. Without
    // the reset, type 7 after type 25 would give 0.077 + 0.923 x 0.154 = 0.219 instead of 0.154.
    for (tPartInfo& p : infos) p.mDamageLive = 0.0f;
    Notice(5, I, {0.0f, 0.0f, -2.0f}, c.type);  // behind: no engine cause
    StepHit();
    EXPECT_NEAR(Part(20001).mDamageLive, c.chassis, 1e-6f) << c.type;
  }
}

TEST_F(Status, AHitAtTheEngineEndDamagesTheEngineAndLeaks) {
  Part(230001).mDamageLive = 0.5f;  // a damaged radiator leaks when hit
  // StepHit uses a tick without a refresh, so the radiator's 0.5 has to be brought into the status
  // beforehand.
  car->status.Recompute(0);
  Notice(3, 300.0f, {0.0f, -0.1f, 2.1f});
  StepHit();
  EXPECT_GT(Part(20001).mDamageLive, 0.0f);
  EXPECT_GT(Part(29001).mDamageLive, 0.0f) << "the chin spoiler at the front";
  EXPECT_EQ(Part(30001).mDamageLive, 0.0f) << "not the rear spoiler";
  EXPECT_GT(Part(160001).mDamageLive, 0.0f) << "the engine block through cause 1";
  EXPECT_GT(car->status.coolantLeak, 0.0f);
}

TEST_F(Status, TenMetresWearAboutTenAndTheHandbrakeSparesTheFrontBrakes) {
  car->localVel.z = 10.0f;  // 10 m/s: one second is 10 m
  car->handbrake = 1;
  // Each pass moves two ticks, 1/32 s, or 10 / 32 = 0.3125 m; 64 passes make 20 m. The tyres wear
  // by 1 per metre and the rear brakes by 10.
  for (int32_t t = 0; t < 64; ++t) {  // two seconds at 32 Hz
    gRaceTicks = 5000 + 2 * t;
    PSimDamage_Wear(car.get());
  }
  EXPECT_NEAR(Part(110001, 1).mWearLive, 20.0f, 1e-3f) << "20 m";
  EXPECT_EQ(Part(10001, 1).mWearLive, 0.0f) << "front brakes";
  EXPECT_NEAR(Part(10001, 3).mWearLive, 200.0f, 1e-2f) << "rear brakes under the handbrake";
  EXPECT_EQ(Part(360001).mWearLive, 0.0f) << "nitrous only while it is used";
  // Wear stops at the part's durability.
  Part(110001, 2).mDurability = 5.0f;
  // AddWear goes by slot and so reaches the tyre at position 2. The 100 is cut to the durability
  // of 5, not refused.
  car->status.AddWear(kSlotFrontTyres, 100.0f);
  EXPECT_EQ(Part(110001, 2).mWearLive, 5.0f);
}

TEST_F(Status, APlateAtModelPartSixtyFourOrBeyondGetsNoFlag) {
  // Lost-part flags start at byte 32, so index 3 sets byte 35 and 63 sets byte 95, the last one.
  // Index 64 would hit byte 96, where the deformation's word begins, and 200 would run past the
  // 100 bytes.
  struct Case {
    int32_t index;
    int flagged;
  } cases[] = {{3, 1}, {63, 1}, {64, 0}, {200, 0}};
  static int32_t plateIndex;
  static const tPSimDamageHooks hooks = {nullptr,
                                         [](Cars_tCar*, tVector3* centre) {
                                           *centre = {0.0f, 0.0f, 2.2f};
                                           return plateIndex;
                                         },
                                         nullptr, nullptr};
  PSimDamage_SetHooks(&hooks);
  for (const Case& c : cases) {
    std::memset(parts->mDamageLive, 0, 100);
    plateIndex = c.index;
    PSimDamage_DeformBody(car.get(), {0.0f, 0.0f, 2.2f}, 1.0f, 1.0f);
    int set = 0;
    // Counting all bytes from 32 on also catches a flag set in the wrong place.
    for (int i = 32; i < 100; ++i) set += parts->mDamageLive[i];
    EXPECT_EQ(set, c.flagged) << c.index;
    if (c.flagged) { EXPECT_EQ(parts->mDamageLive[32 + c.index], 1) << c.index; }
    // Nothing past the lost-part flags: the deformation's word stays as it was.
    EXPECT_EQ(parts->mDamageLive[96] | parts->mDamageLive[97] | parts->mDamageLive[98] | parts->mDamageLive[99], 0);
  }
}

TEST_F(Status, LightsNearAHardHitBreakOnceButNeverTheSideMarkers) {
  car->lightCount = 3;
  car->lights[0] = {};
  car->lights[0].position = {-0.7f, 0.0f, 2.1f};
  car->lights[0].kind = 'H';
  // Copied after the position is set, so lights 0 and 1 differ only in kind and the side marker's
  // survival cannot be due to distance.
  car->lights[1] = car->lights[0];
  car->lights[1].kind = 'S';
  car->lights[2] = car->lights[0];
  // The opposite corner, about 4.5 m from the hit, against 0.1 m for the other two.
  car->lights[2].position = {0.7f, 0.0f, -2.1f};
  car->lights[2].kind = 'T';
  static int events;
  events = 0;
  static const tPSimDamageHooks hooks = {nullptr, nullptr, [](Cars_tCar*, int32_t e) { events += e == 28; }, nullptr};
  PSimDamage_SetHooks(&hooks);
  PSimDamage_DeformBody(car.get(), {-0.7f, 0.0f, 2.2f}, 1.0f, 1.0f);
  EXPECT_EQ(parts->mDamageLive[0], 1);
  EXPECT_EQ(parts->mDamageLive[1], 0) << "side markers stay";
  EXPECT_EQ(parts->mDamageLive[2], 0) << "too far";
  EXPECT_EQ(events, 1);
  PSimDamage_DeformBody(car.get(), {-0.7f, 0.0f, 2.2f}, 0.02f, 1.0f);  // severity 0.2: no lights
  EXPECT_EQ(events, 1);
}

// ---- Temperatures, oil and dirt ----

class Thermal : public Status {
 protected:
  // The base SetUp must run first, because it creates the car that the lines below fill in.
  void SetUp() override {
    Status::SetUp();
    params.boilingTemp = 120.0f;
    params.coolantMass = 10.0f;
    params.coolingVal2 = 0.5f;
    params.coolingVal3 = 0.5f;
    params.engineHeatFactor = 0.01f;
    params.engineDuty = 2;
    params.lubeDuty = 2;
    car->engine.heatPerPower = 0.01f;
    car->engine.heatFactor = 1.0f;
    car->engine.oilHeatCapacity = 5.0f;
    car->engine.rpm = 4000;
    car->engine.rpmFraction = 0.6f;
    car->engineFlags |= kEngineRunning;
  }
};

TEST_F(Thermal, DamageOffPinsTheTemperaturesAndTheGauge) {
  gRaceDamageMode = 1;
  car->engine.tempGauge = 1.0f;
  for (int i = 0; i < 10; ++i) {
    // Set again in each round, well over the boiling point of 120, to show that every call brings
    // it back to 100.
    car->engine.engineTemp = 300.0f;
    PSimEngine_Thermal(car.get());
    EXPECT_EQ(car->engine.engineTemp, 100.0f);
    EXPECT_EQ(car->engine.oilTemp, 125.0f);
    EXPECT_LE(car->engine.tempGauge, 0.9f);
  }
}

TEST_F(Thermal, EightyPercentOilLostLeavesNoPressure) {
  car->engine.oilTemp = 100.0f;
  car->status.oilLost = 0.79f;
  PSimEngine_Oil(car.get());
  EXPECT_GT(car->engine.oilPressure, 0.0f);
  car->status.oilLost = 0.8f;
  PSimEngine_Oil(car.get());
  EXPECT_EQ(car->engine.oilPressure, 0.0f);
  EXPECT_EQ(TotalDamage(), 0.0f) << "oil starvation comes with no amount";
}

TEST_F(Thermal, TheRadiatorTakesNoHeatBelowNinetyDegrees) {
  car->engine.engineTemp = 89.0f;
  car->engine.tempGauge = 0.5f;
  PSimEngine_Thermal(car.get());
  EXPECT_EQ(car->engine.fanPower, 0.0f);
  car->engine.engineTemp = 95.0f;
  PSimEngine_Thermal(car.get());
  EXPECT_GT(car->engine.fanPower, 0.0f);
}

TEST_F(Thermal, WithoutCoolantTheGaugeSitsAtBoilingAndWears) {
  car->status.coolantLost = 1.0f;
  PSimEngine_Thermal(car.get());
  EXPECT_EQ(car->engine.tempGauge, 1.0f);
  EXPECT_GT(Part(160001).mWearLive, 0.0f);
  EXPECT_GT(Part(230001).mWearLive, 0.0f);
}

TEST_F(Thermal, DirtEntersOnlyAboveWalkingPace) {
  // 2.5 itself still lets no dirt in; the limit has to be exceeded.
  car->body.horizontalSpeed = 2.5f;
  PSimEngine_Dirt(car.get());
  EXPECT_EQ(car->status.oilDirt, 0.0f);
  car->body.horizontalSpeed = 2.6f;
  car->body.surfaceKind = 5;
  PSimEngine_Dirt(car.get());
  EXPECT_FLOAT_EQ(car->status.oilDirt, 1.0416667e-5f);
  params.airCleanerRating = 1.0f;
  params.airCleanerDuty = 2;
  // Dirt adds up from call to call, so it is cleared to measure one call with the air cleaner.
  // That cleaner lets 0.025 of the dirt through, about 2.6e-7, small enough that a fixed tolerance
  // would hide errors; EXPECT_FLOAT_EQ compares relative to the size.
  car->status.oilDirt = 0.0f;
  PSimEngine_Dirt(car.get());
  EXPECT_FLOAT_EQ(car->status.oilDirt, 1.0416667e-5f * 0.025f);
}

}  // namespace

namespace {

// ---- The bookkeeping of the three copies ----

TEST_F(Status, TheCopiesMoveAtTheRaceMomentsAndUnchangedPartsSendNoWear) {
  // Checkpoint copies stored to live, BeginRace copies live to committed, and RestoreDamage brings
  // the 0.4 into stored. The plate flags make the first two moves together with the parts' values.
  tPartInfo& chassis = Part(20001);
  chassis.mDamageStored = 0.1f;
  chassis.mWearStored = 500.0f;
  parts->mDamageStored[7] = 1;
  Parts_Checkpoint(parts.get());
  EXPECT_EQ(chassis.mDamageLive, 0.1f);
  EXPECT_EQ(chassis.mWearLive, 500.0f);
  EXPECT_EQ(parts->mDamageLive[7], 1);
  chassis.mDamageLive = 0.4f;
  Parts_BeginRace(parts.get());
  EXPECT_EQ(chassis.mDamageCommitted, 0.4f);
  EXPECT_EQ(parts->mDamageCommitted[7], 1);
  Parts_RestoreDamage(parts.get());
  EXPECT_EQ(chassis.mDamageStored, 0.4f);
  // Every part's committed pair is its stored pair now: nothing to send, nothing written back.
  for (tPartInfo& p : infos) p.mPart.mDamage = 12345;
  for (tPartInfo& p : infos) p.mDamageCommitted = p.mDamageStored, p.mWearCommitted = p.mWearStored;
  // The return value 0 means no part had changed. The marker 12345 left in each record shows that
  // the save did not write there either.
  EXPECT_EQ(Parts_SaveWear(parts.get(), 9), 0);
  for (const tPartInfo& p : infos) EXPECT_EQ(p.mPart.mDamage, 12345u);
}

}  // namespace
