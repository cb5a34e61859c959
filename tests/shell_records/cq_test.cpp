#include "host/cq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A list of ints matched by value and ordered by value.
class IntQ : public cQ {
 public:
  IntQ(int maxCount, int flagMode, int locked = 0) {
    cQConfig c{sizeof(int), maxCount, flagMode, locked};
    Configure(&c);
  }
  int MatchKey(const void* key, void* item) override { return *static_cast<const int*>(key) == *static_cast<int*>(item); }
  int CompareItems(const void* a, const void* b, void*) override {
    int x = *static_cast<const int*>(a) / 10, y = *static_cast<const int*>(b) / 10;  // tens only: ties keep order
    return x < y ? 1 : x > y ? -1 : 0;
  }
};

class Collect : public cQVisitor {
 public:
  explicit Collect(int stopAfter = 1000) : stopAfter_(stopAfter) {}
  int Visit(void* item, int index, int flag, void*) override {
    items.push_back(*static_cast<int*>(item));
    flags.push_back(flag);
    EXPECT_EQ(index, static_cast<int>(items.size()) - 1);
    return static_cast<int>(items.size()) < stopAfter_;
  }
  std::vector<int> items, flags;

 private:
  int stopAfter_;
};

std::vector<int> Walk(cQ& q, int mode) {
  Collect c;
  q.Iterate(mode, nullptr, &c);
  return c.items;
}

void AddAll(cQ& q, std::initializer_list<int> v) {
  for (int x : v) ASSERT_EQ(q.Add(&x, "test"), 1);
}

}  // namespace

TEST(CQ, FullListDropsOnlyItsOldestItemAndItsFlag) {
  IntQ one(1, 0);
  AddAll(one, {1, 2, 3});
  EXPECT_EQ(Walk(one, kQWalkForward), std::vector<int>({3}));

  IntQ q(50, 0);
  for (int i = 0; i < 50; ++i) q.Add(&i, "test");
  int zero = 0, five = 5;
  q.FindAndFlag(&zero, kQFlagSet);
  q.FindAndFlag(&five, kQFlagSet);
  ASSERT_EQ(q.FlaggedCount(), 2);
  int fifty = 50;
  q.Add(&fifty, "test");
  EXPECT_EQ(q.Count(), 50);
  EXPECT_EQ(q.FlaggedCount(), 1);
  std::vector<int> w = Walk(q, kQWalkForward);
  EXPECT_EQ(w.front(), 1);
  EXPECT_EQ(w.back(), 50);
}

TEST(CQ, FlagModes) {
  struct Case {
    int mode;
    std::vector<std::pair<int, int>> steps;  // (item, how)
    int flagged;
    int result;  // of FindAndFlag on the last step
  } cases[] = {
      {1, {{1, kQFlagSet}, {2, kQFlagSet}}, 1, 1},                  // single selection moves
      {1, {{1, kQFlagSet}, {2, kQFlagSet}, {2, kQFlagToggle}}, 0, 1},  // toggled off: nothing left
      {0, {{1, kQFlagSet}, {2, kQFlagSet}, {3, kQFlagToggle}}, 3, 1},  // any number
      {2, {{1, kQFlagSet}, {2, kQFlagSet}, {3, kQFlagSet}}, 1, 1},  // one more than n clears all others
      {2, {{1, kQFlagSet}, {1, kQFlagSet}}, 1, 1},                  // setting a flagged item does nothing
      {0, {{1, kQFlagSet}, {1, kQFlagClear}}, 0, 1},
      {-1, {{1, kQFlagSet}}, 0, 0},                                // flagging off
      {0, {{9, kQFlagSet}}, 0, 0},                                 // nothing matches
  };
  for (const Case& c : cases) {
    IntQ q(0, c.mode);
    AddAll(q, {1, 2, 3});
    int result = -1;
    for (auto [item, how] : c.steps) result = q.FindAndFlag(&item, how);
    EXPECT_EQ(q.FlaggedCount(), c.flagged) << "mode " << c.mode;
    EXPECT_EQ(result, c.result) << "mode " << c.mode;
  }

  IntQ single(0, 1);
  AddAll(single, {1, 2});
  int two = 2, out = 0;
  single.FindAndFlag(&two, kQFlagSet);
  EXPECT_EQ(single.GetFirstFlagged(&out), 1);
  EXPECT_EQ(out, 2);
  IntQ many(0, 0);
  AddAll(many, {1, 2});
  many.FindAndFlag(&two, kQFlagSet);
  EXPECT_EQ(many.GetFirstFlagged(&out), 0);  // only the single-selection mode answers
}

TEST(CQ, ChangedMarkFollowsChangesOnly) {
  IntQ q(0, 0);
  EXPECT_EQ(q.TakeChanged(), 1);  // a new list counts as changed
  EXPECT_EQ(q.TakeChanged(), 0);
  AddAll(q, {1, 2});
  EXPECT_EQ(q.TakeChanged(), 1);
  int one = 1, buf = 0;
  q.Find(&one, &buf);
  Walk(q, kQWalkForward);
  q.GetNth(nullptr, 0, kQWalkForward, &buf);
  q.Count();
  EXPECT_EQ(q.TakeChanged(), 0);
  q.FindAndFlag(&one, kQFlagSet);
  EXPECT_EQ(q.TakeChanged(), 1);
  q.Clear();
  EXPECT_EQ(q.TakeChanged(), 1);
  EXPECT_EQ(q.FlaggedCount(), 0);
  EXPECT_EQ(q.Count(), 0);
}

TEST(CQ, TakeRemoveAndFind) {
  IntQ q(0, 0);
  int buf = -1;
  EXPECT_EQ(q.Take(nullptr, &buf), 0);
  AddAll(q, {4, 5, 6});
  EXPECT_EQ(q.Take(nullptr, &buf), 1);
  EXPECT_EQ(buf, 4);
  int six = 6, nine = 9;
  EXPECT_EQ(q.Take(&six, &buf), 1);
  EXPECT_EQ(buf, 6);
  EXPECT_EQ(q.Remove(&nine), 0);
  EXPECT_EQ(q.Find(nullptr, &buf), 0);
  EXPECT_EQ(Walk(q, kQWalkForward), std::vector<int>({5}));
}

TEST(CQ, WalksInEveryModeAndStopOnZero) {
  IntQ q(0, 0);
  AddAll(q, {31, 10, 22, 12, 35});
  EXPECT_EQ(Walk(q, kQWalkForward), std::vector<int>({31, 10, 22, 12, 35}));
  EXPECT_EQ(Walk(q, kQWalkBackward), std::vector<int>({35, 12, 22, 10, 31}));
  // Equal tens keep their insertion order in both directions.
  EXPECT_EQ(Walk(q, kQWalkAscending), std::vector<int>({10, 12, 22, 31, 35}));
  EXPECT_EQ(Walk(q, kQWalkDescending), std::vector<int>({31, 35, 22, 10, 12}));
  EXPECT_TRUE(Walk(q, 4).empty());

  Collect two(2);
  q.Iterate(kQWalkForward, nullptr, &two);
  EXPECT_EQ(two.items, std::vector<int>({31, 10}));

  // The base list's own visit stops after the first item.
  struct Hooked : IntQ {
    Hooked() : IntQ(0, 0) {}
    int visits = 0;
    int ItemHook(void*, int, int, void*) override { return ++visits, 0; }
  } h;
  AddAll(h, {1, 2, 3});
  h.Iterate(kQWalkForward, nullptr);
  EXPECT_EQ(h.visits, 1);

  int out = 0;
  EXPECT_EQ(q.GetNth(nullptr, 1, kQWalkAscending, &out), 1);
  EXPECT_EQ(out, 12);
  EXPECT_EQ(q.GetNth(nullptr, 5, kQWalkForward, &out), 0);
  EXPECT_EQ(q.GetNth(nullptr, -1, kQWalkForward, &out), 0);
  // A filter rejecting position n fails even though later items would pass.
  struct Over20 : cQMatcher {
    int Match(const void*, void* item) override { return *static_cast<int*>(item) > 20; }
  } over20;
  EXPECT_EQ(q.GetNth(nullptr, 1, kQWalkForward, &out, nullptr, nullptr, &over20), 0);
  EXPECT_EQ(q.GetNth(nullptr, 2, kQWalkForward, &out, nullptr, nullptr, &over20), 1);
  EXPECT_EQ(out, 22);
}

TEST(CQ, UpdateReplacesOrOverwritesAndKeepsTheFlag) {
  // Items of varying size: a length byte then that many bytes.
  struct VarQ : cQ {
    VarQ() {
      cQConfig c{8, 0, 0, 0};
      Configure(&c);
    }
    uint32_t ItemSize(const void* item) override { return 1 + *static_cast<const uint8_t*>(item); }
    int MatchKey(const void* key, void* item) override {
      return static_cast<const uint8_t*>(key)[1] == static_cast<uint8_t*>(item)[1];
    }
  } q;
  uint8_t small[3] = {2, 'a', 'b'};
  q.Add(small, "test");
  q.FindAndFlag(small, kQFlagSet);
  void* before = q.Head()->item;
  uint8_t bigger[6] = {5, 'a', 'x', 'y', 'z', 'w'};
  EXPECT_EQ(q.Update(small, bigger), 1);
  EXPECT_NE(q.Head()->item, before);  // a larger item takes a new copy
  EXPECT_EQ(std::memcmp(q.Head()->item, bigger, 6), 0);
  before = q.Head()->item;
  uint8_t same[2] = {1, 'a'};
  EXPECT_EQ(q.Update(same, same), 1);
  EXPECT_EQ(q.Head()->item, before);  // overwritten in place
  EXPECT_EQ(static_cast<uint8_t*>(q.Head()->item)[0], 1);
  EXPECT_EQ(q.FlaggedCount(), 1);
  EXPECT_EQ(q.Head()->flag, 1);
}

TEST(CQ, PointerListStoresCallersPointers) {
  struct PtrQ : cQ {
    PtrQ() {
      cQConfig c{0, 0, 0, 0};
      Configure(&c);
    }
    int MatchKey(const void* key, void* item) override { return key == item; }
  } q;
  int a = 1, b = 2;
  q.Add(&a, "test");
  EXPECT_EQ(q.Head()->item, &a);
  int buf = 77;
  EXPECT_EQ(q.Find(&a, &buf), 1);
  EXPECT_EQ(buf, 77);  // nothing is copied out of a pointer list
  // Update must have an effect: the stored pointer becomes the new one.
  q.TakeChanged();
  EXPECT_EQ(q.Update(&a, &b), 1);
  EXPECT_EQ(q.Head()->item, &b);
  EXPECT_EQ(q.TakeChanged(), 1);
}

TEST(CQ, ConfigureSwitchesTheLockAndKeepsItems) {
  IntQ q(0, 0, 1);
  EXPECT_EQ(q.Lock(), 1);
  EXPECT_EQ(q.Unlock(), 1);
  AddAll(q, {1, 2, 3});
  cQConfig c{sizeof(int), 1, 0, 0};
  q.Configure(&c);
  EXPECT_EQ(q.Lock(), 0);
  EXPECT_EQ(q.Count(), 3);  // a lower maximum drops nothing until the next add
}

TEST(CQ, LockedListUnderRealThreads) {
  constexpr int kThreads = 4, kPerThread = 400, kMax = 40;
  for (int flagMode : {-1, 0, 1, 3}) {
    IntQ q(kMax, flagMode, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> badWalks{0};
    // Readers walk and flag while writers add; every walk must see a consistent chain.
    std::thread reader([&] {
      while (!stop) {
        q.Lock();
        int n = 0, flagged = 0;
        for (cQNode* node = q.Head(); node; node = node->next) ++n, flagged += node->flag;
        if (n != q.Count() || flagged != q.FlaggedCount() || n > kMax) ++badWalks;
        if (flagMode > 0 && flagged > flagMode) ++badWalks;
        q.Unlock();
        Collect c;
        q.Iterate(kQWalkAscending, nullptr, &c);
        if (c.items.size() > static_cast<size_t>(kMax)) ++badWalks;
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          int v = t * kPerThread + i;
          q.Add(&v, "test");
          int key = v - 3;
          q.FindAndFlag(&key, kQFlagToggle);
          if (i % 7 == 0) q.Take(nullptr, nullptr);
        }
      });
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(badWalks.load(), 0) << "flag mode " << flagMode;
    EXPECT_LE(q.Count(), kMax);
    if (flagMode == -1) {
      EXPECT_EQ(q.FlaggedCount(), 0);
    }
    // A visitor may call back into the list it walks (the lock is re-entrant).
    struct Nested : cQVisitor {
      cQ* q;
      int Visit(void*, int, int, void*) override { return q->Count() > 0 && q->SetChanged(); }
    } nested;
    nested.q = &q;
    q.Iterate(kQWalkForward, nullptr, &nested);
  }
}

// Taken nodes are used again: one must come back with no flag or walk chain of its old item.
TEST(CQ, AReusedNodeStartsClean) {
  IntQ q(2, 0, 1);
  AddAll(q, {10, 20});
  int key = 10;
  ASSERT_EQ(q.FindAndFlag(&key, kQFlagSet), 1);
  Collect before;
  q.Iterate(kQWalkAscending, nullptr, &before);  // leaves a sort chain through the nodes
  int out = 0;
  ASSERT_EQ(q.Take(&key, &out), 1);
  AddAll(q, {30, 40});  // one node from the take, one from the full list's eviction of 20
  EXPECT_EQ(q.FlaggedCount(), 0);
  for (cQNode* node = q.Head(); node; node = node->next) EXPECT_EQ(node->flag, 0) << *static_cast<int*>(node->item);
  Collect walk;
  q.Iterate(kQWalkForward, nullptr, &walk);
  EXPECT_EQ(walk.items, (std::vector<int>{30, 40}));
  EXPECT_EQ(walk.flags, (std::vector<int>{0, 0}));
}

// Two producers and one consumer, as the lobby's queues run: every item arrives once, each
// producer's in the order it added them.
TEST(CQ, ProducersHandEveryItemOnceAndInOrderToAConsumer) {
  constexpr int kPerProducer = 5000;
  IntQ q(0, -1, 1);
  auto produce = [&q](int base) {
    for (int i = 0; i < kPerProducer; ++i) {
      int v = base + i;
      ASSERT_EQ(q.Add(&v, "test"), 1);
    }
  };
  std::thread a(produce, 0), b(produce, 1000000);
  int next[2] = {0, 0}, taken = 0, bad = 0;
  while (taken < 2 * kPerProducer) {
    int v = -1;
    if (!q.Take(nullptr, &v)) {
      std::this_thread::yield();
      continue;
    }
    const int producer = v >= 1000000;
    if (v - producer * 1000000 != next[producer]++) ++bad;
    ++taken;
  }
  a.join();
  b.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(q.Count(), 0);
}
