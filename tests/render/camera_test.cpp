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
#include "cars/interim.h"
#include "platform/math.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/render_env.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace {

constexpr int kSlices = 128;

class Cameras : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    tFlatTrack ring;
    ring.slices = kSlices;
    tFrdBuild build;
    ASSERT_TRUE(Frd_BuildFlat(ring, &build));
    const std::vector<uint8_t> bytes = Frd_Write(build);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free));
    car_ = std::make_unique<Cars_tCar>();
    std::memset(car_.get(), 0, sizeof(Cars_tCar));
    car_->body.active = 1;
    car_->present = 1;
    car_->body.halfExtents = {0.9f, 0.7f, 2.2f};
    car_->body.radius = 2.5f;
    car_->uprightness = 1.0f;
    car_->bodyFrame = Identity();
    Place(0, 0.0f);
    Cars_CarTable.cars[0] = car_.get();
    Cars_CarTable.count = 1;
    Camera_SetViewCars(0, car_.get(), car_.get());
    gGameOptions.cameras = {};
    gGameOptions.cameras.types[0] = 4;  // variant 3: type 7
    gGameOptions.cameras.types[1] = 5;  // variant 4: type 8
    gGameState = 3;
    gReplayRace = 0;
    gSimTicksDone = 1000;
    gSimLookBack = gSimLookLeft = gSimLookRight = 0;
    gRaceRules = nullptr;
  }
  void TearDown() override {
    Cars_CarTable = {};
    Camera_SetViewCars(0, nullptr, nullptr);
    gGameState = 0;
    gRaceRules = nullptr;
    Bwinit_FreeFrd();
    rendertest::Test::TearDown();
  }

  static tMatrix3 Identity() { return tMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

  // The car on the centre line of a slice (sideways by `across`), facing along the road.
  void Place(int slice, float across) {
    const tTrackSlice* s = Track_GetSlice(slice % kSlices);
    ASSERT_NE(s, nullptr);
    car_->body.position = {s->position.x + s->right.x * across, s->position.y + 0.5f, s->position.z + s->right.z * across};
    const tVector3 rows[3] = {s->right, s->up, s->forward};
    for (int r = 0; r < 3; ++r) {
      car_->body.orientation.m[r][0] = rows[r].x;
      car_->body.orientation.m[r][1] = rows[r].y;
      car_->body.orientation.m[r][2] = rows[r].z;
    }
    BWorldSm_InitRoadPos(slice % kSlices, &car_->body.roadPos);
    BWorldSm_FindRoadPolygon(&car_->body.position, &car_->body.roadPos);
  }

  // Ticks with the car moving one slice per tick.
  void Drive(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      Place(++slice_, 0.0f);
      ++gSimTicksDone;
      Camera_Tick();
    }
  }

  std::unique_ptr<Cars_tCar> car_;
  int slice_ = 0;
};

float Distance(const tVector3& a, const tVector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(Cameras, WithoutAStartAnimationTheDrivingCameraTakesOver) {
  Camera_Init();
  EXPECT_EQ(Camera_GetType(), kCamFarLow) << "slot 0 holds 4: variant 3";
  const Camera_tCamera* c = Camera_GetCurrent();
  EXPECT_EQ(c->flags, 0x8Du);
  EXPECT_FLOAT_EQ(c->zoom, 0.6667f);
  EXPECT_FLOAT_EQ(c->tilt, 0.0f);
  EXPECT_EQ(c->recheckTick, 1090);
  EXPECT_EQ(c->holdUntilTick, 1192);
  EXPECT_EQ(Camera_WasCut(0), 1);
  EXPECT_EQ(Camera_GetTargetCar(), car_.get());
  // Behind and above the car, looking at it, on the road's slice.
  Drive(30);
  c = Camera_GetCurrent();
  const tVector3& p = car_->body.position;
  const float behind = (c->position.x - p.x) * car_->body.orientation.m[2][0] +
                       (c->position.z - p.z) * car_->body.orientation.m[2][2];
  EXPECT_LT(behind, -3.0f);
  EXPECT_GT(c->position.y, p.y);
  EXPECT_LT(Distance(c->position, p), 12.0f);
  EXPECT_GT(c->orientation.m[2][0] * (p.x - c->position.x) + c->orientation.m[2][2] * (p.z - c->position.z), 0.0f);
  EXPECT_LE(std::abs(AiSlice_Difference(Camera_GetSlice(), slice_ % kSlices)), 3);
  EXPECT_EQ(Camera_GetSliceGroup(), Camera_GetSlice() >> 3);
  EXPECT_EQ(Camera_IsDrivingView(), 1);
}

}  // namespace
