// The software driver's rasteriser: triangles, lines and points into a 16- or 32-bit page with
// an optional depth buffer. Vertex positions snap to 1/16 pixel and coverage is decided in
// integers (top-left rule), so edges are the same on every machine; attributes are
// interpolated in single precision in a fixed order. The driver reports the Direct3D family, so
// it keeps that family's rules: pixel (x, y) is sampled at the whole co-ordinates (x, y), not at
// (x + 0.5, y + 0.5), and texel i of a side of n spans [i / n, (i + 1) / n), its co-ordinates
// taken to 1/256 of a texel; callers that inset by half a texel or shift by half a pixel for those
// rules meet texel centres, and a picture drawn texel for pixel at whole co-ordinates still shows
// each texel once. A pixel's value depends only on the primitive and the pixel, never on the
// clip rectangle, so that drawing through narrower clip rectangles (bands of rows on several
// threads) gives the very same picture.
#pragma once
#include <cstdint>
#include <vector>

#include "drivers/texels.h"
#include "graphics/peltro.h"

namespace soft {

struct Texture {
  int32_t width = 0, height = 0, format = 0, paletteKind = 0;
  std::vector<uint32_t> argb;  // decoded level 0; a render target draws into it
  bool target = false;         // made by the device's createTarget
  bool opaque = false;         // every texel's alpha is 255 (a whole picture of a format without alpha)
  std::vector<float> depth;    // a render target's own depth buffer, empty when none
};

struct Target {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;  // bytes
  int32_t bits = 32;   // 16 (565) or 32 (ARGB)
  int32_t width = 0, height = 0;
  float* depth = nullptr;  // width x height, null when none
  int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // right, bottom exclusive
  bool operator==(const Target&) const = default;
};

struct RenderState {
  const Texture* texture = nullptr;
  int32_t depthTest = 0;
  int32_t depthWrite = 1;
  int32_t modulate = 1;
  int32_t flat = 0;
  int32_t clamp = 0;
  int32_t alphaTest = 0;
  int32_t blend = 0;
  int32_t fog = 0;
  float fogDistance = 0;
  uint32_t fogColour = 0;
  bool operator==(const RenderState&) const = default;
};

void DrawTriangle(const Target& t, const RenderState& s, const tDriverVertex& a, const tDriverVertex& b,
                  const tDriverVertex& c);
void DrawLine(const Target& t, const RenderState& s, const tDriverVertex& a, const tDriverVertex& b);
void DrawPoint(const Target& t, const RenderState& s, const tDriverVertex& a);
// Fills the clip rectangle with a colour, and the depth buffer's part of it with the far depth.
void Clear(const Target& t, uint32_t argb);
// Sets n pixels of a row to one value.
void FillRow(uint32_t* row, size_t n, uint32_t value);
void FillRow(uint16_t* row, size_t n, uint16_t value);

uint32_t ReadArgb(const Target& t, int x, int y);
void WriteArgb(const Target& t, int x, int y, uint32_t argb);
using drivers::From565;
using drivers::To565;

}  // namespace soft
