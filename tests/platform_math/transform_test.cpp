/*
 * Drives the vertex transform through its public calls and checks results, returned flags and
 * untouched memory. Matrix, translation, index list, strides and side arrays are shared state held
 * by the setters, and TRANSFORM_vertices reads them when it runs. Its flag word picks the stages:
 * 0x1 indexed, 0x2 rotate, 0x4 translate, 0x8 project, 0x10 eye-space output, 0x10000 clip codes,
 * 0x20000 duplication. It returns the flags it really used, so most tests check that value before
 * they trust the output.
 */
#include "platform/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/clip.h"
#include "graphics/set3d.h"

namespace {

// Every test starts from a clean transform state and the scene renderer's view.
class TransformTest : public ::testing::Test {
 protected:
  // The settings outlive a test, so each one is cleared here. A stride of 0 selects the default:
  // packed vectors in, eight floats per vertex out. The view's last argument is the horizontal
  // half angle, an eighth of a turn or 45 degrees.
  void SetUp() override {
    MATH_initsse();
    TRANSFORM_setmatrix(nullptr);
    TRANSFORM_settranslation(nullptr);
    TRANSFORM_setclipcodes(nullptr);
    TRANSFORM_setindices(nullptr);
    TRANSFORM_setcountlist(nullptr);
    TRANSFORM_setcopydest(nullptr);
    TRANSFORM_setclipcopydest(nullptr);
    TRANSFORM_seteyeout(nullptr);
    TRANSFORM_setinstride(0);
    TRANSFORM_setoutstride(0);
    TRANSFORM_setview(0, 0, 640, 480, 0.1f, 600.0f, 0.125f);
  }
  // Tests hand the module pointers to their own locals; clearing them again keeps it from holding
  // addresses that have gone out of scope.
  void TearDown() override { SetUp(); }

  // The fixed seed gives the same points on each call. Depth starts at 1, so no source point has z
  // = 0, and the braces fix the order of the three draws as x, y, z.
  static std::vector<tVector3> points(int n) {
    std::vector<tVector3> p;
    MATH_srand(7);
    for (int i = 0; i < n; ++i)
      p.push_back({MATH_randfloat() * 200 - 100, MATH_randfloat() * 200 - 100, MATH_randfloat() * 300 + 1});
    return p;
  }
};

TEST_F(TransformTest, FlagsAreAdjustedToTheInputsThatAreSet) {
  tMatrix3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  tVector3 t = {0, 0, 0};
  uint8_t codes[4];
  uint32_t idx[1] = {0};
  int32_t counts[1] = {1};
  float copy[16];
  uint8_t codeCopy[4];
  tVector3 src[1] = {{1, 2, 3}};
  float dst[8];
  struct Case {
    const char* what;
    bool matrix, translation, clip, indices, countsAndCopy, clipCopy;
    uint32_t flags, want;
  };
  // A stage whose input is missing is dropped and the others still run: without a matrix, 0xE
  // loses 0x2 and becomes 0xC. Duplication needs counts and a copy array, and a code copy array
  // too when clip codes are on. It also gives way to indexing, so 0x20009 becomes 0x9.
  const Case cases[] = {
      {"no matrix drops rotate", false, true, false, false, false, false, 0xE, 0xC},
      {"no translation drops it", true, false, false, false, false, false, 0xE, 0xA},
      {"clip codes without indices", false, false, true, false, false, false, 0x10001, 0x10000},
      {"no clip array drops the pass", false, false, false, false, false, false, 0x10008, 0x8},
      {"duplication needs counts", false, false, false, false, false, false, 0x20008, 0x8},
      {"duplication with counts", false, false, false, false, true, false, 0x20008, 0x20008},
      {"duplicated codes need a copy array", false, false, true, false, true, false, 0x30008, 0x10008},
      {"duplication is never indexed", false, false, false, true, true, false, 0x20009, 0x9},
      {"all of it", true, true, true, false, true, true, 0x3000E, 0x3000E},
      {"force bit is kept", true, false, false, false, false, false, 0x1000000A, 0x1000000A},
      {"eye out without an array", false, false, false, false, false, false, 0x18, 0x8},
  };
  for (const Case& c : cases) {
    // Each row sets every pointer, null included, so nothing carries over from the row before.
    TRANSFORM_setmatrix(c.matrix ? &m : nullptr);
    TRANSFORM_settranslation(c.translation ? &t : nullptr);
    TRANSFORM_setclipcodes(c.clip ? codes : nullptr);
    TRANSFORM_setindices(c.indices ? idx : nullptr);
    TRANSFORM_setcountlist(c.countsAndCopy ? counts : nullptr);
    TRANSFORM_setcopydest(c.countsAndCopy ? copy : nullptr);
    TRANSFORM_setclipcopydest(c.clipCopy ? codeCopy : nullptr);
    EXPECT_EQ(TRANSFORM_vertices(c.flags, 1, src, dst), c.want) << c.what;
  }
}

TEST_F(TransformTest, NothingIsDoneWithoutWork) {
  tVector3 src[1] = {{1, 2, 3}};
  // The 42s show that an empty or null call leaves the destination alone as well as returning 0.
  float dst[8] = {42, 42, 42, 42};
  EXPECT_EQ(TRANSFORM_vertices(0x8, 0, src, dst), 0u);
  EXPECT_EQ(TRANSFORM_vertices(0x8, 1, nullptr, dst), 0u);
  EXPECT_EQ(TRANSFORM_vertices(0x8, 1, src, nullptr), 0u);
  EXPECT_EQ(dst[0], 42);
}

TEST_F(TransformTest, ProjectionFormulaAndZeroDepth) {
  const tVector3 src[2] = {{10, 20, 50}, {1, 1, 0}};
  float dst[16];
  ASSERT_EQ(TRANSFORM_vertices(0x8, 2, src, dst), 0x8u);
  // Rebuild the view constants from the view set in SetUp.
  const float ha = 0.125f;
  // The vertical half angle follows from the horizontal one so that pixels stay square: its
  // tangent is 480/640 of the other.
  const float va = MATH_atan2(480 * MATH_sin(ha), 640 * MATH_cos(ha));
  // Each scale is half of the size less one, divided by the tangent of the half angle.
  const float sx = 639 * MATH_cos(ha) / (2 * MATH_sin(ha)), sy = 479 * MATH_cos(va) / (2 * MATH_sin(va));
  const float w = 1.0f / 50;
  // With sx close to 319.5, x is about 319.5 + 10 * 319.5 / 50 = 383.4. Screen y grows downward,
  // hence the minus in the next check. Exact equality means that the order of the float operations
  // matters too.
  EXPECT_EQ(dst[0], 319.5f + 10 * sx * w);
  EXPECT_EQ(dst[1], 239.5f - 20 * sy * w);
  // Depth maps the near plane to 0 and the far plane to 1.
  EXPECT_EQ(dst[2], (50 - 0.1f) * (1.0f / (600 - 0.1f)));
  EXPECT_EQ(dst[3], w);
  EXPECT_EQ(dst[8 + 3], 10000.0f);  // plain routine guards z = 0

  tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  TRANSFORM_setmatrix(&identity);
  for (uint32_t force : {0u, kTransformForcePortable}) {
    ASSERT_EQ(TRANSFORM_vertices(0xA | force, 2, src, dst), 0xA | force);
    EXPECT_FALSE(std::isfinite(dst[8 + 3]));  // the matrix forms divide without a guard
  }
}

TEST_F(TransformTest, IdentityMatrixAndZeroTranslationMatchPlainProjection) {
  // All depths are at least 1, which matters because the plain and matrix routines differ at z =
  // 0. Multiplying by 1 and adding zeros is exact, so the results must be equal, not just close.
  const auto src = points(64);
  std::vector<float> plain(64 * 8), full(64 * 8);
  TRANSFORM_vertices(0x8, 64, src.data(), plain.data());
  tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  tVector3 zero = {0, 0, 0};
  TRANSFORM_setmatrix(&identity);
  TRANSFORM_settranslation(&zero);
  ASSERT_EQ(TRANSFORM_vertices(0xE, 64, src.data(), full.data()), 0xEu);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(full[i * 8 + k], plain[i * 8 + k]) << i << "," << k;
}

// The SSE and portable forms must agree to the bit, and with a double-precision reference
// within single-precision rounding.
TEST_F(TransformTest, ProcessorFormsAgreeBitForBit) {
  const auto src = points(257);
  tMatrix3 m;
  MATRIX_fromangles(0.1f, 0.27f, 0.61f, &m);
  tVector3 t = {3.5f, -7.25f, 40.0f};
  TRANSFORM_setmatrix(&m);
  TRANSFORM_settranslation(&t);
  // The list runs 256, 253, down to 1, so order and gaps both differ from a plain walk. It stays
  // set for the flags without 0x1 too, which must ignore it.
  std::vector<uint32_t> idx;
  for (uint32_t i = 0; i < 257; i += 3) idx.push_back(256 - i);
  TRANSFORM_setindices(idx.data());
  for (uint32_t flags : {0x2u, 0x3u, 0x6u, 0x7u, 0xAu, 0xBu, 0xEu, 0xFu}) {
    const int32_t n = (flags & 1) ? static_cast<int32_t>(idx.size()) : 257;
    // Both buffers start at -1, so the byte comparison also covers slots and floats that neither
    // form should write.
    std::vector<float> fast(257 * 8, -1.0f), portable(257 * 8, -1.0f);
    ASSERT_EQ(TRANSFORM_vertices(flags, n, src.data(), fast.data()), flags);
    ASSERT_EQ(TRANSFORM_vertices(flags | kTransformForcePortable, n, src.data(), portable.data()),
              flags | kTransformForcePortable);
    ASSERT_EQ(std::memcmp(fast.data(), portable.data(), fast.size() * 4), 0) << std::hex << flags;
    for (int i = 0; i < 257; ++i) {
      const float* o = &portable[i * 8];
      if (o[0] == -1.0f && o[1] == -1.0f) continue;  // not selected by the index list
      // The reference uses the row-vector convention, so x takes column 0 of the matrix, and the
      // translation is added last.
      const double x = double(src[i].x) * m.m[0][0] + double(src[i].y) * m.m[1][0] + double(src[i].z) * m.m[2][0] +
                       ((flags & 4) ? t.x : 0);
      const double z = double(src[i].x) * m.m[0][2] + double(src[i].y) * m.m[1][2] + double(src[i].z) * m.m[2][2] +
                       ((flags & 4) ? t.z : 0);
      if (!(flags & 8)) {
        EXPECT_NEAR(o[0], x, 1e-4 * (1 + std::fabs(x)));
        EXPECT_EQ(o[3], -1.0f) << "only three floats are written";
      } else {
        // The tolerance is relative, because 1/z can take very different sizes after the rotation.
        EXPECT_NEAR(o[3], 1.0 / z, 1e-5 * std::fabs(1.0 / z));
      }
    }
  }
}

TEST_F(TransformTest, IndexedFormsAndEyeSpaceOutput) {
  const tVector3 src[4] = {{1, 1, 10}, {2, 2, 20}, {3, 3, 30}, {4, 4, 40}};
  const uint32_t idx[2] = {3, 1};
  tVector3 t = {1, 0, 0};
  tVector3 eye[4] = {};
  float dst[32];
  std::fill(std::begin(dst), std::end(dst), -1.0f);
  TRANSFORM_settranslation(&t);
  TRANSFORM_setindices(idx);
  TRANSFORM_seteyeout(eye);
  // An indexed vertex is written to the slot of its own number, not packed by list position, so
  // slots 3 and 1 are filled and the others keep their old contents.
  ASSERT_EQ(TRANSFORM_vertices(0x1D, 2, src, dst), 0x1Du);
  EXPECT_EQ(dst[0], -1.0f);      // vertex 0 untouched
  EXPECT_EQ(dst[3 * 8 + 3], 1.0f / 40);
  // Eye space is taken after the translation and before the projection: 4 + 1 = 5.
  EXPECT_EQ(eye[3].x, 5.0f);     // eye-space point at the vertex's own index
  EXPECT_EQ(eye[1].x, 3.0f);
  EXPECT_EQ(eye[0].x, 0.0f);
}

TEST_F(TransformTest, ClipCodeAndDuplicationPasses) {
  TRANSFORM_setview(0, 0, 640, 480, 1.0f, 100.0f, 0.125f);
  // At 45 degrees the view reaches 10 to each side at depth 10, so x = -1000 is far outside on the
  // left, while 0.5 is in front of the near plane at 1.
  const tVector3 src[3] = {{0, 0, 10}, {-1000, 0, 10}, {0, 0, 0.5f}};  // inside, left, too near
  float dst[24];
  uint8_t codes[3] = {0xFF, 0xFF, 0xFF};
  TRANSFORM_setclipcodes(codes);
  ASSERT_EQ(TRANSFORM_vertices(0x10008, 3, src, dst), 0x10008u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], kClipLeft);
  EXPECT_EQ(codes[2] & kClipNear, kClipNear);

  // Vertex 0 is copied twice, vertex 1 not at all and vertex 2 once. The copies are packed, so the
  // three records come from output slots 0, 0 and 2.
  const int32_t counts[3] = {2, 0, 1};
  float copies[3 * 8] = {};
  uint8_t codeCopies[4] = {9, 9, 9, 9};
  TRANSFORM_setcountlist(counts);
  TRANSFORM_setcopydest(copies);
  TRANSFORM_setclipcopydest(codeCopies);
  ASSERT_EQ(TRANSFORM_vertices(0x30008, 3, src, dst), 0x30008u);
  EXPECT_EQ(std::memcmp(&copies[0], &dst[0], 16), 0);
  EXPECT_EQ(std::memcmp(&copies[8], &dst[0], 16), 0);
  EXPECT_EQ(std::memcmp(&copies[16], &dst[16], 16), 0);
  EXPECT_EQ(codeCopies[0], 0);
  EXPECT_EQ(codeCopies[1], 0);
  EXPECT_EQ(codeCopies[2], codes[2]);
  // The counts add up to 3, so the fourth code must stay as it was.
  EXPECT_EQ(codeCopies[3], 9);
}

TEST_F(TransformTest, HelpersRestoreWhatTheyBorrow) {
  tMatrix3 mine = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, turn;
  // A quarter turn about z takes (1, 0, 0) to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0).
  MATRIX_rotz(&turn, 0.25f);
  TRANSFORM_setmatrix(&mine);
  TRANSFORM_setoutstride(40);
  // A renderer's wide input stride is not applied to the helpers' plain vectors.
  TRANSFORM_setinstride(32);
  const tVector3 src[2] = {{1, 0, 0}, {0, 1, 0}};
  tVector3 out[2];
  TRANSFORM_rotate(2, src, &turn, out);
  EXPECT_NEAR(out[0].y, 1.0f, 1e-6);
  EXPECT_NEAR(out[1].x, -1.0f, 1e-6);
  // The setters return the previous value, so setting the same value again shows whether the
  // helper put it back.
  EXPECT_EQ(TRANSFORM_setmatrix(&mine), &mine);
  EXPECT_EQ(TRANSFORM_setoutstride(40), 40);

  tVector3 t = {5, 5, 5};
  float wide[2][5];
  // The last argument is the output stride in bytes, 20 for five floats. The second point becomes
  // (-1, 0, 0) and then x = -1 + 5 = 4.
  TRANSFORM_rotatetranslate(2, src, &turn, &t, wide, 20);
  EXPECT_NEAR(wide[1][0], 4.0f, 1e-6);
  EXPECT_EQ(TRANSFORM_settranslation(nullptr), nullptr);
  EXPECT_EQ(TRANSFORM_setinstride(12), 32);

  float x, y, z, w;
  uint8_t code = 0xFF;
  const tVector3 p = {0, 0, 50};
  TRANSFORM_projectpoint(&p, &x, &y, &z, &w, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(w, 1.0f / 50);
  tVector3 back;
  // A screen position alone has no depth, so the result is the point on its view ray at z = 1.
  TRANSFORM_unproject(x, y, &back);
  EXPECT_NEAR(back.x, 0.0f, 1e-6);
  EXPECT_EQ(back.z, 1.0f);
}

TEST_F(TransformTest, ProjectionLimitsTheHalfAngles) {
  // Half a turn is no usable half angle, as the tangent is unbounded at a quarter turn, so both
  // angles are held to just under that, about 89 degrees.
  TRANSFORM_setprojection(0, 0, 640, 480, 1.0f, 100.0f, 0.5f, 0.5f);
  // A point on the view's edge at the clamped angle lands on the outermost column.
  const float ha = 0.24722223f;
  const tVector3 edge = {MATH_tan(ha) * 10, 0, 10};
  float x, y, z, w;
  // The clip code pointer is optional, and null skips that output.
  TRANSFORM_projectpoint(&edge, &x, &y, &z, &w, nullptr);
  EXPECT_NEAR(x, 639.0f, 1e-2);
  // Zero width and height become 1.
  TRANSFORM_setprojection(0, 0, 0, 0, 1.0f, 100.0f, 0.1f, 0.1f);
  const tVector3 centre = {5, 5, 10};
  TRANSFORM_projectpoint(&centre, &x, &y, &z, &w, nullptr);
  EXPECT_EQ(x, -0.5f);
  EXPECT_EQ(y, -0.5f);
}

}  // namespace
