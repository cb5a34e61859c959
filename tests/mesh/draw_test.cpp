// Drawing: the base routines of the mesh-draw family into the mesh render buffer, the selector,
// and the software path with its triangle nodes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "mesh/boxcar.h"
#include "mesh/mesh_env.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "platform/transform.h"

namespace {

using meshtest::Prepare;

// The camera stands at the origin and looks along +z, so meshes made at z = 0 are drawn ten units
// in front of it.
const tVector3 kAhead = {0, 0, 10};

// Builds one group of `count` overlapping unit quads, each 0.1 to the right of the last. A quad
// has four positions and two triangles, 0 1 2 and 0 2 3, so six corners name four vertices. The
// key equals the vertex number, which lets a sharing routine reuse corners 0 and 2.
tFstMesh Quads(int count, uint32_t flags, int16_t kind = 0) {
  tFstMesh m;
  // The group counts triangles, not quads; 2,000 quads give 4,000, which still fits the 16-bit
  // field.
  m.groups = {{kind, static_cast<int16_t>(2 * count), flags}};
  m.tex = {{0, 0}, {1, 1}};
  for (int q = 0; q < count; ++q) {
    const float x = static_cast<float>(q) * 0.1f;
    const auto base = static_cast<int16_t>(m.positions.size());
    for (tVector3 p : {tVector3{-1, -1, 0}, tVector3{1, -1, 0}, tVector3{1, 1, 0}, tVector3{-1, 1, 0}}) {
      m.positions.push_back({p.x * 0.5f + x, p.y * 0.5f, 0});
      m.normals.push_back({0, 0, -1});
    }
    const int16_t tri[6] = {0, 1, 2, 0, 2, 3};
    for (int c = 0; c < 6; ++c) {
      const auto v = static_cast<int16_t>(base + tri[c]);
      // The first two fields index the texture values: u is 1 at corners 1 and 2, v is 1 at
      // corners 2 and 3. Both vertex numbers of the corner are the same, so these meshes look
      // alike at any blend fraction.
      m.corners.push_back({static_cast<int16_t>(tri[c] == 1 || tri[c] == 2), static_cast<int16_t>(tri[c] >= 2),
                           static_cast<uint32_t>(v), v, v});
    }
    m.primBytes.push_back(0);
    m.primBytes.push_back(0);
  }
  return m;
}

// Gives a test an empty buffer, default state, the group A transform setting and camera distance
// 5, near enough for the groups that fade. Models handed to the fixture are freed by TearDown,
// even when an ASSERT leaves the test early.
class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
    TRANSFORM_setview(0, 0, 800, 600, 1.0f, 1000.0f, 0.125f);
    Mrc_AllocBuffer();
    Mrc_ResetBuffers();
    Mrc_BeginList();
    gMrcState = tMrcState{};
    Mrc_SetTransform(this);  // group A
    // The distance is set after the state is reset to its defaults, so that the reset cannot undo
    // it.
    Mrc_SetCameraDistance(5);
  }
  void TearDown() override {
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
    Mrc_FreeBuffer();
    Mrc_SetTransform(nullptr);
    gMrcState = tMrcState{};
  }

  // A model of `parts` small parts with the set of the meshes (level by level) linked to it.
  Mrc_tModel* WithSet(const std::vector<tFstMesh>& meshes, int32_t levels) {
    tFstBuild fst;
    fst.levels = levels;
    // The meshes come level by level, so the part count is their number divided by the levels:
    // three meshes on three levels make one part, on one level three parts.
    fst.parts = static_cast<int32_t>(meshes.size()) / levels;
    fst.meshes = meshes;
    tFceBuild fce;
    for (int32_t p = 0; p < fst.parts; ++p) {
      tFceBuildPart part;
      // The model's parts carry names but no geometry; they are there so that the model has as
      // many parts as the set, and the triangles drawn come from the set.
      part.name = "part" + std::to_string(p);
      fce.parts.push_back(part);
    }
    Mrc_tModel* m = Prepare(Fce_Write(fce), false);
    const std::vector<uint8_t> bytes = Fst_Write(fst);
    Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), m, &m->lod);
    EXPECT_NE(m->lod, nullptr);
    models_.push_back(m);
    return m;
  }

  // Hands the model to TearDown for freeing and returns it, so that a test can wrap the call that
  // prepares it.
  Mrc_tModel* Keep(Mrc_tModel* m) {
    models_.push_back(m);
    return m;
  }

  // Closes the deferred list and returns its batches in list order. A test that draws again calls
  // Mrc_BeginList first, and reads the batches before it reuses the buffer.
  static std::vector<Mrc_tBatch*> Batches() {
    std::vector<Mrc_tBatch*> out;
    for (tRenderNode* n = Mrc_EndDeferredList().head; n; n = n->next) out.push_back(reinterpret_cast<Mrc_tBatch*>(n));
    return out;
  }

  std::vector<Mrc_tModel*> models_;
};

TEST_F(Draw, SharedKeysMakeOneVertexEach) {
  Mrc_tModel* m = WithSet({Quads(1, 0x5)}, 1);
  const float depth = DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<Mrc_tBatch*> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const Mrc_tBatch& b = *batches[0];
  EXPECT_EQ(b.head.type, 10);  // nothing clipped
  EXPECT_EQ(b.vertexCount, 4);
  EXPECT_EQ(b.triangles, 2);
  // Six indices over four vertices: the second triangle reuses vertices 0 and 2 because their keys
  // were already seen.
  EXPECT_EQ(gMrcFill.indices, 6);
  const uint32_t expected[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.indices[i], expected[i]);
  // After a reset the first batch starts at the beginning of the block.
  EXPECT_EQ(b.vertices, gMrcFill.block->vertices);
  // Flat colour: the light colour's RGB with the material alpha.
  EXPECT_EQ(b.vertices[0].colour, 0xFF7F7F7Fu);
  EXPECT_EQ(b.vertices[2].u, 1.0f);
  EXPECT_EQ(b.vertices[2].v, 1.0f);
  // The stored depth is 1 - 1/z; the answer 600 x the nearest transformed depth.
  EXPECT_FLOAT_EQ(b.vertices[0].z, 1.0f - b.vertices[0].w);
  // The search starts from the same value as the routine's, so the expected answer is capped in
  // the same way when a mesh lies very far off.
  float nearest = 0.99998474f;
  for (int i = 0; i < m->lod->meshes[0]->vertexCount; ++i) nearest = std::min(nearest, m->lod->transformed[i][2]);
  EXPECT_FLOAT_EQ(depth, 600.0f * nearest);
  EXPECT_FLOAT_EQ(b.head.key, nearest);  // depth weight 1 for kind 0
}

// Without sharing, two triangles give 2 x 3 = 6 vertices. The depth key is the sum of the six
// corner depths divided by 3, so for two triangles at one depth it is twice that depth.
TEST_F(Draw, GroupBSharesNothingAndAveragesItsDepthKey) {
  Mrc_tModel* m = WithSet({Quads(1, 0x5)}, 1);
  DrawMeshB0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<Mrc_tBatch*> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]->vertexCount, 6);
  EXPECT_NEAR(batches[0]->head.key, 6 * m->lod->transformed[0][2] / 3, 1e-5);
}

TEST_F(Draw, BlendTakesVertexBNearAndGroupCTakesVertexA) {
  tFstMesh mesh = Quads(1, 0x5);
  // Each corner blends from a vertex two metres to the right.
  const auto n = static_cast<int16_t>(mesh.positions.size());
  for (int16_t i = 0; i < n; ++i) mesh.positions.push_back({mesh.positions[i].x + 2, mesh.positions[i].y, 0});
  // The added vertices need normals too, so that both arrays keep the same length.
  mesh.normals.resize(mesh.positions.size(), {0, 0, -1});
  // Vertex a stays in 0 to 3 and b becomes 4 to 7, so the two ends of the blend can be told apart
  // by x.
  for (tFstCorner& c : mesh.corners) c.b = static_cast<int16_t>(c.a + n);
  Mrc_tModel* m = WithSet({mesh, mesh}, 2);
  // At distance 5 the blend fraction is 0: every corner at its vertex b.
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // Corner 0 has a = 0 and b = 4, hence row 4 of the transformed vertices.
  const float* tv = m->lod->transformed[4];
  EXPECT_FLOAT_EQ(gMrcFill.block->vertices[0].x, tv[0]);
  // Emptying the buffer makes the next draw write from vertices[0] again, which is the vertex the
  // check reads.
  Mrc_ResetBuffers();
  DrawMeshC0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(gMrcFill.block->vertices[0].x, m->lod->transformed[0][0]);
  // Distance 15 on two levels: halfway.
  Mrc_ResetBuffers();
  Mrc_SetCameraDistance(15);
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(gMrcFill.block->vertices[0].x, 0.5f * m->lod->transformed[0][0] + 0.5f * m->lod->transformed[4][0]);
}

// A texture entry holds a value for each end of the blend. With {1, 0.5} and fraction 0.5 group A
// gives 0.5 x 1 + 0.5 x 0.5 = 0.75, while group C takes the first value, 1. The results are
// written into the mesh, so the second draw replaces the first one's.
TEST_F(Draw, MorphingTextureValuesFollowTheBlend) {
  tFstMesh mesh = Quads(1, 0x5);
  mesh.tex = {{0, 0}, {1, 0.5f}};
  Mrc_tModel* m = WithSet({mesh, mesh}, 2);
  Mrc_SetCameraDistance(15);  // f = 0.5
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(m->lod->meshes[0]->texValues[1], 0.75f);
  DrawMeshC0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(m->lod->meshes[0]->texValues[1], 1.0f);
}

TEST_F(Draw, TwoLayerGroupsDrawOneBatchPerTriangle) {
  tFstMesh mesh = Quads(3, 0xC);
  mesh.primBytes = {0, 0, 0, 0, 0, 0};
  Mrc_tModel* m = WithSet({mesh}, 1);
  // The marks are set in the loaded mesh, one on triangle 1 and one on triangle 2 of the six, and
  // the other four keep state 0.
  m->lod->meshes[0]->prims[1][0] = kPrimDamaged;
  m->lod->meshes[0]->prims[2][0] = kPrimBroken;
  // The texture pointers in these tests are just numbers to compare; nothing is read through them.
  gMrcState.effectTexture1 = reinterpret_cast<void*>(0xDA);
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<Mrc_tBatch*> batches = Batches();
  ASSERT_EQ(batches.size(), 5u);  // the broken one is not shown
  for (const Mrc_tBatch* b : batches) {
    EXPECT_TRUE(b->head.type == 9 || b->head.type == 10);
    EXPECT_EQ(b->triangles, 1);
    EXPECT_EQ(b->vertexCount, 3);
  }
  EXPECT_EQ(batches[0]->texture, nullptr);
  EXPECT_EQ(batches[0]->vertices[0].colour, 0x3F000000u);  // state 0: the second-layer alpha alone
  EXPECT_EQ(batches[1]->texture, reinterpret_cast<void*>(0xDA));
  EXPECT_EQ(batches[1]->vertices[0].colour, 0x3F7F7F7Fu);
  // Triangle 1 has corners 0, 2 and 3 of its quad, whose own u values are 0, 1 and 0. Finding 1 at
  // the first corner shows that a damaged triangle gets fixed texture coordinates in place of its
  // own.
  EXPECT_EQ(batches[1]->vertices[0].u, 1.0f);
  EXPECT_EQ(batches[1]->vertices[2].u, 0.0f);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_SetShowBroken(1);
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // With broken triangles shown, the one left out before gets its batch, so the count is six.
  EXPECT_EQ(Batches().size(), 6u);
}

TEST_F(Draw, BatchesNeverHoldMoreThan43Vertices) {
  // Triangles over a pool of keys, so that some corners are shared and some not.
  tFstMesh mesh = Quads(60, 0x5);
  // The fixed seed gives the same keys on each run, so the batch boundaries do not move between
  // runs.
  std::mt19937 random(43);
  // 360 corners draw from 500 keys, so some repeat and some do not, and the batches fill at uneven
  // speed.
  for (tFstCorner& c : mesh.corners) c.key = random() % 500;
  Mrc_tModel* m = WithSet({mesh}, 1);
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  int triangles = 0;
  bool sawMoreThan41 = false;
  for (const Mrc_tBatch* b : Batches()) {
    EXPECT_LE(b->vertexCount, 43);
    sawMoreThan41 |= b->vertexCount > 41;
    triangles += b->triangles;
  }
  EXPECT_EQ(triangles, 120);
  // The upper limit alone would also hold for batches cut too early; this shows that at least one
  // gets to 42 or 43.
  EXPECT_TRUE(sawMoreThan41);
}

// The last argument asks for two ghost passes before the normal one. The ghosts are queued as type
// 14 with alpha 0.35 x 255 = 89.25, cut to 89, and the normal pass keeps type 10 and full alpha.
TEST_F(Draw, GhostPassesAreShiftedAndTranslucent) {
  Mrc_tModel* m = WithSet({Quads(1, 0x5)}, 1);
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  const std::vector<Mrc_tBatch*> b = Batches();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0]->head.type, 14);
  EXPECT_EQ(b[1]->head.type, 14);
  EXPECT_EQ(b[2]->head.type, 10);
  const uint32_t ghost = static_cast<uint32_t>(0.35f * 255) << 24;
  EXPECT_EQ(b[0]->vertices[0].colour, ghost | 0x7F7F7Fu);
  EXPECT_EQ(b[2]->vertices[0].colour, 0xFF7F7F7Fu);
  // Pass 2 moves left and up in the world, pass 1 right and down.
  EXPECT_LT(b[0]->vertices[0].x, b[2]->vertices[0].x);
  EXPECT_LT(b[0]->vertices[0].y, b[2]->vertices[0].y);
  EXPECT_GT(b[1]->vertices[0].x, b[2]->vertices[0].x);
  // The two ghosts are shifted by equal amounts to either side, so their distances from the normal
  // pass agree.
  EXPECT_NEAR(b[1]->vertices[0].x - b[2]->vertices[0].x, b[2]->vertices[0].x - b[0]->vertices[0].x, 1e-3);
}

// Flags 0x1 lack the double-sided bit 0x4, so the winding decides whether a triangle is drawn, and
// the mirror flag reverses that decision.
TEST_F(Draw, FacingFollowsTheMirrorFlag) {
  Mrc_tModel* m = WithSet({Quads(1, 0x1)}, 1);
  int drawn = 0;
  for (int mirror : {0, 1}) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetMirror(mirror);
    DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    drawn += gMrcFill.indices / 3;
  }
  Mrc_SetMirror(0);
  EXPECT_EQ(drawn, 2);  // the quad's two triangles, in exactly one of the two
}

TEST_F(Draw, GroupKindsFadeAndFollowTheirEnables) {
  // Kind 0 alone is double-sided; the quads face the camera. The kind-2 group is group 2.
  std::vector<tFstMesh> meshes = {Quads(1, 0x5, 1), Quads(1, 0x2, 2)};
  Mrc_tModel* m = WithSet(meshes, 1);
  gMrcState.specialTexture = reinterpret_cast<void*>(0x51);
  gMrcState.effectTexture2 = reinterpret_cast<void*>(0x52);
  struct Case {
    float distance;
    int32_t part, special, option;
    uint32_t material;
    int batches;
  };
  // Rows give distance, part, special flag, option flag, material bits and the batches expected. A
  // kind shows near the camera and is gone at 40 (kind 1) or 30 (kind 2). Group 2 needs material
  // bit 1, value 2, so value 1 draws nothing.
  const Case cases[] = {
      {5, 0, 1, 1, 0, 1},  {40, 0, 1, 1, 0, 0},  {5, 0, 0, 1, 0, 0},  // kind 1
      {5, 1, 1, 1, 2, 1},  {30, 1, 1, 1, 2, 0},  {5, 1, 1, 0, 2, 0},  // kind 2, bit 1 for group 2
      {5, 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetCameraDistance(c.distance);
    Mrc_SetSpecialPartFlag(c.special);
    Mrc_SetOptionPartFlag(c.option);
    Mrc_SetMaterialValue(c.material);
    DrawMeshA0(m->lod, c.part, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const std::vector<Mrc_tBatch*> b = Batches();
    ASSERT_EQ(static_cast<int>(b.size()), c.batches) << c.distance << " part " << c.part;
    if (!b.empty()) {
      // Part 0 must use the special texture and part 1 the second effect texture, which shows that
      // each kind takes its own.
      EXPECT_EQ(b[0]->texture, reinterpret_cast<void*>(c.part ? 0x52 : 0x51));
    }
  }
}

TEST_F(Draw, AFullBufferDropsOnlyTheRestOfTheFrame) {
  Mrc_tModel* m = WithSet({Quads(200, 0x5)}, 1);  // 800 vertices a draw
  int draws = 0;
  // The bound of 100 draws ends the loop even if the full flag is never raised.
  while (!gMrcFill.full && draws < 100) {
    DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ++draws;
  }
  EXPECT_EQ(gMrcFill.full, 1);
  EXPECT_TRUE(gMrcFill.vertices >= kMrcVertexLimit || gMrcFill.indices >= kMrcIndexLimit);
  // The limits raise the flag and the slots are the real size of the arrays; the counts may pass a
  // limit but must stay within the slots.
  EXPECT_LE(gMrcFill.vertices, kMrcVertexSlots);
  EXPECT_LE(gMrcFill.indices, kMrcIndexSlots);
  int vertices = 0;
  for (const Mrc_tBatch* b : Batches()) vertices += b->vertexCount;
  EXPECT_EQ(vertices, gMrcFill.vertices);  // every vertex written is in a linked batch
  // Once the flag is up, a further draw must add no batch, and the batches already linked stay as
  // they are.
  const int32_t before = gMrcFill.batches;
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gMrcFill.batches, before);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  // After a reset the whole mesh fits again: 200 quads x 2 triangles x 3 corners = 1,200 indices.
  EXPECT_EQ(gMrcFill.indices, 1200);
  EXPECT_EQ(gMrcFill.full, 0);
}

// Nothing is shared, so 4,000 triangles would need 12,000 vertices. The draw therefore fills the
// buffer, while the table keeps each batch to 1,000 vertices at most.
TEST_F(Draw, GroupBSplitsWhereItsKeyTableEnds) {
  // One group of 4,000 triangles: group B never splits for size, only for its key table.
  Mrc_tModel* m = WithSet({Quads(2000, 0x5)}, 1);
  DrawMeshB0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gMrcFill.full, 1);
  EXPECT_LE(gMrcFill.vertices, kMrcVertexSlots);
  EXPECT_LE(gMrcFill.indices, kMrcIndexSlots);
  for (const Mrc_tBatch* b : Batches()) EXPECT_LE(b->vertexCount, 1000);
}

// An answer of 0 stands for nothing drawn: a mesh without groups, part 1 of a set that has just
// part 0, or no set at all. None of these calls may open a batch.
TEST_F(Draw, EmptyMeshesAndBadPartsAnswerZero) {
  tFstMesh empty;
  Mrc_tModel* m = WithSet({empty}, 1);
  EXPECT_EQ(DrawMeshA0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0.0f);
  EXPECT_EQ(DrawMeshA0(m->lod, 1, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0.0f);
  EXPECT_EQ(DrawMeshA0(nullptr, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0.0f);
  EXPECT_EQ(DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0.0f);
  EXPECT_EQ(gMrcFill.batches, 0);
}

// Checks the choice of routine from the transform flag, the distance, the environment texture, the
// draw mode and two switches. No mesh is drawn.
TEST_F(Draw, SelectorSweep) {
  struct Case {
    int32_t transform;
    float distance;
    bool env;
    int32_t mode, flag, envMap;
    Mrc_DrawRoutine routine;
  };
  // With an environment texture in mode 2 the choice falls back from DrawMeshA5 to DrawMeshA1
  // between distances 44.5 and 44.7. Mode 3 gives the same routine as mode 2. DrawMeshA6 needs
  // both the flag and the environment map switch; with one of them missing the answer is
  // DrawMeshC5.
  const Case cases[] = {
      {0, 5, false, 0, 0, 0, DrawMeshA0}, {0, 5, false, 1, 0, 0, DrawMeshA1}, {0, 5, true, 0, 0, 0, DrawMeshA3},
      {0, 5, true, 1, 0, 0, DrawMeshA4},  {0, 5, true, 2, 0, 0, DrawMeshA5},  {0, 5, true, 3, 0, 0, DrawMeshA5},
      {0, 45, true, 2, 0, 0, DrawMeshA1}, {0, 44.7f, true, 2, 0, 0, DrawMeshA1}, {0, 44.5f, true, 2, 0, 0, DrawMeshA5},
      {1, 5, false, 0, 0, 0, DrawMeshC0}, {1, 5, false, 2, 0, 0, DrawMeshC1}, {1, 5, true, 0, 0, 0, DrawMeshC3},
      {1, 5, true, 1, 0, 0, DrawMeshC4},  {1, 5, true, 2, 1, 1, DrawMeshA6},  {1, 5, true, 2, 1, 0, DrawMeshC5},
      {1, 5, true, 2, 0, 1, DrawMeshC5},  {1, 60, true, 2, 1, 1, DrawMeshC1},
  };
  for (const Case& c : cases) {
    // What counts is whether the pointer is null: the fixture's own address gives flag 0, and null
    // gives flag 1.
    Mrc_SetTransform(c.transform ? nullptr : this);
    Mrc_SetCameraDistance(c.distance);
    Mrc_SetDrawMode(c.mode);
    Mrc_SetEnvMapEnable(c.envMap);
    void* env = c.env ? reinterpret_cast<void*>(0xE) : nullptr;
    EXPECT_EQ(Mrc_SelectDrawRoutine(c.flag, env), c.routine)
        << c.transform << " " << c.distance << " " << c.env << " " << c.mode;
  }
  Mrc_SetTransform(nullptr);
  EXPECT_EQ(Mrc_GetTransformFlag(), 1);
}

// --- The triangle members (group D): one level, no sharing, one triangle a batch ---

// One triangle of three points, double-sided and plain unless `flags` says otherwise.
tFstMesh Triangle(tVector3 a, tVector3 b, tVector3 c, uint32_t flags = 0x5, int16_t kind = 0) {
  tFstMesh m;
  m.groups = {{kind, 1, flags}};
  m.tex = {{0, 0}, {1, 1}};
  m.positions = {a, b, c};
  m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  for (int16_t v = 0; v < 3; ++v)
    m.corners.push_back({static_cast<int16_t>(v != 0), static_cast<int16_t>(v == 2), static_cast<uint32_t>(v), v, v});
  m.primBytes = {0};
  return m;
}

using Members = Draw;

// Group D opens an empty batch for the group and then one batch for each triangle. Part 0 is
// double-sided and part 1 is not, which lets the same set show the case where the whole group
// faces away.
TEST_F(Members, TrianglesTakeABatchEachAndTheGroupOneMore) {
  Mrc_SetTransform(nullptr);
  Mrc_tModel* m = WithSet({Quads(2, 0x5), Quads(2, 0x1)}, 1);
  DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<Mrc_tBatch*> b = Batches();
  ASSERT_EQ(b.size(), 5u);  // four triangles and the group's first, empty batch
  EXPECT_EQ(b[0]->triangles, 0);
  EXPECT_EQ(b[0]->vertexCount, 0);
  for (size_t i = 1; i < b.size(); ++i) {
    EXPECT_EQ(b[i]->triangles, 1);
    EXPECT_EQ(b[i]->vertexCount, 3);
    EXPECT_EQ(b[i]->head.type, 10);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b[i]->indices[k], static_cast<uint32_t>(k));
    EXPECT_NEAR(b[i]->head.key, m->lod->transformed[0][2], 1e-5);  // the mean of three equal depths
  }
  // Four triangles of three corners each: without sharing, the vertex count equals the index
  // count, 12.
  EXPECT_EQ(gMrcFill.indices, 12);
  EXPECT_EQ(gMrcFill.vertices, 12);
  // One-sided quads facing away in one of the two windings: nothing at all.
  int linked = 0;
  for (int mirror : {0, 1}) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetMirror(mirror);
    DrawMeshD0(m->lod, 1, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const size_t n = Batches().size();
    // The count is 0 and not 1 when the group faces away, so the empty first batch is absent too
    // if no triangle is drawn.
    EXPECT_TRUE(n == 0 || n == 5) << n;
    linked += static_cast<int>(n);
  }
  Mrc_SetMirror(0);
  EXPECT_EQ(linked, 5);
}

TEST_F(Members, TransformsLevelsAndDepths) {
  Mrc_SetTransform(nullptr);
  // Six null arguments: the part where it stands, unrotated.
  Mrc_tModel* m = WithSet({Triangle({-1, -1, 4}, {1, -1, 4}, {0, 1, 4})}, 1);
  DrawMeshD0(m->lod, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<Mrc_tBatch*> b = Batches();
  ASSERT_EQ(b.size(), 2u);
  float x, y, z, w;
  uint8_t code;
  const tVector3 p = {-1, -1, 4};
  // Projecting the untransformed point directly gives the screen position to expect when the six
  // arguments are null.
  TRANSFORM_projectpoint(&p, &x, &y, &z, &w, &code);
  EXPECT_FLOAT_EQ(b[1]->vertices[0].x, x);
  EXPECT_FLOAT_EQ(b[1]->vertices[0].y, y);
  // The point lies at depth 4, so w is 1/4 = 0.25 and the stored depth is 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(b[1]->vertices[0].w, 0.25f);
  EXPECT_FLOAT_EQ(b[1]->vertices[0].z, 0.75f);
  // Reciprocal depths -0.5, 0.25 and 1.5 store 0, 0.75 and 0; a clipped corner clips the batch.
  Mrc_tModel* deep = WithSet({Triangle({0, 0, -2}, {1, 0, 4}, {0, 1, 2.0f / 3.0f})}, 1);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  DrawMeshD0(deep->lod, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  b = Batches();
  ASSERT_EQ(b.size(), 2u);
  // Depths -2, 4 and 2/3 have reciprocals -0.5, 0.25 and 1.5. One minus these gives 1.5, 0.75 and
  // -0.5, and the two outside 0 to 1 are stored as 0.
  const float expectW[3] = {-0.5f, 0.25f, 1.5f}, expectZ[3] = {0.0f, 0.75f, 0.0f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(b[1]->vertices[k].w, expectW[k]);
    EXPECT_FLOAT_EQ(b[1]->vertices[k].z, expectZ[k]);
  }
  EXPECT_EQ(b[1]->head.type, 9);

  // Levels: level L holds L + 1 quads; one level always draws level 0.
  Mrc_tModel* set = WithSet({Quads(1, 0x5), Quads(2, 0x5), Quads(3, 0x5)}, 3);
  struct Case {
    float distance;
    size_t batches;
  } cases[] = {{1, 3}, {5, 3}, {25, 7}, {60, 7}};
  for (const Case& c : cases) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetCameraDistance(c.distance);
    DrawMeshD1(set->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Batches().size(), c.batches) << c.distance;
  }
  Mrc_tModel* one = WithSet({Quads(1, 0x5)}, 1);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  // The camera distance is still 60 from the last case, where the three-level set drew its last
  // level.
  DrawMeshD1(one->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Batches().size(), 3u);
}

// Points on the line x = y have no winding, so the test pins down which way the tie falls: drawn
// without the mirror, dropped with it.
TEST_F(Members, CollinearCornersFollowTheMirrorFlagAndGhostsDrawThrice) {
  Mrc_SetTransform(nullptr);
  // Corners on one screen line: the winding products are equal.
  Mrc_tModel* m = WithSet({Triangle({-1, -1, 0}, {0, 0, 0}, {1, 1, 0}, 0x1)}, 1);
  for (int mirror : {0, 1}) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetMirror(mirror);
    DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(gMrcFill.indices, mirror ? 0 : 3) << mirror;
  }
  Mrc_SetMirror(0);
  Mrc_ResetBuffers();
  Mrc_BeginList();
  Mrc_tModel* q = WithSet({Quads(1, 0x5)}, 1);
  const float depth = DrawMeshD0(q->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  const std::vector<Mrc_tBatch*> b = Batches();
  // Each pass adds its own empty batch, so the passes start at batches 0, 3 and 6, and their first
  // triangles are batches 1, 4 and 7.
  ASSERT_EQ(b.size(), 9u);  // three passes of two triangles and an empty batch
  // 0.35 x 255 = 89.25, cut to 89, is the alpha of the ghost passes.
  const uint32_t ghost = 89u << 24;
  EXPECT_EQ(b[1]->head.type, 14);
  EXPECT_EQ(b[1]->vertices[0].colour, ghost | 0x7F7F7Fu);
  EXPECT_EQ(b[4]->head.type, 14);
  EXPECT_EQ(b[7]->head.type, 10);
  EXPECT_EQ(b[7]->vertices[0].colour, 0xFF7F7F7Fu);
  float nearest = 0.99998474f;
  for (int i = 0; i < 4; ++i) nearest = std::min(nearest, q->lod->transformed[i][2]);
  EXPECT_FLOAT_EQ(depth, 600.0f * nearest);
}

// The low bits of the flags give the group, and the mask bit tested is the group less one, taken
// round 32: group 1 (0x21) tests bit 0 and group 0 (0x20) tests bit 31.
TEST_F(Members, KindTwoGroupsTestTheirMaskBitAndTakeAlphaFromTheBlend) {
  Mrc_SetTransform(nullptr);
  gMrcState.effectTexture2 = reinterpret_cast<void*>(0x52);
  struct Case {
    uint32_t flags, mask;
    size_t batches;
  } cases[] = {{0x20, 0x80000000u, 2}, {0x20, 1u, 0}, {0x21, 1u, 2}, {0x21, 0x80000000u, 0}};
  for (const Case& c : cases) {
    Mrc_tModel* m = WithSet({Triangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, c.flags, 2)}, 1);
    // The weights are written into the loaded mesh so that its three corners have blends of 1, 0.5
    // and 0. The alphas expected are 248, 128 and 0, so a full weight stops short of 255.
    m->lod->meshes[0]->weights[0] = 1.0f;
    m->lod->meshes[0]->weights[1] = 0.5f;
    m->lod->meshes[0]->weights[2] = 0.0f;
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetMaterialValue(c.mask);
    DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const std::vector<Mrc_tBatch*> b = Batches();
    ASSERT_EQ(b.size(), c.batches) << std::hex << c.flags << " " << c.mask;
    // A group whose mask bit is clear leaves no batches at all, and batch 1 must not be read then.
    if (b.empty()) continue;
    EXPECT_EQ(b[1]->texture, reinterpret_cast<void*>(0x52));
    EXPECT_EQ(b[1]->vertices[0].colour >> 24, 248u);
    EXPECT_EQ(b[1]->vertices[1].colour >> 24, 128u);
    EXPECT_EQ(b[1]->vertices[2].colour >> 24, 0u);
  }
}

// The four triangles carry states 0 to 3. States 0 and 1 are drawn in both rounds, and states 2
// and 3 just when broken triangles are shown.
TEST_F(Members, MarkedTrianglesOfTheStateBytePath) {
  Mrc_SetTransform(nullptr);
  tFstMesh mesh = Quads(2, 0xC);  // double-sided, state-byte class
  Mrc_tModel* m = WithSet({mesh}, 1);
  // Points at the mesh's state bytes, two for each triangle, so that the states can be changed
  // after loading.
  uint8_t(*prims)[2] = m->lod->meshes[0]->prims;
  prims[0][0] = 0;
  prims[1][0] = 1;
  prims[2][0] = 2;
  prims[3][0] = 3;
  gMrcState.effectTexture1 = reinterpret_cast<void*>(0xDA);
  Mrc_SetTintColours(0x80102030u, 0x40506070u);
  for (int visible : {0, 1}) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    Mrc_SetShowBroken(visible);
    DrawMeshD3(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const std::vector<Mrc_tBatch*> b = Batches();
    // The group's empty batch comes first, so there are 1 + 2 batches without the broken triangles
    // and 1 + 4 with them; the drawn states 0 and 1 are batches 1 and 2 either way.
    ASSERT_EQ(b.size(), visible ? 5u : 3u);
    EXPECT_EQ(b[1]->texture, nullptr);
    EXPECT_EQ(b[1]->vertices[0].colour, 0x3F000000u);  // state 0: the second alpha alone
    EXPECT_EQ(b[2]->texture, reinterpret_cast<void*>(0xDA));
    EXPECT_EQ(b[2]->vertices[0].colour, 0x3F7F7F7Fu);
    // The damage layer has its own coordinates: the triangle's own would be (0,0), (1,1) and
    // (0,1), so the first corner tells the two apart.
    const float uv[3][2] = {{1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b[2]->vertices[k].u, uv[k][0]);
      EXPECT_EQ(b[2]->vertices[k].v, uv[k][1]);
      // The first tint (flag bit 1 clear), its alpha by the near fade (1 at distance 5).
      EXPECT_EQ(b[2]->vertices[k].colour2, 0x80102030u);
    }
  }
  Mrc_SetShowBroken(0);
}

// Colours by hand from the members' rules: flat, lit, and the highlight's channel factors.
TEST_F(Members, ColoursAndSecondColoursByMember) {
  Mrc_SetTransform(nullptr);
  Mrc_tModel* m = WithSet({Triangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, 0x5)}, 1);
  // The colour word supplies the highlight: top byte 0x80 = 128 as strength, then red 0x40, green
  // 0x20 and blue 0x10, the values used in the factors below.
  m->colour = 0x80402010u;
  // The vector has length 1 (0.36 + 0.64), so its product with a unit normal is directly the
  // cosine used below.
  const tVector3 L = {0, 0.6f, -0.8f};
  Mrc_SetLightVector(&L);
  const tMrcState& s = gMrcState;
  // Goes from the ambient colour at l = 0 to the full colour at l = 1, channel by channel, and
  // rounds to the nearest whole value. The channels are packed red first.
  auto lit = [&](float l) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
      rgb = rgb << 8 | static_cast<uint32_t>(std::nearbyint(l * (s.fullF[c] - s.ambientF[c]) + s.ambientF[c]));
    return rgb;
  };
  auto highlight = [&](float l, float w) {
    const float a = 128.0f, f = 1.0f;  // the colour word's top byte; the fade at distance 5
    // The divisors as single-precision reciprocals; red and green in place in the colour word.
    auto base = [&](int c) { return s.fullF[c] * (1.0f / 255.0f) * a * (1.0f / 1020.0f); };
    // Red and green enter with their place value, 0x40 as 0x400000 and 0x20 as 0x2000; the red
    // divisor has one more 255, the green one does not, and blue enters as plain 16.
    const float S[3] = {f * (base(0) + static_cast<float>(0x400000) * (1.0f / (255.0f * 340.0f * 255.0f))),
                        f * (base(1) + static_cast<float>(0x2000) * (1.0f / (255.0f * 340.0f))),
                        f * (base(2) + 16.0f * 0.0029411768f)};
    const float p = std::clamp(w * w * w * w, 0.0f, 1.0f);
    // With l = 0.8 and w = 0.9487 the fourth power is 0.81, so h = 1.8 x 0.81 x 0.5 = 0.729.
    const float h = (l + 1.0f) * p * 0.5f;
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) rgb = rgb << 8 | static_cast<uint32_t>(std::nearbyint(s.fullF[c] * S[c] * h));
    return rgb;
  };
  const float l = 0.8f;                                 // the normal (0, 0, -1) against the light
  // The half vector is (0, 0.6, -1.8) with length sqrt(3.6); its product with the normal is 1.8,
  // which gives w = 0.9487.
  const float w = 1.8f / std::sqrt(0.36f + 3.24f);      // against the half vector L - (0, 0, 1)
  struct Case {
    Mrc_DrawRoutine routine;
    uint32_t colour, colour2;
    bool writesColour2;
  } cases[] = {
      {DrawMeshD0, 0xFF7F7F7Fu, 0, false},
      {DrawMeshD1, 0xFF000000u | lit(l), 0, false},
      {DrawMeshD3, 0xFF7F7F7Fu, 0, false},
      {DrawMeshD4, 0xFF000000u | lit(l), 0, false},
      {DrawMeshD5, 0xFF000000u | lit(l), highlight(l, w), true},
      // D2 reads the products D5 left in the set.
      {DrawMeshD2, 0xFF000000u | lit(l), highlight(l, w), true},
  };
  for (const Case& c : cases) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    c.routine(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    const std::vector<Mrc_tBatch*> b = Batches();
    ASSERT_EQ(b.size(), 2u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b[1]->vertices[k].colour, c.colour) << k;
      // The second colour is compared just for the routines that write it; the others make no
      // promise about that field.
      if (c.writesColour2) {
        EXPECT_EQ(b[1]->vertices[k].colour2, c.colour2) << std::hex << c.colour2;
      }
    }
  }
  EXPECT_EQ(Mrc_GetTableWord(0), 0u);
  // An index below the table or far past its end must answer 0 and not read outside it.
  EXPECT_EQ(Mrc_GetTableWord(-1), 0u);
  EXPECT_EQ(Mrc_GetTableWord(1 << 20), 0u);
}

// Feature for feature the triangle members match the quad members of group C: on quads split into
// triangle pairs every corner gets the same colour, and the same highlight where the colour word's
// red and green are 0 (the triangle members take those two fields in place).
TEST_F(Members, CornersMatchTheQuadMembersWithTheSameFeatures) {
  Mrc_SetTransform(nullptr);
  tFstMesh mesh = Quads(4, 0x5);
  // The normals repeat every three vertices, so the four corners of a quad are not lit alike and
  // swapped corners would show up as different colours.
  for (size_t i = 0; i < mesh.normals.size(); ++i)
    mesh.normals[i] = {0.1f * static_cast<float>(i % 3), 0.2f, -1.0f};  // lit apart
  Mrc_tModel* m = WithSet({mesh}, 1);
  // Red and green are 0 and blue is 0x30, so the one difference between the two families'
  // highlight factors drops out, while the highlight itself does not vanish.
  m->colour = 0x80000030u;
  const tVector3 L = {0.3f, 0.5f, -0.8f};
  Mrc_SetLightVector(&L);
  Mrc_SetDrawMode(2);
  const Mrc_DrawRoutine quads[6] = {DrawMeshC0, DrawMeshC1, DrawMeshC2, DrawMeshC3, DrawMeshC4, DrawMeshC5};
  const Mrc_DrawRoutine triangles[6] = {DrawMeshD0, DrawMeshD1, DrawMeshD2, DrawMeshD3, DrawMeshD4, DrawMeshD5};
  // Member 2 reads what member 5 computed: each member is drawn after a draw of member 5.
  auto corners = [&](Mrc_DrawRoutine routine) {
    Mrc_ResetBuffers();
    Mrc_BeginList();
    DrawMeshC5(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Throws away what DrawMeshC5 queued but keeps what it computed in the set, so that just the
    // routine under test is collected.
    Mrc_ResetBuffers();
    Mrc_BeginList();
    routine(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<std::pair<uint32_t, uint32_t>> out;  // colour, second colour, by corner
    for (const Mrc_tBatch* b : Batches())
      for (int t = 0; t < b->triangles; ++t)
        for (int k = 0; k < 3; ++k) {
          // Reading through the indices gives one entry for each corner, whether or not vertices
          // are shared, so the two families can be compared. The empty batches of group D have no
          // triangles and add nothing.
          const tDriverVertex& v = b->vertices[b->indices[3 * t + k]];
          out.push_back({v.colour, v.colour2});
        }
    return out;
  };
  for (int member = 0; member < 6; ++member) {
    const auto q = corners(quads[member]);
    const auto t = corners(triangles[member]);
    ASSERT_EQ(q.size(), t.size()) << member;
    // Four quads x 2 triangles x 3 corners.
    ASSERT_EQ(q.size(), 24u);
    for (size_t i = 0; i < q.size(); ++i) {
      EXPECT_EQ(t[i].first, q[i].first) << "member " << member << " corner " << i;
      if (member == 2 || member == 5) {
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>(q[i].second >> shift & 0xFF), b = static_cast<int>(t[i].second >> shift & 0xFF);
          // The two families reach the highlight by different arithmetic, so a channel may differ
          // by 1 through rounding.
          EXPECT_LE(std::abs(a - b), 1) << "member " << member << " corner " << i;
        }
        // Guards against a match of two colours that are both 0.
        EXPECT_NE(t[i].second, 0u);
      }
    }
  }
}

TEST_F(Members, AFullBufferEndsTheCallAndTheFrame) {
  Mrc_SetTransform(nullptr);
  // 2,100 groups of one triangle: two batches each, so the batches run out before the vertices.
  tFstMesh mesh = Quads(1050, 0x5);
  // Replaces the single group by one for each of the 2,100 triangles, so a full draw would need
  // 4,200 batches, half of them empty.
  mesh.groups.assign(2100, Mrc_tPrimGroup{0, 1, 0x5});
  Mrc_tModel* m = WithSet({mesh}, 1);
  DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gMrcFill.full, 1);
  EXPECT_EQ(gMrcFill.batches, kMrcBatchLimit);
  // The second draw must leave both counts as they are, so the full flag stops it before it writes
  // a vertex.
  const int32_t vertices = gMrcFill.vertices;
  DrawMeshD0(m->lod, 0, nullptr, &kAhead, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gMrcFill.batches, kMrcBatchLimit);
  EXPECT_EQ(gMrcFill.vertices, vertices);
}

// --- The software path ---

tFceBuild Box(uint32_t flags, int32_t page = 0, int32_t pages = 1) {
  tFceBuild fce;
  tBoxCarSpec spec;
  tFstBuild unused;
  BoxCar_Build(spec, &fce, &unused);
  fce.pages = pages;
  fce.parts.resize(1);
  fce.parts[0].triangles.resize(12);  // the lower box alone
  // The per-vertex arrays are cut to the same 24, so that they stay in step.
  fce.parts[0].vertices.resize(24);
  fce.parts[0].normals.resize(24);
  fce.parts[0].damaged.resize(24);
  for (tFceTriangle& t : fce.parts[0].triangles) t.flags = flags, t.page = page;
  fce.dummies.clear();
  return fce;
}

// Counts the nodes of the ordinary list, which is closed by doing so; a test calls Mrc_BeginList
// before it draws and counts again.
int Queued() {
  int n = 0;
  for (tRenderNode* node = Mrc_EndList().head; node; node = node->next) ++n;
  return n;
}

TEST_F(Draw, SoftwarePathQueuesTheFacingTrianglesAndTheMirrorSwapsThem) {
  Mrc_tModel* m = Keep(Prepare(Fce_Write(Box(0))));
  ASSERT_NE(m, nullptr);
  const tVector3 at = {2, -1.5f, 8};  // three faces seen
  Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  const int facing = Queued();
  // Three visible faces of two triangles each. The mirror must then show the other 12 - 6.
  EXPECT_EQ(facing, 6);
  Mrc_BeginList();
  Mrc_SetMirror(1);
  Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Queued(), 12 - facing);
  Mrc_SetMirror(0);
  // Any winding: all twelve.
  Mrc_tModel* any = Keep(Prepare(Fce_Write(Box(0x4))));
  Mrc_BeginList();
  Mrc_DrawMesh(any, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Queued(), 12);
  // Behind the camera: every corner outside the near plane.
  const tVector3 behind = {0, 0, -10};
  Mrc_BeginList();
  Mrc_DrawMesh(any, 0, nullptr, &behind, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Queued(), 0);
}

// First the default flat colour, then the lit one of draw mode 1, both read from the vertices the
// draw leaves in the model's work array.
TEST_F(Draw, SoftwarePathColours) {
  Mrc_tModel* m = Keep(Prepare(Fce_Write(Box(0x4))));
  const tVector3 at = {0, 0, 8};
  Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(m->work[i].colour, 0xFF7F7F7Fu);
  Mrc_SetDrawMode(1);
  // 0x7F is doubled at full light, which gives the 0xFE in the expected colour; the first alpha,
  // 0xFF, becomes the top byte.
  Mrc_SetLightColour(0x7F7F7F);
  Mrc_SetAlpha(0xFF, 0x3F);
  const tVector3 down = {0, -1, 0};
  Mrc_SetLightVector(&down);
  Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::map<uint32_t, int> colours;
  for (int i = 0; i < 24; ++i) {
    // The light points down: the bottom face (normal -y) is fully lit, the others ambient.
    const uint32_t expected = m->normals[i].y < 0 ? 0xFFFEFEFEu : 0xFF20202Au;
    EXPECT_EQ(m->work[i].colour, expected) << i;
  }
  // Colours and layers reach the queued nodes.
  const tTwoPassNode* first = reinterpret_cast<tTwoPassNode*>(Mrc_EndList().head);
  ASSERT_NE(first, nullptr);
  // The node carries a copy of the colour and also points at the work vertex, and the two must
  // agree.
  EXPECT_EQ(first->colour1[0], first->v[0]->colour);
  EXPECT_TRUE(first->flags & kMrcNodeQueued);
}

// Flag 0x2 with an environment texture gives a node two layers: the model's page first and the
// environment texture second, with coordinates taken from the vertex normal.
TEST_F(Draw, SoftwarePathEnvironmentLayer) {
  Mrc_tModel* m = Keep(Prepare(Fce_Write(Box(0x4 | 0x2))));
  m->pages[0] = reinterpret_cast<void*>(0x70);
  void* env = reinterpret_cast<void*>(0xE0);
  const tVector3 at = {0, 0, 8};
  Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, env);
  // A normal straight at the camera maps to the middle of the layer.
  int front = -1;
  for (int i = 0; i < 24; ++i)
    if (m->normals[i].z < 0) front = i;
  ASSERT_GE(front, 0);
  EXPECT_FLOAT_EQ(m->work[front].u, 0.5f);
  EXPECT_FLOAT_EQ(m->work[front].v, 0.5f);
  const auto* n = reinterpret_cast<tTwoPassNode*>(Mrc_EndList().head);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->texture1, reinterpret_cast<void*>(0x70));
  EXPECT_EQ(n->texture2, env);
  EXPECT_TRUE(n->flags & kMrcNodeSecondPass);
  EXPECT_EQ(n->colour2[0], 0xFFFFFFFFu);  // flag 0x2: the second tint
}

TEST_F(Draw, SpecialAndOptionalPages) {
  gMrcState.specialTexture = reinterpret_cast<void*>(0x5);
  gMrcState.effectTexture2 = reinterpret_cast<void*>(0x6);
  struct Case {
    int32_t page;
    int32_t special, option;
    uint32_t material;
    int queued;
    uintptr_t texture;
  };
  // Two pages of its own: page 2 is the special part, page 3 the optional one of the triangles'
  // group (flags 0x7: group 7, material bit 6).
  const Case cases[] = {
      {2, 1, 1, 0, 12, 0x5}, {2, 0, 1, 0, 0, 0}, {3, 1, 1, 0x40, 12, 0x6}, {3, 1, 1, 0x20, 0, 0}, {3, 1, 0, 0x40, 0, 0},
      {1, 1, 1, 0, 12, 0x71},
  };
  for (const Case& c : cases) {
    // The box is double-sided, so a page that is drawn at all queues all 12 triangles.
    Mrc_tModel* m = Keep(Prepare(Fce_Write(Box(0x4 | 0x3, c.page, 2))));
    m->pages[1] = reinterpret_cast<void*>(0x71);
    Mrc_BeginList();
    gMrcState.specialEnable = c.special;
    gMrcState.optionEnable = c.option;
    gMrcState.materialBits = c.material;
    const tVector3 at = {0, 0, 8};
    // The environment texture is passed in each case, so a special page without a second pass
    // shows that the page suppresses it and not that the texture was missing.
    Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(0xE0));
    const tRenderList list = Mrc_EndList();
    int n = 0;
    for (tRenderNode* node = list.head; node; node = node->next) ++n;
    EXPECT_EQ(n, c.queued) << "page " << c.page;
    if (!list.head) continue;
    const auto* t = reinterpret_cast<const tTwoPassNode*>(list.head);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->texture1), c.texture);
    if (c.page >= 2) {
      EXPECT_EQ(t->flags & 0x840, 0);  // the special pages drop the second tint and page bit 6
      EXPECT_TRUE(t->flags & kMrcNodeNoLayer);
      EXPECT_FALSE(t->flags & kMrcNodeSecondPass);
    }
  }
}

// The answer of a part is 600 x its nearest depth, and 0 for a part number past the end or a null
// model. A model without parts gives 65535, a value above what a drawn part can give, so it reads
// as farthest.
TEST_F(Draw, DepthAnswers) {
  Mrc_tModel* m = Keep(Prepare(Fce_Write(Box(0x4))));
  const tVector3 at = {0, 0, 8};
  const float depth = Mrc_DrawMesh(m, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  float nearest = 0.99998474f;
  for (int i = 0; i < 24; ++i) nearest = std::min(nearest, m->work[i].z);
  EXPECT_FLOAT_EQ(depth, 600.0f * nearest);
  const tVector3 far = {0, 0, 5000};  // past the far plane: the start value caps it
  EXPECT_FLOAT_EQ(Mrc_DrawMesh(m, 0, nullptr, &far, nullptr, nullptr, nullptr, nullptr, nullptr),
                  600.0f * 0.99998474f);
  EXPECT_EQ(Mrc_DrawMesh(m, 1, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr), 0.0f);
  EXPECT_EQ(Mrc_DrawMesh(nullptr, 0, nullptr, &at, nullptr, nullptr, nullptr, nullptr, nullptr), 0.0f);
  tFceBuild none;
  Mrc_tModel* empty = Keep(Prepare(Fce_Write(none)));
  EXPECT_EQ(Mrc_DrawModel(empty, nullptr, nullptr, nullptr, nullptr, nullptr), 65535.0f);
  // The model has a single part, so drawing it whole must give the answer of that part.
  EXPECT_FLOAT_EQ(Mrc_DrawModel(m, nullptr, &at, nullptr, nullptr, nullptr), depth);
}

// Vertices with flag 4 stay where they are while the rest turn with the part's matrix. The first
// 12 carry the flag and the last 12 do not.
TEST_F(Draw, DrawPartTurnsTheFreeVerticesOnly) {
  tFceBuild fce = Box(0x4);
  fce.parts[0].vertexFlags.assign(24, 0);
  for (int i = 0; i < 12; ++i) fce.parts[0].vertexFlags[i] = 4;
  Mrc_tModel* m = Keep(Prepare(Fce_Write(fce)));
  tMatrix3 turn;
  // The angle counts whole turns: 0.5 is half a turn, which maps x to -x and z to -z, as the
  // checks below expect.
  MATRIX_roty(&turn, 0.5f);
  const tVector3 at = {0, 0, 8};
  Mrc_DrawPart(m, 0, &turn, &at, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A fixed vertex is compared exactly because it is not rotated; the turned ones allow for the
  // rounding of the sine and cosine.
  EXPECT_EQ(m->offsets[0].x, m->vertices[0].x);
  EXPECT_NEAR(m->offsets[12].x, -m->vertices[12].x, 1e-5);
  EXPECT_NEAR(m->offsets[12].z, -m->vertices[12].z, 1e-5);
  EXPECT_EQ(Queued(), 12);
}

}  // namespace
