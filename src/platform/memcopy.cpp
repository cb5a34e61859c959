// The program's copy and fill routines, chosen by the processor's features at every call. On
// processors with any of the wide moves (SSE, streaming stores, MMX, the Pentium's 64-bit moves)
// the C library's routines serve: they already pick the widest stores this processor has and switch
// to non-temporal stores for blocks larger than the cache, and a loop of ours only trails them (AMD
// processors report streaming stores but not SSE in their extended feature word, so testing SSE
// alone sent them to the slow loop). The 32-bit word loop is left for processors that report none.
#include "platform/mem.h"
#include "platform/settings.h"

#include <cstring>
#include <cwchar>

namespace {
enum class Family { Library, Word };

Family Choose() {
  if (gPlatform.hasSSE || gPlatform.hasMovNT || gPlatform.hasMMX || (gPlatform.isIntel && gPlatform.family >= 5))
    return Family::Library;
  return Family::Word;
}

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Aligns the destination, moves 32-byte steps of 32-bit words, finishes with the tail.
void WordCopy(unsigned char* d, const unsigned char* s, size_t n) {
  while (n && (reinterpret_cast<uintptr_t>(d) & 3)) *d++ = *s++, --n;
  for (; n >= 32; n -= 32, d += 32, s += 32)
    for (int i = 0; i < 32; i += 4) Store32(d + i, Load32(s + i));
  for (; n >= 4; n -= 4, d += 4, s += 4) Store32(d, Load32(s));
  while (n--) *d++ = *s++;
}

static_assert(sizeof(wchar_t) == 4, "the C library's wide fill stores the 32-bit pattern");

// Stores whole 32-bit words of the pattern from a 4-byte-aligned address. A pattern of one
// repeated byte is memset's work; any other is the C library's wide-character fill, whose
// characters are 32-bit words here.
void FillWords(unsigned char* d, uint32_t value, size_t words, Family family) {
  if (family == Family::Library) {
    const unsigned char b0 = static_cast<unsigned char>(value);
    if (value == b0 * 0x01010101u) std::memset(d, b0, words * 4);
    else std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(value), words);
    return;
  }
  for (; words >= 8; words -= 8, d += 32)
    for (int i = 0; i < 32; i += 4) Store32(d + i, value);
  for (; words; --words, d += 4) Store32(d, value);
}
}  // namespace

void MEM_copy(void* destination, const void* source, size_t length) {
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  if (Choose() == Family::Library) std::memcpy(d, s, length);
  else WordCopy(d, s, length);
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
  WordCopy(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source), length);
}
