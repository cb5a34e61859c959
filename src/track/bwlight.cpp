/*
 * Lights world vertices from one projector at a time. BWLight_SetLight scales the fade and range
 * into the shared gLight; BWLight_ProjectVertices then turns each point into light space and
 * writes its texture coordinates, clip bits and colours from both gLight and the projector it is
 * given. The same projector must therefore be set before it is projected.
 */
#include "track/bwlight.h"

#include <algorithm>
#include <cmath>

#include "graphics/set3d.h"

namespace {

constexpr uint32_t kDriverCapLightDivide = 0x2;  // divide by depth nearer than 1 unit as well

struct tCurrentLight {
  float fadeStart = 0, range = 1, nearClip = 0, sign = 1, invSpan = 1;
  tDtexTexture* texture = nullptr;
  bool divideNear = false;
} gLight;

// All four bytes are scaled by q/256, alpha too: a byte of 200 with q 128 becomes 100, and q 255
// still turns 255 into 254.
uint32_t ScaleColour(uint32_t colour, uint32_t q) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= (((colour >> shift) & 0xFF) * q >> 8) << shift;
  return out;
}

// Clip bits of a point in light space ahead of the light (d > 0), measured against `extent`
// across the beam (d for a cone, the half size for a parallel beam).
uint8_t ClipBits(float x, float y, float d, float extent) {
  uint8_t bits = 0;
  if (d < gLight.nearClip) bits |= kLightNear;
  if (d > gLight.range) bits |= kLightBeyond;
  if (y > extent) bits |= kLightAbove;
  if (y < -extent) bits |= kLightBelow;
  if (x > extent) bits |= kLightRight;
  if (x < -extent) bits |= kLightLeft;
  return bits;
}

// The light's colour at (x, y, d) within range: dimmer off the axis and past the fade start.
uint32_t ConeColour(uint32_t colour, float x, float y, float d) {
  // With a fade start of 10 and a range of 30, a point at 20 keeps half the light.
  const float fade = d > gLight.fadeStart ? 1.0f - (d - gLight.fadeStart) * gLight.invSpan : 1.0f;
  // A point at x = d/2, y = 0 gives 0.25, so three quarters of the light remain there before the
  // fade.
  const float across = (std::min(1.0f, std::fabs(x) / d) + std::min(1.0f, std::fabs(y) / d)) * 0.5f;
  const float q = std::min(65535.0f, (1.0f - across) * fade * 65536.0f);
  return ScaleColour(colour, static_cast<uint32_t>(std::max(0.0f, q)) >> 8);
}

}  // namespace

void BWLight_SetLight(const tLightProjector* p, float intensity) {
  gLight.fadeStart = p->fadeStart * intensity;
  // At least one unit between fade start and range keeps invSpan finite, however small the
  // intensity.
  gLight.range = std::max(p->range * intensity, gLight.fadeStart + 1.0f);
  gLight.nearClip = p->nearClip;
  gLight.texture = p->texture;
  gLight.sign = p->flip ? -1.0f : 1.0f;
  gLight.invSpan = 1.0f / (gLight.range - gLight.fadeStart);
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  gLight.divideNear = info && (info->caps & kDriverCapLightDivide);
}

tDtexTexture* BWLight_Texture() { return gLight.texture; }

void BWLight_ProjectVertices(const tLightProjector* p, int32_t count, const tVector3* world, tBWLightVertex* out,
                             const tDriverVertex* screen) {
  const tMatrix3& m = p->matrix;
  const float half = std::max(p->halfSize, 1.0f / 65535.0f);
  for (int32_t i = 0; i < count; ++i) {
    const tVector3& w = world[i];
    const float x = m.m[0][0] * w.x + m.m[0][1] * w.y + m.m[0][2] * w.z + p->origin.x;
    const float y = m.m[1][0] * w.x + m.m[1][1] * w.y + m.m[1][2] * w.z + p->origin.y;
    float d = m.m[2][0] * w.x + m.m[2][1] * w.y + m.m[2][2] * w.z + p->origin.z;
    // A point level with the light counts as just ahead of it, which keeps the divisions by d
    // finite.
    if (d == 0.0f) d = 1.0f / 65535.0f;
    tBWLightVertex& o = out[i];
    o.front = o.back = 0;
    o.frontColour = o.backColour = 0;
    const float sw = screen ? screen[i].w : 1.0f;
    if (p->parallel) {
      o.u = (gLight.sign * x / half + 1.0f) * 0.5f;
      o.v = (y / half + 1.0f) * 0.5f;
      o.depth = d * sw;
      if (d > 0.0f) {
        o.front = ClipBits(x, y, d, half);
        if (d < gLight.range) o.frontColour = p->colour;
      } else if (p->backColour) {
        // Negating all three coordinates lets the front's tests serve the beam behind the light.
        o.back = ClipBits(-x, -y, -d, half);
        if (-d < gLight.range) o.backColour = p->backColour;
      }
      continue;
    }
    // Nearer than one unit, and behind the light, the coordinates stay undivided unless the
    // driver's caps ask for it; the depth factor is then 1 to match.
    const bool divide = gLight.divideNear || d >= 1.0f;
    const float k = divide ? 1.0f / d : 1.0f;
    o.u = (k * x * gLight.sign + 1.0f) * 0.5f;
    o.v = (k * y + 1.0f) * 0.5f;
    o.depth = (divide ? d : 1.0f) * sw;
    if (d > 0.0f) {
      o.front = ClipBits(x, y, d, d);
      if (d < gLight.range) o.frontColour = ConeColour(p->colour, x, y, d);
    } else if (p->backColour) {
      o.back = ClipBits(-x, -y, -d, -d);
      if (-d < gLight.range) o.backColour = ConeColour(p->backColour, -x, -y, -d);
    }
  }
}

// For example 0x80402010 lit by 0xFF103050 gives 0x80403050.
uint32_t BWLight_Brighten(uint32_t colour, uint32_t light) {
  uint32_t out = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::max((colour >> shift) & 0xFF, (light >> shift) & 0xFF) << shift;
  return out;
}
