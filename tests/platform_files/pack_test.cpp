// Packed data: every codec on data whose unpacked form is known, the size reader, and corrupt
// input that must be refused without a write outside the output.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "fuzz_harness.h"
#include "packers.h"
#include "platform/packdata.h"
#include "corrupt.h"
#include "support.h"

using packers::Bytes;

namespace {

Bytes Unpack(const Bytes& packed, size_t extra = 0) {
  const int size = PACK_sizen(packed.data(), packed.size());
  Bytes out(static_cast<size_t>(size > 0 ? size : 0) + extra, 0xEE);
  const int n = PACK_unpackn(packed.data(), packed.size(), out.data(), out.size());
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

TEST(PackSize, ReadsTheFieldByKind) {
  struct Case {
    Bytes head;
    int size;
  } cases[] = {
      {{0x10, 0xFB, 0x01, 0x02, 0x03}, 0x010203},
      {{0x11, 0xFB, 0x00, 0x00, 0x09, 0x01, 0x02, 0x03}, 0x010203},  // packed size skipped
      {{0x90, 0xFB, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {{0x18, 0xFB, 0x00, 0x00, 0x20, 0x00, 0x00, 0x04}, 0x20},
      {{0x1C, 0xFB, 0x00, 0x00, 0x20, 0x00, 0x00, 0x04}, 0x20},
      // The large colour-block kinds keep the 3-byte size (byte 5 is the large form's size byte).
      {{0x9C, 0xFB, 0x00, 0x00, 0x20, 0x40, 0x00, 0x04}, 0x20},
      {{0x98, 0xFB, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00}, 0x800000},
      {{0x30, 0xFB, 0x00, 0x01, 0x00}, 256},
      {{0x34, 0xFB, 0x00, 0x01, 0x00}, 256},
      {{0xB0, 0xFB, 0x00, 0x00, 0x01, 0x00}, 256},
      {{0x46, 0xFB, 0x00, 0x00, 0x07}, 7},
      {{0x47, 0xFB, 0x00, 0x00, 0x09, 0x00, 0x00, 0x07}, 7},
      {{0x1E, 0xFB, 0x00, 0x10, 0x00}, 4096},
      {{0x10, 0xFA, 0x01, 0x02, 0x03}, 0},  // second byte not 0xFB
      {{0x20, 0xFB, 0x01, 0x02, 0x03}, 0},  // kind not in the table
      {{0x10, 0xFB, 0x01}, 0},              // header cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PACK_sizen(c.head.data(), c.head.size()), c.size) << std::hex << int(c.head[0]);
    Bytes out(16);
    if (!c.size) {
      EXPECT_EQ(PACK_unpackn(c.head.data(), c.head.size(), out.data(), out.size()), 0);
    }
  }
}

TEST(PackSize, Bzip2KindsNeedTheHook) {
  const Bytes head{0x1E, 0xFB, 0x00, 0x10, 0x00, 'B', 'Z', 'h'};
  PACK_sethook(nullptr);
  EXPECT_EQ(PACK_size(head.data()), 0);
  Bytes out(4096);
  EXPECT_EQ(PACK_unpackn(head.data(), head.size(), out.data(), out.size()), 0);
  PACK_installbzip2();
  EXPECT_EQ(PACK_size(head.data()), 4096);
}

// ---- colour blocks

TEST(Blocks, DecodesTilesAndPalette) {
  // 6x4 image: two tiles, the second only half inside the width.
  Bytes s{0x18, 0xFB, 0, 0, 6 * 4 * 2, 0x00, 0, 6};
  // Tile 1: c0 > c1, four colours; row r uses index r for every pixel.
  const uint16_t c0 = 0xF800, c1 = 0x001F;
  s.insert(s.end(), {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0x00, 0x55, 0xAA, 0xFF});
  // Tile 2: c0 = 0 <= c1, three colours and 0 for index 3; colour 0 decodes as 1.
  s.insert(s.end(), {0x00, 0x00, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF});
  Bytes out = Unpack(s, 8);
  ASSERT_EQ(out.size(), 48u);
  auto px = [&](int x, int y) { return uint16_t(out[(y * 6 + x) * 2] | (out[(y * 6 + x) * 2 + 1] << 8)); };
  EXPECT_EQ(px(0, 0), c0);
  EXPECT_EQ(px(3, 1), c1);
  EXPECT_EQ(px(1, 2), ((5 * 0xF800 + 3 * 0) >> 3 & 0xF800) | ((3 * 0x1F) >> 3));
  EXPECT_EQ(px(2, 3), ((3 * 0xF800) >> 3 & 0xF800) | ((5 * 0x1F) >> 3));
  EXPECT_EQ(px(4, 0), 1);      // colour 0 stands as 1
  EXPECT_EQ(px(5, 1), 0x1F);
  EXPECT_EQ(px(4, 2), 0x1F >> 1);
  EXPECT_EQ(px(5, 3), 0);      // index 3 of a three-colour tile
}

TEST(Blocks, SixteenByteRecordsSkipTheirFirstHalf) {
  Bytes tiles(8, 0x77);
  tiles.insert(tiles.end(), {0x34, 0x12, 0, 0, 0, 0, 0, 0});
  Bytes out(4 * 4 * 2);
  for (int mode : {3, 5}) {
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(PACK_decodeblocksn(tiles.data(), tiles.size(), out.data(), 4, 32, mode), 1);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[31], 0x12);
  }
}

TEST(Blocks, AlphaKindsReadTheColourHalfOfSixteenByteTiles) {
  for (uint8_t kind : {0x1A, 0x1C, 0x9A, 0x9C}) {
    Bytes s{kind, 0xFB, 0, 0, 4 * 4 * 2, 0x01, 0, 4};
    s.insert(s.end(), 8, 0x77);  // the alpha block
    s.insert(s.end(), {0x34, 0x12, 0, 0, 0, 0, 0, 0});
    const Bytes out = Unpack(s);
    ASSERT_EQ(out.size(), 32u) << int(kind);
    for (size_t i = 0; i < 32; i += 2) EXPECT_EQ(out[i] | out[i + 1] << 8, 0x1234) << int(kind) << " " << i;
  }
}

// ---- Huffman

TEST(Huffman, RoundTripsEveryKind) {
  const Bytes data = packers::SampleData(20000, 7);
  for (uint8_t kind : {0x30, 0x32, 0x34}) EXPECT_EQ(Unpack(packers::Huffman(data, kind)), data) << int(kind);
  // 0x33 and 0x35 carry a packed size and take the same delta passes.
  for (uint8_t kind : {0x32, 0x34}) {
    Bytes p = packers::Huffman(data, kind);
    Bytes q{static_cast<uint8_t>(kind | 1), 0xFB, 0, 0, 0};
    q.insert(q.end(), p.begin() + 2, p.end());
    EXPECT_EQ(Unpack(q), data) << int(kind | 1);
  }
}

TEST(Huffman, RoundTripsLongCodesAndPictures) {
  // Fibonacci frequencies give codes of every length up to the longest the format allows,
  // shuffled so that long and short codes alternate; a few runs make the escape rare, so that
  // its code is long too. Small and large outputs, which are looked up in tables of their own.
  auto skewed = [](int values) {
    Bytes b;
    uint32_t x = 1, y = 1;
    for (int v = 0; v < values; ++v, std::swap(x, y), y += x) b.insert(b.end(), x, static_cast<uint8_t>(v * 11));
    std::shuffle(b.begin(), b.end(), std::mt19937(5));
    for (size_t at : {b.size() / 5, b.size() / 2, b.size() - 40}) b.insert(b.begin() + static_cast<long>(at), 12, 'r');
    return b;
  };
  const Bytes inputs[] = {skewed(20), skewed(24), packers::Picture(64, 48, 3), packers::Picture(256, 160, 3)};
  for (const Bytes& data : inputs)
    for (uint8_t kind : {0x30, 0x32, 0x34})
      for (bool runs : {false, true})
        EXPECT_EQ(Unpack(packers::Huffman(data, kind, runs)), data) << data.size() << " " << int(kind) << " " << runs;
}

TEST(Huffman, EscapedLiteralAndRuns) {
  // Every byte value, so the escape symbol itself appears as data and goes out escaped.
  Bytes data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i));
  data.insert(data.end(), 50, 'z');
  EXPECT_EQ(Unpack(packers::Huffman(data)), data);
  EXPECT_EQ(Unpack(packers::Huffman(Bytes(1, 'a'))), Bytes(1, 'a'));
}

TEST(Huffman, RefusesCodeLengthsThatNeverFillTheSpace) {
  packers::BitWriter w;
  w.Put('E', 8);
  for (int L = 1; L <= 20; ++L) w.Prefix(L == 1 ? 1 : 0);  // one code of length 1, then nothing
  Bytes s{0x30, 0xFB, 0, 0, 4};
  Bytes bits = w.Finish();
  s.insert(s.end(), bits.begin(), bits.end());
  Bytes out(4);
  EXPECT_EQ(PACK_unpackhuffmann(s.data(), s.size(), out.data(), out.size()), 0);
}

// ---- byte pairs

TEST(Pairs, ExpandsNestedCodesAndEscapes) {
  // Escape 0xEE; 0x80 = "ab", 0x81 = 0x80 0x80 ("abab"); an escaped 0x80 writes the byte itself.
  const Bytes s{0x46, 0xFB, 0, 0, 8, 0xEE, 2, 0x80, 'a', 'b', 0x81, 0x80, 0x80, 0x81, 'c', 0x80, 0xEE, 0x80, 0xEE, 0};
  EXPECT_EQ(Unpack(s), (Bytes{'a', 'b', 'a', 'b', 'c', 'a', 'b', 0x80}));
  const Bytes with47{0x47, 0xFB, 0, 0, 0, 0, 0, 2, 0xEE, 1, 0x80, 'h', 'i', 0x80, 0xEE, 0};
  EXPECT_EQ(Unpack(with47), (Bytes{'h', 'i'}));
  const Bytes data = packers::SampleData(30000, 3);
  EXPECT_EQ(Unpack(packers::Pairs(data)), data);
}

TEST(Pairs, RefusesSelfReferencingCodes) {
  const Bytes direct{0x46, 0xFB, 0, 0, 200, 0xEE, 1, 0x80, 0x80, 'a', 0x80, 0xEE, 0};
  const Bytes cycle{0x46, 0xFB, 0, 0, 200, 0xEE, 2, 0x80, 'a', 0x81, 0x81, 0x80, 'b', 0x80, 0xEE, 0};
  for (const Bytes* s : {&direct, &cycle}) EXPECT_EQ(fuzz::Pairs(s->data(), s->size()), 0);
}

// ---- bzip2, checked against Debian's bzip2 program

TEST(Bzip2, UnpacksWhatTheBzip2ProgramPacked) {
  files_test::TempDir dir;
  const Bytes data = packers::SampleData(200000, 11);
  const std::string raw = dir.Write("data.bin", data);
  ASSERT_EQ(std::system(("bzip2 -k -9 '" + raw + "'").c_str()), 0) << "Debian's bzip2 program is needed";
  const Bytes stream = files_test::ReadAll(raw + ".bz2");
  ASSERT_GT(stream.size(), 10u);
  Bytes packed{0x1E, 0xFB};
  packers::PutBig(packed, static_cast<uint32_t>(data.size()), 3);
  packed.insert(packed.end(), stream.begin(), stream.end());
  EXPECT_EQ(Unpack(packed), data);
  // The stored size limits the output: one byte less refuses the block.
  Bytes small = packed;
  packers::Bytes sz;
  packers::PutBig(sz, static_cast<uint32_t>(data.size() - 1), 3);
  std::copy(sz.begin(), sz.end(), small.begin() + 2);
  Bytes out(data.size());
  EXPECT_EQ(PACK_unpackn(small.data(), small.size(), out.data(), out.size()), 0);
  // A stream cut short.
  EXPECT_EQ(PACK_unpackn(packed.data(), packed.size() / 2, out.data(), out.size()), 0);
}

// ---- reading no further than the block

TEST(Unbounded, EntriesReadNoFurtherThanTheBlock) {
  // Short streams of several kinds and lengths, so that the last code falls at every position of
  // the last byte, and the escape code is both short (runs) and long (no runs).
  std::vector<Bytes> blocks;
  for (size_t n = 1; n <= 96; ++n) {
    const Bytes data = packers::SampleData(n, static_cast<uint32_t>(n));
    for (uint8_t kind : {0x30, 0x32, 0x34}) {
      blocks.push_back(packers::Huffman(data, kind));
      blocks.push_back(packers::Huffman(data, kind, false));
    }
    blocks.push_back(packers::Pairs(data));
  }
  blocks.push_back(packers::Huffman(packers::SampleData(100000, 9)));
  Bytes tiles{0x18, 0xFB, 0, 0, 32, 0, 0, 4};
  tiles.resize(8 + 2 * 8, 0x5A);
  blocks.push_back(tiles);
  for (const Bytes& block : blocks) {
    const Bytes expected = Unpack(block);
    ASSERT_FALSE(expected.empty());
    corrupt::BeforeGuardPage guarded(block);
    ASSERT_NE(guarded.data(), nullptr);
    Bytes out(expected.size());
    ASSERT_EQ(PACK_unpack(guarded.data(), out.data()), static_cast<int>(expected.size())) << int(block[0]);
    EXPECT_EQ(out, expected);
    const int kind = block[0] & 0x7E;
    if (kind >= kPackHuffman && kind <= kPackHuffmanDelta2) {
      std::fill(out.begin(), out.end(), 0);
      ASSERT_EQ(PACK_unpackhuffman(guarded.data(), out.data(), 1), static_cast<int>(expected.size()));
      EXPECT_EQ(out, expected);
    }
    if (kind == kPackPairs) {
      std::fill(out.begin(), out.end(), 0);
      ASSERT_EQ(PACK_unpackpairs(guarded.data(), out.data(), 1), static_cast<int>(expected.size()));
      EXPECT_EQ(out, expected);
    }
  }
}

// ---- corrupt input: the fuzz harness bodies over generated inputs

TEST(Corrupt, EveryDecoderRefusesWithoutWritingOutside) {
  const Bytes data = packers::SampleData(3000, 5);
  corrupt::Mangle(packers::Huffman(data, 0x34), [](const uint8_t* d, size_t n) { fuzz::Huffman(d, n); });
  corrupt::Mangle(packers::Pairs(data), [](const uint8_t* d, size_t n) { fuzz::Pairs(d, n); });
  Bytes blocks{0x18, 0xFB, 0, 0x01, 0x00, 0, 0, 16};
  blocks.resize(8 + 8 * 8, 0x3C);
  corrupt::Mangle(blocks, [](const uint8_t* d, size_t n) { fuzz::Blocks(d, n); });
  // Truncated valid streams are refused outright.
  const Bytes hf = packers::Huffman(data);
  EXPECT_EQ(fuzz::Huffman(hf.data(), hf.size() / 2), 0);
  const Bytes pr = packers::Pairs(data);
  EXPECT_EQ(fuzz::Pairs(pr.data(), pr.size() - 1), 0);
}

TEST(Corrupt, Bzip2HookRefusesDamagedStreams) {
  files_test::TempDir dir;
  const std::string raw = dir.Write("d.bin", packers::SampleData(5000, 9));
  ASSERT_EQ(std::system(("bzip2 -k '" + raw + "'").c_str()), 0);
  Bytes packed{0x1E, 0xFB, 0, 0x13, 0x88};
  const Bytes stream = files_test::ReadAll(raw + ".bz2");
  packed.insert(packed.end(), stream.begin(), stream.end());
  ASSERT_EQ(fuzz::Bzip2(packed.data(), packed.size()), 5000);
  std::mt19937 rng(77);
  for (int i = 0; i < 100; ++i) {
    Bytes b = packed;
    b[5 + rng() % (b.size() - 5)] ^= static_cast<uint8_t>(1 + rng() % 255);
    fuzz::Bzip2(b.data(), b.size());
  }
}

}  // namespace
