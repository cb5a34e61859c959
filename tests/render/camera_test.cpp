// The cameras over a flat ring track with one car driving round it: the driving camera taking
// over when the track has no start animation, types and flags, smooth pairs and their blend, the
// look controls, the state cameras pushed and popped, the pause orbit, the finish view, the chase
// offsets with their random heights, the trims and zoom, the road shake, the settings, the body
// push-out and the capped walk back to the road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "platform/math.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/camera_ring.h"
#include "render/render_env.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace {

using cameratest::kSlices;
// Adds nothing to Ring but the suite's name. Ring's SetUp loads the track and the car without
// calling Camera_Init itself, so each test that needs a current camera calls Camera_Init first.
class Cameras : public cameratest::Ring {};

float Distance(const tVector3& a, const tVector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(Cameras, WithoutAStartAnimationTheDrivingCameraTakesOver) {
  Camera_Init();
  // A slot holds a variant plus one, with 0 for an empty slot, and the driving types start at 4:
  // slot value 4 is variant 3, type 7, and slot value 2 is variant 1, type 5.
  EXPECT_EQ(Camera_GetType(), kCamFarLow) << "slot 0 holds 4: variant 3";
  const Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->flags, 0x8Du);
  EXPECT_FLOAT_EQ(c->zoom, 0.6667f);
  EXPECT_FLOAT_EQ(c->tilt, 0.0f);
  // Both are absolute sim ticks, so these numbers depend on the value gSimTicksDone has when the
  // test begins.
  EXPECT_EQ(c->recheckTick, 1090);
  EXPECT_EQ(c->holdUntilTick, 1192);
  EXPECT_EQ(Camera_WasCut(0), 1);
  EXPECT_EQ(Camera_GetTargetCar(), car_.get());
  // Behind and above the car, looking at it, on the road's slice.
  Drive(30);
  c = Camera_GetCurrent();
  const tVector3& p = car_->body.position;
  // Projects the vector from car to camera onto the car's forward row (row 2 of the orientation).
  // A negative result means behind the car. The height term is left out because the track is flat.
  const float behind = (c->position.x - p.x) * car_->body.orientation.m[2][0] +
                       (c->position.z - p.z) * car_->body.orientation.m[2][2];
  EXPECT_LT(behind, -3.0f);
  EXPECT_GT(c->position.y, p.y);
  EXPECT_LT(Distance(c->position, p), 12.0f);
  // The same projection the other way round: the vector from camera to car, on the camera's own
  // forward row, is positive when the car lies in front of the lens.
  EXPECT_GT(c->orientation.m[2][0] * (p.x - c->position.x) + c->orientation.m[2][2] * (p.z - c->position.z), 0.0f);
  EXPECT_LE(std::abs(AiSlice_Difference(Camera_GetSlice(), slice_ % kSlices)), 3);
  // A group is eight slices, so slice 30, for instance, is in group 3.
  EXPECT_EQ(Camera_GetSliceGroup(), Camera_GetSlice() >> 3);
  // The driving view is the car's once its race has started: before the start, not yet.
  GmeSetup_Set32(kRsRaceType, 15);
  RaceRules_Install();
  RaceRulesCreate();  // every car starts at 1024
  // gRaceTicks is a global, so it is saved here and put back below. The start tick itself already
  // counts as started: 1023 gives 0 and 1024 gives 1.
  const int32_t ticks = gRaceTicks;
  gRaceTicks = 1023;
  EXPECT_EQ(Camera_IsDrivingView(), 0);
  gRaceTicks = 1024;
  EXPECT_EQ(Camera_IsDrivingView(), 1);
  gRaceTicks = ticks;
  RaceRulesDestroy();
}

TEST_F(Cameras, TypesEnterWithTheirFlagsTiltsAndZoom) {
  Camera_Init();
  struct Case {
    int32_t type;
    uint32_t flags;
    float tilt;
    float zoom;
  } cases[] = {{4, 0xCE, 0.0f, 0.6667f},   {5, 0xCC, 0.0f, 0.6667f},  {6, 0x8D, -0.03f, 0.6667f},
               {8, 0x8D, -0.01f, 0.6667f}, {9, 0x8D, 0.0f, 0.6667f},  {18, 0x8D, 0.0f, 0.6667f},
               {20, 0x8D, -0.01f, 0.6667f}, {21, 0x8D, -0.01f, 0.6667f}, {22, 0x8D, 0.0f, 0.6667f}};
  for (const Case& c : cases) {
    Camera_Switch(c.type, Camera_ChaseHandler, 0, 0);
    const Camera_tCamera* cam = Camera_GetCurrent();
    EXPECT_EQ(cam->type, c.type);
    // The blending bit is masked out because it depends on the previous case, not on the type: the
    // step from 8 to 9 is a smooth pair and enters blending.
    EXPECT_EQ(cam->flags & ~kCamBlending, c.flags) << c.type;
    EXPECT_FLOAT_EQ(cam->tilt, c.tilt) << c.type;
    EXPECT_FLOAT_EQ(cam->zoom, c.zoom) << c.type;
  }
  // The bumper view of a car the view does not own is the hood view.
  Cars_tCar other = *car_;
  // The second argument is the view's own car and the third the car it follows. The copy equals
  // the fixture's car in content, so only its address tells the two apart.
  Camera_SetViewCars(0, car_.get(), &other);
  Camera_Switch(kCamBumper, Camera_ChaseHandler, 0, 0);
  EXPECT_EQ(Camera_GetType(), kCamHood);
}

TEST_F(Cameras, SmoothPairsBlendWhileOtherSwitchesCut) {
  Camera_Init();
  Camera_Switch(kCamFar, Camera_ChaseHandler, 0, 0);
  Drive(40);
  for (int director : {0, 1}) {
    gCameraDirectorMode = director;
    // Each round starts from the camera the round before left: the first goes from 8 to 9, the
    // second back from 9 to 8 with the director on.
    const int32_t to = director ? kCamFar : kCamFarLowest;
    // Cleared first, so that WasCut answers for the switch below and not for the earlier cut into
    // type 8.
    Camera_ClearCut();
    // Taken by value, because the switch and the ticks after it rewrite the current camera.
    const tVector3 before = Camera_GetCurrent()->worldOffset;
    Camera_Switch(to, Camera_ChaseHandler, 0, 0);
    EXPECT_EQ(Camera_WasCut(0), 0) << "8 and 9 are a smooth pair";
    EXPECT_TRUE(Camera_GetCurrent()->flags & kCamBlending);
    EXPECT_EQ(Distance(Camera_GetCurrent()->worldOffset, before), 0.0f) << "the hand-over starts where the old camera was";
    int ticks = 0;
    // The limit of 200 keeps a blend that never ends from hanging the test; the count below then
    // fails instead.
    while ((Camera_GetCurrent()->flags & kCamBlending) && ticks < 200) {
      Drive(1);
      ++ticks;
    }
    // Single precision: twenty steps of 0.05 pass 1.0, fifty of 0.02 do not; the tick after the
    // last step clears the flag.
    EXPECT_EQ(ticks, director ? 52 : 21);
  }
  gCameraDirectorMode = 0;
  Camera_ClearCut();
  Camera_Switch(kCamBumper, Camera_ChaseHandler, 0, 0);
  EXPECT_EQ(Camera_WasCut(0), 1);
  EXPECT_FALSE(Camera_GetCurrent()->flags & kCamBlending);
  EXPECT_EQ(Camera_IsSmoothPair(17, 21), 1);
  EXPECT_EQ(Camera_IsSmoothPair(7, 9), 1);
  EXPECT_EQ(Camera_IsSmoothPair(7, 8), 0);
}

TEST_F(Cameras, BlendFollowsTheLogisticCurve) {
  Camera_Init();
  Camera_Switch(kCamFar, Camera_ChaseHandler, 0, 0);
  Camera_tCamera* c = Camera_GetCurrent();
  gCameraPrevious.worldOffset = {0.0f, 0.0f, 0.0f};
  c->worldOffset = {0.0f, 0.0f, 10.0f};
  // The handler adds its step of 0.05 before it evaluates the curve, so 0.45 is weighed as 0.5,
  // the midpoint: halfway from the previous offset 0 to the new offset 10.
  c->blend = 0.45f;
  Camera_ChaseHandler(c, kCameraBlend);
  EXPECT_NEAR(c->worldOffset.z, 5.0, 1e-5) << "s = 0.5 at blend 0.5";
  // The offset is set again because the handler wrote its blended result over it.
  c->worldOffset = {0.0f, 0.0f, 10.0f};
  c->blend = 0.0f;
  Camera_ChaseHandler(c, kCameraBlend);
  // Blend 0 is weighed as 0.05, which is 0.45 short of the midpoint: 10 / (1 + e^5.655) is about
  // 0.035, so the view has hardly left the old camera.
  EXPECT_NEAR(c->worldOffset.z, 10.0 / (1.0 + std::exp(12.566371 * 0.45)), 1e-5);
}

TEST_F(Cameras, LookControlsSetOneWordAndReturnWhenReleasedOrMixed) {
  Camera_Init();
  Drive(2);
  Camera_ClearCut();
  gSimLookBack = 1;
  Drive(1);
  EXPECT_EQ(Camera_IsLookingBack(), 1);
  EXPECT_EQ(Camera_WasCut(0), 1);
  EXPECT_EQ(Camera_IsDrivingView(), 0);
  Camera_ClearCut();
  Drive(1);
  EXPECT_EQ(Camera_WasCut(0), 0) << "a held look cuts once";
  gSimLookRight = 1;  // behind and a side together: as none
  Drive(1);
  EXPECT_EQ(Camera_IsLookingBack() + Camera_IsLookingSideP() + Camera_IsLookingSideN(), 0);
  EXPECT_EQ(gCameraReturning, 1);
  EXPECT_EQ(Camera_WasCut(0), 1);
  // Letting go of one of two mixed controls leaves a single valid look, which is taken up on the
  // next tick without releasing the other first.
  gSimLookBack = 0;
  Drive(1);
  EXPECT_EQ(Camera_IsLookingSideP(), 1);
  gSimLookRight = 0;
  Drive(2);
  EXPECT_EQ(gCameraReturning, 0);
}

TEST_F(Cameras, StateCamerasArePushedAndPopped) {
  Camera_Init();
  const int32_t driving = Camera_GetType();
  // Any non-zero countdown will do here: the test never counts it down, and the reset camera stays
  // until the field is set back to 0.
  car_->resetCountdown = 30;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), kCamReset);
  EXPECT_EQ(gCameraTop, 1);
  EXPECT_EQ(Camera_GetTrim(0, 0), 0) << "no trims on the reset camera";
  Drive(3);
  EXPECT_EQ(gCameraTop, 1) << "pushed once";
  car_->resetCountdown = 0;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), driving);
  EXPECT_EQ(gCameraTop, 0);
  // Both holds are set before one tick, so two cameras are pushed in it, the wide orbit above the
  // orbit. Clearing them from the top down uncovers the orbit and then the driving camera.
  car_->cameraHold[0] = 1;
  car_->cameraHold[1] = 1;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), kCamWideOrbit);
  EXPECT_EQ(gCameraTop, 2);
  EXPECT_FLOAT_EQ(Camera_GetCurrent()->tilt, 0.0417f);
  car_->cameraHold[1] = 0;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), kCamOrbit);
  car_->cameraHold[0] = 0;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), driving);
}

TEST_F(Cameras, PauseOrbitTurnsHoldsAndReverses) {
  Camera_Init();
  const int32_t driving = Camera_GetType();
  Drive(2);
  gGameState = 5;
  // Camera_Tick is called directly instead of through Drive, so the car and gSimTicksDone stand
  // still while the orbit must still turn.
  Camera_Tick();
  ASSERT_EQ(Camera_GetType(), kCamPauseOrbit);
  const Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_FLOAT_EQ(c->baseOffset.x, 3.4f);
  // The height is 0.2 of the car's half height, 0.7.
  EXPECT_FLOAT_EQ(c->baseOffset.y, 0.2f * 0.7f);
  EXPECT_FLOAT_EQ(c->baseOffset.z, 4.5f);
  EXPECT_EQ(c->flags, kCamBodyDrawn);
  Camera_Tick();
  const float angle = c->orbitAngle;
  // The orbit turns 0.001 a tick: one step from the tick that pushed the camera and one from the
  // tick above. After the reversal one more tick takes it from 0.002 back to 0.001.
  EXPECT_FLOAT_EQ(angle, 0.002f);
  Camera_ToggleOrbitPause();
  Camera_Tick();
  EXPECT_FLOAT_EQ(c->orbitAngle, angle) << "held still";
  Camera_ToggleOrbitPause();
  Camera_ReverseOrbit();
  Camera_Tick();
  EXPECT_FLOAT_EQ(c->orbitAngle, angle - 0.001f);
  // Zoom on the pause orbit, within 0.4..1.6.
  for (int i = 0; i < 30; ++i) Camera_AdjustZoom(0, 1);
  // Thirty steps are more than the range needs, so this checks the limit and not the size of a
  // step.
  EXPECT_FLOAT_EQ(c->zoom, 1.6f);
  for (int i = 0; i < 30; ++i) Camera_AdjustZoom(0, -1);
  EXPECT_FLOAT_EQ(c->zoom, 0.4f);
  gGameState = 3;
  Camera_Tick();
  EXPECT_EQ(Camera_GetType(), driving);
  EXPECT_EQ(gCameraTop, 0);
}

TEST_F(Cameras, OrbitTurnsBackAfterTwoWallContactsInARow) {
  Camera_Init();
  Place(0, 7.0f);  // at the road's edge: the orbit leaves the road on that side
  gGameState = 5;
  Camera_Tick();
  ASSERT_EQ(Camera_GetType(), kCamPauseOrbit);
  Camera_tCamera* c = Camera_GetCurrent();
  // The push's own tick put the camera 3.4 across, off the road: the first contact.
  EXPECT_EQ(c->counter, 1);
  // The car stands 7.0 across and the orbit starts 3.4 to its side, which makes 10.4, beyond the
  // road's edge. One contact alone does not turn the orbit.
  EXPECT_EQ(c->direction, 1);
  Camera_Tick();
  EXPECT_EQ(c->direction, -1) << "the second contact in a row";
  Camera_Tick();
  EXPECT_EQ(c->direction, -1) << "the third does not turn it again";
  // gGameState is a global; it is put back so that a later test does not begin in the paused
  // state.
  gGameState = 3;
}

// Rules that answer 1 to query 5 and 0 to the rest, whichever car is asked about. This is the
// answer under which the finish view is expected.
class FinishRules : public RaceRules {
 public:
  int32_t Query(int32_t id, Cars_tCar*) override { return id == 5; }
};

TEST_F(Cameras, FinishViewReplacesTheDrivingCamera) {
  FinishRules rules;
  RaceRules_Install();
  // gRaceRules is a plain pointer to an object on this test's stack, so it must not be used after
  // the test body ends; Ring's TearDown sets it to null.
  gRaceRules = &rules;
  Camera_Init();
  Drive(2);
  car_->raceOver = 1;
  Drive(1);
  EXPECT_EQ(Camera_GetType(), kCamSideAheadLeft);
  Drive(3);
  EXPECT_EQ(Camera_GetType(), kCamSideAheadLeft) << "switched once";
}

TEST_F(Cameras, ChaseOffsetsFollowTheTable) {
  Camera_Init();
  // Half width, half height and half length of the car. For type 5 the smaller bound wins:
  // min(1.2, 1.87) = 1.2. The other types scale their distance by 90 / fov and by the zoom: at
  // 0.6667 the zoom factor is about 0.733, so type 8 at a fov of 90 stands -7.1 x 0.733 = -5.21
  // along z.
  const float w = 0.9f, h = 0.7f, l = 2.2f, fov = Proj_GetFov();
  struct Case {
    int32_t type;
    tVector3 offset;
  } cases[] = {
      {5, {0.0f, 0.5f, std::min(l - 1.0f, 0.85f * l)}},
      {6, {0.0f, h / 2 + 1.55f, (-3.0f - l / 2) * (90.0f / fov) * (0.6667f * 0.8f + 0.2f)}},
      {7, {0.0f, h / 2 + 1.1f, (-6.1f - l / 2) * (90.0f / fov) * (0.6667f * 0.8f + 0.2f)}},
      {8, {0.0f, h / 2 + 1.4f, (-6.0f - l / 2) * (90.0f / fov) * (0.6667f * 0.8f + 0.2f)}},
      {9, {0.0f, h / 2 + 0.7f, (-6.2f - l / 2) * (90.0f / fov) * (0.6667f * 0.8f + 0.2f)}},
      {22, {0.0f, h / 2 + 1.4f, (-6.0f - l / 2) * (90.0f / fov) * (0.6667f * 0.8f + 0.2f)}},
  };
  for (const Case& c : cases) {
    // The switch itself fills baseOffset, so no tick is needed before reading it.
    Camera_Switch(c.type, Camera_ChaseHandler, 0, 0);
    const tVector3& o = Camera_GetCurrent()->baseOffset;
    EXPECT_FLOAT_EQ(o.x, c.offset.x) << c.type;
    EXPECT_FLOAT_EQ(o.y, c.offset.y) << c.type;
    EXPECT_FLOAT_EQ(o.z, c.offset.z) << c.type;
  }
  // The side views' heights are drawn from the platform's random numbers: R14 and R8.
  struct Side {
    int32_t type;
    float x, z;
    bool r8;
  } sides[] = {{18, -w - 1.5f, l + 4.5f, false}, {19, w + 0.5f, l + 2.5f, false},
               {20, w + 0.5f, -l - 2.5f, false}, {21, -w - 0.5f, -l - 1.2f, true}};
  for (const Side& s : sides) {
    // The seed is set twice: the first draw predicts the number, and the second seeding makes the
    // switch draw the same one. This works only while the height is the first number the switch
    // takes.
    MATH_srand(77);
    const uint32_t r = MATH_rand();
    // R8 gives -2 to 5 and R14 gives -2 to 11, in steps of 0.2 x 0.7 = 0.14, so an R14 height runs
    // from -0.28 to 1.54.
    const float expected = (s.r8 ? static_cast<float>(static_cast<int>(r & 7) - 2)
                                 : static_cast<float>(static_cast<int>((r & 0xFFFF) % 14) - 2)) *
                           0.2f * h;
    MATH_srand(77);
    Camera_Switch(s.type, Camera_ChaseHandler, 0, 0);
    const tVector3& o = Camera_GetCurrent()->baseOffset;
    EXPECT_FLOAT_EQ(o.x, s.x) << s.type;
    EXPECT_FLOAT_EQ(o.y, expected) << s.type;
    EXPECT_FLOAT_EQ(o.z, s.z) << s.type;
  }
  int low = 100, high = -100;
  for (int i = 0; i < 2000; ++i) {
    // 18 and 19 both draw R14, and alternating them makes each pass a change of type. Dividing by
    // the step and rounding recovers the whole number drawn.
    Camera_Switch(i & 1 ? 18 : 19, Camera_ChaseHandler, 0, 0);
    const int v = static_cast<int>(std::lround(Camera_GetCurrent()->baseOffset.y / (0.2f * h)));
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_EQ(low, -2);
  EXPECT_EQ(high, 11);
  // Looks change the target offset: behind negates z, a side moves the distance across.
  Camera_Switch(kCamFar, Camera_ChaseHandler, 0, 0);
  Camera_tCamera* c = Camera_GetCurrent();
  gSimLookRight = 1;
  Drive(1);
  // baseOffset.z is negative for this type, so looking right puts the camera on the car's left,
  // facing across it.
  EXPECT_FLOAT_EQ(c->targetOffset.x, c->baseOffset.z);
  EXPECT_FLOAT_EQ(c->targetOffset.z, 0.0f);
  gSimLookRight = 0;
  gSimLookBack = 1;
  Drive(1);
  EXPECT_FLOAT_EQ(c->targetOffset.z, -c->baseOffset.z);
}

TEST_F(Cameras, TrimsAndZoomStayInRange) {
  Camera_Init();
  Camera_Switch(kCamNearChase, Camera_ChaseHandler, 0, 0);
  // Trim 2 is the zoom, 0.03 a step around 0.6667. The 25 is cut to 10, giving 0.6667 + 0.3 =
  // 0.9667; -10 gives 0.3667.
  Camera_SetTrim(0, 2, 25);
  EXPECT_EQ(Camera_GetTrim(0, 2), 10);
  EXPECT_FLOAT_EQ(Camera_GetCurrent()->zoom, 0.9667f);
  Camera_SetTrim(0, 2, -10);
  EXPECT_FLOAT_EQ(Camera_GetCurrent()->zoom, 0.3667f);
  Camera_SetTrim(0, 2, 0);
  EXPECT_FLOAT_EQ(Camera_GetCurrent()->zoom, 0.6667f);
  const float y = Camera_GetCurrent()->baseOffset.y;
  for (int i = 0; i < 15; ++i) Camera_AdjustTrim(0, 1, -1);
  // A step on trim 1 moves trim 0 the opposite way, so fifteen steps of -1 drive the two to
  // opposite limits, 10 and -10.
  EXPECT_EQ(Camera_GetTrim(0, 0), 10);
  EXPECT_EQ(Camera_GetTrim(0, 1), -10);
  EXPECT_FLOAT_EQ(Camera_GetCurrent()->baseOffset.y, y + 1.0f) << "range A = 1.0 at trim 10";
  EXPECT_EQ(gGameOptions.cameras.trim[6][0], 10) << "the trims of types 0-7 are the options'";
  Camera_ResetTrim(0);
  EXPECT_EQ(Camera_GetTrim(0, 0), 0);
  EXPECT_EQ(Camera_GetTrim(0, 3), 0);
  // Types past 7 keep their trims for the run only.
  Camera_Switch(kCamFarLowest, Camera_ChaseHandler, 0, 0);
  Camera_SetTrim(0, 0, 4);
  EXPECT_EQ(Camera_GetTrim(0, 0), 4);
}

TEST_F(Cameras, RoadShakeRisesThenFallsAndStaysSmall) {
  EXPECT_EQ(Camera_RoadShake(2.2f, 1.0f, 1.0f, 3.0f), 0.0f);
  EXPECT_EQ(Camera_RoadShake(111.8f, 1.0f, 1.0f, 3.0f), 0.0f);
  float largest = 0.0f;
  for (float speed = 2.0f; speed < 115.0f; speed += 0.25f)
    for (float phase = 0.0f; phase < 50.0f; phase += 1.3f) {
      const float s = Camera_RoadShake(speed, 0.08f, 1.0f, phase);
      // The largest possible shake at amplitude 0.08 is 12 x 0.0064 = 0.0768, so 0.09 leaves a
      // small margin.
      EXPECT_LE(std::fabs(s), 0.09f);
      largest = std::max(largest, std::fabs(s));
    }
  EXPECT_GT(largest, 0.0f);
  // The ramp is 1 at 33.527252 m/s: with the sine at a quarter turn the shake is 12 a^2.
  const float a = 0.05f, speed = 33.527252f, f = 0.25f / (speed * 0.015625f);
  // f is chosen so that speed x 0.015625 x f x phase is 0.25 of a turn, where the sine is 1. What
  // remains is 12 x 0.0025 = 0.03.
  EXPECT_NEAR(Camera_RoadShake(speed, a, f, 1.0f), a * a * 12.0f, 1e-5f);
  // f is worked out again for each speed, so the sine stays at its peak and only the ramp can make
  // the shake smaller, below the peak speed and above it.
  EXPECT_LT(Camera_RoadShake(20.0f, a, 0.25f / (20.0f * 0.015625f), 1.0f), a * a * 12.0f);
  EXPECT_LT(Camera_RoadShake(60.0f, a, 0.25f / (60.0f * 0.015625f), 1.0f), a * a * 12.0f);
}

TEST_F(Cameras, SettingsAreNormalised) {
  Camera_tSettings s{};
  s.slots[0] = 0;
  s.slots[1] = 7;
  s.slots[2] = -6;
  s.slots[3] = 5;
  s.variant = -3;
  s.slot = 9;
  s.trim[3][1] = 40;
  Camera_NormaliseSettings(&s);
  // The results agree with a remainder by 5 that keeps its sign: 7 gives 2, -6 gives -1, 5 gives
  // 0. Slot 0 may not stay empty, so its 0 becomes 1.
  EXPECT_EQ((std::vector<int32_t>{s.slots[0], s.slots[1], s.slots[2], s.slots[3]}), (std::vector<int32_t>{1, 2, -1, 0}));
  EXPECT_EQ(s.variant, 0);
  EXPECT_EQ(s.slot, 1);
  EXPECT_EQ(s.trim[3][1], 10);
  s.variant = 13;
  Camera_NormaliseSettings(&s);
  EXPECT_EQ(s.variant, 3);
}

TEST_F(Cameras, TheCameraControlStepsThroughTheFilledSlots) {
  Camera_Init();
  EXPECT_EQ(Camera_GetType(), 7);
  Camera_NextDrivingCamera(0);
  EXPECT_EQ(Camera_GetType(), 5) << "slot 1 holds 2";
  Camera_NextDrivingCamera(0);
  EXPECT_EQ(Camera_GetType(), 7) << "slots 2 and 3 are empty: back to slot 0";
  EXPECT_EQ(gCameraSettings.slot, 0);
}

TEST_F(Cameras, BodyPushOutLiftsThePointAboveTheBody) {
  const tMatrix3 rows = Identity();
  const tVector3 centre{10.0f, 0.0f, 0.0f}, half{1.0f, 0.5f, 2.0f};
  tVector3 p{10.5f, -0.2f, 0.5f};
  Camera_PushOutOfBody(&p, &centre, &half, &rows);
  // The ellipsoid's half axes are the body's plus 1: 2, 1.5 and 3. The point is 0.5 off the centre
  // in x and in z, so s = 1 - 0.0625 - 0.0278 = 0.9097 and the surface is at y = 1.43. The point
  // starts below the centre and still comes out on top.
  const float s = 1.0f - (0.25f / 4.0f + 0.25f / 9.0f);
  EXPECT_FLOAT_EQ(p.y, 1.5f * std::sqrt(s)) << "out of the ellipsoid, and above the centre";
  EXPECT_FLOAT_EQ(p.x, 10.5f);
  // Three from the centre in x is beyond the half axis of 2, so this point must not move.
  tVector3 outside{13.0f, 0.0f, 0.0f};
  Camera_PushOutOfBody(&outside, &centre, &half, &rows);
  EXPECT_FLOAT_EQ(outside.x, 13.0f);
  EXPECT_FLOAT_EQ(outside.y, 0.0f);
}

TEST_F(Cameras, WalkBackToTheRoadEndsEvenAtTheCar) {
  Camera_Init();
  Camera_tCamera* c = Camera_GetCurrent();
  c->position = {1000.0f, 5.0f, 1000.0f};  // far off the road
  c->worldOffset = {0.0f, 0.0f, 0.0f};
  // A zero offset gives the walk no direction to move in, so only its cap can end it, and the
  // camera is then put at the car's x and z.
  EXPECT_EQ(Camera_KeepOnRoad(c), 1);
  EXPECT_FLOAT_EQ(c->position.x, car_->body.position.x);
  EXPECT_FLOAT_EQ(c->position.z, car_->body.position.z);
  // Along an offset it stops 0.4 inside the road's edge.
  c->position = {1000.0f, 5.0f, 1000.0f};
  const tTrackSlice* s = Track_GetSlice(0);
  // The slice's right vector serves as the offset, so the walk runs straight across the road and
  // its end can be measured along that same vector below.
  c->worldOffset = s->right;
  EXPECT_EQ(Camera_KeepOnRoad(c), 1);
  const float across = (c->position.x - s->position.x) * s->right.x + (c->position.z - s->position.z) * s->right.z;
  EXPECT_GT(across, 7.0f);
  EXPECT_LT(across, 8.0f);
}

}  // namespace
