// libFuzzer target: arbitrary bytes as a deformation block, as a car record or a replay brings
// one. A packed block is unpacked; whatever the checks let through is applied to a model of 12
// vertices with a two-level set (the block must name the model's version and count), packed again,
// and the model restored. The bytes are also offered as an unpacked block when they hold the whole
// payload their header claims, as the callers check before they apply one.
#include <vector>

#include "mesh/damage.h"
#include "mesh/mesh_env.h"

namespace {

constexpr int kVertices = 12;

Mrc_tModel* Model() {
  static Mrc_tModel* model = [] {
    tFceBuildPart p = meshtest::Strip(kVertices, 0x080);
    p.triangles[0].flags = 0x040 | 0x400;
    tFceBuild b;
    b.parts.push_back(p);
    Mrc_tModel* m = meshtest::Prepare(Fce_Write(b), false);
    tFstBuild fst;
    fst.levels = 2;
    fst.parts = 1;
    for (int l = 0; l < 2; ++l) {
      tFstMesh mesh;
      mesh.groups = {{0, 2, 0x040 | 0x400}};
      mesh.primBytes = {0, 0};
      mesh.tex = {{0, 0}};
      for (int v = 0; v < 6; ++v) {
        mesh.positions.push_back({static_cast<float>(2 * v), 0, 0});
        mesh.damaged.push_back({static_cast<float>(2 * v), -1, 0});
        mesh.normals.push_back({0, 1, 0});
        mesh.damagedNormals.push_back({0, 1, 0});
      }
      for (int c = 0; c < 6; ++c)
        mesh.corners.push_back({0, 0, static_cast<uint32_t>(c), static_cast<int16_t>(c), static_cast<int16_t>(c)});
      fst.meshes.push_back(mesh);
    }
    const std::vector<uint8_t> bytes = Fst_Write(fst);
    if (m) Mrc_ReadFastSet(bytes.data(), static_cast<int32_t>(bytes.size()), m, &m->lod);
    return m;
  }();
  return model;
}

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Apply(const uint8_t* block) {
  Mrc_tModel* m = Model();
  int32_t value = 0;
  if (Mrc_ApplyDeformBlock(m, block, 1.0f, &value)) {
    int32_t size = 0;
    uint8_t* saved = Mrc_SaveDeformBlock(m, &size, value);
    uint8_t* packed = Mrc_PackDeformBlock(saved, &size);
    Mrc_ReleaseBuffer(packed);
    Mrc_ReleaseBuffer(saved);
  }
  Mrc_RestoreVertices(m);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_init(64u << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the end meets the sanitizers.
  const std::vector<uint8_t> copy(data, data + size);
  int32_t unpackedSize = 0;
  if (uint8_t* unpacked = Mrc_UnpackDeformBlock(copy.data(), static_cast<int32_t>(size), &unpackedSize)) {
    Apply(unpacked);
    Mrc_ReleaseBuffer(unpacked);
  }
  if (size >= kMrcDeformHeader && size == kMrcDeformHeader + 4ull * Word(copy.data() + 0x10)) Apply(copy.data());
  return 0;
}
