// Making fonts from font data, the installed driver, and the built-in font.
#include <algorithm>
#include <cstring>

#include "graphics/font.h"
#include "graphics/fontint.h"
#include "graphics/loadshp.h"
#include "platform/sysabort.h"

namespace {

// The built-in 8 x 8 font: DejaVu Sans Mono rendered by tools/mkfont at build time.
#include "builtinfont.inc"

// Turns font data into a tFont and keeps the installed driver and the built-in font. FONT_create
// first has Check prove that the tables and the sheet lie inside the data, because the reads after
// it test no bounds. It then copies glyphs and kerning pairs into blocks from the installed
// driver, while the sheet stays a pointer into the caller's data. FONT_destroy hands the blocks
// back to the driver that allocated them, so a driver table must outlive the fonts made under it.
// The built-in font goes through the same path.
const tFontDriver* gDriver = nullptr;
tFont* gDefault = nullptr;

constexpr size_t kHeaderBytes = 32;

// The top byte is widened to unsigned first, as shifting it as an int could run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool FourBitSheet(int type) { return type == 0x01 || type == 0x18 || type == 0x58 || type == 0x7A; }
bool ArgbSheet(int type) { return type == 0x05 || type == 0x16 || type == 0x5E || type == 0x7D; }

// The bytes a span needs from `offset` on, within `size`.
bool Fits(size_t size, uint64_t offset, uint64_t bytes) { return offset <= size && bytes <= size - offset; }

bool Refuse(const char* why) {
  PRINT_printf(2, "FONT_create - %s\n", why);
  return false;
}

// Checks the font data against its size: every table and the glyph sheet lie inside it and
// every glyph inside the sheet.
bool Check(const uint8_t* d, size_t size) {
  // The fixed fields end with the 4 bytes at offset 28, so 32 bytes cover every header read below.
  if (size < kHeaderBytes) return Refuse("font data shorter than its header");
  const int version = Le16(d + 8), count = Le16(d + 10);
  // Records are 11 bytes before version 200 and 12 from then on. FONT_create repeats this choice,
  // and the two must agree.
  const size_t record = version < 200 ? 11 : 12;
  if (!Fits(size, Le32(d + 20), static_cast<uint64_t>(count) * record)) return Refuse("glyph table outside the data");
  const uint32_t kern = version >= 200 ? Le32(d + 24) : 0;
  // The table is a 4-byte pair count followed by 8 bytes per pair. The count's own place is
  // checked first because the second test reads it. An offset of 0 means no kerning.
  if (kern && (!Fits(size, kern, 4) || !Fits(size, kern + 4ull, static_cast<uint64_t>(Le32(d + kern)) * 8)))
    return Refuse("kerning table outside the data");
  const uint32_t sheetAt = Le32(d + 28);
  if (!Fits(size, sheetAt, 16)) return Refuse("glyph sheet outside the data");
  const uint8_t* sheet = d + sheetAt;
  const int type = sheet[0];
  const int width = static_cast<int16_t>(Le16(sheet + 4)), height = static_cast<int16_t>(Le16(sheet + 6));
  if (!FourBitSheet(type) && !ArgbSheet(type)) return Refuse("glyph sheet of an unknown type");
  if (width < 0 || height < 0) return Refuse("glyph sheet of a negative size");
  // Two pixels share a byte in a 4-bit sheet and an odd width rounds up: width 5 takes 3 bytes a
  // row.
  const uint64_t row = FourBitSheet(type) ? (static_cast<uint64_t>(width) + 1) / 2 : 4ull * width;
  if (!Fits(size, sheetAt + 16ull, row * static_cast<uint64_t>(height))) return Refuse("glyph sheet outside the data");
  const uint8_t* g = d + Le32(d + 20);
  for (int i = 0; i < count; ++i, g += record) {
    // A glyph may touch the sheet's edge but not pass it: on a sheet 128 wide, x 120 with width 8
    // is accepted and width 9 refused.
    if (g[4] + (g[5] << 8) + g[2] > width || g[6] + (g[7] << 8) + g[3] > height)
      return Refuse("glyph outside the glyph sheet");
  }
  return true;
}

tGlyph ReadGlyph(const uint8_t* g) {
  // The last three bytes are signed and may be negative. The twelfth byte of a newer record is not
  // read.
  return tGlyph{Le16(g), g[2], g[3], Le16(g + 4), Le16(g + 6), static_cast<int8_t>(g[8]), static_cast<int8_t>(g[9]),
                static_cast<int8_t>(g[10])};
}

}  // namespace

const tFontDriver* FONT_getdriver() { return gDriver ? gDriver : FONT_softdriver(); }
void FONT_setdriver(const tFontDriver* driver) { gDriver = driver; }

tFont* FONT_create(uint8_t* data, size_t size) {
  if (!data || !Check(data, size)) return nullptr;
  const tFontDriver* driver = FONT_getdriver();
  auto* f = static_cast<tFont*>(driver->allocate(sizeof(tFont)));
  if (!f) return nullptr;
  // Zeroing matters for the failure path: FONT_destroy then finds null in each pointer not yet
  // filled and skips it.
  std::memset(f, 0, sizeof *f);
  f->allocator = driver;
  const int version = Le16(data + 8);
  const size_t record = version < 200 ? 11 : 12;
  f->data = data;
  f->dataFlags = Le32(data + 12);
  // This only prints a message; the font is still made.
  if (((f->dataFlags >> 16) & 3) == 2)
    PRINT_printf(2, "FONT_create - Shiftjis fonts no longer supported, use Unicode\n");
  f->xOrigin = static_cast<int8_t>(data[16]);
  f->yOrigin = static_cast<int8_t>(data[17]);
  f->ascent = static_cast<int8_t>(data[18]);
  f->descent = static_cast<int8_t>(data[19]);
  // Taken from the header's ascent and descent before the capital's measure replaces them below,
  // so line height does not follow that change.
  f->lineHeight = f->ascent + f->descent;
  f->glyphCount = Le16(data + 10);
  f->sheet = data + Le32(data + 28);
  // The glyphs and kerning pairs are copied into aligned tables of the font's own; the pairs are
  // sorted there when the data holds them unsorted.
  f->glyphs = static_cast<tGlyph*>(driver->allocate(sizeof(tGlyph) * static_cast<size_t>(f->glyphCount ? f->glyphCount : 1)));
  const uint32_t kern = version >= 200 ? Le32(data + 24) : 0;
  f->kernCount = kern ? static_cast<int32_t>(Le32(data + kern)) : 0;
  if (f->kernCount) f->kerning = static_cast<tKernPair*>(driver->allocate(sizeof(tKernPair) * static_cast<size_t>(f->kernCount)));
  if (!f->glyphs || (f->kernCount && !f->kerning)) {
    FONT_destroy(f);
    return nullptr;
  }
  f->flags |= kFontFlagOwnsGlyphs;
  const uint8_t* g = data + Le32(data + 20);
  for (int i = 0; i < f->glyphCount; ++i) f->glyphs[i] = ReadGlyph(g + record * static_cast<size_t>(i));
  for (int i = 0; i < f->kernCount; ++i) {
    const uint8_t* k = data + kern + 4 + 8 * static_cast<size_t>(i);
    f->kerning[i] = tKernPair{Le16(k), Le16(k + 2), static_cast<int32_t>(Le32(k + 4))};
  }
  auto before = [](const tKernPair& a, const tKernPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  };
  if (!std::is_sorted(f->kerning, f->kerning + f->kernCount, before))
    std::sort(f->kerning, f->kerning + f->kernCount, before);
  // The ascent is taken again from the first capital of A to E that the font has.
  for (int c = 'A'; c <= 'E'; ++c)
    if (const tGlyph* cap = FONT_glyph(f, c)) {
      const int old = f->ascent;
      f->ascent = cap->yOffset + cap->height;
      f->descent = old - f->ascent;
      break;
    }
  f->scaleX = f->scaleY = 1.0f;
  // White corners and unit scales replace the zeros left by the memset.
  for (uint32_t& c : f->vertexColours) c = 0xFFFFFFFFu;
  f->text = 0xFFFFFFFFu;
  // Zero alpha lets FONT_colourtable choose the background to suit the colour mode.
  f->background = 0x00FFFFFFu;
  f->outline = f->shadow = 0xFF000000u;
  f->w = 1.0f;
  if (f->kernCount) f->flags |= kFontFlagKern;
  // The flag starts raised because no texture has been filled yet.
  f->flags |= kFontFlagRefill;
  return f;
}

void FONT_destroy(tFont* f) {
  if (!f) return;
  const tFontDriver* driver = f->allocator;
  // The texture goes back through the driver recorded with it, which can differ from the allocator
  // used for the blocks below.
  if (f->texture && f->driver) f->driver->freeTexture(f->texture);
  if (f->glyphs) driver->free(f->glyphs);
  if (f->kerning) driver->free(f->kerning);
  if (f->tabs) driver->free(f->tabs);
  // The font block goes last, since the pointers freed above are read from it.
  driver->free(f);
}

void FONT_initdefault() {
  if (gDefault) return;
  FONT_makeindices();
  // The copy is static because the font reads its sheet from it for as long as it lives.
  static uint8_t data[sizeof kBuiltinFont];
  std::memcpy(data, kBuiltinFont, sizeof data);
  // A failed creation leaves null here, so a later call tries again.
  gDefault = FONT_create(data, sizeof data);
}

void FONT_shutdowndefault() {
  FONT_destroy(gDefault);
  // Cleared so that FONT_default returns null from here on and FONT_initdefault can make the font
  // anew.
  gDefault = nullptr;
  FONT_dropindices();
}

tFont* FONT_default() { return gDefault; }
