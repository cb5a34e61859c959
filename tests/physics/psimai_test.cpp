// The computer-driven car's lighter model on the demo catalogue's stock car, standing on a flat
// straight: its gearbox out of reverse, the drive dead band, braking (parked and by the target),
// traffic's fixed loads, the acceleration tables and the nitrous blend, a car thrown off its wheels,
// and a drive to a target speed that steers by its error and repeats bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/carload.h"
#include "cars/cars.h"
#include "democar.h"
#include "support/bodymodel.h"
#include "physics/newton.h"
#include "physics/psimai.h"
#include "physics/psimbrke.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/psimsuspension.h"
#include "platform/mem.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "track/bworld.h"
#include "track/interim.h"

namespace {

class AiStep : public physicstest::StockCarSuite {
 public:
  void SetUp() override {
    StockCarSuite::SetUp();
    MATH_initsse();
    chain_ = *stock_;
    physicstest::DemoCatalog::Link(chain_);
    ASSERT_EQ(PSimPart_BuildCarParams(&params_, chain_.data()), 1);
    // A street tyre's curves (the demo rows may lack them).
    static const float lateral[26] = {0,    1600, 2900, 3700, 4000, 4000, 3900, 3800, 3700,
                                      3600, 3550, 3500, 3450, 3400, 3350, 3300, 3260, 3220,
                                      3180, 3140, 3100, 3070, 3040, 3020, 3010, 3000};
    for (tTireParams* t : {&params_.tireFront, &params_.tireRear}) std::memcpy(t->curveA, lateral, sizeof lateral);
    GmeSetup_Set32(kRsRaceType, 0);
    GmeSetup_Set32(kRsRain, 0);
    GmeSetup_Set32(kRsNight, 0);
    gRaceGripFlag = 0;
    gRaceCars = {};
    RaceRules_Install();
    RaceRulesCreate();
    gRaceTicks = 5000;
    gSimTicksDone = 0;
    Replay_SetPlaybackState(0);
    const tPSimDriverHooks hooks = {nullptr, nullptr, PSimAI_Step};
    PSimCar_SetDriverHooks(&hooks);
    tFlatTrack t;
    t.ring = false;
    t.slices = 512;
    t.step = 4.0f;
    t.halfWidth = 10.0f;
    ASSERT_TRUE(Track_MakeFlat(t));
  }
  void TearDown() override {
    PSimCar_SetDriverHooks(nullptr);
    gRaceCars = {};
    RaceRulesDestroy();
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
    BWorld_FreeTrack();
  }

  // A computer racer at rest on a slice, as the car loading leaves it and the driver reset sets it.
  std::unique_ptr<Cars_tCar> MakeCar(int32_t slice, uint32_t flags = kCarRacer | kCarComputer) {
    auto car = std::make_unique<Cars_tCar>();
    car->params = &params_;
    car->carFlags = flags;
    car->model = testsupport::BodyModelOf(params_);
    models_.push_back(car->model);
    Carload_MakeBody(car.get());
    EXPECT_EQ(PSimCalc_Compute(car.get(), 0), 1);
    PSimCalc_SetupWheels(car.get());
    PSimBrake_Init(car.get());
    PSimSuspension_Reset(car.get());
    const tVector3 at = {0.0f, 0.5f, 0.0f};
    EXPECT_EQ(Newton_PlaceOnSlice(&car->body, slice, &at, 0), 1);
    car->body.active = 1;
    PSimCar_Reset(car.get());
    PSimAI_Reset(car.get());
    car->throttleScale = 1.0f;
    car->steerGain = car->speedGain = 0.03125f;
    return car;
  }

  // The car moving straight ahead at v with every wheel loaded on the road, for the pieces that
  // run inside one step.
  static void Moving(Cars_tCar* car, float v) {
    car->localVel = {0.0f, 0.0f, v};
    car->localAngVel = {0.0f, 0.0f, 0.0f};
    car->speed = v;
    car->roadSpeedAbs = v;
    car->slipAngle = 0.0f;
    for (tSimWheel& w : car->wheel) {
      w.load = car->params->totalMass * 2.4525f;
      w.onGround = 1;
      w.forceX = w.forceZ = 0.0f;
      w.baseGrip = 10.0f;  // grip enough that the friction circle leaves the forces whole
    }
  }
  static float SumZ(const Cars_tCar* car) {
    float s = 0.0f;
    for (const tSimWheel& w : car->wheel) s += w.forceZ;
    return s;
  }

  static void Tick(Cars_tCar* car, float rideY) {
    Newton_StepObject(&car->body);
    PSimCar_Step(car);
    Newton_tObject& b = car->body;
    if (b.position.y <= rideY + 0.001f) {
      b.position.y = rideY;
      if (b.velocity.y < 0.0f) b.velocity.y = 0.0f;
      b.angularVelocity.x = b.angularVelocity.z = 0.0f;
    }
    for (int i = 0; i < 2; ++i) {
      Newton_IntegrateCar(&b);
      ++gSimTicksDone;
    }
  }
  static float Forward(const Cars_tCar* car) {
    const tMatrix3& m = car->body.orientation;
    const tVector3& v = car->body.velocity;
    return v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2];
  }

  std::vector<tPartInfo> chain_;
  tCarParams params_{};
  std::vector<Mrc_tModel*> models_;
};

TEST_F(AiStep, OutOfReverseTheGearboxStepsToNeutralThenFirstAHundredAndOneUpdatesLater) {
  auto car = MakeCar(8);
  car->reversing = 1;
  car->shiftDelay = 0;
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 0);
  car->reversing = 0;
  car->localVel = {0.0f, 0.0f, 0.0f};
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 1) << "reverse always shifts up once the delay allows";
  EXPECT_EQ(car->drive.shiftTimer, 0);
  for (int i = 1; i <= 100; ++i) {
    PSimAI_Gearbox(car.get());
    ASSERT_EQ(car->drive.currentGear, 1) << i;
  }
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 2);
  EXPECT_EQ(car->drive.shiftTimer, 0) << "no drive pause into first";
  EXPECT_EQ(car->shiftDelay, 100);
}

TEST_F(AiStep, TheGearboxShiftsUpPastTheShiftSpeedAndDownBelowItsShare) {
  auto car = MakeCar(8);
  car->drive.currentGear = 2;
  car->shiftDelay = 0;
  const float up = car->consts.shiftSpeed[2];
  car->localVel.z = up + 0.1f;
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 3);
  EXPECT_EQ(car->drive.shiftTimer, params_.shiftValue) << "from second on, the shift pauses the drive";
  car->shiftDelay = 0;
  car->drive.shiftTimer = 0;
  car->localVel.z = up * 0.85f + 0.01f;  // above 85 % of the shift speed below: stays
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 3);
  car->localVel.z = up * 0.85f - 0.01f;
  PSimAI_Gearbox(car.get());
  EXPECT_EQ(car->drive.currentGear, 2);
}

TEST_F(AiStep, ATargetWithinTheDeadBandNeitherDrivesNorBrakes) {
  struct Case {
    float speed, target;
    int drives, brakes;
  } cases[] = {
      {10.0f, 10.0f + 1.1f, 0, 0},  {10.0f, 10.0f + 1.12f, 1, 0}, {10.0f, 10.0f - 1.1f, 0, 0},
      {10.0f, 10.0f - 1.12f, 0, 1}, {30.0f, 28.6f, 0, 0},  // under 5 % at speed: left to the drag
      {30.0f, 28.4f, 0, 1},         {0.0f, 0.0f, 0, 0},
  };
  ASSERT_GT(params_.totalMass, 0.0f);
  for (const Case& c : cases) {
    auto car = MakeCar(8);
    car->drive.currentGear = 2;
    Moving(car.get(), c.speed);
    car->targetSpeed = c.target;
    PSimAI_Steering(car.get());
    const float z = SumZ(car.get());
    EXPECT_EQ(z > 0.0f, c.drives == 1) << c.speed << " -> " << c.target;
    EXPECT_EQ(z < 0.0f, c.brakes == 1) << c.speed << " -> " << c.target;
    EXPECT_EQ(car->brake, c.brakes ? 255 : 0) << c.speed << " -> " << c.target;
  }
}

TEST_F(AiStep, AParkedCarBrakesAtItsHardestButNeverPastAStop) {
  struct Case {
    float speed, decel;
  } cases[] = {{10.0f, -kAiMaxBraking}, {0.2f, -6.4f}, {-10.0f, kAiMaxBraking}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    auto car = MakeCar(8);
    Moving(car.get(), c.speed);
    car->parked = 1;
    car->targetSpeed = 30.0f;  // a parked car does not drive, whatever its target
    PSimAI_Steering(car.get());
    EXPECT_EQ(car->brake, 255);
    EXPECT_NEAR(SumZ(car.get()), c.decel * params_.totalMass, 0.01f * params_.totalMass) << c.speed;
  }
  // A moving target brakes by the speed gain, capped at the same deceleration.
  auto car = MakeCar(8);
  Moving(car.get(), 20.0f);
  car->targetSpeed = 5.0f;
  car->speedGain = 12.0f / 20.0f;
  PSimAI_Steering(car.get());
  EXPECT_NEAR(SumZ(car.get()), -kAiMaxBraking * params_.totalMass, 0.01f * params_.totalMass);
  car = MakeCar(8);
  Moving(car.get(), 20.0f);
  car->targetSpeed = 17.0f;
  car->speedGain = 1.0f;
  PSimAI_Steering(car.get());
  EXPECT_NEAR(SumZ(car.get()), -3.0f * params_.totalMass, 0.01f * params_.totalMass);
}

TEST_F(AiStep, TrafficTakesAQuarterOfItsWeightOnEachWheelAndNoAir) {
  for (uint32_t flags : {kCarTraffic | kCarComputer, kCarRacer | kCarComputer}) {
    auto car = MakeCar(8, flags);
    PSimCar_ResetWithSpeed(car.get(), 25.0f);
    const float y = car->body.position.y;
    Tick(car.get(), y);
    Tick(car.get(), y);
    const bool traffic = flags & kCarTraffic;
    if (traffic) {
      for (const tSimWheel& w : car->wheel) EXPECT_EQ(w.load, params_.totalMass * 2.4525f);
      EXPECT_EQ(car->dragForce, 0.0f);
      EXPECT_EQ(car->downforce, 0.0f);
    } else {
      EXPECT_LT(car->dragForce, 0.0f) << "a racer feels the air";
      EXPECT_NE(car->wheel[0].load, car->wheel[2].load) << "and its weight where it falls";
    }
  }
}

TEST_F(AiStep, TheTablesCoverEverySpeedAndFasterCarsReadTheLast) {
  auto car = MakeCar(8);
  const tCarConsts& c = car->consts;
  int positive = 0;
  for (int v = 0; v < kAiAccelSpeeds; ++v) {
    ASSERT_TRUE(std::isfinite(c.aiAccel[v])) << v;
    ASSERT_GE(c.aiAccel[v], 0.0f) << v;
    // Kept as it stands: the nitrous force is the plain one.
    ASSERT_EQ(c.aiAccelNitrous[v], c.aiAccel[v]) << v;
    positive += c.aiAccel[v] > 0.0f;
  }
  EXPECT_GT(positive, 20) << "the stock car pulls over a good part of the range";
  // The read rounds the road speed less half a metre per second to the nearest entry, halves to
  // the even one (4.5 reads 4, 5.5 reads 6).
  car->consts.aiAccel[111] = 7.0f;
  car->consts.aiAccel[0] = 3.0f;
  car->consts.aiAccel[4] = 4.0f;
  car->consts.aiAccel[5] = 4.5f;
  car->consts.aiAccel[6] = 5.0f;
  struct Case {
    float roadSpeed, accel;
  } cases[] = {{500.0f, 7.0f}, {111.4f, 7.0f}, {-3.0f, 3.0f}, {5.9f, 4.5f}, {6.1f, 5.0f}, {5.0f, 4.0f}, {6.0f, 5.0f}};
  for (const Case& k : cases) {
    car->roadSpeedAbs = k.roadSpeed;
    EXPECT_EQ(PSimAI_MaxAccel(car.get()), k.accel) << k.roadSpeed;
  }
}

TEST_F(AiStep, NitrousBurnsOnlyWhenTheBlendGains) {
  auto car = MakeCar(8);
  params_.nitrousCapacity = 10.0f;
  params_.nitrousFlow = 1.0f;
  car->launched = 1;
  car->aiParam4 = 0.5f;
  car->roadSpeedAbs = 10.5f;
  car->consts.aiAccel[10] = 2.0f;
  car->consts.aiAccelNitrous[10] = 2.0f;
  EXPECT_EQ(PSimAI_MaxAccel(car.get()), 2.0f);
  EXPECT_EQ(car->status.nitrousUsed, 0.0f) << "equal tables burn nothing";
  car->consts.aiAccelNitrous[10] = 4.0f;
  EXPECT_EQ(PSimAI_MaxAccel(car.get()), 3.0f);
  EXPECT_GT(car->status.nitrousUsed, 0.0f);
  EXPECT_EQ(car->nitrousOn, 1);
  car->reversing = 1;
  EXPECT_EQ(PSimAI_MaxAccel(car.get()), 2.0f) << "never backing up";
}

TEST_F(AiStep, ACarThrownOffItsWheelsKeepsItsVelocity) {
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 15.0f);
  car->targetSpeed = 40.0f;
  car->wheelsOnGround = 1;
  const tVector3 v = car->body.velocity;
  for (tSimWheel& w : car->wheel) w.forceZ = 100.0f;
  PSimAI_Step(car.get());
  EXPECT_EQ(car->body.velocity.z, v.z);
  EXPECT_NEAR(car->localVel.z, 15.0f, 1e-4f);
  for (const tSimWheel& w : car->wheel) EXPECT_EQ(w.forceZ, 0.0f);
  car->wheelsOnGround = 4;
  car->body.movingTicks = 3;
  PSimAI_Step(car.get());
  EXPECT_EQ(car->body.velocity.z, v.z);
}

// A car told to reach 20 m/s pulls away, settles in the dead band, and a steering error turns it;
// the run gives the same bits twice.
TEST_F(AiStep, ADriveToATargetSpeedSettlesAndSteersByTheError) {
  auto run = [&](std::vector<float>* trace) {
    auto car = MakeCar(8);
    car->targetSpeed = 20.0f;
    const float y = car->body.position.y;
    for (int i = 0; i < 32 * 20; ++i) {
      car->roadSpeedAbs = std::fabs(Forward(car.get()));
      const float v = std::max(car->roadSpeedAbs, 0.5f);
      car->speedGain = 12.0f / v;
      car->steerGain = 6.0f / v;
      car->steerError = i >= 32 * 15 ? 0.01f : 0.0f;
      Tick(car.get(), y);
      trace->push_back(car->body.position.x);
      trace->push_back(car->body.position.z);
    }
    return car;
  };
  std::vector<float> a, b;
  auto car = run(&a);
  run(&b);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  EXPECT_GE(car->drive.currentGear, 2);
  const size_t straight = 2 * (32 * 15 - 1);
  EXPECT_NEAR(a[straight], 0.0f, 0.05f) << "straight ahead without an error";
  EXPECT_GT(a[straight + 1], 100.0f) << "it got going";
  EXPECT_LT(car->aiSteer, 0.0f) << "steers against the error";
  EXPECT_LT(car->steerPos, 0);
  EXPECT_LT(a[a.size() - 2], -0.2f) << "and the car follows";
}

}  // namespace
