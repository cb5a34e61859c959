// The buttons and fields of the game's list boxes ("<ADD>", "<REMOVE>" ...). A description file may
// put them inside the list or beside it in the dialog; a part beside it has its presses passed to
// the list's OnChildNotify, so the list handles both places the same way.
#pragma once
#include <cstdint>

class GUI;

// The part's widget id among the list's children, else among its siblings (0 when neither has it).
uint32_t ListParts_Find(GUI* list, const char* name);
// The part's widget when it still exists, else null.
GUI* ListParts_Get(uint32_t id);
// Enables or disables a part when it exists.
void ListParts_Enable(uint32_t id, bool enable);
