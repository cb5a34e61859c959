// The online race room as the in-race interface watches it: the keep-alive of every frame, the
// test whether the race's connections still hold, leaving the room, and the server's rematch and
// security notices. Main thread only.
#pragma once
#include <cstdint>

// The race's connections can still carry the room: always outside online kind 1; in kind 1 while
// the race packets flow and the lobby, the game room and both of its servers are connected.
bool SimGUI_RoomUsable();
// Why the room was lost, from the online client: its removal reason, or the removed flags when it
// is no longer connected or in a room.
uint32_t SimGUI_RoomLossReason();
