// Packed data: blocks whose second byte is 0xFB and whose first byte names the codec. One
// dispatcher unpacks any of them, one reader tells the unpacked size.
//
// Kind byte: kind & 0xFE names the codec; bit 0x01 puts a packed-size field after the tag;
// bit 0x80 marks the large forms, whose size fields are 4 bytes (but for colour blocks, whose
// fixed header keeps its 3-byte size in both forms). Header fields are big-endian.
//
// Every decoder has a bounded form ("n") that reads no further than `srcLen` bytes and writes no
// further than `dstCap` bytes; a corrupt stream gives 0. The unbounded forms trust the stream
// (source) and bound the output by the stored unpacked size.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kPackTag = 0xFB;
enum : uint8_t {
  kPackLz = 0x10,
  kPackBlocks0 = 0x18,
  kPackBlocks1 = 0x1A,
  kPackBlocks2 = 0x1C,
  kPackBzip2 = 0x1E,
  kPackHuffman = 0x30,
  kPackHuffmanDelta1 = 0x32,
  kPackHuffmanDelta2 = 0x34,
  kPackPairs = 0x46,
  kPackLarge = 0x80,
  kPackHasPackedSize = 0x01,
};

// A codec over bounded buffers: the unpacked size, or 0.
using PackCodec = int (*)(const void* src, size_t srcLen, void* dst, size_t dstCap);

int PACK_unpack(const void* src, void* dst);
int PACK_decode(const void* src, void* dst);
int PACK_unpackn(const void* src, size_t srcLen, void* dst, size_t dstCap);
int PACK_size(const void* src);
int PACK_getsize(const void* src);
// The size reader over a held prefix: 0 when the header does not fit.
int PACK_sizen(const void* src, size_t srcLen);

// 4x4 colour blocks. Modes 3 and 5 read 16-byte tiles (an alpha block, then the colour block),
// others 8-byte tiles; the dispatcher reads kinds 0x1A and 0x1C as 16-byte tiles.
void PACK_decodeblocks(const void* src, void* dst, int width, int outBytes, int mode);
int PACK_decodeblocksn(const void* src, size_t srcLen, void* dst, int width, int outBytes, int mode);
int PACK_unpackblocks(const void* src, void* dst);
int PACK_unpackblocksn(const void* src, size_t srcLen, void* dst, size_t dstCap);

int PACK_unpackhuffman(const void* src, void* dst, int decode);
int PACK_unpackhuffmann(const void* src, size_t srcLen, void* dst, size_t dstCap);
int PACK_unpackpairs(const void* src, void* dst, int decode);
int PACK_unpackpairsn(const void* src, size_t srcLen, void* dst, size_t dstCap);

// The pack hook serves kinds 0x1E/0x9E; PACK_installbzip2 makes it the bzip2 decoder.
void PACK_sethook(PackCodec hook);
PackCodec PACK_gethook();
void PACK_installbzip2();
int PACK_bzip2hook(const void* src, size_t srcLen, void* dst, size_t dstCap);

// Header of the codecs that read it alike (LZ, Huffman, byte pairs): the unpacked size and where
// the codec data starts; false when the header does not fit in `srcLen`.
bool PACK_readheader(const uint8_t* src, size_t srcLen, uint32_t* unpacked, size_t* dataAt);
