// Text drawn by both font drivers into 16- and 32-bit windows, compared with reference pictures
// (tests/graphics_text/ref; CALDREVO_UPDATE_REFERENCES=1 writes them anew): the software driver
// into memory windows, the texture font driver through the software 3D driver's pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/graphics_env.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "graphics_driver/softgfx.h"
#include "graphics_text/fontbytes.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace {

// Size of the windows and of the reference pictures. A change needs new references.
constexpr int kWidth = 320, kHeight = 96;

std::string Ref(const std::string& name) { return testsupport::SourceDir() + "/tests/graphics_text/ref/" + name; }

// Brings both depths to the same opaque 32-bit form, so one comparison serves all. The 5- and
// 6-bit channels repeat their top bits in the low ones so that full stays full: 31 gives 255, and
// 16 gives 128 + 4 = 132, not 128.
uint32_t ToArgb(const uint8_t* p, int bits) {
  if (bits == 32) return p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u;
  const uint32_t v = p[0] | (p[1] << 8);
  const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Loads two demo fonts, which the build must have made already, and draws the same text for each
// driver. The bytes are members, so they outlast the fonts that DrawText makes from them.
class FontPictures : public gfxtest::Test {
 protected:
  void SetUp() override {
    gfxtest::Test::SetUp();
    sans_ = fontbytes::Demo("_DejaVuSans12.ffn");
    bold_ = fontbytes::Demo("_DejaVuSans14b.ffn");
    ASSERT_FALSE(sans_.empty());
    ASSERT_FALSE(bold_.empty());
  }
  void TearDown() override {
    // The built-in font is released before the driver it was made with is taken away.
    FONT_shutdowndefault();
    FONT_setdriver(nullptr);
    gfxtest::Test::TearDown();
  }
  // The same three lines for every picture: plain text, coloured text over a half-clear
  // background with kerning, and the built-in font.
  void DrawText() {
    // The built-in font is made here, not in SetUp, because the test chooses the font driver
    // first. The caller must also have a window set to draw into.
    FONT_initdefault();
    tFont* sans = FONT_create(sans_.data(), sans_.size());
    tFont* bold = FONT_create(bold_.data(), bold_.size());
    ASSERT_TRUE(sans && bold);
    // These drivers answer 1 for success, unlike a driver that returns its number of quads. In the
    // text, the t after \xC9 is no hex digit, so the escape ends there.
    EXPECT_EQ(FONT_print(sans, 8, 6, "Caldrevo: AVWa fi \xC9t\xE9 0123 {q}"), 1);
    FONT_setstate(bold, kFontTextColour, 0xFFFFC040u);
    FONT_setstate(bold, kFontBackground, 0x80002080u);
    EXPECT_EQ(FONT_print(bold, 8, 32, "Street racing, AVATAR"), 1);
    FONT_setstate(FONT_default(), kFontTextColour, 0xFF60FF60u);
    EXPECT_EQ(FONT_print(FONT_default(), 8, 64, "Built-in 8x8: Hello, world!"), 1);
    FONT_destroy(sans);
    FONT_destroy(bold);
  }
  fontbytes::Bytes sans_, bold_;
};

class SoftFontPictures : public FontPictures, public ::testing::WithParamInterface<int> {};

TEST_P(SoftFontPictures, MatchTheirReference) {
  const int bits = GetParam();
  FONT_setdriver(FONT_softdriver());
  tWindow* window = WINDOW_create(kWidth, kHeight, bits, 0);
  ASSERT_NE(window, nullptr);
  WINDOW_set(window);
  // The colour goes through WINDOW_mapcolour because a 16-bit window needs it in its own pixel
  // form.
  WINDOW_clear(WINDOW_mapcolour(0xFF203040u));
  DrawText();
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  // Rows are found by the window's stride, which need not equal the width times the pixel size.
  // The copy lets the window be destroyed before the comparison.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame[static_cast<size_t>(y) * kWidth + x] =
          ToArgb(window->pixels + static_cast<size_t>(y) * window->stride + static_cast<size_t>(x) * bits / 8, bits);
  WINDOW_unset();
  WINDOW_destroy(window);
  refimage::ExpectMatches(Ref("softfont_" + std::to_string(bits) + ".png"), frame, kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftFontPictures, ::testing::Values(16, 32));

class TextureFontPictures : public FontPictures, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FontPictures::SetUp();
    // The software 3D driver starts at the tested depth before the texture manager is enabled,
    // since the font pages are made through it.
    ASSERT_TRUE(softgfx::Start("softz.so", GetParam()));
    DTEX_clear();
    DTEX_enable();
  }
  void TearDown() override {
    // Released in the reverse order of the start: the built-in font while its pages exist, then
    // the textures, then the graphics driver. The base TearDown shuts the built-in font down a
    // second time, so that call must bear repeating.
    FONT_shutdowndefault();
    DTEX_clear();
    DTEX_disable();
    REAL_shutdowngraphics();
    PELTRO_loaddriver(nullptr);
    PELTRO_setlog(nullptr);
    FontPictures::TearDown();
  }
};

TEST_P(TextureFontPictures, MatchTheirReference) {
  const int bits = GetParam();
  FONT_setdriver(FONT_dtexdriver());
  // The text is drawn to window 2, and after the page flip the finished picture is read back
  // through window 1.
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF203040u));
  PELTRO_clearwindow();
  PELTRO_setstate(kStateDepthMode, 0);
  PELTRO_setstate(kStateBlend, 0);  // normal: the glyphs by their alpha
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_setstate(kStateTextureClamp, 1);
  DrawText();
  PELTRO_window(0);
  ASSERT_EQ(PELTRO_pageflip(), 1);
  // Sized for four bytes a pixel, enough for either depth. The rows are read without gaps, so
  // pixel i starts at i * bits / 8.
  std::vector<uint8_t> raw(static_cast<size_t>(kWidth) * kHeight * 4);
  PELTRO_window(1);
  ASSERT_EQ(PELTRO_readrect(0, 0, kWidth, kHeight, raw.data(), kWidth * bits / 8), 1);
  PELTRO_window(0);
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = ToArgb(raw.data() + i * bits / 8, bits);
  refimage::ExpectMatches(Ref("texturefont_" + std::to_string(bits) + ".png"), frame, kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Depths, TextureFontPictures, ::testing::Values(16, 32));

}  // namespace
