#include "track/interim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "physics/qquad.h"

int Track_ScanFolders() { return 0; }
void Track_FreeList() {}
int Track_LoadRace() { return 1; }
void TrackWorld_Setup() {}
void TrackWorld_Reset() {}
void TrackWorld_Free() {}
void RoadSurface_Setup() {}
void RoadSurface_Reset() {}
void Collide_Reset() {}
void SceneAnim_Setup() {}
void SceneAnim_Reset() {}
void SceneAnim_Free() {}
void KnockOver_Reset() {}
int Track_FirstTrackId() { return 0; }

void Anim_LoadTrack() {}
void Anim_Free() {}

// ---------------------------------------------------------------------------------------------
// The flat track and the road queries over it

namespace {

struct FlatSection {
  std::vector<tVector3> vertices;
  std::vector<std::array<uint16_t, 4>> quads;
  std::vector<tRoadPoly> polys;
};

struct FlatTrack {
  bool ring = true;
  std::vector<tTrackSlice> slices;
  std::vector<FlatSection> sections;
  std::vector<uint8_t> tree;
};

FlatTrack gFlat;

tVector3 Decode(const int16_t v[3]) {
  return {static_cast<float>(v[0]) * 2.0f / 65536.0f, static_cast<float>(v[1]) * 2.0f / 65536.0f,
          static_cast<float>(v[2]) * 2.0f / 65536.0f};
}

int16_t Encode(float v) { return static_cast<int16_t>(std::lrint(v * 32767.0f)); }

int32_t NextSlice(int32_t slice) {
  const int32_t n = static_cast<int32_t>(gFlat.slices.size());
  return slice + 1 < n ? slice + 1 : 0;
}

bool IsNearSection(int32_t a, int32_t b) {
  if (a == b) return true;
  const int32_t n = static_cast<int32_t>(gFlat.sections.size());
  const int32_t d = a > b ? a - b : b - a;
  return d == 1 || (gFlat.ring && d == n - 1);
}

int32_t NearestSliceInSection(const tVector3* p, int32_t section) {
  int32_t best = section * 8;
  float bestDistance = 0.0f;
  for (int32_t s = section * 8; s < section * 8 + 8 && s < Track_SliceCount(); ++s) {
    const tVector3& c = gFlat.slices[s].position;
    const float dx = p->x - c.x, dz = p->z - c.z, d = dx * dx + dz * dz;
    if (s == section * 8 || d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

int32_t SideOfSlice(const tVector3* p, int32_t slice) {
  const tVector3& s = gFlat.slices[slice].position;
  const tVector3& n = gFlat.slices[NextSlice(slice)].position;
  return (p->x - n.x) * (s.z - n.z) >= (p->z - n.z) * (s.x - n.x) ? 2 : 8;
}

}  // namespace

int32_t Track_SliceCount() { return static_cast<int32_t>(gFlat.slices.size()); }

const tTrackSlice* Track_GetSlice(int32_t slice) {
  return slice >= 0 && slice < Track_SliceCount() ? &gFlat.slices[slice] : nullptr;
}

int32_t Track_SectionCount() { return static_cast<int32_t>(gFlat.sections.size()); }

int32_t Track_SectionPolyCount(int32_t section) {
  return section >= 0 && section < Track_SectionCount() ? static_cast<int32_t>(gFlat.sections[section].polys.size())
                                                         : 0;
}

const tRoadPoly* Track_SectionPoly(int32_t section, int32_t index) {
  return index >= 0 && index < Track_SectionPolyCount(section) ? &gFlat.sections[section].polys[index] : nullptr;
}

void Track_PolyCorners(int32_t section, const tRoadPoly* poly, const tVector3* corner[4]) {
  const FlatSection& s = gFlat.sections[section];
  for (int k = 0; k < 4; ++k) corner[k] = &s.vertices[s.quads[poly->quad][k]];
}

int32_t BWorldSm_IsInsideQuad(const tVector3* p, const tVector3* const corner[4]) {
  for (int k = 0; k < 4; ++k) {
    // Edge from B = corner k + 1 to A = corner k.
    const tVector3& a = *corner[k];
    const tVector3& b = *corner[(k + 1) & 3];
    if (!((p->x - b.x) * (a.z - b.z) >= (p->z - b.z) * (a.x - b.x))) return 0;
  }
  return 1;
}

void BWorldSm_InitRoadPos(int32_t slice, tRoadPos* pos) {
  pos->slice = slice;
  pos->section = slice >> 3;
  pos->offroad = 0;
  pos->poly = nullptr;
  for (auto& c : pos->corner) c = nullptr;
}

int32_t BWorldSm_FindRoadPolygon(const tVector3* point, tRoadPos* pos) {
  const int32_t previous = pos->section;
  if (pos->poly && BWorldSm_IsInsideQuad(point, pos->corner)) {
    pos->point = *point;
    return 1;
  }
  bool found = false;
  if (const QQuad_tNode* leaf = QQuad_FindLeaf(point)) {
    for (int32_t i = 0; i < QQuad_LeafCount(leaf); ++i) {
      const QQuad_tItem item = QQuad_LeafItem(leaf, i);
      const tRoadPoly* poly = Track_SectionPoly(item.section, item.polygon);
      if (!poly) continue;
      const tVector3* corner[4];
      Track_PolyCorners(item.section, poly, corner);
      if (!BWorldSm_IsInsideQuad(point, corner) || !(poly->up[1] > 0)) continue;
      pos->section = item.section;
      pos->slice = NearestSliceInSection(point, item.section);
      pos->poly = poly;
      pos->point = *point;
      pos->up = Decode(poly->up);
      pos->forward = Decode(poly->forward);
      pos->offroad = 0;
      for (int k = 0; k < 4; ++k) pos->corner[k] = corner[k];
      if (IsNearSection(item.section, previous)) return 1;
      found = true;
    }
  }
  if (found) return 1;
  // Off the road: the record keeps its slice and says on which side of it the point lies.
  pos->poly = nullptr;
  for (auto& c : pos->corner) c = nullptr;
  pos->point = *point;
  pos->offroad = Track_GetSlice(pos->slice) ? SideOfSlice(point, pos->slice) : 2;
  return 0;
}

void BWorldSm_GetRoadNormal(tVector3* point, const tRoadPos* pos, tVector3* normal) {
  if (!pos->poly) {
    if (const tTrackSlice* s = Track_GetSlice(pos->slice)) *point = s->position;
    return;
  }
  *point = *pos->corner[1];
  tVector3 up = pos->up;
  if (VEC3_length(&up) != 0.0f) VEC3_normalize(&up, &up);
  *normal = up;
}

void BWorldSm_GetRoadFrame(tVector3* origin, const tRoadPos* pos, tMatrix3* frame) {
  tVector3 right, up, forward;
  if (!pos->poly || pos->offroad != 0) {
    const tTrackSlice* s = Track_GetSlice(pos->slice);
    if (!s) return;
    right = s->right;
    up = s->up;
    forward = s->forward;
    *origin = s->position;
  } else {
    up = pos->up;
    forward = pos->forward;
    VEC3_cross(&up, &forward, &right);
    *origin = *pos->corner[0];
  }
  *frame = {{{right.x, right.y, right.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}}};
}

int32_t BWorldSm_IsPointUnderCover(const tVector3* point, int32_t slice) {
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return 0;
  tVector3 d;
  VEC3_sub(point, &s->position, &d);
  return (VEC3_dot(&d, &s->right) > 0.0f ? s->rightSide : s->leftSide) == 2;
}

int32_t BWorldSm_IsUnderCover(const tVector3* point, int32_t slice, const tRoadPos* pos) {
  if (pos && pos->poly && (pos->poly->flags & kRoadPolyCovered)) return 1;
  return BWorldSm_IsPointUnderCover(point, slice);
}

bool Track_MakeFlat(const tFlatTrack& spec) {
  Track_FreeFlat();
  if (spec.slices < 8 || spec.slices % 8 != 0 || spec.slices > 8 * 0xFFFF || spec.lanes < 1 ||
      (spec.lanes + 1) * 9 > 0xFFFF)
    return false;
  FlatTrack track;
  track.ring = spec.ring;
  const int32_t n = spec.slices;
  // Centre-line point and direction of slice i; the strip's row n lies one step past its end.
  auto frameAt = [&spec, n](int32_t i, tVector3* position, tVector3* forward) {
    if (spec.ring) {
      const float turn = static_cast<float>(i % n) / static_cast<float>(n);
      const float c = MATH_cos(turn), s = MATH_sin(turn);
      *position = {spec.radius * c, 0.0f, spec.radius * s};
      *forward = {-s, 0.0f, c};
    } else {
      *position = {0.0f, 0.0f, spec.step * static_cast<float>(i)};
      *forward = {0.0f, 0.0f, 1.0f};
    }
  };
  const tVector3 up = {0.0f, 1.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) {
    tTrackSlice slice = {};
    frameAt(i, &slice.position, &slice.forward);
    slice.up = up;
    VEC3_cross(&slice.up, &slice.forward, &slice.right);
    slice.leftEdge = slice.rightEdge = spec.halfWidth + 0.5f;
    slice.leftLaneWidth = slice.rightLaneWidth = 2.0f * spec.halfWidth / static_cast<float>(spec.lanes);
    slice.leftLanes = spec.lanes / 2;
    slice.rightLanes = spec.lanes - spec.lanes / 2;
    const bool covered = i >= spec.coveredFrom && i < spec.coveredTo;
    slice.leftSide = slice.rightSide = covered ? 2 : 1;
    track.slices.push_back(slice);
  }

  std::vector<QQuad_tFootprint> footprints;
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  const int32_t across = spec.lanes + 1;
  for (int32_t sec = 0; sec < n / 8; ++sec) {
    FlatSection section;
    for (int32_t row = 0; row <= 8; ++row) {
      tVector3 position, forward, right;
      frameAt(sec * 8 + row, &position, &forward);
      VEC3_cross(&up, &forward, &right);
      for (int32_t l = 0; l < across; ++l) {
        const float offset = -spec.halfWidth + 2.0f * spec.halfWidth * static_cast<float>(l) / static_cast<float>(spec.lanes);
        const tVector3 v = {position.x + offset * right.x, position.y + offset * right.y, position.z + offset * right.z};
        if (sec == 0 && row == 0 && l == 0) minX = maxX = v.x, minZ = maxZ = v.z;
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
        section.vertices.push_back(v);
      }
    }
    for (int32_t row = 0; row < 8; ++row) {
      const int32_t slice = sec * 8 + row;
      const bool covered = slice >= spec.coveredFrom && slice < spec.coveredTo;
      for (int32_t l = 0; l < spec.lanes; ++l) {
        const uint16_t a = static_cast<uint16_t>(row * across + l);
        const uint16_t b = static_cast<uint16_t>((row + 1) * across + l);
        section.quads.push_back({a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1), b});
        tRoadPoly poly = {};
        poly.flags = static_cast<uint8_t>(1 | (covered ? kRoadPolyCovered : 0));
        poly.quad = static_cast<uint16_t>(section.quads.size() - 1);
        poly.up[1] = 32767;
        const tVector3& f = track.slices[slice].forward;
        poly.forward[0] = Encode(f.x), poly.forward[1] = Encode(f.y), poly.forward[2] = Encode(f.z);
        QQuad_tFootprint fp = {0, 0, 0, 0, {static_cast<uint16_t>(sec), static_cast<uint16_t>(section.polys.size())}};
        for (int k = 0; k < 4; ++k) {
          const tVector3& v = section.vertices[section.quads.back()[k]];
          if (k == 0) fp.minX = fp.maxX = v.x, fp.minZ = fp.maxZ = v.z;
          fp.minX = std::min(fp.minX, v.x), fp.maxX = std::max(fp.maxX, v.x);
          fp.minZ = std::min(fp.minZ, v.z), fp.maxZ = std::max(fp.maxZ, v.z);
        }
        footprints.push_back(fp);
        section.polys.push_back(poly);
      }
    }
    track.sections.push_back(std::move(section));
  }
  // A metre of margin keeps the road's far edge off the bound that maps outside the grid.
  track.tree = QQuad_Write(QQuad_BuildTree(minX - 1.0f, minZ - 1.0f, maxX + 1.0f, maxZ + 1.0f, footprints, 8));
  gFlat = std::move(track);
  if (!QQuad_Load(gFlat.tree.data(), gFlat.tree.size())) {
    Track_FreeFlat();
    return false;
  }
  return true;
}

void Track_FreeFlat() {
  QQuad_Unload();
  gFlat = FlatTrack{};
}

void BWorldSm_TrackAnimObjects() {}
void BWorldSm_AnimateObjects() {}
void Collide_ObjectTask(Newton_tObject*) {}
void Collide_ClearPairList() {}
void Boom_StepObjects() {}
void Boom_TurnObjects() {}
void Boom_CollideObjects() {}
void Boom_Behave() {}
void Boom_WakeObjects() {}
void SceneAnim_UpdateAll() {}
