// Picture records for the image writers' tests and benchmarks.
#pragma once
#include <array>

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

}  // namespace pictures
