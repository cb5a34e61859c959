// The game widgets' demo screen as the player sees it with `make view`: guiview draws it headless
// on the software driver from the demo installation, and its picture equals the reference outside
// the particle emitter and the blinking button, whose look moves with time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

TEST(DemoGameScreen, GuiviewDrawsTheReferencePictureOutsideTheMovingParts) {
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoGame.gui");
  ASSERT_FALSE(frame.empty());
  const int w = 800, h = 600;

  const std::string reference = testsupport::SourceDir() + "/tests/frontend/ref/demogame.png";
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
