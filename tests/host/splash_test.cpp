// The splash window, on SDL's dummy video driver: the window exists in memory only.
#include "host/splash.h"

#include "support/tempenv.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testsupport::TempEnv;
using testsupport::WriteFile;

namespace {

// Writes a BMP of the given 0xRRGGBB pixels through SDL's own writer.
void SaveBmp(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + 3 * x;
      uint32_t c = rgb[static_cast<size_t>(y) * width + x];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0) << SDL_GetError();
  SDL_FreeSurface(s);
}

TEST(Splash, ShowsThePictureInABorderlessWindowOfItsSize) {
  TempEnv env;
  const std::vector<uint32_t> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF, 0x000000};
  SaveBmp(env.path("Splash.bmp"), 3, 2, rgb);
  host::SplashWindow splash;
  // Spelled as the game spells paths: another case, a backslash.
  ASSERT_TRUE(splash.Show(env.dir() + "\\splash.BMP"));
  EXPECT_TRUE(splash.Shown());
  EXPECT_TRUE(splash.WindowFlags() & SDL_WINDOW_BORDERLESS);
  int w = 0, h = 0;
  std::vector<uint32_t> shown = splash.Pixels(&w, &h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(shown[i] & 0xFFFFFF, rgb[i]) << i;
  splash.Close();
  EXPECT_FALSE(splash.Shown());
  splash.Close();
  // Shown again after a close, as a second start would.
  EXPECT_TRUE(splash.Show(env.path("Splash.bmp")));
}

TEST(Splash, APictureThatCantBeReadShowsNothing) {
  TempEnv env;
  WriteFile(env.path("bad.bmp"), "BM not really a picture");
  host::SplashWindow splash;
  EXPECT_FALSE(splash.Show(env.path("bad.bmp")));
  EXPECT_FALSE(splash.Show(env.path("none.bmp")));
  EXPECT_FALSE(splash.Shown());
  int w = 1, h = 1;
  EXPECT_TRUE(splash.Pixels(&w, &h).empty());
  EXPECT_EQ(w, 0);
}

TEST(Splash, TheDemosPictureIsShown) {
  host::SplashWindow splash;
  ASSERT_TRUE(splash.Show(std::string(std::getenv("CALDREVO_BUILD_DIR")) + "/demo/splash.bmp"));
  int w = 0, h = 0;
  std::vector<uint32_t> shown = splash.Pixels(&w, &h);
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 240);
  // The sky's darkest band at the top left, the amber of the title's first letter below it.
  EXPECT_EQ(shown[0] & 0xFFFFFF, 0x0E122Au);
  EXPECT_EQ(shown[static_cast<size_t>(8 * 6 + 2) * w + 9 * 6 + 2] & 0xFFFFFF, 0xF4B224u);
}

}  // namespace
