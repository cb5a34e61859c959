#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commlib/kmessage.h"
#include "commlib/messagepool.h"
#include "commlib/trace.h"

namespace {

class TraceCapture {
 public:
  TraceCapture() {
    previous_ = commlib::SetTraceSink([this](const std::string& t) { lines.push_back(t); });
  }
  ~TraceCapture() { commlib::SetTraceSink(previous_); }
  bool Contains(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;

 private:
  commlib::TraceSink previous_;
};

struct Pools : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(pools.Init(MessagePools::Sizes{}, 1000)); }
  MessagePools pools;
};

}  // namespace

TEST_F(Pools, SizeSelectsClass) {
  struct Case {
    uint32_t size;
    uint8_t type;
  };
  const Case cases[] = {{0, POOL_SMALL},   {64, POOL_SMALL}, {65, POOL_MED},
                        {512, POOL_MED},   {513, POOL_LARGE}, {2048, POOL_LARGE},
                        {2049, ALLOCATED}, {65535, ALLOCATED}};
  for (const Case& c : cases) {
    KMessage* m = pools.AllocMsg(c.size);
    ASSERT_NE(m, nullptr) << c.size;
    EXPECT_EQ(m->allocType, c.type) << c.size;
    EXPECT_EQ(m->Len(), c.size);
    EXPECT_EQ(m->toFrom, 0u);
    EXPECT_EQ(m->Flags(), 0);
    EXPECT_FALSE(m->HasTag());
    for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(m->Payload()[i], 0) << c.size;
    pools.ReleaseMsg(m);
    EXPECT_EQ(m, nullptr);
  }
  EXPECT_EQ(pools.AllocMsg(65536), nullptr);
}

TEST_F(Pools, SequenceNumbersAreConsecutiveAcrossClasses) {
  std::vector<KMessage*> held;
  for (uint32_t size : {10u, 600u, 100u, 5000u, 1u}) held.push_back(pools.AllocMsg(size));
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->Seq(), 1000u + i);
  KMessage* copy = pools.CopyMsg(held[1]);
  EXPECT_EQ(copy->Seq(), held[1]->Seq());
  EXPECT_EQ(copy->allocType, POOL_LARGE);
  pools.ReleaseMsg(copy);
  for (auto* m : held) pools.ReleaseMsg(m);
}

TEST_F(Pools, ExhaustedSmallPoolGrowsByATenth) {
  std::vector<KMessage*> held;
  for (int i = 0; i < 101; ++i) {
    held.push_back(pools.AllocMsg(8));
    ASSERT_NE(held.back(), nullptr);
  }
  uint32_t stats[4];
  pools.GetPoolStats(1, stats);
  EXPECT_EQ(stats[0], 110u);  // total
  EXPECT_EQ(stats[1], 9u);    // free
  EXPECT_EQ(stats[2], 101u);  // in use
  EXPECT_EQ(stats[3], 9u);    // on the free list
  for (auto* m : held) pools.ReleaseMsg(m);
  pools.GetPoolStats(1, stats);
  EXPECT_EQ(stats[1], 110u);
  EXPECT_EQ(stats[2], 0u);
}

TEST_F(Pools, ReleasedNodeIsFilledAndOverrunIsReported) {
  TraceCapture trace;
  KMessage* m = pools.AllocMsg(16);
  auto* node = reinterpret_cast<uint8_t*>(m);
  EXPECT_EQ(commlib::LoadLE32(node + sizeof(KMessage) + 64), END_SIGNATURE);
  node[sizeof(KMessage) + 64] = 0;  // overrun past the node's payload
  pools.ReleaseMsg(m);
  EXPECT_TRUE(trace.Contains("Release() END_SIGNATURE corrupted"));
  for (size_t i = 0; i < sizeof(KMessage) + 64 + 4; ++i) ASSERT_EQ(node[i], kFreeFill) << i;

  // Still reused (most recently released first); a write after release shows on the next take.
  node[30] = 1;
  KMessage* again = pools.AllocMsg(16);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(again), node);
  EXPECT_TRUE(trace.Contains("Get() corruption in node@"));
  pools.ReleaseMsg(again);
}

// The free fill is checked a block at a time: a stray byte anywhere in a node of any class, at a
// block's first or last byte or in the short tail, is found and reported at its offset.
TEST_F(Pools, AWriteAfterReleaseIsFoundAnywhereInTheNode) {
  for (uint32_t size : {16u, 300u, 1500u}) {
    KMessage* probe = pools.AllocMsg(size);
    const size_t nodeBytes = sizeof(KMessage) + (size <= 64 ? 64 : size <= 512 ? 512 : 2048) + 4;
    pools.ReleaseMsg(probe);
    for (size_t at : {size_t{0}, size_t{255}, size_t{256}, size_t{511}, size_t{512}, nodeBytes - 1}) {
      if (at >= nodeBytes) continue;
      SCOPED_TRACE(testing::Message() << size << " at " << at);
      TraceCapture trace;
      KMessage* m = pools.AllocMsg(size);
      auto* node = reinterpret_cast<uint8_t*>(m);
      pools.ReleaseMsg(m);
      node[at] = static_cast<uint8_t>(kFreeFill ^ 0x10);
      KMessage* again = pools.AllocMsg(size);
      ASSERT_EQ(reinterpret_cast<uint8_t*>(again), node);
      EXPECT_TRUE(trace.Contains("[" + std::to_string(at) + "] s/b 0xDB, found: CB")) << trace.lines.size();
      pools.ReleaseMsg(again);
      // Whole again: the next take reports nothing.
      TraceCapture quiet;
      KMessage* clean = pools.AllocMsg(size);
      EXPECT_TRUE(quiet.lines.empty());
      pools.ReleaseMsg(clean);
    }
  }
}

// A batch returned at once: every class (and a block of its own, and a gap) goes back where it
// came from, with the same checks and fill as one at a time; more than one lock's worth of a class
// too.
TEST_F(Pools, ABatchGoesBackToEachMessagesPool) {
  TraceCapture trace;
  std::vector<KMessage*> batch;
  for (int i = 0; i < 70; ++i) batch.push_back(pools.AllocMsg(i % 2 ? 8 : 300));
  batch.push_back(pools.AllocMsg(1000));
  batch.push_back(nullptr);
  batch.push_back(pools.AllocMsg(5000));
  for (int i = 0; i < 80; ++i) batch.push_back(pools.AllocMsg(20));
  auto* overrun = reinterpret_cast<uint8_t*>(batch[3]);
  overrun[sizeof(KMessage) + 64] = 0;
  pools.ReleaseMsgs(batch.data(), batch.size());
  for (KMessage* m : batch) EXPECT_EQ(m, nullptr);
  EXPECT_TRUE(trace.Contains("Release() END_SIGNATURE corrupted"));
  for (size_t i = 0; i < sizeof(KMessage) + 64 + 4; ++i) ASSERT_EQ(overrun[i], kFreeFill) << i;
  for (int poolClass : {1, 2, 3}) {
    uint32_t stats[4];
    pools.GetPoolStats(poolClass, stats);
    EXPECT_EQ(stats[2], 0u) << poolClass;         // none in use
    EXPECT_EQ(stats[1], stats[0]) << poolClass;   // all free
    EXPECT_EQ(stats[3], stats[0]) << poolClass;   // and on the free list
  }
}

TEST_F(Pools, UnknownAllocTypeLeaksAndCounts) {
  TraceCapture trace;
  KMessage* m = pools.AllocMsg(8);
  const uint8_t saved = m->allocType;
  m->allocType = 3;
  KMessage* p = m;
  const uint32_t errors = commlib::MessageErrorCount();
  pools.ReleaseMsg(p);
  EXPECT_EQ(commlib::MessageErrorCount(), errors + 1);
  EXPECT_TRUE(trace.Contains("Will Leak It!"));
  m->allocType = saved;  // hand it back properly for the test's sake
  pools.ReleaseMsg(m);
}

TEST(KMessage, HeaderIsLittleEndianAtFixedOffsets) {
  MessagePools pools;
  ASSERT_TRUE(pools.Init(MessagePools::Sizes{}, 0x01020304));
  KMessage* m = pools.AllocMsg(6);
  m->SetMsgId(0x1234);
  m->SetFlags(0x81);
  m->StampTag();
  const uint8_t expect[] = {6, 0, 'T', 'O', 'Q', 'L', 4, 3, 2, 1, 0x81, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(m->Frame(), expect, sizeof expect), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m) + 20, m->Payload());
  pools.ReleaseMsg(m);
}
