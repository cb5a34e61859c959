// Game textures: the square sizes, the format choice, every converter, the records the creation
// fills (flags, ids), the effects shape file, the BMP saving and the paint tint.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "imagelib/outside.h"
#include "mesh/mrcstate.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/render_env.h"
#include "render/texture.h"
#include "host/registry.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// A shape in memory: the header, the pixels, and a comment attachment when given.
std::vector<uint8_t> MakeShape(int type, int w, int h, const std::vector<uint8_t>& pixels,
                               const char* comment = nullptr) {
  std::vector<uint8_t> s(16);
  SHAPE_setheader(s.data(), type, w, h);
  s.insert(s.end(), pixels.begin(), pixels.end());
  while (s.size() % 4) s.push_back(0);
  if (comment) {
    tShapeView{s.data()}.setNext(static_cast<uint32_t>(s.size()));
    const size_t at = s.size();
    s.resize(at + 8);
    s[at] = kAttachComment;
    s.insert(s.end(), comment, comment + std::strlen(comment) + 1);
  }
  s.resize(s.size() + 16);
  return s;
}

std::vector<uint8_t> Words16(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> out;
  for (uint16_t w : v) out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
  return out;
}
std::vector<uint8_t> Words32(const std::vector<uint32_t>& v) {
  std::vector<uint8_t> out;
  for (uint32_t w : v)
    out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                           static_cast<uint8_t>(w >> 24)});
  return out;
}

uint32_t Get(const std::vector<uint8_t>& shape, int index, int bytes = 2) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(shape[16 + index * bytes + i]) << (8 * i);
  return v;
}

class Textures : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
    driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
    for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
    gTextureIdCounter = 0;
    gTexturePalette = palette_;
    std::memset(palette_, 0, sizeof palette_);
  }
  void TearDown() override {
    gTexturePalette = zero_;
    rendertest::Test::TearDown();
  }
  uint8_t palette_[256][4];
  uint8_t zero_[256][4] = {};
};

TEST_F(Textures, SquareSidesFollowTheSourceAndTheDriverLimits) {
  EXPECT_EQ(Texture_SquareSide(256, 64), 64);
  EXPECT_EQ(Texture_SquareSide(20, 64), 16);
  EXPECT_EQ(Texture_SquareSide(20, 512), 16);
  EXPECT_EQ(Texture_SquareSide(300, 512), 256);
  driver_.info.minTextureWidth = 32;
  EXPECT_EQ(Texture_SquareSide(20, 64), 32);
  // The converted picture takes that side.
  std::vector<uint8_t> src = MakeShape(120, 20, 20, Words16(std::vector<uint16_t>(400, 0x1234)));
  std::vector<uint8_t> dst(static_cast<size_t>(Texture_ConvertBytes(src.data(), 64)));
  int32_t t = 0, format = 0;
  Texture_Convert(dst.data(), src.data(), &t, 64, &format);
  EXPECT_EQ(tShapeView{dst.data()}.width(), 32);
  EXPECT_EQ(tShapeView{dst.data()}.height(), 32);
  EXPECT_EQ(Get(dst, 31 * 32 + 31), 0x1234);
}

TEST_F(Textures, FormatChoiceFollowsTransparencyAndTheDriver) {
  const int32_t opaque = kTransOpaque, keyed = kTransKeyed;
  EXPECT_EQ(Texture_ChooseFormat(120, opaque, 0), 4);
  EXPECT_EQ(Texture_ChooseFormat(120, keyed, 0), 3);
  driver_.formats[3] = 1 | 4;  // not for transparent pictures
  EXPECT_EQ(Texture_ChooseFormat(120, keyed, 0), 7);
  EXPECT_EQ(Texture_ChooseFormat(120, keyed, 3), 7);  // the asked format is refused too
  driver_.formats[7] = 0;
  EXPECT_EQ(Texture_ChooseFormat(120, keyed, 0), 6);
  EXPECT_EQ(Texture_ChooseFormat(120, kTransAlpha, 0), 6);
  EXPECT_EQ(Texture_ChooseFormat(120, opaque, 5), 4);  // not a format asked for here
  EXPECT_EQ(Texture_ChooseFormat(120, opaque, 7), 4);  // not offered
  EXPECT_EQ(Texture_ChooseFormat(109, opaque, 0), 7);  // 4-4-4-4 sources stay
  EXPECT_EQ(Texture_ChooseFormat(2, opaque, 0), 4);
  driver_.formats[2] = 1;
  EXPECT_EQ(Texture_ChooseFormat(2, opaque, 0), 2);
  for (int f = 0; f < 18; ++f) driver_.formats[f] = 0;
  EXPECT_EQ(Texture_ChooseFormat(120, opaque, 0), 0);
  driver_.formats[6] = 4;  // flagged, not available: the last resort still takes it
  EXPECT_EQ(Texture_ChooseFormat(120, opaque, 0), 6);
}

// One pixel of each source class through each member.
struct Row {
  const char* name;
  int type;
  uint32_t source;
  int format;
  uint32_t expected;
  int transparent;
};

const Row kRows[] = {
    {"4 to 1555", 122, 0x70, 3, 0x8000 + (14 << 10) + (14 << 5) + 14, 0},
    {"4 to 1555 zero", 122, 0x00, 3, 0, 1},
    {"4 to 565", 122, 0x70, 4, (14 << 11) | (28 << 5) | 14, 0},
    {"4 to 4444", 122, 0x70, 7, (7 << 12) + 0xFFF, 1},
    {"4 to 8888", 122, 0x70, 6, ((17u * 7) << 24) + 0xFFFFFF, 1},
    {"8 to 1555", 2, 1, 3, (1 << 15) | (0x90 >> 3) << 10 | (0x60 >> 3) << 5 | (0x30 >> 3), 0},
    {"8 to 565", 2, 1, 4, (0x90 >> 3) << 11 | (0x60 >> 2) << 5 | (0x30 >> 3), 0},
    {"8 to 4444", 2, 1, 7, 0xF963, 0},
    {"8 to 4444 key", 2, 255, 7, 0, 1},
    {"8 to 8888", 2, 1, 6, 0xFF906030u, 0},
    {"8 to 8888 key", 2, 255, 6, 0, 1},
    {"1555 to 1555", 126, 0x7FFF, 3, 0x7FFF, 1},
    {"1555 to 565", 126, 0xFC1F, 4, 0xF81F, 0},
    {"1555 to 565 key", 126, 0x83E0, 4, 0, 1},
    {"1555 to 4444", 126, 0xFC1F, 7, 0xFF0F, 0},
    {"1555 to 8888", 126, 0xFC1F, 6, 0xFFF800F8u, 0},
    {"565 to 1555", 120, 0xF81F, 3, 0xFC1F, 0},
    {"565 to 1555 key", 120, 0x07C0, 3, 0, 1},
    {"565 to 565", 120, 0x07E0, 4, 0x07E0, 0},
    {"565 to 4444", 120, 0xF81F, 7, 0xFF0F, 0},
    {"565 to 8888", 120, 0xF81F, 6, 0xFFF900F8u, 0},
    {"565 to 8888 even red", 120, 0x7000, 6, 0xFF700000u, 0},
    {"8888 to 1555", 125, 0xFF804020u, 3, 0x8000 | 16 << 10 | 8 << 5 | 4, 0},
    {"8888 to 1555 thin", 125, 0x7F804020u, 3, 0, 1},
    {"8888 to 1555 key", 125, 0xFF00F800u, 3, 0, 1},
    {"8888 to 565", 125, 0x80FF8040u, 4, ((0xFFu * 0x80) >> 11) << 11 | ((0x80u * 0x80) >> 10) << 5 | ((0x40u * 0x80) >> 11), 0},
    {"8888 to 4444", 125, 0xF0804020u, 7, 0xF842, 0},
    {"8888 to 4444 thin", 125, 0x10804020u, 7, 0x1842, 1},
    {"8888 to 8888", 125, 0x12345678u, 6, 0x12345678u, 1},
    {"4444 to 4444", 109, 0x0FFF, 7, 0x0FFF, 1},
};

TEST_F(Textures, EveryConverterRow) {
  palette_[1][0] = 0x30;  // blue
  palette_[1][1] = 0x60;
  palette_[1][2] = 0x90;
  palette_[1][3] = 0xFF;
  for (const Row& r : kRows) {
    const int bits = SHAPE_typebits(r.type);
    std::vector<uint8_t> px;
    if (bits == 4) px = {static_cast<uint8_t>(r.source), static_cast<uint8_t>(r.source)};
    else if (bits == 8) px = {static_cast<uint8_t>(r.source), static_cast<uint8_t>(r.source)};
    else if (bits == 16) px = Words16({static_cast<uint16_t>(r.source), static_cast<uint16_t>(r.source)});
    else px = Words32({r.source, r.source});
    // Two rows of one pixel, so that a 4-bit row's low nibble is never read.
    std::vector<uint8_t> src = MakeShape(r.type, 1, 2, px);
    std::vector<uint8_t> dst(static_cast<size_t>(Texture_ConvertBytes(src.data(), 0)), 0xEE);
    int32_t t = -1, format = r.format;
    Texture_Convert(dst.data(), src.data(), &t, 0, &format);
    EXPECT_EQ(format, r.format) << r.name;
    EXPECT_EQ(Get(dst, 0, r.format == 6 ? 4 : 2), r.expected) << r.name;
    EXPECT_EQ(t, r.transparent) << r.name;
  }
}

// Every 565 value through the 565 to 8888 member at equal size (in blocks, with a row tail and a
// padded, odd stride) and at a scaled size (pixel by pixel), against the member's rule.
TEST_F(Textures, Every565ValueWidensAlikeInBlocksAndPixelByPixel) {
  auto rule = [](uint16_t p) -> uint32_t {
    if (p == 0x07C0 || p == 0x07E0) return 0;
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return 0xFF000000u | r << 19 | (r & 1) << 16 | (g >> 1) << 11 | b << 3;
  };
  for (const int width : {256, 253}) {
    const int height = (65536 + width - 1) / width, stride = 2 * width + 3;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * height + 1);
    for (int i = 0; i < 65536; ++i) {
      uint8_t* at = src.data() + 1 + (i / width) * stride + 2 * (i % width);  // odd address
      at[0] = static_cast<uint8_t>(i);
      at[1] = static_cast<uint8_t>(i >> 8);
    }
    const tTextureSource s{src.data() + 1, width, height, stride};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(Texture_Convert565To8888(out.data(), width, height, s), 1);
    int wrong = 0;
    for (int i = 0; i < 65536; ++i) wrong += out[static_cast<size_t>(i)] != rule(static_cast<uint16_t>(i));
    EXPECT_EQ(wrong, 0) << width;
    // Half the width: every second pixel, sampled.
    std::vector<uint32_t> half(static_cast<size_t>(width / 2) * height);
    Texture_Convert565To8888(half.data(), width / 2, height, s);
    wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width / 2; ++x) {
        const int i = y * width + 2 * x;
        if (i < 65536) wrong += half[static_cast<size_t>(y) * (width / 2) + x] != rule(static_cast<uint16_t>(i));
      }
    EXPECT_EQ(wrong, 0) << width;
  }
  const std::vector<uint8_t> plain = Words16({0x1234, 0xF81F, 0x07A0, 0x0FE0, 0x07C1, 0, 0xFFFF, 0x8000, 0x07E1});
  std::vector<uint32_t> out(9);
  EXPECT_EQ(Texture_Convert565To8888(out.data(), 9, 1, tTextureSource{plain.data(), 9, 1, 18}), 0) << "no key colour";
}

TEST_F(Textures, AlphaFloorKeepsEveryPixelVisible) {
  std::vector<uint8_t> src = MakeShape(125, 2, 1, Words32({0x00FFFFFFu, 0xFF00F800u}));
  std::vector<uint8_t> dst(static_cast<size_t>(Texture_ConvertBytes(src.data(), 0)));
  int32_t t = 0, format = 7;
  gTextureAlphaFloor = 16;
  Texture_Convert(dst.data(), src.data(), &t, 0, &format);
  gTextureAlphaFloor = 0;
  EXPECT_EQ(Get(dst, 0) >> 12, 1u);
  EXPECT_EQ(Get(dst, 1), 0u);  // a key stays empty
}

TEST_F(Textures, RecordsTakeFlagsAndIds) {
  std::vector<uint8_t> opaque = MakeShape(120, 4, 4, Words16(std::vector<uint16_t>(16, 0x1234)));
  std::vector<uint8_t> keyed = MakeShape(120, 4, 4, Words16(std::vector<uint16_t>(16, 0x07E0)));
  std::vector<uint8_t> additive =
      MakeShape(120, 4, 4, Words16(std::vector<uint16_t>(16, 0x1234)), "glow <additive> layer");
  Texture_tTexture r{};
  Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(keyed.data()), 0, &r, 0, nullptr);
  EXPECT_EQ(r.flags, kTextureTransparent);
  EXPECT_EQ(r.id, 255);
  EXPECT_NE(r.texture, nullptr);
  EXPECT_EQ(r.width, 4);
  Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(additive.data()), 0, &r, 0, nullptr);
  EXPECT_EQ(r.flags, 0x46);
  EXPECT_EQ(r.id, 255);
  EXPECT_EQ(gTextureIdCounter, 0);
  // The id counter wraps: the 256th opaque texture takes 255 like a transparent one, the 257th 0.
  for (int i = 0; i < 257; ++i) {
    Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(opaque.data()), 0, &r, 0, nullptr);
    if (i == 255) {
      EXPECT_EQ(r.id, 255);
    }
    if (r.texture) DTEX_free(r.texture);
  }
  EXPECT_EQ(r.id, 0);
  EXPECT_EQ(r.flags, 0);
}

TEST_F(Textures, BadSourcesNeverCrash) {
  // A source type outside the classes uploads zeros, not old memory.
  std::vector<uint8_t> odd = MakeShape(0x7F, 4, 4, std::vector<uint8_t>(64, 0xAB));
  Texture_tTexture r{};
  Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(odd.data()), 0, &r, 0, nullptr);
  ASSERT_NE(r.texture, nullptr);
  Draw_BeginScene();  // uploads the managed textures
  const auto updates = driver_.Of("tupdate");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().args[1], 0);
  // A 4-bit source asked for a smaller square keeps its own size (its members do not scale),
  // in a temporary large enough for it.
  std::vector<uint8_t> big = MakeShape(122, 64, 64, std::vector<uint8_t>(32 * 64, 0x77));
  int32_t t = 0, format = 7, spare = -1;
  tDtexTexture* tex = Texture_CreateFromShapeData(big.data(), &t, &r, 16, &format, &spare, nullptr);
  EXPECT_NE(tex, nullptr);
  EXPECT_EQ(spare, 0);
  driver_.Clear();
  Draw_BeginScene();
  bool own = false;
  for (const auto& c : driver_.Of("talloc")) own |= c.args[0] == 64 && c.args[1] == 64;
  EXPECT_TRUE(own);
  // An 8-bit source stepped up past its own size reads inside it.
  palette_[5][3] = 255;
  std::vector<uint8_t> small = MakeShape(2, 3, 3, std::vector<uint8_t>(9, 5));
  format = 3;
  EXPECT_NE(Texture_CreateFromShapeData(small.data(), &t, &r, 64, &format, &spare, nullptr), nullptr);
  // A shape missing from a file leaves the record alone.
  r = {reinterpret_cast<tDtexTexture*>(1), 7, 7, 0, 9};
  EXPECT_EQ(Texture_CreateFromShape(nullptr, nullptr, 0, &r, 0, nullptr), 0);
  EXPECT_EQ(r.id, 9);
}

// A car's body texture: shape `index` of a shape file, made a square of the asked side (a smaller
// one than the shape's) in the asked driver format; a shape past the file's count makes none.
TEST_F(Textures, AFilesShapeIsMadeAtTheSizeAndFormatAsked) {
  std::vector<uint8_t> file(24 + 16 + 32 * 32 * 4, 0xC0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  std::memcpy(&file[0], "SHPI", 4);
  put32(4, static_cast<uint32_t>(file.size()));
  put32(8, 1);
  std::memcpy(&file[12], "GIMX", 4);
  std::memcpy(&file[16], "skin", 4);
  put32(20, 24);
  SHAPE_setheader(&file[24], 0x7D, 32, 32);  // 32-bit pixels, opaque
  for (int32_t format : {3, 7}) {
    SCOPED_TRACE(format);
    driver_.Clear();
    ASSERT_NE(Texture_CreateFromFileShapeAs(file.data(), 0, 16, format), nullptr);
    Draw_BeginScene();
    int made = 0;
    for (const auto& c : driver_.Of("talloc")) made += c.args[0] == 16 && c.args[1] == 16 && c.args[2] == format;
    EXPECT_EQ(made, 1);
  }
  EXPECT_EQ(Texture_CreateFromFileShapeAs(file.data(), 1, 16, 3), nullptr);
}

TEST_F(Textures, PowersOfTwoBelow) {
  const std::pair<int, int> cases[] = {{300, 256}, {256, 256}, {255, 128}, {64, 64}, {40, 32}, {16, 16}, {15, 8},
                                       {8, 8},     {7, 4},     {4, 4},     {3, 2},   {2, 2},   {1, 1},   {0, 1}};
  for (auto [m, expected] : cases) EXPECT_EQ(Texture_PowerOfTwoBelow(m, 1000), expected) << m;
  EXPECT_EQ(Texture_PowerOfTwoBelow(1000, 40), 32);
}

TEST_F(Textures, TintTableAndHsv) {
  uint8_t table[256];
  Texture_tTint neutral{0, 0, 255, 128, 128, 128};
  Texture_BuildTintTable(table, &neutral);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  Texture_tTint tint{0, 0, 200, 64, 138, 118};  // contrast up, inputs lifted, outputs lowered
  Texture_BuildTintTable(table, &tint);
  // k = 256 / (256 - 128) = 2, a = 20, b = -20; top = 180.
  EXPECT_EQ(table[0], 20);
  EXPECT_EQ(table[50], 120);
  EXPECT_EQ(table[255], 180);
  Texture_tTint flat{0, 0, 255, 192, 128, 128};  // k = (256 - 128) / 256
  Texture_BuildTintTable(table, &flat);
  EXPECT_EQ(table[255], 128);  // 127.5 rounds to even
  EXPECT_EQ(table[3], 2);      // 1.5 rounds to even
  // Contrast 0: a hard step at the input offset, dark below it and the top value above it.
  Texture_tTint step{0, 0, 200, 0, 118, 138};  // a = -20, b = 20, top 220
  Texture_BuildTintTable(table, &step);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[19], 0);
  EXPECT_EQ(table[20], 20);
  EXPECT_EQ(table[21], 220);
  EXPECT_EQ(table[255], 220);

  EXPECT_EQ(Texture_HsvToRgb(100, 200, 0), 0xFF000000u);
  EXPECT_EQ(Texture_HsvToRgb(100, 0, 90), 0xFF5A5A5Au);
  EXPECT_EQ(Texture_HsvToRgb(0, 255, 255), 0xFFFF0000u);         // red
  EXPECT_EQ(Texture_HsvToRgb(86, 255, 255) & 0xFF00u, 0xFF00u);  // sector 2: green full
  EXPECT_EQ(Texture_HsvToRgb(171, 255, 255) & 0xFFu, 0xFFu);     // sector 4: blue full

  // The picture: only the eight marked alphas change, to opaque tinted colours.
  std::vector<uint8_t> pic = MakeShape(125, 3, 1, Words32({0x14000080u, 0x15000080u, 0xC8000040u}));
  Texture_tTint tints[8] = {};
  for (auto& t : tints) t = neutral;
  tints[7] = {0, 0, 255, 128, 128, 128};
  Texture_TintPicture(pic.data(), tints);
  EXPECT_EQ(Get(pic, 0, 4), 0xFF808080u);
  EXPECT_EQ(Get(pic, 1, 4), 0x15000080u);
  EXPECT_EQ(Get(pic, 2, 4), 0xFF404040u);
}

// Two tints alike but for their top value cap the same texel differently, whichever came first.
TEST_F(Textures, TintColoursFollowTheTopValueWhicheverTintCameBefore) {
  const Texture_tTint open{0, 0, 255, 128, 128, 128}, capped{0, 0, 100, 128, 128, 128};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Texture_TintColour(200, &open), 0xFFC8C8C8u) << round;
    EXPECT_EQ(Texture_TintColour(200, &capped), 0xFF646464u) << round;
  }
  EXPECT_EQ(Texture_TintColour(200, &open), 0xFFC8C8C8u);
}

TEST_F(Textures, ResizeSquareSamplesNearest) {
  uint8_t* shape = SHAPE_alloc(4, 2, 32, 0);
  ASSERT_NE(shape, nullptr);
  shape[0] = 125;
  for (int i = 0; i < 8; ++i) std::memcpy(shape + 16 + 4 * i, &i, 4);
  Texture_ResizeSquare(&shape, 2);
  const tShapeView v{shape};
  EXPECT_EQ(v.code(), 125);
  EXPECT_EQ(v.width(), 2);
  uint32_t px[4];
  std::memcpy(px, v.pixels(), 16);
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[1], 2u);
  EXPECT_EQ(px[2], 4u);
  EXPECT_EQ(px[3], 6u);
  MEM_free(shape);
}

TEST_F(Textures, SavedBmpReadsBackThroughImageMagick) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is missing";
  std::vector<uint32_t> argb(6 * 3);
  std::mt19937 random(7);
  for (auto& p : argb) p = 0xFF000000u | (random() & 0xFFFFFFu);
  std::vector<uint8_t> shape = MakeShape(125, 6, 3, Words32(argb));
  char path[] = "/tmp/caldrevo-tex-XXXXXX.bmp";
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(Texture_SaveShapeAsBmp(shape.data(), path), 1);
  bool ok = false;
  const std::vector<uint8_t> rgba = outside::ImageMagickRgba(path, &ok);
  std::remove(path);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rgba.size(), argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    EXPECT_EQ(rgba[4 * i], (argb[i] >> 16) & 0xFF);
    EXPECT_EQ(rgba[4 * i + 1], (argb[i] >> 8) & 0xFF);
    EXPECT_EQ(rgba[4 * i + 2], argb[i] & 0xFF);
  }
  EXPECT_EQ(Texture_SaveShapeAsBmp(shape.data(), "/nonexistent-folder/x.bmp"), 0);
}

// SDL's converters as the oracle of the two packers whose rules match it: opaque pixels (SDL's
// 1-5-5-5 keeps alpha's top bit, which is 1 here) without the key colours.
TEST_F(Textures, PackersAgreeWithSdl) {
  std::mt19937 random(11);
  std::vector<uint32_t> argb(256);
  for (auto& p : argb) {
    do p = 0xFF000000u | (random() & 0xFFFFFFu);
    while (p == 0xFF00F800u || p == 0xFF00FB00u);
  }
  std::vector<uint8_t> src = MakeShape(125, 16, 16, Words32(argb));
  const tTextureSource s{src.data() + 16, 16, 16, 64};
  struct Case {
    int (*convert)(uint16_t*, int, int, const tTextureSource&);
    uint32_t sdlFormat;
  } cases[] = {{Texture_Convert8888To1555, SDL_PIXELFORMAT_ARGB1555}, {Texture_Convert8888To4444, SDL_PIXELFORMAT_ARGB4444}};
  for (const Case& c : cases) {
    std::vector<uint16_t> ours(256), sdl(256);
    c.convert(ours.data(), 16, 16, s);
    ASSERT_EQ(SDL_ConvertPixels(16, 16, SDL_PIXELFORMAT_ARGB8888, argb.data(), 64, c.sdlFormat, sdl.data(), 32), 0);
    EXPECT_EQ(ours, sdl) << SDL_GetPixelFormatName(c.sdlFormat);
  }
}

TEST_F(Textures, EffectsWithoutTheirFileStayEmpty) {
  gTextureFx.shadow.texture = reinterpret_cast<tDtexTexture*>(1);  // from a released earlier load
  // The demo folder's layout without its shape file.
  Texture_LoadEffectShapes();
  EXPECT_EQ(gTextureFx.shadow.texture, nullptr);
  EXPECT_EQ(gTextureFx.shadow.id, 0);
}

// The demo installation's effects file, through the loader and a driver that offers the usual
// formats: every texture of the list is made, at its size and format.
TEST_F(Textures, DemoEffectsLoadWhole) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  gTextureIdCounter = 200;
  EXPECT_EQ(Texture_LoadEffects(), 0);
  const tTextureEffects& fx = gTextureFx;
  std::vector<const Texture_tTexture*> all;
  for (const Texture_tTexture& r : fx.lines) all.push_back(&r);
  for (const Texture_tTexture* r : {&fx.shadow, &fx.mirror, &fx.xmas, &fx.cone, &fx.glw6, &fx.glow, &fx.pool,
                                    &fx.sunFlare, &fx.ghost})
    all.push_back(r);
  for (const auto* group : {fx.skid, fx.halo})
    for (int i = 0; i < 3; ++i) all.push_back(&group[i]);
  for (const auto* pair : {fx.dots, fx.countdown, fx.carLight, fx.cockpit, fx.zones})
    for (int i = 0; i < 2; ++i) all.push_back(&pair[i]);
  for (int i = 0; i < 5; ++i) all.push_back(&fx.cursors[i]);
  for (const Texture_tTexture* r : all) EXPECT_NE(r->texture, nullptr);
  EXPECT_EQ(fx.cursors[5].texture, nullptr);
  EXPECT_NE(gMrcState.effectTexture1, nullptr);
  EXPECT_NE(gMrcState.effectTexture2, nullptr);
  // The halos and glows carry the glow mark; the line textures are transparent.
  EXPECT_TRUE(fx.halo[1].flags & kTextureGlow);
  EXPECT_TRUE(fx.pool.flags & kTextureGlow);
  EXPECT_FALSE(fx.shadow.flags & kTextureGlow);
  EXPECT_TRUE(fx.lines[3].flags & kTextureTransparent);
  // The shadow: 64 x 64 in format 7; the ghost 8 x 8 in format 3.
  bool shadow = false, ghost = false;
  driver_.Clear();
  Draw_BeginScene();
  for (const auto& c : driver_.Of("talloc")) {
    shadow |= c.args[0] == 64 && c.args[1] == 64 && c.args[2] == 7;
    ghost |= c.args[0] == 8 && c.args[1] == 8 && c.args[2] == 3;
  }
  EXPECT_TRUE(shadow);
  EXPECT_TRUE(ghost);
  // The spray's shapes are in the same file.
  uint8_t* file = SHAPE_loadfilequiet((demo + "/Data/GameArt/sfx.fsh").c_str(), 0);
  ASSERT_NE(file, nullptr);
  char name[8];
  for (const char* prefix : {"SP", "SN"})
    for (int i = 2; i <= 22; ++i) {
      std::snprintf(name, sizeof name, "%s%02d", prefix, i);
      EXPECT_NE(SHAPE_locate(file, name), nullptr) << name;
    }
  for (const char* n : {"SL04", "SL10", "SL11"}) EXPECT_NE(SHAPE_locate(file, n), nullptr) << n;
  MEM_free(file);
  Paths_Init();
}

// A truncated effects file is refused whole: the records stay empty.
TEST_F(Textures, TruncatedEffectsFileLeavesTheRecordsEmpty) {
  const std::string demo = testsupport::BuildDir() + "/demo/Data/GameArt/sfx.fsh";
  std::vector<uint8_t> bytes = outside::Load(demo);
  ASSERT_GT(bytes.size(), 1000u);
  char folder[] = "/tmp/caldrevo-sfx-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string art = std::string(folder) + "/Data/GameArt";
  ASSERT_EQ(std::system(("mkdir -p '" + art + "'").c_str()), 0);
  if (FILE* f = std::fopen((art + "/sfx.fsh").c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
    std::fclose(f);
  }
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", folder);
  ASSERT_EQ(Paths_Init(), 0);
  Texture_LoadEffectShapes();
  EXPECT_EQ(gTextureFx.shadow.texture, nullptr);
  EXPECT_EQ(gTextureFx.ghost.texture, nullptr);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  Paths_Init();
}

}  // namespace
