#include "graphics/clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/set3d.h"

namespace {

// A driver that records what reaches it.
struct Recorded {
  std::string kind;
  int32_t count = 0;
  std::vector<tDriverVertex2> vertices;  // the triangles' corners, in drawing order
  intptr_t indexWidthDuringCall = -1;
};

std::vector<Recorded> gCalls;
intptr_t gIndexWidth = 0;
bool gWide = false;

tDriverVertex2 copyVertex(const void* v) {
  tDriverVertex2 out{};
  std::memcpy(&out, v, gWide ? 40 : 32);
  return out;
}

int32_t recSetstate(int32_t state, intptr_t value) {
  if (state == kDriverStateIndexWidth) gIndexWidth = value;
  return 1;
}
intptr_t recGetstate(int32_t) { return 0; }
int32_t recLine(const void* a, const void* b) {
  gCalls.push_back({"line", 1, {copyVertex(a), copyVertex(b)}, gIndexWidth});
  return 1;
}
int32_t recTri(const void* a, const void* b, const void* c) {
  gCalls.push_back({"tri", 1, {copyVertex(a), copyVertex(b), copyVertex(c)}, gIndexWidth});
  return 1;
}
int32_t recQuad(const void* a, const void* b, const void* c, const void* d) {
  gCalls.push_back({"quad", 1, {copyVertex(a), copyVertex(b), copyVertex(c), copyVertex(d)}, gIndexWidth});
  return 1;
}
template <int Corners>
int32_t recMesh(int32_t count, const void* vertices, const void* indices) {
  Recorded r{Corners == 3 ? "trimesh" : "quadmesh", count, {}, gIndexWidth};
  const auto* idx = static_cast<const uint32_t*>(indices);
  const int size = gWide ? 40 : 32;
  for (int i = 0; i < count * Corners; ++i)
    r.vertices.push_back(copyVertex(static_cast<const unsigned char*>(vertices) + idx[i] * size));
  gCalls.push_back(r);
  return 1;
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PELTRO_setstate = recSetstate;
    PELTRO_getstate = recGetstate;
    PELTRO_drawline = recLine;
    PELTRO_drawtri = recTri;
    PELTRO_drawquad = recQuad;
    PELTRO_drawtrimesh = recMesh<3>;
    PELTRO_drawquadmesh = recMesh<4>;
    gCalls.clear();
    gIndexWidth = 2;
    gWide = false;
    CLIP_setvertexformat(0);
    CLIP_setindexwidth(4);
    CLIP_setmode(0);
    CLIP_sethooks(nullptr);
    CLIP_settype(3);
    // Near limit 10 (near at 0.1), far limit 1/600, as the scene renderer sets it.
    CLIP_setviewport(0, 0, 640, 480, 10.0f, 1.0f / 600);
  }

  static tDriverVertex v(float x, float y, float w = 0.5f, uint32_t colour = 0xFFFFFFFF, float u = 0, float z = 0.5f) {
    return {x, y, z, w, colour, 0, u, 0};
  }
};

TEST_F(ClipTest, OutcodeBits) {
  struct Case {
    tDriverVertex vertex;
    uint8_t want;
  };
  const Case cases[] = {
      {v(100, 100), 0},
      {v(-1, 100), kClipLeft},
      {v(641, 100), kClipRight},
      {v(100, -0.5f), kClipTop},
      {v(100, 481), kClipBottom},
      {v(-5, 500), kClipLeft | kClipBottom},
      {v(100, 100, 20.0f), kClipNear},                      // w above the near limit
      {v(100, 100, 0.5f, 0, 0, 1.0f), kClipFar},            // z at 1.0
      {v(100, 100, 20.0f, 0, 0, 1.0f), kClipNear},          // near wins over far
      {v(100, 100, -0.5f), kClipNear | kClipTop | kClipBottom | kClipLeft | kClipRight},  // behind the eye
      {v(-5, 100, -0.5f), kClipNear | kClipTop | kClipBottom | kClipRight},
  };
  for (const Case& c : cases) {
    uint8_t out = 0xEE;
    EXPECT_EQ(CLIP_outcode(&c.vertex, &out), c.want) << c.vertex.x << "," << c.vertex.y << "," << c.vertex.w;
    EXPECT_EQ(out, c.want);
  }
  uint8_t out;
  const tDriverVertex far = v(-5, 100, 0.5f, 0, 0, 2.0f), behind = v(5, 5, 0.5f, 0, 0, -1.0f);
  EXPECT_EQ(CLIP_outcode2d(&far, &out), kClipLeft);
  EXPECT_EQ(CLIP_outcodedepth(&far, &out), kClipFar | kClipLeft);
  EXPECT_EQ(CLIP_outcodedepth(&behind, &out), kClipNear);
  EXPECT_EQ(CLIP_outcodenear(&behind, &out), kClipNear);
}

TEST_F(ClipTest, TrivialRejectAndAccept) {
  const tDriverVertex left[3] = {v(-10, 10), v(-20, 50), v(-1, 90)};
  CLIP_drawtri(&left[0], &left[1], &left[2]);
  EXPECT_TRUE(gCalls.empty());
  const tDriverVertex inside[3] = {v(10, 10), v(200, 50), v(100, 90)};
  CLIP_drawtri(&inside[0], &inside[1], &inside[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].kind, "tri");
  EXPECT_EQ(std::memcmp(&gCalls[0].vertices[1], &inside[1], 32), 0);
}

TEST_F(ClipTest, NearPlaneCutMakesAFanWithMadeVerticesOnThePlane) {
  // Vertex 0 is too near (w 30 > 10); the others are inside.
  const tDriverVertex tri[3] = {v(100, 100, 30.0f, 0xFF0000FF, 1.0f), v(300, 100, 1.0f, 0x000000FF, 1.0f),
                                v(200, 300, 1.0f, 0x000000FF, 1.0f)};
  CLIP_drawtri(&tri[0], &tri[1], &tri[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  const Recorded& r = gCalls[0];
  EXPECT_EQ(r.kind, "trimesh");
  EXPECT_EQ(r.count, 2);                 // a quad as two triangles
  EXPECT_EQ(r.indexWidthDuringCall, 4);  // 32-bit indices for our own call
  EXPECT_EQ(gIndexWidth, 4);             // and the index width put back afterwards
  // Fan hub: the first output vertex, shared by both triangles.
  EXPECT_EQ(std::memcmp(&r.vertices[0], &r.vertices[3], 32), 0);
  int made = 0;
  for (const auto& corner : r.vertices) {
    if (corner.base.w == 10.0f) {
      ++made;
      EXPECT_EQ(corner.base.z, 0.0f);
      EXPECT_NEAR(corner.base.u, 1.0f, 1e-5);  // perspective-correct u of a constant u stays
    }
  }
  EXPECT_EQ(made, 3);  // two made vertices, one of them repeated as a triangle corner
  // Alpha interpolated along the cut edges: 0xFF at the near vertex, 0 at the others.
  for (const auto& corner : r.vertices) {
    if (corner.base.w == 10.0f) {
      EXPECT_LT(corner.base.colour >> 24, 0xFFu);
    }
  }
}

TEST_F(ClipTest, VertexBehindTheEyeIsClippedAtTheNearPlane) {
  const tDriverVertex tri[3] = {v(100, 100, -0.5f), v(300, 100, 1.0f), v(200, 300, 1.0f)};
  CLIP_drawtri(&tri[0], &tri[1], &tri[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].kind, "trimesh");
  for (const auto& corner : gCalls[0].vertices) EXPECT_GT(corner.base.w, 0.0f);
}

TEST_F(ClipTest, ColourHalfwayTruncatesTowardZero) {
  // Edge from alpha 0xFF to 0 cut exactly halfway by the left plane.
  const tDriverVertex tri[3] = {v(-100, 100, 1.0f, 0xFF000000), v(100, 100, 1.0f, 0x00000000),
                                v(100, 200, 1.0f, 0x00000000)};
  CLIP_drawtri(&tri[0], &tri[1], &tri[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  bool found = false;
  for (const auto& corner : gCalls[0].vertices)
    if (corner.base.x == 0.0f && corner.base.y == 100.0f) {
      EXPECT_EQ(corner.base.colour, 0x80000000u);  // 255 - trunc(127.5)
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(ClipTest, ColourRulesByClipType) {
  const tDriverVertex tri[3] = {v(-100, 100, 1.0f, 0xFF2040C8), v(100, 100, 1.0f, 0x00000000),
                                v(100, 200, 1.0f, 0x00000000)};
  struct Case {
    int type;
    uint32_t want;
  };
  // Halfway: each byte b becomes b - trunc(b / 2).
  const Case cases[] = {{0, 0xFF2040C8}, {2, 0xFF646464}, {3, 0x80102064}, {4, 0x802040C8},
                        {6, 0x80646464}, {7, 0x80102064}};
  for (const Case& c : cases) {
    gCalls.clear();
    CLIP_settype(c.type);
    CLIP_drawtri(&tri[0], &tri[1], &tri[2]);
    ASSERT_EQ(gCalls.size(), 1u) << c.type;
    for (const auto& corner : gCalls[0].vertices) {
      if (corner.base.x == 0.0f && corner.base.y == 100.0f) {
        EXPECT_EQ(corner.base.colour, c.want) << c.type;
      }
    }
  }
}

TEST_F(ClipTest, ClipTypesOneAndFive) {
  const tDriverVertex crossing[3] = {v(-100, 100), v(100, 100), v(100, 200)};
  CLIP_settype(1);
  CLIP_drawtri(&crossing[0], &crossing[1], &crossing[2]);
  EXPECT_TRUE(gCalls.empty());
  const tDriverVertex inside[3] = {v(10, 10), v(200, 50), v(100, 90)};
  CLIP_drawtri(&inside[0], &inside[1], &inside[2]);
  EXPECT_EQ(gCalls.size(), 1u);

  gCalls.clear();
  CLIP_settype(5);  // near plane only: a triangle across the left edge goes through unclipped
  CLIP_drawtri(&crossing[0], &crossing[1], &crossing[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].kind, "tri");
}

TEST_F(ClipTest, NothingLeftDrawsNothing) {
  // Codes say the polygon crosses, but after the near cut nothing usable remains.
  const tDriverVertex tri[3] = {v(100, 100, 30.0f), v(300, 100, 40.0f), v(200, 300, 50.0f)};
  const void* ptrs[3] = {&tri[0], &tri[1], &tri[2]};
  const uint8_t codes[3] = {kClipNear, kClipNear, kClipNear};
  EXPECT_EQ(CLIP_clippoly(ptrs, codes, kClipNear, 3), -1);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(ClipTest, TriMeshBatchesInsideTriangles) {
  std::vector<tDriverVertex> verts;
  for (int i = 0; i < 10; ++i) verts.push_back(v(10.0f + i * 20, 10.0f + i * 10));
  verts.push_back(v(-100, 50));  // vertex 10 lies left of the screen
  std::vector<uint8_t> codes(verts.size());
  for (size_t i = 0; i < verts.size(); ++i) CLIP_outcode(&verts[i], &codes[i]);
  std::vector<uint32_t> idx;
  for (int t = 0; t < 700; ++t) idx.insert(idx.end(), {0u, uint32_t(1 + t % 8), uint32_t(2 + t % 8)});
  CLIP_drawtrimesh(700, verts.data(), idx.data(), codes.data());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].count, 666);
  EXPECT_EQ(gCalls[1].count, 34);

  // A clipped triangle after more than 200 batched ones sends the batch first.
  gCalls.clear();
  idx.resize(201 * 3);
  idx.insert(idx.end(), {0u, 10u, 1u});
  CLIP_drawtrimesh(202, verts.data(), idx.data(), codes.data());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].count, 201);
  EXPECT_EQ(gCalls[1].kind, "trimesh");  // the clipped triangle's own fan
}

TEST_F(ClipTest, QuadMeshSendsInsideQuadsAndSplitsCrossingOnes) {
  const tDriverVertex verts[6] = {v(10, 10), v(100, 10), v(100, 100), v(10, 100), v(-50, 10), v(-50, 100)};
  uint8_t codes[6];
  for (int i = 0; i < 6; ++i) CLIP_outcode(&verts[i], &codes[i]);
  // Indices 16-bit apart to check the index width.
  CLIP_setindexwidth(2);
  const uint16_t idx[12] = {0, 1, 2, 3, 4, 0, 3, 5, 4, 4, 5, 5};
  CLIP_drawquadmesh(3, verts, idx, codes);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].kind, "quad");
  EXPECT_EQ(gCalls[1].kind, "trimesh");  // clipped (4, 0, 3)
  EXPECT_EQ(gCalls[2].kind, "trimesh");  // clipped (4, 3, 5)
  EXPECT_EQ(gIndexWidth, 2);             // the renderers' width is put back
}

TEST_F(ClipTest, QuadMeshQBatchesEveryFiveHundred) {
  const tDriverVertex verts[4] = {v(10, 10), v(100, 10), v(100, 100), v(10, 100)};
  uint8_t codes[4] = {0, 0, 0, 0};
  std::vector<uint32_t> idx;
  for (int q = 0; q < 520; ++q) idx.insert(idx.end(), {0u, 1u, 2u, 3u});
  CLIP_drawquadmeshq(520, verts, idx.data(), codes);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].count, 500);
  EXPECT_EQ(gCalls[1].count, 20);
}

TEST_F(ClipTest, LinesAreCutToTheScreen) {
  const tDriverVertex a = v(-100, 240, 0.5f, 0x11111111), b = v(320, 240, 0.5f, 0x22222222);
  uint8_t ca, cb;
  CLIP_outcode(&a, &ca);
  CLIP_outcode(&b, &cb);
  CLIP_drawline(&a, &b, ca, cb);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].vertices[0].base.x, 0.0f);
  EXPECT_EQ(gCalls[0].vertices[0].base.y, 240.0f);
  EXPECT_EQ(gCalls[0].vertices[0].base.colour, 0x11111111u);  // colours are not interpolated
  const tDriverVertex c = v(-100, 10), d = v(-5, 400);
  CLIP_outcode(&c, &ca);
  CLIP_outcode(&d, &cb);
  CLIP_drawline(&c, &d, ca, cb);
  EXPECT_EQ(gCalls.size(), 1u);  // both left: dropped
}

// Types 0 to 6 do not write a made vertex's second colour: it keeps what its working slot held,
// here the fourth corner of a quad cut before, until setting the viewport clears every slot.
TEST_F(ClipTest, MadeVerticesKeepTheirSlotsSecondColourUntilTheViewportIsSet) {
  tDriverVertex quad[4] = {v(-100, 100), v(100, 100), v(100, 200), v(-100, 200)};
  for (auto& corner : quad) corner.colour2 = 0x11223344;
  const void* quadCorners[4] = {&quad[0], &quad[1], &quad[2], &quad[3]};
  const uint8_t quadCodes[4] = {kClipLeft, 0, 0, kClipLeft};
  ASSERT_EQ(CLIP_clippoly(quadCorners, quadCodes, kClipLeft, 4), 0);

  // The triangle's first made vertex, on the left edge at (0, 150), takes the slot after its
  // three corners: the one the quad's fourth corner was copied into.
  const tDriverVertex tri[3] = {v(-100, 100), v(100, 100), v(100, 200)};
  auto madeSecondColour = [&] {
    gCalls.clear();
    const void* corners[3] = {&tri[0], &tri[1], &tri[2]};
    const uint8_t codes[3] = {kClipLeft, 0, 0};
    EXPECT_EQ(CLIP_clippoly(corners, codes, kClipLeft, 3), 0);
    for (const Recorded& call : gCalls)
      for (const auto& corner : call.vertices)
        if (corner.base.x == 0.0f && corner.base.y == 150.0f) return corner.base.colour2;
    ADD_FAILURE() << "no vertex made at (0, 150)";
    return 0xFFFFFFFFu;
  };
  EXPECT_EQ(madeSecondColour(), 0x11223344u);
  CLIP_setviewport(0, 0, 640, 480, 10.0f, 1.0f / 600);
  EXPECT_EQ(madeSecondColour(), 0u);
}

TEST_F(ClipTest, WideVerticesInterpolateTheSecondTexturePair) {
  gWide = true;
  CLIP_setvertexformat(1);
  tDriverVertex2 tri[3];
  const float xs[3] = {-100, 100, 100}, ys[3] = {100, 100, 200};
  for (int i = 0; i < 3; ++i) tri[i] = {v(xs[i], ys[i], 1.0f, 0, i == 0 ? 0.0f : 2.0f), i == 0 ? 0.0f : 4.0f, 0};
  CLIP_drawtri(&tri[0], &tri[1], &tri[2]);
  ASSERT_EQ(gCalls.size(), 1u);
  bool found = false;
  for (const auto& corner : gCalls[0].vertices)
    if (corner.base.x == 0.0f && corner.base.y == 100.0f) {
      EXPECT_NEAR(corner.base.u, 1.0f, 1e-6);
      EXPECT_NEAR(corner.u2, 2.0f, 1e-6);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(ClipTest, HooksReplaceDriverEntries) {
  static int hooked = 0;
  tClipHooks hooks{};
  hooks.drawtri = [](const void*, const void*, const void*) -> int32_t { return ++hooked; };
  CLIP_sethooks(&hooks);
  const tDriverVertex inside[3] = {v(10, 10), v(200, 50), v(100, 90)};
  CLIP_drawtri(&inside[0], &inside[1], &inside[2]);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(gCalls.empty());
}

}  // namespace
