// The game's tool tip, "VToolTip", which interfaces create by name for their default tool tip:
// the toolkit's tool tip drawn over a box of its colour with a drop shadow, a border and an
// outline, grown by a margin around the text.
#pragma once
#include "gui/gtooltip.h"

class VToolTip : public GToolTip {
 public:
  explicit VToolTip(GUI* parent) : GToolTip(parent) {}
  const char* GetClassName() const override { return "VToolTip"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;

  uint32_t mShadowColor = 0;
  uint32_t mOutlineColor = 0;
  uint32_t mBorderColor = 0;
  int32_t mMargin = 0;
};
