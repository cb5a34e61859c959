// The texture font driver: a font's glyph sheet cut into square pages held as managed textures
// (at most ten; sheet rows below the tenth page are not drawn), filled with the font's colour
// table as their palette, and glyph quads drawn page by page through the 3D driver. The pages
// are made again after the texture manager was cleared.
#include <cstring>

#include "graphics/depthconv.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/fontint.h"
#include "graphics/fontpage.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "platform/mem.h"
#include "platform/settings.h"

#define FONT_REPORT(...) PLATFORM_REPORT("cmn\\fontdtex", __LINE__, __VA_ARGS__)

namespace {

constexpr int32_t kStateBlendMode = 306;
constexpr int32_t kStateBlendTable = 303;

struct DtexFont {
  int width, height;
  int format;  // 1 for a 4-bit sheet, 6 for a 32-bit one
  int bits;    // of a page pixel
  tFontPages layout;
  tDtexTexture* textures[kFontMaxPages];
  uint32_t generation;
  uint8_t* blend;  // 16 x 256 on screens of 8 bits or less, else null
};

DtexFont* gCurrent = nullptr;
int gLive = 0;  // records alive; the draw lists go with the last
tFontPassScratch gScratch;

void* Allocate(size_t bytes) { return MEM_alloc("FONT_dtexfalloc", static_cast<int32_t>(bytes), kMemHigh); }
void Free(void* block) {
  if (block) MEM_free(block);
}

bool FourBit(int type) { return type == 0x01 || type == 0x18 || type == 0x58 || type == 0x7A; }
bool Argb(int type) { return type == 0x05 || type == 0x16 || type == 0x5E || type == 0x7D; }

void MakePages(DtexFont* f) {
  for (int i = 0; i < f->layout.count; ++i)
    f->textures[i] = DTEX_create(f->layout.side, f->layout.side, f->format, kPalArgb8888, 0, "FONT");
  f->generation = DTEX_generation();
}

// Textures made before the manager was last cleared are gone: make them again.
void Refresh(DtexFont* f) {
  if (f->generation != DTEX_generation()) MakePages(f);
}

void* Create(int width, int height, int type) {
  if (!FourBit(type) && !Argb(type)) {
    FONT_REPORT("FONT - Invalid shape type, font data not supported by DTEX font driver\n");
    return nullptr;
  }
  auto* f = static_cast<DtexFont*>(Allocate(sizeof(DtexFont)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);
  f->width = width;
  f->height = height;
  f->format = FourBit(type) ? kTexIndex4 : kTexArgb8888;
  f->bits = FourBit(type) ? 4 : 32;
  FONTPAGE_layout(width, height, &f->layout);
  MakePages(f);
  ++gLive;
  return f;
}

void MakeBlend(DtexFont* f, const uint32_t* colours) {
  if (!f->blend) f->blend = static_cast<uint8_t*>(Allocate(16 * 256));
  if (f->blend) FONT_blendtable(colours, f->blend);
}

int Fill(void* texture, const uint8_t* sheet, const uint32_t* colours) {
  auto* f = static_cast<DtexFont*>(texture);
  if (!f || !sheet) return 0;
  Refresh(f);
  // The manager copies a whole palette of its kind: the 16 levels stand first in 256 entries.
  uint32_t palette[256] = {};
  std::memcpy(palette, colours, 16 * sizeof(uint32_t));
  const int sourceRow = f->bits == 4 ? (f->width + 1) / 2 : 4 * f->width;
  const int pageRow = f->bits * f->layout.side / 8;
  for (int p = 0; p < f->layout.count; ++p) {
    if (!f->textures[p]) continue;
    auto* block = static_cast<uint8_t*>(Allocate(static_cast<size_t>(pageRow) * f->layout.side));
    if (!block) return 0;
    std::memset(block, 0, static_cast<size_t>(pageRow) * f->layout.side);
    FONTPAGE_copyrows(&f->layout, p, sheet + 16, f->height, sourceRow, pageRow, sourceRow, f->bits == 4, block);
    DTEX_update(f->textures[p], block, palette);
    Free(block);
  }
  const int depth = GFX_globals().depth;
  if (depth > 0 && depth <= 8 && PELTRO_setstate && PELTRO_getstate) {
    const intptr_t saved = PELTRO_getstate(kStateBlendMode);
    if (PELTRO_setstate(kStateBlendMode, 4)) MakeBlend(f, colours);
    PELTRO_setstate(kStateBlendMode, saved);
  }
  return 1;
}

void Destroy(void* texture) {
  auto* f = static_cast<DtexFont*>(texture);
  if (!f) return;
  // After a clear the manager has dropped the textures already.
  if (f->generation == DTEX_generation())
    for (int p = 0; p < f->layout.count; ++p) DTEX_free(f->textures[p]);
  if (gCurrent == f) gCurrent = nullptr;
  Free(f->blend);
  Free(f);
  if (--gLive == 0) FONTPAGE_freescratch(&gScratch);
}

int Select(void* texture) {
  auto* f = static_cast<DtexFont*>(texture);
  if (f) Refresh(f);
  gCurrent = f;
  return 1;
}

void DrawPass(int page, int quads, tDriverVertex* vertices, const uint32_t* indices, void* user) {
  auto* f = static_cast<DtexFont*>(user);
  // With the manager off a managed texture selects none: it is never handed to the driver.
  if (DTEX_enabled()) DTEX_tselect(f->textures[page]);
  else DTEX_settexture(f->textures[page]);
  intptr_t savedMode = 0, savedTable = 0;
  if (f->blend && PELTRO_setstate && PELTRO_getstate) {
    savedMode = PELTRO_getstate(kStateBlendMode);
    savedTable = PELTRO_getstate(kStateBlendTable);
    PELTRO_setstate(kStateBlendMode, 4);
    PELTRO_setstate(kStateBlendTable, reinterpret_cast<intptr_t>(f->blend));
  }
  // The font's indices are 32-bit words; the driver is told so for the call.
  const intptr_t width = PELTRO_getstate ? PELTRO_getstate(kStateIndexWidth) : 4;
  if (PELTRO_setstate) PELTRO_setstate(kStateIndexWidth, 4);
  if (PELTRO_drawquadmesh) PELTRO_drawquadmesh(quads, vertices, indices);
  if (PELTRO_setstate && width) PELTRO_setstate(kStateIndexWidth, width);
  if (f->blend && PELTRO_setstate) {
    PELTRO_setstate(kStateBlendMode, savedMode);
    PELTRO_setstate(kStateBlendTable, savedTable);
  }
}

int Draw(int quads, tDriverVertex* vertices, const uint32_t* indices) {
  DtexFont* f = gCurrent;
  if (!f || quads <= 0) return 0;
  return FONTPAGE_drawpasses(&f->layout, quads, vertices, indices, &gScratch, DrawPass, f);
}

const tFontDriver kDriver = {Create, Fill, Destroy, Select, Draw, Allocate, Free};

}  // namespace

const tFontDriver* FONT_dtexdriver() { return &kDriver; }
