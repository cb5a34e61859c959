// Shape files: loading by name, the directory, names and attachments, making and unpacking
// shapes, and files that are not safe to use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "graphics/graphics_env.h"
#include "graphics/loadshp.h"
#include "graphics/shapebytes.h"
#include "graphics/shape_fuzz.h"
#include "platform/mem.h"
#include "platform/packdata.h"

namespace {

using shapebytes::Bytes;
using shapebytes::Shape;

class Shapes : public gfxtest::Test {
 protected:
  void SetUp() override {
    gfxtest::Test::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("caldrevo_shapes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "art.d");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    gfxtest::Test::TearDown();
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return (dir_ / name).string();
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

Shape Grey(const std::string& name, int w = 3, int h = 2) {
  Shape s;
  s.dirName = name;
  s.type = 0x7B;
  s.width = w;
  s.height = h;
  s.pixels.assign(static_cast<size_t>(w * h), 7);
  return s;
}

TEST_F(Shapes, NamesTakeFshOnlyWhenTheLastPartHasNoDot) {
  const Bytes file = shapebytes::File({Grey("aaaa")});
  Write("plain.fsh", file);
  Write("dotted.bin", file);
  Write("art.d/inner.fsh", file);
  struct Case {
    std::string name;
    bool loads;
  } cases[] = {
      {Path("plain"), true},        // ".fsh" appended
      {Path("dotted.bin"), true},   // loaded as named
      {Path("dotted"), false},      // "dotted.fsh" does not exist
      {Path("art.d/inner"), true},  // the folder's dot is no extension
  };
  for (const Case& c : cases) {
    uint8_t* f = SHAPE_loadfilequiet(c.name.c_str(), 0);
    EXPECT_EQ(f != nullptr, c.loads) << c.name;
    if (f) MEM_free(f);
  }
  EXPECT_TRUE(gfxtest::Reports().empty());
}

TEST_F(Shapes, MissingFilesAndOverlongNamesAreReportedOnlyOnRequest) {
  EXPECT_EQ(SHAPE_loadfilequiet(Path("none").c_str(), 0), nullptr);
  EXPECT_TRUE(gfxtest::Reports().empty());
  EXPECT_EQ(SHAPE_loadfilereport(Path("none").c_str(), 0), nullptr);
  ASSERT_EQ(gfxtest::Reports().size(), 1u);
  EXPECT_EQ(gfxtest::Reports()[0], "SHAPE_loadfile - UNABLE TO LOAD FILE " + Path("none") + ".fsh\n");

  // 124 characters and no extension: 128 with ".fsh", one more than the buffer holds.
  std::string longName = "/" + std::string(123, 'x');
  EXPECT_EQ(SHAPE_loadfilereport(longName.c_str(), 0), nullptr);
  ASSERT_EQ(gfxtest::Reports().size(), 2u);
  EXPECT_NE(gfxtest::Reports()[1].find("UNABLE TO LOAD FILE /xxx"), std::string::npos);
}

TEST_F(Shapes, OtherIdsAreRefusedAndShpsLoads) {
  Write("s.fsh", shapebytes::File({Grey("aaaa")}, "SHPS"));
  Write("x.fsh", shapebytes::File({Grey("aaaa")}, "SHPX"));
  uint8_t* s = SHAPE_loadfilereport(Path("s").c_str(), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SHAPE_count(s), 1);
  MEM_free(s);
  EXPECT_EQ(SHAPE_loadfilequiet(Path("x").c_str(), 0), nullptr);
}

TEST_F(Shapes, DirectoryNamesAndAttachments) {
  Shape a = Grey("aaaa");
  a.attachments = {shapebytes::CommentRecord("<big> FPS: 12.5"), shapebytes::NameRecord("Wheel")};
  Shape b = Grey("Whee");
  Shape c = Grey("bb\0\0");
  c.dirName = std::string("bb\0\0", 4);
  Bytes bytes = shapebytes::File({a, b, c});
  uint8_t* file = bytes.data();
  ASSERT_EQ(SHAPE_checkfile(file, bytes.size()), 1);
  EXPECT_EQ(SHAPE_count(file), 3);

  uint32_t name = 0xFFFFFFFF;
  EXPECT_EQ(SHAPE_getname(file, 1, &name), 1);
  EXPECT_EQ(name, 0x65656857u);  // "Whee", first character low
  EXPECT_EQ(SHAPE_getname(file, 3, &name), 0);
  EXPECT_EQ(name, 0u);
  EXPECT_EQ(SHAPE_at(file, 3), nullptr);

  uint8_t* first = SHAPE_at(file, 0);
  EXPECT_STREQ(SHAPE_comment(first), "<big> FPS: 12.5");
  EXPECT_STREQ(SHAPE_nametext(first), "Wheel");
  EXPECT_EQ(SHAPE_nametext(SHAPE_at(file, 1)), nullptr);

  // The 'p' name wins over the directory name; case matters; short directory names end at NUL.
  EXPECT_EQ(SHAPE_locate(file, "Wheel"), first);
  EXPECT_EQ(SHAPE_locate(file, "aaaa"), nullptr);
  EXPECT_EQ(SHAPE_locate(file, "Whee"), SHAPE_at(file, 1));
  EXPECT_EQ(SHAPE_locate(file, "whee"), nullptr);
  EXPECT_EQ(SHAPE_locate(file, "bb"), SHAPE_at(file, 2));
}

TEST_F(Shapes, TablesRowBytesAndTextureFormats) {
  uint8_t h[16];
  struct Row {
    int type, width, rowBytes, bits;
  } rows[] = {{0x7A, 3, 2, 4}, {0x7E, 3, 6, 15}, {0x7B, 5, 5, 8}, {0x7F, 3, 9, 24}, {0x1C, 3, 5, 12}, {0x07, 3, 0, 0}};
  for (const Row& r : rows) {
    SHAPE_setheader(h, r.type, r.width, 1);
    EXPECT_EQ(SHAPE_rowbytes(h), r.rowBytes) << std::hex << r.type;
    EXPECT_EQ(SHAPE_bpp(h), r.bits) << std::hex << r.type;
  }
  struct Tex {
    int code;
    uint32_t position;
    int format;
  } tex[] = {{0x7A, 0, 1}, {0x7B, 0, 2}, {0x78, 0, 4}, {0x7D, 1u << 13, static_cast<int>(0x80000006u)},
             {0x60, 0, 12}, {0x62, 0, 14}, {0x64, 0, 23}, {0x11, 1u << 13, 0}};
  for (const Tex& t : tex) {
    SHAPE_setheader(h, t.code, 4, 4);
    tShapeView{h}.setPosition(t.position);
    EXPECT_EQ(SHAPE_texformat(h), t.format) << std::hex << t.code;
  }
  EXPECT_EQ(SHAPE_typeoftexformat(static_cast<int>(0x80000003u)), 0x7E);
  EXPECT_EQ(SHAPE_typeoftexformat(11), 0x7E);
  EXPECT_EQ(SHAPE_typeforbpp(1555), 0x7E);
  EXPECT_EQ(SHAPE_typeforbpp(4444), 0x6D);
  EXPECT_EQ(SHAPE_typeforbpp(12), 0);
  EXPECT_EQ(SHAPE_clutforbpp(18), 0x22);
}

TEST_F(Shapes, AllocMakesTheShapeItsPaletteAndRuntimeRecord) {
  EXPECT_EQ(SHAPE_alloc(0, 10, 16, 0), nullptr);
  EXPECT_EQ(SHAPE_alloc(16385, 1, 16, 0), nullptr);
  EXPECT_EQ(SHAPE_alloc(4, 8193, 16, 0), nullptr);
  uint8_t* wide = SHAPE_alloc(16384, 1, 16, 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(SHAPE_datasize(wide), 16384 * 2 + 16);
  uint8_t* runtime = SHAPE_attachment(wide, kAttachRuntime);
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime - wide, 16 + 16384 * 2);
  EXPECT_EQ(runtime[8] | (runtime[9] << 8), 16);
  MEM_free(wide);

  uint8_t* indexed = SHAPE_alloc(3, 2, 8, 0);
  ASSERT_NE(indexed, nullptr);
  uint8_t* clut = SHAPE_attachment(indexed, kClut8888);
  ASSERT_NE(clut, nullptr);
  EXPECT_EQ(clut - indexed, 16 + 6);
  EXPECT_EQ(clut[4] | (clut[5] << 8), 256);
  for (int i : {0, 100, 255}) {
    const uint8_t* e = clut + 16 + 4 * i;
    EXPECT_EQ(e[0], i);
    EXPECT_EQ(e[2], i);
    EXPECT_EQ(e[3], 255);
  }
  EXPECT_EQ(SHAPE_attachment(indexed, kAttachRuntime) - clut, 1040);
  MEM_free(indexed);
}

TEST_F(Shapes, DataSizeCountsMipLevels) {
  uint8_t h[16];
  SHAPE_setheader(h, 0x78, 8, 8);
  EXPECT_EQ(SHAPE_datasize(h), 128 + 16);
  tShapeView{h}.setPosition(2u << 28);
  EXPECT_EQ(SHAPE_datasize(h), 128 + 32 + 8 + 16);
  SHAPE_setheader(h, 0x78, 0, 8);
  EXPECT_EQ(SHAPE_datasize(h), 0);
}

// A 0x18FB colour-block stream (8-byte tiles) of one colour per level.
Bytes BlockStream(int width, int height, int mips, const uint16_t* colours) {
  const uint32_t full = static_cast<uint32_t>(width * height * 2);
  Bytes s = {0x18, 0xFB, static_cast<uint8_t>(full >> 16), static_cast<uint8_t>(full >> 8),
             static_cast<uint8_t>(full), 0, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
  for (int level = 0; level <= mips; ++level) {
    const int w = width >> level, h = height >> level;
    const int tiles = std::max(1, ((w + 3) / 4) * ((h + 3) / 4));
    for (int t = 0; t < tiles; ++t) {
      const uint16_t c = colours[level];
      s.insert(s.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                         static_cast<uint8_t>(c >> 8), 0, 0, 0, 0});
    }
  }
  return s;
}

// An 8 x 8 shape packed as a colour-block stream with `mips` levels: red, green, blue.
Shape PackedBlocks(int mips) {
  const uint16_t colours[] = {0xF800, 0x07E0, 0x001F};
  Shape packed;
  packed.dirName = "pack";
  packed.type = 0x80 | 0x78;
  packed.width = 8;
  packed.height = 8;
  packed.position = static_cast<uint32_t>(mips) << 28;
  packed.pixels = BlockStream(8, 8, mips, colours);
  return packed;
}

TEST_F(Shapes, UnpackExpandsColourBlocksAndMipLevels) {
  const Shape packed = PackedBlocks(2);  // 8x8, 4x4, 2x2 (one tile)
  Shape plain;
  plain.dirName = "dxt1";
  plain.type = 0x60;
  plain.width = 4;
  plain.height = 4;
  plain.pixels = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  plain.attachments = {shapebytes::NameRecord("kept")};
  Bytes bytes = shapebytes::File({packed, plain});
  ASSERT_EQ(SHAPE_checkfile(bytes.data(), bytes.size()), 1);

  uint8_t* source = SHAPE_at(bytes.data(), 0);
  uint8_t* copy = SHAPE_unpack(source);
  ASSERT_NE(copy, source);
  EXPECT_EQ(copy[0], 0x78);
  EXPECT_EQ(tShapeView{copy}.next(), 0u);
  const uint8_t* p = copy + 16;
  auto at = [&](size_t i) { return p[2 * i] | (p[2 * i + 1] << 8); };
  EXPECT_EQ(at(0), 0xF800);
  EXPECT_EQ(at(63), 0xF800);
  EXPECT_EQ(at(64), 0x07E0);       // level 1 right after level 0
  EXPECT_EQ(at(64 + 16), 0x001F);  // level 2, 2x2
  EXPECT_EQ(at(64 + 16 + 3), 0x001F);
  MEM_free(copy);

  uint8_t* dxt = SHAPE_at(bytes.data(), 1);
  copy = SHAPE_unpack(dxt);
  ASSERT_NE(copy, dxt);
  EXPECT_EQ(copy[0], 0x78);
  EXPECT_EQ(copy[16] | (copy[17] << 8), 0x1F);
  EXPECT_EQ(SHAPE_nametext(copy), nullptr);  // attachments stay with the source
  EXPECT_STREQ(SHAPE_nametext(dxt), "kept");
  MEM_free(copy);

  uint8_t* unpackedAlready = SHAPE_at(bytes.data(), 0);
  unpackedAlready[0] = 0x78;
  EXPECT_EQ(SHAPE_unpack(unpackedAlready), unpackedAlready);
}

TEST_F(Shapes, UnsafeFilesFailAndChainsOutOfTheFileAreCut) {
  Shape a = Grey("aaaa");
  a.attachments = {shapebytes::NameRecord("first")};
  const Bytes good = shapebytes::File({a});
  ASSERT_EQ(SHAPE_checkfile(Bytes(good).data(), good.size()), 1);

  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int bytes;
    int expected;
  } cases[] = {
      {"count past the end", 8, 1000, 4, 0},
      {"directory offset past the end", 20, 5000, 4, 0},
      {"height larger than the pixels", 24 + 6, 50, 2, 0},
      {"negative width", 24 + 4, 0xFFFF, 2, 0},
      {"name record past the end", 24 + 1, 0xFFFFFF, 3, 1},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    shapebytes::Put(b, c.at, c.value, c.bytes);
    EXPECT_EQ(SHAPE_checkfile(b.data(), b.size()), c.expected) << c.what;
    if (c.expected) {
      EXPECT_EQ(SHAPE_nametext(SHAPE_at(b.data(), 0)), nullptr) << c.what;
    }
  }
  // A name whose text runs to the end of the file without its NUL is cut off too.
  Bytes b = good;
  b.pop_back();
  EXPECT_EQ(SHAPE_checkfile(b.data(), b.size()), 1);
  EXPECT_EQ(SHAPE_nametext(SHAPE_at(b.data(), 0)), nullptr);
  // Every truncation of the file either fails or leaves a shape that lies inside it.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes t(good.begin(), good.begin() + static_cast<long>(n));
    fuzz::Shapes(t.data(), t.size());
  }
}

TEST_F(Shapes, CorruptPackedStreamsFailTheFile) {
  Bytes good = shapebytes::File({PackedBlocks(2)});
  Bytes cut(good.begin(), good.end() - 9);  // the last level's tile is gone
  EXPECT_EQ(SHAPE_checkfile(cut.data(), cut.size()), 0);
  Bytes huge = good;
  huge[16 + 8 + 16] = 0x98;  // the large form: the same 3-byte size field
  shapebytes::Put(huge, 16 + 8 + 16 + 2, 0xFFFFFF7F, 4);
  EXPECT_EQ(SHAPE_checkfile(huge.data(), huge.size()), 0);
}

TEST_F(Shapes, ShortPackedStreamsAndOverlappingRecords) {
  // A packed shape whose tag would lie past the end of the file.
  Shape cut = Grey("cut!", 4, 4);
  cut.type = 0x80 | 0x7D;
  cut.pixels = {0x10};
  Bytes b = shapebytes::File({cut});
  EXPECT_EQ(SHAPE_checkfile(b.data(), b.size()), 0);
  // A colour-block stream cut inside its size field, whose missing bytes would read as zeros and
  // give the size the file's own bytes give: a check that pads with zeros alone lets it through.
  Shape half = PackedBlocks(0);
  half.pixels = {0x18, 0xFB, 0x00};
  b = shapebytes::File({half});
  EXPECT_EQ(SHAPE_checkfile(b.data(), b.size()), 0);
  // A stream that unpacks to fewer bytes than the rows its header claims: the copy holds them all.
  Shape few = Grey("few!", 4, 4);
  few.type = 0x80 | 0x7D;
  few.pixels = {0x1E, 0xFB, 0, 0, 0};  // an unknown codec here: no pixels at all
  PACK_sethook(nullptr);
  b = shapebytes::File({few});
  ASSERT_EQ(SHAPE_checkfile(b.data(), b.size()), 1);
  uint8_t* copy = SHAPE_unpack(SHAPE_at(b.data(), 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_GE(MEM_size(copy), 16 + 4 * 4 * 4);
  MEM_free(copy);
  PACK_installbzip2();
  // Found by the fuzzer: headers that overlap the directory and each other, where cutting one
  // chain changed another that was already checked.
  const char* hex =
      "53485049000000040400000047494d5873683030300000007368303183000000736830322100000073683033c3000000"
      "7b200000040004000000000000000000000000000000000000000000241c00000400010000000000000000000001028f"
      "0405060708090a0b760900006e616d65006f0000000600000068656c6c6f007800000004000200000000000000000000"
      "0000a4000000000000010000000000001900000200000000000200000000000000000000000000000000000000000060"
      "0000000400040000000000000000000000000000000000";
  Bytes found;
  for (const char* p = hex; p[0] && p[1]; p += 2) found.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  fuzz::Shapes(found.data(), found.size());
}

TEST_F(Shapes, RandomlyChangedFilesNeverCrash) {
  Shape a = Grey("aaaa", 4, 4);
  a.attachments = {shapebytes::CommentRecord("c"), shapebytes::NameRecord("n"),
                   shapebytes::PaletteRecord(0x24, 2, Bytes(6, 9))};
  const Bytes good = shapebytes::File({a, PackedBlocks(1)});
  std::mt19937 random(19);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) b[random() % b.size()] = static_cast<uint8_t>(random());
    if (random() % 4 == 0) b.resize(random() % b.size());
    fuzz::Shapes(b.data(), b.size());
  }
}

}  // namespace
