// The common widget class: keyboard and joystick navigation between tab stops, the standard
// parts a style asks for (a tool tip, scroll bars), accept, cancel and scroll requests; and the
// root class of a screen's tree.
#pragma once
#include "gui/gui.h"

class GScrollBar;

// Widget style flags (GWidget.mWidgetStyle).
enum : uint32_t {
  WS_STDTOOLTIP = 0x1,  // a standard tool tip serves the widget's subtree
  WS_STDVSCROLL = 0x4,  // a standard vertical scroll bar
  WS_STDHSCROLL = 0x8,  // a standard horizontal scroll bar
};

// The keys that move the focus (GWidget.mTabKeys).
enum : uint32_t {
  TABKEY_TAB = 0x1,
  TABKEY_LEFT = 0x2,
  TABKEY_RIGHT = 0x4,
  TABKEY_UP = 0x8,
  TABKEY_DOWN = 0x10,
  TABKEY_ALL = 0x1F,
};
extern const GValueName kGWidgetStyleNames[];
extern const GValueName kGTabKeyNames[];

// The joystick controls the widgets navigate, accept and cancel with (GEVENT_JOYDOWN numbers).
struct GJoyControlTable {
  int32_t previous;     // hat up
  int32_t next;         // hat down
  int32_t accept;
  int32_t cancel;
  int32_t nextAlt;      // hat right
  int32_t previousAlt;  // hat left
};
extern const GJoyControlTable GJoyControls;

// The base of the toolkit's widgets: a tab stop unless its description file says otherwise.
class GWidget : public GUI {
 public:
  explicit GWidget(GUI* parent);
  const char* GetClassName() const override { return "GWidget"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // Creates the parts mWidgetStyle asks for (tool tip, vertical bar, horizontal bar, in this
  // order, without names: code finds them by class), then does what GUI's does.
  int InitParts() override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;

  // WEVENT_ACCEPT and WEVENT_CANCEL reach these before the parent hears of them.
  virtual void OnAccept() {}
  virtual void OnCancel() {}
  // GEVENT_SCROLLBAR: a scroll-bar child asks for its range and position.
  virtual void UpdateScrollBars(GScrollBar* /*bar*/) {}
  // GEVENT_VSCROLL / GEVENT_HSCROLL with the bar's kind and value; 0 passes the request on to
  // the parent (never past a modal or pop-up widget).
  virtual int ScrollVertical(int32_t /*step*/, int32_t /*b*/) { return 0; }
  virtual int ScrollHorizontal(int32_t /*step*/, int32_t /*b*/) { return 0; }

  // The widget's own rectangle in screen co-ordinates.
  GRect GetScreenRect() const { return ClientToScreenRect(GetClientRect()); }

  uint32_t mWidgetStyle = 0;
  uint32_t mTabKeys = TABKEY_ALL;
};

// A screen's root: never has a parent and is modal from the start. While nothing holds the
// focus, Tab, Down or the joystick's next control give it to the first tab stop and Up or the
// previous control to the last.
class GInterface : public GUI {
 public:
  explicit GInterface(GUI* parent);
  const char* GetClassName() const override { return "GInterface"; }
  int IsA(const char* name) const override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
};

// The toolkit's hook handlers that pass accept and cancel on to the parent.
int GWidgetAcceptParent(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int GWidgetCancelParent(GUI* widget, int32_t type, GEventParam a, GEventParam b);
