/*
 * Implements a font driver on top of textures: a font's sheet is split over square pages, each
 * with its own texture, and text quads are drawn in one pass per page. Create makes the record and
 * its pages, Upload fills them from the sheet, Select makes the record current, and mesh draws
 * then use it. Each record remembers the texture manager's generation, so handles from before a
 * reset are replaced rather than used or freed. The current record and the draw scratch are shared
 * by all fonts.
 */
#include "render/ozsfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/dtex.h"
#include "graphics/fontint.h"
#include "graphics/set3d.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "render/draw.h"

namespace {

constexpr const char* kBlock = "FONT_dtexfalloc";
constexpr const char* kSource = "ozsfont";

// Not owned: Destroy clears it when the selected font goes, so a later draw finds null and does
// nothing.
OzsFont_tDtexFont* gCurrent = nullptr;
int gLive = 0;  // records alive; the draw lists go with the last
tFontPassScratch gScratch;

// A page is square: its side in both directions (the rows of its band).
void MakePages(OzsFont_tDtexFont* f) {
  for (int p = 0; p < f->layout.count; ++p)
    f->textures[p] = Draw_CreateTexture(f->layout.side, f->layout.pages[p].rows, f->format, kPalArgb8888, 0, 0);
  f->generation = DTEX_generation();
}

// After the texture manager was emptied the old handles are dead (not freed again): new pages.
void Refresh(OzsFont_tDtexFont* f) {
  if (f->generation != DTEX_generation()) MakePages(f);
}

// Callback of FONTPAGE_drawpasses, run for one page's quads; `user` is the font record handed to
// that call.
void Pass(int page, int quads, tDriverVertex* vertices, const uint32_t* indices, void* user) {
  tDtexTexture* texture = static_cast<OzsFont_tDtexFont*>(user)->textures[page];
  if (texture && !Draw_IsSceneOpen()) Draw_BeginScene();
  DTEX_settexture(texture);
  if (PELTRO_drawquadmesh) PELTRO_drawquadmesh(quads, vertices, indices);
}

}  // namespace

void* OzsFont_dtexfalloc(size_t bytes) {
  // The size is narrowed to a signed 32-bit count, so a larger request gives null instead of
  // wrapping.
  return bytes <= INT32_MAX ? MEM_alloc(kBlock, static_cast<int32_t>(bytes), kMemHigh) : nullptr;
}

void OzsFont_dtexffree(void* block) {
  if (block) MEM_free(block);
}

void* OzsFont_DtexCreate(int width, int height, int shapeType) {
  auto* f = static_cast<OzsFont_tDtexFont*>(OzsFont_dtexfalloc(sizeof(OzsFont_tDtexFont)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);
  f->width = width;
  f->height = height;
  FONTPAGE_layout(width, height, &f->layout);
  switch (shapeType) {
    case 1: case 122: f->format = kTexIndex4, f->bits = 4; break;
    // `bits` stays 8 for this 32-bit format; the upload takes its pixel size from the format
    // instead.
    case 5: case 125: f->format = kTexArgb8888, f->bits = 8; break;
    default:
      PLATFORM_REPORT(kSource, 292, "FONT - Invalid shape type, font data not supported by DTEX font driver\n");
      f->format = kTexNone, f->bits = 8;
      break;
  }
  MakePages(f);
  ++gLive;
  return f;
}

// Returns 0 without a record or sheet, or when a page block can't be allocated; pages before that
// one are already updated.
int OzsFont_DtexUpload(void* record, const uint8_t* sheet, const uint32_t* palette) {
  auto* f = static_cast<OzsFont_tDtexFont*>(record);
  if (!f || !sheet) return 0;
  Refresh(f);
  const int32_t side = f->layout.side;
  const bool fourBit = f->format == kTexIndex4;
  const int32_t pixelBits = f->format == kTexArgb8888 ? 32 : f->bits;
  // Bytes per sheet row, odd 4-bit widths rounded up: 101 pixels take 51 bytes, of which 50 are
  // copied if the page is wide enough. At 32 bits, 100 pixels take 400.
  const int32_t sheetRow = fourBit ? (f->width + 1) / 2 : pixelBits * f->width / 8;
  const int32_t pageRow = pixelBits * side / 8;
  // A 4-bit row is copied by whole pixel pairs: an odd last pixel stays out.
  const int32_t bytes = fourBit ? std::min(f->width, side) / 2 : sheetRow;
  // The manager copies a whole palette of its kind: the colour table stands first in 256 entries.
  uint32_t colours[256] = {};
  // Sixteen entries are all a 4-bit index can reach; a palette passed in must hold that many,
  // whatever the format.
  if (palette) std::memcpy(colours, palette, 16 * sizeof(uint32_t));
  for (int p = 0; p < f->layout.count; ++p) {
    const size_t size = static_cast<size_t>(pageRow) * f->layout.pages[p].rows;
    auto* block = static_cast<uint8_t*>(OzsFont_dtexfalloc(size));
    if (!block) return 0;
    // Rows no sheet row reaches are blank rather than whatever the block held.
    std::memset(block, 0, size);
    // Pixel rows are read from 16 bytes into the sheet.
    FONTPAGE_copyrows(&f->layout, p, sheet + 16, f->height, sheetRow, pageRow, bytes, fourBit, block);
    Draw_UpdateTexture(f->textures[p], block, colours);
    OzsFont_dtexffree(block);
  }
  return 1;
}

void OzsFont_DtexDestroy(void* record) {
  auto* f = static_cast<OzsFont_tDtexFont*>(record);
  if (!f) return;
  // Handles of an older generation are already dead, so only current ones are destroyed.
  if (f->generation == DTEX_generation())
    for (int p = 0; p < f->layout.count; ++p)
      if (f->textures[p]) Draw_DestroyTexture(f->textures[p]);
  if (gCurrent == f) gCurrent = nullptr;
  OzsFont_dtexffree(f);
  if (--gLive == 0) FONTPAGE_freescratch(&gScratch);
}

// Null is accepted and deselects, after which draws do nothing.
int OzsFont_DtexSelect(void* record) {
  auto* f = static_cast<OzsFont_tDtexFont*>(record);
  if (f) Refresh(f);
  gCurrent = f;
  return 1;
}

// Returns 1 even when nothing is drawn; a failed pass is only reported.
int OzsFont_dtexdrawquadmesh(int quads, tDriverVertex* vertices, const uint32_t* indices) {
  OzsFont_tDtexFont* f = gCurrent;
  if (!f || quads <= 0) return 1;
  if (!FONTPAGE_drawpasses(&f->layout, quads, vertices, indices, &gScratch, Pass, f))
    PLATFORM_REPORT(kSource, 496, "FONT_dtexdrawquadmesh - Unable to allocate temp draw data\n");
  return 1;
}

const tFontDriver OzsFont_Driver = {OzsFont_DtexCreate, OzsFont_DtexUpload, OzsFont_DtexDestroy, OzsFont_DtexSelect,
                                    OzsFont_dtexdrawquadmesh, OzsFont_dtexfalloc, OzsFont_dtexffree};

void OzsFont_GetMeshBounds(const tFontMesh* mesh, float* x, float* y, float* width, float* height) {
  float minX = 10000.0f, minY = 10000.0f, maxX = -10000.0f, maxY = -10000.0f;
  if (mesh) {
    for (int i = 0; i < mesh->vertexCount; ++i) {
      const tDriverVertex& v = mesh->vertices[i];
      if (v.x <= minX) minX = v.x;
      if (v.x >= maxX) maxX = v.x;
      if (v.y <= minY) minY = v.y;
      if (v.y >= maxY) maxY = v.y;
    }
    // The pen positions can widen the box beyond the glyph quads: vertices from 12 to 90 with pens
    // 10 and 96 give x 10 and width 86.
    if (mesh->endPen >= maxX) maxX = mesh->endPen;
    if (mesh->leastPen <= minX) minX = mesh->leastPen;
  }
  // A start value still in place means nothing set that side, so a null mesh gives all zeros.
  if (minX == 10000.0f) minX = 0;
  if (minY == 10000.0f) minY = 0;
  if (maxX == -10000.0f) maxX = 0;
  if (maxY == -10000.0f) maxY = 0;
  if (x) *x = minX;
  if (y) *y = minY;
  if (width) *width = maxX - minX;
  if (height) *height = maxY - minY;
}

int32_t OzsFont_GetScaledAscent(const tFont* font) {
  if (!font) return 0;
  // In the default rounding mode ties go to even: 25 * 0.5 = 12.5 gives 12, 27 * 0.5 = 13.5 gives
  // 14.
  return static_cast<int32_t>(std::nearbyint(static_cast<float>(font->ascent) * font->scaleY));
}
