#include "render/dynamictex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "graphics/pixel.h"
#include "graphics/set3d.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/texture.h"

namespace {

// Tiles are int16-sized textures; a larger tile request is not a picture we can hold.
constexpr int32_t kMaxTile = 4096;

// A picture's pixel rows as the tiles read them: 16-bit in the tile type, or 8-8-8-8 words turned
// into 4-4-4-4 as they are copied (the converter's rule, without a whole converted copy).
struct Source {
  const uint8_t* pixels;
  int32_t stride;
  bool argb;
};

// The tile pixel type of a picture: 4-4-4-4 keeps the alpha of 8-8-8-8 and 4-4-4-4 pictures.
int32_t TileType(uint8_t* resolved) {
  const int format = SHAPE_texformat(resolved) & 0x7FFFFFFF;
  return SHAPE_typeoftexformat(format == kTexArgb8888 || format == kTexArgb4444 ? kTexArgb4444 : kTexArgb1555);
}

// The picture ready for tiling: an 8-8-8-8 picture as it is, any other brought to the tile pixel
// type; `shape` is freed with Release when it is ours.
struct Prepared {
  uint8_t* shape = nullptr;
  bool owned = false;
  Source source{};
  int32_t width = 0, height = 0, format = 0;

  bool Make(uint8_t* picture) {
    uint8_t* resolved = Texture_ResolveShape(picture);
    if (!resolved || !SHAPE_bpp(resolved)) {
      if (resolved && resolved != picture) MEM_free(resolved);
      return false;
    }
    const int32_t argbType = SHAPE_typeoftexformat(kTexArgb8888);
    if (tShapeView{resolved}.code() == argbType) {
      shape = resolved;
      owned = resolved != picture;
    } else {
      shape = Texture_ShapeToType(resolved, TileType(resolved));
      owned = true;
      if (resolved != picture) MEM_free(resolved);
      if (!shape) return false;
    }
    const tShapeView v{shape};
    width = v.width();
    height = v.height();
    source = Source{v.pixels(), SHAPE_rowbytes(shape), v.code() == argbType};
    format = source.argb ? kTexArgb4444 : SHAPE_texformat(shape) & 0x7FFFFFFF;
    return width > 0 && height > 0;
  }
  void Release() {
    if (owned && shape) MEM_free(shape);
    shape = nullptr;
  }
};

// A row of 8-8-8-8 words as 4-4-4-4 (pixel::To4444), eight a step where the processor has SSE2
// (every x86-64 one): a picture update is mostly this.
void Row4444(uint16_t* to, const uint8_t* from, int32_t count) {
  int32_t c = 0;
#if defined(__x86_64__)
  const auto four = [](__m128i w) {
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 16), _mm_set1_epi32(0xF000)),
                     _mm_and_si128(_mm_srli_epi32(w, 12), _mm_set1_epi32(0x0F00))),
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 8), _mm_set1_epi32(0x00F0)),
                     _mm_and_si128(_mm_srli_epi32(w, 4), _mm_set1_epi32(0x000F))));
    // Biased into the signed range, so packing does not saturate; unbiased after.
    return _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
  };
  for (; c + 8 <= count; c += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * c + 16));
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(four(a), four(b)), _mm_set1_epi16(-0x8000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c), packed);
  }
#endif
  for (; c < count; ++c) {
    uint32_t word;
    std::memcpy(&word, from + 4 * c, 4);
    to[c] = pixel::To4444(word);
  }
}

// An l x l tile from the picture at (x, y): its visible part, each row continued with its last
// pixel and the rows below with the last row, so filtering does not bleed black in at the edges.
void FillTile(const Source& s, int32_t x, int32_t y, int32_t visibleWidth, int32_t visibleHeight, int32_t l,
              uint16_t* tile) {
  for (int32_t r = 0; r < visibleHeight; ++r) {
    uint16_t* row = tile + static_cast<size_t>(r) * l;
    const uint8_t* from = s.pixels + static_cast<size_t>(y + r) * s.stride;
    if (s.argb) {
      Row4444(row, from + static_cast<size_t>(x) * 4, visibleWidth);
    } else {
      std::memcpy(row, from + static_cast<size_t>(x) * 2, static_cast<size_t>(visibleWidth) * 2);
    }
    std::fill(row + visibleWidth, row + l, row[visibleWidth - 1]);
  }
  for (int32_t r = visibleHeight; r < l; ++r)
    std::memcpy(tile + static_cast<size_t>(r) * l, tile + static_cast<size_t>(visibleHeight - 1) * l,
                static_cast<size_t>(l) * 2);
}

struct Tiler {
  DynTex_tSet* set;
  Source source;
  int32_t format;
  std::vector<uint16_t> scratch;
  bool failed = false;

  // The area of the picture at (ax, ay), width x height, in tiles of a (or the larger of a / 2
  // and the minimum b); a tile that is no larger than that on a side is tiled again at it.
  void Area(int32_t ax, int32_t ay, int32_t width, int32_t height, int32_t a, int32_t b) {
    const int32_t c = std::max(a / 2, b);
    const int32_t l = width > c && height > c ? a : c;
    for (int32_t y = 0; y < height && !failed; y += l) {
      for (int32_t x = 0; x < width && !failed; x += l) {
        const int32_t visibleWidth = std::min(l, width - x), visibleHeight = std::min(l, height - y);
        if (a == b || b == l || (visibleWidth > c && visibleHeight > c))
          Make(ax + x, ay + y, visibleWidth, visibleHeight, l);
        else
          Area(ax + x, ay + y, visibleWidth, visibleHeight, c, b);
      }
    }
  }

  void Make(int32_t x, int32_t y, int32_t visibleWidth, int32_t visibleHeight, int32_t l) {
    auto* node = static_cast<DynTex_tTile*>(MEM_alloc("DynTexTile", sizeof(DynTex_tTile), kMemHigh));
    if (!node) {
      failed = true;
      return;
    }
    *node = DynTex_tTile{nullptr,
                         set->tiles,
                         static_cast<int16_t>(x),
                         static_cast<int16_t>(y),
                         static_cast<int16_t>(visibleWidth),
                         static_cast<int16_t>(visibleHeight),
                         static_cast<int16_t>(l),
                         static_cast<int16_t>(l)};
    set->tiles = node;
    scratch.assign(static_cast<size_t>(l) * l, 0);
    FillTile(source, x, y, visibleWidth, visibleHeight, l, scratch.data());
    node->texture = Draw_CreateTexture(l, l, format, 0, 0, 0);
    if (node->texture) Draw_UpdateTexture(node->texture, scratch.data(), nullptr);
  }
};

void DrawTile(tDtexTexture* texture, tDriverVertex v[4]) {
  uint8_t codes[4];
  for (int i = 0; i < 4; ++i) CLIP_outcode2d(&v[i], &codes[i]);
  if (codes[0] & codes[1] & codes[2] & codes[3]) return;
  if (!Draw_IsSceneOpen()) Draw_BeginScene();
  DTEX_settexture(texture);
  CLIP_drawquad(&v[0], &v[1], &v[2], &v[3], codes[0], codes[1], codes[2], codes[3]);
}

// Every tile with its corners placed by `place` (picture fractions -> screen vertex without
// texture co-ordinates) and the half-texel inset of its texture co-ordinates.
template <typename Place>
void DrawTiles(const DynTex_tSet* set, Place place) {
  // Clamped addressing while the tiles draw: the half-texel inset carries the far edge of a
  // picture drawn larger than twice its size past the tile's last texel, and wrapping there put
  // a column and a row of the tile's opposite edge along the picture's right and bottom edges.
  const intptr_t kept = PELTRO_getstate ? PELTRO_getstate(kStateTextureClamp) : 0;
  Draw_SetRenderState(kStateTextureClamp, 1);
  const float w = static_cast<float>(set->width), h = static_cast<float>(set->height);
  for (const DynTex_tTile* t = set->tiles; t; t = t->next) {
    const float u0 = static_cast<float>(t->x) / w, v0 = static_cast<float>(t->y) / h;
    const float u1 = static_cast<float>(t->x + t->visibleWidth) / w, v1 = static_cast<float>(t->y + t->visibleHeight) / h;
    tDriverVertex v[4] = {place(u0, v0, 0), place(u1, v0, 1), place(u1, v1, 2), place(u0, v1, 3)};
    const float inset = 0.5f / static_cast<float>(t->tileWidth);
    const float us = static_cast<float>(t->visibleWidth) / static_cast<float>(t->tileWidth);
    const float vs = static_cast<float>(t->visibleHeight) / static_cast<float>(t->tileHeight);
    const float uv[4][2] = {{0, 0}, {us, 0}, {us, vs}, {0, vs}};
    for (int i = 0; i < 4; ++i) {
      v[i].u = inset + uv[i][0];
      v[i].v = inset + uv[i][1];
    }
    DrawTile(t->texture, v);
  }
  Draw_SetRenderState(kStateTextureClamp, kept);
}

}  // namespace

DynTex_tSet* DynTex_Create(uint8_t* picture, int32_t tileSize, int32_t minSize) {
  // A tile below the minimum (a driver that states no texture limits answers 0) is the minimum.
  minSize = std::max(minSize, 1);
  tileSize = std::max(tileSize, minSize);
  if (!picture || tileSize > kMaxTile) return nullptr;
  Prepared p;
  if (!p.Make(picture)) {
    p.Release();
    return nullptr;
  }
  auto* set = static_cast<DynTex_tSet*>(MEM_alloc("DynTex", sizeof(DynTex_tSet), kMemHigh));
  if (set) {
    *set = DynTex_tSet{static_cast<int16_t>(p.width), static_cast<int16_t>(p.height), nullptr};
    Tiler tiler{set, p.source, p.format, {}};
    tiler.Area(0, 0, p.width, p.height, tileSize, minSize);
    if (tiler.failed) DynTex_Free(&set);
  }
  p.Release();
  return set;
}

DynTex_tSet* DynTex_Update(DynTex_tSet* set, uint8_t* picture) {
  if (!set || !set->tiles || !picture) return nullptr;
  Prepared p;
  // A picture of another size would be read outside its rows.
  if (!p.Make(picture) || p.width != set->width || p.height != set->height) {
    p.Release();
    return nullptr;
  }
  std::vector<uint16_t> scratch;
  for (DynTex_tTile* t = set->tiles; t; t = t->next) {
    if (!t->texture || t->visibleWidth <= 0) continue;
    scratch.resize(static_cast<size_t>(t->tileWidth) * t->tileHeight);
    FillTile(p.source, t->x, t->y, t->visibleWidth, t->visibleHeight, t->tileWidth, scratch.data());
    Draw_UpdateTextureInScene(t->texture, scratch.data(), nullptr);
  }
  p.Release();
  return set;
}

void DynTex_Free(DynTex_tSet** set) {
  if (!set || !*set) return;
  for (DynTex_tTile* t = (*set)->tiles; t;) {
    DynTex_tTile* next = t->next;
    if (t->texture) Draw_DestroyTexture(t->texture);
    MEM_free(t);
    t = next;
  }
  MEM_free(*set);
  *set = nullptr;
}

void DynTex_DrawQuad(const DynTex_tSet* set, const tDriverVertex corners[4]) {
  if (!set || !set->tiles || !corners) return;
  const uint32_t colour = corners[0].colour | corners[1].colour | corners[2].colour | corners[3].colour;
  if (!(colour >> 24)) return;
  DrawTiles(set, [&](float s, float t, int corner) {
    const float w0 = (1 - s) * (1 - t), w1 = s * (1 - t), w2 = s * t, w3 = (1 - s) * t;
    tDriverVertex v{};
    v.x = corners[0].x * w0 + corners[1].x * w1 + corners[2].x * w2 + corners[3].x * w3;
    v.y = corners[0].y * w0 + corners[1].y * w1 + corners[2].y * w2 + corners[3].y * w3;
    v.z = corners[corner].z;
    v.w = corners[corner].w;
    v.colour = colour;
    return v;
  });
}

void DynTex_DrawRect(const DynTex_tSet* set, float x, float y, float width, float height, float rhw, float z,
                     uint32_t colour) {
  if (!set || !set->tiles || !(colour >> 24)) return;
  DrawTiles(set, [&](float s, float t, int) {
    tDriverVertex v{};
    v.x = x + s * width;
    v.y = y + t * height;
    v.z = z;
    v.w = rhw;
    v.colour = colour;
    return v;
  });
}

void DynTex_DrawTexture(const DynTex_tSet* holder, float x, float y, float width, float height, float rhw, float z,
                        uint32_t colour, const float start[2], const float end[2]) {
  if (!holder || !holder->tiles || !holder->tiles->texture || !(colour >> 24) || !start || !end) return;
  tDriverVertex v[4] = {{x, y, z, rhw, colour, 0, start[0], start[1]},
                        {x + width, y, z, rhw, colour, 0, end[0], start[1]},
                        {x + width, y + height, z, rhw, colour, 0, end[0], end[1]},
                        {x, y + height, z, rhw, colour, 0, start[0], end[1]}};
  DrawTile(holder->tiles->texture, v);
}

tDtexTexture* DynTex_CreateSquareTexture(uint8_t* picture, int32_t* transparent, int32_t size, int32_t maximum,
                                         int32_t wantedType) {
  if (!picture) return nullptr;
  uint8_t* resolved = Texture_ResolveShape(picture);
  if (!resolved || !SHAPE_bpp(resolved)) {
    if (resolved && resolved != picture) MEM_free(resolved);
    return nullptr;
  }
  const int32_t type = wantedType == SHAPE_typeoftexformat(kTexArgb4444) ||
                               wantedType == SHAPE_typeoftexformat(kTexArgb1555)
                           ? wantedType
                           : TileType(resolved);
  uint8_t* shape = Texture_ShapeToType(resolved, type);
  if (resolved != picture) MEM_free(resolved);
  if (!shape) return nullptr;
  const tShapeView view{shape};
  if (size == 0) {
    size = std::min(std::max(view.width(), view.height()), maximum);
    if (size >= 256) size = 256;
    if (size <= 32) size = 32;
  }
  if (const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr)
    size = std::clamp(size, std::max(info->minTextureWidth, info->minTextureHeight),
                      std::max(std::max(info->minTextureWidth, info->minTextureHeight),
                               std::min(info->maxTextureWidth, info->maxTextureHeight)));
  if (size <= 0 || (size & (size - 1))) size = size <= 32 ? 32 : size <= 64 ? 64 : size <= 128 ? 128 : 256;
  Texture_ResizeSquare(&shape, size);
  const tShapeView square{shape};
  tDtexTexture* texture = nullptr;
  if (square.width() == size && square.height() == size) {
    if (transparent) {
      const bool fourBits = square.type() == SHAPE_typeoftexformat(kTexArgb4444);
      *transparent = 0;
      for (int32_t i = 0; i < size * size && !*transparent; ++i) {
        const uint16_t p = static_cast<uint16_t>(square.pixels()[2 * i] | (square.pixels()[2 * i + 1] << 8));
        *transparent = fourBits ? (p >> 12) < 15 : !(p & 0x8000);
      }
    }
    texture = Draw_CreateTexture(size, size, SHAPE_texformat(shape) & 0x7FFFFFFF, 0, 0, 0);
    if (texture) Draw_UpdateTexture(texture, square.pixels(), nullptr);
  }
  MEM_free(shape);
  return texture;
}
