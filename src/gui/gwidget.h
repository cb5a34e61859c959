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

// A screen's root: never has a parent and is modal from the start.
class GInterface : public GUI {
 public:
  explicit GInterface(GUI* parent);
  const char* GetClassName() const override { return "GInterface"; }
  int IsA(const char* name) const override;
};

// The toolkit's hook handlers that pass accept and cancel on to the parent.
int GWidgetAcceptParent(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int GWidgetCancelParent(GUI* widget, int32_t type, GEventParam a, GEventParam b);
