// The race screen's HUD as the scene program draws it over a race frame of the demo installation:
// lap, lap time, split, place, the car ahead, the opponent list with a latency light, the
// mini-map of the ring road with its markers, the gauge cluster and the damage meter. The picture
// is a BMP that netpbm's bmptopnm reads (an outside reader of the file), compared with the
// reference picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/netpbm.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

// The scene over the demo race with the gauge style and damage meter given (empty: the scene's
// own, the fat-fender cluster and the icons).
std::vector<uint32_t> RaceScreen(testsupport::TempEnv& env, const std::string& style, const std::string& meter,
                                 const char* view = "") {
  const std::string bmp = env.path("race.bmp");
  const std::string build = testsupport::BuildDir();
  std::string options = "PELTRO_DRIVERNAME=softz.so";
  if (!style.empty()) options += " SCENE_GAUGE_STYLE=" + style;
  if (!meter.empty()) options += " SCENE_DAMAGE_METER=" + meter;
  const std::string scene = options + " " + build + "/tools/scene/scene '" + build + "/drivers' '" + build +
                            "/demo/Data/GameArt/sfx.fsh' '" + bmp + "' '" + build + "/demo' 0 0 0 hud 9000 race " + view;
  EXPECT_EQ(std::system(scene.c_str()), 0) << scene;
  return netpbm::ReadBmp(bmp);
}

TEST(HudScene, TheRaceScreensHudOverTheDemoRace) {
  testsupport::TempEnv env;
  const std::vector<uint32_t> frame = RaceScreen(env, "", "");
  ASSERT_EQ(frame.size(), 800u * 600u);
  refimage::ExpectMatches(testsupport::InSource(RACE_REF_DIR "/hud_race.png"), frame, 800, 600);
}

// The muscle cluster with its back panel over the dials, and the damage meter in per cent.
TEST(HudScene, TheMuscleClusterAndThePercentMeter) {
  testsupport::TempEnv env;
  const std::vector<uint32_t> frame = RaceScreen(env, "3", "3");
  ASSERT_EQ(frame.size(), 800u * 600u);
  refimage::ExpectMatches(testsupport::InSource(RACE_REF_DIR "/hud_race_muscle.png"), frame, 800, 600);
}

// The in-car view: the demo cockpit from its eye point, its needles, wheel, lever and dice.
TEST(HudScene, TheCockpitFromTheDriversSeat) {
  testsupport::TempEnv env;
  const std::vector<uint32_t> frame = RaceScreen(env, "", "", "cockpit");
  ASSERT_EQ(frame.size(), 800u * 600u);
  refimage::ExpectMatches(testsupport::InSource(RACE_REF_DIR "/hud_cockpit.png"), frame, 800, 600);
}

}  // namespace
