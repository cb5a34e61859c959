// The toolkit's start-up and shutdown against the platform's memory manager: a failure at any
// step leaves nothing started and nothing allocated, and shutdown gives back what start-up took.
#include <gtest/gtest.h>

#include <vector>

#include "gui/gmanager.h"
#include "gui/gview.h"

namespace {

// What a stopped toolkit leaves: no pool, no manager, the pool index and the main pool's memory
// as they were, every pool sound.
void ExpectNothingLeft(int32_t freeIndex, uint32_t mainFree, const char* what) {
  EXPECT_EQ(GIsStarted(), 0) << what;
  EXPECT_EQ(GGetPoolHandle(), 0u) << what;
  EXPECT_EQ(GGetWidgetManager(), nullptr) << what;
  EXPECT_EQ(GGetLineBuffer(), nullptr) << what;
  EXPECT_EQ(MEM_findfreepool(), freeIndex) << what << ": the pool index is free again";
  EXPECT_EQ(MEM_largestfree(0), mainFree) << what << ": the pool block came back";
  EXPECT_EQ(MEM_validate(), 1) << what;
}

TEST(Startup, AFailureAtEachStepLeavesTheToolkitStoppedAndItsMemoryFreed) {
  const int32_t freeIndex = MEM_findfreepool();
  const uint32_t mainFree = MEM_largestfree(0);
  for (int step = 1; step <= GSTEP_COUNT; ++step) {
    GInjectStartupFault(step);
    EXPECT_EQ(GStartup(kGRaceInterfacePoolSize), step == GSTEP_POOLINDEX ? GERR_EXISTS : GERR_NOMEMORY) << step;
    ExpectNothingLeft(freeIndex, mainFree, ("step " + std::to_string(step)).c_str());
  }

  EXPECT_EQ(GStartup(0x7FFFFFF0u), GERR_NOMEMORY);
  ExpectNothingLeft(freeIndex, mainFree, "a pool larger than the main pool");

  // Every pool index taken.
  std::vector<std::vector<char>> areas;
  std::vector<int> taken;
  for (int index; (index = MEM_findfreepool()) < kMemPools;) {
    areas.emplace_back(65536);
    ASSERT_NE(MEM_initpool(index, "FILL", areas.back().data(), 65536, 16, 16, 0, 0, 0, 0), 0u);
    taken.push_back(index);
  }
  EXPECT_EQ(GStartup(kGRaceInterfacePoolSize), GERR_EXISTS);
  for (int index : taken) MEM_closepool(index);
  ExpectNothingLeft(freeIndex, mainFree, "no free pool index");
}

TEST(Startup, TheLineBufferLivesInThePoolAndACopiedTextIsNoLeak) {
  const int32_t freeIndex = MEM_findfreepool();
  const uint32_t mainFree = MEM_largestfree(0);
  ASSERT_EQ(GStartup(kGFrontEndPoolSize), GERR_NONE);
  EXPECT_EQ(GGetIdleInterval(), 1);
  char* line = GGetLineBuffer();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(MEM_size(line), static_cast<int32_t>(kGLineBufferSize));
  EXPECT_EQ(MEM_getflags(line) & kMemPoolMask, GGetPoolHandle());
  EXPECT_EQ(GSetClipboardText(GString("copied")), 1);
  EXPECT_EQ(GShutdown(), GERR_NONE) << "shutdown deletes the clipboard";
  ExpectNothingLeft(freeIndex, mainFree, "after shutdown");
}

}  // namespace
