// Movie frames: the code tables, intra and predicted macroblocks from hand-made bit streams,
// colours, modes and clipping of the display, the overlay packing, frames made by the encoder
// back to their pictures, and damaged frames through the fuzz harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "graphics/video.h"
#include "graphics/videocodes.h"
#include "graphics/window2d.h"
#include "video_fuzz.h"
#include "videoenc.h"

namespace {

using videoenc::BitWriter;
using videoenc::Bytes;
using videoenc::Picture;
namespace vc = videocodes;

Bytes Stream(const std::function<void(BitWriter&)>& write) {
  BitWriter w;
  write(w);
  return w.Finish();
}

void PutDcOnly(BitWriter& w, int dc) {
  w.Put(static_cast<uint32_t>(dc) & 0xFF, 8);
  w.Put(vc::kEndOfBlock, vc::kEndOfBlockLength);
}

uint8_t LumaAt(const Bytes& f, int width, int x, int y) {
  return f[static_cast<size_t>(y) * width * 2 + (x / 2) * 4 + ((x & 1) ? 2 : 3)];
}
uint8_t ChromaAt(const Bytes& f, int width, int x, int y, bool cb) {
  return f[static_cast<size_t>(y) * width * 2 + (x / 2) * 4 + (cb ? 1 : 0)];
}

// Orthonormal DCT basis, for expectations worked out in double precision.
double Basis(int k, int n) {
  return (k ? 0.5 : std::sqrt(0.125)) * std::cos((2 * n + 1) * k * std::numbers::pi / 16.0);
}

// ---- code tables

TEST(VideoCodes, TheAcCodeIsPrefixFreeAndLeavesOnlyTwelveZerosUnused) {
  std::vector<std::pair<uint32_t, int>> codes;
  for (const vc::AcCode& c : vc::kAcCodes) codes.emplace_back(c.bits, c.length);
  codes.emplace_back(vc::kEndOfBlock, vc::kEndOfBlockLength);
  codes.emplace_back(vc::kEscape, vc::kEscapeLength);
  double kraft = 0;
  for (auto [bits, length] : codes) {
    kraft += std::ldexp(1.0, -length);
    for (auto [other, otherLength] : codes) {
      if (otherLength > length || (otherLength == length && other != bits)) {
        EXPECT_NE(other >> (otherLength - length), bits) << std::hex << bits << "/" << length;
      }
    }
  }
  // As in MPEG-1, every code but those starting with twelve zeros is used.
  EXPECT_DOUBLE_EQ(kraft, 1.0 - std::ldexp(1.0, -12));
  // Each (run, level) once.
  for (size_t i = 0; i < std::size(vc::kAcCodes); ++i)
    for (size_t j = i + 1; j < std::size(vc::kAcCodes); ++j)
      EXPECT_FALSE(vc::kAcCodes[i].run == vc::kAcCodes[j].run && vc::kAcCodes[i].level == vc::kAcCodes[j].level);
}

TEST(VideoCodes, ScalesAndDequantisers) {
  EXPECT_EQ(vc::AanScale(0), 8192);
  EXPECT_EQ(vc::AanScale(1), 5906);  // 8192 / (sqrt(2) cos(pi / 16))
  EXPECT_EQ(vc::AanScale(9), 4258);
  // q 1 at stored position 1: 1 x 16 x 4096 x 5906 / 65536.
  EXPECT_EQ(vc::Dequantiser(1, 1), 5906);
  EXPECT_EQ(vc::Dequantiser(0x01000002, 1), 2 * 5906);  // only the low 24 bits count
  EXPECT_EQ(vc::Dequantiser(0, 5), 0);
}

// ---- intra blocks

// A 16 x 16 intra frame from a hand-made stream.
Bytes DecodeIntra(const Bytes& coded, uint32_t quantiser = 1) {
  return videoenc::Decode(coded, false, quantiser, nullptr, 16, 16);
}

TEST(VideoDecode, AnIntraBlockEndedAtOnceIsFlatAtHalfItsDc) {
  // The DC is halved rounding down, then clamped.
  for (int dc : {-128, -127, -3, -1, 0, 1, 3, 100, 126, 127}) {
    const Bytes f = DecodeIntra(Stream([&](BitWriter& w) {
      for (int k = 0; k < 6; ++k) PutDcOnly(w, dc);
    }));
    const int want = std::clamp(static_cast<int>(std::floor(dc / 2.0)), -64, 63) + 64;
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], want) << "dc " << dc << " byte " << i;
  }
  // Each block lands in its place: luma quadrants, then Cb and Cr.
  const Bytes f = DecodeIntra(Stream([](BitWriter& w) {
    for (int k = 0; k < 6; ++k) PutDcOnly(w, 20 * (k + 1));
  }));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int block = (y / 8) * 2 + x / 8;
      EXPECT_EQ(LumaAt(f, 16, x, y), 10 * (block + 1) + 64) << x << "," << y;
      EXPECT_EQ(ChromaAt(f, 16, x, y, true), 50 + 64);
      EXPECT_EQ(ChromaAt(f, 16, x, y, false), 60 + 64);
    }
}

TEST(VideoDecode, TheEscapeLandsItsRunOfPositionsOn) {
  constexpr uint32_t kQ = 8;
  const Bytes f = DecodeIntra(Stream([](BitWriter& w) {
                                w.Put(0, 8);
                                w.Put(vc::kEscape, vc::kEscapeLength);
                                w.Put(0x3FF, 10);  // level -1
                                w.Put(5, 6);       // run 5
                                w.Put(vc::kEndOfBlock, vc::kEndOfBlockLength);
                                for (int k = 1; k < 6; ++k) PutDcOnly(w, 2 * k);
                              }),
                              kQ);
  // Coefficient 6: stored position 24, horizontal frequency 3.
  ASSERT_EQ(vc::kScan[6], 24);
  const double f03 = -vc::Dequantiser(kQ, 24) * vc::AanFactor(3) / 8192.0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const double exact = 64 + Basis(0, y) * Basis(3, x) * f03;
      EXPECT_NEAR(LumaAt(f, 16, x, y), exact, 1.0) << x << "," << y;
      EXPECT_EQ(LumaAt(f, 16, x, y), LumaAt(f, 16, x, 0));  // nothing varies down the block
    }
  // The blocks after it read from the right place.
  EXPECT_EQ(LumaAt(f, 16, 8, 0), 64 + 1);
  EXPECT_EQ(ChromaAt(f, 16, 0, 0, false), 64 + 5);
}

TEST(VideoDecode, SparseBlocksDecodeAsTheFullTransformSaysTheyShould) {
  // The decoder skips the parts of a block that hold nothing; it must give what the full
  // transform gives.
  constexpr uint32_t kQ = 3;
  std::mt19937 rng(11);
  for (int trial = 0; trial < 500; ++trial) {
    // Coefficients within the first `reach` numbers, so that many blocks use few rows or columns.
    const int reach = 1 + static_cast<int>(rng() % 63), count = 1 + static_cast<int>(rng() % 6);
    const int dc = static_cast<int>(rng() % 256) - 128;
    std::vector<std::pair<int, int>> coefficients;  // number, level
    for (int n = 1 + static_cast<int>(rng() % reach); n <= reach && static_cast<int>(coefficients.size()) < count;
         n += 1 + static_cast<int>(rng() % 4))
      coefficients.emplace_back(n, static_cast<int>(rng() % 41) - 20);
    const Bytes f = DecodeIntra(Stream([&](BitWriter& w) {
                                  w.Put(static_cast<uint32_t>(dc) & 0xFF, 8);
                                  int last = 0;
                                  for (auto [n, level] : coefficients) {
                                    w.Put(vc::kEscape, vc::kEscapeLength);
                                    w.Put(static_cast<uint32_t>(level) & 0x3FF, 10);
                                    w.Put(static_cast<uint32_t>(n - last - 1), 6);
                                    last = n;
                                  }
                                  w.Put(vc::kEndOfBlock, vc::kEndOfBlockLength);
                                  for (int k = 1; k < 6; ++k) PutDcOnly(w, 0);
                                }),
                                kQ);
    int32_t block[64] = {};
    bool any = false;
    for (auto [n, level] : coefficients) {
      block[vc::kScan[n]] = level * static_cast<int32_t>(vc::Dequantiser(kQ, vc::kScan[n]));
      any = true;
    }
    block[0] = dc * vc::kDcFactor;
    if (any) VIDEO_idct(block);
    else std::fill(block, block + 64, dc * vc::kDcFactor);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(LumaAt(f, 16, x, y), vc::SampleOf(block[y * 8 + x])) << "trial " << trial << " at " << x << "," << y;
  }
}

TEST(VideoDecode, ARunPastTheLastCoefficientEndsTheBlock) {
  const Bytes f = DecodeIntra(Stream([](BitWriter& w) {
    w.Put(10, 8);
    w.Put(vc::kEscape, vc::kEscapeLength);
    w.Put(5, 10);
    w.Put(63, 6);  // run 63 from coefficient 1
    for (int k = 1; k < 6; ++k) PutDcOnly(w, 20);
  }));
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(LumaAt(f, 16, x, 0), x < 8 ? 5 + 64 : 10 + 64);
  }
}

// ---- predicted blocks

// A frame of random samples, row pairs sharing their chroma.
Bytes RandomFrame(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p = videoenc::BlankPicture(width, height);
  for (auto* plane : {&p.y, &p.cb, &p.cr})
    for (uint8_t& s : *plane) s = static_cast<uint8_t>(rng() % 128);
  return videoenc::ToFrame(p);
}

TEST(VideoDecode, PredictedMacroblocksCopyAtTheirVectorKeptInsideTheFrame) {
  constexpr int kW = 48, kH = 48;
  const Bytes previous = RandomFrame(kW, kH, 5);
  struct Case {
    int mx, my, vx, vy, delta;
    int wantX, wantY;  // the vector after keeping it inside
  };
  const Case cases[] = {
      {16, 16, 0, 0, 0, 0, 0},       {16, 16, 3, -2, 5, 3, -2},   {16, 16, -16, 16, -16, -16, 16},
      {0, 0, -5, -7, 0, 0, 0},       {32, 32, 8, 16, 2, 0, 0},    {32, 0, 7, -1, 0, 0, 0},
      {0, 16, -3, 5, 16, 0, 5},      {16, 32, 1, -16, -1, 1, -16}, {32, 16, -16, -3, 3, -16, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mx << "," << c.my << " vector " << c.vx << "," << c.vy);
    // Every other macroblock copies itself; the one under test follows the case.
    const Bytes coded = Stream([&](BitWriter& w) {
      for (int my = 0; my < kH; my += 16)
        for (int mx = 0; mx < kW; mx += 16) {
          const bool tested = mx == c.mx && my == c.my;
          w.Put(1, 1);
          w.PutSmall(tested ? c.vx : 0);
          w.PutSmall(tested ? c.vy : 0);
          for (int k = 0; k < 6; ++k) w.PutSmall(tested ? c.delta : 0);
        }
    });
    const Bytes f = videoenc::Decode(coded, true, 1, previous.data(), kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool in = x >= c.mx && x < c.mx + 16 && y >= c.my && y < c.my + 16;
        const int sx = in ? x + c.wantX : x, sy = in ? y + c.wantY : y, d = in ? c.delta : 0;
        ASSERT_EQ(LumaAt(f, kW, x, y), std::clamp(LumaAt(previous, kW, sx, sy) + d, 0, 127)) << x << "," << y;
        // Chroma comes from the even row of the pair, one sample per word.
        const int cx = in ? c.mx + ((x - c.mx) & ~1) + c.wantX : x, cy = in ? c.my + ((y - c.my) & ~1) + c.wantY : y & ~1;
        for (bool cb : {true, false})
          ASSERT_EQ(ChromaAt(f, kW, x, y, cb), std::clamp(ChromaAt(previous, kW, cx, cy, cb) + d, 0, 127))
              << x << "," << y;
      }
  }
}

TEST(VideoDecode, APredictedMaskMixesCopiedAndCodedBlocks) {
  const Bytes previous = RandomFrame(16, 16, 9);
  const Bytes coded = Stream([](BitWriter& w) {
    w.Put(1, 2);           // some blocks predicted
    w.Put(0b010001, 6);    // top-left luma and Cb
    w.PutSmall(2);
    w.PutSmall(1);
    w.PutSmall(1);         // top-left's delta
    PutDcOnly(w, 20);      // top-right
    PutDcOnly(w, 22);      // bottom-left
    PutDcOnly(w, 24);      // bottom-right
    w.PutSmall(-1);        // Cb's delta
    PutDcOnly(w, 26);      // Cr
  });
  const Bytes f = videoenc::Decode(coded, true, 1, previous.data(), 16, 16);
  // The vector is kept inside the 16 x 16 frame: (0, 0).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(LumaAt(f, 16, x, y), std::min(LumaAt(previous, 16, x, y) + 1, 127));
  EXPECT_EQ(LumaAt(f, 16, 8, 0), 10 + 64);
  EXPECT_EQ(LumaAt(f, 16, 0, 8), 11 + 64);
  EXPECT_EQ(LumaAt(f, 16, 15, 15), 12 + 64);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(ChromaAt(f, 16, x, y, true), std::max(ChromaAt(previous, 16, x, y & ~1, true) - 1, 0));
      EXPECT_EQ(ChromaAt(f, 16, x, y, false), 13 + 64);
    }
}

// ---- display

// The display's colour of a sample, worked out from its formulas.
struct Rgb {
  int r, g, b;
};
Rgb ColourOf(int y, int cb, int cr) {
  const double xb = cb - 63.5, xr = cr - 63.5;
  auto c = [](long v) { return static_cast<int>(std::clamp<long>(v, 0, 255)); };
  return Rgb{c(2 * (y + std::lround(1.402 * xr)) + 1),
             c(2 * (y + std::lround(-0.3441 * xb) + std::lround(-0.7141 * xr)) + 11),
             c(2 * (y + std::lround(1.772 * xb)) + 1)};
}
uint32_t Pixel(int bits, Rgb c, bool right) {
  auto five = [right](int v) { return static_cast<uint32_t>(right ? v >> 3 : std::min(31, (v + 4) >> 3)); };
  auto six = [right](int v) { return static_cast<uint32_t>(right ? v >> 2 : std::min(63, (v + 2) >> 2)); };
  switch (bits) {
    case 15: return five(c.r) << 10 | five(c.g) << 5 | five(c.b);
    case 16: return five(c.r) << 11 | six(c.g) << 5 | five(c.b);
    default: return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
  }
}

// A memory window of `bits`, current, every pixel `fill`.
struct Window {
  Window(int width, int height, int bits, uint32_t fill = 0x1234) : bits(bits) {
    w = WINDOW_create(width, height, bits, 0);
    WINDOW_set(w);
    WINDOW_clear(fill);
  }
  ~Window() {
    WINDOW_unset();
    WINDOW_destroy(w);
  }
  uint32_t At(int x, int y) const { return WINDOW_readpixel(x, y); }
  tWindow* w;
  int bits;
};

Bytes FrameOf(int width, int height, const std::function<uint32_t(int x, int y)>& luma, int cb = 64, int cr = 64) {
  Bytes f(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      uint8_t* w = &f[(static_cast<size_t>(y) * width + x) * 2];
      w[0] = static_cast<uint8_t>(cr);
      w[1] = static_cast<uint8_t>(cb);
      w[2] = static_cast<uint8_t>(luma(x + 1, y));
      w[3] = static_cast<uint8_t>(luma(x, y));
    }
  return f;
}

TEST(VideoShow, WhiteBlackAndTheColourFormulasAtEachDepth) {
  // Luma 127 with neutral chroma is white; luma 0 is R 3, G 11, B 3.
  const Bytes f = FrameOf(4, 1, [](int x, int) { return x < 2 ? 127u : 0u; });
  struct Case {
    int bits;
    uint32_t white, blackLeft, blackRight;
  };
  for (const Case& c : {Case{32, 0xFFFFFF, 0x030B03, 0x030B03}, Case{16, 0xFFFF, 0x0060, 0x0040},
                        Case{15, 0x7FFF, 0x0020, 0x0020}}) {
    Window win(4, 1, c.bits);
    ASSERT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 4, 1, 0), 0);
    EXPECT_EQ(win.At(0, 0), c.white) << c.bits;
    EXPECT_EQ(win.At(1, 0), c.white) << c.bits;
    EXPECT_EQ(win.At(2, 0), c.blackLeft) << c.bits;
    EXPECT_EQ(win.At(3, 0), c.blackRight) << c.bits;
  }
  // Every luma with a spread of chroma, and every chroma pair with a spread of luma; left pixels
  // rounded and right ones cut.
  for (int bits : {32, 16, 15}) {
    Window win(128, 1, bits);
    for (int cb : {0, 17, 64, 100, 127})
      for (int cr : {0, 40, 64, 90, 127}) {
        const Bytes g = FrameOf(128, 1, [](int x, int) { return static_cast<uint32_t>(x); }, cb, cr);
        ASSERT_EQ(VIDEO_yuvtorgb(0, 0, g.data(), 128, 1, 0), 0);
        for (int x = 0; x < 128; ++x)
          ASSERT_EQ(win.At(x, 0), Pixel(bits, ColourOf(x, cb, cr), x & 1))
              << bits << " bits, luma " << x << " cb " << cb << " cr " << cr;
      }
    for (int cb = 0; cb < 128; ++cb)
      for (int cr = 0; cr < 128; ++cr) {
        const auto luma = [&](int x, int) { return static_cast<uint32_t>((x * 37 + cb + cr) % 128); };
        const Bytes g = FrameOf(10, 1, luma, cb, cr);
        ASSERT_EQ(VIDEO_yuvtorgb(0, 0, g.data(), 10, 1, 0), 0);
        for (int x = 0; x < 10; ++x)
          ASSERT_EQ(win.At(x, 0), Pixel(bits, ColourOf(static_cast<int>(luma(x, 0)), cb, cr), x & 1))
              << bits << " bits, cb " << cb << " cr " << cr << " x " << x;
      }
  }
}

TEST(VideoShow, UnknownModesAndDepthsDrawNothing) {
  const Bytes f = FrameOf(8, 2, [](int, int) { return 100u; });
  {
    Window win(16, 4, 32);
    EXPECT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 8, 2, 1), -2);
    EXPECT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 8, 2, 3), -2);
    EXPECT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 8, 2, 4), -1);
    EXPECT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 8, 2, -1), -1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(win.At(x, y), 0x1234u);
  }
  Window eight(16, 4, 8, 7);
  EXPECT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), 8, 2, 0), -2);
  EXPECT_EQ(eight.At(0, 0), 7u);
}

// What a doubled screen pixel should be: frame rows r and r2 averaged (or one row), pixel i and
// i2 averaged across (or one pixel), neutral chroma.
uint32_t Expected16(const std::function<uint32_t(int, int)>& luma, int i, int i2, int r, int r2, bool right) {
  const uint32_t a = (luma(i, r) + luma(i2, r)) / 2, b = (luma(i, r2) + luma(i2, r2)) / 2;
  return Pixel(16, ColourOf(static_cast<int>((a + b) / 2), 64, 64), right);
}

TEST(VideoShow, DoubledModesFillTheRowsBetweenAsAsked) {
  constexpr int kW = 8, kH = 4;
  const auto luma = [](int x, int y) { return static_cast<uint32_t>(8 * x + 20 * y); };
  const Bytes f = FrameOf(kW, kH, luma);
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    Window win(20, 12, 16);
    ASSERT_EQ(VIDEO_yuvtorgb(2, 2, f.data(), kW, kH, mode), 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const int ax = x - 2, ay = y - 2;
        if (ax < 0 || ax >= 2 * kW || ay < 0 || ay >= 2 * kH) {
          ASSERT_EQ(win.At(x, y), 0x1234u) << x << "," << y;
          continue;
        }
        const int i = ax / 2, r = ay / 2;
        const bool right = ax & 1;
        // Across: the right pixel of a pair is the mean of this pixel and the next (mode 3).
        const int i2 = mode == 3 && right ? std::min(i + 1, kW - 1) : i;
        uint32_t want;
        if (ay % 2 == 0) want = Expected16(luma, i, i2, r, r, right);
        else if (mode == 1) want = 0x1234;
        else want = Expected16(luma, i, i2, r, std::min(r + 1, kH - 1), right);
        ASSERT_EQ(win.At(x, y), want) << x << "," << y;
      }
  }
}

TEST(VideoShow, WholePairsInsideTheClipRectangleAreDrawn) {
  constexpr int kW = 16, kH = 8;
  const auto luma = [](int x, int y) { return static_cast<uint32_t>(3 * x + 7 * y); };
  const Bytes f = FrameOf(kW, kH, luma);
  Window win(20, 12, 16);
  auto clip = [&](int left, int top, int right, int bottom) {
    win.w->clipLeft = left;
    win.w->clipTop = top;
    win.w->clipRight = right;
    win.w->clipBottom = bottom;
    WINDOW_set(win.w);
  };
  clip(3, 2, 15, 9);
  // x -3 becomes -4 so that pairs fall on whole words.
  ASSERT_EQ(VIDEO_yuvtorgb(-3, -1, f.data(), kW, kH, 0), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool drawn = x >= 4 && x < 12 && y >= 2 && y < 7;  // the frame ends at 12
      const uint32_t want = drawn ? Pixel(16, ColourOf(static_cast<int>(luma(x + 4, y + 1)), 64, 64), x & 1) : 0x1234;
      ASSERT_EQ(win.At(x, y), want) << x << "," << y;
    }
  // One whole pair inside the clip rectangle is too little to draw.
  clip(0, 0, 20, 12);
  WINDOW_clear(0x1234);
  clip(4, 0, 7, 12);
  ASSERT_EQ(VIDEO_yuvtorgb(0, 0, f.data(), kW, kH, 0), 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(win.At(x, 3), 0x1234u);
}

TEST(VideoShow, OverlayRowsArePackedYuy2) {
  const uint8_t row[8] = {0, 1, 3, 4, 127, 100, 64, 2};  // Cr, Cb, Y right, Y left
  uint8_t out[8];
  VIDEO_packoverlayrow(row, out, 2);
  // 2x - floor(x / 4) + 16: 0 -> 16, 1 -> 18, 3 -> 22, 4 -> 23, 127 -> 239, 100 -> 191.
  const uint8_t want[8] = {23, 18, 22, 16, 20, 191, 128, 239};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
}

// ---- the encoder's frames

// A picture with smooth shading, hard edges and fine detail.
Bytes TestPicture(int width, int height, int dx = 0, int dy = 0) {
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int sx = x - dx, sy = y - dy;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const bool box = sx > width / 4 && sx < width / 2 && sy > height / 3 && sy < 2 * height / 3;
      p[0] = static_cast<uint8_t>(box ? 230 : 128 + 100 * std::sin(sx / 9.0));
      p[1] = static_cast<uint8_t>(box ? 40 : 128 + 90 * std::cos(sy / 7.0));
      p[2] = static_cast<uint8_t>(((sx / 4 + sy / 4) & 1) ? 200 : 60);
    }
  return rgb;
}

struct Difference {
  double mean;
  int peak;
};
Difference Compare(const Picture& a, const Picture& b) {
  long sum = 0;
  int peak = 0;
  size_t n = 0;
  for (auto plane : {&Picture::y, &Picture::cb, &Picture::cr})
    for (size_t i = 0; i < (a.*plane).size(); ++i, ++n) {
      const int d = std::abs((a.*plane)[i] - (b.*plane)[i]);
      sum += d;
      peak = std::max(peak, d);
    }
  return Difference{static_cast<double>(sum) / static_cast<double>(n), peak};
}

TEST(VideoRoundTrip, EncodedFramesDecodeToTheirPicturesWithinTheQuantisersError) {
  constexpr int kW = 64, kH = 48;
  const Picture first = videoenc::FromRgb(TestPicture(kW, kH).data(), kW, kH);
  const Picture second = videoenc::FromRgb(TestPicture(kW, kH, 6, -4).data(), kW, kH);
  struct Case {
    uint32_t q;
    double mean;
    int peak;
  };
  for (const Case& c : {Case{1, 0.4, 3}, Case{2, 0.7, 5}, Case{4, 1.2, 7}, Case{8, 2.0, 12}}) {
    SCOPED_TRACE(c.q);
    const Bytes intra = videoenc::EncodeIntra(first, c.q);
    const Bytes decoded = videoenc::Decode(intra, false, c.q, nullptr, kW, kH);
    const Difference d = Compare(videoenc::FromFrame(decoded.data(), kW, kH), first);
    EXPECT_LE(d.mean, c.mean);
    EXPECT_LE(d.peak, c.peak);
    // The next picture, moved, against the decoded first: mostly copied blocks, as close.
    const Bytes predicted = videoenc::EncodePredicted(second, decoded.data(), c.q);
    const Bytes next = videoenc::Decode(predicted, true, c.q, decoded.data(), kW, kH);
    const Difference e = Compare(videoenc::FromFrame(next.data(), kW, kH), second);
    EXPECT_LE(e.mean, c.mean + 0.2);
    EXPECT_LE(e.peak, c.peak + 2);
    // Blocks at the edge the picture moved from have to be coded again.
    EXPECT_LT(predicted.size(), intra.size() * 2 / 3);
  }
}

// ---- processor-specific paths

// Runs `f` with the processor-specific paths off, then on, and gives both results.
template <typename F>
auto PortableAndFast(F f) {
  const int was = VIDEO_fastpaths(0);
  auto portable = f();
  VIDEO_fastpaths(1);
  auto fast = f();
  VIDEO_fastpaths(was);
  return std::make_pair(portable, fast);
}

TEST(VideoFastPaths, GiveThePortableResultsBitForBit) {
  // Whole-range coefficients (sums that wrap), encoded pictures at fine and coarse quantisers, and
  // random bit streams (escapes, huge levels, long runs).
  std::mt19937 rng(21);
  for (int trial = 0; trial < 2000; ++trial) {
    int32_t block[64];
    for (int32_t& c : block) c = static_cast<int32_t>(rng() >> (trial % 4 == 0 ? 0 : 4 + trial % 24));
    const auto [portable, fast] = PortableAndFast([&] {
      std::vector<int32_t> b(block, block + 64);
      VIDEO_idct(b.data());
      return b;
    });
    ASSERT_EQ(portable, fast) << "trial " << trial;
  }
  constexpr int kW = 96, kH = 64;
  const Picture picture = videoenc::FromRgb(TestPicture(kW, kH).data(), kW, kH);
  std::vector<std::pair<Bytes, uint32_t>> frames;  // coded, quantiser
  for (uint32_t q : {1u, 4u, 31u}) frames.emplace_back(videoenc::EncodeIntra(picture, q), q);
  for (uint32_t q : {1u, 200u, 0xFFFFFFu}) {
    Bytes noise(4000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    frames.emplace_back(noise, q);
  }
  std::vector<Bytes> decoded;
  for (const auto& [coded, q] : frames) {
    const auto [portable, fast] = PortableAndFast([&] { return videoenc::Decode(coded, false, q, nullptr, kW, kH); });
    ASSERT_EQ(portable, fast) << "quantiser " << q;
    decoded.push_back(portable);
  }
  // Every mode at every depth, at even and odd places, clipped on each side.
  for (const Bytes& frame : decoded)
    for (int bits : {15, 16, 32})
      for (int mode = 0; mode < 4; ++mode)
        for (int x : {-7, 0, 3, 40})
          for (int y : {-5, 0, 9}) {
            const auto [portable, fast] = PortableAndFast([&] {
              Window w(160, 120, bits);
              VIDEO_yuvtorgb(x, y, frame.data(), kW, kH, mode);
              Bytes pixels(static_cast<size_t>(w.w->stride) * 120);
              std::memcpy(pixels.data(), w.w->pixels, pixels.size());
              return pixels;
            });
            ASSERT_EQ(portable, fast) << bits << " bits, mode " << mode << " at " << x << "," << y;
          }
}

// ---- damaged frames

TEST(VideoFuzz, TruncatedAndChangedFramesStayInsideTheFrame) {
  constexpr int kW = 64, kH = 48;
  const Picture first = videoenc::FromRgb(TestPicture(kW, kH).data(), kW, kH);
  const Bytes intra = videoenc::EncodeIntra(first, 3);
  const Bytes decoded = videoenc::Decode(intra, false, 3, nullptr, kW, kH);
  const Bytes predicted =
      videoenc::EncodePredicted(videoenc::FromRgb(TestPicture(kW, kH, 5, 3).data(), kW, kH), decoded.data(), 3);
  // The harness's header: 64 x 48, intra or predicted, quantiser 3.
  auto input = [](const Bytes& coded, bool isPredicted) {
    Bytes in = {3, 2, static_cast<uint8_t>(isPredicted), 3, 0, 0};
    in.insert(in.end(), coded.begin(), coded.end());
    return in;
  };
  std::mt19937 rng(21);
  for (const auto& [coded, isPredicted] : {std::pair{intra, false}, std::pair{predicted, true}}) {
    const Bytes whole = input(coded, isPredicted);
    for (size_t n = 0; n <= whole.size(); n += 1 + n / 16) fuzz::Video(whole.data(), n);
    for (int round = 0; round < 300; ++round) {
      Bytes changed = whole;
      for (int k = 0; k < 1 + round % 8; ++k) changed[6 + rng() % (changed.size() - 6)] ^= static_cast<uint8_t>(1 << (rng() % 8));
      // Odd quantisers too: huge ones saturate the coefficients.
      if (round % 5 == 0) changed[5] = static_cast<uint8_t>(rng());
      fuzz::Video(changed.data(), changed.size());
    }
  }
  for (int round = 0; round < 300; ++round) {
    Bytes noise(6 + rng() % 3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    fuzz::Video(noise.data(), noise.size());
  }
}

}  // namespace
