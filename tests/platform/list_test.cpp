/*
 * Exercises the locked intrusive list, then the global lock hook and the saving of window state.
 * The list links items through a tListItem inside them, so the tests own the items and the list
 * only chains them; results are checked by reading the ids from head to tail. The tail pointer is
 * checked separately after removals, because a walk from the head would not show a stale one. Much
 * of the behaviour hangs on the state word, which tells whether the list owns its lock and whether
 * it has changed.
 */
#include "platform/lock.h"
#include "platform/settings.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The link must stay the first member: the list works with the address of the link and the tests
// cast it back to Item, which holds only while both addresses are the same.
struct Item {
  tListItem link;
  uint32_t key;
  int id;
};

uint32_t KeyOf(const void* item, intptr_t) { return static_cast<const Item*>(item)->key; }

class List : public testing::Test {
 protected:
  void SetUp() override { LIST_init(&list_, KeyOf, 0); }
  void TearDown() override { LIST_destroy(&list_); }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (tListItem* i = list_.head; i; i = i->next) ids.push_back(reinterpret_cast<Item*>(i)->id);
    return ids;
  }
  // Gives each item an id equal to its index in items_, so expected orders can be read as array
  // positions. There is no bounds check: at most 8 keys fit.
  void Fill(std::initializer_list<uint32_t> keys) {
    int id = 0;
    for (uint32_t k : keys) {
      items_[id] = Item{{nullptr}, k, id};
      LIST_pushtail(&list_, &items_[id]);
      ++id;
    }
  }
  tLockedList list_;
  Item items_[8];
};

TEST_F(List, SortedInsertKeepsEqualKeysNewestFirst) {
  uint32_t keys[] = {5, 3, 5, 1};
  for (int i = 0; i < 4; ++i) {
    items_[i] = Item{{nullptr}, keys[i], i};
    LIST_addsorted(&list_, &items_[i]);
  }
  // Ids after each insert: 0; then 1 0; then 1 2 0, as the second 5 goes before the first; then 3
  // 1 2 0. A search for key 5 therefore meets item 2 first.
  EXPECT_EQ(Ids(), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(LIST_count(&list_), 4u);
  EXPECT_EQ(LIST_headkey(&list_), 1);
  EXPECT_EQ(LIST_findkey(&list_, 4), nullptr);
  EXPECT_EQ(LIST_findkey(&list_, 5), &items_[2]);
  EXPECT_EQ(LIST_takekey(&list_, 3), &items_[1]);
  EXPECT_EQ(list_.tail, &items_[0].link);
  EXPECT_EQ(LIST_findkey(&list_, 9), nullptr);
}

TEST_F(List, PushPopAndChangedBit) {
  EXPECT_EQ(list_.state, kListOwnsLock);
  EXPECT_EQ(LIST_pophead(&list_), nullptr);
  // Even a pop that found nothing sets the changed bit, which was clear in the fresh list one line
  // earlier.
  EXPECT_TRUE(list_.state & kListChanged);
  EXPECT_EQ(LIST_headkey(&list_), -1);
  EXPECT_EQ(LIST_poptail(&list_), nullptr);
  Fill({1, 2, 3});
  items_[5] = Item{{nullptr}, 0, 5};
  LIST_pushhead(&list_, &items_[5]);
  LIST_pushhead(&list_, nullptr);
  EXPECT_EQ(Ids(), (std::vector<int>{5, 0, 1, 2}));
  EXPECT_EQ(LIST_poptail(&list_), &items_[2]);
  EXPECT_EQ(items_[2].link.next, nullptr);
  EXPECT_EQ(LIST_pophead(&list_), &items_[5]);
  EXPECT_EQ(Ids(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list_.tail, &items_[1].link);
  EXPECT_EQ(LIST_remove(&list_, &items_[2]), 0);
  EXPECT_EQ(LIST_remove(&list_, nullptr), 0);
  EXPECT_EQ(LIST_remove(&list_, &items_[1]), 1);
  EXPECT_EQ(list_.tail, &items_[0].link);
  EXPECT_EQ(LIST_count(&list_), 1u);
}

TEST_F(List, PositionsAndTakes) {
  Fill({10, 20, 30, 40, 50});
  EXPECT_EQ(LIST_indexof(&list_, &items_[3]), 3);
  EXPECT_EQ(LIST_indexof(&list_, nullptr), -1);
  EXPECT_EQ(LIST_at(&list_, 4), &items_[4]);
  EXPECT_EQ(LIST_at(&list_, 5), nullptr);
  EXPECT_EQ(LIST_find(&list_, nullptr, 0), &items_[0]);
  auto over = [](void* item, intptr_t user) { return static_cast<int>(static_cast<Item*>(item)->key > static_cast<uint32_t>(user)); };
  EXPECT_EQ(LIST_find(&list_, over, 25), &items_[2]);
  // The count starts just behind the given item, so 0 takes its direct successor. Ids left after
  // each successful take: 0 2 3 4, then 0 2 3 when position 3 goes, then 0 3 when the first key
  // above 25 goes.
  EXPECT_EQ(LIST_takeafter(&list_, &items_[0], 0), &items_[1]);
  EXPECT_EQ(LIST_takeafter(&list_, &items_[0], 5), nullptr);
  EXPECT_EQ(LIST_takeat(&list_, 3), &items_[4]);
  EXPECT_EQ(LIST_takefind(&list_, over, 25), &items_[2]);
  EXPECT_EQ(Ids(), (std::vector<int>{0, 3}));
  EXPECT_EQ(list_.tail, &items_[3].link);
}

TEST_F(List, ForeachStopsOnZeroOrOnChange) {
  Fill({1, 2, 3, 4});
  static int visits;
  visits = 0;
  // The walk returns the number of items visited when it ends early, here 3, and -1 when it
  // reaches the end.
  auto stopAtThird = [](void*, intptr_t) { return ++visits == 3 ? 0 : 1; };
  EXPECT_EQ(LIST_foreach(&list_, stopAtThird, 0), 3);
  visits = 0;
  EXPECT_EQ(LIST_foreach(&list_, [](void*, intptr_t) { return ++visits, 1; }, 0), -1);
  EXPECT_EQ(visits, 4);
  // A visitor that changes the list ends the walk before the next item.
  auto removeNext = [](void* item, intptr_t user) {
    auto* l = reinterpret_cast<tLockedList*>(user);
    LIST_remove(l, static_cast<tListItem*>(item)->next);
    return 1;
  };
  EXPECT_EQ(LIST_foreachlocked(&list_, removeNext, reinterpret_cast<intptr_t>(&list_)), 1);
  EXPECT_EQ(LIST_count(&list_), 3u);
  EXPECT_TRUE(list_.state & kListChanged);
  // A change made before the walk began is kept for the owner to see.
  EXPECT_EQ(LIST_foreach(&list_, [](void*, intptr_t) { return 1; }, 0), -1);
  EXPECT_TRUE(list_.state & kListChanged);
}

TEST_F(List, SortIsStableAscending) {
  Fill({4, 1, 3, 1, 2, 4});
  LIST_sort(&list_, [](const void* a, const void* b) {
    // Keys are unsigned, so they are cast before subtracting; 1 - 4 then gives -3 and sorts first.
    // Equal keys keep their order: ids 1 and 3 for key 1, ids 0 and 5 for key 4.
    return static_cast<int>(static_cast<const Item*>(a)->key) - static_cast<int>(static_cast<const Item*>(b)->key);
  });
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 4, 2, 0, 5}));
  EXPECT_EQ(list_.tail, &items_[5].link);
  EXPECT_EQ(LIST_count(&list_), 6u);
}

TEST_F(List, SharedLockBelongsToTheOwner) {
  tLockedList done;
  LIST_initshared(&done, nullptr, 0, &list_);
  EXPECT_EQ(done.lock, list_.lock);
  EXPECT_EQ(done.state, 0u);
  LIST_lock(&done);
  LIST_pushtail(&done, &items_[0]);  // the same lock, taken again
  LIST_unlock(&done);
  EXPECT_EQ(LIST_pophead(&done), &items_[0]);
  // Destroying the borrower only drops its pointer, as its state lacks kListOwnsLock. The marker
  // check below shows that the lock itself was not freed and list_ can go on using it.
  LIST_destroy(&done);
  EXPECT_EQ(done.lock, nullptr);
  EXPECT_NE(list_.lock, nullptr);
  EXPECT_NE(CRITSECT_marker(list_.lock), kCritsectFreeMarker);
}

TEST(LockHook, DoesNothingBeforeInitThenGuards) {
  SYS_lockhook(1);  // no lock yet: nothing happens
  SYS_lockhook(0);
  SYS_initlock();
  ASSERT_NE(gPlatform.lockHook, nullptr);
  static std::atomic<int> entered{0};
  SYS_lockhook(1);
  PlatformHandle t = THREAD_create(
      [] {
        SYS_lockhook(1);
        entered = 1;
        SYS_lockhook(0);
      },
      0, 0, 0, nullptr);
  // Gives the thread time to reach its own SYS_lockhook(1), where it must stay while this thread
  // holds the lock. After the release, waiting for the thread's end makes the final check of
  // entered independent of timing.
  SYS_sleep(30);
  EXPECT_EQ(entered.load(), 0);
  SYS_lockhook(0);
  EVENT_wait(t);
  HANDLE_close(t);
  EXPECT_EQ(entered.load(), 1);
  SYS_removelock();
  EXPECT_EQ(gPlatform.lockHook, nullptr);
}

TEST(WindowState, SaveAndRestoreSelectsTheSavedWindow) {
  static unsigned char selected[kWindowRecordSize];
  WINDOW_setrestorer([](const unsigned char* record) { std::memcpy(selected, record, kWindowRecordSize); });
  // Different fill bytes, 7 and 9, show up a mix-up of the two records. The live state is zeroed
  // before restoring, so the values found afterwards can only come from the buffer, and the
  // restorer has to be handed the current window, not the displayed page.
  std::memset(WINDOW_state().currentWindow, 7, kWindowRecordSize);
  std::memset(WINDOW_state().displayedPage, 9, kWindowRecordSize);
  unsigned char buffer[kWindowSaveSize];
  EXPECT_EQ(WINDOW_save(buffer), buffer);
  std::memset(&WINDOW_state(), 0, sizeof(WindowState));
  WINDOW_restore(buffer);
  EXPECT_EQ(WINDOW_state().currentWindow[47], 7);
  EXPECT_EQ(WINDOW_state().displayedPage[0], 9);
  EXPECT_EQ(selected[0], 7);
  WINDOW_setrestorer(nullptr);
}

}  // namespace
