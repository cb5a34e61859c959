// The software font driver "SOFTFONT": glyph pixels blended straight into the current 2D window,
// one glyph rectangle per quad at the texel size (no scaling), through the font's colour table.
#include <cmath>
#include <cstring>

#include "graphics/font.h"
#include "graphics/fontint.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/window2d.h"
#include "platform/mem.h"
#include "platform/settings.h"

// Draws glyph quads on the CPU into the pixels of the current window. Fill turns the font's 16
// colours into tables ready for the different pixel formats, Select notes the font in gCurrent,
// and Draw passes each quad to GlyphBlit, which blends it texel by texel. A font has to be filled
// and selected before Draw puts out anything. The blend table for 8-bit windows is built only by a
// Fill made while such a depth is active.
#define FONT_REPORT(...) PLATFORM_REPORT("pc\\fontdrv", __LINE__, __VA_ARGS__)

namespace {

struct SoftFont {
  int width, height, type;
  // Borrowed: Fill stores the pointer without copying, so the sheet must outlive the record.
  const uint8_t* sheet;  // shape header, then the pixels
  uint32_t colours[16];
  uint32_t premultiplied[16];
  uint32_t c565[16];  // alpha in the top byte over the 565 colour
  uint32_t c555[16];
  uint8_t* blend;     // 16 x 256 on screens of 8 bits or less
};

SoftFont* gCurrent = nullptr;

void* Allocate(size_t bytes) { return MEM_alloc("SOFTFONT", static_cast<int32_t>(bytes), gMemDefaultFlags); }
void Free(void* block) {
  if (block) MEM_free(block);
}

bool FourBit(int type) { return type == 0x01 || type == 0x18 || type == 0x58 || type == 0x7A; }

// Adding 127 rounds the division to the nearest value: 201 at alpha 128 gives 25855 / 255, so 101,
// where plain division would give 100.
uint32_t Premultiply(uint32_t c) {
  const uint32_t a = c >> 24;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 0xFF) * a + 127) / 255) << shift;
  return out;
}

void* Create(int width, int height, int type) {
  auto* f = static_cast<SoftFont*>(Allocate(sizeof(SoftFont)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);
  f->width = width;
  f->height = height;
  f->type = type & 0x7F;
  return f;
}

int Fill(void* texture, const uint8_t* sheet, const uint32_t* colours) {
  auto* f = static_cast<SoftFont*>(texture);
  if (!f || !sheet) return 0;
  f->sheet = sheet;
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = colours[i], p = Premultiply(c);
    f->colours[i] = c;
    f->premultiplied[i] = p;
    // The colour fields come from the premultiplied value, so Blend16 only has to add them to the
    // dimmed pixel; a channel of 128 becomes 16 in five bits.
    f->c565[i] = (c & 0xFF000000u) | (((p >> 19) & 31) << 11) | (((p >> 10) & 63) << 5) | ((p >> 3) & 31);
    f->c555[i] = (c & 0xFF000000u) | (((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31);
  }
  const int bits = WINDOW_current()->bits ? WINDOW_current()->bits : GFX_globals().depth;
  if (bits > 0 && bits <= 8) {
    // Allocated once and refilled on later calls. If that fails, blend stays null and Draw refuses
    // 8-bit windows.
    if (!f->blend) f->blend = static_cast<uint8_t*>(Allocate(16 * 256));
    if (f->blend) FONT_blendtable(f->colours, f->blend);
  }
  return 1;
}

void Destroy(void* texture) {
  auto* f = static_cast<SoftFont*>(texture);
  if (!f) return;
  // Without this, Draw would follow a freed pointer.
  if (gCurrent == f) gCurrent = nullptr;
  Free(f->blend);
  Free(f);
}

int Select(void* texture) {
  gCurrent = static_cast<SoftFont*>(texture);
  return 1;
}

// The level (4-bit sheets) or colour (32-bit sheets) of texel (u, v).
uint32_t Texel(const SoftFont* f, int u, int v) {
  const uint8_t* pixels = f->sheet + 16;
  if (FourBit(f->type)) {
    // Rows start on whole bytes and the left texel is the high half: at width 5 a row takes 3
    // bytes, so texel (3, 2) is the low half of byte 2 * 3 + 1 = 7.
    const uint8_t b = pixels[static_cast<size_t>(v) * ((f->width + 1) / 2) + u / 2];
    return (u & 1) ? (b & 15) : (b >> 4);
  }
  const uint8_t* p = pixels + (static_cast<size_t>(v) * f->width + u) * 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Blend16(uint16_t pixel, uint32_t colour, bool is565) {
  const uint32_t a = colour >> 24;
  if (a < 16) return pixel;
  if (colour > 0xFC000000u) return static_cast<uint16_t>(colour);
  const uint32_t keep = 255 - a;
  const uint32_t gBits = is565 ? 6 : 5, gMask = (1u << gBits) - 1;
  const uint32_t rShift = is565 ? 11 : 10;
  // The colour is premultiplied already, so only the pixel is scaled: alpha 128 keeps 31 * 127 /
  // 256 = 15 of a full channel, and white adds 16 to make 31. The sums are capped below so that
  // none spills into the next field.
  uint32_t r = ((pixel >> rShift) & 31) * keep / 256 + ((colour >> rShift) & 31);
  uint32_t g = ((pixel >> 5) & gMask) * keep / 256 + ((colour >> 5) & gMask);
  uint32_t b = (pixel & 31) * keep / 256 + (colour & 31);
  r = r > 31 ? 31 : r;
  g = g > gMask ? gMask : g;
  b = b > 31 ? 31 : b;
  return static_cast<uint16_t>((is565 ? 0 : (pixel & 0x8000)) | (r << rShift) | (g << 5) | b);
}

uint32_t Blend32(uint32_t pixel, uint32_t premultiplied, uint32_t straight) {
  const uint32_t a = premultiplied >> 24;
  if (a == 0) return pixel;
  // Opaque colours, and pixels with alpha 0 that have nothing to mix in, take the colour as it was
  // before premultiplying.
  if (a == 255 || !(pixel >> 24)) return straight;
  uint32_t out = (a + (pixel >> 24) * (255 - a) / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = ((premultiplied >> shift) & 0xFF) + ((pixel >> shift) & 0xFF) * (255 - a) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

void GlyphBlit(const SoftFont* f, const tWindow& w, int x, int y, int u, int v, int width, int height) {
  // The rectangle is first kept inside the sheet: quads may come from clipped or offset texts.
  if (u < 0) width += u, x -= u, u = 0;
  // The position moves along with the cut so the remaining texels keep their place: v -2 with
  // height 10 at y 50 becomes v 0, height 8, y 52.
  if (v < 0) height += v, y -= v, v = 0;
  if (u + width > f->width) width = f->width - u;
  if (v + height > f->height) height = f->height - v;
  if (width <= 0 || height <= 0) return;
  const bool fourBit = FourBit(f->type);
  // The direct loop below checks no bounds, so it runs only for rectangles wholly inside the clip
  // area; the rest, and those starting at an odd u, go through WINDOW_blendpixel.
  const bool inside = x >= w.clipLeft && y >= w.clipTop && x + width <= w.clipRight && y + height <= w.clipBottom;
  if (!inside || (u & 1)) {
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        const uint32_t t = Texel(f, u + c, v + r);
        if (!t) continue;
        WINDOW_blendpixel(x + c, y + r, fourBit ? f->premultiplied[t] : Premultiply(t));
      }
    return;
  }
  for (int r = 0; r < height; ++r) {
    uint8_t* row = w.pixels + static_cast<size_t>(y + r) * w.stride;
    for (int c = 0; c < width; ++c) {
      const uint32_t t = Texel(f, u + c, v + r);
      const int px = x + c;
      switch (w.bitsRounded) {
        case 16: {
          if (w.pixelType != 0x78 && w.pixelType != 0x7E) {
            WINDOW_blendpixel(px, y + r, fourBit ? f->premultiplied[t] : Premultiply(t));
            break;
          }
          const bool is565 = w.pixelType == 0x78;
          uint32_t colour;
          if (fourBit) {
            colour = is565 ? f->c565[t] : f->c555[t];
          } else {
            const uint32_t p = Premultiply(t);
            colour = (t & 0xFF000000u) | (is565 ? (((p >> 19) & 31) << 11) | (((p >> 10) & 63) << 5) | ((p >> 3) & 31)
                                                : (((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31));
          }
          uint8_t* q = row + 2 * px;
          const uint16_t out = Blend16(static_cast<uint16_t>(q[0] | (q[1] << 8)), colour, is565);
          q[0] = static_cast<uint8_t>(out);
          q[1] = static_cast<uint8_t>(out >> 8);
          break;
        }
        case 32: {
          uint8_t* q = row + 4 * px;
          const uint32_t pixel = q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<uint32_t>(q[3]) << 24);
          const uint32_t out = fourBit ? Blend32(pixel, f->premultiplied[t], f->colours[t]) : Blend32(pixel, Premultiply(t), t);
          for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(out >> (8 * i));
          break;
        }
        case 8:
          // Each level has a row of 256 results, so level 3 over palette index 20 reads entry 788.
          if (fourBit && f->blend) row[px] = f->blend[t * 256 + row[px]];
          break;
        default:
          if (t) WINDOW_blendpixel(px, y + r, fourBit ? f->premultiplied[t] : Premultiply(t));
          break;
      }
    }
  }
}

int Round(float v) { return static_cast<int>(std::lround(v)); }

int Draw(int quads, tDriverVertex* vertices, const uint32_t* indices) {
  const SoftFont* f = gCurrent;
  if (!f || !f->sheet) return 0;
  const tWindow& w = *WINDOW_current();
  if (!w.pixels) {
    FONT_REPORT("FONT_drawtext - Using software font driver to draw into a PELTRO window.\nEither call WINDOW_set, "
                "WINDOW_hidden, WINDOW_display, or install a PELTRO font driver\n");
    return 0;
  }
  if (w.bitsRounded <= 8 && !f->blend) {
    FONT_REPORT("FONT_drawtext - 8bit draws not initialized, Must call FONT_tupdate while 8bit WINDOW_set is active");
    return 0;
  }
  for (int q = 0; q < quads; ++q) {
    const tDriverVertex& a = vertices[indices[4 * q]];
    const tDriverVertex& b = vertices[indices[4 * q + 1]];
    const tDriverVertex& c = vertices[indices[4 * q + 2]];
    // Position comes from the first corner and size from the texture coordinates of the next two;
    // the fourth corner and the vertex colours are not read.
    GlyphBlit(f, w, Round(a.x), Round(a.y), Round(a.u), Round(a.v), Round(b.u - a.u), Round(c.v - a.v));
  }
  return 1;
}

// Positional initialisers: the order must match the fields of tFontDriver.
const tFontDriver kDriver = {Create, Fill, Destroy, Select, Draw, Allocate, Free};

}  // namespace

const tFontDriver* FONT_softdriver() { return &kDriver; }
