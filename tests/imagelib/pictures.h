// Picture records and pixels for the image library's tests and benchmarks.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "imagelib/imageinfo.h"

namespace pictures {

// A 10384-byte record of a picture: `bits` per buffer pixel (8 or 32), its depth and its alpha,
// red, green and blue bits.
inline IMAGEINFO Info(int width, int height, int bits, int depth, std::array<int, 4> argb) {
  IMAGEINFO info{};
  info.format = kImageShpi;
  info.size = kImageInfoSize;
  info.width = width;
  info.height = height;
  info.bits = bits;
  info.depth = depth;
  info.alphaBits = argb[0];
  info.redBits = argb[1];
  info.greenBits = argb[2];
  info.blueBits = argb[3];
  return info;
}

// R, G, B of a picture of `n` distinct colours (n <= 256, each used when there are enough
// pixels), or of every pixel its own colour when n is 0.
inline std::vector<uint8_t> Colours(int width, int height, int n) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int i = 0; i < width * height; ++i) {
    const int c = n ? (i * 5 + 3) % n : i;
    rgb[3 * i] = static_cast<uint8_t>(n ? c * 73 : i * 11 + 40);
    rgb[3 * i + 1] = static_cast<uint8_t>(n ? c * 151 + 17 : (i / width) * 19 + i * 3);
    rgb[3 * i + 2] = static_cast<uint8_t>(n ? 255 - c * 29 : 255 - i * 7);
  }
  return rgb;
}

// Samples of a picture of `channels` a pixel and `bytes` (1 or 2, big-endian) a sample, spread over
// their range; the last of 2 or 4 channels is an alpha going through every value.
inline std::vector<uint8_t> Samples(int width, int height, int channels, int bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels * bytes);
  size_t at = 0;
  for (int i = 0; i < width * height; ++i)
    for (int c = 0; c < channels; ++c) {
      const uint32_t v = static_cast<uint32_t>(i * (2731 + 1000 * c) + (i / width) * 7919 + c * 12345);
      if (bytes == 2) out[at++] = static_cast<uint8_t>(v >> 8);
      out[at++] = static_cast<uint8_t>(v);
    }
  return out;
}

}  // namespace pictures
