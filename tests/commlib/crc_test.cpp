/*
 * Checks the two checksums against fixed values and zlib, then the capping, clearing and freeing
 * of a bounded pointer list. The list tests hand over addresses of local variables, which is fine
 * because their free callback only records what it is given. That record is shared by both tests,
 * so each clears it before adding items.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commlib/boundedptrlist.h"
#include "commlib/crc.h"

TEST(Crc, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc32;
    uint16_t crc16;
  };
  const Case cases[] = {
      {"123456789", 0x340BC6D9u, 0xBEEF},
      {"abc", 0xCADBBE3Du, 0x1EE4},
      {"", 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(std::strlen(c.text));
    EXPECT_EQ(Crc32(n, c.text), c.crc32) << c.text;
    EXPECT_EQ(Crc16(n, c.text), c.crc16) << c.text;
  }
  // A negative length gives the same results as the empty text above.
  EXPECT_EQ(Crc32(-4, "abc"), 0xFFFFFFFFu);
  EXPECT_EQ(Crc16(-4, "abc"), 0);
}

TEST(Crc, Crc32IsZlibCrcWithoutFinalInversion) {
  std::mt19937 rng(7);
  for (size_t len : {1u, 3u, 64u, 1000u, 65537u}) {
    std::vector<uint8_t> data(len);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint32_t z = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(len)));
    // zlib inverts the register at the end, so its complement is the value expected here. For
    // "123456789" zlib gives 0xCBF43926, whose complement is 0x340BC6D9.
    EXPECT_EQ(Crc32(static_cast<int>(len), data.data()), ~z) << len;
  }
}

// Every length up to a few blocks and every start within a word: the whole-block path and the
// byte path meet at each split.
TEST(Crc, Crc32AgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(4096 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t start = 0; start < 8; ++start)
    for (size_t len = 0; len <= 300; ++len) {
      const uint32_t z = static_cast<uint32_t>(crc32(0L, data.data() + start, static_cast<uInt>(len)));
      ASSERT_EQ(Crc32(static_cast<int>(len), data.data() + start), ~z) << start << " " << len;
    }
  const uint32_t z = static_cast<uint32_t>(crc32(0L, data.data() + 3, 4096));
  EXPECT_EQ(Crc32(4096, data.data() + 3), ~z);
}

namespace {
// Global because the callback receives just the item and has no context argument.
std::vector<void*> gFreed;
void RecordFree(void* p) { gFreed.push_back(p); }
}  // namespace

TEST(BoundedPtrList, CappedListDropsOldestToCallback) {
  int a, b, c, d;
  BoundedPtrList list;
  list.Init();
  gFreed.clear();
  list.Setup(3, RecordFree);
  list.Setup(10, nullptr);  // ignored
  for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&c),
                  static_cast<void*>(&d)})
    EXPECT_EQ(list.Add(p), 1);
  // The fourth add pushed out &a, the oldest, and the rest moved down, so index 0 is again the
  // oldest.
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.maximum, 3);
  EXPECT_EQ(list.items[0], &b);
  EXPECT_EQ(list.items[1], &c);
  EXPECT_EQ(list.items[2], &d);
  EXPECT_EQ(gFreed, std::vector<void*>{&a});

  list.Clear();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  // &a is still there from the overflow; Clear added the other three in list order.
  EXPECT_EQ(gFreed, (std::vector<void*>{&a, &b, &c, &d}));
}

TEST(BoundedPtrList, UnlimitedListGrowsAndFreeSkipsNullItems) {
  BoundedPtrList list;
  list.Init();
  gFreed.clear();
  // A maximum of 0 means no cap.
  list.Setup(0, RecordFree);
  std::vector<int> values(500);
  for (int& v : values) ASSERT_EQ(list.Add(&v), 1);
  ASSERT_EQ(list.Add(nullptr), 1);
  EXPECT_EQ(list.count, 501);
  EXPECT_EQ(list.items[499], &values[499]);
  list.Free();
  EXPECT_EQ(gFreed.size(), 500u);
}
