/*
 * Turns a 32-bit B, G, R, A picture into one block of intra-coded 16x16 macroblocks with a packed
 * 8-byte header and, on request, an uncoded alpha plane behind them. Each macroblock is converted
 * to four luminance and two halved chroma blocks; each block is transformed, quantised and written
 * as variable-length codes through a shared bit writer. One coder object carries the bit position,
 * the DC predictors and the quantiser across the whole picture, so blocks must be coded in stream
 * order. Running out of room sets a sticky flag, which ends the loops early and turns the result
 * into 0. The header is filled in last, once the length is known.
 */
#include "imagelib/dctenc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagelib/imageinfo.h"

namespace {

// Also the cap on the writer's capacity, so a length that did not fit the field can never reach
// the header.
constexpr int64_t kMaxLength = (1 << 20) - 1;  // the header's 20-bit length
constexpr uint8_t kMarker[4] = {0x00, 0x00, 0x01, 0x34};

// Natural (row by row) position of each coefficient in coding order: entry 2 is 8, so the third
// coefficient coded is the first of the second row.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The default intra quantiser matrix, natural order.
constexpr uint8_t kIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                      19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                      22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                      26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// A code is right-aligned in its bits, and the length keeps its leading zeros: "0101" is stored as
// bits 5, length 4.
struct Code {
  uint16_t bits;
  uint8_t length;
};

// DC size categories 0..8.
constexpr Code kDcLuma[9] = {{0b100, 3},  {0b00, 2},    {0b01, 2},     {0b101, 3},     {0b110, 3},
                             {0b1110, 4}, {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}};
constexpr Code kDcChroma[9] = {{0b00, 2},    {0b01, 2},     {0b10, 2},      {0b110, 3},      {0b1110, 4},
                               {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}};

// The DCT coefficient table (run, level, code without its sign bit), as for coefficients after
// the first of a block: (0, 1) is 11.
struct RunLevel {
  uint8_t run, level;
  const char* code;
};
// The order of the entries does not matter, since the lookup table is filled by run and level. No
// code is longer than 16 bits, which is what the 16-bit field of Code can hold.
constexpr RunLevel kCoefficients[] = {
    {0, 1, "11"},           {1, 1, "011"},          {0, 2, "0100"},         {2, 1, "0101"},
    {0, 3, "00101"},        {3, 1, "00111"},        {4, 1, "00110"},        {1, 2, "000110"},
    {5, 1, "000111"},       {6, 1, "000101"},       {7, 1, "000100"},       {0, 4, "0000110"},
    {2, 2, "0000100"},      {8, 1, "0000111"},      {9, 1, "0000101"},      {0, 5, "00100110"},
    {0, 6, "00100001"},     {1, 3, "00100101"},     {3, 2, "00100100"},     {10, 1, "00100111"},
    {11, 1, "00100011"},    {12, 1, "00100010"},    {13, 1, "00100000"},    {0, 7, "0000001010"},
    {1, 4, "0000001100"},   {2, 3, "0000001011"},   {4, 2, "0000001111"},   {5, 2, "0000001001"},
    {14, 1, "0000001110"},  {15, 1, "0000001101"},  {16, 1, "0000001000"},  {0, 8, "000000011101"},
    {0, 9, "000000011000"}, {0, 10, "000000010011"}, {0, 11, "000000010000"}, {1, 5, "000000011011"},
    {2, 4, "000000010100"}, {3, 3, "000000011100"}, {4, 3, "000000010010"}, {6, 2, "000000011110"},
    {7, 2, "000000010101"}, {8, 2, "000000010001"}, {17, 1, "000000011111"}, {18, 1, "000000011010"},
    {19, 1, "000000011001"}, {20, 1, "000000010111"}, {21, 1, "000000010110"}, {0, 12, "0000000011010"},
    {0, 13, "0000000011001"}, {0, 14, "0000000011000"}, {0, 15, "0000000010111"}, {1, 6, "0000000010110"},
    {1, 7, "0000000010101"}, {2, 5, "0000000010100"}, {3, 4, "0000000010011"}, {5, 3, "0000000010010"},
    {9, 2, "0000000010001"}, {10, 2, "0000000010000"}, {22, 1, "0000000011111"}, {23, 1, "0000000011110"},
    {24, 1, "0000000011101"}, {25, 1, "0000000011100"}, {26, 1, "0000000011011"}, {0, 16, "00000000011111"},
    {0, 17, "00000000011110"}, {0, 18, "00000000011101"}, {0, 19, "00000000011100"}, {0, 20, "00000000011011"},
    {0, 21, "00000000011010"}, {0, 22, "00000000011001"}, {0, 23, "00000000011000"}, {0, 24, "00000000010111"},
    {0, 25, "00000000010110"}, {0, 26, "00000000010101"}, {0, 27, "00000000010100"}, {0, 28, "00000000010011"},
    {0, 29, "00000000010010"}, {0, 30, "00000000010001"}, {0, 31, "00000000010000"}, {0, 32, "000000000011000"},
    {0, 33, "000000000010111"}, {0, 34, "000000000010110"}, {0, 35, "000000000010101"}, {0, 36, "000000000010100"},
    {0, 37, "000000000010011"}, {0, 38, "000000000010010"}, {0, 39, "000000000010001"}, {0, 40, "000000000010000"},
    {1, 8, "000000000011111"}, {1, 9, "000000000011110"}, {1, 10, "000000000011101"}, {1, 11, "000000000011100"},
    {1, 12, "000000000011011"}, {1, 13, "000000000011010"}, {1, 14, "000000000011001"}, {1, 15, "0000000000010011"},
    {1, 16, "0000000000010010"}, {1, 17, "0000000000010001"}, {1, 18, "0000000000010000"}, {6, 3, "0000000000010100"},
    {11, 2, "0000000000011010"}, {12, 2, "0000000000011001"}, {13, 2, "0000000000011000"}, {14, 2, "0000000000010111"},
    {15, 2, "0000000000010110"}, {16, 2, "0000000000010101"}, {27, 1, "0000000000011111"}, {28, 1, "0000000000011110"},
    {29, 1, "0000000000011101"}, {30, 1, "0000000000011100"}, {31, 1, "0000000000011011"},
};

// The coefficient codes by run (0..31) and level (1..40); length 0 where the pair needs the escape.
struct CoefficientTable {
  // Level 0 has a column so that a magnitude can index directly; that column stays empty.
  Code code[32][41];
};

// Built once, on first use, from the strings above; later calls return the same table. The
// value-initialised table leaves length 0 in each pair without a code, which is what CodeBlock
// tests before it falls back to the escape.
const CoefficientTable& Coefficients() {
  static const CoefficientTable table = [] {
    CoefficientTable t{};
    for (const RunLevel& r : kCoefficients) {
      uint16_t bits = 0;
      const uint8_t length = static_cast<uint8_t>(std::strlen(r.code));
      for (const char* c = r.code; *c; ++c) bits = static_cast<uint16_t>(bits << 1 | (*c == '1'));
      t.code[r.run][r.level] = {bits, length};
    }
    return t;
  }();
  return table;
}

// The AAN constants and the output scale s(i) s(j), s(0) = 1 / sqrt 8, s(k) = 1 / (4 cos(k pi / 16)).
struct DctConstants {
  float c4, c2MinusC6, c2PlusC6, c6;
  float scale[64];
};

// Computed on first use and then shared by both passes of every transform. The AAN pass leaves
// each output off by a fixed factor per index; the row and column factors multiply, so a single
// multiplication per coefficient at the end settles both.
const DctConstants& Constants() {
  static const DctConstants constants = [] {
    DctConstants k{};
    const double pi = 3.14159265358979323846;
    k.c4 = static_cast<float>(std::cos(pi / 4));
    k.c2MinusC6 = static_cast<float>(std::cos(pi / 8) - std::cos(3 * pi / 8));
    k.c2PlusC6 = static_cast<float>(std::cos(pi / 8) + std::cos(3 * pi / 8));
    k.c6 = static_cast<float>(std::cos(3 * pi / 8));
    double s[8];
    s[0] = 1 / std::sqrt(8.0);
    for (int i = 1; i < 8; ++i) s[i] = 1 / (4 * std::cos(i * pi / 16));
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) k.scale[8 * i + j] = static_cast<float>(s[i] * s[j]);
    return k;
  }();
  return constants;
}

// One 8-point pass of the AAN factorisation over d[0], d[step], ... d[7 step].
[[maybe_unused]] void Aan(float* d, int step, const DctConstants& k) {
  const float tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
  const float tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
  const float tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
  const float tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];
  // Even part.
  float tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  d[0] = tmp10 + tmp11;
  d[4 * step] = tmp10 - tmp11;
  const float z1 = (tmp12 + tmp13) * k.c4;
  d[2 * step] = tmp13 + z1;
  d[6 * step] = tmp13 - z1;
  // Odd part.
  tmp10 = tmp4 + tmp5;
  tmp11 = tmp5 + tmp6;
  tmp12 = tmp6 + tmp7;
  const float z5 = (tmp10 - tmp12) * k.c6;
  const float z2 = k.c2MinusC6 * tmp10 + z5;
  const float z4 = k.c2PlusC6 * tmp12 + z5;
  const float z3 = tmp11 * k.c4;
  const float z11 = tmp7 + z3, z13 = tmp7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

#if defined(__SSE2__)
// The same pass over four columns at once: d[k] holds row k of them. The operations and their
// order are the scalar pass's, so both give the same bits.
void AanColumns(__m128* d, const DctConstants& k) {
  const __m128 c4 = _mm_set1_ps(k.c4), c6 = _mm_set1_ps(k.c6);
  const __m128 c2MinusC6 = _mm_set1_ps(k.c2MinusC6), c2PlusC6 = _mm_set1_ps(k.c2PlusC6);
  const __m128 tmp0 = _mm_add_ps(d[0], d[7]), tmp7 = _mm_sub_ps(d[0], d[7]);
  const __m128 tmp1 = _mm_add_ps(d[1], d[6]), tmp6 = _mm_sub_ps(d[1], d[6]);
  const __m128 tmp2 = _mm_add_ps(d[2], d[5]), tmp5 = _mm_sub_ps(d[2], d[5]);
  const __m128 tmp3 = _mm_add_ps(d[3], d[4]), tmp4 = _mm_sub_ps(d[3], d[4]);
  __m128 tmp10 = _mm_add_ps(tmp0, tmp3), tmp13 = _mm_sub_ps(tmp0, tmp3);
  __m128 tmp11 = _mm_add_ps(tmp1, tmp2), tmp12 = _mm_sub_ps(tmp1, tmp2);
  d[0] = _mm_add_ps(tmp10, tmp11);
  d[4] = _mm_sub_ps(tmp10, tmp11);
  const __m128 z1 = _mm_mul_ps(_mm_add_ps(tmp12, tmp13), c4);
  d[2] = _mm_add_ps(tmp13, z1);
  d[6] = _mm_sub_ps(tmp13, z1);
  tmp10 = _mm_add_ps(tmp4, tmp5);
  tmp11 = _mm_add_ps(tmp5, tmp6);
  tmp12 = _mm_add_ps(tmp6, tmp7);
  const __m128 z5 = _mm_mul_ps(_mm_sub_ps(tmp10, tmp12), c6);
  const __m128 z2 = _mm_add_ps(_mm_mul_ps(c2MinusC6, tmp10), z5);
  const __m128 z4 = _mm_add_ps(_mm_mul_ps(c2PlusC6, tmp12), z5);
  const __m128 z3 = _mm_mul_ps(tmp11, c4);
  const __m128 z11 = _mm_add_ps(tmp7, z3), z13 = _mm_sub_ps(tmp7, z3);
  d[5] = _mm_add_ps(z13, z2);
  d[3] = _mm_sub_ps(z13, z2);
  d[1] = _mm_add_ps(z11, z4);
  d[7] = _mm_sub_ps(z11, z4);
}

// Rows of the 8x8 block as columns: the four 4x4 quarters each turned, the off-diagonal two
// exchanged. half[h][k] is row k, columns 4h .. 4h + 3.
void Transpose(__m128 half[2][8]) {
  // Each 4x4 quarter is turned within its own four registers; this leaves the top right and bottom
  // left quarters in each other's place, which the swap below puts right.
  for (int q = 0; q < 2; ++q) {
    _MM_TRANSPOSE4_PS(half[0][4 * q], half[0][4 * q + 1], half[0][4 * q + 2], half[0][4 * q + 3]);
    _MM_TRANSPOSE4_PS(half[1][4 * q], half[1][4 * q + 1], half[1][4 * q + 2], half[1][4 * q + 3]);
  }
  for (int k = 0; k < 4; ++k) std::swap(half[1][k], half[0][4 + k]);
}
#endif

// ---------------------------------------------------------------- bits

struct Writer {
  uint8_t* out;
  size_t capacity;
  size_t at = 0;
  uint64_t accumulator = 0;
  int count = 0;  // bits in the accumulator
  // Set by the first byte that finds no room and never cleared. A buffer filled exactly to its end
  // does not set it.
  bool full = false;

  void Byte(uint8_t b) {
    if (at >= capacity) {
      full = true;
      return;
    }
    out[at++] = b;
  }
  // Whole 32-bit words leave the accumulator at once; Align writes out what remains.
  void Put(uint32_t bits, int length) {
    // The mask cuts negative values and wider ones to the given length. At most 31 bits wait here,
    // so lengths up to 32 fit the 64 bits; bits already written may linger above the count and are
    // dropped by the narrowing casts.
    accumulator = (accumulator << length) | (bits & ((uint64_t{1} << length) - 1));
    count += length;
    if (count < 32) return;
    count -= 32;
    const uint32_t word = static_cast<uint32_t>(accumulator >> count);
    if (at + 4 <= capacity) {
      out[at] = static_cast<uint8_t>(word >> 24), out[at + 1] = static_cast<uint8_t>(word >> 16);
      out[at + 2] = static_cast<uint8_t>(word >> 8), out[at + 3] = static_cast<uint8_t>(word);
      at += 4;
    } else {
      // Near the end the word goes out byte by byte, so the remaining room is used and the first
      // byte that does not fit raises the flag.
      for (int b = 3; b >= 0; --b) Byte(static_cast<uint8_t>(word >> (8 * b)));
    }
  }
  // Pads with zero bits to a whole byte, then empties the accumulator: with 13 bits waiting, 3
  // zeros are added and 2 bytes leave.
  void Align() {
    if (count % 8) Put(0, 8 - count % 8);
    while (count >= 8) {
      count -= 8;
      Byte(static_cast<uint8_t>(accumulator >> count));
    }
  }
};

// Exact division of numbers below 2^24 by divisors below 256 through one multiplication.
struct Divisor {
  uint64_t magic;
  explicit Divisor(uint32_t d = 1) : magic((uint64_t{1} << 40) / d + 1) {}
  uint32_t Of(uint32_t x) const { return static_cast<uint32_t>((x * magic) >> 40); }
};

// Everything that depends on the scale, worked out once per picture. The q of the formulas is
// twice the scale, so the final divisor 2q is 4 x scale: at most 124 for the largest scale
// accepted, within the range Divisor is exact for.
struct Quantiser {
  int scale;
  Divisor matrix[64];
  Divisor twiceQ;
  int rounding;  // (3 q + 2) / 4
  int threshold[64];  // the least magnitude that gives a level of 1 or more
  explicit Quantiser(int s) : scale(s), twiceQ(static_cast<uint32_t>(4 * s)), rounding((6 * s + 2) / 4) {
    for (int i = 0; i < 64; ++i) {
      matrix[i] = Divisor(kIntraMatrix[i]);
      // Binary search for the threshold, possible because Level never falls as the magnitude
      // grows. It calls Level, so the divisor for this position must be set first. Scale 8 and
      // matrix entry 16 give 10: (20 + 12) / 32 is 1, while 9 gives 30 / 32, which is 0.
      int lo = 0, hi = 1 << 16;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Level(i, static_cast<uint32_t>(mid))) hi = mid; else lo = mid + 1;
      }
      threshold[i] = lo;
    }
  }
  // The level of a magnitude at natural position i: ((a x 32 + m / 2) / m + (3 q + 2) / 4) / 2q,
  // at most 255.
  int Level(int i, uint32_t a) const {
    // For scale 8, position 1 (matrix entry 16) and magnitude 50: (1600 + 8) / 16 = 100, plus
    // rounding 12 is 112, and 112 / 32 gives level 3. Magnitudes below 2^16 keep the first
    // dividend under the 2^24 limit of Divisor.
    const uint32_t v = twiceQ.Of(matrix[i].Of(a * 32 + kIntraMatrix[i] / 2u) + static_cast<uint32_t>(rounding));
    return static_cast<int>(std::min<uint32_t>(v, 255));
  }
};

struct Coder {
  Writer bits;
  // Last DC level coded for each component. They start at 0 and run on through the whole picture
  // without a reset, in the order the blocks are coded.
  int predictor[3] = {0, 0, 0};  // luminance, Cb, Cr
  Quantiser quantiser;
};

// Codes a block from its levels in zigzag order, `nonzero` marking the AC levels that are not 0.
void CodeBlock(Coder& c, const int zigzag[64], uint64_t nonzero, int component) {
  const int dc = zigzag[0];
  // Only the difference from the previous block of the same component is coded, so the predictor
  // must be updated for every block, even when the difference is 0.
  int diff = dc - c.predictor[component];
  c.predictor[component] = dc;
  int size = 0;
  if (std::abs(diff) > 255) {
    std::printf("warning:: DC value out of range (%d)\n", diff);
    size = 8;
  } else {
    // The size is the number of bits in the magnitude: 0 for 0, 2 for 3, 8 for 255. It selects the
    // prefix code and tells how many bits follow it.
    for (int a = std::abs(diff); a; a >>= 1) ++size;
  }
  const Code& dcCode = component == 0 ? kDcLuma[size] : kDcChroma[size];
  c.bits.Put(dcCode.bits, dcCode.length);
  // Negative differences are stored offset by 2^size - 1, so their top bit is 0 and that of
  // positive ones is 1. With size 3, 5 is written as 101 and -5 as 010. Size 0 has no bits to
  // follow.
  if (size) c.bits.Put(static_cast<uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
  const CoefficientTable& table = Coefficients();
  // Position 0 is the DC level, so an AC level at position 1 has a run of 0.
  int previous = 0;
  while (nonzero) {
    const int at = __builtin_ctzll(nonzero);
    // Clears the lowest set bit, so the loop visits just the levels that are not 0, in rising
    // zigzag order.
    nonzero &= nonzero - 1;
    const int run = at - previous - 1, v = zigzag[at];
    previous = at;
    const int magnitude = std::abs(v);
    if (run > 63 || magnitude > 255) std::printf("warning:: AC value out of range (run=%d, signed_level=%d)\n", run, v);
    if (run < 32 && magnitude <= 40 && table.code[run][magnitude].length) {
      const Code& code = table.code[run][magnitude];
      // The sign follows the code as its last bit, 1 for negative: run 2, level -1 becomes 0101
      // and then 1.
      c.bits.Put(static_cast<uint32_t>(code.bits) << 1 | (v < 0), code.length + 1);
    } else {
      // Escape for pairs without a code: a 6-bit prefix, the run in 6 bits, then the level itself.
      // The run is at most 62 here, as positions end at 63.
      c.bits.Put(0b000001, 6);
      c.bits.Put(static_cast<uint32_t>(run), 6);
      if (v >= -127 && v <= 127) {
        c.bits.Put(static_cast<uint32_t>(v) & 0xFF, 8);
      } else {
        // A level outside -127..127 takes a second byte. The first one, 0x00 or 0x80, gives the
        // sign and cannot be mistaken for a short level, since 0 is never coded and -128 takes
        // this path too. 200 becomes 00 C8 and -200 becomes 80 38.
        c.bits.Put(v > 0 ? 0x00 : 0x80, 8);
        c.bits.Put(static_cast<uint32_t>(v) & 0xFF, 8);
      }
    }
  }
  c.bits.Put(0b10, 2);  // end of block
}

// The zigzag position of each natural position.
constexpr auto kZigzagOf = [] {
  std::array<uint8_t, 64> at{};
  // Inverts kZigzag: its entry 2 is 8, so position 8 maps back to 2.
  for (int j = 0; j < 64; ++j) at[kZigzag[j]] = static_cast<uint8_t>(j);
  return at;
}();

// The DC level and the AC levels that are not 0, in zigzag order (`zigzag` holds only those: the
// mask returned marks them).
uint64_t Quantize(const int coefficient[64], const Quantiser& q, int zigzag[64]) {
  const int c0 = coefficient[0];
  // DC is divided by 8 whatever the scale, rounded to nearest with halves away from zero: 12 gives
  // 2, -12 gives -2 and -11 gives -1. The sign is handled apart because integer division truncates
  // towards zero.
  zigzag[0] = c0 >= 0 ? (c0 + 4) / 8 : -((4 - c0) / 8);
  // Most levels are 0: the magnitudes below their thresholds are sorted out first.
  uint64_t natural = 0;
#if defined(__SSE2__)
  for (int i = 0; i < 64; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficient + i));
    const __m128i sign = _mm_srai_epi32(c, 31);
    // Absolute value without a branch: the sign mask is all ones for a negative number, and xor
    // followed by subtraction negates it.
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);
    const __m128i below = _mm_cmplt_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.threshold + i)));
    natural |= static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(below)) & 15) << i;
  }
#else
  for (int i = 0; i < 64; ++i) natural |= static_cast<uint64_t>(std::abs(coefficient[i]) >= q.threshold[i]) << i;
#endif
  // The DC level is already stored, so it must not be quantised a second time as an AC level.
  natural &= ~uint64_t{1};
  uint64_t nonzero = 0;
  while (natural) {
    const int i = __builtin_ctzll(natural);
    natural &= natural - 1;
    // The scan runs in natural order, but levels and mask bits are stored by zigzag position, the
    // order CodeBlock walks them in.
    const int c = coefficient[i], j = kZigzagOf[static_cast<size_t>(i)];
    const int v = q.Level(i, static_cast<uint32_t>(std::abs(c)));
    zigzag[j] = c < 0 ? -v : v;
    nonzero |= uint64_t{1} << j;
  }
  return nonzero;
}

// The zigzag array stays uninitialised except for DC and the marked levels, so the mask has to
// travel with it to CodeBlock.
void Transform(Coder& c, const float block[64], int component) {
  int coefficient[64], zigzag[64];
  DCT_forward(block, coefficient);
  const uint64_t nonzero = Quantize(coefficient, c.quantiser, zigzag);
  CodeBlock(c, zigzag, nonzero, component);
}

// The six blocks of the macroblock at column mx, row my; past the picture its last column and
// row repeat.
void CodeMacroblock(Coder& c, const uint8_t* pixels, int width, int height, ptrdiff_t rowStep, int mx, int my) {
  float luma[4][64], cb[64] = {}, cr[64] = {};
  int chromaB[16][16], chromaR[16][16];
  int column[16];
  // Byte offsets of the 16 columns, held at the last pixel past the right edge. In a picture 20
  // pixels wide, the second macroblock reads columns 16 to 19 and then repeats column 19 twelve
  // times.
  for (int x = 0; x < 16; ++x) column[x] = std::min(mx * 16 + x, width - 1) * 4;
  // The vector path loads four neighbouring pixels at once, so it is used only where no column is
  // repeated. Repeated rows do not matter to it, since the row pointer is already clamped.
  [[maybe_unused]] const bool inside = mx * 16 + 16 <= width;
  for (int y = 0; y < 16; ++y) {
    const uint8_t* row = pixels + std::min(my * 16 + y, height - 1) * rowStep;
#if defined(__SSE2__)
    if (inside) {
      // Four pixels a step, the scalar loop's operations in its order.
      const __m128i low = _mm_set1_epi32(0xFF);
      for (int x = 0; x < 16; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + column[x]));
        const __m128 B = _mm_cvtepi32_ps(_mm_and_si128(v, low));
        const __m128 G = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low));
        const __m128 R = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low));
        const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.299f), R), _mm_mul_ps(_mm_set1_ps(0.587f), G)),
                                    _mm_mul_ps(_mm_set1_ps(0.114f), B));
        const __m128 l = _mm_add_ps(
            _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.85546875f), Y), _mm_set1_ps(16.5f)), _mm_set1_ps(128.0f)),
            _mm_set1_ps(0.5f));
        _mm_storeu_ps(&luma[(y >> 3) * 2 + (x >> 3)][(y & 7) * 8 + (x & 7)], _mm_cvtepi32_ps(_mm_cvttps_epi32(l)));
        const __m128 cbv = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(B, Y), _mm_set1_ps(0.5643341f)), _mm_set1_ps(0.875f)),
                                      _mm_set1_ps(0.5f));
        const __m128 crv = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(R, Y), _mm_set1_ps(0.7132667f)), _mm_set1_ps(0.875f)),
                                      _mm_set1_ps(0.5f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&chromaB[y][x]), _mm_cvttps_epi32(cbv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&chromaR[y][x]), _mm_cvttps_epi32(crv));
      }
      continue;
    }
#endif
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = row + column[x];
      const float B = p[0], G = p[1], R = p[2];
      const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
      // Scales luminance to a narrower range and centres it on 0 for the transform: Y = 0 gives
      // -111 and Y = 255 gives 107.
      const int sample = static_cast<int>(0.85546875f * Y + 16.5f - 128.0f + 0.5f);
      // The four luminance blocks are numbered left to right, then top to bottom: x = 9, y = 2
      // lands in block 1 at row 2, column 1.
      luma[(y >> 3) * 2 + (x >> 3)][(y & 7) * 8 + (x & 7)] = static_cast<float>(sample);
      // Colour differences are centred on 0 by nature and need no offset: pure blue gives a Cb of
      // 112.
      chromaB[y][x] = static_cast<int>((B - Y) * 0.5643341f * 0.875f + 0.5f);
      chromaR[y][x] = static_cast<int>((R - Y) * 0.7132667f * 0.875f + 0.5f);
    }
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sumB = chromaB[2 * y][2 * x] + chromaB[2 * y][2 * x + 1] + chromaB[2 * y + 1][2 * x] + chromaB[2 * y + 1][2 * x + 1];
      const int sumR = chromaR[2 * y][2 * x] + chromaR[2 * y][2 * x + 1] + chromaR[2 * y + 1][2 * x] + chromaR[2 * y + 1][2 * x + 1];
      // Each chroma sample is the mean of a 2x2 square, and its quarter fractions are kept for the
      // transform.
      cb[8 * y + x] = static_cast<float>(sumB) * 0.25f;
      cr[8 * y + x] = static_cast<float>(sumR) * 0.25f;
    }
  // The four luminance blocks, then Cb, then Cr: this order is part of the stream, and the
  // component number selects the predictor and the DC code table.
  for (int b = 0; b < 4; ++b) Transform(c, luma[b], 0);
  Transform(c, cb, 1);
  Transform(c, cr, 2);
}

}  // namespace

// Columns first, then rows, each by the AAN pass; scaled to the orthonormal DCT-II.
void DCT_forward(const float in[64], int out[64]) {
  const DctConstants& k = Constants();
#if defined(__SSE2__)
  __m128 half[2][8];
  for (int row = 0; row < 8; ++row) half[0][row] = _mm_loadu_ps(in + 8 * row), half[1][row] = _mm_loadu_ps(in + 8 * row + 4);
  AanColumns(half[0], k);
  AanColumns(half[1], k);
  // The vector pass works on columns only. Turning the block makes its rows columns for the second
  // pass, and the second turn restores the natural order that the scale table and the output
  // expect.
  Transpose(half);
  AanColumns(half[0], k);
  AanColumns(half[1], k);
  Transpose(half);
  const __m128 rounding = _mm_set1_ps(0.5f);
  for (int row = 0; row < 8; ++row)
    for (int h = 0; h < 2; ++h) {
      const __m128 scaled = _mm_add_ps(_mm_mul_ps(half[h][row], _mm_loadu_ps(k.scale + 8 * row + 4 * h)), rounding);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * row + 4 * h), _mm_cvttps_epi32(scaled));
    }
#else
  float d[64];
  std::memcpy(d, in, sizeof d);
  for (int col = 0; col < 8; ++col) Aan(d + col, 8, k);
  for (int row = 0; row < 8; ++row) Aan(d + 8 * row, 1, k);
  // A flat block of 107 sums to 6848 and its first factor is 1/8, so the DC coefficient is 856,
  // which Quantize brings back to 107.
  for (int i = 0; i < 64; ++i) out[i] = static_cast<int>(d[i] * k.scale[i] + 0.5f);
#endif
}

int DCT_quantiserscale(int quality) {
  // Higher quality means a smaller scale and finer steps: 100 gives 1, 50 gives 9 and 0 gives 17.
  // Values outside 0..100 are caught by the clamp.
  const int scale = static_cast<int>(static_cast<float>(100 - quality) * 0.16f + 1.5f);
  return std::clamp(scale, 1, 17);
}

// Returns the bytes written, a multiple of 16, or 0 when the arguments are refused or the room
// runs out. In the second case the buffer already holds part of the data behind a header of zeros.
int DCT_encode(const uint8_t* pixels, uint8_t* destination, size_t capacity, int width, int height, ptrdiff_t rowStep,
               bool alpha, int quantiserScale, int alphaForm) {
  if (!pixels || !destination || width < 1 || height < 1 || rowStep < static_cast<ptrdiff_t>(width) * 4 ||
      quantiserScale < 1 || quantiserScale > 31 || capacity < 16)
    return 0;
  // Sizes round up to whole macroblocks. Each count has one byte in the header, so a side may be
  // at most 255 x 16 = 4080 pixels.
  const int columns = (width + 15) / 16, rows = (height + 15) / 16;
  if (columns > 255 || rows > 255) return 0;
  // Nothing past the 1 MB the length field counts is ever written.
  Coder c{Writer{destination, std::min<size_t>(capacity, static_cast<size_t>(kMaxLength))}, {0, 0, 0},
          Quantiser(quantiserScale)};
  // Holds the place of the header; the real values overwrite it at the end.
  for (int i = 0; i < 8; ++i) c.bits.Byte(0);
  // Macroblocks go down each column before moving right. The DC predictors follow this path, so
  // changing the order changes the stream.
  for (int mx = 0; mx < columns && !c.bits.full; ++mx)
    for (int my = 0; my < rows && !c.bits.full; ++my) {
      if (mx == 0 && my == 0) {
        // Only the first macroblock carries the quantiser scale; the others go on using it.
        c.bits.Put(0b01, 2);  // intra with quantiser
        c.bits.Put(static_cast<uint32_t>(quantiserScale), 5);
      } else {
        c.bits.Put(0b1, 1);  // intra
        c.bits.Put(0b1, 1);  // address increment 1
      }
      CodeMacroblock(c, pixels, width, height, rowStep, mx, my);
    }
  // The marker is written as whole bytes, so the waiting bits have to leave first. Zeros then pad
  // to a multiple of 16 bytes counted from the start of the buffer, header included.
  c.bits.Align();
  for (uint8_t b : kMarker) c.bits.Byte(b);
  while (c.bits.at % 16 && !c.bits.full) c.bits.Byte(0);
  if (alpha) {
    // The alpha plane covers the padded size, repeating the last column and row as the colour
    // blocks do. It is stored row by row over the full width, not by macroblock.
    const int pw = columns * 16, ph = rows * 16;
    for (int y = 0; y < ph && !c.bits.full; ++y) {
      const uint8_t* row = pixels + std::min(y, height - 1) * rowStep;
      for (int x = 0; x < pw; x += alphaForm ? 2 : 1) {
        const uint8_t a0 = row[std::min(x, width - 1) * 4 + 3];
        if (!alphaForm) {
          c.bits.Byte(a0);
        } else {
          const uint8_t a1 = row[std::min(x + 1, width - 1) * 4 + 3];
          // Two pixels share a byte, the left one in the high half: alphas F3 and 8C become F8.
          // The padded width is even, so pairs come out whole.
          c.bits.Byte(static_cast<uint8_t>((a0 & 0xF0) | (a1 >> 4)));
        }
      }
    }
  }
  for (int i = 0; i < 16; ++i) c.bits.Byte(0);
  // The single check for lack of room: the flag is sticky, so it covers every byte written above.
  if (c.bits.full) return 0;
  const size_t length = c.bits.at;
  destination[0] = 'G';
  destination[1] = 'M';
  destination[2] = static_cast<uint8_t>(columns);
  destination[3] = static_cast<uint8_t>(rows);
  // Length in bits 0..19, alpha form in 20..21, scale in 22..26 and the alpha flag in bit 27,
  // stored low byte first. Length 4096 with form 0, scale 9 and alpha gives 0x0A401000, written as
  // 00 10 40 0A.
  const uint32_t fields = static_cast<uint32_t>(length) | static_cast<uint32_t>(alphaForm & 3) << 20 |
                          static_cast<uint32_t>(quantiserScale & 31) << 22 | (alpha ? 1u << 27 : 0u);
  for (int b = 0; b < 4; ++b) destination[4 + b] = static_cast<uint8_t>(fields >> (8 * b));
  return static_cast<int>(length);
}

int DCT_encodeshape(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                    size_t capacity) {
  if (!info) return 0;
  const int scale = DCT_quantiserscale(info->quality);
  const bool alpha = info->alphaBits > 0;
  // Alpha of 1 to 4 bits loses nothing that matters in half a byte, so it is packed two pixels to
  // a byte; deeper alpha keeps a whole byte, and 0 bits leaves the plane out.
  const int form = info->alphaBits >= 1 && info->alphaBits <= 4 ? 1 : 0;
  return DCT_encode(pixels, destination, capacity, info->width, info->height, rowStep, alpha, scale, form);
}
