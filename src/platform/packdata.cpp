#include "platform/packdata.h"

#include <bzlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "platform/uturn.h"

namespace {

constexpr size_t kUnbounded = static_cast<size_t>(-1);

PackCodec gHook = nullptr;

uint32_t Big(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool IsPacked(const uint8_t* s, size_t len) { return s && len >= 2 && s[1] == kPackTag; }

}  // namespace

bool PACK_readheader(const uint8_t* src, size_t srcLen, uint32_t* unpacked, size_t* dataAt) {
  if (!src || srcLen < 2) return false;
  const size_t field = (src[0] & kPackLarge) ? 4 : 3;
  size_t at = 2 + ((src[0] & kPackHasPackedSize) ? field : 0);
  if (srcLen - at < field || at > srcLen) return false;
  *unpacked = Big(src + at, static_cast<int>(field));
  *dataAt = at + field;
  return true;
}

// ---------------------------------------------------------------- size reader

int PACK_sizen(const void* source, size_t srcLen) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!IsPacked(s, srcLen)) return 0;
  const size_t field = (s[0] & kPackLarge) ? 4 : 3;
  uint32_t size = 0;
  size_t at = 0;
  switch (s[0] & 0x7E) {
    case kPackBzip2:
      if (!gHook) return 0;
      if (srcLen < 2 + field) return 0;
      size = Big(s + 2, static_cast<int>(field));
      break;
    case kPackBlocks0:
    case kPackBlocks1:
    case kPackBlocks2:
      // Colour blocks keep a 3-byte size at offset 2 in the large form too: the width follows at
      // offset 6 whatever the form.
      if (srcLen < 5) return 0;
      size = Big(s + 2, 3);
      break;
    case kPackLz:
    case kPackHuffman:
    case kPackHuffmanDelta1:
    case kPackHuffmanDelta2:
    case kPackPairs:
      if (!PACK_readheader(s, srcLen, &size, &at)) return 0;
      break;
    default: return 0;
  }
  return size > INT_MAX ? 0 : static_cast<int>(size);
}

int PACK_size(const void* src) { return PACK_sizen(src, kUnbounded); }
int PACK_getsize(const void* src) { return PACK_size(src); }

// ---------------------------------------------------------------- dispatcher

int PACK_unpackn(const void* source, size_t srcLen, void* dst, size_t dstCap) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!IsPacked(s, srcLen) || !dst) return 0;
  switch (s[0] & 0x7E) {
    case kPackLz: return LzDecompressn(s, srcLen, dst, dstCap);
    case kPackBlocks0:
    case kPackBlocks1:
    case kPackBlocks2: return PACK_unpackblocksn(s, srcLen, dst, dstCap);
    case kPackBzip2: return gHook ? gHook(s, srcLen, dst, dstCap) : 0;
    case kPackHuffman:
    case kPackHuffmanDelta1:
    case kPackHuffmanDelta2: return PACK_unpackhuffmann(s, srcLen, dst, dstCap);
    case kPackPairs: return PACK_unpackpairsn(s, srcLen, dst, dstCap);
    default: return 0;
  }
}

int PACK_unpack(const void* src, void* dst) {
  const int size = PACK_size(src);
  if (size <= 0) return 0;
  return PACK_unpackn(src, kUnbounded, dst, static_cast<size_t>(size));
}
int PACK_decode(const void* src, void* dst) { return PACK_unpack(src, dst); }

void PACK_sethook(PackCodec hook) { gHook = hook; }
PackCodec PACK_gethook() { return gHook; }
void PACK_installbzip2() { PACK_sethook(PACK_bzip2hook); }

// ---------------------------------------------------------------- bzip2

int PACK_bzip2hook(const void* source, size_t srcLen, void* dst, size_t dstCap) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!s || srcLen < 2 || !dst) return 0;
  size_t at = 0;
  uint32_t stored = 0;
  if ((s[0] & 0x7E) == kPackBzip2 && s[1] == kPackTag) {
    const size_t field = (s[0] & kPackLarge) ? 4 : 3;
    if (srcLen < 2 + field) return 0;
    stored = Big(s + 2, static_cast<int>(field));
    at = 2 + field;
  } else {
    return 0;  // not a bzip2 block: nothing bzip2 could accept
  }
  // The output is limited by the size the block says it unpacks to.
  size_t limit = stored < dstCap ? stored : dstCap;
  if (limit > UINT_MAX) limit = UINT_MAX;
  unsigned int outLen = static_cast<unsigned int>(limit);
  size_t inLen = srcLen - at;
  if (inLen > UINT_MAX) inLen = UINT_MAX;
  const int rc = BZ2_bzBuffToBuffDecompress(static_cast<char*>(dst), &outLen,
                                            const_cast<char*>(reinterpret_cast<const char*>(s + at)),
                                            static_cast<unsigned int>(inLen), 0, 0);
  if (rc != BZ_OK || outLen > INT_MAX) return 0;
  return static_cast<int>(outLen);
}

// ---------------------------------------------------------------- colour blocks

namespace {

void DecodeTile(const uint8_t* t, uint8_t* dst, int width, int x0, int y0, int outBytes) {
  const uint16_t c0 = static_cast<uint16_t>(t[0] | (t[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(t[2] | (t[3] << 8));
  uint16_t pal[4];
  auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t shift) {
    uint32_t v = 0;
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) v |= ((wa * (a & mask) + wb * (b & mask)) >> shift) & mask;
    return static_cast<uint16_t>(v);
  };
  if (c0 > c1) {
    pal[2] = mix(c0, c1, 5, 3, 3);
    pal[3] = mix(c0, c1, 3, 5, 3);
  } else {
    pal[2] = mix(c0, c1, 1, 1, 1);
    pal[3] = 0;
  }
  pal[0] = c0 ? c0 : 1;
  pal[1] = c1 ? c1 : 1;
  for (int row = 0; row < 4; ++row) {
    const uint8_t bits = t[4 + row];
    for (int col = 0; col < 4; ++col) {
      const int x = x0 + col;
      if (x >= width) break;
      const int64_t at = (static_cast<int64_t>(y0 + row) * width + x) * 2;
      if (at + 2 > outBytes) return;
      const uint16_t v = pal[(bits >> (2 * col)) & 3];
      dst[at] = static_cast<uint8_t>(v);
      dst[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

}  // namespace

int PACK_decodeblocksn(const void* source, size_t srcLen, void* destination, int width, int outBytes, int mode) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  if (!s || !d || width <= 0 || outBytes <= 0) return 0;
  const size_t record = (mode == 3 || mode == 5) ? 16 : 8;
  const size_t skip = record - 8;
  const int tilesPerStrip = (width + 3) / 4;
  size_t at = 0;
  for (int64_t y = 0; y * width * 2 < outBytes; y += 4) {
    for (int t = 0; t < tilesPerStrip; ++t) {
      if (srcLen - at < record) return 0;
      DecodeTile(s + at + skip, d, width, t * 4, static_cast<int>(y), outBytes);
      at += record;
    }
  }
  return 1;
}

void PACK_decodeblocks(const void* src, void* dst, int width, int outBytes, int mode) {
  PACK_decodeblocksn(src, kUnbounded, dst, width, outBytes, mode);
}

int PACK_unpackblocksn(const void* source, size_t srcLen, void* dst, size_t dstCap) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!IsPacked(s, srcLen) || srcLen < 8) return 0;
  // Small and large kinds alike: a 3-byte size, the mode byte (or the large form's size byte),
  // the width.
  const uint32_t size = Big(s + 2, 3);
  const int width = static_cast<int>(Big(s + 6, 2));
  if (size == 0 || size > dstCap) return 0;
  // Alpha kinds carry 16-byte tiles, the alpha block first: only the colour block is read.
  const int kind = s[0] & 0x7E;
  const int mode = kind == kPackBlocks1 || kind == kPackBlocks2 ? 3 : 0;
  if (!PACK_decodeblocksn(s + 8, srcLen - 8, dst, width, static_cast<int>(size), mode)) return 0;
  return static_cast<int>(size);
}

int PACK_unpackblocks(const void* src, void* dst) {
  const int size = PACK_size(src);
  return size > 0 ? PACK_unpackblocksn(src, kUnbounded, dst, static_cast<size_t>(size)) : 0;
}

// ---------------------------------------------------------------- Huffman with runs

namespace {

// The bits of a Huffman stream, most significant first, in a 64-bit window whose top bit is the
// next one. Bounded (`kExact` false): the window is refilled eight bytes at a time while they
// lie before `end`, then byte by byte, with zeros past `end`; reading past it shows as an
// overrun. Exact (the unbounded entries, whose end is where the stream says it ends): a byte is
// taken only when a read needs one of its bits.
template <bool kExact>
class BitReader {
 public:
  BitReader(const uint8_t* p, size_t end, size_t start) : p_(p), end_(end), pos_(start) {}
  // The next n (1..32) bits.
  uint32_t Peek(int n) {
    if (count_ < n) Fill(n);
    return static_cast<uint32_t>(window_ >> (64 - n));
  }
  void Skip(int n) {
    window_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // More bits taken than the block holds.
  bool Overrun() const { return !kExact && pos_ * 8 - static_cast<size_t>(count_) > end_ * 8; }

  // The fast path: eight whole bytes left before the end, so a refill needs no checks.
  bool CanRefillFast() const { return !kExact && pos_ < end_ && end_ - pos_ >= 8; }
  // Leaves at least 56 bits in the window (which holds at most 63). Bits past the count may be
  // set: they are the very bits a later refill puts there.
  void RefillFast() {
    uint64_t w;
    std::memcpy(&w, p_ + pos_, 8);
    window_ |= __builtin_bswap64(w) >> count_;
    pos_ += static_cast<size_t>((63 - count_) >> 3);
    count_ |= 56;
  }
  uint32_t PeekFast(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }

 private:
  void Fill(int n) {
    if constexpr (kExact) {
      while (count_ < n) Take(p_[pos_]);
    } else if (CanRefillFast()) {
      RefillFast();
    } else {
      while (count_ < 56) Take(pos_ < end_ ? p_[pos_] : 0);
    }
  }
  void Take(uint8_t byte) {
    window_ |= static_cast<uint64_t>(byte) << (56 - count_);
    count_ += 8;
    ++pos_;
  }

  const uint8_t* p_;
  size_t end_;
  size_t pos_;
  uint64_t window_ = 0;
  int count_ = 0;
};

// z zero bits, a one bit, z + 2 bits N: N + 2^(z+2) - 4. False for a prefix of more than 20 zeros.
template <bool kExact>
bool PrefixNumber(BitReader<kExact>& r, uint32_t* out) {
  int z = 0;
  while (r.Get(1) == 0) {
    if (++z > 20 || r.Overrun()) return false;
  }
  *out = r.Get(z + 2) + (1u << (z + 2)) - 4;
  return true;
}

constexpr int kMaxCodeLength = 16;
// Bits looked up at once: many for a large output, where more symbols fit in one look-up; few
// for a small one, whose tables would cost more to fill than they save.
constexpr int kWideBits = 13, kNarrowBits = 10;
constexpr size_t kWideOutput = 64 * 1024;
constexpr uint32_t kTableSize = 1u << kWideBits;

struct HuffTables {
  uint32_t limit[kMaxCodeLength + 1];
  // The first 16-bit value past the codes of each length, for every length (non-decreasing,
  // 0x10000 from the longest on): the length of a code is found by counting.
  uint32_t ends[kMaxCodeLength + 1];
  int32_t base[kMaxCodeLength + 1];
  int maxLength;
  int tableBits;  // bits looked up at once, kWideBits at most
  uint32_t total;
  uint8_t escape;
  uint8_t symbols[256];
  // By the next tableBits bits: the symbol | its length << 8; length 0 for a longer code.
  uint16_t single[kTableSize];
  // By the next tableBits bits: their bits | the count of symbols << 6 | up to three symbols that
  // are not the escape << 8; 0 when the first is the escape or longer than the table. The bits
  // stand lowest, where a shift takes its count.
  uint32_t multi[kTableSize];
};

// Reads the code lengths and symbols and builds the lookup tables. The exact reader may look no
// further ahead than the stream is sure to go: every symbol is followed at least by the escape's
// code and the four bits of the end marker, so its tables take that many bits at most.
template <bool kExact>
bool BuildTables(BitReader<kExact>& r, HuffTables& h, uint8_t escape, int width) {
  uint32_t code = 0, total = 0;
  uint32_t first[kMaxCodeLength + 1] = {};
  uint32_t count[kMaxCodeLength + 1] = {};
  h.maxLength = 0;
  for (int L = 1; L <= kMaxCodeLength; ++L) {
    code *= 2;
    first[L] = code;
    h.base[L] = static_cast<int32_t>(code) - static_cast<int32_t>(total);
    if (!PrefixNumber(r, &count[L])) return false;
    if (count[L] > (1u << L) - code) return false;  // more codes than the code space holds
    total += count[L];
    code += count[L];
    h.limit[L] = count[L] ? ((code << (16 - L)) & 0xFFFF) : 0;
    h.ends[L] = code << (16 - L);
    if (count[L] && code == (1u << L)) {
      h.maxLength = L;
      h.limit[L] = 0x10000;  // takes every code left
      break;
    }
  }
  // A code space never filled within 16 bits is corrupt (or codes are over-long).
  if (!h.maxLength || total == 0 || total > 256) return false;
  for (int L = h.maxLength; L <= kMaxCodeLength; ++L) h.ends[L] = 0x10000;
  h.total = total;
  h.escape = escape;
  bool used[256] = {};
  uint32_t prev = 255, unused = 256;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t d;
    if (!PrefixNumber(r, &d)) return false;
    // d + 1 steps over the values not used yet; the walk is cyclic, so only the remainder counts.
    uint32_t steps = d % unused + 1;
    while (steps) {
      prev = (prev + 1) & 255;
      if (!used[prev]) --steps;
    }
    used[prev] = true;
    --unused;
    h.symbols[i] = static_cast<uint8_t>(prev);
  }
  if constexpr (kExact) {
    int escapeLength = 0;
    for (int L = 1, index = 0; L <= h.maxLength; index += static_cast<int>(count[L]), ++L)
      for (uint32_t j = 0; j < count[L]; ++j)
        if (h.symbols[index + static_cast<int>(j)] == escape) escapeLength = L;
    width = std::min(width, escapeLength + 4);
  }
  h.tableBits = width;
  const uint32_t size = 1u << width;
  std::memset(h.single, 0, size * sizeof h.single[0]);
  uint32_t index = 0;
  for (int L = 1; L <= h.maxLength; ++L) {
    for (uint32_t j = 0; j < count[L]; ++j, ++index) {
      if (L > width) continue;
      const uint32_t start = (first[L] + j) << (width - L);
      const uint16_t entry = static_cast<uint16_t>(h.symbols[index] | (L << 8));
      std::fill(h.single + start, h.single + start + (1u << (width - L)), entry);
    }
  }
  if (kExact) return true;  // the exact reader takes one code at a time
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t symbols = 0, n = 0;
    int bits = 0;
    while (n < 3) {
      // The bits after the known ones read as zeros, so only a code that fits in what is left counts.
      const uint16_t e = h.single[(i << bits) & (size - 1)];
      const int L = e >> 8;
      if (!L || L > width - bits || (e & 0xFF) == escape) break;
      symbols |= static_cast<uint32_t>(e & 0xFF) << (8 * n);
      ++n;
      bits += L;
    }
    h.multi[i] = n ? static_cast<uint32_t>(bits) | (n << 6) | (symbols << 8) : 0;
  }
  return true;
}

template <bool kExact>
bool DecodeSymbol(BitReader<kExact>& r, const HuffTables& h, uint8_t* sym) {
  const uint16_t e = h.single[r.Peek(h.tableBits)];
  if (e >> 8) {
    *sym = static_cast<uint8_t>(e);
    r.Skip(e >> 8);
    return true;
  }
  // A longer code: the canonical limits, reading no more bits than the code has.
  for (int L = h.tableBits + 1; L <= h.maxLength; ++L) {
    const uint32_t c = r.Peek(L);
    if ((c << (16 - L)) < h.limit[L]) {
      const int64_t idx = static_cast<int64_t>(c) - h.base[L];
      if (idx < 0 || idx >= static_cast<int64_t>(h.total)) return false;
      *sym = h.symbols[idx];
      r.Skip(L);
      return true;
    }
  }
  return false;
}

// The delta passes: each byte becomes the running sum (mod 256) of the bytes up to it, once or
// twice over. Applied piece by piece while the output is decoded, with the sums carried over.
struct RunningSums {
  int passes = 0;
  uint8_t sum1 = 0, sum2 = 0;
  size_t done = 0;  // bytes summed so far

  void Apply(uint8_t* d, size_t upto) {
    size_t i = done;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a prefix sum in four shifted additions, then the sum so far
    // (broadcast to every byte) added; the sum so far grows by the prefix sum's last byte, so
    // one addition links a block to the next.
    auto prefix = [](__m128i x) {
      x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
      return _mm_add_epi8(x, _mm_slli_si128(x, 8));
    };
    auto last = [](__m128i x) {
      x = _mm_srli_si128(x, 15);
      x = _mm_unpacklo_epi8(x, x);
      x = _mm_unpacklo_epi16(x, x);
      return _mm_shuffle_epi32(x, 0);
    };
    __m128i carry1 = _mm_set1_epi8(static_cast<char>(sum1)), carry2 = _mm_set1_epi8(static_cast<char>(sum2));
    for (; i + 16 <= upto; i += 16) {
      const __m128i p1 = prefix(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
      __m128i x = _mm_add_epi8(p1, carry1);
      carry1 = _mm_add_epi8(carry1, last(p1));
      if (passes == 2) {
        const __m128i p2 = prefix(x);
        x = _mm_add_epi8(p2, carry2);
        carry2 = _mm_add_epi8(carry2, last(p2));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), x);
    }
    sum1 = static_cast<uint8_t>(_mm_cvtsi128_si32(carry1));
    sum2 = static_cast<uint8_t>(_mm_cvtsi128_si32(carry2));
#endif
    for (; i < upto; ++i) {
      sum1 = static_cast<uint8_t>(sum1 + d[i]);
      sum2 = static_cast<uint8_t>(sum2 + sum1);
      d[i] = passes == 2 ? sum2 : sum1;
    }
    done = upto;
  }
  // While the bytes are still in the cache; the last byte written stays as decoded, for a run
  // that repeats it.
  void Catch(uint8_t* d, size_t written) {
    if (passes && written - done > 16384) Apply(d, (written - 1) & ~size_t{15});
  }
};

// Far from both ends of the block and of the output: three table steps per refill, each of up
// to three symbols or one long code, with no checks the margins already rule out, until an
// escape. Returns the output's new length. The reader is copied so that it stays in registers.
template <int kBits>
size_t FastDecode(BitReader<false>& r, const HuffTables& h, uint8_t* d, size_t o, size_t size, RunningSums& sums) {
  BitReader<false> fast = r;
  while (fast.CanRefillFast() && size - o >= 16) {
    fast.RefillFast();
    int step = 0;
#pragma GCC unroll 3
    for (; step < 3; ++step) {
      const uint32_t index = fast.PeekFast(kBits);
      const uint32_t e = h.multi[index];
      if (e) {
        const uint32_t symbols = e >> 8;
        std::memcpy(d + o, &symbols, 4);  // the fourth byte is overwritten or lies in the margin
        o += (e >> 6) & 3;
        fast.Skip(static_cast<int>(e & 63));
        continue;
      }
      if (h.single[index]) break;  // the escape
      // A code longer than the table: its length by counting the ends it is past. The escape
      // and a corrupt code go to the checked step.
      const uint32_t n16 = fast.PeekFast(16);
      int L = kBits + 1;
      for (int k = kBits + 1; k < kMaxCodeLength; ++k) L += n16 >= h.ends[k];
      const uint32_t at = (n16 >> (16 - L)) - static_cast<uint32_t>(h.base[L]);
      if (at >= h.total || h.symbols[at] == h.escape) break;
      d[o++] = h.symbols[at];
      fast.Skip(L);
    }
    if (step < 3) break;
    sums.Catch(d, o);
  }
  r = fast;
  return o;
}

template <bool kExact>
int Huffman(const uint8_t* s, size_t srcLen, uint8_t* d, size_t dstCap) {
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, srcLen, &size, &at) || size > INT_MAX) return 0;
  if (!d || size > dstCap) return 0;
  BitReader<kExact> r(s, srcLen, at);
  const uint8_t escape = static_cast<uint8_t>(r.Get(8));
  // The tables are too large for the stack of every thread that may unpack.
  const std::unique_ptr<HuffTables> tables(new (std::nothrow) HuffTables);
  if (!tables) return 0;
  HuffTables& h = *tables;
  if (!BuildTables(r, h, escape, size >= kWideOutput ? kWideBits : kNarrowBits) || r.Overrun()) return 0;
  RunningSums sums;
  // The delta kinds; the test leaves out bit 0x01, so 0x33 and 0x35 take the same passes.
  const int kind = s[0] & 0x7E;
  sums.passes = kind == kPackHuffmanDelta2 ? 2 : kind == kPackHuffmanDelta1 ? 1 : 0;
  size_t o = 0;
  for (;;) {
    if constexpr (!kExact) {
      o = h.tableBits == kWideBits ? FastDecode<kWideBits>(r, h, d, o, size, sums)
                                   : FastDecode<kNarrowBits>(r, h, d, o, size, sums);
    }
    if (r.Overrun()) return 0;
    uint8_t sym;
    if (!DecodeSymbol(r, h, &sym)) return 0;
    if (sym != escape) {
      if (o >= size) return 0;
      d[o++] = sym;
      continue;
    }
    uint32_t n;
    if (!PrefixNumber(r, &n)) return 0;
    if (n > 0) {  // n more copies of the last byte written
      if (n > size - o) return 0;
      std::memset(d + o, o ? d[o - 1] : 0, n);
      o += n;
      continue;
    }
    if (r.Get(1)) break;  // end of the stream
    if (o >= size) return 0;
    d[o++] = static_cast<uint8_t>(r.Get(8));
  }
  if (r.Overrun() || o != size) return 0;
  if (sums.passes) sums.Apply(d, size);
  return static_cast<int>(size);
}

}  // namespace

int PACK_unpackhuffmann(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  // Reached from PACK_unpack, whose block ends where its stream says.
  if (srcLen == kUnbounded) return Huffman<true>(s, srcLen, d, dstCap);
  return Huffman<false>(s, srcLen, d, dstCap);
}

int PACK_unpackhuffman(const void* src, void* dst, int decode) {
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, kUnbounded, &size, &at)) return 0;
  if (!decode) return size > INT_MAX ? 0 : static_cast<int>(size);
  return Huffman<true>(s, kUnbounded, static_cast<uint8_t*>(dst), size);
}

// ---------------------------------------------------------------- byte pairs

namespace {

// A pair code stands for two bytes, each of which may be a pair code itself. Nesting deeper than
// there are codes can only be a cycle.
constexpr int kPairDepth = 256;
// Expansions up to this long are kept whole and written with one copy.
constexpr int kPairSlot = 16;

enum PairClass : uint8_t { kWhole, kEscape, kNested };

struct PairTables {
  bool isPair[256];
  uint8_t first[256], second[256];
  PairClass kind[256];
  uint8_t length[256];
  alignas(16) uint8_t expansion[256][kPairSlot];
};

// The whole expansion of `code` when it is short; kNested for a long one or a cycle, which the
// stack walk expands (and refuses). Bytes that are no pair code are done before (state 2).
PairClass Expand(PairTables& t, uint8_t code, uint8_t* state) {
  if (state[code] == 2) return t.kind[code];
  if (state[code] == 1) return kNested;  // a cycle through this code
  state[code] = 1;
  const uint8_t a = t.first[code], b = t.second[code];
  PairClass k = kNested;
  if (Expand(t, a, state) == kWhole && Expand(t, b, state) == kWhole && t.length[a] + t.length[b] <= kPairSlot) {
    std::memcpy(t.expansion[code], t.expansion[a], t.length[a]);
    std::memcpy(t.expansion[code] + t.length[a], t.expansion[b], t.length[b]);
    t.length[code] = static_cast<uint8_t>(t.length[a] + t.length[b]);
    k = kWhole;
  }
  t.kind[code] = k;
  state[code] = 2;
  return k;
}

// Writes the expansion of a nested code through a stack, refusing a cycle or an overflow.
bool ExpandNested(const PairTables& t, uint8_t c, uint8_t* d, size_t size, size_t* o) {
  struct Item {
    uint8_t value;
    uint16_t depth;
  } stack[kPairDepth + 2];
  int top = 0;
  stack[top++] = {c, 0};
  while (top) {
    const Item it = stack[--top];
    if (!t.isPair[it.value]) {
      if (*o >= size) return false;
      d[(*o)++] = it.value;
      continue;
    }
    if (it.depth >= kPairDepth) return false;
    const uint16_t next = static_cast<uint16_t>(it.depth + 1);
    stack[top++] = {t.second[it.value], next};
    stack[top++] = {t.first[it.value], next};
  }
  return true;
}

int Pairs(const uint8_t* s, size_t srcLen, uint8_t* d, size_t dstCap, bool decode) {
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, srcLen, &size, &at) || size > INT_MAX) return 0;
  if (!decode) return static_cast<int>(size);
  if (!d || size > dstCap) return 0;
  if (srcLen - at < 2) return 0;
  const uint8_t escape = s[at];
  const uint32_t defs = s[at + 1];
  at += 2;
  if ((srcLen - at) / 3 < defs) return 0;
  PairTables t;
  std::memset(t.isPair, 0, sizeof t.isPair);
  for (uint32_t i = 0; i < defs; ++i, at += 3) {
    const uint8_t code = s[at];
    t.isPair[code] = true;
    t.first[code] = s[at + 1];
    t.second[code] = s[at + 2];
  }
  // Every byte that is no pair code stands for itself; then the pair codes' expansions.
  uint8_t state[256] = {};
  for (int c = 0; c < 256; ++c) {
    if (t.isPair[c]) continue;
    t.kind[c] = kWhole;
    t.length[c] = 1;
    t.expansion[c][0] = static_cast<uint8_t>(c);
    state[c] = 2;
  }
  for (int c = 0; c < 256; ++c)
    if (t.isPair[c]) Expand(t, static_cast<uint8_t>(c), state);
  if (!t.isPair[escape]) t.kind[escape] = kEscape;

  size_t o = 0;
  for (;;) {
    // Far from the end of the output: one copy of a whole slot per coded byte, no checks.
    while (at < srcLen && size - o >= kPairSlot) {
      const uint8_t c = s[at];
      if (t.kind[c] != kWhole) break;
      std::memcpy(d + o, t.expansion[c], kPairSlot);
      o += t.length[c];
      ++at;
    }
    if (at >= srcLen) return 0;
    const uint8_t c = s[at++];
    switch (t.kind[c]) {
      case kEscape: {
        if (at >= srcLen) return 0;
        const uint8_t b = s[at++];
        if (b == 0) return o == size ? static_cast<int>(size) : 0;
        if (o >= size) return 0;
        d[o++] = b;
        break;
      }
      case kWhole:
        if (t.length[c] > size - o) return 0;
        std::memcpy(d + o, t.expansion[c], t.length[c]);
        o += t.length[c];
        break;
      case kNested:
        if (!ExpandNested(t, c, d, size, &o)) return 0;
        break;
    }
  }
}

}  // namespace

int PACK_unpackpairsn(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  return Pairs(static_cast<const uint8_t*>(src), srcLen, static_cast<uint8_t*>(dst), dstCap, true);
}

int PACK_unpackpairs(const void* src, void* dst, int decode) {
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, kUnbounded, &size, &at)) return 0;
  return Pairs(s, kUnbounded, static_cast<uint8_t*>(dst), size, decode != 0);
}
