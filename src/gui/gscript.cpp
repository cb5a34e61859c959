#include "gui/gscript.h"

GScript* GScript::FindByUID(const GString& /*uid*/) { return nullptr; }

int GScript::Start(int32_t /*statement*/) { return 0; }
