// The readers' handler table: the description records, the probe order and the identify scores
// of each format's first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "support/memstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Handlers : public gfxtest::Test {};

// Entry i of kImageHandlers is compared with row i of the table below, so the rows fix the order
// of the handlers as well as their records. A handler moved in the one must move in the other.
TEST_F(Handlers, DescriptionsInProbeOrder) {
  struct About {
    uint32_t format, capabilities;
    std::vector<std::string> extensions;
    const char *version, *shortName, *longName;
  };
  const About expected[4] = {
      {kImageGif, 0x201B4D7, {".gif"}, "1.19", "GIF", "Compuserve GIF"},
      {kImageJpeg, 0xB3D7, {".jpg", ".jpeg", ".jfif"}, "1.12", "JPG", "JPeg"},
      {kImagePng, 0xA3D7, {".png"}, "1.10", "PNG", "Portable Network Graphics"},
      {kImageBmp, 0x93D7, {".bmp"}, "1.25", "BMP", "Windows BMP"},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].shortName);
    const IMAGEABOUT* a = kImageHandlers[i].about();
    // Stops the test here on null, since the checks after it read through the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->format, expected[i].format);
    EXPECT_EQ(a->size, 256u);
    EXPECT_EQ(a->version, 331u);
    EXPECT_EQ(a->capabilities, expected[i].capabilities);
    // All four slots are compared, and an unused one must hold an empty string, as a null pointer
    // would not equal "". For JPEG, slots 0 to 2 hold its extensions and slot 3 is "".
    for (size_t e = 0; e < 4; ++e)
      EXPECT_STREQ(a->extensions[e], e < expected[i].extensions.size() ? expected[i].extensions[e].c_str() : "");
    EXPECT_STREQ(a->handlerVersion, expected[i].version);
    EXPECT_STREQ(a->shortName, expected[i].shortName);
    EXPECT_STREQ(a->longName, expected[i].longName);
  }
}

TEST_F(Handlers, ProbeTakesTheFirstThatRecognisesTheStream) {
  struct Case {
    const char* what;
    Bytes start;
    uint32_t format;  // 0: none
  };
  // The damaged PNG has only its first four bytes right and must still go to the PNG handler, so
  // that identify cannot insist on all eight. The two-byte "BM" likewise shows that BMP needs
  // nothing after its letters.
  const Case cases[] = {
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, kImageGif},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, kImageJpeg},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, kImagePng},
      {"PNG with a damaged signature", {0x89, 'P', 'N', 'G', '\n', 0, 0, 0}, kImagePng},
      // "BM" is the weakest test of the four: taken only when the others refused.
      {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0}, kImageBmp},
      {"BM", {'B', 'M'}, kImageBmp},
      {"none", {'M', 'B', 0, 0, 0, 0, 0, 0}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ReadStream stream(c.start);
    uint8_t skipped[1];
    STREAM_read(stream.get(), skipped, 1);  // every identify starts from the stream's beginning
    // The result must point into kImageHandlers itself: the last loop steps from the table's start
    // until it meets h, and a pointer elsewhere would carry it past the end.
    const IMAGEHANDLER* h = IMAGE_handlerof(stream.get());
    if (!c.format) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->about()->format, c.format);
    // Every handler before it in the order refuses the stream.
    for (const IMAGEHANDLER* before = kImageHandlers; before != h; ++before) EXPECT_EQ(before->identify(stream.get()), 0);
  }
}

TEST_F(Handlers, NullArgumentsFail) {
  for (const IMAGEHANDLER& h : kImageHandlers) {
    SCOPED_TRACE(h.about()->shortName);
    EXPECT_EQ(h.identify(nullptr), 0);
    // A non-null start value, never dereferenced, so that the null found afterwards proves the
    // failed open cleared it.
    IMAGEREADER* reader = reinterpret_cast<IMAGEREADER*>(1);
    EXPECT_EQ(h.open(&reader, nullptr, "", 0), 0);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(h.open(nullptr, nullptr, "", 0), 0);
    EXPECT_EQ(h.info(nullptr, 0), nullptr);
    EXPECT_EQ(h.read(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(h.close(nullptr), 0);
  }
}

}  // namespace
