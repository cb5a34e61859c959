/*
 * Sets the one shared clip viewport and gives vertices their clip codes. CLIP_setviewport must run
 * first, since it derives the bit patterns that screen points are compared with. The code
 * functions return the code and store it through out as well.
 */
#include "platform/clip.h"

tClipBounds gClipBounds;

namespace {

constexpr int32_t kOneBits = 0x3F800000;  // 1.0f

// The first four floats of a driver vertex: screen x and y, depth, and w (1/z).
struct tScreenPoint {
  float x, y, z, w;
};

inline const tScreenPoint& pointOf(const void* vertex) { return *static_cast<const tScreenPoint*>(vertex); }

}  // namespace

void CLIP_setviewport(float left, float top, float width, float height, float nearLimit, float farLimit) {
  tClipBounds& b = gClipBounds;
  b.left = left;
  b.top = top;
  b.right = left + width;
  b.bottom = top + height;
  b.leftBits = CLIP_floatbits(b.left);
  b.topBits = CLIP_floatbits(b.top);
  b.rightBits = CLIP_floatbits(b.right);
  b.bottomBits = CLIP_floatbits(b.bottom);
  b.nearLimit = nearLimit;
  b.farLimit = farLimit;
  b.nearBits = CLIP_floatbits(nearLimit);
  b.nearDist = 1.0f / nearLimit;
  // Both limits are inverted back to distances: near limit 1 and far limit 0.01 give 1 / (100 -
  // 1), about 0.0101.
  b.depthScale = 1.0f / (1.0f / farLimit - b.nearDist);
  ++b.sets;
}

tClipViewport CLIP_getviewport() {
  const tClipBounds& b = gClipBounds;
  return {b.left, b.top, b.right, b.bottom, b.nearLimit, b.farLimit};
}

uint8_t CLIP_outcode(const void* vertex, uint8_t* out) {
  const tScreenPoint& v = pointOf(vertex);
  return *out = CLIP_outcodeof(v.x, v.y, v.z, v.w);
}

uint8_t CLIP_outcode2d(const void* vertex, uint8_t* out) {
  const tScreenPoint& v = pointOf(vertex);
  return *out = CLIP_codexy(v.x, v.y);
}

uint8_t CLIP_outcodedepth(const void* vertex, uint8_t* out) {
  const tScreenPoint& v = pointOf(vertex);
  const int32_t iz = CLIP_floatbits(v.z);
  // A set sign bit means a negative depth; the near bit is then returned alone, without testing x
  // and y.
  if (iz < 0) return *out = kClipNear;
  return *out = static_cast<uint8_t>((iz >= kOneBits ? kClipFar : 0) | CLIP_codexy(v.x, v.y));
}

uint8_t CLIP_outcodenear(const void* vertex, uint8_t* out) {
  return *out = CLIP_floatbits(pointOf(vertex).z) < 0 ? kClipNear : 0;
}
