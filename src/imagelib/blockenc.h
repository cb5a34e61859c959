// The colour-block encoder: a picture cut into 4x4 tiles, each stored as an 8-byte colour block
// (two R5 G6 B5 end colours and sixteen 2-bit indices), after an 8-byte alpha block where the
// picture has more than one alpha bit. The FSH writer keeps the blocks plain (shape codes 0x60,
// 0x61, 0x62) or as a packed stream with an 8-byte header (tags 0x18FB, 0x1AFB, 0x1CFB) that the
// packed-data decoder and the shape loader read back. The tiled big-endian stream 0x28FB is the
// form the 3D driver takes.
//
// The fits work in double precision over work areas of their own and a single-colour table built
// on first use: one encoder at a time, and the same pixels always give the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

struct IMAGEINFO;

// Kind flags of a stream.
enum : uint32_t {
  kBlockTransparent = 0x1,  // pixels with alpha 64 or less are left out (index 3, three-colour form)
  kBlockExplicit = 0x2,     // 16-byte tiles: 4-bit alphas, then the colour block
  kBlockInterpolated = 0x4, // 16-byte tiles: two alpha ends and 3-bit indices, then the colour block
  kBlockTiled = 0x8,        // 0x28FB: 2x2 tile groups, big-endian ends and row-wise indices
};
// Targets: the FSH writer's own (the normal kinds), and the driver's tiled layout.
enum : int { kBlockTargetFsh = 2, kBlockTargetTiled = 5 };

// Stream tags (the first two bytes, big-endian); 0x8000 is added for arranged input above
// 16,000,000 bytes.
enum : int { kBlockTag0 = 0x18FB, kBlockTagExplicit = 0x1AFB, kBlockTagInterpolated = 0x1CFB, kBlockTagTiled = 0x28FB };

// The kind flags of a picture with `alphaBits` alpha bits (0 colour only, 1 transparent pixels,
// 2 and 4 or more explicit alpha, 3 interpolated alpha) for `target`.
uint32_t BLOCK_kindflags(int alphaBits, int target);
// Bytes of one tile record for the flags: 8 or 16.
int BLOCK_recordbytes(uint32_t flags);
// Bytes of the tile records of a `width` x `height` picture (sides rounded up to 4, or to 16 in
// the tiled layout), and the room BLOCK_encodeimage needs for it (header and rounding).
int64_t BLOCK_tilebytes(int width, int height, uint32_t flags);
int64_t BLOCK_streamroom(int width, int height, uint32_t flags);

// Encodes the picture (32-bit B, G, R, A pixels, rows `rowStep` bytes apart; width, height and
// alpha bits from `info`) as a stream at `destination` (`capacity` bytes) and returns its size
// rounded up to 16; with `plain` the 8-byte header is taken off again and the size returned is 8
// less. 0, with the destination untouched, when the picture's 16-bit size (width x height x 2)
// does not fit the 3-byte size field, the destination is too small or the scratch block cannot be
// allocated. Never reads a pixel outside the picture.
int BLOCK_encodeimage(const IMAGEINFO* info, ptrdiff_t rowStep, const uint8_t* pixels, uint8_t* destination,
                      size_t capacity, int target, bool plain);
// Writes the tag and mode byte for `flags` and encodes the arranged tiles (64 bytes each: four rows
// of four B, G, R, A pixels) from offset 8: 8 + the tile bytes.
int BLOCK_writestream(const uint8_t* tiles, int64_t bytes, uint8_t* destination, uint32_t flags);
// Encodes `rows` / 4 arranged tiles (rows of `rowBytes`, four pixels wide) into `destination`;
// `weights` weigh red, green and blue in the fits; `bigEndian` writes the tiled layout's words.
// The bytes written.
int64_t BLOCK_encodetiles(int tileWidth, int64_t rows, int rowBytes, const uint8_t* tiles, uint8_t* destination,
                          uint32_t flags, const double weights[3], bool bigEndian);

// One tile's blocks, for the tests and the data tools: `pixels` 16 B, G, R, A quadruples in row
// order; writes 8 bytes (colour only, transparent pixels) or 16 (alpha block, then colour block).
void BLOCK_encodetile(const uint8_t* pixels, uint8_t* destination, uint32_t flags);
