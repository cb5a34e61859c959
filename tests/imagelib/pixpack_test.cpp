// Shape pixel packing: the 16-bit forms on the colours where their rules bite, the Z-order of a
// swizzled picture, and the YCbCr planes (their sizes, and odd sizes read within the picture).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/imageinfo.h"
#include "imagelib/pixpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Pack : public gfxtest::Test {};

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

TEST_F(Pack, SixteenBitForms) {
  struct Case {
    const char* what;
    uint16_t (*pack)(uint32_t);
    uint32_t colour;
    uint16_t packed;
  };
  const Case cases[] = {
      {"565 opaque black is 1", PIX_to565, Argb(255, 0, 0, 0), 1},
      {"565 nearly black is 1", PIX_to565, Argb(255, 7, 3, 7), 1},
      {"565 alpha 62 is 0", PIX_to565, Argb(62, 255, 255, 255), 0},
      {"565 alpha 63 kept", PIX_to565, Argb(63, 255, 255, 255), 0xFFFF},
      {"565 channels", PIX_to565, Argb(255, 0x80, 0x40, 0x20), (0x10 << 11) | (0x10 << 5) | 0x04},
      {"655 alpha 62 is 0", PIX_to655, Argb(62, 255, 255, 255), 0},
      {"655 channels", PIX_to655, Argb(255, 0x80, 0x40, 0x20), (0x20 << 10) | (0x08 << 5) | 0x04},
      {"1555 alpha bit", PIX_to1555, Argb(128, 0, 0, 0), 0x8000},
      {"1555 clear alpha", PIX_to1555, Argb(127, 255, 255, 255), 0x7FFF},
      {"4444 alpha 8 becomes 1", PIX_to4444, Argb(8, 0, 0, 0), 0x1000},
      {"4444 alpha 0 stays 0", PIX_to4444, Argb(0, 255, 255, 255), 0x0FFF},
      {"4444 rounds", PIX_to4444, Argb(255, 8, 9, 128), 0xF018},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pack(c.colour), c.packed) << c.what;
}

IMAGEINFO Picture(int width, int height, int bits) {
  IMAGEINFO info{};
  info.size = kImageInfoSize;
  info.width = width;
  info.height = height;
  info.bits = bits;
  return info;
}

TEST_F(Pack, SwizzleTakesPixelsInZOrder) {
  // 4 x 2 at 32 bits: each pixel holds its own coordinates.
  Bytes pixels(4 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) pixels[static_cast<size_t>((y * 4 + x) * 4)] = static_cast<uint8_t>(x | (y << 4));
  IMAGEINFO info = Picture(4, 2, 32);
  Bytes packed(32);
  ASSERT_TRUE(FSH_packpixels(kFshCode8888, packed.data(), &info, pixels.data(), 16, kFshSwizzle));
  const uint8_t order[8] = {0x00, 0x01, 0x10, 0x11, 0x02, 0x03, 0x12, 0x13};
  for (int g = 0; g < 8; ++g) EXPECT_EQ(packed[static_cast<size_t>(g * 4)], order[g]) << g;

  // The same order at 4 bits: nibbles follow their pixels, low nibble first.
  Bytes indices(8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) indices[static_cast<size_t>(y * 4 + x)] = static_cast<uint8_t>(x + 4 * y);
  info = Picture(4, 2, 8);
  Bytes nibbles(4);
  ASSERT_TRUE(FSH_packpixels(kFshCode4, nibbles.data(), &info, indices.data(), 4, kFshSwizzle));
  EXPECT_EQ(nibbles, (Bytes{0x10, 0x54, 0x32, 0x76}));

  // A tall picture: the bits beyond the width all go to y.
  info = Picture(1, 4, 8);
  const Bytes column{1, 2, 3, 4};
  Bytes out(4);
  ASSERT_TRUE(FSH_packpixels(kFshCode8, out.data(), &info, column.data(), 1, kFshSwizzle));
  EXPECT_EQ(out, column);
}

TEST_F(Pack, YuvPlanes) {
  // 4 x 4: 16 luma bytes, then 4 Cb and 4 Cr.
  Bytes pixels(4 * 4 * 4);
  for (size_t i = 0; i < 16; ++i) std::memcpy(&pixels[i * 4], "\x00\x00\xFF\xFF", 4);  // red
  IMAGEINFO info = Picture(4, 4, 32);
  EXPECT_EQ(FSH_yuvbytes(4, 4), 24u);
  Bytes planes(24 + 8, 0xEE);
  EXPECT_EQ(FSH_packyuv420(&info, 16, pixels.data(), planes.data()), 24u);
  // Y = trunc(0.299 x 255) = 76; Cb = 128 - trunc(0.1687 x 255) = 85; Cr = 128 - trunc(-127.5) = 255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(planes[static_cast<size_t>(i)], 76) << i;
  for (int i = 16; i < 20; ++i) EXPECT_EQ(planes[static_cast<size_t>(i)], 85) << i;
  for (int i = 20; i < 24; ++i) EXPECT_EQ(planes[static_cast<size_t>(i)], 255) << i;
  EXPECT_EQ(planes[24], 0xEE);

  // A group's chroma is weighted by the luma of its pixels: white outweighs black.
  Bytes mixed(2 * 2 * 4, 0);
  std::memcpy(&mixed[0], "\xFF\x00\x00\xFF", 4);   // blue, luma 29: weight 1
  std::memcpy(&mixed[4], "\xFF\xFF\xFF\xFF", 4);   // white, luma 255: weight 4
  std::memcpy(&mixed[8], "\x00\x00\x00\xFF", 4);   // black: weight 0
  std::memcpy(&mixed[12], "\x00\x00\x00\xFF", 4);
  info = Picture(2, 2, 32);
  Bytes small(6);
  FSH_packyuv420(&info, 8, mixed.data(), small.data());
  // Cb: blue 128 - trunc(-127.5) = 255, white 128 - trunc(0.0) = 128: (255 + 4 x 128) / 5 = 153.
  EXPECT_EQ(small[4], 153);
}

TEST_F(Pack, PlaneConversionsByHand) {
  // Luma truncates: white sums to 255, not 254; green 149.685 gives 149.
  EXPECT_EQ(FSH_rgbtoycc(Argb(255, 255, 255, 255)), 255);
  EXPECT_EQ(FSH_rgbtoycc(Argb(0, 255, 0, 0)), 76);
  EXPECT_EQ(FSH_rgbtoycc(Argb(255, 0, 255, 0)), 149);
  EXPECT_EQ(FSH_rgbtoycc(Argb(255, 0, 0, 255)), 29);

  struct Q {
    int value, step, rounded;
  };
  const Q quantized[] = {{5, 0, 5},  {5, 1, 5},   {5, 2, 6},   {-5, 2, -6}, {6, 4, 8},
                         {5, 4, 4},  {-6, 4, -8}, {7, 3, 6},   {8, 3, 9},   {0, 16, 0}};
  for (const Q& q : quantized) EXPECT_EQ(FSH_quantize(q.value, q.step), q.rounded) << q.value << " by " << q.step;

  const uint32_t red = Argb(255, 255, 0, 0), blue = Argb(255, 0, 0, 255), green = Argb(255, 0, 255, 0);
  const uint32_t white = Argb(255, 255, 255, 255), black = Argb(255, 0, 0, 0);
  struct Group {
    const char* what;
    uint32_t pixels[4];
    int step, cb, cr;
  };
  const Group groups[] = {
      // 128 - trunc(0.1687 x 255) = 85; 128 - trunc(-127.5) = 255.
      {"red", {red, red, red, red}, 1, 85, 255},
      // Cb 128 - trunc(0.3313 x 255) = 44, Cr 128 - trunc(0.4187 x 255) = 22.
      {"green", {green, green, green, green}, 1, 44, 22},
      // Weights: blue (29 + 50) / 64 = 1, white 4, black 0. Cb (255 + 4 x 128) / 5 = 153;
      // Cr (128 - trunc(0.0813 x 255) = 108, + 4 x 128) / 5 = 124.
      {"weighted by luma", {blue, white, black, black}, 1, 153, 124},
      // No pixel weighs anything: the sum of weights counts as 1 and the mean is 0.
      {"all black", {black, black, black, black}, 1, 0, 0},
      // Steps of 16: 85 rounds to 80; 255 rounds to 256 and is limited to 255.
      {"red by 16", {red, red, red, red}, 16, 80, 255},
  };
  for (const Group& g : groups) {
    EXPECT_EQ(FSH_chromacb(g.pixels, g.step), g.cb) << g.what;
    EXPECT_EQ(FSH_chromacr(g.pixels, g.step), g.cr) << g.what;
  }
}

TEST_F(Pack, PlanesTakeTheirSteps) {
  // 2 x 2 of grey 100: luma 100 by step 8 is 104 (12.5 rounds away from zero); Cb and Cr 128 by
  // step 48 are 144 (2.67 rounds to 3).
  Bytes pixels(16);
  for (size_t i = 0; i < 4; ++i) std::memcpy(&pixels[i * 4], "\x64\x64\x64\xFF", 4);
  IMAGEINFO info = Picture(2, 2, 32);
  Bytes planes(6);
  EXPECT_EQ(FSH_packyuv420(&info, 8, pixels.data(), planes.data(), 8, 48, 48), 6u);
  EXPECT_EQ(planes, (Bytes{104, 104, 104, 104, 144, 144}));
}

TEST_F(Pack, OnePixelEachCode) {
  // B, G, R, A of the colour A 255, R 0x80, G 0x40, B 0x20.
  const uint8_t colour[4] = {0x20, 0x40, 0x80, 0xFF};
  const uint8_t indices[2] = {0x13, 0xFA};
  struct Case {
    int code;
    const uint8_t* source;
    bool alone;
    Bytes packed;
    int read;
  };
  const Case cases[] = {
      {kFshCode4, indices, false, {0xA3}, 2},
      {kFshCode4, indices, true, {0x03}, 1},
      {kFshCode8, indices, false, {0x13}, 1},
      {kFshCode565, colour, false, {0x04, 0x82}, 4},   // 10000 010000 00100
      {kFshCode1555, colour, false, {0x04, 0xC1}, 4},  // 1 10000 01000 00100
      {kFshCode4444, colour, false, {0x42, 0xF8}, 4},  // F, 8, 4, 2
      {kFshCode655, colour, false, {0x04, 0x81}, 4},   // 100000 01000 00100
      {kFshCode888, colour, false, {0x20, 0x40, 0x80}, 4},
      {kFshCode8888, colour, false, {0x20, 0x40, 0x80, 0xFF}, 4},
      {0x60, colour, false, {}, 0},  // not a code the writer packs: nothing moves
  };
  for (const Case& c : cases) {
    Bytes out(8, 0xEE);
    const uint8_t* source = c.source;
    uint8_t* destination = out.data();
    FSH_packpixel(c.code, source, destination, c.alone);
    EXPECT_EQ(source - c.source, c.read) << std::hex << c.code;
    ASSERT_EQ(destination - out.data(), static_cast<ptrdiff_t>(c.packed.size())) << std::hex << c.code;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.packed.size())), c.packed)
        << std::hex << c.code;
    EXPECT_EQ(out[c.packed.size()], 0xEE) << std::hex << c.code;
  }
}

// A picture placed so that its last pixel ends at a page the process may not read.
class GuardedPicture {
 public:
  GuardedPicture(int width, int height) : bytes_(static_cast<size_t>(width) * height * 4) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes_ + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + span_ - page, page, PROT_NONE);
    pixels_ = base_ + span_ - page - bytes_;
    for (size_t i = 0; i < bytes_; ++i) pixels_[i] = static_cast<uint8_t>(i * 37);
  }
  ~GuardedPicture() { munmap(base_, span_); }
  const uint8_t* pixels() const { return pixels_; }

 private:
  size_t bytes_, span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

TEST_F(Pack, YuvOfOddSizesReadsOnlyThePicture) {
  for (const auto& [w, h] : {std::pair{3, 3}, {5, 2}, {2, 5}, {1, 1}, {1, 6}, {7, 1}}) {
    const GuardedPicture picture(w, h);
    IMAGEINFO info = Picture(w, h, 32);
    Bytes planes(FSH_yuvbytes(w, h) + 16, 0xEE);
    EXPECT_EQ(FSH_packyuv420(&info, w * 4, picture.pixels(), planes.data()), FSH_yuvbytes(w, h));
    // Luma of every pixel, chroma of the whole groups, nothing more.
    EXPECT_EQ(FSH_yuvbytes(w, h), static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2)));
    EXPECT_EQ(planes[FSH_yuvbytes(w, h)], 0xEE) << w << "x" << h;
    EXPECT_LE(FSH_yuvbytes(w, h), static_cast<size_t>(h * FSH_rowbytes(kFshCodeYuv, w)));
  }
}

}  // namespace
