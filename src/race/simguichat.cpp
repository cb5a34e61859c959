/*
 * Shows, hides and fills named panels found under gSimInterface. Opening the chat panel moves the
 * focus to its text field and takes steering away from the mouse, and closing it gives steering
 * back. The hide function is handed to the chat module during static initialisation, before any
 * race runs. The reminder's list is rebuilt from the current key map on each fill.
 */
#include "race/simguichat.h"

#include <string>

#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "frontend/fepages.h"
#include "shell/input.h"
#include "shell/keymap.h"

// Accelerate, brake, steer left and right, shift up and down, hand brake, reset.
const SimGUI_tReminderRow kSimReminderTable[kSimReminderRows] = {
    {348, kActGas},     {349, kActBrake},     {346, kActLeft},      {347, kActRight},
    {352, kActShiftUp}, {353, kActShiftDown}, {350, kActHandBrake}, {361, kActReset},
};

namespace {

// The chat module closes the panel through this when its field loses the focus or is cancelled.
[[maybe_unused]] const bool kChatCloseInstalled = (Chat_SetInSimClose(SimGUI_HideChat), true);

// A null parent gives null, so lookups can be chained and only the last result needs a test.
GUI* Find(GUI* parent, const char* name) { return parent ? parent->FindChild(name) : nullptr; }

}  // namespace

void SimGUI_ShowChat() {
  GUI* panel = Find(gSimInterface, "<CHAT_OUT>");
  if (!panel) return;
  SimGUI_SetPanel(false, "<CHAT_OUT>", &gSimChatShown);
  if (GUI* field = panel->FindChild("<CHAT>")) field->SetFocus();
  // The mouse is the player's pointer while the line is typed.
  Input_SetMouseSteering(0);
}

// Without the panel in the layout mouse steering is left as it was.
void SimGUI_HideChat() {
  if (!Find(gSimInterface, "<CHAT_OUT>")) return;
  SimGUI_SetPanel(true, "<CHAT_OUT>", &gSimChatShown);
  Input_SetMouseSteering(1);
}

void SimGUI_FillControlList() {
  GUI* reminder = Find(gSimInterface, "<REMINDER>");
  GUI* widget = Find(reminder, "<CONTROLLIST>");
  // The type test makes the cast below valid.
  if (!widget || !widget->IsA("GListBox")) return;
  auto* list = static_cast<GListBox*>(widget);
  // Clearing first keeps a second fill from adding to older rows.
  list->RemoveAll();
  const uint32_t* keyMap = KeyMap_Current();
  for (int row = 0; row < kSimReminderRows; ++row) {
    const SimGUI_tReminderRow& r = kSimReminderTable[row];
    const char* label = GGetText(r.textId);
    const std::string labelText = std::string(label ? label : "") + ":";
    std::string first, second;
    FeScreens().optionsBindingText(keyMap[r.keyMapAction], &first, &second);
    const std::string binding = first + " " + second;
    list->SetItem(GListItem(labelText.c_str()), row, 0);
    list->SetItem(GListItem(binding.c_str()), row, 1);
  }
}

void SimGUI_ShowReminder() { SimGUI_SetPanel(false, "<REMINDER>", &gSimReminderShown); }
void SimGUI_HideReminder() { SimGUI_SetPanel(true, "<REMINDER>", &gSimReminderShown); }

void SimGUI_AddDefaultToolTip() {
  if (!gSimInterface) return;
  // An existing tool tip of any name ends the search, so repeated calls add no second one.
  for (uint32_t i = 0; i < gSimInterface->GetChildCount(); ++i)
    if (gSimInterface->GetChild(i, GORDER_ID)->IsA("GToolTip")) return;
  GCreateWidget("scn.deftooltip", "<DEFAULT_TOOLTIP>", "VToolTip", gSimInterface);
}
