// The outgoing queue on its own: the taker moves a whole burst out of the list at once, and what it
// moved but has not taken must still be found by a search for its channel (a dropped backlog, the
// purge after a failed send), in queue order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "netplay/lobbyqueue.h"

namespace {

TQNQueueItem Item(int32_t server, int32_t comm) {
  TQNQueueItem item;
  item.serverId = server;
  item.commId = comm;
  return item;
}

TEST(SendQueue, ItemsMovedOutInABurstAreStillFoundByChannelAndKeepTheirOrder) {
  cSendQueue q;
  TQNQueueItem a1 = Item(2, 5), b = Item(2, 6), a2 = Item(2, 5), a3 = Item(2, 5);
  for (TQNQueueItem* item : {&a1, &b, &a2, &a3}) ASSERT_TRUE(q.Push(item));
  const int32_t five[2] = {2, 5}, six[2] = {2, 6}, none[2] = {3, 5};

  ASSERT_EQ(q.Pop(), &a1);  // the rest of the burst now waits with the taker
  TQNQueueItem c = Item(2, 5), d = Item(2, 6);
  ASSERT_TRUE(q.Push(&c));
  ASSERT_TRUE(q.Push(&d));
  EXPECT_EQ(q.Count(), 5);  // both what the taker moved and what came after
  EXPECT_EQ(q.Pop(none), nullptr);
  // Oldest first across both parts: the moved-out items, then what was queued after them.
  EXPECT_EQ(q.Pop(five), &a2);
  EXPECT_EQ(q.Pop(five), &a3);
  EXPECT_EQ(q.Pop(five), &c);
  EXPECT_EQ(q.Pop(five), nullptr);
  EXPECT_EQ(q.Pop(), &b);
  EXPECT_EQ(q.Pop(six), &d);
  EXPECT_EQ(q.Pop(), nullptr);

  // Taking by head after a search: the order of what is left is untouched.
  TQNQueueItem e = Item(1, 1), f = Item(2, 5), g = Item(1, 1);
  for (TQNQueueItem* item : {&e, &f, &g}) ASSERT_TRUE(q.Push(item));
  EXPECT_EQ(q.Pop(five), &f);
  EXPECT_EQ(q.Pop(), &e);
  EXPECT_EQ(q.Pop(), &g);
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 0);
}

// Producer threads come and go (Listeners of servers that connect and leave): the nodes a thread
// held when it ended serve the next ones, and no item is lost, doubled or reordered per producer.
TEST(SendQueue, ProducersThatEndLeaveTheQueueWhole) {
  constexpr int kRounds = 20, kProducers = 3, kPerProducer = 300;
  cSendQueue q;
  std::vector<TQNQueueItem> items(kProducers * kPerProducer);
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < int(items.size()); ++i) items[size_t(i)] = Item(i / kPerProducer, i);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(q.Push(&items[size_t(p * kPerProducer + i)]));
      });
    // Taking while they queue: part of each round's nodes is in use when its producers end.
    std::vector<int> order;
    while (order.size() < items.size() / 2)
      if (TQNQueueItem* item = q.Pop()) order.push_back(int(item - items.data()));
    for (auto& t : producers) t.join();
    while (TQNQueueItem* item = q.Pop()) order.push_back(int(item - items.data()));
    ASSERT_EQ(order.size(), items.size()) << "round " << round;
    std::vector<int> seen(items.size()), last(kProducers, -1);
    int outOfOrder = 0;
    for (int index : order) {
      ++seen[size_t(index)];
      outOfOrder += index <= last[size_t(index / kPerProducer)];
      last[size_t(index / kPerProducer)] = index;
    }
    EXPECT_EQ(outOfOrder, 0) << "round " << round;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), int(items.size())) << "round " << round;
  }
}

// Two producers, a taker by head and a thread dropping one channel's items, as the API thread
// drops a backlog while the Sender sends: every item is taken exactly once, and each producer's
// items reach the taker in the order they were queued.
TEST(SendQueue, ProducersTakerAndSearcherShareEveryItemOnce) {
  constexpr int kPerProducer = 4000;
  cSendQueue q;
  std::vector<TQNQueueItem> items(2 * kPerProducer);
  for (int i = 0; i < 2 * kPerProducer; ++i) {
    const int producer = i / kPerProducer;
    items[size_t(i)] = Item(producer, i % 3 == 0 ? 99 : i);  // every third one on the dropped channel
  }
  std::vector<std::atomic<int>> seen(items.size());
  std::atomic<int> taken{0};
  auto produce = [&](int producer) {
    for (int i = 0; i < kPerProducer; ++i) q.Push(&items[size_t(producer * kPerProducer + i)]);
  };
  auto mark = [&](TQNQueueItem* item) {
    seen[size_t(item - items.data())].fetch_add(1);
    taken.fetch_add(1);
  };
  std::thread searcher([&] {
    const int32_t keys[2][2] = {{0, 99}, {1, 99}};
    while (taken < int(items.size()))
      for (const auto& key : keys)
        if (TQNQueueItem* item = q.Pop(key)) mark(item);
  });
  std::thread a(produce, 0), b(produce, 1);
  int last[2] = {-1, -1}, outOfOrder = 0;
  while (taken < int(items.size())) {
    TQNQueueItem* item = q.Pop();
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    const int index = int(item - items.data());
    const int producer = index / kPerProducer;
    if (index <= last[producer]) ++outOfOrder;
    last[producer] = index;
    mark(item);
  }
  a.join();
  b.join();
  searcher.join();
  EXPECT_EQ(outOfOrder, 0);
  int wrong = 0;
  for (auto& count : seen) wrong += count != 1;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(q.Pop(), nullptr);
}

}  // namespace
