// The road queries of the loaded track: which road polygon lies under a point, where the road
// surface is and how it is oriented there, which slice and section a point belongs to, whether it
// is under cover, how bright the road is, and whether a small track object is hit; also the
// per-slice cover heights, the track objects' state table and the two race tasks that move the
// key-animated world objects. Every query runs on the main thread and none allocates.
//
// Each moving thing keeps its own road position record, which caches the last polygon found, so
// that most lookups end with one point-in-quad test. All point-in-quad tests work in x/z: a point
// P passes the edge from corner B to corner A when (P.x - B.x)(A.z - B.z) >= (P.z - B.z)(A.x - B.x),
// and lies inside a quad when it passes the edges c1->c0, c2->c1, c3->c2 and c0->c3 (an edge is
// inside).
#pragma once
#include <cstdint>

#include "track/qquad.h"
#include "platform/math.h"
#include "track/frd.h"

// The road under one moving thing. Its pointers lead into the loaded track: after the track is
// freed a record must be set up again with BWorldSm_InitRoadPos.
struct tRoadPos {
  int32_t slice;
  int32_t section;
  int32_t offroad;  // 0 while a polygon is current, else the side of the road (2 or 8)
  const tRoadPoly* poly;
  const tVector3* corner[4];  // of the current polygon's quad, corner 0 to 3
  tVector3 point;  // the last point looked up
  tVector3 up;
  tVector3 forward;
};

constexpr int32_t kOffroadRight = 2;  // BWorldSm_SideOfSlice's two answers
constexpr int32_t kOffroadLeft = 8;
constexpr uint32_t kRoadLightNone = 0xFF7F7F7F;  // the light without a polygon

// ---- Road position and polygon lookup ----

// The point-in-quad test above; 1 inside or on an edge.
int32_t BWorldSm_IsInsideQuad(const tVector3* point, const tVector3* const corner[4]);

// Slice and section (slice >> 3) set, no polygon; the point and the vectors stay as they were.
void BWorldSm_InitRoadPos(int32_t slice, tRoadPos* pos);
// 1 when a road polygon facing up lies under the point (the record then holds it). Tried in turn:
// the current polygon; the polygons of the point's quad-tree leaf, where a match in the previous
// section or next to it wins and otherwise the last match does (a bridge over a road); else 0,
// with the slice nearest the point in the nearest section and the side of the road it lies on.
int32_t BWorldSm_FindRoadPolygon(const tVector3* point, tRoadPos* pos);
// The leaf entry of the first polygon of the point's leaf that holds it (whichever way it faces),
// or null. No cache, no fallback.
const QQuad_tItem* BWorldSm_FindPolygonAt(const tVector3* point);
// Looks the point up from the slice (the record set up afresh) and sets its y to the road surface
// under it: 1; 0 with the point unchanged when no polygon lies under it.
int32_t BWorldSm_SnapToRoad(tRoadPos* pos, tVector3* point, int32_t slice);
// The plane of the road at the record's point: corner 1 of its quad and the unit normal of the
// quad's half (split from corner 1 to corner 3) that holds the point. Without a polygon, the
// slice's centre-line point, and the normal is left as it is.
void BWorldSm_GetRoadNormal(tVector3* point, const tRoadPos* pos, tVector3* normal);
// Rows right, up, forward: of the current polygon (right = up x forward, not normalised) with its
// corner 0 as the origin; without a polygon or off the road, the slice's axes and point.
void BWorldSm_GetRoadFrame(tVector3* origin, const tRoadPos* pos, tMatrix3* frame);
// 0 when both records hold the same polygon; else bit k for each edge k (corner k to k + 1) of
// the current quad that the point lies outside of (edges 1 and 3 with a tolerance of 1.5). 0 when
// the current record holds no polygon.
int32_t BWorldSm_EdgesCrossed(const tVector3* point, const tRoadPos* current, const tRoadPos* other);

// ---- Slices and sections ----

// The nearest (x/z) of the section's own slices, the first of equals; 8 x section for a section
// of at most one slice (the last slice when the track has no such slice).
int32_t BWorldSm_NearestSliceInSection(const tVector3* point, int32_t section);
// kOffroadRight or kOffroadLeft: the side of the line from the slice to the next one (slice 0
// after the last).
int32_t BWorldSm_SideOfSlice(const tVector3* point, int32_t slice);
// One step of following the nearest slice: slice - 4, slice or slice + 4 (wrapping round the
// track), the nearer winning and slice kept on a tie.
int32_t BWorldSm_StepNearestSlice(const tVector3* point, int32_t slice);
// The nearest of slices 0, 4, 8, ... and of every slice; the first of equals.
int32_t BWorldSm_NearestSliceCoarse(const tVector3* point);
int32_t BWorldSm_NearestSlice(const tVector3* point);
// 1 when b is a or one of a's eight neighbours.
int32_t BWorldSm_IsNearSection(int32_t a, int32_t b);
// 1 when key is a or stands in a's visible-section list.
int32_t BWorldSm_IsSectionVisibleFrom(int32_t key, int32_t a);

// ---- Cover, side and light ----

// The side kind of the slice on the point's side (right when the point lies beyond the centre
// line along the slice's right axis); 0 for a slice the track does not have.
int32_t BWorldSm_GetSideKind(const tVector3* point, int32_t slice);
int32_t BWorldSm_IsPointUnderCover(const tVector3* point, int32_t slice);
// 1 when the record's polygon is covered; else as BWorldSm_IsPointUnderCover. The record may be
// null.
int32_t BWorldSm_IsUnderCover(const tVector3* point, int32_t slice, const tRoadPos* pos);
// The average of the current polygon's four corner colours (each channel's sum >> 2, alpha 0xFF);
// kRoadLightNone without a polygon.
uint32_t BWorldSm_GetRoadLight(const tRoadPos* pos);
// The same for the polygon BWorldSm_FindPolygonAt finds; 0xFFFFFFFF when none.
uint32_t BWorldSm_GetLightAt(const tVector3* point);
void BWorldSm_GetPolygonCorners(const QQuad_tItem* entry, const tVector3* corner[4]);

// ---- Cover heights ----

// One height per slice, above the slice's centre-line point, of the roof over it: 5.0 for a slice
// covered on either side, else 25.0; then the covered stretches of the track's camera table (type
// 15) set theirs. Race initialisation, once the track is loaded; freed with the track.
void BWorldSm_BuildCoverHeights();
void BWorldSm_FreeCoverHeights();
// 25.0 for a slice without a height (none built, or outside the track).
float BWorldSm_GetCoverHeight(int32_t slice);

// ---- Track objects ----

// One entry per track-object state index; the track loader has checked every object's index.
struct tTrackObjectState {
  uint8_t state;    // 255 standing, 254 gone, else the animation slot playing its fall
  int8_t heading;   // of the blow that knocked it, 256ths of a turn
  uint8_t third;    // written by the world drawing, cleared when knocked
};
constexpr uint8_t kTrackObjectStanding = 255;
constexpr uint8_t kTrackObjectGone = 254;
extern tTrackObjectState gTrackObjectStates[kTrackObjectStates];
// Every entry to {standing, 0, 0} (at each track load and race restart).
void BWorldSm_ResetObjectStates();

// -1 for an index the section does not have; else 0 with the object's position, its radius and
// its height by kind (size x 256 halved for kind 1, doubled for kind 2).
int32_t BWorldSm_GetTrackObject(int32_t section, int32_t index, tVector3* position, float* radius, float* height);
constexpr int32_t kTrackObjectKnockValue = 18750;  // impact value that knocks a kind-2 object loose
// A body touching track object `index` of its road section: 2 flattened (kind 3, sound 26), 1
// solid (kinds 0 and 1, sound 29; kind 2 hit softly, sound 25), 0 already knocked, -1 knocked loose
// now (its fall starts: key track 2, or 3 for a blow of twice the knock value; the object is gone
// when no slot is free). 0 with the sound id untouched for an index the section does not have.
struct Newton_tObject;
int32_t BWorldSm_HitTrackObject(Newton_tObject* body, int32_t index, int32_t* soundId);

// ---- Key-animated world objects ----

// Each object at its key track's start, at rest, with its nearest slice. Race initialisation and
// each race start.
void BWorldSm_PlaceAnimObjects();
// "Sc64", priority 6: each object moved to its key track's place at the race tick, its velocity
// that of the move.
void BWorldSm_AnimateObjects();
// "Sc32", priority 6: each object's slice followed one step.
void BWorldSm_TrackAnimObjects();

// The track world's race set-up after the load, and the road queries' reset at each race start.
void TrackWorld_Setup();
void RoadSurface_Reset();
