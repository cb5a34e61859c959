/*
 * Checks the containers of the gui library: an array of numbers, a pointer container, a table of
 * cells and a list with callbacks. Each test builds a small container, changes it step by step and
 * compares result codes, order and content, so later checks in a test rely on the earlier steps.
 * Ownership is followed by counting how often deleters or callbacks ran: items given a deleter are
 * released by the container, while plain ints on the stack are only pointed to. Refused calls are
 * expected to return an error code and leave the content as it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/gcontainer.h"

namespace {

// Items are ints; the compare functions see pointers to them.
int CompareInts(const void* item, const void* key) {
  const int a = *static_cast<const int*>(item), b = *static_cast<const int*>(key);
  // Compares instead of subtracting, so ints far apart cannot overflow and turn the order round.
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<int> Values(const GContainer& c) {
  std::vector<int> v;
  for (uint32_t i = 0; i < c.GetCount(); ++i) v.push_back(*static_cast<int*>(c.GetAt(i)));
  return v;
}

// Counts how often its deleter ran.
struct Tracked : GObject {
  // The counter is kept by pointer and must outlive the object, since the destructor raises it.
  // The destructor is virtual, so deletion through a GObject pointer counts as well.
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

// Move takes an element out and puts it back at the target index, shifting those between. From 7,
// 8, 9, moving 0 to 2 gives 8, 9, 7, which a swap would not.
TEST(GArray, MoveAndResultCodes) {
  GArray a(3);
  for (uint32_t i = 0; i < 3; ++i) a.SetAt(i, 7 + i);
  auto values = [](const GArray& x) {
    std::vector<uint32_t> v(x.GetData(), x.GetData() + x.GetCount());
    return v;
  };
  GArray b(a);
  EXPECT_EQ(b.Move(0, 2), GERR_NONE);
  EXPECT_EQ(values(b), (std::vector<uint32_t>{8, 9, 7}));
  GArray c(a);
  EXPECT_EQ(c.Move(2, 0), GERR_NONE);
  EXPECT_EQ(values(c), (std::vector<uint32_t>{9, 7, 8}));
  EXPECT_EQ(a.Move(1, 1), GERR_NONE);
  // The target must be an existing index, so 3, the count, is refused. Moving an element onto
  // itself is accepted.
  EXPECT_EQ(a.Move(0, 3), GERR_NOTFOUND);
  uint32_t out = 0;
  // GetAt returns 1 or 0 for success and puts the value in its second argument, because any number
  // could be a valid element.
  EXPECT_EQ(a.GetAt(3, out), 0);
  EXPECT_EQ(a.GetAt(2, out), 1);
  EXPECT_EQ(out, 9u);
}

TEST(GContainer, ResultCodesAndOwnership) {
  int deleted = 0;
  GContainer c;
  auto* a = new Tracked(&deleted);
  auto* b = new Tracked(&deleted);
  EXPECT_EQ(c.Add(a, GDeleteObject), GERR_NONE);
  EXPECT_EQ(c.Add(b, GDeleteObject), GERR_NONE);
  // The container does not look for duplicates. Both slots carry the deleter, so removing both
  // would delete the object twice, which is why the test detaches them.
  EXPECT_EQ(c.Add(a, GDeleteObject), GERR_NONE);  // a second slot for the same item
  EXPECT_EQ(c.Remove(nullptr), GERR_ARGUMENT);
  int stranger = 0;
  EXPECT_EQ(c.Remove(&stranger), GERR_NOTFOUND);
  EXPECT_EQ(c.RemoveAt(3), GERR_RANGE);
  EXPECT_EQ(c.SetAt(3, nullptr), GERR_RANGE);
  EXPECT_EQ(c.RemoveAt(static_cast<uint32_t>(-1)), GERR_RANGE) << "negative indices read as large ones";

  // Detach takes the slot out without running its deleter. The order goes from a, b, a to b, a, so
  // the remaining a is found at index 1.
  EXPECT_EQ(c.Detach(a), GERR_NONE);
  EXPECT_EQ(deleted, 0) << "a detached item is the caller's";
  EXPECT_EQ(c.GetCount(), 2u);
  EXPECT_EQ(c.IndexOf(a), 1) << "only the first slot went";
  c.Detach(a);
  EXPECT_EQ(c.Remove(b), GERR_NONE);
  EXPECT_EQ(deleted, 1);
  // Both slots of a were detached, so deleting it falls to the test.
  delete a;
  EXPECT_EQ(c.GetCount(), 0u);
}

TEST(GContainer, SortedSearchAndInsert) {
  int items[] = {10, 20, 30};
  GContainer c;
  for (int& i : items) c.Add(&i);
  struct Row {
    // The keys cover each item and then the gaps: between two items, past the last and before the
    // first. Each missing key gives -1.
    int key, index;
  } finds[] = {{20, 1}, {10, 0}, {30, 2}, {15, -1}, {35, -1}, {5, -1}};
  for (const Row& row : finds) EXPECT_EQ(c.FindSortedIndex(CompareInts, &row.key), row.index) << row.key;
  EXPECT_EQ(c.FindSortedIndex(nullptr, &items[0]), -1);

  struct InsertRow {
    int key;
    std::vector<int> result;
  } inserts[] = {
      {25, {10, 20, 25, 30}}, {5, {5, 10, 20, 30}}, {40, {10, 20, 30, 40}}, {20, {10, 20, 20, 30}},
  };
  for (InsertRow& row : inserts) {
    // A new container for each key, since an insertion changes the order the next key would meet.
    // The int serves as both the item and its key, and an equal key is inserted beside the
    // existing one, not refused.
    GContainer d;
    for (int& i : items) d.Add(&i);
    EXPECT_EQ(d.InsertSorted(CompareInts, &row.key, &row.key), GERR_NONE);
    EXPECT_EQ(Values(d), row.result) << row.key;
  }
  EXPECT_EQ(c.InsertSorted(nullptr, &items[0], &items[0]), GERR_ARGUMENT);
}

TEST(GContainer, SortAndSortedOrder) {
  int items[] = {3, 1, 2};
  GContainer c;
  for (int& i : items) c.Add(&i);
  // The result lists positions, not items: in 3, 1, 2 the smallest stands at 1, the next at 2 and
  // the largest at 0. GetAtMapped reads through such a list, so index 0 gives the item at position
  // 1.
  const GArray order = c.SortedOrder(CompareInts);
  ASSERT_EQ(order.GetCount(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(order.GetData(), order.GetData() + 3), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(*static_cast<int*>(c.GetAtMapped(0, order)), 1);
  EXPECT_EQ(Values(c), (std::vector<int>{3, 1, 2})) << "SortedOrder leaves the container";
  EXPECT_EQ(c.Sort(nullptr), GERR_ARGUMENT);
  EXPECT_EQ(c.Sort(CompareInts), GERR_NONE);
  EXPECT_EQ(Values(c), (std::vector<int>{1, 2, 3}));
}

// Keeps the table rectangular through changes of either kind: a new column gives every row a cell,
// and a cell can be set only where both row and column exist.
TEST(GPtrTable, ColumnsAndRowsKeepTheirShape) {
  int deleted = 0;
  GPtrTable t;
  t.AddColumn(nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.AddRow(), GERR_NONE);
  EXPECT_EQ(t.SetCell(1, 0, new Tracked(&deleted), GDeleteObject), GERR_NONE);
  EXPECT_EQ(t.SetCell(3, 0, nullptr), GERR_RANGE);
  EXPECT_EQ(t.SetCell(0, 1, nullptr), GERR_RANGE);
  EXPECT_EQ(t.AddColumn(nullptr), GERR_NONE);
  EXPECT_EQ(t.SetCell(2, 1, nullptr), GERR_NONE) << "every row got a cell for the new column";
  EXPECT_EQ(t.GetCell(0, 1), nullptr);

  int a = 2, b = 1, c = 3;
  // Column 1 holds 2, 1, 3, so sorting puts b's row first. Moving that row to index 2 then leaves
  // the order 2, 3, 1.
  t.SetCell(0, 1, &a);
  t.SetCell(1, 1, &b);
  t.SetCell(2, 1, &c);
  t.SortRows(1, CompareInts);
  EXPECT_EQ(t.GetCell(0, 1), &b);
  EXPECT_EQ(t.MoveRow(0, 2), GERR_NONE);
  EXPECT_EQ(t.GetCell(2, 1), &b);

  EXPECT_EQ(t.RemoveColumn(5), GERR_RANGE);
  // These cells were set without a deleter, so the ints on the stack are not touched.
  EXPECT_EQ(t.RemoveColumn(1), GERR_NONE);
  EXPECT_EQ(t.GetRowCount(), 3u);
  EXPECT_EQ(t.RemoveColumn(0), GERR_NONE);
  EXPECT_EQ(t.GetRowCount(), 0u) << "removing the only column deletes every row";
  EXPECT_EQ(deleted, 1);
}

// Each row pairs a number, which shows the order, with an owned object, which shows whether a row
// was lost or deleted twice.
TEST(GPtrTable, ReorderRowsTakesEachRowOnceOrChangesNothing) {
  int deleted = 0;
  GPtrTable t;
  t.AddColumn(nullptr);
  t.AddColumn(nullptr);
  int values[4] = {10, 11, 12, 13};
  for (uint32_t r = 0; r < 4; ++r) {
    ASSERT_EQ(t.AddRow(), GERR_NONE);
    t.SetCell(r, 0, &values[r]);
    t.SetCell(r, 1, new Tracked(&deleted), GDeleteObject);
  }
  auto column0 = [&] {
    std::vector<int> v;
    for (uint32_t r = 0; r < t.GetRowCount(); ++r) v.push_back(*static_cast<int*>(t.GetCell(r, 0)));
    return v;
  };
  auto arrayOf = [](std::vector<uint32_t> positions) {
    GArray a(static_cast<uint32_t>(positions.size()));
    for (uint32_t i = 0; i < positions.size(); ++i) a.SetAt(i, positions[i]);
    return a;
  };
  const void* owned = t.GetCell(2, 1);
  // Entry i names the old row that becomes row i: old row 2 comes first, so 12 leads, followed by
  // rows 0, 3 and 1.
  EXPECT_EQ(t.ReorderRows(arrayOf({2, 0, 3, 1})), GERR_NONE);
  EXPECT_EQ(column0(), (std::vector<int>{12, 10, 13, 11}));
  EXPECT_EQ(t.GetCell(0, 1), owned) << "a row moves whole, with every cell";

  // Wrong length, a repeat (which would lose a row) and a position past the end.
  const std::vector<std::vector<uint32_t>> bad = {{0, 1, 2}, {0, 1, 2, 3, 0}, {0, 1, 1, 3}, {0, 1, 2, 4}};
  for (const auto& order : bad) EXPECT_EQ(t.ReorderRows(arrayOf(order)), GERR_ARGUMENT) << order.size();
  EXPECT_EQ(column0(), (std::vector<int>{12, 10, 13, 11})) << "a refused order leaves the rows alone";

  t.RemoveAllRows();
  EXPECT_EQ(deleted, 4) << "each owned cell was deleted once";
  // With no rows left, an empty order has the right length and is accepted.
  EXPECT_EQ(t.ReorderRows(GArray()), GERR_NONE);
}

TEST(GCallbackList, OrderCallbacksAndEmptyCases) {
  // Static, so the lambda below can use it without a capture and still convert to a plain function
  // pointer. It is cleared because it keeps its content if the test is run again in the same
  // process.
  static std::vector<int> called;
  called.clear();
  auto note = [](void* data) { called.push_back(*static_cast<int*>(data)); };
  int v[] = {1, 2, 3, 4};
  GCallbackList list;
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.GetAt(0), nullptr);
  list.AddTail(&v[1], note);
  // The head insertion puts v[0] before v[1], so the list runs in the order of the array.
  list.AddHead(&v[0], note);
  list.AddTail(&v[2], note);
  list.AddTail(&v[3], note);
  EXPECT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(list.GetAt(4), nullptr);
  EXPECT_EQ(list.GetAt(1), &v[1]);
  EXPECT_EQ(list.RemoveByData(nullptr), GERR_ARGUMENT);
  int other = 0;
  EXPECT_EQ(list.RemoveByData(&other), GERR_NOTFOUND);
  EXPECT_EQ(list.RemoveByData(&v[1]), GERR_NONE);
  EXPECT_TRUE(called.empty()) << "removal does not run the callback";
  // Unlike the removal above, this runs the item's callback, which notes its value 3.
  EXPECT_EQ(list.DeleteByData(&v[2]), GERR_NONE);
  EXPECT_EQ(called, (std::vector<int>{3}));
  // Hands the data back without running the callback: 4 is noted only once below, by RemoveIf.
  EXPECT_EQ(list.RemoveTail(), &v[3]);
  list.AddTail(&v[3], note);
  // The predicate gets each item's data and the extra argument, and a nonzero answer removes the
  // item and runs its callback.
  list.RemoveIf([](void* data, void* arg) { return *static_cast<int*>(data) == *static_cast<int*>(arg) ? 1 : 0; },
                &v[3]);
  EXPECT_EQ(called, (std::vector<int>{3, 4}));
  // With one item left, head and tail are the same.
  EXPECT_EQ(list.GetHead(), &v[0]);
  EXPECT_EQ(list.GetTail(), &v[0]);
  // Runs the callback for what is left, here only the value 1.
  list.RemoveAll();
  EXPECT_EQ(called, (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
