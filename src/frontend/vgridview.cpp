/*
 * Builds and scrolls a grid whose cells are live widgets copied from template children. The table
 * mGrid keeps a GridColumn for each column and a GridCell for each filled cell, and a cell refers
 * to its widget by id. Load parses the column description through BuildColumns, which adds columns
 * and then default rows; each row is filled by CreateCell, which can in turn add rows when asked
 * for one beyond the end. Columns must therefore exist before rows. When a cell's widget gains the
 * focus, its position becomes the selection and is scrolled into view.
 */
#include "frontend/vgridview.h"

#include <cstdio>
#include <cstring>

#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"

namespace {

constexpr size_t kColumnsLimit = 1023;

class GridColumn : public GObject {
 public:
  GridColumn(int32_t t, int32_t w) : templateNumber(t), width(w) {}
  int32_t templateNumber;
  int32_t width;
};

// A cell owns its widget: dropping the record destroys the widget, unless the view itself is
// going, when the widget goes with the view's other children.
class GridCell : public GObject {
 public:
  explicit GridCell(uint32_t id) : widgetId(id) {}
  uint32_t widgetId;
  bool owns = true;
};

// The table's cleanup for a cell, handed over with it in CreateCell. The widget is looked up by
// id, so one that no longer exists is passed over and only the record is freed.
void DeleteCell(void* item) {
  auto* cell = static_cast<GridCell*>(item);
  if (cell->owns)
    if (GUI* widget = GGetWidget(cell->widgetId)) GDestroyWidget(widget);
  delete cell;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Runs before the member mGrid is destroyed, so the records it then frees leave their widgets
// alone; otherwise they would be destroyed here rather than with the view's other children.
VGridView::~VGridView() {
  for (uint32_t r = 0; r < mGrid.GetRowCount(); ++r)
    for (uint32_t c = 0; c < mGrid.GetColumnCount(); ++c)
      if (auto* cell = static_cast<GridCell*>(mGrid.GetCell(r, c))) cell->owns = false;
}

int VGridView::IsA(const char* name) const {
  if (name && std::strcmp(name, "VGridView") == 0) return 1;
  return GScrollView::IsA(name);
}

int VGridView::Load(GPropertyFile& file) {
  file.ReadInt("VGridView.mRowHeight", mRowHeight, 0);
  file.ReadString("VGridView.mColumns", mColumns, GString(""));
  file.ReadInt("VGridView.mDefaultRows", mDefaultRows, 0);
  const int result = GScrollView::Load(file);
  // Comes after the reads, since it needs the column text, the row height and the default row
  // count.
  BuildColumns();
  return result;
}

int VGridView::Save(GPropertyFile& file) {
  file.WriteInt("VGridView.mRowHeight", mRowHeight, 0);
  file.WriteString("VGridView.mColumns", mColumns.GetText() ? mColumns.GetText() : "", "");
  file.WriteInt("VGridView.mDefaultRows", mDefaultRows, 0);
  return GScrollView::Save(file);
}

// Starts from an empty grid, so it can be called again after mColumns changes. The text "0 [120],1
// [80]" gives a column of template 0, 120 wide, and one of template 1, 80 wide.
void VGridView::BuildColumns() {
  while (mGrid.GetColumnCount() > 0) mGrid.RemoveColumn(mGrid.GetColumnCount() - 1);
  mGrid.RemoveAllRows();
  // A copy bounded like the game's own buffer, so an overlong description cannot run past it.
  char text[kColumnsLimit + 1] = {};
  if (const char* columns = mColumns.GetText()) std::strncpy(text, columns, kColumnsLimit);
  char* save = nullptr;
  for (char* entry = strtok_r(text, ",", &save); entry; entry = strtok_r(nullptr, ",", &save)) {
    int32_t templateNumber = -1, width = -1;
    // An entry without a width, such as "2", reads only one number and is skipped. Later entries
    // then move up, so a column's index can differ from its place in the text.
    if (std::sscanf(entry, "%d [%d]", &templateNumber, &width) < 2) width = -1;
    if (templateNumber >= 0 && width > 0) AddColumn(templateNumber, width);
  }
  for (int32_t i = 0; i < mDefaultRows; ++i)
    if (AddFullRow() < 0) break;
}

// Adds only the column: rows already present get no cell for it. The table owns the GridColumn
// once it accepts it; a refused one is deleted here.
int32_t VGridView::AddColumn(int32_t templateNumber, int32_t width) {
  if (templateNumber < 0) return -1;
  auto* column = new GridColumn(templateNumber, width);
  if (mGrid.AddColumn(column, GDeleteObject) != GERR_NONE) {
    delete column;
    return -1;
  }
  return static_cast<int32_t>(mGrid.GetColumnCount());
}

int32_t VGridView::GetColumnWidth(int32_t column) const {
  const auto* c = column >= 0 ? static_cast<const GridColumn*>(mGrid.GetColumn(column)) : nullptr;
  return c ? c->width : 0;
}

// Carries on after a failure, so one bad template leaves a gap rather than cutting the row short.
bool VGridView::FillRow(int32_t row) {
  bool all = true;
  for (uint32_t c = 0; c < mGrid.GetColumnCount(); ++c) {
    const auto* column = static_cast<const GridColumn*>(mGrid.GetColumn(c));
    if (!column || !CreateCell(column->templateNumber, row, static_cast<int32_t>(c))) all = false;
  }
  return all;
}

int32_t VGridView::AddFullRow() {
  // The row is added before it is filled. CreateCell adds rows until its own exists, so filling a
  // row not yet in the table would call back into this method.
  if (mGrid.GetColumnCount() == 0 || mGrid.AddRow() != GERR_NONE) return -1;
  const int32_t row = static_cast<int32_t>(mGrid.GetRowCount()) - 1;
  // The result is not used: a row with gaps still counts, and GetCellWidget gives null for its
  // empty cells.
  FillRow(row);
  return row;
}

GUI* VGridView::CreateCell(int32_t templateNumber, int32_t row, int32_t column) {
  if (templateNumber < 0 || row < 0 || column < 0) return nullptr;
  // The old cell goes first, so the place stays empty if the template then turns out to be
  // missing.
  if (static_cast<uint32_t>(row) < mGrid.GetRowCount() && static_cast<uint32_t>(column) < mGrid.GetColumnCount() &&
      mGrid.GetCell(row, column))
    mGrid.SetCell(row, column, nullptr);

  const char* fileName = GetChildrenFileName();
  if (!fileName || !*fileName) return nullptr;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "<ITEM%d>", templateNumber);
  GString instance, className;
  bool found = false;
  {
    // Looks for the section whose instance name is the template's, such as "<ITEM3>" for template
    // 3, and keeps the class name found with it for GCreateWidget. The inner block ends the
    // property file's life before the widget is created from the same file.
    GPropertyFile file(fileName);
    const int32_t count = file.GetSectionCount();
    for (int32_t i = 0; i < count && !found; ++i) {
      const GString section = file.GetSectionName(i);
      if (GSplitSectionName(section.GetText(), instance, className) && instance.GetText() &&
          std::strcmp(instance.GetText(), wanted) == 0)
        found = true;
    }
  }
  if (!found) return nullptr;

  if (static_cast<uint32_t>(column) >= mGrid.GetColumnCount()) return nullptr;
  // The rows up to it come whole, as a page filling the grid row by row expects.
  while (mGrid.GetRowCount() <= static_cast<uint32_t>(row))
    if (AddFullRow() < 0) return nullptr;

  GUI* widget = GCreateWidget(GString(fileName), instance, className, this);
  if (!widget) return nullptr;
  // The copy must lose its "<ITEM" name, or InitParts would take it for a template and hide it.
  widget->mName = GString("");
  widget->SetTabOrder(0);
  widget->BringToTop();
  widget->Enable(1);
  widget->Show(1);
  // The cell keeps the template's own offset and is moved by the widths of the columns before it
  // and the heights of the rows above. With widths 120 and 80 and a row height of 20, row 3,
  // column 2 moves by 200 and 60.
  int32_t x = 0;
  for (int32_t c = 0; c < column; ++c) x += GetColumnWidth(c);
  widget->mBounds.left += x;
  widget->mBounds.top += row * mRowHeight;
  if (widget->IsA("GWidget")) static_cast<GWidget*>(widget)->mWidgetStyle &= ~WS_STDTOOLTIP;

  auto* cell = new GridCell(widget->mID);
  if (mGrid.SetCell(row, column, cell, DeleteCell) != GERR_NONE) {
    delete cell;
    // Deleting the record by hand does not run DeleteCell, so the widget has to be destroyed
    // separately.
    GDestroyWidget(widget);
    return nullptr;
  }
  return widget;
}

GUI* VGridView::GetCellWidget(int32_t row, int32_t column) const {
  if (row < 0 || column < 0) return nullptr;
  const auto* cell = static_cast<const GridCell*>(mGrid.GetCell(row, column));
  return cell ? GGetWidget(cell->widgetId) : nullptr;
}

// Takes the cells and their widgets away but keeps the columns, so AddFullRow can fill the grid
// again.
void VGridView::RemoveAllRows() { mGrid.RemoveAllRows(); }

// The templates are children of the view too, so they are disabled and hidden, leaving only their
// copies to be seen and used.
int VGridView::InitParts() {
  for (uint32_t i = 0; i < GetChildCount(); ++i) {
    GUI* child = GetChild(i, GORDER_ID);
    const char* name = child ? child->mName.GetText() : nullptr;
    if (name && std::strstr(name, "<ITEM")) {
      child->Enable(0);
      child->Show(0);
    }
  }
  return GWidget::InitParts();
}

void VGridView::OnChildFocusGained(GUI* child) {
  GScrollView::OnChildFocusGained(child);
  if (!child) return;
  for (uint32_t r = 0; r < mGrid.GetRowCount(); ++r)
    for (uint32_t c = 0; c < mGrid.GetColumnCount(); ++c) {
      const auto* cell = static_cast<const GridCell*>(mGrid.GetCell(r, c));
      // A focused child that is not a cell matches nothing, and the selection and scroll offset
      // stay as they were.
      if (!cell || cell->widgetId != child->mID) continue;
      mSelRow = static_cast<int32_t>(r);
      mSelColumn = static_cast<int32_t>(c);
      ScrollRowIntoView(mSelRow);
      child->BringToTop();
      return;
    }
}

// The scroll offset is negative once scrolled down. With rows 20 high and an offset of -50, rows 0
// to 2 start above the top edge, so the answer is 3 even though part of row 2 still shows.
int32_t VGridView::GetFirstVisibleRow() const {
  const int32_t rows = GetRowCount();
  if (rows == 0) return 0;
  int32_t k = 0;
  while (k < rows && k * mRowHeight < -mScrollPos.y) ++k;
  return Clamp(k, 0, rows - 1);
}

// Counts by height alone, limited to the rows left from the first visible one. A height of 110
// with rows of 20 gives 5. Without a row height, all remaining rows count, which also avoids an
// endless fit.
int32_t VGridView::GetVisibleRowCount() const {
  const int32_t rows = GetRowCount();
  const int32_t height = GetClientRect().height;
  if (rows == 0 || height <= 0) return 0;
  const int32_t room = rows - GetFirstVisibleRow();
  if (mRowHeight <= 0) return room;
  int32_t n = 0;
  while ((n + 1) * mRowHeight < height && n < room) ++n;
  return n < room ? n : room;
}

// Moves by whole rows and leaves the offset alone if the row already shows. With rows 3 to 6
// visible and a height of 20, asking for row 8 lowers the offset by 40, and asking for row 1
// raises it by 40. A row out of range is taken as the nearest existing one.
void VGridView::ScrollRowIntoView(int32_t row) {
  const int32_t rows = GetRowCount();
  if (rows == 0) return;
  const int32_t target = Clamp(row, 0, rows - 1);
  const int32_t first = GetFirstVisibleRow();
  const int32_t count = GetVisibleRowCount();
  const int32_t last = count > 0 ? Clamp(first + count - 1, 0, rows - 1) : -1;
  if (target < first)
    mScrollPos.y += (first - target) * mRowHeight;
  else if (target > last)
    mScrollPos.y -= (target - last) * mRowHeight;
}
