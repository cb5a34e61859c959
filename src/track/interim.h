// Track world services the game shell calls before their modules are written, and the road
// queries, over the loaded track, that the physics drives on.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/frd.h"
#include "track/frdwrite.h"

void TrackWorld_Setup();
void TrackWorld_Reset();
void RoadSurface_Setup();
void RoadSurface_Reset();
void Collide_Reset();
void SceneAnim_Setup();
void SceneAnim_Reset();
void SceneAnim_Free();
void KnockOver_Reset();

// Track animations of the platform set-up and shutdown; no animation files are read yet.
void Anim_LoadTrack();
void Anim_Free();

// ---- The road queries ----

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

// Builds a flat track (frdwrite.h) and loads it as the current track, as a track file would be;
// false for a shape it cannot build. BWorld_FreeTrack frees it.
bool Track_MakeFlat(const tFlatTrack& spec);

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
