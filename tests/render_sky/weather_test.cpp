// The weather, the lightning, and the night's meteors and fireworks: their settings from
// environment files written by Python's configparser in a private track folder, the counts of
// drops a frame draws, the drops' motion and wrapping, the splashes, the bolt's growth, flash and
// brightness, and the specials' starts and drawing on the recording driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audiocmn.h"
#include "platform/math.h"
#include "graphics/dtex.h"
#include "host/profile.h"
#include "host/registry.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/litning.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "render/view.h"
#include "render/weather.h"
#include "render_sky/track_folder.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bwinit.h"
#include "track/frd.h"
#include "track/track.h"

namespace {

class Weather : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    ASSERT_TRUE(skytest::MakeTrackFolder(env_, &folder_));
    Ring(64);
    Render_Init();
    TRANSFORM_setview(0, 0, 800, 600, 0.1f, 600.0f, 0.125f);
    Screen_SetViewRect(0, 0, 800, 600);
    gScreenMainView.view = {0, 0, 800, 600};
    gGameOptions.graphics.specialFXlevel = teSFXLevel{0};
    gRaceTicks = 0;
    gGameState = 3;
    MATH_srand(1234);
    gAudioWeatherLog = {};
    view_.kind = 0;
    view_.index = 0;
    view_.position = {0, 0, 0};
    view_.orientation = view_.transposed = tMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    view_.translation = {0, 0, 0};
  }
  void TearDown() override {
    SkyHorizon_Free();
    Render_Shutdown();
    Bwinit_FreeFrd();
    Track_FreeList();
    gGameOptions.graphics.specialFXlevel = teSFXLevel{0};
    gRaceTicks = 0;
    Test::TearDown();
  }
  void Ring(int slices) {
    Bwinit_FreeFrd();
    ASSERT_TRUE(rendertest::LoadFlatRing(slices));
  }
  static void Variant(int night, int wet) {
    GmeSetup_Set32(kRsNight, static_cast<uint32_t>(night));
    GmeSetup_Set32(kRsRain, static_cast<uint32_t>(wet));
  }
  // Writes the environment file of the race's variant through Python's configparser from
  // "section.key=value" items, and loads it.
  void Load(const std::vector<std::string>& items) {
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "the fixtures are written by python3";
    const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
    const char* name = night ? (wet ? "TrNW.ini" : "TrN.ini") : (wet ? "TrW.ini" : "Tr.ini");
    std::string command = "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/render_sky/weatherenv.py '" + folder_ +
                          "/" + name + "'";
    for (const std::string& item : items) command += " '" + item + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    profile::ClearCache();
    Hrz_LoadTrackEnvironment();
  }
  // Covers both sides of a slice of the ring.
  static void Cover(int slice) {
    auto* s = const_cast<tTrackSlice*>(Track_GetSlice(slice));
    s->leftSide = s->rightSide = kSideCovered;
  }
  // The nodes of the appended list.
  static std::vector<const tPolyNode*> Appended() {
    std::vector<const tPolyNode*> out;
    const tRenderList list = Render_CloseList();
    for (const tRenderNode* n = list.head; n; n = n->next) {
      out.push_back(reinterpret_cast<const tPolyNode*>(n));
      if (n == list.tail) break;
    }
    return out;
  }
  testsupport::TempEnv env_;
  std::string folder_;
  tRenderView view_;
};

// --- Weather: presets and counts ---

TEST_F(Weather, PresetsSetTheState) {
  const struct {
    int type;
    int32_t drops;
    float halfWidth, bottom, height, fallStep, windX, windZ;
    int32_t grey, splashLife;
  } cases[] = {
      {1, 500, 25.0f, -5.0f, 20.0f, -1.2f, 0.0f, -0.3f, 126, 16},
      {2, 1000, 20.0f, -5.0f, 25.0f, -0.2f, 0.0f, 0.0f, 200, 96},
  };
  for (const auto& c : cases) {
    Load({"weather.type=" + std::to_string(c.type)});
    Weather_Init();
    const tWeatherState& w = gWeather;
    EXPECT_EQ(w.kind, c.type);
    EXPECT_EQ(w.dropCount, c.drops);
    EXPECT_EQ(w.halfWidth, c.halfWidth);
    EXPECT_EQ(w.inverseHalfWidth, 1.0f / c.halfWidth);
    EXPECT_EQ(w.bottom, c.bottom);
    EXPECT_EQ(w.height, c.height);
    EXPECT_FLOAT_EQ(w.velocity.y, c.fallStep);
    EXPECT_NEAR(w.velocity.x, c.windX, 1e-6f);
    EXPECT_NEAR(w.velocity.z, c.windZ, 1e-6f);
    EXPECT_EQ(w.greyLevel, c.grey);
    EXPECT_EQ(w.splashCount, 20);
    EXPECT_EQ(w.splashLife, c.splashLife);
    // Every drop of both views is seeded inside the box around the origin.
    for (const tWeatherView& v : gWeatherViews)
      for (int i = 0; i < kWeatherDrops; ++i) {
        ASSERT_GE(v.drops[i].x, -c.halfWidth);
        ASSERT_LT(v.drops[i].x, c.halfWidth);
        ASSERT_GE(v.drops[i].y, c.bottom);
        ASSERT_LT(v.drops[i].y, c.bottom + c.height);
        ASSERT_EQ(v.records[i].previousX, -1.0f);
      }
  }
  Load({"weather.type=0"});
  Weather_Init();
  EXPECT_EQ(gWeather.kind, 0);
  EXPECT_EQ(gWeather.dropCount, 0);
}

TEST_F(Weather, WetKindOnlyInAWetRace) {
  Load({"weather.type=2"});
  Weather_Init();
  EXPECT_EQ(Weather_GetWetKind(), 0);
  Variant(0, 1);
  EXPECT_EQ(Weather_GetWetKind(), 2);
}

TEST_F(Weather, SpecialEffectsAndDensityScaleTheDrawnDrops) {
  Load({"weather.type=1"});
  Weather_Init();
  ASSERT_EQ(Weather_CycleScale(Weather_RegionCount(10)), 500);
  const int32_t expected[3] = {500, 250, 125};
  for (int level = 0; level < 3; ++level) {
    gGameOptions.graphics.specialFXlevel = teSFXLevel{level};
    EXPECT_EQ(Weather_DrawnCount(500), expected[level]) << "special effects " << level;
  }
  gGameOptions.graphics.specialFXlevel = teSFXLevel{0};
  Load({"weather.type=1", "weather.denstiy=30"});
  Weather_Init();
  EXPECT_EQ(Weather_DrawnCount(500), 150);
}

TEST_F(Weather, RegionFadesInAndOut) {
  Ring(1000);
  Load({"weather.type=1", "weather.startSlice=100", "weather.endSlice=200", "weather.fade=10"});
  Weather_Init();
  const int32_t slices[] = {99, 100, 105, 150, 195, 200, 201};
  const int32_t counts[] = {0, 0, 250, 500, 250, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Weather_RegionCount(slices[i]), counts[i]) << "slice " << slices[i];

  // A region across the track's end.
  Load({"weather.type=1", "weather.startSlice=900", "weather.endSlice=20"});
  Weather_Init();
  EXPECT_EQ(Weather_RegionCount(10), 500);
  EXPECT_EQ(Weather_RegionCount(950), 500);
  EXPECT_EQ(Weather_RegionCount(500), 0);
}

TEST_F(Weather, CycleFadesOffStaysOffAndReturns) {
  Load({"weather.type=1", "weather.stayTimeOn=100", "weather.fadeTimeOff=50", "weather.stayTimeOff=200",
        "weather.fadeTimeOn=50"});
  gRaceTicks = 1000;
  Weather_Init();
  ASSERT_EQ(gWeather.cycleStart, 1000);
  const struct {
    int32_t t, count;
  } cases[] = {{0, 500}, {99, 500}, {125, 250}, {149, 10}, {200, 0}, {349, 0}, {375, 250}};
  for (const auto& c : cases) {
    gRaceTicks = 1000 + c.t;
    EXPECT_EQ(Weather_CycleScale(500), c.count) << "t = " << c.t;
  }
  gRaceTicks = 1400;
  EXPECT_EQ(Weather_CycleScale(500), 500);
  EXPECT_EQ(gWeather.cycleStart, 1400);
  gRaceTicks = 1525;
  EXPECT_EQ(Weather_CycleScale(500), 250);
}

// --- Weather: motion ---

TEST_F(Weather, DropsWrapInXThenZThenY) {
  Load({"weather.type=1"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  // Positions before this move's velocity (0, -1.2, -0.3) is added.
  v.drops[0] = {30.0f, 5.0f, 0.0f};   // through +x
  v.drops[1] = {0.0f, 5.0f, 30.0f};   // through +z
  v.drops[2] = {0.0f, -4.5f, 0.0f};   // through the bottom
  v.drops[3] = {30.0f, 5.0f, 30.0f};  // through +x and +z: x first, and then z lies inside
  v.drops[4] = {-30.0f, 5.0f, 0.0f};  // through -x
  v.drops[5] = {0.0f, 20.0f, 0.0f};   // through the top
  gRaceTicks = v.lastMove + 2;
  Weather_MoveDrops(&view_, 6);
  const tVector3* d = v.drops;
  EXPECT_EQ(d[0].x, -25.0f);
  EXPECT_EQ(d[1].z, -25.0f);
  EXPECT_EQ(d[2].y, 15.0f);
  EXPECT_EQ(d[3].x, -25.0f);
  EXPECT_NE(d[3].z, -25.0f);
  EXPECT_EQ(d[4].x, 25.0f);
  EXPECT_EQ(d[5].y, -5.0f);
  for (int i = 0; i < 6; ++i) {
    EXPECT_GE(d[i].y, -5.0f) << i;
    EXPECT_LE(d[i].y, 15.0f) << i;
    EXPECT_LE(std::fabs(d[i].z), 25.0f) << i;
    EXPECT_EQ(v.records[i].stuck, 0) << i;
  }
  // The new coordinates are random: the one the drop left by keeps nothing of its old place.
  EXPECT_NE(d[0].y, 3.8f);
}

TEST_F(Weather, MovesEverySecondTick) {
  Load({"weather.type=1"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  v.drops[0] = {1.0f, 1.0f, 1.0f};
  gRaceTicks = v.lastMove + 1;
  Weather_MoveDrops(&view_, 1);
  EXPECT_EQ(v.drops[0].y, 1.0f);
  gRaceTicks = v.lastMove + 2;
  Weather_MoveDrops(&view_, 1);
  EXPECT_FLOAT_EQ(v.drops[0].y, -0.2f);
  EXPECT_FLOAT_EQ(v.drops[0].z, 0.7f);
}

// The rain runs on the race clock: behind the pause menu (the ticks done go on, the clock stands)
// no drop moves and the fade cycle holds; when a replay steps back the clock goes back, and the
// drops and the cycle go on from there at once rather than standing until it has caught up.
TEST_F(Weather, RainStandsWithTheRaceClockAndGoesOnWhenItGoesBack) {
  Load({"weather.type=1", "weather.stayTimeOn=100", "weather.fadeTimeOff=50", "weather.stayTimeOff=200",
        "weather.fadeTimeOn=50"});
  gRaceTicks = 1000;
  gSimTicksDone = 5000;
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  v.drops[0] = {1.0f, 1.0f, 1.0f};
  gRaceTicks = 1002;
  Weather_MoveDrops(&view_, 1);
  ASSERT_FLOAT_EQ(v.drops[0].y, -0.2f);
  for (int frame = 0; frame < 10; ++frame) {
    gSimTicksDone += 64;
    Weather_MoveDrops(&view_, 1);
    EXPECT_EQ(Weather_CycleScale(500), 500) << frame;
  }
  EXPECT_FLOAT_EQ(v.drops[0].y, -0.2f);
  gRaceTicks = 1125;  // half way through the fade
  EXPECT_EQ(Weather_CycleScale(500), 250);
  gRaceTicks = 10;  // the replay steps back to near its start
  Weather_MoveDrops(&view_, 1);
  EXPECT_FLOAT_EQ(v.drops[0].y, -1.4f);
  EXPECT_EQ(Weather_CycleScale(500), 500);
  gRaceTicks = 10 + 125;
  EXPECT_EQ(Weather_CycleScale(500), 250);
  gSimTicksDone = 0;
}

TEST_F(Weather, SnowSwaysWithTheTick) {
  Load({"weather.type=2"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  v.drops[0] = {0.0f, 0.0f, 0.0f};
  gRaceTicks = 64;  // (64 + 0) x 256 = a quarter turn
  v.lastMove = 0;
  Weather_MoveDrops(&view_, 1);
  EXPECT_FLOAT_EQ(v.drops[0].x, static_cast<float>(MATH_isin(16384) >> 4) / 65536.0f);
  EXPECT_NEAR(v.drops[0].x, 0.0625f, 1e-4f);
  EXPECT_NEAR(v.drops[0].z, 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(v.drops[0].y, -0.2f);
}

TEST_F(Weather, UnderCoverSplashesFadeAndWrappedDropsStick) {
  Load({"weather.type=1"});
  Weather_Init();
  Cover(0);
  ASSERT_TRUE(Weather_IsViewCovered(&view_));
  tWeatherView& v = gWeatherViews[0];
  v.splashes[0].life = 11;
  v.splashes[1].life = 1;
  v.drops[0] = {30.0f, 5.0f, 0.0f};
  v.drops[1] = {0.0f, 5.0f, 0.0f};
  v.records[1].seen = 1;
  gRaceTicks = v.lastMove + 2;
  Weather_MoveDrops(&view_, 2);
  EXPECT_EQ(v.splashes[0].life, 5);  // (11 - 1) / 2
  EXPECT_EQ(v.splashes[1].life, 0);
  EXPECT_EQ(v.records[0].stuck, 1);
  EXPECT_EQ(v.records[1].stuck, 0);

  // In the open the stuck drop stays stuck, unseen and undrawn until it wraps again.
  auto* s = const_cast<tTrackSlice*>(Track_GetSlice(0));
  s->leftSide = s->rightSide = 0;
  ASSERT_FALSE(Weather_IsViewCovered(&view_));
  v.drops[0] = {0.0f, 5.0f, 10.0f};
  v.records[0].seen = 1;
  gRaceTicks += 2;
  Weather_MoveDrops(&view_, 2);
  EXPECT_EQ(v.records[0].stuck, 1);
  EXPECT_EQ(v.records[0].seen, 0);
  driver_.Clear();
  Weather_DrawRain(&view_, 1);
  EXPECT_TRUE(driver_.drawn.empty());
  v.drops[0] = {0.0f, 5.0f, 30.0f};
  gRaceTicks += 2;
  Weather_MoveDrops(&view_, 2);
  EXPECT_EQ(v.records[0].stuck, 0);
}

// --- Weather: drawing ---

TEST_F(Weather, RainDrawsStreaksFadingWithDepth) {
  Load({"weather.type=1"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  v.drops[0] = {0.0f, 0.0f, 5.0f};
  v.drops[1] = {0.0f, 0.0f, 30.0f};   // past the box's reach: not drawn
  v.drops[2] = {0.0f, 0.0f, -5.0f};   // behind
  driver_.Clear();
  Weather_DrawRain(&view_, 3);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  const auto& tri = driver_.drawn[0].v;
  ASSERT_EQ(tri.size(), 3u);
  // A drop seen for the first time has no tail; its head and the point 2 pixels right.
  EXPECT_EQ(tri[0].x, tri[1].x);
  EXPECT_FLOAT_EQ(tri[2].x - tri[1].x, 2.0f);
  const tTransformProjection p = TRANSFORM_getprojection();
  const float z = (5.0f - p.nearDist) * p.depthScale;
  const uint32_t alpha = static_cast<uint32_t>(126 - std::lround(126.0f * z * 150.0f / 25.0f));
  EXPECT_EQ(tri[1].colour, alpha << 24 | 0x7E7E7Eu);
  const float firstX = tri[1].x;
  EXPECT_EQ(v.records[0].seen, 1);
  EXPECT_EQ(v.records[1].seen, 0);

  // Next frame the tail lies halfway back to where the drop was.
  v.drops[0] = {0.5f, 0.0f, 5.0f};
  driver_.Clear();
  Weather_DrawRain(&view_, 1);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  const auto& next = driver_.drawn[0].v;
  EXPECT_FLOAT_EQ(next[0].x, (next[1].x + firstX) / 2.0f);
}

TEST_F(Weather, SnowFlakeSizeFollowsDepth) {
  Load({"weather.type=2"});
  Weather_Init();
  // A flake whose projected depth times 600 is 6.0, in a box of half-width 20.
  const tTransformProjection p = TRANSFORM_getprojection();
  const float cz = 6.0f / 600.0f / p.depthScale + p.nearDist;
  gWeatherViews[0].drops[0] = {0.0f, 0.0f, cz};
  driver_.Clear();
  Weather_DrawSnow(&view_, 1);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  const auto& q = driver_.drawn[0].v;
  ASSERT_GE(q.size(), 3u);
  float left = q[0].x, right = q[0].x;
  for (const tDriverVertex& c : q) {
    left = std::min(left, c.x);
    right = std::max(right, c.x);
  }
  EXPECT_NEAR(right - left, 8.4f, 1e-3f);
  EXPECT_EQ(q[0].colour, 0xC8C8C8C8u);
}

TEST_F(Weather, SplashesLiveThirteenToSixteenTicks) {
  Load({"weather.type=1"});
  Weather_Init();
  const tVector3 point{0.1f, 0.0f, 0.2f};
  std::vector<int> seen(17, 0);
  for (int round = 0; round < 10; ++round) {
    for (tWeatherSplash& s : gWeatherViews[0].splashes) s.life = 0;
    for (int k = 0; k < kWeatherSplashes; ++k) ASSERT_EQ(Weather_SpawnSplash(&view_, &point), 1);
    EXPECT_EQ(Weather_SpawnSplash(&view_, &point), 0) << "all 20 are taken";
    for (const tWeatherSplash& s : gWeatherViews[0].splashes) {
      ASSERT_GE(s.life, 13);
      ASSERT_LE(s.life, 16);
      ++seen[s.life];
      EXPECT_GE(s.size, 0.1f);
      EXPECT_LE(s.size, 0.2f);
      EXPECT_FLOAT_EQ(s.x, 0.5f);
    }
  }
  for (int life = 13; life <= 16; ++life) EXPECT_GT(seen[life], 0) << life;
  // Nothing starts while the simulation is frozen.
  for (tWeatherSplash& s : gWeatherViews[0].splashes) s.life = 0;
  gGameState = 5;
  EXPECT_EQ(Weather_SpawnSplash(&view_, &point), 0);
}

TEST_F(Weather, DropAtTheNearPlaneSplashesOnTheScreen) {
  Load({"weather.type=1"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  v.drops[0] = {0.0f, 0.0f, 1.0f};  // depth x 600 below 3: a splash
  Weather_DrawRain(&view_, 1);
  EXPECT_GT(v.splashes[0].life, 0);
  EXPECT_EQ(gAudioWeatherLog.weatherSounds, 1);
  EXPECT_EQ(v.drops[0].y, 15.0f);  // back at the top
  driver_.Clear();
  Weather_DrawSplashes(&view_);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  const uint32_t g = static_cast<uint32_t>(128 * v.splashes[0].life / 16);
  EXPECT_EQ(driver_.drawn[0].v[0].colour, g * 0x01010101u);
}

// The arena's top leaving `room` bytes or a little more: the free space starts at an aligned place.
size_t TopLeaving(size_t room) {
  return (static_cast<size_t>(gRenderArena.capacity) - room) & ~(alignof(std::max_align_t) - 1);
}

TEST_F(Weather, CrowdedArenaDrawsNothingButTheDropsMove) {
  Load({"weather.type=1"});
  Weather_Init();
  tWeatherView& v = gWeatherViews[0];
  for (int i = 0; i < 500; ++i) v.drops[i] = {0.0f, 0.0f, 5.0f};
  gRenderArena.top = TopLeaving(499 * sizeof(tRenderPoly<3>));
  gRaceTicks = v.lastMove + 2;
  Weather_MoveDrops(&view_, 500);
  driver_.Clear();
  Weather_DrawRain(&view_, 500);
  EXPECT_TRUE(driver_.drawn.empty());
  EXPECT_FLOAT_EQ(v.drops[0].y, -1.2f);
  // With room for all of them every drop is drawn.
  gRenderArena.top = TopLeaving(500 * sizeof(tRenderPoly<3>));
  Weather_DrawRain(&view_, 500);
  size_t vertices = 0;
  for (const auto& p : driver_.drawn) vertices += p.v.size();
  EXPECT_EQ(vertices, 1500u);
}

// --- Lightning ---

TEST_F(Weather, BoltSettingsAreLimited) {
  const struct {
    const char* items[2];
    int32_t life, branches;
    float step, angle;
  } cases[] = {
      {{"lightning.NumBranches=300", "lightning.MaxLighningLife=0"}, 1, 240, 40.0f, 9.0f},
      {{"lightning.NumBranches=0", "lightning.LegStep=0.5"}, 24, 1, 1.0f, 9.0f},
      {{"lightning.BranchAngle=100", "lightning.MaxLighningLife=1"}, 1, 40, 40.0f, 90.0f},
      {{"lightning.BranchAngle=0.5", "lightning.MaxLighningLife=7"}, 7, 40, 40.0f, 1.0f},
  };
  for (const auto& c : cases) {
    Load({c.items[0], c.items[1]});
    const tLitningSettings& s = gLitningSettings;
    EXPECT_EQ(s.maxLighningLife, c.life) << c.items[0];
    EXPECT_EQ(s.numBranches, c.branches) << c.items[0];
    EXPECT_EQ(s.legStep, c.step) << c.items[0];
    EXPECT_EQ(s.branchAngle, c.angle) << c.items[0];
    EXPECT_EQ(s.screenFlash, 1);
    EXPECT_EQ(s.maxBranchShift, 3.0f);
  }
}

TEST_F(Weather, OneBranchGrowsTheRootAndOneLeg) {
  Load({"lightning.NumBranches=1"});
  Litning_Reset();
  Litning_Spawn(100.0f, 200.0f, 0.0f, 0.0f);
  EXPECT_EQ(Litning_LiveSegments(), 2);
  ASSERT_NE(gLitningCurrent, nullptr);
  EXPECT_EQ(gLitningCurrent, &gLitningPool[kLitningSegments - 1]);  // the last free slot
  EXPECT_EQ(gLitningCurrent->childCount, 1);
  const tLightningSeg* leg = gLitningCurrent->children[0];
  ASSERT_NE(leg, nullptr);
  EXPECT_EQ(leg->childCount, 0);
  EXPECT_EQ(leg->life, 24);
  // A leg LegStep along a heading within two angle steps of the root's.
  const float dx = leg->position.x - 100.0f, dz = leg->position.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 40.0f, 1e-3f);
  EXPECT_LE(std::fabs(leg->heading), 2.0f * 9.0f / 360.0f + 1e-6f);
}

TEST_F(Weather, MainBranchForksFirstAtItsEleventhLeg) {
  Load({});
  int forked = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    MATH_srand(seed);
    Litning_Reset();
    Litning_Spawn(0.0f, 200.0f, 0.0f, 0.0f);
    const tLightningSeg* s = gLitningCurrent;
    for (int leg = 1; leg <= 10; ++leg) {
      s = s->children[0];
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->childCount, 1) << "seed " << seed << " leg " << leg;
    }
    s = s->children[0];
    ASSERT_NE(s, nullptr);
    if (s->childCount == 2) ++forked;
    EXPECT_LE(Litning_LiveSegments(), kLitningSegments);
  }
  EXPECT_GE(forked, 16);  // 29 chances in 30
}

TEST_F(Weather, FullPoolStartsNoBolt) {
  Load({});
  Litning_Reset();
  Litning_Spawn(0.0f, 200.0f, 0.0f, 0.0f);
  tLightningSeg* current = gLitningCurrent;
  for (tLightningSeg& s : gLitningPool)
    if (s.life == 0) s.life = 3;
  Litning_Spawn(50.0f, 200.0f, 0.0f, 0.0f);
  EXPECT_EQ(gLitningCurrent, current);
}

TEST_F(Weather, BoltBrightnessFadesOverTheSecondHalfOfItsLife) {
  Load({});
  Litning_Reset();
  Litning_Spawn(0.0f, 200.0f, 0.0f, 0.0f);
  tVector3 p;
  uint8_t b = 0;
  for (int age = 0; age <= 12; ++age) {
    gLitningCurrent->life = 24 - age;
    ASSERT_EQ(Litning_GetCurrent(&p, &b), 1);
    EXPECT_EQ(b, 255) << "age " << age;
  }
  gLitningCurrent->life = 11;
  Litning_GetCurrent(&p, &b);
  EXPECT_EQ(b, 233);
  gLitningCurrent->life = 1;
  Litning_GetCurrent(&p, &b);
  EXPECT_EQ(b, 21);
  // The tick counts every leg down; the bolt stops being current when its root dies.
  gLitningCurrent->life = 2;
  Litning_Tick();
  EXPECT_NE(gLitningCurrent, nullptr);
  Litning_Tick();
  EXPECT_EQ(gLitningCurrent, nullptr);
  EXPECT_EQ(Litning_GetCurrent(&p, &b), 0);
}

TEST_F(Weather, NearBoltFlashesTheScreenForItsFirstTicks) {
  Load({});
  Litning_Reset();
  Litning_Spawn(60.0f, 200.0f, 80.0f, 0.0f);  // 100 away
  for (int age = 0; age <= 7; ++age) {
    gLitningCurrent->life = 24 - age;
    Draw_ForgetStateCache();
    driver_.Clear();
    Litning_DrawFlash(&view_);
    if (age <= 5) {
      ASSERT_EQ(gLitningFlash, 1) << "age " << age;
      ASSERT_EQ(driver_.drawn.size(), 1u);
      const auto& q = driver_.drawn[0].v;
      EXPECT_EQ(q[0].colour, (age % 2 ? 0xE0000000u : 0xC4000000u) | 0x7F7F7Fu) << "age " << age;
      EXPECT_EQ(q[2].x, 800.0f);
      EXPECT_EQ(q[2].y, 600.0f);
      EXPECT_EQ(StateValues(kStateBlend), std::vector<intptr_t>{1});
    } else {
      EXPECT_EQ(gLitningFlash, 0) << "age " << age;
      EXPECT_TRUE(driver_.drawn.empty());
    }
  }
  // Not under cover, not while frozen, not in the mirror, not 150 away.
  gLitningCurrent->life = 23;
  Cover(0);
  Litning_DrawFlash(&view_);
  EXPECT_EQ(gLitningFlash, 0);
  auto* s = const_cast<tTrackSlice*>(Track_GetSlice(0));
  s->leftSide = s->rightSide = 0;
  gGameState = 5;
  Litning_DrawFlash(&view_);
  EXPECT_EQ(gLitningFlash, 0);
  gGameState = 3;
  view_.kind = 1;
  Litning_DrawFlash(&view_);
  EXPECT_EQ(gLitningFlash, 0);
  view_.kind = 0;
  gLitningCurrent->position = {90.0f, 200.0f, 120.0f};
  Litning_DrawFlash(&view_);
  EXPECT_EQ(gLitningFlash, 0);
}

// Bolts are tried on the race clock's multiples of the off ticks: a race tick decides, whatever the
// count of ticks done (which runs on behind the pause menu and not with a replay's speed).
TEST_F(Weather, BoltsAreTriedOnTheRaceClock) {
  Load({"lightning.lightningChance=100", "lightning.lightningOffTicks=64", "clouds.cloudType=1",
        "clouds.cloudHeight=200", "clouds.cloudYOffset=0"});
  for (const auto& [clock, done, thunders] : {std::tuple{65, 128, 0}, std::tuple{128, 65, 1}}) {
    Litning_Reset();
    gAudioWeatherLog = {};
    gRaceTicks = clock;
    gSimTicksDone = done;
    Litning_Try();
    EXPECT_EQ(gAudioWeatherLog.thunders, thunders) << "race clock " << clock;
  }
  gSimTicksDone = 0;
}

TEST_F(Weather, SpecialEffectsTwoHideTheBoltsOnly) {
  Load({"lightning.lightningChance=100", "lightning.lightningOffTicks=1", "clouds.cloudType=1",
        "clouds.cloudHeight=200", "clouds.cloudYOffset=0"});
  Litning_Reset();
  gGameOptions.graphics.specialFXlevel = teSFXLevel{2};
  Hrz_Tick();  // the tries strike: thunder and a current bolt
  EXPECT_EQ(gAudioWeatherLog.thunders, 1);
  ASSERT_NE(gLitningCurrent, nullptr);
  // The bolt strikes within the radii of the tries, on the clouds dome.
  const tVector3 p = gLitningCurrent->position;
  const float r = std::sqrt(p.x * p.x + p.z * p.z);
  EXPECT_GE(r, 0.0f);
  EXPECT_LE(r, 0.5f * 3000.0f * std::sqrt(2.0f));
  Hrz_Tick();  // the glow follows the bolt
  EXPECT_EQ(gTrackEnv.clouds.glowActive, 1);
  Render_StartList();
  Litning_Draw(&view_);
  EXPECT_TRUE(Appended().empty());
  gLitningCurrent->position = {10.0f, p.y, 10.0f};
  Litning_DrawFlash(&view_);
  EXPECT_EQ(gLitningFlash, 1);

  // Drawn again, a bolt ahead of the camera lies in ribbons one pixel wide.
  gGameOptions.graphics.specialFXlevel = teSFXLevel{0};
  Litning_Spawn(0.0f, 200.0f, 300.0f, 0.25f);
  Render_StartList();
  Litning_Draw(&view_);
  const auto nodes = Appended();
  ASSERT_FALSE(nodes.empty());
  for (const tPolyNode* n : nodes) {
    EXPECT_EQ(n->head.type, kNodeQuad);
    EXPECT_EQ(n->flags, kNodeBlend1 | kNodeNoFog);
    EXPECT_EQ(n->texture, nullptr);
    EXPECT_NEAR(n->v[1]->x - n->v[0]->x, 1.0f, 1e-3f);
    EXPECT_NEAR(n->v[2]->y - n->v[3]->y, 1.0f, 1e-3f);
  }
}

// --- Meteors and fireworks ---

TEST_F(Weather, MeteorChancesHalvePerFreeRecord) {
  Variant(1, 0);
  Load({"special.meteor=100", "clouds.cloudType=1", "clouds.cloudHeight=300", "clouds.cloudYOffset=100"});
  int started[3] = {};
  for (int round = 0; round < 400; ++round) {
    Hrz_ResetSky();
    gRaceTicks = 16 * round;
    Hrz_TickSpecials();
    for (int k = 0; k < 3; ++k) started[k] += gHrzMeteors[k].life != 0;
  }
  EXPECT_EQ(started[0], 400);
  EXPECT_NEAR(started[1], 200, 50);
  EXPECT_NEAR(started[2], 100, 40);
  const tHrzMeteor& m = gHrzMeteors[0];
  EXPECT_GE(m.life, 64);
  EXPECT_LE(m.life, 127);
  EXPECT_EQ(m.head.y, 400.0f);
  EXPECT_FLOAT_EQ(m.fade, static_cast<float>(m.life) / 128.0f);

  // Off the sixteenth ticks, and by day, nothing starts.
  Hrz_ResetSky();
  gRaceTicks = 17;
  Hrz_TickSpecials();
  EXPECT_EQ(gHrzMeteors[0].life, 0);
  Variant(0, 0);
  gRaceTicks = 32;
  Hrz_TickSpecials();
  EXPECT_EQ(gHrzMeteors[0].life, 0);
}

TEST_F(Weather, BurstsStartOnlyOnMultiplesOfTheirTicks) {
  Variant(1, 0);
  Load({"special.fireworks=200"});
  Hrz_ResetSky();
  gRaceTicks = 0;
  Hrz_TickSpecials();
  const tHrzBurst& b = gHrzBursts[0];
  ASSERT_NE(b.life, 0);
  EXPECT_EQ(b.life, b.fullLife - 1);
  EXPECT_GE(b.fullLife, 96);
  EXPECT_LE(b.fullLife, 159);
  EXPECT_GE(b.rings, 8);
  EXPECT_LE(b.rings, 12);
  const float d = std::sqrt(b.centre.x * b.centre.x + b.centre.z * b.centre.z);
  EXPECT_GE(d, 1500.0f);
  EXPECT_LE(d, 2250.0f);
  for (const tHrzBurst& other : gHrzBursts) EXPECT_NE(other.life, 0);
  Hrz_ResetSky();
  for (int tick : {100, 150, 199}) {
    gRaceTicks = tick;
    Hrz_TickSpecials();
    EXPECT_EQ(gHrzBursts[0].life, 0) << tick;
  }
  gRaceTicks = 400;
  Hrz_TickSpecials();
  EXPECT_NE(gHrzBursts[0].life, 0);

  // Special effects 1: no burst starts and no meteor is drawn, though the meteors move.
  Load({"special.fireworks=200", "special.meteor=100"});
  Hrz_ResetSky();
  gGameOptions.graphics.specialFXlevel = teSFXLevel{1};
  gRaceTicks = 0;
  Hrz_TickSpecials();
  EXPECT_EQ(gHrzBursts[0].life, 0);
  ASSERT_NE(gHrzMeteors[0].life, 0);
  const float x = gHrzMeteors[0].head.x;
  gRaceTicks = 1;
  Hrz_TickSpecials();
  EXPECT_NE(gHrzMeteors[0].head.x, x);
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  EXPECT_TRUE(Appended().empty());
}

// A flickering burst hides on the race clock's fourth ticks, so behind the pause menu, where the
// clock stands and the ticks done go on, it stays as it was.
TEST_F(Weather, AFlickeringBurstStandsBehindThePauseMenu) {
  Variant(1, 0);
  Load({"special.fireworks=200"});
  Hrz_ResetSky();
  gHrzBursts[0] = tHrzBurst{50, 100, {0.0f, 0.0f, 1000.0f}, 150.0f, 1.0f, 0.0f, 0xFFFF0000u, 0xFF0000FFu, 12, 1};
  for (const int32_t clock : {1, 4}) {
    gRaceTicks = clock;
    std::string drawn;
    for (gSimTicksDone = 0; gSimTicksDone < 8; ++gSimTicksDone) {
      Render_StartList();
      Hrz_DrawSpecials(&view_);
      drawn += Appended().empty() ? '0' : '1';
    }
    EXPECT_EQ(drawn, clock % 4 == 0 ? "00000000" : "11111111") << "race clock " << clock;
  }
  gSimTicksDone = 0;
}

TEST_F(Weather, HalfwayBurstHasHalfItsRadiusInside) {
  Variant(1, 0);
  Load({"special.fireworks=200"});
  Hrz_ResetSky();
  tHrzBurst& b = gHrzBursts[0];
  b = tHrzBurst{50, 100, {0.0f, 0.0f, 1000.0f}, 150.0f, 1.0f, 0.0f, 0xFFFF0000u, 0xFF0000FFu, 12, 0};
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  const auto nodes = Appended();
  ASSERT_EQ(nodes.size(), 144u);
  const tTransformProjection p = TRANSFORM_getprojection();
  // Ring 0, spoke 0: the outer point 75 to the right of the centre, the inner one 37.5.
  const tPolyNode* first = nodes[0];
  EXPECT_EQ(first->head.type, kNodeTri);
  EXPECT_EQ(first->flags, kNodeBlend1 | kNodeNoFog);
  EXPECT_NEAR(first->v[1]->x - p.cx, 75.0f * p.sx / 1000.0f, 1e-2f);
  EXPECT_NEAR(first->v[0]->x - p.cx, 37.5f * p.sx / 1000.0f, 1e-2f);
  // E: a quarter of the way from blue to red, then halved.
  const uint32_t e = first->v[0]->colour;
  EXPECT_NEAR(static_cast<int>(e >> 16 & 0xFF), 0xFF / 4 / 2, 1);
  EXPECT_NEAR(static_cast<int>(e & 0xFF), 0xFF * 3 / 4 / 2, 1);
  EXPECT_NEAR(static_cast<int>(e >> 24), 0x7F, 1);
  EXPECT_EQ(first->v[1]->colour, e);
  // F: half way, full strength.
  const uint32_t f = first->v[2]->colour;
  EXPECT_NEAR(static_cast<int>(f >> 16 & 0xFF), 0x80, 1);
  EXPECT_EQ(f >> 24, 0xFFu);
  // The nodes lie the node size apart and the arena goes on after the last.
  const auto* base = reinterpret_cast<const uint8_t*>(nodes[0]);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(nodes[143]) - base, 143 * Hrz_BurstNodeBytes());
  EXPECT_EQ(gRenderArena.base + gRenderArena.top, base + 144 * Hrz_BurstNodeBytes());
}

TEST_F(Weather, TwelveRingBurstNeedsRoomFor144Nodes) {
  Variant(1, 0);
  Load({"special.fireworks=200"});
  Hrz_ResetSky();
  gHrzBursts[0] = tHrzBurst{50, 100, {0.0f, 0.0f, 1000.0f}, 150.0f, 1.0f, 0.0f, 0xFFFF0000u, 0xFF0000FFu, 12, 0};
  const size_t room = 144 * static_cast<size_t>(Hrz_BurstNodeBytes());
  gRenderArena.top = TopLeaving(room - 32);
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  EXPECT_TRUE(Appended().empty());
  gRenderArena.top = TopLeaving(room);
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  EXPECT_EQ(Appended().size(), 144u);
}

TEST_F(Weather, DeepMeteorIsNotDrawnButMoves) {
  Variant(1, 0);
  Load({"special.meteor=1"});
  Hrz_ResetSky();
  tHrzMeteor& m = gHrzMeteors[0];
  m = tHrzMeteor{100, {0.0f, 0.0f, 1000.0f}, {0.0f, 0.0f, 1000.0f}, {10.0f, 0.0f, 0.0f}, 100.0f / 128.0f};
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  auto nodes = Appended();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->flags, kNodeNoFog);
  EXPECT_EQ(nodes[0]->v[1]->colour, 0u);
  EXPECT_FLOAT_EQ(nodes[0]->v[2]->x - nodes[0]->v[0]->x, 1.0f);
  // Deeper than 6000 in the projection's depth.
  const tTransformProjection p = TRANSFORM_getprojection();
  m.head.z = m.tail.z = 6001.0f / p.depthScale + p.nearDist;
  Render_StartList();
  Hrz_DrawSpecials(&view_);
  EXPECT_TRUE(Appended().empty());
  gRaceTicks = 1;
  Hrz_TickSpecials();
  EXPECT_EQ(m.life, 99);
  EXPECT_EQ(m.head.x, 10.0f);
  EXPECT_EQ(m.tail.x, 1.0f);
}

}  // namespace
