// The dispatch fuzz harness as a unit test: random messages, and well-formed ones with a byte
// changed, of every type, pieces included.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz_harness.h"

namespace {

// A message in the harness's framing: sender choice and length, then the bytes.
void Frame(std::vector<uint8_t>& out, int sender, const std::vector<uint8_t>& bytes) {
  const size_t n = bytes.size();
  out.push_back(static_cast<uint8_t>(0x80 | ((n / 256 * 4) & 0x3C) | sender));
  out.push_back(static_cast<uint8_t>(n % 256));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

TEST(PacketFuzz, HostileMessagesNeverHurt) {
  std::mt19937 random(38);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> input(random() % 600);
    for (uint8_t& b : input) b = static_cast<uint8_t>(random());
    packetfuzz::DispatchAll(input.data(), input.size());
  }
  // Well-formed messages of each type with one byte changed.
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> input;
    const uint8_t type = static_cast<uint8_t>(round % 11);
    static const int kLengths[11] = {1, 172, 8, 249, 1, 5 + 34 * 3, 358, 12, 252, 32, 6};
    std::vector<uint8_t> m(static_cast<size_t>(kLengths[type]));
    for (uint8_t& b : m) b = static_cast<uint8_t>(random() % 4);
    m[0] = type;
    if (type == PKT_PIECE) {
      m[1] = static_cast<uint8_t>(random() % 11);
      m[2] = static_cast<uint8_t>(1 + random() % 9);
      m[3] = static_cast<uint8_t>(random() % m[2]);
      PacketPut16(m.data() + 8, random() % 2100);
    }
    m[random() % m.size()] = static_cast<uint8_t>(random());
    for (int k = 0; k < 9; ++k) {
      if (type == PKT_PIECE) m[3] = static_cast<uint8_t>(k);
      Frame(input, static_cast<int>(random() % 4), m);
    }
    packetfuzz::DispatchAll(input.data(), input.size());
  }
  packetfuzz::Teardown();
}

}  // namespace
