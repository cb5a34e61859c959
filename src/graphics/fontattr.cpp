// Font states: flags, colours, vertex colours, scales and offsets, and the coverage levels'
// colour table of each colour mode.
#include <algorithm>
#include <cmath>

#include "graphics/depthconv.h"
#include "graphics/font.h"
#include "graphics/fontint.h"
#include "platform/settings.h"

// Holds a font's settable state and turns its four colours into the 16-entry table for its
// coverage levels. The setters write straight into the tFont; a changed text, background, outline
// or shadow colour also raises the refill flag, since the table is worked out from those four,
// while vertex colours, scales and offsets leave it alone. FONT_colourtable chooses its ramps by
// the mode that FONT_colourmode reads from the font data, and FONT_blendtable carries such a table
// on to palette indices. The state, clip and tab calls accept a null font.
#define FONT_REPORT(...) PLATFORM_REPORT("cmn\\fontattr", __LINE__, __VA_ARGS__)

namespace {

uint32_t* Colour(tFont* f, int state) {
  switch (state) {
    case kFontTextColour: return &f->text;
    case kFontBackground: return &f->background;
    case kFontOutline: return &f->outline;
    case kFontShadow: return &f->shadow;
    default: return nullptr;
  }
}

// Per channel (alpha included): (a x wa + b x wb) / d, clamped.
uint32_t Mix(uint32_t a, int wa, uint32_t b, int wb, int d) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // The division drops the fraction: 255 with weight 3 against 0 with weight 1, over 4, gives
    // 765 / 4 = 191.
    const int v = (static_cast<int>((a >> shift) & 0xFF) * wa + static_cast<int>((b >> shift) & 0xFF) * wb) / d;
    out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
  }
  return out;
}

}  // namespace

int FONT_colourmode(const tFont* f) {
  // Bit 1 is tested before bit 2, so data flags of 6 give mode 3, not 4.
  if (f->dataFlags & 2) return 3;
  if (f->dataFlags & 4) return 4;
  return 2;
}

void FONT_colourtable(const tFont* f, uint32_t t[16]) {
  const int mode = FONT_colourmode(f);
  uint32_t bg = f->background;
  // A background of zero alpha has its colour replaced too. Modes 2 and 4 take the colour the ramp
  // runs towards, still at zero alpha, so the low levels fade in alpha only and pick up no tint
  // from an invisible background.
  if (!(bg >> 24)) bg = mode == 3 ? 0 : (mode == 4 ? f->shadow : f->text) & 0x00FFFFFFu;
  switch (mode) {
    case 3:
      t[0] = bg;
      t[1] = f->outline;
      // Levels 1 to 4 run from the full outline down to a quarter of it, 5 to 8 from background
      // towards text, and 10 to 13 from text back towards outline. A level is therefore a place in
      // this sequence, not a plain coverage amount.
      t[2] = Mix(f->outline, 3, bg, 1, 4);
      t[3] = Mix(f->outline, 1, bg, 1, 2);
      t[4] = Mix(f->outline, 1, bg, 3, 4);
      for (int i = 1; i <= 4; ++i) t[4 + i] = Mix(bg, 5 - i, f->text, i, 5);
      t[9] = f->text;
      for (int i = 1; i <= 4; ++i) t[9 + i] = Mix(f->text, 5 - i, f->outline, i, 5);
      t[14] = t[15] = 0;
      break;
    case 4:
      // The divisor is 8 although i stops at 7, so level 7 is still one eighth background. Pure
      // shadow comes at level 8, the first entry of the next ramp, and pure text at level 15.
      for (int i = 0; i < 8; ++i) t[i] = Mix(bg, 8 - i, f->shadow, i, 8);
      for (int j = 0; j < 8; ++j) t[8 + j] = Mix(f->shadow, 7 - j, f->text, j, 7);
      break;
    default:
      // With opaque white text and a background of 0x00FFFFFF, level 8 keeps white and gets alpha
      // 255 * 8 / 15 = 136.
      for (int i = 0; i < 16; ++i) t[i] = Mix(f->text, i, bg, 15 - i, 15);
      break;
  }
}

// Fills 16 rows of 256 bytes, so `table` must hold 4096. The byte at level * 256 + i is the
// palette index nearest to that level's colour blended over palette entry i. The result depends on
// the platform palette as well as on the colours, and has to be made again when either changes.
void FONT_blendtable(const uint32_t colours[16], uint8_t* table) {
  const uint32_t* palette = SHAPE_platformpalette();
  for (int j = 0; j < 16; ++j) {
    const uint32_t c = colours[j], a = c >> 24;
    for (int i = 0; i < 256; ++i) {
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        // Only the colour's share is rounded to nearest. At alpha 0 it adds nothing and the
        // palette entry's own channel comes through unchanged.
        const uint32_t v = (((c >> shift) & 0xFF) * a + 127) / 255 + ((palette[i] >> shift) & 0xFF) * (255 - a) / 255;
        out |= (v > 255 ? 255 : v) << shift;
      }
      table[j * 256 + i] = static_cast<uint8_t>(SHAPE_nearestcolour(out));
    }
  }
}

uint32_t FONT_setstate(tFont* f, int state, uint32_t value) {
  if (!f) return 0;
  switch (state) {
    case kFontReset:
      // Only slant and the two scales go back to their defaults; colours, flags, offsets, z and w
      // keep their values.
      f->slant = 0.0f;
      f->scaleX = f->scaleY = 1.0f;
      return 1;
    case kFontSlant: case kFontScaleX: case kFontScaleY: case kFontSize:
      FONT_REPORT("FONT_setstate - use FONT_setstatef for this state (%d)\n", state);
      return 0;
    case kFontFlag5: case kFontClipping: case kFontKerning: {
      // States 5, 6 and 7 map to flag bits 0, 1 and 2. Just the value 1 switches a flag on;
      // another non-zero value such as 2 clears it.
      const uint32_t bit = 1u << (state - kFontFlag5);
      if (value == 1) f->flags |= bit;
      else f->flags &= ~bit;
      return 1;
    }
    case kFontTextColour: case kFontBackground: case kFontOutline: case kFontShadow: {
      uint32_t* c = Colour(f, state);
      // Setting the same colour again raises no refill, so callers may set colours before each
      // text without that cost.
      if (*c != value) {
        *c = value;
        f->flags |= kFontFlagRefill;
      }
      return 1;
    }
    case kFontVertexColours:
      for (uint32_t& c : f->vertexColours) c = value;
      return 1;
    case kFontTopLeft: case kFontTopRight: case kFontBottomRight: case kFontBottomLeft:
      f->vertexColours[state - kFontTopLeft] = value;
      return 1;
    default:
      return 0;
  }
}

uint32_t FONT_getstate(const tFont* f, int state) {
  if (!f) return 0;
  switch (state) {
    case kFontSlant: case kFontScaleX: case kFontScaleY: case kFontSize:
      FONT_REPORT("FONT_getstate 0 use FONT_getstatef for this state (%d)\n", state);
      return 0;
    case kFontFlag5: case kFontClipping: case kFontKerning:
      return (f->flags >> (state - kFontFlag5)) & 1;
    case kFontTextColour: case kFontBackground: case kFontOutline: case kFontShadow:
      // The cast only lets the lookup be shared with the setter; nothing is written through the
      // pointer.
      return *Colour(const_cast<tFont*>(f), state);
    // Reports the first corner alone, which stands for all four only while they are equal.
    case kFontVertexColours: return f->vertexColours[0];
    case kFontTopLeft: case kFontTopRight: case kFontBottomRight: case kFontBottomLeft:
      return f->vertexColours[state - kFontTopLeft];
    case kFontColourMode: return static_cast<uint32_t>(FONT_colourmode(f));
    case kFontEncoding: return (f->dataFlags >> 16) & 3;
    default: return 0;
  }
}

void FONT_setstatef(tFont* f, int state, float value) {
  if (!f) return;
  switch (state) {
    case kFontSlant: f->slant = value; break;
    case kFontScaleX: f->scaleX = value; break;
    case kFontScaleY: f->scaleY = value; break;
    case kFontSize:
      // Size is kept as an unscaled line height, so set the vertical scale first: size 24 at scale
      // 2 stores 12, and a later scale of 3 makes the size read 36. Rounding shows as well: 25 at
      // scale 2 stores 13 and reads back as 26. At scale 0 the call changes nothing.
      if (f->scaleY != 0.0f) f->lineHeight = static_cast<int32_t>(std::lround(value / f->scaleY));
      break;
    case kFontOffsetU: f->offsetU = value; break;
    case kFontOffsetV: f->offsetV = value; break;
    case kFontOffsetX: f->offsetX = value; break;
    case kFontOffsetY: f->offsetY = value; break;
    case kFontZ: f->z = value; break;
    case kFontW: f->w = value; break;
    default: break;
  }
}

float FONT_getstatef(const tFont* f, int state) {
  if (!f) return 0.0f;
  switch (state) {
    case kFontSlant: return f->slant;
    case kFontScaleX: return f->scaleX;
    case kFontScaleY: return f->scaleY;
    case kFontSize: return f->scaleY * static_cast<float>(f->lineHeight);
    case kFontOffsetU: return f->offsetU;
    case kFontOffsetV: return f->offsetV;
    case kFontOffsetX: return f->offsetX;
    case kFontOffsetY: return f->offsetY;
    case kFontZ: return f->z;
    case kFontW: return f->w;
    default: return 0.0f;
  }
}

void FONT_setclip(tFont* f, float x, float y, float width, float height) {
  if (!f) return;
  f->clipLeft = x;
  // The box is kept as edges, so FONT_getclip gets width and height back by subtraction.
  f->clipRight = x + width;
  f->clipTop = y;
  f->clipBottom = y + height;
  f->flags |= kFontFlagClip;
}

void FONT_getclip(const tFont* f, float* x, float* y, float* width, float* height) {
  if (!f) return;
  if (x) *x = f->clipLeft;
  if (y) *y = f->clipTop;
  if (width) *width = f->clipRight - f->clipLeft;
  if (height) *height = f->clipBottom - f->clipTop;
}

void FONT_settabs(tFont* f, const float* stops, int count) {
  if (!f) return;
  // The list belongs to the driver table that allocated the font, which may no longer be the
  // installed one.
  const tFontDriver* driver = f->allocator;
  if (f->tabs) driver->free(f->tabs);
  f->tabs = nullptr;
  // The count is zeroed before the early returns, so clearing the list or failing to allocate
  // leaves a font without tab stops, never a count over a null list.
  f->tabCount = 0;
  if (!stops || count <= 0) return;
  f->tabs = static_cast<float*>(driver->allocate(sizeof(float) * static_cast<size_t>(count)));
  if (!f->tabs) return;
  for (int i = 0; i < count; ++i) f->tabs[i] = stops[i];
  f->tabCount = count;
}
