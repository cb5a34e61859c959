// The fuzz target's body under AddressSanitizer and UndefinedBehaviorSanitizer: changed copies of
// every generated track file are refused or read within their bytes, with no stray read or
// undefined step anywhere in the loader, the tint or the quad tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_harness.h"
#include "support/paths.h"
#include "track/boom.h"

void (*gPhysicsDebugText)(const char* text) = +[](const char*) {};
// The loader empties the knock-over table; the objects' simulation is not part of this program.
tBoomObject gBoomObjects[kFrdMaxKnockOver];
int32_t gBoomCount = 0;

namespace {

TEST(TrackFileSanitized, ChangedGeneratedFilesAreRefusedOrReadWithinTheirBytes) {
  namespace fs = std::filesystem;
  int files = 0, loaded = 0;
  uint32_t seed = 1;
  for (const char* root : {"/testdata/tracks", "/demo/Data/Tracks"})
    for (const auto& folder : fs::directory_iterator(testsupport::BuildDir() + root)) {
      const fs::path file = folder.path() / "Tr.frd";
      if (!fs::exists(file)) continue;
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      ASSERT_TRUE(frdfuzz::LoadAndProbe(bytes.data(), bytes.size())) << file;
      loaded += frdfuzz::MutatedRounds(bytes, bytes.size() > 200000 ? 100 : 400, seed++);
      ++files;
    }
  EXPECT_GE(files, 5);
  EXPECT_GT(loaded, 100);
}

}  // namespace
