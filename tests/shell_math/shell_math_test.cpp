/*
 * Pins the shell's math helpers to known answers: the random sequence, colour conversion and
 * blending, angles, vectors, matrices and polygons. Exact comparisons are used where the
 * arithmetic is exact or the result has to match bit for bit, tolerances where sines or rounding
 * come in. The random tests share one generator state, so a seed has to come before the draws it
 * governs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "shell/fastrand.h"
#include "shell/mathkrv.h"

namespace {

// Kept in double so the libm reference values are finer than the float results compared with them.
constexpr double kPi = 3.14159265358979323846;

TEST(FastRand, SeededSequencesArePinned) {
  FastRand_Seed(123456);
  for (uint32_t want : {0x9A8Bu, 0xDB2Du, 0x3FDFu, 0x09A1u, 0xB674u, 0x8756u}) EXPECT_EQ(FastRand_Next(), want);
  // Reseeding in the middle of a sequence has to restart it, with nothing left over from the six
  // draws above.
  FastRand_Seed(7);
  for (uint32_t want : {0x1B0u, 0x4D5u, 0x5D8u, 0x5EAu}) EXPECT_EQ(FastRand_Next(), want);
  // An even seed multiplies by seed + 1: seed 2's steps multiply by 3.
  FastRand_Seed(2);
  for (uint32_t want : {0x21Au, 0x4Eu, 0xEBu}) EXPECT_EQ(FastRand_Next(), want);
}

TEST(MathKrv, HsvConversions) {
  struct Case {
    uint32_t rgb, hsv, back;
  };
  // Hue bytes are rounded by bit 7, so green and blue come back a shade off.
  const Case cases[] = {
      {0xFFFF0000, 0xFF00FFFF, 0xFFFF0000},  // pure red: hue 0, saturation 255, value 255
      {0xFF808080, 0xFF000080, 0xFF808080},  // grey: hue 0, saturation 0, value 128
      {0x8000FF00, 0x8055FFFF, 0x8002FF00},  // green a third of a turn on; alpha kept
      {0xFF0000FF, 0xFFABFFFF, 0xFF0200FF},  // blue: 0xAAAA rounds up to 0xAB
      {0xFF000000, 0xFF000000, 0xFF000000},  // black
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MathKrv_RgbToHsv(c.rgb), c.hsv) << std::hex << c.rgb;
    // Converts back from the table's value, not from the result above, so a failure points at one
    // direction only.
    EXPECT_EQ(MathKrv_HsvToRgb(c.hsv), c.back) << std::hex << c.hsv;
  }
  // Every colour comes back close to itself.
  for (uint32_t r = 0; r < 256; r += 17)
    for (uint32_t g = 0; g < 256; g += 17)
      for (uint32_t b = 0; b < 256; b += 17) {
        // Steps of 17 run 0, 17 up to 255, so both ends of each channel are covered: 16 values
        // each, 4096 colours.
        const uint32_t rgb = 0xFF000000 | (r << 16) | (g << 8) | b;
        const uint32_t back = MathKrv_HsvToRgb(MathKrv_RgbToHsv(rgb));
        for (int s = 0; s < 24; s += 8)
          ASSERT_NEAR(int((back >> s) & 0xFF), int((rgb >> s) & 0xFF), 8) << std::hex << rgb;
      }
}

TEST(MathKrv, BlendColour) {
  EXPECT_EQ(MathKrv_BlendColour(0xFF00FF00, 0x00FF00FF, 0x10000), 0xFF00FF00u);
  EXPECT_EQ(MathKrv_BlendColour(0xFF00FF00, 0x00FF00FF, 0), 0x00FF00FFu);
  // Half of 255 is 127.5, cut down to 127, or 0x7F, in each channel.
  EXPECT_EQ(MathKrv_BlendColour(0xFF00FF00, 0x00FF00FF, 0x8000), 0x7F7F7F7Fu);
  // The weight's low 24 bits are 0x8000, one half, so alpha is (200 + 100) / 2 = 150, or 0x96.
  EXPECT_EQ(MathKrv_BlendColour(0xC8000000, 0x64000000, 0xFF008000), 0x96000000u);  // only 24 bits weigh
}

TEST(MathKrv, AnglesAndWrapping) {
  // A full turn is 1024 units: 1000 - (-10) = 1010, and the short way round is 1010 - 1024 = -14.
  EXPECT_EQ(MathKrv_AngleDiff(1000, -10), -14);
  EXPECT_EQ(MathKrv_AngleDiff(-10, 1000), 14);
  EXPECT_EQ(MathKrv_AngleDiff(100, 40), 60);
  EXPECT_EQ(MathKrv_AngleDiff(300, -100), 400);
  struct Case {
    float in, out;
  };
  // 1.0 stays 1.0, so the range is closed at both ends. The two bit patterns are NaNs of either
  // sign and become 0.
  const Case cases[] = {{2.25f, 0.25f}, {-0.25f, 0.75f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-3.5f, 0.5f},
                        {std::bit_cast<float>(0x7FC00000u), 0.0f}, {std::bit_cast<float>(0xFFC00000u), 0.0f}};
  for (const Case& c : cases) {
    float v = c.in;
    MathKrv_WrapUnit(&v);
    EXPECT_EQ(v, c.out) << c.in;
  }
}

TEST(MathKrv, GeometryAgainstLibm) {
  float x, y;
  // Angles are given in turns, so 0.1 here is 0.2 pi radians in the reference values.
  MathKrv_Rotate2D(3, 4, 0.1f, &x, &y);
  EXPECT_NEAR(x, 3 * std::cos(0.2 * kPi) - 4 * std::sin(0.2 * kPi), 1e-5);
  EXPECT_NEAR(y, 3 * std::sin(0.2 * kPi) + 4 * std::cos(0.2 * kPi), 1e-5);
  EXPECT_NEAR(MathKrv_SineBlend(1, 4, 10, 20), 20.0f, 1e-5);  // a quarter turn: the top
  // Step 3 of 4 is three quarters of a turn, where the sine is -1 and the blend reaches its low
  // end.
  EXPECT_NEAR(MathKrv_SineBlend(3, 4, 10, 20), 10.0f, 1e-5);

  tVector3 d = {1, 0, 0};
  MathKrv_RotateDirection(&d, 0, 0.25f, 0);  // a quarter turn in the x-y plane
  EXPECT_NEAR(d.x, 0.0f, 1e-6);
  EXPECT_NEAR(d.y, 1.0f, 1e-6);
  tVector3 e = {2, 0, 0};
  MathKrv_RotateDirection(&e, 0, 0, 0);
  EXPECT_EQ(e.x, 1.0f);  // normalised

  const tVector3 a = {1, 2, 3}, b = {4, 6, 3};
  EXPECT_EQ(MathKrv_Distance(&a, &b), 5.0f);
  const tVector3 up = {0, 1, 0}, p = {0, 7, 0}, q = {5, 0, 5};
  // The plane through p is level, so its height at q is 7 whatever q's own position.
  EXPECT_EQ(MathKrv_GroundHeight(&up, &p, &q), 7.0f);
}

TEST(MathKrv, BoxesBasesAndMatrices) {
  tMatrix3 axes;
  // An eighth of a turn sets the box at 45 degrees. The first point lies 1.9 along its long axis,
  // inside 2; the second lies 1.5 across it, outside 1. Untransposed axes would swap both answers.
  MATRIX_rotz(&axes, 0.125f);
  const tVector3 centre = {10, 10, 0}, half = {2, 1, 1};
  const tVector3 along = {10 + 1.9f * 0.70710677f, 10 + 1.9f * 0.70710677f, 0};
  const tVector3 across = {10 + 1.5f * 0.70710677f, 10 - 1.5f * 0.70710677f, 0};
  // The box's axes are the matrix's columns.
  tMatrix3 cols;
  MATRIX_transpose(&axes, &cols);
  EXPECT_EQ(MathKrv_InOrientedBox(&along, &centre, &cols, &half), 1);
  EXPECT_EQ(MathKrv_InOrientedBox(&across, &centre, &cols, &half), 0);

  const tVector3 tri[3] = {{2, 0, 0}, {0, 0, 0}, {0, 0, 3}};
  tMatrix3 basis;
  MathKrv_TriangleBasis(tri, &basis);
  EXPECT_EQ(basis.m[0][0], 1.0f);
  EXPECT_EQ(basis.m[1][1], -1.0f);  // (1,0,0) x (0,0,1)
  EXPECT_EQ(basis.m[2][2], 1.0f);
  // The first two corners coincide, so their edge has no length to normalise and the x axis stands
  // in for it.
  const tVector3 flat[3] = {{1, 1, 1}, {1, 1, 1}, {0, 0, 3}};
  MathKrv_TriangleBasis(flat, &basis);
  EXPECT_EQ(basis.m[0][0], 1.0f);
  EXPECT_EQ(basis.m[0][1], 0.0f);

  tMatrix3 m, rx, ry, rz, r1, want, got;
  MATRIX_fromangles(0.1f, 0.2f, 0.3f, &m);
  MATRIX_rotx(&rx, 0.05f);
  MATRIX_roty(&ry, 0.15f);
  MATRIX_rotz(&rz, 0.25f);
  MATRIX_mult(&rx, &ry, &r1);
  MATRIX_mult(&r1, &rz, &r1);
  MATRIX_mult(&m, &r1, &want);
  // Compared exactly, so the products must be grouped as above: float multiplication is not
  // associative, and another grouping could change the last bits.
  MathKrv_EulerMatrix(&m, 0.05f, 0.15f, 0.25f, &got);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(got.m[i][j], want.m[i][j]);
}

TEST(MathKrv, PolygonsAndSegments) {
  const tPoint2 square[5] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  EXPECT_EQ(MathKrv_PointInPolygon(2, 2, square, 5), 1);
  EXPECT_EQ(MathKrv_PointInPolygon(5, 2, square, 5), 0);
  EXPECT_EQ(MathKrv_PointInPolygon(2, 2, square, 1), 0);

  const tSegment2 a = {{0, 0}, {4, 4}}, b = {{0, 4}, {4, 0}}, c = {{0, 1}, {4, 5}}, d = {{5, 0}, {6, -1}};
  const tPoint2* p = MathKrv_LineIntersection(&a, &b);
  // Asserted because a null pointer would be dereferenced just below.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->x, 2.0f);
  EXPECT_EQ(p->y, 2.0f);
  EXPECT_EQ(MathKrv_LineIntersection(&a, &c), nullptr);  // parallel
  EXPECT_NE(MathKrv_PointOnSegments(&a, &b), nullptr);
  EXPECT_EQ(MathKrv_PointOnSegments(&a, &d), nullptr);  // the lines meet beyond both segments

  tPoint2 centre = MathKrv_PolygonCentroid(square, 0);
  EXPECT_EQ(centre.x, 0.0f);
  const tPoint2 three[3] = {{0, 0}, {3, 0}, {0, 3}};
  centre = MathKrv_PolygonCentroid(three, 3);
  EXPECT_EQ(centre.x, 1.0f);
  // An L shape: the area-weighted centre differs from the plain mean of its corners.
  const tPoint2 ell[6] = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
  centre = MathKrv_PolygonCentroid(ell, 6);
  // The L is a 4 by 1 bar centred on (2, 0.5) plus a 1 by 3 column centred on (0.5, 2.5), 7 units
  // of area in all.
  EXPECT_NEAR(centre.x, (4 * 2 + 3 * 0.5) / 7.0, 1e-5);
  EXPECT_NEAR(centre.y, (4 * 0.5 + 3 * 2.5) / 7.0, 1e-5);
  const tPoint2 line[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};  // no area: the mean of the points
  centre = MathKrv_PolygonCentroid(line, 4);
  EXPECT_EQ(centre.x, 1.5f);
  EXPECT_EQ(centre.y, 0.0f);
}

}  // namespace
