// The inverse DCT against the accuracy procedure of IEEE Std 1180-1990: blocks of random samples
// from the standard's generator, turned into rounded coefficients by an exact forward DCT, then
// inverted by the decoder's transform and by a double-precision one. The standard's limits apply
// to our results rounded to whole samples; the decoder keeps the integer part, so the unrounded
// results must stay close enough for that to be within one sample of the exact value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "graphics/video.h"
#include "graphics/videocodes.h"

namespace {

// The random number generator the standard gives, over [-low, high].
class Ieee1180Random {
 public:
  int Next(int low, int high) {
    state_ = state_ * 1103515245u + 12345u;  // the 32-bit arithmetic of the original
    const uint32_t i = state_ & 0x7FFFFFFE;
    const double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF) * (low + high + 1);
    return static_cast<int>(x) - low;
  }

 private:
  uint32_t state_ = 1;
};

double C(int k, int n) { return (k ? 0.5 : std::sqrt(0.125)) * std::cos((2 * n + 1) * k * std::numbers::pi / 16.0); }

// Separable double-precision transforms over blocks indexed [row][column].
void Forward(const double in[64], double out[64]) {
  double t[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += C(u, x) * in[y * 8 + x];
      t[y * 8 + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += C(v, y) * t[y * 8 + u];
      out[v * 8 + u] = s;
    }
}

void Inverse(const double in[64], double out[64]) {
  double t[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += C(u, x) * in[v * 8 + u];
      t[v * 8 + x] = s;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += C(v, y) * t[v * 8 + x];
      out[y * 8 + x] = s;
    }
}

struct Range {
  int low, high, sign;
};

TEST(Ieee1180, TheInverseDctMeetsTheStandardsLimits) {
  constexpr int kBlocks = 10000;
  for (const Range& run : {Range{256, 255, 1}, Range{5, 5, 1}, Range{300, 300, 1}, Range{256, 255, -1}, Range{5, 5, -1},
                           Range{300, 300, -1}}) {
    SCOPED_TRACE(testing::Message() << "-" << run.low << ".." << run.high << " sign " << run.sign);
    Ieee1180Random random;
    double errorSum[64] = {}, squareSum[64] = {};
    int peak = 0;
    double worstRaw = 0;
    for (int b = 0; b < kBlocks; ++b) {
      double samples[64], coefficients[64], exact[64];
      for (double& s : samples) s = run.sign * random.Next(run.low, run.high);
      Forward(samples, coefficients);
      for (double& c : coefficients) c = std::clamp(std::round(c), -2048.0, 2047.0);
      Inverse(coefficients, exact);
      // Ours takes the coefficients in its stored layout (turned about the diagonal), each
      // scaled as its dequantiser would scale it, and gives 16.16 samples.
      int32_t block[64];
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const int p = u * 8 + v;
          block[p] = static_cast<int32_t>(coefficients[v * 8 + u]) * videocodes::AanScale(p);
        }
      VIDEO_idct(block);
      for (int i = 0; i < 64; ++i) {
        const double want = std::clamp(std::round(exact[i]), -256.0, 255.0);
        const double ours = std::clamp(std::floor((block[i] + 32768) / 65536.0), -256.0, 255.0);
        const double e = ours - want;
        errorSum[i] += e;
        squareSum[i] += e * e;
        peak = std::max(peak, static_cast<int>(std::abs(e)));
        worstRaw = std::max(worstRaw, std::abs(block[i] / 65536.0 - exact[i]));
      }
    }
    double totalError = 0, totalSquare = 0, worstMean = 0, worstSquare = 0;
    for (int i = 0; i < 64; ++i) {
      totalError += errorSum[i];
      totalSquare += squareSum[i];
      worstMean = std::max(worstMean, std::abs(errorSum[i]) / kBlocks);
      worstSquare = std::max(worstSquare, squareSum[i] / kBlocks);
    }
    EXPECT_LE(peak, 1);
    EXPECT_LE(worstSquare, 0.06);
    EXPECT_LE(totalSquare / (64.0 * kBlocks), 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::abs(totalError) / (64.0 * kBlocks), 0.0015);
    // Before rounding: within a twentieth of a sample, so the decoder's integer part is within
    // one sample of the exact value.
    EXPECT_LE(worstRaw, 0.05);
  }
}

TEST(Ieee1180, AnEmptyBlockStaysEmpty) {
  int32_t block[64] = {};
  VIDEO_idct(block);
  for (int32_t v : block) EXPECT_EQ(v, 0);
}

}  // namespace
