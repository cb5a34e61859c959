#include "screens/listparts.h"

#include <unordered_map>

#include "gui/gbutton.h"
#include "gui/gmanager.h"
#include "gui/gui.h"

namespace {

// A sibling part's widget id -> the list it belongs to. A toolkit started again numbers its
// widgets from the start, so an entry is overwritten whenever its id is handed out again.
std::unordered_map<uint32_t, uint32_t>& Owners() {
  static std::unordered_map<uint32_t, uint32_t> owners;
  return owners;
}

int ForwardPress(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  auto it = Owners().find(widget->mID);
  if (it == Owners().end()) return 0;
  if (GUI* list = GGetWidget(it->second)) list->OnChildNotify(widget, type, a, b);
  return 0;  // the button goes on with its own handling
}

}  // namespace

uint32_t ListParts_Find(GUI* list, const char* name) {
  if (!list || !name) return 0;
  if (GUI* child = list->FindChild(name)) return child->mID;
  GUI* sibling = list->FindSibling(GString(name));
  if (!sibling) return 0;
  if (sibling->IsA("GButton")) {
    Owners()[sibling->mID] = list->mID;
    sibling->AddHandler(BEVENT_PRESSED, ForwardPress);
  }
  return sibling->mID;
}

GUI* ListParts_Get(uint32_t id) { return id ? GGetWidget(id) : nullptr; }

void ListParts_Enable(uint32_t id, bool enable) {
  if (GUI* part = ListParts_Get(id)) part->Enable(enable ? 1 : 0);
}
