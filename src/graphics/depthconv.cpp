/*
 * Converts shapes and textures between pixel formats, going through intermediate formats where no
 * direct converter exists. Formats are grouped into families; kStep names the next type on the way
 * from one family to another, Converter supplies the matching row function, and the conversion
 * loops repeat until the target is reached. Paletted sources first have their colours loaded into
 * gClut32 and gClut16, which the row functions read. These tables are shared by all conversions,
 * so a row converter must be used before another conversion refills them.
 */
#include "graphics/depthconv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "graphics/loadshp.h"
#include "graphics/pixel.h"
#include "graphics/shpclut.h"
#include "platform/mem.h"
#include "platform/packdata.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

#define CONV_REPORT(...) PLATFORM_REPORT("cmn\\depthconv", __LINE__, __VA_ARGS__)

namespace {

// These values index the rows and columns of kStep, so their order must agree with that table and
// with the family numbers the lookups return.
enum Family { kI4, kI8, k1555, k565, k24, k8888, k4444, k42, kFamilies };

// The converted palette table (16-bit forms) and the 32-bit palette of the current conversion.
uint16_t gClut16[256];
uint32_t gClut32[256];
const uint32_t* gCurrentClut = gClut32;
// Opaque ARGB colours used for shapes without a palette of their own and as the search set of
// SHAPE_nearestcolour.
uint32_t gPlatformPalette[256];
uint8_t gRemap[256];
bool gPlatformReady = false;

// Fills in a grey ramp and an identity remap on first use; entry 0x80 becomes 0xFF808080.
// Functions that touch the two tables call this first, so later changes by callers aren't
// overwritten.
void EnsurePlatform() {
  if (gPlatformReady) return;
  gPlatformReady = true;
  for (int i = 0; i < 256; ++i) {
    gPlatformPalette[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u;
    gRemap[i] = static_cast<uint8_t>(i);
  }
}

// Reading byte by byte gives little-endian values at any alignment.
uint32_t Rd16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Wr16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- per-pixel forms of the 16-bit and 32-bit converters
uint32_t P1555to565(uint32_t v) {
  // Green grows from 5 to 6 bits by repeating its top bit at the bottom, so 31 becomes 63 and 16
  // becomes 33 and full brightness stays full.
  const uint32_t g = (v >> 5) & 31;
  return ((v >> 10) & 31) << 11 | ((g << 1) | (g >> 4)) << 5 | (v & 31);
}
uint32_t P1555to4444(uint32_t v) {
  // An all-zero pixel is the transparent one. Black with its top bit set, 0x8000, is not zero and
  // becomes opaque 0xF000.
  if (!(v & 0xFFFF)) return 0;
  return 0xF000 | (((v >> 11) & 15) << 8) | (((v >> 6) & 15) << 4) | ((v >> 1) & 15);
}
uint32_t P565to1555(uint32_t v, bool keyed) {
  // With keying, 0 stays 0 and other values get the top bit: 0x0001 becomes 0x8001. Without it the
  // top bit stays clear throughout.
  if (keyed && !v) return 0;
  return (keyed ? 0x8000 : 0) | (((v >> 11) & 31) << 10) | (((v >> 6) & 31) << 5) | (v & 31);
}
uint32_t P565to4444(uint32_t v) {
  if (!v) return 0;
  return 0xF000 | ((v >> 12) << 8) | (((v >> 7) & 15) << 4) | ((v >> 1) & 15);
}
// Without branches, so that whole rows vectorise: this is the converter textures use most.
inline uint32_t P8888to565(uint32_t c, bool keyed) {
  const uint32_t a = c >> 24;
  uint32_t v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F);
  // Opaque black would come out as 0, the key for transparent, so it is nudged to 1, the darkest
  // blue. Keyed 0xFF000000 gives 0x0001; 0x3FFFFFFF falls below the alpha limit of 0x40 and gives
  // 0.
  if (keyed) v |= static_cast<uint32_t>(v == 0);
  return (keyed ? a >= 0x40 : a != 0) ? v : 0;
}
uint32_t P8888to1555(uint32_t c, bool keyed) {
  const uint32_t a = c >> 24;
  if (keyed ? a < 0x40 : a == 0) return 0;
  // The top bit already tells opaque black, 0x8000, from transparent 0, so no nudge is needed
  // here.
  return 0x8000 | pixel::To555(c);
}

// ---- row converters
template <int Bytes>
void Copy(uint8_t* d, const uint8_t* s, int n) {
  std::memcpy(d, s, static_cast<size_t>(n) * Bytes);
}
// An odd pixel count still takes a whole last byte: 5 pixels copy 3 bytes.
void CopyI4(uint8_t* d, const uint8_t* s, int n) { std::memcpy(d, s, static_cast<size_t>(n + 1) / 2); }

// The even pixel is in the low half of its byte and the odd one in the high half; I8toI4 packs in
// the same order.
int Nibble(const uint8_t* s, int i) { return (i & 1) ? s[i >> 1] >> 4 : s[i >> 1] & 15; }

void I8toI4(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; i += 2) {
    // Indices keep just their low four bits, and an odd row ends with a zero upper half without
    // reading past the source.
    const int hi = i + 1 < n ? (s[i + 1] & 15) : 0;
    d[i >> 1] = static_cast<uint8_t>((s[i] & 15) | (hi << 4));
  }
}
void I4toI8(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(Nibble(s, i));
}
// gClut16 must already hold colours in the output's 16-bit format; the loop itself doesn't know
// whether that is 565, 1555 or 4444.
void I4Clut16(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr16(d + 2 * i, gClut16[Nibble(s, i)]);
}
void I8Clut16(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr16(d + 2 * i, gClut16[s[i]]);
}
// Three bytes per pixel in the order blue, green, red. The palette's alpha is lost.
void I8to24(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) {
    const uint32_t c = gCurrentClut[s[i]];
    d[3 * i] = static_cast<uint8_t>(c);
    d[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    d[3 * i + 2] = static_cast<uint8_t>(c >> 16);
  }
}
void I8to8888(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr32(d + 4 * i, gCurrentClut[s[i]]);
}

// The pixel function is a template argument, so each pair gets a loop of its own and the call can
// be inlined.
template <uint32_t (*F)(uint32_t)>
void Map16to16(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr16(d + 2 * i, F(Rd16(s + 2 * i)));
}
template <uint32_t (*F)(uint32_t)>
void Map16to32(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr32(d + 4 * i, F(Rd16(s + 2 * i)));
}
template <uint32_t (*F)(uint32_t)>
void Map32to16(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr16(d + 2 * i, F(Rd32(s + 4 * i)));
}

// 8888 to 565, eight pixels a step where the processor has SSE2 (every x86-64 one), the same
// rule as P8888to565 pixel by pixel: this converter carries most texture and shape conversions.
#if defined(__x86_64__)
// Sixteen pixels a step on processors with AVX2; the rows' tails go on below.
template <bool Keyed>
__attribute__((target("avx2"))) inline __m256i Eight8888to565(__m256i c) {
  __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c, 8), _mm256_set1_epi32(0xF800)),
                                              _mm256_and_si256(_mm256_srli_epi32(c, 5), _mm256_set1_epi32(0x07E0))),
                              _mm256_and_si256(_mm256_srli_epi32(c, 3), _mm256_set1_epi32(0x1F)));
  const __m256i alpha = _mm256_srli_epi32(c, 24);
  __m256i keep;
  if (Keyed) {
    // Compare results are all ones or all zeros per lane, so ANDing with 1 adds the nudge just
    // where the colour is 0.
    v = _mm256_or_si256(v, _mm256_and_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(1)));
    // Greater than 0x3F is the same test as at least 0x40 in the scalar rule; alpha is at most
    // 255, so the signed compare is exact.
    keep = _mm256_cmpgt_epi32(alpha, _mm256_set1_epi32(0x3F));
  } else {
    keep = _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
  }
  // The pack clamps to -32768..32767, which would flatten colours from 0x8000 up. Shifted down,
  // 0xF800 becomes 0x7800 and fits; the caller's XOR with 0x8000 brings 0xF800 back.
  return _mm256_sub_epi32(_mm256_and_si256(v, keep), _mm256_set1_epi32(0x8000));  // signed, for the pack
}

template <bool Keyed>
__attribute__((target("avx2"))) int Rows8888to565Avx2(uint8_t* d, const uint8_t* s, int n) {
  int i = 0;
  // Stops where fewer than 16 pixels remain and returns how many were done, so the caller carries
  // on from there.
  for (; i + 16 <= n; i += 16) {
    const __m256i a = Eight8888to565<Keyed>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i)));
    const __m256i b = Eight8888to565<Keyed>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i + 32)));
    // The pack works within 128-bit halves: the quarters are put back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i),
                        _mm256_xor_si256(packed, _mm256_set1_epi16(static_cast<short>(0x8000))));
  }
  return i;
}
// Asked of the processor once at start-up. The AVX2 function must not run unless this is true.
const bool gHasAvx2 = __builtin_cpu_supports("avx2");
#endif

template <bool Keyed>
void Row8888to565(uint8_t* d, const uint8_t* s, int n) {
  // i passes through the loops from widest to narrowest. On an AVX2 machine a row of 45 pixels
  // goes as 32, then 8, then 5 one by one.
  int i = 0;
#if defined(__x86_64__)
  if (gHasAvx2) i = Rows8888to565Avx2<Keyed>(d, s, n);
#endif
#ifdef __SSE2__
  const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0), blue = _mm_set1_epi32(0x1F);
  const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128(), bias = _mm_set1_epi32(0x8000);
  const __m128i alphaFloor = _mm_set1_epi32(0x3F), flip = _mm_set1_epi16(static_cast<short>(0x8000));
  auto four = [&](__m128i c) {
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 8), red), _mm_and_si128(_mm_srli_epi32(c, 5), green)),
                             _mm_and_si128(_mm_srli_epi32(c, 3), blue));
    const __m128i alpha = _mm_srli_epi32(c, 24);
    __m128i keep;
    if (Keyed) {
      v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi32(v, zero), one));
      keep = _mm_cmpgt_epi32(alpha, alphaFloor);
    } else {
      keep = _mm_xor_si128(_mm_cmpeq_epi32(alpha, zero), _mm_set1_epi32(-1));
    }
    return _mm_sub_epi32(_mm_and_si128(v, keep), bias);  // signed range, for the saturating pack
  };
  for (; i + 8 <= n; i += 8) {
    const __m128i a = four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)));
    const __m128i b = four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_xor_si128(_mm_packs_epi32(a, b), flip));
  }
#endif
  for (; i < n; ++i) Wr16(d + 2 * i, P8888to565(Rd32(s + 4 * i), Keyed));
}

// Wrappers that give the pixel functions the one-argument form the Map templates take; K fixes
// keyed to true and P to false.
uint32_t Swap(uint32_t v) { return pixel::Swap15(v); }
uint32_t From1555(uint32_t v) { return pixel::From1555(v); }
uint32_t From565(uint32_t v) { return pixel::From565(v); }
uint32_t From4444(uint32_t v) { return pixel::From4444(v); }
uint32_t To1555K(uint32_t c) { return P8888to1555(c, true); }
uint32_t To1555P(uint32_t c) { return P8888to1555(c, false); }
uint32_t To4444(uint32_t c) { return pixel::To4444(c); }
uint32_t From565to1555K(uint32_t v) { return P565to1555(v, true); }
uint32_t From565to1555P(uint32_t v) { return P565to1555(v, false); }

// Runs a full palette search for each pixel, against the platform palette and not the shape's own,
// so this is a slow path.
void P565toIndex(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(SHAPE_nearestcolour(pixel::Rgb565(Rd16(s + 2 * i))));
}
void P565to24(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) {
    const uint32_t c = pixel::Rgb565(Rd16(s + 2 * i));
    d[3 * i] = static_cast<uint8_t>(c);
    d[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    d[3 * i + 2] = static_cast<uint8_t>(c >> 16);
  }
}
// The source has no alpha, so each pixel becomes fully opaque.
void P24to8888(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) Wr32(d + 4 * i, pixel::Argb(0xFF, s[3 * i + 2], s[3 * i + 1], s[3 * i]));
}
void P8888to24(uint8_t* d, const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i) {
    d[3 * i] = s[4 * i];
    d[3 * i + 1] = s[4 * i + 1];
    d[3 * i + 2] = s[4 * i + 2];
  }
}

// The step each family pair takes, and the converters (keyed, then plain where they differ).
constexpr uint8_t kStep[kFamilies][kFamilies] = {
    {0x7A, 0x7B, 0x7E, 0x78, 0x7B, 0x7B, 0x7B, 0x7E}, {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7E},
    {0x78, 0x78, 0x7E, 0x78, 0x78, 0x7D, 0x6D, 0x42}, {0x7B, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7E},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7F, 0x7D, 0x7D, 0x7D}, {0x78, 0x78, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7E},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6D, 0x7D}, {0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x42},
};

// target is the final family, not that of the next step, so each choice must write the layout
// kStep names for the pair. From 8888 to 8-bit, for example, kStep says 0x78 and the default case
// here writes 565. Pairs that don't go straight to their target share such defaults.
RowConverter Converter(int source, int target, bool keyed) {
  switch (source) {
    case kI4:
      if (target == kI4) return CopyI4;
      return (target == k1555 || target == k565 || target == k42) ? I4Clut16 : I4toI8;
    case kI8:
      switch (target) {
        case kI4: return I8toI4;
        case kI8: return Copy<1>;
        case k24: return I8to24;
        case k8888: return I8to8888;
        // One function serves 1555, 565 and 4444 because PrepareClut16 has put the table into the
        // right form.
        default: return I8Clut16;
      }
    case k1555:
      switch (target) {
        case k1555: return Copy<2>;
        case k8888: return Map16to32<From1555>;
        case k4444: return Map16to16<P1555to4444>;
        case k42: return Map16to16<Swap>;
        default: return Map16to16<P1555to565>;
      }
    case k565:
      switch (target) {
        case kI4: case kI8: return P565toIndex;
        case k565: return Copy<2>;
        case k24: return P565to24;
        case k8888: return Map16to32<From565>;
        case k4444: return Map16to16<P565to4444>;
        default: return keyed ? Map16to16<From565to1555K> : Map16to16<From565to1555P>;
      }
    case k24: return target == k24 ? Copy<3> : P24to8888;
    case k8888:
      switch (target) {
        case k24: return P8888to24;
        case k8888: return Copy<4>;
        case k4444: return Map32to16<To4444>;
        case k1555: case k42: return keyed ? Map32to16<To1555K> : Map32to16<To1555P>;
        default: return keyed ? Row8888to565<true> : Row8888to565<false>;
      }
    case k4444: return target == k4444 ? Copy<2> : Map16to32<From4444>;
    case k42: return target == k42 ? Copy<2> : Map16to16<Swap>;
    default: return nullptr;
  }
}

// Fills the 16-bit palette table from the 32-bit one for a step into `stepType`.
void PrepareClut16(const uint32_t* argb, int count, int stepType, int finalType, bool keyed) {
  const int bits = SHAPE_typebits(stepType);
  for (int i = 0; i < 256; ++i) {
    // Indices past the palette's end become 0, so a stray index in the pixels draws as transparent
    // and not as a colour left from an earlier conversion.
    const uint32_t c = i < count ? argb[i] : 0;
    // 4444 is recognised by the final type; otherwise a step type of 15 bits selects 1555 and the
    // rest get 565.
    if (finalType == 0x6D) gClut16[i] = static_cast<uint16_t>(pixel::To4444(c));
    else if (bits == 15) gClut16[i] = static_cast<uint16_t>(P8888to1555(c, keyed));
    else gClut16[i] = static_cast<uint16_t>(P8888to565(c, keyed));
  }
}

// A 15-bit pixel takes 16 bits in memory; even sizes pass unchanged.
int RoundedBits(int bits) { return (bits + 1) & ~1; }

// The chain may start from the caller's own shape, which must survive, so just blocks made along
// the way are freed.
void FreeIntermediate(uint8_t* shape, uint8_t* caller) {
  if (shape && shape != caller) MEM_free(shape);
}

}  // namespace

// ---------------------------------------------------------------- shapes

uint32_t* SHAPE_platformpalette() {
  // The returned table can be written to, and changes affect later conversions and colour
  // searches.
  EnsurePlatform();
  return gPlatformPalette;
}

// A null table puts the range back to identity. Parts of the range outside 0 to 255 are skipped,
// though table[i] still counts from first.
void SHAPE_setremap(const uint8_t* table, int first, int count) {
  EnsurePlatform();
  for (int i = 0; i < count && first + i < 256; ++i)
    if (first + i >= 0) gRemap[first + i] = table ? table[i] : static_cast<uint8_t>(first + i);
}

int SHAPE_nearestcolour(uint32_t argb) {
  EnsurePlatform();
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  // Squared distance over red, green and blue, at most 3 × 255² = 195075. The strict comparison
  // lets the lowest index win a tie.
  int best = 0, bestDistance = 0x7FFFFFFF;
  // Entries 254 and 255 are kept for the system: never chosen.
  for (int i = 0; i < 254; ++i) {
    const uint32_t c = gPlatformPalette[i];
    const int dr = static_cast<int>((c >> 16) & 0xFF) - r, dg = static_cast<int>((c >> 8) & 0xFF) - g,
              db = static_cast<int>(c & 0xFF) - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Gives callers a row function for converting a shape themselves, without a new shape being
// allocated. It works for pairs that need a single step; for the rest, and for unknown types or
// missing palette data, it returns null.
RowConverter SHAPE_rowconverter(uint8_t* shape, int targetType, int keyed) {
  if (!shape) return nullptr;
  const int source = SHAPE_typefamily(shape[0]), target = SHAPE_typefamily(targetType);
  // A step type different from the target means an intermediate is needed: 4-bit to 8888 goes
  // through 0x7B first, so it is refused.
  if (source < 0 || target < 0 || kStep[source][target] != (targetType & 0x7F)) return nullptr;
  const int bits = SHAPE_bpp(shape), stepBits = SHAPE_typebits(targetType);
  if (bits <= 8 && stepBits > bits) {
    const uint8_t* clut = SHAPE_clut(shape);
    const uint32_t* argb = clut ? getclutptr(clut) : SHAPE_platformpalette();
    if (!argb) return nullptr;
    // The copy takes all 256 entries and lives in the shared table, so the returned function stays
    // right until the next palette conversion.
    std::memcpy(gClut32, argb, sizeof gClut32);
    gCurrentClut = gClut32;
    PrepareClut16(gClut32, clut ? SHAPE_clutcount(clut) : 1 << bits, targetType & 0x7F, targetType & 0x7F, keyed);
  }
  return Converter(source, target, keyed != 0);
}

// Returns a new block the caller must free, even when the shape already has the target type, since
// at least one step always runs. The source shape is left alone. Null means an unknown type, a
// missing palette or failed memory, with intermediates released.
uint8_t* SHAPE_converttype(uint8_t* shape, int targetType, int remap, int keyed) {
  if (!shape) return nullptr;
  EnsurePlatform();
  // The palette is looked up in the original shape and used for all steps, because the
  // intermediates built below hold a header and pixels but no palette.
  const uint8_t* clut = SHAPE_clut(shape);
  tShapeView source{shape};
  // Keeps the low twelve bits of each half; they are written into each new header so the position
  // survives the conversion.
  const uint32_t position = source.position() & 0x0FFF0FFFu;
  uint8_t* current = shape;
  if (source.packed() || (source.type() >= 0x60 && source.type() <= 0x62)) {
    current = SHAPE_unpack(shape);
    if (!current) return nullptr;
  }
  const int target = targetType & 0x7F;
  // The longest route in kStep takes four steps, such as 24-bit to 4-bit through 0x7D, 0x78, 0x7B
  // and 0x7A, so ten is merely an upper bound.
  for (int step = 0; step < 10; ++step) {
    tShapeView cur{current};
    const int from = SHAPE_typefamily(cur.type()), to = SHAPE_typefamily(target);
    const int stepType = from >= 0 && to >= 0 ? kStep[from][to] : 0;
    if (!stepType) {
      PRINT_printf(2,
                   "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape type ($%02x). "
                   "Target shape type ($%02x)\n",
                   cur.type(), target);
      FreeIntermediate(current, shape);
      return nullptr;
    }
    const int bits = SHAPE_typebits(cur.type()), stepBits = SHAPE_typebits(stepType);
    // Colours are loaded just when an indexed source grows in depth; going from 8 to 4 bits works
    // on the indices alone.
    if (bits <= 8 && stepBits > bits) {
      const int count = clut ? SHAPE_clutcount(clut) : 1 << bits;
      if (remap && step == 0) {
        // A remapped first step takes its colours from the platform palette through gRemap and
        // ignores the shape's own palette.
        for (int i = 0; i < 256; ++i) gClut32[i] = gPlatformPalette[gRemap[i]];
      } else {
        const uint32_t* argb = clut ? getclutptr(clut) : gPlatformPalette;
        if (!argb) {
          FreeIntermediate(current, shape);
          return nullptr;
        }
        std::memcpy(gClut32, argb, sizeof gClut32);
      }
      gCurrentClut = gClut32;
      PrepareClut16(gClut32, count, stepType, target, keyed != 0);
    }
    const int width = cur.width() > 0 ? cur.width() : 0, height = cur.height() > 0 ? cur.height() : 0;
    // Rows are rounded up to whole bytes and not padded further: 5 pixels at 4 bits make (20 + 7)
    // >> 3 = 3 bytes.
    const int row = (RoundedBits(stepBits) * width + 7) >> 3;
    const int64_t pixels = static_cast<int64_t>(height) * row;
    char name[24];
    std::snprintf(name, sizeof name, "%dto%d", bits, stepBits);
    // The extra 20 bytes are the 16-byte header before the pixels and the 4-byte sentinel after
    // them.
    auto* next = static_cast<uint8_t*>(MEM_alloc(name, static_cast<int32_t>(pixels + 20), gMemDefaultFlags));
    if (!next) {
      FreeIntermediate(current, shape);
      return nullptr;
    }
    uint8_t* sentinel = next + 16 + pixels;
    std::memcpy(sentinel, "CSHP", 4);
    SHAPE_setheader(next, stepType, width, height);
    tShapeView{next}.setPosition(position);
    const RowConverter convert = Converter(from, to, keyed != 0);
    // The source's row length comes from its own type, since it can differ from the length
    // computed for the output.
    const int sourceRow = SHAPE_rowbytesof(cur.type(), cur.width());
    for (int y = 0; y < height; ++y)
      convert(next + 16 + static_cast<int64_t>(y) * row, cur.pixels() + static_cast<int64_t>(y) * sourceRow, width);
    // The mark sits directly behind the last row, so a converter that wrote too far shows up here.
    if (std::memcmp(sentinel, "CSHP", 4) != 0)
      CONV_REPORT("convshp - SENTINAL CORRUPTED. %dx%dx%d->%dx%dx%d\n", width, height, bits, width, height, stepBits);
    // Must come after the rows are converted, as the loop reads from current until then.
    FreeIntermediate(current, shape);
    current = next;
    if (stepType == target) break;
  }
  return current;
}

uint8_t* SHAPE_convertto(uint8_t* shape, int targetType) { return SHAPE_converttype(shape, targetType, 0, 1); }
uint8_t* SHAPE_converttobpp(uint8_t* shape, int depth) {
  return SHAPE_converttype(shape, SHAPE_typeforbpp(depth), 0, 1);
}

// ---------------------------------------------------------------- textures

namespace {

// Formats without a family give -1, which ends the conversion. The packed formats 12 and 13 never
// arrive here as a source, because they are unpacked to 565 beforehand.
int FamilyOfFormat(int format) {
  switch (format) {
    case 1: return kI4;
    case 2: return kI8;
    case 3: case 11: return k1555;
    case 4: return k565;
    case 5: return k24;
    case 6: return k8888;
    case 7: return k4444;
    default: return -1;
  }
}

// Lets textures share the shape table: a step type from kStep is turned back into a texture format
// number. 0 means no equivalent.
int FormatOfType(int type) {
  switch (type) {
    case 0x7A: return 1;
    case 0x7B: return 2;
    case 0x7E: return 3;
    case 0x78: return 4;
    case 0x7F: return 5;
    case 0x7D: return 6;
    case 0x6D: return 7;
    default: return 0;
  }
}

int FormatBits(int format) {
  static const int kBits[] = {0, 4, 8, 16, 16, 24, 32, 16, 8, 16, 16, 16, 4, 8};
  return format >= 0 && format <= 13 ? kBits[format] : 0;
}

// Format 11 shares a family with 3, and FormatOfType answers 3 for it, so reaching 3 counts as
// reaching 11.
bool Reached(int step, int target) { return step == target || (target == 11 && step == 3); }

}  // namespace

int TEXTURE_palettebytes(int kind) {
  switch (kind) {
    case 1: case 2: case 5: case 6: case 8: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

// Expands one entry of any palette kind to 32-bit ARGB, the common form for conversions; unknown
// kinds give 0. The caller keeps i within the palette.
uint32_t TEXTURE_paletteentry(int kind, const void* palette, int i) {
  const auto* p = static_cast<const uint8_t*>(palette);
  switch (kind) {
    case 1: return pixel::Rgb555(Rd16(p + 2 * i));
    case 2: case 8: return pixel::Rgb565(Rd16(p + 2 * i));
    case 3: return pixel::Argb(0xFF, p[3 * i + 2], p[3 * i + 1], p[3 * i]);
    case 4: return Rd32(p + 4 * i);
    case 5: return pixel::From4444(Rd16(p + 2 * i));
    case 6: {
      const uint32_t v = Rd16(p + 2 * i);
      // This kind uses the top bit as alpha, so it becomes either fully opaque or fully
      // transparent.
      return (pixel::Rgb555(v) & 0x00FFFFFFu) | ((v & 0x8000) ? 0xFF000000u : 0u);
    }
    default: return 0;
  }
}

namespace {

void WritePaletteEntry(int kind, void* palette, int i, uint32_t c) {
  auto* p = static_cast<uint8_t*>(palette);
  switch (kind) {
    case 1: Wr16(p + 2 * i, pixel::To555(c)); break;
    case 2: case 8: Wr16(p + 2 * i, pixel::To565(c)); break;
    case 3: p[3 * i] = static_cast<uint8_t>(c); p[3 * i + 1] = static_cast<uint8_t>(c >> 8); p[3 * i + 2] = static_cast<uint8_t>(c >> 16); break;
    case 4: Wr32(p + 4 * i, c); break;
    case 5: Wr16(p + 2 * i, pixel::To4444(c)); break;
    // Alpha shrinks to one bit at the halfway point: 0x80 and above set it, 0x7F and below clear
    // it.
    case 6: Wr16(p + 2 * i, ((c >> 24) >= 0x80 ? 0x8000u : 0u) | pixel::To555(c)); break;
    default: break;
  }
}

}  // namespace

// Converts a run of count pixels with no notion of rows, returning 1 on success and 0 on failure.
// Intermediate results go to temporary blocks; the caller's target buffer is written in the last
// step alone and must be large enough for it. Keying is always on here.
int TEXTURE_converttype(int sourceFormat, int sourcePaletteKind, int targetFormat, int targetPaletteKind,
                        const void* sourcePixels, void* targetPixels, const void* sourcePalette, void* targetPalette,
                        int count) {
  sourceFormat &= 0xFF;
  targetFormat &= 0xFF;
  if (sourceFormat > 13 || targetFormat > 13) {
    PRINT_printf(2, "TEXTURE_converttype - Texture type %d is not supported\n",
                 sourceFormat > targetFormat ? sourceFormat : targetFormat);
    return 0;
  }
  if (sourcePaletteKind > 8 || targetPaletteKind > 8) {
    PRINT_printf(2, "TEXTURE_converttype - Clut type %d is not supported\n",
                 sourcePaletteKind > targetPaletteKind ? sourcePaletteKind : targetPaletteKind);
    return 0;
  }
  if (!sourcePixels || !targetPixels || count <= 0) return 0;
  const uint8_t* source = static_cast<const uint8_t*>(sourcePixels);
  uint8_t* temporary = nullptr;
  int format = sourceFormat;
  if (format == 12 || format == 13) {
    const int size = PACK_getsize(source);
    temporary = size > 0 ? static_cast<uint8_t*>(MEM_alloc("TEXto565", size, gMemDefaultFlags)) : nullptr;
    if (!temporary || PACK_decode(source, temporary) <= 0) {
      if (temporary) MEM_free(temporary);
      return 0;
    }
    // The unpacked data has two bytes per pixel, so 1000 bytes limit the run to 500 pixels
    // whatever count asked for.
    if (count > size / 2) count = size / 2;
    source = temporary;
    format = 4;
  }
  int result = 0;
  for (int step = 0; step < 10; ++step) {
    const int from = FamilyOfFormat(format), to = FamilyOfFormat(targetFormat);
    if (from < 0 || to < 0) break;
    const int stepFormat = FormatOfType(kStep[from][to]);
    if (!stepFormat) {
      PRINT_printf(2,
                   "TEXTURE_converttype - UNABLE TO CONVERT TO TARGET TEXTURE TYPE.\nInitial texture type ($%02x). "
                   "Target texture type ($%02x)\n",
                   format, targetFormat);
      break;
    }
    const bool last = Reached(stepFormat, targetFormat);
    uint8_t* out = static_cast<uint8_t*>(targetPixels);
    if (!last) {
      char name[24];
      std::snprintf(name, sizeof name, "%dto%d", FormatBits(format), FormatBits(stepFormat));
      out = static_cast<uint8_t*>(
          MEM_alloc(name, (RoundedBits(FormatBits(stepFormat)) * count + 7) / 8, gMemDefaultFlags));
      if (!out) break;
    }
    const int bits = FormatBits(format);
    if (bits <= 8 && FormatBits(stepFormat) > bits) {
      const int entries = 1 << bits;
      // Without a source palette all colours are 0, so the pixels come out transparent. Entries
      // beyond the source's depth are cleared as well.
      for (int i = 0; i < 256; ++i)
        gClut32[i] = sourcePalette && i < entries ? TEXTURE_paletteentry(sourcePaletteKind, sourcePalette, i) : 0;
      gCurrentClut = gClut32;
      PrepareClut16(gClut32, entries, kStep[from][to], kStep[from][to], true);
    }
    // Both families were checked above, so a converter is always found.
    Converter(from, to, true)(out, source, count);
    // source may still point into the old temporary until the conversion is done. The new output
    // then takes its place, except in the last step, where it belongs to the caller.
    if (temporary) MEM_free(temporary);
    temporary = last ? nullptr : out;
    source = out;
    format = stepFormat;
    if (last) {
      result = 1;
      break;
    }
  }
  // Reached with a block still held when a step failed, for example when the next allocation did.
  if (temporary) MEM_free(temporary);
  // A paletted target needs its colours too, so the palette is converted entry by entry through
  // ARGB once the pixels are done. From 4 to 8 bits this writes 16 entries and leaves the rest of
  // the target palette untouched.
  if (result && FormatBits(targetFormat) <= 8 && sourcePaletteKind && targetPaletteKind && sourcePalette &&
      targetPalette) {
    // The source palette holds the entries of the source's own depth, which may be fewer.
    const int entries = 1 << std::min(FormatBits(sourceFormat), FormatBits(targetFormat));
    for (int i = 0; i < entries; ++i)
      WritePaletteEntry(targetPaletteKind, targetPalette,
                        i, TEXTURE_paletteentry(sourcePaletteKind, sourcePalette, i));
  }
  return result;
}
