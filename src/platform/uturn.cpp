/*
 * Unpacks one LZ stream: a header giving the unpacked size, then commands made of literal bytes
 * and matches copied from earlier output. The public functions differ in the limits they hand to
 * one shared decoder, which keeps no state between calls. Failure and an unpacked size of 0 both
 * come back as 0.
 */
#include "platform/uturn.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/packdata.h"

namespace {

int Decode(const uint8_t* s, size_t srcLen, uint8_t* d, size_t dstCap, bool decode, size_t* consumed = nullptr) {
  uint32_t size = 0;
  size_t at = 0;
  // The size is returned as an int, so a larger one is refused; with decode false nothing past the
  // header is read.
  if (!PACK_readheader(s, srcLen, &size, &at) || size > INT_MAX) return 0;
  if (!decode) return static_cast<int>(size);
  if (!d || size > dstCap) return 0;
  size_t o = 0;
  for (;;) {
    if (at >= srcLen) return 0;
    const uint8_t b0 = s[at];
    size_t literals, distance = 0, length = 0, command;
    bool end = false;
    // The top bits of the first byte choose the command's form. Bytes 05 00 give 1 literal,
    // distance 1 and length 4, so with the literal A the output is AAAAA.
    if (!(b0 & 0x80)) {
      if (srcLen - at < 2) return 0;
      const uint8_t b1 = s[at + 1];
      command = 2;
      literals = b0 & 3;
      distance = ((b0 & 0x60u) << 3) + b1 + 1;
      length = ((b0 >> 2) & 7u) + 3;
    } else if (!(b0 & 0x40)) {
      if (srcLen - at < 3) return 0;
      const uint8_t b1 = s[at + 1], b2 = s[at + 2];
      command = 3;
      literals = b1 >> 6;
      distance = ((b1 & 0x3Fu) << 8) + b2 + 1;
      length = (b0 & 0x3Fu) + 4;
    } else if (!(b0 & 0x20)) {
      if (srcLen - at < 4) return 0;
      const uint8_t b1 = s[at + 1], b2 = s[at + 2], b3 = s[at + 3];
      command = 4;
      literals = b0 & 3;
      distance = ((b0 & 0x10u) << 12) + (size_t{b1} << 8) + b2 + 1;
      length = ((b0 & 0x0Cu) << 6) + b3 + 5;
    } else if (b0 < 0xFC) {
      command = 1;
      literals = ((b0 & 0x1Fu) << 2) + 4;
    } else {
      command = 1;
      literals = b0 & 3;
      end = true;
    }
    at += command;
    // Literals go out before the match of the same command, so distance counts back from output
    // that already includes them.
    if (literals) {
      if (srcLen - at < literals || size - o < literals) return 0;
      std::memcpy(d + o, s + at, literals);
      at += literals;
      o += literals;
    }
    if (end) break;
    // The literal-only form leaves length at 0; the three match forms give at least 3.
    if (!length) continue;
    if (distance > o || size - o < length) return 0;
    uint8_t* out = d + o;
    const uint8_t* from = out - distance;
    if (distance >= length) {
      std::memcpy(out, from, length);
    } else if (distance == 1) {
      std::memset(out, from[0], length);
    } else {
      // Overlapping: front to back, so the match repeats what it has just written.
      for (size_t i = 0; i < length; ++i) out[i] = from[i];
    }
    o += length;
  }
  if (o != size) return 0;
  if (consumed) *consumed = at;
  return static_cast<int>(size);
}

}  // namespace

int LzDecompress(const void* src, void* dst, int decode) {
  if (!src) return 0;
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, static_cast<size_t>(-1), &size, &at)) return 0;
  return Decode(s, static_cast<size_t>(-1), static_cast<uint8_t*>(dst), size, decode != 0);
}

int LzDecompressn(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  return LzDecompressn(src, srcLen, dst, dstCap, nullptr);
}

int LzDecompressn(const void* src, size_t srcLen, void* dst, size_t dstCap, size_t* consumed) {
  if (!src) return 0;
  return Decode(static_cast<const uint8_t*>(src), srcLen, static_cast<uint8_t*>(dst), dstCap, true, consumed);
}
