// Linked into the toolkit's test programs: the platform's memory manager and file system start
// once before the tests, as the game starts them before its toolkit.
#include <gtest/gtest.h>

#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The main pool must hold the largest toolkit pool a test makes (64 MB for the benchmark-sized trees).
    if (!MEM_pool(0)) {
      ASSERT_NE(MEM_init(128u * 1024u * 1024u), 0u);
    }
    ASSERT_EQ(FILESYS_init(0, 0), 1);
  }
  void TearDown() override { FILESYS_shutdown(); }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace
