// The driver appearance: the colour tables and their names, shades, random looks, and the driver
// texture made from a model's template (or the 8 x 8 picture of its colours without one),
// checked against a Python implementation of the recolouring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cars/drivermodels.h"
#include "driverlook_fixture.h"
#include "frontend/driverlook.h"
#include "graphics/loadshp.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

using driverlook::Installation;
using driverlook::MixedTemplate;
using driverlook::ShapeFile;

uint32_t PixelAt(uint8_t* shape, int x, int y) {
  const uint8_t* p = tShapeView{shape}.pixels() + static_cast<ptrdiff_t>(y) * SHAPE_rowbytes(shape) + 4 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

tCarRef Look(uint32_t model, uint32_t skin, uint32_t hair, uint32_t shirt, uint32_t pants) {
  tCarRef look;
  look.driverIndex = model;
  look.driverColours[0] = skin;
  look.driverColours[1] = hair;
  look.driverColours[2] = shirt;
  look.driverColours[3] = pants;
  return look;
}

TEST(DriverColours, TablesCountsAndOutOfRange) {
  EXPECT_EQ(Quelm_SkinColorCount(), 3);
  EXPECT_EQ(Quelm_HairColorCount(), 7);
  EXPECT_EQ(Quelm_ClothesColorCount(), 10);
  EXPECT_EQ(Quelm_SkinColor(2), 0xFF705F4Eu);
  EXPECT_EQ(Quelm_HairColor(5), 0xFFFFF2A7u);
  EXPECT_EQ(Quelm_ClothesColor(9), 0xFF928F89u);
  // Outside their tables, colours read as opaque black rather than past the end.
  for (int32_t bad : {-1, 3, 100}) EXPECT_EQ(Quelm_SkinColor(bad), 0xFF000000u) << bad;
  EXPECT_EQ(Quelm_ClothesColor(10), 0xFF000000u);
  // Every model's default colours are entries of the tables the pages offer.
  auto in = [](const tDriverColour* t, int n, uint32_t c) {
    for (int i = 0; i < n; ++i)
      if (t[i].colour == c) return true;
    return false;
  };
  for (int row = 0; row < 30; ++row) {
    const tDriverModel& m = gDriverModels[row];
    EXPECT_TRUE(in(gSkinColours, 3, m.skin) && in(gHairColours, 7, m.hair) && in(gClothesColours, 10, m.shirt) &&
                in(gClothesColours, 10, m.pants))
        << row;
  }
  for (const auto& set : gRandomColourSets)
    EXPECT_TRUE(in(gSkinColours, 3, set[0]) && (set[1] >> 24) == 0xFF && in(gClothesColours, 10, set[2]) &&
                in(gClothesColours, 10, set[3]));
}

TEST(DriverColours, NamesEndWithCustomThenNo) {
  struct Case {
    int32_t index;
    const char* key;
  } cases[] = {{0, "kTxtBlue"}, {9, "kTxtGrey"}, {10, "kTxtCustomColor"}, {11, "kTxtNo"}, {-1, "kTxtNo"}};
  for (const Case& c : cases)
    EXPECT_STREQ(Quelm_ColorNameKey(gClothesColours, kClothesColourCount, c.index), c.key) << c.index;
  EXPECT_STREQ(Quelm_ColorNameKey(gSkinColours, kSkinColourCount, 3), "kTxtCustomColor");
  EXPECT_STREQ(Quelm_ColorNameKey(gHairColours, kHairColourCount, 5), "kTxtPlatinum");
  // The page's name is the text of that key.
  EXPECT_STREQ(Quelm_ClothesColorName(10).GetTextKey(), "kTxtCustomColor");
  EXPECT_STREQ(Quelm_HairColorName(0).GetTextKey(), "kTxtBlonde");
}

TEST(DriverColours, ShadesAndRecolouredPixels) {
  EXPECT_EQ(Quelm_ShadeColor(0xFFFFCEA5), 0xFF8C735Au);
  EXPECT_EQ(Quelm_ShadeColor(0xFF705F4E), 0xFF3F3123u);
  EXPECT_EQ(Quelm_ShadeColor(0xFF646464), 0xFF464646u);
  EXPECT_EQ(Quelm_ShadeColor(0x00FFFFFF), 0xFFB2B2B2u);
  const uint32_t hair = 0xFF102030, skin = 0xFFFFCEA5, shirt = 0xFF4351A8, pants = 0xFF444444;
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0x40000080, 0xFF806753u},  // skin at about half brightness: (c * 128 + 255) >> 8
      {0x400000FF, 0xFFFFCEA5u},  // full brightness is the colour itself
      {0x40000000, 0xFF000000u},
      {0x200000FF, 0xFF102030u},
      {0x600000FF, 0xFF4351A8u},
      {0x800000FF, 0xFF444444u},
      {0x00FFFFFF, 0x00000000u},
      {0x90000000, 0xFF000000u},  // above 0x80FFFFFF: drawn as it is
      {0x80FFFFFF, 0xFF444444u},  // the largest marked pixel
      {0x10ABCDEF, 0xFFABCDEFu},  // an unmarked top byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(Quelm_RecolorPixel(c.in, hair, skin, shirt, pants), c.out) << std::hex << c.in;
}

TEST(DriverColours, RandomLooksFollowTheGenerator) {
  MATH_srand(77);
  const uint32_t first = MATH_rand(), second = MATH_rand();
  MATH_srand(77);
  tCarRef look;
  Quelm_RandomAppearance(&look);
  EXPECT_EQ(look.driverIndex, first % 30);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(look.driverColours[i], gRandomColourSets[second % 11][i]);
}

using DriverTexture = Installation;

// A model without a usable template is drawn from its colours: shirt, skin, shade over hair,
// pants, black; also for rows without a name and for indexes a peer may send past the table.
TEST_F(DriverTexture, FallbackPictureForMissingOrUnusableTemplates) {
  Loose("F_Babs.fsh", ShapeFile(128, 128, std::vector<uint32_t>(128 * 128, 0x400000FF)));
  Loose("M_40sGI.fsh", ShapeFile(256, 256, std::vector<uint32_t>(256 * 256, 0x400000FF), 0x78));
  Loose("F_Rosie.fsh", "SHPI not a shape file");
  for (uint32_t model : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 0xFFFFFFFFu}) {
    tCarRef look = Look(model, 0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF795084);
    uint8_t* t = Quelm_MakeDriverTexture(&look);
    ASSERT_NE(t, nullptr) << model;
    ASSERT_EQ(tShapeView{t}.width(), 8) << model;
    ASSERT_EQ(tShapeView{t}.height(), 8);
    ASSERT_EQ(SHAPE_bpp(t), 32);
    const uint32_t top[8] = {0xFFD45252, 0xFFD45252, 0xFFD45252, 0xFFFFCEA5, 0xFFFFCEA5, 0xFFFFCEA5, 0xFF8C735A, 0xFF8C735A};
    const uint32_t low[8] = {0xFF51411D, 0xFF51411D, 0xFF51411D, 0xFF795084, 0xFF795084, 0xFF795084, 0xFF000000, 0xFF000000};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(t, x, y), y < 4 ? top[x] : low[x]) << model << " " << x << "," << y;
    MEM_free(t);
  }
}

// Colours without full alpha are not a look: a whole random set takes their place.
TEST_F(DriverTexture, ColourWithoutAlphaBringsAWholeRandomSet) {
  MATH_srand(5);
  const uint32_t* set = gRandomColourSets[MATH_rand() % 11];
  MATH_srand(5);
  tCarRef look = Look(0, 0xFFFFCEA5, 0x00FF0000, 0xFFD45252, 0xFF795084);
  uint8_t* t = Quelm_MakeDriverTexture(&look);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(look.driverColours[i], set[i]);
  EXPECT_EQ(PixelAt(t, 0, 0), set[2]);  // the fallback's shirt
  MEM_free(t);
}

// The generated template recoloured by the model's texture and upside down by the named one,
// both compared with tests/frontend/recolor_check.py's own reading of the rule.
TEST_F(DriverTexture, RecolouringMatchesPythonImplementation) {
  const std::string file = ShapeFile(256, 256, MixedTemplate());
  Loose("M_Slick.fsh", file);
  tCarRef look = Look(0, 0xFFCEA47A, 0xFFAC450D, 0xFF709E71, 0xFF795084);
  uint8_t* straight = Quelm_MakeDriverTexture(&look);
  uint8_t* flipped = Quelm_RecolorTexture(&look, "M_Slick.fsh");
  ASSERT_NE(straight, nullptr);
  ASSERT_NE(flipped, nullptr);
  ASSERT_EQ(tShapeView{straight}.width(), 256);
  ASSERT_EQ(SHAPE_bpp(flipped), 32);
  auto dump = [](uint8_t* shape, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int y = 0; y < 256; ++y)
      out.write(reinterpret_cast<const char*>(tShapeView{shape}.pixels() + static_cast<ptrdiff_t>(y) * SHAPE_rowbytes(shape)),
                256 * 4);
  };
  dump(straight, env_.path("straight.raw"));
  dump(flipped, env_.path("flipped.raw"));
  EXPECT_EQ(PixelAt(flipped, 17, 0), PixelAt(straight, 17, 255));
  MEM_free(straight);
  MEM_free(flipped);
  bool ok = false;
  const std::string said =
      driverlook::RunCheck("recolor_check.py",
                           {Art() + "BAMSource/M_Slick.fsh", env_.path("straight.raw"), env_.path("flipped.raw"),
                            "CEA47A", "AC450D", "709E71", "795084"},
                           &ok);
  EXPECT_TRUE(ok) << said;
  EXPECT_EQ(said, "ok 65536 65536\n");
}

// Every top byte over every brightness, one per pixel (row y holds top byte y), the middle bytes
// changing so that pixels drawn as they are show their colour: both textures, the model's and
// the named one upside down, pixel for pixel against the one-pixel rule.
TEST_F(DriverTexture, EveryMarkerAndBrightnessFollowsTheRule) {
  std::vector<uint32_t> all(256 * 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) all[256 * y + x] = y << 24 | ((x * 7919u + y * 104729u) & 0xFFFFu) << 8 | x;
  Loose("M_Slick.fsh", ShapeFile(256, 256, all));
  const uint32_t looks[][4] = {{0xFFCEA47A, 0xFFAC450D, 0xFF709E71, 0xFF795084},
                               {0xFFFFFFFF, 0xFF000000, 0xFF010203, 0xFFFEFDFC}};
  for (const auto& c : looks) {
    tCarRef look = Look(0, c[0], c[1], c[2], c[3]);
    uint8_t* straight = Quelm_MakeDriverTexture(&look);
    uint8_t* flipped = Quelm_RecolorTexture(&look, "M_Slick.fsh");
    ASSERT_NE(straight, nullptr);
    ASSERT_NE(flipped, nullptr);
    ASSERT_EQ(tShapeView{straight}.width(), 256);
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t want = Quelm_RecolorPixel(all[256 * y + x], c[1], c[0], c[2], c[3]);
        if (PixelAt(straight, x, y) != want || PixelAt(flipped, x, 255 - y) != want) {
          if (++wrong <= 5)
            ADD_FAILURE() << std::hex << all[256 * y + x] << ": " << PixelAt(straight, x, y) << " and "
                          << PixelAt(flipped, x, 255 - y) << ", not " << want;
        }
      }
    EXPECT_EQ(wrong, 0) << std::hex << c[0];
    // Kept in memory, the template gives the named one's picture byte for byte.
    tDriverTemplate kept;
    ASSERT_TRUE(Quelm_ReadTemplate("M_Slick.fsh", &kept));
    uint8_t* again = Quelm_RecolorTemplate(&look, kept);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(tShapeView{again}.pixels(), tShapeView{flipped}.pixels(), 256 * 256 * 4), 0);
    MEM_free(again);
    MEM_free(straight);
    MEM_free(flipped);
  }
}

TEST_F(DriverTexture, NamedTemplateHasNoFallback) {
  tCarRef look = Look(0, 0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF795084);
  EXPECT_EQ(Quelm_RecolorTexture(&look, "nothing.fsh"), nullptr);
  Loose("small.fsh", ShapeFile(8, 8, std::vector<uint32_t>(64, 0x400000FF)));
  EXPECT_EQ(Quelm_RecolorTexture(&look, "small.fsh"), nullptr);
  EXPECT_EQ(Quelm_RecolorTexture(&look, nullptr), nullptr);
  // Nor is one kept: an unusable template reads as empty and recolours to nothing.
  tDriverTemplate kept;
  Loose("fine.fsh", ShapeFile(256, 256, MixedTemplate()));
  ASSERT_TRUE(Quelm_ReadTemplate("fine.fsh", &kept));
  for (const char* bad : {"nothing.fsh", "small.fsh"}) {
    EXPECT_FALSE(Quelm_ReadTemplate(bad, &kept)) << bad;
    EXPECT_TRUE(kept.rows.empty()) << bad;
    EXPECT_EQ(Quelm_RecolorTemplate(&look, kept), nullptr) << bad;
  }
}

}  // namespace
