// The common widget class and the root class of a screen's tree.
#pragma once
#include "gui/gui.h"

// The base of the toolkit's widgets: a tab stop unless told otherwise.
class GWidget : public GUI {
 public:
  explicit GWidget(GUI* parent);
  const char* GetClassName() const override { return "GWidget"; }
  int IsA(const char* name) const override;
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
