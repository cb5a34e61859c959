/*
 * Turns shapes out of shape files into driver textures, and holds some picture services: resizing,
 * saving and tinting. Texture_CreateFromShape finds and unpacks a shape, and
 * Texture_CreateFromShapeData gives it a temporary buffer; Texture_Convert then classes its
 * transparency, picks a format the driver supports, and runs the converter for that pair before
 * the pixels are uploaded. A converter's answer says whether the texture counts as transparent,
 * which decides the record's flags and id. Shared state steers this: gTexturePalette must be set
 * before 8-bit shapes are converted, gTextureAlphaFloor holds for one call, and gTextureIdCounter
 * numbers the opaque textures.
 */
#include "render/texture.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "graphics/peltro.h"
#include "graphics/set3d.h"
#include "graphics/shpclut.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/imageinfo.h"
#include "mesh/mrcstate.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/particle.h"
#include "render/spray.h"
#include "render/hrz.h"
#include "shell/amf.h"
#include "shell/interim.h"
#include "shell/loading.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/mathkrv.h"
#include "shell/paths.h"

AMF_MODULE();

namespace {

uint8_t gZeroPalette[256][4] = {};

// Source pixel classes by shape type.
enum Class { kNone, k4Bit, k8Bit, k1555, k565, k8888, k4444 };

// Several type codes share one pixel layout. The top bit is masked off, so 253 classes as 125
// does. An unknown type gives kNone, which has no converter and counts as opaque.
Class ClassOf(int type) {
  switch (type & 0x7F) {
    case 1: case 122: return k4Bit;
    case 2: case 123: return k8Bit;
    case 3: case 126: return k1555;
    case 120: return k565;
    case 5: case 125: return k8888;
    case 109: return k4444;
    default: return kNone;
  }
}

// The transparent colour is a strong green without red or blue, accepted in two values in each
// layout. In 5-6-5 they differ just in green's lowest bit, which Row565To8888 relies on.
bool Key565(uint16_t p) { return p == 0x07C0 || p == 0x07E0; }
bool Key1555(uint16_t p) { return p == 0x83C0 || p == 0x83E0; }
bool Key8888(uint32_t p) { return p == 0xFF00F800u || p == 0xFF00FB00u; }

// Built byte by byte, low byte first, so a source row may start at any address.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The driver's limits and format flags; without a driver 2..256 and no format.
struct Limits {
  // Flags answers 0 for a format outside the driver's list and when there is no driver, so such a
  // format simply reads as unsupported.
  int32_t minW = 2, maxW = 256, minH = 2, maxH = 256;
  const int32_t* flags = nullptr;
  int32_t maxFormat = -1;
  int32_t Flags(int32_t format) const { return flags && format >= 0 && format <= maxFormat ? flags[format] : 0; }
};

// Both a missing PELTRO_about and a null answer from it keep the defaults.
Limits DriverLimits() {
  Limits l;
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  if (!info) return l;
  l = {info->minTextureWidth, info->maxTextureWidth, info->minTextureHeight, info->maxTextureHeight,
       info->textureFormats, info->maxTextureFormat};
  return l;
}

// Float sampling: the source row and the running column sum, both in single precision; clamped
// so that a rounding at the last row or column never reads past the picture.
struct Sampler {
  // Picks the nearest source pixel by cutting off the fraction, without blending. Shrinking 256
  // columns to 64 gives a ratio of 4 and reads columns 0, 4, 8 and so on; 5 columns to 2 give 2.5
  // and read 0 and 2.
  const tTextureSource& s;
  float rowRatio, colRatio;
  Sampler(const tTextureSource& src, int dw, int dh)
      : s(src),
        rowRatio(static_cast<float>(src.height) / static_cast<float>(dh)),
        colRatio(static_cast<float>(src.width) / static_cast<float>(dw)) {}
  const uint8_t* Row(int i) const {
    const int r = std::min(static_cast<int>(static_cast<float>(i) * rowRatio), s.height - 1);
    return s.pixels + static_cast<ptrdiff_t>(r) * s.stride;
  }
  int Col(float sum) const { return std::min(static_cast<int>(sum), s.width - 1); }
};

// Runs `pixel(row, column)` over every destination pixel with float sampling.
template <class D, class F>
void Sample(D* d, int dw, int dh, const tTextureSource& s, F pixel) {
  if (dw == s.width && dh == s.height) {  // equal sizes: straight through the pixels
    for (int i = 0; i < dh; ++i) {
      const uint8_t* row = s.pixels + static_cast<ptrdiff_t>(i) * s.stride;
      for (int j = 0; j < dw; ++j) *d++ = pixel(row, j);
    }
    return;
  }
  // Rows multiply their index by the ratio, but columns add the ratio step by step, so rounding
  // errors can build up along a row; the clamp in Col holds the last ones inside the picture.
  const Sampler sm(s, dw, dh);
  for (int i = 0; i < dh; ++i) {
    const uint8_t* row = sm.Row(i);
    float sum = 0.0f;
    for (int j = 0; j < dw; ++j, sum += sm.colRatio) *d++ = pixel(row, sm.Col(sum));
  }
}

// Two pixels share a byte with the left one in the high half: pixel 4 is the high half of byte 2
// and pixel 5 its low half.
uint8_t Nibble(const uint8_t* row, int x) {
  const uint8_t b = row[x >> 1];
  return (x & 1) ? (b & 0x0F) : (b >> 4);
}

const uint8_t* PaletteEntry(int index) { return gTexturePalette[index]; }

}  // namespace

// The 256 colours that 8-bit indices stand for, each stored as blue, green, red, alpha. The table
// is borrowed and nothing here frees it. While it is null, the converters that look colours up
// answer 0 and leave the destination as it was.
uint8_t (*gTexturePalette)[4] = gZeroPalette;
// The least alpha that Texture_Convert8888To4444 gives a pixel outside the key colours; 0 means no
// floor. The two MinAlpha functions set it for the length of one call.
int32_t gTextureAlphaFloor = 0;
uint8_t gTextureIdCounter = 0;
tTextureEffects gTextureFx;

// --- Converters ---

int Texture_Convert4To1555(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  // Copies without scaling: just the area both pictures share is written, and the rest of a larger
  // destination keeps its contents.
  const int w = std::min(s.width, dw);
  for (int i = 0; i < std::min(s.height, dh); ++i) {
    const uint8_t* row = s.pixels + static_cast<ptrdiff_t>(i) * s.stride;
    uint16_t* out = d + static_cast<ptrdiff_t>(i) * dw;
    for (int x = 0; x < w; ++x) {
      const int v = Nibble(row, x);
      // The value becomes a grey of twice its size in each 5-bit channel, with the alpha bit set:
      // 15 gives 30 per channel and the pixel 0xFBDE. Value 0 is the transparent one.
      const int g = 2 * v;
      if (v == 0) t = 1;
      out[x] = v ? static_cast<uint16_t>(0x8000 + (g << 10) + (g << 5) + g) : 0;
    }
  }
  return t;
}

int Texture_Convert4To565(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const int v = Nibble(row, x);
    if (!v) {
      t = 1;
      return 0;
    }
    // Grey again, with green doubled once more for its sixth bit: 15 gives 30, 60, 30. The format
    // has no alpha, so value 0 turns black and just the answer records that it was there.
    return static_cast<uint16_t>((2 * v) << 11 | (4 * v) << 5 | (2 * v));
  });
  return t;
}

// The 4-bit members below keep the source's own size (Texture_Convert gives the destination that
// size for them).
int Texture_Convert4To4444(uint16_t* d, int, int, const tTextureSource& s) {
  for (int i = 0; i < s.height; ++i) {
    const uint8_t* row = s.pixels + static_cast<ptrdiff_t>(i) * s.stride;
    for (int x = 0; x < s.width; ++x) {
      // The value becomes the alpha of a white pixel: 8 gives 0x8FFF. The picture is a mask, so
      // the answer is 1 whatever it holds.
      const int v = Nibble(row, x);
      *d++ = v ? static_cast<uint16_t>((v << 12) + 0xFFF) : 0;
    }
  }
  return 1;
}

int Texture_Convert4To8888(uint32_t* d, int, int, const tTextureSource& s) {
  for (int i = 0; i < s.height; ++i) {
    const uint8_t* row = s.pixels + static_cast<ptrdiff_t>(i) * s.stride;
    for (int x = 0; x < s.width; ++x) {
      // Multiplying by 17 spreads 0 to 15 over 0 to 255, so 8 gives an alpha of 136 and the pixel
      // 0x88FFFFFF.
      const uint32_t v = Nibble(row, x);
      *d++ = v ? ((17u * v) << 24) + 0xFFFFFFu : 0;
    }
  }
  return 1;
}

int Texture_Convert8To8(uint8_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint8_t {
    // Index 255 is the transparent one in 8-bit pictures. Indices are copied unchanged, since the
    // palette is uploaded beside them.
    if (row[x] == 255) t = 1;
    return row[x];
  });
  return t;
}

int Texture_Convert8To1555(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  if (!gTexturePalette) return 0;
  int t = 0;
  // Stepped sampling: the source advances by whole rounded steps, held inside the picture (a
  // destination larger than the source would step past its end).
  const long rowStep = std::lrint(static_cast<float>(s.width) * (static_cast<float>(s.height) / static_cast<float>(dh)));
  const long pixStep = std::lrint(static_cast<float>(s.width) / static_cast<float>(dw));
  const long last = static_cast<long>(s.width) * s.height - 1;
  for (int i = 0; i < dh; ++i) {
    for (int j = 0; j < dw; ++j) {
      // `at` counts pixels as if rows had no padding, then is split into row and column so that
      // the stride's padding is skipped. From 256 x 256 to 64 x 64 the steps are 1024 and 4:
      // destination row 1, column 2 gives 1032, which is source row 4, column 8.
      const long at = std::min(i * rowStep + j * pixStep, last);
      const uint8_t* e = PaletteEntry(s.pixels[(at / s.width) * s.stride + at % s.width]);
      // Here the palette's alpha alone decides, cut at 128; index 255 has no special meaning as it
      // has in the 4-4-4-4 and 8-8-8-8 versions. The colour is kept even where the alpha bit is
      // clear.
      if (e[3] < 128) t = 1;
      *d++ = static_cast<uint16_t>((e[3] >> 7) << 15 | (e[2] >> 3) << 10 | (e[1] >> 3) << 5 | (e[0] >> 3));
    }
  }
  return t;
}

int Texture_Convert8To565(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  if (!gTexturePalette) return 0;
  // The destination has no alpha, so neither index 255 nor the palette's alpha is looked at, and
  // the answer is 0.
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint8_t* e = PaletteEntry(row[x]);
    return static_cast<uint16_t>((e[2] >> 3) << 11 | (e[1] >> 2) << 5 | (e[0] >> 3));
  });
  return 0;
}

int Texture_Convert8To4444(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  if (!gTexturePalette) return 0;
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    if (row[x] == 255) {
      t = 1;
      return 0;
    }
    const uint8_t* e = PaletteEntry(row[x]);
    // Below 240 the top four bits are less than 15, so the stored alpha is no longer full.
    if (e[3] < 240) t = 1;
    return static_cast<uint16_t>((e[3] >> 4) << 12 | (e[2] >> 4) << 8 | (e[1] >> 4) << 4 | (e[0] >> 4));
  });
  return t;
}

int Texture_Convert8To8888(uint32_t* d, int dw, int dh, const tTextureSource& s) {
  if (!gTexturePalette) return 0;
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint32_t {
    if (row[x] == 255) {
      t = 1;
      return 0;
    }
    const uint8_t* e = PaletteEntry(row[x]);
    if (e[3] != 255) t = 1;
    return static_cast<uint32_t>(e[3]) << 24 | e[2] << 16 | e[1] << 8 | e[0];
  });
  return t;
}

int Texture_Convert1555To1555(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    // Pixels are copied as they are, key greens included; here a clear alpha bit is what counts as
    // transparent.
    if (!(p & 0x8000)) t = 1;
    return p;
  });
  return t;
}

int Texture_Convert1555To565(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key1555(p)) {
      t = 1;
      return 0;
    }
    // Red and green move up one place and green's new lowest bit stays 0, so 0xFFFF becomes
    // 0xFFDF. The source's alpha bit is dropped: in this and the next two converters just the key
    // greens turn transparent.
    return static_cast<uint16_t>((p & 0x7FE0) << 1 | (p & 0x1F));
  });
  return t;
}

int Texture_Convert1555To4444(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key1555(p)) {
      t = 1;
      return 0;
    }
    return static_cast<uint16_t>(0xF000 | ((p >> 11) & 0xF) << 8 | ((p >> 6) & 0xF) << 4 | ((p >> 1) & 0xF));
  });
  return t;
}

int Texture_Convert1555To8888(uint32_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint32_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key1555(p)) {
      t = 1;
      return 0;
    }
    // Each 5-bit channel lands in the top of its byte with the low three bits 0, so a full 31
    // becomes 248, not 255.
    return 0xFF000000u | ((p >> 10) & 0x1Fu) << 19 | ((p >> 5) & 0x1Fu) << 11 | (p & 0x1Fu) << 3;
  });
  return t;
}

int Texture_Convert565To1555(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key565(p)) {
      t = 1;
      return 0;
    }
    // Green loses its lowest bit to fit five, and the alpha bit is set on everything but the key
    // colours.
    return static_cast<uint16_t>(0x8000 | (p >> 11) << 10 | ((p >> 6) & 0x1F) << 5 | (p & 0x1F));
  });
  return t;
}

int Texture_Convert565To565(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  // Key greens are copied as plain green and the answer stays 0, so the texture is treated as
  // opaque.
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t { return Get16(row + 2 * x); });
  return 0;
}

int Texture_Convert565To4444(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key565(p)) {
      t = 1;
      return 0;
    }
    return static_cast<uint16_t>(0xF000 | ((p >> 11) >> 1) << 8 | (((p >> 5) & 0x3F) >> 2) << 4 | ((p & 0x1F) >> 1));
  });
  return t;
}

namespace {

// 565 to 8888 per pixel: red's 5 bits to 19-23 with its low bit again at 16, green's top 5 bits
// to 11-15, blue's to 3-7; the key colours give 0.
uint32_t Pixel565To8888(uint16_t p) {
  // The green mask reaches up to bit 16, which is where red's low bit shows up: 0x0800 gives
  // 0xFF090000. Row565To8888 uses the same masks, and the two must change together, or scaled and
  // unscaled pictures would differ in colour.
  if (Key565(p)) return 0;
  return 0xFF000000u | (uint32_t{p} << 8 & 0xF80000u) | (uint32_t{p} << 5 & 0x1F800u) | (uint32_t{p} << 3 & 0xF8u);
}

// One row of `n` pixels at equal size, eight at a time; true when a key colour was met.
bool Row565To8888(uint32_t* d, const uint8_t* row, int n) {
  // Clearing bit 5 folds both key greens into 0x07C0, so one comparison finds either.
  const __m128i keyBits = _mm_set1_epi16(static_cast<short>(~0x0020)), key = _mm_set1_epi16(0x07C0);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
  const __m128i red = _mm_set1_epi32(0xF80000), green = _mm_set1_epi32(0x1F800), blue = _mm_set1_epi32(0xF8);
  __m128i keyed = zero;
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
    const __m128i k = _mm_cmpeq_epi16(_mm_and_si128(p, keyBits), key);  // 0x07C0 or 0x07E0
    keyed = _mm_or_si128(keyed, k);
    // Eight 16-bit pixels widen to two groups of four 32-bit ones. The key mask is paired with
    // itself to widen the same way, and the final and-not clears keyed pixels completely, alpha
    // included.
    for (int half = 0; half < 2; ++half) {
      const __m128i w = half ? _mm_unpackhi_epi16(p, zero) : _mm_unpacklo_epi16(p, zero);
      const __m128i kw = half ? _mm_unpackhi_epi16(k, k) : _mm_unpacklo_epi16(k, k);
      __m128i v = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(w, 8), red), _mm_and_si128(_mm_slli_epi32(w, 5), green));
      v = _mm_or_si128(_mm_or_si128(v, _mm_and_si128(_mm_slli_epi32(w, 3), blue)), alpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4 * half), _mm_andnot_si128(kw, v));
    }
  }
  bool any = _mm_movemask_epi8(keyed) != 0;
  // The last pixels that do not fill a block of eight go one by one: a row of 20 takes two blocks
  // and four single pixels.
  for (; x < n; ++x) {
    const uint16_t p = Get16(row + 2 * x);
    any |= Key565(p);
    d[x] = Pixel565To8888(p);
  }
  return any;
}

}  // namespace

int Texture_Convert565To8888(uint32_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  if (dw == s.width && dh == s.height) {  // the common case, in blocks (the same pixels)
    for (int i = 0; i < dh; ++i)
      if (Row565To8888(d + static_cast<ptrdiff_t>(i) * dw, s.pixels + static_cast<ptrdiff_t>(i) * s.stride, dw)) t = 1;
    return t;
  }
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint32_t {
    const uint16_t p = Get16(row + 2 * x);
    if (Key565(p)) t = 1;
    return Pixel565To8888(p);
  });
  return t;
}

int Texture_Convert8888To1555(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint32_t p = Get32(row + 4 * x);
    // One alpha bit has to stand for 256 levels: below 128 the pixel becomes fully transparent and
    // loses its colour, from 128 up it is opaque.
    if (Key8888(p) || (p >> 24) < 128) {
      t = 1;
      return 0;
    }
    return static_cast<uint16_t>(0x8000 | ((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 3) & 0x1F));
  });
  return t;
}

int Texture_Convert8888To565(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint32_t p = Get32(row + 4 * x);
    if (Key8888(p)) {
      t = 1;
      return 0;
    }
    const uint32_t a = p >> 24;
    // The format holds no alpha, so the colour is scaled by it and fades towards black. Each
    // product is at most 65025, which the shifts bring down to 31 or 63; red 255 at alpha 128
    // gives 32640 and so 15.
    const uint32_t r = ((p >> 16) & 0xFF) * a, g = ((p >> 8) & 0xFF) * a, b = (p & 0xFF) * a;
    return static_cast<uint16_t>((r >> 11) << 11 | (g >> 10) << 5 | (b >> 11));
  });
  return t;
}

int Texture_Convert8888To4444(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  // The floor is brought down to a four-bit level: 16 becomes 1. Key colours return before it is
  // applied and stay at alpha 0.
  const uint32_t floor = gTextureAlphaFloor ? static_cast<uint32_t>(gTextureAlphaFloor & ~0xF) >> 4 : 0;
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint32_t p = Get32(row + 4 * x);
    if (Key8888(p)) {
      t = 1;
      return 0;
    }
    const uint32_t a = std::max(p >> 28, floor & 0xF);
    if (a != 15) t = 1;
    return static_cast<uint16_t>(a << 12 | ((p >> 20) & 0xF) << 8 | ((p >> 12) & 0xF) << 4 | ((p >> 4) & 0xF));
  });
  return t;
}

int Texture_Convert8888To8888(uint32_t* d, int dw, int dh, const tTextureSource& s) {
  if (dw == s.width && dh == s.height) {
    for (int i = 0; i < dh; ++i)
      std::memcpy(d + static_cast<ptrdiff_t>(i) * dw, s.pixels + static_cast<ptrdiff_t>(i) * s.stride, 4u * dw);
    // Answers 1 without looking at the pixels, so such a texture is treated as transparent even if
    // each alpha is 255. Key greens are copied as they are.
    return 1;
  }
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint32_t { return Get32(row + 4 * x); });
  return 1;
}

int Texture_Convert4444To4444(uint16_t* d, int dw, int dh, const tTextureSource& s) {
  int t = 0;
  if (dw == s.width && dh == s.height) {
    for (int i = 0; i < dh; ++i, d += dw) {
      std::memcpy(d, s.pixels + static_cast<ptrdiff_t>(i) * s.stride, 2u * dw);
      // Below 0x1000 the alpha nibble is 0; a partly transparent pixel does not set the answer.
      // The test stops at the first hit, while the rows go on being copied.
      for (int j = 0; j < dw && !t; ++j) t = d[j] < 0x1000;
    }
    return t;
  }
  Sample(d, dw, dh, s, [&](const uint8_t* row, int x) -> uint16_t {
    const uint16_t p = Get16(row + 2 * x);
    if (p < 0x1000) t = 1;
    return p;
  });
  return t;
}

// --- Conversion ---

int32_t Texture_SquareSide(int32_t sourceWidth, int32_t size) {
  // Halves the requested side until it is no wider than the source, but never goes below the
  // driver's least side. With limits 2 to 256, a source 100 wide asked for at 256 goes 256, 128,
  // 64. Height plays no part, and a source 1 wide gives 2.
  const Limits l = DriverLimits();
  const int32_t low = std::max(l.minW, l.minH);
  int32_t s = std::min({l.maxW, l.maxH, size});
  while (s > sourceWidth && s >= low) s >>= 1;
  return s >= low ? s : low;
}

int32_t Texture_TransparencyClass(uint8_t* shape) {
  const tShapeView v{shape};
  const int w = v.width(), h = v.height(), stride = SHAPE_rowbytesof(v.code(), w);
  // Partial alpha outranks full transparency, so a pixel of alpha 0 is just remembered while the
  // scan goes on, and the first partial one ends it. The 4-bit, 1-5-5-5 and 5-6-5 cases have no
  // partial alpha to look for, so their first transparent pixel settles the class.
  bool zero = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = v.pixels() + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      int alpha = 255;
      switch (ClassOf(v.type())) {
        case k4Bit:
          if (Nibble(row, x) == 0) return kTransKeyed;
          continue;
        case k8Bit:
          // Without a palette the alphas are unknown, so the widest class is assumed.
          if (!gTexturePalette) return kTransAlpha;
          alpha = row[x] == 255 ? 0 : gTexturePalette[row[x]][3];
          break;
        case k1555:
          if (!(Get16(row + 2 * x) & 0x8000)) return kTransKeyed;
          continue;
        case k565:
          if (Key565(Get16(row + 2 * x))) return kTransKeyed;
          continue;
        case k8888: alpha = row[4 * x + 3]; break;
        case k4444: alpha = (Get16(row + 2 * x) >> 12) * 17; break;
        default: return kTransOpaque;
      }
      if (alpha > 0 && alpha < 255) return kTransAlpha;
      if (alpha == 0) zero = true;
    }
  }
  return zero ? kTransKeyed : kTransOpaque;
}

int32_t Texture_ChooseFormat(int32_t type, int32_t cls, int32_t format) {
  const Limits l = DriverLimits();
  // A request is kept if it is 3, 4, 6 or 7, the driver supports it, and its flag 0x4 does not
  // rule it out for a picture with transparency. Otherwise it falls to 0 and the choice below is
  // made from the source.
  if (format != 0 && format != 3 && format != 4 && format != 6 && format != 7) format = 0;
  if (format && l.Flags(format) == 0) format = 0;
  if (format && (l.Flags(format) & 0x4) && cls != kTransOpaque) format = 0;
  if (format) return format;
  const Class c = ClassOf(type);
  if (c == k8Bit && (l.Flags(2) & 0x1)) return 2;
  // A 4-4-4-4 source has a converter to format 7 alone, so the driver's flags are not asked.
  if (c == k4444) return 7;
  auto usableForAlpha = [&](int32_t f) { return l.Flags(f) != 0 && !(l.Flags(f) & 0x4); };
  auto alphaChoice = [&]() -> int32_t { return usableForAlpha(7) ? 7 : usableForAlpha(6) ? 6 : 0; };
  // Opaque pictures take the first of 4, 11, 3 and 7 whose flag 0x1 is set. Keyed ones prefer 3,
  // where one alpha bit is enough, then 7, then 6; partial alpha goes straight to 7 or 6.
  int32_t chosen = 0;
  if (cls == kTransOpaque) {
    for (int32_t f : {4, 11, 3, 7})
      if (l.Flags(f) & 0x1) {
        chosen = f;
        break;
      }
  } else if (cls == kTransKeyed) {
    chosen = usableForAlpha(3) ? 3 : alphaChoice();
  } else {
    chosen = alphaChoice();
  }
  // Nothing suitable was found, so any supported format is taken, even one that loses the
  // transparency. The answer stays 0 when the driver has none of the five, and then no texture is
  // made.
  if (!chosen)
    for (int32_t f : {4, 11, 3, 7, 6})
      if (l.Flags(f)) {
        chosen = f;
        break;
      }
  return chosen;
}

namespace {

// The destination's size: the 4-bit members other than 5-6-5 do not scale, so they keep the
// source's own size whatever was asked.
void DestinationSize(uint8_t* source, int32_t size, int32_t format, int32_t* dw, int32_t* dh) {
  const tShapeView v{source};
  if (size == 0 || (ClassOf(v.type()) == k4Bit && format != 4)) {
    *dw = v.width();
    *dh = v.height();
    return;
  }
  *dw = *dh = Texture_SquareSide(v.width(), size);
}

}  // namespace

int32_t Texture_ConvertBytes(uint8_t* source, int32_t size) {
  // Room for the 16-byte header and four bytes a pixel, the widest format, for the larger of the
  // source's own size and the square. A 64 x 32 source asked for at 128 gets side 64: 4096 pixels
  // beat 2048, giving 16400 bytes. Negative dimensions count as 0.
  const tShapeView v{source};
  const int64_t own = static_cast<int64_t>(std::max(v.width(), 0)) * std::max(v.height(), 0);
  const int64_t side = size ? Texture_SquareSide(v.width(), size) : 0;
  return static_cast<int32_t>(16 + 4 * std::max(own, side * side));
}

void Texture_Convert(uint8_t* destination, uint8_t* source, int32_t* transparency, int32_t size, int32_t* format) {
  // The destination needs at least Texture_ConvertBytes bytes. The steps depend on each other: the
  // class decides the format, and the format decides the size, since 4-bit pictures scale for
  // format 4 alone. If unpacking fails, nothing is written and `format` keeps the caller's value.
  uint8_t* unpacked = Texture_ResolveShape(source);
  if (!unpacked) return;
  uint8_t* src = unpacked;
  const tShapeView v{src};
  const int32_t cls = Texture_TransparencyClass(src);
  *format = Texture_ChooseFormat(v.type(), cls, *format);
  int32_t dw = 0, dh = 0;
  DestinationSize(src, size, *format, &dw, &dh);
  SHAPE_setheader(destination, destination[0], dw, dh);
  const tTextureSource s{v.pixels(), v.width(), v.height(), SHAPE_rowbytesof(v.code(), v.width())};
  auto* d16 = reinterpret_cast<uint16_t*>(destination + 16);
  auto* d32 = reinterpret_cast<uint32_t*>(destination + 16);
  int t = 0;
  const int32_t f = *format;
  // A pair of source and format without a converter leaves the pixels as the caller prepared them
  // and answers 0. Pixels start 16 bytes in, after the header.
  if (dw > 0 && dh > 0 && s.width > 0 && s.height > 0) switch (ClassOf(v.type())) {
      case k4Bit:
        t = f == 3 || f == 11 ? Texture_Convert4To1555(d16, dw, dh, s)
            : f == 4         ? Texture_Convert4To565(d16, dw, dh, s)
            : f == 7         ? Texture_Convert4To4444(d16, dw, dh, s)
            : f == 6         ? Texture_Convert4To8888(d32, dw, dh, s)
                             : 0;
        break;
      case k8Bit:
        t = f == 2             ? Texture_Convert8To8(destination + 16, dw, dh, s)
            : f == 3 || f == 11 ? Texture_Convert8To1555(d16, dw, dh, s)
            : f == 4            ? Texture_Convert8To565(d16, dw, dh, s)
            : f == 7            ? Texture_Convert8To4444(d16, dw, dh, s)
            : f == 6            ? Texture_Convert8To8888(d32, dw, dh, s)
                                : 0;
        break;
      case k1555:
        t = f == 3 || f == 11 ? Texture_Convert1555To1555(d16, dw, dh, s)
            : f == 4         ? Texture_Convert1555To565(d16, dw, dh, s)
            : f == 7         ? Texture_Convert1555To4444(d16, dw, dh, s)
            : f == 6         ? Texture_Convert1555To8888(d32, dw, dh, s)
                             : 0;
        break;
      case k565:
        t = f == 3 || f == 11 ? Texture_Convert565To1555(d16, dw, dh, s)
            : f == 4         ? Texture_Convert565To565(d16, dw, dh, s)
            : f == 7         ? Texture_Convert565To4444(d16, dw, dh, s)
            : f == 6         ? Texture_Convert565To8888(d32, dw, dh, s)
                             : 0;
        break;
      case k8888:
        t = f == 3 || f == 11 ? Texture_Convert8888To1555(d16, dw, dh, s)
            : f == 4         ? Texture_Convert8888To565(d16, dw, dh, s)
            : f == 7         ? Texture_Convert8888To4444(d16, dw, dh, s)
            : f == 6         ? Texture_Convert8888To8888(d32, dw, dh, s)
                             : 0;
        break;
      case k4444: t = f == 7 ? Texture_Convert4444To4444(d16, dw, dh, s) : 0; break;
      default: break;
    }
  if (transparency) *transparency = t;
  // Texture_ResolveShape hands back the source itself when it was not packed, and that still
  // belongs to the caller.
  if (unpacked != source) MEM_free(unpacked);
}

// --- Creation ---

tDtexTexture* Texture_CreateFromShapeData(uint8_t* shape, int32_t* transparency, Texture_tTexture*, int32_t size,
                                          int32_t* format, int32_t* spare, tDtexTexture* reuse) {
  if (spare) *spare = 0;
  int32_t t = 0;
  if (!transparency) transparency = &t;
  *transparency = 0;
  if (size) {
    const Limits l = DriverLimits();
    // The driver's lower limit may exceed its upper one, so the upper bound is raised to at least
    // the lower: std::clamp needs its bounds in order.
    size = std::clamp(size, std::max(l.minW, l.minH), std::max(std::max(l.minW, l.minH), std::min(l.maxW, l.maxH)));
  }
  // Sized from what the converter writes (never less than the source's own pixels), and zeroed
  // so that a source it cannot read uploads black rather than old memory.
  const int32_t bytes = Texture_ConvertBytes(shape, size);
  auto* temp = static_cast<uint8_t*>(MEM_alloc("", bytes, 0));
  if (!temp) return nullptr;
  std::memset(temp, 0, static_cast<size_t>(bytes));
  Texture_Convert(temp, shape, transparency, size, format);
  const tShapeView d{temp};
  // With `reuse` the pixels go into that texture and none is allocated. If no format could be
  // chosen, nothing is uploaded and `reuse` itself, or null, is answered.
  tDtexTexture* texture = reuse;
  if (*format == kTexFormatPalette) {
    if (!texture) texture = Draw_AllocTexture(d.width(), d.height(), 2, 4, 0);
    if (texture) Draw_UpdateTexture(texture, d.pixels(), gTexturePalette);
  } else if (*format) {
    if (!texture) texture = Draw_AllocTexture(d.width(), d.height(), *format, 0, 0);
    if (texture) Draw_UpdateTexture(texture, d.pixels(), nullptr);
  }
  MEM_free(temp);
  return texture;
}

namespace {

// A type-123 shape as a 1-5-5-5 one: each index through the shape's own 16-bit colour table.
uint8_t* ExpandClut(uint8_t* shape, uint8_t* clutOwner) {
  const tShapeView v{shape};
  const int w = v.width(), h = v.height();
  // The table is looked up through the original shape, because an unpacked copy may have had its
  // attachment offset cleared by Texture_ResolveShape.
  const uint8_t* clut = SHAPE_clut(clutOwner);
  const int count = clut ? std::min(SHAPE_clutcount(clut), 256) : 0;
  auto* out = static_cast<uint8_t*>(MEM_alloc("", 16 + 2 * w * h, 0));
  if (!out) return nullptr;
  // The header is copied for its size, then the code is changed to 126 so that the result is read
  // as 1-5-5-5.
  std::memcpy(out, shape, 16);
  out[0] = 126;
  const int stride = SHAPE_rowbytesof(v.code(), w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int index = v.pixels()[static_cast<ptrdiff_t>(y) * stride + x];
      // An index past the end of the table gives 0, a transparent pixel in 1-5-5-5.
      const uint16_t p = index < count ? Get16(clut + 16 + 2 * index) : 0;
      out[16 + 2 * (y * w + x)] = static_cast<uint8_t>(p);
      out[17 + 2 * (y * w + x)] = static_cast<uint8_t>(p >> 8);
    }
  return out;
}

}  // namespace

// With a null `shapeFile`, `name` is not a string but the shape itself. The answer is 0 on each
// path, so success shows in record->texture; the early returns leave the record as it was, which
// is why callers start with an empty one.
int Texture_CreateFromShape(uint8_t* shapeFile, const char* name, int32_t size, Texture_tTexture* record,
                            int32_t format, tDtexTexture* reuse) {
  uint8_t* shape = shapeFile ? SHAPE_locate(shapeFile, name) : reinterpret_cast<uint8_t*>(const_cast<char*>(name));
  if (!shape || !record) return 0;
  uint8_t* unpacked = Texture_ResolveShape(shape);
  if (!unpacked) return 0;
  // Done on the unpacked copy alone, so the bytes of the caller's shape file stay unchanged.
  if (unpacked != shape) unpacked[0] &= 0x7F;
  const tShapeView v{unpacked};
  record->width = static_cast<int16_t>(v.width());
  record->height = static_cast<int16_t>(v.height());
  record->flags = 0;
  int32_t transparency = 0, spare = 0;
  if (v.type() == 123) {
    uint8_t* temp = ExpandClut(unpacked, shape);
    record->texture =
        temp ? Texture_CreateFromShapeData(temp, &transparency, record, size, &format, &spare, reuse) : nullptr;
    MEM_free(temp);
  } else {
    record->texture = Texture_CreateFromShapeData(unpacked, &transparency, record, size, &format, &spare, reuse);
  }
  // Read from the original, since the copy may no longer lead to its attachments. An additive mark
  // replaces whatever the pixels said about transparency.
  const char* comment = SHAPE_comment(shape);
  if (comment && std::strstr(comment, "<additive>")) {
    record->flags = kTextureAdditive | kTextureTransparent;
    record->id = 255;
  } else if (transparency) {
    record->flags |= kTextureTransparent;
    record->id = 255;
  } else {
    // Opaque textures take running ids, while additive and transparent ones share 255 and use up
    // no number.
    record->id = gTextureIdCounter++;
  }
  if (unpacked != shape) MEM_free(unpacked);
  return 0;
}

int Texture_CreateFromShapeMinAlpha(uint8_t* shapeFile, const char* name, int32_t size, Texture_tTexture* record,
                                    int32_t format, tDtexTexture* reuse) {
  // The floor is global, so it is put back to 0 right after the call; left set, it would raise the
  // alphas of later 4-4-4-4 conversions as well.
  gTextureAlphaFloor = 16;
  const int answer = Texture_CreateFromShape(shapeFile, name, size, record, format, reuse);
  gTextureAlphaFloor = 0;
  return answer;
}

int32_t Texture_CreateFromPicture(tDtexTexture** texture, uint8_t* shape, int32_t size, int32_t format,
                                  int32_t creationFlags) {
  *texture = nullptr;
  if (!shape) return 0;
  int32_t t = 0;
  const int32_t bytes = Texture_ConvertBytes(shape, size);
  auto* temp = static_cast<uint8_t*>(MEM_alloc("", bytes, 0));
  if (!temp) return 0;
  std::memset(temp, 0, static_cast<size_t>(bytes));
  Texture_Convert(temp, shape, &t, size, &format);
  const tShapeView d{temp};
  // Format 0 means there was nothing to upload. The format is answered even when the allocation
  // fails, so the caller has to test the texture pointer as well.
  if (format) {
    *texture = Draw_AllocTexture(d.width(), d.height(), format, 0, creationFlags << 16);
    if (*texture) Draw_UpdateTexture(*texture, d.pixels(), nullptr);
  }
  MEM_free(temp);
  return format;
}

int32_t Texture_CreateFromPictureMinAlpha(tDtexTexture** texture, uint8_t* shape, int32_t size, int32_t format,
                                          int32_t creationFlags) {
  gTextureAlphaFloor = 16;
  const int32_t answer = Texture_CreateFromPicture(texture, shape, size, format, creationFlags);
  gTextureAlphaFloor = 0;
  return answer;
}

// --- The effects ---

int Texture_LoadEffects() {
  // Ids start again from 0 at each effects load. The answer is 1 when the load was aborted.
  gTextureIdCounter = 0;
  Krv_CheckLoadAbort();
  Texture_LoadEffectShapes();
  Krv_CheckLoadAbort();
  return Krv_LoadAborted() ? 1 : 0;
}

void Texture_LoadEffectShapes() {
  // Every record starts empty, so that one whose shape is missing holds no texture freed at the
  // last release.
  gTextureFx = tTextureEffects{};
  const std::string path = std::string(Paths_GetPath(3)) + "sfx" + ".fsh";
  uint8_t* file = SHAPE_loadfilequiet(path.c_str(), 0);
  if (!file) {
    // Without the file there is nothing to make; the effects draw without their textures.
    KrvPc_LogLine(("The effects shapes " + path + " could not be loaded.").c_str());
    Spray_LoadTextures(nullptr);
    return;
  }
  tTextureEffects& fx = gTextureFx;
  auto make = [&](const char* name, int32_t size, Texture_tTexture* record, int32_t format) {
    Texture_CreateFromShape(file, name, size, record, format, nullptr);
  };
  Loading_Refresh(0.2f);
  char name[8];
  for (int i = 0; i < 10; ++i) {
    Krv_CheckLoadAbort();
    std::snprintf(name, sizeof name, "lin%d", i);
    make(name, 32, &fx.lines[i], 0);
    // Set whatever the pixels gave, so the lines are treated as transparent even when the
    // converter met no transparent one.
    fx.lines[i].flags |= kTextureTransparent;
  }
  // State 13 is 0 just while the next shape is made and goes back to 1 straight after, as it does
  // around the carLight shapes below. A shape added between the two calls is made under the
  // changed state.
  Draw_SetRenderState(13, 0);
  make("shad", 64, &fx.shadow, 7);
  Draw_SetRenderState(13, 1);
  static const char* const kSkid[6] = {"skd0", "skd1", "skdg", "skdw", "skdm", "skdd"};
  for (int i = 0; i < 6; ++i) make(kSkid[i], 32, &fx.skid[i], 7);
  make("odot", 64, &fx.dots[0], 7);
  make("udot", 64, &fx.dots[1], 7);
  make("mirr", 128, &fx.mirror, 7);
  make("ctd0", 64, &fx.countdown[0], 7);
  make("ctd1", 32, &fx.countdown[1], 7);
  make("xmas", 64, &fx.xmas, 7);
  Loading_Refresh(0.4f);
  Krv_CheckLoadAbort();
  make("hlw0", 64, &fx.halo[0], 7);
  make("hlw1", 64, &fx.halo[1], 7);
  make("hlw2", 64, &fx.halo[2], 7);
  make("glw1", 32, &fx.cone, 7);
  Draw_SetRenderState(13, 0);
  make("glw2", 128, &fx.carLight[0], 7);
  make("glw5", 64, &fx.carLight[1], 7);
  make("glw6", 128, &fx.glw6, 3);
  Draw_SetRenderState(13, 1);
  make("glw3", 32, &fx.glow, 7);
  make("glw4", 64, &fx.pool, 7);
  make("glw7", 64, &fx.sunFlare, 7);
  make("cdsh", 32, &fx.cockpit[0], 7);
  make("tchr", 32, &fx.cockpit[1], 7);
  make("ezon", 32, &fx.zones[0], 0);
  make("rzon", 32, &fx.zones[1], 0);
  Loading_Refresh(0.6f);
  // The sprays take their shapes from the same file, so this has to come before the file is freed.
  Spray_LoadTextures(file);
  Loading_Refresh(0.8f);
  static const char* const kCursors[5] = {"mous", "c080", "c090", "c100", "c110"};
  for (int i = 0; i < 5; ++i) make(kCursors[i], 32, &fx.cursors[i], 0);
  Texture_tTexture temp{};
  make("shat", 64, &temp, 7);
  Mrc_SetEffectTexture1(temp.texture);
  // Emptied because a missing shape leaves the record untouched: without this the second call
  // would be handed the first texture.
  temp = {};
  make("g128", 128, &temp, 7);
  Mrc_SetEffectTexture2(temp.texture);
  make("GHST", 8, &fx.ghost, 3);
  make("lmph", 64, &fx.lampHousing, 7);
  make("lmpl", 64, &fx.lamp, 7);
  make("lmpg", 64, &fx.lampGlow, 7);
  // The shapes are read in place from this block, so it is freed after the last one is made.
  MEM_free(file);
  // Done last, because Texture_CreateFromShape sets a record's flags afresh.
  for (Texture_tTexture* r : {&fx.halo[0], &fx.halo[1], &fx.halo[2], &fx.glow, &fx.pool}) r->flags |= kTextureGlow;
}

// --- Shape services ---

uint8_t* Texture_ResolveShape(uint8_t* shape) {
  // Answers the shape itself when it is not packed, else a new copy. The caller frees the result
  // with MEM_free if it differs from what was passed in.
  if (!shape || !tShapeView{shape}.packed()) return shape;
  uint8_t* copy = SHAPE_unpack(shape);
  if (!copy || copy == shape) return copy;
  // The copy keeps the attachment offset only when it still leads to the same attachment.
  const uint32_t next = tShapeView{shape}.next();
  if (!next || copy + next != shape + next) tShapeView{copy}.setNext(0);
  return copy;
}

// The result is the caller's to free with MEM_free, as Texture_SaveShapeAsBmp does; null when the
// conversion fails.
uint8_t* Texture_ShapeToType(uint8_t* shape, int32_t type) {
  uint8_t* out = SHAPE_convertto(shape, type);
  if (out) {
    tShapeView v{out};
    v.setPosition(v.position() & ~0x2000u);
  }
  return out;
}

void Texture_ResizeSquare(uint8_t** shape, int32_t size) {
  // Replaces the caller's pointer and frees the old shape, so the shape must be a block of its own
  // from the MEM allocator, not one inside a shape file. Other depths, a size of 0 or less and a
  // failed allocation leave it as it was.
  if (!shape || !*shape || size <= 0) return;
  const tShapeView v{*shape};
  const int bpp = SHAPE_bpp(*shape);
  if ((bpp != 15 && bpp != 16 && bpp != 32) || (v.width() == size && v.height() == size)) return;
  // Depth 15 is allocated as 16, since both take two bytes a pixel; the next lines put the
  // source's own code back so that the pixels are still read as what they are.
  uint8_t* out = SHAPE_alloc(size, size, bpp == 15 ? 16 : bpp, 0);
  if (!out) return;
  out[0] = static_cast<uint8_t>(v.code());
  const int bytes = bpp == 32 ? 4 : 2;
  const int srcStride = SHAPE_rowbytes(*shape);
  const float step = static_cast<float>(v.width()) / static_cast<float>(size);
  for (int i = 0; i < size; ++i) {
    // Nearest row, clamped to the last: from 100 rows to 64, row 63 reads source row 98.
    const int r = std::min(static_cast<int>(static_cast<float>(i) * static_cast<float>(v.height()) /
                                            static_cast<float>(size)),
                           v.height() - 1);
    float x = 0.0f;
    for (int j = 0; j < size; ++j, x += step)
      std::memcpy(out + 16 + (i * size + j) * bytes,
                  v.pixels() + static_cast<ptrdiff_t>(r) * srcStride + std::min(static_cast<int>(x), v.width() - 1) * bytes,
                  bytes);
  }
  MEM_free(*shape);
  *shape = out;
}

int Texture_SaveShapeAsBmp(uint8_t* shape, const char* path) {
  if (!shape || !path) return 0;
  uint8_t* argb = Texture_ShapeToType(shape, SHAPE_typeforbpp(32));
  if (!argb) return 0;
  const tShapeView v{argb};
  int written = 0;
  if (v.width() > 0 && v.height() > 0) {
    auto info = std::make_unique<IMAGEINFO>();
    std::memset(info.get(), 0, sizeof(IMAGEINFO));
    info->format = 0x53485049;
    info->size = kImageInfoSize;
    info->version = 326;
    info->image = 0;
    info->width = v.width();
    info->height = v.height();
    info->bits = 32;
    info->depth = 24;
    info->redBits = info->greenBits = info->blueBits = 8;
    if (STREAM* stream = STREAM_openwrite(path)) {
      BMPWRITER* writer = nullptr;
      if (BMP_openwrite(&writer, stream)) {
        written = BMP_write(writer, info.get(), v.pixels(), SHAPE_rowbytes(argb)) != 0;
        // The close stands left of the && so that it runs even after a failed write. The answer is
        // 1 just when the write and both closes succeed.
        written = BMP_closewrite(writer) && written;
      }
      written = STREAM_close(stream) && written;
    }
  }
  MEM_free(argb);
  return written;
}

// The largest power of two, at most 256, that fits the smaller number: 100 and 70 give 64, and 300
// and 400 give 256. Anything below 2, 0 and negatives included, gives 1.
int32_t Texture_PowerOfTwoBelow(int32_t a, int32_t b) {
  const int32_t m = std::min(a, b);
  if (m >= 256) return 256;
  if (m >= 128) return 128;
  if (m >= 64) return 64;
  if (m >= 32) return 32;
  if (m > 15) return 16;
  if (m > 7) return 8;
  if (m >= 4) return 4;
  if (m == 2 || m == 3) return 2;
  return 1;
}

void Texture_SetClearColour() { Draw_SetClearColourFromSky(gHrzSkyColour); }

// --- Paint ---

void Texture_BuildTintTable(uint8_t table[256], const Texture_tTint* tint) {
  // Each input is shifted by a, multiplied by k, shifted by b and held between 0 and `top`.
  // Contrast 128 gives k = 1, 64 gives 2 and 192 gives 0.5, so a lower number is steeper. With
  // contrast 64, input offset 100 and output offset 128, a is -56 and b is 0, so input 100 becomes
  // 44 * 2 = 88.
  const int contrast = tint->contrast;
  const float k = contrast < 128 ? 256.0f / static_cast<float>(256 - 2 * (128 - contrast))
                                 : static_cast<float>(256 + 2 * (128 - contrast)) / 256.0f;
  const int a = 2 * (tint->inputOffset - 128);
  const int b = 2 * (tint->outputOffset - 128);
  // The ceiling moves with the output offset, then is held to a byte.
  const int top = std::clamp(tint->top + b, 0, 255);
  for (int i = 0; i < 256; ++i) {
    // Contrast 0 makes k infinite, a hard step at the input offset: the value is clamped before it
    // is rounded (rounding an infinity gives no number), and the step's own input keeps b.
    const float v = (i + a == 0 ? 0.0f : static_cast<float>(i + a) * k) + static_cast<float>(b);
    table[i] = static_cast<uint8_t>(v <= 0.0f ? 0 : v >= static_cast<float>(top) ? top : std::lrint(v));
  }
}

uint32_t Texture_HsvToRgb(int32_t h, int32_t s, int32_t v) {
  // Each part is clamped first, so a value over 255 cannot spill into its neighbour when shifted
  // into place.
  auto byte = [](int32_t x) { return static_cast<uint32_t>(std::clamp(x, 0, 255)); };
  return MathKrv_HsvToRgb(0xFF000000u | byte(h) << 16 | byte(s) << 8 | byte(v));
}

namespace {
// Remembers the table of the last tint, so a run of pixels with one tint builds it once. Hue and
// saturation do not enter the table and are not compared.
struct {
  Texture_tTint tint{};
  bool stale = true;
  uint8_t table[256] = {};
} gTintCache;
}  // namespace

uint32_t Texture_TintColour(int32_t value, const Texture_tTint* tint) {
  auto& c = gTintCache;
  // The top value caps the table too: a tint differing only in it must not take the last one's.
  if (c.stale || c.tint.contrast != tint->contrast || c.tint.inputOffset != tint->inputOffset ||
      c.tint.outputOffset != tint->outputOffset || c.tint.top != tint->top) {
    Texture_BuildTintTable(c.table, tint);
    c.tint = *tint;
    c.stale = false;
  }
  return Texture_HsvToRgb(tint->hue, tint->saturation, c.table[value & 0xFF]);
}

void Texture_TintPicture(uint8_t* shape, const Texture_tTint tints[8]) {
  // The alpha byte is not opacity here but a mark choosing the tint: 20 takes tints[0], 200 takes
  // tints[7]. It must match exactly, and pixels with another alpha are left alone.
  if (!shape || SHAPE_bpp(shape) != 32) return;
  static const uint8_t kMarks[8] = {20, 40, 80, 100, 120, 160, 180, 200};
  const tShapeView v{shape};
  const int stride = SHAPE_rowbytes(shape);
  for (int y = 0; y < v.height(); ++y) {
    uint8_t* p = v.pixels() + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < v.width(); ++x, p += 4) {
      const uint8_t* mark = std::find(kMarks, kMarks + 8, p[3]);
      if (mark == kMarks + 8) continue;
      // The first byte of the pixel serves as the brightness. Full alpha is written back, and
      // since 255 is no mark, a second pass would leave these pixels unchanged.
      const uint32_t c = Texture_TintColour(p[0], &tints[mark - kMarks]) | 0xFF000000u;
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(c >> (8 * i));
    }
  }
}

tDtexTexture* Texture_CreateFromFileShape(uint8_t* shapeFile, int32_t index) {
  return Texture_CreateFromFileShapeAs(shapeFile, index, 0, 0);
}

tDtexTexture* Texture_CreateFromFileShapeAs(uint8_t* shapeFile, int32_t index, int32_t size, int32_t format) {
  uint8_t* shape = SHAPE_at(shapeFile, index);
  if (!shape) return nullptr;
  // A throwaway record: the flags and id that Texture_CreateFromShape would set are not worked out
  // here, and the transparency answer is dropped.
  Texture_tTexture record{};
  int32_t transparency = 0, spare = 0;
  return Texture_CreateFromShapeData(shape, &transparency, &record, size, &format, &spare, nullptr);
}
