// Single-pixel forms shared by the converters, the palette readers and the font drivers: 32-bit
// ARGB (alpha in the top byte) to and from the 16-bit layouts, widening by repeating top bits.
#pragma once
#include <cstdint>

namespace pixel {

inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

inline uint16_t To565(uint32_t c) {
  return static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}
inline uint16_t To555(uint32_t c) {
  return static_cast<uint16_t>((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31));
}
inline uint16_t To4444(uint32_t c) {
  return static_cast<uint16_t>(((c >> 28) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) | ((c >> 4) & 15));
}
// The colour of a 565 value, opaque.
inline uint32_t Rgb565(uint32_t v) {
  return Argb(0xFF, Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31));
}
// The colour of a 555 value (bit 15 ignored), opaque.
inline uint32_t Rgb555(uint32_t v) {
  return Argb(0xFF, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
}
// 1555 to 8888: 0 stays 0, alpha from bit 15.
inline uint32_t From1555(uint32_t v) {
  if (!(v & 0xFFFF)) return 0;
  return (Rgb555(v) & 0x00FFFFFFu) | ((v & 0x8000) ? 0xFF000000u : 0u);
}
// 565 to 8888: 0 stays 0.
inline uint32_t From565(uint32_t v) { return (v & 0xFFFF) ? Rgb565(v) : 0; }
inline uint32_t From4444(uint32_t v) {
  return Argb(((v >> 12) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
}
// Red and blue fields of a 15-bit value swapped.
inline uint16_t Swap15(uint32_t v) {
  return static_cast<uint16_t>((v & 0x83E0) | ((v & 31) << 10) | ((v >> 10) & 31));
}

}  // namespace pixel
