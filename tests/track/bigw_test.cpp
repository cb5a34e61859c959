// The BIG archive writer: the written form byte for byte, the entry list's edits, copies from an
// image (a damaged one refused), read back by the platform's BIG reader and by Python's struct.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/locatbig.h"
#include "platform/mem.h"
#include "support/tempenv.h"
#include "track/bigw.h"
#include "track_env.h"

namespace {

struct Image {
  std::vector<uint8_t> bytes;
};

// BigW_Write hands over a block that the caller must free with MEM_free. The bytes are copied
// first, so the tests can keep and alter them; a failed write gives an empty image.
Image Write(const BigW_tArchive* a) {
  uint32_t size = 0;
  auto* p = static_cast<uint8_t*>(BigW_Write(a, &size));
  Image image;
  // The comma joins both calls into one statement, so the copy and the release both depend on the
  // null check.
  if (p) image.bytes.assign(p, p + size), MEM_free(p);
  return image;
}

std::vector<std::string> Names(const BigW_tArchive* a) {
  std::vector<std::string> names;
  // The walk starts at first.next because first is a list head embedded in the archive and not an
  // entry.
  for (const BigW_tEntry* e = a->first.next; e; e = e->next) names.push_back(e->name);
  return names;
}

class BigWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory pool outlasts a single test, so it is set up only when no earlier test has done
    // so.
    if (!MEM_pool(0)) MEM_init(64u << 20);
    a_ = BigW_Create();
    ASSERT_NE(a_, nullptr);
  }
  void TearDown() override { BigW_Destroy(a_); }
  BigW_tArchive* a_ = nullptr;
};

TEST_F(BigWriter, EmptyEntriesTakeNoDataAndTheReaderFindsEveryEntry) {
  ASSERT_EQ(BigW_Add(a_, "a", 3, "xyz"), 1);
  ASSERT_EQ(BigW_Add(a_, "empty", 0, nullptr), 1);
  ASSERT_EQ(BigW_Add(a_, "bc", 1, "w"), 1);
  // 16 bytes of archive header, then for each entry 8 bytes of offset and size, the name and its
  // zero: 8 + 1 + 1 = 10, 8 + 5 + 1 = 14 and 8 + 2 + 1 = 11. The data starts at 51.
  EXPECT_EQ(BigW_HeaderSize(a_), 16u + 10 + 14 + 11);
  EXPECT_EQ(BigW_DataSize(a_), 4u);
  const Image image = Write(a_);
  ASSERT_EQ(image.bytes.size(), 55u);
  const uint8_t* d = image.bytes.data();
  struct Case {
    const char* name;
    uint32_t offset, size;
    const char* data;
  } cases[] = {{"A", 51, 3, "xyz"}, {"Empty", 54, 0, ""}, {"BC", 54, 1, "w"}};
  for (const Case& c : cases) {
    // 99 is neither an expected offset nor an expected size, so a reader that leaves them unset is
    // noticed. The empty entry shares offset 54 with the one after it, and the names are asked for
    // in another case than they were added.
    uint32_t offset = 99, size = 99;
    ASSERT_NE(BIG_findentryn(d, image.bytes.size(), c.name, 0, &offset, &size), nullptr) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + offset, size), c.data) << c.name;
  }
  EXPECT_EQ(BIG_entrycount(d), 3u);
}

TEST_F(BigWriter, FindRemoveAndAppendKeepTheListWhole) {
  for (const char* name : {"one", "Two", "three"}) ASSERT_EQ(BigW_Add(a_, name, 1, name), 1);
  EXPECT_EQ(BigW_Find(a_, "TWO"), a_->first.next->next);
  EXPECT_EQ(BigW_Find(a_, "four"), nullptr);
  EXPECT_EQ(BigW_Remove(a_, "THREE"), 1);  // the last: the one before it becomes the last
  EXPECT_EQ(a_->last, BigW_Find(a_, "two"));
  ASSERT_EQ(BigW_Add(a_, "four", 1, "4"), 1);
  EXPECT_EQ(Names(a_), (std::vector<std::string>{"one", "Two", "four"}));
  EXPECT_EQ(BigW_Remove(a_, "one"), 1);
  EXPECT_EQ(BigW_Remove(a_, "one"), 0);
  EXPECT_EQ(a_->first.next->prev, &a_->first);
  EXPECT_EQ(BigW_Remove(a_, "two"), 1);
  EXPECT_EQ(BigW_Remove(a_, "four"), 1);
  // With no entries left, last points back at the list head. The next BigW_Add links behind last,
  // so a stale pointer here would lose the new entry.
  EXPECT_EQ(a_->last, &a_->first);
  EXPECT_EQ(BigW_Count(a_), 0u);
  ASSERT_EQ(BigW_Add(a_, "five", 1, "5"), 1);
  EXPECT_EQ(Names(a_), (std::vector<std::string>{"five"}));
}

TEST_F(BigWriter, CopiesTheNonEmptyEntriesOfAnImage) {
  ASSERT_EQ(BigW_Add(a_, "a", 3, "xyz"), 1);
  ASSERT_EQ(BigW_Add(a_, "empty", 0, nullptr), 1);
  ASSERT_EQ(BigW_Add(a_, "bc", 1, "w"), 1);
  const Image image = Write(a_);
  BigW_tArchive* copy = BigW_CreateFromBig(image.bytes.data(), image.bytes.size());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(std::memcmp(BigW_Find(copy, "a")->data, "xyz", 3), 0);
  ASSERT_EQ(BigW_AddFromBig(copy, image.bytes.data(), image.bytes.size()), 1);
  // Adding the same image again appends its two entries a second time; names already present are
  // not merged.
  EXPECT_EQ(BigW_Count(copy), 4u);
  BigW_Destroy(copy);
}

TEST_F(BigWriter, RefusesADamagedImage) {
  ASSERT_EQ(BigW_Add(a_, "a", 3, "xyz"), 1);
  ASSERT_EQ(BigW_Add(a_, "bc", 1, "w"), 1);
  Image image = Write(a_);
  // Every truncation: the directory or the data cut short.
  for (size_t n = 0; n < image.bytes.size(); ++n)
    EXPECT_EQ(BigW_CreateFromBig(image.bytes.data(), n), nullptr) << n;
  // An entry whose data lies past the end.
  image.bytes[4 * 4 + 8 + 2 + 7] = 0x50;  // low byte of the second entry's size
  // The altered byte is number 33: 16 of header, 10 for the first entry, then 4 of offset and the
  // last of 4 size bytes, high byte first. The entry now claims 80 bytes from offset 40 of a
  // 41-byte image.
  EXPECT_EQ(BigW_CreateFromBig(image.bytes.data(), image.bytes.size()), nullptr);
  // A name of 32 characters does not fit an entry.
  BigW_tArchive* b = BigW_Create();
  std::vector<uint8_t> longName(16 + 8 + 33 + 1, 0);
  std::memcpy(longName.data(), "BIGF", 4);
  // The low bytes of four big-endian fields: one entry, a header of 57 bytes, data at 57, size 1.
  // The name's 32 letters and its zero fill the space up to the data.
  longName[11] = 1, longName[15] = 16 + 8 + 33, longName[19] = 16 + 8 + 33, longName[23] = 1;
  std::memset(longName.data() + 24, 'n', 32);
  EXPECT_EQ(BigW_AddFromBig(b, longName.data(), longName.size()), 0);
  EXPECT_EQ(BigW_Count(b), 0u);
  EXPECT_EQ(BigW_AddFromBig(b, "not an archive", 15), 0);
  BigW_Destroy(b);
}

TEST_F(BigWriter, SizesPastFourGigabytesDoNotWrapIntoAFit) {
  ASSERT_EQ(BigW_Add(a_, "a", 1, "x"), 1);
  // Two entries of 2 GB each, linked in by hand: the sum wraps to 0 on 32 bits.
  BigW_tEntry big[2] = {};
  for (BigW_tEntry& e : big) {
    std::strcpy(e.name, "big");
    e.size = 0x80000000u;
    // Each entry is hung behind the current last one, whose address must be read before last moves
    // on.
    e.prev = a_->last, a_->last->next = &e, a_->last = &e;
  }
  uint8_t buffer[64];
  // The headers take 16 + 10 + 12 + 12 = 50 bytes. With the large sizes wrapped to 0, one data
  // byte would remain and 51 would seem to fit into 64.
  EXPECT_EQ(BigW_WriteTo(buffer, a_, sizeof buffer), 0);
  uint32_t size = 7;
  EXPECT_EQ(BigW_Write(a_, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // The two entries live on this function's stack, so they must leave the list before TearDown
  // destroys the archive.
  big[0].prev->next = nullptr, a_->last = big[0].prev;
}

TEST_F(BigWriter, PythonStructReadsTheWrittenArchive) {
  ASSERT_EQ(BigW_Add(a_, "a", 3, "xyz"), 1);
  ASSERT_EQ(BigW_Add(a_, "empty", 0, nullptr), 1);
  ASSERT_EQ(BigW_Add(a_, "Data\\bc.bin", 2, "\x01\xff"), 1);
  const Image image = Write(a_);
  testsupport::TempEnv dir;
  const std::string path = dir.path("out.viv");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image.bytes.data(), 1, image.bytes.size(), f);
  // Closing flushes the buffered bytes; the Python process started next reads the file from disk.
  std::fclose(f);
  bool ok = false;
  const std::string text = tracktest::RunPython("bigf_reader.py", {path}, &ok);
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text,
            "total 65 count 3 header 60 length 65\n"
            "a 60 3 78797a\n"
            "empty 63 0 \n"
            "Data\\bc.bin 63 2 01ff\n");
}

}  // namespace
