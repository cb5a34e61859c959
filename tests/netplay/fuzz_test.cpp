// The fuzz targets' bodies over generated inputs: every known opcode with random, truncated and
// lying bodies. The fuzz build runs the same bodies under libFuzzer and the sanitizers.
#include "fuzz_harness.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(FuzzHarness, UnPackOverGeneratedInputs) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> in(rng() % 80);
    for (auto& b : in) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    ASSERT_EQ(fuzz::RunUnPack(in.data(), in.size()), 0);
  }
}

TEST(FuzzHarness, UnCompressOverGeneratedInputs) {
  std::mt19937 rng(99);
  const uint16_t opcodes[] = {128, 131, 133, 145, 150, 264, 265, 288, 297, 513, 518, 524, 525, 526, 528, 529,
                              530, 537, 539, 542, 544, 548, 549, 550, 552, 553, 557, 1025, 1026, 1027, 1028, 4095,
                              4353, 1};
  for (int i = 0; i < 40000; ++i) {
    uint16_t op = opcodes[rng() % std::size(opcodes)];
    size_t n = 4 + rng() % 700;
    std::vector<uint8_t> in(n);
    for (auto& b : in) b = uint8_t(rng() % 3 == 0 ? 0 : rng() % 3 == 1 ? rng() % 4 : rng());
    in[0] = uint8_t(op >> 8);
    in[1] = uint8_t(op);
    uint16_t len = rng() % 4 ? uint16_t(n) : uint16_t(rng());
    in[2] = uint8_t(len >> 8);
    in[3] = uint8_t(len);
    size_t given = rng() % 5 ? n : rng() % (n + 1);
    ASSERT_EQ(fuzz::RunUnCompress(in.data(), given), 0);
  }
}

}  // namespace
