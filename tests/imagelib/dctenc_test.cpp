// The DCT shape encoder: quantiser scales, the stream's header and bit syntax on pictures whose
// coding is known, the alpha plane, the length field, refusals that never overrun, the transform
// against a double-precision DCT-II, and the stream decoded by Debian's mpeg2dec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "imagelib/blocks.h"
#include "imagelib/dctenc.h"
#include "imagelib/fshwrite.h"
#include "imagelib/outside.h"
#include "imagelib/pictures.h"
#include "support/memstream.h"
#include "support/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Dct : public gfxtest::Test {};

Bytes Encode(const blocks::Image& im, int scale, bool alpha = false, int form = 0, int* length = nullptr) {
  Bytes out(static_cast<size_t>(im.width) * im.height * 16 + 4096);
  const int n = DCT_encode(im.bgra.data(), out.data(), out.size(), im.width, im.height, im.width * 4, alpha, scale, form);
  if (length) *length = n;
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

blocks::Image Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  blocks::Image im = blocks::Make(w, h);
  for (size_t i = 0; i < im.bgra.size(); i += 4) im.bgra[i] = b, im.bgra[i + 1] = g, im.bgra[i + 2] = r, im.bgra[i + 3] = 255;
  return im;
}

// Reads the body's bits, most significant first.
struct BitReader {
  const Bytes& s;
  size_t bit = 64;  // from byte 8
  int Get(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((s[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  }
  // A DC size code of the luminance or chrominance table: its size category.
  int DcSize(bool luma) {
    static const char* const kLuma[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
    static const char* const kChroma[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
    std::string code;
    for (int length = 1; length <= 8; ++length) {
      code += static_cast<char>('0' + Get(1));
      for (int size = 0; size < 9; ++size)
        if (code == (luma ? kLuma : kChroma)[size]) return size;
    }
    return -1;
  }
};

TEST_F(Dct, QuantiserScaleOfQuality) {
  const int cases[][2] = {{100, 1}, {0, 17}, {50, 9}, {90, 3}, {-40, 17}, {120, 1}, {75, 5}};
  for (const auto& c : cases) EXPECT_EQ(DCT_quantiserscale(c[0]), c[1]) << c[0];
}

TEST_F(Dct, OneMacroblockHeaderAndFirstBits) {
  const Bytes s = Encode(blocks::Picture(0, 16, 16), 9);
  ASSERT_GE(s.size(), 16u);
  EXPECT_EQ(s[0], 'G');
  EXPECT_EQ(s[1], 'M');
  EXPECT_EQ(s[2], 1);
  EXPECT_EQ(s[3], 1);
  EXPECT_EQ(s[8] >> 1, 0b0101001);  // 01, then 9 in five bits
  const uint32_t fields = s[4] | s[5] << 8 | s[6] << 16 | static_cast<uint32_t>(s[7]) << 24;
  EXPECT_EQ((fields >> 22) & 31, 9u);
  EXPECT_EQ(fields >> 27, 0u);
}

TEST_F(Dct, OneColourCodesEachBlockAsItsDcThenEndOfBlock) {
  // 32 x 16: the left macroblock, then 1 1 and the right one; after the first blocks every DC
  // repeats its predictor (size 0).
  const Bytes s = Encode(Solid(32, 16, 200, 60, 30), 5);
  BitReader r{s};
  for (int mb = 0; mb < 2; ++mb) {
    if (mb == 0) {
      EXPECT_EQ(r.Get(2), 0b01);
      EXPECT_EQ(r.Get(5), 5);
    } else {
      EXPECT_EQ(r.Get(2), 0b11);
    }
    for (int block = 0; block < 6; ++block) {
      const int size = r.DcSize(block < 4);
      ASSERT_GE(size, 0) << mb << " " << block;
      const bool first = (mb == 0 && (block == 0 || block >= 4));
      if (!first) { EXPECT_EQ(size, 0) << mb << " " << block; }
      r.Get(size);
      EXPECT_EQ(r.Get(2), 0b10) << "end of block " << mb << " " << block;
    }
  }
  // Then zeros to the byte, and the marker.
  const size_t at = (r.bit + 7) / 8;
  EXPECT_EQ(Bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at) + 4), (Bytes{0, 0, 1, 0x34}));
}

TEST_F(Dct, LengthFieldAndAlphaPlane) {
  struct Case {
    int w, h;
    bool alpha;
    int form;
  };
  const Case cases[] = {{16, 16, false, 0}, {17, 5, true, 0}, {40, 33, true, 1}, {1, 1, true, 1}, {64, 48, false, 0}};
  for (const Case& c : cases) {
    blocks::Image im = blocks::Picture(3, c.w, c.h);
    int length = 0;
    const Bytes s = Encode(im, 4, c.alpha, c.form, &length);
    ASSERT_GT(length, 0);
    const uint32_t fields = s[4] | s[5] << 8 | s[6] << 16 | static_cast<uint32_t>(s[7]) << 24;
    EXPECT_EQ(static_cast<int>(fields & 0xFFFFF), length) << c.w << "x" << c.h;
    EXPECT_EQ(length % 16, 0);
    EXPECT_EQ((fields >> 20) & 3, static_cast<uint32_t>(c.form));
    EXPECT_EQ((fields >> 27) & 1, c.alpha ? 1u : 0u);
    EXPECT_EQ(Bytes(s.end() - 16, s.end()), Bytes(16, 0));
    if (!c.alpha) continue;
    // The plane: padded rows of padded width, the last column and row repeated.
    const int pw = (c.w + 15) / 16 * 16, ph = (c.h + 15) / 16 * 16;
    const int bytes = c.form ? pw * ph / 2 : pw * ph;
    const uint8_t* plane = &s[s.size() - 16 - static_cast<size_t>(bytes)];
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int a = im.at(std::min(x, c.w - 1), std::min(y, c.h - 1))[3];
        const int got = c.form ? (plane[(y * pw + x) / 2] >> (x % 2 ? 0 : 4)) & 15 : plane[y * pw + x];
        ASSERT_EQ(got, c.form ? a >> 4 : a) << x << "," << y;
      }
  }
}

TEST_F(Dct, RefusesRatherThanOverrun) {
  const blocks::Image im = blocks::Picture(1, 64, 64, 9);
  int length = 0;
  Encode(im, 1, true, 0, &length);
  ASSERT_GT(length, 0);
  for (int capacity : {16, 100, length - 16, length - 1}) {
    Bytes out(static_cast<size_t>(capacity) + 64, 0xCD);
    EXPECT_EQ(DCT_encode(im.bgra.data(), out.data(), static_cast<size_t>(capacity), 64, 64, 64 * 4, true, 1, 0), 0) << capacity;
    EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, 0xCD)) << capacity;
  }
  // A stream of 1 MB or more does not fit the length field.
  const blocks::Image big = blocks::Picture(1, 1024, 1024, 4);
  Bytes out(8u << 20);
  EXPECT_EQ(DCT_encode(big.bgra.data(), out.data(), out.size(), 1024, 1024, 1024 * 4, false, 1, 0), 0);
  // More than 255 macroblock columns cannot be counted in the header.
  EXPECT_EQ(DCT_encode(big.bgra.data(), out.data(), out.size(), 4081, 1, 4081 * 4, false, 1, 0), 0);
}

TEST_F(Dct, RandomSizesReadOnlyThePicture) {
  // Each picture ends exactly at the end of its buffer: a read past it is caught under ASan.
  std::mt19937 random(8);
  for (int round = 0; round < 16; ++round) {
    const int w = 1 + static_cast<int>(random() % 70), h = 1 + static_cast<int>(random() % 50);
    const blocks::Image im = blocks::Picture(static_cast<int>(random() % 4), w, h, random());
    int length = 0;
    const Bytes s = Encode(im, 1 + static_cast<int>(random() % 17), random() % 2, static_cast<int>(random() % 2), &length);
    ASSERT_GT(length, 0) << w << "x" << h;
    EXPECT_EQ(s[2], (w + 15) / 16);
    EXPECT_EQ(s[3], (h + 15) / 16);
  }
}

TEST_F(Dct, ForwardTransformIsTheOrthonormalDct) {
  std::mt19937 random(5);
  for (int round = 0; round < 50; ++round) {
    float in[64];
    for (float& v : in) v = static_cast<float>(static_cast<int>(random() % 256) - 128);
    int out[64];
    DCT_forward(in, out);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += in[8 * y + x] * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * v * M_PI / 16);
        sum *= (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125));
        // Rounded as the encoder rounds (0.5 added, truncated toward zero), within single precision.
        EXPECT_NEAR(out[8 * u + v], std::trunc(sum + 0.5), 1.0) << u << "," << v << " " << sum;
      }
  }
}

TEST_F(Dct, WriterStoresTheStreamUnderTheDctCodes) {
  struct Case {
    std::array<int, 4> argb;
    int code;
  };
  const Case cases[] = {{{0, 5, 5, 5}, 0xFE}, {{1, 5, 5, 5}, 0xFE}, {{0, 8, 8, 8}, 0xFF}, {{8, 8, 8, 8}, 0xFD}};
  const blocks::Image im = blocks::Picture(3, 48, 32);
  for (const Case& c : cases) {
    testsupport::MemoryStream out;
    FSHWRITER* w = nullptr;
    ASSERT_EQ(FSH_openwrite(&w, out.get(), "t", 1), 1);
    IMAGEINFO info = pictures::Info(48, 32, 32, 32, c.argb);
    info.compression = kFshCompressDct;
    info.quality = 50;
    std::memcpy(info.name, "dct!", 4);
    EXPECT_EQ(FSH_write(w, &info, im.bgra.data(), 48 * 4), 1);
    ASSERT_EQ(FSH_closewrite(w), 1);
    Bytes file = out.bytes();
    ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
    const uint8_t* shape = SHAPE_at(file.data(), 0);
    EXPECT_EQ(shape[0], c.code);
    EXPECT_EQ(shape[16], 'G');
    EXPECT_EQ(shape[17], 'M');
    EXPECT_EQ((shape[20 + 3] >> 3) & 1, c.argb[0] > 0 ? 1 : 0);  // bit 27: alpha plane
  }
}

TEST_F(Dct, PictureTheStreamCannotHoldIsStoredPlain) {
  // 4096 pixels wide: 256 macroblock columns, one more than the header counts.
  const blocks::Image im = blocks::Picture(0, 4096, 16);
  testsupport::MemoryStream out;
  FSHWRITER* w = nullptr;
  ASSERT_EQ(FSH_openwrite(&w, out.get(), "t", 1), 1);
  IMAGEINFO info = pictures::Info(4096, 16, 32, 24, {0, 8, 8, 8});
  info.compression = kFshCompressDct;
  EXPECT_EQ(FSH_write(w, &info, im.bgra.data(), 4096 * 4), 1);
  ASSERT_EQ(FSH_closewrite(w), 1);
  Bytes file = out.bytes();
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  EXPECT_EQ(SHAPE_at(file.data(), 0)[0], 0x7F);
  EXPECT_NE(gfxtest::PrintedText().find("DCT PICTURE DOES NOT FIT ITS ENCODER; STORED PLAIN"), std::string::npos);
}

// Our samples of the picture as the encoder forms them, plus the 128 an MPEG-1 decoder's DC
// predictors start from: luminance, then Cb and Cr of each 2 x 2 group.
void Samples(const blocks::Image& im, std::vector<double>& y, std::vector<double>& cb, std::vector<double>& cr) {
  const int w = im.width, h = im.height;
  y.assign(static_cast<size_t>(w) * h, 0);
  cb.assign(static_cast<size_t>(w / 2) * (h / 2), 0);
  cr = cb;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      const uint8_t* p = const_cast<blocks::Image&>(im).at(px, py);
      const float B = p[0], G = p[1], R = p[2];
      const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
      y[static_cast<size_t>(py) * w + px] = static_cast<int>(0.85546875f * Y + 16.5f - 128.0f + 0.5f) + 128;
      const size_t c = static_cast<size_t>(py / 2) * (w / 2) + px / 2;
      cb[c] += 0.25 * static_cast<int>((B - Y) * 0.5643341f * 0.875f + 0.5f);
      cr[c] += 0.25 * static_cast<int>((R - Y) * 0.7132667f * 0.875f + 0.5f);
    }
  for (double& v : cb) v += 128;
  for (double& v : cr) v += 128;
}

double Psnr(const std::vector<double>& want, const uint8_t* got, int width, int height, int stride) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = want[static_cast<size_t>(y) * width + x] - got[static_cast<size_t>(y) * stride + x];
      sum += d * d;
    }
  const double mse = sum / (width * height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(Dct, Mpeg2decDecodesOneMacroblockColumn) {
  const char* const kMpeg2dec = "/usr/bin/mpeg2dec";
  if (!outside::Have(kMpeg2dec)) GTEST_SKIP() << "mpeg2dec (Debian's mpeg2dec) is not installed";
  char dir[] = "/tmp/caldrevo_dct_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string stream = std::string(dir) + "/shape.gm", video = std::string(dir) + "/shape.m1v";
  const std::string wrap = testsupport::SourceDir() + "/tests/imagelib/wrap.py";
  for (int kind : {0, 2}) {
    // 16 x 64: four macroblocks in one column, their order the raster order.
    const blocks::Image im = blocks::Picture(kind, 16, 64, 3);
    const Bytes s = Encode(im, DCT_quantiserscale(100));
    ASSERT_FALSE(s.empty());
    ASSERT_TRUE(outside::Save(stream, s));
    bool ok = false;
    outside::Run("/usr/bin/python3 '" + wrap + "' mpeg1 '" + stream + "' '" + video + "'", &ok);
    ASSERT_TRUE(ok);
    const outside::Pnm pgm = outside::ParsePnm(outside::Run(std::string(kMpeg2dec) + " -o pgmpipe '" + video + "'", &ok));
    // One frame: the luminance plane over the two chrominance planes side by side.
    ASSERT_EQ(pgm.width, 16) << kind;
    ASSERT_GE(pgm.height, 64 + 32) << kind;
    std::vector<double> y, cb, cr;
    Samples(im, y, cb, cr);
    const uint8_t* planes = pgm.samples.data();
    EXPECT_GE(Psnr(y, planes, 16, 64, 16), 40.0) << kind;
    EXPECT_GE(Psnr(cb, planes + 16 * 64, 8, 32, 16), 40.0) << kind;
    EXPECT_GE(Psnr(cr, planes + 16 * 64 + 8, 8, 32, 16), 40.0) << kind;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
