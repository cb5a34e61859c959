#include "online/gameserver.h"

#include <memory>

#include "host/cq.h"

void cTQN_Server::Disconnect(int) { connected = 0; }

int cTQN_GameServer::SendGameMessage(const cTQN_User*, const uint8_t*, int) { return -1; }
int cTQN_GameServer::SendGameDatagram(const cTQN_User*, const uint8_t*, int) { return -1; }
int cTQN_GameServer::PopAddedUser(cTQN_User*) { return 0; }
int cTQN_GameServer::PopRemovedUser(cTQN_User*) { return 0; }

void cTQN_GameServer::OnGameMessage(uint32_t sender, const uint8_t* bytes, int length) {
  if (GameMessageHook hook = gGameMessageHook.load()) hook(sender, bytes, length);
}

namespace {
cTQN_GameServer gNoGameServer;
cTQN_GameRoomServer gNoGameRoomServer;

constexpr int kChatLists = 4;
constexpr cQConfig kChatListConfig = {144, 36, 0, 1};
std::unique_ptr<cQ> gChatLists[kChatLists];
}  // namespace

cTQN_PrimaryLobbyServer gPrimaryLobbyServer = {&gNoGameServer, &gNoGameRoomServer};
std::atomic<GameMessageHook> gGameMessageHook{nullptr};

void Online_ResetLobbyServer() { gPrimaryLobbyServer = {&gNoGameServer, &gNoGameRoomServer}; }

void Chat_ResetLists() {
  for (auto& list : gChatLists) {
    if (list) list->Clear();
    else list = std::make_unique<cQ>(&kChatListConfig);
  }
}

void Chat_FreeLists() {
  for (auto& list : gChatLists) list.reset();
}

int Chat_ListCount() {
  int n = 0;
  for (auto& list : gChatLists) n += list != nullptr;
  return n;
}
