// The track world's sections: the paths by which every module finds a file of the current track,
// the track's load and free, its texture table and the view distances. The drawing of the
// sections lies in bwdraw.h.
#pragma once
#include <cstdint>
#include <string>

#include "render/texture.h"

// "<track root><folder>\<name>" of the race set-up's track.
std::string BWorld_TrackFilePath(const char* name);
// "<track root><folder>\Tr<suffix>" of the race set-up's track.
std::string BWorld_TrackPrefixedPath(const char* suffix);
// Loads the track between the loading-abort checks: the track objects and the animation slots
// reset, the view distances, the texture table from the track's shape files ("Tr0.fsh" and its
// replacements "Tr0r.fsh", by night and weather), the track file; a recorded abort ends it early.
// Without the shape file the track loads untextured.
void BWorld_LoadTrack();
// At a race restart: the track objects standing again, every light state 0, every animation slot
// free.
void BWorld_ResetTrackState();
// Frees the track file and the cover heights built for it; the texture table stays until the
// next load replaces it.
void BWorld_FreeTrack();

// ---- Texture table ----
// Polygon texture index k draws entry k. Entries 0 to 6 are never filled; a polygon naming one of
// them, or an entry past the last filled, is drawn untextured.
constexpr int kBWorldFirstTexture = 7;
constexpr int kBWorldTextures = 1024;
enum : uint8_t {
  kBWorldTexUnlit = 0x02,        // drawn translucent, its polygons' vertex colours are mid-grey
  kBWorldTexSorted = 0x04,       // always depth-sorted; the car lights light its vertices
  kBWorldTexWind = 0x20,         // the shape is "WIND"
  kBWorldTexTranslucent = 0x40,  // the shape's pixels carry alpha
  kBWorldTexWin2 = 0x80,         // the shape is "WIN2"
};
struct tBWorldTexture {
  Texture_tTexture texture;
  uint8_t flags;
};
extern tBWorldTexture gBWorldTextures[kBWorldTextures];
extern int32_t gBWorldTextureCount;  // one past the last filled entry (7 when none)
// The texture memory class the table is built for; the graphics start's detail level unless a
// test sets it.
extern int32_t gBWorldTextureClass;
// The bytes the track's textures may take for a texture memory class.
int32_t BWorld_TextureBudget(int32_t memoryClass);
// Builds the table from the shape file A and the replacement file B (null when absent), from
// entry 7 on; destroys what a previous build made. The per-shape edge limits are halved, largest
// first, until the textures fit the budget.
void BWorld_BuildTextureTable(uint8_t* shapes, uint8_t* replacements);
// Destroys the table's textures.
void BWorld_FreeTextures();

// ---- View distances ----
// V: sections whose centre lies farther (x/z) are not drawn; F: beyond it far detail; E: within
// it near detail.
struct tBWorldDistances {
  float view, far, near;
};
extern tBWorldDistances gBWorldDistances;
// Stores the player's view-distance option (0..3).
void BWorld_SetViewDistanceLevel(int32_t level);
// V, F and E of the option, by day or by night.
void BWorld_ApplyViewDistances();
// The option advanced to the next of 0..3; answers it.
int32_t BWorld_CycleViewDistance();
// 100 / 50 / 30, for a small view.
void BWorld_SetShortViewDistances();
