/*
 * Answers where a point lies on the loaded track by narrowing from a cached polygon, to a
 * quad-tree leaf, to the nearest section and slice. A tRoadPos carries that cache from call to
 * call: it is set up from a slice, refreshed by each lookup, then read by the normal, frame, edge
 * and light queries, which rely on the last lookup's result. Slice positions serve as the fallback
 * wherever no polygon is held. The rest keeps two tables, cover heights per slice and the state of
 * knockable track objects, and moves the key-animated objects, whose slice is found once by search
 * and then followed in steps.
 */
#include "track/bworldsm.h"

#include <algorithm>

#include "cars/cars.h"
#include "physics/newton.h"
#include "platform/mem.h"
#include "shell/sim.h"
#include "render/trackcam.h"
#include "shell/mathkrv.h"
#include "track/anim.h"

tTrackObjectState gTrackObjectStates[kTrackObjectStates];

namespace {

// Owned here. The count is nonzero only while the array exists, so a range check against it also
// covers the null pointer.
float* gCoverHeights = nullptr;
int32_t gCoverCount = 0;

constexpr float kCoveredRoof = 5.0f;
constexpr float kOpenRoof = 25.0f;
constexpr int kFallSoft = 2;  // the .can tracks of a knocked object's fall
constexpr int kFallHard = 3;

// The edge test of the point against the edge from b to a.
inline bool Passes(const tVector3& p, const tVector3& b, const tVector3& a) {
  // A cross product compared without division. With b = (0, 0) and a = (0, 10) in x/z, the point
  // (3, 5) gives 30 >= 0 and passes, while (-3, 5) gives -30 and fails. An edge of no length
  // passes every point, so a quad with two equal corners still works as a triangle.
  return (p.x - b.x) * (a.z - b.z) >= (p.z - b.z) * (a.x - b.x);
}

// Holds only for corners wound in the one direction these edges assume; a quad seen wound the
// other way rejects its interior points.
inline bool InsideQuad(const tVector3& p, const tVector3* const c[4]) {
  return Passes(p, *c[1], *c[0]) && Passes(p, *c[2], *c[1]) && Passes(p, *c[3], *c[2]) && Passes(p, *c[0], *c[3]);
}

inline float Distance2(const tVector3& p, const tVector3& q) {
  const float dx = p.x - q.x, dz = p.z - q.z;
  return dx * dx + dz * dz;
}

// Each 16-bit component doubled and divided by 65536.
tVector3 Decode(const int16_t v[3]) {
  return {static_cast<float>(v[0]) * 2.0f / 65536.0f, static_cast<float>(v[1]) * 2.0f / 65536.0f,
          static_cast<float>(v[2]) * 2.0f / 65536.0f};
}

// The remainder keeps the sign of the dividend, so with 100 slices -4 stays -4 and needs the
// addition to become 96. The track must have slices, or this divides by zero; both callers check
// that first.
int32_t Wrap(int32_t slice) {
  const int32_t n = Track_SliceCount();
  slice %= n;
  return slice < 0 ? slice + n : slice;
}

// Overwrites the whole record, section included, so a caller that still needs the old section must
// save it beforehand. The slice is searched within the polygon's own section, which keeps the two
// in agreement.
void Take(tRoadPos* pos, int32_t section, const tRoadPoly* poly, const tVector3* const corner[4],
          const tVector3* point) {
  pos->section = section;
  pos->slice = BWorldSm_NearestSliceInSection(point, section);
  pos->poly = poly;
  pos->point = *point;
  pos->up = Decode(poly->up);
  pos->forward = Decode(poly->forward);
  pos->offroad = 0;
  for (int k = 0; k < 4; ++k) pos->corner[k] = corner[k];
}

// Off the road: the nearest section by its box's centre, the nearest of its slices, and the side.
void FallBack(const tVector3* point, tRoadPos* pos) {
  // Clearing the polygon makes the next lookup search the leaf again. The up and forward vectors
  // keep the values of the last polygon held.
  pos->poly = nullptr;
  for (auto& c : pos->corner) c = nullptr;
  pos->point = *point;
  pos->offroad = kOffroadRight;
  if (Track_SliceCount() == 0) return;  // no track: the record keeps its slice
  int32_t nearest = 0;
  float best = 0.0f;
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    const tTrackSection& r = *Track_GetSection(s)->record;
    const tVector3 centre = {(r.boxMin.x + r.boxMax.x) / 2.0f, 0.0f, (r.boxMin.z + r.boxMax.z) / 2.0f};
    const float d = Distance2(*point, centre);
    if (s == 0 || d < best) nearest = s, best = d;
  }
  const int32_t slice = BWorldSm_NearestSliceInSection(point, nearest);
  pos->slice = slice;
  // Taken from the slice and not from the nearest section, because the slice search can clamp to
  // the track's last slice, which may belong to another section.
  pos->section = slice >> 3;
  pos->offroad = BWorldSm_SideOfSlice(point, slice);
}

// The colours of a section's vertices, by corner.
uint32_t AverageLight(int32_t section, const tVector3* const corner[4]) {
  const tFrdSection* s = Track_GetSection(section);
  uint32_t sum[3] = {};
  for (int k = 0; k < 4; ++k) {
    // The pointer difference is the vertex index, so the corners must point into this very
    // section's vertex array.
    const uint32_t c = s->colours[corner[k] - s->vertices];
    for (int ch = 0; ch < 3; ++ch) sum[ch] += (c >> (16 - 8 * ch)) & 0xFF;
  }
  // Four channels sum to at most 1020, and 1020 >> 2 is 255, so no channel spills into its
  // neighbour. Fractions are dropped: 10, 10, 10 and 13 average to 10.
  return 0xFF000000u | (sum[0] >> 2) << 16 | (sum[1] >> 2) << 8 | (sum[2] >> 2);
}

// The heading of a horizontal velocity, in 256ths of a turn.
int8_t Heading(const tVector3& v) {
  auto fixed = [](float f) {
    // The bound is the largest float below 2 to the 31st, so the cast to int32_t cannot overflow
    // at high speeds. The shift then leaves 8 fraction bits: 10.0 becomes 655360, then 2560.
    const float scaled = std::clamp(f * 65536.0f, -2147483520.0f, 2147483520.0f);
    return static_cast<int32_t>(scaled) >> 8;
  };
  return static_cast<int8_t>(MATH_iatan2_16(fixed(v.x), fixed(v.z)) >> 8);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Road position and polygon lookup

int32_t BWorldSm_IsInsideQuad(const tVector3* point, const tVector3* const corner[4]) {
  return InsideQuad(*point, corner) ? 1 : 0;
}

void BWorldSm_InitRoadPos(int32_t slice, tRoadPos* pos) {
  pos->slice = slice;
  pos->section = slice >> 3;
  pos->offroad = 0;
  pos->poly = nullptr;
  for (auto& c : pos->corner) c = nullptr;
}

int32_t BWorldSm_FindRoadPolygon(const tVector3* point, tRoadPos* pos) {
  // Read before the loop, since Take replaces the section with that of each match.
  const int32_t previous = pos->section;
  // A hit on the cached polygon refreshes the point alone; slice, section and axes stay as they
  // were when the polygon was taken, even if another slice of the section is now nearer.
  if (pos->poly && InsideQuad(*point, pos->corner)) {
    pos->point = *point;
    return 1;
  }
  bool found = false;
  if (const QQuad_tNode* leaf = QQuad_FindLeaf(point)) {
    const int32_t n = QQuad_LeafCount(leaf);
    for (int32_t i = 0; i < n; ++i) {
      const QQuad_tItem item = QQuad_LeafItem(leaf, i);
      const tRoadPoly* poly = Track_SectionPoly(item.section, item.polygon);
      const tVector3* corner[4];
      Track_PolyCorners(item.section, poly, corner);
      // The quad test ignores height, so polygons facing down or standing upright must be ruled
      // out by their up vector.
      if (!InsideQuad(*point, corner) || !(poly->up[1] > 0)) continue;
      // Each match is stored at once, so the last one stands if none is near the previous section.
      // Coming from section 12 with matches in 40 and then 13, the record first takes 40, then 13,
      // and the loop ends there if 12 is a neighbour of 13.
      Take(pos, item.section, poly, corner, point);
      if (BWorldSm_IsNearSection(item.section, previous)) return 1;
      found = true;
    }
  }
  if (found) return 1;
  FallBack(point, pos);
  return 0;
}

const QQuad_tItem* BWorldSm_FindPolygonAt(const tVector3* point) {
  const QQuad_tNode* leaf = QQuad_FindLeaf(point);
  if (!leaf) return nullptr;
  // Read in place and not through QQuad_LeafItem, because the caller gets a pointer to the entry
  // itself; it must not outlive the tree.
  const auto* items = reinterpret_cast<const QQuad_tItem*>(QQuad_LeafItems(leaf));
  for (int32_t i = 0; i < QQuad_LeafCount(leaf); ++i) {
    const tVector3* corner[4];
    BWorldSm_GetPolygonCorners(&items[i], corner);
    if (InsideQuad(*point, corner)) return &items[i];
  }
  return nullptr;
}

int32_t BWorldSm_SnapToRoad(tRoadPos* pos, tVector3* point, int32_t slice) {
  BWorldSm_InitRoadPos(slice, pos);
  if (!BWorldSm_FindRoadPolygon(point, pos)) return 0;
  tVector3 plane, normal;
  BWorldSm_GetRoadNormal(&plane, pos, &normal);
  // The record copied the point before this, so its own point keeps the height passed in.
  point->y = MathKrv_GroundHeight(&normal, &plane, point);
  return 1;
}

void BWorldSm_GetRoadNormal(tVector3* point, const tRoadPos* pos, tVector3* normal) {
  if (!pos->poly) {
    if (const tTrackSlice* s = Track_GetSlice(pos->slice)) *point = s->position;
    return;
  }
  const tVector3 &c0 = *pos->corner[0], &c1 = *pos->corner[1], &c2 = *pos->corner[2], &c3 = *pos->corner[3];
  const tVector3& p = pos->point;
  tVector3 a, b, n;
  float length = 0.0f;
  // Tests the half c0, c1, c3. With corners at (0, 0), (1, 0), (1, 1), (0, 1) in x/z, the point
  // (0.2, 0.2) passes and (0.8, 0.8) fails on the diagonal.
  if (Passes(p, c1, c0) && Passes(p, c3, c1) && Passes(p, c0, c3)) {
    VEC3_sub(&c0, &c1, &a);
    VEC3_sub(&c3, &c1, &b);
    VEC3_cross(&a, &b, &n);
    length = VEC3_length(&n);
  }
  // Zero means either that the point is in the other half or that the first half has no area; both
  // cases take the normal from c1, c2, c3.
  if (length == 0.0f) {
    VEC3_sub(&c2, &c3, &a);
    VEC3_sub(&c1, &c3, &b);
    VEC3_cross(&a, &b, &n);
    length = VEC3_length(&n);
  }
  // If that half has no area either, the division is skipped and the normal comes out as the zero
  // vector.
  if (length != 0.0f) n = {n.x / length, n.y / length, n.z / length};
  *normal = n;
  *point = c1;
}

void BWorldSm_GetRoadFrame(tVector3* origin, const tRoadPos* pos, tMatrix3* frame) {
  tVector3 right, up, forward;
  if (!pos->poly || pos->offroad != 0) {
    const tTrackSlice* s = Track_GetSlice(pos->slice);
    // For a slice the track does not have, origin and frame are left untouched.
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

int32_t BWorldSm_EdgesCrossed(const tVector3* point, const tRoadPos* current, const tRoadPos* other) {
  if (current->poly == other->poly || !current->poly) return 0;
  const tVector3& p = *point;
  // Edges 1 and 3 count up to 1.5 on the inside.
  static const float kTolerance[4] = {0.0f, 1.5f, 0.0f, 1.5f};
  int32_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const tVector3& b = *current->corner[k];
    const tVector3& a = *current->corner[(k + 1) & 3];
    // Positive inside, and equal to the distance from the edge times the edge's length. The
    // tolerance is therefore no fixed distance: 1.5 on an edge 6 long is 0.25. A point exactly on
    // an edge counts as crossed here, unlike in the quad test.
    const float v = (a.x - b.x) * (p.z - b.z) - (a.z - b.z) * (p.x - b.x);
    if (v <= kTolerance[k]) mask |= 1 << k;
  }
  return mask;
}

// ---------------------------------------------------------------------------------------------
// Slices and sections

int32_t BWorldSm_NearestSliceInSection(const tVector3* point, int32_t section) {
  const int32_t first = section * kFrdSlicesPerSection;
  const tFrdSection* s = Track_GetSection(section);
  const int32_t n = s ? s->record->sliceCount : 0;
  // Also taken for a section that does not exist. On a track without slices the answer is -1.
  if (n <= 1) return std::min(first, Track_SliceCount() - 1);
  int32_t best = first;
  float bestDistance = Distance2(*point, Track_GetSlice(first)->position);
  for (int32_t i = first + 1; i < first + n; ++i) {
    const float d = Distance2(*point, Track_GetSlice(i)->position);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

int32_t BWorldSm_SideOfSlice(const tVector3* point, int32_t slice) {
  if (Track_SliceCount() == 0) return kOffroadRight;
  slice = Wrap(slice);
  const tVector3& s = Track_GetSlice(slice)->position;
  const tVector3& n = Track_GetSlice(Wrap(slice + 1))->position;
  // A point exactly on the line counts as right.
  return Passes(*point, n, s) ? kOffroadRight : kOffroadLeft;
}

// Looks no farther than one step, so it needs a starting slice already close to the point. On a
// track of 100 slices, slice 2 is compared with 98 and 6.
int32_t BWorldSm_StepNearestSlice(const tVector3* point, int32_t slice) {
  if (Track_SliceCount() == 0) return slice;
  const int32_t back = Wrap(slice - 4), here = Wrap(slice), ahead = Wrap(slice + 4);
  const float db = Distance2(*point, Track_GetSlice(back)->position);
  const float dh = Distance2(*point, Track_GetSlice(here)->position);
  const float da = Distance2(*point, Track_GetSlice(ahead)->position);
  if (db < dh && db < da) return back;
  return dh <= da ? here : ahead;
}

namespace {

// Answers 0 for a track without slices.
int32_t NearestSliceStepping(const tVector3* point, int32_t step) {
  int32_t best = 0;
  float bestDistance = 0.0f;
  for (int32_t i = 0; i < Track_SliceCount(); i += step) {
    const float d = Distance2(*point, Track_GetSlice(i)->position);
    if (i == 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

}  // namespace

int32_t BWorldSm_NearestSliceCoarse(const tVector3* point) { return NearestSliceStepping(point, 4); }

int32_t BWorldSm_NearestSlice(const tVector3* point) { return NearestSliceStepping(point, 1); }

// Reads a's neighbour list only, so swapping the arguments may change the answer.
int32_t BWorldSm_IsNearSection(int32_t a, int32_t b) {
  if (a == b) return 1;
  const tFrdSection* s = Track_GetSection(a);
  if (!s) return 0;
  for (int32_t n : s->record->neighbour)
    if (n == b) return 1;
  return 0;
}

int32_t BWorldSm_IsSectionVisibleFrom(int32_t key, int32_t a) {
  if (key == a) return 1;
  const tFrdSection* s = Track_GetSection(a);
  if (!s) return 0;
  // The visible list is read for as many entries as the track has sections.
  for (int32_t i = 0; i < Track_SectionCount(); ++i)
    if (s->record->visible[i].section == key) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Cover, side and light

int32_t BWorldSm_GetSideKind(const tVector3* point, int32_t slice) {
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return 0;
  tVector3 d;
  VEC3_sub(point, &s->position, &d);
  // The dot product includes height, so on a banked slice the point's y matters too. A point
  // exactly on the centre line gets the left side's kind.
  return VEC3_dot(&d, &s->right) > 0.0f ? s->rightSide : s->leftSide;
}

int32_t BWorldSm_IsPointUnderCover(const tVector3* point, int32_t slice) {
  return BWorldSm_GetSideKind(point, slice) == kSideCovered;
}

int32_t BWorldSm_IsUnderCover(const tVector3* point, int32_t slice, const tRoadPos* pos) {
  if (pos && pos->poly && (pos->poly->flags & kRoadPolyCovered)) return 1;
  return BWorldSm_IsPointUnderCover(point, slice);
}

uint32_t BWorldSm_GetRoadLight(const tRoadPos* pos) {
  return pos->poly ? AverageLight(pos->section, pos->corner) : kRoadLightNone;
}

uint32_t BWorldSm_GetLightAt(const tVector3* point) {
  const QQuad_tItem* entry = BWorldSm_FindPolygonAt(point);
  if (!entry) return 0xFFFFFFFFu;
  const tVector3* corner[4];
  BWorldSm_GetPolygonCorners(entry, corner);
  return AverageLight(entry->section, corner);
}

void BWorldSm_GetPolygonCorners(const QQuad_tItem* entry, const tVector3* corner[4]) {
  Track_PolyCorners(entry->section, Track_SectionPoly(entry->section, entry->polygon), corner);
}

// ---------------------------------------------------------------------------------------------
// Cover heights

void BWorldSm_BuildCoverHeights() {
  // Lets the build be repeated without leaking the earlier array, and leaves the count at 0 if the
  // allocation below fails, so that queries answer the open height.
  BWorldSm_FreeCoverHeights();
  const int32_t n = Track_SliceCount();
  if (n <= 0) return;
  gCoverHeights = static_cast<float*>(MEM_alloc("BWorldSm_CoverHeights", n * static_cast<int32_t>(sizeof(float)), 0));
  if (!gCoverHeights) return;
  gCoverCount = n;
  for (int32_t i = 0; i < n; ++i) {
    const tTrackSlice* s = Track_GetSlice(i);
    gCoverHeights[i] = s->leftSide == kSideCovered || s->rightSide == kSideCovered ? kCoveredRoof : kOpenRoof;
  }
  // The camera table must be filled before this runs. Where stretches overlap, the later camera's
  // height stands.
  for (int32_t c = 0; c < gCameraTableCount && c < kTrackCamMax; ++c) {
    const Camera_tTrackCam& cam = gCameraTable[c];
    // A stretch that would run across the start line has its start past its end and is skipped,
    // leaving its slices with the heights set above.
    if (cam.kind != kTrackCamCovered || cam.startSlice > cam.endSlice) continue;
    // The camera file clamps its slices to 0..count, one past the last slice.
    const tTrackSlice* reference = Track_GetSlice(cam.slice);
    if (!reference) continue;
    // The camera's height over its reference slice serves for the whole stretch: a camera at y
    // 12.5 over a slice at y 8 gives 4.5 to every slice in it.
    const float height = cam.position.y - reference->position.y;
    for (int32_t i = std::max(cam.startSlice, 0); i <= cam.endSlice && i < n; ++i) gCoverHeights[i] = height;
  }
}

void BWorldSm_FreeCoverHeights() {
  if (gCoverHeights) MEM_free(gCoverHeights);
  gCoverHeights = nullptr;
  gCoverCount = 0;
}

float BWorldSm_GetCoverHeight(int32_t slice) {
  return slice >= 0 && slice < gCoverCount ? gCoverHeights[slice] : kOpenRoof;
}

// ---------------------------------------------------------------------------------------------
// Track objects

void BWorldSm_ResetObjectStates() {
  for (tTrackObjectState& s : gTrackObjectStates) s = {kTrackObjectStanding, 0, 0};
}

int32_t BWorldSm_GetTrackObject(int32_t section, int32_t index, tVector3* position, float* radius, float* height) {
  const tFrdSection* s = Track_GetSection(section);
  // The outputs stay untouched when the index is refused.
  if (!s || index < 0 || index >= s->record->trackObjectCount) return -1;
  const tTrackObject& o = s->trackObjects[index];
  *position = {static_cast<float>(o.position[0]) / 65536.0f, static_cast<float>(o.position[1]) / 65536.0f,
               static_cast<float>(o.position[2]) / 65536.0f};
  // Held in 256ths: 512 gives a radius of 2.0 for kinds 0 and 3, 1.0 for kind 1 and 4.0 for kind
  // 2. The adjustment is made on the integer, so halving drops an odd unit.
  int32_t size = o.size;
  switch (o.kind & 3) {
    case 3: *height = 1.0f; break;
    case 1: *height = 12.0f, size >>= 1; break;
    case 2: *height = 2.0f, size *= 2; break;
    default: *height = 3.0f; break;
  }
  *radius = static_cast<float>(size) / 256.0f;
  return 0;
}

int32_t BWorldSm_HitTrackObject(Newton_tObject* body, int32_t index, int32_t* soundId) {
  const tFrdSection* s = Track_GetSection(body->roadPos.section);
  if (!s || index < 0 || index >= s->record->trackObjectCount) return 0;
  const tTrackObject& o = s->trackObjects[index];
  switch (o.kind & 3) {
    case 3: *soundId = 26; return 2;
    case 2: break;
    default: *soundId = 29; return 1;
  }
  *soundId = 25;
  // The loader refused any track whose objects' state indices are not below 1024.
  tTrackObjectState& state = gTrackObjectStates[o.state];
  // The sound id has already been set to 25 by now, so callers must go by the result and not by
  // the sound.
  if (state.state != kTrackObjectStanding) return 0;
  // A computer-driven car knocks every one loose, so that none holds it up.
  const bool computer =
      body->isCar && (reinterpret_cast<const Cars_tCar*>(body)->carFlags & kCarComputer);
  // With a threshold of 0 the softest touch knocks the object loose, and twice the threshold is
  // still 0, so the harder fall is chosen.
  const float threshold = computer ? 0.0f : static_cast<float>(kTrackObjectKnockValue);
  const float impact = body->kineticEnergy;
  if (impact < threshold) return 1;
  // For other bodies 18750 up to but not including 37500 plays the soft fall, and 37500 or more
  // the hard one.
  const int32_t slot = Anim_StartTrack(impact < 2.0f * threshold ? kFallSoft : kFallHard);
  // The slot number is stored in the same byte as the values 254 and 255, so only slots 0 to 253
  // can be kept; a higher one is released and the object disappears without a fall.
  if (slot >= kTrackObjectGone) Anim_StopSlot(slot);  // its number would read as a state of its own
  if (slot < 0 || slot >= kTrackObjectGone) {
    state.state = kTrackObjectGone;
    return -1;
  }
  state.state = static_cast<uint8_t>(slot);
  state.heading = Heading(body->velocity);
  Anim_SetSlotMode(slot, kAnimPlayOnce, kAnimFrameChange, state.heading);
  state.third = 0;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Key-animated world objects

void BWorldSm_PlaceAnimObjects() {
  int32_t count = 0;
  tWorldAnimObject* objects = Track_AnimObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    tWorldAnimObject& a = objects[i];
    // Must precede the slice search, which uses the sampled position. An object without a key
    // track keeps its place.
    if (a.track) Anim_SampleTrack(a.track, 0, 0, &a.position, &a.orientation);
    a.velocity = {0.0f, 0.0f, 0.0f};
    // A search over the whole track, since the stepping in BWorldSm_TrackAnimObjects can only
    // follow from a slice that is already near.
    a.slice = BWorldSm_NearestSliceCoarse(&a.position);
    a.section = a.slice >> 3;
  }
}

void BWorldSm_AnimateObjects() {
  int32_t count = 0;
  tWorldAnimObject* objects = Track_AnimObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    tWorldAnimObject& a = objects[i];
    if (!a.track) continue;
    // Sampling overwrites the position, so the old one is saved for the velocity.
    const tVector3 was = a.position;
    // Each schedule run samples its own race tick: a fast replay runs several in one tick done.
    Anim_SampleTrack(a.track, 0, gRaceTicks, &a.position, &a.orientation);
    // Treats one run as a 64th of a second: a move of 0.25 gives a velocity of 16.
    a.velocity = {(a.position.x - was.x) * 64.0f, (a.position.y - was.y) * 64.0f, (a.position.z - was.z) * 64.0f};
  }
}

void BWorldSm_TrackAnimObjects() {
  int32_t count = 0;
  tWorldAnimObject* objects = Track_AnimObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    tWorldAnimObject& a = objects[i];
    if (!a.track) continue;
    // Moves at most four slices a call, which is enough only while the object covers no more than
    // that between two calls.
    a.slice = BWorldSm_StepNearestSlice(&a.position, a.slice);
    a.section = a.slice >> 3;
  }
}

void TrackWorld_Setup() { BWorldSm_PlaceAnimObjects(); }

void RoadSurface_Reset() { BWorldSm_PlaceAnimObjects(); }
