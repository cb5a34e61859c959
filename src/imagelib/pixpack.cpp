/*
 * Packs pictures row by row into the pixel data of a shape type code, or into luma and chroma
 * planes. FSH_packpixels drives the work: it sends the planar code to FSH_packyuv420 and other
 * codes to PackRow, then, if the options ask for it, rearranges the packed result in place through
 * FSH_swizzle. Packing has to come first, since the swizzle moves finished pixels about. The
 * functions share no state, and the swizzle's temporary block is the one allocation.
 */
#include "imagelib/pixpack.h"

#include <cstring>

#include "imagelib/imageinfo.h"
#include "imagelib/vectorloop.h"
#include "platform/mem.h"

namespace {

inline uint32_t B(uint32_t c) { return c & 0xFF; }
inline uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }

// Colours are read and 16-bit values stored little-endian, as the host keeps them.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
// Copied rather than read through a cast pointer, so a row may start at an address that is not a
// multiple of 4.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <uint16_t (*Pack)(uint32_t)>
IMAGELIB_VECTOR_LOOP void Row16(uint8_t* d, const uint8_t* s, int width) {
  for (int x = 0; x < width; ++x) {
    const uint16_t v = Pack(Load32(s + 4 * x));
    std::memcpy(d + 2 * x, &v, 2);
  }
}

void PackRow(int code, uint8_t* d, const uint8_t* s, int width) {
  switch (code) {
    // The 16-bit forms a row at a time, so that the loop vectorises; each pixel as FSH_packpixel
    // packs it.
    case kFshCode565: Row16<PIX_to565>(d, s, width); return;
    case kFshCode1555: Row16<PIX_to1555>(d, s, width); return;
    case kFshCode4444: Row16<PIX_to4444>(d, s, width); return;
    case kFshCode655: Row16<PIX_to655>(d, s, width); return;
    case kFshCode8: std::memcpy(d, s, static_cast<size_t>(width)); return;
    case kFshCode8888: std::memcpy(d, s, static_cast<size_t>(width) * 4); return;
    default: break;
  }
  const int perCall = code == kFshCode4 ? 2 : 1;
  // FSH_packpixel moves s and d itself; x just counts. At 4 bits a width of 5 takes two calls here
  // and one below for the fifth pixel, 3 bytes in all.
  for (int x = 0; x + perCall <= width; x += perCall) FSH_packpixel(code, s, d);
  if (code == kFshCode4 && (width & 1)) FSH_packpixel(code, s, d, true);
}

// Swizzles a block in place through a new one; false when that cannot be had.
bool SwizzleInPlace(uint8_t* data, int width, int height, int bits, int rowBytes) {
  // An empty plane counts as done: a picture one pixel wide has chroma planes of width 0.
  if (width <= 0 || height <= 0) return true;
  uint8_t* z = FSH_swizzle(data, width, height, bits, rowBytes);
  if (!z) return false;
  std::memcpy(data, z, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
  MEM_libfree(z);
  return true;
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The weighted mean of a group's per-pixel chroma, by the rule of FSH_chromacb.
template <typename Chroma>
int GroupChroma(const uint32_t group[4], int step, Chroma chroma) {
  int sum = 0, weights = 0;
  for (int i = 0; i < 4; ++i) {
    // Weights run from 0 (luma below 14) to 4 (luma 206 and above).
    const int weight = (FSH_rgbtoycc(group[i]) + 50) / 64;
    sum += chroma(group[i]) * weight;
    weights += weight;
  }
  // Limited after the rounding, which can leave the byte range: 255 at step 2 becomes 256.
  return Clamp255(FSH_quantize(sum / (weights ? weights : 1), step));
}

}  // namespace

int FSH_rgbtoycc(uint32_t c) { return static_cast<int>(0.299 * R(c) + 0.587 * G(c) + 0.114 * B(c)); }

int FSH_quantize(int value, int step) {
  if (step < 2) return value;
  // Works on the magnitude so that negatives mirror positives: at step 4, 6 gives 8 and -6 gives
  // -8.
  const int magnitude = (value < 0 ? -value : value) + step / 2;
  const int rounded = magnitude - magnitude % step;
  return value < 0 ? -rounded : rounded;
}

int FSH_chromacb(const uint32_t group[4], int step) {
  return GroupChroma(group, step, [](uint32_t c) {
    // The cast cuts the signed sum towards zero before the subtraction: pure blue gives -127.5,
    // then -127, so 255.
    return 128 - static_cast<int>(0.1687 * R(c) + 0.3313 * G(c) - 0.5 * B(c));
  });
}

int FSH_chromacr(const uint32_t group[4], int step) {
  return GroupChroma(group, step, [](uint32_t c) {
    return 128 - static_cast<int>(0.0813 * B(c) - 0.5 * R(c) + 0.4187 * G(c));
  });
}

int FSH_codebits(int code) {
  switch (code) {
    case kFshCode4: return 4;
    case kFshCode8: return 8;
    case kFshCodeYuv: return 12;
    case kFshCode1555: return 15;
    case kFshCode4444: case kFshCode655: case kFshCode565: return 16;
    case kFshCode888: return 24;
    case kFshCode8888: return 32;
    default: return 0;
  }
}

int FSH_rowbytes(int code, int width) {
  int bits = FSH_codebits(code);
  if (bits == 15) bits = 16;
  // Widened to 64 bits so that width times bits cannot overflow an int.
  return static_cast<int>((static_cast<int64_t>(width) * bits + 7) / 8);
}

size_t FSH_yuvbytes(int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  return w * h + 2 * (w / 2) * (h / 2);
}

bool FSH_packpixels(int code, uint8_t* destination, const IMAGEINFO* info, const uint8_t* pixels, ptrdiff_t rowStep,
                    uint32_t options) {
  const int w = info->width, h = info->height;
  if (code == kFshCodeYuv) {
    FSH_packyuv420(info, rowStep, pixels, destination);
    if (!(options & kFshSwizzle)) return true;
    // Each plane on its own, as 8-bit pixels.
    uint8_t* cb = destination + static_cast<size_t>(w) * h;
    // These plane starts must match the layout FSH_packyuv420 writes, with halves rounded down.
    uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
    return SwizzleInPlace(destination, w, h, 8, w) && SwizzleInPlace(cb, w / 2, h / 2, 8, w / 2) &&
           SwizzleInPlace(cr, w / 2, h / 2, 8, w / 2);
  }
  const int rowBytes = FSH_rowbytes(code, w);
  for (int y = 0; y < h; ++y) PackRow(code, destination + static_cast<size_t>(y) * rowBytes, pixels + y * rowStep, w);
  if (!(options & kFshSwizzle)) return true;
  return SwizzleInPlace(destination, w, h, FSH_codebits(code), rowBytes);
}

uint8_t* FSH_swizzle(const uint8_t* data, int width, int height, int bits, int rowBytes) {
  const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  auto* out = static_cast<uint8_t*>(MEM_liballoc(size));
  if (!out) return nullptr;
  // The 4-bit case ORs nibbles into the block, so it must start at zero.
  std::memset(out, 0, size);
  const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
  const int64_t count = static_cast<int64_t>(width) * height;
  for (int64_t g = 0; g < count; ++g) {
    // The output number's bits, lowest first, go in turn to x (while below the width) and to y
    // (while below the height).
    int64_t x = 0, y = 0, rest = g;
    int xbit = 0, ybit = 0;
    // In a 4 x 4 picture, g = 6 (binary 110) gives x = 2, y = 1. Once h reaches the shorter side,
    // the remaining bits all go to the longer one: in 8 x 2, g = 12 gives x = 6, y = 0.
    for (int64_t h = 1; h < width || h < height; h <<= 1) {
      if (h < width) x |= (rest & 1) << xbit++, rest >>= 1;
      if (h < height) y |= (rest & 1) << ybit++, rest >>= 1;
    }
    const uint8_t* row = data + y * rowBytes;
    if (bits == 4) {
      // An even x is the low nibble, the order in which PackRow stores pairs.
      const int nibble = (row[x / 2] >> ((x & 1) * 4)) & 15;
      out[g / 2] = static_cast<uint8_t>(out[g / 2] | (nibble << ((g & 1) * 4)));
    } else {
      std::memcpy(out + g * bytes, row + x * bytes, static_cast<size_t>(bytes));
    }
  }
  return out;
}

size_t FSH_packyuv420(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                      int lumaStep, int cbStep, int crStep) {
  const int w = info->width, h = info->height;
  uint8_t* luma = destination;
  uint8_t* cb = luma + static_cast<size_t>(w) * h;
  uint8_t* cr = cb + static_cast<size_t>(w / 2) * (h / 2);
  auto at = [&](int x, int y) { return Load32(pixels + y * rowStep + static_cast<ptrdiff_t>(x) * 4); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      luma[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>(Clamp255(FSH_quantize(FSH_rgbtoycc(at(x, y)), lumaStep)));
  // Stops before an odd last row or column, so the group below stays inside the picture and index
  // stays inside the planes.
  for (int y = 0; y + 1 < h; y += 2)
    for (int x = 0; x + 1 < w; x += 2) {
      const uint32_t group[4] = {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)};
      const size_t index = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
      cb[index] = static_cast<uint8_t>(FSH_chromacb(group, cbStep));
      cr[index] = static_cast<uint8_t>(FSH_chromacr(group, crStep));
    }
  return FSH_yuvbytes(w, h);
}
