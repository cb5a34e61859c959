// Inputs the fuzzers found (tests/mesh/fuzz), each with the answer the loader must give; the
// sanitizer builds (make sanitize) run them too.
#include <gtest/gtest.h>

#include <cstring>

#include "mesh/mesh_env.h"

namespace {

class Found : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(64u << 20);
  }
};

// Counts of levels and parts whose product times the record header overflowed the size check.
TEST_F(Found, FstCountsFarPastTheFileAreRefused) {
  const struct {
    int32_t levels, parts;
  } cases[] = {{0x48000002, 0x48000000}, {0x7FFFFFFF, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {0x7FFFFFFF, 1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> image = meshtest::SmallFst(1);
    std::memcpy(image.data() + 0x10, &c.levels, 4);
    std::memcpy(image.data() + 0x14, &c.parts, 4);
    Mrc_tLodSet* set = reinterpret_cast<Mrc_tLodSet*>(1);
    Mrc_ReadFastSet(image.data(), static_cast<int32_t>(image.size()), nullptr, &set);
    EXPECT_EQ(set, nullptr) << c.levels << " levels of " << c.parts << " parts";
    Mrc_FreeLodSet(set);
  }
}

}  // namespace
