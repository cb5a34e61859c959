// The game's tool tip class, "VToolTip", which interfaces create by name for their default tool
// tip.
//
// Least form until the game's tool tip is written: the toolkit's tool tip under the game's class
// name, with none of the game's own look or behaviour.
#pragma once
#include "gui/gtooltip.h"

class VToolTip : public GToolTip {
 public:
  explicit VToolTip(GUI* parent) : GToolTip(parent) {}
  const char* GetClassName() const override { return "VToolTip"; }
  int IsA(const char* name) const override;
};
