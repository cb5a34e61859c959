// Lobby commands from a server (opcodes from 155 up): ProcessCommands keeps the library's tables in
// step with each (the server's user list, channel records, the pending channel grant,
// disconnection), writes its log line and passes the command on to the game's server command
// callback. It runs on the MessageDelivery thread, one command at a time.
#pragma once
#include <atomic>
#include <cstdint>

class cServerData;

// Server commands the library reads or acts on.
enum TQNServerCommand : uint16_t {
  TQN_START_GAME = 264,
  TQN_READY_FOR_GAME = 265,
  TQN_FORCE_LOGOFF = 513,
  TQN_USER_LEFT = 514,
  TQN_USER_JOINED = 515,
  TQN_USER_INFO = 516,
  TQN_CLIENT_COUNT = 518,
  TQN_CHANNEL_CLOSED = 521,
  TQN_USER_JOINED_CHANNEL = 524,
  TQN_SERVER_INFO = 525,
  TQN_CHANNEL_CREATED = 526,
  TQN_CHANNEL_DELETED = 527,
  TQN_READY_LIST = 528,
  TQN_USER_LIST = 529,
  TQN_SERVER_LIST = 530,
  TQN_CHANNEL_DENIED = 531,
  TQN_HEARTBEAT_TIMEOUT = 536,
  TQN_CHANNEL_UPDATE = 537,
  TQN_FORCE_LEAVE_CHANNEL = 538,
  TQN_USER_LOCATION = 539,
  TQN_GAME_SERVER_STARTED = 540,
  TQN_GAME_SERVER_TERMINATED = 541,
  TQN_GAME_SERVER_STATE_CHANGE = 548,
  TQN_SLOT_UPDATE = 549,
  TQN_SLOT_LIST = 550,
  TQN_CHANNEL_MASTER = 551,
  TQN_MINI_USER_LIST = 553,
  TQN_INC_MINI_USER_LIST = 556,
  TQN_DEC_MINI_USER_LIST = 557,
  TQN_BUDDY_LEFT = 558,
  TQN_BUDDYLIST_UPDATE = 559,
  TQN_RIFF_LIST = 1025,
  TQN_GAME_SERVERS_LIST = 1026,
  TQN_STATISTICS = 1027,
  TQN_MINI_RIFF_LIST = 1028,
  TQN_SYSTEM_ERROR = 4095,
};

// The least room entry a room list may declare: the entries' open-here flag sits at bytes 64-65.
inline constexpr uint32_t kTQNRiffEntryMinimum = 66;

// Handles one decoded command record (the decoder's record after its 4-byte head) of `server`,
// then calls the server command callback with (server id, opcode, record, length, user data),
// except for the heartbeats and an intercepted game-server list. A null server is logged only.
// The record may be changed in place (the room list's open-here flags).
void ProcessCommands(uint16_t opcode, void* record, int32_t length, cServerData* server);

// The game-server start's hook for TQN_GAME_SERVERS_LIST: called for lists from the server of the
// pending start (gGameServerStartServer); a zero result keeps the list from the callback.
using TQNGameServerIntercept = int32_t (*)(int32_t server, uint16_t opcode, const void* record, int32_t length);
void SetGameServerIntercept(TQNGameServerIntercept hook);
extern std::atomic<int32_t> gGameServerStartServer;  // -1: no start pending
// The game-server start's interception, which the lobby installs: takes the pending start and
// starts the game server on the list's first host; 0 when that request was queued, -20 for an
// empty list, else TQNStartGameServerOnHost's result.
int32_t GameServerInterceptCB(int32_t server, uint16_t opcode, const void* record, int32_t length);
