// Movie frames on a page of the software driver: a large doubled picture lets the locked page go
// between its two passes and takes it back, and still draws what a memory window gets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/video.h"
#include "graphics/window2d.h"
#include "support/paths.h"

namespace {

TEST(VideoPage, ALargeDoubledFrameOnAPageMatchesAMemoryWindow) {
  PELTRO_setlog([](const char*) {});
  PELTRO_setdriverfolder((testsupport::BuildDir() + "/drivers").c_str());
  ::unsetenv("PELTRO_DRIVERNAME");
  GFX_globals().flags = 0;
  ASSERT_EQ(PELTRO_loaddriver("softz.so"), 1);
  ASSERT_EQ(REAL_initgraphics(800, 600, 16, 2, 16), 1);
  constexpr int kW = 400, kH = 300;
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 2);
  std::mt19937 rng(3);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(rng() & 0x7F);
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    tWindow* memory = WINDOW_create(800, 600, 16, 0);
    WINDOW_set(memory);
    ASSERT_EQ(VIDEO_yuvtorgb(0, 0, frame.data(), kW, kH, mode), 0);
    ASSERT_EQ(WINDOW_hidden(), 1);
    ASSERT_NE(WINDOW_current()->pixels, nullptr);
    // 800 x 600 screen pixels: well past the size at which the page is let go.
    ASSERT_EQ(VIDEO_yuvtorgb(0, 0, frame.data(), kW, kH, mode), 0);
    const tWindow* page = WINDOW_current();
    ASSERT_EQ(page->driverWindow, 2);
    ASSERT_NE(page->pixels, nullptr);
    for (int y = 0; y < 600; ++y)
      ASSERT_EQ(std::memcmp(page->pixels + static_cast<size_t>(y) * page->stride,
                            memory->pixels + static_cast<size_t>(y) * memory->stride, 800 * 2),
                0)
          << "row " << y;
    WINDOW_unset();
    WINDOW_destroy(memory);
  }
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  PELTRO_setlog(nullptr);
}

}  // namespace
