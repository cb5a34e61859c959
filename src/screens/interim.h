// Screen services the game shell calls before the screens are written; no room is ever joined yet.
#pragma once
#include <cstdint>

void Pit_LeaveRoom(int flag);
int Pit_IsHost();
int Lobby_PlayerValue();
void Trade_Subscribe();
void Trade_Unsubscribe();
// True while the player is in an active room that is not the lobby; never yet.
int Pit_InRaceRoom();
// Refreshes the race room's description (the host sends it when it changed); no room exists yet.
void Pit_UpdateRoom();

// The lobby list's race types, until the lobby screens keep the list: the race type of a lobby,
// 0 when the id is unknown. Any thread may ask; the list is filled before asking (tests fill it).
int Lobby_GetType(uint32_t lobbyId);
void Lobby_SetType(uint32_t lobbyId, int raceType);
void Lobby_ClearTypes();

// The lobby pages' services the front end calls. No lobby is ever entered yet.
// The lobby to return to after a race: 0 (none).
uint32_t Lobby_Resume();
// The page of a lobby's race type: "SimLobby" (16-18), "SimTTLobby" (19), "SponsoredTTLobby"
// (25); null for other types and unknown lobbies.
const char* Lobby_GetPageName(uint32_t lobbyId);
void Lobby_Leave(int flag);
int Lobby_InLobbyRoom();
void Lobby_EnsureEntered(uint32_t lobbyId);

// Services of the garage and community screens the front end calls; they come later.
void Garage_EnsureActiveCar();
void Chat_LeaveChannel();

// Lobby entry and the trade window's state, as the front end's page services use them. Nobody
// logs in to a lobby yet: no lobby room is entered and entering one fails.
int Lobby_Enter(uint32_t lobbyId, int withWaitBox);  // 1 when entered
uint32_t Lobby_FindIdByName(const char* name);        // 0: no such lobby
const char* Lobby_GetLobbyRoomName();                 // "" outside a lobby room
// A lobby's name as the lobby list shows it; no list is kept yet: "".
const char* Lobby_GetName(uint32_t lobbyId);
void Trade_ResetState();

// Hands the front end (frontend/fepages.h) the services above that its pages and the race call,
// the options' binding texts among them. The game main calls it at start.
void Screens_Install();
