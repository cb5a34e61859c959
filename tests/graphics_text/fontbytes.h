// Small font data built byte by byte for the tests, and the demo fonts tools/mkfont made.
#pragma once
#include <cstdint>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fontbytes {

using Bytes = std::vector<uint8_t>;

struct G {
  int code, width, height, u, v, advance, xOffset, yOffset;
};

inline void Put(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Spec {
  std::vector<G> glyphs;
  std::vector<std::array<int, 3>> kerning;  // first, second, adjustment, in the order given
  int version = 200;
  uint32_t flags = 0;
  int ascent = 10, descent = 3, xOrigin = 0, yOrigin = 0;
  int sheetType = 0x7A, sheetWidth = 32, sheetHeight = 32;
  uint8_t fill = 0xFF;  // every sheet byte (4-bit: two full-coverage levels)
};

inline Bytes Make(const Spec& s) {
  const size_t record = s.version < 200 ? 11 : 12;
  const size_t glyphAt = 32, kernAt = glyphAt + record * s.glyphs.size();
  const size_t sheetAt = kernAt + (s.kerning.empty() ? 0 : 4 + 8 * s.kerning.size());
  const size_t row = s.sheetType == 0x7A ? static_cast<size_t>(s.sheetWidth + 1) / 2 : 4u * s.sheetWidth;
  Bytes d(sheetAt + 16 + row * static_cast<size_t>(s.sheetHeight), 0);
  std::memcpy(d.data(), "FNTF", 4);
  Put(d, 4, static_cast<uint32_t>(d.size()), 4);
  Put(d, 8, static_cast<uint32_t>(s.version), 2);
  Put(d, 10, static_cast<uint32_t>(s.glyphs.size()), 2);
  Put(d, 12, s.flags, 4);
  d[16] = static_cast<uint8_t>(s.xOrigin);
  d[17] = static_cast<uint8_t>(s.yOrigin);
  d[18] = static_cast<uint8_t>(s.ascent);
  d[19] = static_cast<uint8_t>(s.descent);
  Put(d, 20, static_cast<uint32_t>(glyphAt), 4);
  Put(d, 24, s.kerning.empty() ? 0 : static_cast<uint32_t>(kernAt), 4);
  Put(d, 28, static_cast<uint32_t>(sheetAt), 4);
  for (size_t i = 0; i < s.glyphs.size(); ++i) {
    const G& g = s.glyphs[i];
    const size_t at = glyphAt + record * i;
    Put(d, at, static_cast<uint32_t>(g.code), 2);
    d[at + 2] = static_cast<uint8_t>(g.width);
    d[at + 3] = static_cast<uint8_t>(g.height);
    Put(d, at + 4, static_cast<uint32_t>(g.u), 2);
    Put(d, at + 6, static_cast<uint32_t>(g.v), 2);
    d[at + 8] = static_cast<uint8_t>(g.advance);
    d[at + 9] = static_cast<uint8_t>(g.xOffset);
    d[at + 10] = static_cast<uint8_t>(g.yOffset);
  }
  if (!s.kerning.empty()) {
    Put(d, kernAt, static_cast<uint32_t>(s.kerning.size()), 4);
    for (size_t i = 0; i < s.kerning.size(); ++i) {
      Put(d, kernAt + 4 + 8 * i, static_cast<uint32_t>(s.kerning[i][0]), 2);
      Put(d, kernAt + 6 + 8 * i, static_cast<uint32_t>(s.kerning[i][1]), 2);
      Put(d, kernAt + 8 + 8 * i, static_cast<uint32_t>(s.kerning[i][2]), 4);
    }
  }
  d[sheetAt] = static_cast<uint8_t>(s.sheetType);
  Put(d, sheetAt + 4, static_cast<uint32_t>(s.sheetWidth), 2);
  Put(d, sheetAt + 6, static_cast<uint32_t>(s.sheetHeight), 2);
  std::memset(d.data() + sheetAt + 16, s.fill, row * static_cast<size_t>(s.sheetHeight));
  return d;
}

// A font made by tools/mkfont for the demo installation.
inline Bytes Demo(const std::string& name) {
  std::ifstream f(std::string(CALDREVO_BUILD_DIR) + "/demo/Data/Fonts/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace fontbytes
