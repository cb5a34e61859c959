// The cameras' test ground: a flat ring track loaded as a track file and one car driving round it,
// followed and owned by view 0, with two driving-camera slots set.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "cars/cars.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/render_env.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "support/ring_road.h"

namespace cameratest {

constexpr int kSlices = 128;

class Ring : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    ASSERT_TRUE(ringroad::Load(kSlices));
    car_ = ringroad::AddCar(1000);
    gGameOptions.cameras.types[1] = 2;  // variant 1: type 5
    gReplayRace = 0;
    gSimLookBack = gSimLookLeft = gSimLookRight = 0;
    gRaceRules = nullptr;
  }
  void TearDown() override {
    ringroad::Remove();
    gRaceRules = nullptr;
    rendertest::Test::TearDown();
  }

  static tMatrix3 Identity() { return tMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

  // The car on the centre line of a slice (sideways by `across`), facing along the road.
  void Place(int slice, float across) { ringroad::Place(car_.get(), slice % kSlices, across); }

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
