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

// Lobby entry and the trade window's state, as the front end's page services use them. Nobody
// logs in to a lobby yet: no lobby room is entered and entering one fails.
int Lobby_Enter(uint32_t lobbyId, int withWaitBox);  // 1 when entered
void Trade_ResetState();

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();
