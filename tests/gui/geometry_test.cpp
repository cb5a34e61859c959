/*
 * Pins down the rules of the toolkit's colours, rectangles and vectors with fixed inputs and
 * worked results. Rgb packs a colour into one 32-bit word, and the colour tests use it to pack
 * hue, saturation and value in the places of red, green and blue as well. The rectangle tests rely
 * on the argument order top, left, width, height, while points take x first.
 */
#include <gtest/gtest.h>

#include "gui/ggeometry.h"

namespace {

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) { return a << 24 | r << 16 | g << 8 | b; }

struct HsvRow {
  uint32_t r, g, b, h, s, v;
};

TEST(Colour, RgbToHsvRows) {
  const HsvRow rows[] = {
      {255, 0, 0, 0, 255, 255},   {0, 255, 0, 85, 255, 255},     {0, 0, 255, 171, 255, 255},
      {128, 128, 128, 0, 0, 128}, {52, 86, 120, 149, 145, 120},  {254, 0, 1, 255, 255, 254},
  };
  for (const HsvRow& row : rows) {
    EXPECT_EQ(GRGBToHSV(Rgb(row.r, row.g, row.b, 0x7F)), Rgb(row.h, row.s, row.v, 0x7F))
        << row.r << "," << row.g << "," << row.b;
  }
}

// The way back is not exact, since a hue is one byte: pure green 0,255,0 converts to hue 85 above,
// yet hue 85 comes back as 2,255,0.
TEST(Colour, HsvToRgbRows) {
  const HsvRow rows[] = {
      {2, 0, 255, 171, 255, 255}, {52, 86, 120, 149, 145, 120}, {128, 128, 128, 0, 0, 128},
      {254, 0, 6, 255, 255, 254}, {2, 255, 0, 85, 255, 255},
  };
  for (const HsvRow& row : rows) {
    EXPECT_EQ(GHSVToRGB(Rgb(row.h, row.s, row.v, 0xA0)), Rgb(row.r, row.g, row.b, 0xA0))
        << row.h << "," << row.s << "," << row.v;
  }
}

TEST(Colour, SettersGoThroughHsv) {
  GColor c(Rgb(10, 200, 30, 0x55));
  EXPECT_EQ(c.SetValue(0), Rgb(0, 0, 0, 0x55));
  GColor grey(Rgb(128, 128, 128, 0xFF));
  EXPECT_EQ(grey.GetSaturation(), 0u);
  EXPECT_EQ(grey.GetValue(), 128u);
  EXPECT_EQ(GColor(Rgb(255, 0, 0)).SetHue(0x1AB), Rgb(2, 0, 255)) << "only the low byte of the hue counts";
}

TEST(Rect, ContainsCentreAndCorner) {
  const GRect r(10, 20, 30, 40);  // top, left, width, height
  EXPECT_TRUE(r.Contains(GPoint(20, 10)));
  // The right edge lies outside: left 20 plus width 30 gives 50, so x runs from 20 to 49.
  EXPECT_FALSE(r.Contains(GPoint(50, 10)));
  EXPECT_FALSE(r.Contains(GPoint(20, 50)));
  EXPECT_EQ(r.GetCenter(), GPoint(35, 30));
  EXPECT_EQ(r.GetTopLeft(), GPoint(20, 10));
}

TEST(Rect, IntersectUnionInflateNormalize) {
  EXPECT_EQ(GRect(0, 0, 10, 10) & GRect(50, 40, 5, 5), GRect(50, 40, 0, 0));
  EXPECT_EQ(GRect(5, 5, 10, 10) | GRect(), GRect(0, 0, 15, 15)) << "an empty rectangle still pulls the union";
  EXPECT_EQ(GRect(0, 0, 10, 10) & GRect(5, 2, 10, 10), GRect(5, 2, 8, 5));

  GRect shrink(0, 0, 10, 6);
  shrink.Inflate(-100);
  // The shrink stops at half the shorter side: 6 / 2 = 3 per edge, which leaves 10 - 6 = 4 wide
  // and 0 high.
  EXPECT_EQ(shrink, GRect(3, 3, 4, 0));
  GRect grow(10, 10, 2, 2);
  grow.Inflate(3);
  EXPECT_EQ(grow, GRect(7, 7, 8, 8));

  GRect n(0, 10, -5, 3);
  n.Normalize();
  EXPECT_EQ(n, GRect(0, 5, 5, 3));

  GRect s(0, 0, 5, 5);
  s -= GSize(7, 2);
  EXPECT_EQ(s, GRect(0, 0, 0, 3));
  // The point's y moves the top, 1 + 20 = 21, and its x moves the left, 2 + 10 = 12.
  EXPECT_EQ(GRect(1, 2, 3, 4) + GPoint(10, 20), GRect(21, 12, 3, 4));
}

TEST(Vector, DifferenceWithPlatformVector) {
  GVector v(1.5f, 2.0f, -3.0f);
  const tVector3 t{0.5f, 4.0f, 1.0f};
  const GVector d = v - t;
  EXPECT_FLOAT_EQ(d.x, 1.0f);
  EXPECT_FLOAT_EQ(d.y, -2.0f);
  EXPECT_FLOAT_EQ(d.z, -4.0f);
  v = t;
  EXPECT_FLOAT_EQ(v.y, 4.0f);
}

}  // namespace
