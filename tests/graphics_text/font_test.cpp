// Fonts: creation from font data, layout, states and colour tables, clipping, meshes, the
// built-in font, the texture font driver's pages over the recording driver, and bad font data.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/graphics_env.h"
#include "graphics/realsteps.h"
#include "graphics_text/font_fuzz.h"
#include "graphics_text/fontbytes.h"
#include "platform/init.h"
#include "platform/mem.h"
#include "platform/realsteps.h"
#include "support/recording_driver.h"

namespace {

using fontbytes::Bytes;
using fontbytes::G;

// A font driver that keeps what it is asked to do.
struct Log {
  // The four counters, the drawn quads and the last colour table are one global shared by the
  // plain driver functions below, which carry no context pointer. SetUp replaces it whole, so
  // counts start at zero in each test of the Fonts fixture.
  int created = 0, filled = 0, selected = 0, freed = 0;
  std::vector<std::vector<tDriverVertex>> draws;  // the quads' vertices, in index order
  uint32_t colours[16] = {};
} gLog;

// The handle is a made-up non-null number. None of this driver's functions look through it, so no
// storage stands behind it.
void* Create(int, int, int) { return ++gLog.created, reinterpret_cast<void*>(0x100); }
// Copies sixteen colours, so the caller's table must hold at least that many. The copy lets a test
// look at the table after the print has returned.
int Fill(void*, const uint8_t*, const uint32_t* colours) {
  ++gLog.filled;
  std::copy(colours, colours + 16, gLog.colours);
  return 1;
}
void FreeTexture(void*) { ++gLog.freed; }
int Select(void*) { return ++gLog.selected, 1; }
// Follows the indices, four to a quad, so corner c of quad q lands at 4 * q + c whatever order the
// vertices came in. The corners run top left, top right, bottom right, bottom left. FONT_print
// hands the returned quad count on, which is why the tests can expect 2 for "AV".
int Draw(int quads, tDriverVertex* v, const uint32_t* indices) {
  std::vector<tDriverVertex> out;
  for (int i = 0; i < 4 * quads; ++i) out.push_back(v[indices[i]]);
  gLog.draws.push_back(out);
  return quads;
}
void* Allocate(size_t n) { return MEM_alloc("fonttest", static_cast<int32_t>(n), 0); }
void Free(void* p) { MEM_free(p); }
const tFontDriver kLogDriver = {Create, Fill, FreeTexture, Select, Draw, Allocate, Free};

// Glyphs A (8 x 10), a (6 x 7), V, space and a tall one, on a 32 x 32 sheet.
fontbytes::TestFont Basic() {
  // The numbers of a glyph are its character, width, height, x and y on the sheet, advance, x
  // offset and y offset. Each glyph starts at its own sheet x (A 0, V 8, a 16, space 28), so a
  // quad's u tells which glyph was drawn. The space ends at 28 + 4 = 32, exactly the sheet's edge.
  fontbytes::TestFont s;
  s.glyphs = {{32, 4, 4, 28, 0, 5, 0, 0},  {65, 8, 10, 0, 0, 9, 1, 2}, {86, 8, 10, 8, 0, 9, 0, 2},
              {97, 6, 7, 16, 0, 7, 1, 5}};
  return s;
}

// Keeps the font bytes and the fonts for the length of a test. The fonts are destroyed in TearDown
// and the bytes only with the fixture, so the bytes outlive every font made from them.
class Fonts : public gfxtest::Test {
 protected:
  void SetUp() override {
    gfxtest::Test::SetUp();
    gLog = Log{};
    FONT_setdriver(&kLogDriver);
    FONT_setcache(0);
  }
  void TearDown() override {
    // The fonts go while the driver that made their textures is still installed.
    for (tFont* f : fonts_) FONT_destroy(f);
    FONT_setdriver(nullptr);
    gfxtest::Test::TearDown();
  }
  // Growing data_ moves the byte vectors but not their heap buffers, so pointers given to
  // FONT_create stay good when a test makes a second font. A refused font comes back null and is
  // not put on the list to destroy.
  tFont* Make(const fontbytes::TestFont& spec) {
    data_.push_back(fontbytes::Make(spec));
    tFont* f = FONT_create(data_.back().data(), data_.back().size());
    if (f) fonts_.push_back(f);
    return f;
  }
  // Needs at least one draw. The reference lasts only until the next draw, which may move the
  // outer vector, so tests read it before they print again.
  const std::vector<tDriverVertex>& Last() { return gLog.draws.back(); }
  std::vector<Bytes> data_;
  std::vector<tFont*> fonts_;
};

TEST_F(Fonts, LaysGlyphsOutAlongThePen) {
  tFont* f = Make(Basic());
  ASSERT_NE(f, nullptr);
  // An empty text succeeds with no quads and does not reach the driver's draw function at all.
  EXPECT_EQ(FONT_print(f, 10, 20, ""), 0);
  EXPECT_TRUE(gLog.draws.empty());

  EXPECT_EQ(FONT_print(f, 10, 20, "AV"), 2);
  const auto& v = Last();
  EXPECT_FLOAT_EQ(v[0].x, 11);  // pen 10 + x offset 1
  EXPECT_FLOAT_EQ(v[0].y, 22);  // y 20 + y offset 2
  // The opposite corner is the first one plus the glyph's size: 11 + 8 = 19 across and 22 + 10 =
  // 32 down.
  EXPECT_FLOAT_EQ(v[2].x, 19);
  EXPECT_FLOAT_EQ(v[2].y, 32);
  EXPECT_FLOAT_EQ(v[4].x, 19);  // advance 9
  EXPECT_FLOAT_EQ(v[4].u, 8);   // texture coordinates in sheet pixels
  EXPECT_FLOAT_EQ(v[6].v, 10);
  EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(v[0].w, 1);

  // A newline goes back to the start, one line (ascent 10 + descent 3 of the data) down.
  FONT_print(f, 10, 20, "A\nA");
  EXPECT_FLOAT_EQ(Last()[4].x, 11);
  EXPECT_FLOAT_EQ(Last()[4].y, 22 + 13);
}

TEST_F(Fonts, MissingCharactersTakeTheOtherCaseOrAreSkipped) {
  fontbytes::TestFont s = Basic();
  tFont* f = Make(s);
  FONT_print(f, 0, 0, "v");  // no 'v': drawn with 'V'
  ASSERT_EQ(Last().size(), 4u);
  EXPECT_FLOAT_EQ(Last()[0].u, 8);
  // The literal is split because a hex escape takes every hex digit after it, and "A" is one.
  FONT_print(f, 0, 0, "\x7E" "A");  // no '~' and no other case: skipped without advance
  ASSERT_EQ(Last().size(), 4u);
  EXPECT_FLOAT_EQ(Last()[0].x, 1);
}

TEST_F(Fonts, SpacesDrawOnlyOverABackground) {
  tFont* f = Make(Basic());
  // Two quads for three characters: the space moves the pen but is left out while the background
  // is clear. With the background's alpha set below, it becomes a third quad.
  EXPECT_EQ(FONT_print(f, 0, 0, "A A"), 2);
  EXPECT_FLOAT_EQ(Last()[4].x, 9 + 5 + 1);  // the space's advance
  FONT_setstate(f, kFontBackground, 0x80000000u);
  EXPECT_EQ(FONT_print(f, 0, 0, "A A"), 3);
  // Control characters advance like spaces without drawing.
  FONT_setstate(f, kFontBackground, 0);
  EXPECT_EQ(FONT_print(f, 0, 0, "A\tA"), 2);
  EXPECT_FLOAT_EQ(Last()[4].x, 15);
  // With tab stops set, a tab goes to the first stop beyond the pen. The pen stands at 9 after A,
  // so the stop at 4 is passed over and 30 taken, and A's offset of 1 gives 31.
  const float stops[] = {4, 30};
  FONT_settabs(f, stops, 2);
  FONT_print(f, 0, 0, "A\tA");
  EXPECT_FLOAT_EQ(Last()[4].x, 31);
}

TEST_F(Fonts, UnsortedKerningIsSortedAndApplied) {
  fontbytes::TestFont s = Basic();
  // Each entry is first character, second character and pen change, given out of order on purpose.
  // A lookup that relied on sorted data would miss pairs unless loading sorts them.
  s.kerning = {{86, 65, -1}, {65, 86, -3}, {32, 65, 1}};
  tFont* f = Make(s);
  // Kerning is on although the test has not set it.
  EXPECT_EQ(FONT_getstate(f, kFontKerning), 1u);
  FONT_print(f, 0, 0, "AV");
  // V has no x offset, so its left edge is the pen: A's advance 9 less the pair's 3.
  EXPECT_FLOAT_EQ(Last()[4].x, 9 - 3);
  FONT_setstate(f, kFontKerning, 0);
  FONT_print(f, 0, 0, "AV");
  EXPECT_FLOAT_EQ(Last()[4].x, 9);
}

TEST_F(Fonts, OldElevenByteRecordsRead) {
  fontbytes::TestFont s = Basic();
  s.version = 100;
  s.kerning = {{65, 86, -3}};  // ignored below version 200
  tFont* f = Make(s);
  ASSERT_NE(f, nullptr);
  // The second glyph shows that the shorter records are stepped through correctly: a's advance of
  // 7 puts V at x 7, and u 8 is V's own place on the sheet. A wrong record size would spoil both.
  FONT_print(f, 0, 0, "aV");
  EXPECT_FLOAT_EQ(Last()[0].x, 1);
  EXPECT_FLOAT_EQ(Last()[4].x, 7);
  EXPECT_FLOAT_EQ(Last()[4].u, 8);
}

TEST_F(Fonts, ScalesSlantAndAscentFromTheCapitals) {
  tFont* f = Make(Basic());
  // A's y offset 2 + height 10: the ascent becomes 12.
  FONT_setstatef(f, kFontSlant, 0.5f);
  FONT_print(f, 0, 0, "A");
  // Slant moves a point sideways by its height above the baseline times the slant. A's top at 2 is
  // 10 above the ascent of 12, so it moves by 5. Its bottom lies on the baseline and stays at x 1.
  EXPECT_FLOAT_EQ(Last()[0].x, 1 + (12 - 2) * 0.5f);
  EXPECT_FLOAT_EQ(Last()[3].x, 1 - (10 - (12 - 2)) * 0.5f);
  // Without the reset the slant would still shift the corners checked next.
  FONT_setstate(f, kFontReset, 0);
  FONT_setstatef(f, kFontScaleX, 2);
  FONT_setstatef(f, kFontScaleY, 2);
  FONT_print(f, 0, 0, "AA");
  // Scaling applies to offset, size and advance alike: the right edge is 1 * 2 + 8 * 2 = 18, and
  // the second A starts at 9 * 2 + 1 * 2 = 20.
  EXPECT_FLOAT_EQ(Last()[1].x, 2 + 16);
  EXPECT_FLOAT_EQ(Last()[4].x, 18 + 2);
  FONT_setstatef(f, kFontSize, 30);
  EXPECT_FLOAT_EQ(FONT_getstatef(f, kFontSize), 30);
  FONT_print(f, 0, 0, "A\nA");
  // The size is the line step as it stands, not doubled by the vertical scale. The 4 is the y
  // offset 2 times that scale.
  EXPECT_FLOAT_EQ(Last()[4].y, 4 + 30);
}

// Counts fills to see when the colour table is sent again. The first print fills once, setting the
// same colour adds nothing, and a new colour costs one more fill into the texture already created.
TEST_F(Fonts, ColourStatesMarkTheTextureOnlyWhenTheyChange) {
  tFont* f = Make(Basic());
  FONT_print(f, 0, 0, "A");
  EXPECT_EQ(gLog.filled, 1);
  FONT_setstate(f, kFontTextColour, 0xFFFFFFFFu);  // its own value
  FONT_print(f, 0, 0, "A");
  EXPECT_EQ(gLog.filled, 1);
  FONT_setstate(f, kFontTextColour, 0xFF00FF00u);
  FONT_print(f, 0, 0, "A");
  EXPECT_EQ(gLog.filled, 2);
  EXPECT_EQ(gLog.colours[15], 0xFF00FF00u);
  EXPECT_EQ(gLog.colours[0], 0x0000FF00u);  // no background alpha: the text colour, clear
  EXPECT_EQ(gLog.created, 1);

  FONT_setstate(f, kFontVertexColours, 0x11223344u);
  EXPECT_EQ(FONT_getstate(f, kFontVertexColours), 0x11223344u);
  // One corner can be changed after all four were set together. The bottom left corner is the
  // fourth vertex of a quad.
  FONT_setstate(f, kFontBottomLeft, 5);
  FONT_print(f, 0, 0, "A");
  EXPECT_EQ(Last()[3].colour, 5u);
  EXPECT_EQ(FONT_getstate(f, kFontColourMode), 2u);
  // An unknown state reads as 0 and makes no report, as the single report expected below shows.
  EXPECT_EQ(FONT_getstate(f, 99), 0u);

  // Slant is a float state, so the integer setter refuses it: it returns 0 and reports the
  // function to use.
  EXPECT_EQ(FONT_setstate(f, kFontSlant, 1), 0u);
  ASSERT_EQ(gfxtest::Reports().size(), 1u);
  EXPECT_EQ(gfxtest::Reports()[0], "FONT_setstate - use FONT_setstatef for this state (1)\n");
}

// The font's flags decide how the sixteen sheet levels map to colours, so the same states give
// different tables for the two fonts here.
TEST_F(Fonts, OutlineAndShadowColourTables) {
  fontbytes::TestFont s = Basic();
  s.flags = 2;
  tFont* f = Make(s);
  FONT_setstate(f, kFontTextColour, 0xFFFFFFFFu);
  FONT_setstate(f, kFontOutline, 0xFF000000u);
  FONT_setstate(f, kFontBackground, 0xFF808080u);
  FONT_print(f, 0, 0, "A");
  EXPECT_EQ(gLog.colours[0], 0xFF808080u);
  EXPECT_EQ(gLog.colours[1], 0xFF000000u);
  // Level 3 lies halfway between background and outline: 0x80 and 0x00 give 0x40 in each channel.
  EXPECT_EQ(gLog.colours[3], 0xFF404040u);
  EXPECT_EQ(gLog.colours[9], 0xFFFFFFFFu);
  EXPECT_EQ(gLog.colours[14], 0u);
  EXPECT_EQ(FONT_getstate(f, kFontColourMode), 3u);

  s.flags = 4;
  tFont* shadow = Make(s);
  FONT_setstate(shadow, kFontShadow, 0xFF000000u);
  FONT_print(shadow, 0, 0, "A");
  EXPECT_EQ(gLog.colours[0], 0x00000000u);  // the shadow colour, clear
  // The lower levels fade the shadow in by alpha alone: level 4 of 8 gives 255 * 4 / 8 = 127, or
  // 0x7F, and level 8 is the full shadow. The top level is the text colour, white because nothing
  // has set it.
  EXPECT_EQ(gLog.colours[4], 0x7F000000u);
  EXPECT_EQ(gLog.colours[8], 0xFF000000u);
  EXPECT_EQ(gLog.colours[15], 0xFFFFFFFFu);
}

TEST_F(Fonts, ClippingDropsAndCutsQuads) {
  tFont* f = Make(Basic());
  // The arguments are x, y, width and height. Setting a rectangle also switches clipping on, which
  // the next line reads back.
  FONT_setclip(f, 0, 0, 15, 100);
  EXPECT_EQ(FONT_getstate(f, kFontClipping), 1u);
  // A at x 1-9 inside; V at 9-17 crosses the right edge; a third at 18 is outside.
  EXPECT_EQ(FONT_print(f, 0, 0, "AVA"), 2);
  const auto& v = Last();
  // Vertex 5 is the top right corner of the second quad, the one that is cut.
  EXPECT_FLOAT_EQ(v[5].x, 15);
  EXPECT_FLOAT_EQ(v[5].u, 8 + 6);  // moved in proportion: 6 of its 8 pixels remain
  float x, y, w, h;
  FONT_getclip(f, &x, &y, &w, &h);
  EXPECT_FLOAT_EQ(w, 15);
}

// Works the box out from the glyphs' own edges and reports the pens beside it. For "A a", A covers
// x 1 to 9 and y 2 to 12, and a covers x 15 to 21 and y 5 to 12. The result counts the two visible
// glyphs, not the space.
TEST_F(Fonts, MeasuresTheBoxAndThePens) {
  tFont* f = Make(Basic());
  tFontExtent e;
  EXPECT_EQ(FONT_measuretext(f, "", &e), 0);
  EXPECT_FLOAT_EQ(e.width, 0);
  EXPECT_EQ(FONT_measuretext(f, "A a", &e), 2);
  EXPECT_FLOAT_EQ(e.left, 1);
  EXPECT_FLOAT_EQ(e.top, 2);
  EXPECT_FLOAT_EQ(e.endPen, 9 + 5 + 7);
  // The pen before the last character's advance: 9 for A plus 5 for the space.
  EXPECT_FLOAT_EQ(e.leastPen, 14);
  EXPECT_FLOAT_EQ(e.width, 21 - 1);
  EXPECT_FLOAT_EQ(e.height, 12 - 2);
  const char16_t wide[] = u"A\u0100A";  // a character beyond the font: skipped
  EXPECT_EQ(FONT_measuretext16(f, wide, &e), 2);
}

// A mesh holds laid-out quads that can be drawn many times. Moves and state changes are taken up
// by the next draw, so each check follows a FONT_drawmesh.
TEST_F(Fonts, MeshesKeepTheirQuadsAndApplyChanges) {
  tFont* f = Make(Basic());
  tFontMesh* m = FONT_createmesh(f, 10, 10, "AV");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FONT_meshquads(m), 2);
  FONT_drawmesh(m);
  EXPECT_FLOAT_EQ(Last()[0].x, 11);
  // The position is absolute: x becomes 20 + 1 = 21, where adding to the old position would give
  // 31.
  FONT_movemesh(m, 20, 15);
  FONT_setmeshstate(m, kFontTopRight, 0xFF0000FFu);
  FONT_setmeshstatef(m, kFontZ, 0.5f);
  FONT_drawmesh(m);
  EXPECT_FLOAT_EQ(Last()[0].x, 21);
  EXPECT_FLOAT_EQ(Last()[0].y, 17);
  // Vertex 5 belongs to V, so the corner colour reached the second quad as well as the first.
  EXPECT_EQ(Last()[5].colour, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(Last()[7].z, 0.5f);
  EXPECT_FLOAT_EQ(FONT_getmeshstatef(m, kFontZ), 0.5f);
  FONT_drawmesh(m);  // no change pending: drawn where it is
  EXPECT_FLOAT_EQ(Last()[0].x, 21);
  FONT_freemesh(m);
  // A null mesh is reported and the call returns, giving 0 here. Both reports are checked in order
  // below.
  EXPECT_EQ(FONT_drawmesh(nullptr), 0);
  FONT_freemesh(nullptr);
  ASSERT_EQ(gfxtest::Reports().size(), 2u);
  EXPECT_EQ(gfxtest::Reports()[0], "FONT_drawmesh - NULL mesh\n");
  EXPECT_EQ(gfxtest::Reports()[1], "FONT_freemesh - NULL mesh\n");
}

// Damages known fields one at a time and expects a refusal, then feeds cut and randomly changed
// fonts to the fuzz body. The second part has no expectations of its own: it passes when nothing
// crashes or reads out of bounds under a sanitizer.
TEST_F(Fonts, BadFontDataIsRefused) {
  const Bytes good = fontbytes::Make(Basic());
  struct Case {
    const char* what;
    // Byte offset into the written font. The header takes 32 bytes and the glyph records of 12
    // bytes follow, so the last case changes the second record: a glyph starting at 30 cannot fit
    // a sheet of 32.
    size_t at;
    uint32_t value;
    int bytes;
  } cases[] = {
      {"glyph table past the end", 20, 0xFFFFFF00u, 4},
      {"too many glyphs", 10, 0xFFFF, 2},
      {"kerning table past the end", 24, 0x7FFFFFF0u, 4},
      {"glyph sheet past the end", 28, 100000, 4},
      {"glyph outside the sheet", 32 + 12 + 4, 30, 2},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so a refusal comes from that one field.
    Bytes b = good;
    fontbytes::Put(b, c.at, c.value, c.bytes);
    EXPECT_EQ(FONT_create(b.data(), b.size()), nullptr) << c.what;
  }
  Bytes shifted = good;
  shifted[14] = 2;
  tFont* f = FONT_create(shifted.data(), shifted.size());
  EXPECT_NE(f, nullptr);  // refused with a message, made as any other
  EXPECT_EQ(FONT_getstate(f, kFontEncoding), 2u);
  FONT_destroy(f);
  EXPECT_NE(gfxtest::PrintedText().find("FONT_create - Shiftjis fonts no longer supported, use Unicode\n"),
            std::string::npos);
  // Every seventh length from 0 up, so the cuts fall inside the header, the glyph records and the
  // sheet.
  for (size_t n = 0; n < good.size(); n += 7) fuzz::Font(good.data(), n);
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 random(106);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = good;
    // The first 200 bytes hold the header, the four glyph records (32 + 4 * 12 = 80) and the start
    // of the sheet. Keeping to them spends the rounds mostly on bytes that steer the parsing.
    for (int k = 0; k < 3; ++k) b[random() % 200] = static_cast<uint8_t>(random());
    fuzz::Font(b.data(), b.size());
  }
  const Bytes demo = fontbytes::Demo("_DejaVuSans12.ffn");
  ASSERT_FALSE(demo.empty());
  for (int round = 0; round < 300; ++round) {
    Bytes b = demo;
    for (int k = 0; k < 4; ++k) b[random() % b.size()] = static_cast<uint8_t>(random());
    fuzz::Font(b.data(), b.size());
  }
}

// A second start keeps the existing font, so pointers to it stay good. After the shutdown the
// getter gives null until it is made again.
TEST_F(Fonts, TheBuiltInFontIsMadeOnce) {
  FONT_initdefault();
  tFont* f = FONT_default();
  ASSERT_NE(f, nullptr);
  FONT_initdefault();
  EXPECT_EQ(FONT_default(), f);
  tFontExtent e;
  EXPECT_EQ(FONT_measuretext(f, "Hello", &e), 5);
  EXPECT_FLOAT_EQ(e.endPen, 40);  // 8 x 8 cells
  FONT_shutdowndefault();
  EXPECT_EQ(FONT_default(), nullptr);
}

TEST_F(Fonts, ThePlatformStartMakesTheBuiltInFont) {
  // Both installers run first, because the table of steps read below is theirs to fill.
  REAL_installsteps();
  REAL_installgraphicssteps();
  REAL_pendingsteps().initDefaultFont();
  EXPECT_NE(FONT_default(), nullptr);
  FONT_shutdowndefault();
}

// ---- the texture font driver over the texture manager and the recording driver

class TextureFonts : public gfxtest::Test {
 protected:
  void SetUp() override {
    gfxtest::Test::SetUp();
    // The recording driver must announce its texture formats and palette kinds before DTEX_enable,
    // and the font driver is installed last, on top of a working texture manager.
    for (int fmt : {2, 4, 6, 7}) driver_.formats[fmt] = 1;
    for (int k = 1; k <= 6; ++k) driver_.paletteKinds[k] = 1;
    DTEX_clear();
    DTEX_enable();
    FONT_setdriver(FONT_dtexdriver());
  }
  void TearDown() override {
    // The font goes first, while its driver and the texture manager are still there to take its
    // pages back.
    FONT_destroy(font_);
    FONT_setdriver(nullptr);
    DTEX_clear();
    DTEX_disable();
    gfxtest::Test::TearDown();
  }
  recdriver::RecordingDriver driver_;
  Bytes data_;
  tFont* font_ = nullptr;
};

// A sheet of 400 rows would need 13 pages of 32, but only ten are made, so rows from 320 on are
// lost. A at row 40 falls on the second page, C at row 2 on the first, and B at row 330 is dropped
// while the print still succeeds.
TEST_F(TextureFonts, SheetsTallerThanTenPagesLoseTheirLastRows) {
  fontbytes::TestFont s;
  s.sheetWidth = 20;  // pages of 32 x 32
  s.sheetHeight = 400;
  s.glyphs = {{65, 8, 8, 0, 40, 9, 0, 0}, {66, 8, 8, 0, 330, 9, 0, 0}, {67, 8, 8, 8, 2, 9, 0, 0}};
  data_ = fontbytes::Make(s);
  font_ = FONT_create(data_.data(), data_.size());
  ASSERT_NE(font_, nullptr);
  EXPECT_EQ(FONT_print(font_, 0, 0, "ABC"), 1);
  EXPECT_EQ(driver_.Count("talloc"), 10);
  ASSERT_EQ(driver_.quads.size(), 2u);  // B lies below the tenth page
  // One pass per page, in the order the quads' pages first appear.
  EXPECT_FLOAT_EQ(driver_.quads[0].v[0].v, (40.0f - 32.0f) / 32.0f);
  EXPECT_FLOAT_EQ(driver_.quads[0].v[1].u, 8.0f / 32.0f);
  EXPECT_FLOAT_EQ(driver_.quads[1].v[0].v, 2.0f / 32.0f);
  EXPECT_NE(driver_.quads[0].texture, driver_.quads[1].texture);
  // The 4-bit pages are held as 8-bit indexed textures here, their palette the colour table.
  const auto uploads = driver_.Of("tupdate");
  ASSERT_FALSE(uploads.empty());
  // The sheet is filled with 0xFF, two 4-bit levels of 15 to a byte. Widened to one byte a pixel,
  // each becomes 0x0F, so the first four pixels read as this word.
  EXPECT_EQ(uploads[0].args[1], 0x0F0F0F0F);
}

TEST_F(TextureFonts, PagesAreMadeAgainAfterTheManagerIsCleared) {
  fontbytes::TestFont s = Basic();
  data_ = fontbytes::Make(s);
  font_ = FONT_create(data_.data(), data_.size());
  FONT_print(font_, 0, 0, "A");
  EXPECT_EQ(driver_.Count("talloc"), 1);
  // Takes the font's pages away behind its back. The recorded calls and quads are emptied too, so
  // the counts below cover only what happens afterwards.
  DTEX_clear();
  driver_.Clear();
  driver_.quads.clear();
  FONT_setstate(font_, kFontTextColour, 0xFFFF0000u);  // refill into the new pages
  EXPECT_EQ(FONT_print(font_, 0, 0, "A"), 1);
  EXPECT_EQ(driver_.Count("talloc"), 1);
  EXPECT_EQ(driver_.quads.size(), 1u);
}

TEST_F(TextureFonts, UnknownSheetTypesAreReported) {
  fontbytes::TestFont s = Basic();
  data_ = fontbytes::Make(s);
  tFont* f = FONT_create(data_.data(), data_.size());
  const tFontDriver* d = FONT_dtexdriver();
  // Calls the driver's table directly with a sheet type it does not know. It answers null and
  // reports, leaving the font made before it alone.
  EXPECT_EQ(d->createTexture(16, 16, 0x78), nullptr);
  ASSERT_EQ(gfxtest::Reports().size(), 1u);
  EXPECT_EQ(gfxtest::Reports()[0], "FONT - Invalid shape type, font data not supported by DTEX font driver\n");
  FONT_destroy(f);
}

}  // namespace
