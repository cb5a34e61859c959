/*
 * Packs bytes into a bit stream of literals and back-references, and restores them. Implode
 * follows hash chains of earlier positions to find a long repeat in the window and writes tokens
 * through BitWriter; Explode reads them with BitReader and copies from its own earlier output.
 * Both use the same three Code tables and must agree on bit order: plain values go low bit first,
 * Huffman codes high bit first and inverted. ImplodeBuffer fixes the window at 1024 bytes, while
 * Explode takes it from the header.
 */
#include "commlib/implode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace commlib {
namespace {

constexpr int kMaxBits = 13;

// Code lengths of the format's three fixed Huffman codes, run-length packed: each byte holds a
// length in its low nibble and a repeat count less one in its high nibble.
constexpr uint8_t kLiteralLengths[] = {
    11, 124, 8, 7, 28, 7, 188, 13, 76, 4, 10, 8, 12, 10, 12, 10, 8, 23, 8,
    9, 7, 6, 7, 8, 7, 6, 55, 8, 23, 24, 12, 11, 7, 9, 11, 12, 6, 7, 22, 5,
    7, 24, 6, 11, 9, 6, 7, 22, 7, 11, 38, 7, 9, 8, 25, 11, 8, 11, 9, 12,
    8, 12, 5, 38, 5, 38, 5, 11, 7, 5, 6, 21, 6, 10, 53, 8, 7, 24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45,
    44, 173};
// 35 is 0x23, length 3 three times; the six bytes unpack to 16 lengths, one for each entry of
// kBase.
constexpr uint8_t kLengthLengths[] = {2, 35, 36, 53, 38, 23};
// Unpacks to 64 symbols, the high part of a distance; with 4 to 6 low bits below it that spans
// 1024 to 4096 bytes.
constexpr uint8_t kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};

// Copy lengths: symbol s stands for kBase[s] plus kExtra[s] further bits.
constexpr uint16_t kBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr unsigned kEndLength = 519;
// One less than the end marker: a copy of 519 would be read as the end of the stream.
constexpr unsigned kMaxMatch = 518;

// A canonical code: shorter codes first, symbols of one length in order. The stream carries
// each code's bits inverted, most significant first.
struct Code {
  int symbols = 0;
  std::array<uint16_t, kMaxBits + 1> count{};
  std::vector<uint16_t> symbol;  // by code order
  std::vector<uint16_t> code;    // by symbol
  std::vector<uint8_t> length;   // by symbol

  template <size_t N>
  explicit Code(const uint8_t (&packed)[N]) {
    for (uint8_t b : packed)
      for (int r = (b >> 4) + 1; r > 0; --r) length.push_back(b & 15);
    symbols = static_cast<int>(length.size());
    for (uint8_t l : length) ++count[l];
    std::array<uint16_t, kMaxBits + 2> offset{};
    for (int l = 1; l <= kMaxBits; ++l) offset[l + 1] = static_cast<uint16_t>(offset[l] + count[l]);
    symbol.assign(symbols, 0);
    for (int s = 0; s < symbols; ++s)
      if (length[s]) symbol[offset[length[s]]++] = static_cast<uint16_t>(s);
    code.assign(symbols, 0);
    unsigned first = 0, index = 0;
    for (int l = 1; l <= kMaxBits; ++l) {
      for (unsigned i = 0; i < count[l]; ++i) code[symbol[index + i]] = static_cast<uint16_t>(first + i);
      index += count[l];
      // The first code of the next length. In the length code, 00 is followed by 010 to 100, then
      // 1010 to 1100.
      first = (first + count[l]) << 1;
    }
  }
};

// Each table is built on first use; C++ makes that initialization thread-safe, and afterwards it
// is only read.
const Code& LiteralCode() { static const Code c(kLiteralLengths); return c; }
const Code& LengthCode() { static const Code c(kLengthLengths); return c; }
const Code& DistanceCode() { static const Code c(kDistanceLengths); return c; }

class BitWriter {
 public:
  BitWriter(uint8_t* dst, size_t capacity) : dst_(dst), capacity_(capacity) {}
  void Put(unsigned value, int bits) {
    for (int i = 0; i < bits; ++i) PutBit((value >> i) & 1);
  }
  void PutCode(const Code& c, int sym) {
    const unsigned code = c.code[sym];
    for (int i = c.length[sym] - 1; i >= 0; --i) PutBit(((code >> i) & 1) ^ 1);
  }
  void Flush() {
    if (used_) Emit();
  }
  bool overflow() const { return overflow_; }
  size_t size() const { return pos_; }

 private:
  void PutBit(unsigned bit) {
    acc_ |= static_cast<uint8_t>(bit << used_);
    if (++used_ == 8) Emit();
  }
  void Emit() {
    // Bytes past the capacity are dropped and the flag stays set, so the caller may test
    // overflow() after a whole token.
    if (pos_ < capacity_) dst_[pos_++] = acc_;
    else overflow_ = true;
    acc_ = 0;
    used_ = 0;
  }
  uint8_t* dst_;
  size_t capacity_;
  size_t pos_ = 0;
  uint8_t acc_ = 0;
  int used_ = 0;
  bool overflow_ = false;
};

class BitReader {
 public:
  BitReader(const uint8_t* src, size_t n) : src_(src), n_(n) {}
  // False once the input is exhausted.
  bool Get(int bits, unsigned& out) {
    out = 0;
    for (int i = 0; i < bits; ++i) {
      unsigned bit;
      if (!GetBit(bit)) return false;
      out |= bit << i;
    }
    return true;
  }
  bool Decode(const Code& c, int& sym) {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l <= kMaxBits; ++l) {
      unsigned bit;
      if (!GetBit(bit)) return false;
      code |= static_cast<int>(bit ^ 1);
      const int count = c.count[l];
      // Codes of length l run from first to first + count - 1, and prefixes of longer codes lie
      // above them, so the first hit is the symbol. Stream bits 1, 1 invert to 00, which is length
      // symbol 0, a copy of 3.
      if (code < first + count) {
        sym = c.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;  // no code of any length matches
  }

 private:
  bool GetBit(unsigned& bit) {
    if (used_ == 0) {
      if (pos_ >= n_) return false;
      acc_ = src_[pos_++];
      used_ = 8;
    }
    bit = acc_ & 1;
    acc_ >>= 1;
    --used_;
    return true;
  }
  const uint8_t* src_;
  size_t n_;
  size_t pos_ = 0;
  unsigned acc_ = 0;
  int used_ = 0;
};

int LengthSymbol(unsigned len) {
  // The ranges do not overlap: 20 falls in symbol 10 (16 to 23) and leaves 4 for its three extra
  // bits.
  for (int s = 15; s >= 0; --s)
    if (len >= kBase[s] && len < kBase[s] + (1u << kExtra[s])) return s;
  return -1;
}

}  // namespace

size_t Implode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, ImplodeMode mode,
               unsigned dictionarySize) {
  int dictBits;
  switch (dictionarySize) {
    case 1024: dictBits = 4; break;
    case 2048: dictBits = 5; break;
    case 4096: dictBits = 6; break;
    default: return 0;
  }
  const bool text = mode == ImplodeMode::kText;
  BitWriter out(dst, capacity);
  out.Put(text ? 1 : 0, 8);
  out.Put(static_cast<unsigned>(dictBits), 8);

  // Hash chains over three-byte prefixes, limited to the window.
  constexpr unsigned kHashSize = 1u << 12;
  constexpr int kChainLimit = 64;
  std::vector<int32_t> head(kHashSize, -1);
  std::vector<int32_t> prev(n ? n : 1, -1);
  auto hash = [&](size_t i) {
    return ((src[i] << 8) ^ (src[i + 1] << 4) ^ src[i + 2]) & (kHashSize - 1);
  };
  auto insert = [&](size_t i) {
    // The hash reads three bytes, so the last two positions are never entered.
    if (i + 2 >= n) return;
    const unsigned h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };

  size_t i = 0;
  while (i < n) {
    size_t bestLen = 0, bestDist = 0;
    if (i + 2 < n) {
      const size_t limit = std::min<size_t>(kMaxMatch, n - i);
      int chain = kChainLimit;
      // Newest position first, so distances only grow: one beyond the window ends the search, and
      // a tie keeps the nearer match.
      for (int32_t j = head[hash(i)]; j >= 0 && chain-- > 0; j = prev[j]) {
        const size_t dist = i - static_cast<size_t>(j);
        if (dist > dictionarySize) break;
        // Different prefixes can share a hash, so the comparison starts at the first byte. A match
        // may run past i into itself: in a run of equal bytes, distance 1 is enough.
        size_t len = 0;
        while (len < limit && src[j + len] == src[i + len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestDist = dist;
          if (len == limit) break;
        }
      }
    }
    if (bestLen >= 3) {
      const int s = LengthSymbol(static_cast<unsigned>(bestLen));
      out.Put(1, 1);
      out.PutCode(LengthCode(), s);
      out.Put(static_cast<unsigned>(bestLen - kBase[s]), kExtra[s]);
      const size_t d = bestDist - 1;
      // Distance 54 in a 1024-byte window: d is 53, sent as high part 3 and low four bits 5.
      out.PutCode(DistanceCode(), static_cast<int>(d >> dictBits));
      out.Put(static_cast<unsigned>(d & ((1u << dictBits) - 1)), dictBits);
      // Positions inside the copy are entered too, so that later matches can start there.
      for (size_t k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      out.Put(0, 1);
      if (text) out.PutCode(LiteralCode(), src[i]);
      else out.Put(src[i], 8);
      insert(i);
      ++i;
    }
    if (out.overflow()) return 0;
  }
  // The end marker, coded like a copy. Empty binary input gives 00 04 01 FF in all: the header,
  // the flag bit, symbol 15 as seven zero bits, then 255 in eight bits.
  out.Put(1, 1);
  out.PutCode(LengthCode(), 15);
  out.Put(kEndLength - kBase[15], kExtra[15]);
  out.Flush();
  return out.overflow() ? 0 : out.size();
}

// On failure, output written so far stays in dst. A valid stream that holds no data also returns
// 0, and bytes after the end marker are ignored.
size_t Explode(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
  BitReader in(src, n);
  unsigned literalMode, dictBits;
  if (!in.Get(8, literalMode) || literalMode > 1) return 0;
  if (!in.Get(8, dictBits) || dictBits < 4 || dictBits > 6) return 0;
  size_t produced = 0;
  for (;;) {
    unsigned isCopy;
    if (!in.Get(1, isCopy)) return 0;
    if (isCopy) {
      int s;
      unsigned extra, low;
      if (!in.Decode(LengthCode(), s) || !in.Get(kExtra[s], extra)) return 0;
      const unsigned len = kBase[s] + extra;
      if (len == kEndLength) return produced;
      // Copies of length 2 carry only two low distance bits and so reach back at most 256 bytes;
      // Implode never writes them.
      const int lowBits = len == 2 ? 2 : static_cast<int>(dictBits);
      int high;
      if (!in.Decode(DistanceCode(), high) || !in.Get(lowBits, low)) return 0;
      const size_t dist = (static_cast<size_t>(high) << lowBits) + low + 1;
      // produced never exceeds capacity, so the subtraction cannot wrap.
      if (dist > produced || len > capacity - produced) return 0;
      // Byte by byte: a copy may overlap the bytes it produces.
      for (unsigned k = 0; k < len; ++k, ++produced) dst[produced] = dst[produced - dist];
    } else {
      unsigned byte;
      int sym;
      if (literalMode) {
        if (!in.Decode(LiteralCode(), sym)) return 0;
        byte = static_cast<unsigned>(sym);
      } else if (!in.Get(8, byte)) {
        return 0;
      }
      if (produced >= capacity) return 0;
      dst[produced++] = static_cast<uint8_t>(byte);
    }
  }
}

}  // namespace commlib

size_t ImplodeBuffer(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity, bool binary) {
  return commlib::Implode(src, n, dst, capacity,
                          binary ? commlib::ImplodeMode::kBinary : commlib::ImplodeMode::kText, 1024);
}

size_t ExplodeBuffer(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
  return commlib::Explode(src, n, dst, capacity);
}
