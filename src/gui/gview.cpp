/*
 * Maps points and rectangles between the virtual layout and the screen, converts ticks and
 * seconds, and holds one clipboard text. GSetViewScale derives the factors and offsets from its
 * two rectangles; the conversions only read that shared state, which starts as a one-to-one 640 by
 * 480 view. Once GView_Install has registered the hook table, mode switches set the scale through
 * ScaleOntoScreen, with both rectangles at origin 0.
 */
#include "gui/gview.h"

#include <cmath>

#include "render/screen.h"

namespace {
GRect gVirtual(0, 0, 640, 480);
GRect gScreen(0, 0, 640, 480);
float gSx = 1.0f, gSy = 1.0f, gInvSx = 1.0f, gInvSy = 1.0f, gOx = 0.0f, gOy = 0.0f;
GString* gClipboard = nullptr;

// Nearest integer, ties to even, of a value formed in single precision.
int32_t Round(float v) { return static_cast<int32_t>(std::nearbyintf(v)); }
}  // namespace

void GSetViewScale(const GRect& v, const GRect& s) {
  // A zero size would put a zero divisor into the factors or their reciprocals, so such a call
  // leaves the previous mapping and mouse range in force.
  if (v.width == 0 || v.height == 0 || s.width == 0 || s.height == 0) return;
  gVirtual = v;
  gScreen = s;
  gSx = static_cast<float>(s.width) / static_cast<float>(v.width);
  gSy = static_cast<float>(s.height) / static_cast<float>(v.height);
  gInvSx = 1.0f / gSx;
  gInvSy = 1.0f / gSy;
  gOx = static_cast<float>(s.left - v.left);
  gOy = static_cast<float>(s.top - v.top);
  // The range's bounds are pixels the pointer may stand on: the screen's last, not one past it.
  MOUSE_setrange(s.left, s.top, 0, s.left + s.width - 1, s.top + s.height - 1, 255);
}

const GRect& GGetVirtualRect() { return gVirtual; }
const GRect& GGetScreenRect() { return gScreen; }

GRect GVirtualToScreenRect(const GRect& r) {
  // Both edges are rounded and the size is their difference, so rectangles that touch in the
  // layout still touch on screen. At factor 1.6 and offset 0, left 1 width 1 covers 2 to 3, and
  // left 2 width 1 covers 3 to 5.
  const int32_t l = Round(static_cast<float>(r.left) * gSx + gOx);
  const int32_t rt = Round(static_cast<float>(r.left + r.width) * gSx + gOx);
  const int32_t t = Round(static_cast<float>(r.top) * gSy + gOy);
  const int32_t b = Round(static_cast<float>(r.top + r.height) * gSy + gOy);
  return GRect(t, l, rt - l, b - t);
}

GPoint GVirtualToScreenPoint(const GPoint& p) {
  return GPoint(Round(static_cast<float>(p.x) * gSx + gOx), Round(static_cast<float>(p.y) * gSy + gOy));
}

GRect GScreenToVirtualRect(const GRect& r) {
  const int32_t l = Round(static_cast<float>(r.left) * gInvSx - gOx);
  const int32_t rt = Round(static_cast<float>(r.left + r.width) * gInvSx - gOx);
  const int32_t t = Round(static_cast<float>(r.top) * gInvSy - gOy);
  const int32_t b = Round(static_cast<float>(r.top + r.height) * gInvSy - gOy);
  return GRect(t, l, rt - l, b - t);
}

GPoint GScreenToVirtualPoint(const GPoint& p) {
  return GPoint(Round(static_cast<float>(p.x) * gInvSx - gOx), Round(static_cast<float>(p.y) * gInvSy - gOy));
}

int32_t GScaleByViewWidth(int32_t n) {
  // The product wraps as a 32-bit one would, without undefined overflow.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(int64_t(n) * int64_t(gVirtual.width)));
  // At width 640, n = 500 gives 320000 / 1000 = 320; the division truncates, so n = 1 gives 0.
  return product / 1000;
}

void GGetViewFactors(float* sx, float* sy, float* ox, float* oy) {
  if (sx) *sx = gSx;
  if (sy) *sy = gSy;
  if (ox) *ox = gOx;
  if (oy) *oy = gOy;
}

int32_t GSecondsToTicks(float seconds) {
  return Round(static_cast<float>(gplat::TIMER_getrate()) * seconds);
}

float GTicksToSeconds(int32_t ticks) {
  const int32_t rate = gplat::TIMER_getrate();
  if (rate == 0) return 0.0f;
  return static_cast<float>(ticks) / static_cast<float>(rate);
}

int GSetClipboardText(const GString& text) {
  if (!gClipboard) gClipboard = new GString;
  if (!gClipboard) return 0;
  *gClipboard = text;
  return 1;
}

// Returns 0 and leaves out untouched while no text is held; a stored empty text still returns 1.
int GGetClipboardText(GString& out) {
  if (!gClipboard) return 0;
  out = *gClipboard;
  return 1;
}

// Clearing the pointer makes a second call return 0 and lets a later GSetClipboardText allocate
// again.
int GFreeClipboard() {
  if (!gClipboard) return 0;
  delete gClipboard;
  gClipboard = nullptr;
  return 1;
}

namespace {
void ScaleOntoScreen(int32_t virtualWidth, int32_t virtualHeight, int32_t screenWidth, int32_t screenHeight) {
  GSetViewScale(GRect(0, 0, virtualWidth, virtualHeight), GRect(0, 0, screenWidth, screenHeight));
}
const tScreenViewHooks kViewScale = {ScaleOntoScreen};
}  // namespace

void GView_Install() { Screen_SetViewHooks(&kViewScale); }
