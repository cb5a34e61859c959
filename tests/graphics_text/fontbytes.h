// Small fonts for the tests, written by the font data writer of tools/mkfont, and the demo fonts
// tools/mkfont made.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fntf.h"
#include "support/paths.h"

namespace fontbytes {

using Bytes = std::vector<uint8_t>;

using G = fntf::Glyph;

inline void Put(Bytes& b, size_t at, uint32_t v, int n) { fntf::Put(b, at, v, n); }

struct TestFont {
  std::vector<G> glyphs;
  std::vector<fntf::Kern> kerning;
  int version = 200;
  uint32_t flags = 0;
  int ascent = 10, descent = 3;
  int sheetWidth = 32, sheetHeight = 32;  // 4-bit
  uint8_t fill = 0xFF;  // every sheet byte (two full-coverage levels)
};

inline Bytes Make(const TestFont& s) {
  fntf::Font f;
  f.version = s.version;
  f.flags = s.flags;
  f.ascent = s.ascent;
  f.descent = s.descent;
  f.glyphs = s.glyphs;
  f.kerning = s.kerning;
  f.sheetWidth = s.sheetWidth;
  f.sheetHeight = s.sheetHeight;
  f.sheetPixels.assign(static_cast<size_t>(s.sheetWidth + 1) / 2 * static_cast<size_t>(s.sheetHeight), s.fill);
  return fntf::Write(f);
}

// A font made by tools/mkfont for the demo installation.
inline Bytes Demo(const std::string& name) {
  std::ifstream f(testsupport::BuildDir() + "/demo/Data/Fonts/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace fontbytes
