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
