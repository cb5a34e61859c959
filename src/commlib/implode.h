// The implode format of the PKWARE Data Compression Library, which the database server speaks
// for compressed payloads: a two-byte header (literal mode 0 binary / 1 text, dictionary bits
// 4..6) and an LSB-first bit stream of literals and length/distance pairs ending with length 519.
#pragma once
#include <cstddef>
#include <cstdint>

namespace commlib {

enum class ImplodeMode : uint8_t { kBinary = 0, kText = 1 };

// Compresses `n` bytes into at most `capacity` bytes; the bytes produced, or 0 when the output
// would not fit or the dictionary size is not 1024, 2048 or 4096.
size_t Implode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, ImplodeMode mode,
               unsigned dictionarySize = 1024);

// Expands an imploded stream into at most `capacity` bytes; the bytes produced, or 0 when the
// stream is malformed, truncated, refers before its start or would overflow the output.
size_t Explode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

}  // namespace commlib

// The two calls of the messaging library's compression step: binary or text mode, 1024-byte
// dictionary; 0 on any error or overflow.
size_t ImplodeBuffer(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, bool binary);
size_t ExplodeBuffer(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);
