// The streaming reader over chunk files and blocks made here: routing, cutting, terminators,
// giving back, cancelling and stopping, closing, and a 50 MB file through two channels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/nfile.h"
#include "platform/streamreader.h"
#include "platform/thread.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using files_test::FilesTest;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One chunk: id, length, then `payload` bytes counting up from `seed`.
void AddChunk(Bytes& out, uint32_t id, size_t payload, uint8_t seed = 0) {
  Put32(out, id);
  Put32(out, static_cast<uint32_t>(payload + 8));
  for (size_t i = 0; i < payload; ++i) out.push_back(static_cast<uint8_t>(seed + i));
}

constexpr uint32_t Tag(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
         (static_cast<uint32_t>(s[3]) << 24);
}

template <typename F>
bool WaitUntil(F done, int seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    SYS_sleep(1);
  }
  return true;
}

// A reader in a block of its own.
struct Reader {
  Reader(int requests, int filters, int channels, size_t ring) {
    block.resize(STRM_memsize(requests, filters, channels) + ring);
    ch = STRM_create(requests, filters, channels, block.data(), block.size());
  }
  ~Reader() {
    if (ch) STRM_close(ch);
  }
  std::vector<uint8_t> block;
  StrmChannel* ch = nullptr;
};

struct Got {
  uint32_t id;
  Bytes payload;
  uintptr_t address;
};

// Takes chunks of one channel until the reader is done with it, giving each back at once.
std::vector<Got> Drain(StrmChannel* c) {
  std::vector<Got> out;
  WaitUntil([&] {
    while (void* p = STRM_getblock(c)) {
      const auto* b = static_cast<const uint8_t*>(p);
      const uint32_t length = Get32(b + 4);
      out.push_back(Got{Get32(b), Bytes(b + 8, b + length), reinterpret_cast<uintptr_t>(p)});
      STRM_releaseblock(c, p);
    }
    return STRM_isdone(c) == 1;
  });
  return out;
}

std::vector<uint32_t> Ids(const std::vector<Got>& got) {
  std::vector<uint32_t> ids;
  for (const Got& g : got) ids.push_back(g.id);
  return ids;
}

using StreamReader = FilesTest;

TEST_F(StreamReader, CreateChecksItsCountsAndTheRoomLeftForTheRing) {
  struct Case {
    int requests, filters, channels;
    bool ok;
  };
  const Case cases[] = {{2, 1, 1, true},  {256, 16, 16, true}, {1, 1, 1, false},  {257, 1, 1, false},
                        {2, 0, 1, false}, {2, 17, 1, false},   {2, 2, 3, false}, {2, 2, 0, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> block(STRM_memsize(c.requests, c.filters, c.channels) + kStrmMinRing);
    StrmChannel* ch = STRM_create(c.requests, c.filters, c.channels, block.data(), block.size());
    EXPECT_EQ(ch != nullptr, c.ok) << c.requests << " " << c.filters << " " << c.channels;
    if (!ch) continue;
    EXPECT_GE(STRM_ringsize(ch), kStrmMinRing);
    EXPECT_EQ(STRM_channelnumber(ch), 1);
    EXPECT_EQ(STRM_channelnumber(STRM_getchannel(ch, c.channels)), c.channels);
    EXPECT_EQ(STRM_getchannel(ch, c.channels + 1), nullptr);
    STRM_close(ch);
  }
  // Every offset of the block, so that alignment cannot make up for a block one byte short.
  for (size_t offset = 0; offset < 64; offset += 7) {
    std::vector<uint8_t> block(offset + STRM_memsize(4, 2, 2) + kStrmMinRing);
    EXPECT_EQ(STRM_create(4, 2, 2, block.data() + offset, block.size() - offset - 1), nullptr);
    StrmChannel* ch = STRM_create(4, 2, 2, block.data() + offset, block.size() - offset);
    ASSERT_NE(ch, nullptr);
    EXPECT_GE(STRM_ringsize(ch), kStrmMinRing);
    STRM_close(ch);
  }
  // A closed reader is no reader.
  std::vector<uint8_t> block(STRM_memsize(2, 1, 1) + kStrmMinRing);
  StrmChannel* ch = STRM_create(2, 1, 1, block.data(), block.size());
  STRM_close(ch);
  EXPECT_EQ(STRM_openmemory(ch, block.data(), 16, 0), 0u);
  EXPECT_EQ(STRM_getblock(ch), nullptr);
}

TEST_F(StreamReader, FiltersRouteChunksToTheirChannels) {
  constexpr uint32_t kV = 0x4353;  // "SC"
  Reader r(4, 3, 2, 0x8000);
  ASSERT_NE(r.ch, nullptr);
  STRM_setfilter(r.ch, 1, 0xFFFF, kV, 2);
  STRM_setfilter(r.ch, 2, 0xFFFFFFFF, Tag("junk"), -1);
  STRM_setfilter(r.ch, 3, 0xFF, 1, 2);  // the last filter must stay the catch-all: ignored
  STRM_setfilter(r.ch, 1, 0, 0, 3);     // no channel 3: ignored
  const uint32_t ids[] = {Tag("SCHl"), Tag("MADk"), Tag("SCDl"), Tag("junk"), 0x00004353, 0x43534353, Tag("MADm")};
  Bytes data;
  // Enough chunks to wrap the ring several times.
  for (int round = 0; round < 20; ++round)
    for (uint32_t id : ids) AddChunk(data, id, 1000 + round * 37, static_cast<uint8_t>(round));
  ASSERT_NE(STRM_openmemory(r.ch, data.data(), data.size(), 0), 0u);
  // Set while reading: ignored.
  STRM_setfilter(r.ch, 1, 0, 0, 1);
  std::vector<uint32_t> one, two;
  WaitUntil([&] {
    for (int c = 1; c <= 2; ++c) {
      StrmChannel* ch = STRM_getchannel(r.ch, c);
      while (void* p = STRM_getblock(ch)) {
        (c == 1 ? one : two).push_back(Get32(p));
        STRM_releaseblock(ch, p);
      }
    }
    return STRM_isdone(r.ch) && STRM_isdone(STRM_getchannel(r.ch, 2));
  });
  std::vector<uint32_t> wantOne, wantTwo;
  for (int round = 0; round < 20; ++round)
    for (uint32_t id : ids) {
      if (id == Tag("junk")) continue;
      ((id & 0xFFFF) == kV ? wantTwo : wantOne).push_back(id);
    }
  EXPECT_EQ(one, wantOne);
  EXPECT_EQ(two, wantTwo);
  EXPECT_EQ(STRM_buffered(r.ch), 0u);
}

TEST_F(StreamReader, ALengthNoChunkCanHaveEndsTheSourceAndTheNextOneStarts) {
  for (uint32_t bad : {1u << 24, 0xFFFFFFFFu, 7u, 0u}) {
    Reader r(4, 1, 1, 0x8000);
    Bytes first;
    AddChunk(first, 1, 100);
    AddChunk(first, 2, 100);
    Put32(first, 3);
    Put32(first, bad);
    AddChunk(first, 4, 100);
    Bytes second;
    AddChunk(second, 5, 10);
    const uint32_t a = STRM_openmemory(r.ch, first.data(), first.size(), 0);
    const uint32_t b = STRM_openmemory(r.ch, second.data(), second.size(), 0);
    EXPECT_EQ(Ids(Drain(r.ch)), (std::vector<uint32_t>{1, 2, 5})) << bad;
    EXPECT_EQ(STRM_requeststate(r.ch, a), kStrmRequestEnded);
    EXPECT_EQ(STRM_requestfailed(r.ch, a), 1);
    EXPECT_EQ(STRM_requeststate(r.ch, b), kStrmRequestEnded);
    EXPECT_EQ(STRM_requestfailed(r.ch, b), 0);
  }
}

TEST_F(StreamReader, ATerminatorEndsItsSourceAndTheNextStartsAligned) {
  constexpr uint32_t kEnd = Tag("SCEl");
  Bytes a;
  AddChunk(a, 1, 13);
  AddChunk(a, kEnd, 5);
  AddChunk(a, 99, 40);  // after the terminator: never read
  Bytes b;
  AddChunk(b, 2, 21);
  AddChunk(b, 3, 3);
  const std::string fa = dir_.Write("a.str", a), fb = dir_.Write("b.str", b);
  Reader r(4, 1, 1, 0x8000);
  const uint32_t ha = STRM_openfile(r.ch, fa.c_str(), 0, kEnd);
  const uint32_t hb = STRM_openfile(r.ch, fb.c_str(), 0, kEnd);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(ha & 0xFF, 0u);
  EXPECT_EQ(hb & 0xFF, 1u);
  ASSERT_TRUE(WaitUntil([&] { return STRM_state(r.ch) == kStrmIdle; }));
  // Which request each chunk came from, while they wait in the channel.
  std::vector<uint32_t> owners;
  std::vector<Got> got;
  while (void* p = STRM_getblock(r.ch)) {
    owners.push_back(STRM_chunkrequest(r.ch));
    got.push_back(Got{Get32(p), {}, reinterpret_cast<uintptr_t>(p)});
    got.back().payload.assign(static_cast<uint8_t*>(p) + 8, static_cast<uint8_t*>(p) + Get32(static_cast<uint8_t*>(p) + 4));
  }
  ASSERT_EQ(Ids(got), (std::vector<uint32_t>{1, kEnd, 2, 3}));
  EXPECT_EQ(owners, (std::vector<uint32_t>{ha, hb, hb, 0}));
  // The terminator grew to the next 64-byte boundary, where the next source begins.
  EXPECT_EQ((got[1].address + 8 + got[1].payload.size()) % 64, 0u);
  EXPECT_EQ(got[2].address % 64, 0u);
  EXPECT_EQ(got[2].address, got[1].address + 8 + got[1].payload.size());
  EXPECT_EQ(STRM_requeststate(r.ch, ha), kStrmRequestEnded);
  EXPECT_EQ(STRM_requeststate(r.ch, hb), kStrmRequestEnded);
}

TEST_F(StreamReader, GivingAChunkBackTwiceCountsOnce) {
  Reader r(2, 1, 1, 0x8000);
  Bytes data;
  AddChunk(data, 1, 100);
  AddChunk(data, 2, 200);
  STRM_openmemory(r.ch, data.data(), data.size(), 0);
  ASSERT_TRUE(WaitUntil([&] { return STRM_state(r.ch) == kStrmIdle; }));
  EXPECT_EQ(STRM_buffered(r.ch), 316u);
  EXPECT_EQ(STRM_available(r.ch), 316u);
  void* first = STRM_getblock(r.ch);
  void* second = STRM_getblock(r.ch);
  EXPECT_EQ(STRM_available(r.ch), 0u);
  EXPECT_EQ(STRM_buffered(r.ch), 316u);
  STRM_releaseblock(r.ch, second);
  STRM_releaseblock(r.ch, second);
  EXPECT_EQ(STRM_buffered(r.ch), 108u);
  STRM_releaseblock(r.ch, nullptr);
  STRM_releaseblock(r.ch, data.data());  // not in the ring
  EXPECT_EQ(STRM_buffered(r.ch), 108u);
  STRM_releaseblock(r.ch, first);
  EXPECT_EQ(STRM_buffered(r.ch), 0u);
  EXPECT_EQ(STRM_isdone(r.ch), 1);
}

TEST_F(StreamReader, AFileThatCannotBeOpenedEndsItsRequestFailed) {
  Bytes b;
  AddChunk(b, 7, 30);
  const std::string good = dir_.Write("good.str", b);
  Reader r(4, 1, 1, 0x8000);
  const uint32_t bad = STRM_openfile(r.ch, dir_.Path("missing.str").c_str(), 0, 0);
  const uint32_t ok = STRM_openfile(r.ch, good.c_str(), 0, 0);
  EXPECT_EQ(Ids(Drain(r.ch)), std::vector<uint32_t>{7});
  // The failed request had no data in use, so its record went back once the next one started.
  EXPECT_EQ(STRM_requeststate(r.ch, bad), kStrmNoRequest);
  EXPECT_EQ(STRM_requestfailed(r.ch, ok), 0);
  EXPECT_EQ(STRM_requeststate(r.ch, ok), kStrmRequestEnded);
  // Alone, the failed file leaves the reader idle with nothing to give.
  Reader lone(2, 1, 1, 0x8000);
  const uint32_t h = STRM_openfile(lone.ch, dir_.Path("missing.str").c_str(), 0, 0);
  EXPECT_TRUE(Drain(lone.ch).empty());
  EXPECT_EQ(STRM_requeststate(lone.ch, h), kStrmRequestEnded);
  EXPECT_EQ(STRM_requestfailed(lone.ch, h), 1);
  EXPECT_EQ(STRM_openfile(lone.ch, "", 0, 0), 0u);
  EXPECT_EQ(STRM_openfile(lone.ch, std::string(300, 'x').c_str(), 0, 0), 0u);
}

TEST_F(StreamReader, AChunkLargerThanTheRingEndsItsSource) {
  Reader r(4, 1, 1, 0x8000);
  Bytes data;
  AddChunk(data, 1, 50);
  AddChunk(data, 2, 0x10000);
  AddChunk(data, 3, 50);
  const uint32_t h = STRM_openmemory(r.ch, data.data(), data.size(), 0);
  std::vector<uint32_t> ids;
  ASSERT_TRUE(WaitUntil([&] {
    while (void* p = STRM_getblock(r.ch)) {
      ids.push_back(Get32(p));
      STRM_releaseblock(r.ch, p);
    }
    return STRM_isdone(r.ch) == 1;
  }));
  EXPECT_EQ(ids, std::vector<uint32_t>{1});
  EXPECT_EQ(STRM_requeststate(r.ch, h), kStrmRequestEnded);
  EXPECT_EQ(STRM_requestfailed(r.ch, h), 1);
}

// ---- a large file through two channels

struct Expected {
  uint32_t sequence;
  uint32_t crc;
};

struct BigStream {
  Bytes file;
  std::vector<Expected> perChannel[2];
};

// Chunks of random sizes; ids with "SC" in their low half go to channel 2. Each payload starts
// with its sequence number within its channel.
BigStream MakeBigStream(size_t bytes, uint32_t seed) {
  BigStream s;
  std::mt19937 rng(seed);
  s.file.reserve(bytes + 70000);
  uint32_t counts[2] = {0, 0};
  while (s.file.size() < bytes) {
    const int channel = static_cast<int>(rng() % 3 == 0);
    const size_t payload = 4 + rng() % 20000;
    const uint32_t id = channel ? (0x4353u | (rng() & 0xFFFF0000u)) : 0x4B44414Du;
    Put32(s.file, id);
    Put32(s.file, static_cast<uint32_t>(payload + 8));
    const size_t at = s.file.size();
    Put32(s.file, counts[channel]);
    for (size_t i = 4; i < payload; ++i) s.file.push_back(static_cast<uint8_t>(rng()));
    s.perChannel[channel].push_back(
        Expected{counts[channel]++, static_cast<uint32_t>(crc32(0, s.file.data() + at, static_cast<uInt>(payload)))});
  }
  return s;
}

// Takes the chunks of one channel, holding up to eight at a time and giving them back in a
// shuffled order; checks each against the list. Returns the chunks seen.
size_t Consume(StrmChannel* c, const std::vector<Expected>& want, uint32_t seed, std::atomic<bool>* failed) {
  std::mt19937 rng(seed);
  std::vector<void*> held;
  size_t seen = 0;
  const bool finished = WaitUntil(
      [&] {
        while (void* p = STRM_getblock(c)) {
          const auto* b = static_cast<const uint8_t*>(p);
          const uint32_t payload = Get32(b + 4) - 8;
          if (seen >= want.size() || Get32(b + 8) != want[seen].sequence ||
              crc32(0, b + 8, payload) != want[seen].crc) {
            *failed = true;
            return true;
          }
          ++seen;
          held.push_back(p);
          if (held.size() >= 1 + rng() % 8) {
            std::shuffle(held.begin(), held.end(), rng);
            for (void* h : held) STRM_releaseblock(c, h);
            held.clear();
          }
        }
        for (void* h : held) STRM_releaseblock(c, h);
        held.clear();
        return STRM_isdone(c) == 1;
      },
      240);
  if (!finished) *failed = true;
  return seen;
}

TEST_F(StreamReader, FiftyMegabytesArriveWholeAndInOrderThroughTwoChannels) {
  const BigStream s = MakeBigStream(50u << 20, 12345);
  const std::string path = dir_.Write("big.str", s.file);
  Reader r(4, 2, 2, 256 << 10);
  STRM_setfilter(r.ch, 1, 0xFFFF, 0x4353, 2);
  STRM_setlowwater(r.ch, 64 << 10);
  const uint32_t h = STRM_openfile(r.ch, path.c_str(), 0, 0);
  ASSERT_NE(h, 0u);
  std::atomic<bool> failed{false};
  size_t seen[2] = {0, 0};
  std::thread second([&] { seen[1] = Consume(STRM_getchannel(r.ch, 2), s.perChannel[1], 2, &failed); });
  seen[0] = Consume(r.ch, s.perChannel[0], 1, &failed);
  second.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(seen[0], s.perChannel[0].size());
  EXPECT_EQ(seen[1], s.perChannel[1].size());
  EXPECT_EQ(STRM_buffered(r.ch), 0u);
  EXPECT_EQ(STRM_requestfailed(r.ch, h), 0);
}

TEST_F(StreamReader, AConsumerHoldingItsLastChunkUntilTheNextStillGetsThemAll) {
  // Some consumers keep a chunk until the next one has come; the reader must not wait for space
  // while it has nothing left to hand them.
  Bytes data;
  for (uint32_t i = 1; i <= 400; ++i) AddChunk(data, i, 1000 + (i * 7919) % 3000, static_cast<uint8_t>(i));
  const std::string path = dir_.Write("hold.str", data);
  Reader r(2, 1, 1, 256 << 10);
  STRM_openfile(r.ch, path.c_str(), 0, Tag("none"));
  ASSERT_TRUE(WaitUntil([&] { return STRM_state(r.ch) == kStrmWaitingForSpace; }));
  void* held = nullptr;
  std::vector<uint32_t> ids;
  // It gives back the chunk it holds once it sees another waiting, then takes that one.
  ASSERT_TRUE(WaitUntil(
      [&] {
        while (STRM_available(r.ch)) {
          if (held) STRM_releaseblock(r.ch, held);
          held = STRM_getblock(r.ch);
          ids.push_back(Get32(held));
        }
        return STRM_state(r.ch) == kStrmIdle;
      },
      20));
  STRM_releaseblock(r.ch, held);
  ASSERT_EQ(ids.size(), 400u);
  for (uint32_t i = 0; i < 400; ++i) EXPECT_EQ(ids[i], i + 1);
}

// ---- cancelling and stopping mid-file

// Holds device 0 in an atomic function until released, so that the reader's operations wait.
struct DeviceHold {
  std::atomic<bool> entered{false}, release{false};
  std::thread thread;
  DeviceHold() {
    thread = std::thread([this] {
      FILESYS_atomic(
          [](int, void* a) -> intptr_t {
            auto* h = static_cast<DeviceHold*>(a);
            h->entered = true;
            while (!h->release) SYS_sleep(1);
            return 1;
          },
          0, 10, this);
    });
    WaitUntil([this] { return entered.load(); });
  }
  void Release() {
    release = true;
    if (thread.joinable()) thread.join();
  }
  ~DeviceHold() { Release(); }
};


uint32_t HeldBytes(const std::vector<void*>& held) {
  uint32_t n = 0;
  for (void* p : held) n += Get32(static_cast<uint8_t*>(p) + 4);
  return n;
}

TEST_F(StreamReader, CancelAndStopMidFileLeaveTheCountsConsistent) {
  const BigStream s = MakeBigStream(4u << 20, 77);
  const std::string path = dir_.Write("mid.str", s.file);
  Bytes tail;
  for (uint32_t i = 0; i < 40; ++i) AddChunk(tail, 100 + i, 3000, static_cast<uint8_t>(i));
  const std::string tailPath = dir_.Write("tail.str", tail);
  std::vector<uint32_t> tailIds;
  for (uint32_t i = 0; i < 40; ++i) tailIds.push_back(100 + i);

  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "cancel");
    Reader r(4, 2, 2, 64 << 10);
    STRM_setfilter(r.ch, 1, 0xFFFF, 0x4353, 2);
    StrmChannel* two = STRM_getchannel(r.ch, 2);
    const uint32_t h = STRM_openfile(r.ch, path.c_str(), 0, 0);
    // Hold some chunks of channel 1 until the ring is full.
    std::vector<void*> held;
    ASSERT_TRUE(WaitUntil([&] {
      while (void* p = STRM_getblock(r.ch)) held.push_back(p);
      while (void* p = STRM_getblock(two)) STRM_releaseblock(two, p);
      return STRM_state(r.ch) == kStrmWaitingForSpace && held.size() > 2;
    }));
    const uint32_t next = stop ? 0 : STRM_openfile(r.ch, tailPath.c_str(), 0, 0);
    EXPECT_EQ(STRM_buffered(r.ch), HeldBytes(held) + STRM_available(r.ch) + STRM_available(two));
    // The next source's operations wait until the counts have been read.
    auto hold = std::make_unique<DeviceHold>();
    if (stop) STRM_stop(r.ch);
    else STRM_cancel(r.ch, h);
    EXPECT_EQ(STRM_requeststate(r.ch, h), kStrmRequestCancelled);
    EXPECT_EQ(STRM_available(r.ch), 0u);
    EXPECT_EQ(STRM_available(two), 0u);
    // A cancel leaves the held chunks counted until given back; a stop takes them all back.
    EXPECT_EQ(STRM_buffered(r.ch), stop ? 0u : HeldBytes(held));
    for (void* p : held) STRM_releaseblock(r.ch, p);
    EXPECT_EQ(STRM_buffered(r.ch), 0u);
    if (stop) {
      EXPECT_EQ(STRM_state(r.ch), kStrmIdle);
      STRM_openfile(r.ch, tailPath.c_str(), 0, 0);
    }
    hold.reset();
    // The reader goes on with the next source and delivers it whole.
    const std::vector<Got> got = Drain(r.ch);
    EXPECT_EQ(Ids(got), tailIds);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].payload[0], static_cast<uint8_t>(i));
    EXPECT_TRUE(Drain(two).empty());
    EXPECT_EQ(STRM_buffered(r.ch), 0u);
    if (next) {
      EXPECT_EQ(STRM_requeststate(r.ch, next), kStrmRequestEnded);
    }
  }
}

TEST_F(StreamReader, AQueuedRequestCancelledNeverStarts) {
  Bytes a, b;
  AddChunk(a, 1, 10);
  AddChunk(b, 2, 10);
  Reader r(4, 1, 1, 0x8000);
  // Hold the reader in its first source until the second has been cancelled.
  STRM_setlowwater(r.ch, 0);
  Bytes big;
  for (int i = 0; i < 8; ++i) AddChunk(big, 10 + i, 8000);
  STRM_openmemory(r.ch, big.data(), big.size(), 0);
  ASSERT_EQ(STRM_state(r.ch), kStrmWaitingForSpace);
  const uint32_t hb = STRM_openmemory(r.ch, a.data(), a.size(), 0);
  const uint32_t hc = STRM_openmemory(r.ch, b.data(), b.size(), 0);
  EXPECT_EQ(STRM_requeststate(r.ch, hb), kStrmRequestQueued);
  STRM_cancel(r.ch, hb);
  EXPECT_EQ(STRM_requeststate(r.ch, hb), kStrmNoRequest);
  EXPECT_EQ(Ids(Drain(r.ch)), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17, 2}));
  EXPECT_EQ(STRM_requeststate(r.ch, hc), kStrmRequestEnded);
}

// ---- closing

TEST_F(StreamReader, CloseReturnsOnlyAfterTheReadInFlight) {
  Bytes data;
  for (int i = 0; i < 50; ++i) AddChunk(data, i, 1000);
  const std::string path = dir_.Write("close.str", data);
  std::vector<uint8_t> block(STRM_memsize(2, 1, 1) + 0x8000, 0);
  StrmChannel* ch = STRM_create(2, 1, 1, block.data(), block.size());
  DeviceHold hold;
  ASSERT_NE(STRM_openfile(ch, path.c_str(), 0, 0), 0u);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    STRM_close(ch);
    closed = true;
  });
  // The open is still waiting behind the hold, so close cannot have returned.
  SYS_sleep(50);
  EXPECT_FALSE(closed);
  hold.Release();
  closer.join();
  // Nothing of the reader's may touch the block once close has returned.
  std::memset(block.data(), 0xCC, block.size());
  const uint32_t sync = FILE_queuesync(0, kFileIdlePriority, nullptr);
  EXPECT_EQ(FILE_waitop(sync), kOpDone);
  FILESYS_completeop(sync);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xCC; }));
}

}  // namespace
