// The game-server start: TQNStartGameServer asks the lobby server for its game-server hosts, and
// when the list comes back (on the delivery thread) GameServerInterceptCB starts the game server on
// the first host. Only one start is pending at a time; a newer call replaces an older one.
#include <atomic>
#include <cstring>
#include <string>

#include "netplay/lobby.h"
#include "netplay/lobbycmds.h"
#include "netplay/msgpack.h"

namespace {

constexpr uint16_t kGameServersRequest = 777;
std::atomic<int32_t> gPendingChannel{-1};

}  // namespace

int32_t GameServerInterceptCB(int32_t server, uint16_t, const void* record, int32_t length) {
  const int32_t commId = gPendingChannel.exchange(-1);
  gGameServerStartServer = -1;
  // The list: a word, the host count, then the hosts (group, name, dotted address).
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint32_t count = 0;
  if (bytes && length >= 8) std::memcpy(&count, bytes + 4, sizeof count);
  if (count == 0 || size_t(length) < 8 + sizeof(TQNGameServerRecord)) {
    LobbyLog("_Lob ERR: No game server hosts available, Oracle db probably down");
    return TQN_SERVER_NOT_FOUND;
  }
  TQNGameServerRecord first;
  std::memcpy(&first, bytes + 8, sizeof first);
  auto text = [](const char* field) { return std::string(field, strnlen(field, sizeof first.text0)); };
  LobbyLog("_Lob GameServerInterceptCB: name=", text(first.text65), " Group=", text(first.text0),
           " IP=", text(first.text130));
  char host[16] = {};
  std::memcpy(host, first.text130, strnlen(first.text130, sizeof host - 1));
  return gLobbyInterface ? gLobbyInterface->TQNStartGameServerOnHost(server, commId, host)
                         : int32_t(TQN_NOT_CONNECTED);
}

int32_t cTQNLobbyInterface::TQNStartGameServer(int32_t server, int32_t commId) {
  LobbyLog("_Lob Calling TQNStartGameServer(", server, ",", commId, ")");
  gPendingChannel = commId;
  gGameServerStartServer = server;
  return TQNSendCommand(server, 0, kGameServersRequest, nullptr, 0);
}
