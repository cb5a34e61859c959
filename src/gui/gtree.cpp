/*
 * Keeps a hierarchy of items under a root that is part of the tree, and shows it as numbered rows.
 * UpdateMetrics caches each item's row, depth and shown count; GetItemAtRow, the drawing and the
 * mouse code rely on these, so they must be refreshed after items are added, removed, sorted,
 * expanded or collapsed. Keys and clicks move the caret and change selection flags, and
 * PostSelChange then reports the result, for the mouse only at the button's release. Scrolling
 * changes mScrollPos.y, from which the visible rows are worked out. Items are also reachable by
 * handle through one registry shared by all trees.
 */
#include "gui/gtree.h"

#include <algorithm>
#include <cstring>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/ghandles.h"
#include "gui/ginput.h"
#include "gui/glistbox.h"
#include "gui/glistmodel.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gsystem.h"

GREGISTER_CLASS(GTree, "GTree", "GWidget");

// In the order the description files have always listed them.
const GValueName kGTreeStyleNames[] = {{"TRS_LINES", 0, TRS_LINES},
                                       {"TRS_MULTISELECT", 0, TRS_MULTISELECT},
                                       {"TRS_OWNERDRAW", 0, TRS_OWNERDRAW},
                                       {"TRS_DEFICON", 0, TRS_DEFICON},
                                       {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyEscape = 1, kKeyReturn = 28, kKeyUp = 200, kKeyPageUp = 201, kKeyLeft = 203,
                  kKeyRight = 205, kKeyDown = 208, kKeyPageDown = 209;
constexpr int32_t kShiftBits = GMOD_LSHIFT | GMOD_RSHIFT;
constexpr int32_t kCtrlBits = GMOD_LCTRL | GMOD_RCTRL;
constexpr int32_t kRepeatCount = 0xFF;

// Every live item of every tree by its handle, not owned: callers look items up on every event
// they handle, and a program may hold thousands.
GHandleRegistry& Registry() {
  // Never destroyed: items still alive when static objects go may yet leave it.
  static GHandleRegistry& registry = *::new GHandleRegistry;
  return registry;
}

// The compare and parent of the sort in progress; per thread so that two trees sorted on two
// threads do not mix their orders.
thread_local GTreeCompareFunc tSortCompare = nullptr;
thread_local const GTreeItem* tSortParent = nullptr;

// The list's sort passes just two pointers, so the compare function and the parent come from the
// thread's variables. They are set only while GTreeItem::Sort runs.
int CompareChildren(const void* a, const void* b) {
  return tSortCompare(static_cast<const GTreeItem*>(a), static_cast<const GTreeItem*>(b), tSortParent);
}

// Takes 64 bits so that products of rows and heights can be formed before they are limited. If
// high is below low the result is high.
int32_t Clamp(int64_t v, int32_t low, int32_t high) {
  if (v < low) v = low;
  if (v > high) v = high;
  return static_cast<int32_t>(v);
}
// Saturates instead of wrapping: row 200000000 at height 20 gives 4000000000, which becomes
// 2147483647.
int32_t ToInt32(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }
}  // namespace

// ---- Items ----

GTreeItem::GTreeItem(const GString& text, intptr_t data) : mHandle(Registry().Add(this)), mText(text), mData(data) {}

GTreeItem::~GTreeItem() {
  // The handle goes first, so FindItem no longer returns this item while its children are being
  // removed.
  Registry().Remove(mHandle);
  mChildren.RemoveAll();
}

// The list receives GDeleteObject with the child, so the child must come from the heap and belong
// to no other item: a former parent's list is not told of the move.
int32_t GTreeItem::AddChild(GTreeItem* child) {
  if (!child) return GERR_ARGUMENT;
  child->mParent = this;
  child->mIndexHint = static_cast<int32_t>(mChildren.GetCount());
  return mChildren.Add(child, GDeleteObject);
}

int32_t GTreeItem::InsertChild(GTreeItem* child, int32_t index) {
  if (!child) return GERR_ARGUMENT;
  child->mParent = this;
  // A negative index inserts at the front. The index hints of the later siblings are now off by
  // one, which IndexInParent notices and UpdateMetrics repairs.
  return mChildren.InsertAt(child, index < 0 ? 0u : static_cast<uint32_t>(index), GDeleteObject);
}

void GTreeItem::RemoveAllChildren() { mChildren.RemoveAll(); }

GTreeItem* GTreeItem::GetChildAt(int32_t index) const {
  // Tested before the cast, as -1 would turn into 4294967295.
  if (index < 0) return nullptr;
  return static_cast<GTreeItem*>(mChildren.GetAt(static_cast<uint32_t>(index)));
}

// Visits each item below this one, parents before their children, but not this item itself. The
// function must not add or remove items, since the walk goes by index.
template <typename F>
void GTreeItem::ForDescendants(F&& f) {
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* child = static_cast<GTreeItem*>(mChildren.GetAt(i));
    if (!child) continue;
    f(child);
    child->ForDescendants(f);
  }
}

// Sets just the one flag when selecting, but clears the whole subtree when deselecting. Whether an
// item is disabled or several may be selected is for the callers to check.
void GTreeItem::SetSelected(bool select) {
  if (select) {
    mFlags |= TIF_SELECTED;
    return;
  }
  mFlags &= ~TIF_SELECTED;
  ForDescendants([](GTreeItem* i) { i->mFlags &= ~TIF_SELECTED; });
}

void GTreeItem::SetExpanded(bool expand) {
  if (expand) {
    mFlags |= TIF_EXPANDED;
    return;
  }
  // Rows that vanish must not stay selected. Their expanded flags are kept, so expanding again
  // brings back the same shape below.
  ForDescendants([](GTreeItem* i) { i->mFlags &= ~TIF_SELECTED; });
  mFlags &= ~TIF_EXPANDED;
}

void GTreeItem::SetDisabled(bool disable) {
  if (disable) {
    mFlags |= TIF_DISABLED;
    return;
  }
  ForDescendants([](GTreeItem* i) { i->mFlags &= ~TIF_SELECTED; });
  mFlags &= ~TIF_DISABLED;
}

// Unlike SetExpanded(false) this also collapses everything below, so expanding again shows only
// the direct children.
void GTreeItem::CollapseAll() {
  mFlags &= ~TIF_EXPANDED;
  ForDescendants([](GTreeItem* i) { i->mFlags &= ~(TIF_SELECTED | TIF_EXPANDED); });
}

// Depends on the ancestors alone: a collapsed item is itself shown, and the root always is.
bool GTreeItem::IsShown() const {
  for (const GTreeItem* p = mParent; p; p = p->mParent)
    if (!p->IsExpanded()) return false;
  return true;
}

int32_t GTreeItem::IndexInParent() const {
  if (!mParent) return -1;
  // The hint holds while no sibling came or went before the item; a search settles it otherwise.
  if (mParent->GetChildAt(mIndexHint) == this) return mIndexHint;
  return mParent->mChildren.IndexOf(this);
}

GTreeItem* GTreeItem::GetNextSibling() const {
  const int32_t index = IndexInParent();
  // The index is -1 for a root, so mParent is not touched without a parent.
  return index < 0 ? nullptr : mParent->GetChildAt(index + 1);
}

GTreeItem* GTreeItem::GetPrevSibling() const {
  const int32_t index = IndexInParent();
  return index <= 0 ? nullptr : mParent->GetChildAt(index - 1);
}

GTreeItem* GTreeItem::GetNextShown() const {
  if (IsExpanded())
    if (GTreeItem* first = GetChildAt(0)) return first;
  // With nothing below, climbs until an ancestor has a next sibling. For a root holding A (with A1
  // and A2) and B, the step from A2 finds no sibling, goes up to A and returns B.
  for (const GTreeItem* i = this; i; i = i->mParent)
    if (GTreeItem* next = i->GetNextSibling()) return next;
  return nullptr;
}

// The reverse of GetNextShown: the row above is the end of the previous sibling's shown subtree,
// or the parent for a first child.
GTreeItem* GTreeItem::GetPrevShown() const {
  if (GTreeItem* prev = GetPrevSibling()) return prev->GetLastShownDescendant();
  return mParent;
}

GTreeItem* GTreeItem::GetLastShownDescendant() {
  GTreeItem* i = this;
  while (i->IsExpanded() && i->GetChildCount() > 0) {
    GTreeItem* last = i->GetChildAt(i->GetChildCount() - 1);
    if (!last) break;
    i = last;
  }
  return i;
}

int32_t GTreeItem::GetDepth() const {
  int32_t depth = 0;
  for (const GTreeItem* p = mParent; p; p = p->mParent) ++depth;
  return depth;
}

// Counts by walking the subtree and so does not depend on cached values; UpdateMetrics stores the
// same number in mShownCount.
int32_t GTreeItem::CountShownDescendants() const {
  if (!IsExpanded()) return 0;
  int32_t count = 0;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
    if (const auto* child = static_cast<const GTreeItem*>(mChildren.GetAt(i)))
      count += child->CountShownDescendants() + 1;
  return count;
}

// Walks back row by row to the root, which is row 0, so the cost grows with the row number.
int32_t GTreeItem::GetRowIndex() const {
  int32_t row = 0;
  for (const GTreeItem* i = GetPrevShown(); i; i = i->GetPrevShown()) ++row;
  return row;
}

// Tells which tree an item belongs to, because each tree has its own root.
int32_t GTreeItem::GetRootHandle() const {
  const GTreeItem* i = this;
  while (i->mParent) i = i->mParent;
  return i->mHandle;
}

// Refreshes this item and what is below it. Rows of later siblings and counts of ancestors are
// untouched, so a change in the number of rows calls for a refresh from the root.
void GTreeItem::UpdateMetrics() { UpdateMetrics(GetRowIndex(), GetDepth()); }

// One pass: a child's row follows its previous sibling's subtree whether the parent is expanded
// or not, as GetRowIndex counts it.
void GTreeItem::UpdateMetrics(int32_t row, int32_t depth) {
  mRow = row;
  mDepth = depth;
  // Example: the root holds A (with A1 and A2) and B. With A expanded the rows are A 1, A1 2, A2 3
  // and B 4. With A collapsed A counts no shown rows, so B gets row 2, the same as the hidden A1.
  // A row number therefore identifies an item only if its ancestors are expanded.
  int32_t next = row + 1, shown = 0;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* child = static_cast<GTreeItem*>(mChildren.GetAt(i));
    if (!child) continue;
    child->mIndexHint = static_cast<int32_t>(i);
    child->UpdateMetrics(next, depth + 1);
    next += child->mShownCount + 1;
    shown += child->mShownCount + 1;
  }
  // Set after the loop, as the parent's next row advances by this count plus one.
  mShownCount = IsExpanded() ? shown : 0;
}

void GTreeItem::Sort(GTreeCompareFunc compare, bool recursive) {
  if (!compare) return;
  if (recursive)
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
      if (auto* child = static_cast<GTreeItem*>(mChildren.GetAt(i))) child->Sort(compare, true);
  // Saved and restored so that a compare function which itself sorts other items does not disturb
  // this sort. Rows and index hints are stale afterwards.
  const GTreeCompareFunc savedCompare = tSortCompare;
  const GTreeItem* savedParent = tSortParent;
  tSortCompare = compare;
  tSortParent = this;
  mChildren.Sort(CompareChildren);
  tSortCompare = savedCompare;
  tSortParent = savedParent;
}

int32_t GTreeItem::CompareText(const GTreeItem* a, const GTreeItem* b, const GTreeItem* /*parent*/) {
  // Missing items sort behind present ones, and two missing ones are equal.
  if (!a) return b ? 1 : 0;
  if (!b) return -1;
  return GListModel::CompareTexts(a->mText, b->mText);
}

// Finds items of any tree, so a caller that means one tree must also compare root handles. The
// cast holds because only GTreeItem's constructor adds to this registry.
GTreeItem* GTree::FindItem(int32_t handle) {
  return static_cast<GTreeItem*>(Registry().Find(handle));
}

// ---- The tree ----

GTree::GTree(GUI* parent) : GWidget(parent) {}

GTree::~GTree() { mRoot.RemoveAllChildren(); }

int GTree::IsA(const char* name) const {
  if (name && std::strcmp(name, "GTree") == 0) return 1;
  return GWidget::IsA(name);
}

int GTree::Load(GPropertyFile& file) {
  file.ReadInt("GTree.mIndent", mIndent, 0);
  file.ReadInt("GTree.mRowHeight", mRowHeight, 0);
  file.ReadInt("GTree.mExpandIconSize", mExpandIconSize, 0);
  file.ReadFlags("GTree.mTreeStyle", mTreeStyle, kGTreeStyleNames, 0);
  // The default icon's size follows the row height and replaces the size just read: height 16
  // gives 32 / 3 = 10.
  if (mTreeStyle & TRS_DEFICON) mExpandIconSize = 2 * mRowHeight / 3;
  return GWidget::Load(file);
}

int GTree::Save(GPropertyFile& file) {
  file.WriteInt("GTree.mIndent", mIndent, 0);
  file.WriteInt("GTree.mRowHeight", mRowHeight, 0);
  file.WriteInt("GTree.mExpandIconSize", mExpandIconSize, 0);
  file.WriteFlags("GTree.mTreeStyle", mTreeStyle, kGTreeStyleNames, 0);
  return GWidget::Save(file);
}

int GTree::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case TREVENT_DRAWITEM:
      // The parameters carry raw pointers, the system in a and the item in b, so the event has to
      // be handled while both are alive.
      DrawItem(reinterpret_cast<GSystem*>(a), reinterpret_cast<GTreeItem*>(b));
      return 1;
    case TREVENT_SELCHANGED: OnSelChange(); return 1;
    default: break;
  }
  return GWidget::HandleEvent(type, a, b);
}

void GTree::RemoveAll() {
  ClearSelection();
  mRoot.mText = GString();
  mRoot.RemoveAllChildren();
  // The root cannot be deleted, so it is reset instead. This also clears its expanded flag: items
  // added later stay hidden until the root is expanded again.
  mRoot.mFlags = 0;
}

// ---- Rows ----

GTreeItem* GTree::GetItemAtRow(int32_t row) const {
  if (row < 0 || row > GetLastRow()) return nullptr;
  // Down from the root by the cached rows: the row lies in the last child starting at or before it.
  const GTreeItem* item = &mRoot;
  while (item && item->mRow != row) {
    // A collapsed item has no rows below it, whatever rows its children have cached.
    if (!item->IsExpanded() || row < item->mRow) return nullptr;
    int32_t low = 0, high = item->GetChildCount() - 1, found = -1;
    // Binary search for the last child whose row is not past the wanted one. With children at rows
    // 1, 4 and 5, row 3 picks the child at 1 and the search goes on inside it. This needs rows
    // that ascend in child order.
    while (low <= high) {
      const int32_t mid = low + (high - low) / 2;
      const GTreeItem* child = item->GetChildAt(mid);
      if (child && child->mRow <= row) {
        found = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    item = found < 0 ? nullptr : item->GetChildAt(found);
  }
  return const_cast<GTreeItem*>(item);
}

int32_t GTree::GetItemRow(int32_t handle) const {
  const GTreeItem* item = FindItem(handle);
  // Gives -1 for an unknown handle, an item of another tree or one under a collapsed parent, whose
  // cached row may belong to another item.
  if (!item || item->GetRootHandle() != mRoot.mHandle || !item->IsShown()) return -1;
  return item->mRow;
}

bool GTree::IsRowSelected(int32_t row) const {
  const GTreeItem* item = GetItemAtRow(row);
  return item && item->IsSelected();
}

int32_t GTree::GetCurSel() const {
  int32_t row = 0;
  // Counts rows along the walk instead of using the cached ones, and returns the topmost selected
  // row.
  for (const GTreeItem* i = &mRoot; i; i = i->GetNextShown(), ++row)
    if (i->IsSelected()) return row;
  return -1;
}

int32_t GTree::GetNextEnabledRow(int32_t row) const {
  // A start below -1 is taken as -1, so -5 begins at row 0.
  for (int32_t r = row < -1 ? 0 : row + 1; r <= GetLastRow(); ++r) {
    const GTreeItem* item = GetItemAtRow(r);
    if (item && !item->IsDisabled()) return r;
  }
  return -1;
}

int32_t GTree::GetPrevEnabledRow(int32_t row) const {
  // A start beyond the end begins at the last row: with last row 9, both 10 and 25 begin at 9.
  for (int32_t r = row > GetLastRow() + 1 ? GetLastRow() : row - 1; r >= 0; --r) {
    const GTreeItem* item = GetItemAtRow(r);
    if (item && !item->IsDisabled()) return r;
  }
  return -1;
}

// ---- Selection ----

void GTree::SetCaret(int32_t row, int ensureVisible) {
  // Rows out of range are ignored, so callers may pass the -1 of a failed search and the caret
  // stays where it is.
  if (row < 0 || row > GetLastRow()) return;
  mCaret = row;
  if (ensureVisible) EnsureVisible(row);
}

void GTree::SetAnchor(int32_t row) {
  if (row >= 0 && row <= GetLastRow()) mAnchor = row;
}

int32_t GTree::SelectItem(int32_t row, int select) {
  GTreeItem* item = GetItemAtRow(row);
  if (!item || item->IsDisabled()) return 0;
  // Read before ClearSelection, which would wipe it. The result tells of this item only, not of
  // others that lost their selection.
  const bool was = item->IsSelected();
  ClearSelection();
  item->SetSelected(select != 0);
  return was != item->IsSelected() ? 1 : 0;
}

// Changes this row without clearing others, unlike SelectItem.
int32_t GTree::SetItemSelected(int32_t row, int select) {
  GTreeItem* item = GetItemAtRow(row);
  if (!item || item->IsDisabled() || item->IsSelected() == (select != 0)) return 0;
  item->SetSelected(select != 0);
  return 1;
}

int32_t GTree::SelectRange(int32_t anchor, int32_t row) {
  if (!(mTreeStyle & TRS_MULTISELECT)) return 0;
  // Without an anchor the range is the single row.
  if (anchor < 0) {
    GTreeItem* item = GetItemAtRow(row);
    if (!item || item->IsDisabled()) return 0;
    const bool was = item->IsSelected();
    ClearSelection();
    item->SetSelected(true);
    return was ? 0 : 1;
  }
  // The ends may come in either order: anchor 5 and row 2 select rows 2 to 5.
  const int32_t low = row <= anchor ? row : anchor, high = row <= anchor ? anchor : row;
  int32_t changed = 0, r = 0;
  for (GTreeItem* i = &mRoot; i; i = i->GetNextShown(), ++r) {
    const bool inside = r >= low && r <= high;
    if (!inside && i->IsSelected()) {
      // Clears the flag directly because SetSelected(false) would also clear the descendants. If a
      // selected parent leaves the range while its children stay in, they would be cleared,
      // selected again and wrongly counted as changes.
      i->mFlags &= ~TIF_SELECTED;
      ++changed;
    } else if (inside && !i->IsSelected() && !i->IsDisabled()) {
      i->mFlags |= TIF_SELECTED;
      ++changed;
    }
  }
  return changed;
}

// ---- Scrolling ----

int32_t GTree::GetFirstVisibleRow() const {
  if (mRowHeight == 0) return -1;
  // mScrollPos.y goes negative as the view moves down. At -50 with height 20 the division gives
  // -2, so row 2 is first although half of it is cut off.
  return Clamp(-(int64_t{mScrollPos.y} / mRowHeight), 0, GetLastRow());
}

int32_t GTree::GetVisibleRowCount() const {
  if (mBounds.height == 0 || mRowHeight == 0) return 0;
  // Only whole rows count: a height of 110 with rows of 20 gives 5.
  const int32_t n = mBounds.height / mRowHeight;
  return n < 0 ? 0 : n;
}

int32_t GTree::GetLastVisibleRow() const {
  const int32_t n = GetVisibleRowCount();
  // No whole row fits; EnsureVisible treats this -1 as a case of its own.
  if (n == 0) return -1;
  return Clamp(int64_t{GetFirstVisibleRow()} + n - 1, 0, GetLastRow());
}

int32_t GTree::SetTopRow(int32_t row) {
  // The top is limited so that the last page stays full: with 30 rows and 10 visible, row 25
  // becomes 20. Fewer rows than fit give 0.
  const int32_t top = Clamp(row, 0, std::max(GetRowCount() - GetVisibleRowCount(), 0));
  mScrollPos.y = ToInt32(-(int64_t{top} * mRowHeight));
  return top;
}

void GTree::EnsureVisible(int32_t row) {
  const int32_t rows = GetRowCount();
  if (rows == 0 || mRowHeight == 0) return;
  const int32_t i = Clamp(row, 0, rows - 1);
  const int32_t f = GetFirstVisibleRow(), l = GetLastVisibleRow();
  // Scrolls by as few rows as possible. With height 20 and rows 0 to 4 visible, row 7 moves the
  // position from 0 to -60, which shows rows 3 to 7. If no whole row fits, the wanted row is put
  // at the top.
  if (i < f)
    mScrollPos.y = ToInt32(mScrollPos.y + int64_t{mRowHeight} * (f - i));
  else if (i > l && l < 0)
    mScrollPos.y = ToInt32(-(int64_t{i} * mRowHeight));
  else if (i > l)
    mScrollPos.y = ToInt32(mScrollPos.y - int64_t{mRowHeight} * (i - l));
}

int GTree::ScrollVertical(int32_t kind, int32_t value) {
  int32_t row = 0;
  // The helper turns line, page and similar kinds into a row to bring into view; for a thumb,
  // value is itself the top row.
  if (GRowScrollTarget(kind, {GetRowCount(), GetFirstVisibleRow(), GetLastVisibleRow(), GetVisibleRowCount()}, &row))
    EnsureVisible(row);
  else if (kind == SCROLL_THUMB)
    mScrollPos.y = ToInt32(-(int64_t{value} * mRowHeight));
  return 1;
}

void GTree::UpdateScrollBars(GScrollBar* bar) {
  if (!bar || (bar->mScrollStyle & SS_HORZ)) return;
  GShowRowBar(bar, {GetRowCount(), GetFirstVisibleRow(), GetLastVisibleRow(), GetVisibleRowCount()});
  GWidget::UpdateScrollBars(bar);
}

// ---- Drawing ----

void GTree::DrawHighlight(GSystem* system, const GRect& rect) {
  const GColor color = system->GetPaletteColor(CLRS_HILITE);
  system->FillRect(rect, &color, 1);
}

void GTree::DrawItem(GSystem* system, GTreeItem* item) {
  if (!system || !item) return;
  const GPoint offset = system->GetOrigin().GetTopLeft() + mScrollPos;
  // One extra indent leaves a column to the left of the text for the lines and the icon: at indent
  // 16 an item of depth 1 has its text at 32 and its corner at 16.
  const int32_t x = ToInt32(int64_t{mIndent} * (item->mDepth + 1));
  const int32_t y = ToInt32(int64_t{mRowHeight} * item->mRow);
  const int32_t half = mRowHeight / 2;
  if ((mTreeStyle & TRS_LINES) && item->mParent) {
    const GTreeItem* prev = item->GetPrevSibling();
    // The upright line runs to the previous sibling, or to the parent for a first child, so the
    // pieces of neighbouring siblings join into one line.
    const GTreeItem* target = prev ? prev : item->mParent;
    const int32_t targetY = ToInt32(int64_t{mRowHeight} * target->mRow + half);
    const GColor color = system->GetPaletteColor(CLRS_DIVIDOR);
    const GPoint corner = GPoint(x - mIndent, y + half) + offset;
    system->DrawLine(corner, GPoint(x, y + half) + offset, &color, &color);
    system->DrawLine(corner, GPoint(x - mIndent, targetY) + offset, &color, &color);
  }
  // Tested only after the lines are drawn, as an item below the view may have a line that reaches
  // up into it.
  const int64_t top = int64_t{y} + mScrollPos.y;
  if (top + mRowHeight <= 0 || top >= mBounds.height || int64_t{x} + mScrollPos.x > mBounds.width) return;
  int32_t colorClass = CLRS_NORMAL;
  if (item->IsDisabled() || (mStyle & GS_DISABLE)) {
    colorClass = CLRS_DISABLED;
  } else if (item->IsSelected()) {
    // GRect takes top, left, width and height. The width runs to the right edge: with bounds 200,
    // x 32 and scroll -10 it is 178, starting at 22.
    DrawHighlight(system, GRect(y, x, mBounds.width - x - mScrollPos.x, mRowHeight) + offset);
    colorClass = CLRS_SELECTED;
  }
  const GColor color = system->GetPaletteColor(colorClass);
  system->DrawText(item->mText, x + offset.x, y + offset.y, &color, nullptr);
}

void GTree::DrawExpandIcon(GSystem* system, GTreeItem* item, const GPoint& centre) {
  if (!(mTreeStyle & TRS_DEFICON) || !system || !item) return;
  const int32_t d = mExpandIconSize, bar = d / 3;
  const GRect box(centre.y - d / 2, centre.x - d / 2, d, d);
  const GColor background = system->GetPaletteColor(CLRS_BACKGROUND);
  system->FillRect(box, &background, 1);
  const GColor ink = system->GetPaletteColor(item->IsDisabled() ? CLRS_DISABLED : CLRS_NORMAL);
  system->DrawLine(centre - GPoint(bar, 0), centre + GPoint(bar, 0), &ink, &ink);
  // The upright bar makes a plus for a collapsed item; an expanded one keeps just the minus.
  if (!item->IsExpanded()) system->DrawLine(centre - GPoint(0, bar), centre + GPoint(0, bar), &ink, &ink);
  const GColor edge = system->GetPaletteColor(CLRS_EDGE);
  system->FillRect(box, &edge, 0);
}

void GTree::Paint(GSystem* system) {
  const GRect origin = system->GetOrigin();
  system->SelectPalette(GetPalette());
  system->PushClip(system->GetClip() & origin);
  const int32_t first = GetFirstVisibleRow();
  // With a row height of 0 the first row is -1, the item is null and neither loop runs.
  GTreeItem* const firstItem = GetItemAtRow(first);
  // Every row from the first visible one to the end; the clip keeps what lies below.
  for (GTreeItem* item = firstItem; item; item = item->GetNextShown()) {
    if (mTreeStyle & TRS_OWNERDRAW)
      DispatchEvent(TREVENT_DRAWITEM, reinterpret_cast<GEventParam>(system), reinterpret_cast<GEventParam>(item));
    else
      DrawItem(system, item);
  }
  // Icons come in a second pass, so that the lines of later rows cannot cross them. The root gets
  // none.
  const int32_t last = GetLastVisibleRow();
  int32_t row = first;
  for (GTreeItem* item = firstItem; item && row <= last; item = item->GetNextShown(), ++row) {
    if (item->GetChildCount() == 0 || !item->mParent) continue;
    // The icon's centre lies at indent times depth, where the item's own lines have their corner.
    const GPoint centre(ToInt32(int64_t{origin.left} + mScrollPos.x + int64_t{mIndent} * item->mDepth),
                        ToInt32(int64_t{origin.top} + mScrollPos.y + int64_t{mRowHeight} * row + mRowHeight / 2));
    DrawExpandIcon(system, item, centre);
  }
  system->PopClip();
}

// ---- Keys and the joystick ----

void GTree::SelectionStep(int32_t flags) {
  if ((mTreeStyle & TRS_MULTISELECT) && (flags & kShiftBits)) {
    // The anchor stays put, so further steps with Shift grow or shrink the same range.
    if (SelectRange(mAnchor, mCaret)) PostSelChange();
    return;
  }
  GTreeItem* item = GetItemAtRow(mCaret);
  if (!item || item->IsDisabled()) return;
  const bool was = item->IsSelected();
  ClearSelection();
  item->SetSelected(true);
  if (!was) {
    // A newly selected row becomes the anchor for a later range.
    mAnchor = mCaret;
    PostSelChange();
  }
}

int GTree::OnKeyDown(int32_t key, int32_t flags) {
  // The low byte of flags counts repeats, so a held Return posts a single accept.
  const bool first = (flags & kRepeatCount) == 0;
  switch (key) {
    case kKeyEscape:
      ReleaseCapture();
      return GWidget::OnKeyDown(key, flags);
    case kKeyReturn:
      if (first) PostEvent(WEVENT_ACCEPT, 0, 0);
      return 1;
    case kKeyUp:
      if (mCaret >= 1) {
        // If no enabled row lies above, the search gives -1, which SetCaret ignores.
        SetCaret(GetPrevEnabledRow(mCaret), 1);
        SelectionStep(flags);
      }
      return 1;
    case kKeyPageUp:
      if (mCaret > 0) {
        // Caret 12 with 5 visible rows searches upwards from 7 and lands on 6 if it is enabled.
        // Near the top, caret 3 gives -2: nothing lies above, so the search turns downwards and
        // finds row 0. The caret never moves down here.
        const int32_t from = mCaret - GetVisibleRowCount();
        int32_t r = GetPrevEnabledRow(from);
        if (r < 0) r = GetNextEnabledRow(from);
        if (r >= 0 && r < mCaret) SetCaret(r, 1);
        SelectionStep(flags);
      }
      return GWidget::OnKeyDown(key, flags);
    case kKeyLeft: FocusPrevious(); return 1;
    case kKeyRight: FocusNext(); return 1;
    case kKeyDown:
      if (mCaret < GetLastRow()) {
        SetCaret(GetNextEnabledRow(mCaret), 1);
        SelectionStep(flags);
      }
      return 1;
    case kKeyPageDown:
      if (mCaret < GetLastRow()) {
        // The mirror of page up: with last row 9, caret 7 and 5 visible rows, 12 has nothing after
        // it, so the search turns back and finds row 9.
        const int32_t from = mCaret + GetVisibleRowCount();
        int32_t r = GetNextEnabledRow(from);
        if (r < 0) r = GetPrevEnabledRow(from);
        if (r > mCaret) SetCaret(r, 1);
        SelectionStep(flags);
      }
      return 1;
    default: break;
  }
  return GWidget::OnKeyDown(key, flags);
}

int GTree::OnJoyDown(int32_t control, int32_t count) {
  // The count stands in for the key flags, so its low byte acts as the repeat count.
  if (const int32_t key = GListJoystickKey(control)) return OnKeyDown(key, count);
  return GWidget::OnJoyDown(control, count);
}

// ---- Mouse ----

int GTree::OnMouseDown(int32_t button, int32_t flags) {
  // Handled apart because the row is found by dividing by the row height.
  if (mRowHeight == 0) return GUI::OnMouseDown(button, flags);
  const int32_t y = ScreenToClient(GGetCursorPos()).y;
  if (y < 0 || y > mBounds.height) {
    // Held outside while captured: a row per repeat towards the cursor.
    if (GGetCaptureId() == mID) {
      if (y > mBounds.height && mCaret < GetLastRow()) {
        const int32_t l = GetLastVisibleRow();
        EnsureVisible(l < 0 ? 0 : l + 1);
      } else if (y < 0 && mCaret > 0) {
        EnsureVisible(GetFirstVisibleRow() - 1);
      }
    }
    SetFocus();
    return 1;
  }
  // With first visible row 3 and height 20, y 45 lies in row 3 + 2 = 5. A row past the last item
  // gives a null item below.
  const int32_t r = ToInt32(int64_t{GetFirstVisibleRow()} + y / mRowHeight);
  // The first click has put the caret on this row; a second click elsewhere counts as a plain one.
  if ((flags & GMOD_DOUBLECLICK) && r == mCaret) {
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
  }
  // OnMouseUp reports the selection only while the tree holds the capture.
  SetCapture();
  GTreeItem* item = GetItemAtRow(r);
  const bool usable = item && !item->IsDisabled();
  auto moveCaret = [&] {
    if (item) {
      mCaret = r;
      EnsureVisible(r);
    }
  };
  if ((mTreeStyle & TRS_MULTISELECT) && (flags & kCtrlBits)) {
    // Toggles at the first press only, or a held button would flip the item on and off.
    if ((flags & kRepeatCount) == 0) {
      if (usable) item->SetSelected(!item->IsSelected());
      moveCaret();
    }
  } else if ((mTreeStyle & TRS_MULTISELECT) && (flags & kShiftBits)) {
    if (SelectRange(mAnchor, r)) moveCaret();
  } else if (mTreeStyle & TRS_MULTISELECT) {
    // Read before clearing, so a click on a selected item deselects it along with the rest.
    const bool was = item && item->IsSelected();
    ClearSelection();
    if (usable) item->SetSelected(!was);
    moveCaret();
  } else if (!(item && item->IsSelected())) {
    ClearSelection();
    if (usable) item->SetSelected(true);
    moveCaret();
  }
  SetFocus();
  return 1;
}

int GTree::OnMouseUp(int32_t button, int32_t flags) {
  if (button == 0 && GGetCaptureId() == mID) {
    // Posted once at release, however many repeats came while the button was held, and only if
    // something is selected.
    if (GetCurSel() >= 0) PostSelChange();
    ReleaseCapture();
  }
  return GUI::OnMouseUp(button, flags);
}

GUI* GTree::OnFocusLost(GUI* holder) {
  ReleaseCapture();
  return GUI::OnFocusLost(holder);
}

void GTree::OnAccept() {
  GTreeItem* item = GetItemAtRow(GetCurSel());
  // Toggles the topmost selected item if it has children. The rows below shift with it, so the
  // metrics are refreshed right after.
  if (item && item->GetChildCount() > 0 && !item->IsDisabled()) item->SetExpanded(!item->IsExpanded());
  UpdateMetrics();
}
