// Aerodynamics of the stock car: the density table against the standard atmosphere, drag and
// downforce against hand-worked values, the slipstream behind and beside another car, and the
// crude drag of a car in the air.
#include "physics/psimaero.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stockrecord.h"

namespace {

class Aero : public physicstest::StockRecordSuite {
 protected:
  void SetUp() override {
    StockRecordSuite::SetUp();
    // Round figures make the hand-worked forces below.
    params_.cd = 0.35f;
    params_.bodyShape = 5;
    params_.chassisFlag19 = 0;
    params_.downforceFront = 0.2f;
    params_.downforceRear = 0.3f;
    params_.chinSpoilerDownforce = 0.1f;
    params_.rearSpoilerDownforce = 0.4f;
    car_->consts.frontalArea = 2.0f;
  }
  // Density at the default 500 m, 15 C: the table's second value.
  static constexpr double kRho = 1.2849;
};

// The standard atmosphere's density (kg/m^3) at a height, from its temperature lapse and the
// hydrostatic pressure.
double IsaDensity(double h) {
  const double T = 288.15 - 0.0065 * h;
  const double P = 101325.0 * std::pow(T / 288.15, 9.80665 / (0.0065 * 287.05287));
  return P / (287.05287 * T);
}

TEST_F(Aero, DensityTableIsTheStandardAtmosphereFromMinusOneKilometre) {
  // The lookup's altitude 0 reads the atmosphere at -1000 m, so the default 500 m track gets 1.2849.
  for (int i = 0; i <= 12; ++i) {
    GmeSetup_Set32(kRsAltitude, static_cast<uint32_t>(i * 500));
    const double isa = IsaDensity(-1000.0 + 500.0 * i);
    EXPECT_NEAR(PSimAero_AirDensity(car_.get()), isa, isa * 5e-4) << "step " << i;
  }
  GmeSetup_Set32(kRsAltitude, 750);  // halfway between two entries
  EXPECT_NEAR(PSimAero_AirDensity(car_.get()), (1.2849 + 1.225) / 2, 1e-5);
}

TEST_F(Aero, DensityFollowsTheAirTemperatureNightAndAltitudeOffTheTable) {
  GmeSetup_Set32(kRsAirTemperature, 25);
  EXPECT_NEAR(PSimAero_AirDensity(car_.get()), kRho * 288.15 / 298.15, 1e-5);
  GmeSetup_Set32(kRsNight, 1);
  EXPECT_NEAR(PSimAero_AirDensity(car_.get()), kRho, 1e-5);  // the night's 10 K cooler
  GmeSetup_Set32(kRsNight, 0);
  GmeSetup_Set32(kRsAirTemperature, 15);
  // A car over no ground, or a track above the table, reads the table's ends, never past them.
  car_->body.groundHeight = kNewtonNoGround;
  EXPECT_FLOAT_EQ(PSimAero_AirDensity(car_.get()), 1.347f);
  car_->body.groundHeight = 0.0f;
  GmeSetup_Set32(kRsAltitude, 9000);
  EXPECT_FLOAT_EQ(PSimAero_AirDensity(car_.get()), 0.73643f);
  GmeSetup_Set32(kRsAltitude, static_cast<uint32_t>(-4000));
  EXPECT_FLOAT_EQ(PSimAero_AirDensity(car_.get()), 1.347f);
}

TEST_F(Aero, EngineDensityFactor) {
  struct Case {
    int32_t altitude, celsius;
    float factor;
  } cases[] = {
      {500, 15, 0.998223f},   // 1.25 - (500 x 0.000002173 + 288.15 x 0.00087)
      {3000, 15, 0.992791f},  // thinner air
      {500, 80, 0.95f},       // hot air: the floor
      {500, -60, 1.05f},      // cold air: the ceiling
  };
  for (const Case& c : cases) {
    GmeSetup_Set32(kRsAltitude, static_cast<uint32_t>(c.altitude));
    GmeSetup_Set32(kRsAirTemperature, static_cast<uint32_t>(c.celsius));
    EXPECT_NEAR(PSimAero_DensityFactor(car_.get()), c.factor, 2e-6f) << c.altitude << " m, " << c.celsius << " C";
  }
}

TEST_F(Aero, DragAtSeveralSpeedsPointsAgainstTheMotion) {
  // D = v^2 x 1.2849 x 2.0 x 0.35 x 0.5 for a lone car going straight.
  for (float v : {5.0f, 13.4109f, 30.0f, 50.0f}) {
    Roll(v);
    PSimAero_Drag(car_.get());
    const double D = double(v) * v * kRho * 2.0 * 0.35 * 0.5;
    EXPECT_NEAR(car_->dragForce, -D, D * 1e-5) << v;
    EXPECT_NEAR(car_->dragPitch, params_.cgHeight * 0.9090909 * D, D * 1e-4) << v;
  }
  Roll(30.0f);
  car_->speed = -30.0f;
  car_->localVel.z = -30.0f;
  PSimAero_Drag(car_.get());
  EXPECT_NEAR(car_->dragForce, 404.7435, 0.01);  // reversing: pushed forward
}

TEST_F(Aero, DragCoefficientAndYawFactors) {
  const double base = 900.0 * kRho * 2.0 * 0.5;  // x Cd x yaw factor
  struct Case {
    int32_t shape;
    float slipTurns;
    int32_t lamps, lampFlag;
    float chassisDamage;
    double cd;
  } cases[] = {
      {5, 0.0f, 0, 0, 0.0f, 0.35},
      {5, 10.0f / 180, 0, 0, 0.0f, 0.35 * 1.06},   // 10 "degrees" of slip, the middle shapes
      {6, 10.0f / 180, 0, 0, 0.0f, 0.35 * 1.03},
      {2, 10.0f / 180, 0, 0, 0.0f, 0.35 * 1.125},
      {5, 60.0f / 180, 0, 0, 0.0f, 0.35 * 1.24},   // each shape's cap
      {6, -60.0f / 180, 0, 0, 0.0f, 0.35 * 1.12},
      {2, 60.0f / 180, 0, 0, 0.0f, 0.35 * 1.5},
      {5, 0.0f, 1, 1, 0.0f, 0.37},                 // pop-up lamps raised
      {5, 0.0f, 1, 0, 0.0f, 0.35},                 // lamps on, nothing to raise
      {5, 0.0f, 0, 1, 0.0f, 0.35},
      {5, 0.0f, 0, 0, 0.5f, 0.35 * 1.25},          // a damaged chassis
  };
  for (const Case& c : cases) {
    Roll(30.0f);
    params_.bodyShape = c.shape;
    params_.chassisFlag19 = c.lampFlag;
    car_->lightMode = c.lamps;
    car_->slipAngle = c.slipTurns;
    car_->status.slotDamage[kSlotChassis] = c.chassisDamage;
    PSimAero_Drag(car_.get());
    EXPECT_NEAR(-car_->dragForce, base * c.cd, base * c.cd * 1e-5)
        << "shape " << c.shape << " slip " << c.slipTurns << " lamps " << c.lamps;
  }
}

TEST_F(Aero, DragShiftsLoadRearwardsAndTheRakeLiftsEveryWheelNeverBelowZero) {
  Roll(40.0f);
  const float before = car_->wheel[0].load;
  car_->consts.rakeLift = 0.0f;
  params_.chassisVal20 = 0.0f;
  PSimAero_Drag(car_.get());
  const float s = car_->dragPitch * 0.5f;
  EXPECT_NEAR(car_->wheel[0].load, before - s / car_->consts.cgToFront, 1e-2f);
  EXPECT_NEAR(car_->wheel[3].load, before + s / car_->consts.cgToRear, 1e-2f);

  // A lifting body over a light car: the loads stop at 0.
  Roll(40.0f);
  car_->consts.rakeLift = 0.5f;
  for (tSimWheel& w : car_->wheel) w.load = 10.0f;
  PSimAero_Drag(car_.get());
  for (const tSimWheel& w : car_->wheel) EXPECT_EQ(w.load, 0.0f);

  // While the collision code moves the car, drag shifts no load.
  Roll(40.0f);
  car_->body.movingTicks = 3;
  PSimAero_Drag(car_.get());
  EXPECT_EQ(car_->wheel[0].load, before);
  EXPECT_LT(car_->dragForce, 0.0f);
}

TEST_F(Aero, NetworkCarHasDownforceButNoDrag) {
  Roll(30.0f);
  car_->carFlags = kCarNetworkDriven;
  PSimAero_Drag(car_.get());
  PSimAero_Downforce(car_.get());
  EXPECT_EQ(car_->dragForce, 0.0f);
  EXPECT_EQ(car_->dragPitch, 0.0f);
  EXPECT_GT(car_->downforce, 0.0f);
}

TEST_F(Aero, SpoilersCountFromTwentyMilesAnHourForwardOnly) {
  struct Case {
    float speed;
    double front, rear;  // coefficients that apply
  } cases[] = {
      {8.9f, 0.2, 0.3},
      {8.9406f, 0.3, 0.7},
      {30.0f, 0.3, 0.7},
      {-30.0f, 0.2, 0.3},  // reversing: the spoilers do nothing
  };
  for (const Case& c : cases) {
    Roll(std::fabs(c.speed));
    car_->speed = c.speed;
    car_->localVel.z = c.speed;
    const float load = car_->wheel[0].load;
    PSimAero_Downforce(car_.get());
    const double u = std::fabs(c.speed) * 4.905;
    EXPECT_NEAR(car_->downforceFront, u * c.front, 1e-3) << c.speed;
    EXPECT_NEAR(car_->downforceRear, u * c.rear, 1e-3) << c.speed;
    EXPECT_NEAR(car_->downforce, u * (c.front + c.rear), 1e-3) << c.speed;
    EXPECT_NEAR(car_->wheel[0].load, load + u * c.front, 1e-2) << c.speed;
    EXPECT_NEAR(car_->wheel[2].load, load + u * c.rear, 1e-2) << c.speed;
    EXPECT_FLOAT_EQ(PSimAero_RearCoefficient(car_.get()), static_cast<float>(c.rear)) << c.speed;
  }
}

TEST_F(Aero, DamageTakesSpoilerEffectTowardZeroAndSpringsPassLessLoad) {
  params_.downforceFront = -0.4f;  // a lifting nose
  params_.chinSpoilerDownforce = 0.0f;
  params_.rearSpoilerDownforce = 0.0f;
  Roll(20.0f);
  car_->status.slotDamage[kSlotChinSpoiler] = 0.5f;
  car_->status.slotDamage[kSlotRearSpoiler] = 0.5f;
  PSimAero_Downforce(car_.get());
  const double u = 20.0 * 4.905;
  EXPECT_NEAR(car_->downforceFront, u * -0.2, 1e-3);
  EXPECT_NEAR(car_->downforceRear, u * 0.15, 1e-3);

  Roll(20.0f);
  const float load = car_->wheel[3].load;
  car_->status.slotDamage[kSlotChinSpoiler] = car_->status.slotDamage[kSlotRearSpoiler] = 0.0f;
  car_->status.slotDamage[kSlotRearSprings] = 0.75f;
  PSimAero_Downforce(car_.get());
  EXPECT_NEAR(car_->wheel[3].load, load + 0.25 * u * 0.3, 1e-2);
}

class Slipstream : public Aero {
 protected:
  void SetUp() override {
    Aero::SetUp();
    ahead_ = MakeCar(&params_);
    ASSERT_TRUE(ahead_);
    gRaceCars.cars[0] = car_.get();
    gRaceCars.cars[1] = ahead_.get();
    gRaceCars.count = 2;
  }
  // The other car at (x, z), turned by `turns` about y.
  void PlaceAhead(float x, float z, float turns) {
    ahead_->body.position = {x, 0.0f, z};
    MATRIX_roty(&ahead_->body.orientation, turns);
  }
  std::unique_ptr<Cars_tCar> ahead_;
};

TEST_F(Slipstream, ALoneCarFeelsStillAir) {
  gRaceCars.count = 1;
  EXPECT_EQ(PSimAero_Slipstream(car_.get()), 1.0f);
}

TEST_F(Slipstream, RightBehindAndInLine) {
  // Half length 2.3: range 13.8; 5 m behind: (0.0340742 x 18.8 x 0.25) / (13.8 x 0.034074187).
  PlaceAhead(0.0f, 5.0f, 0.0f);
  EXPECT_NEAR(PSimAero_Slipstream(car_.get()), 0.3405797, 1e-5);
  // The wake is left on the car ahead: apex three half lengths before it, sides facing inwards.
  EXPECT_NEAR(ahead_->wakeApex.z, 5.0f + 3 * 2.3f, 1e-5f);
  const tVector3 behind = {0.0f, 0.0f, -1.0f};
  for (const tVector3& n : ahead_->wakePlanes) EXPECT_GT(VEC3_dot(&n, &behind), 0.0f);
}

TEST_F(Slipstream, BesideOrAcrossOrTooFar) {
  struct Case {
    float x, z, turns;
    float factor;
  } cases[] = {
      {3.0f, 0.0f, 0.0f, 1.0f + 2.3f / 3.0f * 0.25f},  // alongside: disturbed air
      {2.0f, 0.5f, 0.0f, 1.25f},                       // nearly touching: the most disturbed
      {0.0f, 5.0f, 16.0f / 360, 1.0f},                 // 16 degrees off its heading
      {0.0f, 14.0f, 0.0f, 1.0f},                       // beyond six half lengths
  };
  for (const Case& c : cases) {
    PlaceAhead(c.x, c.z, c.turns);
    EXPECT_NEAR(PSimAero_Slipstream(car_.get()), c.factor, 1e-5f) << c.x << ", " << c.z << ", " << c.turns;
  }
  // Just inside 15 degrees the wake still counts (5 m behind, the factor grows with the angle).
  PlaceAhead(0.0f, 5.0f, 14.0f / 360);
  const float f = PSimAero_Slipstream(car_.get());
  EXPECT_GT(f, 0.3405797f);
  EXPECT_LT(f, 1.0f);
}

TEST_F(Slipstream, CutsTheDrag) {
  Roll(30.0f);
  gRaceCars.count = 1;
  PSimAero_Drag(car_.get());
  const float alone = car_->dragForce;
  gRaceCars.count = 2;
  PlaceAhead(0.0f, 5.0f, 0.0f);
  Roll(30.0f);
  PSimAero_Drag(car_.get());
  EXPECT_NEAR(car_->dragForce, alone * 0.3405797f, 0.01f);
}

TEST_F(Aero, AirStep) {
  Newton_tObject& b = car_->body;
  b.axisUp = {0.0f, 1.0f, 0.0f};
  // Fast and upright: the downforce pulls along the car's up axis.
  Roll(20.0f);
  b.horizontalSpeed = 20.0f;
  b.velocity = {0.0f, 0.0f, 20.0f};
  PSimAero_AirStep(car_.get());
  EXPECT_NEAR(b.velocity.y, -(20.0 * 4.905 * 1.0) * b.inverseMass * 0.03125, 1e-6);
  // Traffic gets none.
  car_->carFlags = kCarTraffic;
  b.velocity = {0.0f, 0.0f, 20.0f};
  PSimAero_AirStep(car_.get());
  EXPECT_EQ(b.velocity.y, 0.0f);

  // Tumbling: the world drag by the axes' exposure, against each component's sign.
  b.movingTicks = 1;
  b.horizontalSpeed = 0.0f;
  b.velocity = {-10.0f, 3.0f, 20.0f};
  PSimAero_AirStep(car_.get());
  EXPECT_FLOAT_EQ(b.velocity.x, -10.0f + 100.0f * 0.004f * 0.03125f);
  EXPECT_FLOAT_EQ(b.velocity.y, 3.0f);
  EXPECT_FLOAT_EQ(b.velocity.z, 20.0f - 400.0f * 0.002f * 0.03125f);

  b.active = 0;  // an inactive car is left alone
  b.velocity = {-10.0f, 3.0f, 20.0f};
  PSimAero_AirStep(car_.get());
  EXPECT_EQ(b.velocity.x, -10.0f);
}

}  // namespace
