// Colour blocks for the tests: a reference decoder of the block formats (end colours widened to
// 8 bits, the palettes {c0, c1, (2 c0 + c1 + 1) / 3, (c0 + 2 c1 + 1) / 3} and {c0, c1, (c0 + c1) / 2,
// transparent}), the alpha blocks, and test pictures (gradients, noise, text-like strokes, alpha
// ramps) as 32-bit B, G, R, A.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace blocks {

inline int Widen(int v, int bits) { return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4); }

struct Rgba {
  int r, g, b, a;
};

// The 16 pixels of an 8-byte colour block (little-endian ends and index word).
inline void DecodeColour(const uint8_t* block, Rgba out[16]) {
  const int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  const uint32_t index = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
  Rgba p[4];
  auto split = [](int c) { return Rgba{Widen(c >> 11, 5), Widen((c >> 5) & 63, 6), Widen(c & 31, 5), 255}; };
  p[0] = split(c0);
  p[1] = split(c1);
  if (c0 > c1) {
    p[2] = {(2 * p[0].r + p[1].r + 1) / 3, (2 * p[0].g + p[1].g + 1) / 3, (2 * p[0].b + p[1].b + 1) / 3, 255};
    p[3] = {(p[0].r + 2 * p[1].r + 1) / 3, (p[0].g + 2 * p[1].g + 1) / 3, (p[0].b + 2 * p[1].b + 1) / 3, 255};
  } else {
    p[2] = {(p[0].r + p[1].r) / 2, (p[0].g + p[1].g) / 2, (p[0].b + p[1].b) / 2, 255};
    p[3] = {0, 0, 0, 0};
  }
  for (int i = 0; i < 16; ++i) out[i] = p[(index >> (2 * i)) & 3];
}

inline void DecodeExplicit(const uint8_t* block, int alpha[16]) {
  for (int i = 0; i < 16; ++i) alpha[i] = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
}

inline void DecodeInterpolated(const uint8_t* block, int alpha[16]) {
  const int a0 = block[0], a1 = block[1];
  int level[8] = {a0, a1};
  if (a0 > a1) {
    for (int k = 6; k >= 1; --k) level[8 - k] = (k * a0 + (7 - k) * a1 + 3) / 7;
  } else {
    for (int k = 4; k >= 1; --k) level[6 - k] = (k * a0 + (5 - k) * a1 + 2) / 5;
    level[6] = 0, level[7] = 255;
  }
  for (int group = 0; group < 2; ++group) {
    const uint32_t bits = block[2 + 3 * group] | block[3 + 3 * group] << 8 | block[4 + 3 * group] << 16;
    for (int i = 0; i < 8; ++i) alpha[8 * group + i] = level[(bits >> (3 * i)) & 7];
  }
}

struct Image {
  int width, height;
  std::vector<uint8_t> bgra;
  uint8_t* at(int x, int y) { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Image Make(int width, int height) { return {width, height, std::vector<uint8_t>(size_t(width) * height * 4)}; }

// kind: 0 gradient, 1 noise, 2 text-like strokes on a gradient, 3 alpha ramp over a gradient.
inline Image Picture(int kind, int width, int height, uint32_t seed = 1) {
  Image im = Make(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = im.at(x, y);
      p[2] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      p[0] = static_cast<uint8_t>(255 - (x + y) * 255 / std::max(width + height - 2, 1));
      p[3] = 255;
      if (kind == 1) {
        const uint32_t v = random();
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
      } else if (kind == 2 && ((x / 3 + y / 5) % 4 == 0 || (x % 11 < 2 && y % 7 < 5))) {
        p[0] = p[1] = p[2] = (x + y) % 2 ? 250 : 10;
      } else if (kind == 3) {
        p[3] = static_cast<uint8_t>((x * 7 + y * 3) * 255 / std::max(7 * (width - 1) + 3 * (height - 1), 1));
      }
    }
  return im;
}

}  // namespace blocks
