/*
 * Splits a font sheet into equal square bands and draws glyph quads against them. The layout is
 * computed first; the row copy, the page lookup and the draw then only read it. A draw finds each
 * quad's page from its texture row, rescales the co-ordinates from sheet pixels to the page's 0 to
 * 1 range and hands the quads to the caller's routine, one page per call. The scratch block
 * carries over between draws and grows only when a draw has more quads than it holds.
 */
#include "graphics/fontpage.h"

#include <algorithm>

#include "platform/mem.h"

int FONTPAGE_layout(int32_t width, int32_t height, tFontPages* layout) {
  // The side doubles until it covers the width, up to 16384. A 200 x 600 sheet gets side 256 and
  // bands starting at 0, 256 and 512, so three pages cover 768 rows.
  layout->side = 32;
  while (layout->side < width && layout->side < (1 << 14)) layout->side *= 2;
  layout->count = 0;
  int32_t covered = 0;
  while (covered < height && layout->count < kFontMaxPages) {
    layout->pages[layout->count++] = tFontPage{covered, layout->side};
    covered += layout->side;
  }
  return covered >= height ? 1 : 0;
}

int FONTPAGE_find(const tFontPages* layout, float v) {
  for (int p = 0; p < layout->count; ++p) {
    const tFontPage& band = layout->pages[p];
    if (static_cast<float>(band.first) <= v && v < static_cast<float>(band.first + band.rows)) return p;
  }
  return -1;
}

void FONTPAGE_copyrows(const tFontPages* layout, int page, const uint8_t* pixels, int32_t sheetHeight,
                       int32_t sheetRow, int32_t pageRow, int32_t bytes, bool swapNibbles, uint8_t* block) {
  const tFontPage& band = layout->pages[page];
  // The last band usually runs past the sheet: with 600 rows, the band at 512 copies 88 rows, not
  // 256.
  const int32_t rows = std::min(sheetHeight - band.first, band.rows);
  bytes = std::min({bytes, sheetRow, pageRow});
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* from = pixels + static_cast<size_t>(band.first + r) * sheetRow;
    uint8_t* to = block + static_cast<size_t>(r) * pageRow;
    if (swapNibbles) {
      for (int32_t b = 0; b < bytes; ++b) to[b] = static_cast<uint8_t>((from[b] >> 4) | (from[b] << 4));
    } else {
      MEM_copy(to, from, static_cast<size_t>(bytes));
    }
  }
}

void FONTPAGE_freescratch(tFontPassScratch* scratch) {
  if (scratch->block) MEM_free(scratch->block);
  *scratch = tFontPassScratch{};
}

int FONTPAGE_drawpasses(const tFontPages* layout, int quads, tDriverVertex* vertices, const uint32_t* indices,
                        tFontPassScratch* scratch, FontPassRoutine pass, void* user) {
  if (quads <= 0 || layout->count <= 0) return 1;
  const float side = static_cast<float>(layout->side);
  if (layout->count == 1) {
    // Each index rescales its vertex in place, so a vertex named twice would be divided twice:
    // quads must not share vertices.
    for (int i = 0; i < 4 * quads; ++i) {
      tDriverVertex& v = vertices[indices[i]];
      v.u /= side;
      v.v /= side;
    }
    pass(0, quads, vertices, indices, user);
    return 1;
  }
  // Per quad its page (4 bytes) and room for its four indices (16): a long text must not grow the
  // stack, so the lists live in a block kept between draws.
  if (scratch->quads < quads) {
    if (quads > INT32_MAX / 20) return 0;
    auto* block = static_cast<uint8_t*>(MEM_alloc("FONT_dtexfalloc", quads * 20, kMemHigh));
    if (!block) return 0;
    // The old block goes only after the new one is in hand, so a failed allocation leaves the
    // scratch as it was.
    FONTPAGE_freescratch(scratch);
    scratch->block = block;
    scratch->quads = quads;
  }
  auto* page = reinterpret_cast<int32_t*>(scratch->block);
  auto* list = reinterpret_cast<uint32_t*>(scratch->block + static_cast<size_t>(scratch->quads) * 4);
  // Pages are looked up before any rescaling, since the passes below overwrite v. The quad's first
  // vertex decides for all four.
  for (int q = 0; q < quads; ++q) page[q] = FONTPAGE_find(layout, vertices[indices[4 * q]].v);
  // The first quad still holding a page opens a pass and gathers the later quads of that page,
  // marking each -1 once taken. Pages 1, 0, 1 give a pass for quads 0 and 2, then one for quad 1.
  for (int q = 0; q < quads; ++q) {
    const int p = page[q];
    if (p < 0) continue;
    const tFontPage& band = layout->pages[p];
    int n = 0;
    for (int r = q; r < quads; ++r) {
      if (page[r] != p) continue;
      for (int k = 0; k < 4; ++k) {
        const uint32_t index = indices[4 * r + k];
        tDriverVertex& v = vertices[index];
        v.u /= side;
        // Row 300 in the band at 256 with 256 rows becomes 44 / 256, about 0.17.
        v.v = (v.v - static_cast<float>(band.first)) / static_cast<float>(band.rows);
        list[n++] = index;
      }
      page[r] = -1;
    }
    pass(p, n / 4, vertices, list, user);
  }
  return 1;
}
