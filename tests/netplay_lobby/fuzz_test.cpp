// The lobby fuzz targets' bodies over generated inputs: streams of messages with good, short and
// lying lengths, wrappers good and bad, every command with random, truncated and lying records.
// The fuzz build runs the same bodies under libFuzzer and the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz_lobby.h"
#include "lobby_world.h"

namespace lobbytest {
namespace {

// A stream of mostly well-formed messages: game messages, commands, heartbeats, wrappers under the
// fuzz key, with a length now and then a lie.
std::vector<uint8_t> Stream(std::mt19937& rng, bool keyed) {
  std::vector<uint8_t> out;
  TQNDesCipher cipher(TQNDesCipher::kEncipher, fuzz::kFuzzKey, TQNChaining::kAcrossMessages);
  std::vector<uint8_t> work(kTQNWorkBufferSize);
  static const uint16_t kOps[] = {137, 139, 143, 149, 297, 514, 515, 519, 529, 532, 535, 537, 553, 1025, 4095, 9999};
  const int count = 1 + int(rng() % 6);
  for (int i = 0; i < count; ++i) {
    const uint16_t op = kOps[rng() % std::size(kOps)];
    std::vector<uint8_t> m(4 + rng() % 120);
    for (auto& b : m) b = uint8_t(rng() % 3 == 0 ? 0 : rng() % 4 == 0 ? 1 : rng());
    tqn::PutBE16(m.data(), op);
    uint16_t length = uint16_t(m.size());
    if (rng() % 8 == 0) length = uint16_t(rng() % 16);
    tqn::PutBE16(m.data() + 2, length);
    if (keyed && rng() % 2 == 0 && length == m.size()) {
      const int n = TQNEncipherWrapped(cipher, work.data(), m.data(), m.size());
      m.assign(work.begin(), work.begin() + n);
      if (rng() % 6 == 0) m.pop_back();
    }
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

TEST_F(LobbyTest, FuzzTcpReaderOverGeneratedStreams) {
  std::mt19937 rng(47);
  for (int i = 0; i < 4000; ++i) {
    const bool keyed = rng() % 2;
    std::vector<uint8_t> in{uint8_t((rng() % 64) << 1 | (keyed ? 1 : 0))};
    const std::vector<uint8_t> stream = Stream(rng, keyed);
    in.insert(in.end(), stream.begin(), stream.end());
    ASSERT_EQ(fuzz::RunTcpReader(in.data(), in.size()), 0);
  }
}

TEST_F(LobbyTest, FuzzProcessCommandsOverGeneratedRecords) {
  std::mt19937 rng(48);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> in(3 + rng() % 1200);
    for (auto& b : in) b = uint8_t(rng() % 3 == 0 ? 0 : rng() % 3 == 1 ? rng() % 4 : rng());
    in[0] = uint8_t(rng() % 8 == 0 ? rng() : rng() % 0x80);
    // Counts and entry sizes now small enough to walk, now lying.
    if (in.size() >= 11) {
      const uint32_t first = rng() % 3 == 0 ? 336 : rng() % 70;
      const uint32_t second = rng() % 2 ? rng() % 5 : rng();
      std::memcpy(in.data() + 3, &first, 4);
      std::memcpy(in.data() + 7, &second, 4);
    }
    ASSERT_EQ(fuzz::RunProcessCommands(in.data(), in.size()), 0);
  }
}

// Inputs the fuzzer found, run again here so that the sanitizer builds (make sanitize) see them.
TEST_F(LobbyTest, FuzzProcessCommandsFoundInputs) {
  const std::vector<std::vector<uint8_t>> found = {
      {0x40, 0x7c, 0x7c},  // a channel update without a record: the record was copied from no address
  };
  for (const auto& in : found) ASSERT_EQ(fuzz::RunProcessCommands(in.data(), in.size()), 0);
}

}  // namespace
}  // namespace lobbytest
