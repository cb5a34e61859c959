// The headless scene program (tools/scene): one race frame of its made-up scene with the demo's
// box car under the demo oval's sky, main view and rear-view mirror, through the frame renderer on the software driver,
// written as a BMP by the screenshot code. ImageMagick reads the pictures, which must match the
// references kept here by day and by night, with and without a car's spray, in the weather and
// under the night's specials
// (CALDREVO_UPDATE_REFERENCES=1 writes them anew; look at them once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/outside.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/scene_picture.h"

namespace {

// The scene program under the demo oval's sky in the variant given, after `ticks` sky ticks.
std::vector<uint32_t> Scene(int night, int wet, int ticks = 0) {
  return scenepicture::Run(std::to_string(night) + " " + std::to_string(wet) + " " + std::to_string(ticks));
}

std::string Reference(const char* name) { return testsupport::SourceDir() + "/tests/render/ref/" + name; }

TEST(ScenePicture, MainAndMirrorViewsMatchTheReferenceByDay) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = Scene(0, 0);
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("scene_800x600.png"), frame, 800, 600);
}

TEST(ScenePicture, NightSkyMatchesTheReference) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = Scene(1, 0);
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("scene_night_800x600.png"), frame, 800, 600);
}

// The weather and the night sky's specials over the race clock, the random numbers seeded alike:
// the stormy night when a bolt strikes close by (rain streaks under the screen flash), snow, and
// the clear night's shooting stars and a firework burst.
TEST(ScenePicture, WeatherAndNightSpecialsMatchTheReferences) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const struct {
    int night, wet, ticks;
    const char* reference;
  } cases[] = {{1, 1, 1051, "weather_storm_800x600.png"},
               {0, 1, 200, "weather_snow_800x600.png"},
               {1, 0, 150, "night_specials_800x600.png"}};
  for (const auto& c : cases) {
    const std::vector<uint32_t> frame = Scene(c.night, c.wet, c.ticks);
    ASSERT_FALSE(frame.empty());
    refimage::ExpectMatches(Reference(c.reference), frame, 800, 600);
  }
}

// The box car through the triangle routine and through the quad routine of the same features at
// one level: the same triangles, so the same picture but for pixels on the edges the two batchings
// sort apart. The triangle routine's frame is kept as a reference.
TEST(ScenePicture, TheTriangleRoutineDrawsTheCarAsTheQuadRoutineDoes) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> quads = scenepicture::Run("0 0 0", "softz.so", "SCENE_CAR_MEMBER=DrawMeshC0");
  const std::vector<uint32_t> triangles = scenepicture::Run("0 0 0", "softz.so", "SCENE_CAR_MEMBER=DrawMeshD0");
  const std::vector<uint32_t> chosen = Scene(0, 0);
  ASSERT_FALSE(quads.empty());
  ASSERT_FALSE(triangles.empty());
  ASSERT_FALSE(chosen.empty());
  int differing = 0, fromChosen = 0;
  for (size_t i = 0; i < quads.size(); ++i) {
    differing += quads[i] != triangles[i];
    fromChosen += quads[i] != chosen[i];
  }
  EXPECT_GT(fromChosen, 1000) << "the routine was not the one named";
  EXPECT_LT(differing, 200);
  refimage::ExpectMatches(Reference("scene_d0_800x600.png"), triangles, 800, 600);
}

// Every variant draws its own sky; the wet ones differ from the dry ones above the horizon.
TEST(ScenePicture, EachVariantHasItsOwnSky) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  std::vector<std::vector<uint32_t>> frames;
  for (int night : {0, 1})
    for (int wet : {0, 1}) frames.push_back(Scene(night, wet));
  for (const auto& f : frames) ASSERT_FALSE(f.empty());
  for (size_t a = 0; a < frames.size(); ++a)
    for (size_t b = a + 1; b < frames.size(); ++b) {
      int differing = 0;
      for (size_t i = 0; i < 800 * 200; ++i) differing += frames[a][i] != frames[b][i];
      EXPECT_GT(differing, 10000) << a << " and " << b;
    }
}

// The clouds drift over the ticks: the sky changes, the world under it does not.
TEST(ScenePicture, CloudsDriftOverTheTicks) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> before = Scene(0, 0, 0), after = Scene(0, 0, 400);
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  int sky = 0, ground = 0;
  for (size_t i = 0; i < 800 * 600; ++i) {
    if (before[i] == after[i]) continue;
    if (i < 800 * 200) ++sky;
    if (i >= 800 * 340) ++ground;  // below the horizon: the stand-in world only
  }
  EXPECT_GT(sky, 1000);
  EXPECT_EQ(ground, 0);
}

// The spray of a stand-in car (wheel dust and gravel, exhaust smoke, engine steam, sparks at a
// scrape, water drops on the lens) over 32 effects updates, by day and by night, when the demo
// oval's own night smoke shape stands in for the game's.
TEST(ScenePicture, SprayMatchesTheReferencesByDayAndNight) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> plain = Scene(0, 0);
  for (int night : {0, 1}) {
    const std::vector<uint32_t> frame = scenepicture::Run(std::to_string(night) + " 0 0 spray 32");
    ASSERT_FALSE(frame.empty());
    refimage::ExpectMatches(Reference(night ? "spray_night_800x600.png" : "spray_800x600.png"), frame, 800, 600);
    if (night == 0) {
      int differing = 0;
      for (size_t i = 0; i < frame.size(); ++i) differing += frame[i] != plain[i];
      EXPECT_GT(differing, 20000);  // the spray covers a good part of the view
    }
  }
}

// The demo kit's car assembled from the installation's archives and drawn by the game's 3D car
// drawing at each detail level (8, 35, 75 and 150 m ahead): by day braking with its tail and race
// number towards the camera, at night with its head lamps lit; its shadow under it.
void KitCarAtEachLevel(int night) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const std::vector<uint32_t> frame = scenepicture::Run(std::to_string(night) + " 0 0 kit " + std::to_string(level));
    ASSERT_FALSE(frame.empty());
    const std::string name = std::string("kit_") + (night ? "night" : "day") + "_l" + std::to_string(level) + "_800x600.png";
    refimage::ExpectMatches(Reference(name.c_str()), frame, 800, 600);
  }
}

TEST(ScenePicture, TheKitCarAtEachDetailLevelByDay) { KitCarAtEachLevel(0); }
TEST(ScenePicture, TheKitCarAtEachDetailLevelAtNight) { KitCarAtEachLevel(1); }

}  // namespace
