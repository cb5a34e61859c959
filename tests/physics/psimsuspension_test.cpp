// The stock car's sprung body: the reset, the attitude step on the ground and in the air, the
// footprint test, the springs and dampers of a ground contact on the flat strip (libm in double
// precision checks the turn-based angles), and the bounce damping after a landing.
#include "physics/psimsuspension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "stockrecord.h"
#include "track/bworld.h"
#include "track/interim.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

class Suspension : public physicstest::StockRecordSuite {
 protected:
  void SetUp() override {
    StockRecordSuite::SetUp();
    // A flat straight strip at height 0 along +z, the car standing level over slice 8.
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 32;
    ASSERT_TRUE(Track_MakeFlat(strip));
    const tVector3 centre = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(Newton_PlaceOnSlice(&car_->body, 8, &centre, 0), 1);
    car_->body.velocity = car_->body.angularVelocity = {0.0f, 0.0f, 0.0f};
    PSimSuspension_Reset(car_.get());
    car_->wheelsOnGround = 4;
    car_->consts.pitchLimitNeg = car_->consts.pitchLimitPos = 0.02f;
    car_->consts.rollLimit = 0.03f;
  }
  void TearDown() override {
    BWorld_FreeTrack();
    StockRecordSuite::TearDown();
  }

  // The four wheel points (front left, front right, rear right, rear left) around the car's centre
  // at heights front and rear above the road.
  void Points(float front, float rear, tVector3 out[4]) const {
    const tVector3& p = car_->body.position;
    const float y = car_->body.roadPoint.y;
    const float x = 0.8f, z = 1.3f;
    out[0] = {p.x - x, y + front, p.z + z};
    out[1] = {p.x + x, y + front, p.z + z};
    out[2] = {p.x + x, y + rear, p.z - z};
    out[3] = {p.x - x, y + rear, p.z - z};
  }
};

void ExpectMatrixNear(const tMatrix3& a, const double b[3][3], double tolerance) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b[r][c], tolerance) << r << "," << c;
}

TEST_F(Suspension, ResetClearsTheAttitudeAndTakesTheBodysOrientation) {
  Cars_tCar& c = *car_;
  c.bodyPitch = c.bodyRoll = c.bodyHeave = c.groundPitch = c.groundRoll = 0.3f;
  c.pitchGain = 0.5f;
  c.attitudeRate[1] = 1.0f;
  MATRIX_roty(&c.body.orientation, 0.1f);
  MATRIX_transpose(&c.body.orientation, &c.body.inverseOrientation);
  PSimSuspension_Reset(&c);
  EXPECT_EQ(c.bodyPitch + c.bodyRoll + c.bodyHeave + c.groundPitch + c.groundRoll + c.pitchGain, 0.0f);
  EXPECT_EQ(c.wheelsOnGround, 0);
  EXPECT_EQ(c.attitudeRate[1], 0.0f);
  EXPECT_EQ(std::memcmp(&c.simOrient, &c.body.orientation, sizeof(tMatrix3)), 0);
  EXPECT_EQ(std::memcmp(&c.simOrientT, &c.body.inverseOrientation, sizeof(tMatrix3)), 0);
}

TEST_F(Suspension, OnTheGroundTheAttitudeStaysAndTheSprungBodyIsPitchedThenRolled) {
  Cars_tCar& c = *car_;
  c.bodyPitch = 0.01f;
  c.bodyRoll = -0.02f;
  c.bodyHeave = 0.05f;
  MATRIX_roty(&c.body.orientation, 0.125f);
  PSimSuspension_Step(&c);
  EXPECT_EQ(c.bodyPitch, 0.01f);
  EXPECT_EQ(c.bodyRoll, -0.02f);
  EXPECT_EQ(c.bodyHeave, 0.05f);
  EXPECT_EQ(c.attitudeRate[0], 0.0f);
  // Rx(pitch) x Rz(roll) x orientation, in double precision.
  const double p = 0.01 * kTwoPi, r = -0.02 * kTwoPi;
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(p), std::sin(p)}, {0, -std::sin(p), std::cos(p)}};
  const double rz[3][3] = {{std::cos(r), std::sin(r), 0}, {-std::sin(r), std::cos(r), 0}, {0, 0, 1}};
  double o[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o[i][j] = c.body.orientation.m[i][j];
  double rzo[3][3] = {}, want[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) rzo[i][j] += rz[i][k] * o[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) want[i][j] += rx[i][k] * rzo[k][j];
  ExpectMatrixNear(c.simOrient, want, 2e-6);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(c.simOrientT.m[i][j], c.simOrient.m[j][i]);
}

TEST_F(Suspension, AntiSquatAndAntiDive) {
  params_.tractionFront = 0.2f;
  params_.tractionRear = 0.4f;
  struct Case {
    float accel, frontBars, rearBars, gain;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 1.0f},
      {3.0f, 0.0f, 0.0f, 0.6f},
      {3.0f, 0.0f, 1.0f, 0.8f},  // broken rear bars hold half as much
      {-3.0f, 0.0f, 0.0f, 0.8f},
      {-3.0f, 1.0f, 1.0f, 0.9f},
  };
  for (const Case& k : cases) {
    car_->localAccel.z = k.accel;
    car_->status.slotDamage[kSlotFrontBars] = k.frontBars;
    car_->status.slotDamage[kSlotRearBars] = k.rearBars;
    PSimSuspension_Step(car_.get());
    EXPECT_FLOAT_EQ(car_->pitchGain, k.gain) << k.accel << " " << k.frontBars << " " << k.rearBars;
  }
}

TEST_F(Suspension, AirborneTheBodyRelaxesBySixtyFourthsWithinItsLimits) {
  Cars_tCar& c = *car_;
  c.wheelsOnGround = 1;
  // Nose down by 0.01 turn over level ground: the target pitch is that angle times the uprightness.
  MATRIX_rotx(&c.body.orientation, 0.01f);
  const tVector3 up = {c.body.orientation.m[1][0], c.body.orientation.m[1][1], c.body.orientation.m[1][2]};
  const tVector3 fwd = {c.body.orientation.m[2][0], c.body.orientation.m[2][1], c.body.orientation.m[2][2]};
  const double target = std::atan2(double(fwd.y), std::fabs(double(up.y))) / kTwoPi * up.y;
  PSimSuspension_Step(&c);
  EXPECT_NEAR(c.attitudeRate[0], target / 64, 1e-7);
  EXPECT_NEAR(c.bodyPitch, target / 64, 1e-7);
  // Against level ground the car's pitch is its rake, less what the uprightness scaled off.
  EXPECT_NEAR(c.groundPitch, target - std::atan2(double(fwd.y), double(up.y)) / kTwoPi + c.consts.rake, 1e-6);
  const float travel = std::max(params_.chassisVal31, params_.chassisVal32);
  for (int tick = 0; tick < 400; ++tick) PSimSuspension_Step(&c);
  EXPECT_NEAR(c.bodyPitch, target, 1e-4);

  // Tipped far over, the body goes no further than its limits; the heave stays within the travel.
  MATRIX_rotz(&c.body.orientation, 0.2f);
  for (int tick = 0; tick < 400; ++tick) {
    PSimSuspension_Step(&c);
    ASSERT_LE(std::fabs(c.bodyRoll), 0.03f);
    ASSERT_LE(std::fabs(c.bodyPitch), 0.02f);
    ASSERT_GE(c.bodyHeave, 0.0f);
    ASSERT_LE(c.bodyHeave, travel);
  }
  EXPECT_NEAR(std::fabs(c.bodyRoll), 0.03f, 1e-4f);  // closing in on the limit
}

TEST_F(Suspension, FootprintTakesOnlyACarStandingOnItsWheels) {
  // Upright over the road with the wheels touching: the suspension takes it.
  for (tSimWheel& w : car_->wheel) w.bumpOffset = 0.0f;
  EXPECT_EQ(PSimSuspension_FootprintContact(car_.get()), 1);
  // On its side the wheel points line up beside the centre.
  MATRIX_rotz(&car_->body.orientation, 0.25f);
  EXPECT_EQ(PSimSuspension_FootprintContact(car_.get()), 0);
}

TEST_F(Suspension, GroundContactPushesOutAndIgnoresARoadHalfAMetreAway) {
  Cars_tCar& c = *car_;
  tVector3 p[4];
  // Every wheel 0.05 m into the road: the car rises by that and loses its inward speed.
  Points(-0.05f, -0.05f, p);
  const float y = c.body.position.y;
  c.body.velocity = {0.0f, -2.0f, 10.0f};
  c.body.lowestClearance = 0.3f;
  EXPECT_EQ(PSimSuspension_GroundContact(&c, p, 0.2f), 1);
  EXPECT_NEAR(c.body.position.y, y + 0.05f, 1e-5f);
  EXPECT_EQ(c.body.lowestClearance, 0.0f);
  EXPECT_NEAR(c.body.velocity.y, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(c.body.velocity.z, 10.0f);

  // The car's own road plane a metre up (a bridge deck): the strip 0.9 m below the wheels is
  // another road, so the deck pushes them out by 0.1 m.
  c.body.roadPoint.y += 1.0f;
  Points(-0.1f, -0.1f, p);
  const float before = c.body.position.y;
  EXPECT_EQ(PSimSuspension_GroundContact(&c, p, 0.2f), 1);
  EXPECT_NEAR(c.body.position.y, before + 0.1f, 1e-5f);
  // Wheels 0.3 m above the strip and 0.7 m under the deck: the strip is the ground, nothing to push.
  Points(-0.7f, -0.7f, p);
  const float at = c.body.position.y;
  EXPECT_EQ(PSimSuspension_GroundContact(&c, p, 0.5f), 1);
  EXPECT_EQ(c.body.position.y, at);

  // Out of reach of the travel: no contact.
  c.body.roadPoint.y -= 1.0f;
  Points(0.5f, 0.5f, p);
  EXPECT_EQ(PSimSuspension_GroundContact(&c, p, 0.2f), 0);
}

TEST_F(Suspension, SpringsAndDampersOfTheStockCar) {
  Cars_tCar& c = *car_;
  // The body nose-up on its springs: front wheel points 0.05 m above the road, rear 0.05 m under.
  tVector3 p[4];
  Points(0.05f, -0.05f, p);
  ASSERT_EQ(PSimSuspension_GroundContact(&c, p, 0.2f), 1);
  const double pitch = std::atan2(0.1, 2.6) / kTwoPi;
  EXPECT_NEAR(c.bodyPitch, pitch, 1e-6);
  EXPECT_NEAR(c.bodyRoll, 0.0, 1e-7);
  EXPECT_NEAR(c.groundPitch, c.consts.rake, 1e-6);

  // Hand-worked pitch spring from the car's parts, starting without any pitch rate.
  const double M = params_.totalMass, sprung = M - params_.unsprungMass, f = sprung / M;
  const double K = 2.0 * params_.rollStiffnessRear - params_.cgHeight * 0.45454544 * sprung * 0.1712168;
  const double spring = f * c.consts.invInertia[0] * (pitch * K * 360.0) * 0.004973592;
  const tVector3 w = c.body.angularVelocity;  // world = body axes here
  EXPECT_NEAR(w.x, spring, std::fabs(spring) * 1e-3 + 1e-7);
  EXPECT_EQ(w.y, 0.0f);
  EXPECT_NEAR(w.z, 0.0, 1e-7);

  // Fully damaged springs lose a quarter of it.
  c.body.angularVelocity = {0.0f, 0.0f, 0.0f};
  c.status.slotDamage[kSlotFrontSprings] = 1.0f;
  Points(0.05f, -0.05f, p);
  ASSERT_EQ(PSimSuspension_GroundContact(&c, p, 0.2f), 1);
  EXPECT_NEAR(c.body.angularVelocity.x, 0.75 * spring, std::fabs(spring) * 1e-3 + 1e-7);
  c.status.slotDamage[kSlotFrontSprings] = 0.0f;

  // Level body with a roll rate: the roll damper alone, a quarter weaker with the shocks gone.
  const auto rollChange = [&](float shockDamage) {
    c.status.slotDamage[kSlotRearShocks] = c.status.slotDamage[kSlotFrontShocks] = shockDamage;
    c.body.angularVelocity = {0.0f, 0.0f, 0.5f};
    tVector3 q[4];
    Points(-0.01f, -0.01f, q);
    EXPECT_EQ(PSimSuspension_GroundContact(&c, q, 0.2f), 1);
    return c.body.angularVelocity.z - 0.5f;
  };
  const double S = c.consts.rollMarginA;
  const double Dr = 2.0 * (params_.dampingFront + params_.dampingRear) *
                    std::sqrt(S * 57.295776 * c.consts.inertia[2] * f);
  const double damper = -f * c.consts.invInertia[2] * 0.5 * Dr * kTwoPi * 0.004973592;
  EXPECT_LT(damper, 0.0);
  EXPECT_NEAR(rollChange(0.0f), damper, std::fabs(damper) * 1e-3);
  EXPECT_NEAR(rollChange(1.0f), 0.75 * damper, std::fabs(damper) * 1e-3);
}

TEST_F(Suspension, BounceDampingAndTheLandingNotice) {
  Cars_tCar& c = *car_;
  const float g = std::clamp(400.0f / (c.consts.rollMarginA + c.consts.rollMarginB), 0.0f, 0.2f) + 0.75f;
  c.body.velocity = {1.0f, -4.0f, 20.0f};
  c.body.angularVelocity = {0.4f, 0.3f, -0.2f};
  c.body.collisionNotice.strength = 7.0f;
  c.body.collisionNotice.kind = 3;
  c.body.surfaceKind = 4;
  PSimSuspension_DampBounce(&c);
  EXPECT_FLOAT_EQ(c.body.velocity.y, -4.0f * g);
  EXPECT_FLOAT_EQ(c.body.velocity.x, 1.0f);
  EXPECT_FLOAT_EQ(c.body.velocity.z, 20.0f);
  EXPECT_FLOAT_EQ(c.body.angularVelocity.x, 0.4f * g);
  EXPECT_FLOAT_EQ(c.body.angularVelocity.y, 0.3f);
  EXPECT_FLOAT_EQ(c.body.angularVelocity.z, -0.2f * g);
  const tContact& n = c.body.collisionNotice;
  EXPECT_EQ(n.kind, 1);
  EXPECT_EQ(n.detail, 4);
  EXPECT_EQ(n.other, nullptr);
  EXPECT_EQ(n.strength, 7.0f);
  EXPECT_NEAR(n.point.z, c.body.position.z - 0.75f * c.body.halfExtents.z, 1e-5f);
  EXPECT_NEAR(n.point.y, c.body.position.y - 0.75f * c.body.halfExtents.y, 1e-5f);

  // Worn springs bounce more, up to the cap; in the air nothing is damped.
  c.status.slotDamage[kSlotFrontSprings] = c.status.slotDamage[kSlotRearSprings] = 1.0f;
  c.body.velocity = {0.0f, -1.0f, 0.0f};
  PSimSuspension_DampBounce(&c);
  EXPECT_FLOAT_EQ(c.body.velocity.y, -0.95f);
  c.wheelsOnGround = 1;
  PSimSuspension_DampBounce(&c);
  EXPECT_FLOAT_EQ(c.body.velocity.y, -0.95f);
}

}  // namespace
