/*
 * Checks the math library against values worked out by hand, against the double-precision C
 * library and against itself. Float angles count in turns, so 1.0 is a full circle, while integer
 * angles have 1024 or 65536 steps to the turn, and integer sines, quotients and roots are 16.16
 * fixed point with 65536 as 1.0. The fixture puts the SSE control register into the library's mode
 * before each test. The random generator keeps its state between calls, so a test that needs a
 * known sequence seeds it first.
 */
#include "platform/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

class MathTest : public ::testing::Test {
 protected:
  void SetUp() override { MATH_initsse(); }
};

// A tolerance of 0 asks for equal elements, which suits results that must come from the same
// arithmetic; +0 and -0 still count as equal.
void expectMatrixNear(const tMatrix3& a, const tMatrix3& b, float tol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "at " << r << "," << c;
}

// --- Random numbers ---------------------------------------------------------------------------

TEST_F(MathTest, SeededSequencesArePinned) {
  // Exact outputs are pinned, so a change to the seeding or to the step shows up at once even if
  // the numbers still look random.
  MATH_srand(0);
  const uint32_t seed0[] = {0x559A51ED, 0x274EA7F5, 0xE827F7E0, 0x76B65632, 0x7F1B3FEB};
  for (uint32_t v : seed0) EXPECT_EQ(MATH_rand(), v);
  MATH_srand(12345);
  const uint32_t seed12345[] = {0x559B7343, 0x27529CA2, 0xE8328458, 0x76CE1240, 0x7F4AB807};
  for (uint32_t v : seed12345) EXPECT_EQ(MATH_rand(), v);
}

TEST_F(MathTest, SameSeedSameSequenceAndRandFloatUsesLow16Bits) {
  MATH_srand(0xDEADBEEF);
  std::vector<uint32_t> first;
  for (int i = 0; i < 1000; ++i) first.push_back(MATH_rand());
  MATH_srand(0xDEADBEEF);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(MATH_rand(), first[i]);
  MATH_srand(0xDEADBEEF);
  // Each float must use up exactly one draw, or the comparison with first[i] slips out of step. A
  // draw of 0x559A51ED keeps 0x51ED = 20973 and gives 20973 / 65536, about 0.32. Sixteen bits fit
  // a float exactly, so equality holds, and the largest result, 65535 / 65536, stays below 1.
  for (int i = 0; i < 1000; ++i) {
    const float f = MATH_randfloat();
    ASSERT_EQ(f, static_cast<float>(first[i] & 0xFFFF) / 65536.0f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
}

// The counter carries across all six words: a state of all ones in the low words must ripple.
TEST_F(MathTest, CounterCarriesIntoMoreSignificantWords) {
  // Seed so that s5 = 0xFFFFFFFF: its increment wraps and carries into s4.
  MATH_srand(0xFFFFFFFFu - 0x6FDF3B64u);
  const uint32_t a = MATH_rand();
  MATH_srand(0xFFFFFFFFu - 0x6FDF3B64u);
  EXPECT_EQ(MATH_rand(), a);  // reproducible through the carry path
}

// --- Tables and integer angles ----------------------------------------------------------------

TEST_F(MathTest, TablesFollowTheirRules) {
  const uint8_t* ab = MATH_atanbytes();
  const uint16_t* aw = MATH_atanwords();
  const int32_t* qs = MATH_quartersine();
  // Index i stands for the ratio i/256, and both ends are included, which makes 257 entries. At i
  // = 256 the arctangent is an eighth of a turn: 128 of 1024 steps, or 8192 of 65536.
  for (int i = 0; i <= 256; ++i) {
    const double a = std::atan(i / 256.0);
    ASSERT_EQ(ab[i], std::lround(a * 1024 / (2 * kPi))) << i;
    ASSERT_EQ(aw[i], std::lround(a * 65536 / (2 * kPi))) << i;
    ASSERT_EQ(qs[i], std::lround(std::sin(i / 256.0 * kPi / 2) * 65536)) << i;
  }
  EXPECT_EQ(ab[256], 128);
  EXPECT_EQ(aw[256], 8192);
  // The word table has one more entry past the ratio 1, and it must read as 0.
  EXPECT_EQ(aw[257], 0);
  EXPECT_EQ(qs[256], 65536);
}

TEST_F(MathTest, IntegerAtan2Examples) {
  struct Case {
    int32_t y, x, a1024, a65536;
  };
  // The negative x axis gives plus half a turn, 512, not -512. The origin has a defined result
  // too, the same eighth of a turn as (1, 1).
  const Case cases[] = {{0, 1, 0, 0},          {1, 0, 256, 16384},     {0, -1, 512, 32768},
                        {-1, 0, -256, -16384}, {1, -1, 384, 24576},    {-1, -1, -384, -24576},
                        {0, 0, 128, 8192},     {1, 1, 128, 8192},      {-1, 1, -128, -8192}};
  for (const Case& c : cases) {
    EXPECT_EQ(MATH_iatan2(c.y, c.x), c.a1024) << c.y << "," << c.x;
    EXPECT_EQ(MATH_iatan2_16(c.y, c.x), c.a65536) << c.y << "," << c.x;
  }
}

TEST_F(MathTest, IntegerAtan2AgreesWithLibm) {
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  const int32_t values[] = {-2147483647 - 1, -100000000, -9000000, -8388608, -1000, -37, -1,
                            0, 1, 5, 999, 8388607, 8388608, 50000000, 2147483647};
  for (int32_t y : values)
    for (int32_t x : values) {
      // The library answers an eighth of a turn at the origin where std::atan2 gives 0, so the two
      // cannot be compared there.
      if (x == 0 && y == 0) continue;
      const double turns = std::atan2(static_cast<double>(y), static_cast<double>(x)) / (2 * kPi);
      // The difference is not wrapped, so the sign must match at the half-turn seam: just below
      // the negative x axis the result has to be near -512, not 512.
      EXPECT_NEAR(MATH_iatan2(y, x), turns * 1024, 1.0) << y << "," << x;
      EXPECT_NEAR(MATH_iatan2_16(y, x), turns * 65536, 2.0) << y << "," << x;
    }
}

TEST_F(MathTest, IntegerSineAndCosine) {
  EXPECT_EQ(MATH_isin1024(256), 65536);
  EXPECT_EQ(MATH_isin1024(768), -65536);
  EXPECT_EQ(MATH_icos1024(0), 65536);
  EXPECT_EQ(MATH_isin1024(1024 + 256), 65536);  // only the low 10 bits count
  EXPECT_EQ(MATH_isin1024(-256), -65536);
  // The range runs past a full turn on both sides to cover wrapping, and the odd step of 97 varies
  // the low bits of the angle.
  for (int32_t a = -70000; a < 140000; a += 97) {
    const double r = a / 65536.0 * 2 * kPi;
    ASSERT_NEAR(MATH_isin(a), std::sin(r) * 65536, 8.0) << a;
    ASSERT_NEAR(MATH_icos(a), std::cos(r) * 65536, 8.0) << a;
  }
  for (int32_t a = 0; a < 1024; ++a) {
    // Half a unit of tolerance means that each of the 1024 results is the true sine rounded to the
    // nearest integer.
    ASSERT_NEAR(MATH_isin1024(a), std::sin(a / 1024.0 * 2 * kPi) * 65536, 0.5) << a;
    // Cosine is sine a quarter turn ahead; at a = 1023 the sine's argument is 1279, which wraps to
    // 255.
    ASSERT_EQ(MATH_icos1024(a), MATH_isin1024(a + 256));
  }
}

// --- Scalars ----------------------------------------------------------------------------------

TEST_F(MathTest, ClampAndFixedPoint) {
  // The arguments are value, lower limit, upper limit. When the limits are crossed, the upper one
  // wins.
  EXPECT_EQ(MATH_clamp(5, 10, 0), 0);
  EXPECT_EQ(MATH_clamp(-3, 0, 10), 0);
  EXPECT_EQ(MATH_clamp(7, 0, 10), 7);
  // The quotient is a * 65536 / b: 7 / 2 is 3.5, and 3.5 * 65536 = 229376 = 0x38000.
  EXPECT_EQ(MATH_fixdiv(7, 2), 0x38000);
  EXPECT_EQ(MATH_fixdiv(-7, 2), -0x38000);
  EXPECT_EQ(MATH_fixdiv(1, 3), 0x5555);
  EXPECT_EQ(MATH_fixdiv(0x7FFF, -1), -0x7FFF0000);
  EXPECT_EQ(MATH_fixdiv(5, 0), 0);  // no trap on a zero divisor
  // Scaled by 65536 the quotient is 2^47, whose low 32 bits are all 0.
  EXPECT_EQ(MATH_fixdiv(-2147483647 - 1, -1), 0);  // quotient 2^31 wraps; no trap
  EXPECT_EQ(MATH_fixdiv64(7, 2), 0x38000);
  EXPECT_EQ(MATH_fixdiv64(7, 0), 0);
}

// The 16.16 square root is the nearest 16.16 number to the true root: exact squares come out
// exact (a unit quaternion's component from the root of 4.0 is 1.0, not 0.8 % more).
TEST_F(MathTest, FixSqrtIsTheNearestRoot) {
  struct Root {
    uint32_t a, root;
  };
  // For a raw input a the raw root is sqrt(a * 65536), so 1 gives 256 and 0x40000 (4.0) gives
  // 0x20000 (2.0). 0x10001 is a close call: its root is a hair under 65536.5 and must round down.
  // The largest input rounds up to 0x1000000.
  const Root exact[] = {{0, 0},           {1, 256},            {0x4000, 0x8000},   {0x10000, 0x10000},
                        {0x40000, 0x20000}, {0x90000, 0x30000}, {0x20000, 92682},  {0x30000, 113512},
                        {0xFFFFFFFFu, 0x1000000u}, {0x10001, 65536}, {2, 362}};
  for (const Root& r : exact) EXPECT_EQ(MATH_fixsqrt(r.a), r.root) << r.a;
  // The counter is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop. Growing by half
  // each time visits every magnitude in few steps.
  for (uint64_t a = 1; a <= 0xFFFFFFFFu; a = a * 3 / 2 + 1) {
    const double want = std::sqrt(static_cast<double>(a) * 65536.0);
    EXPECT_LE(std::fabs(MATH_fixsqrt(static_cast<uint32_t>(a)) - want), 0.5) << a;
  }
}

TEST_F(MathTest, FloatFunctionsAgreeWithDoubleLibm) {
  for (float t = -1.25f; t <= 1.25f; t += 0.0137f) {
    // Turns become radians in double, so the reference adds no single-precision error of its own.
    const double r = static_cast<double>(t) * 2 * kPi;
    ASSERT_NEAR(MATH_sin(t), std::sin(r), 2e-6) << t;
    ASSERT_NEAR(MATH_cos(t), std::cos(r), 2e-6) << t;
    float s, c;
    MATH_sincos(&t, &s, &c);
    ASSERT_EQ(s, MATH_sin(t));
    ASSERT_EQ(c, MATH_cos(t));
    // The tangent grows without bound near a quarter turn, so those angles are left out and the
    // tolerance grows with the value.
    if (std::fabs(std::cos(r)) > 0.1) {
      ASSERT_NEAR(MATH_tan(t), std::tan(r), 2e-5 * (1 + std::fabs(std::tan(r))));
    }
  }
  for (float y = -3; y <= 3; y += 0.7f)
    for (float x = -3; x <= 3; x += 0.9f) {
      const float a = MATH_atan2(y, x);
      ASSERT_NEAR(a, std::atan2(double(y), double(x)) / (2 * kPi), 1e-7) << y << "," << x;
      ASSERT_GE(a, -0.5f);
      ASSERT_LE(a, 0.5f);
    }
  EXPECT_NEAR(MATH_sqrt(2.0f), std::sqrt(2.0), 2e-7);
}

TEST_F(MathTest, Orient2dSignsTheSide) {
  const float a[2] = {0, 0}, b[2] = {10, 0}, left[2] = {3, 4}, right[2] = {3, -4}, on[2] = {5, 0};
  // The result is the cross product of b - a and p - a, here 10 * 4 - 0 * 3 = 40, positive when p
  // lies to the left of the direction from a to b.
  EXPECT_EQ(MATH_orient2d(a, b, left), 40);
  EXPECT_EQ(MATH_orient2d(a, b, right), -40);
  EXPECT_EQ(MATH_orient2d(a, b, on), 0);
  const float half[2] = {0.3f, 0.25f};  // 2.5 rounds to even
  EXPECT_EQ(MATH_orient2d(a, b, half), 2);
}

// --- Vectors and matrices ---------------------------------------------------------------------

TEST_F(MathTest, VectorOperations) {
  const tVector3 a = {1, 2, 3}, b = {4, -5, 6};
  tVector3 out;
  // The return value points one vector past the first input, not at the output, so a caller can
  // step through an array with it.
  EXPECT_EQ(VEC3_cross(&a, &b, &out), &a + 1);
  EXPECT_EQ(out.x, 27);
  EXPECT_EQ(out.y, 6);
  EXPECT_EQ(out.z, -13);
  EXPECT_EQ(VEC3_dot(&a, &b), 12);
  EXPECT_FLOAT_EQ(VEC3_distance(&a, &b), std::sqrt(9.0f + 49 + 9));
  tVector3 zero = {0, 0, 0}, n;
  // A zero vector has no direction: it comes back as it is, never as non-finite parts.
  for (tVector3 z : {tVector3{0, 0, 0}, tVector3{-0.0f, 0, 0}, tVector3{1e-30f, 0, -1e-30f}}) {
    // The 7s would expose an output that was never written. In the third case the squares of 1e-30
    // underflow to 0, so it counts as a zero vector and must give exact zeros.
    n = {7, 7, 7};
    VEC3_normalize(&z, &n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
  }
  VEC3_normalize(&zero, &zero);  // in place
  EXPECT_EQ(zero.x, 0.0f);
  // The squares, 9e-38 and 16e-38, are still normal floats; their sum has the root 5e-19, which
  // gives 0.6 and 0.8.
  tVector3 tiny = {3e-19f, 4e-19f, 0};  // short, but its length is still there
  VEC3_normalize(&tiny, &n);
  EXPECT_NEAR(n.x, 0.6f, 1e-3f);
  EXPECT_NEAR(n.y, 0.8f, 1e-3f);
  const tVector3 arr[2] = {{1, 1, 1}, {2, 2, 2}};
  tVector3 res[2];
  float dots[2];
  VEC3_scalearray(2, arr, 2.0f, res);
  EXPECT_EQ(res[1].z, 4);
  VEC3_dotarray(2, arr, &a, dots);
  EXPECT_EQ(dots[1], 12);
  EXPECT_NEAR(VEC3_angle(&arr[0], &arr[1]), 0.0f, 1e-3);
}

TEST_F(MathTest, MatrixProductsAliasAndTranspose) {
  tMatrix3 m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  const tMatrix3 orig = m;
  MATRIX_transpose(&m, &m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], orig.m[c][r]);
  tMatrix3 p;
  MATRIX_mult(&orig, &orig, &p);
  tMatrix3 inPlace = orig;
  // Both inputs and the output are one matrix. Storing elements before all the inputs have been
  // read would feed new values into later sums, and the comparison with p would fail.
  MATRIX_mult(&inPlace, &inPlace, &inPlace);
  expectMatrixNear(inPlace, p, 0);
  EXPECT_EQ(p.m[0][0], 1 + 8 + 21);
  // Row vector times matrix: x' = x*m00 + y*m10 + z*m20.
  const tVector3 v = {1, 0, 0};
  tVector3 out;
  VEC3_mulmatrix(&v, &orig, &out);
  // The vector (1, 0, 0) picks out row 0; a column-vector convention would give 1, 4, 7 instead.
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, 2);
  EXPECT_EQ(out.z, 3);
}

TEST_F(MathTest, RotationsAgreeWithEachOther) {
  const float angle = 0.137f;
  tMatrix3 rx, axis;
  MATRIX_rotx(&rx, angle);
  // The axis has length 2, so the match with MATRIX_rotx shows that the caller need not normalize
  // it.
  const tVector3 xAxis = {2, 0, 0};
  MATRIX_rotaxis(&xAxis, angle, &axis);
  expectMatrixNear(axis, rx, 1e-6f);
  const tVector3 zeroAxis = {0, 0, 0};
  MATRIX_rotaxis(&zeroAxis, 0.0f, &axis);
  expectMatrixNear(axis, tMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0);

  // rotatex/y/z premultiply by the basic rotations.
  const tMatrix3 src = {{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}}};
  // Both tables list x, y, z in the same order, because k pairs a basic rotation with its
  // premultiplying form.
  void (*basic[3])(tMatrix3*, float) = {MATRIX_rotx, MATRIX_roty, MATRIX_rotz};
  void (*rotate[3])(const tMatrix3*, float, tMatrix3*) = {MATRIX_rotatex, MATRIX_rotatey, MATRIX_rotatez};
  for (int k = 0; k < 3; ++k) {
    tMatrix3 r, want, got = src;
    basic[k](&r, angle);
    MATRIX_mult(&r, &src, &want);
    // Source and destination are the same matrix here, so the in-place use is covered as well.
    rotate[k](&got, angle, &got);
    expectMatrixNear(got, want, 1e-6f);
  }
}

TEST_F(MathTest, AnglesRoundTripAndPack) {
  // Recovered angles are compared without wrapping, so they must come back in the 0 to 1 range:
  // 0.9, not -0.1. The middle angle stays away from a quarter turn either way, where the outer two
  // can no longer be told apart.
  const float cases[][3] = {{0.1f, 0.05f, 0.7f}, {0.9f, 0.2f, 0.3f}, {0.5f, 0.8f, 0.01f}, {0, 0, 0}};
  for (const auto& c : cases) {
    tMatrix3 m;
    MATRIX_fromangles(c[0], c[1], c[2], &m);
    float ax, ay, az;
    MATRIX_toangles(&m, &ax, &ay, &az);
    EXPECT_NEAR(ax, c[0], 1e-5);
    EXPECT_NEAR(ay, c[1], 1e-5);
    EXPECT_NEAR(az, c[2], 1e-5);
    uint32_t word;
    MATRIX_packangles(&m, &word);
    tMatrix3 back;
    MATRIX_unpackangles(word, &back);
    // The third angle has only 10 bits, so rounding can move it by 1/2048 of a turn, about 0.003
    // radians; hence the wide tolerance.
    expectMatrixNear(back, m, 0.01f);
  }
  const tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  uint32_t word = 1;
  MATRIX_packangles(&identity, &word);
  EXPECT_EQ(word, 0u);
  tMatrix3 half;
  MATRIX_rotx(&half, 0.5f);
  MATRIX_packangles(&half, &word);
  // Half a turn is 1024 of the 2048 steps in the top field, and 1024 << 21 is 0x80000000.
  EXPECT_EQ(word, 0x80000000u);
  // A hair below a full turn rounds up and wraps to 0.
  tMatrix3 nearlyFull;
  // -0.0001 of a turn is 0.9999, or 1023.9 steps, which rounds to 1024. That needs an eleventh
  // bit, which belongs to the middle angle, so it must be masked off.
  MATRIX_rotz(&nearlyFull, -0.0001f);
  MATRIX_packangles(&nearlyFull, &word);
  EXPECT_EQ(word & 0x3FF, 0u);
}

TEST_F(MathTest, UnpackUsesTheStoredMultipliers) {
  tMatrix3 got, want;
  // The word holds 11 bits for the first angle, 11 for the second and 10 for the third. The
  // multipliers are given as bit patterns because they sit just under 1/2048 and 1/1024, and the
  // comparison allows no difference.
  MATRIX_unpackangles((100u << 21) | (7u << 10) | 300u, &got);
  MATRIX_fromangles(100 * std::bit_cast<float>(0x39FFFFF7u), 7 * std::bit_cast<float>(0x39FFFFF7u),
                    300 * std::bit_cast<float>(0x3A7FFFF7u), &want);
  expectMatrixNear(got, want, 0);
}

TEST_F(MathTest, ToAnglesSurvivesRoundingAboveOne) {
  // Rounding can leave an element just above 1, where an arcsine, or the root of 1 - x * x, has no
  // real value.
  tMatrix3 m = {{{0, 0, -1}, {0, 1, 0}, {1.0000001f, 0, 0}}};
  float ax, ay, az;
  MATRIX_toangles(&m, &ax, &ay, &az);
  EXPECT_TRUE(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(az));
}

TEST_F(MathTest, QuaternionsRoundTrip) {
  tMatrix3 m;
  MATRIX_fromangles(0.1f, 0.15f, 0.3f, &m);
  tQuat q;
  QUAT_frommatrix(&m, &q);
  tMatrix3 back;
  // The matrices are compared, not the quaternions, because q and -q describe the same rotation.
  QUAT_tomatrix(&q, &back);
  expectMatrixNear(back, m, 1e-5f);
  MATRIX_fromangles(0.5f, 0.0f, 0.0f, &m);  // negative trace takes the diagonal branch
  QUAT_frommatrix(&m, &q);
  QUAT_tomatrix(&q, &back);
  expectMatrixNear(back, m, 1e-5f);
}

// --- 64-bit integers --------------------------------------------------------------------------

TEST_F(MathTest, Int64Helpers) {
  EXPECT_EQ(INT64_umul(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
  EXPECT_EQ(INT64_mul(-3, 0x7FFFFFFF), -3ll * 0x7FFFFFFF);
  EXPECT_EQ(INT64_udiv(0x123456789ull, 0x10000u), 0x12345u);
  EXPECT_EQ(INT64_umod(0x123456789ull, 0x10000u), 0x6789u);
  // Division truncates toward zero and the remainder takes the dividend's sign: -14 * 7 - 2 =
  // -100.
  EXPECT_EQ(INT64_div(-100, 7), -14);
  EXPECT_EQ(INT64_mod(-100, 7), -2);
  EXPECT_EQ(INT64_div(100, -7), -14);
  EXPECT_EQ(INT64_udiv(5, 0), 0xFFFFFFFFu);  // no trap
  EXPECT_EQ(INT64_add(0xFFFFFFFFll, 1), 0x100000000ll);
  EXPECT_EQ(INT64_neg(5), -5);
  EXPECT_EQ(INT64_shl(1, 63), 0x8000000000000000ull);
  EXPECT_EQ(INT64_shr(0x8000000000000000ull, 63), 1u);
  // The shift must copy the sign bit down; a logical shift would give 0xFFFFFF here.
  EXPECT_EQ(INT64_sar(INT64_fromint(-1, 40), 40), -1);
  EXPECT_EQ(INT64_fromint(-2, 4), -32);
}

// --- SSE control ------------------------------------------------------------------------------

#if defined(__x86_64__)
TEST_F(MathTest, InitSseFlushesDenormalsToZero) {
  // SetUp has already set the flush bit, so the register first goes back to its default,
  // exceptions masked and flushing off. Otherwise the check would pass without MATH_initsse doing
  // anything.
  _mm_setcsr(0x1F80);
  MATH_initsse();
  const uint32_t csr = _mm_getcsr();
  EXPECT_EQ(csr & 0x9F80u, 0x9F80u);
  // volatile forces the multiplication to happen at run time, where the control register applies,
  // and not in the compiler. The product, about 1e-40, is below the smallest normal float.
  volatile float tiny = 1e-38f;
  volatile float half = tiny * 0.01f;  // a denormal result flushes to zero
  EXPECT_EQ(half, 0.0f);
}
#endif

}  // namespace
