#include "platform/mem.h"

#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

// gcc says AddressSanitizer is on with __SANITIZE_ADDRESS__; clang before 16 (the fuzz builds'
// clang 14) only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_LEAK_CHECKED 1
#endif
#endif
#if defined(MEM_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t gMemDefaultFlags = 0;

namespace {
MemPool* gPool[kMemPools];
int gMemError = 0;

// The room a pool keeps for a sentinel's name ("<name> LOW", "<name> HIGH").
constexpr uintptr_t kSentinelName = 16;
// A free rest is split off only when it is comfortably larger than a free header.
constexpr uintptr_t kSplitSlack = kMemFreeHeader + 23;
constexpr uintptr_t kResizeSlack = 64;
constexpr uint32_t kMinNeed = kMemFreeHeader - kMemHeader;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
MemBlock* BlockAt(uintptr_t a) { return reinterpret_cast<MemBlock*>(a); }
unsigned char* Data(MemBlock* b) { return reinterpret_cast<unsigned char*>(b) + kMemHeader; }
MemBlock* HeaderOf(const void* p) { return BlockAt(Addr(p) - kMemHeader); }
uintptr_t AlignUp(uintptr_t a, uintptr_t e) { return (a + e - 1) & ~(e - 1); }
uintptr_t AlignDown(uintptr_t a, uintptr_t e) { return a & ~(e - 1); }
bool IsFree(const MemBlock* b) { return b->magic == kMagicFree && (b->flags & kMemFree); }

struct PoolLock {
  MemPool* pool;
  explicit PoolLock(MemPool* p) : pool(p) { CRITSECT_enter(pool->lock); }
  ~PoolLock() { CRITSECT_leave(pool->lock); }
};

// The block takes in its next neighbour, whose header is marked swallowed.
void AbsorbNext(MemBlock* b) {
  MemBlock* n = b->next;
  n->magic = kMagicSwallowed;
  b->next = n->next;
  n->next->prev = b;
}

// Where a pool's free blocks lie, by address. First fit over the address-ordered free list walks every
// hole below the one that fits, and keeping the list in order walks it again on every free; the index
// answers both from addresses instead. One bit per possible header position marks a free header, and a
// tree of maxima over groups of those bits keeps the largest extent that starts in each group, and above
// them in each run of kFan groups, and so on up to a single node. A summary of the bits (a bit per group
// that holds a free header, then a bit per non-empty summary word, up to a single word) finds the free
// block below an address for the list insertion. The free list stays as it is (merging and validation
// walk it); the index only says where in it to look.
constexpr size_t kFan = 16;       // one node of maxima fills a cache line
constexpr size_t kGroupWords = 4;  // bit words per group
constexpr size_t kGroupSlots = 64 * kGroupWords;
constexpr int kMaxLevels = 8;      // enough for a 4 GB pool
constexpr int kMaxSummaries = 5;

struct FreeIndex {
  uintptr_t origin;  // the address of bit 0: the pool's first free header
  int levels;        // level 0 has an entry per group; the last is one node
  int summaries;     // summary 0 has a bit per group; the last is one word
  uint32_t* level[kMaxLevels];
  uint64_t* summary[kMaxSummaries];
  uint64_t* bits;
};

// The index's small steps run several times per allocation: keep them out of calls.
#define MEM_INLINE inline __attribute__((always_inline))

// Free headers hold pointers, so they lie on pointer alignment (the free path refuses anything else).
constexpr uintptr_t kSlot = alignof(MemBlock);

FreeIndex* gIndex[kMemPools];

MEM_INLINE size_t SlotOf(const FreeIndex* x, const MemBlock* b) { return (Addr(b) - x->origin) / kSlot; }
MEM_INLINE size_t GroupOf(const FreeIndex* x, const MemBlock* b) { return SlotOf(x, b) / kGroupSlots; }
MEM_INLINE MemBlock* SlotBlock(const FreeIndex* x, size_t slot) { return BlockAt(x->origin + slot * kSlot); }

FreeIndex* MakeIndex(const MemBlock* first, const MemBlock* top) {
  const size_t slots = (Addr(top) - Addr(first)) / kSlot + 1;
  const size_t groups = (slots + kGroupSlots - 1) / kGroupSlots;
  size_t counts[kMaxLevels];
  int levels = 0;
  // The bits come first, on a cache line of their own.
  size_t bytes = (sizeof(FreeIndex) + 63) / 64 * 64 + groups * kGroupWords * sizeof(uint64_t);
  size_t words[kMaxSummaries];
  int summaries = 0;
  for (size_t n = groups;; n = words[summaries - 1]) {
    if (summaries == kMaxSummaries) return nullptr;
    words[summaries++] = (n + 63) / 64;
    bytes += words[summaries - 1] * sizeof(uint64_t);
    if (words[summaries - 1] == 1) break;
  }
  for (size_t n = groups;; n = counts[levels - 1] / kFan) {
    if (levels == kMaxLevels) return nullptr;
    counts[levels] = (n + kFan - 1) / kFan * kFan;
    bytes += counts[levels++] * sizeof(uint32_t);
    if (counts[levels - 1] == kFan) break;
  }
  auto* arena = static_cast<unsigned char*>(MEM_pagealloc(&bytes));
  if (!arena) return nullptr;
  auto* x = reinterpret_cast<FreeIndex*>(arena);
  x->origin = Addr(first);
  x->levels = levels;
  x->summaries = summaries;
  x->bits = reinterpret_cast<uint64_t*>(arena + (sizeof(FreeIndex) + 63) / 64 * 64);
  uint64_t* word = x->bits + groups * kGroupWords;
  for (int j = 0; j < summaries; ++j) {
    x->summary[j] = word;
    word += words[j];
  }
  auto* next = reinterpret_cast<uint32_t*>(word);
  for (int k = 0; k < levels; ++k) {
    x->level[k] = next;
    next += counts[k];
  }
  return x;
}

// Several table entries may share one pool and so one index.
void DropIndex(int index) {
  FreeIndex* x = gIndex[index];
  gIndex[index] = nullptr;
  for (FreeIndex* other : gIndex)
    if (other == x) return;
  MEM_pagefree(x);
}

// Node scans. SSE2 has only signed compares; flipping the top bits gives them the unsigned order.
#if defined(__SSE2__)
MEM_INLINE __m128i Flipped4(const uint32_t* p) {
  return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(INT32_MIN));
}
MEM_INLINE __m128i Max4(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}
MEM_INLINE uint32_t Below4(const uint32_t* p, __m128i want) {
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(want, Flipped4(p)))));
}
#endif

// The largest entry of the node.
MEM_INLINE uint32_t NodeMax(const uint32_t* node) {
  static_assert(kFan == 16);
#if defined(__SSE2__)
  __m128i most = Max4(Max4(Flipped4(node), Flipped4(node + 4)), Max4(Flipped4(node + 8), Flipped4(node + 12)));
  most = Max4(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(1, 0, 3, 2)));
  most = Max4(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(most)) ^ 0x80000000u;
#else
  uint32_t most = 0;
  for (size_t i = 0; i < kFan; ++i) most = std::max(most, node[i]);
  return most;
#endif
}

// One bit per entry of the node that is at least n.
MEM_INLINE uint32_t AtLeast(const uint32_t* node, uint32_t n) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(static_cast<int32_t>(n ^ 0x80000000u));
  const uint32_t below = Below4(node, want) | Below4(node + 4, want) << 4 | Below4(node + 8, want) << 8 |
                         Below4(node + 12, want) << 12;
  return ~below & 0xFFFF;
#else
  uint32_t mask = 0;
  for (size_t i = 0; i < kFan; ++i) mask |= uint32_t{node[i] >= n} << i;
  return mask;
#endif
}

// The entries are upper bounds, not exact maxima: an entry is at least every entry of the node below it,
// and a group's entry at least every extent that starts in the group. A block that leaves a group or
// shrinks leaves the entries above it as they were, since keeping them exact cost a climb of the tree on
// nearly every allocation (each one shrinks the block it is cut from). A search that finds nothing big
// enough under an entry lowers it to what it found there and goes on, so a stale entry costs one search
// one detour, once.

// The first (high: the last) entry of a node's mask, and the entries after (high: before) an entry.
MEM_INLINE size_t Pick(uint32_t mask, bool high) {
  return static_cast<size_t>(high ? 31 - std::countl_zero(mask) : std::countr_zero(mask));
}
MEM_INLINE uint32_t Beyond(size_t position, bool high) {
  return high ? (1u << position) - 1 : (0xFFFEu << position) & 0xFFFF;
}

// A block of this extent now starts in the group.
MEM_INLINE void Raise(FreeIndex* x, size_t group, uint32_t extent) {
  for (int k = 0; k < x->levels && x->level[k][group] < extent; ++k, group /= kFan) x->level[k][group] = extent;
}

// The bits of a word from (high: up to) a bit, that one included.
MEM_INLINE uint64_t FromBit(size_t bit, bool high) {
  return high ? ~uint64_t{0} >> (63 - bit) : ~uint64_t{0} << bit;
}
MEM_INLINE size_t GroupStart(size_t group, bool high) {
  return high ? (group + 1) * kGroupSlots - 1 : group * kGroupSlots;
}

// The first (high: the last) free block of the group, from the slot on (high: up to the slot), whose
// extent is at least n. When the whole group was searched without one, the group's entry becomes its
// largest extent, read on the way.
template <bool High>
MemBlock* GroupFit(FreeIndex* x, size_t group, size_t slot, uint32_t n) {
  uint32_t most = 0;
  size_t w = slot / 64;
  uint64_t word = x->bits[w] & FromBit(slot % 64, High);
  const size_t last = High ? group * kGroupWords : (group + 1) * kGroupWords - 1;
  for (;;) {
    while (word) {
      const int bit = High ? 63 - std::countl_zero(word) : std::countr_zero(word);
      MemBlock* b = SlotBlock(x, w * 64 + static_cast<size_t>(bit));
      if (b->size >= n) return b;
      most = std::max(most, b->size);
      word &= ~(uint64_t{1} << bit);
    }
    if (w == last) break;
    w = High ? w - 1 : w + 1;
    word = x->bits[w];
  }
  if (slot == GroupStart(group, High)) x->level[0][group] = most;
  return nullptr;
}

// The first (high: the last) free block of extent at least n under the entries of mask in the node of
// level k, or failing that anywhere after (high: before) that node's entries in address order.
template <bool High>
MemBlock* Seek(FreeIndex* x, int k, size_t node, uint32_t mask, uint32_t n) {
  for (;;) {
    const uint32_t fits = AtLeast(x->level[k] + node * kFan, n) & mask;
    if (fits) {
      const size_t entry = node * kFan + Pick(fits, High);
      if (k > 0) {
        --k;
        node = entry;
        mask = 0xFFFF;
      } else if (MemBlock* b = GroupFit<High>(x, entry, GroupStart(entry, High), n)) {
        return b;
      } else {
        mask = fits & Beyond(entry % kFan, High);
      }
      continue;
    }
    if (k == x->levels - 1) return nullptr;  // the top holds every block: nothing is big enough
    // The entry that led here promised too much.
    x->level[k + 1][node] = NodeMax(x->level[k] + node * kFan);
    mask = Beyond(node % kFan, High);
    node /= kFan;
    ++k;
  }
}

// The lowest (or with high, the highest) free block whose extent is at least g.
template <bool High>
MemBlock* IndexFit(FreeIndex* x, uintptr_t g) {
  if (g > UINT32_MAX) return nullptr;
  return Seek<High>(x, x->levels - 1, 0, 0xFFFF, static_cast<uint32_t>(g));
}

// The same, searched upwards (high: downwards) from the slot, that one included: cheaper than a search
// from the top when the block lies near.
template <bool High>
MemBlock* IndexFitFrom(FreeIndex* x, size_t slot, uint32_t n) {
  const size_t group = slot / kGroupSlots;
  if (x->level[0][group] >= n)
    if (MemBlock* b = GroupFit<High>(x, group, slot, n)) return b;
  return Seek<High>(x, 0, group / kFan, Beyond(group % kFan, High), n);
}

// The largest extent among the free blocks. The top's largest entry is exact once a block that large is
// found; a search that fails lowers the entries that promised it, and the next round asks again.
uint32_t LargestFree(FreeIndex* x) {
  for (;;) {
    const uint32_t most = NodeMax(x->level[x->levels - 1]);
    if (!most || Seek<false>(x, x->levels - 1, 0, 0xFFFF, most)) return most;
  }
}

MEM_INLINE void SetBit(FreeIndex* x, const MemBlock* b, bool on) {
  const size_t s = SlotOf(x, b);
  uint64_t* w = &x->bits[s / 64];
  const uint64_t bit = uint64_t{1} << (s % 64);
  if (on) {
    *w |= bit;
    for (size_t i = s / kGroupSlots, j = 0; j < static_cast<size_t>(x->summaries); ++j, i /= 64) {
      uint64_t& sw = x->summary[j][i / 64];
      const uint64_t sb = uint64_t{1} << (i % 64);
      if (sw & sb) break;
      sw |= sb;
    }
    return;
  }
  *w &= ~bit;
  const uint64_t* g = &x->bits[s / kGroupSlots * kGroupWords];
  static_assert(kGroupWords == 4);
  if (g[0] | g[1] | g[2] | g[3]) return;
  for (size_t i = s / kGroupSlots, j = 0; j < static_cast<size_t>(x->summaries); ++j, i /= 64) {
    uint64_t& sw = x->summary[j][i / 64];
    sw &= ~(uint64_t{1} << (i % 64));
    if (sw) break;
  }
}

// The highest set position below i in summary j, or SIZE_MAX.
size_t SummaryBelow(const FreeIndex* x, int j, size_t i) {
  size_t w = i / 64;
  uint64_t word = x->summary[j][w] & ((uint64_t{1} << (i % 64)) - 1);
  if (!word) {
    if (j + 1 == x->summaries) return SIZE_MAX;  // the last summary is a single word
    w = SummaryBelow(x, j + 1, w);
    if (w == SIZE_MAX) return SIZE_MAX;
    word = x->summary[j][w];
  }
  return w * 64 + 63 - static_cast<size_t>(std::countl_zero(word));
}

// The free block with the highest address below b, or null.
MemBlock* IndexBelow(FreeIndex* x, const MemBlock* b) {
  const size_t s = SlotOf(x, b);
  size_t w = s / 64;
  uint64_t word = x->bits[w] & ((uint64_t{1} << (s % 64)) - 1);
  const size_t groupStart = w / kGroupWords * kGroupWords;
  while (!word && w > groupStart) word = x->bits[--w];
  if (!word) {
    const size_t group = SummaryBelow(x, 0, s / kGroupSlots);
    if (group == SIZE_MAX) return nullptr;
    w = (group + 1) * kGroupWords;
    do word = x->bits[--w];
    while (!word);
  }
  return SlotBlock(x, w * 64 + 63 - static_cast<size_t>(std::countl_zero(word)));
}

// A free block's size is its extent.
void SetExtent(MemBlock* b) { b->size = static_cast<uint32_t>(Addr(b->next) - Addr(b)); }

void MarkFree(MemBlock* b) {
  SetExtent(b);
  b->flags |= kMemFree;
  b->magic = kMagicFree;
}

MEM_INLINE void UnlinkFree(FreeIndex* x, MemBlock* b) {
  b->prevFree->nextFree = b->nextFree;
  b->nextFree->prevFree = b->prevFree;
  if (x) SetBit(x, b, false);
}

// The free list is kept in address order. Without an index the insertion point is searched from the
// nearer end.
void InsertFree(MemPool* pool, FreeIndex* x, MemBlock* b) {
  MemBlock* s = &pool->sentinel;
  MarkFree(b);
  MemBlock* after;  // the block the new one follows
  if (s->nextFree == s || Addr(b) < Addr(s->nextFree)) {
    after = s;
  } else if (Addr(b) > Addr(s->prevFree)) {
    after = s->prevFree;
  } else if (x) {
    after = IndexBelow(x, b);
  } else if (Addr(b) > Addr(s->nextFree) / 2 + Addr(s->prevFree) / 2) {
    after = s->prevFree;
    while (after != s && Addr(after) > Addr(b)) after = after->prevFree;
  } else {
    MemBlock* y = s->nextFree;
    while (y != s && Addr(y) < Addr(b)) y = y->nextFree;
    after = y->prevFree;
  }
  b->prevFree = after;
  b->nextFree = after->nextFree;
  after->nextFree->prevFree = b;
  after->nextFree = b;
  if (x) {
    SetBit(x, b, true);
    Raise(x, GroupOf(x, b), b->size);
  }
}

// b becomes free in old's place in the list: no free header lies between the two.
MEM_INLINE void TakePlace(FreeIndex* x, MemBlock* old, MemBlock* b) {
  MarkFree(b);
  b->nextFree = old->nextFree;
  b->prevFree = old->prevFree;
  b->nextFree->prevFree = b;
  b->prevFree->nextFree = b;
  if (x) {
    const size_t from = SlotOf(x, old), to = SlotOf(x, b);
    if (from / kGroupSlots == to / kGroupSlots) {
      // Within one group the summary stays as it is.
      x->bits[from / 64] &= ~(uint64_t{1} << (from % 64));
      x->bits[to / 64] |= uint64_t{1} << (to % 64);
    } else {
      SetBit(x, b, true);
      SetBit(x, old, false);
    }
    Raise(x, to / kGroupSlots, b->size);
  }
}

// A free block whose extent changed in place.
MEM_INLINE void Resettle(FreeIndex* x, MemBlock* b) {
  SetExtent(b);
  if (x) Raise(x, GroupOf(x, b), b->size);
}

// Requests below kNearRequest first walk the free list from its end for up to kWalk blocks: the blocks
// there are the ones the last requests took from and freed into, so they are in the cache and usually
// fit, where a search of the index would read entries that those requests left stale. Past the walk
// the index is searched from the last block walked on.
constexpr uintptr_t kNearRequest = 4096;
constexpr int kWalk = 32;

// The free block a request takes: the first whose extent is at least g from the low end (or the high end
// with kMemHigh), or with kMemLargest the largest whose extent less a header is at least g, the first met
// among equals.

MemBlock* FindFree(MemPool* pool, FreeIndex* x, uintptr_t g, uint32_t flags) {
  const bool high = flags & kMemHigh;
  MemBlock* s = &pool->sentinel;
  if (x) {
    if (flags & kMemLargest) {
      const uint32_t largest = LargestFree(x);
      if (largest < g + kMemHeader) return nullptr;
      return high ? IndexFit<true>(x, largest) : IndexFit<false>(x, largest);
    }
    MemBlock* end = high ? s->prevFree : s->nextFree;
    if (end == s) return nullptr;
    if (end->size >= g) return end;
    if (g >= kNearRequest) return high ? IndexFit<true>(x, g) : IndexFit<false>(x, g);
    for (int k = 0; k < kWalk; ++k) {
      end = high ? end->prevFree : end->nextFree;
      if (end == s) return nullptr;
      if (end->size >= g) return end;
    }
    const size_t from = SlotOf(x, end);
    if (high && from == 0) return nullptr;  // the highest free block is the lowest one too
    return high ? IndexFitFrom<true>(x, from - 1, static_cast<uint32_t>(g))
                : IndexFitFrom<false>(x, from + 1, static_cast<uint32_t>(g));
  }
  MemBlock* found = nullptr;
  for (MemBlock* b = high ? s->prevFree : s->nextFree; b != s; b = high ? b->prevFree : b->nextFree) {
    if (flags & kMemLargest) {
      if (b->size - kMemHeader >= g && (!found || b->size > found->size)) found = b;
    } else if (b->size >= g) {
      return b;
    }
  }
  return found;
}

size_t NameLength(const char* name) { return name ? std::strlen(name) + 1 : 0; }

uint32_t ExtraFor(const MemPool* pool, const char* name) {
  return pool->extra + ((pool->poolFlags & kMemNamed) && name ? static_cast<uint32_t>(NameLength(name)) : 0);
}

// Writes the area behind a block's data: guard, spare word and name.
void WriteExtra(MemPool* pool, MemBlock* b, const char* name) {
  unsigned char* end = Data(b) + b->size;
  if (b->flags & kMemGuarded) std::memcpy(end, "BEND", 4);
  if ((b->flags & kMemClearSpare) && pool->extra >= 16) std::memset(end + 12, 0, 4);
  if (b->flags & kMemNamed) std::memcpy(end + pool->extra, name, NameLength(name));
}

void* Allocate(const char* name, int32_t size, uint32_t alignment, uint32_t offset, uint32_t flags) {
  if (size < 0) return nullptr;
  MemPool* pool = gPool[flags & kMemPoolMask];
  if (!pool) return nullptr;
  PoolLock lock(pool);
  const uintptr_t e = alignment ? std::max<uintptr_t>(alignment, alignof(MemBlock))
                                : (flags & kMemBigAlign) ? pool->bigAlign : pool->defaultAlign;
  const uintptr_t need = std::max<uintptr_t>(static_cast<uintptr_t>(size) + ExtraFor(pool, name), kMinNeed);
  const uintptr_t g = need + e - 1 + kMemHeader;

  FreeIndex* const x = gIndex[flags & kMemPoolMask];
  MemBlock* found = FindFree(pool, x, g, flags);
  if (!found) return nullptr;
  const bool high = flags & kMemHigh;
  const uintptr_t start = Addr(found);
  const uintptr_t extent = found->size;
  const uintptr_t end = start + extent;
  MemBlock* const oldPrev = found->prev;
  MemBlock* const oldNext = found->next;

  uintptr_t data;
  if (high) data = AlignDown(end - need + offset, e) - offset;
  else data = AlignUp(start + kMemHeader + offset, e) - offset;
  MemBlock* nb = BlockAt(data - kMemHeader);

  // The free list is settled before the new header is written: it may lie over the free one.
  const bool split = extent - g > pool->defaultAlign + kSplitSlack;
  MemBlock* below = oldPrev;  // the block that ends at the new header
  MemBlock* above = oldNext;
  if (split && !high) {
    // The rest above the new block takes the old free block's place.
    MemBlock* rest = BlockAt(AlignUp(data + need, pool->defaultAlign));
    rest->flags = static_cast<uint16_t>(pool->poolFlags & kMemPoolMask);
    rest->next = oldNext;
    rest->prev = nb;
    oldNext->prev = rest;
    TakePlace(x, found, rest);
    found->flags &= ~kMemFree;
    found->magic = kMagicSwallowed;
    above = rest;
  } else if (split && high) {
    // The old free block keeps the low part and its place in the list.
    found->next = nb;
    Resettle(x, found);
    below = found;
  } else {
    UnlinkFree(x, found);
    found->flags &= ~kMemFree;
    found->magic = kMagicSwallowed;
  }
  // Without a free rest below it, the slack under the new header joins the block below.
  nb->prev = below;
  below->next = nb;
  nb->next = above;
  above->prev = nb;

  uint16_t f = static_cast<uint16_t>((flags & ~(kMemFree | kMemSentinel | kMemNamed | kMemGuarded)) |
                                     (pool->poolFlags & 0x700));
  if (!name) f &= ~kMemNamed;
  nb->magic = kMagicAlloc;
  nb->flags = f;
  nb->size = static_cast<uint32_t>(size);
  WriteExtra(pool, nb, name);
  return Data(nb);
}

bool Holds(const MemPool* p, const MemBlock* b) { return p && Addr(b) > Addr(p->base) && Addr(b) < Addr(p->top); }

// The pool the header names, when its area holds the header, or null. Pools made inside a block of
// another pool lie within that pool's area too, so the header says which one it belongs to; it is read
// only once some pool's area is known to hold it.
MemPool* PoolHolding(const MemBlock* b) {
  if (Holds(gPool[0], b)) {  // the main pool holds most blocks
    MemPool* named = gPool[b->flags & kMemPoolMask];
    if (named == gPool[0] || Holds(named, b)) return named;
    return nullptr;
  }
  if (std::none_of(std::begin(gPool), std::end(gPool), [b](const MemPool* p) { return Holds(p, b); })) return nullptr;
  MemPool* named = gPool[b->flags & kMemPoolMask];
  return Holds(named, b) ? named : nullptr;
}

// A header within the pool's area, aligned for its fields.
bool InPool(const MemPool* pool, const MemBlock* b) {
  return b && Addr(b) >= Addr(pool->base) && Addr(b) <= Addr(pool->top) && Addr(b) % alignof(MemBlock) == 0;
}

void WriteSentinel(MemPool* pool, MemBlock* b, uint32_t size, uint16_t extraFlags, const char* suffix) {
  b->magic = kMagicSentinel;
  b->flags = static_cast<uint16_t>(pool->poolFlags | extraFlags);
  b->size = size;
  if (pool->poolFlags & kMemNamed) {
    char name[kSentinelName];
    std::snprintf(name, sizeof name, "%.7s %s", pool->name, suffix);
    std::memcpy(Data(b) + size + pool->extra, name, std::strlen(name) + 1);
  }
}
}  // namespace

// ---------------------------------------------------------------- allocation

void* MEM_alloc(const char* name, int32_t size, uint32_t flags) { return Allocate(name, size, 0, 0, flags); }
void* MEM_allocalt(const char* name, int32_t size, uint32_t flags) { return Allocate(name, size, 0, 0, flags); }
void* MEM_allocalign(const char* name, int32_t size, uint32_t alignment, uint32_t offset, uint32_t flags) {
  return Allocate(name, size, alignment, offset, flags);
}

int MEM_free(void* pointer) {
  if (!pointer) return 1;
  MemBlock* b = HeaderOf(pointer);
  MemPool* pool = PoolHolding(b);
  // Only a live block of a pool may be freed: anything else would corrupt the pool.
  if (!pool || Addr(b) % alignof(MemBlock) != 0 || b->magic != kMagicAlloc || (b->flags & kMemSentinel)) {
    PLATFORM_REPORT("pc\\mem", __LINE__, "MEM_free - %p IS NOT AN ALLOCATED BLOCK.\n", pointer);
    return 0;
  }
  PoolLock lock(pool);
  FreeIndex* const x = gIndex[b->flags & kMemPoolMask];
  MemBlock* const below = b->prev;
  MemBlock* const above = b->next;
  // A free neighbour that takes the block in keeps its place in the free list, and so does the block
  // when it takes in the free one above: no other free block lies between them.
  // Both neighbours' headers are asked for before either answer is used, so that the two reads overlap.
  const bool aboveFree = IsFree(above);
  if (IsFree(below)) {
    AbsorbNext(below);
    if (aboveFree) {
      UnlinkFree(x, above);
      AbsorbNext(below);
    }
    Resettle(x, below);
  } else if (aboveFree) {
    AbsorbNext(b);
    TakePlace(x, above, b);
  } else {
    InsertFree(pool, x, b);
  }
  return 1;
}

void* MEM_resize(void* pointer, int32_t size) {
  if (!pointer) return nullptr;
  MemBlock* b = HeaderOf(pointer);
  MemPool* pool = gPool[b->flags & kMemPoolMask];
  if (!pool) return nullptr;
  PoolLock lock(pool);
  FreeIndex* const x = gIndex[b->flags & kMemPoolMask];
  if (IsFree(b->next)) {
    UnlinkFree(x, b->next);
    AbsorbNext(b);
  }
  int64_t n = size;
  if (n == -1) n = 0x40000000;
  else if (n >= 0 && n < 8) n = 8;
  const char* name = MEM_getname(pointer);
  const int64_t extra = pool->extra + static_cast<int64_t>(NameLength(name));
  const int64_t room = static_cast<int64_t>(Addr(b->next) - Addr(pointer));
  // g: the distance from the data to where a free rest may start.
  int64_t g = room;
  if (n >= 0 && n + extra > room) {
    n = room - extra;
  } else if (n >= 0) {
    g = static_cast<int64_t>(AlignUp(Addr(pointer) + static_cast<uintptr_t>(std::max<int64_t>(n + extra, kMinNeed)),
                                     pool->defaultAlign) -
                             Addr(pointer));
    g = std::min(g, room);
  }
  unsigned char* data = static_cast<unsigned char*>(pointer);
  if (n >= 0) std::memmove(data + n, data + b->size, static_cast<size_t>(extra));
  b->size = static_cast<uint32_t>(n);
  if (room - g > static_cast<int64_t>(kResizeSlack)) {
    MemBlock* rest = BlockAt(Addr(data) + static_cast<uintptr_t>(g));
    rest->flags = static_cast<uint16_t>(pool->poolFlags & kMemPoolMask);
    rest->next = b->next;
    rest->prev = b;
    b->next->prev = rest;
    b->next = rest;
    InsertFree(pool, x, rest);
  }
  return pointer;
}

int32_t MEM_size(const void* pointer) { return static_cast<int32_t>(HeaderOf(pointer)->size); }
uint16_t MEM_getflags(const void* pointer) { return HeaderOf(pointer)->flags; }

const char* MEM_getname(const void* pointer) {
  MemBlock* b = HeaderOf(pointer);
  MemPool* pool = gPool[b->flags & kMemPoolMask];
  if (!pool || !(b->flags & kMemNamed)) return nullptr;
  return reinterpret_cast<const char*>(pointer) + b->size + pool->extra;
}

uint32_t MEM_poolextra(uint32_t flags) {
  MemPool* pool = gPool[flags & kMemPoolMask];
  return pool ? pool->extra : 0;
}

uint32_t MEM_extrasize(const char* name, uint32_t flags) {
  MemPool* pool = gPool[flags & kMemPoolMask];
  return pool ? ExtraFor(pool, name) : 0;
}

void* MEM_liballoc(size_t size) {
  if (size > 0x7FFFFFFF) return nullptr;
  return MEM_alloc(nullptr, static_cast<int32_t>(size), gMemDefaultFlags);
}
void MEM_libfree(void* pointer) { MEM_free(pointer); }

// ---------------------------------------------------------------- pools

uint32_t MEM_initpool(int index, const char* name, void* base, uint32_t size, uint32_t defaultAlign, uint32_t bigAlign,
                      uint32_t extra, int guards, int names, int withLock) {
  index &= kMemPoolMask;
  const uintptr_t b = Addr(base);
  MemBlock* low = BlockAt(b);
  auto* pool = reinterpret_cast<MemPool*>(Data(low));
  std::memset(pool, 0, sizeof *pool);
  std::snprintf(pool->name, sizeof pool->name, "%s", name ? name : "");
  // Headers hold pointers, so no block may start off pointer alignment, whatever the caller asks.
  defaultAlign = std::max<uint32_t>(defaultAlign, alignof(MemBlock));
  bigAlign = std::max<uint32_t>(bigAlign, alignof(MemBlock));
  pool->defaultAlign = defaultAlign;
  pool->bigAlign = bigAlign;
  pool->extra = extra;
  pool->poolFlags = static_cast<uint32_t>(index) | (guards ? uint32_t{kMemGuarded} : 0u) | (names ? uint32_t{kMemNamed} : 0u);

  const uintptr_t firstData =
      (b + extra + kMemHeader + sizeof(MemPool) + kSentinelName + kMemHeader + bigAlign) & ~uintptr_t{bigAlign - 1};
  MemBlock* first = BlockAt(firstData - kMemHeader);
  MemBlock* top = BlockAt(AlignDown(b + size - extra - (kMemHeader + 24), alignof(MemBlock)));
  pool->base = low;
  pool->top = top;

  WriteSentinel(pool, low, sizeof(MemPool), kMemSentinel, "LOW");
  low->next = first;
  low->prev = nullptr;
  WriteSentinel(pool, top, 0, kMemSentinel | kMemHigh, "HIGH");
  top->next = nullptr;
  top->prev = first;

  MemBlock* s = &pool->sentinel;
  s->magic = kMagicSentinel;
  s->flags = 0;
  s->size = 0x7FFFFFFF;
  s->next = s->prev = nullptr;
  s->nextFree = s->prevFree = s;

  first->flags = static_cast<uint16_t>(index);
  first->next = top;
  first->prev = low;
  DropIndex(index);
  gIndex[index] = MakeIndex(first, top);
  InsertFree(pool, gIndex[index], first);
  if (withLock) pool->lock = CRITSECT_create();
  gPool[index] = pool;
  return first->size;
}

int MEM_closepool(int index) {
  index &= kMemPoolMask;
  MemPool* pool = gPool[index];
  if (!pool) return 0;
  for (int i = 0; i < kMemPools; ++i)
    if (i != index && gPool[i] == pool) {
      gPool[i] = nullptr;
      DropIndex(i);
    }
  DropIndex(index);
  CRITSECT_destroy(pool->lock);
  std::memset(pool, 0, sizeof *pool);
  gPool[index] = nullptr;
  return 1;
}

int MEM_findfreepool() {
  for (int i = 3; i < kMemPools; ++i)
    if (!gPool[i]) return i;
  return kMemPools;
}

MemPool* MEM_pool(int index) { return gPool[index & kMemPoolMask]; }

uint32_t MEM_init(uint32_t bytes) {
  SYS_atexit(MEM_shutdown);
  void* heap = std::malloc(bytes);
  if (!heap) return 0;
  uint32_t free = MEM_initpool(0, "RAM", heap, bytes, 16, 64, 0, 0, 0, 1);
  DropIndex(1);
  gPool[1] = gPool[0];
  gIndex[1] = gIndex[0];
  gPool[0]->heapBlock = heap;
  return free;
}

uint32_t MEM_initdefault() { return MEM_init(kMemDefaultPoolBytes); }

uint32_t MEM_largestfree(int index) {
  MemPool* pool = gPool[index & kMemPoolMask];
  if (!pool) return 0;
  PoolLock lock(pool);
  if (FreeIndex* x = gIndex[index & kMemPoolMask]) return LargestFree(x);
  uint32_t largest = 0;
  for (MemBlock* b = pool->sentinel.nextFree; b != &pool->sentinel; b = b->nextFree) largest = std::max(largest, b->size);
  return largest;
}

uint32_t MEM_largestdefault() { return MEM_largestfree(static_cast<int>(gMemDefaultFlags & kMemPoolMask)); }

uint32_t MEM_totalfree() {
  MemPool* pool = gPool[gMemDefaultFlags & kMemPoolMask];
  if (!pool) return 0;
  PoolLock lock(pool);
  uint32_t total = 0;
  for (MemBlock* b = pool->sentinel.nextFree; b != &pool->sentinel; b = b->nextFree) total += b->size - kMemHeader;
  return total;
}

void MEM_freeall(int index) {
  MemPool* pool = gPool[index & kMemPoolMask];
  if (!pool) return;
  PoolLock lock(pool);
  for (MemBlock* b = pool->base->next; b && b != pool->top;) {
    if (b->magic == kMagicAlloc && !(b->flags & kMemSentinel)) {
      MemBlock* prev = b->prev;
      MEM_free(Data(b));
      if (b->magic == kMagicSwallowed) b = prev;  // merged into the free block below it
    }
    b = b->next;
  }
}

void MEM_touchpages(uint32_t step, int index) {
  MemPool* pool = gPool[index & kMemPoolMask];
  if (!pool || step == 0) return;
  PoolLock lock(pool);
  // The kernel faults the used blocks' pages in: reading them ourselves would race with whoever
  // writes a block meanwhile (a file read in flight on the device thread, the sound mixer). Runs of
  // neighbouring blocks go as one call; an older kernel without the advice just skips the touch.
  static const uintptr_t kPage = uintptr_t(::sysconf(_SC_PAGESIZE));
  uintptr_t runStart = 0, runEnd = 0;
  auto flush = [&] {
    if (runEnd > runStart) ::madvise(reinterpret_cast<void*>(runStart), runEnd - runStart, MADV_POPULATE_READ);
    runStart = runEnd = 0;
  };
  for (MemBlock* b = pool->base->next; b && b != pool->top; b = b->next) {
    if (b->magic != kMagicAlloc || b->size == 0) continue;
    const uintptr_t from = reinterpret_cast<uintptr_t>(Data(b)) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(Data(b)) + b->size + kPage - 1) & ~(kPage - 1);
    if (from > runEnd) flush();
    if (runEnd == 0) runStart = from;
    runEnd = std::max(runEnd, to);
  }
  flush();
}

int MEM_checkpool(int index) {
  MemPool* pool = gPool[index & kMemPoolMask];
  if (!pool) return 1;
  PoolLock lock(pool);
  MemBlock* s = &pool->sentinel;
  auto freeLinkOk = [&](MemBlock* x) {
    return x == s || (InPool(pool, x) && (x->magic == kMagicFree || x->magic == kMagicSentinel));
  };
  for (MemBlock* b = pool->base; b; b = b->next) {
    if (!InPool(pool, b)) return gMemError = kMemErrLinks, 0;
    switch (b->magic) {
      case kMagicSentinel:
        if (!(b->flags & kMemSentinel)) return gMemError = kMemErrSentinelFlag, 0;
        break;
      case kMagicFree:
        if (!(b->flags & kMemFree)) return 0;
        if (!freeLinkOk(b->nextFree) || !freeLinkOk(b->prevFree)) return gMemError = kMemErrFreeLink, 0;
        if (b->nextFree->prevFree != b || b->prevFree->nextFree != b) return gMemError = kMemErrLinks, 0;
        break;
      case kMagicAlloc:
        if ((b->flags & kMemGuarded) && std::memcmp(Data(b) + b->size, "BEND", 4) != 0)
          return gMemError = kMemErrGuard, 0;
        break;
      default:
        return gMemError = kMemErrMagic, 0;
    }
    if (b->next && (!InPool(pool, b->next) || b->next->prev != b)) return gMemError = kMemErrLinks, 0;
    if (b->prev && b->prev->next != b) return gMemError = kMemErrLinks, 0;
  }
  // The free list, forwards to the sentinel and back again.
  MemBlock* x = s->nextFree;
  for (size_t n = 0; x != s && InPool(pool, x) && IsFree(x); ++n) x = x->nextFree;
  if (x != s) return gMemError = kMemErrFreeList, 0;
  x = s->prevFree;
  while (x != s && InPool(pool, x) && IsFree(x)) x = x->prevFree;
  if (x != s) return gMemError = kMemErrFreeList, 0;
  return 1;
}

int MEM_validate() {
  for (int i = 0; i < kMemPools; ++i)
    if (gPool[i] && !MEM_checkpool(i)) return 0;
  return 1;
}

int MEM_geterror() { return gMemError; }
void MEM_reseterror() { gMemError = 0; }

void MEM_resetpools() {
  for (int i = 0; i < kMemPools; ++i) DropIndex(i);
  std::memset(gPool, 0, sizeof gPool);
}

void MEM_shutdown() {
  void* heaps[kMemPools] = {};
  for (int i = 0; i < kMemPools; ++i) {
    if (!gPool[i]) continue;
    for (int j = 0; j < i; ++j)
      if (gPool[j] == gPool[i]) {
        gPool[i] = nullptr;
        DropIndex(i);
        break;
      }
  }
  for (int i = 0; i < kMemPools; ++i)
    if (gPool[i]) {
      heaps[i] = gPool[i]->heapBlock;
      MEM_closepool(i);
    }
  for (void* h : heaps) std::free(h);
}

// ---------------------------------------------------------------- page arenas and pointers

namespace {
std::mutex gPageLock;
std::map<uintptr_t, size_t>& PageSizes() {
  static auto* sizes = new std::map<uintptr_t, size_t>;
  return *sizes;
}
size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}
}  // namespace

void* MEM_pagealloc(size_t* size) {
  const size_t rounded = AlignUp(*size ? *size : 1, PageSize());
  void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  *size = rounded;
#if defined(MEM_LEAK_CHECKED)
  // The leak checker looks for pointers in the heap, the stacks and static data, not in pages
  // mapped here: what the platform keeps in them (the file system's devices and their events,
  // the thread table, the pools' blocks) would look leaked.
  __lsan_register_root_region(p, rounded);
#endif
  std::lock_guard<std::mutex> g(gPageLock);
  PageSizes()[Addr(p)] = rounded;
  return p;
}

void MEM_pagefree(void* address) {
  if (!address) return;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> g(gPageLock);
    auto it = PageSizes().find(Addr(address));
    if (it == PageSizes().end()) return;
    size = it->second;
    PageSizes().erase(it);
  }
#if defined(MEM_LEAK_CHECKED)
  __lsan_unregister_root_region(address, size);
#endif
  munmap(address, size);
}

int MEM_isreadable(const void* address, size_t length, int writable) {
  if (!address) return 0;
  if (length == 0) return 1;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  uintptr_t want = Addr(address);
  const uintptr_t end = want + length;
  char line[512];
  // Mappings come in address order; the range must be covered without a gap.
  while (want < end && std::fgets(line, sizeof line, maps)) {
    unsigned long lo, hi;
    char perms[8];
    if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
    if (hi <= want) continue;
    if (lo > want || perms[0] != 'r' || (writable && perms[1] != 'w')) break;
    want = hi;
  }
  std::fclose(maps);
  return want >= end;
}
