// Bitmap fonts: a font is a glyph table and one glyph sheet (a shape of 4-bit coverage levels or
// 32-bit colours) read from font data ("FNTF"). A text is laid out into one textured quad per
// character, clipped, and handed to the installed font driver, which owns the sheet's textures
// and draws the quads: the texture font driver keeps the sheet in managed textures and draws
// through the 3D driver; "SOFTFONT" blends glyph pixels straight into the current 2D window.
// Texts are drawn at once or kept as meshes that are moved, recoloured and redrawn. A built-in
// 8 x 8 font is made at platform start. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/peltro.h"

struct tFont;
struct tFontMesh;

// The table a font driver installs; textures are the driver's own records.
struct tFontDriver {
  // (sheet width, sheet height, shape type of the sheet) -> texture or null
  void* (*createTexture)(int width, int height, int shapeType);
  // (texture, the sheet (16-byte shape header, then its pixels), 16-entry ARGB colour table of
  // the coverage levels) -> non-zero when filled; a refusal leaves the font to try again.
  int (*fillTexture)(void* texture, const uint8_t* sheet, const uint32_t* colours);
  void (*freeTexture)(void* texture);
  int (*selectTexture)(void* texture);
  // (quad count, vertices, 4 indices per quad); texture coordinates come in sheet pixels and
  // may be rewritten by the driver.
  int (*draw)(int quads, tDriverVertex* vertices, const uint32_t* indices);
  void* (*allocate)(size_t bytes);
  void (*free)(void* block);
};

// Integer states.
enum : int {
  kFontReset = 0, kFontSlant = 1, kFontScaleX = 2, kFontScaleY = 3, kFontSize = 4,
  kFontFlag5 = 5, kFontClipping = 6, kFontKerning = 7,
  kFontTextColour = 8, kFontBackground = 9, kFontOutline = 10, kFontShadow = 11,
  kFontVertexColours = 12, kFontTopLeft = 13, kFontTopRight = 14, kFontBottomRight = 15, kFontBottomLeft = 16,
  kFontColourMode = 17, kFontEncoding = 28,
  // Float states of every vertex.
  kFontOffsetU = 18, kFontOffsetV = 19, kFontOffsetX = 20, kFontOffsetY = 21, kFontZ = 22, kFontW = 23,
};

// The box of a laid-out text, relative to the layout position, and the two pen positions kept.
struct tFontExtent {
  float left, top, width, height;
  float leastPen;  // the smallest pen x at a character that drew nothing (x + 1000 when none)
  float endPen;    // the pen x after the last character
};

// ---- fonts
// Makes a font over `size` bytes of font data, which must stay valid while the font lives (its
// glyph sheet is read from it); null, with the reason on the print route, for data that does
// not hold a whole font.
tFont* FONT_create(uint8_t* data, size_t size);
void FONT_destroy(tFont* font);
void FONT_setdriver(const tFontDriver* driver);  // null: the software driver
const tFontDriver* FONT_getdriver();
void FONT_initdefault();
void FONT_shutdowndefault();
tFont* FONT_default();
// Makes and fills the font's texture through the installed driver now, as its first draw would:
// 1 when it has one. Dropping it leaves the next draw or load to make it again (after the
// texture manager was emptied the driver frees none of its dead handles).
int FONT_loadtexture(tFont* font);
void FONT_releasetexture(tFont* font);
// On: the texture selected last is not selected again.
void FONT_setcache(int on);

uint32_t FONT_setstate(tFont* font, int state, uint32_t value);
uint32_t FONT_getstate(const tFont* font, int state);
void FONT_setstatef(tFont* font, int state, float value);
float FONT_getstatef(const tFont* font, int state);
void FONT_setclip(tFont* font, float x, float y, float width, float height);
void FONT_getclip(const tFont* font, float* x, float* y, float* width, float* height);
// Tab stops (x positions, ascending) for character 9; the list is copied.
void FONT_settabs(tFont* font, const float* stops, int count);

// ---- texts (8-bit characters, or 16-bit ones in the char16_t forms)
int FONT_print(tFont* font, float x, float y, const char* text);
int FONT_print16(tFont* font, float x, float y, const char16_t* text);
int FONT_printf(tFont* font, float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The number of quads, and the extent (zeroed for an empty text).
int FONT_measuretext(tFont* font, const char* text, tFontExtent* extent);
int FONT_measuretext16(tFont* font, const char16_t* text, tFontExtent* extent);

// ---- meshes
tFontMesh* FONT_createmesh(tFont* font, float x, float y, const char* text);
tFontMesh* FONT_createmesh16(tFont* font, float x, float y, const char16_t* text);
void FONT_movemesh(tFontMesh* mesh, float x, float y);
void FONT_setmeshstate(tFontMesh* mesh, int state, uint32_t colour);
void FONT_setmeshstatef(tFontMesh* mesh, int state, float value);  // 22 z, 23 w
float FONT_getmeshstatef(const tFontMesh* mesh, int state);
int FONT_meshquads(const tFontMesh* mesh);
int FONT_drawmesh(tFontMesh* mesh);
void FONT_freemesh(tFontMesh* mesh);

// ---- the platform's font drivers
const tFontDriver* FONT_dtexdriver();
const tFontDriver* FONT_softdriver();
