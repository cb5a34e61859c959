#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "commlib/kassert.h"
#include "commlib/kevent.h"
#include "commlib/klist.h"
#include "commlib/kmap.h"

TEST(KList, HeadTailOrderFindAndRemove) {
  KList list(2, sizeof(uint32_t));
  uint32_t v;
  for (uint32_t x : {2u, 3u}) list.AddTail(&x);
  v = 1;
  list.AddHead(&v);
  v = 4;
  list.AddTail(&v);
  EXPECT_EQ(list.Count(), 4u);
  v = 3;
  KList::Node* three = list.Find(&v);
  ASSERT_NE(three, nullptr);
  list.Remove(three);
  v = 9;
  EXPECT_EQ(list.Find(&v), nullptr);
  std::vector<uint32_t> order;
  while (list.RemoveHead(&v)) order.push_back(v);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_FALSE(list.RemoveHead(&v));
  // An emptied list is fully usable again (its node blocks were freed).
  v = 7;
  list.AddTail(&v);
  EXPECT_EQ(list.Count(), 1u);
}

TEST(KList, RecordElementsAreCopiedWhole) {
  struct Event {
    uint32_t id;
    void* arg;
    uint32_t words[3];
  };
  KList queue(10, sizeof(Event));
  for (uint32_t i = 0; i < 25; ++i) {
    Event e{i, &queue, {i, i + 1, i + 2}};
    queue.AddTail(&e);
  }
  for (uint32_t i = 0; i < 25; ++i) {
    Event e{};
    ASSERT_TRUE(queue.RemoveHead(&e));
    EXPECT_EQ(e.id, i);
    EXPECT_EQ(e.arg, &queue);
    EXPECT_EQ(e.words[2], i + 2);
  }
}

TEST(KList, ZeroBlockSizeAsserts) { EXPECT_THROW(KList(0, 4), QLAssertionException); }

TEST(KList, ConcurrentProducersAndConsumerLoseNothing) {
  KList list(10);
  constexpr int kPerThread = 5000;
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t)
    producers.emplace_back([&, t] {
      for (int i = 1; i <= kPerThread; ++i)
        list.AddTailPtr(reinterpret_cast<void*>(static_cast<uintptr_t>(t * kPerThread + i)));
    });
  uint64_t sum = 0;
  int got = 0;
  while (got < 3 * kPerThread) {
    if (void* p = list.RemoveHeadPtr()) {
      sum += reinterpret_cast<uintptr_t>(p);
      ++got;
    }
  }
  for (auto& t : producers) t.join();
  const uint64_t n = 3 * kPerThread;
  EXPECT_EQ(sum, n * (n + 1) / 2);
}

TEST(KMap, SetLookupRemoveAndWalk) {
  KMap<> map(3, 2);
  for (uint32_t k = 0; k < 100; k += 5) *map.Set(k) = k * 10;
  uintptr_t v = 0;
  ASSERT_TRUE(map.Lookup(35, v));
  EXPECT_EQ(v, 350u);
  EXPECT_FALSE(map.Lookup(36, v));
  *map.Set(35) = 1;  // the existing slot
  map.Lookup(35, v);
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(map.Remove(35));
  EXPECT_FALSE(map.Remove(35));
  map.Resize(17);
  size_t seen = 0;
  map.ForEach([&](uint32_t key, uintptr_t& value) {
    EXPECT_EQ(value, key * 10u);
    ++seen;
  });
  EXPECT_EQ(seen, 19u);
  for (uint32_t k = 0; k < 100; k += 5) map.Remove(k);
  EXPECT_EQ(map.Count(), 0u);
  *map.Set(0xC0000001u) = 5;
  EXPECT_TRUE(map.Lookup(0xC0000001u, v));
}

// A wait looks for the event a while before it sleeps; the rules stay: an automatic event lets one
// wait through per set, a manual one stays set, and an event set by another thread ends the wait
// whether it came while the waiter looked or while it slept.
TEST(KEvent, ResetRulesAndHandOffs) {
  KEvent automatic(false), manual(true);
  EXPECT_FALSE(automatic.Wait(std::chrono::milliseconds(1)));
  automatic.Set();
  EXPECT_TRUE(automatic.Wait(std::chrono::milliseconds(1)));
  EXPECT_FALSE(automatic.IsSet());
  EXPECT_FALSE(automatic.Wait(std::chrono::milliseconds(1)));
  manual.Set();
  EXPECT_TRUE(manual.Wait(std::chrono::milliseconds(1)));
  EXPECT_TRUE(manual.Wait(std::chrono::milliseconds(0)));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(std::chrono::milliseconds(0)));

  // Ping-pong: each side sets the other's event and waits on its own; some sets come at once,
  // some after a pause longer than the look, so both ways of waking are taken.
  KEvent ping(false), pong(false);
  constexpr int kRounds = 400;
  std::atomic<int> missed{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.Wait(std::chrono::seconds(30))) ++missed;
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    if (!pong.Wait(std::chrono::seconds(30))) ++missed;
  }
  other.join();
  EXPECT_EQ(missed, 0);
  EXPECT_FALSE(ping.IsSet());
  EXPECT_FALSE(pong.IsSet());

  // A waiter may destroy the event as soon as its wait returns (start-up hand-shakes do).
  for (int i = 0; i < 200; ++i) {
    auto* e = new KEvent(false);
    std::thread setter([e] { e->Set(); });
    e->Wait(std::chrono::seconds(30));
    delete e;
    setter.join();
  }
}
