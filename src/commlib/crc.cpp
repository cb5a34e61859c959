#include "commlib/crc.h"

#include <immintrin.h>

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021u : c << 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}

constexpr auto kCrc32Table = MakeCrc32Table();
constexpr auto kCrc16Table = MakeCrc16Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);
static_assert(kCrc16Table[1] == 0x1021u && kCrc16Table[255] == 0x1EF0u);

}  // namespace

namespace {

uint32_t Crc32Bytes(uint32_t crc, const uint8_t* p, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

// The same CRC over whole 16-byte blocks (at least four of them) by carry-less multiplication:
// four lanes of 128 bits are folded forward across 64 bytes at a time, then into one lane, and the
// last 128 bits are reduced to the 32-bit remainder (Barrett). The constants are powers of x modulo
// the polynomial, in the reflected bit order the table uses.
#define CRC_CLMUL __attribute__((target("pclmul,sse2")))

CRC_CLMUL inline __m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// One 128-bit lane carried 128 (or 512) bits forward and added to the next block.
CRC_CLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)), next);
}

CRC_CLMUL uint32_t Crc32Folded(uint32_t crc, const uint8_t* p, size_t length) {
  const __m128i fold4 = _mm_set_epi64x(0x01C6E41596LL, 0x0154442BD4LL);
  const __m128i fold1 = _mm_set_epi64x(0x00CCAA009ELL, 0x01751997D0LL);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163CD6124LL);
  const __m128i barrett = _mm_set_epi64x(0x01F7011641LL, 0x01DB710641LL);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x[4] = {_mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc))), Load(p + 16), Load(p + 32),
                  Load(p + 48)};
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64)
    for (int i = 0; i < 4; ++i) x[i] = Fold(x[i], fold4, Load(p + 16 * i));
  __m128i r = Fold(Fold(Fold(x[0], fold1, x[1]), fold1, x[2]), fold1, x[3]);
  for (; length >= 16; p += 16, length -= 16) r = Fold(r, fold1, Load(p));

  // 128 bits to 64, then to 32 by Barrett reduction.
  r = _mm_xor_si128(_mm_srli_si128(r, 8), _mm_clmulepi64_si128(r, fold1, 0x10));
  r = _mm_xor_si128(_mm_srli_si128(r, 4), _mm_clmulepi64_si128(_mm_and_si128(r, low32), fold64, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(r, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  r = _mm_xor_si128(r, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
}

#undef CRC_CLMUL

const bool kHasClmul = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") != 0;
}();

}  // namespace

uint32_t Crc32(int length, const void* data) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  if (kHasClmul && n >= 64) {
    const size_t blocks = n & ~static_cast<size_t>(15);
    crc = Crc32Folded(crc, p, blocks);
    p += blocks;
    n -= blocks;
  }
  return Crc32Bytes(crc, p, n);
}

uint16_t Crc16(int length, const void* data) {
  uint16_t crc = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  for (int i = 0; i < length; ++i)
    crc = static_cast<uint16_t>(kCrc16Table[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ p[i]);
  return crc;
}
