// The software driver's triangles as first written: every pixel of the bounding box tested and
// worked out on its own, kept as the plain statement of what the driver's faster routine must
// draw to the bit.
#include "graphics_driver/raster_reference.h"

#include <algorithm>
#include <cmath>

namespace softref {
namespace {

using soft::RenderState;
using soft::Target;
using soft::Texture;
using soft::From565;
using soft::To565;

uint32_t PageRead(const Target& t, int x, int y);
void PageWrite(const Target& t, int x, int y, uint32_t argb);

struct Fixed {
  int64_t x, y;
};

// Positions far off the screen (or not numbers) are held where the integer steps stay exact.
int64_t SnapOne(float value) {
  float f = value * 16.0f;
  if (!(f > -1.6e7f)) f = -1.6e7f;
  if (!(f < 1.6e7f)) f = 1.6e7f;
  return static_cast<int64_t>(std::floor(f + 0.5f));
}

Fixed Snap(const tDriverVertex& v) { return {SnapOne(v.x), SnapOne(v.y)}; }

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

uint32_t Pack(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

int Mul(int a, int b) { return (a * b + 255) >> 8; }

// x modulo n, in [0, n); a mask where n is a power of two (as texture sides mostly are).
int Wrap(int x, int n) {
  if ((n & (n - 1)) == 0) return x & (n - 1);
  x %= n;
  return x < 0 ? x + n : x;
}

// The texel of a side of n texels under co-ordinate t. The co-ordinate is first taken to 1/256
// of a texel, as texture units address in fixed point: where the exact co-ordinate falls on a
// texel's edge (a picture drawn texel for pixel at whole co-ordinates), the texel after the edge
// is taken whatever rounding the interpolation left, as it is at the texel's centre.
int TexelOf(float t, int n) {
  double f = std::floor(static_cast<double>(t) * n * 256.0 + 0.5);
  // Keep the value in range before it becomes an integer.
  if (!(f >= -2.56e8)) f = -2.56e8;
  if (!(f <= 2.56e8)) f = 2.56e8;
  return static_cast<int>(static_cast<int64_t>(f) >> 8);
}

uint32_t Sample(const Texture& tex, float u, float v, int clamp) {
  int x = TexelOf(u, tex.width), y = TexelOf(v, tex.height);
  if (clamp) {
    x = std::clamp(x, 0, tex.width - 1);
    y = std::clamp(y, 0, tex.height - 1);
  } else {
    x = Wrap(x, tex.width);
    y = Wrap(y, tex.height);
  }
  return tex.argb[static_cast<size_t>(y) * tex.width + x];
}

// Colour of one fragment after texture, fog; false when the alpha test drops it.
// Mode 2 adds the specular colour (triangles only) after the texel times the colour.
bool Shade(const RenderState& s, uint32_t colour, float u, float v, float depth, uint32_t* out,
           uint32_t specular = 0) {
  int a = Channel(colour, 24), r = Channel(colour, 16), g = Channel(colour, 8), b = Channel(colour, 0);
  if (s.texture && !s.texture->argb.empty()) {
    uint32_t t = Sample(*s.texture, u, v, s.clamp);
    int ta = Channel(t, 24), tr = Channel(t, 16), tg = Channel(t, 8), tb = Channel(t, 0);
    if (s.modulate == 1 || s.modulate == 2) {
      a = Mul(ta, a), r = Mul(tr, r), g = Mul(tg, g), b = Mul(tb, b);
    } else {
      a = ta, r = tr, g = tg, b = tb;
    }
  }
  if (s.modulate == 2) {
    r = std::min(255, r + Channel(specular, 16));
    g = std::min(255, g + Channel(specular, 8));
    b = std::min(255, b + Channel(specular, 0));
  }
  if (s.alphaTest && a == 0) return false;
  if (s.fog && s.fogDistance > 0.0f) {
    float f = depth / s.fogDistance;
    if (!(f >= 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    int k = static_cast<int>(f * 256.0f);
    int fr = Channel(s.fogColour, 16), fg = Channel(s.fogColour, 8), fb = Channel(s.fogColour, 0);
    r = (r * (256 - k) + fr * k) >> 8;
    g = (g * (256 - k) + fg * k) >> 8;
    b = (b * (256 - k) + fb * k) >> 8;
  }
  *out = Pack(a, r, g, b);
  return true;
}

// The blend modes: 0 normal, 1 additive, 2 attenuating (the page's alpha kept), 3 modulating;
// another value draws as normal.
void Blend(const Target& t, const RenderState& s, int x, int y, uint32_t src) {
  const int mode = s.blend >= 0 && s.blend <= 3 ? s.blend : 0;
  int a = Channel(src, 24);
  if (mode == 0 && a == 255) {
    PageWrite(t, x, y, src);
    return;
  }
  uint32_t dst = PageRead(t, x, y);
  int out[4];
  for (int i = 0; i < 4; ++i) {
    int sc = Channel(src, i * 8), dc = Channel(dst, i * 8);
    int v;
    if (mode == 0)
      v = (sc * a + dc * (255 - a) + 127) / 255;
    else if (mode == 1)
      v = std::min(255, dc + (sc * a + 127) / 255);
    else if (mode == 2)
      v = i == 3 ? dc : (dc * (255 - (sc * a + 127) / 255) + 127) / 255;
    else
      v = (sc * dc + 127) / 255;
    out[i] = v;
  }
  PageWrite(t, x, y, Pack(out[3], out[2], out[1], out[0]));
}

// The depth test of a fragment at a pixel: false when it is hidden. *slot is where its depth
// goes should it be drawn (null without a depth test).
inline bool DepthTest(const Target& t, const RenderState& s, int x, int y, float z, float** slot) {
  *slot = nullptr;
  if (!t.depth || !s.depthTest) return true;
  *slot = &t.depth[static_cast<size_t>(y) * t.width + x];
  return z <= **slot;
}

// The rest of a fragment that passed the depth test: shade, depth write, blend.
inline void Finish(const Target& t, const RenderState& s, int x, int y, float* slot, float z, uint32_t colour,
                   float u, float v, float depth, uint32_t specular = 0) {
  uint32_t c;
  if (!Shade(s, colour, u, v, depth, &c, specular)) return;
  if (slot && s.depthWrite) *slot = z;
  Blend(t, s, x, y, c);
}

uint32_t PageRead(const Target& t, int x, int y) {
  uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
  if (t.bits == 16) return From565(reinterpret_cast<uint16_t*>(row)[x]);
  return reinterpret_cast<uint32_t*>(row)[x];
}

void PageWrite(const Target& t, int x, int y, uint32_t argb) {
  uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
  if (t.bits == 16)
    reinterpret_cast<uint16_t*>(row)[x] = To565(argb);
  else
    reinterpret_cast<uint32_t*>(row)[x] = argb;
}

}  // namespace

void DrawTriangle(const Target& t, const RenderState& s, const tDriverVertex& a, const tDriverVertex& b,
                  const tDriverVertex& c) {
  Fixed p0 = Snap(a), p1 = Snap(b), p2 = Snap(c);
  int64_t area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
  if (area == 0) return;
  const tDriverVertex* v[3] = {&a, &b, &c};
  if (area < 0) {  // either winding draws; keep the edge functions positive inside
    std::swap(p1, p2);
    std::swap(v[1], v[2]);
    area = -area;
  }
  Fixed p[3] = {p0, p1, p2};
  int64_t minX = std::min({p0.x, p1.x, p2.x}), maxX = std::max({p0.x, p1.x, p2.x});
  int64_t minY = std::min({p0.y, p1.y, p2.y}), maxY = std::max({p0.y, p1.y, p2.y});
  int x0 = static_cast<int>(std::max<int64_t>(t.clipLeft, (minX + 15) >> 4));
  int x1 = static_cast<int>(std::min<int64_t>(t.clipRight - 1, maxX >> 4));
  int y0 = static_cast<int>(std::max<int64_t>(t.clipTop, (minY + 15) >> 4));
  int y1 = static_cast<int>(std::min<int64_t>(t.clipBottom - 1, maxY >> 4));
  if (x0 > x1 || y0 > y1) return;

  // Edge i runs from vertex (i+1) to (i+2); its function is the weight of vertex i.
  int64_t ex[3], ey[3], bias[3], rowStart[3];
  for (int i = 0; i < 3; ++i) {
    const Fixed& s0 = p[(i + 1) % 3];
    const Fixed& s1 = p[(i + 2) % 3];
    ex[i] = s0.y - s1.y;  // step per x
    ey[i] = s1.x - s0.x;  // step per y
    int64_t cx = static_cast<int64_t>(x0) << 4, cy = static_cast<int64_t>(y0) << 4;
    rowStart[i] = (s1.x - s0.x) * (cy - s0.y) - (s1.y - s0.y) * (cx - s0.x);
    // Top-left rule: pixels on a right or bottom edge belong to the neighbour. The function grows
    // by ex to the right and by ey downwards: a left edge has the inside to its right, a top edge
    // (level) the inside below it.
    bool topLeft = (ex[i] > 0) || (ex[i] == 0 && ey[i] > 0);
    bias[i] = topLeft ? 0 : -1;
    ex[i] *= 16;
    ey[i] *= 16;
  }
  const float invArea = 1.0f / static_cast<float>(area);
  float q[3], uq[3], vq[3], z[3], ca[3], cr[3], cg[3], cb[3], sr[3], sg[3], sb[3];
  for (int i = 0; i < 3; ++i) {
    q[i] = v[i]->w;
    uq[i] = v[i]->u * q[i];
    vq[i] = v[i]->v * q[i];
    z[i] = v[i]->z;
    uint32_t col = s.flat ? a.colour : v[i]->colour;
    ca[i] = static_cast<float>(Channel(col, 24));
    cr[i] = static_cast<float>(Channel(col, 16));
    cg[i] = static_cast<float>(Channel(col, 8));
    cb[i] = static_cast<float>(Channel(col, 0));
    uint32_t spec = s.flat ? a.colour2 : v[i]->colour2;
    sr[i] = static_cast<float>(Channel(spec, 16));
    sg[i] = static_cast<float>(Channel(spec, 8));
    sb[i] = static_cast<float>(Channel(spec, 0));
  }
  // What the shading reads: the texture coordinates, the depth for the fog, the colour unless
  // the texel replaces it. The rest is not worked out.
  const bool textured = s.texture && !s.texture->argb.empty();
  const bool perspective = textured || (s.fog && s.fogDistance > 0.0f);
  const bool coloured = !textured || s.modulate == 1 || s.modulate == 2;
  for (int y = y0; y <= y1; ++y) {
    int64_t w0 = rowStart[0], w1 = rowStart[1], w2 = rowStart[2];
    for (int x = x0; x <= x1; ++x, w0 += ex[0], w1 += ex[1], w2 += ex[2]) {
      if (w0 + bias[0] < 0 || w1 + bias[1] < 0 || w2 + bias[2] < 0) continue;
      float l0 = static_cast<float>(w0) * invArea;
      float l1 = static_cast<float>(w1) * invArea;
      float l2 = static_cast<float>(w2) * invArea;
      // A level triangle keeps its depth exactly (the weights add up to one only roughly).
      float zi = z[0] == z[1] && z[1] == z[2] ? z[0] : l0 * z[0] + l1 * z[1] + l2 * z[2];
      float* slot;
      if (!DepthTest(t, s, x, y, zi, &slot)) continue;  // hidden: nothing else to work out
      float u = 0, vv = 0, depth = 0;
      if (perspective) {
        float qi = l0 * q[0] + l1 * q[1] + l2 * q[2];
        if (qi > 0.0f) {
          float iq = 1.0f / qi;
          u = (l0 * uq[0] + l1 * uq[1] + l2 * uq[2]) * iq;
          vv = (l0 * vq[0] + l1 * vq[1] + l2 * vq[2]) * iq;
          depth = iq;
        }
      }
      auto ch = [&](const float* c) {
        return std::clamp(static_cast<int>(l0 * c[0] + l1 * c[1] + l2 * c[2] + 0.5f), 0, 255);
      };
      uint32_t colour = coloured ? Pack(ch(ca), ch(cr), ch(cg), ch(cb)) : 0;
      uint32_t specular = s.modulate == 2 ? Pack(0, ch(sr), ch(sg), ch(sb)) : 0;
      Finish(t, s, x, y, slot, zi, colour, u, vv, depth, specular);
    }
    rowStart[0] += ey[0];
    rowStart[1] += ey[1];
    rowStart[2] += ey[2];
  }
}

}  // namespace softref
