// The software driver checked against what texturing, the texture modes, the alpha test and
// perspective-correct interpolation must give, worked out here from their definitions (texel
// centres, barycentric weights in double precision), not read from a picture the driver drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics_driver/softgfx.h"

namespace {

constexpr uint32_t kBackground = 0xFF204060u;

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// A channel of a colour of alpha a drawn in the normal blend mode over the page's channel d.
int Over(int s, int a, int d) { return (s * a + d * (255 - a) + 127) / 255; }

// A whole colour so drawn over the page.
uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16, 24}) out |= static_cast<uint32_t>(Over(Channel(s, shift), Channel(s, 24), Channel(d, shift))) << shift;
  return out;
}

// A vertex with w given (1: no perspective).
tDriverVertex At(float x, float y, float w, uint32_t colour, float u, float v) {
  return tDriverVertex{x, y, 0.5f, w, colour, 0, u, v};
}

class Formulas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start());
    PELTRO_window(2);
    PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(kBackground));
    PELTRO_clearwindow();
    PELTRO_setstate(kStateDepthMode, 0);
    PELTRO_setstate(kStateBlend, 0);
  }
  void TearDown() override { softgfx::Stop(); }

  // An ARGB8888 texture of the given texels.
  void* Texture(int w, int h, const std::vector<uint32_t>& texels) {
    void* t = PELTRO_talloc(w, h, kTexArgb8888, 0, 0);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(PELTRO_tupdate(t, texels.data(), nullptr), 1);
    return t;
  }
  // The screen-aligned square over pixels x0 .. x0 + side - 1 and y0 .. y0 + side - 1, u and v
  // running 0..1. The driver samples pixel (x, y) at the whole co-ordinates (x, y), the Direct3D
  // rule, so the corners lie half a pixel up and left of the pixels' edges, as Direct3D callers
  // place them.
  void Square(float x0, float y0, float side, uint32_t colour, uint32_t specular = 0) {
    x0 -= 0.5f;
    y0 -= 0.5f;
    tDriverVertex a = At(x0, y0, 1, colour, 0, 0), b = At(x0 + side, y0, 1, colour, 1, 0),
                  c = At(x0 + side, y0 + side, 1, colour, 1, 1), d = At(x0, y0 + side, 1, colour, 0, 1);
    for (tDriverVertex* v : {&a, &b, &c, &d}) v->colour2 = specular;
    PELTRO_drawquad(&a, &b, &c, &d);
  }
};

// Sixteen texels of distinct colours and alphas.
std::vector<uint32_t> DistinctTexels() {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < 16; ++i) t.push_back(((0x40 + i * 12) << 24) | ((i * 16) << 16) | ((255 - i * 9) << 8) | (i * 5 + 30));
  return t;
}

// A pixel of the square Square (x0, y0, 80) draws takes the texel of a 4 x 4 texture under the
// point it is sampled at: u = (x + 0.5 - x0) / 80, texel floor(4u). No such point lies on a texel edge.
uint32_t TexelUnder(const std::vector<uint32_t>& texels, int x, int y, int x0, int y0) {
  const double u = (x + 0.5 - x0) / 80.0, v = (y + 0.5 - y0) / 80.0;
  return texels[static_cast<size_t>(std::floor(v * 4)) * 4 + static_cast<size_t>(std::floor(u * 4))];
}

TEST_F(Formulas, TexturedSquareShowsTheTexelUnderEachPixelCentre) {
  const std::vector<uint32_t> texels = DistinctTexels();
  PELTRO_settexture(Texture(4, 4, texels));
  PELTRO_setstate(kStateModulate, 0);  // the texel alone
  Square(100, 100, 80, 0xFFFFFFFF);
  const std::vector<uint32_t> page = softgfx::ReadPage(2);
  int wrong = 0;
  for (int y = 90; y < 190; ++y)
    for (int x = 90; x < 190; ++x) {
      const bool inside = x >= 100 && x < 180 && y >= 100 && y < 180;
      // The texels carry alphas below 255: the normal blend lays them over the page.
      const uint32_t want = inside ? Over(TexelUnder(texels, x, y, 100, 100), kBackground) : kBackground;
      if (page[static_cast<size_t>(y) * 800 + x] != want && !wrong++)
        ADD_FAILURE() << "first at " << x << "," << y << std::hex << ": " << page[static_cast<size_t>(y) * 800 + x]
                      << " against " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Formulas, TextureModesCombineTexelAndColourAsDefined) {
  const std::vector<uint32_t> texels = DistinctTexels();
  PELTRO_settexture(Texture(4, 4, texels));
  const uint32_t colour = 0xC0A05030u;
  struct Mode {
    int32_t value;
    const char* name;
    // The expected channel from the texel's, the colour's and the specular word's; alpha apart.
    int (*rgb)(int t, int c, int s);
    int (*alpha)(int t, int c);
    int tolerance;  // modulation rounds t * c / 255 in integers
  } modes[] = {
      {1, "modulate", [](int t, int c, int) { return static_cast<int>(std::lround(t * c / 255.0)); },
       [](int t, int c) { return static_cast<int>(std::lround(t * c / 255.0)); }, 1},
      {0, "decal", [](int t, int, int) { return t; }, [](int t, int) { return t; }, 0},
      // The one-pass highlight: modulated, then the specular word added.
      {2, "highlight", [](int t, int c, int s) { return std::min(255, static_cast<int>(std::lround(t * c / 255.0)) + s); },
       [](int t, int c) { return static_cast<int>(std::lround(t * c / 255.0)); }, 1},
  };
  const uint32_t specular = 0x7F2060C0u;  // its alpha is never read
  for (const Mode& m : modes) {
    PELTRO_setstate(kStateModulate, m.value);
    PELTRO_window(2);  // reading the page left no window selected
    PELTRO_clearwindow();  // each mode over the plain page
    Square(300, 100, 80, colour, specular);
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    int checked = 0, wrong = 0;
    for (int y = 100; y < 180; ++y)
      for (int x = 300; x < 380; ++x) {
        const uint32_t t = TexelUnder(texels, x, y, 300, 100), p = page[static_cast<size_t>(y) * 800 + x];
        // The combined colour is laid over the page by its alpha (the normal blend): a level off
        // in the alpha moves a channel by at most one more.
        const int a = m.alpha(Channel(t, 24), Channel(colour, 24));
        for (int shift : {0, 8, 16, 24}) {
          const int combined =
              shift == 24 ? a : m.rgb(Channel(t, shift), Channel(colour, shift), Channel(specular, shift));
          const int want = Over(combined, a, Channel(kBackground, shift));
          const int tolerance = m.tolerance ? m.tolerance + 1 : 0;
          if (std::abs(Channel(p, shift) - want) > tolerance && !wrong++)
            ADD_FAILURE() << m.name << " at " << x << "," << y << " bits " << shift << ": " << Channel(p, shift)
                          << " against " << want;
        }
        ++checked;
      }
    EXPECT_EQ(wrong, 0) << m.name;
    EXPECT_EQ(checked, 80 * 80);
  }
}

TEST_F(Formulas, AlphaTestDropsTransparentTexelsAndTheirDepth) {
  // A checker of texels with alpha 0 and alpha 255.
  std::vector<uint32_t> texels(16);
  for (int i = 0; i < 16; ++i) texels[static_cast<size_t>(i)] = ((i + i / 4) & 1) ? 0xFF00FF00u : 0x00FF0000u;
  PELTRO_settexture(Texture(4, 4, texels));
  PELTRO_setstate(kStateModulate, 0);
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  PELTRO_setstate(kStateAlphaTest, 1);
  Square(500, 300, 80, 0xFFFFFFFF);  // at depth 0.5
  PELTRO_setstate(kStateAlphaTest, 0);
  PELTRO_settexture(nullptr);
  // A blue square behind it (depth 0.7) over the same pixels: it shows only where nothing was drawn,
  // so where the alpha test dropped a texel its depth was not written either.
  tDriverVertex a = At(500, 300, 1, 0xFF0000FF, 0, 0), b = At(580, 300, 1, 0xFF0000FF, 0, 0),
                c = At(580, 380, 1, 0xFF0000FF, 0, 0), d = At(500, 380, 1, 0xFF0000FF, 0, 0);
  for (tDriverVertex* v : {&a, &b, &c, &d}) v->z = 0.7f;
  PELTRO_drawquad(&a, &b, &c, &d);
  PELTRO_setstate(kStateDepthMode, 0);
  const std::vector<uint32_t> page = softgfx::ReadPage(2);
  int wrong = 0;
  for (int y = 300; y < 380; ++y)
    for (int x = 500; x < 580; ++x) {
      const uint32_t t = TexelUnder(texels, x, y, 500, 300);
      const uint32_t want = (t >> 24) == 0 ? 0xFF0000FFu : t;
      if (page[static_cast<size_t>(y) * 800 + x] != want && !wrong++)
        ADD_FAILURE() << "first at " << x << "," << y << std::hex << ": " << page[static_cast<size_t>(y) * 800 + x]
                      << " against " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// Overlapping triangles at one depth, the later drawn with the test "not farther": the later
// covers the earlier wholly, as on a depth buffer that holds a level plane's depth exactly. (Its
// depth interpolated with weights that add up to one only roughly, the two hid each other in a
// checker pattern: lens drops on the screen, a decal on its wall.)
TEST_F(Formulas, ALevelTriangleKeepsItsDepthExactly) {
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  PELTRO_setstate(kStateModulate, 0);
  const float z = 0.73125f;
  auto corner = [&](float x, float y, uint32_t colour) {
    tDriverVertex v = At(x, y, 1, colour, 0, 0);
    v.z = z;
    return v;
  };
  // A red fan of slivers, then a blue fan about another centre over the same region.
  const float cx[2] = {340.3f, 417.9f}, cy[2] = {251.7f, 322.1f};
  const uint32_t colours[2] = {0xFFFF0000u, 0xFF0000FFu};
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 24; ++i) {
      const double a0 = i * 6.283185307179586 / 24, a1 = (i + 1) * 6.283185307179586 / 24;
      tDriverVertex c = corner(cx[pass], cy[pass], colours[pass]);
      tDriverVertex p0 = corner(380.0f + 90.0f * static_cast<float>(std::cos(a0)), 290.0f + 90.0f * static_cast<float>(std::sin(a0)), colours[pass]);
      tDriverVertex p1 = corner(380.0f + 90.0f * static_cast<float>(std::cos(a1)), 290.0f + 90.0f * static_cast<float>(std::sin(a1)), colours[pass]);
      PELTRO_drawtri(&c, &p0, &p1);
    }
  PELTRO_setstate(kStateDepthMode, 0);
  const std::vector<uint32_t> page = softgfx::ReadPage(2);
  int red = 0, blue = 0;
  for (uint32_t p : page) {
    red += p == 0xFFFF0000u;
    blue += p == 0xFF0000FFu;
  }
  EXPECT_GT(blue, 20000);
  EXPECT_EQ(red, 0);
}

// Pixels are sampled at their whole co-ordinates, the Direct3D rule, and a pixel whose point lies
// on an edge belongs to the primitive whose inside is below or to the right of it (top-left rule):
// rectangles at whole co-ordinates cover their pixels exactly, and triangles meeting along edges
// through pixel points draw each such pixel once.
TEST_F(Formulas, CoverFollowsTheTopLeftRuleAtWholeCoordinates) {
  struct Rect {
    float left, top, right, bottom;
    int x0, y0, x1, y1;  // the pixels covered, right and bottom exclusive
  } const rects[] = {
      {10, 10, 20, 20, 10, 10, 20, 20},
      {29.5f, 9.5f, 39.5f, 19.5f, 30, 10, 40, 20},
      {50.25f, 10.75f, 52.75f, 13.25f, 51, 11, 53, 14},
      {60, 10, 60.5f, 20, 60, 10, 61, 20},  // half a pixel wide: only the column on its left edge
      {70.125f, 10, 70.875f, 20, 0, 0, 0, 0},  // between two pixel points: nothing
  };
  for (const Rect& r : rects) {
    tDriverVertex a = At(r.left, r.top, 1, 0xFFFFFFFF, 0, 0), b = At(r.right, r.top, 1, 0xFFFFFFFF, 0, 0),
                  c = At(r.right, r.bottom, 1, 0xFFFFFFFF, 0, 0), d = At(r.left, r.bottom, 1, 0xFFFFFFFF, 0, 0);
    PELTRO_drawquad(&a, &b, &c, &d);
  }
  // A fan of eight triangles around the pixel point (200, 100), every other one wound the other
  // way, added to the page: a pixel drawn twice would show 0x20, a hole 0.
  PELTRO_setstate(kStateBlend, 1);
  const float ring[8][2] = {{200, 80}, {215, 85}, {220, 100}, {215, 115}, {200, 120}, {185, 115}, {180, 100}, {185, 85}};
  for (int i = 0; i < 8; ++i) {
    const float* p = ring[i];
    const float* q = ring[(i + 1) % 8];
    tDriverVertex o = At(200, 100, 1, 0xFF101010, 0, 0), b = At(p[0], p[1], 1, 0xFF101010, 0, 0),
                  c = At(q[0], q[1], 1, 0xFF101010, 0, 0);
    if (i % 2)
      PELTRO_drawtri(&o, &c, &b);
    else
      PELTRO_drawtri(&o, &b, &c);
  }
  PELTRO_setstate(kStateBlend, 0);
  const std::vector<uint32_t> page = softgfx::ReadPage(2);
  auto at = [&](int x, int y) { return page[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF; };
  int wrong = 0;
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 80; ++x) {
      bool inside = false;
      for (const Rect& r : rects) inside |= x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
      const uint32_t want = inside ? 0xFFFFFF : kBackground & 0xFFFFFF;
      if (at(x, y) != want && !wrong++) ADD_FAILURE() << "rectangles: first at " << x << "," << y;
    }
  // Inside the ring's outline, by its eight edges (on an outer edge either way).
  auto inRing = [&](int x, int y, double margin) {
    for (int i = 0; i < 8; ++i) {
      const float* p = ring[i];
      const float* q = ring[(i + 1) % 8];
      const double side = (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
      if (side < margin) return false;
    }
    return true;
  };
  const uint32_t background = kBackground & 0xFFFFFF, once = background + 0x101010;
  for (int y = 75; y < 125; ++y)
    for (int x = 175; x < 225; ++x) {
      const uint32_t p = at(x, y);
      const bool ok = inRing(x, y, 1e-9) ? p == once : inRing(x, y, -1e-9) ? p == once || p == background
                                                                            : p == background;
      if (!ok && !wrong++) ADD_FAILURE() << "fan: first at " << x << "," << y << std::hex << ": " << p;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Formulas, TextureCoordinatesArePerspectiveCorrect) {
  // A 256 x 256 texture whose red channel is the texel's column and green its row.
  std::vector<uint32_t> texels(256 * 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) texels[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8);
  PELTRO_settexture(Texture(256, 256, texels));
  PELTRO_setstate(kStateModulate, 0);
  PELTRO_setstate(kStateTextureClamp, 1);
  // A floor seen in perspective: a rectangle at depths 1 (near, w = 1) and 4 (far, w = 1/4),
  // projected with the centre at (400, 200); u runs across it, v from near to far.
  struct P {
    double x, y, w, u, v;
  } const quad[4] = {{100, 500, 1, 0, 0}, {700, 500, 1, 1, 0}, {475, 275, 0.25, 1, 1}, {325, 275, 0.25, 0, 1}};
  tDriverVertex v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = At(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y), static_cast<float>(quad[i].w),
              0xFFFFFFFF, static_cast<float>(quad[i].u), static_cast<float>(quad[i].v));
  PELTRO_drawquad(&v[0], &v[1], &v[2], &v[3]);
  PELTRO_setstate(kStateTextureClamp, 0);
  const std::vector<uint32_t> page = softgfx::ReadPage(2);

  // The quad is drawn as the triangles (0, 1, 2) and (0, 2, 3). At a pixel's sampling point (its
  // whole co-ordinates) well inside one
  // of them, with screen-space weights l: u = sum(l u w) / sum(l w), and the texel is floor(256 u).
  auto weights = [&](int i0, int i1, int i2, double px, double py, double* l) {
    const P &a = quad[i0], &b = quad[i1], &c = quad[i2];
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    l[0] = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
    l[1] = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
    l[2] = 1 - l[0] - l[1];
    return std::min({l[0], l[1], l[2]});
  };
  int checked = 0, wrong = 0;
  for (int y = 276; y < 500; y += 3)
    for (int x = 100; x < 700; x += 3) {
      const double px = x, py = y;
      double l[3];
      int tri[3] = {0, 1, 2};
      if (weights(0, 1, 2, px, py, l) < 0.01) {
        tri[1] = 2, tri[2] = 3;
        if (weights(0, 2, 3, px, py, l) < 0.01) continue;  // outside, or near an edge
      }
      double su = 0, sv = 0, sw = 0;
      for (int k = 0; k < 3; ++k) {
        const P& q = quad[tri[k]];
        su += l[k] * q.u * q.w, sv += l[k] * q.v * q.w, sw += l[k] * q.w;
      }
      const double u = su / sw * 256, vv = sv / sw * 256;
      // Single precision may round across a texel edge right at it.
      if (std::abs(u - std::round(u)) < 0.02 || std::abs(vv - std::round(vv)) < 0.02) continue;
      const int wantX = std::clamp(static_cast<int>(std::floor(u)), 0, 255);
      const int wantY = std::clamp(static_cast<int>(std::floor(vv)), 0, 255);
      const uint32_t p = page[static_cast<size_t>(y) * 800 + x];
      ++checked;
      if ((Channel(p, 16) != wantX || Channel(p, 8) != wantY) && !wrong++)
        ADD_FAILURE() << "first at " << x << "," << y << ": texel " << Channel(p, 16) << "," << Channel(p, 8)
                      << " against " << wantX << "," << wantY;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, 5000);
}

}  // namespace
