// The pixel rules every display driver of ours shares: the texture formats and palette kinds the
// drivers take, decoded to 32-bit ARGB, and the 565 page pixels. Header only, so that each
// driver library stays whole by itself.
#pragma once
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "graphics/peltro.h"

namespace drivers {

inline uint16_t To565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

inline uint32_t From565(uint16_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Texel i of a picture in a direct texture format (not indexed), as ARGB.
inline uint32_t DecodeTexel(int32_t format, const uint8_t* p, size_t i) {
  switch (format) {
    case kTexArgb1555: {
      uint16_t v = static_cast<uint16_t>(p[i * 2] | (p[i * 2 + 1] << 8));
      uint32_t r = (v >> 10) & 31, gg = (v >> 5) & 31, b = v & 31;
      return ((v & 0x8000) ? 0xFF000000u : 0) | (((r << 3) | (r >> 2)) << 16) | (((gg << 3) | (gg >> 2)) << 8) |
             ((b << 3) | (b >> 2));
    }
    case kTexRgb565:
      return From565(static_cast<uint16_t>(p[i * 2] | (p[i * 2 + 1] << 8)));
    case kTexRgb888:
      return 0xFF000000u | (static_cast<uint32_t>(p[i * 3 + 2]) << 16) | (static_cast<uint32_t>(p[i * 3 + 1]) << 8) |
             p[i * 3];
    case kTexArgb8888:
      return static_cast<uint32_t>(p[i * 4]) | (static_cast<uint32_t>(p[i * 4 + 1]) << 8) |
             (static_cast<uint32_t>(p[i * 4 + 2]) << 16) | (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    case kTexArgb4444: {
      uint16_t v = static_cast<uint16_t>(p[i * 2] | (p[i * 2 + 1] << 8));
      return ((v >> 12) & 15) * 0x11000000u | ((v >> 8) & 15) * 0x110000u | ((v >> 4) & 15) * 0x1100u | (v & 15) * 0x11u;
    }
    default:
      return 0;
  }
}

// Palette entries share the texel layouts, except 555 without alpha.
inline uint32_t ExpandPalette(int32_t kind, const uint8_t* p, int i) {
  static constexpr int32_t kLayout[] = {0, 0, kTexRgb565, kTexRgb888, kTexArgb8888, kTexArgb4444, kTexArgb1555};
  if (kind == kPalRgb555) return 0xFF000000u | DecodeTexel(kTexArgb1555, p, static_cast<size_t>(i));
  if (kind < kPalRgb565 || kind > kPalArgb1555) return 0;
  return DecodeTexel(kLayout[kind], p, static_cast<size_t>(i));
}

// A whole picture of `count` texels as ARGB; false when an indexed one comes without its palette.
inline bool DecodePicture(int32_t format, int32_t paletteKind, const void* pixels, const void* palette, size_t count,
                          uint32_t* out) {
  const auto* p = static_cast<const uint8_t*>(pixels);
  if (format == kTexIndex8) {
    if (!palette) return false;
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = ExpandPalette(paletteKind, static_cast<const uint8_t*>(palette), i);
    for (size_t i = 0; i < count; ++i) out[i] = lut[p[i]];
  } else if (format == kTexRgb565) {  // the movie's and most pictures' format, worth its own loop
    size_t i = 0;
#ifdef __SSE2__
    // From565 for eight texels at a time (little-endian words, as the loop below reads them).
    const __m128i five = _mm_set1_epi16(31), six = _mm_set1_epi16(63), alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 2));
      __m128i r = _mm_srli_epi16(v, 11), g = _mm_and_si128(_mm_srli_epi16(v, 5), six), b = _mm_and_si128(v, five);
      r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
      g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
      b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
      const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8)), ra = _mm_or_si128(r, alpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bg, ra));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; i < count; ++i) out[i] = From565(static_cast<uint16_t>(p[i * 2] | (p[i * 2 + 1] << 8)));
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = DecodeTexel(format, p, i);
  }
  return true;
}

}  // namespace drivers
