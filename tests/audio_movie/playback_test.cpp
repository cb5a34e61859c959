// Outside check of the whole movie path: pictures that ImageMagick draws are encoded by mkvideo,
// played headless by the movie player and read back from the screen: in texture mode on the
// software driver, in overlay mode on both drivers through the window's YUY2 texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/brindle.h"
#include "audio/overlay.h"
#include "graphics_driver/softgfx.h"
#include "host/glcontext.h"
#include "host/window.h"
#include "host/windowoverlay.h"
#include "platform/graph.h"
#include "render/screen.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

bool ReadPpm(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> *width >> *height >> maxval) || magic != "P6" || maxval != 255) return false;
  f.get();
  rgb->resize(static_cast<size_t>(*width) * *height * 3);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size())));
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Picture-like frames drawn by ImageMagick, encoded by mkvideo into `dir`/check.mad; the path of
// the movie, or "" when a step failed (with a test failure).
std::string MakeMovie(const std::string& dir) {
  // Soft shapes and colour fields (4:2:0 chroma cannot follow sharp edges between saturated
  // colours, which no picture of a movie is made of).
  const char* pictures[] = {
      "-size 320x240 gradient:navy-orange -fill khaki -draw 'circle 160 120 160 50' -blur 0x2",
      "-seed 5 -size 320x240 plasma:steelblue-wheat -blur 0x2",
      "-seed 9 -size 320x240 plasma:tomato-seagreen -fill lightyellow -draw 'ellipse 160 120 100 50 0 360' -blur 0x2",
  };
  std::string frames;
  for (int i = 0; i < 3; ++i) {
    const std::string out = dir + "/f" + std::to_string(i) + ".ppm";
    EXPECT_EQ(Shell(std::string("convert ") + pictures[i] + " -depth 8 ppm:'" + out + "'"), 0);
    frames += " '" + out + "'";
  }
  const std::string movie = dir + "/check.mad";
  const int made = Shell(testsupport::BuildDir() + "/tools/mkvideo/mkvideo -q 1 -f 30 -k 2 '" + movie + "'" + frames);
  EXPECT_EQ(made, 0);
  return made == 0 ? movie : "";
}

// PSNR of the last frame against the screen's picture at (x, y), `step` screen pixels a pixel.
double LastFramePsnr(const std::string& dir, const std::vector<uint32_t>& screen, int screenWidth, int x0, int y0,
                     int step) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  EXPECT_TRUE(ReadPpm(dir + "/f2.ppm", &rgb, &width, &height));
  if (width != 320 || height != 240) return 0;
  double error = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const size_t at = static_cast<size_t>(y0 + y * step) * screenWidth + static_cast<size_t>(x0 + x * step);
      if (at >= screen.size()) return 0;
      const uint32_t p = screen[at];
      const uint8_t* o = &rgb[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 3];
      const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
      for (int c = 0; c < 3; ++c) error += (got[c] - o[c]) * (got[c] - o[c]);
    }
  }
  const double mse = error / (320.0 * 240.0 * 3.0);
  return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

bool HaveConvert() { return Shell("command -v convert >/dev/null 2>&1") == 0; }

// One movie for the program's playback tests: ImageMagick's drawing is most of their time.
const std::string& SharedDir() {
  static testsupport::TempEnv env;
  return env.dir();
}
const std::string& SharedMovie() {
  static const std::string movie = MakeMovie(SharedDir());
  return movie;
}

TEST(MoviePlayback, FramesDrawnByImageMagickComeBackFromTheScreenAtThirtyDecibelsOrMore) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string& dir = SharedDir();
  const std::string& movie = SharedMovie();
  ASSERT_FALSE(movie.empty());

  ASSERT_TRUE(softgfx::Start());
  gScreenRect.width = 800;
  gScreenRect.height = 600;
  int drop = 0;
  // Texture mode at the picture's size: 64 x 64 tiles, one screen pixel per texel.
  showmad(movie.c_str(), &drop, 1, 0, 0, 0);
  const std::vector<uint32_t> screen = softgfx::ReadPage(1);
  softgfx::Stop();
  EXPECT_EQ(Movie_LastResult().shown + Movie_LastResult().dropped, 3);

  const double psnr = LastFramePsnr(dir, screen, 800, 240, 180, 1);
  std::printf("PSNR of the last frame: %.2f dB\n", psnr);
  EXPECT_GE(psnr, 30.0);
}

// Overlay mode on each of our drivers: the driver hands out its window's overlay object, the
// player packs the frames into it, and the window thread's YUY2 texture shows the double-size
// picture over its rectangle of the window, where the displayed page holds the colour key.
class OverlayPlayback : public ::testing::TestWithParam<const char*> {};

TEST_P(OverlayPlayback, TheWindowShowsTheFramesThroughTheYuy2Texture) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string driver = GetParam();
  std::string why;
  if (driver == "glz.so" && !host::GlAvailable(&why)) GTEST_SKIP() << "no OpenGL context here (" << why << ")";
  const std::string& dir = SharedDir();
  const std::string& movie = SharedMovie();
  ASSERT_FALSE(movie.empty());

  ASSERT_TRUE(softgfx::Start(driver.c_str()));
  gScreenRect.width = 800;
  gScreenRect.height = 600;
  int drop = 0;
  showmad(movie.c_str(), &drop, 0, 1, 0, 0);
  const int32_t status = OVERLAY_status();
  host::WindowThread* window = GRAPH_host();
  ASSERT_NE(window, nullptr);
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  // Read at once: the overlay's release draws the last picture flipped before it goes.
  ASSERT_TRUE(window->ReadShown(&shown, &width, &height));
  const std::vector<uint32_t> page = softgfx::ReadPage(1);
  uint32_t key = 0;
  const bool keyed = window->Overlay() && static_cast<host::WindowOverlay*>(window->Overlay())->ColorKey(&key);
  softgfx::Stop();

  EXPECT_EQ(status, kOverlayInUse) << "the driver gave no overlay object";
  // The primary surface's key is the colour the page holds under the picture, as the window shows it.
  EXPECT_TRUE(keyed);
  EXPECT_EQ(key, page[300 * 800 + 400] & 0xFFFFFF);
  EXPECT_EQ(drop, 0) << "no fall-back: disposable frames are kept";
  EXPECT_EQ(Movie_LastResult().shown + Movie_LastResult().dropped, 3);
  ASSERT_EQ(width, 800);
  ASSERT_EQ(height, 600);
  // The page under the picture holds the colour key, not the picture: what the window shows came
  // through the overlay. (80, 60) to (720, 540) at double size.
  EXPECT_EQ(page[300 * 800 + 400] & 0xFFFFFF, page[61 * 800 + 81] & 0xFFFFFF);
  const double psnr = LastFramePsnr(dir, shown, 800, 80, 60, 2);
  std::printf("%s: PSNR of the last frame through the overlay: %.2f dB\n", driver.c_str(), psnr);
  EXPECT_GE(psnr, 30.0);
  // Outside the rectangle the window shows the page.
  EXPECT_EQ(shown[10 * 800 + 10] & 0xFFFFFF, page[10 * 800 + 10] & 0xFFFFFF);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OverlayPlayback, ::testing::Values("softz.so", "glz.so"),
                         [](const auto& info) { return std::string(info.param) == "glz.so" ? "OpenGL" : "Software"; });

}  // namespace
