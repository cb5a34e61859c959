// The writer of font data ("FNTF"): header, glyph table (12-byte records from version 200, 11-byte
// ones before), kerning table, and the glyph sheet as a shape. tools/mkfont writes the fonts with
// it; the font tests build their small fonts with it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace fntf {

struct Glyph {
  int code, width, height, u, v, advance, xOffset, yOffset;
};

struct Kern {
  int first, second, adjustment;
};

struct Font {
  int version = 200;
  uint32_t flags = 0;
  int xOrigin = 0, yOrigin = 0, ascent = 0, descent = 0;
  std::vector<Glyph> glyphs;
  std::vector<Kern> kerning;  // written in the order given (readers sort an unsorted table)
  int sheetType = 0x7A, sheetWidth = 0, sheetHeight = 0;
  std::vector<uint8_t> sheetPixels;  // rows of (width + 1) / 2 bytes (4-bit) or 4 x width
};

inline void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> Write(const Font& f) {
  const size_t record = f.version < 200 ? 11 : 12;
  const size_t glyphAt = 32, kernAt = glyphAt + record * f.glyphs.size();
  const bool kerning = f.version >= 200 && !f.kerning.empty();
  const size_t sheetAt = kernAt + (f.kerning.empty() ? 0 : 4 + 8 * f.kerning.size());
  std::vector<uint8_t> d(sheetAt + 16, 0);
  d.insert(d.end(), f.sheetPixels.begin(), f.sheetPixels.end());
  std::memcpy(d.data(), "FNTF", 4);
  Put(d, 4, static_cast<uint32_t>(d.size()), 4);
  Put(d, 8, static_cast<uint32_t>(f.version), 2);
  Put(d, 10, static_cast<uint32_t>(f.glyphs.size()), 2);
  Put(d, 12, f.flags, 4);
  d[16] = static_cast<uint8_t>(f.xOrigin);
  d[17] = static_cast<uint8_t>(f.yOrigin);
  d[18] = static_cast<uint8_t>(f.ascent);
  d[19] = static_cast<uint8_t>(f.descent);
  Put(d, 20, static_cast<uint32_t>(glyphAt), 4);
  Put(d, 24, kerning ? static_cast<uint32_t>(kernAt) : 0, 4);
  Put(d, 28, static_cast<uint32_t>(sheetAt), 4);
  for (size_t i = 0; i < f.glyphs.size(); ++i) {
    const Glyph& g = f.glyphs[i];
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
  if (!f.kerning.empty()) {
    Put(d, kernAt, static_cast<uint32_t>(f.kerning.size()), 4);
    for (size_t i = 0; i < f.kerning.size(); ++i) {
      Put(d, kernAt + 4 + 8 * i, static_cast<uint32_t>(f.kerning[i].first), 2);
      Put(d, kernAt + 6 + 8 * i, static_cast<uint32_t>(f.kerning[i].second), 2);
      Put(d, kernAt + 8 + 8 * i, static_cast<uint32_t>(f.kerning[i].adjustment), 4);
    }
  }
  d[sheetAt] = static_cast<uint8_t>(f.sheetType);
  Put(d, sheetAt + 4, static_cast<uint32_t>(f.sheetWidth), 2);
  Put(d, sheetAt + 6, static_cast<uint32_t>(f.sheetHeight), 2);
  return d;
}

}  // namespace fntf
