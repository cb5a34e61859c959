// The race screen's HUD as the scene program draws it over a race frame of the demo installation:
// lap, lap time, split, place, the car ahead, the opponent list with a latency light and the
// mini-map of the ring road with its markers. The picture is a BMP that netpbm's bmptopnm reads
// (an outside reader of the file), compared with the reference picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/netpbm.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

TEST(HudScene, TheRaceScreensHudOverTheDemoRace) {
  testsupport::TempEnv env;
  const std::string bmp = env.path("race.bmp");
  const std::string build = CALDREVO_BUILD_DIR;
  const std::string scene = "PELTRO_DRIVERNAME=softz.so " + build + "/tools/scene/scene '" + build + "/drivers' '" +
                            build + "/demo/Data/GameArt/sfx.fsh' '" + bmp + "' '" + build + "/demo' 0 0 0 hud 9000 race";
  ASSERT_EQ(std::system(scene.c_str()), 0) << scene;
  const std::vector<uint32_t> frame = netpbm::ReadBmp(bmp);
  ASSERT_EQ(frame.size(), 800u * 600u);
  refimage::ExpectMatches(RACE_REF_DIR "/hud_race.png", frame, 800, 600);
}

}  // namespace
