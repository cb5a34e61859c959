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
  // The screen-aligned square [x0, x0 + side) x [y0, y0 + side) with u and v running 0..1.
  void Square(float x0, float y0, float side, uint32_t colour) {
    tDriverVertex a = At(x0, y0, 1, colour, 0, 0), b = At(x0 + side, y0, 1, colour, 1, 0),
                  c = At(x0 + side, y0 + side, 1, colour, 1, 1), d = At(x0, y0 + side, 1, colour, 0, 1);
    PELTRO_drawquad(&a, &b, &c, &d);
  }
};

// Sixteen texels of distinct colours and alphas.
std::vector<uint32_t> DistinctTexels() {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < 16; ++i) t.push_back(((0x40 + i * 12) << 24) | ((i * 16) << 16) | ((255 - i * 9) << 8) | (i * 5 + 30));
  return t;
}

// A pixel whose centre lies in the square [x0, x0 + 80) x [y0, y0 + 80) takes the texel of a 4 x 4
// texture under its centre: u = (x + 0.5 - x0) / 80, texel floor(4u). No centre lies on a texel edge.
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
      const uint32_t want = inside ? TexelUnder(texels, x, y, 100, 100) : kBackground;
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
    // The expected channel from the texel's and the colour's; alpha and colour apart.
    int (*rgb)(int t, int c);
    int (*alpha)(int t, int c);
    int tolerance;  // modulation rounds t * c / 255 in integers
  } modes[] = {
      {1, "modulate", [](int t, int c) { return static_cast<int>(std::lround(t * c / 255.0)); },
       [](int t, int c) { return static_cast<int>(std::lround(t * c / 255.0)); }, 1},
      {0, "decal", [](int t, int) { return t; }, [](int t, int) { return t; }, 0},
      {2, "add", [](int t, int c) { return std::min(255, t + c); },
       [](int t, int c) { return static_cast<int>(std::lround(t * c / 255.0)); }, 1},
  };
  for (const Mode& m : modes) {
    PELTRO_setstate(kStateModulate, m.value);
    PELTRO_window(2);  // reading the page left no window selected
    Square(300, 100, 80, colour);
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    int checked = 0, wrong = 0;
    for (int y = 100; y < 180; ++y)
      for (int x = 300; x < 380; ++x) {
        const uint32_t t = TexelUnder(texels, x, y, 300, 100), p = page[static_cast<size_t>(y) * 800 + x];
        for (int shift : {0, 8, 16, 24}) {
          const int want = shift == 24 ? m.alpha(Channel(t, 24), Channel(colour, 24))
                                       : m.rgb(Channel(t, shift), Channel(colour, shift));
          if (std::abs(Channel(p, shift) - want) > m.tolerance && !wrong++)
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

  // The quad is drawn as the triangles (0, 1, 2) and (0, 2, 3). At a pixel centre well inside one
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
      const double px = x + 0.5, py = y + 0.5;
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
