/*
 * Implements the operations behind a table of list items: growing and shrinking it, selecting and
 * disabling rows, walking over enabled rows and sorting. Storage is left to mTable; a row's state
 * is read from its column-0 item through Row, so a row without that item is neither selected nor
 * disabled and cannot be selected. Changes to rows, columns, cells or their order bump mChanges,
 * while selection and disabling leave it alone. The selection calls share ClearOutside, and Sort
 * takes a fast path with prepared keys for CompareText, falling back to the table's own sort.
 */
#include "gui/glistmodel.h"

#include <algorithm>

void GListItem::AssignString(const GString& text) {
  // Copied before mTipText is emptied, so the argument may be this item's own tip text.
  mText = text;
  mData = 0;
  mFlags = 0;
  mTipText.Empty();
  mHeight = 0;
}

void GListItem::AssignText(const char* text) { AssignString(GString(text)); }

void GListItem::SetSelected(bool selected) {
  if (selected)
    mFlags |= LIF_SELECTED;
  else
    mFlags &= ~LIF_SELECTED;
}

int32_t GListModel::RemoveAll() {
  ++mChanges;
  ClearOutside(0, -1);
  mTable.RemoveAllRows();
  return GERR_NONE;
}

// Empties the cell but keeps its row and column. Emptying column 0 also drops the row's selected
// and disabled state, and the row is then skipped by GetNextEnabled and GetPrevEnabled.
int32_t GListModel::RemoveItem(int32_t row, int32_t column) {
  if (row < 0 || column < 0 || row >= GetRowCount() || column >= GetColumnCount()) return GERR_RANGE;
  ++mChanges;
  return mTable.SetCell(static_cast<uint32_t>(row), static_cast<uint32_t>(column), nullptr);
}

int32_t GListModel::AddRow() {
  ++mChanges;
  mTable.AddRow();
  return GetRowCount() - 1;
}

int32_t GListModel::InsertRow(int32_t row) {
  const uint32_t at = row < 0 ? 0u : static_cast<uint32_t>(row);
  ++mChanges;
  return mTable.InsertRow(at) < 0 ? GERR_NOMEMORY : GERR_NONE;
}

int32_t GListModel::RemoveRow(int32_t row) {
  if (row < 0 || row >= GetRowCount()) return GERR_RANGE;
  ++mChanges;
  return mTable.RemoveRow(static_cast<uint32_t>(row));
}

void GListModel::MoveRow(int32_t from, int32_t to) {
  const int32_t rows = GetRowCount();
  if (rows == 0) return;
  // With 5 rows, -1 becomes 0 and 9 becomes 4.
  auto clampRow = [rows](int32_t r) { return static_cast<uint32_t>(r < 0 ? 0 : (r >= rows ? rows - 1 : r)); };
  ++mChanges;
  mTable.MoveRow(clampRow(from), clampRow(to));
}

// Columns grow first, then rows, then the copy is stored. Growth is not undone when a later step
// fails, so an error can leave extra empty rows or columns.
int32_t GListModel::SetItem(const GListItem& item, int32_t row, int32_t column) {
  if (row < 0 || column < 0) return GERR_RANGE;
  while (column >= GetColumnCount()) {
    ++mChanges;
    if (mTable.AddColumn(nullptr) < 0) return GERR_NOMEMORY;
  }
  while (row >= GetRowCount()) {
    const int32_t before = GetRowCount();
    AddRow();
    // AddRow returns the last row's index even when it failed, so only an unchanged row count
    // reveals the failure; without this test the loop would never end.
    if (GetRowCount() == before) return GERR_NOMEMORY;
  }
  auto* copy = new GListItem(item);
  if (!copy) return GERR_NOMEMORY;
  ++mChanges;
  // GDeleteObject hands the copy to the table, which deletes it from then on. If the cell could
  // not be set, the copy still belongs to this method and is deleted below.
  const int32_t result = mTable.SetCell(static_cast<uint32_t>(row), static_cast<uint32_t>(column), copy, GDeleteObject);
  if (result != GERR_NONE) delete copy;
  return result;
}

int32_t GListModel::AddItem(const GListItem& item) { return SetItem(item, GetRowCount(), 0); }

GListItem* GListModel::GetItem(int32_t row, int32_t column) const { return Cell(row, column); }

// A missing or disabled row returns before anything is cleared, so the old selection survives.
// With select 0 the whole selection goes, yet the result tells only about this row.
int32_t GListModel::SelectItem(int32_t row, int select) {
  GListItem* item = Row(row);
  if (!item || (item->mFlags & LIF_DISABLED)) return 0;
  // Read before ClearOutside, which also clears this row's flag.
  const bool was = (item->mFlags & LIF_SELECTED) != 0;
  ClearOutside(0, -1);
  item->SetSelected(select != 0);
  return was != (select != 0) ? 1 : 0;
}

int32_t GListModel::SetItemSelected(int32_t row, int select) {
  GListItem* item = Row(row);
  if (!item || (item->mFlags & LIF_DISABLED)) return 0;
  if (((item->mFlags & LIF_SELECTED) != 0) == (select != 0)) return 0;
  item->SetSelected(select != 0);
  return 1;
}

int32_t GListModel::SelectRange(int32_t anchor, int32_t row) {
  const int32_t rows = GetRowCount();
  // Without a usable anchor this is a single selection of row, with SelectItem's refusal of
  // disabled rows.
  if (anchor < 0 || anchor >= rows) {
    GListItem* item = Row(row);
    if (!item || (item->mFlags & LIF_DISABLED)) return 0;
    const bool was = (item->mFlags & LIF_SELECTED) != 0;
    ClearOutside(0, -1);
    item->SetSelected(true);
    return was ? 0 : 1;
  }
  const int32_t low = row <= anchor ? row : anchor, high = row <= anchor ? anchor : row;
  // Anchor 5 and row 2 give low 2 and high 5: flags outside 2 to 5 are cleared and counted, then
  // each row inside that was not yet selected adds 1. Rows already selected inside the range are
  // not touched, so they do not count as changes.
  int32_t changed = ClearOutside(low, high);
  for (int32_t r = low < 0 ? 0 : low; r <= high && r < rows; ++r) changed += SetItemSelected(r, 1);
  return changed;
}

void GListModel::ClearSelection() { ClearOutside(0, -1); }

// The range 0 to -1 holds no row, which is how callers clear everything. Disabled rows are cleared
// too, although they cannot be selected.
int32_t GListModel::ClearOutside(int32_t from, int32_t to) {
  int32_t cleared = 0;
  const int32_t rows = GetRowCount();
  for (int32_t r = 0; r < rows; ++r) {
    if (r >= from && r <= to) continue;
    GListItem* item = Row(r);
    if (item && (item->mFlags & LIF_SELECTED)) {
      item->mFlags &= ~LIF_SELECTED;
      ++cleared;
    }
  }
  return cleared;
}

int32_t GListModel::GetCurSel() const {
  const int32_t rows = GetRowCount();
  for (int32_t r = 0; r < rows; ++r)
    if (IsSelected(r)) return r;
  return -1;
}

int32_t GListModel::GetSelectedCount() const {
  int32_t count = 0;
  const int32_t rows = GetRowCount();
  for (int32_t r = 0; r < rows; ++r) count += IsSelected(r) ? 1 : 0;
  return count;
}

bool GListModel::IsSelected(int32_t row) const {
  const GListItem* item = Row(row);
  return item && (item->mFlags & LIF_SELECTED);
}

bool GListModel::IsDisabled(int32_t row) const {
  const GListItem* item = Row(row);
  return item && (item->mFlags & LIF_DISABLED);
}

// Leaves the selected flag as it is: a selected row that becomes disabled stays selected until a
// clearing call reaches it.
int32_t GListModel::SetItemDisabled(int32_t row, bool disabled) {
  GListItem* item = Row(row);
  if (!item) return 0;
  if (disabled)
    item->mFlags |= LIF_DISABLED;
  else
    item->mFlags &= ~LIF_DISABLED;
  return 1;
}

int32_t GListModel::GetNextEnabled(int32_t row) const {
  const int32_t rows = GetRowCount();
  for (int32_t r = row < -1 ? 0 : row + 1; r < rows; ++r) {
    const GListItem* item = Row(r);
    if (item && !(item->mFlags & LIF_DISABLED)) return r;
  }
  return -1;
}

int32_t GListModel::GetPrevEnabled(int32_t row) const {
  const int32_t rows = GetRowCount();
  // A row past the end is cut to the row count, so with 5 rows a start of 9 looks at row 4 first.
  for (int32_t r = (row > rows ? rows : row) - 1; r >= 0; --r) {
    const GListItem* item = Row(r);
    if (item && !(item->mFlags & LIF_DISABLED)) return r;
  }
  return -1;
}

int32_t GListModel::AddColumn() {
  ++mChanges;
  mTable.AddColumn(nullptr);
  return GetColumnCount() - 1;
}

int32_t GListModel::InsertColumn(int32_t column) {
  const uint32_t at = column < 0 ? 0u : static_cast<uint32_t>(column);
  ++mChanges;
  return mTable.InsertColumn(nullptr, at) < 0 ? GERR_NOMEMORY : GERR_NONE;
}

int32_t GListModel::RemoveColumn(int32_t column) {
  if (column < 0 || column >= GetColumnCount()) return GERR_RANGE;
  ++mChanges;
  return mTable.RemoveColumn(static_cast<uint32_t>(column));
}

namespace {
// The table's sort compares two cells; the list's compare also takes the column. Both live here
// for one sort on this thread only.
struct SortContext {
  GListCompareFunc compare;
  int32_t column;
};
thread_local SortContext gSort{};

// The table's callback has no room for a column, so it comes from gSort, which Sort must set
// beforehand.
int CompareCells(const void* a, const void* b) {
  return gSort.compare(static_cast<const GListItem*>(a), static_cast<const GListItem*>(b), gSort.column);
}

int32_t CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    // The subtraction is unsigned, so characters below 'A' wrap to huge values and one test covers
    // both ends of A-Z. Bytes from 128 up are not folded and sort after ASCII.
    if (ca - 'A' < 26u) ca += 'a' - 'A';
    if (cb - 'A' < 26u) cb += 'a' - 'A';
    if (ca != cb || ca == 0) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
  }
}


// CompareText's order with each row's key taken once: the first 16 letters folded into two
// numbers, so that most pairs differ in integer compares, and the text for the rest. Rows that
// compare equal keep their order.
constexpr int kHeadBytes = 16;

struct TextKey {
  uint64_t head[2];  // the first 16 bytes, A-Z folded, big-endian, zeros past the end
  const char* text;  // null for a missing text or cell
  uint32_t row;
  uint16_t rank;     // 0 a text, 1 an item without text, 2 an empty cell
  uint16_t longer;   // the text goes on past its head
};

// The key borrows the item's text pointer, so the items must stay unchanged until the sort is
// done.
TextKey KeyOf(const GListItem* item, uint32_t row) {
  TextKey key{{0, 0}, item ? item->mText.GetText() : nullptr, row, static_cast<uint16_t>(item ? 1 : 2), 0};
  if (!key.text) return key;
  key.rank = 0;
  int i = 0;
  for (; i < kHeadBytes && key.text[i]; ++i) {
    unsigned c = static_cast<unsigned char>(key.text[i]);
    if (c - 'A' < 26u) c += 'a' - 'A';
    // The first letter lands in the top byte, so integer order equals letter order: "Ab" gives
    // 0x6162 followed by zeros, below "b" with 0x62 on top.
    key.head[i / 8] |= static_cast<uint64_t>(c) << (56 - 8 * (i % 8));
  }
  // Also set for a text of exactly 16 bytes; its remainder is then just the terminator, which
  // sorts before any longer text.
  key.longer = i == kHeadBytes;
  return key;
}

bool KeyBefore(const TextKey& a, const TextKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
  if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
  // Equal heads end at the same place (only 0 folds to 0), so both go on or neither does.
  if (a.longer) {
    const int32_t c = CompareNoCase(a.text + kHeadBytes, b.text + kHeadBytes);
    if (c != 0) return c < 0;
  }
  // std::sort is not stable, so the original row number settles ties.
  return a.row < b.row;
}
}  // namespace

bool GListModel::SortByText(uint32_t column) {
  const uint32_t rows = mTable.GetRowCount();
  // True means nothing is left to do, so Sort does not fall back.
  if (rows <= 1 || column >= mTable.GetColumnCount()) return true;
  auto* keys = static_cast<TextKey*>(GObject::AllocWithFlags(sizeof(TextKey) * rows, kMemHigh));
  if (!keys) return false;
  for (uint32_t r = 0; r < rows; ++r) keys[r] = KeyOf(static_cast<GListItem*>(mTable.GetCell(r, column)), r);
  std::sort(keys, keys + rows, KeyBefore);
  GArray order(rows, kMemHigh);
  // Entry r is the old index of the row that comes r-th: texts b, C, a give 2, 0, 1.
  for (uint32_t r = 0; r < order.GetCount(); ++r) order.SetAt(r, keys[r].row);
  GObject::Free(keys);
  return mTable.ReorderRows(order) == GERR_NONE;
}

void GListModel::Sort(int32_t column, GListCompareFunc compare) {
  if (!compare || column < 0) return;
  ++mChanges;
  if (compare == CompareText && SortByText(static_cast<uint32_t>(column))) return;
  // Put back afterwards, so a compare function that itself calls Sort gets its own context again.
  const SortContext saved = gSort;
  gSort = {compare, column};
  mTable.SortRows(static_cast<uint32_t>(column), CompareCells);
  gSort = saved;
}

int32_t GListModel::CompareText(const GListItem* a, const GListItem* b, int32_t /*column*/) {
  if (!a) return b ? 1 : 0;
  if (!b) return -1;
  return CompareTexts(a->mText, b->mText);
}

int32_t GListModel::CompareTexts(const GString& a, const GString& b) {
  const char* ta = a.GetText();
  const char* tb = b.GetText();
  if (!ta) return tb ? 1 : 0;
  if (!tb) return -1;
  return CompareNoCase(ta, tb);
}
