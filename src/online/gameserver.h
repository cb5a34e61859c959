// The game's lobby connections. A cTQN_Server is one connection to a lobby server of the
// network-play library: what the game knows of that server (its rooms, its users, the chat
// received on it, the room the player is in), with every request that can block turned into an
// operation record on the lobby worker, so pages never block inside the library. The library
// calls back on its delivery thread, where the command dispatcher (lobbycommand.cpp) keeps the
// lists in step with the server.
//
// Four connections live for the whole run in one cTQN_PrimaryLobbyServer, made by the online
// session: the primary lobby connection itself (its rooms are the room servers), the chat
// server, the game-room server (the room server of the race lobby) and, inside that, the game
// server that carries a race's traffic on a datagram-preferred channel.
#pragma once
#include <atomic>
#include <cstdint>

#include "online/asyncops.h"
#include "online/directchat.h"
#include "online/lobbylink.h"
#include "online/lobbymsg.h"
#include "online/lobbyroom.h"
#include "online/lobbyuser.h"

// Completion of a ping, on the lobby worker: (target, 1 answered / 0 not, the 12-byte result
// {milliseconds, method, answers}, the caller's two values).
using LobbyPingDone = void (*)(const char* target, int answered, const void* result, intptr_t value1,
                               intptr_t value2);

class cTQN_Server : public INet_AsyncOps_Executer {
 public:
  // A server without a worker queues nothing (its requests are logged and dropped): the
  // never-connected objects of tests and of a client without a session.
  explicit cTQN_Server(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_Server() override;

  int32_t ExecOp(INetOp* op) override { return RunOp(op); }
  int32_t RunOp(INetOp* op);

  // Connects to host:port as `user`. Without wait 0 once queued; with wait 0 or the library's
  // negative result; -5 while connected, -12 without a host. Main thread.
  virtual int Connect(const char* host, int port, const cTQN_User* user, int option, int wait);
  virtual int Disconnect(int wait);
  virtual void setUser(const cTQN_User* user);
  // Stores the first n bytes as the user data and sends them (no wait); the op id.
  virtual uint32_t SetMyUserData(const void* block, int n);
  // The library's callbacks land here, on its delivery thread.
  virtual void OnChatMessage(int32_t commId, uint32_t senderId, uint32_t type, const uint8_t* data, int32_t length);
  virtual void OnCommand(uint32_t opcode, const uint8_t* message, int32_t length);
  virtual void InstallCallbacks();

  // 0 equal, -1 / 1 by the first differing byte (the block's below the stored one: -1).
  int CompareMyUserData(const void* block, int n);
  // The server closed the connection or forced the user off: forgets the room and the room list;
  // the library's connection and the server id stay.
  void SoftDisconnect();
  // Connects `other` to the server hosting this connection's room of that name.
  int ConnectToRoomServer(const char* roomName, cTQN_Server* other, int wait, int option);
  int sendGetServerInfo(int32_t server, int32_t commId, cTQN_RoomRecord* record);
  int sendStartServer();
  int AddUDPChannel(int preferUdp);
  void sendGetMiniRoomList();
  void sendGetBigRoomList();
  void sendDirectChat(const void* data, uint32_t targetId, uint32_t length, int logged);
  void sendDirectChat(const void* data, const int32_t* targets, int count, uint32_t length, int logged);
  // Queues a ping of `target` (at most 255 characters). No wait.
  void Ping(const char* target, LobbyPingDone done, intptr_t value1, intptr_t value2);
  int32_t RunPing(const char* target, LobbyPingDone done, intptr_t value1, intptr_t value2);

  int SelectRoom(const char* name);
  int OpenRoom(const char* name, const char* password, const void* data, int length, int maxReady, int32_t commId);
  int GetUserCount(const char* name);

  cTQN_Room room;
  cTQN_RoomList roomList;
  cTQN_UserList userList;
  cTQN_MessageList messageList;
  std::atomic<int32_t> serverId{-1};
  std::atomic<int32_t> forcedOff{0};
  char roomServerName[32] = {};  // main thread
  std::atomic<int32_t> lastError{0};
  std::atomic<int32_t> connected{0};
  std::atomic<int32_t> connecting{0};
  cTQN_User currentUser;  // main thread; the worker reads its copy in the connect record
  char hostName[64] = {};
  int32_t port = 0;
  int32_t connectOption = 0;
  std::atomic<int32_t> analysisReady{0};
  TQN_ServerData callbacks{};
  LobbyLink* lobby;
  INet_AsyncOps_Worker* worker;
  std::atomic<int32_t> cancel{0};

 protected:
  // The handlers of the dispatcher, one per group of commands.
  void OnReady(const uint8_t* m);
  void OnUserList(const uint8_t* m, int32_t length);
  // A user gone from the server: out of its list and the room's, the room's ready count kept.
  void ForgetUser(uint32_t userId);
  // Ends the worker's records and the library's callbacks into this server (its log-off), before
  // any part of it goes: each derived destructor calls it first, as the base's does.
  void Detach();
};

class cTQN_GameServer : public cTQN_Server {
 public:
  explicit cTQN_GameServer(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_GameServer() override;

  // Race packets: to the race's packet dispatch (through gGameMessageHook).
  void OnChatMessage(int32_t commId, uint32_t senderId, uint32_t type, const uint8_t* data, int32_t length) override;
  void OnCommand(uint32_t opcode, const uint8_t* message, int32_t length) override;
  void InstallCallbacks() override;

  // One game message to `target`'s user (134) or, with null, to every user of the game (135):
  // channel 0, tried up to five times while the result is negative; the last result. Main thread
  // and the delivery thread.
  virtual int SendGameMessage(const cTQN_User* target, const uint8_t* bytes, int length);
  // The same on channel 1: one attempt, may be lost.
  virtual int SendGameDatagram(const cTQN_User* target, const uint8_t* bytes, int length);
  // 1 when a user was taken from the joined (left) users.
  virtual int PopAddedUser(cTQN_User* out);
  virtual int PopRemovedUser(cTQN_User* out);
  // Every game message the lobby delivers, on its delivery thread: handed to the game-message
  // hook that the race installs (nothing happens without one).
  void OnGameMessage(uint32_t sender, const uint8_t* bytes, int length);

  cTQN_UserList mUserList_Added;
  cTQN_UserList mUserList_Removed;

 private:
  int Send(int32_t commId, const cTQN_User* target, const uint8_t* bytes, int length);
};

class cTQN_GameRoomServer : public cTQN_Server {
 public:
  explicit cTQN_GameRoomServer(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_GameRoomServer() override;
  int Disconnect(int wait) override { return sendDisconnect(wait); }
  int sendDisconnect(int wait);
  void setUser(const cTQN_User* user) override;

  cTQN_GameServer gameServer;
};

class cTQN_PrimaryLobbyServer : public cTQN_Server {
 public:
  explicit cTQN_PrimaryLobbyServer(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_PrimaryLobbyServer() override;

  int ConnectUser(const char* host, int port, const cTQN_User* user);
  // Disconnects the chat server, the game-room server and then itself; the last result.
  int Disconnect(int wait) override;
  void setUser(const cTQN_User* user) override;
  uint32_t SetMyUserData(const void* block, int n) override;
  int ConnectChatServer(const char* roomName, int wait);
  int ConnectGameRoomServer(const char* roomName);
  int ConnectGameServer(int preferUdp);

  cTQN_Server chatServer;
  cTQN_GameRoomServer gameRoomServer;
  cTQN_DirectChat directChat;  // reads this connection's message list
};

// The game's lobby object: the session's, or a never-connected one before a session exists.
// Never null. Tests may put their own in place (null puts the default back).
cTQN_PrimaryLobbyServer* Online_Lobby();
void Online_SetLobby(cTQN_PrimaryLobbyServer* lobby);

// The race's two connections: the game's lobby object's game server and game-room server, unless
// a test or tool that carries race traffic by other means put its own here (nulls put the
// lobby's back). Never null.
void Online_SetRaceServers(cTQN_GameServer* game, cTQN_GameRoomServer* room);
cTQN_GameServer* Online_RaceServer();
cTQN_GameRoomServer* Online_RaceRoomServer();

// Where game messages go; the race installs its packet dispatch here.
using GameMessageHook = void (*)(uint32_t sender, const uint8_t* bytes, int length);
extern std::atomic<GameMessageHook> gGameMessageHook;
