// The workshop's part services that other pages share: the label a part shows in menus and lists,
// the rows of a car's broken parts, and the part menu (VWorkShopMenu) that shows a car as a tree of
// its parts with their states. Main thread only.
#pragma once
#include <cstdint>

#include "gui/gmenu.h"
#include "gui/gstring.h"

struct CarRecord;
struct PartRecord;
class GListModel;

// The text of an attachment point (1..11: the corners, sides, A/B/C, front and rear); empty for 0
// and for ids outside the table.
GString WorkShop_AttachPointText(uint32_t attachPointId);

// A part's label: "ERROR" for a null record; else the attachment point's text and a blank when
// the part hangs under a parent (index not 0) at point 1..11, the type name, ":  " and the model
// name when the slot has a branded part and nameOnly is 0; a slot without a branded part is
// wrapped in "<" ">" when bracketEmpty is set. The string is also returned.
GString& WorkShop_PartLabel(GString& out, const PartRecord* part, int nameOnly, int bracketEmpty);

// True when the part keeps the car from running: a physics part whose slot is empty, or whose
// serviceable part has worn to its (non-zero) wear limit.
bool WorkShop_IsBrokenPart(const PartRecord& part);

// Appends one row per broken part of the car, in the order of its part array (the car's own
// record included): the type name (after the attachment point's text and a blank at points
// 1..11) in the given column, the part's index as the row's value. The rows added; 0 for a null
// model or car.
int32_t WorkShop_AddBrokenParts(GListModel* model, const CarRecord* car, int32_t column);
