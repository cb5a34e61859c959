// Little-endian numbers at any alignment, for record bytes and file fields: the byte order of the
// table files never depends on the host's.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbf {

// The low `width` bytes of `bits` (width at most 8).
// On a little-endian host the bytes are the number's own, and a constant width makes one move.
inline void StoreLE(uint8_t* p, uint64_t bits, size_t width) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &bits, width);
  } else {
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

inline uint64_t LoadLE(const uint8_t* p, size_t width) {
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, p, width);
  } else {
    for (size_t i = 0; i < width; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  return bits;
}

}  // namespace dbf
