// Three small panels of the in-race interface: the chat entry "<CHAT_OUT>" with its field
// "<CHAT>", in which the player types a line to the race room; the controls reminder
// "<REMINDER>", whose list "<CONTROLLIST>" shows the player's keys for the main driving actions
// before the start; and the interface's default tool tip.
//
// The operations are declared with the interface (race/simgui.h). Main thread only; each does
// nothing without an interface or without the panel in its layout.
#pragma once
#include <cstdint>

#include "race/simgui.h"

// The reminder's rows: the label's text id (the text then ":") and the action's index in the
// player's key map, whose binding fills the second column.
struct SimGUI_tReminderRow {
  int32_t textId;
  int keyMapAction;
};
constexpr int kSimReminderRows = 8;
extern const SimGUI_tReminderRow kSimReminderTable[kSimReminderRows];
