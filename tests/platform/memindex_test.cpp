// The manager finds free blocks through an index over their addresses. These tests replay random
// work against a plain walk of the address-ordered free list, which is what decides the block a
// request gets, and demand the same block every time.
#include "platform/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Where the data of a request lands by the walk, or 0 when no free block is big enough.
uintptr_t WalkedData(MemPool* pool, const char* name, int32_t size, uint32_t alignment, uint32_t offset,
                     uint32_t flags) {
  // An alignment below a pointer's is raised to it, so that the header can hold its pointers.
  const uintptr_t e = alignment ? std::max<uintptr_t>(alignment, alignof(MemBlock))
                                : (flags & kMemBigAlign) ? pool->bigAlign : pool->defaultAlign;
  const uintptr_t need =
      std::max<uintptr_t>(static_cast<uintptr_t>(size) + MEM_extrasize(name, flags), kMemFreeHeader - kMemHeader);
  const uintptr_t g = need + e - 1 + kMemHeader;
  const bool high = flags & kMemHigh;
  MemBlock* s = &pool->sentinel;
  MemBlock* found = nullptr;
  for (MemBlock* b = high ? s->prevFree : s->nextFree; b != s; b = high ? b->prevFree : b->nextFree) {
    if (flags & kMemLargest) {
      if (b->size - kMemHeader >= g && (!found || b->size > found->size)) found = b;
    } else if (b->size >= g) {
      found = b;
      break;
    }
  }
  if (!found) return 0;
  const uintptr_t start = A(found);
  const uintptr_t end = start + found->size;
  if (high) return ((end - need + offset) & ~(e - 1)) - offset;
  return ((start + kMemHeader + offset + e - 1) & ~(e - 1)) - offset;
}

// The free list holds exactly the free blocks of the chain, in address order, each sized to its extent;
// every header of the chain lies on pointer alignment. Returns the largest extent.
uint32_t CheckFreeList(MemPool* pool) {
  std::vector<MemBlock*> chained;
  for (MemBlock* b = pool->base; b; b = b->next) {
    EXPECT_EQ(A(b) % alignof(MemBlock), 0u);
    if (b->magic == kMagicFree) {
      EXPECT_EQ(b->size, A(b->next) - A(b));
      EXPECT_NE(b->next->magic, kMagicFree) << "two free neighbours";
      chained.push_back(b);
    }
  }
  std::vector<MemBlock*> listed;
  for (MemBlock* b = pool->sentinel.nextFree; b != &pool->sentinel; b = b->nextFree) listed.push_back(b);
  EXPECT_EQ(listed, chained);
  uint32_t largest = 0;
  for (MemBlock* b : listed) largest = std::max(largest, b->size);
  return largest;
}

struct Layout {
  const char* what;
  uint32_t defaultAlign, bigAlign, extra;
  int guards, names;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }

class IndexedSearch : public testing::TestWithParam<Layout> {};

TEST_P(IndexedSearch, TakesTheBlockThePlainWalkTakes) {
  const Layout& l = GetParam();
  constexpr uint32_t kSize = 1 << 20;
  constexpr int kIndex = 6;
  std::vector<unsigned char> buffer(kSize);
  const uint32_t first =
      MEM_initpool(kIndex, "IDX", buffer.data(), kSize, l.defaultAlign, l.bigAlign, l.extra, l.guards, l.names, 1);
  MemPool* pool = MEM_pool(kIndex);

  std::mt19937 rng(20240611u + l.defaultAlign * 7 + l.extra);
  static const char* const kNames[] = {nullptr, "x", "Parts_tCar", "listnode"};
  static const uint32_t kFlags[] = {0, 0, 0, kMemHigh, kMemLargest, kMemHigh | kMemLargest, kMemBigAlign,
                                    kMemHigh | kMemBigAlign};
  std::vector<void*> live;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t pick = rng() % 100;
    if (pick < 55 || live.empty()) {
      const uint32_t kind = rng() % 100;
      const int32_t size = static_cast<int32_t>(kind < 60 ? rng() % 128 : kind < 90 ? 128 + rng() % 2000
                                                                                     : 4096 + rng() % 40000);
      const char* name = kNames[rng() % 4];
      uint32_t flags = kIndex | kFlags[rng() % 8];
      const uint32_t align = rng() % 20;
      const bool aligned = align < 2;
      const uint32_t alignment = align == 0 ? 256 : align == 1 ? 4 : 0, offset = align == 0 ? 16 : 0;
      const uintptr_t want = WalkedData(pool, name, size, alignment, offset, flags);
      void* p = aligned ? MEM_allocalign(name, size, alignment, offset, flags) : MEM_alloc(name, size, flags);
      ASSERT_EQ(A(p), want) << "step " << step << " size " << size << " flags " << std::hex << flags;
      if (p) live.push_back(p);
    } else if (pick < 95) {
      const size_t i = rng() % live.size();
      ASSERT_EQ(MEM_free(live[i]), 1);
      live[i] = live.back();
      live.pop_back();
    } else {
      void* p = live[rng() % live.size()];
      const int32_t size = rng() % 4 == 0 ? -1 : static_cast<int32_t>(rng() % 3000);
      ASSERT_EQ(MEM_resize(p, size), p);
    }
    if (step % 250 == 0) {
      const uint32_t largest = CheckFreeList(pool);
      EXPECT_EQ(MEM_largestfree(kIndex), largest);
      EXPECT_EQ(MEM_checkpool(kIndex), 1) << "step " << step;
      if (testing::Test::HasFailure()) break;
    }
  }
  for (void* p : live) MEM_free(p);
  // All back in one free block; alignment slack handed to the LOW block stays with it.
  EXPECT_EQ(CheckFreeList(pool), MEM_largestfree(kIndex));
  EXPECT_EQ(pool->sentinel.nextFree, pool->base->next);
  EXPECT_EQ(pool->base->next->next, pool->top);
  EXPECT_LE(MEM_largestfree(kIndex), first);
  MEM_closepool(kIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IndexedSearch,
    // "narrow" asks for alignments below a pointer's; the pool raises them.
    testing::Values(Layout{"main", 16, 64, 0, 0, 0}, Layout{"parts", 8, 8, 16, 1, 1}, Layout{"gui", 32, 32, 16, 0, 1},
                    Layout{"textures", 64, 64, 0, 0, 0}, Layout{"narrow", 4, 4, 0, 0, 0}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.what); });

// In a large pool free blocks lie far apart: a block freed between two distant ones must still land
// between them in the list, and requests must pass over long runs of small holes to the same block the
// walk finds.
TEST(IndexedSearchPools, FarApartBlocksInALargePool) {
  constexpr uint32_t kSize = 24u << 20;
  constexpr int kIndex = 8;
  std::vector<unsigned char> buffer(kSize);
  MEM_initpool(kIndex, "BIG", buffer.data(), kSize, 16, 64, 0, 0, 0, 1);
  MemPool* pool = MEM_pool(kIndex);
  std::mt19937 rng(77);
  std::vector<void*> live;
  for (int step = 0; step < 6000; ++step) {
    const uint32_t pick = rng() % 100;
    if (pick < 60 || live.empty()) {
      const uint32_t kind = rng() % 100;
      const int32_t size = static_cast<int32_t>(kind < 70 ? 8 + rng() % 200 : kind < 95 ? 1000 + rng() % 8000
                                                                                        : 200000 + rng() % 900000);
      const uint32_t flags = kIndex | (rng() % 3 == 0 ? uint32_t{kMemHigh} : 0u);
      const uintptr_t want = WalkedData(pool, nullptr, size, 0, 0, flags);
      void* p = MEM_alloc(nullptr, size, flags);
      ASSERT_EQ(A(p), want) << "step " << step << " size " << size << " flags " << std::hex << flags;
      if (p) live.push_back(p);
    } else {
      const size_t i = rng() % live.size();
      ASSERT_EQ(MEM_free(live[i]), 1);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 200 == 0) {
      EXPECT_EQ(MEM_largestfree(kIndex), CheckFreeList(pool)) << "step " << step;
      if (testing::Test::HasFailure()) break;
    }
  }
  // Small blocks first, so that the large ones are freed between distant free neighbours.
  std::sort(live.begin(), live.end(), [](void* a, void* b) { return MEM_size(a) < MEM_size(b); });
  for (void* p : live) {
    MEM_free(p);
    if (MEM_size(p) > 100000) CheckFreeList(pool);
  }
  EXPECT_EQ(pool->base->next->next, pool->top);
  EXPECT_EQ(MEM_checkpool(kIndex), 1);
  MEM_closepool(kIndex);
}

// A pool made again over the same index, or closed, starts from a clean slate.
TEST(IndexedSearchPools, RemadePoolForgetsTheOldBlocks) {
  std::vector<unsigned char> a(1 << 16), b(1 << 17);
  const uint32_t firstA = MEM_initpool(7, "A", a.data(), 1 << 16, 16, 64, 0, 0, 0, 1);
  void* p = MEM_alloc("p", 1000, 7);
  void* q = MEM_alloc("q", 1000, 7 | kMemHigh);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  const uint32_t firstB = MEM_initpool(7, "B", b.data(), 1 << 17, 16, 64, 0, 0, 0, 1);
  EXPECT_EQ(MEM_largestfree(7), firstB);
  void* r = MEM_alloc("r", 1000, 7);
  EXPECT_GE(A(r), A(b.data()));
  EXPECT_LT(A(r), A(b.data()) + b.size());
  MEM_free(r);
  EXPECT_EQ(MEM_largestfree(7), firstB);
  EXPECT_EQ(MEM_closepool(7), 1);
  EXPECT_EQ(MEM_initpool(7, "A", a.data(), 1 << 16, 16, 64, 0, 0, 0, 1), firstA);
  EXPECT_EQ(MEM_alloc("p", 1000, 7), p);
  EXPECT_EQ(MEM_closepool(7), 1);
}

// The main pool answers at indices 0 and 1 alike.
TEST(IndexedSearchPools, MainPoolSharedByTwoIndices) {
  if (!MEM_pool(0)) {
    ASSERT_NE(MEM_initdefault(), 0u);
  }
  const uint32_t before = MEM_largestfree(0);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(MEM_alloc("m", 100 + i * 37, static_cast<uint32_t>(i % 2)));
  for (size_t i = 0; i < blocks.size(); i += 2) MEM_free(blocks[i]);
  EXPECT_EQ(MEM_largestfree(1), MEM_largestfree(0));
  const uintptr_t want = WalkedData(MEM_pool(0), "m", 50, 0, 0, 1);
  void* p = MEM_alloc("m", 50, 1);
  EXPECT_EQ(A(p), want);
  MEM_free(p);
  for (size_t i = 1; i < blocks.size(); i += 2) MEM_free(blocks[i]);
  EXPECT_EQ(MEM_largestfree(0), before);
  EXPECT_EQ(MEM_checkpool(0), 1);
}

}  // namespace
