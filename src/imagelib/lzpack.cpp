#include "imagelib/lzpack.h"

#include <algorithm>
#include <cstring>

#include "platform/mem.h"
#include "platform/uturn.h"
#include "platform/packdata.h"

namespace {

constexpr int kHeadEntries = 65536;
constexpr int kChainEntries = 131072;
constexpr int64_t kChainMask = kChainEntries - 1;
constexpr int64_t kWindow = kChainEntries - 1;
constexpr int kMaxMatch = 1028;
constexpr int kMaxRun = 112;

inline int Key(const uint8_t* p) { return ((p[0] << 8) | p[2]) ^ (p[1] << 4); }

// Equal bytes at a and b, at most `limit`.
inline int MatchLength(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The output with its bound: every write checks the room left first.
struct Out {
  uint8_t* at;
  uint8_t* end;
  bool room(size_t n) const { return static_cast<size_t>(end - at) >= n; }
  void put(uint8_t b) { *at++ = b; }
  void copy(const uint8_t* s, size_t n) {
    if (!n) return;  // an empty input has no bytes at all, maybe not even an address
    std::memcpy(at, s, n);
    at += n;
  }
};

// Writes the pending literals in runs of 4-112 until fewer than 4 are left; false when they do
// not fit. Returns the start of the 0-3 left over through `from`.
bool FlushRuns(Out& out, const uint8_t* data, int64_t* from, int64_t to) {
  for (int64_t left = to - *from; left >= 4; left = to - *from) {
    const int run = static_cast<int>(std::min<int64_t>(left & ~int64_t{3}, kMaxRun));
    if (!out.room(1 + static_cast<size_t>(run))) return false;
    out.put(static_cast<uint8_t>(0xE0 + run / 4 - 1));
    out.copy(data + *from, static_cast<size_t>(run));
    *from += run;
  }
  return true;
}

struct Tables {
  int32_t* head = static_cast<int32_t*>(MEM_liballoc(kHeadEntries * sizeof(int32_t)));
  int32_t* chain = static_cast<int32_t*>(MEM_liballoc(kChainEntries * sizeof(int32_t)));
  ~Tables() {
    if (head) MEM_libfree(head);
    if (chain) MEM_libfree(chain);
  }
  bool ok() const { return head && chain; }
  void enter(const uint8_t* data, int64_t pos) {
    int32_t& h = head[Key(data + pos)];
    chain[pos & kChainMask] = h;
    h = static_cast<int32_t>(pos);
  }
};

// How far the match search goes. Following every candidate within the window would find the best
// match at each position, but on data with long runs of a few byte values (program code, flat
// pictures) the chains hold thousands of candidates per position that all pass the quick test and
// almost never beat the first ones. The search looks at kMaxCandidates of them, at a quarter as
// many once it holds a match of kGoodLength, and stops at one of kNiceLength. One step of lazy
// matching (when the match at the next position saves more, this byte goes as a literal) more
// than makes up what the bound loses on such data.
constexpr int kMaxCandidates = 16;
constexpr int kGoodLength = 16;
constexpr int kNiceLength = 128;
constexpr int kLazyLength = 32;  // a match this long is taken without looking one position on

struct Match {
  int length = 2, cost = 2;  // no match: saves nothing
  int64_t offset = 0;        // offset - 1
  int saves() const { return length - cost; }
  bool usable() const { return length > cost; }
};

// The best match at p by what it saves over its code (length beyond the code's bytes); the
// candidates come nearest first, so a later one costs no less and only a longer one can win.
Match FindMatch(const Tables& t, const uint8_t* s, int64_t p, int limit, int budget) {
  Match best;
  const uint8_t* here = s + p;
  for (int64_t c = t.head[Key(here)]; c >= 0 && c >= p - kWindow && budget > 0; c = t.chain[c & kChainMask], --budget) {
    if (here[best.length] != s[c + best.length]) continue;
    const int match = MatchLength(here, s + c, limit);
    const int64_t o = p - c - 1;
    const int cost = (o < 1024 && match <= 10) ? 2 : (o < 16384 && match <= 67) ? 3 : 4;
    if (match - cost > best.length - best.cost) {
      best = {match, cost, o};
      if (match >= limit || match >= kNiceLength) break;
      if (match >= kGoodLength) budget = std::min(budget, kMaxCandidates / 4);
    }
  }
  return best;
}

bool PutMatch(Out& out, const uint8_t* s, int64_t* literals, int64_t p, const Match& m) {
  if (!FlushRuns(out, s, literals, p)) return false;
  const int carried = static_cast<int>(p - *literals);
  if (!out.room(static_cast<size_t>(m.cost + carried))) return false;
  const auto o = static_cast<uint32_t>(m.offset);
  const auto l = static_cast<uint32_t>(m.length);
  if (m.cost == 2) {
    out.put(static_cast<uint8_t>(((o >> 8) << 5) | ((l - 3) << 2) | carried));
    out.put(static_cast<uint8_t>(o));
  } else if (m.cost == 3) {
    out.put(static_cast<uint8_t>(0x80 | (l - 4)));
    out.put(static_cast<uint8_t>((carried << 6) | (o >> 8)));
    out.put(static_cast<uint8_t>(o));
  } else {
    out.put(static_cast<uint8_t>(0xC0 | ((o >> 16) << 4) | (((l - 5) >> 8) << 2) | carried));
    out.put(static_cast<uint8_t>(o >> 8));
    out.put(static_cast<uint8_t>(o));
    out.put(static_cast<uint8_t>(l - 5));
  }
  out.copy(s + *literals, static_cast<size_t>(carried));
  *literals = p + m.length;
  return true;
}

}  // namespace

int LZ_compress(const void* data, int size, void* destination, int capacity) {
  if (size < 0 || capacity <= 0 || !destination || (size && !data)) return 0;
  Tables t;
  if (!t.ok()) return 0;
  std::memset(t.head, 0xFF, kHeadEntries * sizeof(int32_t));
  const auto* s = static_cast<const uint8_t*>(data);
  Out out{static_cast<uint8_t*>(destination), static_cast<uint8_t*>(destination) + capacity};
  const int64_t length = size;
  int64_t p = 0, literals = 0, entered = 0;  // positions below `entered` are in the chains
  auto enterTo = [&](int64_t end) {
    for (; entered < end; ++entered) t.enter(s, entered);
  };
  auto search = [&](int64_t at, int budget) {
    const int64_t n = length - at - 4;
    return FindMatch(t, s, at, static_cast<int>(std::min<int64_t>(n, kMaxMatch)), budget);
  };
  bool have = false;  // `found` is the search's answer at p
  Match found;
  for (int64_t n = length - 4; n >= 0; n = length - p - 4) {
    Match here = have ? found : search(p, kMaxCandidates);
    have = false;
    if (!here.usable() || n < 4) {
      enterTo(p + 1);
      ++p;
      continue;
    }
    // One position on: when the match there saves more, this byte goes as a literal.
    if (here.length < kLazyLength && here.length < std::min<int64_t>(n, kMaxMatch) && n - 1 >= 4) {
      enterTo(p + 1);
      const Match next = search(p + 1, here.length >= kGoodLength ? kMaxCandidates / 4 : kMaxCandidates);
      if (next.usable() && next.saves() > here.saves()) {
        ++p;
        found = next;
        have = true;
        continue;
      }
    }
    if (!PutMatch(out, s, &literals, p, here)) return 0;
    p += here.length;
    enterTo(p);
  }
  if (!FlushRuns(out, s, &literals, length)) return 0;
  const int last = static_cast<int>(length - literals);
  if (!out.room(1 + static_cast<size_t>(last))) return 0;
  out.put(static_cast<uint8_t>(0xFC + last));
  out.copy(s + literals, static_cast<size_t>(last));
  return static_cast<int>(out.at - static_cast<uint8_t*>(destination));
}

int LZ_pack(const void* data, int size, void* destination, int capacity) {
  if (size < 0 || !destination) return 0;
  const size_t header = LZ_headerbytes(static_cast<size_t>(size));
  if (capacity < static_cast<int>(header)) return 0;
  auto* d = static_cast<uint8_t*>(destination);
  d[0] = header == 5 ? kPackLz : kPackLz | kPackLarge;
  d[1] = kPackTag;
  for (size_t i = 2; i < header; ++i) d[i] = static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * (header - 1 - i)));
  const int codes = LZ_compress(data, size, d + header, capacity - static_cast<int>(header));
  return codes ? static_cast<int>(header) + codes : 0;
}

int LZ_unpack(const void* stream, size_t streamBytes, size_t* consumed, void* destination, size_t capacity) {
  if (!stream || streamBytes < 2) return 0;
  const auto* s = static_cast<const uint8_t*>(stream);
  if (s[1] != kPackTag || (s[0] & ~(kPackLarge | kPackHasPackedSize)) != kPackLz) return 0;
  return LzDecompressn(stream, streamBytes, destination, capacity, consumed);
}
