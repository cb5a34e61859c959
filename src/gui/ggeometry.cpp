/*
 * Does the arithmetic of points, sizes, rectangles and vectors, and converts packed colours
 * between RGB and HSV. Rectangles hold an origin and extents, so Union and Intersect compute edges
 * first and turn them back into extents; the & and | operators apply those two to a copy. GColor
 * stores only the RGB word: its setters convert to HSV, swap one byte and convert back, so
 * rounding can also shift the other components a little.
 */
#include "gui/ggeometry.h"

#include <algorithm>

GPoint GRect::GetCenter() const { return GPoint(left + width / 2, top + height / 2); }

void GRect::Normalize() {
  // A negative extent means the rectangle was spanned backwards: left 10 with width -4 becomes
  // left 6 with width 4.
  if (width < 0) {
    left += width;
    width = -width;
  }
  if (height < 0) {
    top += height;
    height = -height;
  }
}

void GRect::Union(const GRect& o) {
  // Empty rectangles are not skipped: one at (0, 0) still stretches the result to that corner.
  const int32_t l = std::min(left, o.left), t = std::min(top, o.top);
  const int32_t r = std::max(GetRight(), o.GetRight()), b = std::max(GetBottom(), o.GetBottom());
  left = l;
  top = t;
  width = r - l;
  height = b - t;
}

void GRect::Intersect(const GRect& o) {
  const int32_t l = std::max(left, o.left), t = std::max(top, o.top);
  const int32_t r = std::min(GetRight(), o.GetRight()), b = std::min(GetBottom(), o.GetBottom());
  left = l;
  top = t;
  // Rectangles that do not meet would give a negative extent; it becomes 0, which Contains treats
  // as holding no point.
  width = std::max(r - l, 0);
  height = std::max(b - t, 0);
}

bool GRect::Contains(const GPoint& p) const {
  return left <= p.x && p.x < left + width && top <= p.y && p.y < top + height;
}

void GRect::Inflate(int32_t n) {
  // A negative n shrinks, but by no more than half of either extent: width 7 with n = -10 is
  // limited to -3 and leaves width 1.
  n = std::max(n, -(width >> 1));
  n = std::max(n, -(height >> 1));
  left -= n;
  top -= n;
  width += 2 * n;
  height += 2 * n;
}

GRect& GRect::operator+=(const GSize& s) {
  width = std::max(width + s.cx, 0);
  height = std::max(height + s.cy, 0);
  return *this;
}

GRect& GRect::operator-=(const GSize& s) {
  width = std::max(width - s.cx, 0);
  height = std::max(height - s.cy, 0);
  return *this;
}

GRect operator&(const GRect& a, const GRect& b) {
  GRect r(a);
  r.Intersect(b);
  return r;
}

GRect operator|(const GRect& a, const GRect& b) {
  GRect r(a);
  r.Union(b);
  return r;
}

// The constructor takes top before left, so the y sum comes first.
GRect operator+(const GRect& r, const GPoint& p) { return GRect(r.top + p.y, r.left + p.x, r.width, r.height); }
GRect operator-(const GRect& r, const GPoint& p) { return GRect(r.top - p.y, r.left - p.x, r.width, r.height); }

bool operator==(const GRect& a, const GRect& b) {
  return a.top == b.top && a.left == b.left && a.width == b.width && a.height == b.height;
}

GPoint operator+(const GPoint& a, const GPoint& b) { return GPoint(a.x + b.x, a.y + b.y); }
GPoint operator-(const GPoint& a, const GPoint& b) { return GPoint(a.x - b.x, a.y - b.y); }
bool operator==(const GPoint& a, const GPoint& b) { return a.x == b.x && a.y == b.y; }
bool operator==(const GSize& a, const GSize& b) { return a.cx == b.cx && a.cy == b.cy; }

GVector& GVector::operator=(const tVector3& v) {
  x = v.x;
  y = v.y;
  z = v.z;
  return *this;
}

GVector operator-(const GVector& a, const tVector3& b) {
  // Each difference is formed in double and stored as a float.
  return GVector(static_cast<float>(double(a.x) - double(b.x)), static_cast<float>(double(a.y) - double(b.y)),
                 static_cast<float>(double(a.z) - double(b.z)));
}

const GPoint& GZeroPoint() {
  // Built on the first call, so static initialisers elsewhere can use it whatever their order.
  static const GPoint zero;
  return zero;
}
const GSize& GZeroSize() {
  static const GSize zero;
  return zero;
}
const GRect& GZeroRect() {
  static const GRect zero;
  return zero;
}
const GVector& GZeroVector() {
  static const GVector zero;
  return zero;
}

namespace {
// Needed because full saturation computes as 255 * 256 / 255 = 256, one more than a byte holds.
int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }
}  // namespace

uint32_t GRGBToHSV(uint32_t argb) {
  const int32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int32_t delta = mx - mn;
  int32_t h = 0, s = 0;
  const int32_t v = mx;
  if (mx != 0 && delta != 0) {
    s = (delta * 256) / mx;
    int32_t hue;
    // The largest channel picks the third of the circle, at 0, 2 or 4 sixths in 16.16; dividing by
    // 6 makes a whole turn 0x10000. Pure green gives 0x20000 / 6 = 0x5555, which rounds to hue 85.
    if (r == mx) hue = MATH_fixdiv(g - b, delta);
    else if (g == mx) hue = MATH_fixdiv(b - r, delta) + 0x20000;
    else hue = MATH_fixdiv(r - g, delta) + 0x40000;
    hue /= 6;
    if (hue < 0) hue += 0x10000;
    h = (hue >> 8) + ((hue >> 7) & 1);
  }
  return (argb & 0xFF000000u) | uint32_t(Clamp255(h)) << 16 | uint32_t(Clamp255(s)) << 8 | uint32_t(Clamp255(v));
}

uint32_t GHSVToRGB(uint32_t ahsv) {
  const int32_t h = (ahsv >> 16) & 0xFF, s = (ahsv >> 8) & 0xFF, v = ahsv & 0xFF;
  int32_t r, g, b;
  if (v == 0) {
    r = g = b = 0;
  } else if (s == 0) {
    r = g = b = v;
  } else {
    // The high bits of h * 6 choose the sector and the low eight give the place within it. Hue 85
    // with saturation and value 255 gives 510: sector 1, f = 65024, q = 2, hence red 2, green 255,
    // blue 0.
    const int32_t h6 = h * 6;
    const int32_t sector = h6 >> 8;
    const int32_t f = (h6 & 255) << 8;
    auto round16 = [](int32_t x) { return (x + 0x8000) >> 16; };
    const int32_t p = ((256 - s) * v) >> 8;
    const int32_t q = ((256 - round16(s * f)) * v) >> 8;
    const int32_t t = ((256 - round16(s * (65536 - f))) * v) >> 8;
    switch (sector) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      default: r = v; g = p; b = q; break;
    }
  }
  return (ahsv & 0xFF000000u) | uint32_t(Clamp255(r)) << 16 | uint32_t(Clamp255(g)) << 8 | uint32_t(Clamp255(b));
}

uint32_t GColor::ReplaceHSVByte(int shift, uint32_t byte) {
  uint32_t hsv = GRGBToHSV(mValue);
  // Bits of the argument above the low eight are dropped, so 256 acts as 0.
  hsv = (hsv & ~(0xFFu << shift)) | ((byte & 0xFFu) << shift);
  mValue = GHSVToRGB(hsv);
  return mValue;
}

uint32_t GColor::SetHue(uint32_t hue) { return ReplaceHSVByte(16, hue); }
uint32_t GColor::SetSaturation(uint32_t saturation) { return ReplaceHSVByte(8, saturation); }
uint32_t GColor::SetValue(uint32_t value) { return ReplaceHSVByte(0, value); }
