// The game's font driver: every font's glyph sheet is held in square pages of managed textures
// (the page layout the platform's texture font driver uses too), filled with the font's colour
// table as palette, and glyph quads are drawn page by page through the 3D driver. Also two
// questions the front end asks of fonts and text meshes. Main thread, under the driver lock the
// caller holds for its frame.
#pragma once
#include <cstdint>

#include "graphics/font.h"
#include "graphics/fontpage.h"

struct tDtexTexture;

// One font's textures.
struct OzsFont_tDtexFont {
  int32_t width, height;  // the glyph sheet's
  int32_t format;         // of the pages: 1 for a 4-bit sheet, 6 for 8-8-8-8, 0 for a sheet we cannot hold
  int32_t bits;           // 4 for format 1, else 8 (an 8-8-8-8 sheet's rows are copied at 32 bits a pixel)
  tFontPages layout;
  tDtexTexture* textures[kFontMaxPages];  // null where creation failed
  uint32_t generation;                    // the texture manager's when the pages were made
};

// The table the texture fonts install, in the font module's slot order.
extern const tFontDriver OzsFont_Driver;

// The driver's routines (the table's entries). Create answers null when the record cannot be had;
// an unsupported sheet type is reported and gets pages of format 0. Upload answers 0, leaving the
// font marked for another upload, when a page's block cannot be had.
void* OzsFont_DtexCreate(int width, int height, int shapeType);
int OzsFont_DtexUpload(void* record, const uint8_t* sheet, const uint32_t* palette);
void OzsFont_DtexDestroy(void* record);
int OzsFont_DtexSelect(void* record);
int OzsFont_dtexdrawquadmesh(int quads, tDriverVertex* vertices, const uint32_t* indices);
void* OzsFont_dtexfalloc(size_t bytes);
void OzsFont_dtexffree(void* block);

// The box of a text mesh as laid out (its quads and the two pen positions it keeps); any
// out-pointer may be null; a null mesh gives 0 everywhere.
void OzsFont_GetMeshBounds(const tFontMesh* mesh, float* x, float* y, float* width, float* height);
// The font's ascent at its vertical scale, rounded; 0 for a null font.
int32_t OzsFont_GetScaledAscent(const tFont* font);
