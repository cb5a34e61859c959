// Pictures as textures: a picture (a shape of any pixel type the converter reads) is copied as
// 32-bit ARGB and cut into square tiles of one size between two bounds (the smallest power of two
// that covers the picture, inside the bounds), each a managed texture. The set draws the whole
// picture onto four screen vertices or a rectangle, or repeats its first tile over a rectangle.
// Main thread, under the driver lock the caller holds for its frame.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

struct tDtexTexture;

struct DynTex_tSet {
  int32_t width, height;  // the picture's
  int32_t tile;           // tile width and height
  int32_t columns, rows;
  tDtexTexture** tiles;   // columns x rows, row by row
};

// Null for a null picture, an unreadable pixel type or a size of 0.
DynTex_tSet* DynTex_Create(uint8_t* picture, int32_t maxSize, int32_t minSize);
// Refills the tiles from a picture of the set's width and height; 0 when it does not fit.
int DynTex_Update(DynTex_tSet* set, uint8_t* picture);
// Frees the set and empties the pointer.
void DynTex_Free(DynTex_tSet** set);

// Nothing is drawn for a colour of alpha 0. Vertices are the picture's upper left, upper right,
// lower right and lower left corners, with their colour, depth and reciprocal w.
void DynTex_DrawQuad(const DynTex_tSet* set, const tDriverVertex corners[4]);
// The picture stretched over a screen rectangle.
void DynTex_DrawRect(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float depth,
                     uint32_t colour);
// The set's first tile over a screen rectangle with texture co-ordinates from start (upper left)
// to end (lower right); co-ordinates beyond 1 repeat the tile.
void DynTex_DrawTexture(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float depth,
                        uint32_t colour, const float start[2], const float end[2]);
