/*
 * Runs a pop-up menu as a widget. Its items sit in an ordered list for layout, drawing and
 * navigation by index, and in a process-wide registry for access by handle. A sub-menu is a child
 * widget that its item names by widget id. Layout sizes the rows and the menu, PlaceAt then needs
 * that size to position it, and Open and Close show and hide it. Mouse and keys move mHighlight,
 * while accept and cancel climb from a sub-menu to its parents. TrackPopup finds the chosen item
 * by following the highlights down from the top menu, so closing must leave them alone.
 */
#include "gui/gmenu.h"

#include <algorithm>
#include <cstring>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/ghandles.h"
#include "gui/glistmodel.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gtooltip.h"
#include "gui/gview.h"

GREGISTER_CLASS(GMenu, "GMenu", "GWidget");

const GValueName kGMenuStyleNames[] = {{"MS_ITEMTOOLTIPS", 0, MS_ITEMTOOLTIPS}, {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyEscape = 1, kKeyReturn = 28, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;

// Every live item of every menu by its handle, not owned. Never destroyed: items still alive when
// static objects go (a process ended from its exit routines) may yet leave it.
GHandleRegistry& Registry() {
  // Built on first use, so an item constructed during static start-up already finds it.
  static GHandleRegistry& registry = *::new GHandleRegistry;
  return registry;
}

// The menu and compare function of the sort in progress.
GMenu* gSortMenu = nullptr;
GMenuCompareFunc gSortCompare = nullptr;

// The sort hands over nothing but two item pointers, so the menu and the function come from the
// globals above. An empty slot goes on as handle 0. A compare function must not start another
// SortItems, which would leave both globals null for the rest of the outer sort.
int CompareItems(const void* a, const void* b) {
  const auto* ia = static_cast<const GMenuItem*>(a);
  const auto* ib = static_cast<const GMenuItem*>(b);
  return gSortCompare(gSortMenu, ia ? ia->mHandle : 0, ib ? ib->mHandle : 0);
}

GMenu* AsMenu(GUI* widget) { return widget && widget->IsA("GMenu") ? static_cast<GMenu*>(widget) : nullptr; }
}  // namespace

// --- Items and their registry ---

GMenuItem::GMenuItem() : mHandle(Registry().Add(this)) {}

// Takes the handle out with the item, so the registry keeps no pointer to freed memory.
GMenuItem::~GMenuItem() { Registry().Remove(mHandle); }

// The cast holds because the GMenuItem constructor is the one place that adds to this registry.
GMenuItem* GMenu::FindItemByHandle(int32_t handle) { return static_cast<GMenuItem*>(Registry().Find(handle)); }

void GMenuShutdown() {}

// --- Construction and properties ---

GMenu::GMenu(GUI* parent) : GWidget(parent) { mStyle |= GS_OVERLAP | GS_NOSCROLL; }

GMenu::~GMenu() {
  mArrow.Release();
  mItems.RemoveAll();
}

int GMenu::IsA(const char* name) const {
  if (name && std::strcmp(name, "GMenu") == 0) return 1;
  return GWidget::IsA(name);
}

int GMenu::Load(GPropertyFile& file) {
  file.ReadFlags("GMenu.mMenuStyle", mMenuStyle, kGMenuStyleNames, 0);
  file.ReadLong("GMenu.mLineSpacing", mLineSpacing, 0);
  file.ReadLong("GMenu.mLeftMargin", mLeftMargin, 0);
  file.ReadLong("GMenu.mRightMargin", mRightMargin, 0);
  file.ReadLong("GMenu.mMinWidth", mMinWidth, 0);
  file.ReadLong("GMenu.mOverlap", mOverlap, 0);
  // Pixel measures: the items' widths and the submenu's corner are sums of them.
  for (int32_t* measure : {&mLineSpacing, &mLeftMargin, &mRightMargin, &mMinWidth, &mOverlap})
    *measure = std::clamp(*measure, -kGMaxCoordinate, kGMaxCoordinate);
  // When no shape is read, the arrow held so far is let go, so loading again does not leave the
  // old one in place.
  if (!file.ReadShape("GMenu.mArrow", mArrow)) mArrow.Release();
  file.ReadFloat("GMenu.mDelay", mDelay, 1.0f);
  return GWidget::Load(file);
}

int GMenu::Save(GPropertyFile& file) {
  const int result = GWidget::Save(file);
  file.WriteFlags("GMenu.mMenuStyle", mMenuStyle, kGMenuStyleNames, 0);
  file.WriteLong("GMenu.mLineSpacing", mLineSpacing, 0);
  file.WriteLong("GMenu.mLeftMargin", mLeftMargin, 0);
  file.WriteLong("GMenu.mRightMargin", mRightMargin, 0);
  file.WriteLong("GMenu.mMinWidth", mMinWidth, 0);
  file.WriteLong("GMenu.mOverlap", mOverlap, 0);
  file.WriteShape("GMenu.mArrow", mArrow);
  file.WriteFloat("GMenu.mDelay", mDelay, 2, 1.0f);
  return result;
}

// Copies the measures, the arrow and the menu flags. Items, highlight and open state stay the
// menu's own.
void GMenu::CopyStyle(const GMenu* from) {
  if (!from || from == this) return;
  mLineSpacing = from->mLineSpacing;
  mLeftMargin = from->mLeftMargin;
  mRightMargin = from->mRightMargin;
  mArrow = from->mArrow;
  mOverlap = from->mOverlap;
  mDelay = from->mDelay;
  mMinWidth = from->mMinWidth;
  mMenuStyle = from->mMenuStyle;
}

// --- Building ---

int32_t GMenu::AddItem(const GString& text, uint32_t flags, intptr_t data, int32_t shape) {
  return InsertItem(GetItemCount(), text, flags, data, shape);
}

// Returns the new item's handle, or 0 on failure. The item stores this menu's widget id, by which
// GetMenuOfItem finds the way back.
int32_t GMenu::InsertItem(int32_t index, const GString& text, uint32_t flags, intptr_t data, int32_t shape) {
  auto* item = new GMenuItem;
  if (!item) return 0;
  item->mText = text;
  item->mFlags = flags;
  item->mData = data;
  item->mShape = shape;
  item->mMenuId = mID;
  // An index outside the list appends: with 3 items, -1, 3 and 9 all give position 3.
  const uint32_t at = index < 0 || index >= GetItemCount() ? mItems.GetCount() : static_cast<uint32_t>(index);
  // Until the list has taken the item it still belongs to this method, so a failed insert deletes
  // it, which also drops its handle.
  if (mItems.InsertAt(item, at, GDeleteObject) != GERR_NONE) {
    delete item;
    return 0;
  }
  return item->mHandle;
}

int32_t GMenu::RemoveItem(int32_t index) {
  GMenuItem* item = GetItemAt(index);
  if (!item) return GERR_NOTFOUND;
  // The sub-menu is a child of this menu and the item holds just its id, so it has to be removed
  // separately, while the item can still name it.
  if (item->mSubMenuId)
    if (GUI* sub = FindChildById(item->mSubMenuId)) RemoveChild(sub);
  // The items behind the removed one move down by one, so an index kept from before could point at
  // the wrong item.
  mHighlight = -1;
  return mItems.RemoveAt(static_cast<uint32_t>(index));
}

// A failed removal leaves the count unchanged, so without the break the loop would not end.
void GMenu::RemoveAllItems() {
  while (GetItemCount() > 0)
    if (RemoveItem(0) != GERR_NONE) break;
}

// Makes an empty, hidden sub-menu for the item and links the two. Nothing appears until
// PopupSubMenu is called, which insists on GS_HIDE being set.
GMenu* GMenu::OpenSubMenu(int32_t index) {
  GMenuItem* item = GetItemAt(index);
  if (!item) return nullptr;
  // Created by this object's own class name, so a derived menu that reports its own name gets
  // sub-menus of the same class.
  GUI* widget = GClassInfo::Create(GetClassName(), this);
  if (!widget) return nullptr;
  GMenu* sub = AsMenu(widget);
  if (!sub) {
    RemoveChild(widget);
    return nullptr;
  }
  sub->CopyStyle(this);
  sub->mStyle |= GS_HIDE | GS_ABSOLUTE;
  sub->mMenuState |= kSubMenu;
  sub->SetZOrder(GetItemCount());
  item->mSubMenuId = sub->mID;
  sub->BroadcastBegin();
  return sub;
}

// After sorting, an index from before may name another item, but handles still name the same ones.
void GMenu::SortItems(GMenuCompareFunc compare) {
  if (!compare) return;
  gSortMenu = this;
  gSortCompare = compare;
  mItems.Sort(CompareItems);
  gSortMenu = nullptr;
  gSortCompare = nullptr;
}

int32_t GMenu::CompareText(GMenu* /*menu*/, int32_t handleA, int32_t handleB) {
  // Empty slots sort behind real items: handles (5, 0) give -1, (0, 5) give 1 and (0, 0) give 0.
  if (handleA == 0 || handleB == 0) return handleA ? -1 : (handleB ? 1 : 0);
  const GMenuItem* a = FindItemByHandle(handleA);
  const GMenuItem* b = FindItemByHandle(handleB);
  // The list model's text order: an unknown item counts as one without text.
  const GListItem la(a ? a->mText : GString()), lb(b ? b->mText : GString());
  return GListModel::CompareText(&la, &lb, 0);
}

// --- By handle ---

const GString& GMenu::GetItemText(int32_t handle) {
  // The reference points into the item itself, so it must not be kept beyond the item's life. An
  // unknown handle yields the shared null string.
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? item->mText : GNullString();
}

void GMenu::SetItemText(int32_t handle, const GString& text) {
  // Row sizes do not follow at once; the new text is measured at the next Layout.
  if (GMenuItem* item = FindItemByHandle(handle)) item->mText = text;
}

const GString& GMenu::GetItemInfoText(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? item->mInfoText : GNullString();
}

void GMenu::SetItemInfoText(int32_t handle, const GString& text) {
  if (GMenuItem* item = FindItemByHandle(handle)) item->mInfoText = text;
}

intptr_t GMenu::GetItemData(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? item->mData : 0;
}

void GMenu::SetItemData(int32_t handle, intptr_t data) {
  if (GMenuItem* item = FindItemByHandle(handle)) item->mData = data;
}

int32_t GMenu::GetItemShape(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? item->mShape : 0;
}

void GMenu::SetItemShape(int32_t handle, int32_t shape) {
  if (GMenuItem* item = FindItemByHandle(handle)) item->mShape = shape;
}

uint32_t GMenu::GetItemFlags(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? item->mFlags : 0;
}

void GMenu::SetItemFlags(int32_t handle, uint32_t flags) {
  if (GMenuItem* item = FindItemByHandle(handle)) item->mFlags = flags;
}

// An unknown handle counts as not enabled, whereas GetItemFlags returns 0 for it, which looks like
// an ordinary enabled item.
bool GMenu::IsItemEnabled(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item && !item->IsDisabled();
}

// Returns whether the item was found, not whether its state changed.
int32_t GMenu::EnableItem(int32_t handle, bool enable) {
  GMenuItem* item = FindItemByHandle(handle);
  if (!item) return 0;
  if (enable)
    item->mFlags &= ~MIF_DISABLED;
  else
    item->mFlags |= MIF_DISABLED;
  return 1;
}

void GMenu::CheckItem(int32_t handle, bool check) {
  GMenuItem* item = FindItemByHandle(handle);
  if (!item) return;
  if (check)
    item->mFlags |= MIF_CHECKED;
  else
    item->mFlags &= ~MIF_CHECKED;
}

// The info text, the sub-menu link and the handle stay as they were.
int32_t GMenu::SetItem(int32_t handle, const GString& text, uint32_t flags, intptr_t data, int32_t shape) {
  GMenuItem* item = FindItemByHandle(handle);
  if (!item) return 0;
  item->mText = text;
  item->mFlags = flags;
  item->mData = data;
  item->mShape = shape;
  return shape;
}

GMenu* GMenu::GetMenuOfItem(int32_t handle) {
  const GMenuItem* item = FindItemByHandle(handle);
  return item ? AsMenu(GGetWidget(item->mMenuId)) : nullptr;
}

// A menu without a parent menu, or one that no item links to, gives 0: the search then returns -1,
// which GetItemHandleAt turns into handle 0.
int32_t GMenu::GetParentItem(int32_t handle) {
  GMenu* menu = GetMenuOfItem(handle);
  GMenu* parent = menu ? menu->GetParentMenu() : nullptr;
  if (!parent) return 0;
  return parent->GetItemHandleAt(parent->FindSubMenuIndex(menu));
}

// --- By index ---

GMenuItem* GMenu::GetItemAt(int32_t index) const {
  // Many callers pass -1 for "nothing highlighted" and rely on getting null. The test must come
  // before the cast, which would turn -1 into 4294967295.
  if (index < 0) return nullptr;
  return static_cast<GMenuItem*>(mItems.GetAt(static_cast<uint32_t>(index)));
}

int32_t GMenu::FindItem(int32_t handle) const {
  if (handle == 0) return -1;
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i)
    if (GetItemAt(i) && GetItemAt(i)->mHandle == handle) return i;
  return -1;
}

int32_t GMenu::GetItemHandleAt(int32_t index) const {
  const GMenuItem* item = GetItemAt(index);
  return item ? item->mHandle : 0;
}

const GString& GMenu::GetItemTextAt(int32_t index) const {
  const GMenuItem* item = GetItemAt(index);
  return item ? item->mText : GNullString();
}

uint32_t GMenu::GetItemFlagsAt(int32_t index) const {
  const GMenuItem* item = GetItemAt(index);
  return item ? item->mFlags : 0;
}

intptr_t GMenu::GetItemDataAt(int32_t index) const {
  const GMenuItem* item = GetItemAt(index);
  return item ? item->mData : 0;
}

// The id is looked up anew at each call, so callers do not hold on to a pointer that a removed
// sub-menu would leave dangling.
GMenu* GMenu::GetSubMenuAt(int32_t index) const {
  const GMenuItem* item = GetItemAt(index);
  return item && item->mSubMenuId ? AsMenu(GGetWidget(item->mSubMenuId)) : nullptr;
}

// Id 0 is refused because it marks an item without a sub-menu, and such an item would otherwise
// match.
int32_t GMenu::FindSubMenuIndex(const GUI* subMenu) const {
  if (!subMenu || subMenu->mID == 0) return -1;
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i)
    if (GetItemAt(i) && GetItemAt(i)->mSubMenuId == subMenu->mID) return i;
  return -1;
}

// Both ends of the range are included. With checked 2, first 1 and last 3, item 2 gets the mark
// and items 1 and 3 lose it; a checked index outside the range clears the whole range.
void GMenu::CheckRadioItem(int32_t checked, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    GMenuItem* item = GetItemAt(i);
    if (!item) continue;
    if (i == checked)
      item->mFlags |= MIF_CHECKED;
    else
      item->mFlags &= ~MIF_CHECKED;
  }
}

// An index past the end clears the highlight. No event is posted and no sub-menu opens, unlike a
// change made with the mouse.
int32_t GMenu::SetHighlight(int32_t index) {
  mHighlight = index >= GetItemCount() ? -1 : index;
  return mHighlight;
}

// Steps over separators and wraps round, but does stop on disabled items. With 4 items and a
// separator at 2, index 1 leads to 3, 3 leads to 0, and -1 leads to 0. At most n tries are made,
// so a menu of nothing but separators returns the index it was given.
int32_t GMenu::GetNextItem(int32_t index) const {
  const int32_t n = GetItemCount();
  int32_t i = index + 1;
  for (int32_t tries = 0; tries < n; ++tries, ++i) {
    if (i >= n || i < 0) i = 0;
    const GMenuItem* item = GetItemAt(i);
    if (item && !item->IsSeparator()) return i;
  }
  return index;
}

int32_t GMenu::GetPrevItem(int32_t index) const {
  const int32_t n = GetItemCount();
  int32_t i = index - 1;
  for (int32_t tries = 0; tries < n; ++tries, --i) {
    // Also covers a start without a highlight: from -1 the first candidate is -2, which becomes
    // the last item.
    if (i < 0 || i >= n) i = n - 1;
    const GMenuItem* item = GetItemAt(i);
    if (item && !item->IsSeparator()) return i;
  }
  return index;
}

// Null when the parent is no menu, which is what ends the walks up to the top menu.
GMenu* GMenu::GetParentMenu() const { return AsMenu(mParent); }

// --- Layout and drawing ---

void GMenu::Layout(GSystem* system) {
  if (!system) return;
  int32_t y = 0, width = 0;
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    GMenuItem* item = GetItemAt(i);
    if (!item) continue;
    // Selected before measuring, since both the text width and the line height depend on the font.
    system->SelectFont(GetItemFont(system, i));
    GRect measured;
    system->MeasureText(item->mText, &measured);
    // Rows stack without gaps. With a line height of 16, a spacing of 2 and a line width of 1,
    // text, separator and text start at 0, 18 and 22, and the menu is 40 high.
    const int32_t height =
        item->IsSeparator() ? 4 * system->GetLineWidth(1) : system->GetLineHeight() + mLineSpacing;
    // Icon and arrow add nothing to the width, so the margins have to leave room for them.
    const int32_t w = measured.width + mLeftMargin + mRightMargin;
    item->mRect = GRect(y, measured.left, w, height);
    y += height;
    if (w > width) width = w;
  }
  if (mMinWidth != 0 && mMinWidth > width) width = mMinWidth;
  // The widest row is known only after the first pass. Giving every row that width lets the
  // highlight bar and the hit test span the whole menu.
  for (int32_t i = 0; i < n; ++i)
    if (GMenuItem* item = GetItemAt(i)) item->mRect.width = width;
  // Sets just the size; the position is PlaceAt's business.
  mBounds.width = width;
  mBounds.height = y;
}

// A hidden menu is not measured here, so PopupSubMenu and TrackPopupAt call Layout themselves
// before they place one.
void GMenu::UpdateLayout(GSystem* system) {
  // The items first: decoration children sized to the menu see its new size.
  if (!(mStyle & GS_HIDE)) Layout(system);
  GWidget::UpdateLayout(system);
}

GColor GMenu::GetItemColor(GSystem* system, int32_t index) {
  const GMenuItem* item = GetItemAt(index);
  int32_t colorClass = CLRS_NORMAL;
  // Disabled is tested first, so a highlighted disabled item keeps its disabled text colour,
  // although Paint still draws the bar behind it.
  if (item && item->IsDisabled())
    colorClass = CLRS_DISABLED;
  else if (index == mHighlight)
    colorClass = CLRS_SELECTED;
  return system->GetPaletteColor(colorClass);
}

// Layout and Paint both ask here, so a row is measured in the font it is drawn with.
int32_t GMenu::GetItemFont(GSystem* /*system*/, int32_t /*index*/) { return GetFont(); }

void GMenu::DrawItem(GSystem* system, int32_t index, const GRect& rect, const GColor& colour) {
  const GMenuItem* item = GetItemAt(index);
  if (!item) return;
  if (item->IsSeparator()) {
    // Layout made the row four line widths high. The lines lie at one and two widths from the top:
    // for a row at 10 and a width of 1, at 11 and 12.
    const int32_t lw = system->GetLineWidth(1);
    const GColor shadow = system->GetPaletteColor(CLRS_EDGESHADOW);
    const GColor hilite = system->GetPaletteColor(CLRS_EDGEHILITE);
    const int32_t right = rect.left + rect.width;
    system->DrawLine(GPoint(rect.left, rect.top + lw), GPoint(right, rect.top + lw), &shadow, &shadow);
    system->DrawLine(GPoint(rect.left, rect.top + 2 * lw), GPoint(right, rect.top + 2 * lw), &hilite, &hilite);
    return;
  }
  system->DrawText(item->mText, rect.left + mLeftMargin, rect.top, &colour, nullptr);
}

void GMenu::Paint(GSystem* system) {
  const GRect origin = system->GetOrigin();
  // Keeps the drawing inside the menu, and must be matched by the PopClip at the end.
  system->PushClip(system->GetClip() & origin);
  system->SelectPalette(GetPalette());
  GRect arrow;
  const bool hasArrow = mArrow.GetHandle() && system->GetShapeSize(mArrow.GetHandle(), &arrow, nullptr);
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i) {
    const GMenuItem* item = GetItemAt(i);
    if (!item) continue;
    system->SelectFont(GetItemFont(system, i));
    // Item rectangles are relative to the menu, so its origin is added for drawing.
    const GRect r = item->mRect + origin.GetTopLeft();
    const GColor colour = GetItemColor(system, i);
    // The bar is filled before the text, icon and arrow, which would otherwise vanish under it.
    if (i == mHighlight) {
      const GColor hilite = system->GetPaletteColor(CLRS_HILITE);
      system->FillRect(r, &hilite, 1);
    }
    DrawItem(system, i, r, colour);
    GRect icon;
    if (item->mShape && system->GetShapeSize(item->mShape, &icon, nullptr)) {
      const GColor white(0xFFFFFFFFu);
      system->DrawShape(item->mShape, GRect(icon.top + r.top, icon.left + r.left, icon.width, icon.height), &white,
                        0);
    }
    if (hasArrow && item->mSubMenuId && GGetWidget(item->mSubMenuId)) {
      // Right-aligned and centred on the row: a row at 20 with height 18 and an arrow 8 high gives
      // 20 + 9 - 4 = 25.
      const GRect at(r.top + r.height / 2 - arrow.height / 2, r.left + r.width - arrow.width, arrow.width,
                     arrow.height);
      system->DrawShape(mArrow.GetHandle(), at, &colour, 0);
    }
  }
  system->PopClip();
}

// --- Placing, opening and closing ---

int GMenu::PlaceAt(const GPoint& point, int32_t mode) {
  // The point is the menu's top left corner by default, its bottom left in mode 1, bottom right in
  // mode 3 and top right in mode 4. Relies on the size that Layout left in mBounds.
  const GRect& view = GGetVirtualRect();
  const int32_t w = mBounds.width, h = mBounds.height;
  GRect r(point.y, point.x, w, h);
  switch (mode) {
    case 1: r.top = point.y - h; break;
    case 3:
      r.left = point.x - w;
      r.top = point.y - h;
      break;
    case 4: r.left = point.x - w; break;
    default: break;
  }
  const bool fits = r.left >= view.left && r.top >= view.top && r.GetRight() <= view.GetRight() &&
                    r.GetBottom() <= view.GetBottom();
  // Modes other than 0 refuse a place that does not fit and leave mBounds untouched, so the caller
  // can try the next one. Mode 0 always succeeds.
  if (!fits && mode != 0) return 0;
  if (!fits) {
    // Pushed in edge by edge; a menu taller than the view ends on the view's bottom.
    if (r.GetRight() > view.GetRight()) r.left = view.GetRight() - w;
    if (r.top < view.top) r.top = view.top;
    // Tested after the right edge, so a menu wider than the view keeps its left side visible:
    // width 800 in a view from 0 to 640 goes to -160, then to 0.
    if (r.left < view.left) r.left = view.left;
    if (r.GetBottom() > view.GetBottom()) r.top = view.GetBottom() - h;
  }
  mBounds.left = r.left;
  mBounds.top = r.top;
  return 1;
}

// Returns 1 only if it opened the sub-menu; one that is already showing gives 0 and is left as it
// is.
int GMenu::PopupSubMenu(int32_t index) {
  GMenuItem* item = GetItemAt(index);
  GMenu* sub = GetSubMenuAt(index);
  if (!item || item->IsDisabled() || !sub || !(sub->mStyle & GS_HIDE)) return 0;
  // Closes the other branches first, so that a single path of sub-menus is open.
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i)
    if (i != index)
      if (GMenu* other = GetSubMenuAt(i)) other->Close();
  // The sub-menu was hidden and so not laid out, yet PlaceAt needs its size.
  sub->Layout(GGetSystem());
  const GPoint corner = ClientToScreen(GPoint(item->mRect.left, item->mRect.top));
  // The overlap lets the sub-menu cover the edge of this menu. With the item at screen x 100,
  // width 120 and overlap 4, it starts at 216 on the right, or ends at 104 on the left.
  const GPoint right(corner.x + item->mRect.width - sub->mOverlap, corner.y);
  const GPoint left(corner.x + sub->mOverlap, corner.y);
  const int32_t ih = item->mRect.height;
  // Tries right and down, right and up, left and down, left and up, and at last pushes it into the
  // view. The upward tries add the item's height so that the bottoms of sub-menu and item line up.
  if (!sub->PlaceAt(right, 2) && !sub->PlaceAt(GPoint(right.x, right.y + ih), 1) && !sub->PlaceAt(left, 4) &&
      !sub->PlaceAt(GPoint(left.x, left.y + ih), 3))
    sub->PlaceAt(right, 0);
  sub->mHighlight = -1;
  sub->Open();
  return 1;
}

// Each event goes to the menu being opened, even for items further down; the second argument tells
// which menu holds the item. The count is read again for the second loop, so sub-menus that a
// handler adds to new items are visited too.
void GMenu::DispatchInitItems(GMenu* menu) {
  for (int32_t i = 0, n = menu->GetItemCount(); i < n; ++i)
    DispatchEvent(MEVENT_INITITEM, menu->GetItemHandleAt(i), menu->mID);
  for (int32_t i = 0, n = menu->GetItemCount(); i < n; ++i)
    if (GMenu* sub = menu->GetSubMenuAt(i)) DispatchInitItems(sub);
}

void GMenu::Open() {
  if (mMenuState & kOpen) return;
  if (IsSubMenu()) {
    GMenu* top = this;
    for (GMenu* p = GetParentMenu(); p; p = p->GetParentMenu()) top = p;
    // The top menu's decorations (a frame, a shadow) are made for each sub-menu as it opens.
    if (const char* file = top->GetChildrenFileName(); file && *file && top != this) {
      const GString name(file);
      mName = "__Sub__";
      SetChildrenFileName(name.GetText());
      SetChildrenFile(GString());
      mName.Empty();
    }
  }
  BringToTop();
  Enable(1);
  Show(1);
  SetFocus();
  // Set before the init events, so a handler that calls Open again returns at the first test.
  mMenuState |= kOpen;
  DispatchInitItems(this);
}

// Sub-menus are closed even when this menu is not open itself. Highlights are not touched, because
// TrackPopup reads them afterwards.
void GMenu::Close() {
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i)
    if (GMenu* sub = GetSubMenuAt(i)) sub->Close();
  if (!(mMenuState & kOpen)) return;
  if (IsSubMenu()) {
    // The decorations that opening made; the sub-menus stay with their items.
    for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
      auto* child = static_cast<GUI*>(mChildren.GetAt(i));
      // Going from the end, a removal does not shift the children still to be visited.
      if (child && FindSubMenuIndex(child) < 0) RemoveChild(child);
    }
  }
  Enable(0);
  Show(0);
  mMenuState &= ~kOpen;
}

// --- Running ---

int32_t GMenu::TrackPopup() {
  // Kept as an id, since the widget may be gone by the time the menu ends.
  const uint32_t focus = GGetFocusId();
  Open();
  const int32_t result = RunModal();
  Close();
  if (GUI* previous = GGetWidget(focus)) previous->SetFocus();
  if (result != GMODAL_ACCEPT) return 0;
  GMenu* menu = this;
  // With highlight 2 at the top and 0 in its sub-menu, the result is item 0 of the sub-menu. A
  // highlight of -1 ends the walk and gives 0.
  for (GMenu* sub = menu->GetSubMenuAt(menu->mHighlight); sub; sub = sub->GetSubMenuAt(sub->mHighlight)) menu = sub;
  const GMenuItem* item = menu->GetItemAt(menu->mHighlight);
  return item && !item->IsDisabled() ? item->mHandle : 0;
}

int32_t GMenu::TrackPopupAt(const GPoint& point) {
  mStyle |= GS_ABSOLUTE;
  // Must precede PlaceAt, which fits the menu into the view by its measured size.
  Layout(GGetSystem());
  PlaceAt(point, 0);
  return TrackPopup();
}

int GMenu::Realize() {
  const int result = GWidget::Realize();
  if (result) {
    mHighlight = -1;
    Layout(GGetSystem());
  }
  return result;
}

// --- Highlight ---

bool GMenu::CursorOverMenu() const {
  if (mStyle & GS_HIDE) return false;
  return mClipRect.Contains(GGetCursorPos());
}

void GMenu::FinishHighlight() {
  const GMenuItem* item = GetItemAt(mHighlight);
  if (item && !item->IsDisabled() && GetSubMenuAt(mHighlight))
    PopupSubMenu(mHighlight);
  else
    SetFocus();  // the open sub-menus close as they lose it
  mMenuState &= ~kDelayWaits;
}

void GMenu::UpdateHighlight(int immediate) {
  const GPoint cursor = ScreenToClient(GGetCursorPos());
  int32_t index = -1;
  for (int32_t i = 0, n = GetItemCount(); i < n; ++i) {
    const GMenuItem* item = GetItemAt(i);
    if (item && item->mRect.Contains(cursor)) {
      // A separator keeps the current highlight, so crossing one does not drop it or restart the
      // delay.
      index = item->IsSeparator() ? mHighlight : i;
      break;
    }
  }
  if (index != mHighlight) {
    mHighlight = index;
    const GMenuItem* item = GetItemAt(index);
    PostEvent(MEVENT_HIGHLIGHT, item ? item->mHandle : 0, mID);
    mMenuState |= kDelayWaits;
    // Each change of highlight starts the delay afresh, so sub-menus do not pop open while the
    // cursor sweeps across the items.
    mDelayTicks = GSecondsToTicks(mDelay);
    if (mMenuStyle & MS_ITEMTOOLTIPS) mToolTip = item ? item->mInfoText : GString();
  }
  if (!(mMenuState & kDelayWaits)) return;
  // With no item under the cursor the wait just ends, and a sub-menu that is open stays so.
  if (mHighlight < 0) {
    mMenuState &= ~kDelayWaits;
    return;
  }
  if (!immediate && mDelay != 0.0f && mDelayTicks >= 0) return;
  FinishHighlight();
}

// Points each menu above at the item that leads here, since the cursor may have crossed other
// items on its way into the sub-menu. The same event passed up to a parent has another source and
// stops at the first test.
void GMenu::OnHighlightChanged(int32_t /*handle*/, GMenu* source) {
  if (source != this || !IsSubMenu()) return;
  GUI* child = this;
  for (GMenu* parent = GetParentMenu(); parent; child = parent, parent = parent->GetParentMenu())
    parent->mHighlight = parent->FindSubMenuIndex(child);
}

int GMenu::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == MEVENT_HIGHLIGHT && a != 0 && b != 0) {
    if (GMenu* source = AsMenu(GGetWidget(static_cast<uint32_t>(b))))
      OnHighlightChanged(static_cast<int32_t>(a), source);
    // Sends the event on with its original item and menu, so every menu up to the top hears of it.
    if (GMenu* parent = GetParentMenu()) parent->DispatchEvent(type, a, b);
    return 1;
  }
  if (type == MEVENT_INITITEM) return 1;
  return GWidget::HandleEvent(type, a, b);
}

// --- Mouse ---

int GMenu::OnMouseMove(const GPoint& /*movement*/, int32_t /*flags*/) {
  // Hover times start again after a movement, so the last one reported no longer counts.
  mRestTicks = 0;
  if (CursorOverMenu()) UpdateHighlight(0);
  if (mMenuStyle & MS_ITEMTOOLTIPS)
    if (const uint32_t tip = FindToolTipWidget()) GPostEvent(tip, TTEVENT_RESET, 0, 0);
  return 1;
}

int GMenu::OnMouseHover(int32_t ticks, int32_t /*flags*/) {
  // A hover reports the time since the cursor last moved, so the delay counts down by what
  // passed since the previous report.
  const int32_t passed = ticks >= mRestTicks ? ticks - mRestTicks : ticks;
  // After reports of 100 and 250 the second counts as 150. A following 40 is smaller, so it
  // belongs to a new rest and counts in full.
  mRestTicks = ticks;
  if (!CursorOverMenu()) {
    if (mMenuStyle & MS_ITEMTOOLTIPS) mToolTip = GString();
    return 1;
  }
  if (!(mMenuState & kDelayWaits) || mHighlight < 0) return 1;
  // The wait is over once the count is below zero. From 300, with 100 passing per report, it
  // reaches -100 after four reports and the fifth one acts.
  if (mDelay != 0.0f && mDelayTicks >= 0) {
    mDelayTicks -= passed;
    return 1;
  }
  FinishHighlight();
  return 1;
}

int GMenu::OnMouseDown(int32_t /*button*/, int32_t flags) {
  // Such a press skips the delay over the menu and cancels outside it. With any of the low bits
  // set, it leaves the delay running and does nothing outside.
  const bool first = (flags & 0xFF) == 0;
  if (CursorOverMenu())
    UpdateHighlight(first ? 1 : 0);
  else if (first)
    DispatchEvent(WEVENT_CANCEL, 0, 0);
  return 1;
}

int GMenu::OnMouseUp(int32_t /*button*/, int32_t /*flags*/) {
  if (!CursorOverMenu()) return 1;
  UpdateHighlight(1);
  const GMenuItem* item = GetItemAt(mHighlight);
  // An item with a sub-menu is not a choice; UpdateHighlight has dealt with opening it.
  if (item && !item->IsDisabled() && !GetSubMenuAt(mHighlight)) PostEvent(WEVENT_ACCEPT, 0, 0);
  return 1;
}

// --- Keys, accept and cancel, focus ---

int GMenu::OnKeyDown(int32_t key, int32_t flags) {
  // A key ends any pending delay, so a later hover does not act on the item chosen by keyboard.
  mMenuState &= ~kDelayWaits;
  const int32_t count = GetItemCount();
  switch (key) {
    case kKeyEscape: DispatchEvent(WEVENT_CANCEL, 0, 0); return 1;
    case kKeyReturn: {
      const GMenuItem* item = GetItemAt(mHighlight);
      if (!item || item->IsDisabled()) return 1;
      if (GetSubMenuAt(mHighlight))
        PopupSubMenu(mHighlight);
      else
        PostEvent(WEVENT_ACCEPT, 0, 0);
      return 1;
    }
    case kKeyUp:
    case kKeyDown: {
      if (count == 0) break;
      const int32_t next = key == kKeyUp ? GetPrevItem(mHighlight) : GetNextItem(mHighlight);
      const GMenuItem* item = GetItemAt(next);
      if (!item || item->IsSeparator()) return 1;  // nothing but separators: the highlight stays
      mHighlight = next;
      // Moving by key reports the highlight but starts no delay, so sub-menus wait for Return or
      // the right arrow.
      PostEvent(MEVENT_HIGHLIGHT, item->mHandle, mID);
      return 1;
    }
    case kKeyLeft:
      if (!IsSubMenu()) break;
      Close();
      if (GMenu* parent = GetParentMenu()) parent->SetFocus();
      return 1;
    case kKeyRight: {
      if (mHighlight < 0) {
        mHighlight = count > 0 ? 0 : -1;
        return 1;
      }
      const GMenuItem* item = GetItemAt(mHighlight);
      GMenu* sub = GetSubMenuAt(mHighlight);
      if (!item || item->IsDisabled() || !sub || !PopupSubMenu(mHighlight)) return 1;
      // Has to follow PopupSubMenu, which resets the sub-menu's highlight to -1.
      sub->mHighlight = sub->GetItemCount() > 0 ? 0 : -1;
      return 1;
    }
    default: break;
  }
  return GWidget::OnKeyDown(key, flags);
}

// Leaves the highlight in place, unlike OnCancel, as TrackPopup still has to read it. The event
// climbs until the top menu has seen it.
void GMenu::OnAccept() {
  if (IsAnyRealized()) PostEvent(GEVENT_EXIT, GMODAL_ACCEPT, mID);
  if (!IsSubMenu()) return;
  if (GMenu* parent = GetParentMenu()) parent->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  Close();
}

void GMenu::OnCancel() {
  mHighlight = -1;
  if (mState & GSTATE_REALIZED) PostEvent(GEVENT_EXIT, GMODAL_CANCEL, mID);
  if (GMenu* parent = GetParentMenu()) parent->DispatchEvent(WEVENT_CANCEL, 0, 0);
  if (IsSubMenu()) Close();
}

GUI* GMenu::OnFocusLost(GUI* holder) {
  // Only the holder hears that the focus left, so the open sub-menus above it that the new
  // holder is not in close with it (the outermost one closes everything below).
  GMenu* outermost = nullptr;
  // For a top menu with A open and B open under A, focus moving from B to A closes B alone. Focus
  // moving to the top menu or elsewhere makes A the outermost, and its Close takes B along. The
  // top menu itself is not closed here.
  for (GMenu* m = this; m && m->IsSubMenu() && !(m->mStyle & GS_HIDE); m = m->GetParentMenu()) {
    if (holder && (holder == m || m->IsAncestorOfId(holder->mID))) break;
    outermost = m;
  }
  if (outermost) outermost->Close();
  return GWidget::OnFocusLost(holder);
}
