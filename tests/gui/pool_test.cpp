/*
 * Covers the toolkit pool and what depends on it: where blocks come from, what happens when the
 * pool runs dry, and the copy, compare and locking rules of GBuffer and GLock. Tests on PoolTest
 * start the pool through the fixture, and TearDown shuts it down, which succeeds only if no block
 * is still out. Such a test must therefore free what it takes before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/gcontainer.h"
#include "gui/gobject.h"
#include "gui/gstring.h"

namespace {

// Starts the toolkit pool for one test and checks that the test gave every block back.
class PoolTest : public ::testing::Test {
 protected:
  // ASSERT_EQ returns on failure, so started_ stays false and TearDown does not try to shut down a
  // pool that never started.
  void StartPool(uint32_t size) { ASSERT_EQ(GPoolStartup(size), 0); started_ = true; }
  void TearDown() override {
    if (started_) {
      EXPECT_EQ(GPoolShutdown(), 0) << "toolkit pool not balanced";
    }
  }
  bool started_ = false;
};

TEST_F(PoolTest, AllocationsFollowThePoolHandle) {
  void* before = GObject::AllocWithFlags(16, 0);
  ASSERT_NE(before, nullptr);
  // The low four bits of the flags hold the handle of the pool that served the block, 0 for the
  // main pool.
  EXPECT_EQ(MEM_getflags(before) & 0xF, 0u) << "before start-up the main pool serves";
  GObject::Free(before);

  StartPool(kGRaceInterfacePoolSize);
  EXPECT_GE(GGetPoolHandle(), 3u);
  void* after = GObject::AllocWithFlags(16, kMemHigh);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(MEM_getflags(after), GGetPoolHandle() | kMemHigh);
  EXPECT_LT(GGetPoolFreeRatio(), 1.0f);
  GObject::Free(after);
  EXPECT_FLOAT_EQ(GGetPoolFreeRatio(), 1.0f);
}

TEST_F(PoolTest, ShutdownRefusesWhileBlocksAreOutAndStartupTwiceIsRefused) {
  StartPool(64 * 1024);
  EXPECT_EQ(GPoolStartup(64 * 1024), 4);
  auto* s = new GString("held");
  EXPECT_EQ(GPoolShutdown(), 12);
  EXPECT_NE(GGetPoolHandle(), 0u) << "an unbalanced pool stays";
  // The refused shutdown left the pool running, so freeing this last block lets the second
  // attempt, in TearDown, return 0.
  delete s;
}

TEST_F(PoolTest, ExhaustedPoolGivesNullAndContainersReportOutOfMemory) {
  StartPool(4096);
  GContainer c;
  int32_t result = GERR_NONE;
  int added = 0;
  while ((result = c.Add(&added)) == GERR_NONE) ++added;
  EXPECT_EQ(result, GERR_NOMEMORY);
  EXPECT_EQ(c.GetCount(), static_cast<uint32_t>(added)) << "a failed add keeps the old slots";
  // A growing container can fail while smaller blocks still fit, so one-byte requests use up what
  // is left. The vector uses the standard allocator and can keep growing meanwhile.
  std::vector<void*> rest;
  while (void* block = GObject::AllocWithFlags(1, 0)) rest.push_back(block);
  EXPECT_EQ(new GString("x"), nullptr);
  GString s;
  EXPECT_EQ(s.Format("%d", 5), 0);
  EXPECT_TRUE(s.IsEmpty());
  GString t("unchanged");
  EXPECT_TRUE(t.IsEmpty()) << "a failed assignment leaves no text";
  c.RemoveAll();
  for (void* block : rest) GObject::Free(block);
}

TEST(GBuffer, EmptyAndCopyRules) {
  GBuffer empty(0u, 0u);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.Compare("abc", 3), 0);

  GBuffer b(4u, 0u);
  b.Fill('x');
  b.CopyFrom("abcdefgh", 8);  // longer than the buffer: only its size is copied
  EXPECT_EQ(std::memcmp(b.GetData(), "abcd", 4), 0);
  b.Fill('x');
  b.CopyFrom("ab", 2);  // shorter: the rest stays
  EXPECT_EQ(std::memcmp(b.GetData(), "abxx", 4), 0);
  EXPECT_EQ(b.Compare("abxx", 4), 0);
  EXPECT_EQ(b.Compare("abzz", 4), -1);
  EXPECT_EQ(b.Compare("abaa", 4), 1);
  // As a signed char 0xff would be -1 and sort below 'x'; unsigned it is 255 and sorts above.
  EXPECT_EQ(b.Compare("ab\xff", 3), -1) << "bytes compare unsigned";
  EXPECT_EQ(b.Compare(b.GetData(), 4), 0);

  GBuffer copy(b);
  EXPECT_EQ(copy.GetSize(), 4u);
  EXPECT_EQ(std::memcmp(copy.GetData(), "abxx", 4), 0);
  EXPECT_EQ(MEM_getflags(copy.GetData()), MEM_getflags(b.GetData()));
}

TEST(GLock, NullSectionIsANoOpAndARealOneIsHeldForTheScope) {
  { GLock none(nullptr); }
  CRITSECT* cs = CRITSECT_create();
  ASSERT_NE(cs, nullptr);
  {
    GLock a(cs);
    GLock again(cs);  // re-entrant for the holder
  }
  CRITSECT_destroy(cs);
}

}  // namespace
