/*
 * Keeps widgets in an ownership tree and carries their state to and from property files. Each
 * parent holds a child in three lists: mChildren, sorted by ID, owns it, while mZList and mTabList
 * hold the same pointers in Z and tab order, so attaching, detaching and destroying must touch all
 * three. A widget gets its ID before it joins a parent, and children are destroyed before the
 * widget that owns them. Hooks, which chain themselves into one program-wide list, pair names in a
 * file with handler functions: Load binds through them after reading the fields, and Save searches
 * them for the names to write.
 */
#include "gui/gui.h"

#include <cstdarg>
#include <cstring>

#include "gui/gclass.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"

// Load and Save both use this table for GUI.mStyle, so a name written by one is understood by the
// other. The entry with the null name ends it and must stay last.
const GValueName kGStyleNames[] = {
    {"GS_DISABLE", 0, GS_DISABLE},       {"GS_HIDE", 0, GS_HIDE},
    {"GS_TAB", 0, GS_TAB},               {"GS_ABSOLUTE", 0, GS_ABSOLUTE},
    {"GS_OVERLAP", 0, GS_OVERLAP},       {"GS_NOSCROLL", 0, GS_NOSCROLL},
    {"GS_MODAL", 0, GS_MODAL},           {"GS_MOUSEFOCUS", 0, GS_MOUSEFOCUS},
    {"GS_NOTIFY", 0, GS_NOTIFY},         {"GS_NOFOCUS", 0, GS_NOFOCUS},
    {"GS_BACKGROUND", 0, GS_BACKGROUND}, {"GS_POPUP", 0, GS_POPUP},
    {"GS_NOCLIP", 0, GS_NOCLIP},         {"GS_TOOLWINDOW", 0, GS_TOOLWINDOW},
    {"GS_TABWINDOW", 0, GS_TABWINDOW},   {"GS_SILENT", 0, GS_SILENT},
    {nullptr, 0, 0},
};

const GValueName kGLayoutNames[] = {
    {"LAYOUT_RIGHT", 0, LAYOUT_RIGHT},               {"LAYOUT_LEFT", 0, LAYOUT_LEFT},
    {"LAYOUT_TOP", 0, LAYOUT_TOP},                   {"LAYOUT_BOTTOM", 0, LAYOUT_BOTTOM},
    {"LAYOUT_VCENTER", 0, LAYOUT_VCENTER},           {"LAYOUT_HCENTER", 0, LAYOUT_HCENTER},
    {"LAYOUT_SHRINKTOFIT", 0, LAYOUT_SHRINKTOFIT},   {"LAYOUT_SIZETOPARENT", 0, LAYOUT_SIZETOPARENT},
    {"LAYOUT_SIZETOVIEW", 0, LAYOUT_SIZETOVIEW},     {"LAYOUT_SIZETOW", 0, LAYOUT_SIZETOW},
    {"LAYOUT_SIZETOH", 0, LAYOUT_SIZETOH},           {"LAYOUT_OUTER_RIGHT", 0, LAYOUT_OUTER_RIGHT},
    {"LAYOUT_OUTER_LEFT", 0, LAYOUT_OUTER_LEFT},     {"LAYOUT_OUTER_TOP", 0, LAYOUT_OUTER_TOP},
    {"LAYOUT_OUTER_BOTTOM", 0, LAYOUT_OUTER_BOTTOM}, {"LAYOUT_LAST", 0, LAYOUT_LAST},
    {"LAYOUT_HIDDEN", 0, LAYOUT_HIDDEN},             {"LAYOUT_LIMITTOPARENT", 0, LAYOUT_LIMITTOPARENT},
    {nullptr, 0, 0},
};

namespace {

// One handler of a GHandlerList. The list keeps a single entry per id, because Set overwrites an
// existing one instead of adding a second.
struct GHandlerEntry : public GObject {
  GHandlerEntry(int32_t i, GEventHandler h) : id(i), handler(h) {}
  int32_t id;
  GEventHandler handler;
};

// The list head is a function-local static, so it is initialized on first use and hooks that are
// global objects in other source files can be constructed in any order.
GEventHook*& HookHead() {
  static GEventHook* head = nullptr;
  return head;
}

// Compares a stored widget with a bare ID, not with another widget. The same function serves
// insertion and lookup in mChildren, so the mID of a widget must not change while it has a parent.
int CompareChildId(const void* item, const void* key) {
  const uint32_t a = static_cast<const GUI*>(item)->mID;
  const uint32_t b = *static_cast<const uint32_t*>(key);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Inserts in front of the first entry whose value is equal or greater, so the newest of equal
// values comes first.
int32_t InsertByValue(GContainer& list, GUI* widget, int32_t GUI::*field) {
  uint32_t i = 0;
  while (i < list.GetCount() && static_cast<GUI*>(list.GetAt(i))->*field < widget->*field) ++i;
  // When every value is smaller, i has reached the count and the widget is appended. With values
  // 1, 4, 4, 7 a new 4 goes to index 1 and a new 9 to index 4.
  return list.InsertAt(widget, i);
}

// Up to three children are compared one by one; longer lists use the sorted search, which works
// only because AddChild inserts by the same comparison. Either way an unknown ID gives null.
GUI* FindInChildren(const GContainer& children, uint32_t id) {
  if (children.GetCount() <= 3) {
    for (uint32_t i = 0; i < children.GetCount(); ++i) {
      auto* c = static_cast<GUI*>(children.GetAt(i));
      if (c->mID == id) return c;
    }
    return nullptr;
  }
  return static_cast<GUI*>(children.FindSorted(CompareChildId, &id));
}

// An order that is neither Z nor tab falls back to mChildren, that is, ID order. Reverse tab order
// has no list of its own: GetChild mirrors the index instead.
const GContainer& ListOf(const GUI* w, int32_t order) {
  if (order == GORDER_Z) return w->mZList;
  if (order == GORDER_TAB || order == GORDER_TABREVERSE) return w->mTabList;
  return w->mChildren;
}

// The comparison is case-sensitive, and unequal lengths settle it before any text is read.
bool NameEquals(const GString& a, const GString& b) {
  if (a.GetLength() != b.GetLength()) return false;
  const char* ta = a.GetText();
  const char* tb = b.GetText();
  if (!ta || !tb) return ta == tb;
  return std::strcmp(ta, tb) == 0;
}

// Field and direction are template arguments, so each instance has the plain signature a
// GCompareFunc needs.
template <int32_t GUI::*Field, bool Ascending>
int CompareOrder(const void* a, const void* b) {
  // A null sorts before any widget, and since this returns before the sign is flipped, it does so
  // in descending order too.
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  const int32_t va = static_cast<const GUI*>(a)->*Field;
  const int32_t vb = static_cast<const GUI*>(b)->*Field;
  // Compared rather than subtracted: the difference of two distant int32_t values could overflow
  // and turn the order round.
  const int r = va < vb ? -1 : (va > vb ? 1 : 0);
  return Ascending ? r : -r;
}

}  // namespace

int GCompareZOrderAsc(const void* a, const void* b) { return CompareOrder<&GUI::mZOrder, true>(a, b); }
int GCompareZOrderDesc(const void* a, const void* b) { return CompareOrder<&GUI::mZOrder, false>(a, b); }
int GCompareTabOrderAsc(const void* a, const void* b) { return CompareOrder<&GUI::mTabOrder, true>(a, b); }
int GCompareTabOrderDesc(const void* a, const void* b) { return CompareOrder<&GUI::mTabOrder, false>(a, b); }

// --- Handler lists and hooks ---

int GHandlerList::Set(int32_t id, GEventHandler handler) {
  for (uint32_t i = 0; i < mEntries.GetCount(); ++i) {
    auto* e = static_cast<GHandlerEntry*>(mEntries.GetAt(i));
    if (e->id != id) continue;
    // Returning at once matters here, as the removal shifts the entries that the loop would go on
    // to index.
    if (!handler) return mEntries.RemoveAt(i);
    e->handler = handler;
    return GERR_NONE;
  }
  if (!handler) return GERR_NONE;
  auto* e = new GHandlerEntry(id, handler);
  if (!e) return GERR_NOMEMORY;
  // The list deletes the entry through GDeleteObject once it has accepted it; after a failed Add
  // the entry still belongs to this method.
  if (mEntries.Add(e, GDeleteObject) != GERR_NONE) {
    delete e;
    return GERR_NOMEMORY;
  }
  return GERR_NONE;
}

GEventHandler GHandlerList::Get(int32_t id) const {
  for (uint32_t i = 0; i < mEntries.GetCount(); ++i) {
    auto* e = static_cast<GHandlerEntry*>(mEntries.GetAt(i));
    if (e->id == id) return e->handler;
  }
  return nullptr;
}

// The function pointer is copied out before the call, so a handler may replace or remove itself in
// the list while it runs. Without a handler the result is 0.
int GHandlerList::Call(GUI* widget, int32_t id, GEventParam a, GEventParam b) const {
  const GEventHandler handler = Get(id);
  return handler ? handler(widget, id, a, b) : 0;
}

// Each new hook becomes the head, so the list runs from the newest to the oldest. The names are
// kept as pointers, and their text must live as long as the hook.
GEventHook::GEventHook(const char* className, const char* eventName, int32_t id, const char* handlerName,
                       GEventHandler handler, int32_t flag)
    : mClassName(className),
      mEventName(eventName),
      mId(id),
      mHandlerName(handlerName),
      mHandler(handler),
      mFlag(flag),
      mNext(HookHead()) {
  HookHead() = this;
}

GEventHook::~GEventHook() {
  // Walks the links rather than the hooks, so unlinking the head needs no special case.
  for (GEventHook** link = &HookHead(); *link; link = &(*link)->mNext) {
    if (*link == this) {
      *link = mNext;
      return;
    }
  }
}

GEventHook* GEventHook::GetFirst() { return HookHead(); }

// --- Construction and destruction ---

GUI::GUI(GUI* parent) {
  // The ID has to be assigned before AddChild, which sorts the new child by it.
  if (GWidgetManager* manager = GGetWidgetManager()) mID = manager->Register(this);
  if (parent) parent->AddChild(this);
}

// Focus and capture are given up first, while the widget is still registered: both the ancestor
// test and GSendEvent look widgets up by ID. The children go last.
GUI::~GUI() {
  const uint32_t focus = GGetFocusId();
  if (focus && (focus == mID || IsAncestorOfId(focus))) {
    // Cleared before the event is sent, so a handler that asks for the focus no longer finds the
    // widget that is losing it. Capture below follows the same order.
    GSetFocusId(0);
    GSendEvent(focus, GEVENT_KILLFOCUS, 0, 0);
  }
  const uint32_t capture = GGetCaptureId();
  if (capture && (capture == mID || IsAncestorOfId(capture))) {
    GSetCaptureId(0);
    GSendEvent(capture, GEVENT_CAPTURELOST, 0, 0);
  }
  SetChildrenFile(GString());
  mName.Empty();
  mParent = nullptr;
  if (GWidgetManager* manager = GGetWidgetManager()) {
    if (mID) manager->Unregister(this);
  }
  mHandlers.RemoveAll();
  // The tab and Z lists own nothing, so they are emptied before mChildren deletes the widgets they
  // point to.
  mTabList.RemoveAll();
  mZList.RemoveAll();
  mChildren.RemoveAll();
}

// The two ordered views are emptied first; otherwise code run by a GEVENT_DESTROY handler could
// reach an already deleted sibling through them. Removing from mChildren then runs GDestroyChild
// on each child.
void GUI::DestroyChildren() {
  mZList.RemoveAll();
  mTabList.RemoveAll();
  mChildren.RemoveAll();
}

// The destroyer that AddChild registers with mChildren. It recurses through DestroyChildren, so
// the deepest widgets go first, and it sends GEVENT_DESTROY before the delete, while the derived
// object is still whole.
void GDestroyChild(void* item) {
  auto* child = static_cast<GUI*>(item);
  child->DestroyChildren();
  child->DispatchEvent(GEVENT_DESTROY, 0, 0);
  delete child;
}

int GDestroyWidget(GUI* widget) {
  if (!widget) return GERR_NONE;
  widget->DestroyChildren();
  widget->DispatchEvent(GEVENT_DESTROY, 0, 0);
  // Detaching takes the widget out of the parent's lists without destroying it, so the delete
  // below is the only one.
  if (GUI* parent = widget->mParent) parent->DetachChild(widget);
  widget->mParent = nullptr;
  delete widget;
  return GERR_NONE;
}

void GUI::BroadcastDestroy() { Broadcast(GEVENT_DESTROY, 0, 0, 1); }

// --- Tree ---

int GUI::DetachChild(GUI* child) {
  mZList.Detach(child);
  mTabList.Detach(child);
  return mChildren.Detach(child);
}

// Takes ownership of the child, moving it from its old parent if it has one. Adding it again to
// the same parent is allowed and puts it in front of siblings with equal Z or tab values.
int GUI::AddChild(GUI* child) {
  if (child == this) return GERR_EXISTS;
  if (!child) return GERR_ARGUMENT;
  if (GUI* old = child->mParent) {
    if (const int rc = old->DetachChild(child)) return rc;
    child->mParent = nullptr;
  }
  // Only this list is given a destroyer; the two inserts below store plain pointers, so that a
  // child is deleted once.
  if (const int rc = mChildren.InsertSorted(CompareChildId, &child->mID, child, GDestroyChild)) return rc;
  if (const int rc = InsertByValue(mZList, child, &GUI::mZOrder)) return rc;
  if (const int rc = InsertByValue(mTabList, child, &GUI::mTabOrder)) return rc;
  child->mParent = this;
  return GERR_NONE;
}

// With a null parent the widget becomes a root, and whoever holds it must then destroy it.
int GUI::SetParent(GUI* parent) {
  if (parent) return parent->AddChild(this);
  if (mParent) mParent->DetachChild(this);
  mParent = nullptr;
  return GERR_NONE;
}

// Unlike DetachChild, this ends with Remove on the owning list, which destroys the child; the
// pointer must not be used afterwards.
void GUI::RemoveChild(GUI* child) {
  mZList.Detach(child);
  mTabList.Detach(child);
  mChildren.Remove(child);
}

// Despite the name, the children themselves are destroyed, not just the lists emptied.
void GUI::ClearChildLists() { DestroyChildren(); }

// Moves the widget to the place its current mZOrder or mTabOrder calls for, so the field must be
// set before the call. Without a parent there is nothing to sort; AddChild will place it later.
void GUI::SortIntoParent(bool z, bool tab) {
  if (!mParent) return;
  if (z) {
    // Detached first, so that the widget is not listed twice and is compared with its siblings
    // only.
    mParent->mZList.Detach(this);
    InsertByValue(mParent->mZList, this, &GUI::mZOrder);
  }
  if (tab) {
    mParent->mTabList.Detach(this);
    InsertByValue(mParent->mTabList, this, &GUI::mTabOrder);
  }
}

void GUI::SetZOrder(int32_t z) {
  mZOrder = z;
  SortIntoParent(true, false);
}

void GUI::SetTabOrder(int32_t order) {
  mTabOrder = order;
  SortIntoParent(false, true);
}

void GUI::BringToTop() {
  if (!mParent) return;
  auto* first = static_cast<GUI*>(mParent->mZList.GetAt(0));
  if (!first || first == this) return;
  // Taking the same value as the first is enough, since a newcomer goes in front of its equals.
  // With Z values 2, 5, 9, the widget at 9 becomes 2 and lands at index 0.
  SetZOrder(first->mZOrder);
}

void GUI::SendToBottom() {
  if (!mParent) return;
  const uint32_t count = mParent->mZList.GetCount();
  auto* last = static_cast<GUI*>(mParent->mZList.GetAt(count ? count - 1 : 0));
  if (!last || last == this) return;
  // Here an equal value would land in front of the last widget, so one more is needed: with 2, 5,
  // 9, the widget at 2 becomes 10 and goes to the end.
  SetZOrder(last->mZOrder + 1);
}

GUI* GUI::GetChild(uint32_t index, int32_t order) const {
  const GContainer& list = ListOf(this, order);
  if (index >= list.GetCount()) return nullptr;
  // Mirrors the index in the tab list: of five children, index 1 becomes 5 - 1 - 1 = 3.
  if (order == GORDER_TABREVERSE) index = list.GetCount() - 1 - index;
  return static_cast<GUI*>(list.GetAt(index));
}

GUI* GUI::GetNextSibling(int wrap, int32_t order) const {
  if (!mParent) return nullptr;
  const GContainer& list = ListOf(mParent, order);
  const int32_t index = list.IndexOf(this);
  if (index < 0) return nullptr;
  uint32_t next = static_cast<uint32_t>(index) + 1;
  if (next >= list.GetCount()) {
    if (!wrap) return nullptr;
    next = 0;
  }
  GUI* w = static_cast<GUI*>(list.GetAt(next));
  // Wrapping round from an only child arrives at the widget itself, which is reported as having no
  // sibling.
  return w == this ? nullptr : w;
}

GUI* GUI::GetPrevSibling(int wrap, int32_t order) const {
  if (!mParent) return nullptr;
  const GContainer& list = ListOf(mParent, order);
  const int32_t index = list.IndexOf(this);
  if (index < 0) return nullptr;
  if (index == 0) {
    if (!wrap) return nullptr;
    GUI* w = static_cast<GUI*>(list.GetAt(list.GetCount() - 1));
    return w == this ? nullptr : w;
  }
  return static_cast<GUI*>(list.GetAt(static_cast<uint32_t>(index) - 1));
}

// Index 0 is the smallest mZOrder, which counts as the top.
GUI* GUI::GetTopChild() const { return static_cast<GUI*>(mZList.GetAt(0)); }

GUI* GUI::GetLowestChild() const {
  const uint32_t count = mZList.GetCount();
  return count ? static_cast<GUI*>(mZList.GetAt(count - 1)) : nullptr;
}

int GUI::GetSiblingCount() const { return mParent ? static_cast<int>(mParent->mChildren.GetCount()) - 1 : 0; }

// Visits the children until fn returns 0. Without a compare function they come in ID order.
void GUI::ForEachChild(GChildFn fn, void* p, void* user, GCompareFunc compare) {
  if (!fn) return;
  if (!compare) {
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
      if (!fn(static_cast<GUI*>(mChildren.GetAt(i)), p, user)) return;
    return;
  }
  // The order is worked out once, before the first call, so fn must not add or remove children
  // during a sorted walk.
  const GArray order = mChildren.SortedOrder(compare);
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
    if (!fn(static_cast<GUI*>(mChildren.GetAtMapped(i, order)), p, user)) return;
}

// --- Finding ---

GUI* GUI::FindChild(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* c = static_cast<GUI*>(mChildren.GetAt(i));
    const char* n = c->mName.GetText();
    if (n && std::strcmp(n, name) == 0) return c;
  }
  return nullptr;
}

uint32_t GUI::FindChildId(const char* name) const {
  const GUI* c = FindChild(name);
  return c ? c->mID : 0;
}

GUI* GUI::FindChildById(uint32_t id) const { return FindInChildren(mChildren, id); }

GUI* GUI::FindSibling(const GString& name) const {
  if (!mParent) return nullptr;
  for (uint32_t i = 0; i < mParent->mChildren.GetCount(); ++i) {
    auto* c = static_cast<GUI*>(mParent->mChildren.GetAt(i));
    if (c != this && NameEquals(c->mName, name)) return c;
  }
  return nullptr;
}

GUI* GUI::FindSiblingById(uint32_t id) const {
  if (!mParent) return nullptr;
  GUI* c = mParent->FindChildById(id);
  return c == this ? nullptr : c;
}

// Finds the widget through the program-wide lookup and then climbs its parents, so the cost
// depends on depth and not on the size of the subtree. A widget is not its own descendant.
GUI* GUI::FindDescendantById(uint32_t id) const {
  GUI* w = GGetWidget(id);
  return (w && w->HasAncestor(this)) ? w : nullptr;
}

int GUI::IsAncestorOfId(uint32_t id) const { return FindDescendantById(id) ? 1 : 0; }

int GUI::HasAncestor(const GUI* widget) const {
  if (!widget) return 0;
  for (const GUI* w = mParent; w; w = w->mParent)
    if (w == widget) return 1;
  return 0;
}

int GUI::HasAncestorId(uint32_t id) const {
  // 0 means no widget, so it must not match an ancestor that was never given an ID.
  if (id == 0) return 0;
  for (const GUI* w = mParent; w; w = w->mParent)
    if (w->mID == id) return 1;
  return 0;
}

GUI* GUI::GetRoot() {
  GUI* w = this;
  while (w->mParent) w = w->mParent;
  return w;
}

// Follows pairs of a mode and a name, each step starting from the widget the last one found, until
// GPATH_END. For example, GPATH_PARENT, "a", GPATH_CHILD, "b", GPATH_END gives the child b of this
// widget's parent, provided that parent is named a. A failed step or an unknown mode gives null.
GUI* GUI::FindPath(int32_t mode, const char* name, ...) {
  if (!name) return nullptr;
  va_list args;
  va_start(args, name);
  GUI* w = this;
  while (w && mode != GPATH_END) {
    if (!name) {
      w = nullptr;
      break;
    }
    if (mode == GPATH_CHILD)
      w = w->FindChild(name);
    else if (mode == GPATH_SIBLING)
      w = w->FindSibling(GString(name));
    else if (mode == GPATH_PARENT)
      w = (w->mParent && w->mParent->mName.EqualsText(name)) ? w->mParent : nullptr;
    else
      w = nullptr;
    mode = va_arg(args, int32_t);
    // No name follows GPATH_END, so reading one there would run past the arguments.
    if (mode != GPATH_END) name = va_arg(args, const char*);
  }
  va_end(args);
  return w;
}

GUI* GUI::FindAncestor(const GString& name, const GString& className, uint32_t flags) {
  // With neither a name nor a class to test, FindUpwards would accept the first widget it meets,
  // so the search is refused here.
  if (name.GetLength() == 0 && className.GetLength() == 0) return nullptr;
  return mParent ? FindUpwards(mParent, name, className, flags) : nullptr;
}

// The start widget is itself a candidate. An empty name or class is not tested; when both are
// given, both must match.
GUI* GUI::FindUpwards(GUI* start, const GString& name, const GString& className, uint32_t flags) {
  for (GUI* w = start; w; w = w->mParent) {
    if (name.GetLength() > 0 && !NameEquals(w->mName, name)) continue;
    if (className.GetLength() > 0) {
      const char* c = className.GetText();
      // Bit 0 of flags asks for exactly this class; otherwise IsA decides, which lets derived
      // classes match as well.
      const bool match = (flags & 1) ? std::strcmp(w->GetClassName(), c) == 0 : w->IsA(c) != 0;
      if (!match) continue;
    }
    return w;
  }
  return nullptr;
}

// --- Switches ---

void GUI::Show(int show) {
  const bool wasShown = !(mStyle & GS_HIDE);
  if (show) {
    mStyle &= ~GS_HIDE;
    return;
  }
  mStyle |= GS_HIDE;
  // Only the change from shown to hidden gives up the capture; hiding a hidden widget again has no
  // further effect.
  if (wasShown) ReleaseCapture();
}

void GUI::Enable(int enable) {
  const bool wasEnabled = !(mStyle & GS_DISABLE);
  if (enable) {
    mStyle &= ~GS_DISABLE;
    return;
  }
  mStyle |= GS_DISABLE;
  if (wasEnabled) {
    ReleaseCapture();
    KillFocus();
  }
}

// A widget counts as visible only if neither it nor any ancestor is hidden, so hiding a parent
// needs no change to its children's flags. IsEnabled works the same way.
int GUI::IsVisible() const {
  for (const GUI* w = this; w; w = w->mParent)
    if (w->mStyle & GS_HIDE) return 0;
  return 1;
}

int GUI::IsEnabled() const {
  for (const GUI* w = this; w; w = w->mParent)
    if (w->mStyle & GS_DISABLE) return 0;
  return 1;
}

// With any set, one common bit is enough; otherwise the whole mask must be present. A style of 0x4
// against the mask 0x5 gives 1 and 0 respectively, and an empty mask gives 0 and 1.
int GUI::TestStyle(uint32_t mask, int any) const { return any ? (mStyle & mask) != 0 : (mStyle & mask) == mask; }
int GUI::TestLayout(uint32_t mask, int any) const { return any ? (mLayout & mask) != 0 : (mLayout & mask) == mask; }

void GUI::SetTabStop(int on) {
  if (on)
    mStyle |= GS_TAB;
  else
    mStyle &= ~GS_TAB;
}

// Tests the widget's own flags only; unlike IsEnabled, it does not ask the ancestors.
int GUI::IsTabStop() const { return (mStyle & GS_TAB) && !(mStyle & GS_DISABLE) ? 1 : 0; }

// Returns the previous cursor so that the caller can put it back.
int32_t GUI::SetCursor(int32_t kind) {
  const int32_t before = mCursor;
  mCursor = kind;
  return before;
}

uint32_t GUI::FindToolTipWidget() const {
  for (const GUI* w = this; w; w = w->mParent)
    if (w->mToolTipId) return w->mToolTipId;
  return 0;
}

// 0 means no font of its own: the nearest ancestor with one supplies it. Palettes and tool tip
// widgets are inherited in the same way.
int32_t GUI::GetFont() const {
  for (const GUI* w = this; w; w = w->mParent)
    if (w->mFont) return w->mFont;
  return 0;
}

int32_t GUI::GetPalette() const {
  for (const GUI* w = this; w; w = w->mParent)
    if (w->mPalette) return w->mPalette;
  return 0;
}

// The area the widget covers together with the children that may reach beyond it, in the
// coordinates of mBounds.
GRect GUI::GetExtent() const {
  GRect extent = mBounds;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* c = static_cast<GUI*>(mChildren.GetAt(i));
    if (c->mStyle & (GS_HIDE | GS_ABSOLUTE)) continue;
    // Children without GS_NOCLIP or GS_OVERLAP add nothing to the area, and their own descendants
    // are not looked at either.
    if (!(c->mStyle & (GS_NOCLIP | GS_OVERLAP))) continue;
    // Moves the child's extent into this widget's coordinates. With mBounds at (100, 50), a child
    // at (10, 20) and a scroll position of (0, -30), it lands at (110, 70) and, unless it has
    // GS_NOSCROLL, then at (110, 40).
    GRect child = c->GetExtent() + mBounds.GetTopLeft();
    if (!(c->mStyle & GS_NOSCROLL)) child = child + mScrollPos;
    extent.Union(child);
  }
  return extent;
}

int GUI::AddHandler(int32_t id, GEventHandler handler) { return mHandlers.Set(id, handler); }

// --- Properties ---

int GUI::Load(GPropertyFile& file) {
  GString children;
  file.ReadString("CHILDREN", children, GNullString());
  GString font;
  GString palette;
  file.ReadFlags("GUI.mLayout", mLayout, kGLayoutNames, 0);
  file.ReadLong("GUI.mZOrder", mZOrder, 0);
  file.ReadLong("GUI.mTabOrder", mTabOrder, 0);
  file.ReadFlags("GUI.mStyle", mStyle, kGStyleNames, 0);
  file.ReadRect("GUI.mBounds", mBounds, GZeroRect());
  file.ReadString("GUI.mFont", font, GNullString());
  file.ReadString("GUI.mPalette", palette, GNullString());
  file.ReadColor("GUI.mColor", mColor, 0xFFFFFFFFu);
  file.ReadText("GUI.mText", mText, GNullString());
  file.ReadText("GUI.mToolTip", mToolTip, GNullString());
  SetChildrenFile(children);
  // The file holds names while the widget holds the system's numbers. Without a system, or with an
  // empty name, mFont and mPalette keep their values.
  if (GSystem* system = GGetSystem()) {
    if (font.GetLength() > 0) mFont = system->FindFont(font.GetText());
    if (palette.GetLength() > 0) mPalette = system->FindPalette(palette.GetText());
  }
  // The orders were read straight into the fields, bypassing SetZOrder and SetTabOrder, so the
  // parent's lists still reflect the old values until this call.
  SortIntoParent(true, true);
  BindHooks(file);
  return 0;
}

// Replaces all handlers with those the file names. A key such as "*Click" with the value "OnGo"
// binds each hook whose event is Click, whose handler name is OnGo and whose class this widget is
// or derives from.
void GUI::BindHooks(GPropertyFile& file) {
  mHandlers.RemoveAll();
  const int32_t count = file.GetKeyCount();
  for (int32_t i = 0; i < count; ++i) {
    const char* key = file.GetKeyName(i).GetText();
    if (!key || key[0] != '*') continue;
    const char* value = file.GetValueAt(i).GetText();
    if (!value) value = "";
    for (GEventHook* hook = GEventHook::GetFirst(); hook; hook = hook->GetNext()) {
      if (!hook->mClassName || !IsA(hook->mClassName)) continue;
      if (!hook->mEventName || std::strcmp(hook->mEventName, key + 1) != 0) continue;
      if (std::strcmp(hook->mHandlerName ? hook->mHandlerName : "", value) != 0) continue;
      // Set overwrites by id and the hooks run from newest to oldest, so of several matches with
      // one id the oldest hook stays.
      mHandlers.Set(hook->mId, hook->mHandler);
    }
  }
}

int GUI::Save(GPropertyFile& file) {
  GSystem* system = GGetSystem();
  // Fonts and palettes are written by name, the form in which Load looks them up again.
  const GString font = (system && mFont) ? system->GetFontName(mFont) : GString();
  const GString palette = (system && mPalette) ? system->GetPaletteName(mPalette) : GString();
  file.WriteValue("CHILDREN", GetChildrenFileName(), "FILE", nullptr, nullptr);
  file.WriteFlags("GUI.mLayout", mLayout, kGLayoutNames, 0);
  file.WriteLong("GUI.mZOrder", mZOrder, 0);
  file.WriteLong("GUI.mTabOrder", mTabOrder, 0);
  file.WriteFlags("GUI.mStyle", mStyle, kGStyleNames, 0);
  file.WriteRect("GUI.mBounds", mBounds, GZeroRect());
  file.WriteValue("GUI.mFont", font.GetLength() ? font.GetText() : nullptr, "FONT", nullptr, nullptr);
  file.WriteValue("GUI.mPalette", palette.GetLength() ? palette.GetText() : nullptr, "PALETTE", nullptr, nullptr);
  file.WriteColor("GUI.mColor", mColor, 0xFFFFFFFFu);
  file.WriteText("GUI.mText", mText, GNullString());
  file.WriteText("GUI.mToolTip", mToolTip, GNullString());
  SaveHooks(file);
  return 0;
}

// The inverse of BindHooks: it searches the hooks for those whose handler is installed under their
// id. A handler set through AddHandler that no hook describes has no name to write and is left
// out.
void GUI::SaveHooks(GPropertyFile& file) {
  for (GEventHook* hook = GEventHook::GetFirst(); hook; hook = hook->GetNext()) {
    if (!hook->mHandler || mHandlers.Get(hook->mId) != hook->mHandler || !hook->mEventName) continue;
    const GString key = GString("*") + hook->mEventName;
    file.WriteValue(key.GetText(), hook->mHandlerName ? hook->mHandlerName : "", "HOOK", nullptr, nullptr);
  }
}
