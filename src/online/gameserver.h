// The lobby's game-server client as an online race sees it: the clients of one game room send
// each other game messages through it (to one user or to all, on the reliable channel 0 or the
// one-attempt channel 1), it reports the users who joined or left the game, and the game-room
// client reports the room's channel master, the race's host. The lobby link that carries these
// comes with the online client model; until then the objects here are never connected, so an
// online race sends nothing. Tests and tools install objects of their own that carry the
// messages between processes or inside one.
#pragma once
#include <atomic>
#include <cstdint>

// A user of the lobby: id and name (NUL-terminated).
struct cTQN_User {
  uint32_t id = 0;
  char name[32] = {};
};

class cTQN_Server {
 public:
  virtual ~cTQN_Server() = default;
  // Drops the connection; the reason is 0 for the game's own decision.
  virtual void Disconnect(int reason);

  std::atomic<int> connected{0};
};

class cTQN_GameServer : public cTQN_Server {
 public:
  // One game message to `target`'s user (kind 134) or, with null, to every user of the game
  // (kind 135): channel 0, tried up to five times while the result is negative. 0 or a positive
  // number when sent, negative on failure. Called on the main thread and on the delivery thread.
  virtual int SendGameMessage(const cTQN_User* target, const uint8_t* bytes, int length);
  // The same on channel 1: one attempt, may be lost.
  virtual int SendGameDatagram(const cTQN_User* target, const uint8_t* bytes, int length);
  // 1 when a user was taken from the game's added-users (removed-users) list.
  virtual int PopAddedUser(cTQN_User* out);
  virtual int PopRemovedUser(cTQN_User* out);
  // Every game message the lobby delivers, on its delivery thread: handed to the game-message
  // hook that the race installs (nothing happens without one).
  void OnGameMessage(uint32_t sender, const uint8_t* bytes, int length);
};

class cTQN_GameRoomServer : public cTQN_Server {
 public:
  std::atomic<uint32_t> masterId{0};  // the room's channel master; 0 while none is known
};

// The primary lobby server's clients of the current game: never null (never-connected objects
// until the online model or a test puts others in).
// Its words are what the front end watches while a page is shown; nobody logs in to a lobby yet,
// so all stay 0.
class cTQN_PrimaryLobbyServer {
 public:
  cTQN_PrimaryLobbyServer() = default;
  cTQN_PrimaryLobbyServer(cTQN_GameServer* game, cTQN_GameRoomServer* room) : gameServer(game), gameRoomServer(room) {}
  virtual ~cTQN_PrimaryLobbyServer() = default;
  virtual int IsLoggedIn() { return loggedIn; }
  // Disconnects every lobby connection.
  virtual void Disconnect() { loggedIn = 0; }
  // The game-room server's lobby-room connection.
  virtual int LobbyRoomConnected() { return lobbyRoomConnected; }
  virtual void DisconnectLobbyRoom() { lobbyRoomConnected = 0; }

  cTQN_GameServer* gameServer = nullptr;
  cTQN_GameRoomServer* gameRoomServer = nullptr;
  int32_t loggedIn = 0;
  int32_t forcedLogOff = 0;  // the server logged the player off (an administrator's boot)
  int32_t lobbyRoomConnected = 0;
  int32_t lobbyRoomForcedLogOff = 0;
  uint32_t lobbyRoomBootWord = 0;  // why the race room was left: 0x18000000 an administrator, else the host
};
extern cTQN_PrimaryLobbyServer gPrimaryLobbyServer;
// Puts the never-connected objects back.
void Online_ResetLobbyServer();

// Where game messages go; the race installs its packet dispatch here.
using GameMessageHook = void (*)(uint32_t sender, const uint8_t* bytes, int length);
extern std::atomic<GameMessageHook> gGameMessageHook;

// The chat lists (four lists of 144-byte entries, at most 36 each): made or emptied when a
// login or a game begins, deleted at the end.
void Chat_ResetLists();
void Chat_FreeLists();
int Chat_ListCount();  // how many of the lists exist
