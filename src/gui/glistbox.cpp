/*
 * Shows rows from the list model as a scrolling grid and turns keys, mouse, joystick and typed
 * characters into selection changes. Cells are stamped out: Paint moves one hidden child widget
 * per column from row to row, fills in the text and renders it. The scroll position is held as a
 * negated content offset in mScrollPos.y, and ViewAt turns that offset into the first row, its top
 * and the number of rows that fit; painting, scrolling and the scroll bar build on it. Selection
 * methods ask the model first and, if it accepts, move the caret and anchor and scroll the row
 * into view. Input handlers go through those methods and then report by posting events, so the
 * order of model, caret, scroll and event matters.
 */
#include "gui/glistbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/fesystem.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gsystem.h"
#include "gui/gtooltip.h"

GREGISTER_CLASS(GListBox, "GListBox", "GWidget");

// Save writes these spellings and Load matches them, so renaming one breaks files that already
// contain it. The null entry ends the table.
const GValueName kGListStyleNames[] = {
    {"LS_MULTISELECT", 0, LS_MULTISELECT},   {"LS_CHECKSELECT", 0, LS_CHECKSELECT},
    {"LS_DIVIDER", 0, LS_DIVIDER},           {"LS_ITEMTOOLTIPS", 0, LS_ITEMTOOLTIPS},
    {"LS_MENUSELECT", 0, LS_MENUSELECT},     {"LS_VARITEM", 0, LS_VARITEM},
    {"LS_DROPDOWN", 0, LS_DROPDOWN},         {"LS_WANTKEYINPUT", 0, LS_WANTKEYINPUT},
    {"LS_OWNERDRAW", 0, LS_OWNERDRAW},       {"LS_HIDECARET", 0, LS_HIDECARET},
    {"LS_STDBACKROUND", 0, LS_STDBACKROUND}, {nullptr, 0, 0}};

namespace {
// GListJoystickKey returns these codes too and uses 0 for "no key", so 0 must stay unused here.
constexpr int32_t kKeyEscape = 1, kKeyReturn = 28, kKeyA = 30, kKeySpace = 57, kKeyHome = 199, kKeyUp = 200,
                  kKeyPageUp = 201, kKeyLeft = 203, kKeyRight = 205, kKeyEnd = 207, kKeyDown = 208,
                  kKeyPageDown = 209;
constexpr int32_t kShiftBits = GMOD_LSHIFT | GMOD_RSHIFT;
constexpr int32_t kCtrlBits = GMOD_LCTRL | GMOD_RCTRL;
// The low byte of the flags counts repeats of a held key or button; zero there means the first
// press.
constexpr int32_t kRepeatCount = 0xFF;

// The upper limit is applied last and so wins when the limits cross. Clamp(5, 0, -1) gives -1,
// which is how an empty list ends up with -1 as its first and last row.
int32_t Clamp(int64_t v, int32_t low, int32_t high) {
  if (v < low) v = low;
  if (v > high) v = high;
  return static_cast<int32_t>(v);
}
// Saturates instead of wrapping, so a huge content height cannot flip the sign of a co-ordinate.
int32_t ToInt32(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }
// Packs a cell into one event parameter, the row in the low 16 bits and the column above it: row
// 3, column 2 becomes 0x20003. HandleEvent unpacks it the same way, so a row travels intact only
// from 0 to 65535.
GEventParam CellParam(int32_t row, int32_t column) {
  return static_cast<GEventParam>((static_cast<uint32_t>(column) << 16) | (static_cast<uint32_t>(row) & 0xFFFFu));
}
// Case-blind comparison of ASCII letters over n bytes.
bool EqualNoCase(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // The subtraction is unsigned, so characters below 'A' become huge and one comparison tests
    // both ends of the range.
    if (ca - 'A' < 26u) ca += 'a' - 'A';
    if (cb - 'A' < 26u) cb += 'a' - 'A';
    if (ca != cb) return false;
    // Both texts ended together. If just one ends, the bytes differ and the line above has already
    // returned, so nothing is read past a terminator.
    if (ca == 0) return true;
  }
  return true;
}
}  // namespace

GListBox::GListBox(GUI* parent) : GWidget(parent) {}

int GListBox::IsA(const char* name) const {
  if (name && std::strcmp(name, "GListBox") == 0) return 1;
  return GWidget::IsA(name);
}

int GListBox::Load(GPropertyFile& file) {
  file.ReadInt("GListBox.mRowHeight", mRowHeight, 0);
  file.ReadFlags("GListBox.mListStyle", mListStyle, kGListStyleNames, 0);
  file.ReadULong("GListBox.mDropRows", mDropRows, 0);
  return GWidget::Load(file);
}

int GListBox::Save(GPropertyFile& file) {
  file.WriteInt("GListBox.mRowHeight", mRowHeight, 0);
  file.WriteFlags("GListBox.mListStyle", mListStyle, kGListStyleNames, 0);
  file.WriteULong("GListBox.mDropRows", mDropRows, 0);
  return GWidget::Save(file);
}

// For the cell events, a carries the drawing system and b the packed cell. Both are decoded up
// front but mean nothing for other events, which must go on using the raw a and b.
int GListBox::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  auto* system = reinterpret_cast<GSystem*>(a);
  const int32_t row = static_cast<int32_t>(b & 0xFFFF), column = static_cast<int32_t>((b >> 16) & 0xFFFF);
  switch (type) {
    // The colour passes through the int result bit for bit; DrawCell casts it back to unsigned.
    case LEVENT_GETCOLOR: return static_cast<int>(static_cast<uint32_t>(GetItemColor(system, row, column)));
    case LEVENT_DRAWCELL: DrawCell(system, row, column); return 1;
    case LEVENT_SELCHANGED: OnSelChange(); return 1;
    case GEVENT_FRAMESIZE:
      if (b != 0) mScrollPos.y = 0;
      return 1;
    default: break;
  }
  return GWidget::HandleEvent(type, a, b);
}

// Finds the number of a pressed header by comparing the child with each of the 32 possible header
// parts, and posts that number. The base class still gets the notification afterwards.
void GListBox::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child) {
    for (int32_t n = 0; n < 32; ++n) {
      if (GetHeaderWidget(n) == child) {
        PostEvent(LEVENT_HEADERPRESSED, n, a);
        break;
      }
    }
  }
  GWidget::OnChildNotify(child, type, a, b);
}

// ---- Parts ----

int GListBox::InitParts() {
  // Collects which numbered parts exist, one bit per number, so that FindPart can reject absent
  // ones without a search by name. Clearing the masks first lets the method run again after the
  // children change.
  mColumnMask = mCheckMask = mUncheckMask = mHeaderMask = 0;
  struct Kind {
    const char* prefix;
    const char* format;
    uint32_t GListBox::*mask;
    bool hide;
  };
  // Headers stay visible as ordinary children. The other kinds are templates that Paint shows
  // briefly while stamping, so they are hidden here.
  static const Kind kKinds[] = {{"<HEADER", "<HEADER%d>%n", &GListBox::mHeaderMask, false},
                                {"<COLUMN", "<COLUMN%d>%n", &GListBox::mColumnMask, true},
                                {"<CHECK", "<CHECK%d>%n", &GListBox::mCheckMask, true},
                                {"<UNCHECK", "<UNCHECK%d>%n", &GListBox::mUncheckMask, true}};
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* child = static_cast<GUI*>(mChildren.GetAt(i));
    const char* name = child ? child->mName.GetText() : nullptr;
    if (!name || !*name) continue;
    for (const Kind& kind : kKinds) {
      if (!std::strstr(name, kind.prefix)) continue;
      int n = 0, end = 0;
      // %n stores how far the scan got and is not counted in the result. For "<COLUMN2>" end
      // becomes 9, the terminator follows and bit 2 is set. Without the closing bracket end stays
      // 0, and trailing text fails the last test.
      if (std::sscanf(name, kind.format, &n, &end) == 1 && end > 0 && name[end] == 0)
        this->*kind.mask |= 1u << (static_cast<uint32_t>(n) & 31u);
      if (kind.hide) child->Show(0);
    }
  }
  for (int32_t n = 0; n < 32; ++n) {
    GUI* header = GetHeaderWidget(n);
    GUI* column = header ? GetColumnWidget(n) : nullptr;
    if (!column) continue;
    // A header takes its place and width from the column below it, so the two line up whatever the
    // description file gave the header.
    header->mBounds.left = column->mBounds.left;
    header->mBounds.width = column->mBounds.width;
  }
  return GWidget::InitParts();
}

// Returns null for a part that does not exist, which callers must expect. The mask test comes
// first because painting and mouse handling ask for parts often. Masking with 31 keeps the shift
// defined for any column number.
GUI* GListBox::FindPart(const char* format, int32_t column, uint32_t mask) {
  if (!(mask & (1u << (static_cast<uint32_t>(column) & 31u)))) return nullptr;
  char name[32];
  std::snprintf(name, sizeof name, format, column);
  return FindChild(name);
}

GUI* GListBox::GetColumnWidget(int32_t column) { return FindPart("<COLUMN%d>", column, mColumnMask); }
GUI* GListBox::GetCheckWidget(int32_t column) { return FindPart("<CHECK%d>", column, mCheckMask); }
GUI* GListBox::GetUncheckWidget(int32_t column) { return FindPart("<UNCHECK%d>", column, mUncheckMask); }
GUI* GListBox::GetHeaderWidget(int32_t column) { return FindPart("<HEADER%d>", column, mHeaderMask); }

void GListBox::UpdateLayout(GSystem* system) {
  GWidget::UpdateLayout(system);
  // Must follow the base layout, which would otherwise overwrite the height. With 8 drop rows, 3
  // rows in the list and a row height of 20, the list becomes 60 high. Zero drop rows leaves the
  // laid-out height alone.
  if ((mListStyle & LS_DROPDOWN) && mDropRows != 0) {
    const uint32_t rows = std::min(mDropRows, static_cast<uint32_t>(GetRowCount()));
    mBounds.height = ToInt32(int64_t{rows} * mRowHeight);
  }
}

// Takes effect at the next UpdateLayout. Negative counts are ignored; zero switches the sizing by
// rows off.
void GListBox::SetDropRows(int32_t rows) {
  if ((mListStyle & LS_DROPDOWN) && rows >= 0) mDropRows = static_cast<uint32_t>(rows);
}

// ---- Drawing ----

void GListBox::DrawHighlight(GSystem* system, const GRect& rect) {
  const GColor color = system->GetPaletteColor(CLRS_HILITE);
  system->FillRect(rect, &color, 1);
}

void GListBox::DrawRowDivider(GSystem* system, const GPoint& from, const GPoint& to) {
  const GColor color = system->GetPaletteColor(CLRS_DIVIDOR);
  system->DrawLine(from, to, &color, &color);
}

void GListBox::DrawColumnDivider(GSystem* system, const GPoint& from, const GPoint& to) {
  DrawRowDivider(system, from, to);
}

void GListBox::DrawStdBackground(GSystem* system, const GRect& rect) {
  if (!(mListStyle & LS_STDBACKROUND)) return;
  const GColor background = system->GetPaletteColor(CLRS_BACKGROUND);
  system->FillRect(rect, &background, 1);
  const GColor edge = system->GetPaletteColor(CLRS_EDGE);
  system->FillRect(rect, &edge, 0);
}

// The order of the tests sets the precedence: disabled beats everything, then an unselected row or
// a hidden caret gives the normal colour. The focus colour goes to a selected caret row when the
// list holds the focus or has GS_NOFOCUS; other selected rows get the plain selected colour.
GColor GListBox::GetItemColor(GSystem* system, int32_t row, int32_t /*column*/) {
  int32_t colorClass = CLRS_SELECTED;
  if ((mStyle & GS_DISABLE) || IsDisabled(row))
    colorClass = CLRS_DISABLED;
  else if (!IsSelected(row) || (mListStyle & LS_HIDECARET))
    colorClass = CLRS_NORMAL;
  else if (row == mCaret && ((mStyle & GS_NOFOCUS) || GGetFocusId() == mID))
    colorClass = CLRS_FOCUS;
  return system->GetPaletteColor(colorClass);
}

// Draws one cell by lending its text and colour to the column's template widget. The caller must
// already have moved the template to the row and cleared GS_HIDE, since DrawTree skips hidden
// widgets.
void GListBox::DrawCell(GSystem* system, int32_t row, int32_t column) {
  GUI* part = GetColumnWidget(column);
  const GListItem* item = Cell(row, column);
  // Paint may ask for the row just past the last one, so a missing item is a normal case here.
  if (!part || !item) return;
  part->SetText(item->mText);
  system->SelectPalette(part->GetPalette());
  if (mListStyle & LS_OWNERDRAW)
    part->mColor = static_cast<uint32_t>(DispatchEvent(LEVENT_GETCOLOR, reinterpret_cast<GEventParam>(system),
                                                       CellParam(row, column)));
  else
    part->mColor = GetItemColor(system, row, column);
  // No layout flag is passed: a layout pass could move the template away from the row Paint has
  // placed it on.
  GUI::Render(part, system, 0);
  // The template must not keep the text of the last cell drawn.
  part->SetText(GString());
}

// Paints from back to front: background, row dividers and highlights, cell texts, check marks,
// column dividers. Moving a step changes what covers what; a highlight drawn after the cells would
// lie over their text.
void GListBox::Paint(GSystem* system) {
  // Draw has pushed this widget's screen rectangle as the origin, so adding its corner and the
  // scroll position turns content co-ordinates into screen ones.
  const GRect origin = system->GetOrigin();
  const GRect area = system->GetClip() & origin;
  const GPoint offset = origin.GetTopLeft() + mScrollPos;
  const int32_t rows = GetRowCount(), columns = GetColumnCount();

  // One partly visible row before and after the visible ones.
  const View view = ViewAt(-mScrollPos.y);
  // With rows 5 to 9 visible, rows 4 to 10 are drawn, so that rows cut by the top or bottom edge
  // still appear.
  const int32_t first = std::max(view.first - 1, 0);
  const int32_t last = LastOf(view) + 1;
  // Heights from the kept row tops where a variable-row list has them.
  const int64_t* tops = (mListStyle & LS_VARITEM) ? Tops() : nullptr;
  // Rows outside the list, such as the extra one after the last, fall back to GetRowHeight, which
  // gives mRowHeight for them.
  auto rowHeight = [&](int32_t r) {
    return tops && r >= 0 && r < rows ? static_cast<int32_t>(tops[r + 1] - tops[r]) : GetRowHeight(r);
  };
  // The extra row above starts one row height earlier: a view top of 100 with a 20-pixel row
  // before it gives 80. Otherwise the top is kept from going below 0, as an empty list has -1 for
  // its first row.
  const int32_t firstTop = first < view.first ? view.firstTop - rowHeight(first) : std::max(view.firstTop, 0);

  system->SelectPalette(GetPalette());
  DrawStdBackground(system, origin);

  // Tops are summed in 64 bits and narrowed only when a rectangle is built.
  int64_t top = firstTop;
  for (int32_t r = first; r <= last && r < rows; ++r) {
    const int32_t height = rowHeight(r);
    const GListItem* item = Cell(r, 0);
    if (item) {
      const GRect rect = (GRect(ToInt32(top), 0, mBounds.width, height) + offset) & area;
      const int32_t bottom = rect.top + rect.height - 1;
      // A row clipped away completely has no height left and must not leave a stray line.
      if ((item->mFlags & LIF_DIVIDER) && rect.height > 0)
        DrawRowDivider(system, GPoint(rect.left, bottom), GPoint(rect.left + rect.width, bottom));
      if ((item->mFlags & LIF_SELECTED) && !(mListStyle & LS_HIDECARET)) DrawHighlight(system, rect);
    }
    top += height;
  }

  for (int32_t c = 0; c < columns; ++c) {
    GUI* part = GetColumnWidget(c);
    if (!part) continue;
    const GRect saved = part->mBounds;
    // The template is shown for the length of this loop and hidden again below. DrawTree draws the
    // list's children after Paint, so a template left visible would appear once more on its own.
    part->mStyle &= ~GS_HIDE;
    int64_t y = firstTop;
    for (int32_t r = first; r <= last; ++r) {
      // Starting again from the saved bounds keeps a change made while drawing one cell from
      // carrying over to the next row.
      part->mBounds = saved;
      // The top is in content co-ordinates: a template at 2 drawn for a row at 40 goes to 42. The
      // scroll position is not added here because GUI::Draw adds the parent's for children without
      // GS_NOSCROLL.
      part->mBounds.top = ToInt32(saved.top + y);
      // An owner-draw handler can receive a row number equal to the row count and has to check
      // that the cell exists, as DrawCell does.
      if (mListStyle & LS_OWNERDRAW)
        DispatchEvent(LEVENT_DRAWCELL, reinterpret_cast<GEventParam>(system), CellParam(r, c));
      else
        DrawCell(system, r, c);
      y += rowHeight(r);
    }
    part->mBounds = saved;
    part->mStyle |= GS_HIDE;
  }

  if (mListStyle & LS_CHECKSELECT) {
    for (int32_t c = 0; c < columns; ++c) {
      // Two passes per column, first the checked widget over the checked items, then the unchecked
      // widget over the rest. Either widget may be absent, and its items then show no mark.
      for (int checked = 1; checked >= 0; --checked) {
        GUI* part = checked ? GetCheckWidget(c) : GetUncheckWidget(c);
        if (!part) continue;
        int64_t y = firstTop;
        // The top advances in the loop header, before r does, so that rows skipped by continue
        // still take up their height.
        for (int32_t r = first; r <= last; y += rowHeight(r), ++r) {
          const GListItem* item = Cell(r, c);
          if (!item || ((item->mFlags & LIF_CHECKED) != 0) != (checked != 0)) continue;
          const int32_t savedTop = part->mBounds.top;
          part->mStyle &= ~GS_HIDE;
          part->mBounds.top = ToInt32(savedTop + y);
          GUI::Render(part, system, 0);
          part->mBounds.top = savedTop;
          part->mStyle |= GS_HIDE;
        }
      }
    }
  }

  if (mListStyle & LS_DIVIDER) {
    // Cell drawing has selected the palettes of the column parts, so the list's own has to be
    // selected again.
    system->SelectPalette(GetPalette());
    // Goes over all possible column parts, not the model's column count, so that dividers also
    // show in a list without items.
    for (int32_t c = 0; c < 32; ++c) {
      const GUI* part = GetColumnWidget(c);
      if (!part) continue;
      const int32_t x = part->mBounds.left + part->mBounds.width;
      const GPoint from = GPoint(x, 0) + origin.GetTopLeft();
      const GPoint to = GPoint(x, ClientHeight()) + origin.GetTopLeft();
      // The comparison is strict on both sides, so no divider falls on the edge of the visible
      // area.
      if (area.left < from.x && from.x < area.left + area.width) DrawColumnDivider(system, from, to);
    }
  }
}

// ---- Row geometry ----

int32_t GListBox::GetRowHeight(int32_t row) const {
  // An item height of 0 means "not set" and gives mRowHeight, as does a row outside the list. The
  // height comes from the item in column 0; other columns have no say.
  if ((mListStyle & LS_VARITEM) && row >= 0 && row < GetRowCount()) {
    const GListItem* item = Cell(row, 0);
    if (item && item->mHeight != 0) return item->mHeight;
  }
  return mRowHeight;
}

// Rows past the end count as mRowHeight high. With heights 10, 20 and 30 and an mRowHeight of 20,
// row 5 starts at 60 + 2 * 20 = 100.
int32_t GListBox::GetRowTop(int32_t row) const {
  if (!(mListStyle & LS_VARITEM) || row <= 0) return ToInt32(int64_t{row} * mRowHeight);
  const int32_t rows = GetRowCount(), inside = std::min(row, rows);
  int64_t top = 0;
  if (const int64_t* tops = Tops())
    top = tops[inside];
  else
    for (int32_t r = 0; r < inside; ++r) top += GetRowHeight(r);
  return ToInt32(top + int64_t{row - inside} * mRowHeight);
}

// The caller gets an item it can change, its height included, so the kept row tops are marked for
// rebuilding. Change the height before anything calls Tops again. Code inside the class reads
// through Cell, which leaves the tops valid.
GListItem* GListBox::GetItem(int32_t row, int32_t column) const {
  mTopsStale = true;
  return GListModel::GetItem(row, column);
}

// Returns the running sums of the row heights, one entry more than there are rows: heights 10, 20
// and 30 give 0, 10, 30, 60. They are rebuilt when the model, the default height or an item handed
// out may have changed them. Null means that some height is negative; callers then have to add up
// row by row. Don't keep the pointer across changes to the list.
const int64_t* GListBox::Tops() const {
  const int32_t rows = GetRowCount();
  if (mTopsStale || mTopsChanges != GetChangeCount() || mTopsRowHeight != mRowHeight ||
      mTops.size() != static_cast<size_t>(rows) + 1) {
    mTops.resize(static_cast<size_t>(rows) + 1);
    mTopsGrow = true;
    int64_t top = 0;
    for (int32_t r = 0; r < rows; ++r) {
      mTops[r] = top;
      const int32_t height = GetRowHeight(r);
      // The searches need tops that never decrease, which a single negative height would break.
      mTopsGrow = mTopsGrow && height >= 0;
      top += height;
    }
    mTops[rows] = top;
    mTopsChanges = GetChangeCount();
    mTopsRowHeight = mRowHeight;
    mTopsStale = false;
  }
  return mTopsGrow ? mTops.data() : nullptr;
}

// Works out views by adding up heights, for lists whose tops cannot be searched. It remembers its
// sums between calls, so a run of growing offsets costs one pass over the rows instead of a new
// one for each offset. An offset smaller than the one before gives wrong sums.
class GListBox::VarWalk {
 public:
  // Starts from a row whose top lies below every offset it will be asked for.
  VarWalk(const GListBox& list, int32_t row, int64_t top)
      : mList(list), mRows(list.GetRowCount()), mHeight(list.ClientHeight()), mNext(row), mNextTop(top) {}

  // The view at an offset no smaller than the last one asked for.
  View At(int64_t offset) {
    // The first row is the number of rows whose heights first add up to at least the offset.
    while (mNext < mRows && mNextTop < offset) mNextTop += mList.GetRowHeight(mNext++);
    View v;
    // A row cut by the top edge is not the first: with 20-pixel rows and an offset of 30, rows 0
    // and 1 are added up and row 2, with its top at 40, is the answer.
    v.first = Clamp(mNext, 0, mRows - 1);
    // When the offset lies past all rows, the first row is held at the last one, whose height is
    // already in the sum and has to come off again.
    const int64_t firstTop = v.first < mNext ? mNextTop - mList.GetRowHeight(v.first) : mNextTop;
    v.firstTop = ToInt32(firstTop);
    if (mHeight <= 0) return v;
    // Rows from the first that end above the bottom edge; past the last row, rows of mRowHeight.
    if (mEnd < std::max(v.first, 0)) {
      // The first row has overtaken the counted end, so counting starts again from it.
      mEnd = std::max(v.first, 0);
      mEndTop = firstTop;
    }
    while (mEnd < mRows && mEndTop + mList.GetRowHeight(mEnd) - firstTop < mHeight) mEndTop += mList.GetRowHeight(mEnd++);
    v.count = mEnd - std::max(v.first, 0);
    const int64_t rest = mHeight - (mEndTop - firstTop);
    // Space below the last row is counted as if filled with default rows. With 40 pixels left and
    // rows of 20 that adds (40 - 1) / 20 = 1, since a row ending exactly on the edge does not
    // count.
    if (mEnd >= mRows && mList.mRowHeight > 0 && rest > 0) v.count += ToInt32((rest - 1) / mList.mRowHeight);
    return v;
  }

 private:
  const GListBox& mList;
  const int32_t mRows;
  const int32_t mHeight;
  int32_t mNext;         // rows whose heights were added up for the first row
  int64_t mNextTop;      // their sum
  int32_t mEnd = -1;     // one past the last row counted as visible; -1 before the first view
  int64_t mEndTop = 0;   // its top
};

// Describes what shows at a content offset, which callers pass as -mScrollPos.y. The count can
// include imaginary rows past the end, so use LastOf for the last real row. An empty list gives -1
// as the first row.
GListBox::View GListBox::ViewAt(int32_t offset) const {
  View v;
  const int32_t rows = GetRowCount(), height = ClientHeight();
  if (mListStyle & LS_VARITEM) {
    const int64_t* tops = Tops();
    if (!tops) return VarWalk(*this, 0, 0).At(offset);
    // The same answers as the walk, by search: the first row is the first whose top reaches the
    // offset, the visible ones those that end above the bottom edge.
    const int32_t reached = static_cast<int32_t>(std::lower_bound(tops, tops + rows + 1, int64_t{offset}) - tops);
    // An offset beyond the last top makes the search run off the end; clamping brings it back to
    // the last row.
    v.first = Clamp(reached, 0, rows - 1);
    const int32_t from = std::max(v.first, 0);
    v.firstTop = ToInt32(tops[from]);
    if (height <= 0) return v;
    const int64_t bottom = tops[from] + height;
    // Finds the first top at or below the bottom edge and steps back one. With tops 0, 20, 40, 60,
    // a first row of 0 and a height of 50, the search stops at index 3 and the end is 2, so rows 0
    // and 1 count.
    const int32_t end = static_cast<int32_t>(std::lower_bound(tops + from + 1, tops + rows + 1, bottom) - tops) - 1;
    v.count = end - from;
    const int64_t rest = bottom - tops[end];
    if (end >= rows && mRowHeight > 0 && rest > 0) v.count += ToInt32((rest - 1) / mRowHeight);
    return v;
  }
  if (mRowHeight != 0) {
    // Truncated towards zero, as the offset is a negated scroll position.
    v.first = Clamp(offset / mRowHeight, 0, rows - 1);
    v.firstTop = ToInt32(int64_t{v.first} * mRowHeight);
  }
  // A row that ends exactly on the bottom edge counts here: a height of 100 with rows of 20 gives
  // 5. The variable-height branch counts rows that end before the edge.
  v.count = (height > 0 && mRowHeight > 0) ? height / mRowHeight : 0;
  return v;
}

int32_t GListBox::LastOf(const View& view) const {
  // -1 says that no whole row fits. EnsureVisible treats that case separately.
  if (view.count == 0) return -1;
  return Clamp(int64_t{view.first} + view.count - 1, 0, GetRowCount() - 1);
}

int32_t GListBox::GetFirstVisibleRow() const { return ViewAt(-mScrollPos.y).first; }
int32_t GListBox::GetVisibleRowCount() const { return ViewAt(-mScrollPos.y).count; }
int32_t GListBox::GetLastVisibleRow() const { return LastOf(ViewAt(-mScrollPos.y)); }

// Scrolls no further than needed: a row above the view becomes the first visible one, a row below
// it the last. A row outside the list is clamped, so -1 brings row 0 into view.
void GListBox::EnsureVisible(int32_t row) {
  const int32_t rows = GetRowCount();
  if (rows == 0) return;
  const int32_t i = Clamp(row, 0, rows - 1);
  View view = ViewAt(-mScrollPos.y);
  const int32_t f = view.first, l = LastOf(view);
  const bool variable = (mListStyle & LS_VARITEM) != 0;
  if (i < f) {
    int64_t step = 0;
    if (!variable)
      step = int64_t{mRowHeight} * (f - i);
    else if (const int64_t* tops = Tops())
      step = tops[f] - tops[i];
    else
      for (int32_t r = i; r < f; ++r) step += GetRowHeight(r);
    // Scrolling up brings the negated offset nearer to 0. With first row 5, target 3 and 20-pixel
    // rows, -100 becomes -60.
    mScrollPos.y = ToInt32(mScrollPos.y + step);
  } else if (i > l) {
    if (l < 0) {
      // Not one whole row fits: the row goes to the top, so that asking again stays put.
      mScrollPos.y = -GetRowTop(i);
    } else if (!variable) {
      // With last row 9, target 12 and 20-pixel rows, the content moves up by 60, which makes row
      // 12 the last visible one.
      mScrollPos.y = ToInt32(mScrollPos.y - int64_t{mRowHeight} * (i - l));
    } else {
      // Row by row from the first visible one, until the row is the last visible (or the first,
      // when the rows are taller than the list).
      int64_t offset = -int64_t{mScrollPos.y};
      if (const int64_t* tops = Tops()) {
        // The same stop as the walk below, found by halving: after s steps the offset has grown
        // by the heights of rows f to f + s - 1, and the view only moves on as it grows.
        const int64_t start = offset - tops[f];
        auto reached = [&](int32_t s) {
          const View v = ViewAt(ToInt32(start + tops[f + s]));
          return LastOf(v) >= i || v.first >= i;
        };
        int32_t low = 1, high = rows - f;
        // If even adding all remaining rows is not enough, the search is skipped and the offset
        // takes all of them, as the walk does when it runs out of rows.
        if (reached(high)) {
          while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (reached(mid))
              high = mid;
            else
              low = mid + 1;
          }
        }
        offset = start + tops[f + high];
      } else {
        // Starts one row before the first visible one, so the rows above are added up once and not
        // again at every step.
        const int32_t seed = std::max(f - 1, 0);
        VarWalk walk(*this, seed, GetRowTop(seed));
        for (int32_t k = f; k < rows && LastOf(view) < i && view.first < i; ++k) {
          offset += GetRowHeight(k);
          view = walk.At(offset);
        }
      }
      mScrollPos.y = ToInt32(-offset);
    }
  }
}

int GListBox::ScrollVertical(int32_t kind, int32_t value) {
  const View view = ViewAt(-mScrollPos.y);
  int32_t row = 0;
  // The helper turns most scroll requests into a row to bring into view. Where it gives none, a
  // thumb request takes its value as a row number and puts that row at the top.
  if (GRowScrollTarget(kind, {GetRowCount(), view.first, LastOf(view), view.count}, &row))
    EnsureVisible(row);
  else if (kind == SCROLL_THUMB)
    mScrollPos.y = -GetRowTop(value);
  return 1;
}

void GListBox::UpdateScrollBars(GScrollBar* bar) {
  // Horizontal bars are left alone, the base class update included, since the numbers below are
  // row counts.
  if (!bar || (bar->mScrollStyle & SS_HORZ)) return;
  const View view = ViewAt(-mScrollPos.y);
  GShowRowBar(bar, {GetRowCount(), view.first, LastOf(view), view.count});
  GWidget::UpdateScrollBars(bar);
}

// ---- Selection ----

int32_t GListBox::RemoveAll() {
  const int32_t result = GListModel::RemoveAll();
  // Scroll position, caret and anchor refer to rows that no longer exist.
  mScrollPos = GPoint(0, 0);
  mCaret = mAnchor = -1;
  return result;
}

int32_t GListBox::RemoveRow(int32_t row) {
  const int32_t result = GListModel::RemoveRow(row);
  const int32_t rows = GetRowCount();
  if (rows == 0) {
    mScrollPos = GPoint(0, 0);
  } else {
    // Closes the gap that a removal can leave at the bottom. Ten 20-pixel rows in a list 100 high,
    // scrolled to -100, become nine; the content then ends at 80, so the scroll position moves to
    // -80, the top of row 9 - 5 = 4. The limit of 0 covers lists with fewer rows than fit.
    const int64_t bottom = int64_t{GetRowTop(rows - 1)} + GetRowHeight(rows - 1) + mScrollPos.y;
    if (bottom < ClientHeight()) mScrollPos.y = -GetRowTop(std::max(rows - GetVisibleRowCount(), 0));
  }
  return result;
}

// Puts caret and anchor on the same row, so a later Shift selection extends from here. Returns 0
// and moves nothing if the model refuses.
int32_t GListBox::SelectItem(int32_t row, int select) {
  if (!GListModel::SelectItem(row, select)) return 0;
  if (row >= 0 && row < GetRowCount()) {
    mAnchor = mCaret = row;
    EnsureVisible(row);
  }
  return 1;
}

// The caret goes to the far end while the anchor stays, so repeated Shift moves stretch or shrink
// the same range.
int32_t GListBox::SelectRange(int32_t anchor, int32_t row) {
  if (!GListModel::SelectRange(anchor, row)) return 0;
  const int32_t rows = GetRowCount();
  if (anchor >= 0 && anchor < rows) mAnchor = anchor;
  if (row >= 0 && row < rows) mCaret = row;
  EnsureVisible(row);
  return 1;
}

// Moves the caret but not the anchor, unlike SelectItem; a Shift click after a Ctrl click still
// extends from the old anchor.
int32_t GListBox::SetItemSelected(int32_t row, int select) {
  if (!GListModel::SetItemSelected(row, select)) return 0;
  if (row >= 0 && row < GetRowCount()) mCaret = row;
  EnsureVisible(row);
  return 1;
}

void GListBox::ClearSelection() {
  GListModel::ClearSelection();
  mCaret = mAnchor = -1;
}

// Moves the caret without touching the selection. Rows outside the list are ignored, not clamped.
void GListBox::SetCaret(int32_t row, int ensureVisible) {
  if (row < 0 || row >= GetRowCount()) return;
  mCaret = row;
  if (ensureVisible) EnsureVisible(row);
}

void GListBox::SetAnchor(int32_t row) {
  if (row >= 0 && row < GetRowCount()) mAnchor = row;
}

// ---- Keys and characters ----

void GListBox::MoveAndSelect(int32_t row, bool move, int32_t flags) {
  // The caret has to move first, because both selection calls below read it. With move false, or a
  // row of -1 from a failed search, the caret stays and its own row is selected.
  if (move && row >= 0 && row < GetRowCount()) {
    mCaret = row;
    EnsureVisible(row);
  }
  const int32_t changed = ((mListStyle & LS_MULTISELECT) && (flags & kShiftBits)) ? SelectRange(mAnchor, mCaret)
                                                                                 : SelectItem(mCaret, 1);
  // Posted when the model accepts the selection, so a refused one raises no event.
  if (changed) PostSelChange();
}

void GListBox::ToggleCheck(int32_t row, int32_t column) {
  GListItem* item = Cell(row, column);
  if (!item || (item->mFlags & LIF_DISABLED)) return;
  const bool checked = !(item->mFlags & LIF_CHECKED);
  // The event goes out before the flag flips, so it carries the new state itself rather than
  // leaving it to be read from the item.
  PostEvent(LEVENT_CHECKED, CellParam(row, column), checked ? 1 : 0);
  item->mFlags ^= LIF_CHECKED;
}

int GListBox::OnKeyDown(int32_t key, int32_t flags) {
  const int32_t rows = GetRowCount();
  // Marks actions that must happen once per press, such as accepting or toggling, while arrow and
  // page keys go on repeating.
  const bool first = (flags & kRepeatCount) == 0;
  switch (key) {
    case kKeyEscape:
      // Ends a mouse drag, then lets the base class act on the key as well.
      ReleaseCapture();
      return GWidget::OnKeyDown(key, flags);
    case kKeyReturn:
      if (first && GetCurSel() >= 0) PostEvent(WEVENT_ACCEPT, 0, 0);
      return 1;
    case kKeyA:
      if (!(mListStyle & LS_MULTISELECT) || !first || !(flags & kCtrlBits)) return GWidget::OnKeyDown(key, flags);
      if (SelectRange(0, rows - 1)) PostSelChange();
      return 1;
    case kKeySpace: {
      // The comparison demands check marks without multiple selection; any other combination
      // leaves the key to the base class.
      if ((mListStyle & (LS_CHECKSELECT | LS_MULTISELECT)) != LS_CHECKSELECT || !first)
        return GWidget::OnKeyDown(key, flags);
      const int32_t row = GetCurSel();
      if (row >= 0)
        for (int32_t c = 0; c < GetColumnCount(); ++c)
          if (GetCheckWidget(c)) ToggleCheck(row, c);
      return 1;
    }
    case kKeyHome:
      if (mCaret >= 1) {
        const int32_t r = GetNextEnabled(-1);
        // If the rows above the caret are all disabled, the first enabled row may not lie above
        // it; the comparison then keeps Home from moving down.
        MoveAndSelect(r, r < mCaret, flags);
      }
      return 1;
    case kKeyUp:
      // With nothing selected, Up enters the list from the bottom and Down from the top.
      if (GetCurSel() < 0) {
        if (SelectItem(GetPrevEnabled(rows), 1)) PostSelChange();
      } else if (mCaret >= 1) {
        MoveAndSelect(GetPrevEnabled(mCaret), true, flags);
      }
      return 1;
    case kKeyPageUp:
      if (mCaret >= 1) {
        const int32_t n = GetVisibleRowCount();
        // Looks upward from a page above the caret and, finding nothing enabled there, downward
        // from the same place. The comparison below discards a result that would not move up. Page
        // Down mirrors this.
        int32_t r = GetPrevEnabled(mCaret - n);
        if (r < 0) r = GetNextEnabled(mCaret - n);
        MoveAndSelect(r, r < mCaret, flags);
      }
      return 1;
    case kKeyLeft: FocusPrevious(); return 1;
    case kKeyRight: FocusNext(); return 1;
    case kKeyEnd:
      if (mCaret < rows - 1) {
        const int32_t r = GetPrevEnabled(rows);
        MoveAndSelect(r, r > mCaret, flags);
      }
      return 1;
    case kKeyDown:
      if (GetCurSel() < 0) {
        if (SelectItem(GetNextEnabled(-1), 1)) PostSelChange();
      } else if (mCaret < rows - 1) {
        MoveAndSelect(GetNextEnabled(mCaret), true, flags);
      }
      return 1;
    case kKeyPageDown:
      if (mCaret < rows - 1) {
        const int32_t n = GetVisibleRowCount();
        int32_t r = GetNextEnabled(mCaret + n);
        if (r < 0) r = GetPrevEnabled(mCaret + n);
        MoveAndSelect(r, r > mCaret, flags);
      }
      return 1;
    default: break;
  }
  return GWidget::OnKeyDown(key, flags);
}

// Returns 0 for a control that has no key. The tests run in order, so if two actions share a
// control the earlier one wins.
int32_t GListJoystickKey(int32_t control) {
  if (control == GJoyControls.accept) return kKeyReturn;
  if (control == GJoyControls.next) return kKeyDown;
  if (control == GJoyControls.previous) return kKeyUp;
  if (control == GJoyControls.nextAlt) return kKeyRight;
  if (control == GJoyControls.previousAlt) return kKeyLeft;
  return 0;
}

int GListBox::OnJoyDown(int32_t control, int32_t count) {
  // The count stands in for the key flags, and its low byte serves as the repeat count.
  if (const int32_t key = GListJoystickKey(control)) return OnKeyDown(key, count);
  return GWidget::OnJoyDown(control, count);
}

int GListBox::OnChar(int32_t character, int32_t flags) {
  if (mListStyle & LS_WANTKEYINPUT) {
    const int32_t now = gplat::TIMER_getticks();
    // A pause longer than the timer rate starts a new search text; quicker typing extends it, so
    // "s" followed by "a" looks for "sa".
    if (now - mLastKeyTime > gplat::TIMER_getrate()) mSearch.Empty();
    mLastKeyTime = now;
    if (character != 0) mSearch.AppendChar(static_cast<char>(character));
    if (mSearch.GetLength() > 0) {
      // The search begins on the caret row itself, so a longer text stays on the current row for
      // as long as it still matches.
      const int32_t r = FindString(mSearch, LFS_PREFIX | LFS_FROMCARET | LFS_SKIPDISABLED);
      if (r >= 0) {
        if (SelectItem(r, 1)) PostSelChange();
        // Caret and anchor move even if SelectItem reported no change.
        if (r < GetRowCount()) {
          mCaret = r;
          EnsureVisible(r);
          mAnchor = r;
        }
      }
    }
  }
  return GWidget::OnChar(character, flags);
}

// Returns the first matching row in column 0 or -1, also for an empty text. With LFS_PREFIX the
// start of the text is compared without regard to case; without it the whole text must match
// exactly.
int32_t GListBox::FindString(const GString& text, int32_t flags) {
  const char* wanted = text.GetText();
  const int32_t length = text.GetLength();
  if (!wanted || length <= 0) return -1;
  const int32_t rows = GetRowCount();
  const int32_t start = (flags & LFS_FROMCARET) && mCaret > 0 ? mCaret : 0;
  for (int32_t k = 0; k < rows; ++k) {
    // Wraps round so that each row is tried once: from row 7 of 10 the order is 7, 8, 9, 0 and on
    // to 6.
    const int32_t r = (start + k) % rows;
    const GListItem* item = Cell(r, 0);
    const char* t = item ? item->mText.GetText() : nullptr;
    if (!t || ((flags & LFS_SKIPDISABLED) && (item->mFlags & LIF_DISABLED))) continue;
    if (flags & LFS_PREFIX) {
      if (EqualNoCase(t, wanted, length)) return r;
    } else if (static_cast<int32_t>(std::strlen(t)) == length && std::memcmp(t, wanted, length) == 0) {
      return r;
    }
  }
  return -1;
}

// ---- Mouse ----

int32_t GListBox::RowFromCursor() {
  if (!HitTestCursor() || (mStyle & GS_DISABLE) || GetRowCount() == 0) return -1;
  const int32_t y = ScreenToClient(GGetCursorPos()).y;
  if (!(mListStyle & LS_VARITEM)) {
    if (mRowHeight == 0) return -1;
    // The result is not limited to the row count: a point 90 pixels down an unscrolled list of
    // three 20-pixel rows gives row 4. Callers have to allow for rows without items.
    return ToInt32(int64_t{GetFirstVisibleRow()} + y / mRowHeight);
  }
  // The scroll position is negative, so subtracting it adds the part scrolled away: y 15 at a
  // position of -40 is content 55.
  const int64_t content = int64_t{y} - mScrollPos.y;
  const int32_t rows = GetRowCount();
  if (const int64_t* tops = Tops()) {
    // Takes the last row whose top is not below the point. With tops 0, 10, 30, 60, a point at 30
    // belongs to row 2 and one at 60 to no row.
    const int32_t r = static_cast<int32_t>(std::upper_bound(tops, tops + rows + 1, content) - tops) - 1;
    return r >= 0 && r < rows && content >= tops[r] && content < tops[r + 1] ? r : -1;
  }
  int64_t top = 0;
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    const int32_t height = GetRowHeight(r);
    if (content >= top && content < top + height) return r;
    top += height;
  }
  return -1;
}

// Compares horizontal positions alone, as the check templates do not stand on the clicked row; the
// row comes from RowFromCursor.
int32_t GListBox::CheckColumnFromCursor() {
  if (!HitTestCursor() || (mStyle & GS_DISABLE)) return -1;
  const int32_t x = GGetCursorPos().x;
  for (int32_t c = 0; c < GetColumnCount(); ++c) {
    const GUI* part = GetCheckWidget(c);
    if (!part) continue;
    const GRect screen = part->ClientToScreenRect(GRect(0, 0, part->mBounds.width, part->mBounds.height));
    if (x >= screen.left && x < screen.left + screen.width) return c;
  }
  return -1;
}

int GListBox::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0 && button != 1) return GWidget::OnMouseDown(button, flags);
  const int32_t r = RowFromCursor();
  const bool firstPress = (flags & kRepeatCount) == 0;
  const bool captured = GGetCaptureId() == mID;
  // A press on a check mark toggles it and returns before the capture is taken, so OnMouseUp posts
  // no selection change for it. Repeats and drags are excluded, or holding the button would flip
  // the mark again and again.
  if ((mListStyle & LS_CHECKSELECT) && r >= 0 && !captured && firstPress) {
    const int32_t c = CheckColumnFromCursor();
    if (c >= 0 && !IsDisabled(r)) {
      ToggleCheck(r, c);
      SetFocus();
      return 1;
    }
  }
  if (r < 0) {
    if (captured && !firstPress) {
      // Dragging outside the list scrolls it a row per repeat of the button.
      const GPoint p = ScreenToClient(GGetCursorPos());
      if (p.y > mBounds.height && mCaret < GetRowCount() - 1)
        DispatchEvent(GEVENT_VSCROLL, SCROLL_PLUS, 0);
      else if (p.y < 0 && mCaret > 0)
        DispatchEvent(GEVENT_VSCROLL, SCROLL_MINUS, 0);
    }
    SetFocus();
    return 1;
  }
  // OnMouseUp reports the selection only while the list holds the capture, so it must be taken
  // before any of the returns below.
  SetCapture();
  const bool selected = IsSelected(r);
  // The first click of the pair has selected the row, so the second finds it selected and accepts
  // it. With LS_MENUSELECT the button release accepts instead.
  if (button == 0 && selected && (flags & GMOD_DOUBLECLICK) && !(mListStyle & LS_MENUSELECT)) {
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
  }
  if (firstPress) {
    if (button == 1) {
      // Button 1 on a selected row moves just the caret, so a multiple selection survives the
      // click.
      if (!selected)
        SelectItem(r, 1);
      else if (r < GetRowCount()) {
        mCaret = r;
        EnsureVisible(r);
      }
    } else if ((mListStyle & LS_MULTISELECT) && (flags & kCtrlBits)) {
      SetItemSelected(r, selected ? 0 : 1);
    } else if ((mListStyle & LS_MULTISELECT) && (flags & kShiftBits)) {
      SelectRange(mAnchor, r);
    } else {
      SelectItem(r, 1);
    }
  }
  SetFocus();
  return 1;
}

// Presses change the selection without posting; the change is reported once here, on release.
// Without the capture, as after a check mark toggle or a lost focus, nothing is posted.
int GListBox::OnMouseUp(int32_t button, int32_t flags) {
  if (button != 0 && button != 1) return GWidget::OnMouseUp(button, flags);
  if (GGetCaptureId() == mID) {
    if (GetCurSel() >= 0) {
      if (button == 0 && (mListStyle & LS_MENUSELECT))
        PostEvent(WEVENT_ACCEPT, 0, 0);
      else
        PostSelChange();
    }
    ReleaseCapture();
  }
  return 1;
}

int GListBox::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (mListStyle & LS_MENUSELECT) {
    const int32_t r = RowFromCursor();
    // The row under the pointer is selected without a press. Skipping a row already selected
    // avoids an event for every small movement.
    if (r >= 0 && !IsSelected(r) && SelectItem(r, 1)) PostSelChange();
  }
  if (mListStyle & LS_ITEMTOOLTIPS) {
    if (const uint32_t tip = FindToolTipWidget()) GPostEvent(tip, TTEVENT_RESET, 0, 0);
  }
  return GWidget::OnMouseMove(movement, flags);
}

int GListBox::OnMouseHover(int32_t ticks, int32_t flags) {
  if (mListStyle & LS_ITEMTOOLTIPS) {
    // Off the rows the cursor gives -1, the item is missing and the tip is emptied, so the text of
    // the last row hovered over does not stay.
    const GListItem* item = Cell(RowFromCursor(), 0);
    mToolTip = item ? item->mTipText : GString("");
  }
  return GWidget::OnMouseHover(ticks, flags);
}

GUI* GListBox::OnFocusLost(GUI* holder) {
  // A drag ends with the focus; a later button release then finds no capture and posts nothing.
  ReleaseCapture();
  return GWidget::OnFocusLost(holder);
}

// ---- Folder listing ----

int32_t GListBox::AddDirectory(int32_t column, const GString& path, const GString& pattern, int32_t flags,
                               uint32_t attributes, GListDirectoryFn callback, void* user) {
  // Builds the search text from path and pattern, adding a separator if the path lacks one: "data"
  // and "*.txt" give "data\*.txt". An empty path adds none, which leaves the pattern alone.
  GString search(path);
  if (search.GetLength() > 0) {
    const char last = search.GetAt(search.GetLength() - 1);
    if (last != '\\' && last != '/') search.AppendChar('\\');
  }
  search += pattern.GetLength() > 0 ? pattern : GString("*.*");
  const char* text = search.GetText();
  if (!text) return 0;

  FindRecord record{};
  // New entries go below the rows already in the list.
  int32_t count = 0, row = GetRowCount();
  for (int more = FILE_findfirst(text, &record); more; more = FILE_findnext(&record)) {
    const char* name = record.name;
    if (!*name || std::strcmp(name, ".") == 0) continue;
    if (std::strcmp(name, "..") == 0 && !(attributes & 0x10u)) continue;
    // An entry needs at least one attribute bit in common with the request, so one without any
    // attributes is not listed.
    if (!(record.attributes & attributes)) continue;
    // Counted before the callback runs, so the entry at which a callback stops the listing is
    // included in the result.
    ++count;
    GString entry(name);
    if (callback) {
      // With a callback nothing is inserted here; it gets the target row and column and does that
      // itself. A zero result ends the listing.
      if (!callback(this, record.attributes, &entry, row, column, user)) break;
      ++row;
      continue;
    }
    if (flags & LDIR_STRIPEXTENSION) {
      // A leading dot (".." or a hidden name) is not an extension.
      const int32_t dot = entry.ReverseFindChar('.');
      // Cuts at the last dot, so "archive.tar.gz" becomes "archive.tar".
      if (dot > 0) {
        GString stem;
        entry = entry.Mid(0, dot, stem);
      }
    }
    GListItem item(entry);
    if (flags & LDIR_ATTRIBUTESASDATA) item.mData = static_cast<intptr_t>(record.attributes);
    SetItem(item, row, column);
    ++row;
  }
  // Reached after a stop by the callback too, so the search is closed on that path as well.
  FILE_findclose(&record);
  return count;
}
