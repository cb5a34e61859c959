// The BMP reader: every header variant, bit count and coding made by ImageMagick and netpbm (and
// the run-length 4-bit and top-down files, which neither writes, made from theirs) reads as
// ImageMagick reads the same file; what the record says of each; the writer's files read back;
// small files made here for the cases outside programs never write; damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "graphics/graphics_env.h"
#include "imagelib/bmpwrite.h"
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

// Passes BMP files held as byte vectors to the six handler functions in kBmp and checks the
// record, the pixels and the refusals that come back. The bytes come from Make, which lays out a
// Fields description; from outside programs, where some files are then rewritten by TopDown, Rle4,
// BitFields40 or WithoutMasks; or from the BMP writer. Reads go through reading::Read, except
// where a test must change the record between BMP_info and BMP_read and so calls the handler
// itself, and except for damaged copies, which go through fuzz::Image.
class BmpRead : public gfxtest::Test {};

const IMAGEHANDLER kBmp{BMP_about, BMP_identify, BMP_open, BMP_info, BMP_read, BMP_close};

// Stores the low 16 bits of v, low byte first, and drops higher bits. The index is not checked, so
// b must already reach past at + 1.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// The top byte is cast before its shift because a byte of 128 or more shifted by 24 does not fit a
// signed int.
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t Get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// ---- small files made here

struct Fields {
  // The tests fill this struct by position, as in {40, 2, 1, 16, 0, {}, {}, 0, Bytes(4)}, so a new
  // member belongs at the end and the present order must stay.
  int header = 40;            // 12, 40, 108 or 124
  // A negative height asks for top-down rows. After a 12-byte header only the low 16 bits of both
  // sides are stored.
  int32_t width = 1, height = 1;
  int bits = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks;  // after a 40-byte header; in the header above it
  Bytes palette;                // as stored: 3 or 4 bytes an entry
  int colours = 0;              // colours used, as the header says
  Bytes data;
  // Wider than the 32-bit field, so that -1 can stand apart from the values a file can hold; 0 is
  // a real value here and is written as it is.
  int64_t offset = -1;          // the data offset field; -1 for where the data lies
  int32_t pixelsPerMetre = 0;
};

// Lays out the 14-byte file header, the picture header, masks, palette and data, in that order.
// Nothing is checked for sense, which lets the tests describe files that must be refused.
Bytes Make(const Fields& s) {
  // Only after a 40-byte header do masks take room of their own: three of them put the data at 14
  // + 40 + 12 = 66. With 108 bytes they lie inside the header, and the data starts at 122 when
  // there is no palette.
  const size_t maskBytes = s.header == 40 ? 4 * s.masks.size() : 0;
  const size_t at = 14 + static_cast<size_t>(s.header) + maskBytes + s.palette.size();
  Bytes b(at, 0);
  b[0] = 'B', b[1] = 'M';
  Put32(b, 10, static_cast<uint32_t>(s.offset < 0 ? static_cast<int64_t>(at) : s.offset));
  Put32(b, 14, static_cast<uint32_t>(s.header));
  // The 12-byte header holds its sides in 16 bits and its bit count at 24 instead of 28, and it
  // has no compression, resolution or colour count. Writing those fields would run into the
  // palette.
  if (s.header == 12) {
    Put16(b, 18, static_cast<uint32_t>(s.width));
    Put16(b, 20, static_cast<uint32_t>(s.height));
    Put16(b, 22, 1);
    Put16(b, 24, static_cast<uint32_t>(s.bits));
  } else {
    Put32(b, 18, static_cast<uint32_t>(s.width));
    Put32(b, 22, static_cast<uint32_t>(s.height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<uint32_t>(s.bits));
    Put32(b, 30, s.compression);
    Put32(b, 38, static_cast<uint32_t>(s.pixelsPerMetre));
    Put32(b, 46, static_cast<uint32_t>(s.colours));
    // Byte 54 is right for both layouts: it is the end of a 40-byte header and also the place of
    // the first mask inside a longer one.
    for (size_t i = 0; i < s.masks.size(); ++i) Put32(b, 54 + 4 * i, s.masks[i]);
  }
  // The palette is the last thing before the data, so its start is counted back from there,
  // whatever the header and masks take.
  std::copy(s.palette.begin(), s.palette.end(), b.begin() + static_cast<ptrdiff_t>(at - s.palette.size()));
  b.insert(b.end(), s.data.begin(), s.data.end());
  // The file size can be filled in only now that the data has been appended.
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// ---- files made from those of outside programs

// A file's pixel data offset, rows and the like, for the files made from others.
struct Layout {
  // The bit count comes from byte 28 and the sides are 32 bits wide, so this holds for headers of
  // 40 bytes or more and not for the 12-byte one.
  uint32_t offset, header, bits;
  int32_t width, height;
  // Rows are rounded up to whole 32-bit words. 23 pixels of 4 bits are 92 bits, (92 + 31) / 32 = 3
  // words, 12 bytes; at 24 bits the 69 bytes of pixels become 72.
  size_t rowBytes() const { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }
};
Layout LayoutOf(const Bytes& f) {
  // The initialisers follow the member order of Layout, not the order of the fields in the file.
  Layout l{Get32(f, 10), Get32(f, 14), Get16(f, 28), static_cast<int32_t>(Get32(f, 18)),
           static_cast<int32_t>(Get32(f, 22))};
  return l;
}

// The same picture stored top-down: rows in the other order and the height negative.
Bytes TopDown(const Bytes& f) {
  // Needs a plain file with a positive height: rows are moved as blocks of rowBytes, which
  // run-length codes do not have.
  const Layout l = LayoutOf(f);
  // Headers and palette are copied unchanged, so the data offset stays right.
  Bytes out(f.begin(), f.begin() + l.offset);
  for (int r = l.height - 1; r >= 0; --r) {
    const auto row = f.begin() + static_cast<ptrdiff_t>(l.offset + r * l.rowBytes());
    out.insert(out.end(), row, row + static_cast<ptrdiff_t>(l.rowBytes()));
  }
  // The sign is stored in two's complement, so a height of 13 becomes 0xFFFFFFF3.
  Put32(out, 22, static_cast<uint32_t>(-l.height));
  return out;
}

// A plain 4-bit file coded as RLE4: each row in runs of two alternating pixels and literals of
// three to seven (odd counts padded), an end of line after each row and the end of the bitmap.
Bytes Rle4(const Bytes& f) {
  // Rows keep their bottom-up order, so the source must have a positive height.
  const Layout l = LayoutOf(f);
  Bytes coded;
  for (int r = 0; r < l.height; ++r) {
    const uint8_t* row = f.data() + l.offset + r * l.rowBytes();
    // The left pixel of a pair lies in the high half of the byte.
    auto pixel = [&](int x) { return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; };
    for (int x = 0; x < l.width;) {
      const int left = l.width - x;
      // A literal needs at least three pixels, because the counts 0, 1 and 2 after a zero byte
      // mean end of line, end of bitmap and delta. The tests on x only mix the two kinds: a row of
      // 23 pixels becomes literals of 3, 6 and 7, a run of 2, and a literal of 5, cut from 6 by
      // the row's end.
      if (left >= 3 && x % 3 == 0) {
        const int n = std::min(left, 3 + x % 5);
        coded.push_back(0);
        coded.push_back(static_cast<uint8_t>(n));
        const size_t start = coded.size();
        for (int k = 0; k < n; ++k) {
          if (k % 2 == 0) coded.push_back(static_cast<uint8_t>(pixel(x + k) << 4));
          else coded.back() |= static_cast<uint8_t>(pixel(x + k));
        }
        // Literal pixels must end on a 16-bit boundary. Five or six pixels take three bytes and
        // get a pad; three, four or seven take an even number and get none.
        if ((coded.size() - start) % 2) coded.push_back(0);
        x += n;
      } else {
        // A run's second byte holds two pixels used in turn, so a run of two can carry any pair.
        // One pixel left at the end of a row gives a count of 1 with the low half 0.
        const int n = std::min(left, 2);
        coded.push_back(static_cast<uint8_t>(n));
        coded.push_back(static_cast<uint8_t>(pixel(x) << 4 | (n > 1 ? pixel(x + 1) : 0)));
        x += n;
      }
    }
    coded.push_back(0), coded.push_back(0);
  }
  coded.push_back(0), coded.push_back(1);
  // The header and palette still fit the coded file, so the data offset needs no change; only the
  // compression, image size and file size fields do.
  Bytes out(f.begin(), f.begin() + l.offset);
  out.insert(out.end(), coded.begin(), coded.end());
  Put32(out, 30, 2);
  Put32(out, 34, static_cast<uint32_t>(coded.size()));
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

// A bit-field file after a version 4 or 5 header made one after a 40-byte header, its three
// masks following it. (ImageMagick's own 40-byte bit-field files leave the masks out.)
Bytes BitFields40(const Bytes& f) {
  const uint32_t header = Get32(f, 14);
  // Copies the file header, the first 40 bytes of the picture header and the three colour masks,
  // which lie directly after those 40 bytes in the longer headers too. The alpha mask comes next
  // and is left behind, so files made this way have no alpha.
  Bytes out(f.begin(), f.begin() + 54 + 12);
  Put32(out, 14, 40);
  // Goes on from the end of the old header, which leaves out the rest of its fields.
  out.insert(out.end(), f.begin() + 14 + header, f.end());
  // The offset shrinks by the old header and grows by the new header and the masks: 138 after a
  // 124-byte header becomes 138 - 124 + 40 + 12 = 66.
  Put32(out, 10, Get32(f, 10) - header + 40 + 12);
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

// The same after its masks are taken out, read as 5-5-5 when they were.
Bytes WithoutMasks(const Bytes& f) {
  // BitFields40 puts the masks at bytes 54 to 65. With those erased, the compression must go back
  // to 0 and the offset down by 12, from 66 to 54, or the reader would look for masks among the
  // pixels.
  Bytes out = BitFields40(f);
  out.erase(out.begin() + 54, out.begin() + 66);
  Put32(out, 30, 0);
  Put32(out, 10, Get32(out, 10) - 12);
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

// One file to be made and what it must turn out to be. Header, bits and compression are checked
// against the bytes of the file, and variant against the options of the record.
struct Outside {
  const char* what;
  std::string command;  // %s: the source picture; the file goes to out.bmp
  int pictureColours;   // of the source: 0 for all different, -1 for the picture with alpha
  // Applied to the file before anything is checked, so the expected values describe the changed
  // file; nullptr keeps the file as made.
  Bytes (*change)(const Bytes&);
  int header, bits, compression, variant;
};

// The commands serve as format strings for snprintf, so each holds just one %s and no other
// percent sign.
std::vector<Outside> OutsideFiles() {
  const std::string im = std::string(outside::kConvert) + " '%s' ";
  const std::string pbm = std::string(outside::kPpmToBmp) + " ";
  // The variant expected is 1 after a 12-byte header, 0 or 3 after a 40-byte one without or with
  // bit fields, and 2 after the longer ones. Where a palette file is to have plain 8-bit rows,
  // -compress None asks for them, and TopDown depends on that; the RLE8 entries leave the option
  // out.
  return {
      {"OS/2 24 bits", im + "bmp2:out.bmp", 0, nullptr, 12, 24, 0, 1},
      {"OS/2 8 bits", im + "+dither -colors 200 bmp2:out.bmp", 200, nullptr, 12, 8, 0, 1},
      {"OS/2 1 bit, netpbm", pbm + "-os2 -bpp 1 '%s' > out.bmp", 2, nullptr, 12, 1, 0, 1},
      {"OS/2 4 bits, netpbm", pbm + "-os2 -bpp 4 '%s' > out.bmp", 16, nullptr, 12, 4, 0, 1},
      {"1 bit", im + "+dither -colors 2 bmp3:out.bmp", 2, nullptr, 40, 1, 0, 0},
      {"4 bits", im + "+dither -colors 16 bmp3:out.bmp", 16, nullptr, 40, 4, 0, 0},
      {"8 bits", im + "+dither -colors 256 -compress None bmp3:out.bmp", 256, nullptr, 40, 8, 0, 0},
      {"8 bits, netpbm", pbm + "-windows -bpp 8 '%s' > out.bmp", 100, nullptr, 40, 8, 0, 0},
      {"24 bits, netpbm", pbm + "-windows -bpp 24 '%s' > out.bmp", 0, nullptr, 40, 24, 0, 0},
      {"RLE8", im + "+dither -colors 256 bmp3:out.bmp", 256, nullptr, 40, 8, 1, 0},
      {"RLE4", im + "+dither -colors 16 bmp3:out.bmp", 16, Rle4, 40, 4, 2, 0},
      {"24 bits", im + "bmp3:out.bmp", 0, nullptr, 40, 24, 0, 0},
      {"24 bits top-down", im + "bmp3:out.bmp", 0, TopDown, 40, 24, 0, 0},
      {"8 bits top-down", im + "+dither -colors 256 -compress None bmp3:out.bmp", 256, TopDown, 40, 8, 0, 0},
      {"16 bits without masks", im + "-define bmp:subtype=RGB555 bmp:out.bmp", 0, WithoutMasks, 40, 16, 0, 0},
      {"bit fields 5-5-5", im + "-define bmp:subtype=RGB555 bmp:out.bmp", 0, BitFields40, 40, 16, 3, 3},
      {"bit fields 5-6-5", im + "-define bmp:subtype=RGB565 bmp:out.bmp", 0, BitFields40, 40, 16, 3, 3},
      {"bit fields 8-8-8", im + "-define bmp:subtype=ARGB8888 bmp:out.bmp", -1, BitFields40, 40, 32, 3, 3},
      {"version 4, 24 bits", im + "-intent Undefined bmp:out.bmp", 0, nullptr, 108, 24, 0, 2},
      {"version 4, 5-6-5", im + "-intent Undefined -define bmp:subtype=RGB565 bmp:out.bmp", 0, nullptr, 108, 16, 3, 2},
      {"version 4, 8 bits", im + "-intent Undefined +dither -colors 256 -compress None bmp:out.bmp", 256, nullptr, 108,
       8, 0, 2},
      {"version 5, RLE8", im + "+dither -colors 256 bmp:out.bmp", 256, nullptr, 124, 8, 1, 2},
      {"version 4, 32 bits with alpha", im + "-intent Undefined bmp:out.bmp", -1, nullptr, 108, 32, 3, 2},
      {"version 5, 32 bits with alpha", im + "bmp:out.bmp", -1, nullptr, 124, 32, 3, 2},
      {"version 5, 1-5-5-5", im + "-define bmp:subtype=ARGB1555 bmp:out.bmp", -1, nullptr, 124, 16, 3, 2},
      {"version 5, 4-4-4-4", im + "-define bmp:subtype=ARGB4444 bmp:out.bmp", -1, nullptr, 124, 16, 3, 2},
  };
}

TEST_F(BmpRead, EveryVariantReadsAsImageMagickReadsIt) {
  if (!outside::Have(outside::kConvert) || !outside::Have(outside::kPpmToBmp))
    GTEST_SKIP() << "ImageMagick or netpbm is not installed";
  testsupport::TempEnv env;
  const int w = 23, h = 13;  // odd sides: every row padded, a last half byte at 4 bits
  for (const Outside& o : OutsideFiles()) {
    SCOPED_TRACE(o.what);
    // A PPM file has no alpha channel, so the picture with alpha is saved as PAM.
    const std::string source = env.path(o.pictureColours < 0 ? "in.pam" : "in.ppm");
    ASSERT_TRUE(outside::Save(source, o.pictureColours < 0
                                          ? outside::MakeNetpbm(w, h, 4, 255, pictures::Samples(w, h, 4, 1))
                                          : outside::MakePpm(w, h, pictures::Colours(w, h, o.pictureColours))));
    char command[512];
    std::snprintf(command, sizeof command, o.command.c_str(), source.c_str());
    // The command runs inside the temporary directory because it names its output only as out.bmp.
    Bytes file = outside::Make("cd '" + env.dir() + "' && " + command, env.path("out.bmp"));
    ASSERT_FALSE(file.empty());
    if (o.change) file = o.change(file);
    // These checks come before the read: if an outside program chose another header or coding, the
    // entry would otherwise pass without testing what its name says.
    ASSERT_EQ(Get32(file, 14), static_cast<uint32_t>(o.header));
    ASSERT_EQ(o.header == 12 ? Get16(file, 24) : Get16(file, 28), static_cast<uint32_t>(o.bits));
    // After a 12-byte header, byte 30 already lies in the palette or the pixels, so there is no
    // compression to compare.
    if (o.header > 12) {
      ASSERT_EQ(Get32(file, 30), static_cast<uint32_t>(o.compression));
    }
    // Saved after the change, so that ImageMagick and our reader see the same bytes.
    ASSERT_TRUE(outside::Save(env.path("read.bmp"), file));

    const reading::Picture p = reading::Read(kBmp, file);
    ASSERT_EQ(p.images, 1);
    ASSERT_TRUE(p.info);
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.record.format, kImageBmp);
    EXPECT_EQ(p.record.width, w);
    EXPECT_EQ(p.record.height, h);
    // Palette files come back as one index byte a pixel, everything deeper as 32-bit pixels.
    EXPECT_EQ(p.record.bits, o.bits <= 8 ? 8 : 32);
    EXPECT_EQ(p.record.options, o.variant);
    // The record says only whether rows were run-length coded; bit fields, compression 3 in the
    // file, count as 0.
    EXPECT_EQ(p.record.compression, o.compression == 1 || o.compression == 2);
    // This header has no field for the number of colours, so the full palette of its bit count is
    // expected: 256 for the source with 200 colours.
    if (o.header == 12 && o.bits <= 8) {
      EXPECT_EQ(p.record.colours, 1 << o.bits);
    }

    bool ok = false;
    const Bytes magick = outside::ImageMagickRgba(env.path("read.bmp"), &ok);
    ASSERT_TRUE(ok);
    const Bytes ours = reading::Rgba(p);
    ASSERT_EQ(ours.size(), magick.size());
    // A channel of n < 8 bits: ImageMagick widens its value v to 8 bits by shifting it up (at 5
    // bits repeating its top bits below it; a 1-bit alpha becomes 128); we scale it to
    // (2^(n-1) + v x 255) / (2^n - 1), and 1 to 255.
    const int bits[4] = {p.record.redBits, p.record.greenBits, p.record.blueBits, p.record.alphaBits};
    int wrong = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Palette colours are compared as they are. So is a channel with 0 bits in the record, such
      // as a missing alpha.
      const int n = o.bits <= 8 ? 8 : bits[i % 4];
      int expect = magick[i];
      if (n > 0 && n < 8) {
        // The stored value is in the top n bits of ImageMagick's byte. With 5 bits a stored 3
        // arrives as 24, 24 >> 3 gives back 3, and (16 + 3 x 255) / 31 = 25 is what our reader
        // must return.
        const int v = magick[i] >> (8 - n);
        // One bit needs its own case: the general formula would give 1 and 256 instead of 0 and
        // 255.
        expect = n == 1 ? v * 255 : ((1 << (n - 1)) + v * 255) / ((1 << n) - 1);
      }
      wrong += ours[i] != expect;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- what the record says

TEST_F(BmpRead, RecordOfEachHeader) {
  struct Case {
    const char* what;
    Fields fields;
    int depth, colours, variant, alpha, red, green, blue;
  };
  // Two palette entries, black and white, with fourth bytes of 0 as most of the cases need.
  const Bytes grey2{0, 0, 0, 0, 255, 255, 255, 0};
  // A colour count of 0 in the header stands for the full palette, so the 1-bit cases expect 2,
  // while a stated count of 3 at 8 bits is kept. Plain 16-bit rows report a depth of 15, as their
  // top bit belongs to no channel.
  const Case cases[] = {
      {"16 bits without masks: 15-bit 5-5-5", {40, 2, 1, 16, 0, {}, {}, 0, Bytes(4)}, 15, 0, 0, 0, 5, 5, 5},
      {"16 bits 5-6-5 fields", {40, 2, 1, 16, 3, {0xF800, 0x7E0, 0x1F}, {}, 0, Bytes(4)}, 16, 0, 3, 0, 5, 6, 5},
      {"32 bits plain", {40, 1, 1, 32, 0, {}, {}, 0, Bytes(4)}, 32, 0, 0, 0, 8, 8, 8},
      {"32 bits, version 4 alpha mask",
       {108, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, 0, Bytes(4)}, 32, 0, 2, 8, 8, 8, 8},
      {"24 bits, version 4", {108, 1, 1, 24, 0, {}, {}, 0, Bytes(4)}, 24, 0, 2, 0, 8, 8, 8},
      {"1 bit, 2 colours", {40, 1, 1, 1, 0, {}, grey2, 0, Bytes(4)}, 1, 2, 0, 0, 8, 8, 8},
      {"OS/2 1 bit", {12, 1, 1, 1, 0, {}, {0, 0, 0, 9, 9, 9}, 0, Bytes(4)}, 1, 2, 1, 0, 8, 8, 8},
      {"8 bits, 3 colours used", {40, 1, 1, 8, 0, {}, Bytes(12), 3, Bytes(4)}, 8, 3, 0, 0, 8, 8, 8},
      {"palette with alpha bytes", {40, 1, 1, 1, 0, {}, {0, 0, 0, 0, 1, 1, 1, 128}, 0, Bytes(4)}, 1, 2, 0, 8, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(kBmp, Make(c.fields));
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.record.depth, c.depth);
    EXPECT_EQ(p.record.colours, c.colours);
    EXPECT_EQ(p.record.options, c.variant);
    EXPECT_EQ(p.record.alphaBits, c.alpha);
    EXPECT_EQ(p.record.redBits, c.red);
    EXPECT_EQ(p.record.greenBits, c.green);
    EXPECT_EQ(p.record.blueBits, c.blue);
    EXPECT_EQ(p.record.quality, 100);
    EXPECT_EQ(p.record.version, 331u);
  }
  // Without a non-zero fourth byte every palette colour is opaque; with one, they are as stored.
  const reading::Picture opaque = reading::Read(kBmp, Make({40, 1, 1, 1, 0, {}, grey2, 0, Bytes(4)}));
  EXPECT_EQ(opaque.record.palette[0][3], 255);
  const reading::Picture alpha = reading::Read(kBmp, Make({40, 1, 1, 1, 0, {}, {0, 0, 0, 0, 1, 1, 1, 128}, 0, Bytes(4)}));
  EXPECT_EQ(alpha.record.palette[0][3], 0);
  EXPECT_EQ(alpha.record.palette[1][3], 128);
  // Pixels per metre to dots per inch.
  Fields dpi{40, 1, 1, 24, 0, {}, {}, 0, Bytes(4)};
  // 3780 pixels a metre x 0.0254 metres an inch = 96.012 dots an inch.
  dpi.pixelsPerMetre = 3780;
  EXPECT_NEAR(reading::Read(kBmp, Make(dpi)).record.dpi, 96.012, 0.001);
}

// ---- rows and channels

TEST_F(BmpRead, RowOrderAndChannelScaling) {
  struct Case {
    const char* what;
    Fields fields;
    Bytes expect;  // R, G, B, A of the buffer's rows, top to bottom
  };
  // Each row is one index and three bytes of padding.
  const Bytes two{1, 0, 0, 0, 2, 0, 0, 0};  // 8-bit rows of one pixel, indices 1 then 2
  const Bytes palette8 = [] {
    Bytes p(4 * 3);
    for (int i = 0; i < 3; ++i) p[4 * i] = static_cast<uint8_t>(10 * i);  // blue 0, 10, 20
    return p;
  }();
  // The expected bytes can be worked out by hand. For 5-bit steps, (16 + 1 x 255) / 31 is 8 and
  // (16 + 3 x 255) / 31 is 25. For 1-bit rows, 0xA0 is 1010 0000, so three pixels read white,
  // black, white.
  const Case cases[] = {
      {"bottom-up: the file's first row is the buffer's last", {40, 1, 2, 8, 0, {}, palette8, 3, two},
       {0, 0, 20, 255, 0, 0, 10, 255}},
      {"top-down: the file's first row is the buffer's first", {40, 1, -2, 8, 0, {}, palette8, 3, two},
       {0, 0, 10, 255, 0, 0, 20, 255}},
      {"5-5-5 without masks", {40, 2, 1, 16, 0, {}, {}, 0, {0x1F, 0x00, 0xE0, 0x03}}, {0, 0, 255, 255, 0, 255, 0, 255}},
      {"5-bit steps round: 1 is 8, 3 is 25", {40, 2, 1, 16, 0, {}, {}, 0, {0x01, 0x00, 0x03, 0x00}},
       {0, 0, 8, 255, 0, 0, 25, 255}},
      {"5-6-5 fields", {40, 1, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, {0xE0, 0x07, 0, 0}}, {0, 255, 0, 255}},
      {"a channel without mask bits is 0, no alpha mask is opaque",
       {40, 1, 1, 32, 3, {0, 0xFF00, 0xFF}, {}, 0, {0x11, 0x22, 0x33, 0x44}}, {0, 0x22, 0x11, 255}},
      {"a one-bit alpha is 0 or 255",
       {108, 2, 1, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, 0, {0, 0x80, 0, 0}}, {0, 0, 0, 255, 0, 0, 0, 0}},
      {"24 bits are B, G, R, opaque", {40, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3, 0}}, {3, 2, 1, 255}},
      {"1 bit: high bits first", {40, 3, 1, 1, 0, {}, {0, 0, 0, 0, 255, 255, 255, 0}, 0, {0xA0, 0, 0, 0}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(kBmp, Make(c.fields));
    ASSERT_TRUE(p.read);
    EXPECT_EQ(reading::Rgba(p), c.expect);
  }
}

TEST_F(BmpRead, DefaultDataOffsets) {
  // A data offset of 0 means the pixels follow the headers, the masks and the palette.
  const Fields files[] = {
      {12, 2, 1, 8, 0, {}, Bytes(3 * 256), 0, {7, 9, 0, 0}, 0},
      {40, 2, 1, 8, 0, {}, Bytes(4 * 2), 2, {1, 0, 0, 0}, 0},
      {40, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, 0, {1, 2, 3, 4}, 0},
      {108, 1, 1, 24, 0, {}, {}, 0, {1, 2, 3, 0}, 0},
      {108, 2, 1, 4, 0, {}, Bytes(4 * 16), 0, {0x12, 0, 0, 0}, 0},
  };
  // The offsets the reader must find are 14 + 12 + 768 = 794, 14 + 40 + 8 = 62, 14 + 40 + 12 = 66,
  // 14 + 108 = 122 and 14 + 108 + 64 = 186. The second holds only if the two colours used are
  // counted and not a full palette of 256.
  for (const Fields& s : files) {
    SCOPED_TRACE(testing::Message() << "header " << s.header << ", " << s.bits << " bits");
    const Bytes file = Make(s);
    reading::Picture p = reading::Read(kBmp, file);
    ASSERT_TRUE(p.read);
    Fields located = s;
    // With -1 Make writes the true offset, so the second read serves as the reference for the
    // first.
    located.offset = -1;
    EXPECT_EQ(p.pixels, reading::Read(kBmp, Make(located)).pixels);
  }
}

TEST_F(BmpRead, RunLengthCodes) {
  // The colours do not matter, as the pixels compared are indices.
  const Bytes palette(4 * 16, 0);
  struct Case {
    const char* what;
    int bits, width, height;
    Bytes coded;
    Bytes expect;  // indices, buffer rows top to bottom
  };
  // In the first case the run of five 7s fills the three pixels of the bottom row and the run
  // after it is dropped. In the delta case one pixel is written at x = 0, the move by 1, 1 leads
  // from x = 1 to x = 2 on the next row up, and skipped pixels stay 0. Several cases stop without
  // an end of bitmap: the end of the last row is enough.
  const Case cases[] = {
      {"a run past the row's end is cut; the row ends at its end of line", 8, 3, 2,
       {5, 7, 1, 3, 0, 0, 2, 1, 0, 0, 0, 1}, {1, 1, 0, 7, 7, 7}},
      {"an end of line ends a short row", 8, 3, 2, {1, 4, 0, 0, 3, 6, 0, 0}, {6, 6, 6, 4, 0, 0}},
      {"a literal of 3, padded to a 16-bit boundary", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 9, 0, 0}, {1, 2, 3, 9}},
      {"a delta moves right and down", 8, 3, 2, {1, 4, 0, 2, 1, 1, 1, 5, 0, 0}, {0, 0, 5, 4, 0, 0}},
      {"the end of the bitmap leaves the rest at 0", 8, 2, 2, {1, 3, 0, 1, 2, 9}, {0, 0, 3, 0}},
      {"RLE4: runs alternate two nibbles", 4, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
      {"RLE4: a literal of 5 nibbles takes 3 bytes and a pad", 4, 6, 1, {0, 5, 0x34, 0x56, 0x70, 0, 1, 0x99, 0, 0},
       {3, 4, 5, 6, 7, 9}},
      {"a literal past the row's end is cut", 8, 2, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(
        kBmp, Make({40, c.width, c.height, c.bits, static_cast<uint32_t>(c.bits == 8 ? 1 : 2), {}, palette, 16, c.coded}));
    ASSERT_TRUE(p.read);
    // Both codings give 1 here, although the file says 2 for RLE4.
    EXPECT_EQ(p.record.compression, 1);
    EXPECT_EQ(p.pixels, c.expect);
  }
  // Codes that end before the last row fail the read.
  EXPECT_FALSE(reading::Read(kBmp, Make({40, 2, 2, 8, 1, {}, Bytes(8), 2, {2, 1, 0, 0, 2, 1}})).read);
}

// ---- the writer's files

TEST_F(BmpRead, EveryFileOfTheWriterReadsBack) {
  const int w = 11, h = 5;
  struct Variant {
    const char* what;
    IMAGEINFO info;
  };
  // Takes the channels in the order alpha, red, green, blue, and their sum becomes the depth.
  auto direct = [&](int a, int r, int g, int b, int variant) {
    IMAGEINFO i = pictures::Info(w, h, 32, a + r + g + b, {a, r, g, b});
    i.options = variant;
    return i;
  };
  // The buffer has one byte a pixel at any depth; only the rows in the file are packed more
  // tightly.
  auto indexed = [&](int depth, int compression) {
    IMAGEINFO i = pictures::Info(w, h, 8, depth, {0, 8, 8, 8});
    i.colours = 1 << depth;
    i.compression = compression;
    for (int c = 0; c < 256; ++c)
      i.palette[c][0] = static_cast<uint8_t>(c * 3), i.palette[c][1] = static_cast<uint8_t>(c * 7 + 1),
      i.palette[c][2] = static_cast<uint8_t>(255 - c), i.palette[c][3] = 255;
    return i;
  };
  const Variant variants[] = {
      {"1 bit", indexed(1, 0)},
      {"4 bits", indexed(4, 0)},
      {"8 bits", indexed(8, 0)},
      {"8 bits run-length coded", indexed(8, 1)},
      {"16 bits 1-5-5-5", direct(1, 5, 5, 5, 0)},
      {"16 bits 5-6-5, version 4", direct(0, 5, 6, 5, 2)},
      {"16 bits 5-5-5, version 4", direct(0, 5, 5, 5, 2)},
      {"16 bits 5-6-5 fields", direct(0, 5, 6, 5, 4)},
      {"16 bits 4-4-4 fields", direct(0, 4, 4, 4, 3)},
      {"24 bits", direct(0, 8, 8, 8, 0)},
      {"24 bits, version 4", direct(0, 8, 8, 8, 2)},
      {"32 bits", direct(8, 8, 8, 8, 0)},
      {"32 bits with alpha, version 4", direct(8, 8, 8, 8, 2)},
      {"32 bits fields", direct(0, 8, 8, 8, 3)},
      {"32 bits 6-6-6 fields", direct(0, 6, 6, 6, 3)},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    const int bytes = v.info.bits / 8;
    Bytes pixels(static_cast<size_t>(w * h * bytes));
    // Indices are taken modulo the colour count, so they stay inside the palette; direct pixels
    // get varied bytes in all four channels.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = bytes == 1 ? static_cast<uint8_t>((i * 7 + i / w) % v.info.colours)
                             : static_cast<uint8_t>(i * 53 + (i >> 3) * 17);
    testsupport::MemoryStream out;
    BMPWRITER* writer = nullptr;
    ASSERT_EQ(BMP_openwrite(&writer, out.get()), 1);
    ASSERT_GT(BMP_write(writer, &v.info, pixels.data(), w * bytes), 0);
    // The writer is closed before the stream's bytes are taken for reading.
    BMP_closewrite(writer);
    const reading::Picture p = reading::Read(kBmp, out.bytes());
    ASSERT_TRUE(p.read);
    ASSERT_EQ(p.pixels.size(), pixels.size());
    // Indices lose nothing on the way, so they are compared exactly, whatever the depth or coding.
    if (bytes == 1) {
      EXPECT_EQ(p.pixels, pixels);
      continue;
    }
    // Channels stored in fewer bits come back to within half a step; alpha only where stored.
    const int channel[4] = {v.info.blueBits, v.info.greenBits, v.info.redBits, v.info.alphaBits};
    // 16-bit plain rows read as 5-5-5, their top bit left out.
    const bool alphaStored = p.record.alphaBits > 0;
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int c = static_cast<int>(i % 4);
      const int bits = std::min(channel[c], 8);
      // Where the file has no alpha, the reader returns opaque pixels whatever alpha was given to
      // the writer.
      if (c == 3 && !alphaStored) {
        wrong += p.pixels[i] != 255;
        continue;
      }
      // Half a step, rounded up: 5 bits have steps of 255 / 31 = 8 and allow 4, 6 bits allow 2,
      // and 4 bits allow 9. Channels of 8 bits must match exactly.
      const int tolerance = bits >= 8 ? 0 : (255 / ((1 << bits) - 1) + 1) / 2;
      wrong += std::abs(p.pixels[i] - pixels[i]) > tolerance;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- damaged files

TEST_F(BmpRead, FilesOutOfBoundsAreRefused) {
  struct Case {
    const char* what;
    Fields fields;
  };
  // In the first case 0x40000000 pixels of 4 bytes make rows of 2^32 bytes, which is 0 in 32-bit
  // arithmetic. The lowest height has no positive counterpart in 32 bits, so it cannot simply be
  // negated. The file cut short needs 4 rows of 12 bytes and has 20.
  const Case cases[] = {
      {"a width whose rows overflow", {40, 0x40000000, 4, 32, 0, {}, {}, 0, Bytes(64)}},
      {"no width", {40, 0, 1, 24, 0, {}, {}, 0, Bytes(4)}},
      {"the lowest height", {40, 1, INT32_MIN, 24, 0, {}, {}, 0, Bytes(4)}},
      {"a data offset past the file", {40, 1, 1, 24, 0, {}, {}, 0, Bytes(4), 4096}},
      {"a bit count it does not know", {40, 1, 1, 7, 0, {}, {}, 0, Bytes(4)}},
      {"RLE8 at 4 bits", {40, 1, 1, 4, 1, {}, Bytes(64), 0, Bytes(4)}},
      {"bit fields at 24 bits", {40, 1, 1, 24, 3, {1, 2, 4}, {}, 0, Bytes(4)}},
      {"a compression it does not know", {40, 1, 1, 24, 4, {}, {}, 0, Bytes(4)}},
      {"the pixels cut short", {40, 4, 4, 24, 0, {}, {}, 0, Bytes(20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const reading::Picture p = reading::Read(kBmp, Make(c.fields));
    EXPECT_FALSE(p.read);
  }
  Bytes odd = Make({40, 1, 1, 24, 0, {}, {}, 0, Bytes(4)});
  // The size is patched in afterwards because Make, given a 20-byte header, would write its later
  // fields past the end of the vector.
  Put32(odd, 14, 20);
  EXPECT_FALSE(reading::Read(kBmp, odd).read) << "a header size it does not know";
  // A colours-used count above 256 reads 256 entries.
  const reading::Picture many = reading::Read(kBmp, Make({40, 1, 1, 8, 0, {}, Bytes(1024), 100000, Bytes(4)}));
  EXPECT_TRUE(many.read);
  EXPECT_EQ(many.record.colours, 256);
  // A read whose record does not match the file is refused.
  const Bytes file = Make({40, 2, 2, 24, 0, {}, {}, 0, Bytes(16)});
  // The handler is called directly from here on, as the record has to be changed between BMP_info
  // and BMP_read.
  testsupport::ReadStream stream(file);
  IMAGEREADER* reader = nullptr;
  ASSERT_EQ(BMP_open(&reader, stream.get(), "", 0), 1);
  IMAGEINFO* info = BMP_info(reader, 0);
  ASSERT_NE(info, nullptr);
  // The file has one picture, so index 1 gives no record.
  EXPECT_EQ(BMP_info(reader, 1), nullptr);
  Bytes rows(64);
  // A row takes 2 x 3 bytes in the file and 2 x 4 = 8 in the buffer. Both refusals leave the
  // reader usable: the last read, with the true height and step, succeeds on the same reader.
  info->height = 1;
  EXPECT_EQ(BMP_read(reader, info, rows.data(), 8), 0);
  info->height = 2;
  EXPECT_EQ(BMP_read(reader, info, rows.data(), 7), 0);  // a step shorter than a row
  EXPECT_EQ(BMP_read(reader, info, rows.data(), 8), 1);
  // The record from BMP_info belongs to the caller, who frees it apart from closing the reader.
  MEM_libfree(info);
  EXPECT_EQ(BMP_close(reader), 1);
  EXPECT_EQ(BMP_close(nullptr), 0);
}

TEST_F(BmpRead, DamagedCopiesOfEveryPictureFailCleanly) {
  // These five need no outside program, so the test still covers a 12-byte header, both run-length
  // codings, a top-down file with alpha and bit fields where ImageMagick is missing.
  std::vector<Bytes> corpus = {
      Make({12, 3, 2, 4, 0, {}, Bytes(48, 7), 0, Bytes(8, 0x12)}),
      Make({40, 5, 3, 8, 1, {}, Bytes(16, 1), 4, {5, 1, 0, 0, 0, 3, 1, 2, 3, 0, 2, 4, 0, 0, 0, 1}}),
      Make({40, 6, 2, 4, 2, {}, Bytes(64, 2), 0, {0, 5, 0x12, 0x34, 0x50, 0, 3, 0x77, 0, 0, 2, 0x11, 0, 1}}),
      Make({108, 3, -2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, 0, Bytes(24, 0x5A)}),
      Make({40, 4, 2, 16, 3, {0xF800, 0x7E0, 0x1F}, {}, 0, Bytes(16, 0x33)}),
  };
  if (outside::Have(outside::kConvert)) {
    testsupport::TempEnv env;
    ASSERT_TRUE(outside::Save(env.path("in.ppm"), outside::MakePpm(9, 7, pictures::Colours(9, 7, 0))));
    for (const char* made : {"+dither -colors 16 bmp2", "+dither -colors 16 bmp3", "+dither -colors 16 bmp",
                             "+dither -colors 100 bmp3", "-define bmp:subtype=RGB565 bmp3"})
      corpus.push_back(outside::Make(std::string(outside::kConvert) + " '" + env.path("in.ppm") + "' " + made +
                                         ":'" + env.path("out.bmp") + "'",
                                     env.path("out.bmp")));
  }
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 random(43);
  for (const Bytes& file : corpus) {
    ASSERT_FALSE(file.empty());
    // The whole file has to read first; otherwise the failures of the shortened copies would prove
    // nothing.
    ASSERT_EQ(fuzz::Image(kBmp, file.data(), file.size()), 1);
    // Cut anywhere before the last pixel byte (before the codes that may follow the last row
    // when run-length coded): the handler's failure, never a write outside.
    const uint32_t compression = Get32(file, 14) > 12 ? Get32(file, 30) : 0;
    // The last two bytes of a coded file are its end of bitmap, which the reader can do without
    // once the last row has ended. As n stays below cut, a coded copy lacks at least three bytes.
    const size_t cut = file.size() - (compression == 1 || compression == 2 ? 2 : 1);
    for (size_t n = 0; n < cut; ++n) EXPECT_EQ(fuzz::Image(kBmp, file.data(), n), 0) << n;
    // Between one and four bytes are overwritten at random places. The result is not compared,
    // since a changed pixel or palette byte can leave a file that still reads.
    for (int i = 0; i < 2000; ++i) {
      Bytes b = file;
      for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) b[random() % b.size()] = static_cast<uint8_t>(random());
      fuzz::Image(kBmp, b.data(), b.size());
    }
  }
}

}  // namespace
