/*
 * Lays textured bands across the road at the start, the finish and up to two zone slices, and
 * controls the flag figures beside them. RaceMarkers_Create reads the slices from the race setup
 * and builds each band once in world space; each draw only projects those points again.
 * RaceMarkers_Start sets which figure shows, so it has to follow creation.
 */
#include "render/racemarkers.h"

#include <utility>

#include "cars/cars.h"
#include "graphics/dtex.h"
#include "render/draw.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bworldsm.h"
#include "track/cars.h"
#include "track/frd.h"
#include "track/sceneanim.h"

// Owned here; null means the race has no marker in that slot.
tRaceMarker* gRaceMarkers[kMarkerSlots];
AnimFigure* gRaceMarkerFigures[2];

namespace {

// The race rules' switch that leaves every marker out. No rule query names one, so no race
// sets it.
int RulesHideMarkers() { return 0; }

int32_t SetupWord(int offset) { return static_cast<int32_t>(GmeSetup_Get32(offset)); }

// The slot must be empty, since its pointer is overwritten without a delete; RaceMarkers_Create
// ensures this by destroying first.
void Place(int slot, int32_t slice, Texture_tTexture* texture, int reversed) {
  auto* marker = new tRaceMarker{};
  RaceMarker_Build(marker, slice, texture, reversed);
  gRaceMarkers[slot] = marker;
}

void SetActive(AnimFigure* figure, int active) {
  if (figure) figure->hidden = active ? 0 : 1;
}

}  // namespace

void RaceMarker_Build(tRaceMarker* marker, int32_t slice, Texture_tTexture* texture, int reversed) {
  marker->slice = slice;
  marker->texture = texture;
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return;
  const tVector3 c = s->position, A = s->forward, B = s->right;
  // The band starts at the right edge and crosses by tenths of the full width: with 8 units of
  // lanes on the right and 4 on the left each step is -1.2, and ten of them reach the left edge.
  const float w1 = static_cast<float>(s->rightLanes) * s->rightLaneWidth;
  const float w2 = static_cast<float>(s->leftLanes) * s->leftLaneWidth;
  const tVector3 d{A.x * 3.0f, A.y * 3.0f, A.z * 3.0f};
  const tVector3 e{c.x + B.x * w1, c.y + B.y * w1, c.z + B.z * w1};
  const float across = (w1 + w2) * -0.1f;
  const tVector3 step{B.x * across, B.y * across, B.z * across};
  tVector3 p{e.x + d.x, e.y + d.y, e.z + d.z}, q{e.x - d.x, e.y - d.y, e.z - d.z};
  // Swapping the two edges turns the texture round along the road, for a race run towards lower
  // slices.
  if (reversed) std::swap(p, q);
  for (int i = 0; i < kRaceMarkerPairs; ++i) {
    tVector3 a = p, b = q;
    tRoadPos road{};
    // Snapping each pair separately lets the band follow the road's shape across its width; the
    // small lift then keeps it above the surface.
    BWorldSm_SnapToRoad(&road, &a, slice);
    BWorldSm_SnapToRoad(&road, &b, slice);
    a.y += 0.075f;
    b.y += 0.075f;
    marker->points[2 * i] = a;
    marker->points[2 * i + 1] = b;
    const float u = 0.1f * static_cast<float>(i);
    marker->vertices[2 * i] = tDriverVertex{0, 0, 0, 0, 0xFFFFFFFFu, 0, u, 0.0f};
    marker->vertices[2 * i + 1] = tDriverVertex{0, 0, 0, 0, 0xFFFFFFFFu, 0, u, 1.0f};
    p = tVector3{p.x + step.x, p.y + step.y, p.z + step.z};
    q = tVector3{q.x + step.x, q.y + step.y, q.z + step.z};
  }
}

void RaceMarkers_Create() {
  RaceMarkers_Destroy();
  gRaceMarkerFigures[0] = gRaceMarkerFigures[1] = nullptr;
  if (RulesHideMarkers()) return;
  const int32_t s = SetupWord(kRsStartSlice), f = SetupWord(kRsFinishSlice);
  const int32_t z1 = SetupWord(kRsLimitSlices), z2 = SetupWord(kRsLimitSlices + 4);
  Texture_tTexture* band = &gTextureFx.zones[0];
  Texture_tTexture* zone = &gTextureFx.zones[1];
  // Start and finish on one slice need a single band, without figures or zones.
  if (s == f) {
    if (SetupWord(kRsGameMode4) & 1) return;
    Place(kMarkerStart, s, band, 0);
    return;
  }
  gRaceMarkerFigures[0] = SceneAnim_PlaceFlagFigure(s);
  gRaceMarkerFigures[1] = SceneAnim_PlaceFlagFigure(f);
  // The two bands always face opposite ways: with start 10 and finish 200, only the finish is
  // reversed.
  Place(kMarkerStart, s, band, f < s);
  Place(kMarkerFinish, f, band, s < f);
  if (z1 >= 0) Place(kMarkerZone1, z1, zone, 0);
  if (z2 >= 0) Place(kMarkerZone2, z2, zone, 0);
}

void RaceMarkers_Start() {
  SetActive(gRaceMarkerFigures[0], 1);
  SetActive(gRaceMarkerFigures[1], 0);
}

void RaceMarker_Draw(tRaceMarker* marker, const tRenderView* view) {
  // Visibility is kept per section of eight slices, so slice 43 is tested as section 5.
  if (!BWorld_IsSectionVisible(view->kind, marker->slice / 8)) return;
  Draw_SetRenderState(57, 0);
  Draw_SetRenderState(56, 0);
  Draw_SetRenderState(13, 1);
  if (marker->texture) {
    if (!Draw_IsSceneOpen()) Draw_BeginScene();
    DTEX_settexture(marker->texture->texture);
  }
  uint8_t codes[kRaceMarkerPoints];
  tDriverVertex* v = marker->vertices;
  // The transform writes position and depth; colour and coordinates are the band's own.
  uint32_t colours[kRaceMarkerPoints];
  float uv[kRaceMarkerPoints][2];
  for (int i = 0; i < kRaceMarkerPoints; ++i) {
    colours[i] = v[i].colour;
    uv[i][0] = v[i].u;
    uv[i][1] = v[i].v;
  }
  Render_TransformPoints(view, kRaceMarkerPoints, marker->points, v, codes);
  for (int i = 0; i < kRaceMarkerPoints; ++i) {
    v[i].colour = colours[i];
    v[i].u = uv[i][0];
    v[i].v = uv[i][1];
  }
  // The points form a strip in which each triangle shares two points with the one before, so the
  // winding alternates.
  for (int k = 0; k + 2 < kRaceMarkerPoints; ++k) OzsClip_DrawTri(&v[k], &v[k + 1], &v[k + 2]);
  Draw_SetRenderState(57, 1);
}

void RaceMarkers_DrawView(const tRenderView* view) {
  for (tRaceMarker* marker : gRaceMarkers)
    if (marker) RaceMarker_Draw(marker, view);
  if (gRaceMarkerFigures[0]) {
    const int32_t watched = SetupWord(kRsWatchedCar);
    // The index is checked at both ends because the setup may name no valid car; the figure then
    // stays as it is.
    const Cars_tCar* car = watched >= 0 && watched < gRaceCars.count ? gRaceCars.cars[watched] : nullptr;
    if (car && car->laps >= 1) SetActive(gRaceMarkerFigures[0], 0);
  }
}

void RaceMarkers_Destroy() {
  for (tRaceMarker*& marker : gRaceMarkers) {
    delete marker;
    // Clearing the pointer makes a repeated call harmless and lets drawing skip the slot.
    marker = nullptr;
  }
}
