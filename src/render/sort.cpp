#include "render/sort.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/amf.h"

AMF_MODULE();

namespace {

constexpr int kLastBucket = kSortBuckets - 1;

// Nodes drawn from a sorted list: quads, triangles, two-pass triangles and the mesh types.
bool Sorted(int16_t type) { return (type >= 0 && type <= 3) || type >= 9; }

float ComputedKey(tRenderNode* n) {
  switch (n->type) {
    case 0:
    case 2: {
      auto* q = reinterpret_cast<tPolyNode*>(n);
      return (q->v[0]->z + q->v[1]->z + q->v[2]->z + q->v[3]->z) * 150.0f;
    }
    case 1: {
      auto* q = reinterpret_cast<tPolyNode*>(n);
      return (q->v[0]->z + q->v[1]->z + q->v[2]->z) * 199.98f;
    }
    case 3: {
      auto* t = reinterpret_cast<tTwoPassNode*>(n);
      return (t->v[0]->z + t->v[1]->z + t->v[2]->z) * 199.98f;
    }
    default: return n->key * 600.0f;
  }
}

// A position scaled into 0..last and rounded to the nearest (ties to even); NaN and anything
// below goes to 0, anything beyond to last.
int BucketOf(float position) {
  if (!(position >= 0.0f)) return 0;
  if (position >= static_cast<float>(kLastBucket)) return kLastBucket;
  return static_cast<int>(std::lrint(position));
}

// Float keys as unsigned integers in the same order (both zeros alike).
uint32_t Orderable(float key) {
  const uint32_t bits = key == 0.0f ? 0u : std::bit_cast<uint32_t>(key);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// The list sort's work space: the node, and its place in the result as one integer (buckets far
// to near, then ascending keys), radix-sorted stably in four passes of eleven bits.
struct Entry {
  uint64_t order;
  tRenderNode* node;
};
constexpr int kScratch = 32768;
constexpr int kRadixBits = 11, kRadixPasses = 4;
Entry gScratchA[kScratch], gScratchB[kScratch];
uint32_t gCounts[kRadixPasses][1 << kRadixBits];

Entry* RadixSort(int n) {
  std::memset(gCounts, 0, sizeof gCounts);
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < kRadixPasses; ++p) ++gCounts[p][(gScratchA[i].order >> (p * kRadixBits)) & 2047];
  Entry* from = gScratchA;
  Entry* to = gScratchB;
  for (int p = 0; p < kRadixPasses; ++p) {
    uint32_t* count = gCounts[p];
    const int shift = p * kRadixBits;
    // A pass whose digit is the same everywhere changes nothing.
    if (count[(from[0].order >> shift) & 2047] == static_cast<uint32_t>(n)) continue;
    uint32_t sum = 0;
    for (uint32_t& c : gCounts[p]) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (int i = 0; i < n; ++i) to[count[(from[i].order >> shift) & 2047]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

// Buckets of (head, tail) pairs, ascending (list sort) or descending (far list) inside.
struct Buckets {
  tRenderNode* head[kSortBuckets];
  tRenderNode* tail[kSortBuckets];

  void Clear() {
    std::memset(head, 0, sizeof head);
    std::memset(tail, 0, sizeof tail);
  }
  // Before the first node that `before` says the new one precedes, else at the end.
  template <typename Before>
  void Insert(int b, tRenderNode* node, Before before) {
    node->next = nullptr;
    if (!head[b]) {
      head[b] = tail[b] = node;
      return;
    }
    if (!before(node, tail[b])) {
      tail[b]->next = node;
      tail[b] = node;
      return;
    }
    tRenderNode** link = &head[b];
    while (*link && !before(node, *link)) link = &(*link)->next;
    node->next = *link;
    *link = node;
  }
  tRenderList Join() const {
    tRenderList out{nullptr, nullptr};
    for (int b = kLastBucket; b >= 0; --b) {
      if (!head[b]) continue;
      if (out.tail)
        out.tail->next = head[b];
      else
        out.head = head[b];
      out.tail = tail[b];
    }
    if (out.tail) out.tail->next = nullptr;
    return out;
  }
};

Buckets gListBuckets;  // only for lists longer than the scratch
Buckets gFarBuckets;

}  // namespace

tRenderList Sort_DepthSortList(tRenderNode* head, tRenderNode*, int keepKeys) {
  float lowest = 999999.0f, highest = -999999.0f;
  int count = 0;
  for (tRenderNode* n = head; n; n = n->next) {
    const bool sorted = Sorted(n->type);
    count += sorted;
    if (!keepKeys) {
      if (!sorted) continue;
      n->key = ComputedKey(n);
    }
    lowest = n->key < lowest ? n->key : lowest;
    highest = n->key > highest ? n->key : highest;
  }
  const float scale = highest != lowest ? 1599.0f / (highest - lowest) : 0.0f;
  auto bucketOf = [&](const tRenderNode* n) { return BucketOf((n->key - lowest) * scale); };

  if (count <= kScratch) {
    int i = 0;
    for (tRenderNode* n = head; n; n = n->next) {
      if (!Sorted(n->type)) continue;
      gScratchA[i++] = Entry{(static_cast<uint64_t>(kLastBucket - bucketOf(n)) << 32) | Orderable(n->key), n};
    }
    if (!count) return tRenderList{nullptr, nullptr};
    const Entry* sorted = RadixSort(count);
    for (int k = 0; k + 1 < count; ++k) sorted[k].node->next = sorted[k + 1].node;
    sorted[count - 1].node->next = nullptr;
    return tRenderList{sorted[0].node, sorted[count - 1].node};
  }

  gListBuckets.Clear();
  for (tRenderNode* n = head; n;) {
    tRenderNode* next = n->next;
    if (Sorted(n->type))
      gListBuckets.Insert(bucketOf(n), n, [](const tRenderNode* a, const tRenderNode* b) { return a->key < b->key; });
    n = next;
  }
  return gListBuckets.Join();
}

void Sort_ClearFarBuckets() { gFarBuckets.Clear(); }

void Sort_InsertFar(tRenderNode* head) {
  for (tRenderNode* n = head; n;) {
    tRenderNode* next = n->next;
    gFarBuckets.Insert(BucketOf(n->key * 8.0f), n, [](const tRenderNode* a, const tRenderNode* b) { return b->key < a->key; });
    n = next;
  }
}

tRenderList Sort_CollectFar() { return gFarBuckets.Join(); }
