// The game widgets' demo screen as the player sees it with `make view`: guiview draws it headless
// on the software driver from the demo installation, and its picture equals the reference outside
// the particle emitter and the blinking button, whose look moves with time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/refimage.h"

namespace {

TEST(DemoGameScreen, GuiviewDrawsTheReferencePictureOutsideTheMovingParts) {
  namespace fs = std::filesystem;
  const std::string demo = CALDREVO_BUILD_DIR "/demo";
  char pattern[] = "/tmp/demogame_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, shot = dir + "/shot", ppm = dir + "/shot.ppm";
  const std::string command = "cd '" + demo + "' && CALDREVO_REGISTRY='" + demo +
                              "/registry.ini' SDL_VIDEODRIVER=dummy CALDREVO_HEADLESS=1 '" CALDREVO_BUILD_DIR
                              "/tools/guiview/guiview' --frames 2 --screenshot '" + shot +
                              "' 'Screens\\DemoGame.gui' && bmptopnm -quiet '" + shot + ".bmp' > '" + ppm + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  FILE* f = std::fopen(ppm.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int w = 0, h = 0, max = 0;
  const int fields = std::fscanf(f, "P6 %d %d %d", &w, &h, &max);
  std::fgetc(f);
  std::vector<uint8_t> rgb(static_cast<size_t>(800) * 600 * 3);
  const size_t read = fields == 3 ? std::fread(rgb.data(), 1, rgb.size(), f) : 0;
  std::fclose(f);
  fs::remove_all(dir);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  ASSERT_EQ(read, rgb.size());
  std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];

  const std::string reference = CALDREVO_SOURCE_DIR "/tests/frontend/ref/demogame.png";
  if (const char* update = std::getenv("CALDREVO_UPDATE_REFERENCES"); update && *update == '1') {
    ASSERT_TRUE(refimage::WritePng(reference, frame, w, h));
    return;
  }
  std::vector<uint32_t> ref;
  int rw = 0, rh = 0;
  ASSERT_TRUE(refimage::ReadPng(reference, &ref, &rw, &rh));
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  const refimage::Mask moving[] = {{560, 380, 200, 200}, {20, 60, 96, 32}};  // the emitter, the blinking button
  int differing = 0, first = -1;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int x = static_cast<int>(i % 800), y = static_cast<int>(i / 800);
    if (moving[0].Holds(x, y) || moving[1].Holds(x, y) || (ref[i] & 0xFFFFFFu) == (frame[i] & 0xFFFFFFu)) continue;
    if (!differing++) first = static_cast<int>(i);
  }
  EXPECT_EQ(differing, 0) << "first at " << first % 800 << "," << first / 800;
}

}  // namespace
