// The JPEG reader: grey, colour and progressive pictures made by cjpeg read as djpeg reads them;
// CMYK pictures made by ImageMagick read through the CMYK formula from the samples ImageMagick
// reads; the alpha tag in APP13; what the record says; files cut short and damaged.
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

class JpegRead : public gfxtest::Test {};

const IMAGEHANDLER kJpeg{JPEG_about, JPEG_identify, JPEG_open, JPEG_info, JPEG_read, JPEG_close};
const int kWidth = 37, kHeight = 29;  // not whole blocks: partial blocks at the right and bottom

struct Made {
  const char* what;
  std::string command;  // %s: the source picture, a PPM; the file goes to out.jpg
  bool grey;
};

std::vector<Made> CjpegPictures() {
  const std::string cjpeg = std::string(outside::kCjpeg) + " ";
  return {
      {"colour", cjpeg + "-outfile out.jpg '%s'", false},
      {"colour 4:4:4, quality 95", cjpeg + "-sample 1x1 -quality 95 -outfile out.jpg '%s'", false},
      {"grey", cjpeg + "-grayscale -outfile out.jpg '%s'", true},
      {"progressive", cjpeg + "-progressive -outfile out.jpg '%s'", false},
      {"grey progressive", cjpeg + "-grayscale -progressive -outfile out.jpg '%s'", true},
      {"restart markers", cjpeg + "-restart 1 -outfile out.jpg '%s'", false},
      {"arithmetic coding", cjpeg + "-arithmetic -outfile out.jpg '%s'", false},
  };
}

// Makes a file from the test picture with a command of the table's form.
Bytes MakeFile(const testsupport::TempEnv& env, const std::string& command) {
  const std::string in = env.path("in.ppm");
  if (!outside::Save(in, outside::MakePpm(kWidth, kHeight, pictures::Colours(kWidth, kHeight, 0)))) return {};
  char line[512];
  std::snprintf(line, sizeof line, command.c_str(), in.c_str());
  return outside::Make("cd '" + env.dir() + "' && " + line, env.path("out.jpg"));
}

Bytes Cmyk(const testsupport::TempEnv& env) {
  return MakeFile(env, std::string(outside::kConvert) + " '%s' -colorspace CMYK -quality 90 jpeg:out.jpg");
}

// The samples ImageMagick reads from a CMYK file: cyan, magenta, yellow and black a pixel, with
// Adobe's inverted storage undone.
Bytes MagickCmyk(const testsupport::TempEnv& env, const Bytes& file) {
  bool ok = false;
  if (!outside::Save(env.path("cmyk.jpg"), file)) return {};
  Bytes out = outside::Run(std::string(outside::kConvert) + " '" + env.path("cmyk.jpg") + "' -depth 8 cmyk:-", &ok);
  return ok ? out : Bytes{};
}

// An APP13 marker holding `payload`, put right after the start of the image.
Bytes WithApp13(const Bytes& file, const Bytes& payload, int length = -1) {
  const int n = length >= 0 ? length : static_cast<int>(payload.size()) + 2;
  Bytes out(file.size() + 4 + payload.size());
  out[0] = file[0], out[1] = file[1];
  out[2] = 0xFF, out[3] = 0xED, out[4] = static_cast<uint8_t>(n >> 8), out[5] = static_cast<uint8_t>(n);
  std::copy(payload.begin(), payload.end(), out.begin() + 6);
  std::copy(file.begin() + 2, file.end(), out.begin() + 6 + static_cast<ptrdiff_t>(payload.size()));
  return out;
}
// Where the first scan starts: the headers end there.
size_t FirstScan(const Bytes& file) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return i;
  return file.size();
}

const Bytes kTag{'K', 'A', 'V', 'I', 'X', 'A', 'R', 'G', 'B'};

TEST_F(JpegRead, CjpegPicturesReadAsDjpegReadsThem) {
  if (!outside::Have(outside::kCjpeg) || !outside::Have(outside::kDjpeg)) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  testsupport::TempEnv env;
  for (const Made& m : CjpegPictures()) {
    SCOPED_TRACE(m.what);
    const Bytes file = MakeFile(env, m.command);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(JPEG_identify(testsupport::ReadStream(file).get()), 99);
    const reading::Picture p = reading::Read(kJpeg, file);
    ASSERT_EQ(p.images, 1);
    ASSERT_TRUE(p.read);
    const IMAGEINFO& r = p.record;
    EXPECT_EQ(r.format, kImageJpeg);
    EXPECT_EQ(r.width, kWidth);
    EXPECT_EQ(r.height, kHeight);
    EXPECT_EQ(r.bits, m.grey ? 8 : 32);
    EXPECT_EQ(r.depth, m.grey ? 8 : 24);
    EXPECT_EQ(r.colours, m.grey ? 256 : 0);
    EXPECT_EQ(r.options, 0);
    EXPECT_EQ(r.compression, 1);
    EXPECT_EQ(r.quality, 70);
    EXPECT_EQ(r.alphaBits, 0);
    EXPECT_EQ(r.dpi, 0);  // cjpeg's JFIF marker gives an aspect ratio only

    bool ok = false;
    const outside::Pnm djpeg = outside::ParsePnm(outside::Run(std::string(outside::kDjpeg) + " '" + env.path("out.jpg") + "'", &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(djpeg.channels, m.grey ? 1 : 3);
    ASSERT_EQ(djpeg.samples.size(), static_cast<size_t>(kWidth * kHeight * djpeg.channels));
    if (m.grey) {
      EXPECT_EQ(p.pixels, djpeg.samples);  // indices into the grey ramp
      EXPECT_EQ(r.palette[200][0], 200);
      EXPECT_EQ(r.palette[200][3], 255);
      continue;
    }
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight; ++i)
      for (int c = 0; c < 3; ++c) wrong += p.pixels[4 * i + 2 - c] != djpeg.samples[3 * i + c];
    for (int i = 0; i < kWidth * kHeight; ++i) wrong += p.pixels[4 * i + 3] != 255;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(JpegRead, CmykThroughTheFormulaAndTheAlphaTag) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  const Bytes file = Cmyk(env);
  ASSERT_FALSE(file.empty());
  const Bytes cmyk = MagickCmyk(env, file);
  ASSERT_EQ(cmyk.size(), static_cast<size_t>(kWidth * kHeight * 4));

  // ImageMagick's files start with Adobe's APP14 marker, which identify does not take.
  EXPECT_EQ(JPEG_identify(testsupport::ReadStream(file).get()), 0);
  const reading::Picture plain = reading::Read(kJpeg, file);
  ASSERT_TRUE(plain.read);
  EXPECT_EQ(plain.record.bits, 32);
  EXPECT_EQ(plain.record.options, 0);
  EXPECT_EQ(plain.record.alphaBits, 0);
  int wrong = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t* s = &cmyk[4 * i];
    const uint8_t* o = &plain.pixels[4 * i];
    // B from yellow, G from magenta, R from cyan, each with black.
    const int expect[4] = {255 - std::min(255, s[2] + s[3]), 255 - std::min(255, s[1] + s[3]),
                           255 - std::min(255, s[0] + s[3]), 255};
    for (int c = 0; c < 4; ++c) wrong += o[c] != expect[c];
  }
  EXPECT_EQ(wrong, 0);

  // Tagged, the four stored components are alpha, red, green and blue as they stand (the file
  // holds 255 minus what ImageMagick reads).
  const Bytes tagged = WithApp13(file, {'K', 'A', 'V', 'I', 'X', 'A', 'R', 'G', 'B', 0, 0});
  EXPECT_EQ(JPEG_identify(testsupport::ReadStream(tagged).get()), 99);
  const reading::Picture argb = reading::Read(kJpeg, tagged);
  ASSERT_TRUE(argb.read);
  EXPECT_EQ(argb.record.options, 1);
  EXPECT_EQ(argb.record.alphaBits, 8);
  wrong = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t* s = &cmyk[4 * i];
    const uint8_t* o = &argb.pixels[4 * i];
    wrong += o[3] != 255 - s[0] || o[2] != 255 - s[1] || o[1] != 255 - s[2] || o[0] != 255 - s[3];
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(JpegRead, App13Markers) {
  if (!outside::Have(outside::kCjpeg)) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  testsupport::TempEnv env;
  const Bytes colour = MakeFile(env, CjpegPictures()[0].command);
  const reading::Picture plain = reading::Read(kJpeg, colour);
  ASSERT_TRUE(plain.read);
  struct Case {
    const char* what;
    Bytes file;
    bool read;
  };
  Bytes photoshop{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  const Case cases[] = {
      {"a Photoshop block", WithApp13(colour, photoshop), true},
      {"the tag on three components: plain colour", WithApp13(colour, kTag), true},
      {"eight bytes of the tag: passed over", WithApp13(colour, Bytes(kTag.begin(), kTag.end() - 1)), true},
      {"an empty marker", WithApp13(colour, {}), true},
      {"a length of 1", WithApp13(colour, {}, 1), false},
      {"a length of 0", WithApp13(colour, {}, 0), false},
      {"a length past the file", WithApp13(colour, kTag, 60000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(kJpeg, c.file);
    EXPECT_EQ(p.read, c.read);
    if (!c.read) continue;
    EXPECT_EQ(p.record.options, 0);
    EXPECT_EQ(p.pixels, plain.pixels);
  }
}

TEST_F(JpegRead, DotsPerInchFromTheJfifMarker) {
  if (!outside::Have(outside::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  testsupport::TempEnv env;
  const std::string im = std::string(outside::kConvert) + " '%s' ";
  EXPECT_EQ(reading::Read(kJpeg, MakeFile(env, im + "-units PixelsPerInch -density 150 jpeg:out.jpg")).record.dpi, 150);
  EXPECT_NEAR(reading::Read(kJpeg, MakeFile(env, im + "-units PixelsPerCentimeter -density 59 jpeg:out.jpg")).record.dpi,
              149.86, 0.01);
}

TEST_F(JpegRead, IdentifyScores) {
  struct Case {
    Bytes start;
    int score;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, 99}, {{0xFF, 0xD8, 0xFF, 0xE1}, 99}, {{0xFF, 0xD8, 0xFF, 0xED}, 99},
      {{0xFF, 0xD8, 0xFF, 0xDB}, 0},  {{0xFF, 0xD8, 0xFF, 0xEE}, 0},  {{0xFF, 0xD8, 0xFF}, 0},
      {{0xFF, 0xD9, 0xFF, 0xE0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(JPEG_identify(testsupport::ReadStream(c.start).get()), c.score);
}

TEST_F(JpegRead, FilesCutShortAndDamaged) {
  if (!outside::Have(outside::kCjpeg) || !outside::Have(outside::kConvert)) GTEST_SKIP() << "outside programs missing";
  testsupport::TempEnv env;
  std::vector<Bytes> corpus;
  for (const Made& m : CjpegPictures()) corpus.push_back(MakeFile(env, m.command));
  corpus.push_back(Cmyk(env));
  corpus.push_back(WithApp13(corpus.back(), kTag));
  // The rows a baseline file cut short still holds are the whole file's.
  const reading::Picture whole = reading::Read(kJpeg, corpus[0]);
  const size_t scan = FirstScan(corpus[0]);
  const Bytes part(corpus[0].begin(), corpus[0].begin() + static_cast<ptrdiff_t>(scan + (corpus[0].size() - scan) * 3 / 4));
  const reading::Picture cut = reading::Read(kJpeg, part);
  ASSERT_TRUE(cut.read);
  EXPECT_TRUE(std::equal(whole.pixels.begin(), whole.pixels.begin() + kWidth * 4, cut.pixels.begin()));
  // An empty file and its first bytes only are refused.
  EXPECT_EQ(reading::Read(kJpeg, {}).images, 0);
  EXPECT_EQ(reading::Read(kJpeg, {0xFF, 0xD8}).images, 0);
  std::mt19937 random(43);
  for (const Bytes& file : corpus) {
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(fuzz::Image(kJpeg, file.data(), file.size()), 1);
    // Cut in its headers, it fails; cut in its data, it ends as if the end marker were there
    // (or fails, when the cut falls in the tables of a later scan).
    const size_t scan = FirstScan(file);
    for (size_t n = 0; n < scan; ++n) EXPECT_EQ(fuzz::Image(kJpeg, file.data(), n), 0) << n;
    for (size_t n = scan; n < file.size(); ++n) fuzz::Image(kJpeg, file.data(), n);
    for (int i = 0; i < 1000; ++i) {
      Bytes b = file;
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) b[random() % b.size()] = static_cast<uint8_t>(random());
      fuzz::Image(kJpeg, b.data(), b.size());
    }
  }
}

}  // namespace
