// The options pages' services that the race uses while it hosts them in the pause menu.
//
// Least form until the options pages are written: only the texts of a binding, and those in the
// key-map file's own words (the device kind, then the key's name or the element's number), not
// the pages' translated device and element names. The tab handlers and the reset buttons are
// not here.
#pragma once
#include <cstdint>
#include <string>

// The two texts of an input binding (a control code of the key map); both empty when unbound.
void Options_BindingText(uint32_t code, std::string* first, std::string* second);
