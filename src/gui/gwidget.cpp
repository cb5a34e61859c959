#include "gui/gwidget.h"

#include <cstring>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"

GREGISTER_CLASS(GWidget, "GWidget", nullptr);
GREGISTER_CLASS(GInterface, "GInterface", nullptr);

namespace {
GEventHook gAcceptOnAccept("GWidget", "WEVENT_ACCEPT", WEVENT_ACCEPT, "GWidget_ACCEPT_PARENT", GWidgetAcceptParent);
GEventHook gCancelOnAccept("GWidget", "WEVENT_ACCEPT", WEVENT_ACCEPT, "GWidget_CANCEL_PARENT", GWidgetCancelParent);
GEventHook gAcceptOnCancel("GWidget", "WEVENT_CANCEL", WEVENT_CANCEL, "GWidget_ACCEPT_PARENT", GWidgetAcceptParent);
GEventHook gCancelOnCancel("GWidget", "WEVENT_CANCEL", WEVENT_CANCEL, "GWidget_CANCEL_PARENT", GWidgetCancelParent);
}  // namespace

int GWidgetAcceptParent(GUI* widget, int32_t /*type*/, GEventParam a, GEventParam b) {
  if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_ACCEPT, a, b);
  return 0;
}

int GWidgetCancelParent(GUI* widget, int32_t /*type*/, GEventParam a, GEventParam b) {
  if (widget && widget->mParent) widget->mParent->PostEvent(WEVENT_CANCEL, a, b);
  return 0;
}

GWidget::GWidget(GUI* parent) : GUI(parent) { mStyle |= GS_TAB; }

int GWidget::IsA(const char* name) const {
  if (name && std::strcmp(name, "GWidget") == 0) return 1;
  return GUI::IsA(name);
}

GInterface::GInterface(GUI* /*parent*/) : GUI(nullptr) {
  mStyle &= ~(GS_DISABLE | GS_HIDE);
  mStyle |= GS_MODAL;
}

int GInterface::IsA(const char* name) const {
  if (name && std::strcmp(name, "GInterface") == 0) return 1;
  return GUI::IsA(name);
}

namespace {
constexpr int32_t kKeyTab = 15, kKeyUp = 200, kKeyDown = 208;
}

int GInterface::OnKeyDown(int32_t key, int32_t flags) {
  if (!GGetFocus()) {
    if (key == kKeyTab || key == kKeyDown) FocusTabWindow();
    else if (key == kKeyUp) FocusTabWindowLast();
    return 1;
  }
  return GUI::OnKeyDown(key, flags);
}

int GInterface::OnJoyDown(int32_t control, int32_t count) {
  if (!GGetFocus()) {
    if (control == GJOY_UP) FocusTabWindowLast();
    else if (control == GJOY_DOWN) FocusTabWindow();
    return 1;
  }
  return GUI::OnJoyDown(control, count);
}
