/*
 * Turns navigation keys and joystick controls into focus moves, creates a widget's standard parts,
 * and routes scroll, accept and cancel requests. A GWidget moves the focus on from itself and
 * hands input it does not use to GUI; GInterface, the root, instead picks a starting tab stop
 * while nothing holds the focus. Unanswered scroll requests are dispatched to the parent at once,
 * while the accept and cancel handlers post their event to it.
 */
#include "gui/gwidget.h"

#include <cstring>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gtooltip.h"

GREGISTER_CLASS(GWidget, "GWidget", nullptr);
GREGISTER_CLASS(GInterface, "GInterface", nullptr);

namespace {
// Each of the two events is paired with both handlers, so a description file can also turn a
// cancel into an accept for the parent, with *WEVENT_CANCEL = GWidget_ACCEPT_PARENT.
GEventHook gAcceptOnAccept("GWidget", "WEVENT_ACCEPT", WEVENT_ACCEPT, "GWidget_ACCEPT_PARENT", GWidgetAcceptParent);
GEventHook gCancelOnAccept("GWidget", "WEVENT_ACCEPT", WEVENT_ACCEPT, "GWidget_CANCEL_PARENT", GWidgetCancelParent);
GEventHook gAcceptOnCancel("GWidget", "WEVENT_CANCEL", WEVENT_CANCEL, "GWidget_ACCEPT_PARENT", GWidgetAcceptParent);
GEventHook gCancelOnCancel("GWidget", "WEVENT_CANCEL", WEVENT_CANCEL, "GWidget_CANCEL_PARENT", GWidgetCancelParent);
}  // namespace

// The incoming type is ignored, which lets the handler serve either event; a and b go on
// unchanged, and a widget without a parent posts nothing.
int GWidgetAcceptParent(GUI* widget, int32_t /*type*/, GEventParam a, GEventParam b) {
  if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_ACCEPT, a, b);
  return 0;
}

int GWidgetCancelParent(GUI* widget, int32_t /*type*/, GEventParam a, GEventParam b) {
  if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_CANCEL, a, b);
  return 0;
}

const GValueName kGWidgetStyleNames[] = {
    {"WS_STDTOOLTIP", 0, WS_STDTOOLTIP}, {"WS_STDVSCROLL", 0, WS_STDVSCROLL}, {"WS_STDHSCROLL", 0, WS_STDHSCROLL},
    {nullptr, 0, 0}};

const GValueName kGTabKeyNames[] = {{"TABKEY_TAB", 0, TABKEY_TAB},     {"TABKEY_LEFT", 0, TABKEY_LEFT},
                                    {"TABKEY_RIGHT", 0, TABKEY_RIGHT}, {"TABKEY_UP", 0, TABKEY_UP},
                                    {"TABKEY_DOWN", 0, TABKEY_DOWN},   {nullptr, 0, 0}};

// Filled by position in the struct's order, where nextAlt comes before previousAlt: hence right
// before left, with 5 as accept and 6 as cancel.
const GJoyControlTable GJoyControls = {GJOY_UP, GJOY_DOWN, 5, 6, GJOY_RIGHT, GJOY_LEFT};

GWidget::GWidget(GUI* parent) : GUI(parent) { mStyle |= GS_TAB; }

int GWidget::IsA(const char* name) const {
  if (name && std::strcmp(name, "GWidget") == 0) return 1;
  return GUI::IsA(name);
}

int GWidget::Load(GPropertyFile& file) {
  file.ReadFlags("GWidget.mWidgetStyle", mWidgetStyle, kGWidgetStyleNames, 0);
  file.ReadFlags("GWidget.mTabKeys", mTabKeys, kGTabKeyNames, TABKEY_ALL);
  return GUI::Load(file);
}

// Keys, name tables and last arguments mirror those in Load, so a change to one belongs in both.
int GWidget::Save(GPropertyFile& file) {
  file.WriteFlags("GWidget.mWidgetStyle", mWidgetStyle, kGWidgetStyleNames, 0);
  file.WriteFlags("GWidget.mTabKeys", mTabKeys, kGTabKeyNames, TABKEY_ALL);
  return GUI::Save(file);
}

int GWidget::InitParts() {
  if (mWidgetStyle & WS_STDTOOLTIP) {
    auto* tip = new GToolTip(this);
    // GS_ABSOLUTE makes the view, not this widget's client rectangle, the reference for the tip's
    // layout.
    tip->mStyle |= GS_ABSOLUTE;
    tip->mLayout |= LAYOUT_SHRINKTOFIT;
    tip->BroadcastBegin();
  }
  // The bars are begun by the broadcast that is beginning this widget, which reaches the new
  // children after it.
  if (mWidgetStyle & WS_STDVSCROLL) (new GScrollBar(this))->mScrollStyle = SS_GREYBAR;
  if (mWidgetStyle & WS_STDHSCROLL) (new GScrollBar(this))->mScrollStyle = SS_GREYBAR | SS_HORZ;
  return GUI::InitParts();
}

int GWidget::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case GEVENT_SCROLLBAR: {
      GUI* child = FindChildById(static_cast<uint32_t>(a));
      // The id may belong to a child of another class, so the IsA test must come before the
      // static_cast. With no matching bar nothing is updated, and GUI still gets the event.
      if (child && child->IsA("GScrollBar")) UpdateScrollBars(static_cast<GScrollBar*>(child));
      break;
    }
    case GEVENT_HSCROLL:
    case GEVENT_VSCROLL: {
      const int32_t step = static_cast<int32_t>(a), value = static_cast<int32_t>(b);
      if (type == GEVENT_HSCROLL ? ScrollHorizontal(step, value) : ScrollVertical(step, value)) return 1;
      // The parent's result becomes this widget's, so a request climbs through GWidget parents
      // until one returns 1. A modal or pop-up widget ends the climb with 0, which keeps the
      // widgets behind it from scrolling.
      if (!(mStyle & (GS_MODAL | GS_POPUP)) && mParent) return mParent->DispatchEvent(type, a, b);
      return 0;
    }
    case WEVENT_ACCEPT: OnAccept(); break;
    case WEVENT_CANCEL: OnCancel(); break;
    default: break;
  }
  return GUI::HandleEvent(type, a, b);
}

namespace {
constexpr int32_t kKeyTab = 15, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;
constexpr int32_t kShiftBits = GMOD_LSHIFT | GMOD_RSHIFT;
constexpr int32_t kCtrlAltBits = GMOD_LCTRL | GMOD_RCTRL | GMOD_LALT | GMOD_RALT;
}  // namespace

int GWidget::OnKeyDown(int32_t key, int32_t flags) {
  // Combinations with Ctrl or Alt never move the focus here, whatever mTabKeys holds.
  if (flags & kCtrlAltBits) return GUI::OnKeyDown(key, flags);
  switch (key) {
    case kKeyTab:
      if (!(mTabKeys & TABKEY_TAB)) break;
      if (flags & kShiftBits)
        FocusPrevious();
      else
        FocusNext();
      return 1;
    case kKeyUp:
    case kKeyLeft:
      // A key whose flag is off leaves the switch and reaches GUI::OnKeyDown. With mTabKeys 0x19
      // (Tab, Up and Down), Up moves the focus but Left does not.
      if (!(mTabKeys & (key == kKeyUp ? TABKEY_UP : TABKEY_LEFT))) break;
      FocusPrevious();
      return 1;
    case kKeyRight:
    case kKeyDown:
      if (!(mTabKeys & (key == kKeyDown ? TABKEY_DOWN : TABKEY_RIGHT))) break;
      FocusNext();
      return 1;
    default: break;
  }
  return GUI::OnKeyDown(key, flags);
}

// mTabKeys has no say here: the four hat directions move the focus even when the matching arrow
// keys are switched off.
int GWidget::OnJoyDown(int32_t control, int32_t count) {
  if (control == GJoyControls.previous || control == GJoyControls.previousAlt) {
    FocusPrevious();
    return 1;
  }
  if (control == GJoyControls.next || control == GJoyControls.nextAlt) {
    FocusNext();
    return 1;
  }
  return GUI::OnJoyDown(control, count);
}

// The parent argument is dropped and GUI gets null, so the widget is a root whatever the caller
// passes. GS_MODAL also makes it the boundary inside which FocusNext and FocusPrevious wrap.
GInterface::GInterface(GUI* /*parent*/) : GUI(nullptr) {
  mStyle &= ~(GS_DISABLE | GS_HIDE);
  mStyle |= GS_MODAL;
}

int GInterface::IsA(const char* name) const {
  if (name && std::strcmp(name, "GInterface") == 0) return 1;
  return GUI::IsA(name);
}

int GInterface::OnKeyDown(int32_t key, int32_t flags) {
  // Without a focus holder each key returns 1, even one that selects nothing, such as Left. Shift
  // is not looked at, so Shift+Tab also starts at the first stop.
  if (!GGetFocus()) {
    if (key == kKeyTab || key == kKeyDown) FocusTabWindow();
    else if (key == kKeyUp) FocusTabWindowLast();
    return 1;
  }
  return GUI::OnKeyDown(key, flags);
}

int GInterface::OnJoyDown(int32_t control, int32_t count) {
  if (!GGetFocus()) {
    // Only hat up and down choose a stop here; left and right, which move the focus in GWidget,
    // return 1 without effect.
    if (control == GJOY_UP) FocusTabWindowLast();
    else if (control == GJOY_DOWN) FocusTabWindow();
    return 1;
  }
  return GUI::OnJoyDown(control, count);
}
