// Road bumpiness: the table per surface, the noise along the road, and the wheels' offsets and
// forces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "platform/math.h"
#include "track/bumpness.h"

namespace {

// The car rolls on surface 2 with all wheels down, a state that does produce bumps. Each test
// changes only what it is about, and SetUp rebuilds the car for the next one.
class Bumps : public ::testing::Test {
 protected:
  void SetUp() override {
    Bump_LoadTable();
    car_ = Cars_tCar{};
    for (tSimWheel& w : car_.wheel) {
      w.onGround = 1;
      w.surface = 2;
      w.contactTolerance = 0.4f;
    }
    car_.speed = 30.0f;
    car_.roadDistance = 1234.5f;
  }
  Cars_tCar car_;
};

TEST_F(Bumps, TheTableAndTheNoise) {
  EXPECT_EQ(gRoadBumpiness[2].amplitude, 0.08f);
  EXPECT_EQ(gRoadBumpiness[2].frequency, 0.03f);
  EXPECT_EQ(gRoadBumpiness[17].amplitude, 0.2f);
  EXPECT_EQ(gRoadBumpiness[17].frequency, 0.15f);
  EXPECT_EQ(gRoadBumpiness[30].amplitude, 0.025f);
  const uint8_t first[16] = {90, 146, 230, 66, 54, 205, 187, 115, 164, 150, 87, 222, 143, 95, 125, 61};
  const uint8_t* noise = Bump_NoiseTable();
  EXPECT_TRUE(std::equal(first, first + 16, noise));
  std::vector<uint8_t> sorted(noise, noise + 256);
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the table reads 0 to 255: each byte value occurs exactly once, so the noise favours no
  // height.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(sorted[i], i);
}

TEST_F(Bumps, AWheelOffTheGroundHasNoBump) {
  car_.wheel[1].onGround = 0;
  // Old values are put in first, so the zeros checked below can only come from the update.
  car_.wheel[1].bumpOffset = 0.3f;
  car_.wheel[1].bumpAccel = 5.0f;
  Bump_UpdateWheels(&car_);
  EXPECT_EQ(car_.wheel[1].bumpOffset, 0.0f);
  EXPECT_EQ(car_.wheel[1].bumpAccel, 0.0f);
  EXPECT_NE(car_.wheel[0].bumpAccel, 0.0f);
}

TEST_F(Bumps, SmoothSurfacesGiveNoBump) {
  for (int surface : {0, 8, 14, 25, 31}) {
    for (tSimWheel& w : car_.wheel) w.surface = surface;
    for (float distance : {0.0f, 17.25f, 999.0f}) {
      car_.roadDistance = distance;
      Bump_UpdateWheels(&car_);
      for (const tSimWheel& w : car_.wheel) {
        EXPECT_EQ(w.bumpOffset, 0.0f) << surface;
        EXPECT_EQ(w.bumpAccel, 0.0f) << surface;
      }
    }
  }
}

TEST_F(Bumps, AtAStandstillTheOffsetStaysAndThereIsNoForce) {
  car_.speed = 0.0f;
  // At speed 0 omega is 0, so the step moves the offset by nothing and the force, which has omega
  // squared, vanishes. The offset is kept and not reset.
  for (tSimWheel& w : car_.wheel) w.bumpOffset = 1e-5f;
  Bump_UpdateWheels(&car_);
  for (const tSimWheel& w : car_.wheel) {
    EXPECT_EQ(w.bumpOffset, 1e-5f);
    EXPECT_EQ(w.bumpAccel, 0.0f);
  }
}

// One step worked by hand: the rear wheels read the noise one entry further on, and the offset
// is held within the bump's size and a quarter of the wheel's tolerance.
TEST_F(Bumps, OneStepByTheFormula) {
  Bump_UpdateWheels(&car_);
  const float a = 0.08f, b = 0.03f;
  const float t = car_.roadDistance * b;
  // 1234.5 * 0.03 = 37.035 rounds to 37, so the front wheels read entry 37 and the rear ones 38.
  const long n = std::lrint(t);
  for (int w = 0; w < 4; ++w) {
    // The mask wraps the index within the 256 entries, and the byte 0 to 255 becomes a factor from
    // -1 to just under 1.
    const float s = static_cast<float>(Bump_NoiseTable()[(n + (w > 1)) & 255]) / 128.0f - 1.0f;
    const float omega = car_.speed * b * 6.2831855f;
    const float v = s * a * MATH_sin(t);
    // A quarter of the tolerance 0.4 is 0.1. The bump is at most 0.08 here, so its own size is the
    // narrower bound.
    const float m = std::min(std::fabs(v), 0.1f);
    // The comparison is exact, so the product must be formed in the same order as in the code
    // under test.
    EXPECT_EQ(car_.wheel[w].bumpAccel, v * omega * omega) << w;
    EXPECT_EQ(car_.wheel[w].bumpOffset, std::clamp(v * omega / 32.0f, -m, m)) << w;
  }
  EXPECT_NE(car_.wheel[0].bumpAccel, car_.wheel[2].bumpAccel);
  EXPECT_EQ(car_.wheel[0].bumpAccel, car_.wheel[1].bumpAccel);
}

}  // namespace
