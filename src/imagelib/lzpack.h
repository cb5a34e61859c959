// The LZ compressor of packed data (kind 0x10FB): the shape writer packs pixel data with it and
// unpacks what it packed when it folds mip levels. The stream is the one the platform's packed
// data reads; unpacking goes through the game's one LZ decoder, which the game hands over to the
// platform's packed data (a program without the game's shell unpacks nothing).
//
// Codes (p: 0-3 literal bytes after the code; o: offset - 1):
//   0ooLLLpp oooooooo                       length 3-10, offset 1-1024
//   10LLLLLL ppoooooo oooooooo              length 4-67, offset 1-16384
//   110oLLpp oooooooo oooooooo LLLLLLLL     length 5-1028, offset 1-131072
//   111nnnnn + 4(n + 1) bytes                literal run of 4-112 bytes
//   111111pp + p bytes                       end
#pragma once
#include <cstddef>
#include <cstdint>

// The largest output of LZ_compress for `size` bytes of input: literal runs of 112 grow it by
// one byte in 112, the end code by one.
constexpr size_t LZ_bound(size_t size) { return size + size / 112 + 8; }
// Header bytes LZ_pack writes before the codes: 5, or 6 for inputs of 16 MB and above.
constexpr size_t LZ_headerbytes(size_t size) { return size > 0xFFFFFF ? 6 : 5; }

// Compresses `size` bytes into `destination` (`capacity` bytes); the compressed size, or 0 when
// the work tables cannot be allocated or the output would not fit (LZ_bound always fits).
// Every position of a match enters the match chains; the search is bounded, with one step of
// lazy matching.
int LZ_compress(const void* data, int size, void* destination, int capacity);
// The header (tag 0x10FB and the unpacked size in 3 big-endian bytes; 0x90FB and 4 bytes from
// 16 MB) and the codes; the stream's size, or 0 as LZ_compress.
int LZ_pack(const void* data, int size, void* destination, int capacity);
// Unpacks an LZ stream of any header form (large sizes, a packed-size field) read from at most
// `streamBytes` bytes into `destination` (`capacity` bytes): the unpacked size, or 0 for a null,
// foreign or corrupt stream or one that does not fit, and when no LZ decoder was handed over. With
// `consumed`, also the stream bytes read.
int LZ_unpack(const void* stream, size_t streamBytes, size_t* consumed, void* destination, size_t capacity);
