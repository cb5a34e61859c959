// Car constants from the demo catalogue's stock car: shift speeds and their fallbacks, the wheel
// checks against the body model, ride heights and rake, wheel masses, speed ratings and the
// torque table's reads at its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "cars/cars.h"
#include "democar.h"
#include "support/bodymodel.h"
#include "physics/psimaero.h"
#include "physics/psimbrke.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/psimengine.h"
#include "physics/frontarea.h"

namespace {

class CarConsts : public physicstest::StockCarSuite {
 public:
  void SetUp() override {
    StockCarSuite::SetUp();
    chain_ = *stock_;
    physicstest::DemoCatalog::Link(chain_);
    ASSERT_EQ(PSimPart_BuildCarParams(&params_, chain_.data()), 1);
    car_ = std::make_unique<Cars_tCar>();
    car_->params = &params_;
    Newton_InitObjectShape(&car_->body, 0, params_.totalMass, 0.9f, 0.65f, 2.3f, kShapeBox, 0);
  }
  // A body model with the two wheel parts where the wheelbase puts them, front moved by `off`.
  void GiveModel(bool front, bool rear, float off = 0.0f) {
    std::vector<std::pair<std::string, tVector3>> points;
    if (front) points.push_back({":PPLFwheel", {-0.8f, 0.0f, params_.wheelbase * 0.5f + off}});
    if (rear) points.push_back({":PPLRwheel", {-0.8f, 0.0f, -params_.wheelbase * 0.5f}});
    model_.reset(testsupport::BodyModel({0.9f, 0.65f, 2.3f}, points));
    ASSERT_NE(model_, nullptr);
    car_->model = model_.get();
  }
  const tCarConsts& Compute() {
    EXPECT_EQ(PSimCalc_Compute(car_.get(), 0), 1);
    return car_->consts;
  }

  std::vector<tPartInfo> chain_;
  tCarParams params_{};
  struct FreeModel {
    void operator()(Mrc_tModel* m) const { Mrc_FreeModel(m); }
  };
  std::unique_ptr<Mrc_tModel, FreeModel> model_;
  std::unique_ptr<Cars_tCar> car_;
};

TEST_F(CarConsts, FourGearsShiftOnceByThrustAndNeverOutOfReverseNeutralOrTop) {
  params_.gearCount = 4;
  const tCarConsts& c = Compute();
  EXPECT_EQ(c.shiftSpeed[0], -10000.0f);
  EXPECT_EQ(c.shiftSpeed[1], -10000.0f);
  for (int g = 3; g < kGearSlots; ++g) EXPECT_EQ(c.shiftSpeed[g], 12000.0f) << g;
  // First gear shifts where second pulls harder, above the halfway rpm and below the red line.
  const float rpm = c.shiftSpeed[2] * c.rpmPerSpeed[2];
  EXPECT_GE(rpm, static_cast<float>((params_.idleRpm + params_.redlineRpm) / 2) - 0.5f);
  EXPECT_LE(rpm, static_cast<float>(params_.redlineRpm));
  EXPECT_NE(rpm, static_cast<float>(params_.redlineRpm * 7 / 10)) << "not the fallback";
  EXPECT_GT(c.topSpeed, 0.0f);
  EXPECT_NEAR(c.topSpeed, (params_.redlineRpm - 250) / c.rpmPerSpeed[3], 1e-3f);
}

TEST_F(CarConsts, WithoutACrossingGearsShiftAtSeventyAndSeventyFivePercent) {
  // An engine without torque: no gear ever pulls harder than the one below it.
  std::memset(params_.torqueCurve, 0, sizeof params_.torqueCurve);
  params_.gearCount = 6;
  const tCarConsts& c = Compute();
  EXPECT_NEAR(c.shiftSpeed[2] * c.rpmPerSpeed[2], static_cast<float>(params_.redlineRpm * 7 / 10), 0.05f);
  for (int g = 3; g < 5; ++g)
    EXPECT_NEAR(c.shiftSpeed[g] * c.rpmPerSpeed[g], static_cast<float>(params_.redlineRpm * 3 / 4), 0.05f) << g;
  EXPECT_EQ(c.shiftSpeed[5], 12000.0f);
  for (float a : c.aiAccel) EXPECT_EQ(a, 0.0f);
}

TEST_F(CarConsts, TheBodyModelsWheelsMustBeThereAndAgreeWithTheWheelbase) {
  car_->consts.topSpeed = 123.0f;
  GiveModel(true, false);
  EXPECT_EQ(PSimCalc_Compute(car_.get(), 0), 0);
  GiveModel(false, true);
  EXPECT_EQ(PSimCalc_Compute(car_.get(), 0), 0);
  GiveModel(true, true, 0.51f);
  EXPECT_EQ(PSimCalc_Compute(car_.get(), 0), 0);
  EXPECT_EQ(car_->consts.topSpeed, 123.0f) << "a failed computation leaves the constants alone";
  GiveModel(true, true, 0.49f);
  EXPECT_EQ(PSimCalc_Compute(car_.get(), 0), 1);
  EXPECT_EQ(car_->consts.frontWheelZ, params_.wheelbase * 0.5f + 0.49f);
  // Without a model the wheels sit at half the wheelbase either way.
  car_->model = nullptr;
  const tCarConsts& c = Compute();
  EXPECT_EQ(c.frontWheelZ, params_.wheelbase * 0.5f);
  EXPECT_EQ(c.rearWheelZ, -params_.wheelbase * 0.5f);
}

TEST_F(CarConsts, RideHeightAndRake) {
  EXPECT_EQ(PSimCalc_RideHeight(0.37f), 0.37f);
  EXPECT_EQ(PSimCalc_RideHeight(0.3f), 0.3f);
  EXPECT_NEAR(PSimCalc_RideHeight(0.4f), 0.43f, 1e-6f);
  EXPECT_EQ(PSimCalc_Rake(0.35f, 0.35f, 2.6f), 0.0f);
  // Worked by hand, in turns: the ride heights' difference over the wheelbase, atan / 2 pi.
  struct Case {
    float front, rear, rake;
    const char* why;
  };
  const Case cases[] = {
      // 0.45 rides at 0.45 + 0.08 = 0.53 against 0.35: atan(0.18 / 2.6) / 2 pi.
      {0.45f, 0.35f, 0.0110009f, "front higher"},
      {0.35f, 0.45f, -0.0110009f, "rear higher"},
      // Both at or under 0.37: the bare radii, atan(0.07 / 2.6) / 2 pi.
      {0.3f, 0.37f, -0.0042839f, "small front tyre"},
      // 0.43 against 0.39: twice the radii's difference, atan(0.04 / 2.6) / 2 pi.
      {0.40f, 0.38f, 0.0024483f, "both raised"},
  };
  for (const Case& c : cases) EXPECT_NEAR(PSimCalc_Rake(c.front, c.rear, 2.6f), c.rake, 1e-6f) << c.why;
}

TEST_F(CarConsts, WheelsWeighFifteenKilogramsWithoutAssembledParts) {
  Compute();
  PSimCalc_SetupWheels(car_.get());
  for (const tSimWheel& w : car_->wheel) EXPECT_NEAR(w.inertia, w.radius * w.radius * 15.0f * 0.5f, 1e-6f);
  Parts_tCar parts{};
  car_->parts = &parts;
  PSimCalc_SetupWheels(car_.get());
  const float front = params_.tireFront.mass + params_.rimFront.mass;
  EXPECT_NEAR(car_->wheel[0].inertia, car_->wheel[0].radius * car_->wheel[0].radius * front * 0.5f, 1e-5f);
  // The stock car drives its rear wheels and steers its front ones.
  EXPECT_TRUE(car_->wheel[0].steered && car_->wheel[1].steered);
  EXPECT_EQ(car_->wheel[0].mount.x, -car_->wheel[1].mount.x);
  EXPECT_EQ(car_->wheel[2].mount.z, car_->consts.rearWheelZ);
  car_->parts = nullptr;
}

TEST(CarConstFormulas, SpeedRatingsByDutyClass) {
  const struct {
    int32_t duty;
    float kmh;
  } cases[] = {{0, 160}, {1, 190}, {2, 240}, {3, 300}, {7, 190}, {-1, 190}};
  for (const auto& c : cases) EXPECT_NEAR(PSimCalc_SpeedRating(c.duty), c.kmh * 0.27778f, 1e-4f) << c.duty;
}

TEST(CarConstFormulas, TorqueTableReadsWithinItsEnds) {
  tCarParams p{};
  for (int i = 0; i < 25; ++i) p.torqueCurve[i] = 100.0f + 10.0f * static_cast<float>(i * i);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, 750.0f), (p.torqueCurve[1] + p.torqueCurve[2]) / 2);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, 12000.0f), p.torqueCurve[24]);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, 20000.0f), p.torqueCurve[24]);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, -5.0f), p.torqueCurve[0]);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, std::nanf("")), p.torqueCurve[0]);
  EXPECT_EQ(PSimEngine_TorqueAt(&p, 11999.0f), p.torqueCurve[23] + (p.torqueCurve[24] - p.torqueCurve[23]) * 0.998f);
}

TEST(CarConstFormulas, SmallFormulas) {
  EXPECT_EQ(PSimAero_RakeLift(1.0f), 0.5f);
  EXPECT_EQ(PSimAero_RakeLift(-1.0f), -0.5f);
  EXPECT_EQ(PSimBrake_DiscDiameter(0), 0.2032f);
  EXPECT_NEAR(PSimBrake_DiscDiameter(20), 0.4572f, 1e-6f);
  EXPECT_EQ(PSimBrake_DiscDiameter(21), 0.2032f);
  const float disc = PSimBrake_TorqueCapacity(0.3f, 3, 0, 1.0f, 0);
  EXPECT_NEAR(PSimBrake_TorqueCapacity(0.3f, 3, 1, 1.0f, 1), disc * 0.98f * 0.8f, 1e-2f);
  EXPECT_EQ(PSimCar_RollingCoefficient(0, 0.5f), 0.0f);
  EXPECT_NEAR(PSimCar_RollingCoefficient(2, 10.0f), 0.01296f, 1e-7f);
  EXPECT_EQ(PSimCalc_ClampedOffset(0.3f), 0.0f);
  float f[3];
  PSimCalc_InertiaFactors(9, f);
  EXPECT_EQ(f[0], 1.0f);
  PSimCalc_InertiaFactors(6, f);
  EXPECT_EQ(f[1], 0.68f);
}

}  // namespace
