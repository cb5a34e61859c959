// Screen services the game shell calls before the screens are written; no room is ever joined yet.
#pragma once
#include <cstdint>

#include "screens/lobby.h"
#include "screens/pit.h"

int Lobby_PlayerValue();
void Trade_Subscribe();
void Trade_Unsubscribe();

// The lobby pages' services the front end calls. No lobby is ever entered yet.
// The lobby to return to after a race: 0 (none).
uint32_t Lobby_Resume();
void Lobby_Leave(int flag);
void Lobby_EnsureEntered(uint32_t lobbyId);

// Services of the garage and community screens the front end calls; they come later.
void Garage_EnsureActiveCar();
void Chat_LeaveChannel();

// The options pages' controller, jukebox and display-mode handlers, bound by name from the
// options dialog until those pages are written: each does nothing, so their controls stay as
// their descriptions made them.
#include "gui/gui.h"
int Options_FullScreen(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TunesListIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TunesListUpdateUI(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_SelectedTuneChanged(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_TuneCheckChanged(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_StationButtonPressed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_CDaudioButtonPressed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_InitControlsList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_ChangeControlsList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DeadZone(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_SelectDevice(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DisableIfNoForceController(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_DisableIfNoJoy(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Options_Graphics_ScreenMode(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// Lobby entry and the trade window's state, as the front end's page services use them. Nobody
// logs in to a lobby yet: no lobby room is entered and entering one fails.
int Lobby_Enter(uint32_t lobbyId, int withWaitBox);  // 1 when entered
void Trade_ResetState();

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();
