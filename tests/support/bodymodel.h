// Small body models for tests that need a race car's model without assembling one from a kit: a
// real .fce image of named points only (no mesh), prepared as the loader prepares a model, with the
// fitted half extents the assembly would give it.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mesh/fce.h"
#include "mesh/fcewrite.h"
#include "physics/psimcalc.h"
#include "physics/psimpart.h"
#include "platform/mem.h"

namespace testsupport {

// A model of the named points with the half extents; null when it cannot be made. Freed with
// Mrc_FreeModel.
inline Mrc_tModel* BodyModel(const tVector3& halfExtents, const std::vector<std::pair<std::string, tVector3>>& points) {
  tFceBuild build;
  for (const auto& [name, at] : points) {
    tFceBuildPart p;
    p.name = name;
    p.position = at;
    build.parts.push_back(p);
  }
  const std::vector<uint8_t> image = Fce_Write(build);
  void* block = MEM_alloc("test body", static_cast<int32_t>(image.size()), 0);
  if (!block) return nullptr;
  std::memcpy(block, image.data(), image.size());
  Mrc_tModel* m = Mrc_PrepareModel(block, static_cast<int32_t>(image.size()));
  if (!m) {
    MEM_free(block);
    return nullptr;
  }
  m->halfExtents = halfExtents;
  return m;
}

// A box of the chassis' size with its left wheels' points on the axles: the shape the physics
// tests were written against.
inline Mrc_tModel* BodyModelOf(const tCarParams& p) {
  const float halfTrack = std::max(p.trackFront, p.trackRear) * 0.5f;
  const float radius = std::max(PSimCalc_TyreRadius(&p.tireFront), PSimCalc_TyreRadius(&p.tireRear));
  return BodyModel({halfTrack + 0.15f, 0.65f, p.wheelbase * 0.5f + radius + 0.6f},
                   {{":PPLFwheel", {-halfTrack, radius - 0.65f, p.wheelbase * 0.5f}},
                    {":PPLRwheel", {-halfTrack, radius - 0.65f, -p.wheelbase * 0.5f}}});
}

}  // namespace testsupport
