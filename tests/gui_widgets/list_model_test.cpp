// The list model: items stored as copies in a table that grows to reach a cell, the column count
// kept through RemoveAll, the selection rules on column 0 with their change counts, the enabled-row
// walks, and sorting by text without case with missing texts and empty cells last.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gui/glistmodel.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

using ListModelTest = Test;

// A model of rows with texts in column 0; '-' in the flags string marks a disabled row, '*' a
// selected one.
void Fill(GListModel& m, const std::vector<std::string>& texts, const char* flags = "") {
  for (size_t i = 0; i < texts.size(); ++i) {
    GListItem item(texts[i].c_str(), static_cast<intptr_t>(i));
    const char f = i < std::strlen(flags) ? flags[i] : ' ';
    if (f == '-') item.mFlags |= LIF_DISABLED;
    if (f == '*') item.mFlags |= LIF_SELECTED;
    ASSERT_EQ(m.AddItem(item), 0);
  }
}
// The rows' selection as a string of '*' and '.'.
std::string Selection(const GListModel& m) {
  std::string s;
  for (int32_t r = 0; r < m.GetRowCount(); ++r) s += m.IsSelected(r) ? '*' : '.';
  return s;
}

TEST_F(ListModelTest, ItemsAreCopiesInATableThatGrowsToTheCell) {
  GListModel m;
  GListItem item("first", 7);
  item.mFlags = LIF_SELECTED;
  item.mTipText = "tip";
  item.mHeight = 22;
  EXPECT_EQ(m.AddItem(item), 0) << "0, not the row index";
  EXPECT_EQ(m.GetRowCount(), 1);
  EXPECT_EQ(m.GetColumnCount(), 1);
  GListItem* stored = m.GetItem(0, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &item);
  EXPECT_STREQ(stored->mText.GetText(), "first");
  EXPECT_EQ(stored->mData, 7);
  EXPECT_STREQ(stored->mTipText.GetText(), "tip");
  EXPECT_EQ(stored->mHeight, 22);
  EXPECT_EQ(m.GetCurSel(), 0) << "an item added selected arrives selected";
  item.mText = "changed";
  EXPECT_STREQ(m.GetItem(0, 0)->mText.GetText(), "first");

  // A pointer-sized user value survives.
  int target = 0;
  ASSERT_EQ(m.SetItem(GListItem("ptr", reinterpret_cast<intptr_t>(&target)), 0, 1), 0);
  EXPECT_EQ(reinterpret_cast<int*>(m.GetItem(0, 1)->mData), &target);

  GListModel grown;
  ASSERT_EQ(grown.SetItem(GListItem("corner"), 5, 2), 0);
  EXPECT_EQ(grown.GetRowCount(), 6);
  EXPECT_EQ(grown.GetColumnCount(), 3);
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(grown.GetItem(r, c) != nullptr, r == 5 && c == 2) << r << "," << c;
  for (int32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(grown.SelectItem(r, 1), 0) << "no column-0 item";
    EXPECT_EQ(grown.SetItemSelected(r, 1), 0);
  }
  EXPECT_EQ(grown.GetCurSel(), -1);

  // Out-of-range cells never fault.
  EXPECT_EQ(grown.GetItem(-1, 0), nullptr);
  EXPECT_EQ(grown.GetItem(6, 0), nullptr);
  EXPECT_EQ(grown.GetItem(0, 3), nullptr);
  EXPECT_EQ(grown.RemoveItem(9, 0), GERR_RANGE);
  EXPECT_EQ(grown.RemoveRow(6), GERR_RANGE);
  EXPECT_EQ(grown.RemoveColumn(-1), GERR_RANGE);
  EXPECT_EQ(grown.SetItem(GListItem("x"), -1, 0), GERR_RANGE);
  EXPECT_EQ(grown.RemoveItem(5, 2), 0);
  EXPECT_EQ(grown.GetItem(5, 2), nullptr);
}

TEST_F(ListModelTest, RowsAndColumnsMoveWithTheirItems) {
  GListModel m;
  Fill(m, {"a", "b", "c", "d"});
  EXPECT_EQ(m.AddRow(), 4);
  EXPECT_EQ(m.InsertRow(1), 0);
  EXPECT_EQ(m.InsertRow(99), 0) << "past the end appends";
  EXPECT_EQ(m.GetRowCount(), 7);
  EXPECT_EQ(m.GetItem(1, 0), nullptr);
  EXPECT_STREQ(m.GetItem(2, 0)->mText.GetText(), "b");
  EXPECT_EQ(m.RemoveRow(1), 0);
  m.MoveRow(-5, 99);  // both ends clamped: the first row goes last
  EXPECT_STREQ(m.GetItem(5, 0)->mText.GetText(), "a");
  EXPECT_STREQ(m.GetItem(0, 0)->mText.GetText(), "b");

  EXPECT_EQ(m.AddColumn(), 1);
  EXPECT_EQ(m.InsertColumn(0), 0);
  EXPECT_EQ(m.GetColumnCount(), 3);
  EXPECT_STREQ(m.GetItem(0, 1)->mText.GetText(), "b") << "the column moved right";
  EXPECT_EQ(m.RemoveColumn(0), 0);
  EXPECT_STREQ(m.GetItem(0, 0)->mText.GetText(), "b");

  GListModel empty;
  empty.MoveRow(0, 1);  // nothing to move
  EXPECT_EQ(empty.AddRow(), 0);
}

TEST_F(ListModelTest, RemoveAllKeepsTheColumns) {
  GListModel m;
  ASSERT_EQ(m.SetItem(GListItem("x"), 2, 3), 0);
  EXPECT_EQ(m.RemoveAll(), 0);
  EXPECT_EQ(m.GetRowCount(), 0);
  EXPECT_EQ(m.GetColumnCount(), 4);
  ASSERT_EQ(m.AddItem(GListItem("y")), 0);
  EXPECT_EQ(m.GetColumnCount(), 4) << "AddItem needed no new column";
}

TEST_F(ListModelTest, SelectionRulesOnColumnZero) {
  struct Case {
    const char* what;
    const char* flags;  // '-' disabled, '*' selected
    char op;            // 'i' SelectItem, 's' SetItemSelected, 'r' SelectRange
    int32_t a, b;
    int32_t result;
    const char* after;
  };
  const Case cases[] = {
      {"select one clears the others", "*.*...", 'i', 3, 1, 1, "...*.."},
      {"already selected: others cleared, no change reported", "*..*..", 'i', 3, 1, 0, "...*.."},
      {"deselect", "...*..", 'i', 3, 0, 1, "......"},
      {"a disabled row changes nothing", "*.-...", 'i', 2, 1, 0, "*....."},
      {"toggle on, others kept", "*.....", 's', 4, 1, 1, "*...*."},
      {"toggle to the same state", "*.....", 's', 0, 1, 0, "*....."},
      {"toggle a disabled row", "*.-...", 's', 2, 1, 0, "*....."},
      {"range counts every flag it changes", "*.....", 'r', 2, 5, 5, "..****"},
      {"range downwards selects the same rows", "*.....", 'r', 5, 2, 5, "..****"},
      {"range skips a disabled row", "...-..", 'r', 1, 4, 3, ".**.*."},
      {"range from no anchor selects one row, reporting only its own change", "*.*...", 'r', -1, 4, 1, "....*."},
      {"range from no anchor onto a selected row", "*...*.", 'r', 9, 4, 0, "....*."},
      {"range from no anchor onto a disabled row", "*...-.", 'r', -1, 4, 0, "*....."},
      {"range past the end", "......", 'r', 3, 40, 3, "...***"},
  };
  for (const Case& c : cases) {
    GListModel m;
    Fill(m, {"a", "b", "c", "d", "e", "f"}, c.flags);
    int32_t result = 0;
    switch (c.op) {
      case 'i': result = m.SelectItem(c.a, c.b); break;
      case 's': result = m.SetItemSelected(c.a, c.b); break;
      default: result = m.SelectRange(c.a, c.b); break;
    }
    EXPECT_EQ(result, c.result) << c.what;
    const std::string after = Selection(m);
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(m.GetSelectedCount(), static_cast<int32_t>(std::count(after.begin(), after.end(), '*')));
  }
}

TEST_F(ListModelTest, EnabledRowWalks) {
  GListModel m;
  Fill(m, {"a", "b", "c", "d", "e"}, "-..-");
  m.AddRow();  // row 5 without an item
  ASSERT_EQ(m.SetItem(GListItem("g"), 6, 0), 0);
  struct Case {
    bool next;
    int32_t from, to;
  };
  const Case cases[] = {{true, -1, 1},  {true, 1, 2},  {true, 2, 4},  {true, 4, 6},  {true, 6, -1},
                        {false, 7, 6},  {false, 6, 4}, {false, 4, 2}, {false, 1, -1}, {false, 99, 6},
                        {true, -9, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.next ? m.GetNextEnabled(c.from) : m.GetPrevEnabled(c.from), c.to) << c.next << " from " << c.from;
  EXPECT_EQ(m.SetItemDisabled(0, false), 1);
  EXPECT_EQ(m.GetNextEnabled(-1), 0);
  EXPECT_EQ(m.SetItemDisabled(5, true), 0) << "no column-0 item";
  EXPECT_FALSE(m.IsDisabled(5));
}

TEST_F(ListModelTest, SortByTextWithoutCaseMissingLast) {
  GListModel m;
  // Column 1 holds the texts; column 0 keeps each row's identity and selection.
  const char* texts[] = {"pear", "", "Apple", nullptr, "banana", "apple", "Cherry", "-"};
  for (int i = 0; i < 8; ++i) {
    GListItem id("row", i);
    if (i == 4) id.mFlags |= LIF_SELECTED;
    ASSERT_EQ(m.SetItem(id, i, 0), 0);
    if (texts[i] && std::string(texts[i]) == "-") continue;  // no item in column 1
    ASSERT_EQ(m.SetItem(GListItem(texts[i] ? GString(texts[i]) : GString()), i, 1), 0);
  }
  // A text id the provider cannot resolve is missing as well.
  GListItem unresolved;
  unresolved.mText.SetTextId(999);
  ASSERT_EQ(m.SetItem(GListItem("row", 8), 8, 0), 0);
  ASSERT_EQ(m.SetItem(unresolved, 8, 1), 0);

  m.Sort(1, GListModel::CompareText);
  std::vector<intptr_t> order;
  for (int32_t r = 0; r < m.GetRowCount(); ++r) order.push_back(m.GetItem(r, 0)->mData);
  // "", the two apples in either order, banana, Cherry, pear, then the missing texts, then the
  // row without an item.
  ASSERT_EQ(order.size(), 9u);
  EXPECT_EQ(order[0], 1);
  EXPECT_TRUE((order[1] == 2 && order[2] == 5) || (order[1] == 5 && order[2] == 2));
  EXPECT_EQ(order[3], 4);
  EXPECT_EQ(order[4], 6);
  EXPECT_EQ(order[5], 0);
  EXPECT_TRUE((order[6] == 3 && order[7] == 8) || (order[6] == 8 && order[7] == 3));
  EXPECT_EQ(order[8], 7);
  EXPECT_EQ(m.GetCurSel(), 3) << "the selection travelled with its row";

  struct Pair {
    const char* a;
    const char* b;
    int sign;
  };
  const Pair pairs[] = {{"apple", "Apple", 0}, {"a", "B", -1}, {"Zeta", "alpha", 1}, {"", "a", -1},
                        {nullptr, "a", 1},     {"a", nullptr, -1}, {nullptr, nullptr, 0}, {"ab", "a", 1}};
  for (const Pair& p : pairs) {
    GListItem a(p.a ? GString(p.a) : GString()), b(p.b ? GString(p.b) : GString());
    const int32_t r = GListModel::CompareText(&a, &b, 0);
    EXPECT_EQ((r > 0) - (r < 0), p.sign) << (p.a ? p.a : "(none)") << " vs " << (p.b ? p.b : "(none)");
  }
  GListItem a("a");
  EXPECT_EQ(GListModel::CompareText(nullptr, &a, 0), 1);
  EXPECT_EQ(GListModel::CompareText(&a, nullptr, 0), -1);
  EXPECT_EQ(GListModel::CompareText(nullptr, nullptr, 0), 0);

  // A text id is compared by the text it stands for ("kTxtYes" is "Yes").
  GListItem yes, yet("yet");
  yes.mText.SetTextId(7);
  EXPECT_LT(GListModel::CompareText(&yes, &yet, 0), 0);

  m.Sort(1, nullptr);  // nothing happens
  EXPECT_EQ(m.GetCurSel(), 3);
}

// CompareText's own sort keys each row once; a caller's compare function goes through the table's
// general sort. Both must give one order, whatever the texts: case, letters that fold into the
// punctuation between 'Z' and 'a', bytes above 127, shared beginnings ending either side of the
// first 8 and 16 letters, missing texts and empty cells.
TEST_F(ListModelTest, SortByTextMatchesTheGeneralSortAndKeepsEqualRowsInOrder) {
  const std::vector<std::string> parts = {"a", "A", "b", "Z", "_", "[", "`", "{", "\xe9", "\x80", "0", " "};
  auto viaCaller = [](const GListItem* a, const GListItem* b, int32_t column) {
    return GListModel::CompareText(a, b, column);
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    uint32_t state = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    // Shared beginnings of 7, 8, 15 and 16 letters make ties fall on both sides of a key's head.
    const std::string stems[] = {"", "kestrel", "kestrel ", "Kestrel 1234567", "KESTREL 12345678"};
    GListModel fast, general;
    const uint32_t rows = 50 + next(150);
    for (uint32_t r = 0; r < rows; ++r) {
      for (GListModel* m : {&fast, &general})
        ASSERT_EQ(m->SetItem(GListItem("row", r), static_cast<int32_t>(r), 0), 0);
      const uint32_t kind = next(20);
      if (kind == 0) continue;  // an empty cell
      std::string text = stems[next(5)];
      for (uint32_t n = next(4); n > 0; --n) text += parts[next(static_cast<uint32_t>(parts.size()))];
      const GListItem cell(kind == 1 ? GString() : GString(text.c_str()));
      for (GListModel* m : {&fast, &general}) ASSERT_EQ(m->SetItem(cell, static_cast<int32_t>(r), 1), 0);
    }
    fast.Sort(1, GListModel::CompareText);
    general.Sort(1, viaCaller);
    for (int32_t r = 0; r < fast.GetRowCount(); ++r) {
      const int32_t c = GListModel::CompareText(fast.GetItem(r, 1), general.GetItem(r, 1), 1);
      ASSERT_EQ(c, 0) << "seed " << seed << " row " << r;
      if (r == 0) continue;
      const int32_t before = GListModel::CompareText(fast.GetItem(r - 1, 1), fast.GetItem(r, 1), 1);
      ASSERT_LE(before, 0) << "seed " << seed << " row " << r;
      if (before == 0) {
        EXPECT_LT(fast.GetItem(r - 1, 0)->mData, fast.GetItem(r, 0)->mData) << "equal rows keep their order";
      }
    }
  }
}

TEST_F(ListModelTest, ItemAssignmentResetsOrCopiesEveryField) {
  GListItem item("a", 3);
  item.mFlags = LIF_CHECKED;
  item.mTipText = "tip";
  item.mHeight = 9;
  GListItem copy;
  copy = item;
  EXPECT_STREQ(copy.mTipText.GetText(), "tip");
  EXPECT_EQ(copy.mHeight, 9);
  EXPECT_EQ(copy.mFlags, LIF_CHECKED);
  copy.AssignText("b");
  EXPECT_STREQ(copy.mText.GetText(), "b");
  EXPECT_EQ(copy.mData, 0);
  EXPECT_EQ(copy.mFlags, 0u);
  EXPECT_TRUE(copy.mTipText.IsEmpty());
  EXPECT_EQ(copy.mHeight, 0);
  copy.SetSelected(true);
  EXPECT_EQ(copy.mFlags, LIF_SELECTED);
  copy.SetSelected(false);
  EXPECT_EQ(copy.mFlags, 0u);
}

}  // namespace
}  // namespace widgets
