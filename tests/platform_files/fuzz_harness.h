// Bodies of the fuzz targets: each runs one reader over arbitrary bytes and checks that it wrote
// nothing outside its output buffer. The libFuzzer programs and the unit tests both call them.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/locatbig.h"
#include "platform/packdata.h"

namespace fuzz {

constexpr size_t kOut = 1 << 16;
constexpr size_t kGuard = 64;

// Runs a bounded decoder into kOut bytes followed by a guard; returns what it returned.
template <typename F>
int Guarded(const uint8_t* data, size_t size, F decode) {
  // The input gets a buffer of its own, exactly its size, so a read past it is caught by ASan.
  std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> out(kOut + kGuard, 0xA5);
  const int n = decode(in.data(), in.size(), out.data(), kOut);
  for (size_t i = kOut; i < out.size(); ++i)
    if (out[i] != 0xA5) std::abort();
  if (n < 0 || static_cast<size_t>(n) > kOut) std::abort();
  return n;
}

inline int Lz(const uint8_t* d, size_t n, int (*lz)(const void*, size_t, void*, size_t)) {
  return Guarded(d, n, lz);
}
// A block the bounded decoder accepts ends where its stream says: the unbounded entry must read
// no further (the input buffer is exactly the block) and give the same bytes.
template <typename Bounded, typename Unbounded>
int SameUnbounded(const uint8_t* data, size_t size, Bounded bounded, Unbounded unbounded) {
  const int got = Guarded(data, size, bounded);
  if (got <= 0) return got;
  std::vector<uint8_t> in(data, data + size), a(static_cast<size_t>(got)), b(static_cast<size_t>(got));
  if (bounded(in.data(), in.size(), a.data(), a.size()) != got || unbounded(in.data(), b.data(), 1) != got || a != b)
    std::abort();
  return got;
}

inline int Huffman(const uint8_t* d, size_t n) {
  return SameUnbounded(d, n, PACK_unpackhuffmann, PACK_unpackhuffman);
}
inline int Pairs(const uint8_t* d, size_t n) { return SameUnbounded(d, n, PACK_unpackpairsn, PACK_unpackpairs); }
inline int Blocks(const uint8_t* d, size_t n) { return Guarded(d, n, PACK_unpackblocksn); }
inline int Bzip2(const uint8_t* d, size_t n) { return Guarded(d, n, PACK_bzip2hook); }
inline int Dispatch(const uint8_t* d, size_t n) { return Guarded(d, n, PACK_unpackn); }

// Walks every entry of a directory held in `n` bytes and touches every byte it names.
inline int Big(const uint8_t* d, size_t n) {
  std::vector<uint8_t> in(d, d + n);
  int found = 0;
  char name[300];
  for (int i = 0; i < 4096; ++i) {
    uint32_t offset = 0, size = 0;
    const char* entry = BIG_findentryn(in.data(), in.size(), nullptr, i, &offset, &size);
    if (!entry) break;
    if (entry < reinterpret_cast<const char*>(in.data()) ||
        entry + std::strlen(entry) >= reinterpret_cast<const char*>(in.data() + in.size()))
      std::abort();
    BIG_entrynamen(in.data(), in.size(), i, name, sizeof name);
    // The address is that of the first entry of this name, so its own size goes with it.
    uint32_t firstSize = 0;
    BIG_findentryn(in.data(), in.size(), entry, 0, nullptr, &firstSize);
    if (const auto* p = static_cast<const uint8_t*>(BIG_entryaddressn(in.data(), in.size(), entry))) {
      uint32_t sum = 0;
      for (uint32_t k = 0; k < firstSize; ++k) sum += p[k];
      found += static_cast<int>(sum & 1);
    }
    ++found;
  }
  return found;
}

}  // namespace fuzz
