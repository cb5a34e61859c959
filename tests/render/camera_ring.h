// The cameras' test ground: a flat ring track loaded as a track file and one car driving round it,
// followed and owned by view 0, with two driving-camera slots set.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/cars.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/render_env.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace cameratest {

constexpr int kSlices = 128;

class Ring : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    ASSERT_TRUE(rendertest::LoadFlatRing(kSlices));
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
    gGameOptions.cameras.types[1] = 2;  // variant 1: type 5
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

}  // namespace cameratest
