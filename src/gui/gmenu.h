// The pop-up menu: a vertical list of text items (each with an optional icon) that the front end
// fills in code and runs modally with TrackPopup, which returns the handle of the chosen item.
// Items may open sub-menus, further menus of the same class created as children, which open
// beside their item after a hover delay or at a click, Return or Right. Items are addressed by
// handles unique in the whole program (4, 8, 12 ...), so code can reach an item without knowing
// its menu; every live item stands in one registry sorted by handle.
#pragma once
#include <cstdint>

#include "gui/gsystem.h"
#include "gui/gwidget.h"

// Item flags (GMenuItem.mFlags).
enum : uint32_t {
  MIF_CHECKED = 0x2,    // kept for the caller; the menu does not draw a mark
  MIF_DISABLED = 0x4,   // cannot be chosen; drawn in the disabled colour
  MIF_SEPARATOR = 0xC,  // both bits: a separator line, never highlighted (0x8 alone does nothing)
};

// Menu style flags (GMenu.mMenuStyle).
enum : uint32_t {
  MS_ITEMTOOLTIPS = 0x1,  // the highlighted item's info text is the menu's tool tip
};
extern const GValueName kGMenuStyleNames[];

// Events of the menu.
enum : int32_t {
  // Posted by a menu to itself when its highlight changed. a: the new item's handle (0 none),
  // b: the menu's id. A non-zero handle is passed on to the parent menu at once, so the top menu
  // hears of every item highlighted anywhere in its tree.
  MEVENT_HIGHLIGHT = 86,
  // Dispatched to a menu as it opens, once for every item of it and of its sub-menus, so that a
  // handler can set texts and flags before the menu shows. a: the item's handle, b: the id of
  // the menu holding it.
  MEVENT_INITITEM = 87,
};

// One menu entry. Construction gives it the next handle and enters it in the registry; the
// destructor takes it out again.
class GMenuItem : public GObject {
 public:
  GMenuItem();
  ~GMenuItem() override;
  GMenuItem(const GMenuItem&) = delete;
  GMenuItem& operator=(const GMenuItem&) = delete;

  bool IsSeparator() const { return (mFlags & MIF_SEPARATOR) == MIF_SEPARATOR; }
  bool IsDisabled() const { return (mFlags & MIF_DISABLED) != 0; }

  GString mText;
  intptr_t mData = 0;     // the caller's value (an id or a page's pointer); never interpreted
  int32_t mShape = 0;     // icon drawn at the item's left; the caller's handle, not released here
  uint32_t mFlags = 0;
  int32_t mHandle = 0;    // never 0, never reused
  uint32_t mSubMenuId = 0;
  uint32_t mMenuId = 0;   // the menu that created the item
  GRect mRect;            // in the menu's client co-ordinates, set by the layout
  GString mInfoText;      // the tool tip while highlighted, with MS_ITEMTOOLTIPS
};

class GMenu;
// Sort order of two items of a menu by their handles (either may be 0 or unknown).
using GMenuCompareFunc = int32_t (*)(GMenu* menu, int32_t handleA, int32_t handleB);

class GMenu : public GWidget {
 public:
  explicit GMenu(GUI* parent);
  // Deletes every item (the sub-menus go with the children).
  ~GMenu() override;

  const char* GetClassName() const override { return "GMenu"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int Realize() override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  void Paint(GSystem* system) override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  void OnAccept() override;
  void OnCancel() override;

  // Keeps the highlights of the parent menus on the path to the sub-menu whose highlight changed.
  virtual void OnHighlightChanged(int32_t handle, GMenu* source);
  // Copies the look: line spacing, margins, arrow, overlap, delay, minimum width, menu style.
  virtual void CopyStyle(const GMenu* from);
  virtual void DrawItem(GSystem* system, int32_t index, const GRect& rect, const GColor& colour);
  virtual GColor GetItemColor(GSystem* system, int32_t index);
  virtual int32_t GetItemFont(GSystem* system, int32_t index);

  // --- Building (handles are never 0; 0 or null means failure) ---
  int32_t AddItem(const GString& text, uint32_t flags, intptr_t data, int32_t shape);
  // Stored before index; appended at or beyond the end.
  int32_t InsertItem(int32_t index, const GString& text, uint32_t flags, intptr_t data, int32_t shape);
  // 6 when there is no item there; destroys the item's sub-menu with it.
  int32_t RemoveItem(int32_t index);
  void RemoveAllItems();
  // A new empty sub-menu of this menu's class for the item, which the caller then fills.
  GMenu* OpenSubMenu(int32_t index);
  // Not re-entrant: the menu and the function are held for the sort's duration.
  void SortItems(GMenuCompareFunc compare);
  // Case-insensitive by text; zero handles, unknown items and items without text last.
  static int32_t CompareText(GMenu* menu, int32_t handleA, int32_t handleB);

  // --- By handle, anywhere in the program (unknown or 0: 0, the empty string or nothing) ---
  static GMenuItem* FindItemByHandle(int32_t handle);
  static const GString& GetItemText(int32_t handle);
  static void SetItemText(int32_t handle, const GString& text);
  static const GString& GetItemInfoText(int32_t handle);
  static void SetItemInfoText(int32_t handle, const GString& text);
  static intptr_t GetItemData(int32_t handle);
  static void SetItemData(int32_t handle, intptr_t data);
  static int32_t GetItemShape(int32_t handle);
  static void SetItemShape(int32_t handle, int32_t shape);
  static uint32_t GetItemFlags(int32_t handle);
  static void SetItemFlags(int32_t handle, uint32_t flags);
  static bool IsItemEnabled(int32_t handle);
  static int32_t EnableItem(int32_t handle, bool enable);
  static void CheckItem(int32_t handle, bool check);
  // Replaces the four values; returns the shape argument, 0 for an unknown handle.
  static int32_t SetItem(int32_t handle, const GString& text, uint32_t flags, intptr_t data, int32_t shape);
  static GMenu* GetMenuOfItem(int32_t handle);
  // The handle of the item whose sub-menu holds this item; 0 when it is not in a sub-menu.
  static int32_t GetParentItem(int32_t handle);

  // --- By index (out of range: 0, the empty string or null) ---
  int32_t GetItemCount() const { return static_cast<int32_t>(mItems.GetCount()); }
  GMenuItem* GetItemAt(int32_t index) const;
  int32_t FindItem(int32_t handle) const;
  int32_t GetItemHandleAt(int32_t index) const;
  const GString& GetItemTextAt(int32_t index) const;
  uint32_t GetItemFlagsAt(int32_t index) const;
  intptr_t GetItemDataAt(int32_t index) const;
  GMenu* GetSubMenuAt(int32_t index) const;
  int32_t FindSubMenuIndex(const GUI* subMenu) const;
  void CheckRadioItem(int32_t checked, int32_t first, int32_t last);
  // A negative index is stored as it is; one past the items gives -1.
  int32_t SetHighlight(int32_t index);
  int32_t GetHighlight() const { return mHighlight; }
  // The Down and Up keys' searches: the next item that is not a separator, wrapping; index when none.
  int32_t GetNextItem(int32_t index) const;
  int32_t GetPrevItem(int32_t index) const;
  bool IsSubMenu() const { return (mMenuState & kSubMenu) != 0; }
  bool IsOpen() const { return (mMenuState & kOpen) != 0; }

  // --- Running ---
  // Runs the menu where it stands; the chosen item's handle, 0 when cancelled or nothing was chosen.
  int32_t TrackPopup();
  // The same with the menu's top-left corner at a screen point, kept inside the view.
  int32_t TrackPopupAt(const GPoint& point);

  // --- Layout and placing ---
  void Layout(GSystem* system);
  // Modes: 0 top-left at the point, pushed into the view (always 1); 1 bottom-left, 2 top-left,
  // 3 bottom-right, 4 top-right, each 0 without moving when it does not fit.
  int PlaceAt(const GPoint& point, int32_t mode);
  // Shows the item's hidden sub-menu beside it where it fits; 0 when it has none or is disabled.
  int PopupSubMenu(int32_t index);
  void Open();
  void Close();
  // Applies the highlight under the cursor; immediate skips the hover delay.
  void UpdateHighlight(int immediate);

  int32_t mLineSpacing = 0;
  int32_t mLeftMargin = 0;
  int32_t mRightMargin = 0;
  uint32_t mMenuStyle = 0;
  int32_t mMinWidth = 0;
  int32_t mOverlap = 0;
  float mDelay = 1.0f;
  GContainer mItems;
  int32_t mHighlight = -1;
  GShape mArrow;
  uint32_t mMenuState = 0;
  int32_t mDelayTicks = 0;

  static constexpr uint32_t kSubMenu = 0x1;
  static constexpr uint32_t kDelayWaits = 0x2;
  static constexpr uint32_t kOpen = 0x4;

 private:
  // The cursor over what the menu drew (a modal menu's drawn rectangle is the whole view).
  bool CursorOverMenu() const;
  // Opens the highlighted item's sub-menu, or takes the focus back, once the delay is over.
  void FinishHighlight();
  void DispatchInitItems(GMenu* menu);
  GMenu* GetParentMenu() const;

  // The hover events' rest time at the previous one, to count the delay down by what passed.
  int32_t mRestTicks = 0;
};

// The menu module's part of the toolkit's shutdown.
void GMenuShutdown();
