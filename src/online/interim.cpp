#include "online/interim.h"

INet* gINet = nullptr;

int INet_RoomHasPersona(uint32_t) { return 0; }
