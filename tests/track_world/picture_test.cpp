// The demo installation's first track drawn by the track world through the frame renderer on the
// software driver (the scene program's world mode), from three camera points round it by day and
// from one at night with a car's headlights on the road (and on a wet road at night), the lamps'
// glows, the race's start and finish bands and a stand-in car's skid marks in each, the first
// point by day facing the sun with its glare and lens flare; with the track's animated figures after
// two seconds of the race, and with the box car sent at 12 m/s through a hydrant and a glass light
// among the track's effects, a second and a quarter of the world's tasks on; and with the demo
// helicopter hovering at night. ImageMagick reads the pictures back; they must match the
// references kept here (CALDREVO_UPDATE_REFERENCES=1 writes them anew: look at them once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/outside.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/scene_picture.h"

namespace {

std::vector<uint32_t> World(int point, int night, int wet = 0) {
  return scenepicture::Run(std::to_string(night) + " " + std::to_string(wet) + " 0 world " + std::to_string(point));
}

std::string Reference(const std::string& name) {
  return testsupport::SourceDir() + "/tests/track_world/ref/" + name;
}

TEST(WorldPicture, TheDemoTrackFromThreePointsByDay) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  for (int point = 0; point < 3; ++point) {
    SCOPED_TRACE(point);
    const std::vector<uint32_t> frame = World(point, 0);
    ASSERT_FALSE(frame.empty());
    refimage::ExpectMatches(Reference("world_day" + std::to_string(point) + "_800x600.png"), frame, 800, 600);
  }
}

TEST(WorldPicture, TheDemoTrackAtNightWithHeadlightsOnTheRoad) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = World(0, 1);
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("world_night0_800x600.png"), frame, 800, 600);
}

TEST(WorldPicture, TheWetRoadAtNightWithHeadlightPoolsAndWetSkidMarks) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = World(0, 1, 1);
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("world_nightwet0_800x600.png"), frame, 800, 600);
}

TEST(WorldPicture, PedestriansSpectatorsAndTheirShadowsAfterTwoSecondsOfTheRace) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = scenepicture::Run("0 0 0 world 2 run 128");
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("world_figures2_800x600.png"), frame, 800, 600);
}

// The kit's car runs through the hydrant and the glass light behind it: both knocked over under the
// car, the hydrant's water, the glass's shards, and the track effects' smoke and fountain beside
// the road.
TEST(WorldPicture, TheKitCarKnocksOverAHydrantAndAGlassLightBesideTheTrackEffects) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = scenepicture::Run("0 0 0 world 1 run 40");
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("world_boom1_800x600.png"), frame, 800, 600);
}

// The demo helicopter placed over the road ahead, flown 64 passes holding its height, at night:
// turned rotors, its beacon, tail, side and strobe lights and its searchlight's cone.
TEST(WorldPicture, TheHelicopterHoversAtNightWithItsLights) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  const std::vector<uint32_t> frame = scenepicture::Run("1 0 64 world 1 copter");
  ASSERT_FALSE(frame.empty());
  refimage::ExpectMatches(Reference("world_copter1_800x600.png"), frame, 800, 600);
}

}  // namespace
