// The FSH writer: directory names and twins, mip levels folded as the shape reader reads them,
// padding, a small file pinned byte for byte, every picture type loaded back through the shape
// reader (found by name, pixels equal after unpacking), and pictures it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "graphics/pixel.h"
#include "graphics/shpclut.h"
#include "imagelib/fshwrite.h"
#include "imagelib/imageinfo.h"
#include "imagelib/pictures.h"
#include "imagelib/pixpack.h"
#include "platform/mem.h"
#include "support/memstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Fsh : public gfxtest::Test {};

// A picture ready for FSH_write: its record, its pixels and the bytes from one row to the next.
// Tests change the record after Make has built it, so the three can be made to disagree on
// purpose.
struct Picture {
  IMAGEINFO info{};
  Bytes pixels;
  ptrdiff_t step = 0;
};

// A picture of `depth` bits (the channel bits as given) whose pixels come from `colour`.
Picture Make(const char* name, int width, int height, int depth, std::array<int, 4> argbBits,
             const std::function<uint32_t(int, int)>& colour) {
  Picture p;
  IMAGEINFO& i = p.info;
  // Palette pictures keep one index to a byte even at depth 4, and all deeper ones keep 32-bit
  // pixels; narrowing them to the depth asked for is left to the writer.
  i = pictures::Info(width, height, depth <= 8 ? 8 : 32, depth, argbBits);
  // A name as long as the field fills it with no terminating zero, a case the writer has to cope
  // with.
  std::memcpy(i.name, name, std::min(std::strlen(name), sizeof i.name));
  p.step = static_cast<ptrdiff_t>(width) * (i.bits / 8);
  p.pixels.resize(static_cast<size_t>(p.step) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      uint8_t* at = &p.pixels[static_cast<size_t>(y * p.step + x * (i.bits / 8))];
      if (i.bits == 8) *at = static_cast<uint8_t>(c);
      else std::memcpy(at, &c, 4);
    }
  return p;
}

// Runs of four equal pixels, so that the LZ packer finds something to pack.
Picture Rgb565(const char* name, int width, int height) {
  // Channels are built as 5- and 6-bit levels and then widened. At y = 0, pixels 0 to 3 have red
  // level 0 and green level 1, pixels 4 to 7 red 3 and green 2; blue is level 9 throughout.
  return Make(name, width, height, 16, {0, 5, 6, 5}, [](int x, int y) {
    return pixel::Argb(0xFF, pixel::Widen5((x / 4 * 3 + y) & 31), pixel::Widen6((x / 4 + 5 * y + 1) & 63),
                       pixel::Widen5(9));
  });
}

// Runs one whole writer session, from open through a write for each picture to close, and returns
// the file's bytes. A negative announced count means the true number of pictures. FSH_write's
// results are handed back rather than checked, since some tests expect refusals. The checks are
// EXPECTs because an ASSERT cannot be used in a function that returns a value.
Bytes WriteAll(const std::vector<Picture>& pictures, std::vector<int>* results = nullptr, int announced = -1) {
  testsupport::MemoryStream out;
  FSHWRITER* w = nullptr;
  EXPECT_EQ(FSH_openwrite(&w, out.get(), "test", announced < 0 ? static_cast<int>(pictures.size()) : announced), 1);
  for (const Picture& p : pictures) {
    const int r = FSH_write(w, &p.info, p.pixels.data(), p.step);
    if (results) results->push_back(r);
  }
  EXPECT_EQ(FSH_closewrite(w), 1);
  return out.bytes();
}

uint32_t Le32(const Bytes& b, size_t at) {
  // The top byte is made unsigned before the shift, as a byte of 0x80 or more shifted by 24 would
  // not fit an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The entry count is at byte 8 and the entries start at byte 16, eight bytes each: four characters
// of name, then the offset. The length 4 is given outright because the names have no terminator
// and their padding spaces count.
std::vector<std::string> DirectoryNames(const Bytes& file) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < Le32(file, 8); ++i) names.emplace_back(reinterpret_cast<const char*>(&file[16 + 8 * i]), 4);
  return names;
}

// ---- names and the directory

TEST_F(Fsh, DirectoryNamesAndTwins) {
  std::vector<Picture> pictures;
  for (const char* name : {"abcd", "abcdefgh", "ab", "", "", "", "", ""})
    pictures.push_back(Make(name, 2, 2, 8, {0, 8, 8, 8}, [](int, int) { return 1; }));
  // Set on the first picture only, yet every picture below gets a twin: the first picture's
  // options rule the whole file.
  pictures[0].info.options = kFshTwins;
  Bytes file = WriteAll(pictures);
  EXPECT_EQ(Le32(file, 8), 16u);  // two directory entries a picture
  // Each twin comes just before its own entry. A short name's twin has '!' for its first letter,
  // while the eight-letter name is split, the twin taking "efgh" and the entry "abcd". Nameless
  // pictures are numbered by their place in the file counted from 0, so the fourth becomes "0003".
  EXPECT_EQ(DirectoryNames(file), (std::vector<std::string>{"!bcd", "abcd", "efgh", "abcd", "!b  ", "ab  ", "!003",
                                                             "0003", "!004", "0004", "!005", "0005", "!006", "0006",
                                                             "!007", "0007"}));
  // The twin points past the image record, at the first attachment.
  EXPECT_EQ(Le32(file, 16 + 4), Le32(file, 24 + 4) + 32);
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  EXPECT_EQ(file[Le32(file, 16 + 4)], 0x70);  // the name record
}

TEST_F(Fsh, PicturesBeyondTheAnnouncedCountChangeNothing) {
  const Picture a = Rgb565("a", 4, 4), b = Rgb565("b", 4, 4);
  std::vector<int> results;
  const Bytes extra = WriteAll({a, b, b}, &results, 1);
  EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));
  // Comparing whole files shows that the refused pictures leave no trace in the entry count, the
  // padding or the file size.
  EXPECT_EQ(extra, WriteAll({a}));
}

TEST_F(Fsh, PaddingPutsPixelDataOnSixteenBytes) {
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
    Bytes padding;  // before the first entry
  };
  // One colour all over, so that the LZ packer is sure to gain and the packed form is the one
  // stored.
  Picture packed = Make("lz", 32, 32, 32, {8, 8, 8, 8}, [](int, int) { return 0xFF102030u; });
  packed.info.compression = kFshCompressLz;
  const Case cases[] = {
      {"one entry: 24 bytes of header and directory", {Rgb565("one", 2, 2)}, {'B', 'u', 'y', ' ', 'V', 'A', 'N', 'T'}},
      {"two entries: already aligned", {Rgb565("one", 2, 2), Rgb565("two", 2, 2)}, {}},
      {"a packed stream's data follows its 8-byte header", {packed, packed}, {'B', 'u', 'y', ' ', 'V', 'A', 'N', 'T'}},
  };
  for (const Case& c : cases) {
    const Bytes file = WriteAll(c.pictures);
    const size_t directoryEnd = 16 + 8 * c.pictures.size();
    // Bytes 20 to 23 are the first entry's offset. With one plain picture the directory ends at
    // 24, where pixels would start at 24 + 16 = 40; eight bytes of padding move them to 48. With
    // two packed pictures it ends at 32, and 32 + 24 = 56 becomes 64 in the same way.
    EXPECT_EQ(Le32(file, 20), directoryEnd + c.padding.size()) << c.what;
    EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(directoryEnd),
                    file.begin() + static_cast<ptrdiff_t>(directoryEnd + c.padding.size())),
              c.padding)
        << c.what;
    for (uint32_t i = 0; i < Le32(file, 8); ++i) {
      const uint32_t at = Le32(file, 20 + 8 * i);
      // The high bit of the code marks a packed stream, whose own 8-byte header follows the
      // 16-byte image header.
      const uint32_t data = at + ((file[at] & 0x80) ? 24 : 16);
      EXPECT_EQ(data % 16, 0u) << c.what << " entry " << i;
    }
  }
}

TEST_F(Fsh, SmallFilePinned) {
  Picture p = Make("dot", 2, 2, 8, {0, 8, 8, 8}, [](int x, int y) { return x ^ y; });
  p.info.colours = 2;
  // In memory a palette colour is blue, green, red, alpha; the file stores red, green, blue, so
  // the first one is expected as 0x30, 0x20, 0x10.
  const uint8_t palette[2][4] = {{0x10, 0x20, 0x30, 0xFF}, {0x40, 0x50, 0x60, 0xFF}};
  std::memcpy(p.info.palette, palette, sizeof palette);
  std::strcpy(p.info.comment, "hi");
  p.info.pointCount = 1;
  p.info.points[0][0] = 3;
  p.info.points[0][1] = -4;
  p.info.centreX = 1;
  p.info.centreY = 2;
  p.info.positionX = 0x1234;  // 12 bits kept
  p.info.positionY = 5;
  // The second byte of each record is the distance to the next one, and 0 marks the last. The
  // sizes add up to the 144 in the header: 24 for header and directory, 8 of padding, 32 each for
  // image and palette, and 16 each for points, name and comment.
  const Bytes expected = {
      // header: "SHPI", file size, entries, "G279"; directory: "dot ", offset 32
      'S', 'H', 'P', 'I', 144, 0, 0, 0, 1, 0, 0, 0, 'G', '2', '7', '9', 'd', 'o', 't', ' ', 32, 0, 0, 0,
      // padding
      'B', 'u', 'y', ' ', 'V', 'A', 'N', 'T',
      // image: code 0x7B, next 32, 2 x 2, centre 1, 2, position 0x234, 5; the indices
      0x7B, 32, 0, 0, 2, 0, 2, 0, 1, 0, 2, 0, 0x34, 0x02, 5, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // palette: 8-bit R, G, B (code 0x24), next 32, 2 colours, 1, 2
      0x24, 32, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0,
      // points: one pair (3, -4)
      0x7C, 16, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF,
      // name
      0x70, 16, 0, 0, 'd', 'o', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // comment, the last record: its size less 8, the text
      0x6F, 0, 0, 0, 8, 0, 0, 0, 'h', 'i', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WriteAll({p}), expected);
}

// ---- mip levels

TEST_F(Fsh, MipLevelsFoldBackToBack) {
  // Each level halves the one before. At two bytes a pixel they take 64, 16 and 4 bytes, the terms
  // of the data size expected below.
  const Picture tree = Rgb565("tree", 8, 4), mm1 = Rgb565("mm1", 4, 2), mm2 = Rgb565("mm2", 2, 1);
  for (int compression : {0, int{kFshCompressLz}}) {
    std::vector<Picture> pictures{tree, mm1, mm2, Rgb565("next", 2, 2)};
    for (Picture& p : pictures) p.info.compression = compression;
    Bytes file = WriteAll(pictures);
    ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1) << compression;
    EXPECT_EQ(DirectoryNames(file), (std::vector<std::string>{"tree", "next"}));
    uint8_t* shape = SHAPE_find(file.data(), "tree");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape[15] >> 4, 2) << compression;  // two levels after the first
    // The top four bits of this field hold the level count, so the position must be read from the
    // lower twelve.
    EXPECT_EQ(Le16(shape + 14) & 0xFFF, 0u);
    EXPECT_EQ((shape[0] & 0x80) != 0, compression == kFshCompressLz);
    EXPECT_EQ(SHAPE_datasize(shape), 16 + 64 + 16 + 4);
    uint8_t* plain = SHAPE_unpack(shape);
    ASSERT_NE(plain, nullptr);
    // The expected data is worked out from the source pixels, level after level with no gap
    // between them, each 565 value low byte first. Both rounds must give it, as packing may not
    // change what unpacking returns.
    Bytes levels;
    for (const Picture* p : {&tree, &mm1, &mm2})
      for (size_t i = 0; i < p->pixels.size(); i += 4) {
        uint32_t c;
        std::memcpy(&c, &p->pixels[i], 4);
        const uint16_t v = PIX_to565(c);
        levels.push_back(static_cast<uint8_t>(v));
        levels.push_back(static_cast<uint8_t>(v >> 8));
      }
    EXPECT_EQ(Bytes(plain + 16, plain + 16 + levels.size()), levels) << compression;
    if (plain != shape) MEM_free(plain);
    // The levels' own attachments went with them.
    EXPECT_EQ(SHAPE_find(file.data(), "mm1"), nullptr);
    // The picture after the levels keeps its own entry and name record, so folding stops where the
    // "mm" names stop.
    EXPECT_STREQ(SHAPE_nametext(SHAPE_find(file.data(), "next")), "next");
  }
}

// Folding needs a base, consecutive levels and the right size at each step. When a level fails, it
// and the later ones get no entry of their own; only the no-fold option, or a missing base, leaves
// levels in the directory. In the second case mm3 has the size a third level should have, but is
// lost because mm2 before it was 3 x 2 instead of 2 x 2.
TEST_F(Fsh, MipLevelsThatCannotFold) {
  struct Case {
    const char* what;
    std::vector<Picture> pictures;
    std::vector<std::string> names;
    int levels;  // of the first entry
  };
  Picture noFold = Rgb565("tree", 8, 8);
  noFold.info.options = kFshNoFold;
  Picture eight = Make("mm2", 2, 2, 8, {0, 8, 8, 8}, [](int, int) { return 3; });
  const Case cases[] = {
      {"option 0x200 keeps levels apart", {noFold, Rgb565("mm1", 4, 4)}, {"tree", "mm1 "}, 0},
      {"a level of the wrong size and those after it are dropped",
       {Rgb565("tree", 8, 8), Rgb565("mm1", 4, 4), Rgb565("mm2", 3, 2), Rgb565("mm3", 1, 1)}, {"tree"}, 1},
      {"a level of another pixel type is dropped", {Rgb565("tree", 4, 4), Rgb565("mm1", 2, 2), eight}, {"tree"}, 1},
      {"a level with nothing before it stays", {Rgb565("mm1", 4, 4), Rgb565("mm2", 2, 2)}, {"mm1 ", "mm2 "}, 0},
      {"levels past the one-pixel level are dropped", {Rgb565("pole", 2, 1), Rgb565("mm1", 1, 1)}, {"pole"}, 0},
  };
  for (const Case& c : cases) {
    Bytes file = WriteAll(c.pictures);
    ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1) << c.what;
    EXPECT_EQ(DirectoryNames(file), c.names) << c.what;
    // The top four bits of byte 15 count the levels after the first, so a base alone gives 0.
    EXPECT_EQ(SHAPE_at(file.data(), 0)[15] >> 4, c.levels) << c.what;
  }
  EXPECT_NE(gfxtest::PrintedText().find("MIP LEVEL mm2  OF tree DROPPED"), std::string::npos);
}

TEST_F(Fsh, NoMemoryToFoldDropsTheLevelsNotTheBase) {
  // The base takes 256 * 256 * 4 = 262144 bytes and the level 65536, so a block for both needs
  // well over the 64 KB that the loop below leaves as the largest free piece.
  const Picture base = Make("big", 256, 256, 32, {8, 8, 8, 8}, [](int x, int y) { return 0xFF000000u | (x << 8) | y; });
  const Picture level = Make("mm1", 128, 128, 32, {8, 8, 8, 8}, [](int, int) { return 0xFF0000FFu; });
  testsupport::MemoryStream out;
  FSHWRITER* w = nullptr;
  ASSERT_EQ(FSH_openwrite(&w, out.get(), "big", 2), 1);
  ASSERT_EQ(FSH_write(w, &base.info, base.pixels.data(), base.step), 1);
  ASSERT_EQ(FSH_write(w, &level.info, level.pixels.data(), level.step), 1);
  // Take the pool's memory but a little, so that the joined block of both levels cannot be had.
  std::vector<void*> held;
  // The writes must come before this, because the levels are joined in FSH_closewrite. Each turn
  // takes the largest free block less 32 KB, until no piece over 64 KB is left; a failed
  // allocation ends the loop, which would otherwise never finish.
  while (MEM_largestdefault() > 64 * 1024)
    if (void* b = MEM_liballoc(MEM_largestdefault() - 32 * 1024)) held.push_back(b);
    else break;
  const int written = FSH_closewrite(w);
  // Given back before anything is asserted, since a failed ASSERT returns at once and would leave
  // the pool full for later tests.
  for (void* b : held) MEM_libfree(b);
  ASSERT_EQ(written, 1);
  Bytes file = out.bytes();
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  EXPECT_EQ(DirectoryNames(file), (std::vector<std::string>{"big "}));
  uint8_t* shape = SHAPE_at(file.data(), 0);
  EXPECT_EQ(shape[15] >> 4, 0);
  EXPECT_EQ(Bytes(shape + 16, shape + 16 + base.pixels.size()), base.pixels);
  EXPECT_NE(gfxtest::PrintedText().find("NO MEMORY"), std::string::npos);
}

// ---- every type through the reader

// A colour on the grid of each form, so that the reader's widening gives it back exactly.
uint32_t Grid(int x, int y, int a, int r, int g, int b) {
  // Wraps v into the range of the given bits and widens it to eight: at 4 bits, 18 becomes level 2
  // and then 34. Only 1, 4, 5, 6 and 8 or more bits are handled, any other count being widened as
  // if it were 6. An alpha of 0 bits is answered below with 255, since a form without alpha reads
  // back opaque.
  auto level = [](int bits, int v) -> uint32_t {
    if (bits >= 8) return static_cast<uint32_t>(v & 255);
    const uint32_t top = static_cast<uint32_t>((1 << bits) - 1), q = static_cast<uint32_t>(v) % (top + 1);
    return bits == 4 ? q * 17 : bits == 1 ? q * 255 : bits == 5 ? pixel::Widen5(q) : pixel::Widen6(q);
  };
  // Red is never 0, so that no pixel packs to the 0 that 16-bit forms keep for "transparent".
  return pixel::Argb(a ? level(a, 1 + x + y) : 255, level(r, 1 + x * 5), level(g, 2 + y * 3 + x),
                     level(b, 3 + x + y * 7));
}

// All forms go into one file, so each shape also has to be found by name among the others. Palette
// pictures are compared as indices and colours, the rest after conversion to 32 bits, where
// equality is exact because Grid uses only colours that each form can hold.
TEST_F(Fsh, EveryTypeLoadsBackThroughTheShapeReader) {
  struct Case {
    const char* name;
    int depth;
    std::array<int, 4> bits;
    int code;
    uint32_t options;
    int compression;
  };
  // A packed picture's code is the plain one with the high bit set: 0x78 becomes 0xF8 and 0x7B
  // becomes 0xFB.
  const Case cases[] = {
      {"four", 4, {0, 8, 8, 8}, 0x7A, 0, 0},
      {"eight", 8, {0, 8, 8, 8}, 0x7B, 0, 0},
      {"argb4444", 16, {4, 4, 4, 4}, 0x6D, 0, 0},
      {"rgb565", 16, {0, 5, 6, 5}, 0x78, 0, 0},
      {"argb1555", 16, {1, 5, 5, 5}, 0x7E, 0, 0},
      {"rgb888", 24, {0, 8, 8, 8}, 0x7F, 0, 0},
      {"argb8888", 32, {8, 8, 8, 8}, 0x7D, 0, 0},
      {"swizzled", 32, {8, 8, 8, 8}, 0x7D, kFshSwizzle, 0},
      {"packed565", 16, {0, 5, 6, 5}, 0xF8, 0, kFshCompressLz},
      {"packed8", 8, {0, 8, 8, 8}, 0xFB, 0, kFshCompressLz},
  };
  std::vector<Picture> pictures;
  for (const Case& c : cases) {
    pictures.push_back(Make(c.name, 16, 8, c.depth, c.bits, [&](int x, int y) {
      // Pictures to pack get long runs.
      if (c.compression) x /= 8, y = 0;
      return c.depth <= 8 ? static_cast<uint32_t>((x / 4 + y) % (1 << c.depth))
                          : Grid(x, y, c.bits[0], c.bits[1], c.bits[2], c.bits[3]);
    }));
    Picture& p = pictures.back();
    p.info.options = static_cast<int>(c.options);
    p.info.compression = c.compression;
    if (c.depth <= 8) {
      p.info.colours = 1 << c.depth;
      for (int i = 0; i < p.info.colours; ++i) {
        // From the larger indices on, the product runs past 24 bits; the 0xFF OR-ed into the top
        // byte hides that, so every colour stays opaque.
        const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(i * 0x0F1E2D);
        std::memcpy(p.info.palette[i], &colour, 4);
      }
    }
  }
  Bytes file = WriteAll(pictures);
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const Picture& p = pictures[k];
    uint8_t* shape = SHAPE_find(file.data(), c.name);
    ASSERT_NE(shape, nullptr) << c.name;
    EXPECT_EQ(shape[0], c.code) << c.name;
    uint8_t* plain = SHAPE_unpack(shape);
    ASSERT_NE(plain, nullptr) << c.name;
    if (c.depth <= 8) {
      // Indices as written, and the palette's colours through the palette reader.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
          const uint8_t* row = plain + 16 + y * SHAPE_rowbytes(plain);
          // At 4 bits the even pixel is in the low half of its byte: pixel 5 is the high half of
          // byte 2.
          const int index = c.depth == 4 ? (row[x / 2] >> (4 * (x & 1))) & 15 : row[x];
          EXPECT_EQ(index, p.pixels[static_cast<size_t>(y * 16 + x)]) << c.name << " " << x << "," << y;
        }
      const uint32_t* colours = getclutptr(SHAPE_clut(shape));
      ASSERT_NE(colours, nullptr) << c.name;
      for (int i = 0; i < p.info.colours; ++i) {
        uint32_t expected;
        std::memcpy(&expected, p.info.palette[i], 4);
        EXPECT_EQ(colours[i], expected) << c.name << " colour " << i;
      }
    } else {
      uint8_t* argb = SHAPE_converttype(plain, 0x7D, 0, 0);
      ASSERT_NE(argb, nullptr) << c.name;
      for (int g = 0; g < 16 * 8; ++g) {
        // A swizzled shape holds pixel g of the Z-order: (x, y) from g's bits in turn.
        int x = g, y = 0;
        if (c.options & kFshSwizzle) {
          // Bits 0, 2, 4 and 6 of g make x and bits 1, 3 and 5 make y, enough for 16 x 8. For g =
          // 6, bit 2 gives x = 2 and bit 1 gives y = 1, so the seventh stored pixel is (2, 1).
          x = (g & 1) | ((g >> 1) & 2) | ((g >> 2) & 4) | ((g >> 3) & 8);
          y = ((g >> 1) & 1) | ((g >> 2) & 2) | ((g >> 3) & 4);
        } else {
          x = g % 16, y = g / 16;
        }
        uint32_t source, read;
        std::memcpy(&source, &p.pixels[static_cast<size_t>((y * 16 + x) * 4)], 4);
        std::memcpy(&read, argb + 16 + 4 * g, 4);
        EXPECT_EQ(read, source) << c.name << " pixel " << g;
      }
      MEM_free(argb);
    }
    if (plain != shape) MEM_free(plain);
  }
}

TEST_F(Fsh, FormsTheReaderDoesNotConvert) {
  // 6-5-5 and YCbCr: the bytes as packed, found where the reader's header says.
  Picture r655 = Make("r655", 4, 2, 16, {0, 6, 5, 5}, [](int x, int y) { return 0xFF000000u | (x * 0x10203) | (y << 20); });
  Picture yuv = Make("yuv", 4, 4, 16, {0, 2, 8, 2}, [](int x, int y) { return 0xFF000000u | (x * 0x3F0000) | (y * 0x3F); });
  Bytes file = WriteAll({r655, yuv});
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  uint8_t* a = SHAPE_find(file.data(), "r655");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0x67);
  for (int i = 0; i < 8; ++i) {
    uint32_t c;
    std::memcpy(&c, &r655.pixels[static_cast<size_t>(4 * i)], 4);
    EXPECT_EQ(Le16(a + 16 + 2 * i), PIX_to655(c)) << i;
  }
  uint8_t* b = SHAPE_find(file.data(), "yuv");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 0x6C);
  // Sixteen luminance bytes for 4 x 4 pixels and four for each of the two chrominance planes.
  // Calling the packer directly checks that the writer stores its output unchanged, not that the
  // colour conversion is right.
  Bytes planes(24);
  FSH_packyuv420(&yuv.info, yuv.step, yuv.pixels.data(), planes.data());
  EXPECT_EQ(Bytes(b + 16, b + 40), planes);
}

// ---- refused pictures

TEST_F(Fsh, RefusedPicturesLeaveNoEntry) {
  // Each case spoils one field of a sound 4 x 4 picture and names the message it must print. The
  // good picture after it shows that a refusal neither ends the session nor leaves a gap in the
  // directory.
  struct Case {
    const char* what;
    std::function<void(Picture&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"no width", [](Picture& p) { p.info.width = 0; }, "SIZE OUT OF RANGE"},
      {"too tall", [](Picture& p) { p.info.height = 40000; }, "SIZE OUT OF RANGE"},
      {"palette of 257", [](Picture& p) { p.info.colours = 257; }, "PALETTE COUNT OUT OF RANGE"},
      {"negative palette", [](Picture& p) { p.info.colours = -1; }, "PALETTE COUNT OUT OF RANGE"},
      {"1025 points", [](Picture& p) { p.info.pointCount = 1025; }, "POINT COUNT OUT OF RANGE"},
      {"record size", [](Picture& p) { p.info.size = 4; }, "UNKNOWN IMAGEINFO SIZE"},
      {"depth 0", [](Picture& p) { p.info.depth = 0; }, "DEPTH OUT OF RANGE"},
      {"8-bit buffer at 16 bits", [](Picture& p) { p.info.bits = 8; }, "BUFFER BITS"},
      {"row step", [](Picture& p) { p.step = 3; }, "ROW STEP TOO SMALL"},
  };
  for (const Case& c : cases) {
    Picture p = Rgb565("bad", 4, 4);
    // Only the record or the step changes, while the buffer stays that of 4 x 4 pixels. The
    // refusal must therefore come before any pixel is read: a height of 40000 would run far past
    // the buffer.
    c.change(p);
    std::vector<int> results;
    Bytes file = WriteAll({p, Rgb565("good", 4, 4)}, &results);
    EXPECT_EQ(results, (std::vector<int>{0, 1})) << c.what;
    EXPECT_EQ(DirectoryNames(file), (std::vector<std::string>{"good"})) << c.what;
    EXPECT_NE(gfxtest::PrintedText().find(c.reason), std::string::npos) << c.what;
  }
  // The first picture's options rule the file even when the picture itself is refused.
  Picture first = Rgb565("bad", 4, 4);
  first.info.width = 0;
  first.info.options = kFshTwins;
  EXPECT_EQ(DirectoryNames(WriteAll({first, Rgb565("good", 4, 4)})), (std::vector<std::string>{"!ood", "good"}));
}

// Both texts fill their fields to the last byte with no terminator, so the writer must stop at the
// field's size and add the ending zero itself. The expected lengths are the full 32 and 1024
// characters.
TEST_F(Fsh, TextsAreReadWithinTheirFields) {
  Picture p = Rgb565("", 2, 2);
  std::memset(p.info.name, 'n', sizeof p.info.name);
  std::memset(p.info.comment, 'c', sizeof p.info.comment);
  // What follows the texts in the record must not be taken for them.
  p.info.pointCount = 0;
  // With a point count of 0 these bytes are never stored as points, so an 'x' in the file could
  // only come from reading past a text.
  std::memset(p.info.points, 'x', sizeof p.info.points);
  Bytes file = WriteAll({p});
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  uint8_t* shape = SHAPE_at(file.data(), 0);
  EXPECT_EQ(std::string(SHAPE_nametext(shape)), std::string(32, 'n'));
  EXPECT_EQ(std::string(SHAPE_comment(shape)), std::string(1024, 'c'));
}

// FSH_write still reports success on a stream that is too small; the failure shows only in
// FSH_closewrite, so a caller must check its result. The limits stop the output before the first
// byte, inside the directory (bytes 16 to 23) and inside the pixels, which start at byte 48.
TEST_F(Fsh, AFullDiskFailsTheClose) {
  const Picture p = Rgb565("full", 16, 16);
  for (size_t limit : {size_t{0}, size_t{20}, size_t{100}}) {
    testsupport::MemoryStream out(limit);
    FSHWRITER* w = nullptr;
    ASSERT_EQ(FSH_openwrite(&w, out.get(), "full", 1), 1);
    EXPECT_EQ(FSH_write(w, &p.info, p.pixels.data(), p.step), 1);
    EXPECT_EQ(FSH_closewrite(w), 0) << limit;
  }
  // Null and negative arguments are answered with 0, and a failed open leaves no writer that needs
  // closing.
  EXPECT_EQ(FSH_closewrite(nullptr), 0);
  FSHWRITER* w = nullptr;
  EXPECT_EQ(FSH_openwrite(&w, nullptr, "x", 1), 0);
  testsupport::MemoryStream out;
  EXPECT_EQ(FSH_openwrite(&w, out.get(), "x", -1), 0);
}

}  // namespace
