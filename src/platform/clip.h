// The polygon clipper's viewport and clip codes: the part of the clipper that the vertex
// transform needs below the graphics, since it sets the viewport with its projection and gives
// every vertex its code. The clipping and the drawing are graphics/clip.h.
//
// A clip code is one byte per vertex; comparisons are made on the floats' bit patterns as signed
// integers, which orders non-negative values correctly and puts every negative value below every
// non-negative bound, at the cost of one integer compare per test. Rendering thread only.
#pragma once
#include <bit>
#include <cstdint>

// Clip code bits, one byte per vertex.
constexpr uint8_t kClipNear = 0x01;
constexpr uint8_t kClipFar = 0x02;
constexpr uint8_t kClipTop = 0x04;
constexpr uint8_t kClipBottom = 0x08;
constexpr uint8_t kClipLeft = 0x10;
constexpr uint8_t kClipRight = 0x20;

// near and far limits are limits on w (1/z): 1/near and 1/far.
void CLIP_setviewport(float left, float top, float width, float height, float nearLimit, float farLimit);
// The viewport as set: the screen rectangle and the limits on w.
struct tClipViewport {
  float left, top, right, bottom, nearLimit, farLimit;
};
tClipViewport CLIP_getviewport();

// --- Clip codes of a driver vertex (x, y, z, w first), also stored through out ---
uint8_t CLIP_outcode(const void* vertex, uint8_t* out);
uint8_t CLIP_outcode2d(const void* vertex, uint8_t* out);
uint8_t CLIP_outcodedepth(const void* vertex, uint8_t* out);
uint8_t CLIP_outcodenear(const void* vertex, uint8_t* out);

// The viewport as the codes and the clipper's planes read it; only CLIP_setviewport writes it.
// `sets` counts the settings: the clipper clears its working vertices' second colour after each.
struct tClipBounds {
  float left = 0, top = 0, right = 0, bottom = 0;
  int32_t leftBits = 0, topBits = 0, rightBits = 0, bottomBits = 0;
  float nearLimit = 0, farLimit = 0;
  int32_t nearBits = 0;
  float nearDist = 0, depthScale = 0;  // 1 / near limit; 1 / (1 / far limit - near distance)
  uint32_t sets = 0;
};
extern tClipBounds gClipBounds;

inline int32_t CLIP_floatbits(float f) { return std::bit_cast<int32_t>(f); }
// The four 2D bits of a screen point.
inline uint8_t CLIP_codexy(float x, float y) {
  const int32_t ix = CLIP_floatbits(x), iy = CLIP_floatbits(y);
  uint8_t c = 0;
  if (iy < gClipBounds.topBits) c |= kClipTop;
  if (iy > gClipBounds.bottomBits) c |= kClipBottom;
  if (ix < gClipBounds.leftBits) c |= kClipLeft;
  if (ix > gClipBounds.rightBits) c |= kClipRight;
  return c;
}
// CLIP_outcode's code, for callers that code many vertices in their own loop (no call each).
inline uint8_t CLIP_outcodeof(float x, float y, float z, float w) {
  const int32_t iw = CLIP_floatbits(w);
  uint8_t c = 0;
  if (iw > gClipBounds.nearBits)
    c = kClipNear;
  else if (CLIP_floatbits(z) >= 0x3F800000)  // 1.0f
    c = kClipFar;
  c |= CLIP_codexy(x, y);
  // Behind the eye the projection mirrors x and y.
  if (iw < 0) c ^= 0x3D;
  return c;
}
// The left and right bits of a screen x.
inline uint8_t CLIP_codex(float x) {
  const int32_t ix = CLIP_floatbits(x);
  return static_cast<uint8_t>((ix < gClipBounds.leftBits ? kClipLeft : 0) |
                              (ix > gClipBounds.rightBits ? kClipRight : 0));
}
