#include "gui/ghcontent.h"

#include <cstring>

#include "gui/gproperty.h"

int GHDefinition::Load(GPropertyFile& file) {
  file.ReadInt("GHDefinition.mExtraL", mExtraL, 0);
  file.ReadInt("GHDefinition.mExtraR", mExtraR, 0);
  file.ReadInt("GHDefinition.mExtraT", mExtraT, 0);
  file.ReadInt("GHDefinition.mExtraB", mExtraB, 0);
  return 0;
}

int GHDefinition::Save(GPropertyFile& file) {
  file.WriteInt("GHDefinition.mExtraL", mExtraL, 0);
  file.WriteInt("GHDefinition.mExtraR", mExtraR, 0);
  file.WriteInt("GHDefinition.mExtraT", mExtraT, 0);
  file.WriteInt("GHDefinition.mExtraB", mExtraB, 0);
  return 0;
}

int GHRef::IsA(const char* name) const {
  if (name && std::strcmp(name, "GHRef") == 0) return 1;
  return GButton::IsA(name);
}
