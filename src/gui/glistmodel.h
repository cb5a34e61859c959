// The list widgets' rows: GListItem is one cell (text, the caller's value, flags, a second text
// and a row height), GListModel a table of such cells in rows and columns with the selection
// rules the list widgets share. A row's selected, disabled and divider flags and its height are
// those of its column-0 item. The model stores copies, so callers build items on the stack.
#pragma once
#include <cstdint>

#include "gui/gcontainer.h"
#include "gui/gstring.h"

// Item flags (GListItem.mFlags).
enum : uint32_t {
  LIF_SELECTED = 0x1,  // the row is selected (column-0 item)
  LIF_DISABLED = 0x2,  // the row, or this cell's check box, cannot be selected or toggled
  LIF_DIVIDER = 0x4,   // a line along the row's bottom edge (column-0 item)
  LIF_CHECKED = 0x8,   // this cell's check box is checked
};

class GListItem : public GObject {
 public:
  GListItem() = default;
  explicit GListItem(const char* text) : mText(text) {}
  explicit GListItem(const GString& text) : mText(text) {}
  GListItem(const char* text, intptr_t data) : mText(text), mData(data) {}
  GListItem(const GString& text, intptr_t data) : mText(text), mData(data) {}
  GListItem(const GListItem& other) : GObject() { *this = other; }
  GListItem& operator=(const GListItem& other) = default;

  // Set the text and reset everything else.
  void AssignString(const GString& text);
  void AssignText(const char* text);
  void SetSelected(bool selected);

  GString mText;
  intptr_t mData = 0;  // the caller's value (an id, an index, a page's pointer); never interpreted
  uint32_t mFlags = 0;
  GString mTipText;    // the row's tool tip in a list with LS_ITEMTOOLTIPS (column-0 item)
  int32_t mHeight = 0; // the row's height in an LS_VARITEM list; 0 the list's row height
};

class GListModel;
// Sort order of two cells of one column (either may be null for an empty cell).
using GListCompareFunc = int32_t (*)(const GListItem* a, const GListItem* b, int32_t column);

// Rows of cells under a column count that only the column operations and SetItem change
// (RemoveAll keeps it). Results: 0 success, 1 memory exhausted, 3 out of range; selection
// operations return 1 when the asked row's flag changed. Toolkit thread only.
class GListModel {
 public:
  GListModel() = default;
  GListModel(const GListModel&) = delete;
  GListModel& operator=(const GListModel&) = delete;
  virtual ~GListModel() = default;

  // Clears the selection, then deletes every row; the columns stay.
  virtual int32_t RemoveAll();
  virtual int32_t RemoveItem(int32_t row, int32_t column);
  // Appends a row of empty cells; the index of the last row (also when the append failed).
  virtual int32_t AddRow();
  // A row of empty cells before row (appended at or past the end).
  virtual int32_t InsertRow(int32_t row);
  virtual int32_t RemoveRow(int32_t row);
  // Both ends clamped into the rows; nothing without rows.
  virtual void MoveRow(int32_t from, int32_t to);
  // Stores a copy of the item (its flags included), growing the table to reach the cell.
  virtual int32_t SetItem(const GListItem& item, int32_t row, int32_t column);
  // A copy in column 0 of a new last row; SetItem's result.
  virtual int32_t AddItem(const GListItem& item);
  // Null for an empty or out-of-range cell. The model keeps the item.
  virtual GListItem* GetItem(int32_t row, int32_t column) const;
  // Single selection: every other row is cleared. 1 when this row's flag changed.
  virtual int32_t SelectItem(int32_t row, int select);
  // Selects anchor..row and clears the rest; the number of flags that changed.
  virtual int32_t SelectRange(int32_t anchor, int32_t row);
  // One row's flag, the others untouched (the toggle of multiple selection).
  virtual int32_t SetItemSelected(int32_t row, int select);
  virtual void ClearSelection();

  int32_t GetRowCount() const { return static_cast<int32_t>(mTable.GetRowCount()); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(mTable.GetColumnCount()); }
  // The first selected row, -1 when none.
  int32_t GetCurSel() const;
  int32_t GetSelectedCount() const;
  bool IsSelected(int32_t row) const;
  bool IsDisabled(int32_t row) const;
  // 1, or 0 when the row has no column-0 item.
  int32_t SetItemDisabled(int32_t row, bool disabled);
  // The first enabled row after row (-1 starts at row 0), the last one before row (the row
  // count starts at the last row); -1 when none.
  int32_t GetNextEnabled(int32_t row) const;
  int32_t GetPrevEnabled(int32_t row) const;
  int32_t AddColumn();
  int32_t InsertColumn(int32_t column);
  int32_t RemoveColumn(int32_t column);
  // Orders the rows by their cells in column; selection flags travel with their rows. Equal
  // rows keep no particular order; nothing else (a list box's caret) follows.
  void Sort(int32_t column, GListCompareFunc compare);
  // Case-insensitive order of the texts (text ids resolved); missing texts, then empty cells, last.
  static int32_t CompareText(const GListItem* a, const GListItem* b, int32_t column);
  // The same order on two texts alone (a missing text last), for other item kinds.
  static int32_t CompareTexts(const GString& a, const GString& b);

  // Grows with every change of rows, columns, cells or their order (not with selection changes),
  // so that a view can tell whether what it worked out from the rows still holds.
  uint32_t GetChangeCount() const { return mChanges; }

  GPtrTable mTable;

 protected:
  // The cell's item straight from the table, for the model's own walks.
  GListItem* Cell(int32_t row, int32_t column) const {
    if (row < 0 || column < 0) return nullptr;
    return static_cast<GListItem*>(mTable.GetCell(static_cast<uint32_t>(row), static_cast<uint32_t>(column)));
  }
  GListItem* Row(int32_t row) const { return Cell(row, 0); }
  // Sort with CompareText by keys taken once per row; false when it could not (no memory).
  bool SortByText(uint32_t column);
  // Clears LIF_SELECTED on every row outside [from, to]; the number cleared.
  int32_t ClearOutside(int32_t from, int32_t to);

  uint32_t mChanges = 0;
};
