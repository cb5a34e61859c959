// The PNG reader: pictures of every colour type and bit depth, made by ImageMagick, read as
// ImageMagick reads them (16-bit samples, which we cut to 8 bits, to within one level); what the
// record says of each; the identify scores; damaged files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/image_fuzz.h"
#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/outside.h"
#include "imagelib/pictures.h"
#include "imagelib/reading.h"
#include "support/memstream.h"
#include "support/tempenv.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PngRead : public gfxtest::Test {};

const IMAGEHANDLER kPng{PNG_about, PNG_identify, PNG_open, PNG_info, PNG_read, PNG_close};

struct Made {
  const char* what;
  int channels, maximum;  // of the source picture
  const char* options;    // ImageMagick's, before the output name
  int fileDepth, fileType;
  bool interlaced;
  // the record
  int bits, depth, colours, alpha, channel;  // colours -1: as many as ImageMagick kept
};

const int kWidth = 23, kHeight = 13;

const std::vector<Made>& Pictures() {
  static const std::vector<Made> made = {
      {"grey 1 bit", 1, 255, "-define png:bit-depth=1 -define png:color-type=0 png", 1, 0, false, 8, 1, 2, 0, 1},
      {"grey 2 bits", 1, 255, "-define png:bit-depth=2 -define png:color-type=0 png", 2, 0, false, 8, 2, 4, 0, 2},
      {"grey 4 bits", 1, 255, "-define png:bit-depth=4 -define png:color-type=0 png", 4, 0, false, 8, 4, 16, 0, 4},
      {"grey 8 bits", 1, 255, "png", 8, 0, false, 8, 8, 256, 0, 8},
      {"grey 16 bits", 1, 65535, "png", 16, 0, false, 8, 8, 256, 0, 8},
      {"grey with alpha", 2, 255, "png", 8, 4, false, 32, 32, 0, 8, 8},
      {"grey with alpha, 16 bits", 2, 65535, "png", 16, 4, false, 32, 32, 0, 8, 8},
      {"RGB", 3, 255, "png24", 8, 2, false, 32, 24, 0, 0, 8},
      {"RGB 16 bits", 3, 65535, "png48", 16, 2, false, 32, 24, 0, 0, 8},
      {"RGBA", 4, 255, "png32", 8, 6, false, 32, 32, 0, 8, 8},
      {"RGBA 16 bits", 4, 65535, "png64", 16, 6, false, 32, 32, 0, 8, 8},
      {"RGBA interlaced", 4, 255, "-interlace PNG png32", 8, 6, true, 32, 32, 0, 8, 8},
      {"grey interlaced", 1, 255, "-interlace PNG png", 8, 0, true, 8, 8, 256, 0, 8},
      {"palette 4 bits", 3, -16, "-define png:bit-depth=4 png8", 4, 3, false, 8, 4, 16, 0, 8},
      {"palette 8 bits", 3, -200, "png8", 8, 3, false, 8, 8, -1, 0, 8},
      {"palette with tRNS", 4, 255, "+dither -colors 16 png8", 8, 3, false, 8, 8, -1, 8, 8},
  };
  return made;
}

Bytes Source(const Made& m) {
  if (m.maximum < 0) return outside::MakePpm(kWidth, kHeight, pictures::Colours(kWidth, kHeight, -m.maximum));
  return outside::MakeNetpbm(kWidth, kHeight, m.channels, m.maximum,
                             pictures::Samples(kWidth, kHeight, m.channels, m.maximum > 255 ? 2 : 1));
}

Bytes MakePicture(const testsupport::TempEnv& env, const Made& m) {
  const std::string in = env.path(m.channels == 2 || m.channels == 4 ? "in.pam" : "in.pnm");
  if (!outside::Save(in, Source(m))) return {};
  return outside::Make(std::string(outside::kConvert) + " '" + in + "' " + m.options + ":'" + env.path("out.png") + "'",
                       env.path("out.png"));
}

// The files of Pictures(), made once for the tests that read them.
const std::vector<Bytes>& PictureFiles() {
  static const std::vector<Bytes> files = [] {
    testsupport::TempEnv env;
    std::vector<Bytes> made;
    for (const Made& m : Pictures()) made.push_back(MakePicture(env, m));
    return made;
  }();
  return files;
}

TEST_F(PngRead, EveryKindReadsAsImageMagickReadsIt) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  for (size_t k = 0; k < Pictures().size(); ++k) {
    const Made& m = Pictures()[k];
    SCOPED_TRACE(m.what);
    const Bytes& file = PictureFiles()[k];
    ASSERT_GT(file.size(), 33u);
    ASSERT_EQ(file[24], m.fileDepth);
    ASSERT_EQ(file[25], m.fileType);
    ASSERT_EQ(file[28], m.interlaced ? 1 : 0);

    const reading::Picture p = reading::Read(kPng, file);
    ASSERT_EQ(p.images, 1);
    ASSERT_TRUE(p.read);
    const IMAGEINFO& r = p.record;
    EXPECT_EQ(r.format, kImagePng);
    EXPECT_EQ(r.width, kWidth);
    EXPECT_EQ(r.height, kHeight);
    EXPECT_EQ(r.bits, m.bits);
    EXPECT_EQ(r.depth, m.depth);
    if (m.colours >= 0) {
      EXPECT_EQ(r.colours, m.colours);
    }
    EXPECT_EQ(r.alphaBits, m.alpha);
    EXPECT_EQ(r.redBits, m.channel);
    EXPECT_EQ(r.greenBits, m.channel);
    EXPECT_EQ(r.blueBits, m.channel);
    EXPECT_EQ(r.options, 0);
    EXPECT_EQ(r.compression, 0);
    EXPECT_EQ(r.quality, 100);

    ASSERT_TRUE(outside::Save(env.path("read.png"), file));
    bool ok = false;
    const Bytes magick = outside::ImageMagickRgba(env.path("read.png"), &ok);
    ASSERT_TRUE(ok);
    const Bytes ours = reading::Rgba(p);
    ASSERT_EQ(ours.size(), magick.size());
    // ImageMagick rounds 16-bit samples to 8 bits; libpng's stripping keeps the high byte.
    const int tolerance = m.fileDepth == 16 ? 1 : 0;
    int wrong = 0;
    for (size_t i = 0; i < ours.size(); ++i) wrong += std::abs(ours[i] - magick[i]) > tolerance;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PngRead, DotsPerInchAndReadingTwice) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  Made m = Pictures()[9];
  m.options = "-units PixelsPerInch -density 300 png32";
  const Bytes file = MakePicture(env, m);
  testsupport::ReadStream stream(file);
  IMAGEREADER* reader = nullptr;
  ASSERT_EQ(PNG_open(&reader, stream.get(), "x.png", 0), 1);
  EXPECT_EQ(reader->format, kImagePng);
  EXPECT_EQ(reader->images, 1);
  IMAGEINFO* info = PNG_info(reader, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(PNG_info(reader, 1), nullptr);
  // The file holds whole pixels per metre: 11811, which is 299.9994 dots per inch.
  EXPECT_NEAR(info->dpi, 300, 0.01);
  Bytes first(static_cast<size_t>(kWidth * kHeight * 4)), second(first.size());
  EXPECT_EQ(PNG_read(reader, info, first.data(), kWidth * 4), 1);
  EXPECT_EQ(PNG_read(reader, info, second.data(), kWidth * 4), 1);
  EXPECT_EQ(first, second);
  // Rows laid bottom-up through a negative step.
  Bytes flipped(first.size());
  EXPECT_EQ(PNG_read(reader, info, flipped.data() + (kHeight - 1) * kWidth * 4, -kWidth * 4), 1);
  for (int y = 0; y < kHeight; ++y)
    EXPECT_TRUE(std::equal(first.begin() + y * kWidth * 4, first.begin() + (y + 1) * kWidth * 4,
                           flipped.begin() + (kHeight - 1 - y) * kWidth * 4));
  info->width = 1;  // a record that is not this file's
  EXPECT_EQ(PNG_read(reader, info, first.data(), kWidth * 4), 0);
  MEM_libfree(info);
  EXPECT_EQ(PNG_close(reader), 1);
}

TEST_F(PngRead, IdentifyScores) {
  struct Case {
    Bytes start;
    int score;
  };
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Case cases[] = {
      {signature, 100},
      {{0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'}, 50},  // carried through a text-mode copy
      {{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, 50},
      {{0x89, 'P', 'N', 'g', '\r', '\n', 0x1A, '\n'}, 0},
      {{0x89, 'P', 'N', 'G'}, 0},  // too short to tell
      {{'B', 'M', 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    testsupport::ReadStream stream(c.start);
    uint8_t skipped[3];
    STREAM_read(stream.get(), skipped, 3);  // identify starts from the beginning wherever the stream is
    EXPECT_EQ(PNG_identify(stream.get()), c.score);
  }
  // A signature damaged in its last bytes scores but does not open.
  const Bytes damaged{0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  EXPECT_EQ(reading::Read(kPng, damaged).images, 0);
}

TEST_F(PngRead, DamagedCopiesOfEveryPictureFailCleanly) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  std::mt19937 random(43);
  for (size_t k = 0; k < Pictures().size(); ++k) {
    SCOPED_TRACE(Pictures()[k].what);
    const Bytes& file = PictureFiles()[k];
    ASSERT_EQ(fuzz::Image(kPng, file.data(), file.size()), 1);
    // Cut anywhere up to the end of the last data chunk (the reader stops there, before the
    // chunks after it): the handler's failure, never a write outside.
    size_t end = 8;
    for (size_t at = 8; at + 8 <= file.size();) {
      const size_t length = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
      if (std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT")) end = at + 12 + length;
      at += 12 + length;
    }
    for (size_t n = 0; n < end; ++n) EXPECT_EQ(fuzz::Image(kPng, file.data(), n), 0) << n;
    EXPECT_EQ(fuzz::Image(kPng, file.data(), end), 1);
    for (int i = 0; i < 300; ++i) {
      Bytes b = file;
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) b[random() % b.size()] = static_cast<uint8_t>(random());
      fuzz::Image(kPng, b.data(), b.size());
    }
  }
}

}  // namespace
