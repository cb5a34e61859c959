// A list with a node of every type drawn headless through the software driver at 800 x 600 and
// compared with a reference picture made by it (CALDREVO_UPDATE_REFERENCES=1 writes it anew; look
// at it once): quads, triangles and two-pass triangles, a line, a state, a strip, indexed quads,
// the 24 mesh types with their reflection layers, and primitives cut by the screen's edges.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/interim.h"
#include "render/node_builder.h"
#include "render/ozsclip.h"
#include "render/render_env.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "render/hrz.h"

namespace {

using rendertest::ListBuilder;
using rendertest::Vertex;


class SoftImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start("softz.so", 32));
    CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    OzsClip_SetBounds(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
    // As the graphics start does: the renderer's first list.
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    DTEX_enable();
    Draw_CreateLock();
    uint32_t checker[64], stripes[64];
    for (int i = 0; i < 64; ++i) {
      checker[i] = ((i / 8 + i % 8) & 1) ? 0xFFE0E0E0u : 0xFF2040C0u;
      stripes[i] = (i % 8) < 4 ? 0xFFFFC000u : 0xFF006020u;
    }
    base_ = Draw_CreateTextureWithData(8, 8, kTexArgb8888, 0, 0, checker, nullptr, 0);
    second_ = Draw_CreateTextureWithData(8, 8, kTexArgb8888, 0, 0, stripes, nullptr, 0);
    ASSERT_TRUE(base_ && second_);
    shared_ = second_;
    gHrzReflectionTexture = &shared_;
  }
  void TearDown() override {
    gHrzReflectionTexture = nullptr;
    Draw_SetRenderState(kStateTexture, 0);
    DTEX_clear();
    Draw_DestroyLock();
    REAL_shutdowngraphics();
    PELTRO_loaddriver(nullptr);
    PELTRO_setlog(nullptr);
  }

  // Four corners of a cell's square, with colours running over them.
  std::vector<tDriverVertex> Square(float x, float y, float size, float w) {
    return {Vertex(x, y, w, 0xFFFF4040u, 0, 0), Vertex(x + size, y, w, 0xFF40FF40u, 1, 0),
            Vertex(x + size, y + size, w, 0xC04040FFu, 1, 1), Vertex(x, y + size, w, 0x80FFFFFFu, 0, 1)};
  }

  tDtexTexture* base_ = nullptr;
  tDtexTexture* second_ = nullptr;
  void* shared_ = nullptr;
  std::deque<std::vector<uint8_t>> codes_;
  std::deque<std::vector<std::array<float, 2>>> uv2_;
};

const uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

TEST_F(SoftImage, EveryNodeTypeMatchesItsReference) {
  ListBuilder b;
  void* baseSlot = base_;
  // Row 0: the plain types.
  auto& quad = b.Add<tPolyNode>(kNodeQuad);
  tDriverVertex* qv = b.Keep(Square(20, 20, 70, 0.5f));
  for (int i = 0; i < 4; ++i) quad.v[i] = &qv[i];
  quad.texture = &baseSlot;

  auto& tri = b.Add<tPolyNode>(kNodeTri);
  tri.flags = kNodeBlend1 | kNodeNoDepthWrite;
  tDriverVertex* tv = b.Keep(Square(120, 20, 70, 0.4f));
  for (int i = 0; i < 3; ++i) tri.v[i] = &tv[i];

  auto& two = b.Add<tTwoPassNode>(kNodeTwoPassTri);
  two.flags = kTwoPassFirst | kTwoPassSecond;
  tDriverVertex* wv = b.Keep(Square(220, 20, 70, 0.5f));
  for (int i = 0; i < 3; ++i) {
    two.v[i] = &wv[i];
    two.colour1[i] = 0xFFFFFFFFu;
    two.colour2[i] = 0x80FF0000u;
    two.uv1[i][0] = two.uv2[i][1] = static_cast<float>(i) * 0.5f;
  }
  two.texture1 = base_;
  two.texture2 = second_;

  auto& line = b.Add<tPolyNode>(kNodeLine);
  tDriverVertex* lv = b.Keep({Vertex(320, 20, 0.5f, 0xFFFFFF00u), Vertex(390, 90, 0.5f, 0xFFFFFF00u)});
  line.v[0] = &lv[0];
  line.v[1] = &lv[1];

  auto& state = b.Add<tStateNode>(kNodeState);
  state.id = kStateModulate;
  state.value = 1;

  auto& strip = b.Add<tStripNode>(kNodeStrip);
  strip.vertices = b.Keep(Square(420, 20, 70, 0.5f));
  static const uint32_t kStrip[4] = {0, 1, 3, 2};
  strip.indices = kStrip;
  strip.count = 2;
  strip.texture = base_;

  auto& quads = b.Add<tQuadMeshNode>(kNodeQuadMesh);
  quads.flags = kNodeBlend2;
  quads.vertices = b.Keep(Square(520, 20, 70, 0.5f));
  static const uint8_t kInside[4] = {0, 0, 0, 0};
  static const uint32_t kOne[4] = {0, 1, 2, 3};
  quads.codes = kInside;
  quads.indices = kOne;
  quads.count = 1;
  quads.texture = base_;

  // Cut by the edges: a quad over the right edge, a z-form triangle over the bottom.
  auto& edge = b.Add<tPolyNode>(kNodeQuad);
  tDriverVertex* ev = b.Keep(Square(760, 40, 80, 0.5f));
  for (int i = 0; i < 4; ++i) edge.v[i] = &ev[i];
  edge.texture = &baseSlot;
  auto& low = b.Add<tPolyNode>(kNodeTri);
  low.flags = kNodeDepthFromZ;
  tDriverVertex* zv = b.Keep({Vertex(700, 560, 0.5f, 0xFF00FFFFu), Vertex(780, 560, 0.5f, 0xFF00FFFFu),
                              Vertex(740, 640, 0.5f, 0xFFFF00FFu)});
  for (int i = 0; i < 3; ++i) {
    low.v[i] = &zv[i];
    zv[i].z = 0.3f;
  }

  // Rows 1 to 3: the mesh types 9 to 32, eight to a row, the last in the bottom-left corner,
  // crossing two edges.
  for (int16_t type = kNodeMeshFirst; type <= kNodeMeshLast; ++type) {
    const int k = type - kNodeMeshFirst;
    const float x = k == 23 ? -30.0f : 20.0f + static_cast<float>(k % 8) * 100.0f;
    const float y = k == 23 ? 550.0f : 150.0f + static_cast<float>(k / 8) * 140.0f;
    auto& m = b.Add<tMeshNode>(type);
    std::vector<tDriverVertex> v = Square(x, y, 70, 0.5f);
    // A specular colour above the clip code's byte.
    for (auto& p : v) p.colour2 |= 0x00603000u;
    m.vertices = b.Keep(v);
    std::vector<uint8_t> codes;
    for (const auto& p : v) codes.push_back(OzsClip_Code(&p));
    codes_.push_back(codes);
    m.codes = codes_.back().data();
    m.indices = kQuadIndices;
    m.triangles = 2;
    m.vertexCount = 4;
    uv2_.push_back({{0.5f, 0.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}, {0.0f, 0.5f}});
    m.uv2 = reinterpret_cast<float(*)[2]>(uv2_.back().data());
    m.intensity = 0.75f;
    m.texture = base_;
    m.texture2 = second_;
  }

  PELTRO_window(2);
  Draw_SetRenderState(kStateClearColour, 0xFF202020);
  PELTRO_clearwindow();
  Draw_SetSceneStates();
  DrawAcc_ExecuteList(b.head());
  std::vector<uint32_t> frame(800 * 600);
  ASSERT_EQ(PELTRO_readrect(0, 0, 800, 600, frame.data(), 800 * 4), 1);
  PELTRO_window(0);
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/render/ref/nodes_800x600.png", frame, 800, 600);
}

// A car's window is a plain batch without a texture, black at the glass alpha: it darkens what lies
// behind it. Solid batches of the same types stay solid.
TEST_F(SoftImage, GlassBatchesDarkenWhatLiesBehind) {
  struct Case {
    int16_t type;
    uint32_t colour;
    uint32_t expected;  // the page's pixel over white
  } cases[] = {
      {9, 0x3F000000u, 0xC0C0C0u},  {10, 0x3F000000u, 0xC0C0C0u}, {13, 0x59000000u, 0xA6A6A6u},
      {14, 0x59000000u, 0xA6A6A6u}, {9, 0xFF000000u, 0x000000u},  {10, 0xFF204080u, 0x204080u},
  };
  ListBuilder b;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const float x = 20.0f + static_cast<float>(k) * 100.0f;
    auto& m = b.Add<tMeshNode>(cases[k].type);
    std::vector<tDriverVertex> v = Square(x, 100, 70, 0.5f);
    for (auto& p : v) p.colour = cases[k].colour;
    m.vertices = b.Keep(v);
    codes_.push_back(std::vector<uint8_t>(4, 0));
    m.codes = codes_.back().data();
    m.indices = kQuadIndices;
    m.triangles = 2;
    m.vertexCount = 4;
    uv2_.push_back({{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    m.uv2 = reinterpret_cast<float(*)[2]>(uv2_.back().data());
  }
  PELTRO_window(2);
  Draw_SetRenderState(kStateClearColour, 0xFFFFFFFF);
  PELTRO_clearwindow();
  Draw_SetSceneStates();
  DrawAcc_ExecuteList(b.head());
  std::vector<uint32_t> frame(800 * 600);
  ASSERT_EQ(PELTRO_readrect(0, 0, 800, 600, frame.data(), 800 * 4), 1);
  PELTRO_window(0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const uint32_t pixel = frame[135 * 800 + 55 + k * 100] & 0xFFFFFFu;
    for (int shift : {0, 8, 16}) {
      const int got = static_cast<int>((pixel >> shift) & 0xFF), want = static_cast<int>((cases[k].expected >> shift) & 0xFF);
      EXPECT_LE(std::abs(got - want), 2) << "type " << cases[k].type << " colour " << std::hex << cases[k].colour
                                         << " gives " << pixel;
    }
  }
}

}  // namespace
