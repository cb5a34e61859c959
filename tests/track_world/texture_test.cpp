// The track's texture table: the replacement file's shapes in place of the ones they name, the
// shapes a texture memory or a mirrored race leaves out, the name flags, the budget and the edges
// it halves, and the track load without a shape file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/loadshp.h"
#include "graphics/shapebytes.h"
#include "render/draw.h"
#include "shell/gmesetup.h"
#include "track/bworld.h"
#include "world_env.h"

namespace {

using shapebytes::Bytes;

// A comment record ('o', its length, the text with its end), sized up front.
Bytes Comment(const std::string& text) {
  Bytes r(8 + text.size() + 1, 0);
  r[0] = 0x6F;
  shapebytes::Put(r, 4, static_cast<uint32_t>(text.size() + 1), 4);
  std::memcpy(r.data() + 8, text.data(), text.size());
  return r;
}

// A 32-bit shape of the size, named, with a comment when given.
shapebytes::Shape Shape(const std::string& name, int width, int height, const std::string& comment = "",
                        int type = 0x7D) {
  shapebytes::Shape s;
  s.dirName = name;
  s.type = type;
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<size_t>(width) * height * (type == 0x7D || type == 5 ? 4 : 2), 0x80);
  if (!comment.empty()) s.attachments.push_back(Comment(comment));
  return s;
}

// The seven shapes no entry takes, then these.
Bytes ShapeFile(std::vector<shapebytes::Shape> shapes, bool pad = true) {
  std::vector<shapebytes::Shape> all;
  if (pad)
    for (int i = 0; i < 7; ++i) all.push_back(Shape("PAD" + std::to_string(i), 2, 2));
  all.insert(all.end(), shapes.begin(), shapes.end());
  Bytes f = shapebytes::File(all);
  EXPECT_EQ(SHAPE_checkfile(f.data(), f.size()), 1);
  return f;
}

class TextureTable : public worldtest::Test {
 protected:
  void TearDown() override {
    gBWorldTextureClass = -1;
    worldtest::Test::TearDown();
  }
  // The source widths of the filled entries, from 7 on.
  static std::vector<int> Widths() {
    std::vector<int> out;
    for (int i = kBWorldFirstTexture; i < gBWorldTextureCount; ++i) out.push_back(gBWorldTextures[i].texture.width);
    return out;
  }
};

TEST_F(TextureTable, ReplacementsTakeThePlaceOfTheShapesTheyName) {
  gBWorldTextureClass = 16;
  Bytes a = ShapeFile({Shape("AAA7", 7, 8), Shape("AAA8", 8, 8), Shape("AAA9", 9, 8), Shape("AA10", 10, 8),
                  Shape("AA11", 11, 8)});
  // The first replaces 9; the second has no token and ends the replacements, so 11 stays.
  Bytes b = ShapeFile({Shape("REP1", 90, 8, "newer roof <replace>9"), Shape("REP2", 110, 8, "<replace>")}, false);
  BWorld_BuildTextureTable(a.data(), b.data());
  EXPECT_EQ(Widths(), (std::vector<int>{7, 8, 90, 10, 11}));
  // A replacement file that names nothing replaces nothing.
  Bytes none = ShapeFile({Shape("REP1", 90, 8, "no token")}, false);
  BWorld_BuildTextureTable(a.data(), none.data());
  EXPECT_EQ(Widths(), (std::vector<int>{7, 8, 9, 10, 11}));
  // Two in a row: 8 then 10.
  Bytes two = ShapeFile({Shape("REP1", 80, 8, "<replace>8"), Shape("REP2", 100, 8, "<replace>10")}, false);
  BWorld_BuildTextureTable(a.data(), two.data());
  EXPECT_EQ(Widths(), (std::vector<int>{7, 80, 9, 100, 11}));
}

TEST_F(TextureTable, TextureMemoryAndMirroringChooseBetweenShapes) {
  Bytes a = ShapeFile({Shape("ROAD", 64, 8, "<little>"), Shape("ROAD", 128, 8, "<big>"), Shape("SIGN", 30, 8, "<nonmirrored>"),
                  Shape("SIGN", 31, 8, "<mirrored>"), Shape("BORD", 40, 8)});
  struct Case {
    int memoryClass;
    int mirrored;
    std::vector<int> widths;
  } cases[] = {
      {9, 0, {128, 30, 40}},  // the little road takes no entry: the next shape takes its place
      {8, 0, {64, 30, 40}},
      {2, 1, {64, 31, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.memoryClass << " mirrored " << c.mirrored);
    gBWorldTextureClass = c.memoryClass;
    GmeSetup_Set32(kRsMirrored, static_cast<uint32_t>(c.mirrored));
    BWorld_BuildTextureTable(a.data(), nullptr);
    EXPECT_EQ(Widths(), c.widths);
  }
}

TEST_F(TextureTable, NamesAndPixelFormatsSetTheEntryFlags) {
  gBWorldTextureClass = 16;
  Bytes a = ShapeFile({Shape("wind", 8, 8), Shape("WIN2", 8, 8, "", 0x78), Shape("ROAD", 8, 8, "", 0x78),
                  Shape("GLAS", 8, 8, "", 5)});
  BWorld_BuildTextureTable(a.data(), nullptr);
  ASSERT_EQ(gBWorldTextureCount, 11);
  EXPECT_EQ(gBWorldTextures[7].flags, kBWorldTexWind | kBWorldTexTranslucent);
  EXPECT_EQ(gBWorldTextures[8].flags, kBWorldTexWin2);
  EXPECT_EQ(gBWorldTextures[9].flags, 0);
  EXPECT_EQ(gBWorldTextures[10].flags, kBWorldTexTranslucent);
  // A second build starts again from entry 7.
  BWorld_BuildTextureTable(a.data(), nullptr);
  EXPECT_EQ(gBWorldTextureCount, 11);
}

TEST_F(TextureTable, TheBudgetHalvesTheBiggestEdgesFirstUntilTheTexturesFit) {
  struct Budget {
    int memoryClass;
    int32_t bytes;
  } budgets[] = {{9, 0x800000}, {8, 0x600000}, {7, 0x600000}, {6, 0x200000}, {4, 0x200000}, {3, 921600}, {0, 921600}};
  for (const Budget& b : budgets) EXPECT_EQ(BWorld_TextureBudget(b.memoryClass), b.bytes) << b.memoryClass;

  // Sixteen 256-texel shapes (128 KB each) and one of 64 (8 KB) against 921,600 bytes: halving a
  // 256 edge saves 96 KB, so thirteen are halved and the rest keep theirs; the small one stays.
  std::vector<shapebytes::Shape> shapes;
  for (int i = 0; i < 16; ++i) shapes.push_back(Shape("T" + std::to_string(100 + i), 256, 256, "", 0x78));
  shapes.push_back(Shape("SMAL", 64, 100, "", 0x78));
  Bytes a = ShapeFile(shapes);
  gBWorldTextureClass = 2;
  BWorld_BuildTextureTable(a.data(), nullptr);
  // The texture manager makes the driver's textures when a scene begins.
  driver_.Clear();
  Draw_BeginScene();
  std::vector<intptr_t> edges;
  for (const auto& call : driver_.Of("talloc")) edges.push_back(call.args[0]);
  std::sort(edges.begin(), edges.end());
  std::vector<intptr_t> expected(1, 64);
  expected.insert(expected.end(), 13, 128);
  expected.insert(expected.end(), 3, 256);
  EXPECT_EQ(edges, expected);
}

}  // namespace
