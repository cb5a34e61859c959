#include "online/interim.h"

INet* gINet = nullptr;

int INet_RoomHasPersona(uint32_t) { return 0; }

namespace {
cRoomServer gNoRoom;
OnlineRequestSink gNoRequests;
}  // namespace

cRoomServer* gCurrentRoom = &gNoRoom;
OnlineRequestSink* gOnlineRequestSink = &gNoRequests;
