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

// One pixel packed by its code (the table of 16-bit forms above; 0x7F B, G, R; 0x7D B, G, R, A;
// 0x7B the index), or two for 0x7A, the first in the low nibble, unless `alone` (a row's last odd
// pixel) packs one into the low nibble. The source moves past the pixels read (1 byte each for the
// 4 and 8-bit codes, else 4), the destination past the bytes written; other codes move neither.
inline void FSH_packpixel(int code, const uint8_t*& source, uint8_t*& destination, bool alone = false) {
  auto colour = [source] { return static_cast<uint32_t>(source[0] | source[1] << 8 | source[2] << 16) |
                                  static_cast<uint32_t>(source[3]) << 24; };
  auto put16 = [&destination](uint16_t v) {
    destination[0] = static_cast<uint8_t>(v);
    destination[1] = static_cast<uint8_t>(v >> 8);
    destination += 2;
  };
  switch (code) {
    case kFshCode4:
      *destination++ = static_cast<uint8_t>(alone ? source[0] & 15 : (source[0] & 15) | (source[1] & 15) << 4);
      source += alone ? 1 : 2;
      return;
    case kFshCode8: *destination++ = *source++; return;
    case kFshCode565: put16(PIX_to565(colour())); break;
    case kFshCode1555: put16(PIX_to1555(colour())); break;
    case kFshCode4444: put16(PIX_to4444(colour())); break;
    case kFshCode655: put16(PIX_to655(colour())); break;
    case kFshCode888:
      destination[0] = source[0], destination[1] = source[1], destination[2] = source[2];
      destination += 3;
      break;
    case kFshCode8888:
      for (int i = 0; i < 4; ++i) destination[i] = source[i];
      destination += 4;
      break;
    default: return;
  }
  source += 4;
}

// The conversions of the 0x6C planes. The float products truncate, as the shapes' reader expects.
// The luma of a colour: 0.299 R + 0.587 G + 0.114 B, truncated.
int FSH_rgbtoycc(uint32_t colour);
// `value` rounded to the nearest multiple of `step`, halves away from zero; a step below 2 keeps it.
int FSH_quantize(int value, int step);
// The Cb (Cr) of a 2 x 2 group of colours: each pixel's 128 - trunc(0.1687 R + 0.3313 G - 0.5 B)
// (128 - trunc(0.0813 B - 0.5 R + 0.4187 G)) weighted by (its luma + 50) / 64, the weighted mean in
// integer division (a weight sum of 0 counts as 1), quantized to `step` and limited to 0..255.
// Bright pixels weigh most, so a dark pixel's colour bleeds little into a bright neighbour's.
int FSH_chromacb(const uint32_t group[4], int step);
int FSH_chromacr(const uint32_t group[4], int step);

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
// The YCbCr 4:2:0 planes of the picture, unswizzled; the size written. Each plane's values are
// rounded to multiples of its step (the writer uses 1: exact). Never reads a pixel outside the
// picture: a last odd column or row has luma only.
size_t FSH_packyuv420(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                      int lumaStep = 1, int cbStep = 1, int crStep = 1);
