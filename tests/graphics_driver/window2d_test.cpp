// Memory windows: sizes, magics, fills by depth, blits, pixels and colour mapping.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/window2d.h"

namespace {

TEST(MemoryWindow, CreateChecksSizeAndDepthAndDestroyStampsTheMagic) {
  EXPECT_EQ(WINDOW_create(16385, 1, 16, 0), nullptr);
  EXPECT_EQ(WINDOW_create(1, 8193, 16, 0), nullptr);
  EXPECT_EQ(WINDOW_create(4, 4, 12, 0), nullptr);
  tWindow* w = WINDOW_create(5, 3, 16, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->magic, kWindowMagic);
  EXPECT_EQ(w->pixelType, 0x78);
  // Five pixels of two bytes each, with no padding at the end of a row.
  EXPECT_EQ(w->stride, 10);
  EXPECT_EQ(tShapeView{w->shape}.width(), 5);
  ASSERT_EQ(WINDOW_set(w), 1);
  EXPECT_EQ(WINDOW_current()->pixels, w->pixels);
  WINDOW_destroy(w);  // the current one: nothing is current afterwards
  EXPECT_EQ(WINDOW_current()->pixels, nullptr);
  EXPECT_EQ(WINDOW_current()->magic, 0u);
}

TEST(MemoryWindow, FillWritesTheValueAtEveryDepth) {
  struct Case {
    int depth;
    uint32_t value, expected;
  };
  // Bits above the pixel's width are dropped, so at depth 8 the value 0x1234 leaves 0x34, and at
  // 16 the value 0x12345 leaves 0x2345.
  const Case cases[] = {{8, 0x1234, 0x34}, {16, 0x12345, 0x2345}, {15, 0x8421, 0x8421}, {24, 0xABCDEF, 0xABCDEF},
                        {32, 0x80FF00FF, 0x80FF00FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    tWindow* w = WINDOW_create(7, 5, c.depth, 0);
    ASSERT_NE(w, nullptr);
    WINDOW_set(w);
    // The last two arguments are a width and a height: columns 1 to 5 and rows 1 to 3 are filled,
    // leaving a border one pixel wide that must still read 0.
    WINDOW_fillrect(1, 1, 5, 3, c.value);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
        ASSERT_EQ(WINDOW_readpixel(x, y), inside ? c.expected : 0u) << x << "," << y;
      }
    WINDOW_destroy(w);
  }
}

TEST(MemoryWindow, ShapeOneWindowRowWideIsCopiedWhole) {
  tWindow* w = WINDOW_create(4, 4, 8, 0);
  WINDOW_set(w);
  // Sixteen header bytes, then 4 x 2 pixels of one byte each.
  std::vector<uint8_t> shape(16 + 8);
  SHAPE_setheader(shape.data(), 0x7B, 4, 2);
  for (int i = 0; i < 8; ++i) shape[16 + i] = static_cast<uint8_t>(i + 1);
  WINDOW_putshape(shape.data(), 0, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(WINDOW_readpixel(i % 4, 1 + i / 4), static_cast<uint32_t>(i + 1));
  // Off the bottom edge: only the row inside lands.
  WINDOW_putshape(shape.data(), 0, 3);
  // Row 3 takes the shape's first row, 1 to 4, so its last column reads 4.
  EXPECT_EQ(WINDOW_readpixel(3, 3), 4u);
  WINDOW_destroy(w);
}

TEST(MemoryWindow, BlendedPixelWrites) {
  tWindow* w = WINDOW_create(4, 4, 32, 0);
  WINDOW_set(w);
  WINDOW_writepixel(0, 0, 0x00102030);  // no alpha: the colour is written unblended
  WINDOW_blendpixel(0, 0, 0x80404040);
  EXPECT_EQ(WINDOW_readpixel(0, 0), 0x80404040u);
  WINDOW_writepixel(1, 0, 0xFF000000);
  WINDOW_blendpixel(1, 0, 0x80404040);
  // Over opaque black the source's 0x40 arrives whole; scaling it by its alpha of 0x80 would give
  // about 0x20.
  EXPECT_EQ(WINDOW_readpixel(1, 0), 0xFF404040u);
  WINDOW_blendpixel(2, 0, 0x00FFFFFF);  // alpha 0: nothing
  EXPECT_EQ(WINDOW_readpixel(2, 0), 0u);
  WINDOW_blendpixel(9, 0, 0xFFFFFFFF);  // outside the clip: nothing, no crash
  WINDOW_destroy(w);
}

// The mapping calls take no window and follow the current one, so each window is set before its
// checks.
TEST(MemoryWindow, ColourMappingByDepth) {
  tWindow* w16 = WINDOW_create(1, 1, 16, 0);
  WINDOW_set(w16);
  EXPECT_EQ(WINDOW_mapcolour(0xFFFF0000), 0xF800u);
  // Zero alpha maps to 0 whatever the colour: this red would otherwise give 0xF800.
  EXPECT_EQ(WINDOW_mapcolour(0x00FF0000), 0u);
  // Widening shifts without filling the low bits: six set green bits become 0xFC, not 0xFF.
  EXPECT_EQ(WINDOW_unmapcolour(0x07E0), 0xFF00FC00u);
  tWindow* w15 = WINDOW_create(1, 1, 15, 0);
  WINDOW_set(w15);
  // The top bit carries the alpha, above five full blue bits: 0x8000 + 0x1F.
  EXPECT_EQ(WINDOW_mapcolour(0xFF0000FF), 0x801Fu);
  EXPECT_EQ(WINDOW_unmapcolour(0x801F), 0xFF0000F8u);
  WINDOW_destroy(w16);
  WINDOW_destroy(w15);
}

}  // namespace
