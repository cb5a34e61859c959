// The FSH writer: shape files (.fsh) for the shape reader of the graphics. A writer is opened on
// an output stream for a known number of pictures, takes the pictures one by one (an IMAGEINFO
// and its pixels each), and on closing assembles and writes the file: the "SHPI" header, the
// directory, and per picture a 16-byte shape header with its pixel data and a chain of
// attachments (palette, points, colour-cycling ranges, name, comment, run-time record).
//
// A picture's type code follows its depth and channel bits: 4- and 8-bit palette indices, 16-bit
// 4444, 565, 1555 or 655, YCbCr 4:2:0 (channels 0/2/8/2), 24 or 32 bits. Pictures named "mm"
// and a digit are mip levels of the picture before them: folded into its entry, each level
// (half the size of the one before) back to back after it, as the shape reader reads them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hlsfile.h"

struct IMAGEINFO;
struct FSHWRITER;

// Option flags of a picture (its IMAGEINFO's option word).
enum : uint32_t {
  kFshNoPalette = 0x1,
  kFshNoImage = 0x2,        // the entry holds attachments only
  kFshNoComment = 0x8,
  kFshNoCycles = 0x10,
  kFshTwins = 0x100,        // first picture only: two directory entries a picture
  kFshNoFold = 0x200,       // first picture only: mip levels stay entries of their own
  kFshNoPoints = 0x400,
  kFshHeaderBit15 = 0x800,  // bits 15 and 14 of the shape header's bytes 12-13
  kFshHeaderBit14 = 0x1000,
  // 0x2000: kFshSwizzle (imagelib/pixpack.h), kept for power-of-two sizes only
  kFshNoName = 0x8000,
  kFshMetalFlags = 0xF0000,  // bits 0-3 of the run-time record's flag word
  kFshMetalBin = 0x200000,   // the run-time record carries its 64-byte area
  kFshBlockStream = 0x100000,  // colour blocks kept as a packed stream, not plain blocks
};
// Compression kinds (the IMAGEINFO's compression): 2 LZ-packs the pixels when that is smaller;
// 3 stores 4x4 colour blocks (depth 16; plain codes 0x60, 0x61, 0x62 by the alpha bits, or with
// option kFshBlockStream the packed stream under code 0xF8); 4 stores the DCT stream (code 0xFD,
// 0xFE or 0xFF: 32 bits with alpha, 24 with rich colour, else 16). Any other value leaves the
// pixels plain. A picture the encoders refuse (too large for their size fields) is stored plain,
// and the print route says so.
enum : int { kFshCompressLz = 2, kFshCompressBlocks = 3, kFshCompressDct = 4 };

// A writer for `count` pictures on `stream` (the caller's, left open) in *writer: 1, or 0 when it
// cannot be allocated or the count is negative. `name` is not used.
int FSH_openwrite(FSHWRITER** writer, STREAM* stream, const char* name, int count);
// Adds the next picture: 1, or 0 when it is refused (sizes, buffer bits, palette or point counts
// out of range; the reason goes to the print route)
// or its pixel data cannot be allocated: such a picture leaves no entry. Once `count` pictures
// were added: 0, and nothing changes. Pixels: one byte a pixel (a palette index) for depths of 8
// or less, else B, G, R, A; rows top to bottom, `rowStep` bytes apart; not kept.
int FSH_write(FSHWRITER* writer, const IMAGEINFO* info, const void* pixels, ptrdiff_t rowStep);
// Writes the file, frees the writer and everything it holds: 1 written, 0 when a write failed
// (the stream keeps what was written) or the writer is null.
int FSH_closewrite(FSHWRITER* writer);
