// The page builder's tables: cells are laid out provisionally while the rows are read, and the
// whole grid is measured and placed when the table closes.
#include <algorithm>

#include "gui/ghbuild.h"
#include "gui/ghcontent.h"
#include "gui/gstatictext.h"

namespace {

// Writes into the grid that rows and cells also write, clipped at the last column. A later row's
// valign overwrites its whole line, and a cell's own valign overwrites both, so the order of
// writing is the order of precedence.
void ValignColumns(HtmlTable& t, int32_t from, int32_t span, uint8_t valign) {
  for (int32_t c = from; c < from + span && c < kHtmlColumns; ++c)
    for (int32_t r = 0; r < kHtmlRows; ++r) t.cellValign[r][c] = valign;
}

// Fixes the pixel widths of the declared columns at the table's first cell.
void FixColumns(HtmlTable& t) {
  // A table with no declared columns gets one implicit column of 100 percent. The percent step
  // below turns it into the full free width, and implicitColumn lets HtmlBuildCell mark cells that
  // took their width from it.
  if (t.columnCount == 0) {
    t.implicitColumn = 1;
    t.columnWidth[0] = 100;
    t.columnKind[0] = 2;
    t.defaultColumnWidth = 100;
    t.defaultColumnKind = 2;
    t.columnCount = 1;
  }
  // Without a table width there is nothing to take percentages or shares of. The table becomes as
  // wide as its pixel columns, and columns of kind 2 and 3 stay unresolved.
  if (t.width <= 0) {
    int32_t sum = 0;
    for (int32_t c = 0; c < t.columnCount; ++c)
      if (t.columnKind[c] == 1) sum += t.columnWidth[c];
    if (sum != 0) t.width = sum;
    return;
  }
  // Pixel columns (kind 1) are served first, then percentages (kind 2), then shares (kind 3). With
  // width 500 and spacing 2, free is 496; a 96 pixel column leaves 400, a 25 percent column takes
  // 100, and shares of 1 and 2 split the other 300 into 100 and 200.
  int32_t free = t.width - 2 * t.cellSpacing;
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (t.columnKind[c] == 1) free -= t.columnWidth[c];
  // Percentages are taken from this fixed amount while free keeps shrinking, so two 50 percent
  // columns come out equal whatever their order.
  const int32_t afterPixels = free;
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (t.columnKind[c] == 2) {
      t.columnWidth[c] = static_cast<int16_t>(t.columnWidth[c] * afterPixels / 100);
      free -= t.columnWidth[c];
    }
  int32_t relSum = 0;
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (t.columnKind[c] == 3) relSum += t.columnWidth[c];
  // Keeps the divisor above zero when no share has a number. A column whose share is 0 takes free
  // undivided.
  if (relSum <= 0) relSum = 10;
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (t.columnKind[c] == 3) t.columnWidth[c] = static_cast<int16_t>(t.columnWidth[c] ? t.columnWidth[c] * free / relSum : free);
  // Resolved columns are plain pixels from here on, the kind HtmlBuildCell looks for when a cell
  // has no width of its own. Kind 0 stays as it is: such a column has no width to offer.
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (t.columnKind[c] != 0) t.columnKind[c] = 1;
}

}  // namespace

// The first child's rectangle is copied, not united with the default one, which could stretch the
// result to a point no child covers. Without children the default rectangle is returned. Children
// of children are not looked at.
GRect HtmlContentBounds(GUI* widget) {
  GRect bounds;
  bool any = false;
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) {
    const GRect& r = widget->GetChild(i, GORDER_ID)->mBounds;
    if (any) bounds.Union(r);
    else bounds = r;
    any = true;
  }
  return bounds;
}

// Opens the table at the parent's pen with a provisional height of 500; HtmlLayoutTable sets the
// real size once the cells are known. The record goes into self.table, where the column, caption,
// row and cell builders find it, while alignment and line state are changed in the parent's style.
bool HtmlBuildTable(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current,
                    bool& breakAfter) {
  HtmlNewLine(parent, 0);
  if (!parent.flow) return true;
  HtmlTableAttributes a;
  GetTableAttributes(attrs, a);
  // A table that cannot be made leaves its rows and cells to the parent widget.
  if (!parent.page->Spend()) return true;
  auto* table = new GHTable(parentWidget);
  if (!table) return true;
  auto* t = new HtmlTable;
  t->border = a.border;
  t->frame = a.frame;
  t->rules = a.rules;
  t->cellSpacing = a.cellspacing;
  t->cellPadding = a.cellpadding;
  const HtmlFlow& flow = *parent.flow;
  // A percentage is of what is left of the current line: with the pen at 100 and the limit at 600,
  // 50 percent gives 250. With neither pixels nor percent the table takes the parent widget's
  // width.
  t->width = a.width > 0 ? a.width
             : a.percent ? (flow.rightLimit - flow.penX) * a.percent / 100
                         : parentWidget->mBounds.width;
  if (a.height > 0) t->height = a.height;
  // Kind 0 marks a width nobody declared. A column that falls back on it is skipped by FixColumns,
  // and its cells start at the provisional 700 pixels, unless a column group has set another
  // default first.
  t->defaultColumnWidth = static_cast<int16_t>(t->width);
  t->defaultColumnKind = 0;
  self.table = t;
  if (a.bgcolor != kHtmlNoColor) self.bgColor = a.bgcolor;
  self.row = 0;
  self.column = 0;
  // The alignment of the text around the table must not carry over to the text in its cells.
  self.textFlags &= ~static_cast<uint32_t>(TS_RIGHT | TS_CENTER);
  self.mode = 0;
  table->mBoxStyle = a.border ? (IBS_FILL | IBS_BUTTON) : IBS_FILL;
  table->mColor = self.bgColor;
  table->mBounds = GRect(flow.penY, flow.penX, t->width > 0 ? t->width : 500, 500);
  table->SetTabOrder(HtmlNextTabOrder());
  table->DispatchEvent(GEVENT_BEGIN, 0, 0);
  t->tableWidget = table;
  // The table's own alignment is set on the parent's text flags, because the table stands as an
  // item on the parent's line. The two flags exclude each other, so setting one clears the other.
  if (a.align == HTML_ALIGN_CENTER) parent.textFlags = (parent.textFlags | TS_CENTER) & ~static_cast<uint32_t>(TS_RIGHT);
  else if (a.align == HTML_ALIGN_RIGHT) parent.textFlags = (parent.textFlags | TS_RIGHT) & ~static_cast<uint32_t>(TS_CENTER);
  breakAfter = true;
  (void)current;
  return true;
}

// Makes the caption a widget of its own and turns current to it, so that what follows is built
// inside it. Its 100 by 20 rectangle is provisional: HtmlLayoutTable shrinks it to its text and
// puts it above or below the table, as captionBelow says.
bool HtmlBuildCaption(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, GUI* parentWidget, GUI*& current) {
  if (!self.table) return false;
  HtmlTable& t = *self.table;
  t.captionBelow = 0;
  for (TidyAttr a = attrs; a; a = tidyAttrNext(a))
    if (tidyAttrValue(a) && GString(tidyAttrValue(a)).EqualsNoCaseText("bottom")) t.captionBelow = 1;
  if (self.flow && parent.page->Spend()) {
    auto* caption = new GHTableCaption(parentWidget);
    if (!caption) return true;
    caption->mBoxStyle = IBS_FILL;
    caption->mColor = 0;
    caption->mBounds = GRect(self.flow->penY, self.flow->penX, 100, 20);
    caption->SetTabOrder(HtmlNextTabOrder());
    caption->DispatchEvent(GEVENT_BEGIN, 0, 0);
    t.captionWidget = caption;
    current = caption;
  }
  if (!(parent.mode & HTML_MODE_ALIGNED))
    self.textFlags = (self.textFlags | TS_CENTER) & ~static_cast<uint32_t>(TS_RIGHT);
  return true;
}

void HtmlBuildCol(HtmlStyle& self, TidyAttr attrs) {
  HtmlTable& t = *self.table;
  HtmlColAttributes col;
  GetColAttributes(attrs, col);
  // Width 0 with kind 1 means that no width was given. The default of the enclosing group or table
  // is used, and 100 percent if that default is 0 too.
  if (col.width == 0 && col.kind == 1) {
    if (t.defaultColumnWidth == 0) {
      t.defaultColumnWidth = 100;
      t.defaultColumnKind = 2;
    }
    col.width = t.defaultColumnWidth;
    col.kind = t.defaultColumnKind;
  }
  if (col.valign == 0) col.valign = t.defaultColumnValign;
  const int32_t span = col.span == 0 ? 1 : col.span;
  // Must run before the loop below, which moves columnCount past the columns meant here.
  if (col.valign) ValignColumns(t, t.columnCount, span, col.valign);
  // Columns past the grid's last one are dropped, whatever the span asks for.
  for (int32_t i = 0; i < span && t.columnCount < kHtmlColumns; ++i) {
    t.columnWidth[t.columnCount] = col.width;
    t.columnKind[t.columnCount] = col.kind;
    ++t.columnCount;
  }
}

void HtmlBuildColGroup(HtmlStyle& self, TidyAttr attrs) {
  HtmlTable& t = *self.table;
  HtmlColAttributes col;
  GetColAttributes(attrs, col);
  // With a width and a span above 1 the group declares its columns itself: width 50 and span 3 add
  // three columns of 50. With a width alone it adds none and sets the default for the columns that
  // follow.
  if (col.width != 0 && col.span > 1) {
    for (int32_t i = 0; i < col.span && t.columnCount < kHtmlColumns; ++i) {
      t.columnWidth[t.columnCount] = col.width;
      t.columnKind[t.columnCount] = col.kind;
      t.defaultColumnWidth = col.width;
      t.defaultColumnKind = col.kind;
      if (col.valign) ValignColumns(t, t.columnCount, 1, col.valign);
      ++t.columnCount;
    }
  } else if (col.width != 0) {
    t.defaultColumnWidth = col.width;
    t.defaultColumnKind = col.kind;
    if (col.valign) t.defaultColumnValign = col.valign;
  } else if (col.valign) {
    t.defaultColumnValign = col.valign;
  }
}

bool HtmlBuildRow(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs) {
  // Rows past the grid are refused, which also keeps the index into cellValign below within its
  // bounds.
  if (self.row >= kHtmlRows) return false;
  HtmlRowAttributes row;
  GetRowAttributes(attrs, row);
  if (row.bgcolor != kHtmlNoColor) self.bgColor = row.bgcolor;
  // Without a table record the row's valign has nowhere to go and is dropped.
  if (row.valign && self.table)
    for (int32_t c = 0; c < kHtmlColumns; ++c) self.table->cellValign[self.row][c] = row.valign;
  parent.column = 0;
  // The parent's counter moves on to the next row, while self.row keeps this row's index for its
  // cells.
  ++parent.row;
  return true;
}

// Here parent is the row's style and self the cell's. The cell gets a provisional rectangle, is
// entered in the grid at each position it covers, and receives a flow of its own for its contents.
// HtmlEndCell then measures it, and HtmlLayoutTable gives it its final place.
void HtmlBuildCell(HtmlStyle& parent, HtmlStyle& self, TidyAttr attrs, bool header, GUI*& current) {
  HtmlTable& t = *self.table;
  if (header && !(parent.mode & HTML_MODE_ALIGNED))
    self.textFlags = (self.textFlags | TS_CENTER) & ~static_cast<uint32_t>(TS_RIGHT);
  HtmlCellAttributes a;
  GetCellAttributes(attrs, a);
  if (!t.tableWidget || !parent.page->Spend()) return;
  auto* cell = new GHTableCell(t.tableWidget);
  if (!cell) return;
  cell->SetTabOrder(HtmlNextTabOrder());
  cell->mBoxStyle = t.border ? (IBS_FILL | IBS_ETCHED) : IBS_FILL;
  if (a.bgcolor != kHtmlNoColor) self.bgColor = a.bgcolor;
  cell->mColor = self.bgColor;
  const int32_t row = parent.row;
  // Column declarations have all been read by the first cell, so their widths can be settled now.
  // The width choice below already relies on them.
  if (row == 0 && parent.column == 0) FixColumns(t);
  const int32_t rowspan = a.rowspan ? a.rowspan : 1, colspan = a.colspan ? a.colspan : 1;
  const int32_t height = a.height ? a.height : 20;
  int32_t width = 0;
  // Tells HtmlEndCell how far to trust the width: 0 for a width from the page or its columns, 1
  // for the implicit column, 2 for the provisional 700 pixels.
  uint8_t widthKind = 0;
  if (a.width > 0) {
    width = a.width;
  } else if (a.percent && parent.flow) {
    width = (parent.flow->rightLimit - parent.flow->penX) * a.percent / 100;
  } else if (parent.column < kHtmlColumns && t.columnKind[parent.column] == 1) {
    // A spanning cell adds up its columns, so a colspan of 2 over columns of 100 and 150 starts
    // with 250.
    for (int32_t c = parent.column; c < parent.column + colspan && c < kHtmlColumns; ++c) width += t.columnWidth[c];
    if (t.implicitColumn && parent.column == 0) widthKind = 1;
  } else {
    width = 700;
    widthKind = 2;
  }
  const int32_t outer = width + 2 * t.cellPadding;
  cell->mBounds = GRect(height * row, outer * parent.column, outer, height);
  cell->DispatchEvent(GEVENT_BEGIN, 0, 0);
  while (parent.column < kHtmlColumns && row < kHtmlRows && t.cells[row][parent.column]) ++parent.column;
  // Taken after the loop above has stepped over positions held by cells that reach down from
  // earlier rows. HtmlEndCell books the cell's width under this column.
  self.column = parent.column;
  // A cell that would reach past the grid is not entered at all, so HtmlLayoutTable does not place
  // it.
  if (row + rowspan <= kHtmlRows && parent.column + colspan <= kHtmlColumns) {
    // A cell at row 0, column 1 with colspan 3 and rowspan 2 is entered at (0,1), (0,2), (0,3) and
    // (1,1). The layout recognises a span by finding the same pointer at neighbouring positions.
    for (int32_t r = row; r < row + rowspan; ++r)
      for (int32_t c = parent.column; c < parent.column + colspan; ++c) {
        // The rows below hold the cell in its first column only.
        if (r != row && c != parent.column) continue;
        t.cells[r][c] = cell;
        if (a.valign) t.cellValign[r][c] = a.valign;
      }
    // Stops on the last column covered, since HtmlEndCell adds the final step: from column 1 a
    // colspan of 3 gives 3 here and 4 after the cell closes.
    parent.column += colspan - 1;
  }
  cell->mLayout |= kHtmlFixedSize;
  self.bgColor = parent.bgColor;
  self.cell = cell;
  self.cellWidthKind = widthKind;
  current = cell;
  auto* flow = new HtmlFlow;
  flow->leftEdge = flow->penX = flow->penY = t.cellPadding;
  flow->rightEdge = flow->rightLimit = outer - 2 * t.cellPadding;
  self.flow = flow;
  self.listDepth = 0;
  // Kept for the closing step: the cell's own width and where it starts.
  self.row = row;
}

// Books the finished cell's needs per column and per row, then moves the row on. The bounds of the
// cell set here are still provisional in position and width; its height is already that of its
// contents.
void HtmlEndCell(HtmlStyle& row, HtmlStyle& cellStyle) {
  if (!cellStyle.table || !cellStyle.flow || !cellStyle.cell) return;
  HtmlTable& t = *cellStyle.table;
  HtmlFlow& flow = *cellStyle.flow;
  GUI* cell = cellStyle.cell;
  const int32_t column = cellStyle.column;
  if (column >= 0 && column < kHtmlColumns) {
    // Each column records the larger of its recorded width and the cell's own; a cell spanning
    // several columns shares its width among them, less the spacing between them.
    int32_t span = 1;
    const int32_t row0 = std::min<int32_t>(cellStyle.row, kHtmlRows - 1);
    while (column + span < kHtmlColumns && t.cells[row0][column + span] == cell) ++span;
    // A cell 204 wide over two columns with a spacing of 4 gives (204 - 4) / 2 = 100 to each.
    const int32_t own = (cell->mBounds.width - (span - 1) * t.cellSpacing) / span;
    const int32_t held = (HtmlContentBounds(cell).width + 2 * t.cellPadding - (span - 1) * t.cellSpacing) / span;
    for (int32_t c = column; c < column + span; ++c) {
      // The provisional 700 pixels say nothing of the column: only what the cell holds counts.
      if (cellStyle.cellWidthKind != 2)
        t.columnLayoutWidth[c] = static_cast<int16_t>(std::max<int32_t>(t.columnLayoutWidth[c], own));
      // A real width makes the column sized. Otherwise the width of the contents is kept, for
      // HtmlLayoutTable to fall back on.
      if (cellStyle.cellWidthKind == 0) t.columnSized[c] = 1;
      else t.columnContentWidth[c] = static_cast<int16_t>(std::max<int32_t>(t.columnContentWidth[c], held));
    }
  }
  HtmlAlignLine(cellStyle);
  HtmlDropItems(flow);
  // Closes the last line as a line break would, so that penY plus the lower padding is the height
  // the contents need.
  flow.penY += flow.textHeight + static_cast<int32_t>(flow.lineHeight) + t.cellPadding;
  flow.penX = flow.leftEdge + cellStyle.listDepth * kHtmlListIndent;
  flow.rightLimit = flow.rightEdge;
  flow.textHeight = 0;
  flow.fontHeight = 0;
  flow.lineHeight = 0;
  // The larger of the provisional height and the contents counts: 20 against a pen at 46 gives 46.
  // The row takes its tallest cell, and a cell spanning rows counts in its first row.
  const int32_t height = std::max(cell->mBounds.height, flow.penY);
  if (cellStyle.row < kHtmlRows)
    t.rowHeight[cellStyle.row] = static_cast<int16_t>(std::max<int32_t>(t.rowHeight[cellStyle.row], height));
  ++row.column;
  // The table is as wide as its longest row: rows of 2 and 4 columns make 4. Declared columns that
  // no cell reaches still count.
  t.columnCount = static_cast<uint8_t>(std::max<int32_t>(t.columnCount, std::min(row.column, kHtmlColumns)));
  t.rowCount = static_cast<uint8_t>(cellStyle.row + 1);
  cell->mBounds.height = height;
}

// Works in passes whose order matters: settle column widths, note where contents stood, place the
// cells, move the contents into the new rectangles, then place the caption and advance the pen.
void HtmlLayoutTable(HtmlStyle& style) {
  if (!style.table || !style.table->tableWidget) return;
  HtmlTable& t = *style.table;
  GHTable* table = t.tableWidget;
  const int32_t frame = t.border ? 3 : 0;
  if (t.rowCount * t.columnCount == 0) return;
  // A column no cell gave a width takes the width of what its cells hold (the provisional cells
  // were 700 pixels wide, which would push the columns after them off the page); so does the
  // implicit whole-width column once the table has a second column beside it.
  bool fitted[kHtmlColumns] = {};
  // A lone implicit column has a recorded width and so keeps it. A column of provisional cells
  // recorded none and is fitted even when it stands alone.
  for (int32_t c = 0; c < t.columnCount; ++c)
    if (!t.columnSized[c] && (t.columnLayoutWidth[c] == 0 || t.columnCount > 1)) {
      t.columnLayoutWidth[c] = t.columnContentWidth[c];
      fitted[c] = true;
    }
  // Where the cells of a fitted column stood in the width they were laid out in, as a share of the
  // room left beside their content (left 0, centred 0.5, right 1): kept in their final width.
  const int32_t rowsLaid = std::min<int32_t>(t.rowCount, kHtmlRows);
  float place[kHtmlRows][kHtmlColumns] = {};
  for (int32_t r = 0; r < rowsLaid; ++r)
    for (int32_t c = 0; c < t.columnCount; ++c) {
      GHTableCell* cell = t.cells[r][c];
      if (!cell || !fitted[c] || cell->GetChildCount() == 0) continue;
      const GRect held = HtmlContentBounds(cell);
      // In a cell 700 wide with padding 4, contents 100 wide at 300 have 296 on both sides, a
      // share of 0.5. This must be measured before the placing loop overwrites the cell's width.
      const int32_t before = held.left - t.cellPadding;
      const int32_t after = cell->mBounds.width - t.cellPadding - (held.left + held.width);
      if (before > 0 && after >= 0) place[r][c] = static_cast<float>(before) / static_cast<float>(before + after);
    }
  // Counts the frame on both sides and one gap more than there are columns: with a border, three
  // columns and a spacing of 2, that is 6 + 8 = 14 before the columns.
  int32_t sum = 2 * frame + (t.columnCount + 1) * t.cellSpacing;
  for (int32_t c = 0; c < t.columnCount; ++c) sum += t.columnLayoutWidth[c];
  float scale = 1.0f;
  // Columns are widened but never narrowed: a width of 500 over a sum of 250 doubles them, while
  // contents wider than the table keep their columns and make the table wider.
  if (t.width > 0 && sum > 0) scale = std::max(1.0f, static_cast<float>(t.width) / static_cast<float>(sum));
  int32_t y = frame, widest = 0;
  const int32_t rows = std::min<int32_t>(t.rowCount, kHtmlRows);
  for (int32_t r = 0; r < rows; ++r) {
    y += t.cellSpacing;
    int32_t x = frame;
    for (int32_t c = 0; c < t.columnCount; ++c) {
      x += t.cellSpacing;
      GHTableCell* cell = t.cells[r][c];
      if (cell) {
        const auto w = static_cast<int32_t>(static_cast<float>(t.columnLayoutWidth[c]) * scale);
        // The grid is walked row by row, so a cell's top-left position comes first and sets its
        // rectangle. Further positions to the right add a gap and a column: 100 and 50 with
        // spacing 2 make 152. Positions below add a gap and a row height.
        const bool left = c > 0 && t.cells[r][c - 1] == cell;
        const bool above = r > 0 && t.cells[r - 1][c] == cell;
        if (left) cell->mBounds.width += t.cellSpacing + w;
        else if (!above) cell->mBounds = GRect(y, x, w, t.rowHeight[r]);
        if (above && !left) cell->mBounds.height += t.cellSpacing + t.rowHeight[r];
        x += w;
      }
    }
    y += t.rowHeight[r];
    widest = std::max(widest, x);
  }
  for (int32_t r = 0; r < rowsLaid; ++r)
    for (int32_t c = 0; c < t.columnCount; ++c) {
      GHTableCell* cell = t.cells[r][c];
      if (!cell || !fitted[c] || cell->GetChildCount() == 0) continue;
      // A cell stands at each position it spans, and its children would be shifted again at each
      // one.
      if ((c > 0 && t.cells[r][c - 1] == cell) || (r > 0 && t.cells[r - 1][c] == cell)) continue;
      const GRect held = HtmlContentBounds(cell);
      const int32_t room = std::max<int32_t>(0, cell->mBounds.width - 2 * t.cellPadding - held.width);
      // Continuing the case of share 0.5: in a final width of 208 the room is 100, the contents
      // belong at 4 + 50 = 54, and from 300 they move by -246.
      const int32_t shift = t.cellPadding + static_cast<int32_t>(place[r][c] * static_cast<float>(room)) - held.left;
      for (uint32_t i = 0; i < cell->GetChildCount(); ++i) cell->GetChild(i, GORDER_ID)->mBounds.left += shift;
    }
  table->mBounds.width = widest + t.cellSpacing + frame;
  table->mBounds.height = std::max<int32_t>(y + t.cellSpacing + frame, t.height);
  // The cells' contents, each cell once, by the alignment of its first position.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < t.columnCount; ++c) {
      GHTableCell* cell = t.cells[r][c];
      if (!cell || (c > 0 && t.cells[r][c - 1] == cell) || (r > 0 && t.cells[r - 1][c] == cell)) continue;
      const uint8_t valign = t.cellValign[r][c];
      // Values 1 and 4 leave the contents at the top, where they were laid out. Value 3 moves them
      // down by the whole room and the others, unset included, by half: a cell 60 high with
      // padding 4 and contents 20 high has room 32, so 32 or 16.
      if (valign == 1 || valign == 4) continue;
      const int32_t room = cell->mBounds.height - 2 * t.cellPadding - HtmlContentBounds(cell).height;
      const int32_t down = valign == 3 ? room : room / 2;
      for (uint32_t i = 0; i < cell->GetChildCount(); ++i) cell->GetChild(i, GORDER_ID)->mBounds.top += down;
    }
  int32_t captionHeight = 0;
  if (GHTableCaption* caption = t.captionWidget) {
    // Shrinking comes first because it yields the height of the caption; only then is the width
    // stretched to the table's.
    caption->ApplyLayout(LAYOUT_SHRINKTOFIT);
    caption->mBounds.width = table->mBounds.width;
    captionHeight = caption->mBounds.height + 3;
    if (t.captionBelow) {
      caption->mBounds.left = table->mBounds.left;
      caption->mBounds.top = table->mBounds.top + table->mBounds.height + 3;
    } else {
      caption->mBounds.left = table->mBounds.left;
      // The caption takes the table's place before the table moves down. A caption 20 high moves
      // it by 23, the gap of 3 included.
      caption->mBounds.top = table->mBounds.top;
      table->mBounds.top += captionHeight;
    }
  }
  // What follows the table starts below both it and its caption, on whichever side the caption
  // stands.
  if (style.flow) style.flow->penY += table->mBounds.height + captionHeight;
}
