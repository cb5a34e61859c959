// The fuzz target's body over changed copies of generated track files. The block ends at an
// unreadable page, so a read past the end fails the test here as it would under the sanitizers
// (test_track_asan runs the same rounds with AddressSanitizer).
#include <gtest/gtest.h>

#include "fuzz_harness.h"
#include "support/paths.h"
#include "track_env.h"

namespace {

TEST(TrackFileFuzz, ChangedFilesAreRefusedOrReadWithinTheirBytes) {
  const std::vector<uint8_t> one = tracktest::OneSectionBytes();
  EXPECT_TRUE(frdfuzz::LoadAndProbe(one.data(), one.size()));
  EXPECT_FALSE(frdfuzz::LoadAndProbe(nullptr, 0));
  const int loaded = frdfuzz::MutatedRounds(one, 2000, 7);
  EXPECT_GT(loaded, 100);  // many changes leave a file that still loads
  const std::vector<uint8_t> oval =
      tracktest::ReadBytes(testsupport::BuildDir() + "/demo/Data/Tracks/Oval/Tr.frd");
  ASSERT_FALSE(oval.empty());
  frdfuzz::MutatedRounds(oval, 200, 11);
}

}  // namespace
