// What the lobby client will report about losing the race room, before its command processing
// records it: why the player was removed (the server's reason word; bits 0x18000000 an
// administrator's doing) and the two removed flags the race reads when it is no longer connected
// or no longer in a room. Nothing writes them yet but tests and tools; the race only reads.
#pragma once
#include <atomic>
#include <cstdint>

struct tOnlineRemoval {
  std::atomic<int32_t> removed{0};      // the connection was closed by the server
  std::atomic<int32_t> roomRemoved{0};  // the player was put out of the room
  std::atomic<uint32_t> reason{0};      // the room-removal reason word while still in a room
};
extern tOnlineRemoval gOnlineRemoval;
