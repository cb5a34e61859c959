// The fuzz target's body over generated inputs: well-formed value streams, cut and mangled. The
// fuzz build runs the same body under libFuzzer and the sanitizers.
#include "fuzz_harness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(FuzzHarness, ValueReaderOverGeneratedInputs) {
  std::mt19937 rng(4321);
  const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200};
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> in;
    const int values = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < values; ++k) {
      const uint8_t code = codes[rng() % std::size(codes)];
      in.push_back(code);
      // Mostly honest lengths, sometimes lying ones.
      const size_t length = rng() % 3 ? rng() % 48 : rng() % 65536;
      if (code >= 7 && code <= 10) {
        in.push_back(static_cast<uint8_t>(length));
        in.push_back(static_cast<uint8_t>(length >> 8));
      }
      const size_t body = std::min<size_t>(length, 64) + (code < 7 ? 4 : 0);
      for (size_t b = 0; b < body; ++b) in.push_back(static_cast<uint8_t>(rng() % 4 ? rng() : 0xFF));
    }
    if (rng() % 3 == 0) in.resize(rng() % (in.size() + 1));
    accepted += tablefuzz::ReadValues(in.data(), in.size());
  }
  // The generator gives the reader well-formed values often enough to test the round trip.
  EXPECT_GT(accepted, 5000);
}

TEST(FuzzHarness, EdgeInputs) {
  EXPECT_EQ(tablefuzz::ReadValues(nullptr, 0), 0);
  const std::string nulls(5, '\0');
  EXPECT_EQ(tablefuzz::ReadValues(reinterpret_cast<const uint8_t*>(nulls.data()), nulls.size()), 5);
  std::vector<uint8_t> big = {10, 0xFF, 0xFF};
  big.resize(3 + 65535, 0x5A);
  EXPECT_EQ(tablefuzz::ReadValues(big.data(), big.size()), 1);
  big.pop_back();
  EXPECT_EQ(tablefuzz::ReadValues(big.data(), big.size()), 0);
}

TEST(FuzzHarness, TableLoadersOverChangedFiles) {
  testsupport::TempEnv env(testsupport::Scratch::kMemory);  // thousands of table files stored
  int loaded = 0;
  uint32_t seedNumber = 0;
  for (const std::vector<uint8_t>& seed : tablefuzz::TableSeeds(env.dir())) {
    ASSERT_TRUE(tablefuzz::LoadTables(seed.data(), seed.size(), env.dir()));
    loaded += tablefuzz::MutatedTableRounds(seed, 700, seedNumber++, env.dir());
  }
  // Enough changes leave a loadable file to test the round trip too.
  EXPECT_GT(loaded, 200);
}

TEST(FuzzHarness, TableLoaderEdgeInputs) {
  testsupport::TempEnv env;
  EXPECT_FALSE(tablefuzz::LoadTables(nullptr, 0, env.dir()));
  const uint8_t split[] = {0xFF, 0xFF, 1, 2, 3};
  EXPECT_FALSE(tablefuzz::LoadTables(split, sizeof split, env.dir()));
  // A header alone with no index file.
  uint8_t header[2 + 16] = {16, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 16};
  EXPECT_FALSE(tablefuzz::LoadTables(header, sizeof header, env.dir()));
  // With an index file of no indexes it loads: an empty table.
  std::vector<uint8_t> empty(header, header + sizeof header);
  empty.insert(empty.end(), {0, 0, 0, 0});
  EXPECT_TRUE(tablefuzz::LoadTables(empty.data(), empty.size(), env.dir()));
  // Without flag 0x20 in the file, the index file isn't read at all.
  header[2] = 0x10;
  EXPECT_TRUE(tablefuzz::LoadTables(header, sizeof header, env.dir()));
}

}  // namespace
