// Race services that the game shell, the race loop and the in-race interface call before their own
// modules are written. Each says what it lacks.
#pragma once
#include <cstdint>

#include "race/simgui.h"
#include "race/replay.h"

struct Cars_tCar;
class GUI;

// Set by the game main when a race set-up was aborted and the saved set-up block put back.
extern int32_t gRaceSetupRestored;

// The race room's player list; no room exists yet: the list is empty.
// The room player at `index` as a 164-byte player slot and its player number (0xFFFF: empty entry);
// 0 past the list's end.
int Packet_RoomPlayer(int index, uint8_t* slot, uint16_t* playerNumber);
