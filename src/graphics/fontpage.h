// The page layout the texture font drivers share: a font's glyph sheet is held in square pages
// (a power-of-two side of at least 32 that covers the sheet's width), each a band of whole sheet
// rows, at most ten; glyph quads need only a page lookup and a rescale of their texture
// co-ordinates, and the sheet is never repacked. The drivers keep their own records, texture
// calls and sheet types around this. Main thread only.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"

constexpr int kFontMaxPages = 10;

struct tFontPage {
  int32_t first, rows;  // the band of sheet rows; rows equals the page side
};

struct tFontPages {
  int32_t side;  // page width and height
  int32_t count;
  tFontPage pages[kFontMaxPages];
};

// Lays out a width x height sheet: 1, or 0 when ten pages were reached before every row was
// covered (the ten are kept; rows below them lie on no page).
int FONTPAGE_layout(int32_t width, int32_t height, tFontPages* layout);
// The page holding sheet row v, or -1.
int FONTPAGE_find(const tFontPages* layout, float v);
// Copies page `page`'s sheet rows (those that exist) from the sheet's pixels into `block`, whose
// rows are `pageRow` bytes; of each sheet row (`sheetRow` bytes) the first `bytes` are written,
// with their two nibbles swapped when `swapNibbles` (a sheet keeps its left pixel in the high
// nibble, a texture in the low one). Bytes no sheet row reaches are left as they were.
void FONTPAGE_copyrows(const tFontPages* layout, int page, const uint8_t* pixels, int32_t sheetHeight,
                       int32_t sheetRow, int32_t pageRow, int32_t bytes, bool swapNibbles, uint8_t* block);

// A driver's reusable lists for multi-page draws (count x 20 bytes), kept between draws.
struct tFontPassScratch {
  uint8_t* block = nullptr;
  int32_t quads = 0;  // quads the block holds
};
void FONTPAGE_freescratch(tFontPassScratch* scratch);

// One pass: the quads of one page (their texture co-ordinates already in the page's range).
using FontPassRoutine = void (*)(int page, int quads, tDriverVertex* vertices, const uint32_t* indices, void* user);
// Draws glyph quads (texture co-ordinates in sheet pixels, rewritten in place) page by page: one
// page draws the caller's indices in one pass; several run passes in the order of each page's
// first quad, a quad on no page never drawn. 0, with nothing drawn, when the lists cannot be had.
int FONTPAGE_drawpasses(const tFontPages* layout, int quads, tDriverVertex* vertices, const uint32_t* indices,
                        tFontPassScratch* scratch, FontPassRoutine pass, void* user);
