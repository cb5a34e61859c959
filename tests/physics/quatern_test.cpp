#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "shell/quatern.h"

namespace {

constexpr int32_t kOne = 0x10000;

tFixMatrix3 FixIdentity() { return {{kOne, 0, 0, 0, kOne, 0, 0, 0, kOne}}; }

void ExpectQuat16(const tQuat16& q, int x, int y, int z, int w) {
  EXPECT_EQ(q.x, x);
  EXPECT_EQ(q.y, y);
  EXPECT_EQ(q.z, z);
  EXPECT_EQ(q.w, w);
}

tMatrix3 FloatOf(const tFixMatrix3& f) {
  tMatrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = static_cast<float>(f.m[i]) / 65536.0f;
  return m;
}

TEST(QuaternFixed, IdentityBothWays) {
  const tQuat16 identityQ = {0, 0, 0, 0x4000};
  tFixMatrix3 m;
  Quatern_FixedToMatrix(&identityQ, &m);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], FixIdentity().m[i]) << i;
  tQuat16 q;
  const tFixMatrix3 identity = FixIdentity();
  Quatern_FixedFromMatrix(&identity, &q);
  ExpectQuat16(q, 0, 0, 0, 0x4000);  // the root of 4.0, halved: exactly 1.0
}

TEST(QuaternFixed, HalfTurnAboutZTakesTheDiagonalPath) {
  const tQuat16 half = {0, 0, 0x4000, 0};
  tFixMatrix3 m;
  Quatern_FixedToMatrix(&half, &m);
  const int32_t want[9] = {-kOne, 0, 0, 0, -kOne, 0, 0, 0, kOne};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], want[i]) << i;
  // Trace -1: the largest diagonal element is the third, so z comes from the square root.
  tQuat16 back;
  Quatern_FixedFromMatrix(&m, &back);
  ExpectQuat16(back, 0, 0, 0x4000, 0);
}

TEST(QuaternFixed, ZeroTraceTakesTheDiagonalPathAndTiesKeepTheLowerIndex) {
  // A turn of -120 degrees about (1, 1, 1): trace exactly 0. The trace path would give w = +0.5
  // and x = -0.5; the diagonal path starts from x (all three diagonal elements tie at 0).
  const tFixMatrix3 m = {{0, 0, kOne, kOne, 0, 0, 0, kOne, 0}};
  tQuat16 q;
  Quatern_FixedFromMatrix(&m, &q);
  EXPECT_EQ(q.x, static_cast<int16_t>((MATH_fixsqrt(0x10000) >> 1) >> 2));
  for (int16_t c : {q.x, q.y, q.z}) EXPECT_NEAR(c, 0x2000, 0x2000 * 0.02);
  EXPECT_NEAR(q.w, -0x2000, 0x2000 * 0.02);

  // A half turn about (1, -1, 0): the first two diagonal elements tie; starting from x makes x
  // positive and y negative (starting from y would give the opposite signs).
  const tFixMatrix3 h = {{0, -kOne, 0, -kOne, 0, 0, 0, 0, -kOne}};
  Quatern_FixedFromMatrix(&h, &q);
  EXPECT_GT(q.x, 0x2D00);
  EXPECT_NEAR(q.y, -q.x, q.x * 0.02);
  EXPECT_EQ(q.z, 0);
  EXPECT_EQ(q.w, 0);

  tMatrix3 f = FloatOf(h);
  tQuat fq;
  Quatern_FromMatrix(&f, &fq);
  EXPECT_GT(fq.x, 0.7f);
  EXPECT_FLOAT_EQ(fq.y, -fq.x);
  f = FloatOf(m);
  Quatern_FromMatrix(&f, &fq);
  EXPECT_FLOAT_EQ(fq.w, -0.5f);
}

TEST(QuaternFixed, BlendsAreExactAtTheEndsAndDoNotAlign) {
  const tQuat16 a = {1234, -3000, 77, 15000}, b = {-5, 16000, -1, -2000};
  const tFixVector3 pa = {0x123456, -0x10000, 7}, pb = {-0x654321, 0x7FFF0000, -7};
  tQuat16 q;
  tFixVector3 p;
  Quatern_LerpFixedWithPosition(&a, &b, &pa, &pb, 0, &q, &p);
  ExpectQuat16(q, a.x, a.y, a.z, a.w);
  EXPECT_EQ(p.x, pa.x);
  EXPECT_EQ(p.y, pa.y);
  EXPECT_EQ(p.z, pa.z);
  Quatern_LerpFixedWithPosition(&a, &b, &pa, &pb, kQuatFixedOne, &q, &p);
  ExpectQuat16(q, b.x, b.y, b.z, b.w);
  EXPECT_EQ(p.y, pb.y);
  // Rounded products, halves up: 3 and -3 at one half give 2 + (-1).
  const tQuat16 three = {3, -3, 0, 1}, minusThree = {-3, 3, 0, -1};
  Quatern_LerpFixed(&three, &minusThree, 0x8000, &q);
  ExpectQuat16(q, 1, 1, 0, 1);
  // q and -q meet at about zero.
  const tQuat16 minusA = {static_cast<int16_t>(-a.x), static_cast<int16_t>(-a.y), static_cast<int16_t>(-a.z),
                          static_cast<int16_t>(-a.w)};
  Quatern_LerpFixed(&a, &minusA, 0x8000, &q);
  for (int16_t c : {q.x, q.y, q.z, q.w}) EXPECT_LE(std::abs(c), 1);
}

TEST(QuaternFixed, MatrixBlendGoesThroughQuaternions) {
  const tFixMatrix3 a = FixIdentity();
  const tQuat16 quarterY = {0, 0x2D41, 0, 0x2D41};
  tFixMatrix3 b, out;
  Quatern_FixedToMatrix(&quarterY, &b);
  Quatern_LerpFixedMatrix(&a, &b, 0, &out);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out.m[i], a.m[i], 8) << i;
  // Back through the square root: within its 1.5 % (twice, as the matrix is quadratic).
  Quatern_LerpFixedMatrix(&a, &b, kQuatFixedOne, &out);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out.m[i], b.m[i], kOne * 0.03) << i;
  // Halfway, an unnormalised blend: y = 0.354, w = 0.854, so m02 = -2wy = -0.604 (not the -0.707
  // of a normalised eighth of a turn).
  Quatern_LerpFixedMatrix(&a, &b, 0x8000, &out);
  EXPECT_NEAR(out.m[2] / 65536.0, -0.604, 0.01);
  EXPECT_EQ(out.m[1], 0);
}

TEST(QuaternFixed, AlignLooksPastTheLow14Bits) {
  struct Case {
    tQuat16 a, b;
    bool negated;
  };
  const Case cases[] = {
      {{0, 0, 0, 0x4000}, {0, 0, 0, -0x4000}, true},      // plainly opposite
      {{0, 0, 0, 0x4000}, {0, 0, 0x100, 0x3FFF}, false},  // plainly alike
      {{0x10, 0, 0, 0}, {-0x10, 0, 0, 0}, false},         // 0 against 1024: equal once masked
      {{0x100, 0, 0, 0}, {-0x100, 0, 0, 0}, true},        // 0 against 0x40000
  };
  for (const Case& c : cases) {
    tQuat16 b = c.b;
    Quatern_AlignFixed(&c.a, &b);
    EXPECT_EQ(b.x, c.negated ? -c.b.x : c.b.x);
    EXPECT_EQ(b.w, c.negated ? -c.b.w : c.b.w);
  }
}

TEST(QuaternFixed, RoundTripOfRandomOrientations) {
  std::mt19937 rng(2024);
  std::normal_distribution<float> g;
  for (int i = 0; i < 2000; ++i) {
    Eigen::Quaternionf e(g(rng), g(rng), g(rng), g(rng));
    e.normalize();
    if (e.w() < 0) e.coeffs() = -e.coeffs();
    const tQuat16 q = {static_cast<int16_t>(std::lrint(e.x() * 16384)), static_cast<int16_t>(std::lrint(e.y() * 16384)),
                       static_cast<int16_t>(std::lrint(e.z() * 16384)), static_cast<int16_t>(std::lrint(e.w() * 16384))};
    tFixMatrix3 m;
    Quatern_FixedToMatrix(&q, &m);
    tQuat16 back;
    Quatern_FixedFromMatrix(&m, &back);
    // The square root is piecewise linear: within 1.5 % of the largest component.
    Quatern_AlignFixed(&q, &back);
    EXPECT_NEAR(back.x, q.x, 300);
    EXPECT_NEAR(back.y, q.y, 300);
    EXPECT_NEAR(back.z, q.z, 300);
    EXPECT_NEAR(back.w, q.w, 300);
  }
}

// ---- Float ----

TEST(QuaternFloat, SlerpOfAWithMinusAIsA) {
  const tQuat a = {0.1f, -0.7f, 0.2f, 0.67823300f}, minusA = {-a.x, -a.y, -a.z, -a.w};
  for (float t : {0.0f, 0.3f, 0.5f, 0.77f, 1.0f}) {
    tQuat q;
    Quatern_Slerp(&a, &minusA, t, &q);
    EXPECT_FLOAT_EQ(q.x, a.x) << t;
    EXPECT_FLOAT_EQ(q.y, a.y) << t;
    EXPECT_FLOAT_EQ(q.z, a.z) << t;
    EXPECT_FLOAT_EQ(q.w, a.w) << t;
  }
}

TEST(QuaternFloat, SlerpBlendsLinearlyOnlyWithinTheCosineLimit) {
  // cosine = b.w exactly. In single precision the limit 1 - cosine > 0.0001 falls between
  // 0.9999f (sine weights) and the next float up (linear weights).
  const tQuat a = {0, 0, 0, 1};
  const float t = 0.5f;
  for (float cosine : {0.9999f, std::nextafter(0.9999f, 1.0f)}) {
    const tQuat b = {0, 0, std::sqrt(1.0f - cosine * cosine), cosine};
    tQuat q;
    Quatern_Slerp(&a, &b, t, &q);
    const double angle = std::acos(static_cast<double>(cosine));
    const double sineWeight = std::sin(t * angle) / std::sin(angle);
    if (cosine == 0.9999f) {
      EXPECT_NEAR(q.z, sineWeight * b.z, 2e-7);
      EXPECT_GT(std::fabs(q.z - 0.5f * b.z), 1e-7);  // the two weights differ measurably here
    } else {
      EXPECT_EQ(q.z, 0.5f * b.z);
      EXPECT_EQ(q.w, 0.5f * b.w + 0.5f * a.w);
    }
  }
}

TEST(QuaternFloat, AlignAndLerp) {
  const tQuat a = {0, 0, 0, 1};
  tQuat b = {0.1f, 0, 0, -0.99f};
  Quatern_Align(&a, &b);
  EXPECT_EQ(b.w, 0.99f);
  EXPECT_EQ(b.x, -0.1f);
  tQuat q;
  tVector3 p;
  const tVector3 pa = {1, 2, 3}, pb = {3, 2, 1};
  Quatern_LerpWithPosition(&a, &b, &pa, &pb, 0.25f, &q, &p);
  EXPECT_FLOAT_EQ(q.w, 0.75f + 0.25f * 0.99f);
  EXPECT_FLOAT_EQ(p.x, 1.5f);
  EXPECT_FLOAT_EQ(p.z, 2.5f);
}

TEST(QuaternFloat, OrthonormalizeKeepsARotationAndRepairsADriftedOne) {
  // An exact rotation: m^T m is exactly I, so nothing changes at all.
  tMatrix3 exact = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  const tMatrix3 before = exact;
  Quatern_Orthonormalize(&exact, 10);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(exact.m[r][c], before.m[r][c]);

  tMatrix3 turn;
  MATRIX_fromangles(0.1f, 0.23f, -0.07f, &turn);
  tMatrix3 drifted = turn;
  // Half a percent of stretch and shear, as many thousand small turns leave.
  drifted.m[0][0] *= 1.005f;
  drifted.m[1][2] += 0.004f;
  drifted.m[2][1] -= 0.003f;
  Quatern_Orthonormalize(&drifted, 3);  // raised to 10: nine terms whatever is passed
  tMatrix3 t, product;
  MATRIX_transpose(&drifted, &t);
  MATRIX_mult(&drifted, &t, &product);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 2e-6) << r << c;
      EXPECT_NEAR(drifted.m[r][c], turn.m[r][c], 0.006) << r << c;
    }
}

TEST(QuaternFloat, RowHelpers) {
  const tMatrix3 m = {{{3, 0, 4}, {0, 0, 0}, {0, -2, 0}}};
  tMatrix3 n;
  Quatern_NormalizeRows(&m, &n);
  EXPECT_FLOAT_EQ(n.m[0][0], 0.6f);
  EXPECT_FLOAT_EQ(n.m[0][2], 0.8f);
  EXPECT_EQ(n.m[1][0], 0.0f);  // a zero row stays zero
  EXPECT_EQ(n.m[2][1], -1.0f);
  tMatrix3 q = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(Quatern_TurnRowsQuarter(&q), &q);
  EXPECT_EQ(q.m[1][2], 1.0f);
  EXPECT_EQ(q.m[2][1], -1.0f);
  EXPECT_EQ(q.m[0][0], 1.0f);
}

TEST(QuaternFloat, MatrixSlerpMayWriteOverItsInput) {
  tMatrix3 a, b, expected;
  MATRIX_roty(&a, 0.1f);
  MATRIX_roty(&b, 0.2f);
  MATRIX_roty(&expected, 0.13f);
  EXPECT_EQ(Quatern_SlerpMatrix(&a, &b, 0.3f, &a), &a);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], expected.m[r][c], 1e-6);
  // The aligned form blends the same pair the short way even when one is stored negated.
  MATRIX_roty(&a, 0.1f);
  tMatrix3 out, lerped;
  Quatern_SlerpMatrixAligned(&a, &b, 0.3f, &out);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.m[r][c], expected.m[r][c], 1e-6);
  Quatern_LerpMatrix(&a, &b, 0.0f, &lerped);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(lerped.m[r][c], a.m[r][c], 1e-6);
}

// ---- Eigen as the outside check: its matrices are ours transposed (column vectors). ----

class EigenOracle : public ::testing::Test {
 protected:
  Eigen::Quaternionf Random() {
    Eigen::Quaternionf q(g_(rng_), g_(rng_), g_(rng_), g_(rng_));
    return q.normalized();
  }
  static tQuat Ours(const Eigen::Quaternionf& q) { return {q.x(), q.y(), q.z(), q.w()}; }

  std::mt19937 rng_{77};
  std::normal_distribution<float> g_;
};

TEST_F(EigenOracle, QuaternionToMatrixAndBack) {
  for (int i = 0; i < 5000; ++i) {
    const Eigen::Quaternionf e = Random();
    const tQuat q = Ours(e);
    tMatrix3 m;
    Quatern_ToMatrix(&q, &m);
    const Eigen::Matrix3f r = e.toRotationMatrix();
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) ASSERT_NEAR(m.m[row][col], r(col, row), 2e-6) << i;

    tQuat back;
    Quatern_FromMatrix(&m, &back);
    const Eigen::Quaternionf theirs(r);
    const float sign = back.x * theirs.x() + back.y * theirs.y() + back.z * theirs.z() + back.w * theirs.w() < 0 ? -1.0f : 1.0f;
    ASSERT_NEAR(back.x, sign * theirs.x(), 3e-6) << i;
    ASSERT_NEAR(back.y, sign * theirs.y(), 3e-6) << i;
    ASSERT_NEAR(back.z, sign * theirs.z(), 3e-6) << i;
    ASSERT_NEAR(back.w, sign * theirs.w(), 3e-6) << i;
  }
}

TEST_F(EigenOracle, Slerp) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    const Eigen::Quaternionf a = Random(), b = Random();
    const float t = u(rng_);
    tQuat q;
    const tQuat oa = Ours(a), ob = Ours(b);
    Quatern_Slerp(&oa, &ob, t, &q);
    const Eigen::Quaternionf theirs = a.slerp(t, b);
    ASSERT_NEAR(q.x, theirs.x(), 2e-5) << i;
    ASSERT_NEAR(q.y, theirs.y(), 2e-5) << i;
    ASSERT_NEAR(q.z, theirs.z(), 2e-5) << i;
    ASSERT_NEAR(q.w, theirs.w(), 2e-5) << i;
  }
}

}  // namespace
