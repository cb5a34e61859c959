// Little-endian numbers at any alignment, for record bytes and file fields: the byte order of the
// table files never depends on the host's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dbf {

// The low `width` bytes of `bits` (width at most 8).
inline void StoreLE(uint8_t* p, uint64_t bits, size_t width) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline uint64_t LoadLE(const uint8_t* p, size_t width) {
  uint64_t bits = 0;
  for (size_t i = 0; i < width; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return bits;
}

}  // namespace dbf
