// What the lobby client model asks of the network-play library's lobby interface and of the
// analysis library, as one table of calls. The game's link forwards to the library
// (TQNLobby_GetInterface, the loaded analysis entry points); tests install a link of their own
// that plays a lobby server, calling the registered callbacks from a thread of its own.
#pragma once
#include <cstdint>

#include "netplay/lobby.h"
#include "netplay/lobbychannel.h"
#include "netplay/lobbymap.h"
#include "netplay/lobbytable.h"
#include "netplay/msgpack.h"

class LobbyLink {
 public:
  virtual ~LobbyLink() = default;
  // Blocking calls (the worker thread runs them).
  virtual int32_t ConnectToServer(TQNArg_ConnectToServer* arg);
  virtual int32_t AddCommChannel(TQNArg_AddCommChannel* arg, uint32_t value1, uint32_t value2);
  virtual int32_t LogOffServer(int32_t server);
  virtual int32_t SetServerData(int32_t server, const TQN_ServerData* data);
  virtual int32_t SetMyUserData(int32_t server, TQNUserRecord* info);
  // Requests: queued for the server, the answer comes through the command callback.
  virtual int32_t GetServerInfo(int32_t server, int32_t commId);
  virtual int32_t StartGameServer(int32_t server, int32_t commId);
  virtual int32_t SendMessage(int32_t server, int32_t commId, int32_t type, const int32_t* targets, int32_t count,
                              const void* data, int32_t length);
  virtual int32_t SendLoggedMessage(int32_t server, int32_t commId, int32_t type, const int32_t* targets,
                                    int32_t count, const void* data, int32_t length);
  virtual int32_t SendCommand(int32_t server, int32_t commId, uint16_t opcode, const void* body, uint32_t length);
  virtual int32_t GetRIFFList(int32_t server);
  virtual int32_t GetUserList(int32_t server, int32_t commId);
  virtual int32_t GetMiniUserList(int32_t server, int32_t commId);
  virtual int32_t GetUserInfo(int32_t server, int32_t userId);
  virtual int32_t CloseCommChannel(int32_t server, int32_t commId);
  virtual int32_t SetCommChannelFlags(int32_t server, int32_t commId, uint32_t flags);
  virtual int32_t BootUserFromChannel(int32_t server, int32_t commId, int32_t userId);
  virtual int32_t SetCommChannelData(int32_t server, const TQN_ChannelInfo* info);
  // The analysis library; -1 from each while it is not loaded.
  virtual int AnalyzeInit();
  virtual int AnalyzeSetProtocol(int protocol, int a, int b, int c, int timeout);
  virtual int AnalyzeProtocolInit();
  virtual int AnalyzeLatency(const char* target, int count, void* result12);
};

// The link the lobby objects use: the library's unless a test installed its own (null puts the
// library's back). Install before the objects are made; they keep the pointer.
LobbyLink* Lobby_Link();
void Lobby_SetLink(LobbyLink* link);

// How long a lobby wait may last before it gives up with TQN_TIMEOUT (-2), in milliseconds:
// the "LobbyWaitLimit" setting in seconds, 60 when unset. Tests may shorten it.
uint32_t Lobby_WaitLimitMs();
void Lobby_SetWaitLimitMs(uint32_t ms);  // 0 goes back to the setting
