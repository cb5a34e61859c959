// The list box: a widget that is its own GListModel, one row per model row. The look of a cell
// comes from template children the description file names "<COLUMN%d>" (moved to each row,
// filled with the cell's text and coloured by its state), with optional "<HEADER%d>" buttons and
// "<CHECK%d>"/"<UNCHECK%d>" images. It keeps a caret and an anchor row, answers keys, typed
// characters, the joystick and the mouse, scrolls by rows with the standard vertical bar, and
// can fill itself from a folder. User actions report by events posted to the list itself.
#pragma once
#include <vector>

#include "gui/glistmodel.h"
#include "gui/gwidget.h"

// List style flags (GListBox.mListStyle).
enum : uint32_t {
  LS_MULTISELECT = 0x1,    // Ctrl toggles, Shift extends from the anchor, Ctrl+A selects all
  LS_CHECKSELECT = 0x2,    // check-box columns toggled by a click or Space
  LS_DIVIDER = 0x4,        // vertical lines at the right edge of each column template
  LS_ITEMTOOLTIPS = 0x8,   // the tool tip shows the hovered row's second text
  LS_MENUSELECT = 0x10,    // the selection follows the mouse; letting go accepts
  LS_VARITEM = 0x20,       // rows take their column-0 item's height
  LS_DROPDOWN = 0x40,      // the layout sizes the list to mDropRows rows
  LS_WANTKEYINPUT = 0x80,  // typed characters search the rows
  LS_OWNERDRAW = 0x100,    // cells drawn through LEVENT_DRAWCELL, coloured through LEVENT_GETCOLOR
  LS_HIDECARET = 0x200,    // selected rows look like the others
  LS_STDBACKROUND = 0x400, // filled with CLRS_BACKGROUND, framed with CLRS_EDGE
};
extern const GValueName kGListStyleNames[];

// Events of the list box. b of 60 and 61 (a of 64) is column << 16 | (row & 0xFFFF).
enum : int32_t {
  LEVENT_GETCOLOR = 60,       // a: the GSystem*; the result is the cell colour
  LEVENT_DRAWCELL = 61,       // a: the GSystem*
  LEVENT_HEADERPRESSED = 62,  // a: the column, b: the header's own event value
  LEVENT_SELCHANGED = 63,
  LEVENT_CHECKED = 64,        // b: 1 now checked, 0 now unchecked
};

// GListBox::FindString flags.
enum : int32_t { LFS_PREFIX = 0x1, LFS_FROMCARET = 0x2, LFS_SKIPDISABLED = 0x4 };
// GListBox::AddDirectory flags.
enum : int32_t { LDIR_STRIPEXTENSION = 0x1, LDIR_ATTRIBUTESASDATA = 0x4 };

class GListBox;
class GScrollBar;
// The key a list-like widget takes for a joystick control: accept is Return, next and previous
// are Down and Up, the alternatives Right and Left; 0 for the other controls.
int32_t GListJoystickKey(int32_t control);
// Called per accepted folder entry in place of adding it; 0 ends the listing. The callback adds
// what it wants at row (the next row after the previous entry's).
using GListDirectoryFn = int (*)(GListBox* list, uint32_t attributes, GString* name, int32_t row, int32_t column,
                                 void* user);

class GListBox : public GWidget, public GListModel {
 public:
  explicit GListBox(GUI* parent);
  ~GListBox() override = default;

  const char* GetClassName() const override { return "GListBox"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  void Paint(GSystem* system) override;
  int InitParts() override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnChar(int32_t character, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void UpdateScrollBars(GScrollBar* bar) override;
  int ScrollVertical(int32_t kind, int32_t value) override;

  // The model's operations with the caret, the anchor and the scroll position kept in step.
  int32_t RemoveAll() override;
  int32_t RemoveRow(int32_t row) override;
  int32_t SelectItem(int32_t row, int select) override;
  int32_t SelectRange(int32_t anchor, int32_t row) override;
  int32_t SetItemSelected(int32_t row, int select) override;
  void ClearSelection() override;
  // The caller may change the item it is handed (its height among the rest): the row tops the
  // list keeps for variable rows are worked out again before their next use.
  GListItem* GetItem(int32_t row, int32_t column) const override;

  // The parts by column (masked to 0-31); null when InitParts found none.
  virtual GUI* GetColumnWidget(int32_t column);
  virtual GUI* GetCheckWidget(int32_t column);
  virtual GUI* GetUncheckWidget(int32_t column);
  virtual GUI* GetHeaderWidget(int32_t column);
  virtual void DrawHighlight(GSystem* system, const GRect& rect);
  virtual void DrawRowDivider(GSystem* system, const GPoint& from, const GPoint& to);
  virtual void DrawColumnDivider(GSystem* system, const GPoint& from, const GPoint& to);
  virtual void DrawStdBackground(GSystem* system, const GRect& rect);
  // The cell's colour from the system's current palette by the row's state.
  virtual GColor GetItemColor(GSystem* system, int32_t row, int32_t column);
  virtual void DrawCell(GSystem* system, int32_t row, int32_t column);
  // LEVENT_SELCHANGED reached the list; derived lists react here.
  virtual void OnSelChange() {}

  int32_t GetCaret() const { return mCaret; }
  void SetCaret(int32_t row, int ensureVisible);
  // The anchor of an LS_MULTISELECT list, else -1.
  int32_t GetAnchor() const { return (mListStyle & LS_MULTISELECT) ? mAnchor : -1; }
  void SetAnchor(int32_t row);
  void SetDropRows(int32_t rows);

  // Row geometry in content co-ordinates (row 0 at y 0), LS_VARITEM aware.
  int32_t GetRowHeight(int32_t row) const;
  int32_t GetRowTop(int32_t row) const;
  int32_t GetFirstVisibleRow() const;
  int32_t GetVisibleRowCount() const;
  int32_t GetLastVisibleRow() const;
  // Scrolls by whole rows until the row is in view.
  void EnsureVisible(int32_t row);
  // The row under the cursor, -1 when none; not limited to the row count in a fixed-row list.
  int32_t RowFromCursor();
  // The column whose check part spans the cursor's x, -1 when none.
  int32_t CheckColumnFromCursor();
  // The first row matching the text (LFS_* flags), searching on from the start row and wrapping.
  int32_t FindString(const GString& text, int32_t flags);
  // Lists the folder's entries matching the pattern ("*.*" when empty) whose attribute word
  // shares a bit with attributes into column, from the row count on; ".." only when folders are
  // asked for. Lists by path: the current directory is never changed. The number of entries
  // accepted; 0 for a folder that cannot be opened.
  int32_t AddDirectory(int32_t column, const GString& path, const GString& pattern, int32_t flags,
                       uint32_t attributes, GListDirectoryFn callback, void* user);

  int32_t mRowHeight = 15;
  int32_t mAnchor = -1;
  int32_t mCaret = -1;
  uint32_t mListStyle = 0;
  uint32_t mDropRows = 0;
  GString mSearch;
  int32_t mLastKeyTime = 0;
  uint32_t mColumnMask = 0;
  uint32_t mCheckMask = 0;
  uint32_t mUncheckMask = 0;
  uint32_t mHeaderMask = 0;

 private:
  // First visible row, visible count and the top of the first, for a vertical offset.
  struct View {
    int32_t first = -1;
    int32_t firstTop = 0;
    int32_t count = 0;
  };
  View ViewAt(int32_t offset) const;
  // Follows the view of an LS_VARITEM list as the offset only grows, each row visited once.
  class VarWalk;
  // Tops of rows 0 to the row count (one more than the rows) of an LS_VARITEM list, kept while
  // the model and the row height stay as they were; null while a row has a negative height
  // (the tops do not grow, so they cannot be searched).
  const int64_t* Tops() const;
  int32_t LastOf(const View& view) const;
  int32_t ClientHeight() const { return mBounds.height; }
  GUI* FindPart(const char* format, int32_t column, uint32_t mask);
  void PostSelChange() { PostEvent(LEVENT_SELCHANGED, 0, 0); }
  // The keyboard's move: caret to row when move holds, then select it (or the range to it).
  void MoveAndSelect(int32_t row, bool move, int32_t flags);
  // Toggles the cell's check and reports it; nothing for a missing or disabled cell.
  void ToggleCheck(int32_t row, int32_t column);

  mutable std::vector<int64_t> mTops;
  mutable uint32_t mTopsChanges = 0;
  mutable int32_t mTopsRowHeight = 0;
  mutable bool mTopsStale = true;
  mutable bool mTopsGrow = false;
};
