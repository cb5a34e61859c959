// The tree: a hierarchy of items shown as indented rows of text, with optional connecting lines
// and expand boxes, single or multiple selection, keys, the joystick, the mouse and a vertical
// scroll bar. Rows are fixed-height and follow the list box's caret, anchor and scrolling rules.
// The program builds the items in code under the tree's root, which is itself row 0 (an empty
// row) and must be expanded for its children to show. Row numbers, depths and shown counts are
// caches: they are stale after any change to the items or their flags until UpdateMetrics.
#pragma once
#include <cstdint>

#include "gui/gcontainer.h"
#include "gui/gstring.h"
#include "gui/gwidget.h"

// Item flags (GTreeItem.mFlags).
enum : uint32_t {
  TIF_SELECTED = 0x1,
  TIF_EXPANDED = 0x2,  // the children are shown
  TIF_DISABLED = 0x4,  // cannot be selected; drawn in the disabled colour
};

// Tree style flags (GTree.mTreeStyle).
enum : uint32_t {
  TRS_MULTISELECT = 0x1,  // Ctrl toggles, Shift extends from the anchor
  TRS_LINES = 0x2,        // lines from each item to its previous sibling or parent
  TRS_OWNERDRAW = 0x4,    // rows drawn through TREVENT_DRAWITEM
  TRS_DEFICON = 0x8,      // the standard plus/minus boxes; sizes the box from the row height
};
extern const GValueName kGTreeStyleNames[];

// Events of the tree.
enum : int32_t {
  TREVENT_DRAWITEM = 67,    // a: the GSystem*, b: the GTreeItem* of the row to draw
  TREVENT_SELCHANGED = 68,  // posted to the tree itself when the user changed the selection
};

class GTreeItem;
// Sort order of two children of parent.
using GTreeCompareFunc = int32_t (*)(const GTreeItem* a, const GTreeItem* b, const GTreeItem* parent);

// One node. Construction gives it the next handle (4, 8, 12 ..., never reused) and enters it in
// the program-wide registry; the destructor takes it out and deletes the children.
class GTreeItem : public GObject {
 public:
  explicit GTreeItem(const GString& text = GString(), intptr_t data = 0);
  ~GTreeItem() override;
  GTreeItem(const GTreeItem&) = delete;
  GTreeItem& operator=(const GTreeItem&) = delete;

  // The child becomes owned; the container's result (0, or 1 when memory runs out).
  int32_t AddChild(GTreeItem* child);
  int32_t InsertChild(GTreeItem* child, int32_t index);
  void RemoveAllChildren();
  GTreeItem* GetChildAt(int32_t index) const;
  int32_t GetChildCount() const { return static_cast<int32_t>(mChildren.GetCount()); }

  // Clearing also clears every descendant.
  void SetSelected(bool select);
  // Collapsing deselects the descendants first.
  void SetExpanded(bool expand);
  // Disabling nothing more; enabling deselects the descendants first.
  void SetDisabled(bool disable);
  // Deselects the descendants and collapses the item and all of them.
  void CollapseAll();
  bool IsSelected() const { return (mFlags & TIF_SELECTED) != 0; }
  bool IsExpanded() const { return (mFlags & TIF_EXPANDED) != 0; }
  bool IsDisabled() const { return (mFlags & TIF_DISABLED) != 0; }
  // Every ancestor is expanded.
  bool IsShown() const;

  GTreeItem* GetNextSibling() const;
  GTreeItem* GetPrevSibling() const;
  // Display order: pre-order over shown items.
  GTreeItem* GetNextShown() const;
  GTreeItem* GetPrevShown() const;
  GTreeItem* GetLastShownDescendant();
  // Worked out from the items, not from the caches.
  int32_t GetDepth() const;
  int32_t CountShownDescendants() const;
  int32_t GetRowIndex() const;
  int32_t GetRootHandle() const;
  // Stores mShownCount, mRow and mDepth for the item and every descendant.
  void UpdateMetrics();

  // Sorts the children (with recursive, every child's subtree first); nothing with a null compare.
  void Sort(GTreeCompareFunc compare, bool recursive);
  // Case-insensitive by text, the list model's text order.
  static int32_t CompareText(const GTreeItem* a, const GTreeItem* b, const GTreeItem* parent = nullptr);

  uint32_t mFlags = 0;
  int32_t mHandle = 0;
  GTreeItem* mParent = nullptr;
  GString mText;
  intptr_t mData = 0;  // the caller's value (an id or a pointer); never interpreted
  GContainer mChildren;
  int32_t mShownCount = 0;  // caches, valid after UpdateMetrics
  int32_t mRow = 0;
  int32_t mDepth = 0;
  // Where the item last stood among its parent's children (set as it is added and by
  // UpdateMetrics): sibling steps check it before searching, so a paint walks rows in constant time.
  int32_t mIndexHint = -1;

 private:
  // The item's place among its parent's children; -1 without a parent.
  int32_t IndexInParent() const;
  // Applies f to every descendant (not the item).
  template <typename F>
  void ForDescendants(F&& f);
  void UpdateMetrics(int32_t row, int32_t depth);
};

class GTree : public GWidget {
 public:
  explicit GTree(GUI* parent);
  ~GTree() override;

  const char* GetClassName() const override { return "GTree"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void Paint(GSystem* system) override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void OnAccept() override;
  void UpdateScrollBars(GScrollBar* bar) override;
  int ScrollVertical(int32_t kind, int32_t value) override;

  virtual void DrawHighlight(GSystem* system, const GRect& rect);
  virtual void DrawItem(GSystem* system, GTreeItem* item);
  // TREVENT_SELCHANGED reached the tree; derived trees react here.
  virtual void OnSelChange() {}
  virtual void DrawExpandIcon(GSystem* system, GTreeItem* item, const GPoint& centre);

  // Any live item of any tree by its handle; null for 0 or unknown.
  static GTreeItem* FindItem(int32_t handle);

  GTreeItem& GetRoot() { return mRoot; }
  void UpdateMetrics() { mRoot.UpdateMetrics(); }
  // Deselects and deletes every item; the root is left empty and collapsed.
  void RemoveAll();

  // --- Rows (from the caches) ---
  int32_t GetRowCount() const { return mRoot.mShownCount + 1; }
  int32_t GetLastRow() const { return mRoot.mShownCount; }
  GTreeItem* GetItemAtRow(int32_t row) const;
  // -1 unless the item is this tree's, alive and shown.
  int32_t GetItemRow(int32_t handle) const;
  bool IsRowSelected(int32_t row) const;
  int32_t GetCurSel() const;
  int32_t GetNextEnabledRow(int32_t row) const;
  int32_t GetPrevEnabledRow(int32_t row) const;

  // --- Selection ---
  int32_t GetCaret() const { return mCaret; }
  void SetCaret(int32_t row, int ensureVisible);
  int32_t GetAnchor() const { return (mTreeStyle & TRS_MULTISELECT) ? mAnchor : -1; }
  void SetAnchor(int32_t row);
  // Single selection: the row alone, or nothing; 1 when the row's own flag changed.
  int32_t SelectItem(int32_t row, int select);
  int32_t SetItemSelected(int32_t row, int select);
  // TRS_MULTISELECT only: the enabled rows from anchor to row; the number of changes.
  int32_t SelectRange(int32_t anchor, int32_t row);
  void ClearSelection() { mRoot.SetSelected(false); }

  // --- Scrolling ---
  int32_t GetFirstVisibleRow() const;
  int32_t GetVisibleRowCount() const;
  int32_t GetLastVisibleRow() const;
  int32_t SetTopRow(int32_t row);
  void EnsureVisible(int32_t row);

  GTreeItem mRoot;
  uint32_t mTreeStyle = 0;
  int32_t mIndent = 0;
  int32_t mRowHeight = 15;
  int32_t mAnchor = -1;
  int32_t mCaret = -1;
  int32_t mExpandIconSize = 0;

 private:
  // The keyboard's selection after the caret moved.
  void SelectionStep(int32_t flags);
  void PostSelChange() { PostEvent(TREVENT_SELCHANGED, 0, 0); }
};
