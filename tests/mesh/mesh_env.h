// Shared by the mesh tests and the fuzz targets: small models made with the writers, and the
// loaders run over arbitrary bytes.
#pragma once
#include <cstring>
#include <vector>

#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "mesh/lod.h"
#include "platform/mem.h"

namespace meshtest {

// A memory-manager copy of the image, as the loaders get it from an archive.
inline void* Block(const std::vector<uint8_t>& bytes) {
  void* block = MEM_alloc("test", static_cast<int32_t>(std::max<size_t>(bytes.size(), 1)), 0);
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// A part the damage tests dent: n vertices along x, each with its damaged twin one unit lower,
// normals up, and a triangle per three vertices with the given flags.
inline tFceBuildPart Strip(int n, uint32_t flags = 0) {
  tFceBuildPart p;
  p.name = "body";
  for (int i = 0; i < n; ++i) {
    p.vertices.push_back({static_cast<float>(i), 0, 0});
    p.damaged.push_back({static_cast<float>(i), -1, 0});
    p.normals.push_back({0, 1, 0});
  }
  for (int t = 0; t + 2 < n; t += 3) {
    tFceTriangle tri{};
    tri.corner[0] = t, tri.corner[1] = t + 1, tri.corner[2] = t + 2;
    tri.flags = flags;
    tri.u[0] = tri.u[1] = tri.u[2] = 0.25f;
    tri.v[0] = tri.v[1] = tri.v[2] = 0.75f;
    p.triangles.push_back(tri);
  }
  return p;
}

// The model of the image, or null (the block freed then).
inline Mrc_tModel* Prepare(const std::vector<uint8_t>& bytes, bool nodes = true) {
  void* block = Block(bytes);
  Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(bytes.size()));
  if (!m) {
    MEM_free(block);
    return nullptr;
  }
  if (nodes) Mrc_BuildTriangleNodes(m);
  return m;
}

// Each loader over arbitrary bytes: refused or loaded, never outside the block. The .fst and .lod
// go together over one image each, the .lod against a set read from a good .fst.
inline void LoadFce(const uint8_t* data, size_t size) {
  Mrc_FreeModel(Prepare(std::vector<uint8_t>(data, data + size)));
}

inline void LoadFst(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end meets the sanitizers.
  std::vector<uint8_t> copy(data, data + size);
  Mrc_tLodSet* set = nullptr;
  Mrc_ReadFastSet(copy.data(), static_cast<int32_t>(copy.size()), nullptr, &set);
  Mrc_FreeLodSet(set);
}

inline std::vector<uint8_t> SmallFst(int32_t levels) {
  tFstBuild b;
  b.levels = levels;
  b.parts = 1;
  for (int32_t l = 0; l < levels; ++l) {
    tFstMesh m;
    m.groups = {{0, 1, 0x1}};
    m.primBytes = {7};
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    m.tex = {{0.25f, 0.25f}, {0.25f, 0.5f}};
    m.corners = {{0, 1, 10, 0, 0}, {1, 0, 11, 1, 1}, {0, 0, 12, 2, 2}};
    b.meshes.push_back(m);
  }
  return Fst_Write(b);
}

inline void LoadLod(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> fst = SmallFst(2);
  Mrc_tLodSet* set = nullptr;
  Mrc_ReadFastSet(fst.data(), static_cast<int32_t>(fst.size()), nullptr, &set);
  std::vector<uint8_t> copy(data, data + size);
  Mrc_ApplyLodImage(set, copy.data(), static_cast<int32_t>(copy.size()));
  Mrc_FreeLodSet(set);
}

}  // namespace meshtest
