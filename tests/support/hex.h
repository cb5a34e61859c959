// Bytes as lower-case hexadecimal text, for comparing with what outside tools print.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string HexOf(const uint8_t* p, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    out += two;
  }
  return out;
}

}  // namespace testsupport
