// Positions, extents and colours in virtual screen units (y grows downwards).
#pragma once
#include <cstdint>

#include "gui/gobject.h"
#include "platform/math.h"  // tVector3

// The largest coordinate or extent a description file may give (either sign): far past any screen,
// yet a widget's edges, its parents' offsets and its scrolling add up without overflow.
constexpr int32_t kGMaxCoordinate = 1 << 20;

class GPoint : public GObject {
 public:
  GPoint() = default;
  GPoint(int32_t px, int32_t py) : x(px), y(py) {}
  GPoint(const GPoint& o) : GObject(), x(o.x), y(o.y) {}
  GPoint& operator=(const GPoint& o) = default;
  int32_t x = 0;
  int32_t y = 0;
};

class GSize : public GObject {
 public:
  GSize() = default;
  GSize(int32_t w, int32_t h) : cx(w), cy(h) {}
  GSize(const GSize& o) : GObject(), cx(o.cx), cy(o.cy) {}
  GSize& operator=(const GSize& o) = default;
  int32_t cx = 0;
  int32_t cy = 0;
};

// Field order is top, left, width, height; right and bottom edges are exclusive.
class GRect : public GObject {
 public:
  GRect() = default;
  GRect(int32_t t, int32_t l, int32_t w, int32_t h) : top(t), left(l), width(w), height(h) {}
  GRect(const GRect& o) : GObject(), top(o.top), left(o.left), width(o.width), height(o.height) {}
  GRect& operator=(const GRect& o) = default;

  int32_t GetRight() const { return left + width; }
  int32_t GetBottom() const { return top + height; }
  GPoint GetCenter() const;
  GPoint GetTopLeft() const { return GPoint(left, top); }
  void Normalize();
  void Union(const GRect& other);
  void Intersect(const GRect& other);
  bool Contains(const GPoint& point) const;
  void Inflate(int32_t n);
  GRect& operator+=(const GSize& size);
  GRect& operator-=(const GSize& size);

  int32_t top = 0;
  int32_t left = 0;
  int32_t width = 0;
  int32_t height = 0;
};

GRect operator&(const GRect& a, const GRect& b);
GRect operator|(const GRect& a, const GRect& b);
GRect operator+(const GRect& r, const GPoint& p);
GRect operator-(const GRect& r, const GPoint& p);
bool operator==(const GRect& a, const GRect& b);
inline bool operator!=(const GRect& a, const GRect& b) { return !(a == b); }
GPoint operator+(const GPoint& a, const GPoint& b);
GPoint operator-(const GPoint& a, const GPoint& b);
bool operator==(const GPoint& a, const GPoint& b);
inline bool operator!=(const GPoint& a, const GPoint& b) { return !(a == b); }
bool operator==(const GSize& a, const GSize& b);
inline bool operator!=(const GSize& a, const GSize& b) { return !(a == b); }

class GVector : public GObject {
 public:
  GVector() = default;
  GVector(float px, float py, float pz) : x(px), y(py), z(pz) {}
  GVector(const GVector& o) : GObject(), x(o.x), y(o.y), z(o.z) {}
  GVector& operator=(const GVector& o) = default;
  GVector& operator=(const tVector3& v);
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

GVector operator-(const GVector& a, const tVector3& b);

// The shared zero values that readers and writers use as defaults.
const GPoint& GZeroPoint();
const GSize& GZeroSize();
const GRect& GZeroRect();
const GVector& GZeroVector();

// Packed HSV: value bits 0-7, saturation 8-15, hue 16-23 (256 to a turn), alpha 24-31 kept.
uint32_t GRGBToHSV(uint32_t argb);
uint32_t GHSVToRGB(uint32_t ahsv);

// A plain colour word: blue bits 0-7, green 8-15, red 16-23, alpha 24-31.
class GColor {
 public:
  GColor() = default;
  constexpr GColor(uint32_t value) : mValue(value) {}  // NOLINT: colours convert from words
  operator uint32_t() const { return mValue; }
  uint32_t GetValueWord() const { return mValue; }

  uint32_t GetHSV() const { return GRGBToHSV(mValue); }
  uint32_t GetHue() const { return (GetHSV() >> 16) & 0xFF; }
  uint32_t GetSaturation() const { return (GetHSV() >> 8) & 0xFF; }
  uint32_t GetValue() const { return GetHSV() & 0xFF; }
  uint32_t SetHue(uint32_t hue);
  uint32_t SetSaturation(uint32_t saturation);
  uint32_t SetValue(uint32_t value);

 private:
  uint32_t ReplaceHSVByte(int shift, uint32_t byte);
  uint32_t mValue = 0;
};
static_assert(sizeof(GColor) == 4, "GColor is one word");
