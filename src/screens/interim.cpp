#include "screens/interim.h"

void Pit_LeaveRoom(int) {}
int Pit_IsHost() { return 0; }
int Lobby_PlayerValue() { return 0; }
void Trade_Subscribe() {}
void Trade_Unsubscribe() {}

#include "online/interim.h"

int Pit_InRaceRoom() { return gCurrentRoom->active && gCurrentRoom->IsRaceRoom(); }
void Pit_UpdateRoom() {}
