// The database memory pool: pool and heap blocks, growth by a tenth, array growth, and the
// warning about blocks still handed out at shutdown.
#include "db/dbmem.h"
#include "db/dbstatus.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class DbMemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DbMemInit(), DB_SUCCESS);
    base_ = DbMemOutstanding();
  }
  void TearDown() override {
    EXPECT_EQ(DbMemOutstanding(), base_);
    DbMemShutdown();
  }
  int32_t base_ = 0;
};

TEST_F(DbMemTest, BlockSizeDecidesPoolOrHeap) {
  EXPECT_EQ(DbMemTotalBlocks(), 40u);
  DbMemHandle* pool = DbMemAlloc(2048);
  DbMemHandle* heap = DbMemAlloc(2049);
  ASSERT_TRUE(pool && heap);
  EXPECT_EQ(pool->heapFlag & 1, 0);
  EXPECT_EQ(heap->heapFlag & 1, 1);
  EXPECT_EQ(heap->size, 2049u);
  EXPECT_EQ(DbMemFreeBlocks(), 39u);
  std::memset(pool->data, 0xAB, 2048);
  std::memset(heap->data, 0xCD, 2049);
  EXPECT_EQ(DbMemOutstanding(), base_ + 2);
  DbMemFree(heap);
  DbMemFree(pool);
  EXPECT_EQ(DbMemFreeBlocks(), 40u);
  EXPECT_EQ(DbMemFree(nullptr), DB_SUCCESS);
}

TEST_F(DbMemTest, ExhaustedPoolGrowsByATenth) {
  std::vector<DbMemHandle*> taken;
  for (int i = 0; i < 40; ++i) taken.push_back(DbMemAlloc(100));
  EXPECT_EQ(DbMemFreeBlocks(), 0u);
  taken.push_back(DbMemAlloc(100));
  ASSERT_NE(taken.back(), nullptr);
  EXPECT_EQ(taken.back()->heapFlag & 1, 0);
  EXPECT_EQ(DbMemTotalBlocks(), 44u);
  EXPECT_EQ(DbMemFreeBlocks(), 3u);
  for (DbMemHandle* h : taken) DbMemFree(h);
  EXPECT_EQ(DbMemFreeBlocks(), 44u);
}

TEST_F(DbMemTest, GrowKeepsEntriesAndClearsTheRest) {
  DbMemHandle* h = DbMemAlloc(3 * 8);
  void* entries = h->data;
  uint32_t capacity = 3;
  for (int i = 0; i < 24; ++i) static_cast<uint8_t*>(entries)[i] = static_cast<uint8_t>(i + 1);
  DbMemGrow(&h, &entries, &capacity, 8);
  EXPECT_EQ(capacity, 6u);
  EXPECT_EQ(entries, h->data);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(static_cast<uint8_t*>(entries)[i], i + 1);
  for (int i = 24; i < 48; ++i) EXPECT_EQ(static_cast<uint8_t*>(entries)[i], 0);
  // Past a pool block the array moves to the heap.
  DbMemGrow(&h, &entries, &capacity, 8, 400);
  EXPECT_EQ(capacity, 400u);
  EXPECT_EQ(h->heapFlag & 1, 1);
  EXPECT_EQ(static_cast<uint8_t*>(entries)[23], 24);
  DbMemFree(h);
}

TEST_F(DbMemTest, GrowFromEmptyArrayMakesTheNeededRoom) {
  DbMemHandle* h = DbMemAlloc(0);
  void* entries = h->data;
  uint32_t capacity = 0;
  DbMemGrow(&h, &entries, &capacity, 537, 5);
  EXPECT_EQ(capacity, 5u);
  DbMemFree(h);
}

// A result block as its maker lays it out: the handle in the record's first word.
intptr_t MakeResult(uint32_t size) {
  DbMemHandle* h = DbMemAlloc(size);
  std::memcpy(h->data, &h, sizeof h);
  return reinterpret_cast<intptr_t>(h->data);
}

TEST_F(DbMemTest, FreeResultFreesBlocksOnceAndIgnoresStatusCodes) {
  // One pool block and one heap block stay out while the status codes go by: a code taken for a
  // block would be read as a handle (a crash) or free one of these twice (the counts move).
  intptr_t pooled = MakeResult(64), heap = MakeResult(kDbMemBlockSize + 1);
  EXPECT_EQ(DbMemFreeBlocks(), kDbMemInitialBlocks - 1);
  EXPECT_EQ(DbMemOutstanding(), base_ + 2);
  for (intptr_t code = 0; code <= kDbLastStatusCode; ++code) {
    DbMemFreeResult(code);
    ASSERT_EQ(DbMemFreeBlocks(), kDbMemInitialBlocks - 1) << "status code " << code;
    ASSERT_EQ(DbMemOutstanding(), base_ + 2) << "status code " << code;
  }
  DbMemFreeResult(pooled);
  EXPECT_EQ(DbMemFreeBlocks(), kDbMemInitialBlocks);
  EXPECT_EQ(DbMemOutstanding(), base_ + 1);
  DbMemFreeResult(heap);
  EXPECT_EQ(DbMemFreeBlocks(), kDbMemInitialBlocks);
  EXPECT_EQ(DbMemOutstanding(), base_);
}

TEST(DbMemShutdownTest, WarnsAboutOutstandingBlocksAndLetsThemGoLater) {
  ASSERT_EQ(DbMemInit(), DB_SUCCESS);
  int32_t base = DbMemOutstanding();
  DbMemHandle* kept = DbMemAlloc(10);
  DbMemHandle* big = DbMemAlloc(5000);
  testing::internal::CaptureStdout();
  DbMemShutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: " + std::to_string(base + 2) + " Outstanding mallocs in DB MemoryPool manager\n"),
            std::string::npos);
  // Blocks freed after the pool is gone go back to the heap.
  DbMemFree(kept);
  DbMemFree(big);
  EXPECT_EQ(DbMemOutstanding(), base);
  testing::internal::CaptureStdout();
  DbMemInit();
  DbMemShutdown();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

namespace {

TEST_F(DbMemTest, AnyThreadTakesAndGivesBack) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      std::vector<DbMemHandle*> held;
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 15; ++i) {
          DbMemHandle* h = DbMemAlloc(i % 3 == 0 ? 3000 : 512);
          ASSERT_NE(h, nullptr);
          std::memset(h->data, t, h->size);
          held.push_back(h);
        }
        for (DbMemHandle* h : held) {
          ASSERT_EQ(static_cast<uint8_t*>(h->data)[h->size - 1], t);
          DbMemFree(h);
        }
        held.clear();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(DbMemFreeBlocks(), DbMemTotalBlocks());
}

}  // namespace
