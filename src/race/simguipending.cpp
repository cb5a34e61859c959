/*
 * Defines the HUD options and reduced in-race operations: key and action calls report nothing
 * handled, the chat and reminder calls only switch their panels, and the last two do nothing.
 */
#include "race/simguipending.h"

#include "race/simgui.h"

Hud_tOptions gHudOptions;
int SimGUI_OnKey(int32_t, int32_t) { return 0; }
bool SimGUI_DoAction(int) { return false; }
int32_t SimGUI_KeyFilter(GUI*, int32_t, int32_t, int32_t) { return 0; }
void SimGUI_ShowChat() { SimGUI_SetPanel(false, "<CHAT_OUT>", &gSimChatShown); }
void SimGUI_HideChat() { SimGUI_SetPanel(true, "<CHAT_OUT>", &gSimChatShown); }
void SimGUI_ShowReminder() { SimGUI_SetPanel(false, "<REMINDER>", &gSimReminderShown); }
void SimGUI_HideReminder() { SimGUI_SetPanel(true, "<REMINDER>", &gSimReminderShown); }
void SimGUI_FillControlList() {}
void SimGUI_AddDefaultToolTip() {}
