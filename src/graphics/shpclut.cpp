/*
 * Expands a shape's palette record into a 256-entry lookup table in one of three pixel forms.
 * SHAPE_clut walks the chain of records behind a shape to find the palette. The three getters then
 * pass it to Fill, which decodes each entry to ARGB through Entry and converts it with the
 * getter's own lambda. Each form has its own static table, so tables of different forms can be
 * held together.
 */
#include "graphics/shpclut.h"

#include <cstring>

#include "graphics/loadshp.h"
#include "graphics/pixel.h"
#include "platform/sysabort.h"

namespace {

uint32_t gArgb[256];
uint16_t g565[256];
uint32_t gA565[256];

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The range tests depend on the numeric order of the constants. A code accepted here needs a case
// in Entry, or the getters refuse the record.
bool IsClut(int code) {
  return (code >= kClut666 && code <= kClut888) || code == kClut565 || code == kClut8888 ||
         (code >= kClutA565 && code <= kClutA555);
}

// Entry i of a palette record as ARGB; false for a code that is not a palette.
bool Entry(const uint8_t* clut, int i, uint32_t* out) {
  const uint8_t* e = clut + 16;
  switch (clut[0]) {
    case kClut8888: *out = Le32(e + 4 * i); return true;
    case kClut666: {
      const uint8_t* p = e + 3 * i;
      // Widens 6 bits to 8 with rounding: 63 gives 255, and 32 gives (8160 + 32) / 63 = 130. Index
      // 255 gets alpha 0 whatever its colour.
      auto scale = [](uint32_t v) { return ((v & 63) * 255 + 32) / 63; };
      *out = pixel::Argb(i == 255 ? 0 : 0xFF, scale(p[0]), scale(p[1]), scale(p[2]));
      return true;
    }
    case kClut888: {
      const uint8_t* p = e + 3 * i;
      *out = pixel::Argb(0xFF, p[0], p[1], p[2]);
      return true;
    }
    case kClut1555Swapped: *out = pixel::From1555(pixel::Swap15(Le16(e + 2 * i))); return true;
    case kClut1555: *out = pixel::From1555(Le16(e + 2 * i)); return true;
    case kClut565: *out = pixel::From565(Le16(e + 2 * i)); return true;
    case kClutA565: {
      // Alpha is the top byte and the colour the low 16 bits; bits 16-23 are ignored.
      const uint32_t v = Le32(e + 4 * i);
      *out = (v & 0xFF000000u) | (pixel::Rgb565(v & 0xFFFF) & 0x00FFFFFFu);
      return true;
    }
    case kClutA555: {
      const uint32_t v = Le32(e + 4 * i);
      *out = (v & 0xFF000000u) | (pixel::Rgb555(v & 0x7FFF) & 0x00FFFFFFu);
      return true;
    }
    default: return false;
  }
}

// Fills `table` with the record's entries through `form`; false with the message for a
// code that is not a palette.
template <typename T, typename F>
bool Fill(const uint8_t* clut, T* table, const char* caller, F form) {
  // Cleared before the code is checked, so a refused record also wipes the table an earlier call
  // returned.
  std::memset(table, 0, 256 * sizeof(T));
  uint32_t argb = 0;
  if (!clut || !Entry(clut, 0, &argb)) {
    PRINT_printf(2, "%s - UNSUPPORTED CLUT TYPE 0x%x\n", caller, clut ? clut[0] : 0);
    return false;
  }
  const int count = SHAPE_clutcount(clut);
  for (int i = 0; i < count; ++i) {
    Entry(clut, i, &argb);
    table[i] = form(argb);
  }
  return true;
}

}  // namespace

uint8_t* SHAPE_clut(uint8_t* shape) {
  if (!shape) return nullptr;
  if (!SHAPE_bpp(shape)) PRINT_printf(2, "SHAPE_clut - INVALID SHAPE TYPE ($%02x)\n", shape[0]);
  uint8_t* record = shape;
  // The code is tested after each step, so the shape's own record is never returned.
  for (int n = 0; n < 4096; ++n) {
    const uint32_t step = tShapeView{record}.next();
    if (!step) return nullptr;
    record += step;
    if (IsClut(record[0])) return record;
  }
  return nullptr;
}

// The clamp keeps Fill inside its 256-entry tables: a stored 300 gives 256.
int SHAPE_clutcount(const uint8_t* clut) {
  const int count = clut ? static_cast<int>(Le16(clut + 4)) : 0;
  return count > 256 ? 256 : count;
}

const uint32_t* getclutptr(const uint8_t* clut) {
  return Fill(clut, gArgb, "getclutptr", [](uint32_t c) { return c; }) ? gArgb : nullptr;
}

const uint16_t* getclut16ptr(const uint8_t* clut) {
  return Fill(clut, g565, "getclut16ptr", [](uint32_t c) { return pixel::To565(c); }) ? g565 : nullptr;
}

const uint32_t* getclut16aptr(const uint8_t* clut) {
  return Fill(clut, gA565, "getclut16aptr", [](uint32_t c) { return (c & 0xFF000000u) | pixel::To565(c); }) ? gA565
                                                                                                            : nullptr;
}
