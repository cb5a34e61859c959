// The game's font driver (pages, upload, passes, generations), the texture fonts (slots, the
// text state, queue, measures, reloads) over the demo installation's fonts, and the dynamic
// texture tiles, over the recording driver; and the loading frame's text, queued shadowed texts
// and a tiled picture drawn through the software driver against reference pictures. ImageMagick
// makes the tiled picture; its crops are the oracle for every tile's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/fontint.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/pixel.h"
#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/dynamictex.h"
#include "render/ozsclip.h"
#include "render/ozsfont.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/renderlist.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "support/tempenv.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ reports

struct Report {
  std::string text;
  const char* file;
  int line;
};
std::vector<Report> gReports;
int CatchReport(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gReports.push_back({text, gReportFile, gReportLine});
  return 0;
}

// A 4-bit sheet (16-byte header, rows of (width + 1) / 2 bytes) filled with one byte.
std::vector<uint8_t> Sheet4(int width, int height, uint8_t fill) {
  std::vector<uint8_t> s(16 + static_cast<size_t>((width + 1) / 2) * height, fill);
  SHAPE_setheader(s.data(), 0x7A, width, height);
  return s;
}

class OzsFontTest : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    for (int f : {1, 3, 6, 7}) driver_.formats[f] = 1;
    driver_.paletteKinds[kPalArgb8888] = 1;
    gReports.clear();
    saved_ = gPlatform.report;
    gPlatform.report = CatchReport;
  }
  void TearDown() override {
    gPlatform.report = saved_;
    rendertest::Test::TearDown();
  }
  // Every page made resident, so the driver sees its pixels.
  void Upload(const OzsFont_tDtexFont* f) {
    Draw_BeginScene();
    for (int p = 0; p < f->layout.count; ++p) DTEX_settexture(f->textures[p]);
  }
  // The bytes the driver was given for a managed texture (selecting it names its handle).
  const std::vector<uint8_t>& UploadOf(tDtexTexture* texture) {
    DTEX_settexture(nullptr);
    DTEX_settexture(texture);
    return driver_.uploads[recdriver::RecordingDriver::Number(reinterpret_cast<void*>(driver_.selected))];
  }
  ReportRoutine saved_ = nullptr;
};

TEST_F(OzsFontTest, PagesAreSquarePowersOfTwoCoveringTheSheetWidthAtMostTen) {
  struct Case {
    int width, height, side, pages, complete;
  } cases[] = {{100, 300, 128, 3, 1}, {20, 10, 32, 1, 1}, {64, 10, 64, 1, 1}, {65, 64, 128, 1, 1},
               {32, 321, 32, 10, 0}};
  for (const Case& c : cases) {
    tFontPages layout{};
    EXPECT_EQ(FONTPAGE_layout(c.width, c.height, &layout), c.complete) << c.width << "x" << c.height;
    EXPECT_EQ(layout.side, c.side) << c.width;
    ASSERT_EQ(layout.count, c.pages) << c.width << "x" << c.height;
    for (int p = 0; p < layout.count; ++p) {
      EXPECT_EQ(layout.pages[p].first, p * c.side);
      EXPECT_EQ(layout.pages[p].rows, c.side);
    }
  }
}

TEST_F(OzsFontTest, UploadFillsEachPageBandAndLeavesRowsBelowTheSheetBlank) {
  // 100 x 300 at 4 bits: three pages of 128, the third holding sheet rows 256-299.
  std::vector<uint8_t> sheet = Sheet4(100, 300, 0x12);
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(100, 300, 0x7A));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->format, kTexIndex4);
  const uint32_t colours[16] = {0, 0xFFFFFFFFu};
  EXPECT_EQ(OzsFont_DtexUpload(f, sheet.data(), colours), 1);
  Upload(f);
  ASSERT_EQ(driver_.uploads.size(), 3u);
  const std::vector<uint8_t>& third = UploadOf(f->textures[2]);
  ASSERT_EQ(third.size(), 64u * 128u);
  for (int r = 0; r < 128; ++r)
    for (int b = 0; b < 64; ++b) {
      // Nibbles swapped; 50 bytes of each of 44 sheet rows written, nothing else.
      const uint8_t want = r < 44 && b < 50 ? 0x21 : 0;
      ASSERT_EQ(third[static_cast<size_t>(r) * 64 + b], want) << "row " << r << " byte " << b;
    }
  OzsFont_DtexDestroy(f);
}

TEST_F(OzsFontTest, AnOddFourBitRowLeavesItsLastPixelOut) {
  std::vector<uint8_t> sheet = Sheet4(7, 2, 0xAB);
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(7, 2, 1));
  ASSERT_TRUE(f);
  const uint32_t colours[16] = {};
  OzsFont_DtexUpload(f, sheet.data(), colours);
  Upload(f);
  ASSERT_EQ(driver_.uploads.size(), 1u);
  const std::vector<uint8_t>& page = driver_.uploads.begin()->second;
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 5), (std::vector<uint8_t>{0xBA, 0xBA, 0xBA, 0, 0}));
  OzsFont_DtexDestroy(f);
}

// Quads of one sheet row band each (v in sheet pixels), four vertices of their own.
std::vector<tDriverVertex> QuadsAt(std::initializer_list<float> rows) {
  std::vector<tDriverVertex> v;
  for (float row : rows)
    for (int k = 0; k < 4; ++k) v.push_back(tDriverVertex{static_cast<float>(k), row, 0, 1, 0xFFFFFFFFu, 0, 16, row});
  return v;
}
std::vector<uint32_t> Indices(size_t quads) {
  std::vector<uint32_t> i(quads * 4);
  for (size_t k = 0; k < i.size(); ++k) i[k] = static_cast<uint32_t>(k);
  return i;
}

TEST_F(OzsFontTest, QuadsDrawPageByPageInTheOrderOfEachPagesFirstQuad) {
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(64, 100, 0x7A));
  ASSERT_EQ(f->layout.count, 2);
  OzsFont_DtexSelect(f);
  std::vector<tDriverVertex> v = QuadsAt({70, 10, 80});
  const std::vector<uint32_t> indices = Indices(3);
  driver_.Clear();
  EXPECT_EQ(OzsFont_dtexdrawquadmesh(3, v.data(), indices.data()), 1);
  ASSERT_EQ(driver_.drawn.size(), 2u);
  EXPECT_EQ(driver_.drawn[0].v.size(), 8u);  // the two page-1 quads first
  EXPECT_FLOAT_EQ(driver_.drawn[0].v[0].v, (70 - 64) / 64.0f);
  EXPECT_FLOAT_EQ(driver_.drawn[0].v[4].v, (80 - 64) / 64.0f);
  EXPECT_FLOAT_EQ(driver_.drawn[0].v[0].u, 16 / 64.0f);
  ASSERT_EQ(driver_.drawn[1].v.size(), 4u);
  EXPECT_FLOAT_EQ(driver_.drawn[1].v[0].v, 10 / 64.0f);
  // A sheet taller than ten pages: quads below them are not drawn.
  auto* tall = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(32, 400, 0x7A));
  OzsFont_DtexSelect(tall);
  v = QuadsAt({330, 5});
  driver_.Clear();
  OzsFont_dtexdrawquadmesh(2, v.data(), Indices(2).data());
  ASSERT_EQ(driver_.drawn.size(), 1u);
  EXPECT_EQ(driver_.drawn[0].v.size(), 4u);
  EXPECT_FLOAT_EQ(driver_.drawn[0].v[0].v, 5 / 32.0f);
  OzsFont_DtexDestroy(tall);
  OzsFont_DtexDestroy(f);
}

TEST_F(OzsFontTest, ReportsAnUnsupportedSheetAndAFailedAllocationAtTheirLines) {
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(32, 32, 0x78));
  ASSERT_TRUE(f);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].text, "FONT - Invalid shape type, font data not supported by DTEX font driver\n");
  EXPECT_EQ(gReports[0].line, 292);
  EXPECT_EQ(f->format, 0);
  OzsFont_DtexDestroy(f);
  // Lists for more quads than the memory holds: reported, nothing drawn, nothing read.
  f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(32, 64, 0x7A));
  OzsFont_DtexSelect(f);
  std::vector<tDriverVertex> v = QuadsAt({40});
  driver_.Clear();
  EXPECT_EQ(OzsFont_dtexdrawquadmesh(100000000, v.data(), Indices(1).data()), 1);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[1].text, "FONT_dtexdrawquadmesh - Unable to allocate temp draw data\n");
  EXPECT_EQ(gReports[1].line, 496);
  EXPECT_TRUE(driver_.drawn.empty());
  OzsFont_DtexDestroy(f);
}

TEST_F(OzsFontTest, AStaleRecordFreesNoTexturesAndIsRemadeOnSelection) {
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(32, 32, 0x7A));
  Draw_ReleaseAllTextures();
  // A texture made after the clear may take the dead handle's place: it must survive.
  tDtexTexture* other = Draw_CreateTexture(32, 32, kTexIndex4, kPalArgb8888, 0, 0);
  int live = 0;
  DTEX_foreach([](tDtexTexture*, void* n) { ++*static_cast<int*>(n); }, &live);
  EXPECT_EQ(live, 1);
  OzsFont_DtexDestroy(f);
  live = 0;
  DTEX_foreach([](tDtexTexture*, void* n) { ++*static_cast<int*>(n); }, &live);
  EXPECT_EQ(live, 1);
  EXPECT_TRUE(DTEX_getname(other));
  f = static_cast<OzsFont_tDtexFont*>(OzsFont_DtexCreate(32, 32, 0x7A));
  Draw_ReleaseAllTextures();
  OzsFont_DtexSelect(f);
  EXPECT_EQ(f->generation, DTEX_generation());
  ASSERT_TRUE(f->textures[0]);
  OzsFont_DtexDestroy(f);
}

TEST_F(OzsFontTest, MeshBoundsOfNoMeshAreZero) {
  float b[4] = {1, 2, 3, 4};
  OzsFont_GetMeshBounds(nullptr, &b[0], &b[1], &b[2], &b[3]);
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{0, 0, 0, 0}));
  OzsFont_GetMeshBounds(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ------------------------------------------------------------------ texture fonts

// A private fonts folder with the demo installation's 36 fonts; the test may spoil some.
class Fonts {
 public:
  Fonts() {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    fonts_ = fs::path(env_.dir()) / "Data" / "Fonts";
    fs::create_directories(fonts_);
    for (int n = 0; n < kTexFontCount; ++n)
      fs::copy_file(fs::path(testsupport::BuildDir() + "/demo/Data/Fonts") / TexFont_GetFileName(n),
                    fonts_ / TexFont_GetFileName(n));
    Paths_Init();
  }
  fs::path File(int n) const { return fonts_ / TexFont_GetFileName(n); }

 private:
  testsupport::TempEnv env_;
  fs::path fonts_;
};

class TexFontTest : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    for (int f : {1, 3, 6, 7}) driver_.formats[f] = 1;
    driver_.paletteKinds[kPalArgb8888] = 1;
    gScreenRect = {0, 0, 800, 600};
    TexFont_InstallDriver();
  }
  void TearDown() override {
    TexFont_Shutdown();
    FONT_setdriver(nullptr);
    rendertest::Test::TearDown();
  }
  Fonts fonts_;
};

TEST_F(TexFontTest, InitLoadsEverySlotWithItsTextureClipAndHalfPixelOffsets) {
  TexFont_Init();
  for (int n = 0; n < kTexFontCount; ++n) {
    tFont* font = TexFont_GetFont(n);
    ASSERT_TRUE(font) << TexFont_GetFileName(n);
    EXPECT_TRUE(font->texture) << n;
    EXPECT_EQ(font->driver, &OzsFont_Driver);
    // The software driver reports the Direct3D family.
    EXPECT_EQ(FONT_getstatef(font, kFontOffsetX), -0.5f);
    EXPECT_EQ(FONT_getstatef(font, kFontOffsetY), -0.5f);
    float x, y, w, h;
    FONT_getclip(font, &x, &y, &w, &h);
    EXPECT_EQ(w, 800.0f);
    EXPECT_EQ(h, 600.0f);
  }
  EXPECT_EQ(TexFont_GetAttributes(24)->size, 10);
  EXPECT_EQ(TexFont_GetAttributes(24)->family, 48);
  EXPECT_STREQ(TexFont_GetFileName(2), "Ol'5424.ffn");
  EXPECT_EQ(TexFont_GetFont(36), nullptr);
  EXPECT_EQ(TexFont_GetFont(-1), nullptr);
  EXPECT_EQ(TexFont_GetFileName(-1), nullptr);
  EXPECT_EQ(TexFont_GetFileName(36), nullptr);
  EXPECT_EQ(TexFont_GetAttributes(36), nullptr);
}

TEST_F(TexFontTest, FontNumberBeyondTheSlotsSelectsFontZero) {
  TexFont_Init();
  TexFont_SetState(36, 1, 1, 0xFFFFFFFFu, 0);
  tFont* zero = TexFont_GetFont(0);
  EXPECT_EQ(TexFont_GetLineHeight(), static_cast<int32_t>(std::nearbyint(FONT_getstatef(zero, kFontSize))));
  TexFont_SetState(21, 1, 1, 0xFFFFFFFFu, 0);
  EXPECT_NE(TexFont_GetLineHeight(), static_cast<int32_t>(std::nearbyint(FONT_getstatef(zero, kFontSize))));
}

TEST_F(TexFontTest, BadFontFilesLeaveTheirSlotsUnloadedAndTheTextUndrawn) {
  fs::resize_file(fonts_.File(17), 40);  // truncated
  {
    std::ofstream random(fonts_.File(18), std::ios::binary | std::ios::trunc);
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) random.put(static_cast<char>((x = x * 1103515245u + 12345u) >> 16));
  }
  fs::remove(fonts_.File(19));
  TexFont_Init();
  for (int n : {17, 18, 19}) {
    EXPECT_EQ(TexFont_GetFont(n), nullptr) << n;
    TexFont_SetState(n, 1, 1, 0xFFFFFFFFu, kTexFontShadow | kTexFontCentre);
    driver_.Clear();
    TexFont_DrawText("Nothing", 10, 10, 1);
    TexFont_DrawText("Nothing", 10, 10, 0);
    EXPECT_EQ(TexFont_FlushQueued(), 0);
    EXPECT_TRUE(driver_.drawn.empty());
    EXPECT_EQ(TexFont_MeasureText("Nothing", 2), 0.0f);
    EXPECT_EQ(TexFont_GetLineHeight(), 0);
  }
  EXPECT_TRUE(TexFont_GetFont(16));
}

TEST_F(TexFontTest, CentredShadowedTextDrawsItsShadowFirst) {
  TexFont_Init();
  const uint32_t colour = 0x80C0FF40u;
  TexFont_SetState(13, 1.5f, 1.25f, colour, kTexFontShadow | kTexFontCentre | kTexFontMiddle);
  tFont* font = TexFont_GetFont(13);
  float w = 0, h = 0;
  TexFont_GetExtents("Centre", nullptr, nullptr, &w, &h);
  ASSERT_GT(w, 0.0f);
  // Where the font lays the text at the aligned place.
  tFontMesh* expected = FONT_createmesh(font, 400 - w * 0.5f, 300 - h * 0.5f, "Centre");
  const tDriverVertex first = expected->vertices[0];
  FONT_freemesh(expected);

  struct Mode {
    int32_t immediate;
    uint32_t shadowColour;
  };
  for (const Mode& m : {Mode{1, colour & 0xFF000000u}, Mode{0, 0xFF000008u}}) {
    driver_.Clear();
    TexFont_DrawText("Centre", 400, 300, m.immediate);
    if (!m.immediate) {
      EXPECT_TRUE(driver_.drawn.empty());
      EXPECT_EQ(TexFont_FlushQueued(), 2);
    }
    ASSERT_EQ(driver_.drawn.size(), 2u) << m.immediate;
    const tDriverVertex& shadow = driver_.drawn[0].v[0];
    const tDriverVertex& text = driver_.drawn[1].v[0];
    EXPECT_FLOAT_EQ(text.x, first.x);
    EXPECT_FLOAT_EQ(text.y, first.y);
    EXPECT_FLOAT_EQ(shadow.x, first.x + 1);
    EXPECT_FLOAT_EQ(shadow.y, first.y + 1);
    EXPECT_EQ(shadow.colour, m.shadowColour);
    EXPECT_EQ(text.colour, colour);
  }
  EXPECT_EQ(TexFont_FlushQueued(), 0);
  // The slant flag slants the measure as the draw.
  TexFont_SetFlags(kTexFontSlant);
  TexFont_MeasureText("Centre", 2);
  EXPECT_FLOAT_EQ(FONT_getstatef(font, kFontSlant), 0.33f);
}

TEST_F(TexFontTest, AFullQueueDropsTextsAndAShadowedTextMayLoseItsFace) {
  TexFont_Init();
  TexFont_SetState(13, 1, 1, 0xFFFFFFFFu, 0);
  for (int i = 0; i < 511; ++i) TexFont_DrawText("x", 1, 1, 0);
  TexFont_SetFlags(kTexFontShadow);
  TexFont_DrawText("y", 1, 1, 0);
  TexFont_DrawText("z", 1, 1, 0);
  driver_.Clear();
  EXPECT_EQ(TexFont_FlushQueued(), 512);
  ASSERT_EQ(driver_.drawn.size(), 512u);
  EXPECT_EQ(driver_.drawn.back().v[0].colour, 0xFF000008u);
}

TEST_F(TexFontTest, ExtentsOfAnEmptyTextWriteOnlyItsSize) {
  TexFont_Init();
  TexFont_SetState(13, 1, 1, 0xFFFFFFFFu, 0);
  float x = 7, y = 8, w = 9, h = 10;
  TexFont_GetExtents("", &x, &y, &w, &h);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 8.0f);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
  TexFont_GetExtents("Wide", &x, &y, &w, &h);
  EXPECT_GT(w, 0.0f);
  EXPECT_EQ(TexFont_MeasureText("Wide", 2), w);
  EXPECT_EQ(TexFont_MeasureText("Wide", 3), h);
}

TEST_F(TexFontTest, ReleasedTexturesComeBackWithoutReadingTheFile) {
  TexFont_Init();
  Draw_ReleaseAllTextures();
  for (int n = 0; n < kTexFontCount; ++n) EXPECT_FALSE(TexFont_GetFont(n)->texture) << n;
  fs::remove(fonts_.File(13));
  TexFont_SetState(13, 1, 1, 0xFFFFFFFFu, 0);
  ASSERT_TRUE(TexFont_GetFont(13));
  EXPECT_TRUE(TexFont_GetFont(13)->texture);
  EXPECT_FALSE(TexFont_GetFont(14)->texture);
  driver_.Clear();
  TexFont_DrawText("Back", 5, 5, 1);
  EXPECT_EQ(driver_.drawn.size(), 1u);
}

// ------------------------------------------------------------------ dynamic texture tiles

// A 32-bit picture from ARGB words, or an opaque gradient.
uint8_t* Picture(int width, int height, const std::vector<uint32_t>& argb = {}) {
  uint8_t* shape = SHAPE_alloc(width, height, 32, 0);
  const int row = SHAPE_rowbytes(shape);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = argb.empty() ? 0xFF000000u | static_cast<uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8)
                                      : argb[static_cast<size_t>(y) * width + x];
      for (int k = 0; k < 4; ++k) shape[16 + y * row + 4 * x + k] = static_cast<uint8_t>(c >> (8 * k));
    }
  return shape;
}

struct TileShape {
  int x, y, visibleWidth, visibleHeight, side;
  bool operator==(const TileShape&) const = default;
};
std::vector<TileShape> Tiles(const DynTex_tSet* set) {
  std::vector<TileShape> out;
  for (const DynTex_tTile* t = set->tiles; t; t = t->next) {
    EXPECT_EQ(t->tileWidth, t->tileHeight);
    out.push_back({t->x, t->y, t->visibleWidth, t->visibleHeight, t->tileWidth});
  }
  std::sort(out.begin(), out.end(), [](const TileShape& a, const TileShape& b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
  });
  return out;
}

class DynTexTest : public OzsFontTest {
 protected:
  void UploadAll(const DynTex_tSet* set) {
    Draw_BeginScene();
    for (const DynTex_tTile* t = set->tiles; t; t = t->next) DTEX_settexture(t->texture);
  }
};

TEST_F(DynTexTest, LargePictureSplitsItsNarrowColumnIntoHalfTiles) {
  uint8_t* picture = Picture(640, 480);
  DynTex_tSet* set = DynTex_Create(picture, 256, 32);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->width, 640);
  EXPECT_EQ(set->height, 480);
  const std::vector<TileShape> want = {
      {0, 0, 256, 256, 256},   {256, 0, 256, 256, 256},   {512, 0, 128, 128, 128},   {512, 128, 128, 128, 128},
      {0, 256, 256, 224, 256}, {256, 256, 256, 224, 256}, {512, 256, 128, 128, 128}, {512, 384, 128, 96, 128}};
  EXPECT_EQ(Tiles(set), want);
  DynTex_Free(&set);
  EXPECT_EQ(set, nullptr);
  // No larger than half a tile in one direction: half tiles from the start.
  set = DynTex_Create(picture, 1024, 32);
  EXPECT_EQ(Tiles(set).front().side, 512);
  DynTex_Free(&set);
  MEM_free(picture);
  uint8_t* narrow = Picture(100, 300);
  set = DynTex_Create(narrow, 256, 32);
  // The last band (44 rows) is no larger than half a tile: tiled again at 64.
  const std::vector<TileShape> columns = {
      {0, 0, 100, 128, 128}, {0, 128, 100, 128, 128}, {0, 256, 64, 44, 64}, {64, 256, 36, 44, 64}};
  EXPECT_EQ(Tiles(set), columns);
  DynTex_Free(&set);
  MEM_free(narrow);
}

TEST_F(DynTexTest, PartialTilesRepeatTheLastColumnAndRowAndOpaquePicturesTakeOneFiveFiveFive) {
  // 5 x 3, every pixel its own colour; 24-bit pixels have no alpha: 1-5-5-5 tiles.
  std::vector<uint32_t> argb(15);
  for (int i = 0; i < 15; ++i) argb[i] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(i * 8);
  uint8_t* picture = Picture(5, 3, argb);
  uint8_t* rgb = Texture_ShapeToType(picture, SHAPE_typeforbpp(24));
  ASSERT_TRUE(rgb);
  DynTex_tSet* set = DynTex_Create(rgb, 8, 8);
  ASSERT_TRUE(set);
  UploadAll(set);
  ASSERT_EQ(driver_.uploads.size(), 1u);
  const std::vector<uint8_t>& tile = driver_.uploads.begin()->second;
  ASSERT_EQ(tile.size(), 8u * 8u * 2u);
  auto at = [&](int x, int y) { return static_cast<uint16_t>(tile[2 * (y * 8 + x)] | tile[2 * (y * 8 + x) + 1] << 8); };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sx = std::min(x, 4), sy = std::min(y, 2);
      EXPECT_EQ(at(x, y), at(sx, sy)) << x << "," << y;
      EXPECT_TRUE(at(x, y) & 0x8000);
    }
  EXPECT_NE(at(0, 0), at(4, 2));
  DynTex_Free(&set);
  MEM_free(rgb);
  MEM_free(picture);
}

TEST_F(DynTexTest, EightEightEightEightPicturesTakeFourFourFourFourTheConvertersWay) {
  // 13 wide: eight pixels a step and a tail of five.
  std::vector<uint32_t> argb(13 * 2);
  uint32_t x = 99;
  for (uint32_t& c : argb) c = (x = x * 1664525u + 1013904223u);
  uint8_t* picture = Picture(13, 2, argb);
  DynTex_tSet* set = DynTex_Create(picture, 16, 16);
  ASSERT_TRUE(set);
  UploadAll(set);
  const std::vector<uint8_t>& tile = UploadOf(set->tiles->texture);
  ASSERT_EQ(tile.size(), 16u * 16u * 2u);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 13; ++i) {
      const size_t at = 2 * (static_cast<size_t>(y) * 16 + i);
      EXPECT_EQ(tile[at] | tile[at + 1] << 8, pixel::To4444(argb[static_cast<size_t>(y) * 13 + i])) << i << "," << y;
    }
  DynTex_Free(&set);
  MEM_free(picture);
}

TEST_F(DynTexTest, SquareTexturesTakeAPowerOfTwoSideInsideTheDriversLimits) {
  driver_.info.minTextureWidth = driver_.info.minTextureHeight = 8;
  driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
  std::vector<uint32_t> argb(100 * 40, 0xFF336699u);
  for (int i = 0; i < 100; ++i) argb[i] = 0x00336699u;  // a clear first row, which every size samples
  uint8_t* picture = Picture(100, 40, argb);
  uint8_t* opaque = Texture_ShapeToType(picture, SHAPE_typeforbpp(24));
  struct Case {
    uint8_t* shape;
    int32_t size, maximum, wanted;
    int32_t side, format, transparent;
  } cases[] = {
      {picture, 0, 256, 0, 128, kTexArgb4444, 1},    // 100 -> 128, alpha kept at 4-4-4-4
      {opaque, 0, 256, 0, 128, kTexArgb1555, 0},     // no alpha: 1-5-5-5, every pixel opaque
      {picture, 0, 40, 0, 64, kTexArgb4444, 1},      // at most 40 -> 64
      {picture, 0, 16, 0, 32, kTexArgb4444, 1},      // 32 at the least
      {picture, 1000, 0, 0, 256, kTexArgb4444, 1},   // the driver's largest
      {picture, 0, 256, 0x7E, 128, kTexArgb1555, 1}, // the wanted 1-5-5-5: the row stays clear
  };
  for (const Case& c : cases) {
    driver_.Clear();
    int32_t transparent = -1;
    tDtexTexture* t = DynTex_CreateSquareTexture(c.shape, &transparent, c.size, c.maximum, c.wanted);
    ASSERT_TRUE(t) << c.side;
    int32_t kind = 0;
    EXPECT_EQ(transparent, c.transparent) << c.side;
    Draw_BeginScene();
    const std::vector<uint8_t>& bytes = UploadOf(t);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(c.side) * c.side * 2) << c.side;
    EXPECT_EQ(DTEX_getformat(t, &kind), c.format) << c.side;
    Draw_DestroyTexture(t);
  }
  EXPECT_EQ(DynTex_CreateSquareTexture(nullptr, nullptr, 0, 256, 0), nullptr);
  MEM_free(opaque);
  MEM_free(picture);
}

TEST_F(DynTexTest, TransparentColoursDrawNothingAndTilesGetTheHalfTexelInset) {
  uint8_t* picture = Picture(64, 64);
  DynTex_tSet* set = DynTex_Create(picture, 64, 32);
  driver_.Clear();
  DynTex_DrawRect(set, 10, 20, 128, 128, 1, 0.5f, 0x00FFFFFFu);
  tDriverVertex corners[4] = {{10, 20, 0, 1, 0x00FFFFFFu, 0, 0, 0},
                              {100, 20, 0, 1, 0x00000000u, 0, 0, 0},
                              {100, 90, 0, 1, 0x00FF0000u, 0, 0, 0},
                              {10, 90, 0, 1, 0x0000FF00u, 0, 0, 0}};
  DynTex_DrawQuad(set, corners);
  const float start[2] = {0, 0}, end[2] = {2, 2};
  DynTex_DrawTexture(set, 0, 0, 10, 10, 1, 0, 0x00FFFFFFu, start, end);
  EXPECT_TRUE(driver_.drawn.empty());
  // One corner's alpha is enough: every vertex takes the corners' colours OR-ed.
  corners[2].colour = 0x01000000u;
  DynTex_DrawQuad(set, corners);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  for (const tDriverVertex& v : driver_.drawn[0].v) EXPECT_EQ(v.colour, 0x01FFFFFFu);
  driver_.Clear();
  DynTex_DrawRect(set, 10, 20, 128, 128, 1, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  float minU = 9, maxU = -9;
  for (const tDriverVertex& v : driver_.drawn[0].v) minU = std::min(minU, v.u), maxU = std::max(maxU, v.u);
  EXPECT_FLOAT_EQ(minU, 0.5f / 64);
  EXPECT_FLOAT_EQ(maxU, 1 + 0.5f / 64);
  // A picture of another size is not copied in; a null picture makes no set.
  uint8_t* other = Picture(32, 64);
  EXPECT_EQ(DynTex_Update(set, other), nullptr);
  EXPECT_EQ(DynTex_Update(set, picture), set);
  EXPECT_EQ(DynTex_Create(nullptr, 256, 32), nullptr);
  DynTex_Free(&set);
  MEM_free(other);
  MEM_free(picture);
}

// The picture ImageMagick makes (BGRA bytes), and its crops.
std::vector<uint8_t> Magick(const std::string& arguments, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  FILE* p = ::popen(("convert " + arguments + " 2>/dev/null").c_str(), "r");
  if (!p) return {};
  const size_t got = std::fread(out.data(), 1, bytes, p);
  ::pclose(p);
  if (got != bytes) return {};
  return out;
}
const char* const kPlasma = "-size 640x480 -seed 45 plasma:fractal";

TEST_F(DynTexTest, EveryTileHoldsItsImageMagickCrop) {
  const std::vector<uint8_t> whole = Magick(std::string(kPlasma) + " -depth 8 bgra:-", 640 * 480 * 4);
  ASSERT_FALSE(whole.empty()) << "ImageMagick's convert is needed";
  std::vector<uint32_t> argb(640 * 480);
  std::memcpy(argb.data(), whole.data(), whole.size());
  uint8_t* picture = Picture(640, 480, argb);
  DynTex_tSet* set = DynTex_Create(picture, 256, 32);
  ASSERT_TRUE(set);
  UploadAll(set);
  int checked = 0;
  for (const DynTex_tTile* t = set->tiles; t; t = t->next, ++checked) {
    char crop[160];
    std::snprintf(crop, sizeof crop, "%s -crop %dx%d+%d+%d -depth 8 bgra:-", kPlasma, t->visibleWidth,
                  t->visibleHeight, t->x, t->y);
    const std::vector<uint8_t> part = Magick(crop, static_cast<size_t>(t->visibleWidth) * t->visibleHeight * 4);
    ASSERT_FALSE(part.empty());
    const std::vector<uint8_t>& tile = UploadOf(t->texture);
    ASSERT_EQ(tile.size(), static_cast<size_t>(t->tileWidth) * t->tileHeight * 2);
    for (int y = 0; y < t->visibleHeight; ++y)
      for (int x = 0; x < t->visibleWidth; ++x) {
        const uint8_t* want = &part[(static_cast<size_t>(y) * t->visibleWidth + x) * 4];
        const size_t at = 2 * (static_cast<size_t>(y) * t->tileWidth + x);
        const uint16_t got = static_cast<uint16_t>(tile[at] | tile[at + 1] << 8);
        // 4-4-4-4: each nibble the 8-bit channel's top four bits (or its rounding).
        const int channels[4] = {got & 15, (got >> 4) & 15, (got >> 8) & 15, got >> 12};
        for (int c = 0; c < 4; ++c)
          ASSERT_LE(std::abs(channels[c] * 17 - want[c]), 17)
              << "tile at " << t->x << "," << t->y << " pixel " << x << "," << y << " channel " << c;
      }
  }
  EXPECT_EQ(checked, 8);
  DynTex_Free(&set);
  MEM_free(picture);
}

// ------------------------------------------------------------------ through the software driver


class SoftText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start("softz.so", 32, softgfx::QuietLog, 640, 480));
    gScreenRect = {0, 0, 640, 480};
    CLIP_setviewport(0, 0, 640, 480, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 640, 480, 10.0f, 1.0f / 600.0f);
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    DTEX_enable();
    Draw_CreateLock();
    TexFont_InstallDriver();
    TexFont_Init();
    PELTRO_window(2);
    Draw_SetRenderState(kStateClearColour, 0xFF203040);
    PELTRO_clearwindow();
    Draw_SetFlatStates();
    // Texts and pictures blend over what is drawn by their alpha (the normal blend), as the HUD
    // and the front end draw them.
    Draw_SetRenderState(kStateBlend, 0);
  }
  void TearDown() override {
    TexFont_Shutdown();
    FONT_setdriver(nullptr);
    Draw_SetRenderState(kStateTexture, 0);
    DTEX_clear();
    Draw_DestroyLock();
    REAL_shutdowngraphics();
    PELTRO_loaddriver(nullptr);
    PELTRO_setlog(nullptr);
  }
  void ExpectPicture(const char* name) {
    std::vector<uint32_t> frame(640 * 480);
    ASSERT_EQ(PELTRO_readrect(0, 0, 640, 480, frame.data(), 640 * 4), 1);
    PELTRO_window(0);
    refimage::ExpectMatches(testsupport::SourceDir() + "/tests/render/ref/" + name, frame, 640, 480);
  }
  Fonts fonts_;
};

TEST_F(SoftText, LoadingFrameTextAndQueuedShadowedTexts) {
  // The loading frame's own text (no track camera title, no caption yet) at (5, 60), scale 0.6.
  TexFont_SetState(6, 0.6f, 0.6f, 0xFFFFFFFFu, 0);
  TexFont_DrawText("Loading Demo Track", 5, 60, 1);
  // The camera title and the caption as the loading frame places them, right-aligned.
  TexFont_SetState(6, 1, 1, 0xFFFFFFFFu, kTexFontRight);
  TexFont_DrawText("Grandstand", 600, 410, 1);
  TexFont_DrawText("Please wait", 600, 445, 1);
  TexFont_ResetState();
  // Queued texts with shadows, centred, in several fonts and colours.
  const struct {
    int font;
    uint32_t colour;
    int32_t flags;
    const char* text;
  } texts[] = {{21, 0xFFFFD040u, kTexFontShadow | kTexFontCentre, "Race Start"},
               {19, 0xFF80FF80u, kTexFontShadow | kTexFontCentre | kTexFontMiddle, "Lap 2 / 3"},
               {25, 0xC0FFFFFFu, kTexFontShadow | kTexFontSlant, "Best 1:23.45"},
               {0, 0xFFFF6060u, kTexFontShadow, "Macaro"}};
  float y = 140;
  for (const auto& t : texts) {
    TexFont_SetState(t.font, 1, 1, t.colour, t.flags);
    TexFont_DrawText(t.text, 320, y, 0);
    y += 50;
  }
  EXPECT_EQ(TexFont_FlushQueued(), 8);
  ExpectPicture("texts_640x480.png");
}

// ImageMagick's plasma as ARGB words, its picture and its tiles (256, at least 32); the set is
// null when ImageMagick gave nothing.
// A texel laid in the normal blend over the page's pixel (the fixtures' clear colour).
uint32_t Over(uint32_t s, uint32_t d = 0xFF203040u) {
  const uint32_t a = s >> 24;
  uint32_t out = 0;
  for (int shift : {0, 8, 16, 24})
    out |= (((s >> shift & 0xFF) * a + (d >> shift & 0xFF) * (255 - a) + 127) / 255) << shift;
  return out;
}

struct TiledPlasma {
  std::vector<uint32_t> argb;
  uint8_t* picture = nullptr;
  DynTex_tSet* set = nullptr;
  TiledPlasma() {
    const std::vector<uint8_t> whole = Magick(std::string(kPlasma) + " -depth 8 bgra:-", 640 * 480 * 4);
    if (whole.empty()) return;
    argb.resize(640 * 480);
    std::memcpy(argb.data(), whole.data(), whole.size());
    picture = Picture(640, 480, argb);
    set = DynTex_Create(picture, 256, 32);
  }
  ~TiledPlasma() {
    DynTex_Free(&set);
    if (picture) MEM_free(picture);
  }
};

TEST_F(SoftText, TiledPictureFillsTheScreen) {
  TiledPlasma plasma;
  DynTex_tSet* set = plasma.set;
  ASSERT_TRUE(set);
  DynTex_DrawRect(set, 0, 0, 640, 480, 1, 0.5f, 0xFFFFFFFFu);
  ExpectPicture("tiles_640x480.png");
}

// Drawn texel for pixel, a tiled picture shows each of its pixels once, where it lies: no texel
// pulled from a neighbour inside a tile, no seam where tiles meet, the partial tiles' repeated
// borders out of sight. Each pixel is the picture's pixel in 4-4-4-4 (each channel's top four
// bits), widened again, laid over the page by its alpha.
TEST_F(SoftText, TilesShowEveryPicturePixelWhereItLies) {
  TiledPlasma plasma;
  ASSERT_TRUE(plasma.set);
  const std::vector<uint32_t>& argb = plasma.argb;
  Draw_SetRenderState(kStateBlend, 0);  // the normal blend: each texel laid over the page by its alpha
  DynTex_DrawRect(plasma.set, 0, 0, 640, 480, 1, 0.5f, 0xFFFFFFFFu);
  std::vector<uint32_t> frame(640 * 480);
  ASSERT_EQ(PELTRO_readrect(0, 0, 640, 480, frame.data(), 640 * 4), 1);
  PELTRO_window(0);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + x;
      uint32_t want = 0;
      for (int shift : {0, 8, 16, 24}) want |= ((argb[i] >> shift & 0xFF) >> 4) * 17u << shift;
      want = Over(want);
      if (frame[i] != want && !wrong++)
        ADD_FAILURE() << "first at " << x << "," << y << std::hex << ": " << frame[i] << " against " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// A picture drawn several times its size keeps its own edges: the half-texel inset takes the
// last pixels of each tile past its last texel, where a wrapping sampler showed the tile's
// opposite edge (a licence plate's text column along its right edge, its top band along the
// bottom). A 64 x 32 picture of 32-texel tiles, red along each tile's first column and the top
// row, blue elsewhere, drawn 3.75 times its size as a rectangle and as a quad.
TEST_F(SoftText, AMagnifiedPictureShowsItsOwnEdgesNotTheTilesOpposite) {
  std::vector<uint32_t> argb(64 * 32, 0xFF0000FFu);
  for (int y = 0; y < 32; ++y) argb[y * 64] = argb[y * 64 + 32] = 0xFFFF0000u;
  for (int x = 0; x < 64; ++x) argb[x] = 0xFFFF0000u;
  uint8_t* picture = Picture(64, 32, argb);
  ASSERT_TRUE(picture);
  DynTex_tSet* set = DynTex_Create(picture, 256, 32);
  ASSERT_TRUE(set);
  Draw_SetRenderState(kStateBlend, 0);
  const tDriverVertex corners[4] = {{300, 200, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                    {540, 200, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                    {540, 320, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                    {300, 320, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  DynTex_DrawRect(set, 20, 40, 240, 120, 1, 0.5f, 0xFFFFFFFFu);
  DynTex_DrawQuad(set, corners);
  EXPECT_EQ(PELTRO_getstate(kStateTextureClamp), 0) << "the sampler's addressing is given back";
  std::vector<uint32_t> frame(640 * 480);
  ASSERT_EQ(PELTRO_readrect(0, 0, 640, 480, frame.data(), 640 * 4), 1);
  PELTRO_window(0);
  const auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 640 + x] & 0xFFFFFFu; };
  for (int left : {20, 300}) {
    const int top = left == 20 ? 40 : 200;
    SCOPED_TRACE(left == 20 ? "rectangle" : "quad");
    EXPECT_EQ(at(left, top + 60), 0xFF0000u) << "the picture's first column";
    for (int y : {top + 10, top + 60, top + 119}) {
      EXPECT_EQ(at(left + 239, y), 0x0000FFu) << "right edge, row " << y - top;
      EXPECT_EQ(at(left + 119, y), 0x0000FFu) << "the first tile's right edge, row " << y - top;
    }
    for (int x : {left + 10, left + 200}) EXPECT_EQ(at(x, top + 119), 0x0000FFu) << "bottom edge, column " << x - left;
  }
  DynTex_Free(&set);
  MEM_free(picture);
}

// At scale 1 every glyph shows its sheet texels one for one on whole pixels: the half-pixel
// offsets the slots take on the Direct3D family meet the driver's pixel rule, so no glyph takes a
// column or row of its neighbour in the sheet, and none loses its own.
TEST_F(SoftText, GlyphsShowTheirSheetTexelsOneForOne) {
  Draw_SetRenderState(kStateBlend, 0);  // each texel as it is, zero levels too: the quad's cover shows
  for (int slot : {0, 6, 13, 21}) {
    tFont* font = TexFont_GetFont(slot);
    ASSERT_TRUE(font) << slot;
    const tShapeView sheet{font->sheet};
    ASSERT_EQ(sheet.type(), 0x7A) << "slot " << slot << ": a sheet of 4-bit levels";
    const int rowBytes = SHAPE_rowbytes(font->sheet);
    uint32_t table[16];
    FONT_colourtable(font, table);
    FONT_setstatef(font, kFontScaleX, 1);
    FONT_setstatef(font, kFontScaleY, 1);
    FONT_setstate(font, kFontVertexColours, 0xFFFFFFFFu);
    const char* const text = "wrapped centred AVW 0123 {q} lm";
    for (const char* c = text; *c; ++c) {
      if (*c == ' ') continue;
      const char one[2] = {*c, 0};
      PELTRO_window(2);
      PELTRO_clearwindow();
      tFontMesh* mesh = FONT_createmesh(font, 20, 100, one);
      ASSERT_TRUE(mesh);
      ASSERT_EQ(mesh->vertexCount, 4) << one;
      const tDriverVertex* q = mesh->vertices;
      const float left = q[0].x + 0.5f, top = q[0].y + 0.5f;  // the first whole pixel
      ASSERT_EQ(left, std::floor(left)) << one;
      ASSERT_EQ(top, std::floor(top)) << one;
      const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
      const int u0 = static_cast<int>(q[0].u), v0 = static_cast<int>(q[0].v);
      const int w = static_cast<int>(q[1].u) - u0, h = static_cast<int>(q[2].v) - v0;
      ASSERT_EQ(FONT_drawmesh(mesh), 1);
      FONT_freemesh(mesh);
      std::vector<uint32_t> frame(640 * 480);
      ASSERT_EQ(PELTRO_readrect(0, 0, 640, 480, frame.data(), 640 * 4), 1);
      PELTRO_window(0);
      int wrong = 0;
      // The glyph's box and a pixel around it, which stays the background.
      for (int y = y0 - 1; y <= y0 + h; ++y)
        for (int x = x0 - 1; x <= x0 + w; ++x) {
          uint32_t want = 0xFF203040u;
          if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
            const int u = u0 + x - x0, v = v0 + y - y0;
            const uint8_t pair = sheet.pixels()[static_cast<size_t>(v) * rowBytes + u / 2];
            want = Over(table[u % 2 ? pair & 15 : pair >> 4]);  // the left pixel in the high nibble
          }
          const uint32_t got = frame[static_cast<size_t>(y) * 640 + x];
          if (got != want && !wrong++)
            ADD_FAILURE() << "slot " << slot << " '" << one << "' at " << x - x0 << "," << y - y0 << std::hex
                          << ": " << got << " against " << want;
        }
      EXPECT_EQ(wrong, 0) << "slot " << slot << " '" << one << "'";
    }
  }
}

}  // namespace
