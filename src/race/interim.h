// Race services that the game shell, the race loop and the in-race interface call before their own
// modules (the in-race panels and the room watch) are written. Each says what it lacks.
#pragma once
#include <cstdint>

#include "race/simgui.h"
#include "shell/cockpit.h"
#include "race/replay.h"

struct Cars_tCar;
class GUI;

// Set by the game main when a race set-up was aborted and the saved set-up block put back.
extern int32_t gRaceSetupRestored;

// The race room's player list; no room exists yet: the list is empty.
// The room player at `index` as a 164-byte player slot and its player number (0xFFFF: empty entry);
// 0 past the list's end.
int Packet_RoomPlayer(int index, uint8_t* slot, uint16_t* playerNumber);


// The in-race panels that later work fills in (their operations are declared with the interface):
// - results: SimGUI_FillResults fills nothing (no results tables yet);
// - pause menu: SimGUI_ShowPause/HidePause show and hide "<PAUSE>" and "<CAREDITOR>" with no tabs
//   filled; SimGUI_RefreshPauseTabs does nothing;
// - race again: SimGUI_RequestRaceAgain posts race event 3 offline; online it only records the
//   request (no rematch is asked of the server and no chat line is sent);
// - room watch: SimGUI_CheckRoom always answers true (no room is watched), SimGUI_LeaveRoom only
//   clears the interface's online field, SimGUI_OnRaceAgainNotice handles no item, and
//   SimGUI_SecurityAlert dispatches race events 1, 13 and 2 without showing its message.

// The cockpit as the layers below ask it (shell/cockpit.h), once Cockpit_Install has run: no
// cockpit loads yet, so its eye point in car space is what gCockpitEyePoint holds ((0, 0, 0)
// unless a test sets it), and there is no cockpit view yet, so nothing sways and none is enabled.
extern float gCockpitEyePoint[3];
void Cockpit_Install();
