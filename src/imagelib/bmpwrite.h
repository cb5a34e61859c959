// The BMP writer: one picture (an IMAGEINFO and its pixels) written as a Windows BMP file on a
// buffered output stream. Screenshots and the renderer's texture dumps are written with it.
//
// Output bits come from the picture: for a 32-bit buffer the sum of its channel bits, for an
// indexed one its depth (at most 8), rounded up to 1, 4, 8, 16, 24 or 32. The header variant is
// the record's option word:
//   2    108-byte header; with alpha, 32 bits with an alpha mask; 16 bits as 5-6-5 or 5-5-5 bit
//        fields when the channels fit, 24 bits with its masks
//   3    40-byte header and bit-field masks of the channel bits (each at most 8); 16 bits when the
//        channels fit in 16, else 32
//   4    16 bits as 5-6-5 bit fields; otherwise as the default
//   any  40-byte header; 16 bits as 1-5-5-5 (alpha bit kept), 32 bits as 8-8-8-8; 8 bits run-length
//        coded (RLE8) when the record's compression is not 0
// Indexed pictures carry their palette; rows are written bottom-up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hlsfile.h"

struct IMAGEINFO;

struct BMPWRITER {
  STREAM* stream;  // the caller's; the writer never closes it
};

// A writer on `stream` in *writer: 1, or 0 when it cannot be allocated.
int BMP_openwrite(BMPWRITER** writer, STREAM* stream);
// Writes the whole file: the byte count of the last write (non-zero), or 0 when a write fails or
// the picture is refused (sizes, buffer bits, palette count or row step out of range; nothing is
// written then). Pixels: one byte a pixel for an indexed picture, else B, G, R, A; rows top to
// bottom, `rowStep` bytes apart.
int BMP_write(BMPWRITER* writer, const IMAGEINFO* info, const void* pixels, ptrdiff_t rowStep);
// Frees the writer: 1, or 0 for a null one.
int BMP_closewrite(BMPWRITER* writer);
