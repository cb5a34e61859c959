// Track world services the game shell calls before the track loader is written. No track can be
// loaded yet: Track_LoadRace fails, and the track list is empty. The road queries answer over a
// flat track built in memory (a ring or a straight strip), which the physics tests and benchmarks
// drive on.
#pragma once
#include <cstdint>

#include "platform/math.h"

int Track_ScanFolders();
void Track_FreeList();
int Track_LoadRace();
void TrackWorld_Setup();
void TrackWorld_Reset();
void TrackWorld_Free();
void RoadSurface_Setup();
void RoadSurface_Reset();
void Collide_Reset();
void SceneAnim_Setup();
void SceneAnim_Reset();
void SceneAnim_Free();
void KnockOver_Reset();

// The id of the first track of the track list; the list is empty, so 0.
int Track_FirstTrackId();

// Track animations of the platform set-up and shutdown; no animation files are read yet.
void Anim_LoadTrack();
void Anim_Free();

// ---- The road slices and the road queries, over a flat track in memory ----

// One step along the road's centre line, as the track file stores it (84 bytes). Slice i belongs to
// section i / 8.
struct tTrackSlice {
  tVector3 position;
  tVector3 up;
  tVector3 forward;  // the driving direction
  tVector3 right;    // cross(up, forward)
  float leftEdge, rightEdge;
  float leftLaneWidth, rightLaneWidth;
  uint32_t spare64;
  int32_t leftLanes, rightLanes;
  uint32_t laneMask;
  uint8_t leftSide, rightSide;  // side kinds; 2 = covered
  uint16_t spare82;
};
static_assert(sizeof(tTrackSlice) == 84);

// A drivable quad known to the quad tree, as the track file stores it (20 bytes).
struct tRoadPoly {
  uint8_t wallHeight[4];
  uint8_t flags;  // bits 0-4 the surface (0 and 14 are not road); 0x20 covered
  uint8_t spare5;
  uint16_t quad;        // index of the quad in its section
  int16_t up[3];        // 1.0 = 32768
  int16_t forward[3];
};
static_assert(sizeof(tRoadPoly) == 20);

constexpr uint8_t kRoadPolyCovered = 0x20;
constexpr uint8_t kRoadSurfaceMask = 0x1F;

// The road under one moving thing; it caches the last polygon found so that most lookups end with
// one point-in-quad test.
struct tRoadPos {
  int32_t slice;
  int32_t section;
  int32_t offroad;  // 0 while a polygon is current, else the side of the road (2 or 8)
  const tRoadPoly* poly;
  const tVector3* corner[4];
  tVector3 point;  // the last point looked up
  tVector3 up;
  tVector3 forward;
};

int32_t Track_SliceCount();
const tTrackSlice* Track_GetSlice(int32_t slice);  // null outside 0 .. count - 1

void BWorldSm_InitRoadPos(int32_t slice, tRoadPos* pos);
// 1 when a road polygon (facing up) lies under the point in x/z; the record then holds it.
int32_t BWorldSm_FindRoadPolygon(const tVector3* point, tRoadPos* pos);
// The plane of the current polygon: a point on it and its unit normal. Without a polygon, the
// slice's centre-line point, and the normal is left as it is.
void BWorldSm_GetRoadNormal(tVector3* point, const tRoadPos* pos, tVector3* normal);
// Rows right, up, forward of the current polygon (right = up x forward) with its corner 0 as the
// origin; without a polygon, the slice's axes and centre-line point.
void BWorldSm_GetRoadFrame(tVector3* origin, const tRoadPos* pos, tMatrix3* frame);
int32_t BWorldSm_IsUnderCover(const tVector3* point, int32_t slice, const tRoadPos* pos);
int32_t BWorldSm_IsPointUnderCover(const tVector3* point, int32_t slice);
// The point-in-quad test in x/z; points on an edge are inside.
int32_t BWorldSm_IsInsideQuad(const tVector3* point, const tVector3* const corner[4]);

// The flat track: `slices` slices (a multiple of 8) at y = 0, each road quad split across the road
// into `lanes` polygons of surface 1; the slices from `coveredFrom` to `coveredTo` - 1 lie under a
// roof. A ring runs round the origin at `radius`, slice i at i / slices of a turn from +x towards
// +z; a strip runs along +z from the origin, `step` metres per slice. The quad tree is made in its
// stored form and loaded as a track's would be. Replaces any flat track built before; false for a
// shape it cannot build.
struct tFlatTrack {
  bool ring = true;
  int32_t slices = 128;
  float radius = 100.0f;
  float step = 4.0f;
  float halfWidth = 8.0f;
  int32_t lanes = 2;
  int32_t coveredFrom = 0, coveredTo = 0;
};
bool Track_MakeFlat(const tFlatTrack& spec);
void Track_FreeFlat();
// The road polygons of a section and the corners of one (for the benchmarks' plain scan).
int32_t Track_SectionCount();
int32_t Track_SectionPolyCount(int32_t section);
const tRoadPoly* Track_SectionPoly(int32_t section, int32_t index);
void Track_PolyCorners(int32_t section, const tRoadPoly* poly, const tVector3* corner[4]);

// The track world's tasks of the race schedules (the knock-over objects, the key-animated world
// objects, the collision and the scene animations); no track world runs them yet.
struct Newton_tObject;
void BWorldSm_TrackAnimObjects();
void BWorldSm_AnimateObjects();
void Collide_ObjectTask(Newton_tObject* body);
void Collide_ClearPairList();
void Boom_StepObjects();
void Boom_TurnObjects();
void Boom_CollideObjects();
void Boom_Behave();
void Boom_WakeObjects();
void SceneAnim_UpdateAll();
