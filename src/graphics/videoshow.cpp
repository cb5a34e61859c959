// Showing decoded movie frames (see video.h): into the current 2D window as 15-, 16- or 32-bit
// pixels, and packed for a YUY2 overlay.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <vector>

#include "graphics/video.h"
#include "graphics/videocodes.h"
#include "graphics/window2d.h"

namespace {

enum Format { kNoFormat = 0, k15Bit, k16Bit, k32Bit };

// Above this many screen pixels the current window is let go between the two passes of the
// doubled modes, so that a locked page does not stay locked for the whole picture.
constexpr int64_t kReleaseArea = 153600;

// Colour conversion. For a chroma sample c, with x = c - 63.5:
//   R = 2 (Y + round(1.402 xr)) + 1, G = 2 (Y + round(-0.3441 xb) + round(-0.7141 xr)) + 11,
//   B = 2 (Y + round(1.772 xb)) + 1, each clamped to 0..255;
// at 15 and 16 bits the left pixel of a pair is rounded to 5 (or 6) bits and the right one cut.
// Each round(k x) is (t K + 2^14) >> 15 with t = 2c - 127 and K = k 2^14 rounded: exact for every
// c (the tests hold all of them against the formulas), and the same sums run four pixel pairs at a
// time in SSE2.
constexpr int kRedCr = 22970, kGreenCb = -5638, kGreenCr = -11700, kBlueCb = 29032;

inline int Contribution(int c, int k) { return ((2 * c - 127) * k + 16384) >> 15; }

uint32_t PixelOf(int format, int y, int r, int g, int b, bool right) {
  const int red = std::clamp(2 * (y + r) + 1, 0, 255), green = std::clamp(2 * (y + g) + 11, 0, 255),
            blue = std::clamp(2 * (y + b) + 1, 0, 255);
  if (format == k32Bit) return static_cast<uint32_t>(red << 16 | green << 8 | blue);
  const auto five = [right](int v) { return right ? v >> 3 : std::min(31, (v + 4) >> 3); };
  const auto six = [right](int v) { return right ? v >> 2 : std::min(63, (v + 2) >> 2); };
  return static_cast<uint32_t>(format == k16Bit ? five(red) << 11 | six(green) << 5 | five(blue)
                                                : five(red) << 10 | five(green) << 5 | five(blue));
}

void ConvertScalar(int format, const uint32_t* words, int n, uint8_t* dst) {
  for (int i = 0; i < n; ++i) {
    const uint32_t w = words[i];
    const int cr = w & 0x7F, cb = (w >> 8) & 0x7F;
    const int r = Contribution(cr, kRedCr), g = Contribution(cb, kGreenCb) + Contribution(cr, kGreenCr),
              b = Contribution(cb, kBlueCb);
    const uint32_t left = PixelOf(format, (w >> 24) & 0x7F, r, g, b, false);
    const uint32_t right = PixelOf(format, (w >> 16) & 0x7F, r, g, b, true);
    if (format == k32Bit) {
      const uint32_t pair[2] = {left, right};
      std::memcpy(dst + 8 * i, pair, 8);
    } else {
      const uint32_t pair = left | (right << 16);
      std::memcpy(dst + 4 * i, &pair, 4);
    }
  }
}

// round(k x) for the chroma in each 32-bit lane, given as (t & 0xFFFF) | 1 << 16.
inline __m128i Contributions(__m128i t, int k) {
  return _mm_srai_epi32(_mm_madd_epi16(t, _mm_set1_epi32((k & 0xFFFF) | (16384 << 16))), 15);
}
// Both 16-bit halves of each lane (the pair's two pixels) take its low half.
inline __m128i BothPixels(__m128i v) {
  v = _mm_and_si128(v, _mm_set1_epi32(0xFFFF));
  return _mm_or_si128(v, _mm_slli_epi32(v, 16));
}

// Four pixel pairs.
void Convert4(int format, const uint32_t* words, uint8_t* dst) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
  const __m128i seven = _mm_set1_epi32(0x7F), low = _mm_set1_epi32(0xFFFF), pairOfOne = _mm_set1_epi32(0x10000);
  const __m128i zero = _mm_setzero_si128(), c127 = _mm_set1_epi32(127);
  const auto chroma = [&](__m128i c) {
    c = _mm_and_si128(c, seven);
    return _mm_or_si128(_mm_and_si128(_mm_sub_epi32(_mm_add_epi32(c, c), c127), low), pairOfOne);
  };
  const __m128i tcr = chroma(w), tcb = chroma(_mm_srli_epi32(w, 8));
  const __m128i r = BothPixels(Contributions(tcr, kRedCr));
  const __m128i g = BothPixels(_mm_add_epi32(Contributions(tcb, kGreenCb), Contributions(tcr, kGreenCr)));
  const __m128i b = BothPixels(Contributions(tcb, kBlueCb));
  // Y of the left pixel in the low half of each lane, of the right one in the high half.
  const __m128i y = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 24), seven),
                                 _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 16), seven), 16));
  const auto channel = [&](__m128i contribution, int bias) {
    const __m128i v = _mm_add_epi16(y, contribution);
    return _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(_mm_add_epi16(v, v), _mm_set1_epi16(static_cast<short>(bias))), zero),
                         _mm_set1_epi16(255));
  };
  const __m128i red = channel(r, 1), green = channel(g, 11), blue = channel(b, 1);
  if (format == k32Bit) {
    const auto pixels = [&](__m128i rr, __m128i gg, __m128i bb) {
      return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(rr, 16), _mm_slli_epi32(gg, 8)), bb);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     pixels(_mm_unpacklo_epi16(red, zero), _mm_unpacklo_epi16(green, zero), _mm_unpacklo_epi16(blue, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                     pixels(_mm_unpackhi_epi16(red, zero), _mm_unpackhi_epi16(green, zero), _mm_unpackhi_epi16(blue, zero)));
    return;
  }
  // Rounding on the left pixels only.
  const __m128i round5 = _mm_set1_epi32(4), round6 = _mm_set1_epi32(2);
  const auto bits = [](__m128i v, __m128i round, int shift, int max) {
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(v, round), shift), _mm_set1_epi16(static_cast<short>(max)));
  };
  const __m128i r5 = bits(red, round5, 3, 31), b5 = bits(blue, round5, 3, 31);
  const __m128i pixels = format == k16Bit
                             ? _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 11), _mm_slli_epi16(bits(green, round6, 2, 63), 5)), b5)
                             : _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 10), _mm_slli_epi16(bits(green, round5, 3, 31), 5)), b5);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), pixels);
}

// ---- the same eight pixel pairs at a time in AVX2, where the processor has it

inline __attribute__((target("avx2"))) __m256i ContributionsAvx2(__m256i t, int k) {
  return _mm256_srai_epi32(_mm256_madd_epi16(t, _mm256_set1_epi32((k & 0xFFFF) | (16384 << 16))), 15);
}
inline __attribute__((target("avx2"))) __m256i BothPixelsAvx2(__m256i v) {
  v = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
  return _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
}

// Eight pixel pairs at 15 or 16 bits, as Convert4 gives them.
__attribute__((target("avx2"))) void Convert8Avx2(bool sixteen, const uint32_t* words, uint8_t* dst) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
  const __m256i seven = _mm256_set1_epi32(0x7F), low = _mm256_set1_epi32(0xFFFF), pairOfOne = _mm256_set1_epi32(0x10000);
  const __m256i zero = _mm256_setzero_si256(), c127 = _mm256_set1_epi32(127);
  const auto chroma = [&](__m256i c) __attribute__((target("avx2"))) {
    c = _mm256_and_si256(c, seven);
    return _mm256_or_si256(_mm256_and_si256(_mm256_sub_epi32(_mm256_add_epi32(c, c), c127), low), pairOfOne);
  };
  const __m256i tcr = chroma(w), tcb = chroma(_mm256_srli_epi32(w, 8));
  const __m256i r = BothPixelsAvx2(ContributionsAvx2(tcr, kRedCr));
  const __m256i g = BothPixelsAvx2(_mm256_add_epi32(ContributionsAvx2(tcb, kGreenCb), ContributionsAvx2(tcr, kGreenCr)));
  const __m256i b = BothPixelsAvx2(ContributionsAvx2(tcb, kBlueCb));
  const __m256i y = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 24), seven),
                                    _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), seven), 16));
  const auto channel = [&](__m256i contribution, int bias) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_add_epi16(y, contribution);
    return _mm256_min_epi16(
        _mm256_max_epi16(_mm256_add_epi16(_mm256_add_epi16(v, v), _mm256_set1_epi16(static_cast<short>(bias))), zero),
        _mm256_set1_epi16(255));
  };
  const __m256i red = channel(r, 1), green = channel(g, 11), blue = channel(b, 1);
  const __m256i round5 = _mm256_set1_epi32(4), round6 = _mm256_set1_epi32(2);
  const auto bits = [&](__m256i v, __m256i round, int shift, int max) __attribute__((target("avx2"))) {
    return _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(v, round), shift),
                            _mm256_set1_epi16(static_cast<short>(max)));
  };
  const __m256i r5 = bits(red, round5, 3, 31), b5 = bits(blue, round5, 3, 31);
  const __m256i pixels =
      sixteen ? _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r5, 11), _mm256_slli_epi16(bits(green, round6, 2, 63), 5)), b5)
              : _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r5, 10), _mm256_slli_epi16(bits(green, round5, 3, 31), 5)), b5);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pixels);
}

__attribute__((target("avx2"))) int ConvertAvx2(bool sixteen, const uint32_t* words, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) Convert8Avx2(sixteen, words + i, dst + i * 4);
  return i;
}

// Per-byte floor((a + b) / 2).
inline __attribute__((target("avx2"))) __m256i AverageAvx2(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// Doubled below for words [j, ...) while eight whole words and the word after them are there;
// gives the word it stopped at.
__attribute__((target("avx2"))) int DoubledAvx2(const uint8_t* row, int words, int j, int j1, bool across,
                                                uint32_t* out) {
  const __m256i chroma = _mm256_set1_epi32(0xFFFF), third = _mm256_set1_epi32(0xFF0000);
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (; j + 8 <= j1 && j + 8 < words; j += 8, out += 16) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j * 4));
    __m256i left, right;
    if (!across) {
      // Chroma with the left Y twice; chroma with the right Y twice.
      left = _mm256_or_si256(_mm256_andnot_si256(third, w), _mm256_and_si256(_mm256_srli_epi32(w, 8), third));
      right = _mm256_or_si256(_mm256_andnot_si256(top, w), _mm256_and_si256(_mm256_slli_epi32(w, 8), top));
    } else {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j * 4 + 4));
      left = _mm256_or_si256(_mm256_andnot_si256(third, w), _mm256_and_si256(AverageAvx2(w, _mm256_srli_epi32(w, 8)), third));
      // Chroma of this word and the next, the right Y and the next left Y, averaged.
      const __m256i across2 = _mm256_or_si256(_mm256_and_si256(next, chroma), _mm256_and_si256(_mm256_srli_epi32(next, 8), third));
      right = _mm256_or_si256(_mm256_andnot_si256(top, AverageAvx2(w, across2)), _mm256_and_si256(_mm256_slli_epi32(w, 8), top));
    }
    const __m256i lo = _mm256_unpacklo_epi32(left, right), hi = _mm256_unpackhi_epi32(left, right);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return j;
}

// below[i] = the per-byte mean of above[i] and below[i]; gives how many were done.
__attribute__((target("avx2"))) size_t AverageRowsAvx2(const uint32_t* above, uint32_t* below, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
    __m256i* b = reinterpret_cast<__m256i*>(below + i);
    _mm256_storeu_si256(b, AverageAvx2(a, _mm256_loadu_si256(b)));
  }
  return i;
}

// Turns `n` frame words (pixel pairs) into screen pixels at `dst`.
void Convert(int format, const uint32_t* words, int n, uint8_t* dst) {
  const int bytesPerPair = format == k32Bit ? 8 : 4;
  int i = 0;
  if (videocodes::gFastPaths && format != k32Bit) i = ConvertAvx2(format == k16Bit, words, n, dst);
  for (; i + 4 <= n; i += 4) Convert4(format, words + i, dst + i * bytesPerPair);
  ConvertScalar(format, words + i, n - i, dst + i * bytesPerPair);
}

inline uint32_t WordAt(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Per-byte floor((a + b) / 2).
inline uint32_t Average(uint32_t a, uint32_t b) { return ((a & 0xFEFEFEFE) >> 1) + ((b & 0xFEFEFEFE) >> 1) + (a & b & 0x01010101); }

// Frame words [j0, j1) of a row with each pixel doubled across: pixel i becomes the pair word
// out[i - 2 j0]. Averaging across makes the right pixel of each pair the mean of pixel i and
// pixel i + 1 (the row's last pixel has none).
void Doubled(const uint8_t* row, int words, int j0, int j1, bool across, uint32_t* out) {
  int j = j0;
  if (videocodes::gFastPaths) {
    j = DoubledAvx2(row, words, j0, j1, across, out);
    out += 2 * (j - j0);
  }
  uint32_t w = WordAt(row + j * 4);
  for (; j < j1; ++j, out += 2) {
    const uint32_t next = j + 1 < words ? WordAt(row + (j + 1) * 4) : w;
    const uint32_t chroma = w & 0xFFFF, left = w >> 24, right = (w >> 16) & 0xFF;
    if (!across) {
      out[0] = chroma | (left << 16) | (left << 24);
      out[1] = chroma | (right << 16) | (right << 24);
    } else {
      const bool last = j + 1 == words;
      out[0] = chroma | (((left + right) >> 1) << 16) | (left << 24);
      out[1] = (last ? chroma : Average(chroma, next & 0xFFFF)) | (((right + (last ? right : next >> 24)) >> 1) << 16) |
               (right << 24);
    }
    w = next;
  }
}

int FormatOf(const tWindow& w) {
  switch (w.pixelType) {
    case 0x7E: return k15Bit;
    case 0x78: return k16Bit;
    case 0x7D: return k32Bit;
    default: return kNoFormat;
  }
}

}  // namespace

int VIDEO_yuvtorgb(int x, int y, const void* frameData, int width, int height, int mode) {
  if (mode < 0 || mode > 3) return -1;
  const tWindow* w = WINDOW_current();
  const int format = FormatOf(*w);
  if (format == kNoFormat || (format == k32Bit && mode != 0)) return -2;
  if (!w->pixels || !frameData || width < 2 || height < 1) return 0;
  const auto* frame = static_cast<const uint8_t*>(frameData);
  const int bytes = format == k32Bit ? 4 : 2;
  // Pixel pairs fall on 4-byte boundaries.
  x = (x & ~1) | ((reinterpret_cast<uintptr_t>(w->pixels) & 3) ? 1 : 0);
  const int scale = mode ? 2 : 1;
  const int64_t areaWidth = int64_t{width & ~1} * scale, areaHeight = int64_t{height} * scale;
  // Whole pairs inside the clip rectangle, in pairs from the area's left edge; rows from its top.
  const int64_t firstPair = std::max<int64_t>(0, (int64_t{w->clipLeft} - x + 1) >> 1);
  const int64_t endPair = std::min<int64_t>(areaWidth / 2, (int64_t{w->clipRight} - x) >> 1);
  const int64_t firstRow = std::max<int64_t>(0, int64_t{w->clipTop} - y);
  const int64_t endRow = std::min<int64_t>(areaHeight, int64_t{w->clipBottom} - y);
  if (endPair - firstPair <= 1 || endRow <= firstRow) return 0;
  const int first = static_cast<int>(firstPair), pairs = static_cast<int>(endPair - firstPair);
  const size_t frameStride = static_cast<size_t>(width) * 2;
  uint8_t* pixels = w->pixels;
  int32_t stride = w->stride;
  auto target = [&](int64_t row) {
    return pixels + (y + row) * stride + (x + 2 * firstPair) * bytes;
  };

  if (mode == 0) {
    thread_local std::vector<uint32_t> words;
    words.resize(static_cast<size_t>(pairs));
    for (int64_t r = firstRow; r < endRow; ++r) {
      std::memcpy(words.data(), frame + static_cast<size_t>(r) * frameStride + static_cast<size_t>(first) * 4,
                  static_cast<size_t>(pairs) * 4);
      Convert(format, words.data(), pairs, target(r));
    }
    return 0;
  }

  // Doubled rows hold whole frame words: the visible pairs start at `skip`.
  const int words = width / 2, j0 = first / 2, j1 = (first + pairs + 1) / 2, skip = first & 1;
  thread_local std::vector<uint32_t> above, below;
  above.resize(static_cast<size_t>(j1 - j0) * 2);
  below.resize(above.size());
  const bool across = mode == 3;
  const auto doubled = [&](int64_t frameRow, std::vector<uint32_t>& out) {
    Doubled(frame + static_cast<size_t>(std::min<int64_t>(frameRow, height - 1)) * frameStride, words, j0, j1, across,
            out.data());
  };
  // A row between: the mean of the frame rows above and below (the last row repeats); `below`
  // holds the row above it and `above` the row below.
  const auto between = [&](int64_t r) {
    size_t i = videocodes::gFastPaths ? AverageRowsAvx2(above.data(), below.data(), above.size()) : 0;
    for (; i < above.size(); ++i) below[i] = Average(above[i], below[i]);
    Convert(format, below.data() + skip, pairs, target(r));
  };
  // Runs down the frame rows drawing the doubled rows, the rows between, or both; each frame row
  // is doubled once.
  const int64_t firstFrameRow = firstRow / 2, endFrameRow = (endRow + 1) / 2;
  const auto pass = [&](bool doubledRows, bool rowsBetween) {
    doubled(firstFrameRow, above);
    for (int64_t f = firstFrameRow; f < endFrameRow; ++f) {
      if (doubledRows && 2 * f >= firstRow) Convert(format, above.data() + skip, pairs, target(2 * f));
      const bool betweenRow = rowsBetween && 2 * f + 1 < endRow;
      if (!betweenRow && f + 1 == endFrameRow) break;
      doubled(f + 1, below);
      std::swap(above, below);
      if (betweenRow) between(2 * f + 1);
    }
  };
  if (mode == 1) {
    pass(true, false);
  } else if ((endRow - firstRow) * pairs * 2 <= kReleaseArea || !w->driverWindow) {
    pass(true, true);
  } else {
    // A large area of a page: the page is let go between the two passes.
    pass(true, false);
    const int page = w->driverWindow;
    WINDOW_unset();
    WINDOW_set(page == 1 ? WINDOW_displaypage() : WINDOW_hiddenpage());
    w = WINDOW_current();
    if (!w->pixels || FormatOf(*w) != format) return 0;
    pixels = w->pixels;
    stride = w->stride;
    pass(false, true);
  }
  return 0;
}

void VIDEO_packoverlayrow(const void* row, void* destination, int words) {
  const auto* in = static_cast<const uint8_t*>(row);
  auto* out = static_cast<uint8_t*>(destination);
  const auto pack = [](uint8_t v) {
    const int x = v & 0x7F;
    return static_cast<uint8_t>(2 * x - (x >> 2) + 16);
  };
  for (int i = 0; i < words; ++i, in += 4, out += 4) {
    out[0] = pack(in[3]);
    out[1] = pack(in[1]);
    out[2] = pack(in[2]);
    out[3] = pack(in[0]);
  }
}
