// The BMP writer: header fields and row layout where the file's bytes are known, every variant
// read back by ImageMagick (and by netpbm's bmptopnm where it knows the header) as our pixels,
// and pictures it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/imageinfo.h"
#include "imagelib/outside.h"
#include "imagelib/pictures.h"
#include "support/memstream.h"
#include "support/tempenv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives pictures built in memory to the BMP writer and checks the files that come out. Direct and
// Indexed make the records, and Write runs the open, write and close calls on a memory stream and
// returns the bytes, which are compared with values worked out by hand. The test of the variants
// writes to disk instead, since ImageMagick and bmptopnm open files by path, and compares their
// pixels with the input. The last two tests look at failure: records that must be refused before a
// byte is written, and streams that run out of room.
class Bmp : public gfxtest::Test {};

// The top byte is widened to unsigned first, as shifting it by 24 as an int would overflow from
// 128 up.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t Le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Describes a buffer of 32-bit pixels; the channel sizes, given as alpha, red, green, blue, say
// how many bits of each go to the file. 1, 5, 5, 5 makes a depth of 16.
IMAGEINFO Direct(int width, int height, int a, int r, int g, int b, int variant = 0) {
  IMAGEINFO info = pictures::Info(width, height, 32, a + r + g + b, {a, r, g, b});
  info.options = variant;
  return info;
}

// The buffer has one byte a pixel, while depth sets the bits in the file. All 256 palette entries
// are filled, however few colours are in use, and their blue, green and red differ, so swapped
// channels show.
IMAGEINFO Indexed(int width, int height, int depth, int colours, int variant = 0, int compression = 0) {
  IMAGEINFO info = pictures::Info(width, height, 8, depth, {0, 8, 8, 8});
  info.format = kImageBmp;
  info.colours = colours;
  info.options = variant;
  info.compression = compression;
  for (int i = 0; i < 256; ++i) {
    info.palette[i][0] = static_cast<uint8_t>(i * 53);
    info.palette[i][1] = static_cast<uint8_t>(i * 101 + 7);
    info.palette[i][2] = static_cast<uint8_t>(255 - i);
    info.palette[i][3] = 0;
  }
  return info;
}

// Does not judge the result of BMP_write, because the refusal test expects 0; a caller that cares
// passes result.
Bytes Write(const IMAGEINFO& info, const Bytes& pixels, ptrdiff_t rowStep, int* result = nullptr) {
  testsupport::MemoryStream out;
  BMPWRITER* w = nullptr;
  EXPECT_EQ(BMP_openwrite(&w, out.get()), 1);
  const int r = BMP_write(w, &info, pixels.data(), rowStep);
  if (result) *result = r;
  EXPECT_EQ(BMP_closewrite(w), 1);
  return out.bytes();
}

TEST_F(Bmp, TwentyFourBitsRowsPaddedBottomUp) {
  Bytes pixels(5 * 3 * 4);
  // Bytes count up from 0 to 59, so a misplaced byte shows where it came from.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  const Bytes file = Write(Direct(5, 3, 0, 8, 8, 8), pixels, 20);
  // Five pixels of 3 bytes are 15, padded to 16; three such rows after 54 bytes of headers make
  // 102.
  ASSERT_EQ(file.size(), 102u);
  EXPECT_EQ(Le32(file, 2), 102u);    // file size
  EXPECT_EQ(Le32(file, 10), 54u);    // pixel data offset
  EXPECT_EQ(Le32(file, 14), 40u);    // header size
  EXPECT_EQ(Le16(file, 28), 24u);    // bits
  EXPECT_EQ(Le32(file, 30), 0u);     // no compression
  EXPECT_EQ(Le32(file, 34), 48u);    // image size: 3 rows of 16 bytes
  // The first row in the file is the buffer's last: B, G, R of each pixel, then one zero byte.
  Bytes first;
  // The last of three 20-byte rows starts at byte 40 of the buffer. Stopping at c = 3 leaves out
  // the fourth byte of the pixel.
  for (int x = 0; x < 5; ++x)
    for (int c = 0; c < 3; ++c) first.push_back(pixels[static_cast<size_t>(40 + 4 * x + c)]);
  first.push_back(0);
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 70), first);
}

TEST_F(Bmp, SixteenBitDefaultKeepsTheAlphaBit) {
  const Bytes pixels{0xFF, 0x00, 0x00, 0xFF,   // opaque blue
                     0x00, 0x00, 0xFF, 0x10};  // nearly transparent red
  const Bytes file = Write(Direct(2, 1, 1, 5, 5, 5), pixels, 8);
  ASSERT_EQ(file.size(), 54u + 4);
  EXPECT_EQ(Le16(file, 28), 16u);
  EXPECT_EQ(Le32(file, 30), 0u);
  // 0x8000 is the alpha bit and 0x1F full blue. In the second pixel an alpha of 0x10 falls to 0,
  // which leaves only the red bits, 0x7C00.
  EXPECT_EQ(Le16(file, 54), 0x801Fu);
  EXPECT_EQ(Le16(file, 56), 0x7C00u);
}

TEST_F(Bmp, RunLengthRows) {
  struct Case {
    const char* what;
    Bytes row;
    Bytes coded;
  };
  // Literals hold at least three pixels, so the row of two becomes two runs of one. An odd literal
  // is followed by a pad byte before the end of line: three equal bytes give 0, 3, 6, 6, 6, 0 and
  // then 0, 0.
  const Case cases[] = {
      {"eight equal bytes", Bytes(8, 0x42), {8, 0x42, 0, 0}},
      {"two runs", {1, 1, 1, 1, 2, 2, 2, 2}, {4, 1, 4, 2, 0, 0}},
      {"a literal block, padded", {1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0}},
      {"the last two pixels", {9, 7}, {1, 9, 1, 7, 0, 0}},
      {"three equal bytes", {6, 6, 6}, {0, 3, 6, 6, 6, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const int width = static_cast<int>(c.row.size());
    const Bytes file = Write(Indexed(width, 1, 8, 256, 0, 1), c.row, width);
    // The codes start after 14 + 40 + 256 x 4 = 1078 bytes of headers and palette.
    ASSERT_GT(file.size(), 1078u) << c.what;
    EXPECT_EQ(Le32(file, 30), 1u) << c.what;
    // The row, then the end of the bitmap.
    Bytes coded = c.coded;
    coded.insert(coded.end(), {0, 1});
    EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), coded) << c.what;
    // The header counts the coded rows.
    EXPECT_EQ(Le32(file, 34), coded.size()) << c.what;
    EXPECT_EQ(Le32(file, 2), file.size()) << c.what;
  }
}

// A record to write, the three header fields it must lead to, and what the outside readers can
// make of the file.
struct Variant {
  const char* what;
  IMAGEINFO info;
  int bits, compression, header;
  bool netpbm;       // bmptopnm knows this header
  bool readerAlpha;  // ImageMagick takes alpha from the file
};

// Pixels of every variant's picture: indices for indexed ones, a gradient with varying alpha
// for the others.
Bytes PixelsFor(const IMAGEINFO& info) {
  Bytes p(static_cast<size_t>(info.width) * info.height * (info.bits / 8));
  for (int y = 0; y < info.height; ++y)
    for (int x = 0; x < info.width; ++x) {
      const size_t i = static_cast<size_t>(y * info.width + x);
      // The first six pixels of a row are equal and the rest change at every step: row 2 begins
      // with six 2s and goes on with 48, 55, 62. The remainder keeps indices below the colour
      // count.
      if (info.bits == 8) {
        // Runs and literals both, for the run-length coder.
        p[i] = static_cast<uint8_t>((x < 6 ? y : x * 7 + y * 3) % info.colours);
      } else {
        // At 13 by 7 none of these wraps: blue reaches 228, green 234, and red stays at 117 or
        // above. Alpha is either 0 or 255, in a chequered pattern.
        p[4 * i] = static_cast<uint8_t>(x * 19);
        p[4 * i + 1] = static_cast<uint8_t>(y * 37 + x);
        p[4 * i + 2] = static_cast<uint8_t>(255 - x * 11 - y);
        p[4 * i + 3] = static_cast<uint8_t>((x + y) & 1 ? 0xFF : 0x00);
      }
    }
  return p;
}

TEST_F(Bmp, EveryVariantReadsBackAsOurPixels) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  // An odd width leaves every row of fewer than 32 bits a pixel in need of padding.
  const int w = 13, h = 7;
  const Variant variants[] = {
      {"1 bit", Indexed(w, h, 1, 2), 1, 0, 40, true, false},
      {"4 bits", Indexed(w, h, 4, 16), 4, 0, 40, true, false},
      {"8 bits", Indexed(w, h, 8, 256), 8, 0, 40, true, false},
      {"8 bits, run-length coded", Indexed(w, h, 8, 200, 0, 1), 8, 1, 40, true, false},
      {"8 bits, 108-byte header", Indexed(w, h, 8, 256, 2), 8, 0, 108, true, false},
      {"16 bits 1-5-5-5", Direct(w, h, 1, 5, 5, 5), 16, 0, 40, true, false},
      {"16 bits 5-6-5, 108-byte header", Direct(w, h, 0, 5, 6, 5, 2), 16, 3, 108, true, false},
      {"16 bits 5-5-5, 108-byte header", Direct(w, h, 0, 5, 5, 5, 2), 16, 3, 108, true, false},
      // bmptopnm reads 16-bit rows after a 40-byte header as 5-5-5 whatever the masks say.
      {"16 bits 5-6-5 bit fields", Direct(w, h, 0, 5, 6, 5, 4), 16, 3, 40, false, false},
      {"16 bits 4-4-4 bit fields", Direct(w, h, 0, 4, 4, 4, 3), 16, 3, 40, false, false},
      {"24 bits", Direct(w, h, 0, 8, 8, 8), 24, 0, 40, true, false},
      {"24 bits, 108-byte header", Direct(w, h, 0, 8, 8, 8, 2), 24, 0, 108, true, false},
      {"32 bits", Direct(w, h, 8, 8, 8, 8), 32, 0, 40, true, true},
      // ImageMagick leaves the alpha mask of a 108-byte header unread.
      {"32 bits with alpha, 108-byte header", Direct(w, h, 8, 8, 8, 8, 2), 32, 0, 108, true, false},
      {"32 bits bit fields", Direct(w, h, 0, 8, 8, 8, 3), 32, 3, 40, true, false},
  };
  testsupport::TempEnv env;
  // Without netpbm the test still runs, with ImageMagick as its only reader.
  const bool netpbm = outside::Have(outside::kBmpToPnm);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    const Bytes pixels = PixelsFor(v.info);
    const ptrdiff_t step = static_cast<ptrdiff_t>(w) * (v.info.bits / 8);
    const std::string path = env.path("picture.bmp");
    STREAM* stream = STREAM_openwrite(path.c_str());
    ASSERT_NE(stream, nullptr);
    BMPWRITER* writer = nullptr;
    ASSERT_EQ(BMP_openwrite(&writer, stream), 1);
    EXPECT_GT(BMP_write(writer, &v.info, pixels.data(), step), 0);
    // Writer first, then stream: both must be closed before the file is opened again by path, here
    // and by the outside programs.
    BMP_closewrite(writer);
    STREAM_close(stream);
    const Bytes file = [&] {
      FILE* f = std::fopen(path.c_str(), "rb");
      // Room for 65536 bytes, far more than a picture of this size takes; the vector is then cut
      // to what was read.
      Bytes b(4096 * 16);
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
      return b;
    }();
    EXPECT_EQ(Le16(file, 28), static_cast<uint32_t>(v.bits));
    EXPECT_EQ(Le32(file, 30), static_cast<uint32_t>(v.compression));
    EXPECT_EQ(Le32(file, 14), static_cast<uint32_t>(v.header));

    // What each reader should see: the palette's colour, or each channel to within the step of
    // its bits (readers that widen by shifting lose up to one more step); alpha where the
    // reader takes it from the file.
    const int channel[3] = {v.info.redBits, v.info.greenBits, v.info.blueBits};
    const bool alpha = v.readerAlpha;
    auto check = [&](const Bytes& read, int perPixel, const char* reader) {
      // A failed ASSERT leaves only this lambda, so the loop over the variants goes on.
      ASSERT_EQ(read.size(), static_cast<size_t>(w * h * perPixel)) << reader;
      int wrong = 0;
      for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
        uint8_t expect[4];
        if (v.info.bits == 8) {
          const uint8_t* e = v.info.palette[pixels[i]];
          // Palette entries are stored blue, green, red and the readers return red first, so the
          // order is turned round here, as it is for direct pixels below.
          expect[0] = e[2], expect[1] = e[1], expect[2] = e[0], expect[3] = 255;
        } else {
          expect[0] = pixels[4 * i + 2], expect[1] = pixels[4 * i + 1], expect[2] = pixels[4 * i];
          expect[3] = alpha ? pixels[4 * i + 3] : 255;
        }
        for (int c = 0; c < perPixel; ++c) {
          const int bits = c < 3 && v.info.bits == 32 ? std::min(channel[c], 8) : 8;
          // At 5 bits this allows 8 + 8 / 2 + 1 = 13, at 6 bits 7, and at 4 bits 25. Palette
          // colours and 8-bit channels must match exactly.
          const int tolerance = bits >= 8 ? 0 : (256 >> bits) + 255 / ((1 << bits) - 1) / 2 + 1;
          if (c == 3 && !alpha) continue;
          if (std::abs(read[i * perPixel + c] - expect[c]) > tolerance) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << reader;
    };
    bool ok = false;
    const Bytes magick = outside::ImageMagickRgba(path, &ok);
    EXPECT_TRUE(ok) << "ImageMagick refused it";
    check(magick, 4, "ImageMagick");
    // bmptopnm returns three samples a pixel, so alpha is not compared for it.
    if (netpbm && v.netpbm) {
      const Bytes pnm = outside::NetpbmRgb(path, &ok);
      EXPECT_TRUE(ok) << "bmptopnm refused it";
      check(pnm, 3, "bmptopnm");
    }
  }
}

TEST_F(Bmp, RefusedPicturesWriteNothing) {
  struct Case {
    const char* what;
    IMAGEINFO info;
    ptrdiff_t step;
  };
  // Takes the record by value, so every case starts from an unchanged good or indexed and differs
  // from it in one respect.
  auto with = [](IMAGEINFO info, auto change) {
    change(info);
    return info;
  };
  // A row of this picture is 4 x 4 = 16 bytes, which makes 15 the largest step that is too small.
  // The 40000 by 40000 case would need 4.8 thousand million bytes at 24 bits, more than the 32-bit
  // size field can hold.
  const IMAGEINFO good = Direct(4, 4, 0, 8, 8, 8);
  const IMAGEINFO indexed = Indexed(4, 4, 8, 256);
  const Case cases[] = {
      {"no width", with(good, [](IMAGEINFO& i) { i.width = 0; }), 16},
      {"negative height", with(good, [](IMAGEINFO& i) { i.height = -4; }), 16},
      {"a record of another size", with(good, [](IMAGEINFO& i) { i.size = 1000; }), 16},
      {"a 16-bit buffer", with(good, [](IMAGEINFO& i) { i.bits = 16; }), 16},
      {"channels of 8 bits in all", with(good, [](IMAGEINFO& i) { i.redBits = i.greenBits = 0; }), 16},
      {"a row step too small", good, 15},
      {"an indexed picture without colours", with(indexed, [](IMAGEINFO& i) { i.colours = 0; }), 4},
      {"more than 256 colours", with(indexed, [](IMAGEINFO& i) { i.colours = 257; }), 4},
      {"too large", with(good, [](IMAGEINFO& i) { i.width = i.height = 40000; }), 160000},
  };
  // Enough for 4 by 4 pixels only, so the oversized picture has to be refused before its pixels
  // are read.
  const Bytes pixels(64, 0x11);
  for (const Case& c : cases) {
    // Starts at -1, so a 0 afterwards must have come from BMP_write.
    int result = -1;
    // Not even a header may reach the stream, so the checks on the record have to come before the
    // first write.
    EXPECT_TRUE(Write(c.info, pixels, c.step, &result).empty()) << c.what;
    EXPECT_EQ(result, 0) << c.what;
  }
  EXPECT_NE(gfxtest::PrintedText().find("BMP_write - "), std::string::npos);
  EXPECT_EQ(BMP_write(nullptr, &good, pixels.data(), 16), 0);
  EXPECT_EQ(BMP_closewrite(nullptr), 0);
}

TEST_F(Bmp, AFullDiskFailsTheWrite) {
  const IMAGEINFO info = Direct(64, 64, 0, 8, 8, 8);
  const Bytes pixels(64 * 64 * 4, 0x33);
  // The limits end inside the 14-byte file header, exactly after the headers, and after 30 of the
  // 64 rows of 64 x 3 = 192 bytes, so that a failure is met at each stage of the write.
  for (size_t limit : {size_t{10}, size_t{54}, size_t{54 + 192 * 30}}) {
    testsupport::MemoryStream out(limit);
    BMPWRITER* w = nullptr;
    BMP_openwrite(&w, out.get());
    EXPECT_EQ(BMP_write(w, &info, pixels.data(), 256), 0) << limit;
    BMP_closewrite(w);
  }
}

}  // namespace
