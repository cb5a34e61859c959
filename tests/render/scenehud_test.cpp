// The HUD's lamps over a race frame: the scene program at a race tick under lapped rules (start at
// tick 1024) shows the start lights red, then amber from the ready time, then green from the
// start, and under drag rules the tree's lamps; from the start the mirror in its panel. netpbm's
// bmptopnm reads the BMPs the program writes; the pictures are kept as references (look at them
// once; CALDREVO_UPDATE_REFERENCES=1 writes them anew).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

struct Frame {
  int w = 0, h = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * w + x]; }
};

// A binary PPM as bmptopnm writes it.
bool ReadPpm(FILE* f, Frame* out) {
  int maxval = 0;
  if (std::fscanf(f, "P6 %d %d %d", &out->w, &out->h, &maxval) != 3 || maxval != 255) return false;
  std::fgetc(f);
  std::vector<uint8_t> rgb(static_cast<size_t>(out->w) * out->h * 3);
  if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) return false;
  out->argb.resize(rgb.size() / 3);
  for (size_t i = 0; i < out->argb.size(); ++i)
    out->argb[i] = 0xFF000000u | rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  return true;
}

// The scene program over the demo installation, with the mode's words after its sky ticks.
Frame SceneWith(const std::string& mode) {
  testsupport::TempEnv env;
  const std::string bmp = env.path("scene.bmp");
  const std::string build = testsupport::BuildDir();
  const std::string command = "PELTRO_DRIVERNAME=softz.so " + build + "/tools/scene/scene '" + build + "/drivers' '" +
                              build + "/demo/Data/GameArt/sfx.fsh' '" + bmp + "' '" + build + "/demo' 0 0 0 " + mode;
  Frame frame;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    return frame;
  }
  FILE* pipe = popen(("bmptopnm '" + bmp + "' 2>/dev/null").c_str(), "r");
  if (!pipe || !ReadPpm(pipe, &frame)) ADD_FAILURE() << "bmptopnm could not read " << bmp;
  if (pipe) pclose(pipe);
  return frame;
}

Frame Scene(int raceTick, bool drag) { return SceneWith("hud " + std::to_string(raceTick) + (drag ? " drag" : "")); }

// Each channel within a few steps: the lamp is blended over its housing at its very centre.
::testing::AssertionResult Near(uint32_t got, uint32_t want, const char* where) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(want >> shift & 0xFF);
    if (std::abs(a - b) > 12)
      return ::testing::AssertionFailure() << where << ": " << std::hex << got << " is not " << want;
  }
  return ::testing::AssertionSuccess();
}

std::string Reference(const std::string& name) { return testsupport::SourceDir() + "/tests/render/ref/" + name; }

bool HaveNetpbm() { return std::system("command -v bmptopnm >/dev/null 2>&1") == 0; }

// The lapped rules stand the three lamps in a column; at 800 x 600 (1.25 pixels a unit) their
// centres are 321 units across and 122, 170 and 218 down.
constexpr int kLampX = 401;
constexpr int kLampY[3] = {152, 212, 272};

TEST(SceneHud, StartLightsGoRedAmberGreenAtTheirTicks) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is missing";
  struct Case {
    int tick;
    uint32_t lamps[3];
    const char* reference;
  } cases[] = {
      {900, {0xFF0000, 0x444400, 0x004400}, "hud_red_800x600.png"},    // before the ready time (960)
      {1000, {0x440000, 0xFFFF00, 0x004400}, "hud_amber_800x600.png"},
      {1030, {0x440000, 0x444400, 0x00FF00}, "hud_green_800x600.png"},  // from the start (1024)
  };
  for (const Case& c : cases) {
    const Frame f = Scene(c.tick, false);
    ASSERT_EQ(f.w, 800);
    for (int i = 0; i < 3; ++i) {
      const std::string where = "tick " + std::to_string(c.tick) + " lamp " + std::to_string(i);
      EXPECT_TRUE(Near(f.At(kLampX, kLampY[i]), 0xFF000000u | c.lamps[i], where.c_str()));
    }
    refimage::ExpectMatches(Reference(c.reference), f.argb, 800, 600);
  }
  // From the start the mirror shows the view behind through its panel's clear middle (drawn
  // without blending, the panel's clear pixels covered it in black).
  const Frame started = Scene(1030, false);
  ASSERT_EQ(started.w, 800);
  for (const int x : {330, 400, 470})
    EXPECT_FALSE(Near(started.At(x, 50), 0xFF000000u, "the mirror's middle")) << x;
  // 72 ticks after the start the lights are gone.
  const Frame gone = Scene(1096, false);
  ASSERT_EQ(gone.w, 800);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Near(gone.At(kLampX, kLampY[i]), 0xFF004400u, "gone"));
}

TEST(SceneHud, TheDragTreeLightsItsAmbersInTurn) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is missing";
  // Green at 1024; the ambers at 928, 960 and 992: at 970 two are lit. Lane 0's lamps at 283
  // units across, their rows 44 units apart from 102.
  const Frame f = Scene(970, true);
  ASSERT_EQ(f.w, 800);
  const uint32_t rows[5] = {0xFFFF00, 0xFFFF00, 0x444400, 0x004400, 0x440000};
  const int ys[5] = {127, 182, 237, 292, 347};
  for (int r = 0; r < 5; ++r)
    EXPECT_TRUE(Near(f.At(354, ys[r]), 0xFF000000u | rows[r], ("row " + std::to_string(r)).c_str()));
  refimage::ExpectMatches(Reference("hud_drag_800x600.png"), f.argb, 800, 600);
}

// The race screen over the frame: the results overlay filled from the scene's fixture results, and
// the pause menu on its HUD tab.
TEST(SceneRaceScreen, TheResultsOverlayAndThePauseMenuDrawOverTheRace) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is missing";
  const Frame results = SceneWith("race results");
  ASSERT_EQ(results.w, 800);
  refimage::ExpectMatches(Reference("race_results_800x600.png"), results.argb, 800, 600);
  const Frame pause = SceneWith("race pause '<TAB_HUD>'");
  ASSERT_EQ(pause.w, 800);
  refimage::ExpectMatches(Reference("race_pause_800x600.png"), pause.argb, 800, 600);
  EXPECT_NE(results.argb, pause.argb);
}

}  // namespace
