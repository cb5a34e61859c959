// Outside check of the whole movie path: pictures that ImageMagick draws are encoded by mkvideo,
// played headless by the movie player on the software driver and read back from the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/brindle.h"
#include "graphics_driver/softgfx.h"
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

TEST(MoviePlayback, FramesDrawnByImageMagickComeBackFromTheScreenAtThirtyDecibelsOrMore) {
  if (Shell("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testsupport::TempEnv env;
  const std::string dir = env.dir();
  // Picture-like frames: soft shapes and colour fields (4:2:0 chroma cannot follow sharp edges
  // between saturated colours, which no picture of a movie is made of).
  const char* pictures[] = {
      "-size 320x240 gradient:navy-orange -fill khaki -draw 'circle 160 120 160 50' -blur 0x2",
      "-seed 5 -size 320x240 plasma:steelblue-wheat -blur 0x2",
      "-seed 9 -size 320x240 plasma:tomato-seagreen -fill lightyellow -draw 'ellipse 160 120 100 50 0 360' -blur 0x2",
  };

  std::string frames;
  for (int i = 0; i < 3; ++i) {
    const std::string out = dir + "/f" + std::to_string(i) + ".ppm";
    ASSERT_EQ(Shell(std::string("convert ") + pictures[i] + " -depth 8 ppm:'" + out + "'"), 0);
    frames += " '" + out + "'";
  }
  const std::string movie = dir + "/check.mad";
  ASSERT_EQ(Shell(testsupport::BuildDir() + "/tools/mkvideo/mkvideo -q 1 -f 30 -k 2 '" + movie + "'" + frames), 0);

  ASSERT_TRUE(softgfx::Start());
  gScreenRect.width = 800;
  gScreenRect.height = 600;
  int drop = 0;
  // Texture mode at the picture's size: 64 x 64 tiles, one screen pixel per texel.
  showmad(movie.c_str(), &drop, 1, 0, 0, 0);
  const std::vector<uint32_t> screen = softgfx::ReadPage(1);
  softgfx::Stop();
  EXPECT_EQ(Movie_LastResult().shown + Movie_LastResult().dropped, 3);

  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPpm(dir + "/f2.ppm", &rgb, &width, &height));
  ASSERT_EQ(width, 320);
  double error = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = screen[static_cast<size_t>(y + 180) * 800 + static_cast<size_t>(x + 240)];
      const uint8_t* o = &rgb[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 3];
      const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
      for (int c = 0; c < 3; ++c) error += (got[c] - o[c]) * (got[c] - o[c]);
    }
  }
  const double mse = error / (320.0 * 240.0 * 3.0);
  const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
  std::printf("PSNR of the last frame: %.2f dB\n", psnr);
  EXPECT_GE(psnr, 30.0);
}

}  // namespace
