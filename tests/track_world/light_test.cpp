// Car lights on the world: the projection of a vertex into a light's cone or parallel beam (its
// clip bits and its colour by the fade and the angle), and the night pass over a section that
// lays light pools or lights vertices.
#include <gtest/gtest.h>

#include <memory>

#include "cars/cars.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bwlight.h"
#include "track/bworld.h"
#include "world_env.h"

namespace {

// A cone from the light-space origin along +z: fade from 10, dark beyond 30.
tLightProjector Cone() {
  tLightProjector p{};
  p.matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  p.nearClip = 0.1f;
  p.fadeStart = 10.0f;
  p.range = 30.0f;
  p.colour = 0xFF804020u;
  return p;
}

tBWLightVertex Project(const tLightProjector& p, tVector3 point, float intensity = 1.0f) {
  BWLight_SetLight(&p, intensity);
  tBWLightVertex out{};
  BWLight_ProjectVertices(&p, 1, &point, &out, nullptr);
  return out;
}

uint32_t Byte(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

TEST(CarLight, TheColourFadesFromFadeStartToTheRangeAndOffTheAxis) {
  const tLightProjector p = Cone();
  struct Case {
    tVector3 point;
    uint32_t colour;  // expected, within one step a channel
  } cases[] = {
      {{0, 0, 5}, 0xFF804020u},    // before the fade: full (255/256 of it)
      {{0, 0, 10}, 0xFF804020u},   // exactly at fadeStart: full
      {{0, 0, 20}, 0x80402010u},   // halfway: about half
      {{4, 0, 20}, 0x73391C0Eu},   // off the axis: (1 - 0.2 / 2) of that
      {{0, 0, 30.5f}, 0},          // beyond the range: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
    const tBWLightVertex v = Project(p, c.point);
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(static_cast<int>(Byte(v.frontColour, shift)), static_cast<int>(Byte(c.colour, shift)), 1) << shift;
  }
  // On the axis only the fade scales it; the intensity scales the fade and the range.
  EXPECT_EQ(Project(p, {0, 0, 20}, 0.5f).frontColour, 0u);
  EXPECT_EQ(Project(p, {0, 0, 20}, 0.5f).front, kLightBeyond);
}

TEST(CarLight, ClipBitsMarkWhereAVertexLiesAgainstTheCone) {
  const tLightProjector p = Cone();
  struct Case {
    tVector3 point;
    uint8_t bits;
  } cases[] = {
      {{0, 0, 20}, 0},
      {{0, 0, 0.05f}, kLightNear},
      {{0, 0, 31}, kLightBeyond},
      {{0, 25, 20}, kLightAbove},
      {{0, -25, 20}, kLightBelow},
      {{-25, 0, 20}, kLightLeft},
      {{25, 25, 20}, kLightRight | kLightAbove},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Project(p, c.point).front, c.bits) << c.point.x << "," << c.point.y << "," << c.point.z;
  // Behind a light without a back side: nothing; with one, the back's bits and colour.
  EXPECT_EQ(Project(p, {0, 0, -10}).backColour, 0u);
  tLightProjector both = p;
  both.backColour = 0xFF00FF00u;
  const tBWLightVertex back = Project(both, {0, 0, -10});
  EXPECT_EQ(back.back, 0);
  EXPECT_NEAR(static_cast<int>(Byte(back.backColour, 8)), 0xFF, 1);
  EXPECT_EQ(back.frontColour, 0u);
}

TEST(CarLight, TextureCoordinatesOfAConeAndOfAParallelBeam) {
  tLightProjector p = Cone();
  tBWLightVertex v = Project(p, {5, -5, 20});
  EXPECT_FLOAT_EQ(v.u, 0.625f);
  EXPECT_FLOAT_EQ(v.v, 0.375f);
  p.flip = 1;
  EXPECT_FLOAT_EQ(Project(p, {5, -5, 20}).u, 0.375f);
  // A parallel beam of half size 2: coordinates and bits against the size, the colour whole.
  tLightProjector beam = Cone();
  beam.parallel = 1;
  beam.halfSize = 2.0f;
  v = Project(beam, {1, 0, 25});
  EXPECT_FLOAT_EQ(v.u, 0.75f);
  EXPECT_FLOAT_EQ(v.v, 0.5f);
  EXPECT_EQ(v.front, 0);
  EXPECT_EQ(v.frontColour, beam.colour);
  EXPECT_EQ(Project(beam, {3, 0, 25}).front, kLightRight);
  // The range is at least one past the fade's start.
  tLightProjector shortRange = Cone();
  shortRange.range = 5.0f;
  EXPECT_EQ(Project(shortRange, {0, 0, 10.5f}).front, 0);
  EXPECT_EQ(Project(shortRange, {0, 0, 11.5f}).front, kLightBeyond);
}

class CarLightPass : public worldtest::Test {
 protected:
  void SetUp() override {
    worldtest::Test::SetUp();
    // Headlights at (0, 3, 15) looking along +z over the section at z = 30.
    light_ = Cone();
    light_.origin = {0, -3, -15};
    light_.fadeStart = 5.0f;
    car_ = std::make_unique<Cars_tCar>();
    car_->present = 1;
    car_->headlightView.lightSet = 1;
    car_->headlightView.beam = &light_;
    car_->roadSlice = 8;
    car_->body.position = {0, 0, 15};
    gRaceCars = {};
    gRaceCars.cars[0] = car_.get();
    gRaceCars.count = 1;
    GmeSetup_Set32(kRsNight, 1);
    tFrdBuildSection s = worldtest::Section(0, 30, {4});
    s.colours.assign(4, 0xFF101010u);
    ASSERT_TRUE(worldtest::Load({worldtest::Section(0, 0, {}), s}));
  }
  void TearDown() override {
    gRaceCars = {};
    worldtest::Test::TearDown();
  }
  std::vector<tPolyNode*> Pools() {
    std::vector<tPolyNode*> out;
    for (tPolyNode* q : Quads(gBWorldPlainList))
      if (q->flags & kNodeBlend1) out.push_back(q);  // a pool adds its light
    return out;
  }
  tLightProjector light_;
  std::unique_ptr<Cars_tCar> car_;
};

TEST_F(CarLightPass, ALitCarLaysAPoolUnlessACornerIsBeyondItsRange) {
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  std::vector<tPolyNode*> pools = Pools();
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_EQ(pools[0]->flags & kNodeKeepUv, kNodeKeepUv);
  EXPECT_NE(pools[0]->v[0]->colour, 0u);
  light_.range = 18.0f;  // the far corners lie 20 along the beam
  Render_ResetArena();
  BWorld_DrawSections(&view);
  EXPECT_TRUE(Pools().empty());
  // By day, or for a car far from the section, nothing.
  light_.range = 30.0f;
  car_->body.position = {0, 0, 200};
  Render_ResetArena();
  BWorld_DrawSections(&view);
  EXPECT_TRUE(Pools().empty());
}

TEST_F(CarLightPass, WithoutPoolsTheVerticesTakeTheLight) {
  gGameOptions.graphics.projtex = 0;
  const tRenderView view = View({0, 5, 0});
  BWorld_DrawSections(&view);
  EXPECT_TRUE(Pools().empty());
  const std::vector<tPolyNode*> quads = Quads(gBWorldPlainList);
  ASSERT_EQ(quads.size(), 1u);
  for (tDriverVertex* v : quads[0]->v) {
    EXPECT_GT(Byte(v->colour, 16), 0x10u);  // the larger of the vertex's and the light's
    EXPECT_EQ(Byte(v->colour, 24), 0xFFu);
  }
}

}  // namespace
