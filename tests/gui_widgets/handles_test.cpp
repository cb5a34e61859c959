// The handle registry menus and trees share: handles 4, 8, 12 ... never given twice, items found
// while holes are left and after they are closed, and handles that never were.
#include <gtest/gtest.h>

#include <vector>

#include "gui/ghandles.h"

namespace {

TEST(HandleRegistry, FindsLiveItemsThroughHolesAndCompaction) {
  GHandleRegistry registry;
  std::vector<int> items(1000);
  std::vector<int32_t> handles;
  for (int& i : items) handles.push_back(registry.Add(&i));
  EXPECT_EQ(handles.front(), 4);
  EXPECT_EQ(handles.back(), 4000);
  // Every third item goes, then (closing the holes) most of the rest but every tenth.
  auto gone = [](size_t i) { return i % 3 == 0 || (i > 300 && i % 10 != 0); };
  for (size_t i = 0; i < items.size(); ++i)
    if (i % 3 == 0) registry.Remove(handles[i]);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(registry.Find(handles[i]), i % 3 == 0 ? nullptr : &items[i]) << i;
  for (size_t i = 301; i < items.size(); ++i)
    if (i % 10 != 0) registry.Remove(handles[i]);
  size_t live = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(registry.Find(handles[i]), gone(i) ? nullptr : &items[i]) << i;
    live += !gone(i);
  }
  EXPECT_EQ(registry.GetLiveCount(), live);

  // Removing twice, or a handle that never was, changes nothing; handles are never reused.
  registry.Remove(handles[0]);
  registry.Remove(7);
  EXPECT_EQ(registry.GetLiveCount(), live);
  int later = 0;
  const int32_t next = registry.Add(&later);
  EXPECT_EQ(next, 4004);
  EXPECT_EQ(registry.Find(next), &later);
  for (const int32_t h : {0, -4, 2, 5, 4008, 40000}) EXPECT_EQ(registry.Find(h), nullptr) << h;
}

TEST(HandleRegistry, EmptiedByRemovingFromEitherEnd) {
  for (const bool fromFront : {true, false}) {
    GHandleRegistry registry;
    std::vector<int> items(300);
    std::vector<int32_t> handles;
    for (int& i : items) handles.push_back(registry.Add(&i));
    for (size_t k = 0; k < items.size(); ++k) {
      const size_t i = fromFront ? k : items.size() - 1 - k;
      registry.Remove(handles[i]);
      EXPECT_EQ(registry.Find(handles[i]), nullptr);
      const size_t other = fromFront ? items.size() - 1 : 0;
      if (k + 1 < items.size()) {
        EXPECT_EQ(registry.Find(handles[other]), &items[other]) << k;
      }
    }
    EXPECT_EQ(registry.GetLiveCount(), 0u);
    int again = 0;
    EXPECT_EQ(registry.Find(registry.Add(&again)), &again);
  }
}

}  // namespace
