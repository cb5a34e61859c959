// Small car models for the assembly and 3D-car tests: each named part a box of the given half
// size at its position, written by the model writer and prepared as the loader prepares a file.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "platform/mem.h"

namespace carkit {

struct PartSpec {
  std::string name;
  tVector3 at{};
  tVector3 half{0.1f, 0.1f, 0.1f};
};

inline std::vector<uint8_t> ModelBytes(const std::vector<PartSpec>& parts,
                                       const std::vector<std::pair<std::string, tVector3>>& dummies = {}) {
  tFceBuild b;
  b.dummies = dummies;
  for (const PartSpec& s : parts) {
    tFceBuildPart p;
    p.name = s.name;
    p.position = s.at;
    for (int i = 0; i < 8; ++i)
      p.vertices.push_back({i & 1 ? s.half.x : -s.half.x, i & 2 ? s.half.y : -s.half.y, i & 4 ? s.half.z : -s.half.z});
    p.normals.assign(8, tVector3{0, 1, 0});
    tFceTriangle t{};
    t.corner[0] = 0, t.corner[1] = 1, t.corner[2] = 2;
    p.triangles.push_back(t);
    t.corner[0] = 5, t.corner[1] = 6, t.corner[2] = 7;
    p.triangles.push_back(t);
    b.parts.push_back(p);
  }
  return Fce_Write(b);
}

inline Mrc_tModel* Model(const std::vector<PartSpec>& parts,
                         const std::vector<std::pair<std::string, tVector3>>& dummies = {}) {
  const std::vector<uint8_t> bytes = ModelBytes(parts, dummies);
  void* block = MEM_alloc("test model", static_cast<int32_t>(bytes.size()), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(bytes.size()));
  if (!m) MEM_free(block);
  return m;
}

}  // namespace carkit
