#include "drivers/soft/raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace soft {
namespace {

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

// The pixel whose centre is nearest a snapped co-ordinate; a point half-way between two centres
// goes to the left or upper one, as the top-left rule gives a triangle's edge.
int PixelOf(int64_t snapped) { return static_cast<int>((snapped + 7) >> 4); }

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
bool Shade(const RenderState& s, uint32_t colour, float u, float v, float depth, uint32_t* out) {
  int a = Channel(colour, 24), r = Channel(colour, 16), g = Channel(colour, 8), b = Channel(colour, 0);
  if (s.texture && !s.texture->argb.empty()) {
    uint32_t t = Sample(*s.texture, u, v, s.clamp);
    int ta = Channel(t, 24), tr = Channel(t, 16), tg = Channel(t, 8), tb = Channel(t, 0);
    // Mode 2 (the one-pass highlight) adds a specular colour that only triangles carry.
    if (s.modulate == 1 || s.modulate == 2) {
      a = Mul(ta, a), r = Mul(tr, r), g = Mul(tg, g), b = Mul(tb, b);
    } else {
      a = ta, r = tr, g = tg, b = tb;
    }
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

// The blend modes: 0 normal (the source over the page by its alpha), 1 additive (the source
// times its alpha added), 2 attenuating (the page darkened by the source times its alpha; the
// page's alpha kept), 3 modulating (page times source). Another value draws as normal.
int BlendMode(int32_t state) { return state >= 0 && state <= 3 ? state : 0; }

uint32_t MixOne(int mode, uint32_t src, uint32_t dst) {
  const int a = Channel(src, 24);
  if (mode == 0 && a == 255) return src;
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
  return Pack(out[3], out[2], out[1], out[0]);
}

void Blend(const Target& t, const RenderState& s, int x, int y, uint32_t src) {
  const int mode = BlendMode(s.blend);
  if (mode == 0 && (src >> 24) == 255) {
    WriteArgb(t, x, y, src);
    return;
  }
  WriteArgb(t, x, y, MixOne(mode, src, ReadArgb(t, x, y)));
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
                   float u, float v, float depth) {
  uint32_t c;
  if (!Shade(s, colour, u, v, depth, &c)) return;
  if (slot && s.depthWrite) *slot = z;
  Blend(t, s, x, y, c);
}

// One fragment at a pixel: depth test, shade, blend.
void Fragment(const Target& t, const RenderState& s, int x, int y, float z, uint32_t colour, float u, float v,
              float depth) {
  float* slot;
  if (DepthTest(t, s, x, y, z, &slot)) Finish(t, s, x, y, slot, z, colour, u, v, depth);
}

bool Inside(const Target& t, int x, int y) {
  return x >= t.clipLeft && x < t.clipRight && y >= t.clipTop && y < t.clipBottom;
}

}  // namespace

uint32_t ReadArgb(const Target& t, int x, int y) {
  uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
  if (t.bits == 16) return From565(reinterpret_cast<uint16_t*>(row)[x]);
  return reinterpret_cast<uint32_t*>(row)[x];
}

void WriteArgb(const Target& t, int x, int y, uint32_t argb) {
  uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
  if (t.bits == 16)
    reinterpret_cast<uint16_t*>(row)[x] = To565(argb);
  else
    reinterpret_cast<uint32_t*>(row)[x] = argb;
}

namespace {

// floor(a / b) and ceil(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// TexelOf for u and v at once, without a call to the C library's floor: the side times 256 is
// one exact product (a float times a side fits a double's mantissa), the clamp to whole bounds
// commutes with the floor, and a truncation moved down where it went up is the floor. A value
// that is not a number goes to the low bound, as there.
inline __m128d TexelScale(int width, int height) {
  return _mm_set_pd(static_cast<double>(height) * 256.0, static_cast<double>(width) * 256.0);
}
// The texels under four co-ordinates of a side whose TexelScale lane is `side` (in both lanes),
// each lane with the operations of TexelOf (the vector instructions round as the scalar ones do).
inline __m128i Texel4(__m128 t, __m128d side) {
  auto two = [side](__m128d f) {
    f = _mm_add_pd(_mm_mul_pd(f, side), _mm_set1_pd(0.5));
    f = _mm_max_pd(f, _mm_set1_pd(-2.56e8));  // takes the bound where f is not a number
    f = _mm_min_pd(f, _mm_set1_pd(2.56e8));
    const __m128i i = _mm_cvttpd_epi32(f);
    const __m128d up = _mm_cmpgt_pd(_mm_cvtepi32_pd(i), f);
    return _mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
  };
  const __m128i lo = two(_mm_cvtps_pd(t)), hi = two(_mm_cvtps_pd(_mm_movehl_ps(t, t)));
  return _mm_srai_epi32(_mm_unpacklo_epi64(lo, hi), 8);
}

// What a triangle's fragments do after the depth test, the states read once.
struct Pipe {
  const uint32_t* texels = nullptr;
  int width = 0, height = 0;
  int maskX = -1, maskY = -1;  // side - 1 where the side is a power of two, else -1
  __m128d scale = _mm_setzero_pd();
  bool clamp = false, alphaTest = false, depthWrite = false, opaqueTexels = false;
  int modulate = 0, blend = 0;
  bool fog = false;
  float fogDistance = 0;
  int fr = 0, fg = 0, fb = 0;

  explicit Pipe(const RenderState& s) {
    if (s.texture && !s.texture->argb.empty()) {
      texels = s.texture->argb.data();
      width = s.texture->width;
      height = s.texture->height;
      if ((width & (width - 1)) == 0) maskX = width - 1;
      if ((height & (height - 1)) == 0) maskY = height - 1;
      scale = TexelScale(width, height);
      opaqueTexels = s.texture->opaque;
    }
    clamp = s.clamp != 0;
    alphaTest = s.alphaTest != 0;
    depthWrite = s.depthWrite != 0;
    modulate = s.modulate;
    blend = BlendMode(s.blend);
    fog = s.fog && s.fogDistance > 0.0f;
    fogDistance = s.fogDistance;
    fr = Channel(s.fogColour, 16), fg = Channel(s.fogColour, 8), fb = Channel(s.fogColour, 0);
  }

  // The offsets in the picture of four pixels' texels (Texel4), clamped or wrapped as the states say.
  void TexelOffsets(const float* u, const float* v, int32_t* offset) const {
    alignas(16) int32_t x[4], y[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), Place(Texel4(_mm_load_ps(u), _mm_unpacklo_pd(scale, scale)), width, maskX));
    _mm_store_si128(reinterpret_cast<__m128i*>(y), Place(Texel4(_mm_load_ps(v), _mm_unpackhi_pd(scale, scale)), height, maskY));
    for (int i = 0; i < 4; ++i) {
      if (!clamp && maskX < 0) x[i] = Wrap(x[i], width);
      if (!clamp && maskY < 0) y[i] = Wrap(y[i], height);
      offset[i] = y[i] * width + x[i];
    }
  }
  // std::clamp to [0, n - 1], or the power-of-two wrap (other wraps are left to the caller).
  __m128i Place(__m128i i, int n, int mask) const {
    if (!clamp) return mask >= 0 ? _mm_and_si128(i, _mm_set1_epi32(mask)) : i;
    i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_setzero_si128()));
    const __m128i top = _mm_set1_epi32(n - 1), over = _mm_cmpgt_epi32(i, top);
    return _mm_or_si128(_mm_andnot_si128(over, i), _mm_and_si128(over, top));
  }

  // Shade's arithmetic, step for step, `t` being the texel (TexelOffsets); the texel times the
  // colour in 16-bit lanes, where (t * c + 255) >> 8 stays below 65536.
  // Mode 2 is the one-pass highlight: the texel times the colour, then the specular colour added.
  __attribute__((always_inline)) bool Colour(uint32_t colour, uint32_t t, float depth, uint32_t* out,
                                             uint32_t specular = 0) const {
    uint32_t argb = colour;
    if (texels) {
      if (modulate == 1 || modulate == 2) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i tl = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t)), zero);
        const __m128i cl = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(colour)), zero);
        const __m128i m = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(tl, cl), _mm_set1_epi16(255)), 8);
        argb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, zero)));
      } else {
        argb = t;
      }
    }
    if (modulate == 2 && specular) {
      const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int>(argb)),
                                        _mm_cvtsi32_si128(static_cast<int>(specular & 0xFFFFFFu)));
      argb = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    }
    if (alphaTest && (argb >> 24) == 0) return false;
    if (fog) {
      int r = Channel(argb, 16), g = Channel(argb, 8), b = Channel(argb, 0);
      float f = depth / fogDistance;
      if (!(f >= 0.0f)) f = 0.0f;
      if (f > 1.0f) f = 1.0f;
      const int k = static_cast<int>(f * 256.0f);
      r = (r * (256 - k) + fr * k) >> 8;
      g = (g * (256 - k) + fg * k) >> 8;
      b = (b * (256 - k) + fb * k) >> 8;
      argb = Pack(Channel(argb, 24), r, g, b);
    }
    *out = argb;
    return true;
  }

  // Colour and Mix of four pixels at once, for a textured fragment of one colour that the texel
  // modulates, with no fog, alpha test or highlight, drawn normally or added (Flat4). Each 16-bit
  // lane does the very arithmetic of the one-pixel routines, so the pixels are theirs to the bit
  // (an opaque texel drawn normally included: Mix gives the colour itself there).
  bool Flat4() const {
    return texels && modulate == 1 && !fog && !alphaTest && (blend == 0 || blend == 1);
  }
  __attribute__((always_inline)) __m128i Shade4(uint32_t colour, __m128i texel, __m128i page) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);  // two pixels' worth
    const __m128i m255 = _mm_set1_epi16(255);
    auto modulated = [&](__m128i t) { return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, c), m255), 8); };
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i half = _mm_set1_epi16(127);
    auto over255 = [&](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, by255), 7); };
    auto mix = [&](__m128i s, __m128i d) {
      // Each pixel's alpha in its four lanes.
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
      const __m128i sa = _mm_mullo_epi16(s, a);
      if (blend == 0) return over255(_mm_add_epi16(_mm_add_epi16(sa, _mm_mullo_epi16(d, _mm_sub_epi16(m255, a))), half));
      return _mm_min_epi16(_mm_add_epi16(d, over255(_mm_add_epi16(sa, half))), m255);
    };
    const __m128i lo = mix(modulated(_mm_unpacklo_epi8(texel, zero)), _mm_unpacklo_epi8(page, zero));
    const __m128i hi = mix(modulated(_mm_unpackhi_epi8(texel, zero)), _mm_unpackhi_epi8(page, zero));
    return _mm_packus_epi16(lo, hi);
  }

  // A normal draw of an opaque colour replaces the pixel: Mix would give the colour itself.
  bool Opaque(uint32_t c) const { return blend == 0 && (c >> 24) == 255; }

  // Blend's arithmetic on an ARGB word, the four channels in 16-bit lanes. Every sum stays below
  // 65536, where x / 255 is (x * 0x8081) >> 23.
  uint32_t Mix(uint32_t src, uint32_t dst) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(src)), zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst)), zero);
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i half = _mm_set1_epi16(127);
    auto over255 = [&](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, by255), 7); };
    const int a = Channel(src, 24);
    __m128i x;
    if (blend == 0) {
      x = _mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<short>(a))),
                        _mm_mullo_epi16(d, _mm_set1_epi16(static_cast<short>(255 - a))));
      x = over255(_mm_add_epi16(x, half));
    } else if (blend == 1) {
      x = over255(_mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<short>(a))), half));
      x = _mm_min_epi16(_mm_add_epi16(d, x), _mm_set1_epi16(255));
    } else if (blend == 2) {
      // The page times (255 - the source times its alpha), the page's alpha lane kept.
      const __m128i k = over255(_mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(static_cast<short>(a))), half));
      x = over255(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), k)), half));
      const __m128i alphaLane = _mm_set_epi16(0, 0, 0, 0, -1, 0, 0, 0);
      x = _mm_or_si128(_mm_andnot_si128(alphaLane, x), _mm_and_si128(alphaLane, d));
    } else {
      x = over255(_mm_add_epi16(_mm_mullo_epi16(s, d), half));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(x, zero)));
  }
};

struct Setup {
  float invArea;
  float q[3], uq[3], vq[3], z[3], ca[3], cr[3], cg[3], cb[3];
  float sr[3], sg[3], sb[3];  // the specular colour, read in mode 2 only
  bool perspective, coloured, oneColour;
  bool specular, oneSpecular;
  uint32_t spec;  // the specular colour of every fragment where oneSpecular
  bool oneDepth;    // the three corners at one depth: every fragment at exactly that depth
  uint32_t colour;  // the colour of every fragment where oneColour
};

// Four pixels' interpolated values, lane i for pixel x + i. Each lane is worked out with the
// scalar routine's operations in its order (the vector instructions round as the scalar ones do).
struct Quad {
  alignas(16) float z[4], u[4], v[4], depth[4];
  alignas(16) int32_t ca[4], cr[4], cg[4], cb[4];
  alignas(16) int32_t sr[4], sg[4], sb[4];
};

inline __m128 Weighted(__m128 l0, __m128 l1, __m128 l2, const float* c) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(l0, _mm_set1_ps(c[0])), _mm_mul_ps(l1, _mm_set1_ps(c[1]))),
                    _mm_mul_ps(l2, _mm_set1_ps(c[2])));
}

// std::clamp(static_cast<int>(value + 0.5f), 0, 255) in four lanes: the truncation gives the
// same integer (or the same out-of-range value, which the clamp then takes to 0) as the scalar one.
inline __m128i Level(__m128 value) {
  __m128i i = _mm_cvttps_epi32(_mm_add_ps(value, _mm_set1_ps(0.5f)));
  i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_setzero_si128()));
  const __m128i top = _mm_set1_epi32(255);
  const __m128i over = _mm_cmpgt_epi32(i, top);
  return _mm_or_si128(_mm_andnot_si128(over, i), _mm_and_si128(over, top));
}

// The edge functions of four pixels as floats, each rounded once from its exact value.
inline void Weights(int64_t w0, int64_t w1, int64_t w2, const int64_t* ex, int lanes, __m128* f) {
  alignas(16) float f0[4] = {}, f1[4] = {}, f2[4] = {};
  for (int i = 0; i < lanes; ++i, w0 += ex[0], w1 += ex[1], w2 += ex[2]) {
    f0[i] = static_cast<float>(w0);
    f1[i] = static_cast<float>(w1);
    f2[i] = static_cast<float>(w2);
  }
  f[0] = _mm_load_ps(f0);
  f[1] = _mm_load_ps(f1);
  f[2] = _mm_load_ps(f2);
}

// The weights of four pixels (the edge functions over the area) and their depths: all the depth
// test needs, so that four hidden pixels cost no more than this.
inline void InterpolateDepth(const Setup& k, const __m128* f, __m128* l, Quad* out) {
  const __m128 inv = _mm_set1_ps(k.invArea);
  l[0] = _mm_mul_ps(f[0], inv), l[1] = _mm_mul_ps(f[1], inv), l[2] = _mm_mul_ps(f[2], inv);
  // The weights add up to one only within a few units in the last place: interpolated, a level
  // triangle's depth would wander by those units, and two such triangles at one depth (lens drops,
  // a decal on its wall) would hide each other in a checker pattern.
  _mm_store_ps(out->z, k.oneDepth ? _mm_set1_ps(k.z[0]) : Weighted(l[0], l[1], l[2], k.z));
}

// The rest of the four pixels' values, from the weights of InterpolateDepth.
inline void InterpolateRest(const Setup& k, const __m128* l, Quad* out) {
  const __m128 l0 = l[0], l1 = l[1], l2 = l[2];
  if (k.perspective) {
    const __m128 qi = Weighted(l0, l1, l2, k.q);
    const __m128 iq = _mm_div_ps(_mm_set1_ps(1.0f), qi);
    const __m128 positive = _mm_cmpgt_ps(qi, _mm_setzero_ps());
    _mm_store_ps(out->u, _mm_and_ps(positive, _mm_mul_ps(Weighted(l0, l1, l2, k.uq), iq)));
    _mm_store_ps(out->v, _mm_and_ps(positive, _mm_mul_ps(Weighted(l0, l1, l2, k.vq), iq)));
    _mm_store_ps(out->depth, _mm_and_ps(positive, iq));
  }
  if (!k.oneColour) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out->ca), Level(Weighted(l0, l1, l2, k.ca)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->cr), Level(Weighted(l0, l1, l2, k.cr)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->cg), Level(Weighted(l0, l1, l2, k.cg)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->cb), Level(Weighted(l0, l1, l2, k.cb)));
  }
  if (k.specular && !k.oneSpecular) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out->sr), Level(Weighted(l0, l1, l2, k.sr)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->sg), Level(Weighted(l0, l1, l2, k.sg)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out->sb), Level(Weighted(l0, l1, l2, k.sb)));
  }
}

// Where a fragment's colour is its texel as it stands: no fog, no alpha test, the texel alone or
// times white (which (t * 255 + 255) >> 8 leaves as it is). The depth test is the caller's.
bool CopiesTexels(const Pipe& pipe, const Setup& k) {
  return pipe.texels && !pipe.fog && !pipe.alphaTest &&
         ((pipe.modulate != 1 && pipe.modulate != 2) ||
          (pipe.modulate == 1 && k.oneColour && k.colour == 0xFFFFFFFFu));
}

// The texels of a triangle whose texture runs along the screen's axes (u changing across, v
// down, neither the other way) at one w: a screen picture drawn as a quad, scaled or not. The
// column of every pixel is then a function of its x alone and its row of its y, worked out once
// per column and row from the exact plane, where the interpolation's rounding provably cannot
// change the texel: the per-pixel routine's arithmetic keeps every product and sum of same-signed
// terms (the weights are not negative inside) within 18 units in the last place of a float, 4e-6
// of the value leaves room; a column or row nearer a texel's edge than that leaves the triangle to
// the per-pixel routine, so the picture is that routine's to the bit.
class AxisTexels {
 public:
  // Fills the columns [x0, x1] and rows [y0, y1]; false when the triangle is not such a one.
  bool Build(const Pipe& pipe, const Fixed* p, const tDriverVertex* const* v, int x0, int x1, int y0, int y1) {
    const float q = v[0]->w;
    if (!(q == v[1]->w && q == v[2]->w && q > 0x1p-60f && q < 0x1p60f)) return false;
    return Axis(pipe, p, v, true, x0, x1, columns_) && Axis(pipe, p, v, false, y0, y1, rows_);
  }
  // Pixels [xs, xe] of row y, the triangle's columns starting at x0.
  template <int kBits>
  void Span(const Target& t, const Pipe& pipe, int x0, int y, int y0, int xs, int xe) const {
    const uint32_t* texels = pipe.texels + static_cast<size_t>(rows_[static_cast<size_t>(y - y0)]) * pipe.width;
    const int32_t* column = columns_ + (xs - x0);
    uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
    if (kBits == 32 && pipe.blend == 0 && pipe.opaqueTexels) {  // every texel replaces its pixel
      uint32_t* out = reinterpret_cast<uint32_t*>(row);
      for (int x = xs; x <= xe; ++x, ++column) out[x] = texels[*column];
      return;
    }
    for (int x = xs; x <= xe; ++x, ++column) {
      const uint32_t c = texels[*column];
      if constexpr (kBits == 32) {
        uint32_t& px = reinterpret_cast<uint32_t*>(row)[x];
        px = pipe.Opaque(c) ? c : pipe.Mix(c, px);
      } else {
        uint16_t& px = reinterpret_cast<uint16_t*>(row)[x];
        px = To565(pipe.Opaque(c) ? c : pipe.Mix(c, From565(px)));
      }
    }
  }

 private:
  // On the stack: a thread_local vector's destructor would keep the driver library from ever being
  // unloaded (and its states from starting afresh when it is loaded again).
  static constexpr int kMostPixels = 2048;
  int32_t columns_[kMostPixels], rows_[kMostPixels];

  static bool Axis(const Pipe& pipe, const Fixed* p, const tDriverVertex* const* v, bool across, int from, int to,
                   int32_t* out) {
    if (to - from >= kMostPixels) return false;
    auto at = [&](int i) { return across ? p[i].x : p[i].y; };
    auto coordinate = [&](int i) { return across ? v[i]->u : v[i]->v; };
    // Two corners on one line of the other axis with one co-ordinate: it does not change along it.
    int same = -1;
    for (int i = 0; i < 3 && same < 0; ++i) {
      const int j = (i + 1) % 3;
      if (at(i) == at(j) && coordinate(i) == coordinate(j)) same = i;
    }
    if (same < 0) return false;
    const int other = (same + 2) % 3;
    if (at(other) == at(same)) return false;
    bool positive = true, negative = true;
    for (int i = 0; i < 3; ++i) {
      const float c = coordinate(i);
      if (!(std::fabs(c) <= 0x1p20f)) return false;
      positive = positive && c >= 0.0f;
      negative = negative && c <= 0.0f;
    }
    if (!positive && !negative) return false;  // terms of both signs could cancel
    const int n = across ? pipe.width : pipe.height, mask = across ? pipe.maskX : pipe.maskY;
    const double start = coordinate(same), slope = (static_cast<double>(coordinate(other)) - start) /
                                                    static_cast<double>(at(other) - at(same));
    const double side = static_cast<double>(n) * 256.0;
    for (int z = from; z <= to; ++z) {
      const double scaled = (start + static_cast<double>(16 * static_cast<int64_t>(z) - at(same)) * slope) * side;
      const double value = scaled + 0.5, margin = std::fabs(scaled) * 4e-6 + 1e-3;
      if (!(std::fabs(value) + margin < 2.56e8)) return false;
      // floor(value / 256), the division by a power of two being exact
      int i = static_cast<int>(value * (1.0 / 256.0));
      if (static_cast<double>(i) > value * (1.0 / 256.0)) --i;
      const double edge = static_cast<double>(i) * 256.0;
      if (!(value - margin >= edge && value + margin < edge + 256.0)) return false;
      if (pipe.clamp)
        i = std::clamp(i, 0, n - 1);
      else
        i = mask >= 0 ? (i & mask) : Wrap(i, n);
      out[z - from] = i;
    }
    return true;
  }
};

// One row's covered pixels [xs, xe], the edge functions at xs.
template <bool kDepth, int kBits>
void DrawSpan(const Target& t, const Pipe& pipe, const Setup& k, int y, int xs, int xe, int64_t w0, int64_t w1,
              int64_t w2, const int64_t* ex) {
  uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
  float* depthRow = kDepth ? t.depth + static_cast<size_t>(y) * t.width : nullptr;
  Quad q{};
  // Where every edge function of the span (and four steps of it) fits 32 bits, as it does for
  // any triangle of screen size, the four pixels' values are stepped in integer lanes and turned
  // into floats together, rounded as the one-by-one conversion rounds them.
  auto fits = [](int64_t w) { return w >= INT32_MIN && w <= INT32_MAX; };
  const int64_t n = xe - xs;
  bool narrow = true;
  for (int i = 0; i < 3; ++i) {
    const int64_t w = i == 0 ? w0 : i == 1 ? w1 : w2;
    narrow = narrow && fits(w) && fits(w + n * ex[i]) && fits(4 * ex[i]);
  }
  __m128i lane[3], step[3];
  if (narrow) {
    const int64_t w[3] = {w0, w1, w2};
    for (int i = 0; i < 3; ++i) {
      const int32_t e = static_cast<int32_t>(ex[i]);
      lane[i] = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(w[i])), _mm_set_epi32(3 * e, 2 * e, e, 0));
      step[i] = _mm_set1_epi32(4 * e);
    }
  }
  const bool copy = !kDepth && CopiesTexels(pipe, k);
  // Shadows, glows, decals: four pixels of one colour worked out together (Pipe::Shade4).
  const bool flat4 = !copy && k.oneColour && k.coloured && pipe.Flat4();
  alignas(16) int32_t offset[4] = {};
  __m128 f[3];
  for (int x = xs; x <= xe; x += 4, w0 += 4 * ex[0], w1 += 4 * ex[1], w2 += 4 * ex[2]) {
    const int lanes = std::min(4, xe - x + 1);
    if (narrow) {
      for (int i = 0; i < 3; ++i) {
        f[i] = _mm_cvtepi32_ps(lane[i]);
        lane[i] = _mm_add_epi32(lane[i], step[i]);  // lanes past the span may wrap: never read
      }
    } else {
      Weights(w0, w1, w2, ex, lanes, f);
    }
    __m128 l[3];
    InterpolateDepth(k, f, l, &q);
    // The pixels that pass the depth test, a bit each. Four pixels behind what is drawn (a shadow
    // under its car, the far side of a body) need no texel, colour or perspective division.
    int shown = (1 << lanes) - 1;
    if constexpr (kDepth) {
      if (lanes == 4) {
        shown = _mm_movemask_ps(_mm_cmple_ps(_mm_load_ps(q.z), _mm_loadu_ps(depthRow + x)));
      } else {
        shown = 0;
        for (int i = 0; i < lanes; ++i) shown |= (q.z[i] <= depthRow[x + i]) << i;
      }
      if (!shown) continue;
    }
    InterpolateRest(k, l, &q);
    if (pipe.texels) pipe.TexelOffsets(q.u, q.v, offset);
    if (copy) {
      // The texel is the colour (see `copy`), and opaque texels replace the pixel.
      for (int i = 0; i < lanes; ++i) {
        const uint32_t c = pipe.texels[offset[i]];
        if constexpr (kBits == 32) {
          uint32_t& p = reinterpret_cast<uint32_t*>(row)[x + i];
          p = pipe.Opaque(c) ? c : pipe.Mix(c, p);
        } else {
          uint16_t& p = reinterpret_cast<uint16_t*>(row)[x + i];
          p = To565(pipe.Opaque(c) ? c : pipe.Mix(c, From565(p)));
        }
      }
      continue;
    }
    if (kBits == 32 && lanes == 4 && flat4) {
      // Four pixels of the span, some perhaps hidden: those keep their pixel (and depth). Every
      // lane's texel offset is inside the picture (TexelOffsets clamps or wraps each).
      uint32_t* out = reinterpret_cast<uint32_t*>(row) + x;
      const __m128i texel = _mm_set_epi32(static_cast<int>(pipe.texels[offset[3]]), static_cast<int>(pipe.texels[offset[2]]),
                                          static_cast<int>(pipe.texels[offset[1]]), static_cast<int>(pipe.texels[offset[0]]));
      const __m128i page = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
      __m128i shaded = pipe.Shade4(k.colour, texel, page);
      __m128 z = _mm_load_ps(q.z);
      if (shown != 0xF) {
        const __m128i bits = _mm_set_epi32(8, 4, 2, 1);
        const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(shown), bits), bits);
        shaded = _mm_or_si128(_mm_and_si128(keep, shaded), _mm_andnot_si128(keep, page));
        if (kDepth) {
          const __m128 lane = _mm_castsi128_ps(keep);
          z = _mm_or_ps(_mm_and_ps(lane, z), _mm_andnot_ps(lane, _mm_loadu_ps(depthRow + x)));
        }
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), shaded);
      if (kDepth && pipe.depthWrite) _mm_storeu_ps(depthRow + x, z);
      continue;
    }
    for (int i = 0; i < lanes; ++i) {
      const int px = x + i;
      const float zi = q.z[i];
      // Hidden: nothing else to work out. (Each pixel of the four writes only its own depth, so the
      // test made above for all four still holds.)
      if (kDepth && !(shown & (1 << i))) continue;
      const uint32_t colour = k.oneColour ? k.colour : Pack(q.ca[i], q.cr[i], q.cg[i], q.cb[i]);
      const uint32_t specular =
          !k.specular ? 0u : k.oneSpecular ? k.spec : Pack(0, q.sr[i], q.sg[i], q.sb[i]);
      uint32_t c;
      if (!pipe.Colour(colour, pipe.texels ? pipe.texels[offset[i]] : 0u, q.depth[i], &c, specular)) continue;
      if (kDepth && pipe.depthWrite) depthRow[px] = zi;
      if constexpr (kBits == 32) {
        uint32_t& p = reinterpret_cast<uint32_t*>(row)[px];
        p = pipe.Opaque(c) ? c : pipe.Mix(c, p);
      } else {
        uint16_t& p = reinterpret_cast<uint16_t*>(row)[px];
        p = To565(pipe.Opaque(c) ? c : pipe.Mix(c, From565(p)));
      }
    }
  }
}

}  // namespace

// Covered pixels are found a row at a time from the edge functions (exact integer bounds, so
// the same pixels as a test of every pixel of the bounding box), and each is worked out with the
// very arithmetic of Fragment, so the picture is the same to the bit.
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
  Setup k;
  k.invArea = 1.0f / static_cast<float>(area);
  for (int i = 0; i < 3; ++i) {
    k.q[i] = v[i]->w;
    k.uq[i] = v[i]->u * k.q[i];
    k.vq[i] = v[i]->v * k.q[i];
    k.z[i] = v[i]->z;
    uint32_t col = s.flat ? a.colour : v[i]->colour;
    k.ca[i] = static_cast<float>(Channel(col, 24));
    k.cr[i] = static_cast<float>(Channel(col, 16));
    k.cg[i] = static_cast<float>(Channel(col, 8));
    k.cb[i] = static_cast<float>(Channel(col, 0));
    const uint32_t spec = s.flat ? a.colour2 : v[i]->colour2;
    k.sr[i] = static_cast<float>(Channel(spec, 16));
    k.sg[i] = static_cast<float>(Channel(spec, 8));
    k.sb[i] = static_cast<float>(Channel(spec, 0));
  }
  // What the shading reads: the texture coordinates, the depth for the fog, the colour unless
  // the texel replaces it. The rest is not worked out.
  const bool textured = s.texture && !s.texture->argb.empty();
  k.perspective = textured || (s.fog && s.fogDistance > 0.0f);
  k.coloured = !textured || s.modulate == 1 || s.modulate == 2;
  // One colour at every corner gives that colour at every covered pixel: the weights are never
  // negative there and add up to one within a few units in the last place, far from the half a
  // level that would move the rounding.
  k.oneDepth = k.z[0] == k.z[1] && k.z[1] == k.z[2];
  const uint32_t c0 = s.flat ? a.colour : v[0]->colour;
  k.oneColour = !k.coloured || s.flat || (v[1]->colour == c0 && v[2]->colour == c0);
  k.colour = k.coloured ? c0 : 0;
  k.specular = s.modulate == 2;
  const uint32_t s0 = (s.flat ? a.colour2 : v[0]->colour2) & 0xFFFFFFu;
  k.oneSpecular = s.flat || (((v[1]->colour2 ^ s0) | (v[2]->colour2 ^ s0)) & 0xFFFFFFu) == 0;
  k.spec = s0;
  const Pipe pipe(s);
  const bool depth = t.depth && s.depthTest;
  auto span = depth ? (t.bits == 16 ? DrawSpan<true, 16> : DrawSpan<true, 32>)
                    : (t.bits == 16 ? DrawSpan<false, 16> : DrawSpan<false, 32>);
  AxisTexels axis;
  const bool axial = !depth && CopiesTexels(pipe, k) && axis.Build(pipe, p, v, x0, x1, y0, y1);
  const int64_t last = x1 - x0;
  for (int y = y0; y <= y1; ++y) {
    // The pixels k = x - x0 where every edge function w + k * ex + bias is not negative.
    int64_t lo = 0, hi = last;
    for (int i = 0; i < 3 && lo <= hi; ++i) {
      const int64_t w = rowStart[i] + bias[i];
      if (ex[i] > 0)
        lo = std::max(lo, CeilDiv(-w, ex[i]));
      else if (ex[i] < 0)
        hi = w < 0 ? -1 : std::min(hi, FloorDiv(w, -ex[i]));
      else if (w < 0)
        hi = -1;
    }
    if (lo <= hi && axial) {
      const int xs = x0 + static_cast<int>(lo), xe = x0 + static_cast<int>(hi);
      if (t.bits == 16)
        axis.Span<16>(t, pipe, x0, y, y0, xs, xe);
      else
        axis.Span<32>(t, pipe, x0, y, y0, xs, xe);
    } else if (lo <= hi)
      span(t, pipe, k, y, x0 + static_cast<int>(lo), x0 + static_cast<int>(hi), rowStart[0] + lo * ex[0],
           rowStart[1] + lo * ex[1], rowStart[2] + lo * ex[2], ex);
    rowStart[0] += ey[0];
    rowStart[1] += ey[1];
    rowStart[2] += ey[2];
  }
}

void DrawLine(const Target& t, const RenderState& s, const tDriverVertex& a, const tDriverVertex& b) {
  Fixed p0 = Snap(a), p1 = Snap(b);
  int x0 = PixelOf(p0.x), y0 = PixelOf(p0.y);
  int x1 = PixelOf(p1.x), y1 = PixelOf(p1.y);
  int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    float f = steps ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
    int x = x0 + static_cast<int>(std::lround(static_cast<double>(x1 - x0) * i / (steps ? steps : 1)));
    int y = y0 + static_cast<int>(std::lround(static_cast<double>(y1 - y0) * i / (steps ? steps : 1)));
    if (!Inside(t, x, y)) continue;
    auto mix = [&](int shift) {
      float c0 = static_cast<float>(Channel(a.colour, shift));
      float c1 = static_cast<float>(Channel(s.flat ? a.colour : b.colour, shift));
      return std::clamp(static_cast<int>(c0 + (c1 - c0) * f + 0.5f), 0, 255);
    };
    float q = a.w + (b.w - a.w) * f;
    float depth = q > 0.0f ? 1.0f / q : 0.0f;
    Fragment(t, s, x, y, a.z + (b.z - a.z) * f, Pack(mix(24), mix(16), mix(8), mix(0)), a.u + (b.u - a.u) * f,
             a.v + (b.v - a.v) * f, depth);
  }
}

// A page is cleared every frame: a value of one repeated byte (black, white) is the C library's
// memset, the fastest fill there is; any other is stored four pixels at a time.
void FillRow(uint32_t* row, size_t n, uint32_t value) {
  if (value == (value & 0xFF) * 0x01010101u) {
    std::memset(row, static_cast<int>(value & 0xFF), n * sizeof *row);
    return;
  }
  size_t i = 0;
  const __m128i four = _mm_set1_epi32(static_cast<int>(value));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
  for (; i < n; ++i) row[i] = value;
}
void FillRow(uint16_t* row, size_t n, uint16_t value) {
  if (value == (value & 0xFF) * 0x0101u) {
    std::memset(row, value & 0xFF, n * sizeof *row);
    return;
  }
  size_t i = 0;
  const __m128i eight = _mm_set1_epi16(static_cast<short>(value));
  for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), eight);
  for (; i < n; ++i) row[i] = value;
}

void Clear(const Target& t, uint32_t argb) {
  const uint16_t rgb565 = To565(argb);
  for (int y = t.clipTop; y < t.clipBottom; ++y) {
    uint8_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
    const auto n = static_cast<size_t>(t.clipRight - t.clipLeft);
    if (t.bits == 16)
      FillRow(reinterpret_cast<uint16_t*>(row) + t.clipLeft, n, rgb565);
    else
      FillRow(reinterpret_cast<uint32_t*>(row) + t.clipLeft, n, argb);
    if (t.depth) std::fill(t.depth + static_cast<size_t>(y) * t.width + t.clipLeft,
                           t.depth + static_cast<size_t>(y) * t.width + t.clipRight, 1.0f);
  }
}

void DrawPoint(const Target& t, const RenderState& s, const tDriverVertex& a) {
  Fixed p = Snap(a);
  int x = PixelOf(p.x), y = PixelOf(p.y);
  if (!Inside(t, x, y)) return;
  Fragment(t, s, x, y, a.z, a.colour, a.u, a.v, a.w > 0.0f ? 1.0f / a.w : 0.0f);
}

}  // namespace soft
