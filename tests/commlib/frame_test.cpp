/*
 * Feeds hand-built byte streams to ReadFrame through an in-memory source and checks the result,
 * the message and the bytes consumed. The fixture's pools supply the messages, and a test that
 * gets one gives it back with ReleaseMsg. The last test sends mutated streams through the fuzz
 * harness, which releases its messages itself, and then looks for any still in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/frame.h"
#include "commlib/fuzz/frame_harness.h"

namespace {

// The wire length is written as given, not worked out from the payload, so a test can announce a
// wrong one. A correct value is 9 (tag 4, sequence number 4, flags 1) plus the payload size; the 2
// length bytes don't count.
std::vector<uint8_t> Frame(uint32_t wireLength, const char* tag, uint32_t seq, uint8_t flags,
                           std::vector<uint8_t> payload) {
  std::vector<uint8_t> f(11);
  commlib::StoreLE16(f.data(), static_cast<uint16_t>(wireLength));
  std::memcpy(f.data() + 2, tag, 4);
  commlib::StoreLE32(f.data() + 6, seq);
  f[10] = flags;
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

struct FrameReading : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(pools.Init(MessagePools::Sizes{}, 0)); }
  // Starts a new source at the first byte on every call, so nothing carries over between reads.
  FrameResult Read(const std::vector<uint8_t>& bytes, KMessage*& msg, size_t* used = nullptr) {
    commlib_fuzz::BufferSource source(bytes.data(), bytes.size());
    FrameResult r = ReadFrame(source, pools, msg);
    if (used) *used = source.Position();
    return r;
  }
  MessagePools pools;
};

}  // namespace

TEST_F(FrameReading, ReadsAFrameExactlyAndStopsAtItsEnd) {
  auto bytes = Frame(9 + 5, "TOQL", 77, 0x01, {0x34, 0x12, 'a', 'b', 'c'});
  bytes.push_back(0xEE);  // the next frame's first byte is left alone
  KMessage* m = nullptr;
  size_t used = 0;
  ASSERT_EQ(Read(bytes, m, &used), FrameResult::kMessage);
  // The frame takes 2 + 14 = 16 of the 17 bytes.
  EXPECT_EQ(used, bytes.size() - 1);
  EXPECT_EQ(m->Len(), 5);
  EXPECT_EQ(m->Seq(), 77u);
  EXPECT_EQ(m->Flags(), 0x01);
  EXPECT_EQ(m->MsgId(), 0x1234);
  EXPECT_EQ(std::memcmp(m->Payload() + 2, "abc", 3), 0);
  pools.ReleaseMsg(m);
}

TEST_F(FrameReading, LengthLimitAndTagDecideBetweenFrameAndText) {
  KMessage* m = nullptr;
  auto largest = Frame(kMaxFrameLength, "TOQL", 1, 0, std::vector<uint8_t>(kMaxFrameLength - 9, 7));
  ASSERT_EQ(Read(largest, m), FrameResult::kMessage);
  EXPECT_EQ(m->Len(), kMaxFrameLength - 9);
  EXPECT_EQ(m->allocType, ALLOCATED);
  pools.ReleaseMsg(m);

  // Beyond the limit, or with another tag: a raw text block up to the close, minus 6 bytes.
  for (auto bytes : {Frame(kMaxFrameLength + 1, "TOQL", 0, 0, {'h', 'i'}),
                     std::vector<uint8_t>{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}}) {
    ASSERT_EQ(Read(bytes, m), FrameResult::kRawText);
    EXPECT_EQ(m->MsgId(), KMSG_RAW_TEXT);
    EXPECT_EQ(m->Len(), kRawTextBlockSize);
    // The first 6 bytes, read as length and tag, are gone, and the text starts after the 2-byte
    // id. For the GET line that leaves "HTTP", followed by a zero byte.
    EXPECT_EQ(std::memcmp(m->Payload() + 2, bytes.data() + 6, bytes.size() - 6), 0);
    EXPECT_EQ(m->Payload()[2 + bytes.size() - 6], 0);
    pools.ReleaseMsg(m);
  }
}

TEST_F(FrameReading, ShortLengthsAreMalformedAndTruncationEndsQuietly) {
  KMessage* m = nullptr;
  // A payload must at least hold the 2-byte id, so the smallest valid length is 11; 10 leaves one
  // byte and 9 none.
  for (uint32_t length : {0u, 1u, 8u, 9u, 10u}) {
    auto bytes = Frame(length, "TOQL", 0, 0, {1, 2, 3, 4});
    EXPECT_EQ(Read(bytes, m), FrameResult::kMalformed) << length;
    EXPECT_EQ(m, nullptr);
  }
  // Announces 100 payload bytes but brings 50; the next read stops even before the tag is
  // complete.
  auto cut = Frame(9 + 100, "TOQL", 0, 0, std::vector<uint8_t>(50, 1));
  EXPECT_EQ(Read(cut, m), FrameResult::kEnd);
  EXPECT_EQ(Read({1, 0, 'T'}, m), FrameResult::kEnd);
  EXPECT_EQ(m, nullptr);
  uint32_t stats[4];
  pools.GetPoolStats(1, stats);
  EXPECT_EQ(stats[2], 0u);  // nothing left in use
}

TEST_F(FrameReading, TextThatNeverEndsIsDropped) {
  // Once the first 6 bytes are taken, the text left is as long as a whole block.
  std::vector<uint8_t> flood(6 + kRawTextBlockSize, 'x');
  KMessage* m = nullptr;
  EXPECT_EQ(Read(flood, m), FrameResult::kEnd);
  EXPECT_EQ(m, nullptr);
}

// Replays generated inputs through the fuzz harness: random mutations of valid streams.
TEST_F(FrameReading, FuzzCorpusRunsClean) {
  // A fixed seed makes each run replay the same inputs.
  std::mt19937 rng(1234);
  std::vector<uint8_t> seed;
  for (int i = 0; i < 4; ++i) {
    auto f = Frame(9 + 4 + i, "TOQL", static_cast<uint32_t>(i), 0, std::vector<uint8_t>(4 + i, 9));
    seed.insert(seed.end(), f.begin(), f.end());
  }
  int total = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> input = seed;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0: input[rng() % input.size()] = static_cast<uint8_t>(rng()); break;
        // May cut the input to nothing; the refill after the switch keeps the next edit from
        // taking a remainder by zero.
        case 1: input.resize(rng() % (input.size() + 1)); break;
        case 2: input.insert(input.begin() + static_cast<long>(rng() % (input.size() + 1)),
                             static_cast<uint8_t>(rng())); break;
        case 3:
          // Overwrites the first frame's length field, which needs two bytes.
          if (input.size() >= 2) commlib::StoreLE16(input.data(), static_cast<uint16_t>(rng()));
          break;
      }
      if (input.empty()) input.push_back(0);
    }
    total += commlib_fuzz::RunFrameInput(pools, input.data(), input.size());
  }
  // Guards against a run in which no input got as far as a message.
  EXPECT_GT(total, 0);
  uint32_t stats[4];
  for (int c = 1; c <= 3; ++c) {
    pools.GetPoolStats(c, stats);
    EXPECT_EQ(stats[2], 0u) << c;
  }
}
