/*
 * Cuts a picture into a grid of equal square 8-8-8-8 textures and draws them back, tile by tile,
 * over a screen quad or rectangle. Creation picks the tile size, allocates the row-by-row table of
 * textures and fills it; an update runs the same fill again on the textures already there. Drawing
 * turns each tile's place in the picture into fractions, interpolates the corners at those
 * fractions and sends the quad to the clipper with its clip codes stored in the vertices.
 */
#include "render/dyntex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/clip.h"
#include "graphics/depthconv.h"
#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/ozsclip.h"

namespace {

// Doubles from 1 to the first power of two that covers the larger side, then clamps it. The lower
// limit is at least 1, so the grid division never divides by 0, and the upper limit is raised to
// the lower because std::clamp needs them in order. A 640 x 480 picture with limits 256 and 32
// reaches 1024 and gets 256.
int32_t TileSize(int32_t width, int32_t height, int32_t maxSize, int32_t minSize) {
  const int32_t need = std::max(width, height);
  int32_t tile = 1;
  while (tile < need && tile < (1 << 14)) tile <<= 1;
  return std::clamp(tile, std::max(minSize, 1), std::max(maxSize, std::max(minSize, 1)));
}

// Fills every tile from the picture converted to ARGB; parts of edge tiles beyond the picture
// are transparent.
bool Fill(DynTex_tSet* set, uint8_t* picture) {
  // Converted before any tile is touched, so a failed conversion leaves the old contents in place.
  uint8_t* argb = SHAPE_converttobpp(picture, 32);
  if (!argb) return false;
  const tShapeView view{argb};
  const int rowBytes = SHAPE_rowbytes(argb);
  std::vector<uint32_t> pixels(static_cast<size_t>(set->tile) * set->tile);
  for (int32_t r = 0; r < set->rows; ++r) {
    for (int32_t c = 0; c < set->columns; ++c) {
      // The buffer serves all tiles in turn; without clearing, an edge tile would keep the
      // previous tile's pixels beyond the picture.
      std::fill(pixels.begin(), pixels.end(), 0u);
      const int32_t x0 = c * set->tile, y0 = r * set->tile;
      // Positive only while the picture has the set's size, which both callers ensure. At 640 wide
      // with tiles of 256, the third column starts at 512 and copies 128 pixels.
      const int32_t w = std::min(set->tile, view.width() - x0), h = std::min(set->tile, view.height() - y0);
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * set->tile], view.pixels() + (y0 + y) * rowBytes + x0 * 4,
                    static_cast<size_t>(w) * 4);
      tDtexTexture*& t = set->tiles[r * set->columns + c];
      // An empty entry is a first fill or a texture that could not be made earlier, so an update
      // tries again.
      if (t)
        Draw_UpdateTexture(t, pixels.data(), nullptr);
      else
        t = Draw_CreateTextureWithData(set->tile, set->tile, kTexArgb8888, 0, 0, pixels.data(), nullptr, 0);
    }
  }
  MEM_free(argb);
  return true;
}

// The clip code travels in colour2, since OzsClip_DrawQuad is passed vertices only. It must be
// computed after the position is final.
void Coded(tDriverVertex& v) {
  uint8_t code = 0;
  CLIP_outcode(&v, &code);
  v.colour2 = code;
}

void DrawTile(tDtexTexture* texture, tDriverVertex v[4]) {
  for (int i = 0; i < 4; ++i) Coded(v[i]);
  Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(texture));
  OzsClip_DrawQuad(&v[0], &v[1], &v[2], &v[3]);
}

// The point of the quad at picture fractions (s, t), and its interpolated colour.
tDriverVertex At(const tDriverVertex c[4], float s, float t) {
  // Starts as a copy of the first corner; the caller then overwrites u and v, and DrawTile
  // overwrites colour2.
  tDriverVertex v = c[0];
  const float w0 = (1 - s) * (1 - t), w1 = s * (1 - t), w2 = s * t, w3 = (1 - s) * t;
  v.x = c[0].x * w0 + c[1].x * w1 + c[2].x * w2 + c[3].x * w3;
  v.y = c[0].y * w0 + c[1].y * w1 + c[2].y * w2 + c[3].y * w3;
  v.z = c[0].z * w0 + c[1].z * w1 + c[2].z * w2 + c[3].z * w3;
  v.w = c[0].w * w0 + c[1].w * w1 + c[2].w * w2 + c[3].w * w3;
  uint32_t colour = 0;
  // Each byte is blended separately so no channel carries into the next; 0.5 rounds to nearest.
  // Halfway between 255 and 0 gives 127.5, stored as 128.
  for (int shift = 0; shift < 32; shift += 8) {
    const float channel = static_cast<float>((c[0].colour >> shift) & 0xFF) * w0 +
                          static_cast<float>((c[1].colour >> shift) & 0xFF) * w1 +
                          static_cast<float>((c[2].colour >> shift) & 0xFF) * w2 +
                          static_cast<float>((c[3].colour >> shift) & 0xFF) * w3;
    colour |= static_cast<uint32_t>(std::clamp(channel + 0.5f, 0.0f, 255.0f)) << shift;
  }
  v.colour = colour;
  return v;
}

}  // namespace

DynTex_tSet* DynTex_Create(uint8_t* picture, int32_t maxSize, int32_t minSize) {
  if (!picture || !SHAPE_bpp(picture)) return nullptr;
  const tShapeView view{picture};
  if (view.width() <= 0 || view.height() <= 0) return nullptr;
  auto* set = static_cast<DynTex_tSet*>(MEM_alloc("DynTex", sizeof(DynTex_tSet), kMemHigh));
  if (!set) return nullptr;
  set->width = view.width();
  set->height = view.height();
  set->tile = TileSize(set->width, set->height, maxSize, minSize);
  // Rounded up so a partial tile gets its own column: 640 with tiles of 256 gives 895 / 256 = 3.
  set->columns = (set->width + set->tile - 1) / set->tile;
  set->rows = (set->height + set->tile - 1) / set->tile;
  const int32_t count = set->columns * set->rows;
  set->tiles = static_cast<tDtexTexture**>(MEM_alloc("DynTexTiles", count * static_cast<int32_t>(sizeof(void*)), kMemHigh));
  // Fill and DynTex_Free both read a null entry as "no texture", so the table must be zeroed
  // first.
  if (set->tiles) std::memset(set->tiles, 0, sizeof(void*) * count);
  // DynTex_Free also nulls `set`, so a failure here returns null.
  if (!set->tiles || !Fill(set, picture)) DynTex_Free(&set);
  return set;
}

int DynTex_Update(DynTex_tSet* set, uint8_t* picture) {
  if (!set || !picture) return 0;
  const tShapeView view{picture};
  if (view.width() != set->width || view.height() != set->height) return 0;
  return Fill(set, picture) ? 1 : 0;
}

void DynTex_Free(DynTex_tSet** set) {
  if (!set || !*set) return;
  DynTex_tSet* s = *set;
  // The table is null when its allocation failed during creation.
  if (s->tiles) {
    for (int32_t i = 0; i < s->columns * s->rows; ++i)
      if (s->tiles[i]) Draw_DestroyTexture(s->tiles[i]);
    MEM_free(s->tiles);
  }
  MEM_free(s);
  *set = nullptr;
}

void DynTex_DrawQuad(const DynTex_tSet* set, const tDriverVertex corners[4]) {
  if (!set || !(corners[0].colour >> 24)) return;
  const float tile = static_cast<float>(set->tile);
  for (int32_t r = 0; r < set->rows; ++r) {
    for (int32_t c = 0; c < set->columns; ++c) {
      const float x0 = static_cast<float>(c) * tile, y0 = static_cast<float>(r) * tile;
      // The last column and row end at the picture's edge, not the tile's, so the transparent rest
      // is not stretched onto the quad. For 640 and 256 the third column spans 512 to 640: s from
      // 0.8 to 1, u from 0 to 0.5.
      const float x1 = std::min(x0 + tile, static_cast<float>(set->width));
      const float y1 = std::min(y0 + tile, static_cast<float>(set->height));
      const float s0 = x0 / static_cast<float>(set->width), s1 = x1 / static_cast<float>(set->width);
      const float t0 = y0 / static_cast<float>(set->height), t1 = y1 / static_cast<float>(set->height);
      const float u1 = (x1 - x0) / tile, v1 = (y1 - y0) / tile;
      tDriverVertex v[4] = {At(corners, s0, t0), At(corners, s1, t0), At(corners, s1, t1), At(corners, s0, t1)};
      v[0].u = 0, v[0].v = 0, v[1].u = u1, v[1].v = 0, v[2].u = u1, v[2].v = v1, v[3].u = 0, v[3].v = v1;
      DrawTile(set->tiles[r * set->columns + c], v);
    }
  }
}

void DynTex_DrawRect(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float depth,
                     uint32_t colour) {
  const tDriverVertex corners[4] = {{x, y, depth, rhw, colour, 0, 0, 0},
                                    {x + width, y, depth, rhw, colour, 0, 1, 0},
                                    {x + width, y + height, depth, rhw, colour, 0, 1, 1},
                                    {x, y + height, depth, rhw, colour, 0, 0, 1}};
  DynTex_DrawQuad(set, corners);
}

void DynTex_DrawTexture(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float depth,
                        uint32_t colour, const float start[2], const float end[2]) {
  if (!set || !(colour >> 24)) return;
  tDriverVertex v[4] = {{x, y, depth, rhw, colour, 0, start[0], start[1]},
                        {x + width, y, depth, rhw, colour, 0, end[0], start[1]},
                        {x + width, y + height, depth, rhw, colour, 0, end[0], end[1]},
                        {x, y + height, depth, rhw, colour, 0, start[0], end[1]}};
  // Only the first tile is drawn, with the given co-ordinates unchanged, so a picture cut into
  // several tiles shows just its upper left one.
  DrawTile(set->tiles[0], v);
}
