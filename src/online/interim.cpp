#include "online/interim.h"

INet* gINet = nullptr;

int INet_RoomHasPersona(uint32_t) { return 0; }

namespace {
cRoomServer gNoRoom;
OnlineRequestSink gNoRequests;
cTQN_PrimaryLobbyServer gNoLobby;
}  // namespace

cRoomServer* gCurrentRoom = &gNoRoom;
OnlineRequestSink* gOnlineRequestSink = &gNoRequests;
cTQN_PrimaryLobbyServer* gPrimaryLobby = &gNoLobby;
