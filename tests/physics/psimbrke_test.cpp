// Brakes of the stock car: the state at load, fade, cold metallic pads, wear, wet roads, the
// anti-lock pairing, the handbrake, the hold at walking pace, and the discs' heat.
#include "physics/psimbrke.h"

#include <gtest/gtest.h>

#include <cmath>

#include "statuswatch.h"
#include "stockrecord.h"

namespace {

class Brakes : public physicstest::StockRecordSuite {
 protected:
  void SetUp() override {
    StockRecordSuite::SetUp();
    for (tBrakeParams* b : {&params_.brakeFront, &params_.brakeRear}) {
      b->mass = 8.0f;
      b->duty = 1;
      b->kind = 0;
      b->pad = 2;
      b->diameter = 8;  // 12 inches
      b->abs = 0;
      b->fadeTemp = 400.0f;
    }
    PSimBrake_Init(car_.get());
    car_->consts.brakeBalance = 0.7f;
  }
  // One braking tick at v m/s with the discs at `temp`; the front left wheel's braking force.
  float Brake(float v, float temp, float pedal = 1.0f) {
    Roll(v);
    car_->brakeOut = pedal;
    car_->brakeTempFront = car_->brakeTempRear = temp;
    for (float& f : car_->brakeForce) f = 0.0f;  // no heat from an earlier tick
    for (tSimWheel& w : car_->wheel) w.spinAccel = w.forceZ = 0.0f;
    PSimBrake_Step(car_.get());
    return car_->brakeForce[0];
  }
  // The front left wheel's full braking force from its capacity.
  float Full(float wheelRadius) const {
    return PSimBrake_TorqueCapacity(0.3048f, 2, 0, 1.0f, 0) / wheelRadius;
  }
};

TEST(BrakeFormulas, FadeFactor) {
  struct Case {
    float temp, factor;
  } cases[] = {{100.0f, 1.0f}, {400.0f, 1.0f}, {410.0f, 0.9f}, {425.0f, 0.75f}, {450.0f, 0.5f}, {600.0f, 0.5f}};
  for (const Case& c : cases) EXPECT_NEAR(PSimBrake_FadeFactor(c.temp, 400.0f), c.factor, 1e-6f) << c.temp;
}

TEST_F(Brakes, InitFromTheParts) {
  const Cars_tCar& c = *car_;
  EXPECT_FLOAT_EQ(c.brakeTempFront, 50.0f);  // 15 C + 35
  EXPECT_FLOAT_EQ(c.discFront, 0.3048f);
  EXPECT_FLOAT_EQ(c.coolFront, 0.9f);        // duty 1 x 0.05 + 0.8, + 0.05 for a disc
  EXPECT_FLOAT_EQ(c.heatFront, 0.46f);       // semi-metallic
  EXPECT_EQ(c.brakeCodeFront, 64 + 8);       // from no disc yet, + the semi-metallic pad's 8
  EXPECT_FLOAT_EQ(c.motionEnergy, 0.0f);

  params_.brakeRear.kind = 1;
  params_.brakeRear.pad = 3;
  params_.brakeRear.duty = 3;
  params_.brakeRear.diameter = 21;  // off the table: an 8-inch disc
  GmeSetup_Set32(kRsNight, 1);
  car_->speed = 10.0f;
  PSimBrake_Init(car_.get());
  EXPECT_FLOAT_EQ(c.brakeTempRear, 40.0f);
  EXPECT_FLOAT_EQ(c.discRear, 0.2032f);
  EXPECT_FLOAT_EQ(c.coolRear, 0.95f);
  EXPECT_FLOAT_EQ(c.heatRear, 0.45f);
  EXPECT_EQ(c.brakeCodeRear, 8 + 64 + 32);
  EXPECT_FLOAT_EQ(c.motionEnergy, 50.0f * params_.totalMass);

  // Released, the codes follow the discs' sizes in inches; held, they count down.
  car_->brakeOut = 0.0f;
  PSimBrake_Step(car_.get());
  EXPECT_EQ(c.brakeCodeFront, 12 + 64 + 8);
  EXPECT_EQ(c.brakeCodeRear, 8 + 8 + 64 + 32);
  car_->brakeOut = 0.5f;
  PSimBrake_Step(car_.get());
  EXPECT_EQ(c.brakeCodeFront, 12 + 64 + 8 - 1);
}

TEST_F(Brakes, StrengthByFadeColdPadsWearAndWet) {
  const float full = Full(car_->wheel[0].radius);
  struct Case {
    const char* what;
    float temp;
    int32_t pad;
    float wear;
    int32_t surface;
    float share;
  } cases[] = {
      {"cool disc", 100.0f, 2, 0.0f, 0, 1.0f},
      {"at the fade point", 400.0f, 2, 0.0f, 0, 1.0f},
      {"25 above it", 425.0f, 2, 0.0f, 0, 0.75f},
      {"50 above it", 450.0f, 2, 0.0f, 0, 0.5f},
      {"cold metallic pads", 100.0f, 3, 0.0f, 0, 0.8f / 0.95f},
      {"warm metallic pads", 200.0f, 3, 0.0f, 0, 1.0f / 0.95f},
      {"worn", 100.0f, 2, 0.3f, 0, 0.7f},
      {"worn out: half at most", 100.0f, 2, 0.9f, 0, 0.5f},
      {"wet surface", 100.0f, 2, 0.0f, 6, 0.8f},
      {"the other wet surface", 100.0f, 2, 0.0f, 20, 0.8f},
  };
  for (const Case& c : cases) {
    params_.brakeFront.pad = c.pad;
    car_->status.slotDamage[kSlotFrontBrakes] = c.wear;
    car_->wheel[0].surface = c.surface;
    // The tick's cooling moves the disc a fraction of a degree before it brakes.
    EXPECT_NEAR(Brake(20.0f, c.temp) / full, c.share, 2e-3f) << c.what;
  }
  car_->wheel[0].surface = 0;
  car_->body.wetness = 1;  // rain
  params_.brakeFront.pad = 2;
  car_->status.slotDamage[kSlotFrontBrakes] = 0.0f;
  EXPECT_NEAR(Brake(20.0f, 100.0f) / full, 0.8f, 2e-3f);
}

TEST_F(Brakes, RearBalanceAndTheForceOpposesTheMotion) {
  Brake(20.0f, 100.0f);
  const float radius = car_->wheel[2].radius;
  EXPECT_NEAR(car_->brakeForce[2], 0.7f * PSimBrake_TorqueCapacity(0.3048f, 2, 0, 1.0f, 0) / radius, 1.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_LT(car_->wheel[k].forceZ, 0.0f) << k;
    EXPECT_LT(car_->wheel[k].spinAccel, 0.0f) << k;
  }
  EXPECT_EQ(car_->handbrakePull, 0);
}

TEST_F(Brakes, AntiLockReleasesTheLockingAxleForTheTick) {
  params_.brakeFront.abs = params_.brakeRear.abs = 1;
  struct Case {
    int locking;
    bool released[4];
  } cases[] = {
      {-1, {false, false, false, false}},
      {0, {true, true, false, false}},
      {1, {true, true, false, false}},  // either wheel of the pair releases both
      {3, {false, false, true, true}},
  };
  for (const Case& c : cases) {
    Roll(20.0f);
    car_->brakeOut = 1.0f;
    for (tSimWheel& w : car_->wheel) w.spinAccel = w.forceZ = w.slipRatio = 0.0f;
    if (c.locking >= 0) car_->wheel[c.locking].slipRatio = -0.3f;
    PSimBrake_Step(car_.get());
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(car_->wheel[k].spinAccel == 0.0f, c.released[k]) << "locking " << c.locking << " wheel " << k;
      EXPECT_EQ(car_->wheel[k].forceZ == 0.0f, c.released[k]) << "locking " << c.locking << " wheel " << k;
    }
  }
  // Without anti-lock a locking wheel keeps braking.
  params_.brakeFront.abs = 0;
  Roll(20.0f);
  car_->wheel[0].slipRatio = -0.5f;
  car_->brakeOut = 1.0f;
  PSimBrake_Step(car_.get());
  EXPECT_LT(car_->wheel[0].forceZ, 0.0f);
}

TEST_F(Brakes, AtWalkingPaceTheLargerOfTheHoldAndTheSpeedTerm) {
  const float C = PSimBrake_TorqueCapacity(0.3048f, 2, 0, 1.0f, 0);
  const float radius = car_->wheel[0].radius;
  Roll(0.5f);
  for (tSimWheel& w : car_->wheel) w.load = 0.0f;  // nothing on the wheels: the weight-and-slope hold
  car_->brakeOut = 1.0f;
  car_->brakeTempFront = car_->brakeTempRear = 100.0f;
  PSimBrake_Step(car_.get());
  EXPECT_NEAR(car_->brakeForce[0] * radius, params_.totalMass * 0.00066666666f * 0.12f * C, 0.01f);
  EXPECT_NEAR(car_->brakeForce[2] * car_->wheel[2].radius, params_.totalMass * 0.00066666666f * 0.082f * 0.7f * C,
              0.01f);

  Roll(0.5f);
  for (tSimWheel& w : car_->wheel) w.load = 20000.0f;  // heavily loaded: the speed term wins
  car_->brakeOut = 1.0f;
  PSimBrake_Step(car_.get());
  EXPECT_NEAR(car_->brakeForce[0] * radius, 20000.0f * radius * 0.5f * 3.2619774f, 1.0f);
}

TEST_F(Brakes, HandbrakeLocksTheRearAtFullStrengthAndNeverSpinsAWheelBackwards) {
  Roll(20.0f);
  car_->handbrake = 1;
  for (int tick = 0; tick < 20; ++tick) PSimBrake_Step(car_.get());
  EXPECT_EQ(car_->handbrakePull, 64);
  const float C = PSimBrake_TorqueCapacity(0.3048f, 2, 0, 1.0f, 0);
  EXPECT_NEAR(car_->brakeForce[2], -C / car_->wheel[2].radius, 0.01f);  // no balance, against the motion
  EXPECT_EQ(car_->brakeForce[0], 0.0f);                                  // no pedal: the front runs free

  // A nearly stopped wheel gets only what stops it.
  Roll(20.0f);
  car_->wheel[2].spin = 0.1f;
  car_->wheel[2].spinAccel = 0.0f;
  PSimBrake_Step(car_.get());
  EXPECT_NEAR(car_->wheel[2].spin + car_->wheel[2].spinAccel * 2 * 0.03125f, 0.0f, 1e-6f);
  // A stopped wheel stays stopped.
  car_->wheel[3].spin = 0.0f;
  car_->wheel[3].spinAccel = 0.0f;
  PSimBrake_Step(car_.get());
  EXPECT_EQ(car_->wheel[3].spinAccel, 0.0f);
}

TEST_F(Brakes, DiscsHeatWhileBrakingFadeAndCoolTowardTheAir) {
  // Hard stops from speed heat the discs up to twice their fade point at most, and overheat damages.
  params_.brakeFront.fadeTemp = params_.brakeRear.fadeTemp = 120.0f;
  gStatusWatch = {};
  Roll(40.0f);
  car_->brakeOut = 1.0f;
  for (int tick = 0; tick < 200; ++tick) {
    for (tSimWheel& w : car_->wheel) w.spinAccel = 0.0f;
    PSimBrake_Step(car_.get());
  }
  EXPECT_GT(car_->brakeTempFront, 120.0f);
  EXPECT_LE(car_->brakeTempFront, 240.0f);
  EXPECT_GT(gStatusWatch.damageCalls, 0);
  EXPECT_EQ(gStatusWatch.lastDamageSlot, kSlotRearBrakes);
  EXPECT_GT(gStatusWatch.lastDamageAmount, 0.0f);

  // Released, the discs cool toward the air and never below it.
  const float hot = car_->brakeTempFront;
  car_->brakeOut = 0.0f;
  PSimBrake_Step(car_.get());
  EXPECT_LT(car_->brakeTempFront, hot);
  for (int tick = 0; tick < 20000; ++tick) PSimBrake_Step(car_.get());
  EXPECT_NEAR(car_->brakeTempFront, 15.0f, 0.5f);
  EXPECT_GE(car_->brakeTempFront, 15.0f);
  for (float f : car_->brakeForce) EXPECT_EQ(f, 0.0f);
}

TEST_F(Brakes, HeatPutInIsTheWorkOfLastTicksForces) {
  // One tick's heat on the front discs: forces x surface speeds / 32, over their mass and pads.
  Roll(30.0f);
  car_->brakeOut = 1.0f;
  car_->brakeTempFront = PSimBrake_AmbientTemp();  // no cooling term
  car_->brakeForce[0] = car_->brakeForce[1] = 1000.0f;
  const float work = 2 * 1000.0f * 30.0f * 0.03125f;
  PSimBrake_Step(car_.get());
  EXPECT_NEAR(car_->brakeTempFront - 15.0f, work * 0.001f / (8.0f * 2 * 0.46f), 1e-4f);
}

}  // namespace
