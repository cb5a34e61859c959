// The mini-map: its modes and zoom as the in-race keys step them, the outline it samples from the
// track's slices, where it puts the world on the screen, and its segment clip, checked against
// GEOS's clipping of the same segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "race/hudopts.h"
#include "race/minimap.h"
#include "race/racerules.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

class MiniMap : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameOptions.hud;
    gGameOptions.hud.bShowHud = 1;
    gGameOptions.hud.mapScale = 1.0f;
  }
  void TearDown() override {
    gGameOptions.hud = saved_;
    gDragRace = 0;
    GmeSetup_Reset();
  }
  // The slices sampled: each outline point taken back to its slice (slice i stands at x = i).
  static std::vector<int> Sampled() {
    const Map_tState& m = Map_GetState();
    std::vector<int> out;
    for (int i = 0; i < m.outlineCount; ++i)
      out.push_back(static_cast<int>(std::lrint(m.outline[i].x / m.norm - m.offsetX)));
    return out;
  }
  // A straight course of `count` slices along x, from x = 0.
  static void Straight(int count, int start, int finish, bool open) {
    GmeSetup_Set32(kRsStartSlice, static_cast<uint32_t>(start));
    GmeSetup_Set32(kRsFinishSlice, static_cast<uint32_t>(finish));
    GmeSetup_Set32(kRsPointToPoint, open ? 1 : 0);
    std::vector<float> xz;
    for (int i = 0; i < count; ++i) xz.insert(xz.end(), {static_cast<float>(i), 0.0f});
    Map_BuildFromCentres(xz.data(), count);
  }
  // The mode, or "hidden".
  static std::string State() {
    return gGameOptions.hud.elementShown[2] ? std::to_string(static_cast<int>(gGameOptions.hud.mapMode)) : "hidden";
  }
  decltype(gGameOptions.hud) saved_{};
};

TEST_F(MiniMap, EachPressStepsFourThreeTwoOneHiddenAndRoundAgain) {
  Map_SetMode(1.0f, 2, 1);
  std::string seen;
  for (int press = 0; press < 6; ++press) {
    Map_CycleMode();
    seen += State() + " ";
  }
  EXPECT_EQ(seen, "1 hidden 4 3 2 1 ");
  // Without the HUD the key does nothing.
  gGameOptions.hud.bShowHud = 0;
  Map_CycleMode();
  EXPECT_EQ(State(), "1");
}

TEST_F(MiniMap, ZoomStaysWithinOneAndFour) {
  for (int i = 0; i < 40; ++i) Map_Zoom(0);
  EXPECT_EQ(gGameOptions.hud.mapScale, 4.0f);
  Map_Zoom(2);  // neither in nor out
  EXPECT_EQ(gGameOptions.hud.mapScale, 4.0f);
  for (int i = 0; i < 40; ++i) Map_Zoom(1);
  EXPECT_EQ(gGameOptions.hud.mapScale, 1.0f);
  // Setting a mode recomputes the zoom one step in and one out: 4.0 comes out as 3.9.
  Map_SetMode(4.0f, 3, 1);
  EXPECT_FLOAT_EQ(gGameOptions.hud.mapScale, 3.9f);
}

TEST_F(MiniMap, AThousandSlicesSampleEverySeventhWithStartAndFinish) {
  Straight(1000, 100, 500, false);
  const std::vector<int> slices = Sampled();
  ASSERT_GE(slices.size(), 3u);
  EXPECT_EQ(slices[0], 0);
  EXPECT_EQ(slices.back(), 0) << "a circuit closes on its first point";
  const std::set<int> taken(slices.begin(), slices.end());
  EXPECT_TRUE(taken.count(100) && taken.count(500));
  // The forced slices move the rhythm: 98, then the start, then on from it.
  EXPECT_TRUE(taken.count(7) && taken.count(98) && taken.count(107) && taken.count(499) && taken.count(997));
  EXPECT_FALSE(taken.count(105));
  for (size_t i = 1; i + 1 < slices.size(); ++i) EXPECT_LE(slices[i] - slices[i - 1], 7) << i;

  // A point-to-point course stays open.
  Straight(1000, 100, 500, true);
  EXPECT_EQ(Sampled().back(), 997);
  EXPECT_EQ(Map_GetState().outlineCount, static_cast<int32_t>(slices.size()) - 1);
}

TEST_F(MiniMap, NeverMoreThan256PointsWhateverTheSlices) {
  for (const int count : {1, 2, 127, 128, 255, 256, 257, 1000, 40000})
    for (const bool open : {false, true})
      for (const int start : {0, 1, count / 3, count - 1}) {
        Straight(count, start, count - 1 - start, open);
        const int32_t n = Map_GetState().outlineCount;
        EXPECT_LE(n, kMapOutlineMax) << count << " " << open << " " << start;
        EXPECT_GE(n, 1) << count;
      }
  // 255 slices of a circuit fill the outline exactly, its closing point included.
  Straight(255, 0, 0, false);
  EXPECT_EQ(Map_GetState().outlineCount, 256);
}

TEST_F(MiniMap, ATrackAtNegativeXIsCentredInTheUnitDisc) {
  GmeSetup_Set32(kRsPointToPoint, 0);
  std::vector<float> xz;
  for (int i = 0; i < 64; ++i) {
    const float a = static_cast<float>(i) / 64.0f * 6.2831853f;
    xz.insert(xz.end(), {-900.0f + 100.0f * std::cos(a), -50.0f + 40.0f * std::sin(a)});
  }
  Map_BuildFromCentres(xz.data(), 64);
  const Map_tState& m = Map_GetState();
  float minX = 9, maxX = -9, largest = 0;
  for (int i = 0; i < m.outlineCount; ++i) {
    minX = std::min(minX, m.outline[i].x), maxX = std::max(maxX, m.outline[i].x);
    largest = std::max(largest, std::hypot(m.outline[i].x, m.outline[i].y));
  }
  EXPECT_NEAR(minX + maxX, 0.0f, 1e-5f);
  EXPECT_NEAR(largest, 1.0f, 1e-5f);
  EXPECT_NEAR(m.offsetX, 900.0f, 1e-3f);
}

TEST_F(MiniMap, TheWholeViewFollowsTheCarOnlyWhenZoomedAndADragRaceIsWide) {
  Hud_BuildRects(800, 600);
  Straight(200, 0, 0, false);
  Cars_tCar car{};
  car.body.position = {30.0f, 0.0f, 0.0f};
  car.active = 1;
  const HudPoint middle{400.0f, 300.0f};
  Map_SetMode(1.0f, 4, 1);
  Map_Draw(&car);
  EXPECT_FLOAT_EQ(Map_GetState().centre.x, middle.x);
  EXPECT_FLOAT_EQ(Map_GetState().centre.y, middle.y);
  EXPECT_GT(std::fabs(Map_ToScreen(30.0f, 0.0f).x - middle.x), 50.0f);
  Map_SetMode(1.1f, 4, 1);
  EXPECT_FLOAT_EQ(gGameOptions.hud.mapScale, 1.1f);
  Map_Draw(&car);
  EXPECT_NEAR(Map_ToScreen(30.0f, 0.0f).x, middle.x, 1e-3f);
  // The corner window follows at zoom 1 too.
  Map_SetMode(1.0f, 2, 1);
  Map_Draw(&car);
  const HudRect& w = Map_GetState().window;
  EXPECT_NEAR(Map_ToScreen(30.0f, 0.0f).x, (w.left + w.right) / 2, 1e-3f);
  // A drag race: x five times the scale of z.
  Map_SetMode(1.0f, 4, 1);
  const HudPoint o = Map_ToScreen(99.5f, 0.0f);
  const HudPoint x = Map_ToScreen(109.5f, 0.0f), z = Map_ToScreen(99.5f, 10.0f);
  gDragRace = 1;
  const HudPoint dx = Map_ToScreen(109.5f, 0.0f);
  EXPECT_NEAR((dx.x - o.x) / (x.x - o.x), 5.0f, 1e-4f);
  EXPECT_NEAR(Map_ToScreen(99.5f, 10.0f).y, z.y, 1e-4f);
  // The way back from the screen.
  gDragRace = 0;
  const HudPoint back = Map_FromScreen(x.x, x.y);
  EXPECT_NEAR(back.x, 10.0f * Map_GetState().norm, 1e-5f);
  EXPECT_NEAR(back.y, 0.0f, 1e-5f);
}

TEST_F(MiniMap, SaveAndRestoreTheView) {
  Hud_BuildRects(800, 600);
  Map_SetMode(2.5f, 1, 1);
  Map_SaveView();
  EXPECT_EQ(State(), "4");
  EXPECT_FLOAT_EQ(gGameOptions.hud.mapScale, 1.0f);
  EXPECT_FALSE(Map_IsCornerWindow());
  Map_RestoreView();
  EXPECT_EQ(State(), "1");
  EXPECT_NEAR(gGameOptions.hud.mapScale, 2.5f, 1e-5f);
  EXPECT_TRUE(Map_IsCornerWindow());
}

TEST_F(MiniMap, SegmentClipCases) {
  const HudRect r{10.0f, 20.0f, 110.0f, 220.0f};  // top, left, bottom, right
  const struct {
    HudSegment in;
    int result;
    HudSegment out;
    uint32_t flags;
  } rows[] = {
      {{{50, 60}, {300, 60}}, 0, {{50, 60}, {220, 60}}, kHudClipRight},   // inside to the right
      {{{50, 0}, {150, 5}}, 1, {}, 0},                                    // wholly above
      {{{0, 60}, {100, 60}}, 0, {{20, 60}, {100, 60}}, kHudClipLeft},
      {{{120, 0}, {120, 200}}, 0, {{120, 10}, {120, 110}}, kHudClipTop | kHudClipBottom},  // vertical
      {{{50, 60}, {60, 70}}, 0, {{50, 60}, {60, 70}}, 0},                 // inside
      {{{0, 100}, {40, 300}}, 1, {}, 0},                                  // passes the corner outside
      {{{10, 0}, {30, 20}}, 0, {{20, 10}, {30, 20}}, kHudClipLeft},       // in at the corner
  };
  for (const auto& row : rows) {
    HudSegment out{};
    uint32_t flags = 99;
    const int result = Map_ClipSegment(row.in, r, &out, &flags);
    SCOPED_TRACE(std::to_string(row.in.a.x) + "," + std::to_string(row.in.a.y));
    EXPECT_EQ(result, row.result);
    if (result == 0) {
      EXPECT_NEAR(out.a.x, row.out.a.x, 1e-4f);
      EXPECT_NEAR(out.a.y, row.out.a.y, 1e-4f);
      EXPECT_NEAR(out.b.x, row.out.b.x, 1e-4f);
      EXPECT_NEAR(out.b.y, row.out.b.y, 1e-4f);
      EXPECT_EQ(flags & 15, row.flags);
    }
  }
  // Each answer is the caller's own: two at once do not share storage.
  uint32_t flags = 0;
  const auto left = HudClip_Intersect({0, 60}, {{0, 60}, {300, 60}}, r, 1, &flags);
  const auto right = HudClip_Intersect({300, 60}, {{0, 60}, {300, 60}}, r, 1, &flags);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->x, 20.0f);
  EXPECT_EQ(right->x, 220.0f);
  EXPECT_EQ(flags, kHudClipLeft | kHudClipRight);
  // Not strict: the last point computed, though it lies outside.
  EXPECT_FALSE(HudClip_Intersect({0, 100}, {{0, 100}, {40, 300}}, r, 1, &flags));
  const auto last = HudClip_Intersect({0, 100}, {{0, 100}, {40, 300}}, r, 0, &flags);
  ASSERT_TRUE(last);
  EXPECT_NEAR(last->x, 2.0f, 1e-4f);
  EXPECT_EQ(last->y, 110.0f);
}

TEST_F(MiniMap, SegmentClipAgreesWithGeos) {
  const HudRect r{0.0f, 0.0f, 599.0f, 799.0f};
  std::mt19937 random(105);
  std::uniform_real_distribution<float> x(-300.0f, 1100.0f), y(-300.0f, 900.0f);
  const std::string path = ::testing::TempDir() + "minimap_clip.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 4000; ++i) {
    const HudSegment s{{x(random), y(random)}, {x(random), y(random)}};
    HudSegment out{};
    uint32_t flags = 0;
    const int result = Map_ClipSegment(s, r, &out, &flags);
    std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %.9g %.9g %.9g %.9g\n", r.left, r.top, r.right,
                 r.bottom, s.a.x, s.a.y, s.b.x, s.b.y, result, out.a.x, out.a.y, out.b.x, out.b.y);
  }
  std::fclose(f);
  FILE* pipe = popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/clip_check.py < " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  std::remove(path.c_str());
  EXPECT_NE(output.find("4000 checked, 0 disagree"), std::string::npos) << output;
}

}  // namespace
