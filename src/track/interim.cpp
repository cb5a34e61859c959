#include "track/interim.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/qquad.h"
#include "track/bwinit.h"

void TrackWorld_Setup() {}
void TrackWorld_Reset() {}
void RoadSurface_Setup() {}
void RoadSurface_Reset() {}
void Collide_Reset() {}
void SceneAnim_Setup() {}
void SceneAnim_Reset() {}
void SceneAnim_Free() {}
void KnockOver_Reset() {}

void Anim_LoadTrack() {}
void Anim_Free() {}

// ---------------------------------------------------------------------------------------------
// The road queries over the loaded track

namespace {

tVector3 Decode(const int16_t v[3]) {
  return {static_cast<float>(v[0]) * 2.0f / 65536.0f, static_cast<float>(v[1]) * 2.0f / 65536.0f,
          static_cast<float>(v[2]) * 2.0f / 65536.0f};
}

int32_t NextSlice(int32_t slice) { return slice + 1 < Track_SliceCount() ? slice + 1 : 0; }

// b is a or one of a's neighbours.
bool IsNearSection(int32_t a, int32_t b) {
  if (a == b) return true;
  const tFrdSection* s = Track_GetSection(a);
  if (!s) return false;
  for (int32_t n : s->record->neighbour)
    if (n >= 0 && n == b) return true;
  return false;
}

int32_t NearestSliceInSection(const tVector3* p, int32_t section) {
  int32_t best = section * 8;
  float bestDistance = 0.0f;
  for (int32_t s = section * 8; s < section * 8 + 8 && s < Track_SliceCount(); ++s) {
    const tVector3& c = Track_GetSlice(s)->position;
    const float dx = p->x - c.x, dz = p->z - c.z, d = dx * dx + dz * dz;
    if (s == section * 8 || d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

int32_t SideOfSlice(const tVector3* p, int32_t slice) {
  const tVector3& s = Track_GetSlice(slice)->position;
  const tVector3& n = Track_GetSlice(NextSlice(slice))->position;
  return (p->x - n.x) * (s.z - n.z) >= (p->z - n.z) * (s.x - n.x) ? 2 : 8;
}

}  // namespace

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
  tFrdBuild track;
  if (!Frd_BuildFlat(spec, &track)) return false;
  const std::vector<uint8_t> bytes = Frd_Write(track);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!block) return false;
  std::memcpy(block, bytes.data(), bytes.size());
  return Bwinit_LoadFrdBlock(block, bytes.size(), std::free);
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
