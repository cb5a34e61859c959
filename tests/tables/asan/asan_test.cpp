// The loaders' fuzz body under AddressSanitizer and UndefinedBehaviorSanitizer: changed copies of
// table files the library wrote are refused with a line in the log, or loaded, stored and loaded
// again to the same contents, with no stray read or undefined step anywhere in the library.
#include <gtest/gtest.h>

#include "fuzz_harness.h"

namespace {

TEST(TableFilesSanitized, ChangedFilesAreRefusedOrLoadedWithinTheirBytes) {
  testsupport::TempEnv env(testsupport::Scratch::kMemory);  // thousands of table files stored
  int loaded = 0, seedNumber = 0;
  for (const std::vector<uint8_t>& seed : tablefuzz::TableSeeds(env.dir())) {
    ASSERT_TRUE(tablefuzz::LoadTables(seed.data(), seed.size(), env.dir()));
    loaded += tablefuzz::MutatedTableRounds(seed, 300, 100 + seedNumber++, env.dir());
  }
  EXPECT_GT(loaded, 100);
}

TEST(TableFilesSanitized, ValueFormsAreReadWithinTheirBytes) {
  std::vector<uint8_t> big = {9, 0xFF, 0xFF};
  big.resize(3 + 65534, 'x');
  EXPECT_EQ(tablefuzz::ReadValues(big.data(), big.size()), 0);
  big.push_back('x');
  EXPECT_EQ(tablefuzz::ReadValues(big.data(), big.size()), 1);
}

}  // namespace
