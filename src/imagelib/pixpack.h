// Shape pixel packing: a picture's pixels (palette indices, or 32-bit B, G, R, A) made into the
// pixel data of a shape type code, rearranged into Z-order for swizzled shapes, or turned into
// the YCbCr 4:2:0 planes of code 0x6C. The FSH writer's packers; a colour is a 32-bit word read
// little-endian from the B, G, R, A bytes (alpha in the top byte).
#pragma once
#include <cstddef>
#include <cstdint>

struct IMAGEINFO;

// Shape type codes the FSH writer produces.
enum : int {
  kFshCode4 = 0x7A, kFshCode8 = 0x7B, kFshCode4444 = 0x6D, kFshCode565 = 0x78, kFshCode1555 = 0x7E,
  kFshCode655 = 0x67, kFshCodeYuv = 0x6C, kFshCode888 = 0x7F, kFshCode8888 = 0x7D,
};
// Shape option: swizzled pixels (also bit 13 of the shape header's bytes 12-13).
constexpr uint32_t kFshSwizzle = 0x2000;

// One colour packed into a 16-bit form; written without branches so that rows of them run many
// pixels a step.
// 565: 0 below alpha 63; an opaque colour never packs to 0 (it becomes 1).
inline uint16_t PIX_to565(uint32_t c) {
  uint32_t v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
  v |= v == 0;
  return static_cast<uint16_t>((c >> 24) >= 63 ? v : 0);
}
inline uint16_t PIX_to1555(uint32_t c) {
  return static_cast<uint16_t>(((c >> 16) & 0x8000) | ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F));
}
// Each channel scaled to 4 bits; a non-zero alpha stays non-zero.
inline uint16_t PIX_to4444(uint32_t c) {
  auto four = [](uint32_t v) { return (v * 15 + 128) / 255; };
  uint32_t a = four(c >> 24);
  a |= a == 0 && (c >> 24) != 0;
  return static_cast<uint16_t>((a << 12) | (four((c >> 16) & 0xFF) << 8) | (four((c >> 8) & 0xFF) << 4) |
                               four(c & 0xFF));
}
// 655: 0 for alpha 62 and below.
inline uint16_t PIX_to655(uint32_t c) {
  const uint32_t v = ((c >> 8) & 0xFC00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
  return static_cast<uint16_t>((c >> 24) > 62 ? v : 0);
}

// Bits per pixel of a code (15 for 0x7E, 12 for 0x6C), 0 for a code the writer does not make.
int FSH_codebits(int code);
// Bytes of one packed row: width x bits rounded up to whole bytes (15 bits count as 16).
int FSH_rowbytes(int code, int width);
// Bytes of the 0x6C planes: the luma of every pixel, then Cb and Cr of each whole 2 x 2 group.
size_t FSH_yuvbytes(int width, int height);

// Packs the picture's rows into `destination` (height x FSH_rowbytes bytes; 0x6C: the planes,
// each swizzled on its own), swizzled when `options` has kFshSwizzle. False when the swizzle's block could not be allocated:
// the data is then packed but not swizzled.
bool FSH_packpixels(int code, uint8_t* destination, const IMAGEINFO* info, const uint8_t* pixels, ptrdiff_t rowStep,
                    uint32_t options);
// The packed data (rows of `rowBytes`) in Z-order, in a new block of the same size from the
// library allocator; null when it cannot be allocated. Width and height are powers of two.
uint8_t* FSH_swizzle(const uint8_t* data, int width, int height, int bits, int rowBytes);
// The YCbCr 4:2:0 planes of the picture, unswizzled; the size written. Never reads a pixel
// outside it: a last odd column or row has luma only.
size_t FSH_packyuv420(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination);
