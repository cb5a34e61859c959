// The pause menu's handlers, bound by name in the pause layouts (the show, hide and tab refresh
// are the in-race interface's, race/simgui.h).
#pragma once
#include "gui/gui.h"

int Pause_Continue(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// Asks, in words that fit the race, whether to quit; yes ends the race (or the replay).
int Pause_Quit(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_RaceAgain(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_CarEditor(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// The cameras page: the slot list, the type list of the selected slot and its three offsets.
int Pause_Camera_SlotSelector(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_Camera_TypeSelect(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_Camera_SliderSet(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_Camera_TabActivate(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// The defaults buttons of the pages.
int Pause_Camera_ResetToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_ResetAudioToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_ResetControlsToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_ResetGraphicsToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Pause_ResetHudToDefaults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
