/*
 * Draws shapes, rectangles and pixels into one current window, which is either a block of memory
 * or one of two driver pages. WINDOW_set gives up any held page lock, then copies the chosen
 * record into gCurrent, which the drawing calls read. While that copy has a pixel address they
 * work on memory directly; with just a driver page number they go through the PELTRO entries.
 * WINDOW_mapcolour and WINDOW_unmapcolour translate between ARGB and the current window's pixel
 * format. A page flip gives up the lock, so a page has to be set again before direct access.
 */
#include "graphics/window2d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/set3d.h"

namespace {

// A copy of the selected record, not a pointer to it: a change made to a window after WINDOW_set,
// such as a new clip rectangle, has no effect on drawing until the window is set again.
tWindow gCurrent{};
// The bit depth starts at 0 and is filled in by the first successful lock of either page. Until
// then code that needs a depth falls back to 16.
tWindow gDisplay{kWindowMagic, 640, 480, 0, 0, 0, 0, 1, 0, 0, 640, 480, 0, nullptr, nullptr};
tWindow gHidden{kWindowMagic, 640, 480, 0, 0, 0, 0, 2, 0, 0, 640, 480, 0, nullptr, nullptr};
tWindow* gLocked = nullptr;  // the page whose lock is held
tDriverLock* gLock = nullptr;
// Small memory window that becomes current when a page cannot be locked; made on first need and
// kept for later failures.
tWindow* gFallback = nullptr;
int gScreenWidth = 640, gScreenHeight = 480;

// Record size rounded up to a multiple of 16, so the shape header behind it starts at a 16-byte
// offset in the block.
constexpr size_t kRecordBytes = (sizeof(tWindow) + 15) & ~size_t{15};

// Looks at the low byte alone, so higher format bits do not matter. An unlisted layout gives type
// 0.
int TypeOfFormat(int32_t format) {
  switch (format & 0xFF) {
    case kTexIndex8: return 0x7B;
    case kTexArgb1555: return 0x7E;
    case kTexRgb565: return 0x78;
    case kTexRgb888: return 0x7F;
    case kTexArgb8888: return 0x7D;
    case kTexArgb4444: return 0x6D;
    default: return 0;
  }
}

// Fills the four pixel fields from the type, so they cannot disagree. A 15-bit type keeps bits at
// 15, which colour mapping needs, while bitsRounded becomes 16, which addressing needs.
void Describe(tWindow* w, int type) {
  int bits = SHAPE_typebits(type);
  w->pixelType = static_cast<uint8_t>(type);
  w->bits = static_cast<uint8_t>(bits);
  w->bitsRounded = static_cast<uint8_t>(bits == 15 ? 16 : bits);
  w->shift = static_cast<uint8_t>(w->bitsRounded >= 32 ? 2 : w->bitsRounded >= 16 ? 1 : 0);
}

bool Direct(const tWindow& w) { return w.pixels != nullptr; }

int BytesPerPixel(const tWindow& w) { return (w.bitsRounded + 7) / 8; }

// Does nothing unless a page lock is held. The pixel address is cleared in both the page's record
// and the current copy, because either would otherwise still point into memory the driver has
// taken back.
void Release() {
  if (gLocked) {
    if (PELTRO_unlockwindow) PELTRO_unlockwindow(gLock);
    gLocked->pixels = nullptr;
    gCurrent.pixels = nullptr;
    gLocked = nullptr;
    gLock = nullptr;
    if (PELTRO_window) PELTRO_window(0);
  }
}

// Does no bounds check; callers clip first. Multiplying by bits before dividing handles 4-bit
// pixels too: x = 5 gives 20 / 8 = byte 2, shared with x = 4.
uint8_t* PixelAt(const tWindow& w, int x, int y) {
  return w.pixels + static_cast<size_t>(y) * w.stride + (static_cast<size_t>(x) * w.bitsRounded) / 8;
}

uint32_t ReadRaw(const tWindow& w, int x, int y) {
  uint8_t* p = PixelAt(w, x, y);
  switch (w.bitsRounded) {
    // Two pixels share a byte: even x is the low half, odd x the high half.
    case 4: return (x & 1) ? (*p >> 4) : (*p & 15);
    case 8: return *p;
    case 16: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 24: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    // The top byte is widened to unsigned before the shift, since shifting it by 24 as an int
    // could reach the sign bit.
    case 32: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
    default: return 0;
  }
}

// Stores the low byte first, matching ReadRaw. A 4-bit write keeps the neighbour's half of the
// byte, and a 24-bit write touches exactly three bytes, so the next pixel survives.
void WriteRaw(const tWindow& w, int x, int y, uint32_t v) {
  uint8_t* p = PixelAt(w, x, y);
  switch (w.bitsRounded) {
    case 4: *p = static_cast<uint8_t>((x & 1) ? ((*p & 0x0F) | ((v & 15) << 4)) : ((*p & 0xF0) | (v & 15))); break;
    case 8: *p = static_cast<uint8_t>(v); break;
    case 16: p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); break;
    case 24: for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); break;
    case 32: for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); break;
    default: break;
  }
}

bool InClip(const tWindow& w, int x, int y) {
  return x >= w.clipLeft && x < w.clipRight && y >= w.clipTop && y < w.clipBottom;
}

// Clips a rectangle at (x, y) against the window's clip rectangle; the skipped source columns
// and rows come back too.
bool ClipRect(const tWindow& w, int* x, int* y, int* width, int* height, int* skipX, int* skipY) {
  // With x = -5, width = 20 and clipLeft = 0, the result is x = 0, width = 15 and skipX = 5. When
  // nothing overlaps, the arguments are left as they were.
  int x0 = std::max(*x, w.clipLeft), y0 = std::max(*y, w.clipTop);
  int x1 = std::min(*x + *width, w.clipRight), y1 = std::min(*y + *height, w.clipBottom);
  if (x1 <= x0 || y1 <= y0) return false;
  *skipX = x0 - *x;
  *skipY = y0 - *y;
  *x = x0;
  *y = y0;
  *width = x1 - x0;
  *height = y1 - y0;
  return true;
}

tDriverVertex Corner(float x, float y, uint32_t colour, float u, float v) {
  return tDriverVertex{x, y, 0.0f, 1.0f, colour, 0, u, v};
}

}  // namespace

// Record, 16-byte shape header and pixels share one zeroed allocation, so a new window starts with
// all pixels 0 and a single free releases everything. Returns null for a size out of range, an
// unknown depth or lack of memory. The last parameter is ignored.
tWindow* WINDOW_create(int width, int height, int depth, int) {
  if (width < 0 || width > 16384 || height < 0 || height > 8192) return nullptr;
  if (depth == 0) depth = gDisplay.bits ? gDisplay.bits : 16;
  int type = SHAPE_typeforbpp(depth);
  if (!type) return nullptr;
  // The depth may be named by its layout (565, 8888...): the type's bits size the rows.
  int rounded = SHAPE_typebits(type) == 15 ? 16 : SHAPE_typebits(type);
  // Rows are padded to whole bytes: 5 pixels of 4 bits make 20 bits, rounded up to 24, so 3 bytes.
  // The size limits keep this product well inside an int.
  size_t stride = static_cast<size_t>((width * rounded + 7) & ~7) / 8;
  size_t bytes = kRecordBytes + 16 + stride * static_cast<size_t>(height);
  auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  auto* w = new (block) tWindow{};
  w->magic = kWindowMagic;
  w->width = width;
  w->height = height;
  Describe(w, type);
  w->clipRight = width;
  w->clipBottom = height;
  w->stride = static_cast<int32_t>(stride);
  w->shape = block + kRecordBytes;
  SHAPE_setheader(w->shape, type, width, height);
  w->pixels = w->shape + 16;
  return w;
}

// Leaves null, records without the live magic and the driver pages alone; the pages are static
// objects and must not reach free.
void WINDOW_destroy(tWindow* w) {
  if (!w || w->magic != kWindowMagic || w->driverWindow) return;
  // The current window is a copy, so it is recognised by its shape address rather than by the
  // record's. Unsetting it first keeps gCurrent from pointing into freed memory.
  if (gCurrent.shape == w->shape) WINDOW_unset();
  w->pixelType = 0;
  w->bits = 0;
  w->magic = kWindowDeadMagic;
  std::free(w);
}

// Returns 1 when the window became current and 0 when a driver page could not be locked. The old
// lock is given up first, so at most one page is locked through here.
int WINDOW_set(tWindow* w) {
  Release();
  if (!w) {
    // With no window there are no pixels to draw on, but the display's type and depth are kept so
    // that colour mapping still answers in the display's format.
    gCurrent = tWindow{};
    gCurrent.pixelType = gDisplay.pixelType;
    gCurrent.bits = gDisplay.bits;
    return 1;
  }
  if (w->driverWindow == 1 || w->driverWindow == 2) {
    tDriverLock* lock = nullptr;
    if (PELTRO_window && PELTRO_lockwindow && PELTRO_window(w->driverWindow)) lock = PELTRO_lockwindow();
    // After a failed lock, drawing lands in the 8 x 8 scratch window, so callers that ignore the 0
    // still have valid memory to draw on.
    if (!lock) {
      if (!gFallback) gFallback = WINDOW_create(8, 8, gDisplay.bits ? gDisplay.bits : 16, 0);
      if (gFallback) gCurrent = *gFallback;
      return 0;
    }
    // The lock is the authority on size, format and stride, so the record is rebuilt from it each
    // time. This also resets the clip rectangle to the whole page.
    w->magic = kWindowMagic;
    w->width = lock->width;
    w->height = lock->height;
    Describe(w, TypeOfFormat(lock->format));
    w->clipLeft = w->clipTop = 0;
    w->clipRight = lock->width;
    w->clipBottom = lock->height;
    w->stride = lock->stride;
    w->shape = nullptr;
    w->pixels = static_cast<uint8_t*>(lock->pixels);
    // Both pages share the mode: the other one learns its description too.
    tWindow* other = w == &gDisplay ? &gHidden : &gDisplay;
    // The page number and pixel address belong to each page, so they are saved around the copy.
    // Otherwise both records would name the same page and the other would seem locked.
    uint8_t otherNumber = other->driverWindow;
    uint8_t* otherPixels = other->pixels;
    *other = *w;
    other->driverWindow = otherNumber;
    other->pixels = otherPixels;
    gLocked = w;
    gLock = lock;
    gCurrent = *w;
    return 1;
  }
  gCurrent = *w;
  return 1;
}

int WINDOW_display() { return WINDOW_set(&gDisplay); }
int WINDOW_hidden() { return WINDOW_set(&gHidden); }
int WINDOW_unset() { return WINDOW_set(nullptr); }
const tWindow* WINDOW_current() { return &gCurrent; }
tWindow* WINDOW_displaypage() { return &gDisplay; }
tWindow* WINDOW_hiddenpage() { return &gHidden; }
int WINDOW_currentdriverwindow() { return gCurrent.driverWindow; }

// For a non-zero n, takes the displayed page's description under the given number without a pixel
// address, which sends later drawing through the driver instead of memory.
void WINDOW_syncdriverwindow(int n) {
  if (n == 0) {
    gCurrent = tWindow{};
    gCurrent.pixelType = gDisplay.pixelType;
    gCurrent.bits = gDisplay.bits;
    return;
  }
  gCurrent = gDisplay;
  gCurrent.driverWindow = static_cast<uint8_t>(n);
  gCurrent.shape = nullptr;
  gCurrent.pixels = nullptr;
}

// The lock has to go before the flip, because the locked address belongs to a page that is about
// to change roles.
int WINDOW_pageflip() {
  Release();
  return PELTRO_pageflip ? PELTRO_pageflip() : 0;
}

int WINDOW_flush() { return PELTRO_flushwindow ? PELTRO_flushwindow() : 0; }

void WINDOW_setscreensize(int width, int height) {
  gScreenWidth = width > 0 ? width : 640;
  gScreenHeight = height > 0 ? height : 480;
}

void WINDOW_putshape(uint8_t* shape, int x, int y) {
  if (!shape) return;
  tShapeView s{shape};
  // Only shapes of the window's own type are copied; converting types is the converter's job.
  if (s.type() != gCurrent.pixelType || !SHAPE_typebits(s.type())) return;
  int width = s.width(), height = s.height(), sx, sy;
  if (width <= 0 || height <= 0 || !ClipRect(gCurrent, &x, &y, &width, &height, &sx, &sy)) return;
  int bpp = BytesPerPixel(gCurrent);
  // The row length comes from the shape's full width, not the clipped one, so stepping from row to
  // row stays right when columns are cut off.
  int srcRow = SHAPE_rowbytesof(s.type(), s.width());
  const uint8_t* src = s.pixels() + static_cast<size_t>(sy) * srcRow + static_cast<size_t>(sx) * bpp;
  if (Direct(gCurrent)) {
    // Holds when source and window rows are equally long and the visible part fills them, so the
    // rows lie end to end in both.
    if (srcRow == gCurrent.stride && width * bpp == srcRow && sx == 0) {
      std::memcpy(PixelAt(gCurrent, x, y), src, static_cast<size_t>(srcRow) * height);  // one call for all rows
      return;
    }
    for (int r = 0; r < height; ++r)
      std::memcpy(PixelAt(gCurrent, x, y + r), src + static_cast<size_t>(r) * srcRow, static_cast<size_t>(width) * bpp);
  } else if (gCurrent.driverWindow && PELTRO_writerect) {
    PELTRO_writerect(x, y, width, height, src, srcRow);
  }
}

void WINDOW_putshapeat(uint8_t* shape) {
  if (!shape) return;
  uint32_t p = tShapeView{shape}.position();
  // Two signed 12-bit fields, x in bits 0 to 11 and y in bits 16 to 27; shifting up and back down
  // extends the sign. A position of 0x000A0FFB gives x = -5 and y = 10.
  int x = static_cast<int32_t>(p << 20) >> 20, y = static_cast<int32_t>(p << 4) >> 20;
  WINDOW_putshape(shape, x, y);
}

void WINDOW_putshapecentred(uint8_t* shape, int x, int y) {
  if (!shape) return;
  tShapeView s{shape};
  WINDOW_putshape(shape, x - s.centreX(), y - s.centreY());
}

// Copies window pixels into an existing shape of the same type. In direct mode the parts outside
// the clip rectangle keep their old contents.
void WINDOW_getshape(uint8_t* shape, int x, int y) {
  if (!shape) return;
  tShapeView s{shape};
  if (s.type() != gCurrent.pixelType || !SHAPE_typebits(s.type())) return;
  int width = s.width(), height = s.height(), sx, sy;
  int srcRow = SHAPE_rowbytesof(s.type(), s.width());
  int bpp = BytesPerPixel(gCurrent);
  if (Direct(gCurrent)) {
    int ox = x, oy = y;
    if (width > 0 && height > 0 && ClipRect(gCurrent, &x, &y, &width, &height, &sx, &sy))
      for (int r = 0; r < height; ++r)
        std::memcpy(s.pixels() + static_cast<size_t>(sy + r) * srcRow + static_cast<size_t>(sx) * bpp,
                    PixelAt(gCurrent, x, y + r), static_cast<size_t>(width) * bpp);
    // Stores the unclipped position, even when nothing was copied, so WINDOW_putshapeat can put
    // the shape back in place. The mask preserves the four bits above each 12-bit field.
    s.setPosition((s.position() & 0xF000F000u) | (static_cast<uint32_t>(ox) & 0xFFF) |
                  ((static_cast<uint32_t>(oy) & 0xFFF) << 16));
    return;
  }
  // The driver read has no skipping of columns or rows, so a start outside the screen is refused,
  // while overhang at the right and bottom is trimmed.
  if (!gCurrent.driverWindow || x < 0 || y < 0 || x >= gScreenWidth || y >= gScreenHeight) return;
  if (PELTRO_readrect) {
    width = std::min(width, gScreenWidth - x);
    height = std::min(height, gScreenHeight - y);
    if (width > 0 && height > 0) PELTRO_readrect(x, y, width, height, s.pixels(), srcRow);
  }
}

// The value is a raw pixel in the window's format. Direct mode stores it unchanged; the driver
// path turns it back into ARGB for a quad.
void WINDOW_fillrect(int x, int y, int width, int height, uint32_t value) {
  if (Direct(gCurrent)) {
    int sx, sy;
    if (!ClipRect(gCurrent, &x, &y, &width, &height, &sx, &sy)) return;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) WriteRaw(gCurrent, x + c, y + r, value);
    return;
  }
  if (!gCurrent.driverWindow || !PELTRO_setstate || !PELTRO_getstate) return;
  // The two tables pair up by index: a state and its value during the fill. All old values are
  // read before the first change and put back afterwards, so the caller's drawing state survives.
  static const int32_t kSaved[] = {40, 2, 1, 56, 10, 12, 6};
  static const intptr_t kFill[] = {7, 0, 0, 0, 1, 0, 0};
  intptr_t saved[7];
  for (int i = 0; i < 7; ++i) saved[i] = PELTRO_getstate(kSaved[i]);
  for (int i = 0; i < 7; ++i) {
    if (kSaved[i] == kStateTexture) {
      PELTRO_settexture(nullptr);
      PELTRO_setstate(kStateTexture, 0);
    } else {
      PELTRO_setstate(kSaved[i], kFill[i]);
    }
  }
  WINDOW_driverrect(x, y, width, height, WINDOW_unmapcolour(value));
  for (int i = 0; i < 7; ++i) {
    if (kSaved[i] == kStateTexture) PELTRO_settexture(reinterpret_cast<void*>(saved[i]));
    PELTRO_setstate(kSaved[i], saved[i]);
  }
}

// Fills the clip rectangle, which may be smaller than the window.
void WINDOW_clear(uint32_t value) {
  WINDOW_fillrect(gCurrent.clipLeft, gCurrent.clipTop, gCurrent.clipRight - gCurrent.clipLeft,
                  gCurrent.clipBottom - gCurrent.clipTop, value);
}

// Checks against the window's size, not the clip rectangle, and gives 0 outside it. An unlocked
// page is locked just for this read, and the unlock runs even when the point lies outside.
uint32_t WINDOW_readpixel(int x, int y) {
  if (Direct(gCurrent)) {
    if (x < 0 || y < 0 || x >= gCurrent.width || y >= gCurrent.height) return 0;
    return ReadRaw(gCurrent, x, y);
  }
  if (!gCurrent.driverWindow || !PELTRO_lockwindow || x < 0 || y < 0) return 0;
  tDriverLock* lock = PELTRO_lockwindow();
  if (!lock) return 0;
  uint32_t v = 0;
  if (x < lock->width && y < lock->height) {
    int bpp = lock->format == kTexArgb8888 ? 4 : lock->format == kTexRgb888 ? 3 : 2;
    std::memcpy(&v, static_cast<uint8_t*>(lock->pixels) + static_cast<size_t>(y) * lock->stride +
                        static_cast<size_t>(x) * bpp, static_cast<size_t>(bpp));
  }
  PELTRO_unlockwindow(lock);
  return v;
}

// The value is raw, as in WINDOW_fillrect. On a driver page it becomes a 1 x 1 quad, drawn with
// shading and texture off so that neither alters the colour.
void WINDOW_writepixel(int x, int y, uint32_t value) {
  if (Direct(gCurrent)) {
    if (x < 0 || y < 0 || x >= gCurrent.width || y >= gCurrent.height) return;
    WriteRaw(gCurrent, x, y, value);
    return;
  }
  if (!gCurrent.driverWindow || !PELTRO_setstate || !PELTRO_getstate) return;
  intptr_t shading = PELTRO_getstate(kStateShading);
  intptr_t texture = PELTRO_getstate(kStateTexture);
  PELTRO_setstate(kStateShading, 0);
  PELTRO_settexture(nullptr);
  WINDOW_driverrect(x, y, 1, 1, WINDOW_unmapcolour(value));
  PELTRO_setstate(kStateShading, shading);
  PELTRO_settexture(reinterpret_cast<void*>(texture));
}

// The colour must be premultiplied, since its channels are added without scaling by alpha. Locked
// 565 windows take a shorter path that drops alpha below 16 and writes colours above 0xFC000000
// outright.
void WINDOW_blendpixel(int x, int y, uint32_t colour) {
  if (!InClip(gCurrent, x, y)) return;
  uint32_t alpha = colour >> 24;
  if (gCurrent.pixelType == 0x78 && Direct(gCurrent)) {
    if (alpha < 16) return;
    if (colour > 0xFC000000u) {
      WriteRaw(gCurrent, x, y, WINDOW_mapcolour(colour));
      return;
    }
    uint32_t p = ReadRaw(gCurrent, x, y);
    // Premultiplied colour over the pixel, channel by channel in 565.
    uint32_t r = ((p >> 11) & 31) * (255 - alpha) / 256 + ((colour >> 19) & 31);
    // A red of 31 under colour 0x80800000 becomes 31 * 127 / 256 = 15, plus 16, so 31. The limits
    // below stop a larger sum from spilling into the neighbouring channel.
    uint32_t g = ((p >> 5) & 63) * (255 - alpha) / 256 + ((colour >> 10) & 63);
    uint32_t b = (p & 31) * (255 - alpha) / 256 + ((colour >> 3) & 31);
    WriteRaw(gCurrent, x, y, (std::min(r, 31u) << 11) | (std::min(g, 63u) << 5) | std::min(b, 31u));
    return;
  }
  if (alpha == 255) {
    WINDOW_writepixel(x, y, WINDOW_mapcolour(colour));
    return;
  }
  if (alpha == 0) return;
  uint32_t pixel = WINDOW_unmapcolour(WINDOW_readpixel(x, y));
  uint32_t out = colour;
  uint32_t pa = pixel >> 24;
  // A pixel with zero alpha contributes nothing, so the colour replaces it. Otherwise the
  // coverages combine: 128 over 128 gives 255 - 127 * 127 / 255 = 192.
  if (pa) {
    uint32_t a = 255 - (255 - pa) * (255 - alpha) / 255;
    out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t c = ((colour >> shift) & 0xFF) + (((pixel >> shift) & 0xFF) * (256 - alpha) + 128) / 256;
      out |= std::min(c, 255u) << shift;
    }
  }
  WINDOW_writepixel(x, y, WINDOW_mapcolour(out));
}

// Keeps the top bits of each channel: 0xFFFF8000 becomes 0xFC00 in 565. In 1555 opaque black is
// 0x8000 and stays distinct from transparent 0; in 565 both are 0.
uint32_t WINDOW_mapcolour(uint32_t c) {
  uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (gCurrent.bits) {
    case 15: return a == 0 ? 0 : 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16:
      if (gCurrent.pixelType == 0x6D) return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
      return a == 0 ? 0 : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case 24: case 32: return c;
    default: return (r * 30 + g * 59 + b * 11) / 100;  // no palette: the grey level
  }
}

// Widens channels by multiplying, so the low bits lost in mapping stay zero: 565 white returns as
// 0xFFF8FCF8. A 565 value of 0 comes back with zero alpha.
uint32_t WINDOW_unmapcolour(uint32_t v) {
  switch (gCurrent.bits) {
    case 15:
      return ((v & 0x8000) ? 0xFF000000u : 0) | (((v >> 10) & 31) * 8 << 16) | (((v >> 5) & 31) * 8 << 8) | (v & 31) * 8;
    case 16:
      if (gCurrent.pixelType == 0x6D)
        return (((v >> 12) & 15) * 16 << 24) | (((v >> 8) & 15) * 16 << 16) | (((v >> 4) & 15) * 16 << 8) | (v & 15) * 16;
      return (v ? 0xFF000000u : 0) | (((v >> 11) & 31) * 8 << 16) | (((v >> 5) & 63) * 4 << 8) | (v & 31) * 8;
    case 24: case 32: return v;
    default: return 0xFF000000u | (v & 0xFF) * 0x010101u;
  }
}

// Clips to the screen size, not to the window's clip rectangle. Returns 0 without a draw entry or
// when nothing is visible.
int WINDOW_driverrect(int x, int y, int width, int height, uint32_t argb) {
  if (!PELTRO_drawquad) return 0;
  float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  float w = static_cast<float>(width), h = static_cast<float>(height);
  if (width <= 0 || height <= 0) return 0;
  float sw = static_cast<float>(gScreenWidth), sh = static_cast<float>(gScreenHeight);
  // Texture coordinates move with the cut edge, so a texture is cropped rather than squeezed: x =
  // -10 with width 40 gives u0 = 0.25. They are worked out before the edge is overwritten.
  if (x0 < 0) u0 = -x0 / w, x0 = 0;
  if (y0 < 0) v0 = -y0 / h, y0 = 0;
  if (x1 > sw) u1 = 1.0f - (x1 - sw) / w, x1 = sw;
  if (y1 > sh) v1 = 1.0f - (y1 - sh) / h, y1 = sh;
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return 0;
  tDriverVertex a = Corner(x0, y0, argb, u0, v0), b = Corner(x1, y0, argb, u1, v0);
  tDriverVertex c = Corner(x1, y1, argb, u1, v1), d = Corner(x0, y1, argb, u0, v1);
  return PELTRO_drawquad(&a, &b, &c, &d);
}

// Right and bottom are exclusive: with right = 20 the last strip covers column 19. Corner pixels
// belong to two strips.
void WINDOW_driveroutline(int left, int top, int right, int bottom, uint32_t argb) {
  WINDOW_driverrect(left, top, right - left, 1, argb);
  WINDOW_driverrect(left, bottom - 1, right - left, 1, argb);
  WINDOW_driverrect(left, top, 1, bottom - top, argb);
  WINDOW_driverrect(right - 1, top, 1, bottom - top, argb);
}

// Each end is clamped on its own, so a line reaching off screen can change slope, and one wholly
// outside lands on the border. Clamping needs a screen of at least 1 x 1, which
// WINDOW_setscreensize keeps.
void WINDOW_driverline(int x1, int y1, int x2, int y2, uint32_t argb) {
  if (!PELTRO_drawline) return;
  auto clampX = [](int v) { return std::clamp(v, 0, gScreenWidth - 1); };
  auto clampY = [](int v) { return std::clamp(v, 0, gScreenHeight - 1); };
  tDriverVertex a = Corner(static_cast<float>(clampX(x1)), static_cast<float>(clampY(y1)), argb, 0, 0);
  tDriverVertex b = Corner(static_cast<float>(clampX(x2)), static_cast<float>(clampY(y2)), argb, 1, 1);
  PELTRO_drawline(&a, &b);
}
