// Software clip-and-draw on the recording driver: rejection and acceptance by clip codes, the
// two depth forms, the five planes (and no far plane), the default-NaN filter, lines, and the
// clipped area against Boost.Geometry's polygon-box intersection.
#include <gtest/gtest.h>

#include <bit>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "graphics/clip.h"
#include "render/ozsclip.h"
#include "render/render_env.h"

namespace {

using rendertest::Coded;
using rendertest::Vertex;

class Clip : public rendertest::Test {
 protected:
  // Twice the signed area of the fans drawn, summed.
  double DrawnArea() const {
    double area = 0;
    for (const auto& p : driver_.drawn)
      for (size_t i = 0; i + 2 < p.v.size(); i += 3) {
        const tDriverVertex &a = p.v[i], &b = p.v[i + 1], &c = p.v[i + 2];
        area += std::fabs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                          (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y)) / 2;
      }
    return area;
  }
};

TEST_F(Clip, CodesDecideDropDrawOrClip) {
  tDriverVertex a = Coded(10, 10, 0.5f, 4), b = Coded(20, 10, 0.5f, 4 | 16), c = Coded(15, 20, 0.5f, 4 | 32);
  OzsClip_DrawTri(&a, &b, &c);
  EXPECT_TRUE(driver_.drawn.empty()) << "all share the top bit";

  // Far alone goes through the clipper, which cuts nothing and draws a fan of one triangle.
  tDriverVertex f = Coded(10, 10, 0.5f, kClipFar), g = Coded(20, 10, 0.5f, 0), h = Coded(15, 20, 0.5f, 0);
  OzsClip_DrawTri(&f, &g, &h);
  ASSERT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawtrifan"});
  EXPECT_EQ(driver_.Of("drawtrifan")[0].args[0], 1);
  EXPECT_EQ(driver_.drawn[0].v[0].x, 10.0f);
  EXPECT_EQ(driver_.drawn[0].v[0].colour2, 0u);

  // Near alone: every vertex of the fan lies at or before the near limit.
  driver_.Clear();
  tDriverVertex n = Coded(100, 100, 20.0f, kClipNear), p = Coded(200, 100, 0.5f, 0), q = Coded(150, 200, 0.5f, 0);
  OzsClip_DrawTri(&n, &p, &q);
  ASSERT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawtrifan"});
  EXPECT_EQ(driver_.Of("drawtrifan")[0].args[0], 2);
  int atNear = 0;
  for (const auto& v : driver_.drawn[0].v) {
    EXPECT_LE(v.w, 10.0f);
    atNear += v.w == 10.0f;
  }
  EXPECT_GE(atNear, 2);
}

TEST_F(Clip, TheDepthFormsWriteZ) {
  EXPECT_EQ(OzsClip_DepthFromW(1.5f), 0.0f);
  EXPECT_EQ(OzsClip_DepthFromW(0.25f), 0.75f);
  EXPECT_EQ(OzsClip_DepthFromW(-0.1f), 0.0f);
  tDriverVertex a = Vertex(10, 10, 1.5f), b = Vertex(20, 10, 0.25f), c = Vertex(15, 20, 0.25f);
  OzsClip_DrawTri(&a, &b, &c);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  EXPECT_EQ(driver_.drawn[0].v[0].z, 0.0f);
  EXPECT_EQ(driver_.drawn[0].v[1].z, 0.75f);
  EXPECT_EQ(a.z, 0.0f) << "the w form stays in the vertex";

  // The z form: the driver sees 1 - z without a specular word; z comes back after the call.
  driver_.Clear();
  tDriverVertex d = Vertex(10, 10, 0.5f), e = Vertex(20, 10, 0.5f), f = Vertex(15, 20, 0.5f), g = Vertex(10, 20, 0.5f);
  d.z = e.z = f.z = g.z = 0.25f;
  d.colour2 |= 0x00FF0000u;
  OzsClip_DrawQuadZ(&d, &e, &f, &g);
  ASSERT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawquad"});
  EXPECT_EQ(driver_.drawn[0].v[0].z, 0.75f);
  EXPECT_EQ(driver_.drawn[0].v[0].colour2, 0u);
  EXPECT_EQ(d.z, 0.25f);
}

TEST_F(Clip, AQuadCrossingAnEdgeIsTwoTrianglesEachClipped) {
  tDriverVertex a = Vertex(780, 10, 0.5f), b = Vertex(820, 10, 0.5f), c = Vertex(820, 50, 0.5f), d = Vertex(780, 50, 0.5f);
  OzsClip_DrawQuad(&a, &b, &c, &d);
  EXPECT_EQ(driver_.DrawEntries(), (std::vector<std::string>{"drawtrifan", "drawtrifan"}));
  EXPECT_NEAR(DrawnArea(), 20.0 * 40.0, 1e-3);
  for (const auto& p : driver_.drawn)
    for (const auto& v : p.v) EXPECT_LE(v.x, 800.0f);
  driver_.Clear();
  tDriverVertex e = Vertex(10, 10, 0.5f), f = Vertex(50, 10, 0.5f), g = Vertex(50, 50, 0.5f), h = Vertex(10, 50, 0.5f);
  OzsClip_DrawQuad(&e, &f, &g, &h);
  EXPECT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawquad"});
}

TEST_F(Clip, ColoursEqualOverTheTriangleAreCopiedNotInterpolated) {
  tDriverVertex a = Vertex(-50, 10, 0.5f, 0x81FF4021u), b = Vertex(100, 10, 0.3f, 0x81FF4021u),
                c = Vertex(100, 90, 0.9f, 0x81FF4021u);
  OzsClip_DrawTri(&a, &b, &c);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  for (const auto& v : driver_.drawn[0].v) EXPECT_EQ(v.colour, 0x81FF4021u);
  // Only the alpha varies: the colour part stays, the alpha runs between the two ends.
  driver_.Clear();
  a = Vertex(-50, 10, 0.5f, 0x00FF4021u);
  b.colour = c.colour = 0xFFFF4021u;
  OzsClip_DrawTri(&a, &b, &c);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  for (const auto& v : driver_.drawn[0].v) {
    EXPECT_EQ(v.colour & 0xFFFFFFu, 0xFF4021u);
    if (v.x == 0.0f) {
      EXPECT_NEAR(static_cast<double>(v.colour >> 24), 255.0 / 3, 1.0);
    }
  }
}

TEST_F(Clip, ALineIsCutAtTheBound) {
  tDriverVertex a = Vertex(100, 100, 0.5f), b = Vertex(-100, 300, 0.5f);
  OzsClip_DrawLine(&a, &b, static_cast<uint8_t>(a.colour2), static_cast<uint8_t>(b.colour2));
  ASSERT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawline"});
  EXPECT_EQ(driver_.drawn[0].v[1].x, 0.0f);
  EXPECT_EQ(driver_.drawn[0].v[1].y, 200.0f);
  EXPECT_EQ(b.x, -100.0f) << "the line's own vertices stay";
  driver_.Clear();
  tDriverVertex c = Vertex(-100, 100, 0.5f), d = Vertex(-10, 300, 0.5f);
  OzsClip_DrawLine(&c, &d, kClipLeft, kClipLeft);
  EXPECT_TRUE(driver_.drawn.empty());
  // Off the top-left corner: cut at the left edge, still above the top, so nothing.
  tDriverVertex e = Vertex(10, -10, 0.5f), f = Vertex(-10, 5, 0.5f);
  OzsClip_DrawLine(&e, &f, static_cast<uint8_t>(e.colour2), static_cast<uint8_t>(f.colour2));
  EXPECT_TRUE(driver_.drawn.empty());
}

// What the processor itself makes of 0 / 0, not a constant of ours.
float ProcessorNaN() {
  volatile float zero = 0.0f;
  return zero / zero;
}

TEST_F(Clip, TheProcessorsDefaultNaNNeverReachesTheDriver) {
  const float nan = ProcessorNaN();
  EXPECT_EQ(std::bit_cast<uint32_t>(nan), 0xFFC00000u);
  EXPECT_TRUE(OzsClip_IsDefaultNaN(nan));
  EXPECT_TRUE(OzsClip_IsDefaultNaN(-nan));
  EXPECT_FALSE(OzsClip_IsDefaultNaN(std::bit_cast<float>(0x7FC00001u)));
  EXPECT_FALSE(OzsClip_IsDefaultNaN(std::numeric_limits<float>::infinity()));

  // A crossing quad whose accepted half carries the NaN: only the clipped half is drawn.
  tDriverVertex a = Vertex(700, 10, 0.5f), b = Vertex(820, 10, 0.5f), c = Vertex(780, 50, 0.5f), d = Vertex(700, 50, 0.5f);
  d.u = nan;
  OzsClip_DrawQuad(&a, &b, &c, &d);
  EXPECT_EQ(driver_.DrawEntries(), std::vector<std::string>{"drawtrifan"});

  // A clipped polygon whose first vertex has a NaN position draws nothing.
  driver_.Clear();
  tDriverVertex e = Coded(nan, 10, 0.5f, kClipLeft), f = Vertex(100, 10, 0.5f), g = Vertex(100, 90, 0.5f);
  OzsClip_DrawTri(&e, &f, &g);
  EXPECT_TRUE(driver_.drawn.empty());

  // The z form also drops an accepted triangle with an infinity; a line with a NaN end is dropped.
  tDriverVertex h = Vertex(10, 10, 0.5f), i = Vertex(20, 10, 0.5f), j = Vertex(15, 20, 0.5f);
  j.v = std::numeric_limits<float>::infinity();
  OzsClip_DrawTriZ(&h, &i, &j);
  h.w = nan;
  OzsClip_DrawLine(&h, &i, 0, 0);
  EXPECT_TRUE(driver_.drawn.empty());
}

namespace bg = boost::geometry;
using Point = bg::model::d2::point_xy<double>;

TEST_F(Clip, ClippedFansCoverWhatBoostGeometryCuts) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> x(-400, 1200), y(-300, 900), w(0.05f, 0.95f);
  const bg::model::box<Point> screen(Point(0, 0), Point(800, 600));
  int crossing = 0;
  while (crossing < 400) {
    tDriverVertex v[3];
    for (auto& p : v) p = Vertex(x(rng), y(rng), w(rng));
    const uint8_t c0 = OzsClip_Code(&v[0]), c1 = OzsClip_Code(&v[1]), c2 = OzsClip_Code(&v[2]);
    if ((c0 & c1 & c2) || !(c0 | c1 | c2)) continue;
    ++crossing;
    bg::model::polygon<Point, false> triangle;  // counter-clockwise either way: corrected below
    for (const auto& p : v) bg::append(triangle.outer(), Point(p.x, p.y));
    bg::correct(triangle);
    std::vector<bg::model::polygon<Point, false>> cut;
    bg::intersection(triangle, screen, cut);
    double expected = 0;
    for (const auto& piece : cut) expected += bg::area(piece);

    driver_.Clear();
    OzsClip_DrawTri(&v[0], &v[1], &v[2]);
    EXPECT_NEAR(DrawnArea(), std::fabs(expected), 1e-3 * std::max(1.0, std::fabs(expected)))
        << "triangle " << crossing;
    for (const auto& p : driver_.drawn)
      for (const auto& q : p.v) {
        EXPECT_GE(q.x, 0.0f);
        EXPECT_LE(q.x, 800.0f);
        EXPECT_GE(q.y, 0.0f);
        EXPECT_LE(q.y, 600.0f);
      }
  }
}

}  // namespace
