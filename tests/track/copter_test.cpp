// The helicopter: the flight step's lift, altitude modes, yaw dead band and the inputs that the
// gain of 0.0 cancels; its heading and attitude; and which lights a model's dummies show, from
// the side lights' sides to the strobes' ticks, drawn through the hooks the game installs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "platform/mem.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/copter.h"

namespace {

tMatrix3 Yaw(float turns) {
  const float c = std::cos(turns * 6.2831853f), s = std::sin(turns * 6.2831853f);
  // Rows right, up, forward; forward (s, 0, c) has heading atan2(s, c) = turns.
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

tCopter Hovering() {
  tCopter h{};
  h.body.orientation = Yaw(0.0f);
  h.body.active = 1;
  h.body.lowestClearance = 20.0f;
  h.flying = 1;
  h.altitudeMode = 0;
  return h;
}

TEST(Copter, LiftAndAltitudeModes) {
  struct Case {
    int32_t mode;
    float vy;
    float forceY;
  } cases[] = {
      {3, 0.0f, 9.81f},           // no correction: the lift alone
      {0, 0.0f, 9.81f},           // holding, not moving
      {0, -2.0f, 11.81f},         // holding while sinking at 2
      {-2, 0.0f, 7.0f + 9.81f},   // climb at 8, held to the climb limit 7
      {2, 3.0f, -7.8f + 9.81f},   // sink at 7 while rising 3: held to the descent limit
      {1, 0.0f, -2.0f + 9.81f},
  };
  for (const Case& c : cases) {
    tCopter h = Hovering();
    h.altitudeMode = c.mode;
    h.body.velocity.y = c.vy;
    Copter_Step(&h);
    EXPECT_NEAR(h.force.y, c.forceY, 1e-4f) << c.mode << " " << c.vy;
  }
  // Not flying: no lift at all.
  tCopter h = Hovering();
  h.flying = 0;
  Copter_Step(&h);
  EXPECT_EQ(h.force.y, 0.0f);
}

TEST(Copter, InputsChangeNothingAtGainZero) {
  tCopter a = Hovering(), b = Hovering();
  a.body.velocity = b.body.velocity = {3.0f, 0.5f, 9.0f};
  a.targetSpeed = b.targetSpeed = 20.0f;
  b.pitchInput = 100;
  b.rollInput = -70;
  b.yawInput = 55;
  Copter_Step(&a);
  Copter_Step(&b);
  EXPECT_EQ(std::memcmp(&a.torque, &b.torque, sizeof a.torque), 0);
  EXPECT_EQ(std::memcmp(&a.body.velocity, &b.body.velocity, sizeof a.body.velocity), 0);
  EXPECT_EQ(std::memcmp(&a.body.angularVelocity, &b.body.angularVelocity, sizeof a.body.angularVelocity), 0);
}

TEST(Copter, YawOnlyBeyondFiveThousandthsOfATurn) {
  struct Case {
    float target;
    float yaw;
  } cases[] = {{5.0f / 1024.0f, 0.0f}, {6.0f / 1024.0f, 0.64f}, {1.0f - 5.0f / 1024.0f, 0.0f},
               {1.0f - 6.0f / 1024.0f, -0.64f}, {0.25f, 0.64f}, {0.75f, -0.64f}};
  for (const Case& c : cases) {
    tCopter h = Hovering();
    h.targetHeading = c.target;
    Copter_Step(&h);
    EXPECT_NEAR(h.torque.y, c.yaw, 1e-6f) << c.target;
  }
  // On the ground nothing steers and the spin keeps 0.8.
  tCopter h = Hovering();
  h.body.lowestClearance = 0.2f;
  h.targetHeading = 0.25f;
  h.body.angularVelocity = {0, 1.0f, 0};
  Copter_Step(&h);
  EXPECT_EQ(h.torque.y, 0.0f);
  EXPECT_NEAR(h.body.angularVelocity.y, 0.8f, 1e-6f);
}

TEST(Copter, HeadingPitchAndRoll) {
  for (float turns : {0.0f, 0.1f, 0.25f, -0.3f}) {
    const tMatrix3 m = Yaw(turns);
    EXPECT_NEAR(Copter_Heading(&m), turns, 1e-5f);
    float pitch = 1, roll = 1;
    Copter_PitchRoll(&m, Copter_Heading(&m), &pitch, &roll);
    EXPECT_NEAR(pitch, 0.0f, 1e-4f) << turns;
    EXPECT_NEAR(roll, 0.0f, 1e-4f) << turns;
  }
}

TEST(Copter, LightNames) {
  const tCopterLight red = Copter_ParseLight("BR__5");
  EXPECT_EQ(red.kind, 'B');
  EXPECT_EQ(red.colour, 0xF0FF0000u);
  EXPECT_FLOAT_EQ(red.size, 1.0f);
  EXPECT_EQ(Copter_ParseLight("PO__x").colour, 0xF0E4A400u);
  EXPECT_FLOAT_EQ(Copter_ParseLight("PO__x").size, 1.0f);
  EXPECT_EQ(Copter_ParseLight("TZ").colour, 0xF0FFFFFFu);
  EXPECT_EQ(Copter_ParseLight("Inothing").kind, 0);
  const tCopterLight strobe = Copter_ParseLight("SW_O23");
  EXPECT_EQ(strobe.kind, 'S');
  EXPECT_EQ(strobe.bit, 3);
  EXPECT_EQ(strobe.opposite, 1);
  EXPECT_FLOAT_EQ(strobe.size, 0.4f);
  EXPECT_EQ(Copter_ParseLight("SW__2").bit, 5);
}

TEST(Copter, SideLightsAndStrobes) {
  const tCopterLight side = Copter_ParseLight("RR__5");
  uint32_t colour = 0;
  // Right side (local x >= 0): in its colour while u > -0.3.
  EXPECT_TRUE(Copter_LightShown(side, 1.0f, -0.29f, 0, &colour));
  EXPECT_EQ(colour, 0xF0FF0000u);
  EXPECT_FALSE(Copter_LightShown(side, 1.0f, -0.31f, 0, &colour));
  // Left side: green, while -u > -0.3.
  EXPECT_TRUE(Copter_LightShown(side, -1.0f, 0.29f, 0, &colour));
  EXPECT_EQ(colour, 0xF000FF00u);
  EXPECT_FALSE(Copter_LightShown(side, -1.0f, 0.31f, 0, &colour));
  // Strobes follow bit b of the tick; the opposite phase the other half.
  const tCopterLight s = Copter_ParseLight("SW___2"), o = Copter_ParseLight("SW_O_2");
  for (int32_t tick = 0; tick < 16; ++tick) {
    EXPECT_EQ(Copter_LightShown(s, 0, 0, tick, &colour), ((tick >> 2) & 1) != 0) << tick;
    EXPECT_EQ(Copter_LightShown(o, 0, 0, tick, &colour), ((tick >> 2) & 1) == 0) << tick;
  }
}

// A model of three one-triangle parts and four light dummies drawn at night: the hooks see the
// glows the lights give.
struct Glow {
  tVector3 at;
  uint32_t colour;
};
std::vector<Glow> gGlows;

TEST(Copter, DrawnLightsGoThroughTheHooks) {
  tFceBuild build;
  for (const char* name : {"body", "main", "tail"}) {
    tFceBuildPart part;
    part.name = name;
    part.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    part.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    tFceTriangle t{};
    t.corner[0] = 0, t.corner[1] = 1, t.corner[2] = 2;
    part.triangles = {t};
    build.parts.push_back(part);
  }
  build.dummies = {{"RR__5", {1.5f, 0, 0}}, {"RG__5", {-1.5f, 0, 0}}, {"BB__5", {0, 1, 0}}, {"SW___0", {0, -1, 0}}};
  const std::vector<uint8_t> image = Fce_Write(build);
  void* block = MEM_alloc("copter", static_cast<int32_t>(image.size()), 0);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, image.data(), image.size());
  tCopter h = Hovering();
  h.model = Mrc_PrepareModel(block, static_cast<int32_t>(image.size()));
  ASSERT_NE(h.model, nullptr);

  static const tCopterHooks hooks = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      [](const tRenderView*, float x, float y, float z, uint32_t colour, float, float, float) {
        gGlows.push_back({{x, y, z}, colour});
      },
      nullptr};
  Copter_SetHooks(&hooks);
  tRenderView view{};
  view.orientation = view.transposed = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.position = {10.0f, 0.0f, 0.0f};  // to the right of the helicopter
  view.translation = {-10.0f, 0.0f, 0.0f};

  GmeSetup_Set32(kRsNight, 0);
  GmeSetup_Set32(kRsRain, 0);
  gGlows.clear();
  Copter_Draw(&h, &view);
  EXPECT_TRUE(gGlows.empty());  // by day no lights

  GmeSetup_Set32(kRsNight, 1);
  gRaceTicks = 1;     // strobe bit 0 set
  gSimTicksDone = 2;  // the race clock decides, not the ticks done (they run on behind a pause)
  gGlows.clear();
  Copter_Draw(&h, &view);
  // Seen from the right: the right light (red), the steady blue one and the strobe; the left one
  // would need the view on its side.
  ASSERT_EQ(gGlows.size(), 3u);
  EXPECT_EQ(gGlows[0].colour, 0xF0FF0000u);
  EXPECT_FLOAT_EQ(gGlows[0].at.x, 1.5f);
  EXPECT_EQ(gGlows[1].colour, 0xF00000FFu);

  view.position = {-10.0f, 0.0f, 0.0f};
  gRaceTicks = 2;  // strobe dark
  gGlows.clear();
  Copter_Draw(&h, &view);
  ASSERT_EQ(gGlows.size(), 2u);
  EXPECT_EQ(gGlows[0].colour, 0xF000FF00u);  // the left light shows green

  h.flying = 0;
  gGlows.clear();
  Copter_Draw(&h, &view);
  EXPECT_TRUE(gGlows.empty());
  Copter_DrawAlt(&h, &view);  // no ":LB" part: nothing
  EXPECT_TRUE(gGlows.empty());

  GmeSetup_Set32(kRsNight, 0);
  gRaceTicks = 0;
  gSimTicksDone = 0;
  Copter_SetHooks(nullptr);
  Mrc_FreeModel(h.model);
}

}  // namespace
