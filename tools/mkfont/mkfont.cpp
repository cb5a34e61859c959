// Makes font data ("FNTF", version 200) from a TrueType font through FreeType: the glyphs of
// characters 32-126 and 160-255 rendered anti-aliased with FreeType's default hinting, their
// coverage quantised to 16 levels in a 4-bit glyph sheet (left pixel in the high nibble), the
// glyph table, and the kerning pairs the font's kerning table gives.
//
//   mkfont FONT.ttf PIXELS OUT.ffn            a proportional font
//   mkfont FONT.ttf PIXELS OUT.inc --cell 8   a fixed 8 x 8 cell font as a C++ array
//                                             (kBuiltinFont), baseline on the cell's row 6
//
// The quantisation is (coverage x 15 + 127) / 255; the font tests check the sheet against
// FreeType with the same rule.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fntf.h"

namespace {

struct Glyph {
  int code = 0, width = 0, height = 0, u = 0, v = 0, advance = 0, xOffset = 0, yOffset = 0;
  std::vector<uint8_t> levels;  // width x height, 0-15
};

using Kern = fntf::Kern;

int Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "mkfont: %s %s\n", what, detail ? detail : "");
  return 1;
}

uint8_t Level(uint8_t coverage) { return static_cast<uint8_t>((coverage * 15 + 127) / 255); }

std::vector<int> Codes() {
  std::vector<int> codes;
  for (int c = 32; c <= 126; ++c) codes.push_back(c);
  for (int c = 160; c <= 255; ++c) codes.push_back(c);
  return codes;
}

// Places the glyphs on a sheet `width` wide, row by row, one pixel apart; returns the height.
int Pack(std::vector<Glyph>& glyphs, int width) {
  int x = 0, y = 0, rowHeight = 0;
  for (Glyph& g : glyphs) {
    if (x + g.width > width) {
      x = 0;
      y += rowHeight + 1;
      rowHeight = 0;
    }
    g.u = x;
    g.v = y;
    x += g.width + 1;
    rowHeight = std::max(rowHeight, g.height);
  }
  return y + rowHeight;
}

std::vector<uint8_t> Build(const std::vector<Glyph>& glyphs, const std::vector<Kern>& kerning, int ascent,
                           int descent, int sheetWidth, int sheetHeight) {
  fntf::Font font;
  font.ascent = ascent;
  font.descent = descent;
  for (const Glyph& g : glyphs)
    font.glyphs.push_back({g.code, g.width, g.height, g.u, g.v, g.advance, g.xOffset, g.yOffset});
  font.kerning = kerning;
  font.sheetWidth = sheetWidth;
  font.sheetHeight = sheetHeight;
  const size_t rowBytes = static_cast<size_t>(sheetWidth + 1) / 2;
  font.sheetPixels.assign(rowBytes * static_cast<size_t>(sheetHeight), 0);
  for (const Glyph& g : glyphs)
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const int sx = g.u + x, sy = g.v + y;
        uint8_t& b = font.sheetPixels[static_cast<size_t>(sy) * rowBytes + static_cast<size_t>(sx) / 2];
        const uint8_t level = g.levels[static_cast<size_t>(y) * g.width + x];
        b = (sx & 1) ? static_cast<uint8_t>((b & 0xF0) | level) : static_cast<uint8_t>((b & 0x0F) | (level << 4));
      }
  return fntf::Write(font);
}

bool WriteFile(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string AsArray(const std::vector<uint8_t>& d) {
  std::string s = "// Made by tools/mkfont: do not edit.\nconst uint8_t kBuiltinFont[] = {";
  char item[16];
  for (size_t i = 0; i < d.size(); ++i) {
    std::snprintf(item, sizeof item, "%s%u,", i % 20 ? "" : "\n   ", d[i]);
    s += item;
  }
  return s + "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: mkfont FONT.ttf PIXELS OUT [--cell N]", nullptr);
  const int pixels = std::atoi(argv[2]);
  const int cell = argc >= 6 && std::strcmp(argv[4], "--cell") == 0 ? std::atoi(argv[5]) : 0;
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) return Fail("cannot start FreeType", nullptr);
  if (FT_New_Face(library, argv[1], 0, &face)) return Fail("cannot open", argv[1]);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels))) return Fail("cannot size", argv[1]);
  const int ascent = cell ? cell * 3 / 4 : static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descent = cell ? cell - ascent : static_cast<int>((-face->size->metrics.descender + 63) >> 6);

  std::vector<Glyph> glyphs;
  for (int code : Codes()) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (!index) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph g;
    g.code = code;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.xOffset = slot->bitmap_left;
    g.yOffset = ascent - slot->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    g.levels.resize(static_cast<size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        g.levels[static_cast<size_t>(y) * g.width + x] = Level(bitmap.buffer[y * bitmap.pitch + x]);
    if (cell) {
      // The glyph is moved into its cell and cut to it; every cell advances by the cell width.
      Glyph c;
      c.code = code;
      c.width = c.height = c.advance = cell;
      c.levels.assign(static_cast<size_t>(cell) * cell, 0);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
          const int cx = x + g.xOffset, cy = y + g.yOffset;
          if (cx >= 0 && cx < cell && cy >= 0 && cy < cell)
            c.levels[static_cast<size_t>(cy) * cell + cx] = g.levels[static_cast<size_t>(y) * g.width + x];
        }
      g = c;
    }
    glyphs.push_back(g);
  }
  std::vector<Kern> kerning;
  if (!cell && FT_HAS_KERNING(face))
    for (const Glyph& a : glyphs)
      for (const Glyph& b : glyphs) {
        FT_Vector k;
        if (FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(a.code)),
                           FT_Get_Char_Index(face, static_cast<FT_ULong>(b.code)), FT_KERNING_DEFAULT, &k) == 0 &&
            k.x)
          kerning.push_back({a.code, b.code, static_cast<int>((k.x + 32) >> 6)});
      }
  kerning.erase(std::remove_if(kerning.begin(), kerning.end(), [](const Kern& k) { return k.adjustment == 0; }),
                kerning.end());
  const int sheetWidth = cell ? 16 * (cell + 1) : 256;
  const int sheetHeight = Pack(glyphs, sheetWidth);
  const std::vector<uint8_t> data = Build(glyphs, kerning, ascent, descent, sheetWidth, sheetHeight);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  const std::string out = cell ? AsArray(data) : std::string(data.begin(), data.end());
  if (!WriteFile(argv[3], out)) return Fail("cannot write", argv[3]);
  return 0;
}
