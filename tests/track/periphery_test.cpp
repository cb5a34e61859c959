// The track world's readers and geometry kept for later callers: the collision data reader and
// the colour classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/oldfile.h"
#include "track/coloris.h"
#include "track/colrdr.h"

namespace {

void PutWord(std::vector<uint8_t>* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A "COLL" chunk: the header, then a body of offsets and entries (each entry one word, its value).
std::vector<uint8_t> Chunk(int32_t version, const std::vector<int32_t>& entries, int32_t sizeWord = -1) {
  std::vector<uint8_t> body;
  const int32_t n = static_cast<int32_t>(entries.size());
  for (int32_t i = 0; i < n; ++i) PutWord(&body, 4 * n + 4 * i);
  for (int32_t v : entries) PutWord(&body, v);
  std::vector<uint8_t> out = {'C', 'O', 'L', 'L'};
  PutWord(&out, version);
  PutWord(&out, sizeWord >= 0 ? sizeWord : 16 + static_cast<int32_t>(body.size()));
  PutWord(&out, n);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

class CollisionData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MEM_initdefault();
    FILESYS_init(0, 0);
  }
  void SetUp() override {
    char scratch[] = "/tmp/caldrevo-test-coll-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    root_ = scratch;
  }
  void TearDown() override {
    ColRdr_Close(open_);
    for (const std::string& f : files_) std::remove(f.c_str());
    ::rmdir(root_.c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = root_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    files_.push_back(path);
    return path;
  }
  std::string root_;
  std::vector<std::string> files_;
  OldFileRecord* open_ = nullptr;
};

TEST_F(CollisionData, ReadsTheHeaderTheBodyAndItsEntries) {
  open_ = ColRdr_Open(Write("a.col", Chunk(11, {7, -3, 99})).c_str());
  ASSERT_NE(open_, nullptr);
  EXPECT_EQ(ColRdr_GetSize(), 16 + 24);
  EXPECT_EQ(ColRdr_GetCount(), 3);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16));
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  for (int32_t i = 0; i < 3; ++i) {
    const void* e = ColRdr_GetEntry(body.data(), i);
    ASSERT_NE(e, nullptr) << i;
    int32_t v = 0;
    std::memcpy(&v, e, 4);
    const int32_t want[] = {7, -3, 99};
    EXPECT_EQ(v, want[i]);
  }
  // Outside the count, or before the body was read: nothing.
  EXPECT_EQ(ColRdr_GetEntry(body.data(), 3), nullptr);
  EXPECT_EQ(ColRdr_GetEntry(body.data(), -1), nullptr);
}

TEST_F(CollisionData, RefusesOtherVersionsTagsShortHeadersAndSizesBelowTheHeader) {
  std::vector<uint8_t> wrongTag = Chunk(11, {1});
  wrongTag[0] = 'c';
  const std::vector<uint8_t> whole = Chunk(11, {1});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"v10", Chunk(10, {1})}, {"v12", Chunk(12, {1})}, {"tag", wrongTag},
      {"short", std::vector<uint8_t>(whole.begin(), whole.begin() + 12)}, {"empty", {}},
      {"size", Chunk(11, {1}, 15)},
  };
  for (const auto& c : cases) EXPECT_EQ(ColRdr_Open(Write(c.name, c.bytes).c_str()), nullptr) << c.name;
  EXPECT_EQ(ColRdr_Open((root_ + "/missing").c_str()), nullptr);
}

TEST_F(CollisionData, AShortFileStillReadsAndLeavesTheRestOfTheBufferAlone) {
  std::vector<uint8_t> bytes = Chunk(11, {5, 6});
  bytes.resize(bytes.size() - 4);  // the last entry's word is missing
  open_ = ColRdr_Open(Write("short.col", bytes).c_str());
  ASSERT_NE(open_, nullptr);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16), 0xEE);
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  EXPECT_EQ(body[body.size() - 1], 0xEE);
  EXPECT_EQ(body[body.size() - 4], 0xEE);
  EXPECT_NE(ColRdr_GetEntry(body.data(), 0), nullptr);
  // The second entry lies past what was read.
  EXPECT_EQ(ColRdr_GetEntry(body.data(), 1), nullptr);
  // An offset word that points outside the body gives nothing either.
  std::vector<uint8_t> wild = Chunk(11, {1, 2});
  wild[16] = 0xFF;
  wild[17] = 0x7F;
  OldFileRecord* w = ColRdr_Open(Write("wild.col", wild).c_str());
  ASSERT_NE(w, nullptr);
  open_ = w;
  std::vector<uint8_t> b2(static_cast<size_t>(ColRdr_GetSize() - 16));
  ColRdr_ReadBody(w, b2.data());
  EXPECT_EQ(ColRdr_GetEntry(b2.data(), 0), nullptr);
  EXPECT_NE(ColRdr_GetEntry(b2.data(), 1), nullptr);
}

TEST_F(CollisionData, OpeningASecondFileClosesTheFirst) {
  OldFileRecord* first = ColRdr_Open(Write("1.col", Chunk(11, {1})).c_str());
  ASSERT_NE(first, nullptr);
  open_ = ColRdr_Open(Write("2.col", Chunk(11, {1, 2})).c_str());
  ASSERT_NE(open_, nullptr);
  EXPECT_EQ(ColRdr_GetCount(), 2);
  std::vector<uint8_t> body(static_cast<size_t>(ColRdr_GetSize() - 16));
  EXPECT_EQ(ColRdr_ReadBody(open_, body.data()), 1);
  EXPECT_NE(ColRdr_GetEntry(body.data(), 1), nullptr);
}

TEST(ColourClasses, TheListedRowsAndTheNearestColour) {
  const int32_t listed[][5] = {{0, 104, 82, 19, 3},     {1, 95, 99, 104, 8},     {7, 30, 34, 100, 2},
                               {9, 118, 23, 11, 0},     {29, 193, 180, 173, 4},  {36, 0, 0, 0, 5},
                               {37, 0, 0, 40, 2},       {43, 0, 40, 0, 1},       {183, 120, 0, 0, 0},
                               {374, 240, 240, 80, 3},  {378, 240, 240, 240, 4}};
  for (const auto& r : listed)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Coloris_Row(r[0])[c], r[c + 1]) << "row " << r[0];
  // The grid: every component in steps of 40, red slowest.
  for (int r = 0; r <= 240; r += 40)
    for (int g = 0; g <= 240; g += 40)
      for (int b = 0; b <= 240; b += 40) {
        const int32_t* row = Coloris_Row(36 + 49 * r / 40 + 7 * g / 40 + b / 40);
        EXPECT_EQ(row[0], r);
        EXPECT_EQ(row[1], g);
        EXPECT_EQ(row[2], b);
      }
  for (int i = 0; i < kColorisRows; ++i) {
    EXPECT_NE(Coloris_Row(i)[3], 10) << i;
    EXPECT_GE(Coloris_Row(i)[3], 0);
    EXPECT_LE(Coloris_Row(i)[3], 11);
  }
  EXPECT_EQ(Coloris_Row(379), nullptr);
  EXPECT_EQ(Coloris_Distance(1, 2, 3, 4, 6, 8), 9 + 16 + 25);
  EXPECT_EQ(Coloris_GetClass(0, 0, 0), 5);
  EXPECT_EQ(Coloris_GetClass(104, 82, 19), 3);
  EXPECT_EQ(Coloris_GetClass(235, 5, 3), 0);   // nearest (240, 0, 0)
  EXPECT_EQ(Coloris_GetClass(2, 2, 238), 2);   // nearest (0, 0, 240)
}

TEST(ColourClasses, ATieTakesTheLowerRow) {
  // Find two rows of different classes and a colour exactly between them (their components'
  // midpoints, where the sums are even), nearer to no third row: the lower row's class wins.
  bool found = false;
  for (int i = 0; i < kColorisRows && !found; ++i)
    for (int j = i + 1; j < kColorisRows && !found; ++j) {
      const int32_t *a = Coloris_Row(i), *b = Coloris_Row(j);
      if (a[3] == b[3] || (a[0] + b[0]) % 2 || (a[1] + b[1]) % 2 || (a[2] + b[2]) % 2) continue;
      const int32_t m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
      const int32_t d = Coloris_Distance(m[0], m[1], m[2], a[0], a[1], a[2]);
      if (d == 0) continue;
      bool nearer = false;
      for (int k = 0; k < kColorisRows && !nearer; ++k) {
        const int32_t* c = Coloris_Row(k);
        const int32_t dk = Coloris_Distance(m[0], m[1], m[2], c[0], c[1], c[2]);
        nearer = dk < d || (dk == d && k < i);
      }
      if (nearer) continue;
      found = true;
      EXPECT_EQ(Coloris_GetClass(m[0], m[1], m[2]), a[3]) << "rows " << i << " and " << j;
    }
  EXPECT_TRUE(found);
}

}  // namespace
