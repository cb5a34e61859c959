// The race room's fuzz bodies (tests/screens/fuzz) over their seeds and over changed copies of
// them: the lobby-record reader over lists of changed records, a peer's description over changed
// descriptions and lobbies. The fuzz build runs the same bodies under libFuzzer and the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/pit_fuzz.h"
#include "fuzz/pit_seeds.h"
#include "support/tempenv.h"

namespace {

class PitFuzz : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pitfuzz::InstallOval(env_.dir())); }
  void TearDown() override {
    Lobby_SetListSource(nullptr);
    Track_FreeList();
    GmeSetup_Reset();
  }

  // A copy of the seed with a few bytes changed, now and then one of the fields the rules read
  // set to a small or a large value, or a 32-bit word to one of its edges.
  static pitfuzz::Bytes Changed(const pitfuzz::Bytes& seed, std::mt19937& rng) {
    pitfuzz::Bytes b = seed;
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < changes && !b.empty(); ++i) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] = static_cast<uint8_t>(rng() % 20); break;
        case 2: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        default:
          for (size_t k = at; k < std::min(b.size(), at + 4); ++k) b[k] = rng() % 2 ? 0xFF : 0x00;
      }
    }
    if (rng() % 16 == 0) b.resize(rng() % (b.size() + 1));
    return b;
  }

  testsupport::TempEnv env_;
};

TEST_F(PitFuzz, TheLobbyRecordReaderHoldsItsRulesOverChangedRecords) {
  const pitfuzz::Seeds seeds = pitfuzz::LobbySeeds();
  for (const auto& [name, bytes] : seeds) EXPECT_EQ(pitfuzz::RunLobbyRecords(bytes.data(), bytes.size()), "") << name;
  std::mt19937 rng(104);
  for (int round = 0; round < 3000; ++round) {
    const pitfuzz::Bytes b = Changed(seeds[round % seeds.size()].second, rng);
    ASSERT_EQ(pitfuzz::RunLobbyRecords(b.data(), b.size()), "") << "round " << round;
  }
}

TEST_F(PitFuzz, APeersDescriptionHoldsToTheRulesOverChangedDescriptions) {
  const pitfuzz::Seeds seeds = pitfuzz::DescriptionSeeds();
  for (const auto& [name, bytes] : seeds) EXPECT_EQ(pitfuzz::RunDescription(bytes.data(), bytes.size()), "") << name;
  std::mt19937 rng(121);
  for (int round = 0; round < 3000; ++round) {
    pitfuzz::Bytes b = Changed(seeds[round % seeds.size()].second, rng);
    // Most changed descriptions still carry this client's version, so that they get applied.
    if (!b.empty() && rng() % 4 != 0) b[0] |= 1;
    ASSERT_EQ(pitfuzz::RunDescription(b.data(), b.size()), "") << "round " << round;
  }
}

}  // namespace
