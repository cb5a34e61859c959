// The demo installation's first track drawn by the track world through the frame renderer on the
// software driver (the scene program's world mode), from three camera points round it by day and
// from one at night with a car's headlights on the road. ImageMagick reads the pictures back;
// they must match the references kept here (CALDREVO_UPDATE_REFERENCES=1 writes them anew: look
// at them once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/outside.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

std::vector<uint32_t> World(int point, int night) {
  testsupport::TempEnv env;
  char path[] = "/tmp/caldrevo-world-XXXXXX.bmp";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  close(fd);
  const std::string build = CALDREVO_BUILD_DIR;
  const std::string command = build + "/tools/scene/scene '" + build + "/drivers' '" + build +
                              "/demo/Data/GameArt/sfx.fsh' '" + path + "' '" + build + "/demo' " +
                              std::to_string(night) + " 0 0 world " + std::to_string(point);
  const int status = std::system(command.c_str());
  bool ok = false;
  const std::vector<uint8_t> rgba = status == 0 ? outside::ImageMagickRgba(path, &ok) : std::vector<uint8_t>{};
  std::remove(path);
  if (!ok || rgba.size() != 800u * 600u * 4u) {
    ADD_FAILURE() << command;
    return {};
  }
  std::vector<uint32_t> frame(800 * 600);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  return frame;
}

std::string Reference(const std::string& name) {
  return std::string(CALDREVO_SOURCE_DIR) + "/tests/track_world/ref/" + name;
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

}  // namespace
