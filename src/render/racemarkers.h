// The race markers: the painted bands a race lays across the road at its start and its finish,
// and at up to two further zone slices of the race set-up, built once per race from the road's
// geometry and drawn in every view after the skid marks; with them the starter figures at the
// start and the finish, switched as the race runs.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"
#include "platform/math.h"

struct tRenderView;
struct Texture_tTexture;
class AnimFigure;

constexpr int kRaceMarkerPairs = 11;
constexpr int kRaceMarkerPoints = 2 * kRaceMarkerPairs;

// One band: 11 point pairs across the road, 6 units deep, and their screen vertices rebuilt at
// every draw (colour white, texture coordinates (0.1 i, 0) and (0.1 i, 1) for pair i).
struct tRaceMarker {
  int32_t slice;
  Texture_tTexture* texture;  // "ezon" for start and finish, "rzon" for the zones
  tVector3 points[kRaceMarkerPoints];
  tDriverVertex vertices[kRaceMarkerPoints];
};

enum : int { kMarkerStart = 0, kMarkerFinish = 1, kMarkerZone1 = 2, kMarkerZone2 = 3, kMarkerSlots = 4 };
// The four slots (null: the race has no such band) and the two starter figures (null: none).
extern tRaceMarker* gRaceMarkers[kMarkerSlots];
extern AnimFigure* gRaceMarkerFigures[2];

// Race load: the bands and figures from the race set-up's start, finish and zone slices.
void RaceMarkers_Create();
// The race's run start: the start figure on, the finish figure off.
void RaceMarkers_Start();
// Every band of the view; the start figure goes once the viewed car has done a lap.
void RaceMarkers_DrawView(const tRenderView* view);
// Race teardown: the bands released (the figures belong to the track world).
void RaceMarkers_Destroy();

// The band's points at a slice, snapped to the road and raised a little; `reversed` swaps each
// pair so the texture faces the other way.
void RaceMarker_Build(tRaceMarker* marker, int32_t slice, Texture_tTexture* texture, int reversed);
void RaceMarker_Draw(tRaceMarker* marker, const tRenderView* view);
