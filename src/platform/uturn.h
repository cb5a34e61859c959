// The LZ codec of packed data (kinds 0x10/0x11 and the large 0x90/0x91).
#pragma once
#include <cstddef>

// The unpacked size from the header; with `decode` set, also decodes the stream into `dst`.
// 0 for a null source.
int LzDecompress(const void* src, void* dst, int decode);
// Bounded form: reads at most `srcLen` bytes and writes at most `dstCap`; 0 for a corrupt stream
// (a command or literals past the source, a match before the output's start or past its size, a
// stream that ends before the size it announced).
int LzDecompressn(const void* src, size_t srcLen, void* dst, size_t dstCap);
// The same, also telling the stream bytes read, header included (when `consumed` is not null).
int LzDecompressn(const void* src, size_t srcLen, void* dst, size_t dstCap, size_t* consumed);
