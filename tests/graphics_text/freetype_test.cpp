// The outside check of the fonts tools/mkfont makes: every glyph, drawn white on black by the
// software font driver into a 32-bit window, equals FreeType's own rendering of that glyph at the
// same size, quantised to the 16 coverage levels (level x 17 per channel).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "graphics/font.h"
#include "graphics/graphics_env.h"
#include "graphics/window2d.h"
#include "graphics_text/fontbytes.h"

namespace {

struct Case {
  const char* file;
  const char* face;
  // Pixel height given to FreeType. It must be the size the font file was made at, or no glyph
  // would match.
  int pixels;
};

// Runs once per demo font, each paired with the typeface it is compared to.
class FreeTypeCheck : public gfxtest::Test, public ::testing::WithParamInterface<Case> {};

TEST_P(FreeTypeCheck, EveryGlyphEqualsFreeTypesRendering) {
  const Case c = GetParam();
  fontbytes::Bytes data = fontbytes::Demo(c.file);
  ASSERT_FALSE(data.empty());
  FONT_setdriver(FONT_softdriver());
  tFont* font = FONT_create(data.data(), data.size());
  ASSERT_NE(font, nullptr);
  FONT_setstate(font, kFontKerning, 0);

  FT_Library library;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, (std::string("/usr/share/fonts/truetype/dejavu/") + c.face).c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(c.pixels)), 0);
  // FreeType gives the ascender in 64ths of a pixel, and adding 63 before the shift rounds it up:
  // 713 (about 11.1 pixels) becomes 776 >> 6 = 12. It has to match the font's own ascent, or every
  // glyph would be off by a row.
  const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);

  // A pen 16 pixels in leaves room for glyphs that reach left of the pen or above the line, so
  // nothing is cut at the window's edge.
  constexpr int kSize = 64, kPen = 16;
  tWindow* window = WINDOW_create(kSize, kSize, 32, 0);
  ASSERT_NE(window, nullptr);
  WINDOW_set(window);
  int checked = 0;
  // Codes up to 255 mean the same character in Latin-1 and Unicode, so one number serves both
  // sides. Characters the typeface lacks or cannot render are passed over.
  for (int code = 33; code <= 255; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER)) continue;
    // Clearing the window for each glyph lets the comparison cover every pixel, so ink outside the
    // expected box counts as a difference too.
    WINDOW_clear(0xFF000000u);
    const char text[2] = {static_cast<char>(code), 0};
    FONT_print(font, kPen, kPen, text);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // bitmap_top is measured upwards from the baseline, so it is taken from the baseline's row,
    // the pen plus the ascent.
    const int left = kPen + face->glyph->bitmap_left, top = kPen + ascent - face->glyph->bitmap_top;
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int gx = x - left, gy = y - top;
        uint32_t coverage = 0;
        if (gx >= 0 && gy >= 0 && gx < static_cast<int>(bitmap.width) && gy < static_cast<int>(bitmap.rows))
          coverage = bitmap.buffer[gy * bitmap.pitch + gx];
        // Rounds 0-255 to the nearest of 16 levels and spreads it out again: 128 gives 2047 / 255
        // = 8, then 8 * 17 = 136, and 255 gives 15 and 255.
        const uint32_t grey = (coverage * 15 + 127) / 255 * 17;
        const uint32_t expected = 0xFF000000u | grey * 0x010101u;
        // Differences are counted, so a bad glyph makes one failure with its code instead of one
        // per pixel.
        differing += WINDOW_readpixel(x, y) != expected;
      }
    EXPECT_EQ(differing, 0) << c.file << " glyph " << code;
    ++checked;
  }
  // Guards against a pass in which nearly every character was skipped.
  EXPECT_GT(checked, 180);
  WINDOW_unset();
  WINDOW_destroy(window);
  FONT_destroy(font);
  FONT_setdriver(nullptr);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

INSTANTIATE_TEST_SUITE_P(DemoFonts, FreeTypeCheck,
                         ::testing::Values(Case{"_DejaVuSans12.ffn", "DejaVuSans.ttf", 12},
                                           Case{"_DejaVuSans14b.ffn", "DejaVuSans-Bold.ttf", 14},
                                           Case{"_DejaVuSansMono12.ffn", "DejaVuSansMono.ttf", 12}));

}  // namespace
