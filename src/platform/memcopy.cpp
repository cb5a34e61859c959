// The program's copy and fill routines, chosen by the processor's features at every call. On
// processors with SSE the C library's routines serve: they already pick the widest stores and
// switch to non-temporal stores for blocks larger than the cache.
#include "platform/mem.h"
#include "platform/settings.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
enum class Family { Sse, Wide, Word };

Family Choose() {
  if (gPlatform.hasSSE) return Family::Sse;
  if (gPlatform.hasMovNT || gPlatform.hasMMX || (gPlatform.isIntel && gPlatform.family >= 5)) return Family::Wide;
  return Family::Word;
}

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Aligns the destination, moves 32-byte steps of 8- or 4-byte words, finishes with the tail.
template <bool Wide>
void WordCopy(unsigned char* d, const unsigned char* s, size_t n) {
  while (n && (reinterpret_cast<uintptr_t>(d) & 3)) *d++ = *s++, --n;
  for (; n >= 32; n -= 32, d += 32, s += 32) {
    if (Wide) {
      Store64(d, Load64(s));
      Store64(d + 8, Load64(s + 8));
      Store64(d + 16, Load64(s + 16));
      Store64(d + 24, Load64(s + 24));
    } else {
      for (int i = 0; i < 32; i += 4) Store32(d + i, Load32(s + i));
    }
  }
  for (; n >= 4; n -= 4, d += 4, s += 4) Store32(d, Load32(s));
  while (n--) *d++ = *s++;
}

// Stores whole 32-bit words of the pattern from a 4-byte-aligned address.
void FillWords(unsigned char* d, uint32_t value, size_t words, Family family) {
  const unsigned char b0 = static_cast<unsigned char>(value);
  if (family == Family::Sse && value == b0 * 0x01010101u) {
    std::memset(d, b0, words * 4);
    return;
  }
#if defined(__SSE2__)
  if (family == Family::Sse) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    while (words && (reinterpret_cast<uintptr_t>(d) & 15)) Store32(d, value), d += 4, --words;
    for (; words >= 8; words -= 8, d += 32) {
      _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), v);
    }
  }
#endif
  const uint64_t v64 = (static_cast<uint64_t>(value) << 32) | value;
  for (; words >= 2; words -= 2, d += 8) Store64(d, v64);
  if (words) Store32(d, value);
}
}  // namespace

void MEM_copy(void* destination, const void* source, size_t length) {
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  switch (Choose()) {
    case Family::Sse: std::memcpy(d, s, length); break;
    case Family::Wide: WordCopy<true>(d, s, length); break;
    case Family::Word: WordCopy<false>(d, s, length); break;
  }
}

void MEM_move(void* destination, const void* source, size_t length) {
  auto d = reinterpret_cast<uintptr_t>(destination);
  auto s = reinterpret_cast<uintptr_t>(source);
  if (s < d && d < s + length) std::memmove(destination, source, length);  // the same bytes as a backward copy
  else MEM_copy(destination, source, length);
}

void MEM_movealt(const void* source, void* destination, size_t length) { MEM_move(destination, source, length); }

// Bytes before the first 4-byte boundary and after the last whole word take the pattern's low
// bytes, as the callers' replicated byte and 16-bit patterns expect.
void MEM_fill(void* destination, uint32_t value, size_t length) {
  auto* d = static_cast<unsigned char*>(destination);
  const unsigned char lo = static_cast<unsigned char>(value);
  const unsigned char hi = static_cast<unsigned char>(value >> 8);
  if (length && (reinterpret_cast<uintptr_t>(d) & 1)) *d++ = lo, --length;
  if (length >= 2 && (reinterpret_cast<uintptr_t>(d) & 2)) d[0] = lo, d[1] = hi, d += 2, length -= 2;
  if (reinterpret_cast<uintptr_t>(d) & 3) {
    // Fewer than two bytes were left before the boundary.
    if (length) *d = lo;
    return;
  }
  const size_t words = length / 4;
  FillWords(d, value, words, Choose());
  d += words * 4;
  length &= 3;
  if (length >= 2) d[0] = lo, d[1] = hi, d += 2, length -= 2;
  if (length) *d = lo;
}

void MEM_clear(void* destination, size_t length) { MEM_fill(destination, 0, length); }

void MEM_copybasic(void* destination, const void* source, size_t length) {
  WordCopy<false>(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source), length);
}
