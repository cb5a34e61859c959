// The decoder of coded movie pictures (see video.h); the display routines are in videoshow.cpp.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "graphics/video.h"
#include "graphics/videocodes.h"

namespace {

using namespace videocodes;

// ---- bit reader: 16-bit little-endian words, most significant bit first

struct BitReader {
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  uint64_t window = 0;  // the next bits, from the top
  int bits = 0;

  void Start(const void* data, size_t size) {
    next = static_cast<const uint8_t*>(data);
    end = next + (data ? size : 0);
    window = 0;
    bits = 0;
    Fill();
  }
  // Past the end the stream reads as zeros.
  void Fill() {
    while (bits <= 48) {
      uint32_t word = 0;
      if (end - next >= 2) {
        word = next[0] | (next[1] << 8);
        next += 2;
      } else if (next < end) {
        word = *next++;
      }
      window |= static_cast<uint64_t>(word) << (48 - bits);
      bits += 16;
    }
  }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(window >> (64 - n)); }
  void Skip(int n) {
    window <<= n;
    bits -= n;
  }
  // At most 32 bits after a Fill.
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
};

// ---- AC code tables: 9 bits first, then the 11 bits after six zeros

enum Kind : uint8_t { kInvalid = 0, kCoefficient, kEnd, kEscapeCode, kLong };
struct Entry {
  int16_t level;
  uint8_t run;
  uint8_t length;  // bits taken, sign included
  uint8_t kind;
};

constexpr int kFirstBits = 9;
constexpr int kLongPrefix = 6;
constexpr int kLongBits = 11;

struct Tables {
  Entry first[1 << kFirstBits];
  Entry second[1 << kLongBits];
};

void Place(Entry* table, int tableBits, uint32_t code, int length, Entry e) {
  const int spare = tableBits - length;
  for (uint32_t i = 0; i < (1u << spare); ++i) table[(code << spare) | i] = e;
}

Tables BuildTables() {
  Tables t{};
  for (uint32_t i = 0; i < (1u << (kFirstBits - kLongPrefix)); ++i) t.first[i] = Entry{0, 0, 0, kLong};
  auto add = [&t](uint32_t code, int length, Entry e) {
    e.length = static_cast<uint8_t>(length);
    if (length <= kFirstBits) Place(t.first, kFirstBits, code, length, e);
    else Place(t.second, kLongBits, code & ((1u << (length - kLongPrefix)) - 1), length - kLongPrefix, e);
  };
  for (const AcCode& c : kAcCodes)
    for (int sign = 0; sign < 2; ++sign)
      add((static_cast<uint32_t>(c.bits) << 1) | sign, c.length + 1,
          Entry{static_cast<int16_t>(sign ? -c.level : c.level), c.run, 0, kCoefficient});
  add(kEndOfBlock, kEndOfBlockLength, Entry{0, 0, 0, kEnd});
  add(kEscape, kEscapeLength, Entry{0, 0, 0, kEscapeCode});
  return t;
}

const Tables& CodeTables() {
  static const Tables t = BuildTables();
  return t;
}

// ---- inverse DCT: the AAN flow graph run backwards, in 16.16 with 31-bit constants

constexpr int64_t kC4 = 0x5A82799A;                                    // 0.70710678
constexpr int64_t kC6 = static_cast<int64_t>(0.541196100146197 * 2147483648.0 + 0.5);
constexpr int64_t kC2 = static_cast<int64_t>(1.306562964876377 * 2147483648.0 + 0.5);
constexpr int64_t kC5 = static_cast<int64_t>(0.382683432365090 * 2147483648.0 + 0.5);

// Values are held in 32 bits; sums run in 64 and wrap back, so a hostile block gives garbage but
// never undefined arithmetic.
inline int64_t Mul(int64_t x, int64_t c) { return (static_cast<int64_t>(static_cast<int32_t>(x)) * c) >> 31; }

// Inputs from `kInputs` on are known to be zero, which lets the compiler drop their terms.
template <int kInputs = 8>
inline void Idct1d(const int32_t* in, int inStep, int32_t* out, int outStep) {
  const auto at = [&](int k) -> int64_t { return k < kInputs ? in[k * inStep] : 0; };
  const int64_t y0 = at(0), y1 = at(1), y2 = at(2), y3 = at(3), y4 = at(4), y5 = at(5), y6 = at(6), y7 = at(7);
  // Odd part.
  const int64_t z11 = y1 + y7, z4 = y1 - y7, z13 = y5 + y3, z2 = y5 - y3;
  const int64_t z3 = z11 - z13;
  const int64_t w = Mul(z4 + z2, kC5);
  const int64_t t11 = Mul(z3, kC4);
  const int64_t t10 = Mul(z2, kC6) + w;
  const int64_t t12 = Mul(z4, kC2) - w;
  const int64_t o4 = t10, o5 = t10 + t11, o6 = t11 + t12, o7 = z11 + z13 + t12;
  // Even part.
  const int64_t e10 = y0 + y4, e11 = y0 - y4;
  const int64_t u = Mul(y2 - y6, kC4);
  const int64_t e13 = y2 + y6 + u;
  const int64_t s0 = e10 + e13, s3 = e10 - e13, s1 = e11 + u, s2 = e11 - u;
  out[0] = static_cast<int32_t>(s0 + o7);
  out[7 * outStep] = static_cast<int32_t>(s0 - o7);
  out[outStep] = static_cast<int32_t>(s1 + o6);
  out[6 * outStep] = static_cast<int32_t>(s1 - o6);
  out[2 * outStep] = static_cast<int32_t>(s2 + o5);
  out[5 * outStep] = static_cast<int32_t>(s2 - o5);
  out[3 * outStep] = static_cast<int32_t>(s3 + o4);
  out[4 * outStep] = static_cast<int32_t>(s3 - o4);
}

// One pass of 1D transforms over 8 vectors of 8, each with inputs from `inputs` on zero.
void Pass(const int32_t* in, int inStep, int inNext, int32_t* out, int outStep, int outNext, int inputs) {
  for (int i = 0; i < 8; ++i, in += inNext, out += outNext) {
    if (inputs <= 2) Idct1d<2>(in, inStep, out, outStep);
    else if (inputs <= 4) Idct1d<4>(in, inStep, out, outStep);
    else Idct1d<8>(in, inStep, out, outStep);
  }
}

// The inverse DCT of a block whose stored rows outside `rows` and columns outside `columns` (a
// bit each) are empty; empty rows are not read.
void Idct(int32_t block[64], unsigned rows, unsigned columns) {
  int32_t tmp[64];
  const int rowInputs = 32 - __builtin_clz(columns), columnInputs = 32 - __builtin_clz(rows);
  for (int u = 0; u < 8; ++u) {
    const int32_t* row = block + u * 8;
    // Most stored rows of a real block are empty or hold only their first value.
    const int32_t flat = rows & (1u << u) ? row[0] : 0;
    if (!(rows & (1u << u)) || !(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
      for (int y = 0; y < 8; ++y) tmp[y * 8 + u] = flat;
      continue;
    }
    if (rowInputs <= 2) Idct1d<2>(row, 1, tmp + u, 8);
    else if (rowInputs <= 4) Idct1d<4>(row, 1, tmp + u, 8);
    else Idct1d<8>(row, 1, tmp + u, 8);
  }
  // Then over the stored rows: with only the first, every output row is flat.
  if (rows == 1) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) block[y * 8 + x] = tmp[y * 8];
    return;
  }
  Pass(tmp, 1, 8, block, 1, 8, columnInputs);
}

// ---- the same transform eight vectors at a time in AVX2, where the processor has it

#if defined(__x86_64__)
// Every sum is wanted only modulo 2^32 and a product only from a value's low 32 bits, so the lanes
// hold 32 bits and the outputs equal the transform's above bit for bit.

// (x c) >> 31, low 32 bits, for a constant below 2^31.
__attribute__((target("avx2"))) inline __m256i MulAvx2(__m256i x, int64_t c) {
  const __m256i k = _mm256_set1_epi64x(c);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, k), 31);
  const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), k), 1);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

__attribute__((target("avx2"))) inline void Idct1dAvx2(__m256i v[8]) {
  const __m256i z11 = _mm256_add_epi32(v[1], v[7]), z4 = _mm256_sub_epi32(v[1], v[7]);
  const __m256i z13 = _mm256_add_epi32(v[5], v[3]), z2 = _mm256_sub_epi32(v[5], v[3]);
  const __m256i w = MulAvx2(_mm256_add_epi32(z4, z2), kC5);
  const __m256i t11 = MulAvx2(_mm256_sub_epi32(z11, z13), kC4);
  const __m256i t10 = _mm256_add_epi32(MulAvx2(z2, kC6), w);
  // kC2 is above 2^31: x kC2 = x (kC2 - 2^31) + x 2^31.
  const __m256i t12 = _mm256_sub_epi32(_mm256_add_epi32(MulAvx2(z4, kC2 - (int64_t{1} << 31)), z4), w);
  const __m256i o4 = t10, o5 = _mm256_add_epi32(t10, t11), o6 = _mm256_add_epi32(t11, t12);
  const __m256i o7 = _mm256_add_epi32(_mm256_add_epi32(z11, z13), t12);
  const __m256i e10 = _mm256_add_epi32(v[0], v[4]), e11 = _mm256_sub_epi32(v[0], v[4]);
  const __m256i u = MulAvx2(_mm256_sub_epi32(v[2], v[6]), kC4);
  const __m256i e13 = _mm256_add_epi32(_mm256_add_epi32(v[2], v[6]), u);
  const __m256i s0 = _mm256_add_epi32(e10, e13), s3 = _mm256_sub_epi32(e10, e13);
  const __m256i s1 = _mm256_add_epi32(e11, u), s2 = _mm256_sub_epi32(e11, u);
  v[0] = _mm256_add_epi32(s0, o7);
  v[7] = _mm256_sub_epi32(s0, o7);
  v[1] = _mm256_add_epi32(s1, o6);
  v[6] = _mm256_sub_epi32(s1, o6);
  v[2] = _mm256_add_epi32(s2, o5);
  v[5] = _mm256_sub_epi32(s2, o5);
  v[3] = _mm256_add_epi32(s3, o4);
  v[4] = _mm256_sub_epi32(s3, o4);
}

__attribute__((target("avx2"))) inline void TransposeAvx2(__m256i r[8]) {
  __m256i t[8], u[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  #pragma GCC unroll 8
  for (int h = 0; h < 2; ++h) {
    u[4 * h] = _mm256_unpacklo_epi64(t[4 * h], t[4 * h + 2]);
    u[4 * h + 1] = _mm256_unpackhi_epi64(t[4 * h], t[4 * h + 2]);
    u[4 * h + 2] = _mm256_unpacklo_epi64(t[4 * h + 1], t[4 * h + 3]);
    u[4 * h + 3] = _mm256_unpackhi_epi64(t[4 * h + 1], t[4 * h + 3]);
  }
  #pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// The whole transform; stored rows outside `rows` are taken as empty. Rows of the result in `v`.
__attribute__((target("avx2"))) inline void IdctAvx2(const int32_t block[64], unsigned rows, __m256i v[8]) {
  #pragma GCC unroll 8
  for (int u = 0; u < 8; ++u)
    v[u] = rows & (1u << u) ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * u))
                            : _mm256_setzero_si256();
  // Along the stored rows, then along the rows of that.
  TransposeAvx2(v);
  Idct1dAvx2(v);
  TransposeAvx2(v);
  Idct1dAvx2(v);
  TransposeAvx2(v);
}

__attribute__((target("avx2"))) void IdctToBlockAvx2(int32_t block[64]) {
  __m256i v[8];
  IdctAvx2(block, 0xFF, v);
  #pragma GCC unroll 8
  for (int u = 0; u < 8; ++u) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * u), v[u]);
}

// The transform's samples, as SampleOf gives them.
__attribute__((target("avx2"))) void IdctToSamplesAvx2(const int32_t block[64], unsigned rows, uint8_t* out) {
  __m256i v[8];
  IdctAvx2(block, rows, v);
  const __m256i low = _mm256_set1_epi32(-64), high = _mm256_set1_epi32(63), lift = _mm256_set1_epi32(64);
  #pragma GCC unroll 8
  for (int u = 0; u < 8; ++u)
    v[u] = _mm256_add_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v[u], 16), low), high), lift);
  // The packs work within 128-bit halves: four-byte groups are put back in row order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  #pragma GCC unroll 8
  for (int h = 0; h < 2; ++h) {
    const __m256i a = _mm256_packs_epi32(v[4 * h], v[4 * h + 1]), b = _mm256_packs_epi32(v[4 * h + 2], v[4 * h + 3]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * h),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
  }
}
#endif

// ---- decoder state

struct Decoder {
  BitReader bits;
  bool predicted = false;
  int32_t dequantiser[64] = {};  // by stored position; clamped to what a coefficient may be
  const uint8_t* previous = nullptr;
  int width = 0;
  int height = 0;
};
Decoder gDecoder;

int SmallNumber(BitReader& b) {
  if (!b.Get(1)) return 0;
  const bool negative = b.Get(1);
  const int n = static_cast<int>(b.Get(4));
  return negative ? n - 16 : n + 1;
}

// Decodes one intra block into 64 samples, row by row.
void IntraBlock(Decoder& d, uint8_t* out) {
  BitReader& b = d.bits;
  const Tables& t = CodeTables();
  b.Fill();
  const int32_t dc = static_cast<int8_t>(b.Get(8)) * kDcFactor;
  // Only the stored rows that get a coefficient are cleared and transformed.
  int32_t block[64];
  unsigned rows = 0, columns = 1;
  for (int n = 1;;) {
    b.Fill();
    Entry e = t.first[b.Peek(kFirstBits)];
    if (e.kind == kLong) e = t.second[(b.window << kLongPrefix) >> (64 - kLongBits)];
    int run, level;
    if (e.kind == kCoefficient) {
      b.Skip(e.length);
      run = e.run;
      level = e.level;
    } else if (e.kind == kEscapeCode) {
      b.Skip(e.length);
      level = static_cast<int>(b.Get(10) << 22) >> 22;
      run = static_cast<int>(b.Get(6));
    } else {
      // End of block; a code that is none ends it too.
      if (e.kind == kEnd) b.Skip(e.length);
      break;
    }
    n += run;
    if (n > 63) break;
    const int p = kScan[n];
    if (!(rows & (1u << (p >> 3)))) {
      rows |= 1u << (p >> 3);
      std::memset(block + (p & ~7), 0, 8 * sizeof(int32_t));
    }
    columns |= 1u << (p & 7);
    block[p] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{level} * d.dequantiser[p], -kCoefficientLimit,
                                                         kCoefficientLimit));
    ++n;
  }
  if (!rows) {
    std::memset(out, SampleOf(dc), 64);
    return;
  }
  if (!(rows & 1)) std::memset(block, 0, 8 * sizeof(int32_t));
  block[0] = dc;
#if defined(__x86_64__)
  if (gFastPaths) {
    IdctToSamplesAvx2(block, rows | 1, out);
    return;
  }
#endif
  Idct(block, rows | 1, columns);
  for (int i = 0; i < 64; ++i) out[i] = SampleOf(block[i]);
}

// Y of frame pixel (x, y) relative to the macroblock's first word.
inline uint8_t LumaAt(const uint8_t* mb, int stride, int x, int y) {
  return mb[static_cast<ptrdiff_t>(y) * stride + (x >> 1) * 4 + ((x & 1) ? 2 : 3)];
}

}  // namespace

#if defined(__x86_64__)
bool videocodes::gFastPaths = __builtin_cpu_supports("avx2");
#else
bool videocodes::gFastPaths = false;
#endif

void VIDEO_idct(int32_t block[64]) {
#if defined(__x86_64__)
  if (gFastPaths) return IdctToBlockAvx2(block);
#endif
  Idct(block, 0xFF, 0xFF);
}

int VIDEO_fastpaths(int on) {
#if defined(__x86_64__)
  const int was = gFastPaths;
  gFastPaths = on && __builtin_cpu_supports("avx2");
  return was;
#else
  (void)on;
  return 0;
#endif
}

void VIDEO_setframe(const void* picture, size_t size, int predicted, uint32_t quantiser, const void* previous,
                    int width, int height) {
  Decoder& d = gDecoder;
  CodeTables();
  d.bits.Start(picture, size);
  d.predicted = predicted != 0;
  d.dequantiser[0] = 0;
  for (int p = 1; p < 64; ++p)
    d.dequantiser[p] = static_cast<int32_t>(std::min<int64_t>(Dequantiser(quantiser, p), kCoefficientLimit));
  d.previous = static_cast<const uint8_t*>(previous);
  d.width = width;
  d.height = height;
}

void VIDEO_decode(const void* reference, void* output, int width) {
  Decoder& d = gDecoder;
  BitReader& b = d.bits;
  const int stride = width * 2;  // bytes per frame row
  uint8_t blocks[6][64];
  int predictedMask = 0;
  int vx = 0, vy = 0;
  if (d.predicted) {
    b.Fill();
    if (b.Get(1)) predictedMask = 0x3F;
    else if (b.Get(1)) predictedMask = static_cast<int>(b.Get(6));
    if (predictedMask) {
      vx = SmallNumber(b);
      vy = SmallNumber(b);
    }
  }
  // Keep the 16 x 16 area the vector points at inside the previous frame. Without a previous
  // frame to measure against (or one the macroblock is not in) the vector is not followed.
  const auto* ref = static_cast<const uint8_t*>(reference);
  if (predictedMask) {
    const ptrdiff_t offset = ref - d.previous;
    if (d.previous && width == d.width && width >= 16 && d.height >= 16 && offset >= 0 &&
        offset < static_cast<ptrdiff_t>(stride) * d.height && offset % 4 == 0) {
      const int mx = static_cast<int>(offset % stride) / 2, my = static_cast<int>(offset / stride);
      vx = std::clamp(vx, -mx, width - 16 - mx);
      vy = std::clamp(vy, -my, d.height - 16 - my);
    } else {
      vx = vy = 0;
    }
  }
  for (int k = 0; k < 6; ++k) {
    uint8_t* out = blocks[k];
    if (!(predictedMask & (1 << k))) {
      IntraBlock(d, out);
      continue;
    }
    b.Fill();
    const int delta = SmallNumber(b);
    auto put = [&](int i, uint8_t sample) { out[i] = static_cast<uint8_t>(std::clamp(sample + delta, 0, 127)); };
    if (k < 4) {
      const int bx = (k & 1) * 8 + vx, by = (k >> 1) * 8 + vy;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) put(r * 8 + c, LumaAt(ref, stride, bx + c, by + r));
    } else {
      const int byteInWord = k == 4 ? 1 : 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const int x = 2 * c + vx, y = 2 * r + vy;
          put(r * 8 + c, ref[static_cast<ptrdiff_t>(y) * stride + (x >> 1) * 4 + byteInWord]);
        }
    }
  }
  // Row pair k takes the luma of rows 2k and 2k + 1 and chroma row k.
  auto* dst = static_cast<uint8_t*>(output);
  for (int r = 0; r < 16; ++r) {
    const uint8_t* luma = blocks[(r >> 3) * 2] + (r & 7) * 8;
    const uint8_t* lumaRight = blocks[(r >> 3) * 2 + 1] + (r & 7) * 8;
    const uint8_t* cb = blocks[4] + (r >> 1) * 8;
    const uint8_t* cr = blocks[5] + (r >> 1) * 8;
    uint8_t* row = dst + static_cast<ptrdiff_t>(r) * stride;
    for (int j = 0; j < 8; ++j) {
      const uint8_t* y = j < 4 ? luma + 2 * j : lumaRight + 2 * (j - 4);
      row[4 * j] = cr[j];
      row[4 * j + 1] = cb[j];
      row[4 * j + 2] = y[1];
      row[4 * j + 3] = y[0];
    }
  }
}
