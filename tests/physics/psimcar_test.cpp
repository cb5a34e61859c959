// The car physics step on the demo catalogue's stock car, on a flat straight and the flat ring:
// the tyre tables, the weight shares of each contact case, grip by road and weather, the roads a
// car takes (held before the start, ground, off-ground, fewer than two wheels), coasting, a launch
// without engine torque, a turn, braking, the resets, the step's determinism, and a scripted drive
// through the gears on the engine and the drive train.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../audio/fake_sound.h"
#include "audio/audioclc.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "democar.h"
#include "support/bodymodel.h"
#include "physics/newton.h"
#include "physics/psimbrke.h"
#include "physics/psimcalc.h"
#include "physics/psimcontrol.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/psimengine.h"
#include "physics/frontarea.h"
#include "physics/psimsuspension.h"
#include "platform/mem.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/fastrand.h"
#include "track/bworld.h"
#include "track/interim.h"

namespace {

constexpr float kG = 9.81f;

TEST(SlipGripFactor, HoldsWhileTheTyreGripsAndFallsAsItSpinsOrLocks) {
  struct Case {
    float slip, factor;
  } cases[] = {
      {0.0f, 1.0f},     {0.15f, 1.0f},       {0.5f, 0.85588235f}, {1.0f, 0.65f},   {8.0f, 0.2503f},
      {16.0f, 0.125f},  {100.0f, 0.0625f},   {-0.05f, 1.0f},      {-0.1f, 0.4375f}, {-0.2f, 0.875f},
      {-0.5f, 0.6875f}, {-1.0f, 0.5f},       {-10.0f, 0.125f},
  };
  for (const Case& c : cases) EXPECT_NEAR(PSimCar_SlipGripFactor(c.slip), c.factor, 1e-6f) << c.slip;
}

// A tyre whose curves rise by 100 a slot: the value at a folded slip x is 100 x min(|x|, 25).
TEST(TyreCurves, FoldTheSlipInterpolateAndScaleWithTheLoad) {
  float curve[26];
  for (int i = 0; i < 26; ++i) curve[i] = 100.0f * static_cast<float>(i);
  struct Case {
    float slip, load, lateral, aligning;
  } cases[] = {
      {0.0f, 4000.0f, 0.0f, 0.0f},
      {2.5f / 180.0f, 4000.0f, -250.0f, 250.0f},    // between slots, factor 1
      {-2.5f / 180.0f, 2000.0f, 125.0f, -125.0f},   // half the reference load: half the force
      {40.0f / 180.0f, 4000.0f, -2500.0f, 2500.0f}, // past the table: its last value
      {100.0f / 180.0f, 4000.0f, -2500.0f, 2500.0f},  // folded to 80
      {198.0f / 180.0f, 4000.0f, -1800.0f, 1800.0f},  // past a half turn: 18
      {10.0f / 180.0f, 8000.0f, -1645.0f, 3660.0f},   // twice the load: the curved factors
      {10.0f / 180.0f, 12000.0f, -1900.7f, 5000.0f},  // near the lateral peak; the aligning ceiling
      {10.0f / 180.0f, 40000.0f, -1000.0f, 5000.0f},  // the lateral one turns down to its floor
  };
  for (const Case& c : cases) {
    const tTyreSample s = {c.slip, c.load, 0.0f, 1.0f};
    EXPECT_NEAR(PSimCar_TyreLateral(curve, 0.0f, s), c.lateral, 0.05f) << c.slip * 180.0f << " " << c.load;
    EXPECT_NEAR(PSimCar_TyreAligning(curve, 0.0f, s), c.aligning, 0.05f) << c.slip * 180.0f << " " << c.load;
  }
  // Camber leans the force by the coefficient and the load, the aligning moment by 15 % of that.
  const tTyreSample cambered = {0.0f, 4000.0f, 1.0f / 180.0f, 2.0f};
  EXPECT_NEAR(PSimCar_TyreLateral(curve, 0.01f, cambered), 80.0f, 1e-3f);
  EXPECT_NEAR(PSimCar_TyreAligning(curve, 0.01f, cambered), 12.0f, 1e-3f);
}

TEST(SurfaceGrip, TheTableKeepsItsIceAndMud) {
  EXPECT_EQ(kSurfaceGrip[0].grip, 1.0f);
  EXPECT_EQ(kSurfaceGrip[8].grip, 0.1f);
  EXPECT_EQ(kSurfaceGrip[26].second, 0.02f);
  EXPECT_EQ(kSurfaceGrip[31].second, 0.9f);
}

TEST(SignedLength, CarriesTheSignOfTheForwardPart) {
  EXPECT_EQ(PSimCar_SignedLength(3.0f, 4.0f), 5.0f);
  EXPECT_EQ(PSimCar_SignedLength(3.0f, -4.0f), -5.0f);
  EXPECT_EQ(PSimCar_SignedLength(0.0f, 0.0f), 0.0f);
}

// The grind is the impact chooser's silent kind 39 (heard from outside the car as nothing); a
// missed shift plays sound 2 on the car's shift channel; other events play nothing.
TEST(GearSound, GrindsOnZeroPassesOneToThreeAndIgnoresTheRest) {
  audio_test::FakeSoundScope scope;
  AudioClc_Reset();
  Cars_tCar car{};
  car.carIndex = 2;
  PSimCar_GearSound(&car, 0);
  EXPECT_TRUE(scope.fake().With("playsample").empty()) << scope.fake().Joined();
  PSimCar_GearSound(&car, 3);
  const auto played = scope.fake().With("playsample");
  ASSERT_EQ(played.size(), 1u) << scope.fake().Joined();
  EXPECT_NE(played[0].find("sample=2 level="), std::string::npos) << played[0];
  PSimCar_GearSound(&car, 4);
  PSimCar_GearSound(&car, -1);
  EXPECT_EQ(scope.fake().With("playsample").size(), 1u);
}

// The stock car loaded as the car loader loads it, standing on a flat straight (or the ring), the
// race started unless a test holds it.
class CarStep : public physicstest::StockCarSuite {
 public:
  void SetUp() override {
    StockCarSuite::SetUp();
    MATH_initsse();
    chain_ = *stock_;
    physicstest::DemoCatalog::Link(chain_);
    ASSERT_EQ(PSimPart_BuildCarParams(&params_, chain_.data()), 1);
    // The street tyre's curves, from the catalogue's tyre row: the lateral force peaks at 4000 N
    // (per 4000 N of load) and the aligning moment turns over.
    ASSERT_EQ(params_.tireFront.curveA[4], 4000.0f);
    ASSERT_EQ(params_.tireRear.curveB[2], 60.0f);
    // A dry standard race at the default altitude and temperature, whatever ran before.
    GmeSetup_Set32(kRsRaceType, 0);
    GmeSetup_Set32(kRsRain, 0);
    GmeSetup_Set32(kRsNight, 0);
    GmeSetup_Set32(kRsAltitude, 500);
    GmeSetup_Set32(kRsAirTemperature, 15);
    gRaceGripFlag = 0;
    gRaceCars = {};
    RaceRules_Install();
    RaceRulesCreate();
    ASSERT_NE(gRaceRules, nullptr);
    gRaceTicks = 5000;
    gSimTicksDone = 0;
    Replay_SetPlaybackState(0);
    Replay_Install();  // the replay's state, as the game has it
  }
  void TearDown() override {
    Replay_SetHooks(nullptr);
    gRaceCars = {};
    RaceRulesDestroy();
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
    BWorld_FreeTrack();
  }

  static tFlatTrack Straight() {
    tFlatTrack t;
    t.ring = false;
    t.slices = 512;
    t.step = 4.0f;
    t.halfWidth = 10.0f;
    return t;
  }

  // A car on the track at a slice, loaded and reset.
  std::unique_ptr<Cars_tCar> MakeCar(int32_t slice, float lateral = 0.0f, int32_t index = 0) {
    auto car = std::make_unique<Cars_tCar>();
    car->params = &params_;
    car->carIndex = index;
    car->model = testsupport::BodyModelOf(params_);
    models_.push_back(car->model);
    Carload_MakeBody(car.get());
    EXPECT_EQ(PSimCalc_Compute(car.get(), index), 1);
    PSimCalc_SetupWheels(car.get());
    PSimBrake_Init(car.get());
    PSimSuspension_Reset(car.get());
    const tVector3 at = {lateral, 0.5f, 0.0f};
    EXPECT_EQ(Newton_PlaceOnSlice(&car->body, slice, &at, 0), 1);
    car->body.active = 1;
    PSimCar_Reset(car.get());
    return car;
  }

  // One 32 Hz tick as the race schedules run it: the body's step, the car's step, the road
  // holding the car level at its height (the stand-in for the collision pass), then the two 64 Hz
  // integrations.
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
  static void Run(Cars_tCar* car, int ticks) {
    const float y = car->body.position.y;
    for (int i = 0; i < ticks; ++i) Tick(car, y);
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

TEST_F(CarStep, ResetPutsTheCarAtRestWithItsWheelsOnTheRoad) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  car->steerReq = 40;
  car->throttleReq = 200;
  car->fxFlags = 0xFFF;
  PSimCar_Reset(car.get());
  EXPECT_EQ(car->gear, 1);
  EXPECT_EQ(car->drive.currentGear, 1);
  EXPECT_EQ(car->gearReq, 2) << "standing in neutral, the gearbox asks for first";
  EXPECT_EQ(car->gearShown, 2);
  EXPECT_EQ(car->throttleReq, 0);
  EXPECT_EQ(car->steerReq, 40) << "the steering request is kept";
  EXPECT_EQ(car->fxFlags, 0x7FFu);
  EXPECT_EQ(car->pitchGain, 1.0f);
  EXPECT_EQ(car->body.correctionVelocity.y, -9.81f);
  for (int k = 0; k < 4; ++k) {
    const tSimWheel& w = car->wheel[k];
    EXPECT_EQ(w.load, params_.totalMass * 0.25f);
    EXPECT_EQ(w.grip, 1.0f);
    EXPECT_EQ(w.gripSlide, 0.8f);
    EXPECT_EQ(w.onGround, 1);
    EXPECT_EQ(w.radius, k < 2 ? car->consts.frontWheelRadius : car->consts.rearWheelRadius);
    EXPECT_EQ(w.roadPos.slice, car->body.roadPos.slice);
  }

  // Moving at a speed: first gear below the red line, the wheels and engine turning to match.
  PSimCar_ResetWithSpeed(car.get(), 10.0f);
  EXPECT_EQ(car->gear, 2);
  EXPECT_EQ(car->drive.currentGear, 2);
  EXPECT_NEAR(Forward(car.get()), 10.0f, 1e-5f);
  EXPECT_EQ(car->engine.rpm, static_cast<int32_t>(10.0f * car->consts.rpmPerSpeed[2]));
  EXPECT_TRUE(car->engineFlags & kEngineRunning);
  EXPECT_EQ(car->wheel[2].spin, 10.0f / car->wheel[2].radius);
  const float fast = static_cast<float>(params_.redlineRpm) / car->consts.rpmPerSpeed[2] + 1.0f;
  PSimCar_ResetWithSpeed(car.get(), fast);
  EXPECT_EQ(car->gear, 3);
}

TEST_F(CarStep, AnInactiveCarIsLeftUntouched) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  car->body.active = 0;
  car->body.velocity = {1.0f, 2.0f, 3.0f};
  std::vector<uint8_t> before(sizeof(Cars_tCar));
  std::memcpy(before.data(), static_cast<const void*>(car.get()), before.size());
  PSimCar_Step(car.get());
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(car.get()), before.size()), 0);
}

// Weight shares by which wheels touch, on a pitched ground, for a car at rest.
TEST_F(CarStep, WeightSharesFollowTheWheelsThatTouch) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  const float a = car->consts.cgToFront, b = car->consts.cgToRear, L = params_.wheelbase;
  const float h = params_.cgHeight * 0.9090909f;
  const float q = params_.totalMass * 0.5f / L;
  const float theta = 0.02f;
  const float dF = ((MATH_cos(theta) - 1.0f) * b - MATH_sin(theta) * h) * q;
  const float dR = ((MATH_cos(theta) - 1.0f) * a + MATH_sin(theta) * h) * q;
  const float sF = q * b, sR = q * a;
  struct Case {
    const char* name;
    int down;  // bit k: wheel k touches
    float share[4];
  } cases[] = {
      {"all four", 0xF, {sF + dF, sF + dF, sR + dR, sR + dR}},
      {"0 in the air", 0xE, {0, 2 * sF + 2 * dF, sR + dR, sR + dR}},
      {"1 in the air", 0xD, {2 * sF + 2 * dF, 0, sR + dR, sR + dR}},
      {"2 in the air", 0xB, {sF + dF, sF + dF, 0, 2 * sR + 2 * dR}},
      {"3 in the air", 0x7, {sF + dF, sF + dF, 2 * sR + 2 * dR, 0}},
      {"0 and 3", 0x9, {2 * sF + 2 * dF, 0, 0, 2 * sR + 2 * dR}},
      {"1 and 2", 0x6, {0, 2 * sF + 2 * dF, 2 * sR + 2 * dR, 0}},
      {"0 and 2", 0x5, {2 * sF + 2 * dF, 0, 2 * sR + 2 * dR, 0}},
      {"1 and 3", 0xA, {0, 2 * sF + 2 * dF, 0, 2 * sR + 2 * dR}},
      {"fronts", 0x3, {sF + sR, sF + sR, 0, 0}},
      {"rears", 0xC, {0, 0, sR + sF, sR + sF}},
      {"one wheel", 0x1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      car->wheel[k].onGround = (c.down >> k) & 1;
      car->wheel[k].bumpAccel = 0.0f;
      car->wheel[k].forceX = car->wheel[k].forceZ = 123.0f;
    }
    car->groundPitch = theta;
    car->groundRoll = 0.0f;
    car->localAccel = {0.0f, -kG, 0.0f};
    car->speed = 0.0f;
    PSimCar_WeightDistribution(car.get());
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(car->wheel[k].load, std::max(c.share[k] * kG, 0.0f), 0.05f) << c.name << " wheel " << k;
      EXPECT_EQ(car->wheel[k].forceX, 0.0f) << c.name;
      EXPECT_EQ(car->wheel[k].forceZ, 0.0f) << c.name;
    }
  }
  // The whole weight stands on four wheels on level ground.
  for (tSimWheel& w : car->wheel) w.onGround = 1;
  car->groundPitch = 0.0f;
  PSimCar_WeightDistribution(car.get());
  float sum = 0.0f;
  for (const tSimWheel& w : car->wheel) sum += w.load;
  EXPECT_NEAR(sum, params_.totalMass * kG * (a + b) / L, 0.5f);
  // A ground steeper than a quarter turn carries nothing.
  car->groundPitch = 0.26f;
  PSimCar_WeightDistribution(car.get());
  for (const tSimWheel& w : car->wheel) EXPECT_EQ(w.load, 0.0f);
}

TEST_F(CarStep, ALeaningCarYawingWithoutForwardSpeedKeepsFiniteLoads) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  car->body.angularVelocity = {0.0f, 0.3f, 0.0f};  // a spin on the spot: velocity.z 0
  car->body.velocity = {2.0f, 0.0f, 0.0f};
  car->localVel = {2.0f, 0.0f, 0.0f};
  car->groundRoll = 0.02f;
  PSimCar_Step(car.get());
  EXPECT_EQ(car->yawRadius, 0.0f);
  float lateralOnly = 0.0f;
  for (const tSimWheel& w : car->wheel) {
    EXPECT_TRUE(std::isfinite(w.load));
    EXPECT_TRUE(std::isfinite(w.forceX));
    lateralOnly += w.load;
  }
  EXPECT_GT(lateralOnly, 0.0f);
  for (float v : {car->body.velocity.x, car->body.velocity.z, car->body.angularVelocity.y})
    EXPECT_TRUE(std::isfinite(v));

  // No yaw at all: the radius stands for "straight on".
  car->body.angularVelocity = {0.0f, 0.0f, 0.0f};
  PSimCar_Step(car.get());
  EXPECT_EQ(car->yawRadius, kNoTurnRadius);
  EXPECT_EQ(car->pitchRadius, kNoTurnRadius);
}

TEST_F(CarStep, GripFollowsTheRoadTheWeatherAndTheTyre) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  car->speed = 13.889f;  // the speed the condition factors are set at
  tSimWheel& w = car->wheel[0];
  w.baseGrip = 1.0f;
  w.gripScale = 1.0f;
  w.spin = w.groundSpeed = w.lateralSpeed = 0.0f;
  struct Case {
    int32_t wetness, surface, tread, kind;
    float grip;
  } cases[] = {
      {0, 0, 0, 0, 1.05f},          // dry tarmac
      {0, 8, 0, 0, 1.05f},          // ice
      {1, 0, 0, 0, 0.7f},           // rain
      {1, 0, 1, 0, 0.95f},          // rain on a wet-weather tread
      {0, 6, 0, 0, 0.7f},           // a wet surface on a dry day
      {0, 20, 1, 0, 0.95f},
      {2, 0, 1, 0, 0.2f},           // the lowest grip
      {0, 0, 0, 5, 1.05f * 0.25f},  // a kind-5 tyre off its own surfaces
      {0, 1, 0, 5, 1.05f},
      {0, 10, 0, 5, 1.05f},
  };
  for (const Case& c : cases) {
    car->body.wetness = c.wetness;
    car->body.surfaceKind = c.surface;
    w.roadPos.poly = nullptr;  // the car's surface then counts
    w.treadKind = c.tread;
    w.tyreKind = c.kind;
    PSimCar_Grip(car.get());
    const float table = kSurfaceGrip[c.surface].grip;
    EXPECT_NEAR(w.grip, c.grip * table, 1e-6f) << c.wetness << " " << c.surface << " " << c.tread << " " << c.kind;
    EXPECT_NEAR(w.gripSlide, 0.8f * w.grip, 1e-6f) << "a rolling tyre slides at the upper bound";
  }
  // The rules' grip flag and a part-worn tyre on a dry road both add 5 %.
  car->body.wetness = 0;
  car->body.surfaceKind = 0;
  w.tyreKind = 0;
  gRaceGripFlag = 1;
  PSimCar_Grip(car.get());
  EXPECT_NEAR(w.grip, 1.05f * 1.05f, 1e-6f);
  gRaceGripFlag = 0;
  car->status.slotDamage[kSlotFrontTyres] = 0.4f;
  PSimCar_Grip(car.get());
  EXPECT_NEAR(w.grip, 1.05f * 1.05f, 1e-6f);
  EXPECT_NEAR(car->wheel[2].grip, 1.05f * car->wheel[2].baseGrip * std::clamp(car->wheel[2].gripScale, 0.95f, 1.05f),
              1e-5f)
      << "the rear tyres are not worn";
}

TEST_F(CarStep, BeforeTheStartTheCarIsHeldButMayFallOrSettle) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  gRaceTicks = 0;
  car->body.velocity = {1.0f, -0.5f, 4.0f};
  car->body.angularVelocity = {0.01f, 0.2f, 0.0f};
  car->throttleReq = 255;
  car->gearReq = 2;
  PSimCar_Step(car.get());
  tVector3 local;
  VEC3_mulmatrix(&car->body.velocity, &car->body.inverseOrientation, &local);
  EXPECT_NEAR(local.x, 0.0f, 1e-6f);
  EXPECT_NEAR(local.z, 0.0f, 1e-6f);
  EXPECT_NEAR(local.y, -0.5f, 1e-6f) << "vertical motion is kept";
  tVector3 spin;
  VEC3_mulmatrix(&car->body.angularVelocity, &car->body.inverseOrientation, &spin);
  EXPECT_NEAR(spin.y, 0.0f, 1e-6f);
  EXPECT_NEAR(spin.x, 0.01f, 1e-6f);
  EXPECT_EQ(car->body.correctionVelocity.x, 0.0f);
  EXPECT_EQ(car->body.angAccel.y, 0.0f);
}

TEST_F(CarStep, EachTickIsOneEulerStepOfAThirtySecondOfASecond) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 15.0f);
  car->steerReq = 30;
  Run(car.get(), 8);
  const tVector3 v0 = car->body.velocity, w0 = car->body.angularVelocity;
  PSimCar_Step(car.get());
  const tVector3& a = car->body.correctionVelocity;
  EXPECT_EQ(car->body.velocity.x, v0.x + a.x * 0.03125f);
  EXPECT_EQ(car->body.velocity.z, v0.z + a.z * 0.03125f);
  EXPECT_NE(a.x, 0.0f) << "the turn accelerates the car sideways";
  // The angular velocity moves by the angular acceleration of the tick (YawCreep stays out of the
  // way above 6 m/s); it goes through the body axes, so allow the rounding of two turns.
  EXPECT_NEAR(car->body.angularVelocity.y, w0.y + car->body.angAccel.y * 0.03125f, 1e-5f);
}

TEST_F(CarStep, ACarCoastsDownUnderRollingResistanceAndDrag) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 30.0f);
  car->gearReq = 1;  // out of gear: nothing of the engine holds or drives it
  car->gear = 1;
  float last = Forward(car.get());
  for (int second = 0; second < 8; ++second) {
    Run(car.get(), 32);
    const float now = Forward(car.get());
    EXPECT_LT(now, last) << second;
    EXPECT_GT(now, last - 3.0f) << "coasting, not braking: " << second;
    last = now;
    EXPECT_EQ(car->wheelsOnGround, 4);
  }
  EXPECT_NEAR(car->body.velocity.x, 0.0f, 0.01f) << "straight on";
  for (const tSimWheel& w : car->wheel) {
    EXPECT_NEAR(w.spin * w.radius, Forward(car.get()), 0.5f) << "the wheels roll with the road";
    EXPECT_GT(w.load, 0.0f);
  }
}

TEST_F(CarStep, WithoutEngineTorqueAFullThrottleLaunchGoesNowhere) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  car->gearReq = 2;
  car->throttleReq = 255;
  Run(car.get(), 64);
  EXPECT_NEAR(Forward(car.get()), 0.0f, 0.01f);
  EXPECT_EQ(car->throttleOut, 1.0f);
  for (const tSimWheel& w : car->wheel) EXPECT_NEAR(w.spin, 0.0f, 0.01f);
}

TEST_F(CarStep, ATurnPullsTheCarTowardTheSteeredSide) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  for (int side : {1, -1}) {
    auto car = MakeCar(8);
    PSimCar_ResetWithSpeed(car.get(), 20.0f);
    car->gearReq = 1;
    car->steerReq = 40 * side;
    Run(car.get(), 16);
    const tSimWheel* w = car->wheel;
    // The outside front wheel takes the steering angle, the inside one turns further.
    const tSimWheel& outside = side > 0 ? w[0] : w[1];
    const tSimWheel& inside = side > 0 ? w[1] : w[0];
    EXPECT_GT(std::fabs(inside.steer), std::fabs(outside.steer)) << side;
    EXPECT_EQ(outside.steer > 0.0f, side > 0);
    float sideways = 0.0f;
    for (int k = 0; k < 4; ++k) sideways += w[k].forceX;
    EXPECT_EQ(sideways > 0.0f, side > 0) << "lateral forces toward the steered side";
    EXPECT_EQ(car->localAccel.x > 0.0f, side > 0);
    EXPECT_EQ(car->localAngVel.y > 0.0f, side > 0) << "yawing into the turn";
    EXPECT_GT(std::fabs(car->localAngVel.y), 0.01f);
    // The outside wheels carry more of the car than the inside ones.
    const float left = w[0].load + w[3].load, right = w[1].load + w[2].load;
    EXPECT_EQ(left > right, side > 0) << side;
  }
}

TEST_F(CarStep, SmallLateralForcesAreDroppedAtSpeedAndTheCarStopsSlidingWhenSlow) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 10.0f);
  car->gearReq = car->gear = 1;
  // A hair of sideways slip at speed: well under 10 N per tyre.
  car->body.velocity.x += 1e-5f;
  PSimCar_Step(car.get());
  for (const tSimWheel& w : car->wheel) EXPECT_EQ(w.forceX, 0.0f);

  // Below 0.25 m/s the sideways velocity is taken out.
  auto slow = MakeCar(8);
  slow->localVel = {0.1f, 0.0f, 0.05f};
  slow->body.velocity = slow->localVel;
  slow->speed = 0.1f;
  PSimCar_SteerAndSlip(slow.get());
  EXPECT_EQ(slow->localVel.x, 0.0f);
  EXPECT_NEAR(slow->localAccel.x, -3.2f, 1e-6f);
}

TEST_F(CarStep, ACarOnItsSideTakesTheOffGroundRoad) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  MATRIX_rotatez(&car->body.orientation, 0.25f, &car->body.orientation);
  MATRIX_transpose(&car->body.orientation, &car->body.inverseOrientation);
  Newton_UpdateWorldPoints(&car->body);
  ASSERT_LT(car->body.axisUp.y, 0.85f);
  car->body.velocity = {0.5f, -1.0f, 3.0f};
  const tVector3 before = car->body.velocity;
  PSimCar_Step(car.get());
  EXPECT_EQ(car->body.velocity.x, before.x) << "no tyre moves it";
  EXPECT_EQ(car->body.velocity.z, before.z);
  tVector3 local;
  VEC3_mulmatrix(&before, &car->simOrientT, &local);
  EXPECT_EQ(car->localVel.x, local.x);
  EXPECT_EQ(car->localVel.z, local.z);
}

TEST_F(CarStep, WithFewerThanTwoWheelsDownTheCarFliesWithoutTyreForces) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 12.0f);
  // The road fell away under three wheels since the last probe.
  for (int k = 1; k < 4; ++k) car->wheel[k].contactPoint.y = 5.0f;
  const tVector3 v0 = car->body.velocity;
  PSimCar_Step(car.get());
  EXPECT_EQ(car->wheelsOnGround, 1);
  for (int k = 0; k < 4; ++k) {
    const tSimWheel& w = car->wheel[k];
    EXPECT_LT(w.load, params_.totalMass * kG * 0.01f) << "only the air presses on the wheels: " << k;
    EXPECT_EQ(w.forceX, 0.0f);
    EXPECT_EQ(w.forceZ, 0.0f);
  }
  EXPECT_EQ(car->localAngAccel.y, 0.0f);
  EXPECT_EQ(car->localAngAccel.z, 0.0f);
  const tVector3& a = car->body.correctionVelocity;
  EXPECT_EQ(car->body.velocity.x, v0.x + a.x * 0.03125f);
  EXPECT_EQ(car->body.velocity.z, v0.z + a.z * 0.03125f);
}

TEST_F(CarStep, AComputerOrNetworkCarIsHandedToItsOwnModel) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  for (uint32_t flag : {kCarComputer, kCarNetworkDriven}) {
    auto car = MakeCar(8);
    car->carFlags = flag;
    PSimCar_ResetWithSpeed(car.get(), 12.0f);
    const tVector3 v = car->body.velocity;
    PSimCar_Step(car.get());
    EXPECT_EQ(std::memcmp(&v, &car->body.velocity, sizeof v), 0) << flag;
    EXPECT_EQ(car->wheelsOnGround, 4) << "probed before the hand-over";
  }
}

// The step the cars' driver controllers install takes the computer's and the network's cars upright
// on the road; a player's car never reaches it.
std::vector<const Cars_tCar*> gOverridden;
void Override(Cars_tCar* car) { gOverridden.push_back(car); }

TEST_F(CarStep, TheControllersStepTakesTheCarsTheyDrive) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  static const tPSimDriverHooks controllers = {nullptr, nullptr, Override};
  PSimCar_SetDriverHooks(&controllers);
  gOverridden.clear();
  std::vector<const Cars_tCar*> expected;
  for (uint32_t flag : {uint32_t{kCarComputer}, uint32_t{kCarNetworkDriven}, uint32_t{kCarRacer | kCarPerson}}) {
    auto car = MakeCar(8);
    car->carFlags = flag;
    PSimCar_ResetWithSpeed(car.get(), 12.0f);
    PSimCar_Step(car.get());
    if (!(flag & kCarPerson)) expected.push_back(car.get());
    EXPECT_EQ(gOverridden, expected) << flag;
  }
  PSimCar_SetDriverHooks(nullptr);
}

TEST_F(CarStep, BrakingStopsTheCar) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 25.0f);
  car->gearReq = 1;
  car->brakeReq = 200;
  const float hot = car->brakeTempFront;
  int ticks = 0;
  while (Forward(car.get()) > 0.05f && ticks < 32 * 20) {
    Run(car.get(), 1);
    ++ticks;
  }
  EXPECT_LT(ticks, 32 * 8) << "a firm stop from 25 m/s; coasting takes minutes";
  EXPECT_GT(car->brakeTempFront, hot);
  for (const tSimWheel& w : car->wheel) EXPECT_TRUE(std::isfinite(w.spin));
}

TEST_F(CarStep, WhileAReplayPlaysTheWheelsOnlyFollowTheCar) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  PSimCar_ResetWithSpeed(car.get(), 10.0f);
  car->steerReq = 127;
  car->wheel[3].contactPoint.y = 5.0f;  // that wheel is off the road
  const tVector3 v = car->body.velocity;
  Replay_SetPlaybackState(1);
  PSimCar_Step(car.get());
  Replay_SetPlaybackState(0);
  EXPECT_EQ(std::memcmp(&v, &car->body.velocity, sizeof v), 0) << "the replay moves the car";
  for (int k = 0; k < 4; ++k) {
    const tSimWheel& w = car->wheel[k];
    EXPECT_EQ(w.load, k == 3 ? 0.0f : car->body.mass * 2.4525f) << k;
    EXPECT_EQ(w.forceX, 0.0f);
    EXPECT_EQ(w.spin, w.groundSpeed / w.radius);
    EXPECT_EQ(w.steer, k < 2 ? car->consts.maxSteer * PSimControl_SteerFactor(car.get()) : 0.0f) << k;
  }
  EXPECT_GT(car->wheel[0].rotation, 0.0f);
}

TEST_F(CarStep, AlmostStillOnThreeOrFourWheelsTheYawCreepStops) {
  ASSERT_TRUE(Track_MakeFlat(Straight()));
  auto car = MakeCar(8);
  struct Case {
    float yaw, speed;
    int32_t wheels;
    bool stops;
  } cases[] = {
      {0.002f, 3.0f, 4, true}, {0.002f, 3.0f, 2, false}, {0.002f, 7.0f, 4, false}, {0.004f, 3.0f, 3, false},
  };
  for (const Case& c : cases) {
    car->body.angularVelocity = {0.0f, c.yaw, 0.0f};
    car->speed = c.speed;
    car->wheelsOnGround = c.wheels;
    PSimCar_YawCreep(car.get());
    EXPECT_EQ(car->body.angularVelocity.y == 0.0f, c.stops) << c.yaw << " " << c.speed << " " << c.wheels;
  }
}

// Twelve cars driving, turning and braking on the ring: two runs give the same bits.
uint64_t RunFleet(CarStep& suite, int ticks) {
  std::vector<std::unique_ptr<Cars_tCar>> cars;
  for (int i = 0; i < 12; ++i) {
    cars.push_back(suite.MakeCar(4 * (i / 2) + 8, i % 2 ? 3.0f : -3.0f, i));
    PSimCar_ResetWithSpeed(cars.back().get(), 8.0f + 1.5f * static_cast<float>(i));
    gRaceCars.cars[i] = cars.back().get();  // the slipstream looks at the others
  }
  gRaceCars.count = 12;
  gSimTicksDone = 0;
  std::vector<float> rides;
  for (auto& c : cars) rides.push_back(c->body.position.y);
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  };
  for (int t = 0; t < ticks; ++t) {
    for (size_t i = 0; i < cars.size(); ++i) {
      Cars_tCar* c = cars[i].get();
      c->steerReq = static_cast<int32_t>((t / 16 + i) % 5) * 20 - 40;
      c->brakeReq = (t / 32 + i) % 4 == 0 ? 120 : 0;
      c->gearReq = 1;
      Newton_StepObject(&c->body);
      PSimCar_Step(c);
      Newton_tObject& b = c->body;
      if (b.position.y <= rides[i] + 0.001f) {
        b.position.y = rides[i];
        if (b.velocity.y < 0.0f) b.velocity.y = 0.0f;
        b.angularVelocity.x = b.angularVelocity.z = 0.0f;
      }
    }
    for (int k = 0; k < 2; ++k) {
      for (auto& c : cars) Newton_IntegrateCar(&c->body);
      ++gSimTicksDone;
    }
  }
  gRaceCars = {};
  for (auto& c : cars) {
    mix(&c->body.position, sizeof c->body.position);
    mix(&c->body.velocity, sizeof c->body.velocity);
    mix(&c->body.angularVelocity, sizeof c->body.angularVelocity);
    mix(&c->body.orientation, sizeof c->body.orientation);
    mix(&c->brakeTempFront, sizeof c->brakeTempFront);
    for (const tSimWheel& w : c->wheel) {
      mix(&w.spin, sizeof w.spin);
      mix(&w.load, sizeof w.load);
      mix(&w.forceX, sizeof w.forceX);
      mix(&w.forceZ, sizeof w.forceZ);
      mix(&w.slipAngle, sizeof w.slipAngle);
    }
  }
  return h;
}

TEST_F(CarStep, TwelveCarsOnTheRingGiveTheSameBitsEveryRun) {
  tFlatTrack ring;
  ring.slices = 256;
  ring.radius = 160.0f;
  ASSERT_TRUE(Track_MakeFlat(ring));
  const uint64_t first = RunFleet(*this, 320);
  const uint64_t second = RunFleet(*this, 320);
  EXPECT_EQ(first, second);
  // The same bits in every process and build: replays and the race peers replay these steps.
  EXPECT_EQ(first, 0x20b897f707d28ff8ull) << std::hex << first;
}

// ---- A scripted drive on the ring ----

// The player's car on a wide ring, driven by a script as the player's controls would: the throttle
// held down through the countdown, the clutch let in, the steering keeping to the middle of the
// road, and the gears shifted by the script near the red line, or left to the computer (the
// player's automatic-shifting option), or to an automatic gearbox in D. Two runs, and a run in a
// fresh process, give the same bits.
enum DriveMode : int { kScriptShifts, kComputerShifts, kAutomaticGearbox, kDriveModes };
struct DriveResult {
  uint64_t digest = 0;
  float speedAtStart = 0.0f;  // just before the start
  float topSpeed = 0.0f;
  float lastSecondGain = 0.0f;  // m/s gained over the last second
  int gearsSeen = 0;            // bit per engaged gear
  int finalGear = 0;
  int32_t finalRpm = 0;
  float redlineSpeed = 0.0f;  // in top gear
  float topGearRpm = 0.0f;    // what the top speed makes of the engine in top gear
};

constexpr int kDriveTicks = 32 * 90;
constexpr int32_t kDriveStart = 1024;  // the standard rules' start, in race ticks

DriveResult RunDrive(CarStep& suite, DriveMode mode) {
  const bool scriptShifts = mode == kScriptShifts;
  tFlatTrack ring;
  ring.slices = 1536;
  ring.radius = 1000.0f;
  ring.halfWidth = 12.0f;
  DriveResult r;
  if (!Track_MakeFlat(ring)) return r;
  gGameOptions.input.cpushift = static_cast<teCPUShift>(mode == kComputerShifts ? 1 : 0);
  GmeSetup_Set32(kRsOwnCar, 0);
  FastRand_Seed(0x5eed);
  const int32_t gearbox = suite.params_.transType;
  suite.params_.transType = mode == kAutomaticGearbox ? 1 : 0;
  auto car = suite.MakeCar(8, 0.0f, 0);
  car->carFlags = kCarRacer | kCarPerson;
  gRaceCars.cars[0] = car.get();
  gRaceCars.count = 1;
  gRaceTicks = 0;
  gSimTicksDone = 0;
  PSimEngine_Init(car.get());
  const float rideY = car->body.position.y;
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  };
  const tCarParams& p = *car->params;
  float secondAgo = 0.0f;
  for (int t = 0; t < kDriveTicks; ++t) {
    Cars_tCar* c = car.get();
    const tTrackSlice* s = Track_GetSlice(c->body.roadPos.slice);
    const tMatrix3& m = c->body.orientation;
    const tVector3 d = {c->body.position.x - s->position.x, 0.0f, c->body.position.z - s->position.z};
    const float lateral = d.x * s->right.x + d.z * s->right.z;
    const float heading = m.m[2][0] * s->right.x + m.m[2][2] * s->right.z;
    c->steerReq = std::clamp(static_cast<int32_t>(std::nearbyint(-(lateral * 6.0f + heading * 300.0f))), -100, 100);
    // A keyboard player: ramped pedals and steering, and the foot off the throttle while the
    // script's own shift goes through.
    c->throttleRamp = c->steerRamp = c->brakeRamp = 1;
    c->throttleReq = scriptShifts && c->drive.shiftTimer > 0 ? 0 : 255;
    c->clutchOut = 0;
    if (scriptShifts && c->drive.shiftTimer == 0 && c->engine.rpm > c->engine.maxRpm * 92 / 100)
      c->gearReq = PSimEngine_ShiftUp(c);
    if (gRaceTicks == kDriveStart - 2) r.speedAtStart = CarStep::Forward(c);
    CarStep::Tick(c, rideY);
    gRaceTicks += 2;
    r.gearsSeen |= 1 << c->drive.currentGear;
    const float v = CarStep::Forward(c);
    r.topSpeed = std::max(r.topSpeed, v);
    if (t == kDriveTicks - 33) secondAgo = v;
    if (t % 16 == 0) {
      mix(&c->body.position, sizeof c->body.position);
      mix(&c->body.velocity, sizeof c->body.velocity);
      mix(&c->body.orientation, sizeof c->body.orientation);
      mix(&c->engine.rpm, sizeof c->engine.rpm);
      mix(&c->engine.torque, sizeof c->engine.torque);
      mix(&c->drive.currentGear, sizeof c->drive.currentGear);
      mix(&c->drive.clutch, sizeof c->drive.clutch);
      for (const tSimWheel& w : c->wheel) mix(&w.spin, sizeof w.spin);
    }
  }
  r.lastSecondGain = CarStep::Forward(car.get()) - secondAgo;
  r.finalGear = car->drive.currentGear;
  r.finalRpm = car->engine.rpm;
  r.redlineSpeed = static_cast<float>(p.redlineRpm) / car->consts.rpmPerSpeed[p.gearCount - 1];
  r.topGearRpm = r.topSpeed * car->consts.rpmPerSpeed[p.gearCount - 1];
  r.digest = h;
  gRaceCars = {};
  gGameOptions.input.cpushift = static_cast<teCPUShift>(0);
  suite.params_.transType = gearbox;
  return r;
}

// Frozen when the drive was written (and again when the engine took its temperatures and oil);
// a change means races and replays no longer repeat.
constexpr uint64_t kDriveDigest[kDriveModes] = {0x398ced55b39cbc8cull, 0xec16711afb21385cull, 0xbda7efdb0bcb0399ull};

TEST_F(CarStep, AScriptedDriveStartsOnTimeAndPullsAwayThroughTheGears) {
  for (int mode = 0; mode < kDriveModes; ++mode) {
    const DriveResult r = RunDrive(*this, static_cast<DriveMode>(mode));
    ASSERT_NE(r.digest, 0u);
    if (std::getenv("CALDREVO_PRINT_DRIVE_DIGEST")) std::printf("drive-digest %d %016" PRIx64 "\n", mode, r.digest);
    EXPECT_EQ(RunDrive(*this, static_cast<DriveMode>(mode)).digest, r.digest) << mode;
    EXPECT_EQ(r.digest, kDriveDigest[mode]) << mode << std::hex << " 0x" << r.digest;

    EXPECT_LT(std::fabs(r.speedAtStart), 0.05f) << "held through the countdown";
    const int top = params_.gearCount - 1;
    EXPECT_EQ(r.finalGear, top) << mode;
    for (int g = kGearFirst; g <= top; ++g) EXPECT_TRUE(r.gearsSeen & (1 << g)) << "gear " << g;
    EXPECT_FALSE(r.gearsSeen & 1) << "never in reverse";
    // Its top speed is where its gearing and its power leave it: the engine, geared to the road in
    // top gear, turns below the red line, and the car no longer gains.
    EXPECT_GT(r.topSpeed, 30.0f) << mode;
    EXPECT_LT(r.topSpeed, r.redlineSpeed) << mode;
    EXPECT_NEAR(r.topGearRpm, static_cast<float>(r.finalRpm), r.topGearRpm * 0.01f) << mode;
    EXPECT_LT(std::fabs(r.lastSecondGain), 0.3f) << mode;
  }
}

TEST_F(CarStep, AScriptedDriveGivesTheSameBitsInAFreshProcess) {
  const std::string command =
      "CALDREVO_PRINT_DRIVE_DIGEST=1 /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=CarStep.AScriptedDriveStartsOnTimeAndPullsAwayThroughTheGears 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[256];
  uint64_t theirs[kDriveModes] = {};
  int which = 0;
  while (std::fgets(line, sizeof line, child)) {
    uint64_t d = 0;
    if (std::sscanf(line, "drive-digest %d %" SCNx64, &which, &d) == 2 && which >= 0 && which < kDriveModes)
      theirs[which] = d;
  }
  pclose(child);
  for (int mode = 0; mode < kDriveModes; ++mode) {
    EXPECT_NE(theirs[mode], 0u) << mode;
    EXPECT_EQ(theirs[mode], RunDrive(*this, static_cast<DriveMode>(mode)).digest) << mode;
  }
}

}  // namespace
