#include "frontend/vtooltip.h"

#include <cstring>

#include "gui/gclass.h"

GREGISTER_CLASS(VToolTip, "VToolTip", "GToolTip");

int VToolTip::IsA(const char* name) const {
  if (name && std::strcmp(name, "VToolTip") == 0) return 1;
  return GToolTip::IsA(name);
}
