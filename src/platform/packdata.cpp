#include "platform/packdata.h"

#include <bzlib.h>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

constexpr size_t kUnbounded = static_cast<size_t>(-1);

PackCodec gHook = nullptr;
PackCodec gLz = nullptr;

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
      [[fallthrough]];
    case kPackBlocks0:
    case kPackBlocks1:
    case kPackBlocks2:
      // Fixed layouts: the size always stands at offset 2.
      if (srcLen < 2 + field) return 0;
      size = Big(s + 2, static_cast<int>(field));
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
    case kPackLz: return gLz ? gLz(s, srcLen, dst, dstCap) : 0;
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
void PACK_setlzcodec(PackCodec codec) { gLz = codec; }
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
  // The large kinds hold a 4-byte size where the small ones hold the size and the mode byte.
  const uint32_t size = (s[0] & kPackLarge) ? Big(s + 2, 4) : Big(s + 2, 3);
  const int width = static_cast<int>(Big(s + 6, 2));
  if (size == 0 || size > INT_MAX || size > dstCap) return 0;
  if (!PACK_decodeblocksn(s + 8, srcLen - 8, dst, width, static_cast<int>(size), 0)) return 0;
  return static_cast<int>(size);
}

int PACK_unpackblocks(const void* src, void* dst) {
  const int size = PACK_size(src);
  return size > 0 ? PACK_unpackblocksn(src, kUnbounded, dst, static_cast<size_t>(size)) : 0;
}

// ---------------------------------------------------------------- Huffman with runs

namespace {

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t len, size_t start) : p_(p), len_(len), bit_(start * 8) {}
  // The next n (1..24) bits, most significant first; bytes past the end read as 0.
  uint32_t Peek(int n) const {
    const size_t b = bit_ >> 3;
    uint32_t w;
    if (len_ >= 4 && b <= len_ - 4) {
      w = (uint32_t{p_[b]} << 24) | (uint32_t{p_[b + 1]} << 16) | (uint32_t{p_[b + 2]} << 8) | p_[b + 3];
    } else {
      w = 0;
      for (size_t i = 0; i < 4; ++i) w = (w << 8) | (b + i < len_ ? p_[b + i] : 0u);
    }
    return (w << (bit_ & 7)) >> (32 - n);
  }
  void Skip(int n) { bit_ += static_cast<size_t>(n); }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return len_ != kUnbounded && (bit_ >> 3) > len_; }
  bool OverrunPartial() const { return len_ != kUnbounded && bit_ > len_ * 8; }

 private:
  const uint8_t* p_;
  size_t len_;
  size_t bit_;
};

// z zero bits, a one bit, z + 2 bits N: N + 2^(z+2) - 4. False for a prefix of more than 20 zeros.
bool PrefixNumber(BitReader& r, uint32_t* out) {
  int z = 0;
  while (r.Get(1) == 0) {
    if (++z > 20 || r.Overrun()) return false;
  }
  *out = r.Get(z + 2) + (1u << (z + 2)) - 4;
  return true;
}

constexpr int kMaxCodeLength = 16;

struct HuffTables {
  uint32_t limit[kMaxCodeLength + 1];
  int32_t base[kMaxCodeLength + 1];
  int maxLength;
  uint32_t total;
  uint8_t symbols[256];
  uint8_t fastSymbol[256];
  uint8_t fastLength[256];  // 0: longer than 8 bits
};

bool BuildTables(BitReader& r, HuffTables& h) {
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
    if (count[L] && code == (1u << L)) {
      h.maxLength = L;
      h.limit[L] = 0x10000;  // takes every code left
      break;
    }
  }
  // A code space never filled within 16 bits is corrupt (or codes are over-long).
  if (!h.maxLength || total == 0 || total > 256) return false;
  h.total = total;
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
  std::memset(h.fastLength, 0, sizeof h.fastLength);
  uint32_t index = 0;
  for (int L = 1; L <= h.maxLength; ++L) {
    for (uint32_t j = 0; j < count[L]; ++j, ++index) {
      if (L > 8) continue;
      const uint32_t start = (first[L] + j) << (8 - L);
      for (uint32_t e = 0; e < (1u << (8 - L)); ++e) {
        h.fastSymbol[start + e] = h.symbols[index];
        h.fastLength[start + e] = static_cast<uint8_t>(L);
      }
    }
  }
  return true;
}

bool DecodeSymbol(BitReader& r, const HuffTables& h, uint8_t* sym) {
  const uint32_t top = r.Peek(8);
  if (h.fastLength[top]) {
    *sym = h.fastSymbol[top];
    r.Skip(h.fastLength[top]);
    return true;
  }
  const uint32_t n16 = r.Peek(16);
  for (int L = 9; L <= h.maxLength; ++L) {
    if (n16 < h.limit[L]) {
      const int64_t idx = static_cast<int64_t>(r.Peek(L)) - h.base[L];
      if (idx < 0 || idx >= static_cast<int64_t>(h.total)) return false;
      *sym = h.symbols[idx];
      r.Skip(L);
      return true;
    }
  }
  return false;
}

void RunningSum(uint8_t* d, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) d[i] = sum = static_cast<uint8_t>(sum + d[i]);
}

int Huffman(const uint8_t* s, size_t srcLen, uint8_t* d, size_t dstCap, bool decode) {
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, srcLen, &size, &at) || size > INT_MAX) return 0;
  if (!decode) return static_cast<int>(size);
  if (!d || size > dstCap) return 0;
  BitReader r(s, srcLen, at);
  const uint32_t escape = r.Get(8);
  HuffTables h;
  if (!BuildTables(r, h) || r.OverrunPartial()) return 0;
  size_t o = 0;
  uint8_t last = 0;
  for (;;) {
    if (r.OverrunPartial()) return 0;
    uint8_t sym;
    if (!DecodeSymbol(r, h, &sym)) return 0;
    if (sym != escape) {
      if (o >= size) return 0;
      d[o++] = last = sym;
      continue;
    }
    uint32_t n;
    if (!PrefixNumber(r, &n)) return 0;
    if (n > 0) {
      if (n > size - o) return 0;
      std::memset(d + o, last, n);
      o += n;
      continue;
    }
    if (r.Get(1)) break;  // end of the stream
    if (o >= size) return 0;
    d[o++] = last = static_cast<uint8_t>(r.Get(8));
  }
  if (r.OverrunPartial() || o != size) return 0;
  const int kind = s[0] & 0x7E;
  if (kind == kPackHuffmanDelta1 || kind == kPackHuffmanDelta2) RunningSum(d, size);
  if (kind == kPackHuffmanDelta2) RunningSum(d, size);
  return static_cast<int>(size);
}

}  // namespace

int PACK_unpackhuffmann(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  return Huffman(static_cast<const uint8_t*>(src), srcLen, static_cast<uint8_t*>(dst), dstCap, true);
}

int PACK_unpackhuffman(const void* src, void* dst, int decode) {
  const auto* s = static_cast<const uint8_t*>(src);
  uint32_t size = 0;
  size_t at = 0;
  if (!PACK_readheader(s, kUnbounded, &size, &at)) return 0;
  return Huffman(s, kUnbounded, static_cast<uint8_t*>(dst), size, decode != 0);
}

// ---------------------------------------------------------------- byte pairs

namespace {

// A pair code stands for two bytes, each of which may be a pair code itself. Nesting deeper than
// there are codes can only be a cycle.
constexpr int kPairDepth = 256;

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
  bool isPair[256] = {};
  uint8_t first[256], second[256];
  for (uint32_t i = 0; i < defs; ++i, at += 3) {
    const uint8_t code = s[at];
    isPair[code] = true;
    first[code] = s[at + 1];
    second[code] = s[at + 2];
  }
  size_t o = 0;
  struct Item {
    uint8_t value;
    uint16_t depth;
  } stack[kPairDepth + 2];
  for (;;) {
    if (at >= srcLen) return 0;
    const uint8_t c = s[at++];
    if (c == escape && !isPair[c]) {
      if (at >= srcLen) return 0;
      const uint8_t b = s[at++];
      if (b == 0) break;
      if (o >= size) return 0;
      d[o++] = b;
      continue;
    }
    int top = 0;
    stack[top++] = {c, 0};
    while (top) {
      const Item it = stack[--top];
      if (!isPair[it.value]) {
        if (o >= size) return 0;
        d[o++] = it.value;
        continue;
      }
      if (it.depth >= kPairDepth) return 0;
      const uint16_t next = static_cast<uint16_t>(it.depth + 1);
      stack[top++] = {second[it.value], next};
      stack[top++] = {first[it.value], next};
    }
  }
  return o == size ? static_cast<int>(size) : 0;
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
