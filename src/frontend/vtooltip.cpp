/*
 * Draws a tool tip's box from colours and a margin kept in the property file, each layer over the
 * one before.
 */
#include "frontend/vtooltip.h"

#include <cstring>

#include "gui/gproperty.h"
#include "gui/gsystem.h"

int VToolTip::IsA(const char* name) const {
  if (name && std::strcmp(name, "VToolTip") == 0) return 1;
  return GToolTip::IsA(name);
}

int VToolTip::Load(GPropertyFile& file) {
  file.ReadColor("VToolTip.mShadowColor", mShadowColor, 0);
  file.ReadColor("VToolTip.mOutlineColor", mOutlineColor, 0);
  file.ReadColor("VToolTip.mBorderColor", mBorderColor, 0);
  file.ReadInt("VToolTip.mMargin", mMargin, 0);
  return GToolTip::Load(file);
}

int VToolTip::Save(GPropertyFile& file) {
  file.WriteColor("VToolTip.mShadowColor", mShadowColor, 0);
  file.WriteColor("VToolTip.mOutlineColor", mOutlineColor, 0);
  file.WriteColor("VToolTip.mBorderColor", mBorderColor, 0);
  file.WriteInt("VToolTip.mMargin", mMargin, 0);
  return GToolTip::Save(file);
}

void VToolTip::Paint(GSystem* system) {
  // Selected for the text part that draws after the box.
  system->SelectFont(GetFont());
  GRect r = system->GetOrigin();
  // Works on a copy grown by the margin.
  r.Inflate(mMargin);
  // For a box 100 by 30 the shadow is 101 by 31, moved by 2, so it shows 3 pixels past the right
  // and bottom edges.
  const GRect shadow(r.top + 2, r.left + 2, r.width + 1, r.height + 1);
  const GColor shadowColor(mShadowColor), fill(mColor), border(mBorderColor), outline(mOutlineColor);
  system->FillRect(shadow, &shadowColor, 1);
  system->FillRect(r, &fill, 1);
  system->FillRect(r, &border, 0);
  // One pixel further out, so the outline surrounds the border instead of covering it.
  r.Inflate(1);
  system->FillRect(r, &outline, 0);
}
