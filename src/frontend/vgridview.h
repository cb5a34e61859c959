// The grid view: a scrolling view of rows of widgets, each column a copy of one template child
// ("<ITEM%d>" in the view's children file) at a width of its own, every row the same height.
#pragma once
#include <cstdint>

#include "gui/gcontainer.h"
#include "gui/gscrollview.h"

class VGridView : public GScrollView {
 public:
  explicit VGridView(GUI* parent) : GScrollView(parent) {}
  ~VGridView() override;
  const char* GetClassName() const override { return "VGridView"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnChildFocusGained(GUI* child) override;

  // Makes the columns mColumns names ("%d [%d]": template, width) and the default rows.
  void BuildColumns();
  // The column count, or -1 (a negative template, or the table refused it).
  int32_t AddColumn(int32_t templateNumber, int32_t width);
  // The new row's index with all its cells made; -1 without columns or when no row can be added.
  int32_t AddFullRow();
  // Makes the cell at (row, column) from the template, replacing one already there and adding the
  // rows up to it; null when the template or the column is missing.
  GUI* CreateCell(int32_t templateNumber, int32_t row, int32_t column);
  GUI* GetCellWidget(int32_t row, int32_t column) const;
  void RemoveAllRows();
  // Moves the vertical scroll offset just enough for the row to show.
  void ScrollRowIntoView(int32_t row);
  // The first row whose top is not above the view's top, and how many rows fit below it.
  int32_t GetFirstVisibleRow() const;
  int32_t GetVisibleRowCount() const;

  int32_t GetRowCount() const { return static_cast<int32_t>(mGrid.GetRowCount()); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(mGrid.GetColumnCount()); }
  int32_t GetColumnWidth(int32_t column) const;

  int32_t mRowHeight = 0;
  GString mColumns;
  int32_t mDefaultRows = 0;
  int32_t mSelRow = -1;
  int32_t mSelColumn = -1;

 private:
  // Every column's cell of the row; false when one cannot be made.
  bool FillRow(int32_t row);

  GPtrTable mGrid;
};
