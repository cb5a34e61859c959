// Screen services the game shell calls before the screens are written; no room is ever joined yet.
#pragma once
#include <cstdint>

void Pit_LeaveRoom(int flag);
int Pit_IsHost();
int Lobby_PlayerValue();
void Trade_Subscribe();
void Trade_Unsubscribe();
