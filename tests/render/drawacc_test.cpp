// The render-list executor on the recording driver: the call log of every node type, the flag
// rules, texture coordinates, strips, two-pass triangles, the mesh passes, bad data, and what the
// walk saves (batches, culling, unclipped meshes).
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/node_builder.h"
#include "render/render_env.h"

namespace {

using rendertest::ListBuilder;
using rendertest::Vertex;
using Entries = std::vector<std::string>;

// Each test chains nodes with a ListBuilder, walks them with DrawAcc_ExecuteList and then reads
// what the recording driver logged. The fixture owns the arrays and the texture slot that nodes
// point to, so they outlive the walk.
class Executor : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    static const uint32_t kPixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    texture_ = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
    other_ = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
    // A fatal failure in SetUp keeps the test body from running, so no test walks a list with a
    // null texture.
    ASSERT_TRUE(texture_ && other_);
    // Creating a texture closes the scene, and opening it flushes and uploads. Doing that here,
    // before the log is cleared, keeps those calls out of the exact counts below.
    Draw_BeginScene();
    driver_.Clear();
  }
  // A quad of the given size at (x, y), its corners' clip codes from their places.
  tPolyNode& Quad(ListBuilder& b, float x, float y, uint16_t flags = 0, void* const* texture = nullptr,
                  float size = 20) {
    auto& q = b.Add<tPolyNode>(kNodeQuad);
    q.flags = flags;
    // The corners run around the square from (x, y). The coordinates 5, 5 are ones the executor
    // does not produce itself, so a test can tell whether it overwrote them.
    tDriverVertex* v = b.Keep({Vertex(x, y, 0.5f, 0xFFFFFFFFu, 5, 5), Vertex(x + size, y, 0.5f, 0xFFFFFFFFu, 5, 5),
                               Vertex(x + size, y + size, 0.5f, 0xFFFFFFFFu, 5, 5),
                               Vertex(x, y + size, 0.5f, 0xFFFFFFFFu, 5, 5)});
    for (int i = 0; i < 4; ++i) q.v[i] = &v[i];
    // A polygon node holds the address of a texture slot, not the texture, so the slot must stay
    // alive and filled until the list has been walked. Null means untextured.
    q.texture = texture;
    return q;
  }
  // Vertices lie in rows of three, so vertex 4 is at (110, 101), but the single triangle uses only
  // the first three. Every vertex gets the same clip code, whatever its position: a mesh placed on
  // the screen still counts as outside if the code says so.
  tMeshNode& Mesh(ListBuilder& b, int16_t type, int vertices = 3, uint8_t code = 0) {
    auto& m = b.Add<tMeshNode>(type);
    std::vector<tDriverVertex> v;
    for (int i = 0; i < vertices; ++i)
      v.push_back(Vertex(100.0f + static_cast<float>(i % 3) * 10.0f, 100.0f + static_cast<float>(i / 3), 0.5f,
                         0xFF808080u));
    m.vertices = b.Keep(v);
    // The node keeps raw pointers into these arrays. A deque leaves its elements in place as it
    // grows, so meshes added earlier stay valid.
    codes_.emplace_back(static_cast<size_t>(vertices), code);
    m.codes = codes_.back().data();
    indices_.emplace_back(std::vector<uint32_t>{0, 1, 2});
    m.indices = indices_.back().data();
    m.triangles = 1;
    m.vertexCount = static_cast<int16_t>(vertices);
    uv2_.emplace_back(static_cast<size_t>(vertices), std::array<float, 2>{0.25f, 0.75f});
    m.uv2 = reinterpret_cast<float(*)[2]>(uv2_.back().data());
    m.texture = texture_;
    m.texture2 = other_;
    return m;
  }
  int Settexture() const { return driver_.Count("settexture"); }

  tDtexTexture* texture_ = nullptr;
  tDtexTexture* other_ = nullptr;
  void* textureSlot_ = nullptr;
  std::deque<std::vector<uint8_t>> codes_;
  std::deque<std::vector<uint32_t>> indices_;
  std::deque<std::vector<std::array<float, 2>>> uv2_;
};

// How many mesh draws each of types 9 to 32 makes with reflection pass A only (no environment
// map): the base, then its reflection layers.
constexpr int kMeshDraws[24] = {1, 1, 2, 2, 1, 1, 0, 0, 2, 2, 3, 2, 2, 2, 3, 2, 2, 3, 3, 3, 2, 3, 3, 3};

// The seven nodes before the meshes give eight draws: the two-pass triangle and the strip give two
// each, the state node none. The table adds 48 mesh draws, none of them from types 15 and 16.
TEST_F(Executor, EveryNodeTypeGivesItsCallLog) {
  ListBuilder b;
  textureSlot_ = texture_;
  Quad(b, 10, 10, 0, &textureSlot_);
  auto& tri = b.Add<tPolyNode>(kNodeTri);
  tDriverVertex* tv = b.Keep({Vertex(50, 10, 0.5f), Vertex(70, 10, 0.5f), Vertex(60, 30, 0.5f)});
  for (int i = 0; i < 3; ++i) tri.v[i] = &tv[i];
  auto& two = b.Add<tTwoPassNode>(kNodeTwoPassTri);
  two.flags = kTwoPassFirst | kTwoPassSecond;
  tDriverVertex* wv = b.Keep({Vertex(80, 10, 0.5f), Vertex(100, 10, 0.5f), Vertex(90, 30, 0.5f)});
  for (int i = 0; i < 3; ++i) two.v[i] = &wv[i];
  auto& line = b.Add<tPolyNode>(kNodeLine);
  tDriverVertex* lv = b.Keep({Vertex(10, 50, 0.5f), Vertex(100, 60, 0.5f)});
  line.v[0] = &lv[0];
  line.v[1] = &lv[1];
  auto& state = b.Add<tStateNode>(kNodeState);
  state.id = 3;
  // State 3 is not cached, so it is logged however often it is set. The top bit is set to show
  // that the word arrives without sign extension.
  state.value = 0xFF123456;
  auto& strip = b.Add<tStripNode>(kNodeStrip);
  strip.vertices = b.Keep({Vertex(10, 80, 0.5f), Vertex(10, 100, 0.5f), Vertex(30, 80, 0.5f), Vertex(30, 100, 0.5f)});
  static const uint32_t kStrip[4] = {0, 1, 2, 3};
  strip.indices = kStrip;
  // The count is in triangles: four indices make two. For the quad mesh below it is in quads, so
  // four indices make one.
  strip.count = 2;
  auto& quads = b.Add<tQuadMeshNode>(kNodeQuadMesh);
  quads.vertices = b.Keep({Vertex(50, 80, 0.5f), Vertex(70, 80, 0.5f), Vertex(70, 100, 0.5f), Vertex(50, 100, 0.5f)});
  static const uint8_t kCodes[4] = {0, 0, 0, 0};
  quads.codes = kCodes;
  quads.indices = kStrip;
  quads.count = 1;
  for (int16_t type = kNodeMeshFirst; type <= kNodeMeshLast; ++type) Mesh(b, type);

  DrawAcc_ExecuteList(b.head());

  Entries expected = {"drawquad", "drawtri", "drawtri", "drawtri", "drawline", "drawtri", "drawtri", "drawquad"};
  for (int draws : kMeshDraws) expected.insert(expected.end(), static_cast<size_t>(draws), "drawtrimesh");
  EXPECT_EQ(driver_.DrawEntries(), expected);
  EXPECT_EQ(StateValues(3), std::vector<intptr_t>{0xFF123456});
  // Types 11 and 12 flush after their passes (11 once more), the layered ones after each layer.
  EXPECT_EQ(driver_.Count("flushwindow"), 3 + 2 + 4 * 3);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(CLIP_gettype(), 3);
}

// The cases run on from one another without a reset, so each also shows that the flags of the one
// before are undone, as when alpha test returns to 0 after 0x0400. Blend does not follow the
// numeric order of the bits: 0x0300 gives 2 and 0x0200 gives 3.
TEST_F(Executor, NodeFlagsChooseTheStates) {
  struct Case {
    uint16_t flags;
    intptr_t blend, fog, depthWrite, alphaTest;
  };
  // Scene fog and the depth test must be on here, or bits 3 and 7 would have nothing to turn off.
  gDrawSceneFog = 1;
  Draw_SetRenderState(kStateDepthMode, 1);
  for (Case c : {Case{0x0000, 0, 1, 1, 0}, Case{0x0101, 1, 1, 1, 0}, Case{0x0300, 2, 1, 1, 0}, Case{0x0200, 3, 1, 1, 0},
                 Case{0x0008, 0, 0, 1, 0}, Case{0x0040, 0, 1, 1, 1}, Case{0x0400, 0, 1, 1, 1},
                 Case{0x0080, 0, 1, 0, 0}}) {
    SCOPED_TRACE(c.flags);
    DrawAcc_ApplyNodeFlags(c.flags);
    // The cache is read instead of the driver's log, because a value that did not change is not
    // sent again.
    EXPECT_EQ(Draw_CachedState(kStateBlend), c.blend);
    EXPECT_EQ(Draw_CachedState(kStateFog), c.fog);
    EXPECT_EQ(Draw_CachedState(kStateDepthWrite), c.depthWrite);
    EXPECT_EQ(Draw_CachedState(kStateAlphaTest), c.alphaTest);
  }
  gDrawSceneFog = 0;
  // Without the depth test, bit 7 leaves depth writing as it was.
  Draw_SetRenderState(kStateDepthMode, 0);
  Draw_SetRenderState(kStateDepthWrite, 1);
  driver_.Clear();
  DrawAcc_ApplyNodeFlags(0x0080);
  EXPECT_TRUE(StateValues(kStateDepthWrite).empty());
  EXPECT_EQ(Draw_CachedState(kStateDepthWrite), 1);
}

// Neighbouring quads differ in flags or in texture, so they are not joined and each has its own
// entry in the drawn list.
TEST_F(Executor, AQuadRunTakesOneFlagStepAndSetsItsTextureCoordinates) {
  ListBuilder b;
  textureSlot_ = texture_;
  Quad(b, 10, 10, 0, &textureSlot_);                 // default coordinates
  Quad(b, 40, 10, kNodeKeepUv, &textureSlot_);       // its own
  auto& own = Quad(b, 70, 10, kNodeNodeUv, &textureSlot_);
  for (int i = 0; i < 4; ++i) {
    own.uv[i][0] = 0.1f * static_cast<float>(i);
    own.uv[i][1] = 0.2f;
  }
  Quad(b, 100, 10, kNodeNodeUv, nullptr);            // no texture: coordinates left alone
  DrawAcc_ExecuteList(b.head());
  ASSERT_EQ(driver_.drawn.size(), 4u);
  // The default coordinates go around the corners as (0,0), (1,0), (1,1), (0,1), replacing the 5s
  // from Quad.
  EXPECT_EQ(driver_.drawn[0].v[2].u, 1.0f);
  EXPECT_EQ(driver_.drawn[0].v[3].v, 1.0f);
  EXPECT_EQ(driver_.drawn[1].v[2].u, 5.0f);
  EXPECT_FLOAT_EQ(driver_.drawn[2].v[3].u, 0.3f);
  EXPECT_EQ(driver_.drawn[2].v[3].v, 0.2f);
  // The node asks for its own coordinates, but without a texture that request is ignored and the
  // vertex keeps its 5.
  EXPECT_EQ(driver_.drawn[3].v[0].u, 5.0f);
  EXPECT_EQ(driver_.drawn[3].texture, 0);
  EXPECT_NE(driver_.drawn[0].texture, 0);
  // Four flag words: one state step each, no more than the changes.
  EXPECT_LE(StateValues(kStateBlend).size(), 1u);
}

// Read in index order, the two triangles would turn opposite ways. Reversing the first gives both
// the same sign: the cross product of their edges is +400 for (30,10), (10,30), (10,10) and also
// for (10,30), (30,10), (30,30).
TEST_F(Executor, AStripAlternatesItsWinding) {
  ListBuilder b;
  auto& strip = b.Add<tStripNode>(kNodeStrip);
  strip.vertices = b.Keep({Vertex(10, 10, 0.5f), Vertex(10, 30, 0.5f), Vertex(30, 10, 0.5f), Vertex(30, 30, 0.5f)});
  static const uint32_t kIndices[4] = {0, 1, 2, 3};
  strip.indices = kIndices;
  strip.count = 2;
  DrawAcc_ExecuteList(b.head());
  ASSERT_EQ(driver_.drawn.size(), 2u);
  auto at = [&](int p, int k) { return std::pair{driver_.drawn[p].v[k].x, driver_.drawn[p].v[k].y}; };
  EXPECT_EQ(at(0, 0), (std::pair{30.0f, 10.0f}));  // v[i2], v[i1], v[i0]
  EXPECT_EQ(at(0, 1), (std::pair{10.0f, 30.0f}));
  EXPECT_EQ(at(0, 2), (std::pair{10.0f, 10.0f}));
  EXPECT_EQ(at(1, 0), (std::pair{10.0f, 30.0f}));  // v[i1], v[i2], v[i3]
  EXPECT_EQ(at(1, 1), (std::pair{30.0f, 10.0f}));
  EXPECT_EQ(at(1, 2), (std::pair{30.0f, 30.0f}));
}

// The walk writes to the list: once the second pass is drawn, its flag is cleared in the node, so
// walking the same list again draws only the first pass.
TEST_F(Executor, ASecondPassIsDrawnOnce) {
  ListBuilder b;
  auto& two = b.Add<tTwoPassNode>(kNodeTwoPassTri);
  two.flags = kTwoPassFirst | kTwoPassSecond;
  tDriverVertex* v = b.Keep({Vertex(10, 10, 0.5f), Vertex(30, 10, 0.5f), Vertex(20, 30, 0.5f)});
  for (int i = 0; i < 3; ++i) {
    two.v[i] = &v[i];
    two.colour1[i] = 0xFF000011u;
    two.colour2[i] = 0x80000022u;
  }
  two.texture2 = texture_;
  DrawAcc_ExecuteList(b.head());
  ASSERT_EQ(driver_.drawn.size(), 2u);
  EXPECT_EQ(driver_.drawn[0].v[0].colour, 0xFF000011u);
  EXPECT_EQ(driver_.drawn[0].texture, 0);
  EXPECT_EQ(driver_.drawn[1].v[0].colour, 0x80000022u);
  EXPECT_NE(driver_.drawn[1].texture, 0);
  EXPECT_EQ(StateValues(kStateBlend), (std::vector<intptr_t>{0, 1}));
  EXPECT_EQ(two.flags, kTwoPassFirst);
  driver_.Clear();
  DrawAcc_ExecuteList(b.head());
  EXPECT_EQ(driver_.drawn.size(), 1u);
}

TEST_F(Executor, BadDataEndsTheWalk) {
  for (int16_t bad : {int16_t{2}, int16_t{6}, int16_t{-1}, int16_t{33}}) {
    SCOPED_TRACE(bad);
    Errors().clear();
    driver_.Clear();
    ListBuilder b;
    Quad(b, 10, 10);
    b.AddHeader(bad);
    // Its different blend flag would give this quad a draw call of its own, so a count of one
    // proves the walk stopped at the bad node.
    Quad(b, 40, 10, kNodeBlend1);
    DrawAcc_ExecuteList(b.head());
    EXPECT_EQ(driver_.drawn.size(), 1u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"error bad data in render list!!!!!\n"});
  }
  // A first node of type 2 draws nothing at all.
  driver_.Clear();
  ListBuilder b;
  b.AddHeader(2);
  Quad(b, 10, 10);
  DrawAcc_ExecuteList(b.head());
  EXPECT_TRUE(driver_.drawn.empty());
  DrawAcc_ExecuteList(nullptr);
  EXPECT_TRUE(driver_.drawn.empty());
}

// The expected words fit the smaller, per channel, of 0x80 times the intensity and 0xFF less the
// specular. At 0.5 the first is 0x40, below EF, DF and CF, so all channels are 0x40. At 1.9 it is
// 0xF3, so the inverse specular EFDFCF wins.
TEST_F(Executor, SpecularReflectionsTakeTheInverseSpecularColour) {
  struct Case {
    float intensity;
    uint32_t specular, expected;
  };
  for (Case c : {Case{0.5f, 0x00102030u, 0xFF404040u}, Case{1.9f, 0x00102030u, 0xFFEFDFCFu},
                 Case{0.0f, 0x00000000u, 0xFF000000u}}) {
    driver_.Clear();
    ListBuilder b;
    tMeshNode& m = Mesh(b, 18);
    m.intensity = c.intensity;
    for (int i = 0; i < 3; ++i) m.vertices[i].colour2 = c.specular;
    DrawAcc_ExecuteList(b.head());
    ASSERT_EQ(driver_.drawn.size(), 2u);
    EXPECT_EQ(driver_.drawn[1].v[0].colour, c.expected) << std::hex << c.specular << " at " << c.intensity;
    EXPECT_EQ(driver_.drawn[1].v[0].u, 0.25f);
    // The modulate state is raised for the reflection and put back to 1, so later nodes do not
    // inherit it.
    EXPECT_EQ(StateValues(kStateModulate), (std::vector<intptr_t>{2, 1}));
  }
  EXPECT_EQ(CLIP_gettype(), 3);
}

TEST_F(Executor, ALayeredMeshRestoresItsVerticesAndSkipsWhatItCannotHold) {
  ListBuilder b;
  tMeshNode& m = Mesh(b, 27);
  for (int i = 0; i < 3; ++i) {
    // An alpha other than FF and a coordinate other than the reflection's 0.25 make both the
    // restoring and the forced opacity visible in the last draw.
    m.vertices[i].colour = 0x12345678u;
    m.vertices[i].u = 0.5f;
  }
  DrawAcc_ExecuteList(b.head());
  ASSERT_EQ(driver_.drawn.size(), 3u);
  EXPECT_EQ(driver_.drawn[0].v[0].colour, 0xFFFFFFFFu);  // the second texture over white
  EXPECT_EQ(driver_.drawn[1].v[0].colour, 0x7FFFFFFFu);  // the reflection
  EXPECT_EQ(driver_.drawn[1].v[0].u, 0.25f);
  EXPECT_EQ(driver_.drawn[2].v[0].colour, 0xFF345678u);  // the base, its colour back and opaque
  EXPECT_EQ(driver_.drawn[2].v[0].u, 0.5f);
  EXPECT_EQ(StateValues(kStateCombine), std::vector<intptr_t>{3});

  driver_.Clear();
  ListBuilder big;
  // One vertex above the limit drops the whole mesh, base included, although its only triangle
  // uses just the first three vertices.
  Mesh(big, 31, kDrawAccLayeredVertices + 1);
  DrawAcc_ExecuteList(big.head());
  EXPECT_TRUE(driver_.drawn.empty());
}

// A run ends where a quad crosses the screen edge or the texture changes. The first three join,
// the quad from 790 to 810 is clipped into two fans, the next stands alone, and the last two join
// under the other texture.
TEST_F(Executor, LikeQuadsInsideGoAsOneMeshCall) {
  ListBuilder b;
  textureSlot_ = texture_;
  void* otherSlot = other_;
  for (int i = 0; i < 3; ++i) Quad(b, 10.0f + 30.0f * static_cast<float>(i), 10, 0, &textureSlot_);
  Quad(b, 790, 10, 0, &textureSlot_);  // crosses the right edge
  Quad(b, 10, 40, 0, &textureSlot_);
  Quad(b, 40, 40, 0, &otherSlot);
  Quad(b, 70, 40, 0, &otherSlot);
  DrawAcc_ExecuteList(b.head());
  EXPECT_EQ(driver_.DrawEntries(), (Entries{"drawquadmesh", "drawtrifan", "drawtrifan", "drawquad", "drawquadmesh"}));
  EXPECT_EQ(driver_.Of("drawquadmesh")[0].args[0], 3);
  // A joined call has four vertices per quad, so vertex 4 is the first corner of the second quad,
  // at x 40.
  EXPECT_EQ(driver_.drawn[0].v[4].x, 40.0f);
  EXPECT_NE(driver_.drawn[3].texture, driver_.drawn[4].texture);
  // The depth the driver sees is the w form's.
  EXPECT_EQ(driver_.drawn[0].v[0].z, 0.5f);
}

TEST_F(Executor, ANodeWhollyOutsideCostsNothing) {
  ListBuilder b;
  textureSlot_ = texture_;
  auto& out = Quad(b, -100, 10, 0, &textureSlot_);
  auto& two = b.Add<tTwoPassNode>(kNodeTwoPassTri);
  two.flags = kTwoPassFirst | kTwoPassSecond;
  tDriverVertex* tv = b.Keep({Vertex(10, 700, 0.5f), Vertex(30, 700, 0.5f), Vertex(20, 720, 0.5f)});
  for (int i = 0; i < 3; ++i) two.v[i] = &tv[i];
  Mesh(b, 9, 3, kClipLeft | kClipTop);
  // With the texture state at 0 and the log cleared afterwards, a texture set by one of the
  // skipped nodes would show up.
  Draw_SetRenderState(kStateTexture, 0);
  driver_.Clear();
  DrawAcc_ExecuteList(b.head());
  EXPECT_TRUE(driver_.drawn.empty());
  EXPECT_EQ(Settexture(), 0);
  EXPECT_EQ(out.v[2]->u, 5.0f) << "no vertex work";
  EXPECT_EQ(two.flags, kTwoPassFirst) << "its second pass counts as drawn";
}

// Both paths log the same drawtrimesh entry. What tells them apart is the index width state, which
// is sent only when the mesh goes through the clipper.
TEST_F(Executor, AMeshInsideTakesTheUnclippedCall) {
  ListBuilder b;
  Mesh(b, 9);
  DrawAcc_ExecuteList(b.head());
  EXPECT_EQ(driver_.DrawEntries(), Entries{"drawtrimesh"});
  EXPECT_TRUE(StateValues(kStateIndexWidth).empty()) << "straight to the driver, not through the clipper";
  driver_.Clear();
  ListBuilder crossing;
  tMeshNode& m = Mesh(crossing, 9);
  m.vertices[0] = Vertex(-10, 100, 0.5f, 0xFF808080u);
  // Moving the vertex is not enough, since Mesh does not work out codes from positions. The cast
  // is legal because the pointer leads to the fixture's own writable array.
  const_cast<uint8_t*>(m.codes)[0] = kClipLeft;
  DrawAcc_ExecuteList(crossing.head());
  EXPECT_EQ(driver_.DrawEntries(), Entries{"drawtrimesh"});
  EXPECT_FALSE(StateValues(kStateIndexWidth).empty()) << "the clipper's own mesh call";
}

}  // namespace
