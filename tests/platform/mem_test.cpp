/*
 * Builds pools over buffers of the tests' own and checks where blocks land, how freed ones merge,
 * and how damage is reported. A pool is a chain of headers between two sentinels, with the free
 * blocks also linked in a ring through the pool's own sentinel; data begins kMemHeader bytes after
 * its header. Many tests end by comparing the largest free block with the size the pool started
 * with, which shows that nothing leaked and that the pieces merged again. The remaining tests
 * cover the main pool, the byte routines under different processor features, and page allocation.
 */
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }

std::vector<std::string> gReports;
// Takes the place of the normal report handler, keeps the text and returns 0, after which the
// reporting call comes back to the test with its failure value.
int Cancel(const char* text) {
  gReports.push_back(text);
  return 0;
}

// A pool over a buffer of the test's own at a chosen index.
class Pool : public testing::Test {
 protected:
  static constexpr uint32_t kSize = 1 << 20;
  // Remembers the index for TearDown and keeps the returned size of the first free block, the mark
  // that a fully freed pool must reach again.
  void Make(int index, uint32_t defAlign, uint32_t bigAlign, uint32_t extra, int guards, int names) {
    index_ = index;
    first_ = MEM_initpool(index, "TEST", buffer_.data(), kSize, defAlign, bigAlign, extra, guards, names, 1);
  }
  void SetUp() override {
    // The pool starts on bytes of 0xCC instead of zeros, so a header field left unset by
    // MEM_initpool would not pass for zero or null.
    buffer_.assign(kSize, 0xCC);
    saved_ = SYS_getreporthook();
    SYS_setreporthook(Cancel);
    gReports.clear();
    MEM_reseterror();
  }
  void TearDown() override {
    // The pool lives inside buffer_, so it is closed here, while the buffer still exists.
    MEM_closepool(index_);
    SYS_setreporthook(saved_);
  }
  std::vector<unsigned char> buffer_;
  int index_ = 5;
  uint32_t first_ = 0;
  ReportHook saved_;
};

TEST_F(Pool, LayoutSentinelsAndFreshPool) {
  Make(5, 16, 64, 0, 0, 0);
  MemPool* pool = MEM_pool(5);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(A(pool->base), A(buffer_.data()));
  EXPECT_EQ(pool->base->magic, kMagicSentinel);
  EXPECT_EQ(pool->top->magic, kMagicSentinel);
  EXPECT_TRUE(pool->base->flags & kMemSentinel);
  EXPECT_EQ(pool->top->size, 0u);
  EXPECT_EQ(pool->top->next, nullptr);
  EXPECT_EQ(pool->base->prev, nullptr);
  MemBlock* first = pool->base->next;
  EXPECT_EQ(first->magic, kMagicFree);
  EXPECT_EQ((A(first) + kMemHeader) % 64, 0u);  // the first data lies on the big alignment
  // A free block's size runs from its own header to the next header, so it includes the header and
  // is larger than what a request can get.
  EXPECT_EQ(first->size, A(pool->top) - A(first));
  EXPECT_EQ(first_, first->size);
  EXPECT_EQ(MEM_largestfree(5), first_);
  EXPECT_GT(first_, kSize - 512);
  EXPECT_EQ(MEM_checkpool(5), 1);
}

TEST_F(Pool, EndsOfThePool) {
  Make(5, 16, 64, 0, 0, 0);
  MemPool* pool = MEM_pool(5);
  void* z = MEM_alloc("x", 0, 5);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(MEM_size(z), 0);
  void* a = MEM_alloc("a", 100, 5);
  void* b = MEM_alloc("b", 100, 5);
  EXPECT_GT(A(b), A(a));
  EXPECT_EQ(A(a) % 16, 0u);
  void* h1 = MEM_alloc("h1", 100, 5 | kMemHigh);
  void* h2 = MEM_alloc("h2", 100, 5 | kMemHigh);
  EXPECT_LE(A(h1) + 100, A(pool->top));
  // Together with the line before, this pins the block to the top: its 100 bytes end at or below
  // the HIGH sentinel, with less than one 16-byte alignment step of slack.
  EXPECT_GT(A(h1) + 100 + 16, A(pool->top));  // just below HIGH
  EXPECT_LT(A(h2), A(h1));
  EXPECT_EQ(A(h1) % 16, 0u);
  void* big = MEM_alloc("big", 10, 5 | kMemBigAlign);
  EXPECT_EQ(A(big) % 64, 0u);
  void* al = MEM_allocalign("al", 40, 256, 16, 5);
  // The alignment applies to the address offset bytes into the data, not to its start: data at an
  // address ending in 0xF0 fits, since 0xF0 + 16 = 0x100.
  EXPECT_EQ((A(al) + 16) % 256, 0u);
  EXPECT_EQ(MEM_checkpool(5), 1);
  for (void* p : {z, a, b, h1, h2, big, al}) EXPECT_EQ(MEM_free(p), 1);
  EXPECT_EQ(MEM_largestfree(5), first_);
  EXPECT_EQ(MEM_checkpool(5), 1);
  EXPECT_EQ(MEM_free(nullptr), 1);
  EXPECT_EQ(MEM_alloc("neg", -1, 5), nullptr);
  // A request as large as the whole buffer cannot fit, because the sentinels and the block's
  // header need room in it too.
  EXPECT_EQ(MEM_alloc("toolarge", kSize, 5), nullptr);
  EXPECT_EQ(MEM_alloc("nopool", 10, 9), nullptr);
}

TEST_F(Pool, FreeingThreeNeighboursMergesIntoOne) {
  Make(5, 16, 64, 0, 0, 0);
  MemPool* pool = MEM_pool(5);
  void* a = MEM_alloc("a", 100, 5);
  void* b = MEM_alloc("b", 200, 5);
  void* c = MEM_alloc("c", 300, 5);
  MemBlock* ha = reinterpret_cast<MemBlock*>(A(a) - kMemHeader);
  MEM_free(a);
  // Block c merges with the free rest of the pool behind it, leaving b as the only used block.
  // Freeing b must then join its neighbours on both sides, so a's header ends up covering
  // everything to the top and is alone in the ring.
  MEM_free(c);
  MEM_free(b);
  EXPECT_EQ(pool->sentinel.nextFree, ha);
  EXPECT_EQ(ha->nextFree, &pool->sentinel);
  EXPECT_EQ(ha->next, pool->top);
  EXPECT_EQ(MEM_largestfree(5), first_);
}

TEST_F(Pool, LargestBlockFlagPicksTheBiggestHole) {
  Make(5, 16, 64, 0, 0, 0);
  void* a = MEM_alloc("a", 1000, 5);
  // The small used blocks keep the holes of 1000 and 5000 bytes from merging with each other or
  // with the rest of the pool.
  void* keep1 = MEM_alloc("k", 10, 5);
  void* b = MEM_alloc("b", 5000, 5);
  void* keep2 = MEM_alloc("k", 10, 5);
  MEM_free(a);
  MEM_free(b);
  // First fit takes the small hole; largest-fit the rest of the pool.
  void* first = MEM_alloc("f", 100, 5);
  EXPECT_EQ(first, a);
  void* largest = MEM_alloc("l", 100, 5 | kMemLargest);
  EXPECT_GT(A(largest), A(keep2));
  for (void* p : {first, largest, keep1, keep2}) MEM_free(p);
  EXPECT_EQ(MEM_largestfree(5), first_);
}

TEST_F(Pool, NamesGuardsAndDamageReports) {
  Make(5, 8, 8, 16, 1, 1);  // like the car parts' pool
  void* p = MEM_alloc("Parts_tCar", 40, 5 | kMemClearSpare);
  void* q = MEM_alloc(nullptr, 40, 5);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(MEM_getname(p), "Parts_tCar");
  EXPECT_EQ(MEM_getname(q), nullptr);
  EXPECT_TRUE(MEM_getflags(p) & kMemNamed);
  EXPECT_TRUE(MEM_getflags(p) & kMemGuarded);
  EXPECT_EQ(MEM_getflags(p) & kMemPoolMask, 5);
  // The guard text starts directly behind the 40 requested bytes, so writing one byte too many
  // damages it.
  EXPECT_EQ(std::memcmp(static_cast<char*>(p) + 40, "BEND", 4), 0);
  EXPECT_EQ(MEM_poolextra(5), 16u);
  // Three letters and the terminating zero add 4 to the pool's 16 extra bytes; a block without a
  // name costs only the 16.
  EXPECT_EQ(MEM_extrasize("abc", 5), 20u);
  EXPECT_EQ(MEM_extrasize(nullptr, 5), 16u);
  EXPECT_EQ(MEM_checkpool(5), 1);
  static_cast<char*>(p)[40] = 'X';
  EXPECT_EQ(MEM_checkpool(5), 0);
  EXPECT_EQ(MEM_geterror(), kMemErrGuard);
  EXPECT_EQ(MEM_validate(), 0);
  // Each damage is undone before the next is made, so that the error code read afterwards belongs
  // to the new damage alone.
  static_cast<char*>(p)[40] = 'B';
  EXPECT_EQ(MEM_checkpool(5), 1);
  // A block header overwritten with garbage.
  MemBlock* hq = reinterpret_cast<MemBlock*>(A(q) - kMemHeader);
  uint16_t magic = hq->magic;
  hq->magic = 0x1234;
  EXPECT_EQ(MEM_checkpool(5), 0);
  EXPECT_EQ(MEM_geterror(), kMemErrMagic);
  hq->magic = magic;
  MemBlock* saved = hq->prev;
  hq->prev = hq;
  EXPECT_EQ(MEM_checkpool(5), 0);
  EXPECT_EQ(MEM_geterror(), kMemErrLinks);
  hq->prev = saved;
  MemPool* pool = MEM_pool(5);
  pool->base->flags &= ~kMemSentinel;
  EXPECT_EQ(MEM_checkpool(5), 0);
  EXPECT_EQ(MEM_geterror(), kMemErrSentinelFlag);
  pool->base->flags |= kMemSentinel;
  MemBlock* freeBlock = pool->sentinel.nextFree;
  MemBlock* link = freeBlock->nextFree;
  // 0x10 is no address inside the pool, and reading a header there would crash. The check
  // therefore has to reject the link before following it.
  freeBlock->nextFree = reinterpret_cast<MemBlock*>(0x10);
  EXPECT_EQ(MEM_checkpool(5), 0);
  EXPECT_EQ(MEM_geterror(), kMemErrFreeLink);
  freeBlock->nextFree = link;
  EXPECT_EQ(MEM_checkpool(5), 1);
  MEM_free(p);
  MEM_free(q);
}

// Freeing twice or freeing what the manager never gave out is reported and harms nothing.
TEST_F(Pool, BadFreesAreReportedAndLeaveThePoolSound) {
  Make(5, 16, 64, 0, 0, 0);
  void* a = MEM_alloc("a", 64, 5);
  void* b = MEM_alloc("b", 64, 5);
  ASSERT_EQ(MEM_free(a), 1);
  EXPECT_EQ(MEM_free(a), 0);  // twice
  int local[8];
  EXPECT_EQ(MEM_free(local + 6), 0);  // not from the manager
  EXPECT_EQ(MEM_free(static_cast<char*>(b) + 8), 0);  // inside a block
  MemPool* pool = MEM_pool(5);
  EXPECT_EQ(MEM_free(reinterpret_cast<char*>(pool->top) + kMemHeader), 0);  // the HIGH sentinel
  // One report for each of the four bad frees. The pool check and the free of b afterwards show
  // that none of them altered the chain.
  ASSERT_EQ(gReports.size(), 4u);
  EXPECT_EQ(gReports[0].rfind("MEM_free - ", 0), 0u);
  EXPECT_EQ(MEM_checkpool(5), 1);
  MEM_free(b);
  EXPECT_EQ(MEM_largestfree(5), first_);
}

// Like the car parts' pool: a pool made in a block of another pool frees its own blocks.
TEST_F(Pool, PoolInsideABlockOfAnother) {
  Make(5, 16, 64, 0, 0, 0);
  void* heap = MEM_alloc("PARTSHEAP", 65536, 5 | kMemBigAlign);
  ASSERT_NE(heap, nullptr);
  const uint32_t inner = MEM_initpool(6, "PARTS", heap, 65536, 8, 8, 16, 1, 1, 1);
  void* p = MEM_alloc("Parts_tCar", 100, 6);
  ASSERT_NE(p, nullptr);
  // MEM_free gets only the pointer, and this address lies inside both pools' memory. It must be
  // returned to pool 6; taken for a block of pool 5, it would be reported as a bad free.
  EXPECT_EQ(MEM_free(p), 1);
  EXPECT_TRUE(gReports.empty());
  EXPECT_EQ(MEM_largestfree(6), inner);
  EXPECT_EQ(MEM_checkpool(6), 1);
  // The inner pool is closed first, since its headers lie in the block that is freed next.
  MEM_closepool(6);
  EXPECT_EQ(MEM_free(heap), 1);
  EXPECT_EQ(MEM_largestfree(5), first_);
}

TEST_F(Pool, ResizeInPlace) {
  Make(5, 8, 8, 16, 1, 1);
  void* p = MEM_alloc("grow", 40, 5);
  void* q = MEM_alloc("next", 40, 5);
  void* r = MEM_alloc("last", 40, 5);
  MEM_free(q);
  // Growing takes the free neighbour up to the next block, keeping guard and name.
  EXPECT_EQ(MEM_resize(p, -1), p);
  MemBlock* hp = reinterpret_cast<MemBlock*>(A(p) - kMemHeader);
  const int32_t room = static_cast<int32_t>(A(hp->next) - A(p));
  EXPECT_EQ(hp->next, reinterpret_cast<MemBlock*>(A(r) - kMemHeader));
  // The room up to the next header also has to hold the 16 extra bytes and the name, 5 bytes with
  // its terminating zero; what is left is the block's size.
  EXPECT_EQ(MEM_size(p), room - 16 - static_cast<int32_t>(std::strlen("grow") + 1));
  EXPECT_STREQ(MEM_getname(p), "grow");
  EXPECT_EQ(MEM_checkpool(5), 1);
  // Shrinking gives the rest back as a free block.
  EXPECT_EQ(MEM_resize(p, 3), p);
  // The request for 3 bytes comes back as 8, the pool's default alignment.
  EXPECT_EQ(MEM_size(p), 8);
  EXPECT_STREQ(MEM_getname(p), "grow");
  EXPECT_EQ(MEM_checkpool(5), 1);
  MEM_free(p);
  MEM_free(r);
  EXPECT_EQ(MEM_largestfree(5), first_);
}

TEST_F(Pool, FreeAllTouchAndTotals) {
  Make(5, 16, 64, 0, 0, 0);
  // Every third block, 17 of the 50, goes to the high end, so MEM_freeall has to clear blocks from
  // both ends. The pointers are not kept, as nothing is freed singly.
  for (int i = 0; i < 50; ++i) MEM_alloc("x", 10 + i * 7, 5u | (i % 3 == 0 ? uint32_t{kMemHigh} : 0u));
  EXPECT_LT(MEM_largestfree(5), first_);
  MEM_touchpages(4096, 5);
  MEM_freeall(5);
  EXPECT_EQ(MEM_largestfree(5), first_);
  EXPECT_EQ(MEM_checkpool(5), 1);
}

// Touching the pages reads no block: a block another thread writes meanwhile (the sound mixer's
// buffers, a file read in flight) is left to it, so the thread checker finds no race here.
TEST_F(Pool, TouchingPagesLeavesABlockBeingWrittenToItsWriter) {
  Make(5, 16, 64, 0, 0, 0);
  auto* block = static_cast<unsigned char*>(MEM_alloc("mix", 3 * 4096, 5));
  ASSERT_NE(block, nullptr);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (unsigned n = 0; !stop.load(std::memory_order_relaxed); ++n) std::memset(block, int(n & 0xFF), 3 * 4096);
  });
  for (int i = 0; i < 20; ++i) MEM_touchpages(4096, 5);
  stop = true;
  // The writer must have ended before the block is freed, or it would write into memory that is
  // back in the pool.
  writer.join();
  EXPECT_EQ(MEM_checkpool(5), 1);
  MEM_free(block);
}

TEST(MemPools, MainPoolIndicesAndFreeSlots) {
  // Another test in the same program may already have made the main pool, so it is made only when
  // absent.
  if (!MEM_pool(0)) {
    ASSERT_GT(MEM_initdefault(), kMemDefaultPoolBytes - 4096);
  }
  EXPECT_EQ(MEM_pool(1), MEM_pool(0));
  EXPECT_STREQ(MEM_pool(0)->name, "RAM");
  // Index 2 is not offered although only 0 and 1 were looked at above. The two pools below then
  // take 3 and 4, which makes 5 the next; a pool left open by another test would shift these
  // numbers.
  EXPECT_EQ(MEM_findfreepool(), 3);
  std::vector<unsigned char> a(65536), b(65536);
  MEM_initpool(MEM_findfreepool(), "PARTS", a.data(), 65536, 8, 8, 16, 1, 1, 1);
  MEM_initpool(MEM_findfreepool(), "GUI", b.data(), 65536, 32, 32, 16, 0, 1, 1);
  EXPECT_EQ(MEM_findfreepool(), 5);
  EXPECT_EQ(MEM_closepool(3), 1);
  EXPECT_EQ(MEM_closepool(4), 1);
  EXPECT_EQ(MEM_closepool(4), 0);
  void* p = MEM_liballoc(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MEM_getflags(p) & kMemPoolMask, gMemDefaultFlags & kMemPoolMask);
  MEM_libfree(p);
  EXPECT_GT(MEM_totalfree(), 60u << 20);
  EXPECT_EQ(MEM_validate(), 1);
}

TEST(MemBytes, FillCopyMove) {
  unsigned char buf[64];
  std::memset(buf, 0, sizeof buf);
  MEM_fill(buf + 1, 0x41414141, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 8), std::string("AAAAAAA\0", 8));
  // Whole words take the pattern; the bytes around them its low bytes.
  std::memset(buf, 0, sizeof buf);
  // Steps to the next 4-byte boundary: a remainder of 1 adds 3, and a remainder of 0 adds (4 - 0)
  // % 4 = 0.
  unsigned char* base = buf + (4 - A(buf) % 4) % 4;
  MEM_fill(base + 1, 0x44332211, 12);
  // From base + 1 the 12 bytes split into one byte (11), one half-word (11 22), two whole words
  // and one last byte (11). The zeros at both ends show that nothing outside was written.
  const unsigned char want[] = {0, 0x11, 0x11, 0x22, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0};
  EXPECT_EQ(std::memcmp(base, want, sizeof want), 0);
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<unsigned char>(i);
  // Source and target overlap by all but one byte. A plain forward copy would spread the first 0
  // over the whole range; buf[11] lies past the end and keeps its 11.
  MEM_move(buf + 1, buf, 10);
  const unsigned char shifted[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  EXPECT_EQ(std::memcmp(buf, shifted, sizeof shifted), 0);
  std::vector<unsigned char> src(100000), dst(100001);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7);
  // The routine is chosen by the processor's features at every call: the C library's for any wide
  // move, the word loop for none. Both must store the same bytes.
  const PlatformSettings saved = gPlatform;
  struct Features {
    uint32_t sse, movnt, mmx, intel;
  };
  for (const Features f : {Features{1, 1, 1, 1}, Features{0, 1, 0, 0}, Features{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "sse " << f.sse << " movnt " << f.movnt << " mmx " << f.mmx);
    gPlatform.hasSSE = f.sse;
    gPlatform.hasMovNT = f.movnt;
    gPlatform.hasMMX = f.mmx;
    gPlatform.isIntel = f.intel;
    std::fill(dst.begin(), dst.end(), 0);
    MEM_copy(dst.data() + 1, src.data(), src.size());
    EXPECT_EQ(std::memcmp(dst.data() + 1, src.data(), src.size()), 0);
    MEM_copybasic(dst.data(), src.data() + 3, 999);
    EXPECT_EQ(std::memcmp(dst.data(), src.data() + 3, 999), 0);
    MEM_clear(dst.data() + 3, 5000);
    EXPECT_EQ(std::count(dst.begin() + 3, dst.begin() + 5003, 0), 5000);
    // The byte after the cleared range still holds copied data: it came from src[5002], and 5002 *
    // 7 modulo 256 is 198.
    EXPECT_NE(dst[5003], 0);
    // A pattern of four different bytes over a long odd-placed run: whole words from the first
    // 4-byte boundary, low bytes before it and after the last word, nothing past the end.
    std::fill(dst.begin(), dst.end(), 0xEE);
    // Three past a 4-byte boundary, so a single byte comes before the first whole word. The 70003
    // bytes are then 1 + 17500 * 4 + 2, which is why the last two are 0x11 and 0x22.
    unsigned char* at = dst.data() + (4 - A(dst.data()) % 4) % 4 + 3;
    MEM_fill(at, 0x44332211, 70003);
    EXPECT_EQ(at[0], 0x11);
    const unsigned char word[] = {0x11, 0x22, 0x33, 0x44};
    size_t bad = 0;
    for (size_t i = 1; i + 3 < 70003; i += 4) bad += std::memcmp(at + i, word, 4) != 0;
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(at[70001], 0x11);
    EXPECT_EQ(at[70002], 0x22);
    EXPECT_EQ(at[70003], 0xEE);
    EXPECT_EQ(at[-1], 0xEE);
  }
  gPlatform = saved;
}

TEST(MemPages, ArenasAndReadability) {
  size_t size = 100;
  // The size goes in as the wish and comes back as what was really allocated, so 100 turns into a
  // multiple of 4096.
  void* p = MEM_pagealloc(&size);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(size, 4096u);
  EXPECT_EQ(size % 4096, 0u);
  EXPECT_EQ(MEM_isreadable(p, size, 1), 1);
  static const char kConst[] = "read only";
  EXPECT_EQ(MEM_isreadable(kConst, sizeof kConst, 0), 1);
  MEM_pagefree(p);
  EXPECT_EQ(MEM_isreadable(nullptr, 4, 0), 0);
  EXPECT_EQ(MEM_isreadable(reinterpret_cast<void*>(16), 4, 0), 0);
}

}  // namespace
