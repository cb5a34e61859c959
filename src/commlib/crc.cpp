#include "commlib/crc.h"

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

uint32_t Crc32(int length, const void* data) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (int i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

uint16_t Crc16(int length, const void* data) {
  uint16_t crc = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  for (int i = 0; i < length; ++i)
    crc = static_cast<uint16_t>(kCrc16Table[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ p[i]);
  return crc;
}
