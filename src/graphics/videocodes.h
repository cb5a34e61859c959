// The code tables of the movie frame format, shared by its decoder (graphics/video.cpp) and its
// encoder (tools/mkvideo), so that the two cannot disagree on a code, a scan position or a scale.
//
// Blocks are stored turned about their diagonal: stored position u * 8 + v holds the coefficient
// of horizontal frequency u and vertical frequency v.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>

namespace videocodes {

// Coefficient number -> stored position: the zigzag order of MPEG-1, turned like the blocks.
inline constexpr uint8_t kScan[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                      33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                                      28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                                      23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The default intra quantiser matrix of MPEG-1, row by row, laid over the stored block.
inline constexpr uint8_t kIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                             19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                             22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                             26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// The AC coefficient code: MPEG-1's (table B.14) without its first-coefficient form. Each code is
// followed by a sign bit (1 negative).
struct AcCode {
  uint8_t run;
  uint8_t level;
  uint8_t length;  // without the sign bit
  uint16_t bits;
};
inline constexpr AcCode kAcCodes[] = {
    {0, 1, 2, 0x3},    {0, 2, 4, 0x4},    {0, 3, 5, 0x5},    {0, 4, 7, 0x6},    {0, 5, 8, 0x26},
    {0, 6, 8, 0x21},   {0, 7, 10, 0xA},   {0, 8, 12, 0x1D},  {0, 9, 12, 0x18},  {0, 10, 12, 0x13},
    {0, 11, 12, 0x10}, {0, 12, 13, 0x1A}, {0, 13, 13, 0x19}, {0, 14, 13, 0x18}, {0, 15, 13, 0x17},
    {0, 16, 14, 0x1F}, {0, 17, 14, 0x1E}, {0, 18, 14, 0x1D}, {0, 19, 14, 0x1C}, {0, 20, 14, 0x1B},
    {0, 21, 14, 0x1A}, {0, 22, 14, 0x19}, {0, 23, 14, 0x18}, {0, 24, 14, 0x17}, {0, 25, 14, 0x16},
    {0, 26, 14, 0x15}, {0, 27, 14, 0x14}, {0, 28, 14, 0x13}, {0, 29, 14, 0x12}, {0, 30, 14, 0x11},
    {0, 31, 14, 0x10}, {0, 32, 15, 0x18}, {0, 33, 15, 0x17}, {0, 34, 15, 0x16}, {0, 35, 15, 0x15},
    {0, 36, 15, 0x14}, {0, 37, 15, 0x13}, {0, 38, 15, 0x12}, {0, 39, 15, 0x11}, {0, 40, 15, 0x10},
    {1, 1, 3, 0x3},    {1, 2, 6, 0x6},    {1, 3, 8, 0x25},   {1, 4, 10, 0xC},   {1, 5, 12, 0x1B},
    {1, 6, 13, 0x16},  {1, 7, 13, 0x15},  {1, 8, 15, 0x1F},  {1, 9, 15, 0x1E},  {1, 10, 15, 0x1D},
    {1, 11, 15, 0x1C}, {1, 12, 15, 0x1B}, {1, 13, 15, 0x1A}, {1, 14, 15, 0x19}, {1, 15, 16, 0x13},
    {1, 16, 16, 0x12}, {1, 17, 16, 0x11}, {1, 18, 16, 0x10}, {2, 1, 4, 0x5},    {2, 2, 7, 0x4},
    {2, 3, 10, 0xB},   {2, 4, 12, 0x14},  {2, 5, 13, 0x14},  {3, 1, 5, 0x7},    {3, 2, 8, 0x24},
    {3, 3, 12, 0x1C},  {3, 4, 13, 0x13},  {4, 1, 5, 0x6},    {4, 2, 10, 0xF},   {4, 3, 12, 0x12},
    {5, 1, 6, 0x7},    {5, 2, 10, 0x9},   {5, 3, 13, 0x12},  {6, 1, 6, 0x5},    {6, 2, 12, 0x1E},
    {6, 3, 16, 0x14},  {7, 1, 6, 0x4},    {7, 2, 12, 0x15},  {8, 1, 7, 0x7},    {8, 2, 12, 0x11},
    {9, 1, 7, 0x5},    {9, 2, 13, 0x11},  {10, 1, 8, 0x27},  {10, 2, 13, 0x10}, {11, 1, 8, 0x23},
    {11, 2, 16, 0x1A}, {12, 1, 8, 0x22},  {12, 2, 16, 0x19}, {13, 1, 8, 0x20},  {13, 2, 16, 0x18},
    {14, 1, 10, 0xE},  {14, 2, 16, 0x17}, {15, 1, 10, 0xD},  {15, 2, 16, 0x16}, {16, 1, 10, 0x8},
    {16, 2, 16, 0x15}, {17, 1, 12, 0x1F}, {18, 1, 12, 0x1A}, {19, 1, 12, 0x19}, {20, 1, 12, 0x17},
    {21, 1, 12, 0x16}, {22, 1, 13, 0x1F}, {23, 1, 13, 0x1E}, {24, 1, 13, 0x1D}, {25, 1, 13, 0x1C},
    {26, 1, 13, 0x1B}, {27, 1, 16, 0x1F}, {28, 1, 16, 0x1E}, {29, 1, 16, 0x1D}, {30, 1, 16, 0x1C},
    {31, 1, 16, 0x1B},
};
// End of block, and the escape: then a 10-bit two's-complement level and a 6-bit run.
inline constexpr uint16_t kEndOfBlock = 0x2;
inline constexpr int kEndOfBlockLength = 2;
inline constexpr uint16_t kEscape = 0x1;
inline constexpr int kEscapeLength = 6;

// The DC: an 8-bit signed number; a flat block has the value DC / 2 before the offset of 64.
inline constexpr int32_t kDcFactor = 32768;

// Scale factor of the Arai-Agui-Nakajima inverse DCT at stored position p:
// round(8192 / (a(u) a(v))), a(0) = 1, a(k) = sqrt(2) cos(k pi / 16).
inline double AanFactor(int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16.0); }
inline int32_t AanScale(int p) {
  return static_cast<int32_t>(std::lround(8192.0 / (AanFactor(p >> 3) * AanFactor(p & 7))));
}

// Dequantiser of stored position p (1..63) for a frame's quantiser (its low 24 bits):
// round(q M[p] 2^12 S[p] / 2^16), in the 16.16 units of the inverse DCT's input.
inline int64_t Dequantiser(uint32_t quantiser, int p) {
  const uint64_t q = quantiser & 0xFFFFFF;
  return static_cast<int64_t>((q * kIntraMatrix[p] * 4096u * static_cast<uint64_t>(AanScale(p)) + 32768u) >> 16);
}

// The inverse DCT's input is kept within this (real coefficients stay below 2^27), and a result's
// integer part is the signed sample, clamped and lifted to 0..127.
inline constexpr int64_t kCoefficientLimit = int64_t{1} << 28;
inline uint8_t SampleOf(int32_t v) {
  const int32_t s = v >> 16;
  return static_cast<uint8_t>((s < -64 ? -64 : (s > 63 ? 63 : s)) + 64);
}

// Small signed numbers (motion components, brightness deltas): 0 is 0; 10nnnn is n + 1;
// 11nnnn is n - 16.
inline constexpr int kSmallMin = -16;
inline constexpr int kSmallMax = 16;

// Whether the decoder and the display take their AVX2 paths (VIDEO_fastpaths); set where the
// processor has AVX2.
extern bool gFastPaths;

}  // namespace videocodes
