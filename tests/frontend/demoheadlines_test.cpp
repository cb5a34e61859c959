// Home's headlines ticker as `make view` shows it: guiview fills the ticker of the demo screen with
// the demo's headlines, which scroll in from the right in their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/guiview_shot.h"

namespace {

TEST(DemoHeadlinesScreen, GuiviewScrollsTheDemosHeadlinesAcrossTheBand) {
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoHeadlines.gui", 600);
  ASSERT_EQ(frame.size(), 800u * 600u);
  // The first headline is drawn in yellow over the dark band at the top, past the pointer's corner;
  // nothing is drawn below the band.
  int yellow = 0, below = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 40; x < 800; ++x) {
      const uint32_t p = frame[static_cast<size_t>(y) * 800 + x];
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (y < 24 && r > 150 && g > 120 && b < 120) ++yellow;
      if (y >= 30 && (p & 0xFFFFFFu) != 0) ++below;
    }
  EXPECT_GT(yellow, 100);
  EXPECT_EQ(below, 0);
}

}  // namespace
