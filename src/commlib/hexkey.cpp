/*
 * Turns hexadecimal text into bytes in one pass, holding the first digit of a pair until its
 * second arrives.
 */
#include "commlib/hexkey.h"

namespace commlib {

bool ParseHexKey(const std::string& text, uint8_t* out, size_t capacity, size_t* length) {
  size_t n = 0;
  int half = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == ':' || c == '-') continue;
    else return false;
    if (half < 0) {
      half = v;
      continue;
    }
    if (n >= capacity) return false;
    out[n++] = static_cast<uint8_t>(half << 4 | v);
    half = -1;
  }
  *length = n;
  // A digit still waiting means an odd count; out and *length are already written by then.
  return half < 0;
}

}  // namespace commlib
