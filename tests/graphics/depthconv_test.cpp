// Pixel-format conversion: the steps a conversion takes, single pixels of the keyed and plain
// converters, palettes read as tables, and texture conversion between driver formats.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/depthconv.h"
#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "graphics/shapebytes.h"
#include "graphics/shpclut.h"
#include "platform/mem.h"

namespace {

using shapebytes::Bytes;

class Conversion : public gfxtest::Test {};

// A shape of one row of pixels held in a vector (header first).
Bytes Row(int type, int width, const Bytes& pixels) {
  // The result relies on Header giving exactly 16 bytes, since Px16, Px32 and the tests below look
  // for the first pixel at byte 16.
  Bytes s = shapebytes::Header(type, width, 1);
  s.insert(s.end(), pixels.begin(), pixels.end());
  return s;
}

uint32_t Px16(const uint8_t* shape, int i) { return shape[16 + 2 * i] | (shape[17 + 2 * i] << 8); }
// Copies with memcpy because the byte buffer holds no uint32_t object to read through a cast
// pointer. The value comes out in the machine's byte order, so the expected words assume a
// little-endian one.
uint32_t Px32(const uint8_t* shape, int i) {
  uint32_t v;
  std::memcpy(&v, shape + 16 + 4 * i, 4);
  return v;
}

TEST_F(Conversion, StepsThroughIntermediateTypes) {
  // 4-bit to 24-bit goes through 8-bit; 1555 to 8-bit indexed through 565.
  Bytes i4 = Row(0x7A, 2, {0x21});
  // The byte 0x21 packs two pixels, low nibble first: index 1, then index 2.
  uint8_t* out = SHAPE_convertto(i4.data(), 0x7F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 0x7F);
  // No palette: the platform palette's grey ramp.
  EXPECT_EQ(out[16], 1);
  // 24-bit pixels are three bytes apart, so the second one starts at 16 + 3 = 19.
  EXPECT_EQ(out[19], 2);
  MEM_free(out);

  Bytes p1555 = Row(0x7E, 1, {0xFF, 0xFF});
  out = SHAPE_convertto(p1555.data(), 0x7B);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 0x7B);
  EXPECT_EQ(out[16], SHAPE_nearestcolour(0xFFFFFFFF));
  MEM_free(out);
}

TEST_F(Conversion, SameTypeCopiesAndKeepsPositionButNotAttachments) {
  Bytes s = Row(0x78, 2, {1, 2, 3, 4});
  tShapeView{s.data()}.setPosition(0x3005F007u);  // mips 3, y 5, texture bit, x 7
  s[0] = 0x78;
  uint8_t* out = SHAPE_convertto(s.data(), 0x78);
  ASSERT_NE(out, nullptr);
  // Even with nothing to convert, the result is its own allocation. MEM_free below would otherwise
  // be handed the vector's storage.
  EXPECT_NE(out, s.data());
  EXPECT_EQ(std::memcmp(out + 16, s.data() + 16, 4), 0);
  // Only the coordinates survive: 0x3005F007 comes back as 0x00050007, with the top four bits of
  // each 16-bit half cleared.
  EXPECT_EQ(tShapeView{out}.position(), 0x00050007u);
  MEM_free(out);
}

TEST_F(Conversion, KeyedAndPlainPixels) {
  // Pixel bytes are listed lowest first, so {0xFF, 0, 0, 0x80} is the word 0x800000FF: blue 255
  // shrinks to 31 and bit 15 is set, giving 0x801F. In a keyed 565 result 0 stands for
  // transparent, which is why opaque black has to become 1. Going from 1555 to 565, green 31
  // (0x83E0) becomes 63 (0x07E0), so full intensity stays full.
  struct Case {
    const char* what;
    int from, to, keyed;
    Bytes pixels;
    uint32_t expected;
  } cases[] = {
      {"8888 alpha 0x3F keyed is clear", 0x7D, 0x78, 1, {0xFF, 0xFF, 0xFF, 0x3F}, 0},
      {"8888 opaque black keyed is 1", 0x7D, 0x78, 1, {0, 0, 0, 0xFF}, 1},
      {"8888 opaque black plain is 0", 0x7D, 0x78, 0, {0, 0, 0, 0xFF}, 0},
      {"8888 alpha 0x3F plain keeps colour", 0x7D, 0x78, 0, {0xFF, 0xFF, 0xFF, 0x3F}, 0xFFFF},
      {"8888 to 1555 keyed sets bit 15", 0x7D, 0x7E, 1, {0xFF, 0, 0, 0x80}, 0x801F},
      {"565 black keyed stays clear in 1555", 0x78, 0x7E, 1, {0, 0}, 0},
      {"565 to 1555 plain drops bit 15", 0x78, 0x7E, 0, {0xFF, 0xFF}, 0x7FFF},
      {"565 to 1555 keyed", 0x78, 0x7E, 1, {0x1F, 0xF8}, 0xFC1F},
      {"1555 to 565 doubles green", 0x7E, 0x78, 1, {0xE0, 0x83}, 0x07E0},
      {"565 to 4444", 0x78, 0x6D, 1, {0xFF, 0xFF}, 0xFFFF},
      {"8888 to 4444", 0x7D, 0x6D, 1, {0x10, 0x20, 0x30, 0x40}, 0x4321},
      {"1555 to 0x42 swaps red and blue", 0x7E, 0x42, 1, {0x1F, 0x80}, 0xFC00},
  };
  for (const Case& c : cases) {
    Bytes s = Row(c.from, 1, c.pixels);
    uint8_t* out = SHAPE_converttype(s.data(), c.to, 0, c.keyed);
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(Px16(out, 0), c.expected) << c.what;
    MEM_free(out);
  }
  // Widening must stretch each channel to its full range: 565 0xF81F has red and blue at 31, and
  // both become 255. The two clear cases differ: a 565 zero gives an all-zero word, while 1555
  // 0x7C1F loses only its alpha and keeps red and blue.
  struct Wide {
    const char* what;
    int from;
    Bytes pixels;
    uint32_t expected;
  } wide[] = {
      {"565 widened", 0x78, {0x1F, 0xF8}, 0xFFFF00FF},
      {"565 zero is clear", 0x78, {0, 0}, 0},
      {"1555 without bit 15 is clear but coloured", 0x7E, {0x1F, 0x7C}, 0x00FF00FF},
      {"4444 nibbles times 17", 0x6D, {0x21, 0x43}, 0x44332211},
      {"24-bit gains alpha", 0x7F, {1, 2, 3}, 0xFF030201},
  };
  for (const Wide& c : wide) {
    Bytes s = Row(c.from, 1, c.pixels);
    uint8_t* out = SHAPE_convertto(s.data(), 0x7D);
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(Px32(out, 0), c.expected) << c.what;
    MEM_free(out);
  }
}

TEST_F(Conversion, WholeRowsOf8888To565FollowThePixelRule) {
  // 8888 to 565 runs many pixels a step: every lane and the row's tail keep the pixel rule.
  Bytes pixels(4 * 53);
  uint32_t seed = 12345;
  // A fixed seed makes every run use the same pixels. The shift takes higher bits of the state,
  // because the low bits of a generator that wraps at a power of two repeat after short periods.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // Clears only the three colour bytes. Random data would rarely give black, the one colour range
  // where keyed and plain output differ at high alpha.
  for (int i : {0, 9, 17, 40}) std::memset(&pixels[4 * i], 0, 3);  // black, at random alphas
  // These alphas sit on both sides of the keyed limit: pixel 20 at 0x3F must turn into 0 and pixel
  // 21 at 0x40 must keep its colour, while plain conversion keeps both. Pixel 3, at alpha 0, is 0
  // in either mode.
  pixels[4 * 3 + 3] = 0;
  pixels[4 * 9 + 3] = 0x3F;
  pixels[4 * 20 + 3] = 0x3F;
  pixels[4 * 21 + 3] = 0x40;
  for (int keyed : {0, 1}) {
    Bytes s = Row(0x7D, 53, pixels);
    uint8_t* out = SHAPE_converttype(s.data(), 0x78, 0, keyed);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 53; ++i) {
      uint32_t c;
      std::memcpy(&c, &pixels[4 * i], 4);
      const uint32_t a = c >> 24;
      uint32_t v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
      // The order matters: alpha is tested first, so black pixel 9 at alpha 0x3F stays 0, and only
      // visible pixels that would pack to 0 are moved to 1.
      if (keyed) v = a < 0x40 ? 0 : (v ? v : 1);
      else v = a == 0 ? 0 : v;
      EXPECT_EQ(Px16(out, i), v) << "pixel " << i << " keyed " << keyed;
    }
    MEM_free(out);
  }
}

TEST_F(Conversion, PalettesBecomeTables) {
  Bytes entries(256 * 3, 63);
  Bytes clut = shapebytes::PaletteRecord(0x22, 256, entries);
  const uint32_t* t = getclutptr(clut.data());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0xFFFFFFFFu);
  EXPECT_EQ(t[254], 0xFFFFFFFFu);
  EXPECT_EQ(t[255], 0x00FFFFFFu);  // the last entry of a 6-bit palette is transparent

  Bytes c565 = shapebytes::PaletteRecord(0x29, 2, {0, 0, 0x1F, 0x00});
  t = getclutptr(c565.data());
  EXPECT_EQ(t[0], 0u);
  // The second entry's bytes 0x1F, 0x00 form 0x001F, blue 31, which widens to 255 with full alpha.
  // The 16-bit table below keeps the word as it was.
  EXPECT_EQ(t[1], 0xFF0000FFu);
  EXPECT_EQ(getclut16ptr(c565.data())[1], 0x1F);

  Bytes a565 = shapebytes::PaletteRecord(0x2C, 1, {0x00, 0xF8, 0, 0x80});
  EXPECT_EQ(getclutptr(a565.data())[0], 0x80FF0000u);
  // Each entry is four bytes, with the 565 colour in the low half and alpha in the top byte, so
  // this table returns 0x8000F800 unwidened.
  EXPECT_EQ(getclut16aptr(a565.data())[0], 0x8000F800u);

  Bytes swapped = shapebytes::PaletteRecord(0x23, 1, {0x1F, 0x80});  // red in the low bits
  EXPECT_EQ(getclutptr(swapped.data())[0], 0xFFFF0000u);

  Bytes bad = shapebytes::PaletteRecord(0x25, 1, {0, 0, 0});
  EXPECT_EQ(getclutptr(bad.data()), nullptr);
  EXPECT_EQ(gfxtest::PrintedText(), "getclutptr - UNSUPPORTED CLUT TYPE 0x25\n");
}

TEST_F(Conversion, IndexedShapesUseTheirPalette) {
  Bytes s = Row(0x7B, 2, {0, 1});
  Bytes clut = shapebytes::PaletteRecord(0x24, 2, {10, 20, 30, 0, 0, 0});
  // Link the palette after the pixels.
  const size_t at = s.size();
  s.insert(s.end(), clut.begin(), clut.end());
  // The three bytes after the type byte hold the record's distance from the start of the shape,
  // here 16 + 2 = 18. That offset had to be taken before the palette was appended.
  shapebytes::Put(s, 1, static_cast<uint32_t>(at), 3);
  uint8_t* out = SHAPE_convertto(s.data(), 0x7D);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Px32(out, 0), 0xFF0A141Eu);
  MEM_free(out);
  out = SHAPE_convertto(s.data(), 0x78);
  ASSERT_NE(out, nullptr);
  // Entry 0 packs to (1 << 11) | (5 << 5) | 3 = 0x08A3; the low bits are cut off, not rounded.
  EXPECT_EQ(Px16(out, 0), ((10u >> 3) << 11) | ((20u >> 2) << 5) | (30u >> 3));
  EXPECT_EQ(Px16(out, 1), 1u);  // opaque black keyed
  MEM_free(out);
}

TEST_F(Conversion, UnknownTypesFailOnThePrintRoute) {
  Bytes s = Row(0x11, 1, {0});
  EXPECT_EQ(SHAPE_convertto(s.data(), 0x78), nullptr);
  EXPECT_NE(gfxtest::PrintedText().find("SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\n"
                                        "Initial shape type ($11). Target shape type ($78)\n"),
            std::string::npos);
  EXPECT_TRUE(gfxtest::Reports().empty());
}

TEST_F(Conversion, NearestColourSkipsTheLastTwoEntries) {
  uint32_t* palette = SHAPE_platformpalette();
  uint32_t saved[256];
  // The palette is shared state, and the grey ramp expected in StepsThroughIntermediateTypes comes
  // from it, so it must be put back at the end. The check in between is an EXPECT, which lets the
  // test go on to the restore when it fails.
  std::memcpy(saved, palette, sizeof saved);
  for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
  palette[255] = 0xFFFF0000u;
  palette[7] = 0xFFF00000u;
  palette[9] = 0xFFF00000u;
  EXPECT_EQ(SHAPE_nearestcolour(0xFFFF0000u), 7);  // 255 would be exact; the first tie wins
  std::memcpy(palette, saved, sizeof saved);
}

TEST_F(Conversion, TexturePixelsAndPalettes) {
  const uint8_t i4[] = {0x10};
  // A palette holds an entry for every index the pixels' depth has (256 for the 8-bit ones below).
  const uint32_t palette[256] = {0x00000000u, 0xFF00FF00u};
  uint16_t out565[2] = {};
  // The low nibble of 0x10 is the first pixel, so index 0 (alpha 0) gives 0 and index 1 (green)
  // gives 0x07E0.
  ASSERT_EQ(TEXTURE_converttype(1, 4, 4, 0, i4, out565, palette, nullptr, 2), 1);
  EXPECT_EQ(out565[0], 0);
  EXPECT_EQ(out565[1], 0x07E0);

  // Indexed to indexed converts the palette into the target's kind.
  const uint8_t i8[] = {1, 0};
  uint8_t outIdx[2] = {};
  uint16_t palette565[256] = {};
  ASSERT_EQ(TEXTURE_converttype(2, 4, 2, 2, i8, outIdx, palette, palette565, 2), 1);
  // The indices pass through unchanged, and only the palette is rewritten, from 32-bit entries to
  // 565.
  EXPECT_EQ(outIdx[0], 1);
  EXPECT_EQ(palette565[1], 0x07E0);

  const uint8_t argb[] = {0, 0, 0, 0xFF};
  uint16_t out555 = 0;
  ASSERT_EQ(TEXTURE_converttype(6, 0, 11, 0, argb, &out555, nullptr, nullptr, 1), 1);
  // Opaque black has no colour bits, so the alpha bit alone is left.
  EXPECT_EQ(out555, 0x8000);
  EXPECT_EQ(TEXTURE_converttype(8, 0, 4, 0, argb, &out555, nullptr, nullptr, 1), 0);
  EXPECT_EQ(TEXTURE_converttype(14, 0, 4, 0, argb, &out555, nullptr, nullptr, 1), 0);
  EXPECT_NE(gfxtest::PrintedText().find("TEXTURE_converttype - Texture type 14 is not supported\n"), std::string::npos);
}

}  // namespace
