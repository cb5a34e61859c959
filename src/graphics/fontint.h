// The records the font modules share: the font, its glyphs and kerning pairs, and text meshes.
#pragma once
#include <cstdint>

#include "graphics/font.h"

struct tGlyph {
  uint16_t code;
  uint8_t width, height;
  uint16_t u, v;
  int8_t advance, xOffset, yOffset;
};

struct tKernPair {
  uint16_t first, second;
  int32_t adjustment;
};

enum : uint32_t {
  kFontFlagState5 = 1, kFontFlagClip = 2, kFontFlagKern = 4, kFontFlagRefill = 8, kFontFlagOwnsGlyphs = 16,
};

struct tFont {
  int32_t ascent, descent;
  int32_t lineHeight;
  int32_t glyphCount;
  tGlyph* glyphs;  // a copy in this layout, owned by the font
  uint8_t* data;
  uint8_t* sheet;  // the glyph sheet's shape header inside the data
  int32_t kernCount;
  tKernPair* kerning;  // sorted, owned by the font; null when none
  int32_t tabCount;
  float* tabs;
  void* texture;
  const tFontDriver* driver;     // the driver that made the texture
  const tFontDriver* allocator;  // the driver whose allocator holds the font's blocks
  uint32_t vertexColours[4];
  uint32_t text, background, outline, shadow;
  uint32_t flags;
  uint32_t dataFlags;
  int32_t xOrigin, yOrigin;  // pen origin offsets of the data
  float slant, scaleX, scaleY;
  float clipLeft, clipRight, clipTop, clipBottom;
  float offsetU, offsetV, offsetX, offsetY, z, w;
};

struct tFontMesh {
  tFont* font;
  const tFontDriver* allocator;
  int32_t vertexCount;
  tDriverVertex* vertices;
  float x, y;  // position at layout (moved by applied changes)
  float leastPen, endPen;
  float pendingX, pendingY;
  float z, w;
  uint32_t colours[4];
  uint32_t pending;  // 1 position, 2 colours, 4 z and w
};

// The shared index buffer: made with the built-in font, dropped with it.
void FONT_makeindices();
void FONT_dropindices();
// The glyph of a code (no case fallback), or null.
const tGlyph* FONT_glyph(const tFont* font, int code);
// The 16 colours of the coverage levels for the font's colour mode and colours.
void FONT_colourtable(const tFont* font, uint32_t table[16]);
int FONT_colourmode(const tFont* font);
// For 8-bit screens: entry (level j, palette index i) of a 16 x 256 table is the index of the
// platform palette nearest to level colour j (premultiplied) laid over palette colour i.
void FONT_blendtable(const uint32_t colours[16], uint8_t* table);
