// The lobby command dispatcher and chat routing on hostile input: the first two bytes pick the
// opcode (or, with the top bit of the first, a chat type on a channel), the rest is the message.
// A connection in a race room takes them, as the library's delivery thread would hand them over.
#include <cstdint>
#include <cstring>
#include <vector>

#include "online/gameserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cTQN_GameServer* server = [] {
    auto* s = new cTQN_GameServer;
    s->currentUser = cTQN_User(77, "Dashiell", nullptr, 0);
    return s;
  }();
  if (size < 2) return 0;
  cTQN_RoomRecord race;
  race.SetName("Race");
  race.commId = 9;
  race.inRoom = 1;
  server->room.SetRecord(race);
  // A copy of exactly the input's size, so a read past it is caught.
  std::vector<uint8_t> message(data + 2, data + size);
  const uint32_t word = data[0] << 8 | data[1];
  if (word & 0x8000) {
    server->cTQN_Server::OnChatMessage(word & 1 ? 9 : 0, 11, 128 + (word & 0x3F), message.data(),
                                       static_cast<int32_t>(message.size()));
  } else {
    server->OnCommand(word, message.data(), static_cast<int32_t>(message.size()));
  }
  while (cTQN_LobbyMessage* m = server->messageList.TakeNext()) delete m;
  while (cTQN_LobbyMessage* m = server->room.messageList.TakeNext()) delete m;
  if (server->roomList.Count() > 1000) server->roomList.Clear();
  if (server->userList.Count() > 1000) server->userList.Clear();
  if (server->mUserList_Added.Count() > 1000) server->mUserList_Added.Clear();
  if (server->mUserList_Removed.Count() > 1000) server->mUserList_Removed.Clear();
  return 0;
}
