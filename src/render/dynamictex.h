// Pictures larger than one driver texture (the front end's backgrounds, animation frames, the
// toolkit's large images) cut into square tiles of 16-bit managed textures and drawn tile by tile
// onto a screen quad or rectangle; and single square textures made from picture shapes for the
// car parts. Tiles keep a picture's alpha at 4-4-4-4 when it has 8-8-8-8 or 4-4-4-4 pixels, else
// hold 1-5-5-5. Main thread, under the driver lock the caller holds for its frame.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

struct tDtexTexture;

struct DynTex_tTile {
  tDtexTexture* texture;  // null when it could not be made: the tile draws untextured
  DynTex_tTile* next;
  int16_t x, y;                         // in the picture
  int16_t visibleWidth, visibleHeight;  // the picture's part of the tile
  int16_t tileWidth, tileHeight;        // the texture's size
};

struct DynTex_tSet {
  int16_t width, height;  // the picture's
  DynTex_tTile* tiles;    // a list, null when empty
};

// Tiles of `tileSize` (a power of two), or of the larger of half of it and `minSize` for a
// picture that is no larger than that in either direction; a partial tile of an edge repeats the
// picture's last column and row, and one no larger than half a tile on a side is tiled again at
// the smaller size; a tile size below the minimum is the minimum. Null for a null picture or one
// that cannot be read or held.
DynTex_tSet* DynTex_Create(uint8_t* picture, int32_t tileSize, int32_t minSize);
// Copies a new picture of the set's size into its tiles: the set, or null (nothing copied) for a
// null set or picture, or a picture of another size.
DynTex_tSet* DynTex_Update(DynTex_tSet* set, uint8_t* picture);
// Frees the tiles and the set and empties the pointer.
void DynTex_Free(DynTex_tSet** set);

// The picture on the screen quad of the four corners (upper left, upper right, lower right, lower
// left): every tile takes the corners' colours OR-ed together (a gradient is not reproduced) and
// nothing is drawn when that has no alpha.
void DynTex_DrawQuad(const DynTex_tSet* set, const tDriverVertex corners[4]);
// The picture stretched over a screen rectangle; nothing for a colour of alpha 0.
void DynTex_DrawRect(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float z,
                     uint32_t colour);
// The texture of the holder's first tile over a screen rectangle, with texture co-ordinates from
// start (upper left) to end (lower right); co-ordinates beyond 1 repeat it.
void DynTex_DrawTexture(const DynTex_tSet* holder, float x, float y, float width, float height, float rhw, float z,
                        uint32_t colour, const float start[2], const float end[2]);

// A square texture of a picture: `size` (0: the picture's larger side, at most `maximum`, within
// 32..256), kept inside the driver's limits and rounded up to a power of two; its pixels in the
// wanted type when that is 4-4-4-4 or 1-5-5-5, else by the picture's alpha as the tiles are. With
// `transparent`, 1 when a pixel is not opaque. Null for a null or unreadable picture.
tDtexTexture* DynTex_CreateSquareTexture(uint8_t* picture, int32_t* transparent, int32_t size, int32_t maximum,
                                         int32_t wantedType);
