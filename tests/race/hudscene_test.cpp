// The race screen's HUD as the scene program draws it over a race frame of the demo installation:
// lap, lap time, split, place, the car ahead, the opponent list with a latency light and the
// mini-map of the ring road with its markers. The picture is a BMP that netpbm's bmptopnm reads
// (an outside reader of the file), compared with the reference picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

TEST(HudScene, TheRaceScreensHudOverTheDemoRace) {
  testsupport::TempEnv env;
  const std::string bmp = env.path("race.bmp"), ppm = env.path("race.ppm");
  const std::string build = CALDREVO_BUILD_DIR;
  const std::string scene = "PELTRO_DRIVERNAME=softz.so " + build + "/tools/scene/scene '" + build + "/drivers' '" +
                            build + "/demo/Data/GameArt/sfx.fsh' '" + bmp + "' '" + build + "/demo' 0 0 0 hud 9000 race";
  ASSERT_EQ(std::system(scene.c_str()), 0) << scene;
  const std::string command = "bmptopnm -quiet '" + bmp + "' > '" + ppm + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "netpbm's bmptopnm (scripts/setup.sh installs it)";
  FILE* f = std::fopen(ppm.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int w = 0, h = 0, max = 0;
  const int fields = std::fscanf(f, "P6 %d %d %d", &w, &h, &max);
  std::fgetc(f);
  std::vector<uint8_t> rgb(static_cast<size_t>(800) * 600 * 3);
  const size_t read = fields == 3 ? std::fread(rgb.data(), 1, rgb.size(), f) : 0;
  std::fclose(f);
  ASSERT_EQ(fields, 3);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  ASSERT_EQ(read, rgb.size());
  std::vector<uint32_t> frame(800 * 600);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  refimage::ExpectMatches(RACE_REF_DIR "/hud_race.png", frame, 800, 600);
}

}  // namespace
