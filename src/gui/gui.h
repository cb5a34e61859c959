// The widget base class and the widget tree, the toolkit's event ids and handler binding.
#pragma once
#include <cstdint>

#include "gui/gcontainer.h"
#include "gui/ggeometry.h"
#include "gui/gstring.h"

class GUI;
class GSystem;
class GPropertyFile;
class GAtom;

// Event parameters are wide enough for the pointers some events carry (texts, echoes, the system).
using GEventParam = intptr_t;
using GEventHandler = int (*)(GUI* widget, int32_t type, GEventParam a, GEventParam b);

enum : int32_t {
  GEVENT_SETCURSOR = 1,
  GEVENT_JOYDOWN = 2,
  GEVENT_JOYUP = 3,
  GEVENT_CHAR = 4,
  GEVENT_KEYDOWN = 5,
  GEVENT_MODALKEYDOWN = 6,
  GEVENT_KEYUP = 7,
  GEVENT_MOUSEHOVER = 8,
  GEVENT_MOUSEMOVE = 9,
  GEVENT_MOUSEDOWN = 10,
  GEVENT_MOUSEUP = 11,
  GEVENT_CAPTURELOST = 12,
  GEVENT_SETFOCUS = 13,
  GEVENT_KILLFOCUS = 14,
  GEVENT_CHILDKILLFOCUS = 15,
  GEVENT_CHILDSETFOCUS = 16,
  GEVENT_BEGIN = 17,
  GEVENT_INITIALUPDATE = 18,
  GEVENT_DESTROY = 19,
  GEVENT_IDLE = 20,
  GEVENT_DELETECHILD = 21,
  GEVENT_EXIT = 22,
  GEVENT_ENABLE = 23,
  GEVENT_SHOW = 24,
  GEVENT_SETCOLOR = 25,
  GEVENT_GETCOLOR = 26,
  GEVENT_SETSTYLE = 27,
  GEVENT_SETTEXT = 28,
  GEVENT_SETSCROLLPOS = 29,
  GEVENT_LAYOUT = 30,
  GEVENT_TAKEFOCUS = 31,
  GEVENT_ECHO = 32,
  GEVENT_SCROLLBAR = 33,
  GEVENT_HSCROLL = 34,
  GEVENT_VSCROLL = 35,
  WEVENT_ACCEPT = 36,
  WEVENT_CANCEL = 37,
  GEVENT_FRAMESIZE = 38,
};

// Style flags (GUI.mStyle).
enum : uint32_t {
  GS_DISABLE = 0x1,
  GS_HIDE = 0x2,
  GS_TAB = 0x4,
  GS_ABSOLUTE = 0x8,
  GS_OVERLAP = 0x20,
  GS_NOSCROLL = 0x40,
  GS_MODAL = 0x80,
  GS_MOUSEFOCUS = 0x100,
  GS_NOTIFY = 0x200,
  GS_NOFOCUS = 0x1000,
  GS_BACKGROUND = 0x2000,
  GS_POPUP = 0x4000,
  GS_NOCLIP = 0x8000,
  GS_TOOLWINDOW = 0x10000,
  GS_TABWINDOW = 0x20004,
  GS_SILENT = 0x40000,
};

// Layout flags (GUI.mLayout). R is the reference rectangle: the parent's client rectangle, or the
// view for a widget without a parent or with GS_ABSOLUTE.
enum : uint32_t {
  LAYOUT_RIGHT = 0x1,           // right edge on R's right edge
  LAYOUT_LEFT = 0x2,            // left edge on R's left edge (wins over LAYOUT_RIGHT)
  LAYOUT_TOP = 0x4,             // top edge on R's top
  LAYOUT_BOTTOM = 0x8,          // bottom edge on R's bottom (LAYOUT_TOP wins)
  LAYOUT_VCENTER = 0x10,        // centred vertically in R
  LAYOUT_HCENTER = 0x20,        // centred horizontally in R
  LAYOUT_SHRINKTOFIT = 0x40,    // bounds shrink to the union of the children
  LAYOUT_SIZETOPARENT = 0x80,   // bounds = the parent's client rectangle
  LAYOUT_SIZETOVIEW = 0x100,    // bounds = the view rectangle
  LAYOUT_SIZETOW = 0x200,       // width = R's width
  LAYOUT_SIZETOH = 0x400,       // height = R's height
  LAYOUT_OUTER_RIGHT = 0x800,   // left edge on R's right edge
  LAYOUT_OUTER_LEFT = 0x1000,   // right edge on R's left edge (wins over OUTER_RIGHT)
  LAYOUT_OUTER_TOP = 0x2000,    // bottom edge on R's top
  LAYOUT_OUTER_BOTTOM = 0x4000, // top edge on R's bottom (OUTER_TOP wins)
  LAYOUT_LAST = 0x8000,         // laid out after its siblings and the parent's own positioning
  LAYOUT_HIDDEN = 0x10000,      // laid out (and counted by SHRINKTOFIT) even while hidden
  LAYOUT_LIMITTOPARENT = 0x20000, // pushed back inside R
  LAYOUT_SIZING = LAYOUT_SIZETOPARENT | LAYOUT_SIZETOVIEW | LAYOUT_SIZETOW | LAYOUT_SIZETOH,
  // Everything but the sizing flags, LAYOUT_LAST and LAYOUT_HIDDEN: the positioning pass.
  LAYOUT_POSITIONING = 0xFE787F,
};

// Flags of GUI::Render and GUI::DrawTree.
enum : uint32_t {
  GRENDER_LAYOUT = 1,  // a layout pass first
  GRENDER_ALONE = 2,   // the widget without its children
};

// State flags (GUI.mState), never stored.
enum : uint32_t {
  GSTATE_REALIZED = 1,
  GSTATE_INITIALIZED = 2,
  GSTATE_HANDLERSOFF = 4,
  GSTATE_CHILDRENPENDING = 8,
};

// Modal results.
enum : int32_t {
  GMODAL_ACCEPT = 2,
  GMODAL_CANCEL = 3,
  GMODAL_FAILED = 7,
  GMODAL_TIMEOUT = 8,
  GMODAL_PARENTENDED = 13,
};

// Orders of GUI::GetChild and the sibling walks.
enum : int32_t { GORDER_ID = 0, GORDER_Z = 1, GORDER_TAB = 2, GORDER_TABREVERSE = 3 };

// Steps of GUI::FindPath.
enum : int32_t { GPATH_END = 0, GPATH_CHILD = 1, GPATH_SIBLING = 2, GPATH_PARENT = 3 };

// The echo copy of an event (GEVENT_ECHO's a), valid only during that dispatch.
struct GEchoEvent {
  GUI* mSource;
  int32_t mType;
  GEventParam mA;
  GEventParam mB;
};

// The FLAGS names of the style flags, for description files.
extern const GValueName kGStyleNames[];
// The FLAGS names of the layout flags.
extern const GValueName kGLayoutNames[];

// Bound handlers, at most one per event id.
class GHandlerList : public GObject {
 public:
  int Set(int32_t id, GEventHandler handler);
  GEventHandler Get(int32_t id) const;
  int Call(GUI* widget, int32_t id, GEventParam a, GEventParam b) const;
  void RemoveAll() { mEntries.RemoveAll(); }
  uint32_t GetCount() const { return mEntries.GetCount(); }

 private:
  GContainer mEntries;
};

// A named binding that description files make with '*' keys ("*EVENT = HandlerName").
class GEventHook {
 public:
  GEventHook(const char* className, const char* eventName, int32_t id, const char* handlerName,
             GEventHandler handler, int32_t flag = 0);
  ~GEventHook();
  GEventHook(const GEventHook&) = delete;
  GEventHook& operator=(const GEventHook&) = delete;

  static GEventHook* GetFirst();
  GEventHook* GetNext() const { return mNext; }

  const char* mClassName;
  const char* mEventName;
  int32_t mId;
  const char* mHandlerName;
  GEventHandler mHandler;
  int32_t mFlag;

 private:
  GEventHook* mNext = nullptr;
};

using GChildFn = int (*)(GUI* child, void* p, void* user);
int GCompareZOrderAsc(const void* a, const void* b);
int GCompareZOrderDesc(const void* a, const void* b);
int GCompareTabOrderAsc(const void* a, const void* b);
int GCompareTabOrderDesc(const void* a, const void* b);

class GUI : public GObject {
 public:
  explicit GUI(GUI* parent);
  GUI(const GUI&) = delete;
  GUI& operator=(const GUI&) = delete;
  // Does not unlink from the parent: use GDestroyWidget or the parent's RemoveChild.
  ~GUI() override;

  virtual const char* GetClassName() const = 0;
  virtual int IsA(const char* name) const;
  virtual int Load(GPropertyFile& file);
  virtual int Save(GPropertyFile& file);
  virtual void ApplyLayout(uint32_t layout);
  virtual void SetText(const GString& text);
  virtual GString& GetText();
  virtual int HitTestCursor();
  virtual int FilterEvent(int32_t type, GEventParam a, GEventParam b);
  virtual int Realize();
  virtual void Unrealize();
  virtual int HandleEvent(int32_t type, GEventParam a, GEventParam b);
  virtual void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b);
  virtual int OnSetCursor(GSystem* system);
  virtual void UpdateLayout(GSystem* system);
  virtual void Draw(GSystem* system);
  virtual void Paint(GSystem* system);
  virtual void EndDraw(GSystem* system);
  virtual int InitParts();
  virtual void OnTick(int32_t elapsed);
  virtual void ReleaseParts();
  virtual void OnCaptureLost(GUI* holder);
  virtual GUI* OnFocusLost(GUI* holder);
  virtual void OnFocusGained(GUI* previous);
  virtual void OnChildFocusLost(GUI* child);
  virtual void OnChildFocusGained(GUI* child);
  virtual int OnExit(int32_t result, GUI* sender);
  virtual int OnKeyDown(int32_t key, int32_t flags);
  virtual int OnModalKeyDown(int32_t key, int32_t flags);
  virtual int OnKeyUp(int32_t key, int32_t flags);
  virtual int OnChar(int32_t character, int32_t flags);
  virtual int OnJoyDown(int32_t control, int32_t count);
  virtual int OnJoyUp(int32_t control, int32_t count);
  virtual int OnMouseHover(int32_t ticks, int32_t flags);
  virtual int OnMouseMove(const GPoint& movement, int32_t flags);
  virtual int OnMouseDown(int32_t button, int32_t flags);
  virtual int OnMouseUp(int32_t button, int32_t flags);

  // --- Tree ---
  int AddChild(GUI* child);
  int SetParent(GUI* parent);
  void RemoveChild(GUI* child);
  void ClearChildLists();
  void SetZOrder(int32_t z);
  void SetTabOrder(int32_t order);
  void BringToTop();
  void SendToBottom();
  GUI* GetChild(uint32_t index, int32_t order) const;
  uint32_t GetChildCount() const { return mChildren.GetCount(); }
  GUI* GetNextSibling(int wrap, int32_t order) const;
  GUI* GetPrevSibling(int wrap, int32_t order) const;
  GUI* GetTopChild() const;
  GUI* GetLowestChild() const;
  int GetSiblingCount() const;
  void ForEachChild(GChildFn fn, void* p, void* user, GCompareFunc compare = nullptr);
  void BroadcastDestroy();

  // --- Finding ---
  GUI* FindChild(const char* name) const;
  uint32_t FindChildId(const char* name) const;
  GUI* FindChildById(uint32_t id) const;
  GUI* FindSibling(const GString& name) const;
  GUI* FindSiblingById(uint32_t id) const;
  GUI* FindDescendantById(uint32_t id) const;
  int IsAncestorOfId(uint32_t id) const;
  int HasAncestor(const GUI* widget) const;
  int HasAncestorId(uint32_t id) const;
  GUI* GetRoot();
  // Pairs of (mode, name) ending with mode 0.
  GUI* FindPath(int32_t mode, const char* name, ...);
  GUI* FindAncestor(const GString& name, const GString& className, uint32_t flags);
  static GUI* FindUpwards(GUI* start, const GString& name, const GString& className, uint32_t flags);

  // --- Switches ---
  void Show(int show);
  void Enable(int enable);
  int IsVisible() const;
  int IsEnabled() const;
  int TestStyle(uint32_t mask, int any) const;
  int TestLayout(uint32_t mask, int any) const;
  void SetTabStop(int on);
  int IsTabStop() const;
  int IsInitialized() const { return (mState & GSTATE_INITIALIZED) ? 1 : 0; }
  int32_t SetCursor(int32_t kind);
  void SetUserData(intptr_t value) { mUserData = value; }
  void SetToolTipWidget(uint32_t id) { mToolTipId = id; }
  uint32_t FindToolTipWidget() const;
  int32_t GetFont() const;
  int32_t GetPalette() const;
  void SetName(const GString& name) { mName = name; }
  GRect GetExtent() const;

  // --- Events ---
  int AddHandler(int32_t id, GEventHandler handler);
  int DispatchEvent(int32_t type, GEventParam a, GEventParam b);
  int SendToChild(uint32_t childId, int32_t type, GEventParam a, GEventParam b);
  int PostEvent(int32_t type, GEventParam a, GEventParam b);
  int PostEventFirst(int32_t type, GEventParam a, GEventParam b);
  int PeekEvent(int32_t& type, GEventParam& a, GEventParam& b, int32_t lowest, int32_t highest, int remove);
  int EndModal(int32_t result, uint32_t sender = 0);
  // Flags: 1 children before the widget, 2 post instead of dispatch, 4 only the direct children.
  int Broadcast(int32_t type, GEventParam a, GEventParam b, uint32_t flags);
  void BroadcastBegin();
  GUI* FindWidgetBelow();

  // --- Modal runs ---
  int32_t RunModal(void (*start)(GUI* widget) = nullptr);
  int IsAnyRealized() const;

  // --- Focus and capture (ids held by the toolkit) ---
  int CanFocus() const;
  GUI* SetFocus();
  void KillFocus();
  // Gives the focus to the first focusable widget of the subtree in tab order (the widget
  // itself when it is a GS_TABWINDOW group that lacks it); the id of the new holder, or 0.
  uint32_t FocusTabWindow();
  // The same from the end of the tab order.
  uint32_t FocusTabWindowLast();
  // Move the focus from this widget to the next or previous tab stop, into and out of groups,
  // wrapping inside the GS_MODAL widget or root above.
  void FocusNext();
  void FocusPrevious();
  void SetCapture();
  void ReleaseCapture();
  uint32_t HitTest();
  int IsCursorOver() const;

  // --- Description files ---
  void SetChildrenFile(const GString& name);
  int SetChildrenFileName(const char* name);
  int CreateChildren(int recursive);
  int CreateChildrenTree();
  void SaveChildren(int recursive);
  const char* GetChildrenFileName() const;

  // --- Layout, co-ordinates and drawing (all in virtual co-ordinates) ---
  GPoint ClientToScreen(const GPoint& p) const;
  GRect ClientToScreenRect(const GRect& r) const;
  GPoint ScreenToClient(const GPoint& p) const;
  GRect ScreenToClientRect(const GRect& r) const;
  // {0, 0, width, height}.
  GRect GetClientRect() const;
  // Draws a tree on the system interface (GRENDER_* flags); 0 without a widget or a system.
  static int Render(GUI* widget, GSystem* system, uint32_t flags);
  // The drawing pass of the widget and its subtree: Draw, the GS_BACKGROUND children, Paint (when
  // something of the widget is visible), the other children bottom first, EndDraw. A widget
  // nested deeper than the system's clip and origin stacks is not drawn.
  void DrawTree(GSystem* system, uint32_t flags);

  uint32_t mID = 0;
  GContainer mChildren;
  GContainer mZList;
  GContainer mTabList;
  GUI* mParent = nullptr;
  uint32_t mStyle = 0;
  int32_t mZOrder = 0;
  int32_t mTabOrder = 0;
  GString mName;
  GAtom* mChildrenFile = nullptr;
  GRect mBounds;
  GPoint mScrollPos;
  uint32_t mLayout = 0;
  // The owner's value: wide enough for the address some owners keep in it.
  intptr_t mUserData = 0;
  uint32_t mColor = 0xFFFFFFFFu;
  GString mText;
  int32_t mFont = 0;
  int32_t mPalette = 0;
  GRect mClipRect;
  GRect mDrawnRect;
  int32_t mCursor = 0;
  GHandlerList mHandlers;
  uint32_t mEchoId = 0;
  int32_t mResult = 0;
  uint32_t mToolTipId = 0;
  GString mToolTip;
  int32_t mLastIdle = 0;
  uint32_t mState = 0;

 private:
  // Removes the child from the z and tab lists and takes it out of the id list without deleting it.
  int DetachChild(GUI* child);
  void SortIntoParent(bool z, bool tab);
  int Echo(int32_t type, GEventParam a, GEventParam b);
  int InputResult() const;
  void BindHooks(GPropertyFile& file);
  void SaveHooks(GPropertyFile& file);
  // Empties the z and tab lists, then destroys the children with their subtrees.
  void DestroyChildren();
  friend void GDestroyChild(void* item);
  friend int GDestroyWidget(GUI* widget);
};

// Deletes a widget that has a parent, with its subtree; GEVENT_DESTROY reaches each widget first.
int GDestroyWidget(GUI* widget);
// The deleter of GUI::mChildren.
void GDestroyChild(void* item);
