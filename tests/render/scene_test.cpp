// The headless scene program (tools/scene): one race frame of its made-up scene, main view and
// rear-view mirror, through the frame renderer on the software driver, written as a BMP by the
// screenshot code. ImageMagick reads the picture, which must match the reference kept here
// (CALDREVO_UPDATE_REFERENCES=1 writes it anew; look at it once).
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

TEST(ScenePicture, MainAndMirrorViewsMatchTheReference) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempEnv env;
  char path[] = "/tmp/caldrevo-scene-XXXXXX.bmp";
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string build = CALDREVO_BUILD_DIR;
  const std::string command = build + "/tools/scene/scene '" + build + "/drivers' '" + build +
                              "/demo/Data/GameArt/sfx.fsh' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  bool ok = false;
  const std::vector<uint8_t> rgba = outside::ImageMagickRgba(path, &ok);
  std::remove(path);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rgba.size(), 800u * 600u * 4u);
  std::vector<uint32_t> frame(800 * 600);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  refimage::ExpectMatches(std::string(CALDREVO_SOURCE_DIR) + "/tests/render/ref/scene_800x600.png", frame, 800, 600);
}

}  // namespace
