// Model damage: denting parts, the triangle and primitive marks, and the deformation blocks
// (saved, packed, unpacked, applied) with the checks on blocks that arrive from outside.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mesh/damage.h"
#include "mesh/mesh_env.h"
#include "track/decalsg.h"

namespace {

using meshtest::Prepare;

using meshtest::Strip;

class Damage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
  }
  void TearDown() override {
    for (Mrc_tModel* m : models_) Mrc_FreeModel(m);
    for (uint8_t* b : blocks_) Mrc_ReleaseBuffer(b);
  }
  Mrc_tModel* Model(int n, uint32_t flags = 0) {
    tFceBuild b;
    b.parts.push_back(Strip(n, flags));
    Mrc_tModel* m = Prepare(Fce_Write(b));
    EXPECT_NE(m, nullptr);
    models_.push_back(m);
    return m;
  }
  uint8_t* Keep(uint8_t* b) {
    if (b) blocks_.push_back(b);
    return b;
  }
  // An unpacked block of the model's version and count holding the weights.
  uint8_t* Weights(Mrc_tModel* m, const std::vector<float>& w, int32_t value = 0) {
    std::copy(w.begin(), w.end(), m->weights);
    int32_t size = 0;
    uint8_t* b = Keep(Mrc_SaveDeformBlock(m, &size, value));
    EXPECT_EQ(size, 24 + 4 * m->vertexCount);
    std::fill_n(m->weights, m->vertexCount, 0.0f);
    return b;
  }
  std::vector<uint8_t> Packed(Mrc_tModel* m, const std::vector<float>& w) {
    int32_t size = 0;
    uint8_t* p = Keep(Mrc_PackDeformBlock(Weights(m, w), &size));
    EXPECT_NE(p, nullptr);
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{};
  }
  std::vector<Mrc_tModel*> models_;
  std::vector<uint8_t*> blocks_;
};

TEST_F(Damage, BlockHeaderFieldByField) {
  Mrc_tModel* m = Model(3);
  uint8_t* b = Weights(m, {0.5f, 0, 1}, 0x1234);
  const uint8_t header[24] = {3, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0x14, 0x10, 0x10, 0, 3, 0, 0, 0, 0x34, 0x12, 0, 0};
  EXPECT_EQ(std::memcmp(b, header, 24), 0);
  float w;
  std::memcpy(&w, b + 24, 4);
  EXPECT_EQ(w, 0.5f);
}

TEST_F(Damage, Packing) {
  Mrc_tModel* m = Model(40);
  std::vector<uint8_t> p = Packed(m, std::vector<float>(40, 0.7f));
  ASSERT_EQ(p.size(), 26u);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[2], 1);  // packed
  EXPECT_EQ(p[4], 2);  // two payload bytes
  EXPECT_EQ(p[24], 0xFF);  // 31 values of 3
  EXPECT_EQ(p[25], 0xA7);  // then 9
  Mrc_tModel* three = Model(3);
  p = Packed(three, {0.1f, 0.4f, 0.9f});
  ASSERT_EQ(p.size(), 25u);
  EXPECT_EQ(p[24], 0x39);
  // Quantising edges: 0.66 is the top step, 0.33 the second, anything above 0 the first.
  Mrc_tModel* six = Model(6);
  p = Packed(six, {0.66f, 0.6599f, 0.33f, 0.3299f, 1e-6f, 0.0f});
  ASSERT_EQ(p.size(), 26u);
  EXPECT_EQ(p[24], 3 | 2 << 2 | 2 << 4);
  EXPECT_EQ(p[25], 1 | 1 << 2 | 0 << 4);
  // Only an unpacked block packs.
  int32_t size = 7;
  EXPECT_EQ(Mrc_PackDeformBlock(p.data(), &size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(Damage, UnpackRepackAndApply) {
  Mrc_tModel* m = Model(60);
  std::vector<float> w(60);
  for (int i = 0; i < 60; ++i) w[i] = i < 20 ? 0.9f : static_cast<float>(i % 5) * 0.25f;
  std::vector<uint8_t> p = Packed(m, w);
  int32_t size = 0;
  uint8_t* u = Keep(Mrc_UnpackDeformBlock(p.data(), static_cast<int32_t>(p.size()), &size));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(size, 24 + 240);
  int32_t again = 0;
  uint8_t* p2 = Keep(Mrc_PackDeformBlock(u, &again));
  ASSERT_EQ(again, static_cast<int32_t>(p.size()));
  EXPECT_EQ(std::memcmp(p2, p.data(), p.size()), 0);

  Mrc_RestoreVertices(m);
  int32_t value = -1;
  ASSERT_EQ(Mrc_ApplyDeformBlock(m, u, 1.0f, &value), 1);
  EXPECT_EQ(value, 0);
  for (int i = 0; i < 60; ++i) {
    const float got = m->weights[i];
    EXPECT_TRUE(got == 0.0f || got == 0.1667f || got == 0.5f || got == 0.8333f) << i << " " << got;
    EXPECT_EQ(m->vertexFlags[i] & 1, got != 0.0f ? 1u : 0u);
    EXPECT_FLOAT_EQ(m->vertices[i].y, -got);
  }
  // Strength scales the block's weights.
  ASSERT_EQ(Mrc_ApplyDeformBlock(m, u, 0.5f, nullptr), 1);
  EXPECT_FLOAT_EQ(m->weights[0], 0.41665f);
  Mrc_RestoreVertices(m);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(m->weights[i], 0.0f);
    EXPECT_EQ(m->vertexFlags[i] & 1, 0u);
    EXPECT_EQ(m->vertices[i].y, 0.0f);
  }
}

// Blocks come from the server and from replay files: any that does not fit is refused whole.
TEST_F(Damage, RefusedBlocksChangeNothing) {
  Mrc_tModel* m = Model(9);
  const std::vector<uint8_t> good = Packed(m, std::vector<float>(9, 0.7f));  // one run of 9
  ASSERT_EQ(good.size(), 25u);
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } rows[] = {
      {"kind", [](std::vector<uint8_t>& b) { b[0] = 2; }},
      {"not packed", [](std::vector<uint8_t>& b) { b[2] = 0; }},
      {"length", [](std::vector<uint8_t>& b) { b[4] = 2; }},
      {"short runs", [](std::vector<uint8_t>& b) { b[24] = 0x80 | 8 << 2 | 3; }},
      {"runs past the count", [](std::vector<uint8_t>& b) { b[24] = 0x80 | 31 << 2 | 3; }},
      {"unpacked size", [](std::vector<uint8_t>& b) { b[8] = 40; }},
      {"a byte past the count", [](std::vector<uint8_t>& b) { b.push_back(0x15), b[4] = 2; }},
      {"negative count", [](std::vector<uint8_t>& b) { b[19] = 0xFF; }},
      {"more vertices than the bytes can give",
       [](std::vector<uint8_t>& b) { b[16] = 0, b[19] = 1, b[8] = 0, b[11] = 4; }},  // 2^24 vertices, one byte
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> bad = good;
    r.change(bad);
    int32_t size = 5;
    EXPECT_EQ(Mrc_UnpackDeformBlock(bad.data(), static_cast<int32_t>(bad.size()), &size), nullptr) << r.what;
    EXPECT_EQ(size, 0) << r.what;
  }
  EXPECT_EQ(Mrc_UnpackDeformBlock(good.data(), 24 + 2, nullptr), nullptr);  // size not the payload's
  EXPECT_EQ(Mrc_UnpackDeformBlock(good.data(), 10, nullptr), nullptr);

  // Apply: another model's version or count, or a packed block.
  int32_t size = 0;
  uint8_t* u = Keep(Mrc_UnpackDeformBlock(good.data(), 25, &size));
  ASSERT_NE(u, nullptr);
  Mrc_tModel* other = Model(12);
  EXPECT_EQ(Mrc_ApplyDeformBlock(other, u, 1.0f, nullptr), 0);
  std::vector<uint8_t> versioned(u, u + size);
  versioned[12] ^= 1;
  EXPECT_EQ(Mrc_ApplyDeformBlock(m, versioned.data(), 1.0f, nullptr), 0);
  EXPECT_EQ(Mrc_ApplyDeformBlock(m, good.data(), 1.0f, nullptr), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m->weights[i], 0.0f);
  EXPECT_EQ(Mrc_ApplyDeformBlock(m, u, 1.0f, nullptr), 1);
  EXPECT_EQ(m->weights[0], 0.8333f);
}

TEST_F(Damage, DentingAPart) {
  // One damageable, breakable triangle in zone 0x40, and one of another zone far away.
  tFceBuild b;
  tFceBuildPart p = Strip(6, 0x040 | 0x400);
  p.triangles[1].flags = 0x080;
  for (int i = 3; i < 6; ++i) p.vertices[i].x += 100, p.damaged[i].x += 100;
  b.parts.push_back(p);
  Mrc_tModel* m = Prepare(Fce_Write(b));
  models_.push_back(m);

  EXPECT_EQ(Mrc_DamagePart(nullptr, 0, 0, 0, 0, 1, 1, 0, nullptr), 0);
  EXPECT_EQ(Mrc_DamagePart(m, 1, 0, 0, 0, 1, 1, 0, nullptr), 0);

  // Weight 0.5 around vertices 0 and 1: dented and marked damaged, not broken (not above 0.5).
  EXPECT_EQ(Mrc_DamagePart(m, 0, 0.5f, 0, 0, 0.5f, 0.8f, 0, nullptr), kMrcDamageMoved | kMrcDamageMarked);
  EXPECT_EQ(m->weights[0], 0.5f);
  EXPECT_EQ(m->weights[1], 0.5f);
  EXPECT_EQ(m->weights[2], 0.0f);
  EXPECT_FLOAT_EQ(m->vertices[0].y, -0.5f);
  EXPECT_EQ(m->nodes[0].flags & (kMrcNodeDamaged | kMrcNodeBroken), kMrcNodeDamaged);
  EXPECT_EQ(m->nodes[0].uv1[1][1], 1.0f);  // the damage texture's corners
  EXPECT_EQ(m->nodes[1].flags & kMrcNodeDamaged, 0);

  // 0.3 over weights of 0.5 changes nothing.
  EXPECT_EQ(Mrc_DamagePart(m, 0, 0.5f, 0, 0, 0.3f, 0.8f, 0, nullptr), 0);
  EXPECT_EQ(m->weights[0], 0.5f);

  // 0.9 at vertex 0: moved, and the triangle breaks.
  EXPECT_EQ(Mrc_DamagePart(m, 0, 0, 0, 0, 0.9f, 0.2f, 0, nullptr), kMrcDamageMoved | kMrcDamageBroken);
  EXPECT_NE(m->nodes[0].flags & kMrcNodeBroken, 0);

  Mrc_RestoreVertices(m);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m->weights[i], 0.0f);
    EXPECT_EQ(m->vertices[i].y, 0.0f);
    EXPECT_EQ(m->vertexFlags[i], 0u);
  }
  EXPECT_EQ(m->nodes[0].flags & (kMrcNodeDamaged | kMrcNodeBroken), 0);
  EXPECT_EQ(m->nodes[0].uv1[1][1], 0.75f);
}

TEST_F(Damage, DecalGroupsOfDentedTrianglesAreMarked) {
  tFceBuild b;
  tFceBuildPart p = Strip(9, 0);
  for (int t = 0; t < 3; ++t) {
    DecalSg_SetDecal(&p.triangles[t].flags, 0);
    p.triangles[t].flags = (p.triangles[t].flags & ~0x1Fu) | static_cast<uint32_t>(t == 0 ? 3 : t == 1 ? 10 : 11);
    ASSERT_TRUE(DecalSg_IsDecal(p.triangles[t].flags));
  }
  b.parts.push_back(p);
  Mrc_tModel* m = Prepare(Fce_Write(b));
  models_.push_back(m);
  uint32_t mask = 0;
  Mrc_DamagePart(m, 0, 4, 0, 0, 1.0f, 100.0f, 0, &mask);
  EXPECT_EQ(mask, 0u);  // not asked
  Mrc_RestoreVertices(m);
  Mrc_DamagePart(m, 0, 4, 0, 0, 1.0f, 100.0f, 1, &mask);
  EXPECT_EQ(mask, 1u << 2 | 1u << 9);  // groups 3 and 10; 11 is none
}

// Denting a model with a level-of-detail set dents every level's mesh of the part and marks its
// primitives: a breakable zone whose first corner passes 0.5 breaks (result value 1 from the
// meshes), one that does not is damaged (result value 4); a group of no damage zone is left
// unmarked, and the rest shape brings every mark back to 0.
TEST_F(Damage, DentingTheLevelMeshes) {
  tFceBuild b;
  b.parts.push_back(Strip(3, 0));
  Mrc_tModel* m = Prepare(Fce_Write(b), false);
  models_.push_back(m);
  tFstBuild fst;
  fst.levels = 2;
  fst.parts = 1;
  for (int l = 0; l < 2; ++l) {
    tFstMesh mesh;
    // Breakable zone 0x40 near x = 0, plain damageable zone 0x80 near x = 10, and a group of
    // no damage zone over the same vertices as the first.
    mesh.groups = {{0, 1, 0x040 | 0x400}, {0, 1, 0x080}, {0, 1, 0x0}};
    mesh.primBytes = {0, 0, 0};
    mesh.tex = {{0, 0}};
    for (int v = 0; v < 6; ++v) {
      const float x = v < 3 ? static_cast<float>(v) * 0.1f : 10.0f + static_cast<float>(v) * 0.1f;
      mesh.positions.push_back({x, 0, 0});
      mesh.damaged.push_back({x, -2, 0});
      mesh.normals.push_back({0, 1, 0});
      mesh.damagedNormals.push_back({1, 0, 0});
    }
    for (int c = 0; c < 9; ++c) {
      const auto v = static_cast<int16_t>(c < 3 ? c : c < 6 ? c : c - 6);
      mesh.corners.push_back({0, 0, static_cast<uint32_t>(c), v, v});
    }
    fst.meshes.push_back(mesh);
  }
  const std::vector<uint8_t> bytes = Fst_Write(fst);
  ASSERT_EQ(Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), m, &m->lod), 0u);
  ASSERT_NE(m->lod, nullptr);
  Mrc_tLodMesh* levels[2] = {m->lod->meshes[0], m->lod->meshes[1]};

  // 0.75 around x = 0 (radius 1, the part at the origin): the first three vertices, every level.
  EXPECT_EQ(Mrc_DamagePart(m, 0, 0, 0, 0, 0.75f, 1.0f, 0, nullptr), kMrcDamageMoved | kMrcDamageMarked);
  for (Mrc_tLodMesh* mesh : levels) {
    for (int v = 0; v < 6; ++v) EXPECT_EQ(mesh->weights[v], v < 3 ? 0.75f : 0.0f) << v;
    EXPECT_FLOAT_EQ(mesh->positions[0].y, -1.5f);
    EXPECT_FLOAT_EQ(mesh->normals[0].x, 0.75f);
    EXPECT_FLOAT_EQ(mesh->normals[0].y, 0.25f);
    EXPECT_EQ(mesh->positions[3].y, 0.0f);
    EXPECT_EQ(mesh->prims[0][0], kPrimBroken);
    EXPECT_EQ(mesh->prims[1][0], 0);
    EXPECT_EQ(mesh->prims[2][0], 0);
  }
  // The same again moves nothing and marks nothing new.
  EXPECT_EQ(Mrc_DamagePart(m, 0, 0, 0, 0, 0.75f, 1.0f, 0, nullptr), 0);
  // 0.4 around x = 10.4: the far zone is damaged, not broken (no 0x400, and not above 0.5).
  EXPECT_EQ(Mrc_DamagePart(m, 0, 10.4f, 0, 0, 0.4f, 1.0f, 0, nullptr), kMrcDamageMoved | kMrcDamageBroken);
  for (Mrc_tLodMesh* mesh : levels) {
    EXPECT_EQ(mesh->prims[1][0], kPrimDamaged);
    EXPECT_EQ(mesh->weights[4], 0.4f);
  }

  Mrc_RestoreVertices(m);
  for (Mrc_tLodMesh* mesh : levels) {
    for (int v = 0; v < 6; ++v) {
      EXPECT_EQ(mesh->weights[v], 0.0f);
      EXPECT_EQ(mesh->positions[v].y, 0.0f);
      EXPECT_EQ(mesh->normals[v].x, 0.0f);
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(mesh->prims[p][0], 0) << p;
  }
}

// A model with a level-of-detail set: the block reaches the meshes, each mesh vertex taking the
// weight of the .fce vertex it is matched to, and the deformed marks land on those .fce vertices
// only, never past the model's count.
TEST_F(Damage, BlocksReachTheLevelMeshes) {
  tFceBuild b;
  b.parts.push_back(Strip(3, 0));
  Mrc_tModel* m = Prepare(Fce_Write(b), false);
  models_.push_back(m);
  tFstBuild fst;
  fst.levels = 2;
  fst.parts = 1;
  for (int l = 0; l < 2; ++l) {
    tFstMesh mesh;
    mesh.groups = {{0, 2, 0x040}};
    mesh.primBytes = {0, 0};
    mesh.tex = {{0, 0}};
    // Eight vertices, more than the model's three: each stands for one .fce vertex.
    for (int v = 0; v < 8; ++v) {
      mesh.positions.push_back({v % 2 ? -1.0f : 1.0f, 0, 0});
      mesh.damaged.push_back({0, 0, 0});
      mesh.normals.push_back({0, 0, 0});
      mesh.damagedNormals.push_back({0, 0, 0});
    }
    for (int c = 0; c < 6; ++c)
      mesh.corners.push_back({0, 0, static_cast<uint32_t>(c), static_cast<int16_t>(c), static_cast<int16_t>(c)});
    fst.meshes.push_back(mesh);
  }
  const std::vector<uint8_t> bytes = Fst_Write(fst);
  ASSERT_EQ(Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), m, &m->lod), 0u);
  ASSERT_NE(m->lod, nullptr);
  // The smallest sum of products: x = 1 matches vertex 0 (x 0) only by the rest positions' x,
  // so the even mesh vertices (x = 1) take .fce vertex 0 and the odd ones (x = -1) vertex 2.
  uint8_t* block = Weights(m, {0.0f, 0.0f, 0.8333f});
  ASSERT_EQ(Mrc_ApplyDeformBlock(m, block, 1.0f, nullptr), 1);
  for (int l = 0; l < 2; ++l) {
    const Mrc_tLodMesh& mesh = *m->lod->meshes[l];
    for (int v = 0; v < 8; ++v) EXPECT_EQ(mesh.weights[v], v % 2 ? 0.8333f : 0.0f) << l << " " << v;
    EXPECT_NE(mesh.prims[0][0], 0);  // touched zone: marked
  }
  EXPECT_EQ(m->vertexFlags[0], 0u);
  EXPECT_EQ(m->vertexFlags[1], 0u);
  EXPECT_EQ(m->vertexFlags[2], 1u);
  Mrc_RestoreVertices(m);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(m->lod->meshes[0]->weights[v], 0.0f);
  EXPECT_EQ(m->lod->meshes[0]->prims[0][0], 0);
}

}  // namespace
