// Rooms as the lobby client keeps them. A lobby server offers comm channels, which the game calls
// rooms: on the primary lobby connection they are room servers (a host and port to connect
// another connection to), on a room server chat and race rooms. Every room heard of is a record
// in the connection's room list; the room a connection is in is its cTQN_Room, with a current
// record, the room's users and its chat messages. Race-room pages keep their room description in
// the record's 256 bytes of room data; only the channel update's user-count rule looks inside.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/cq.h"
#include "online/asyncops.h"
#include "online/lobbymsg.h"
#include "online/lobbyuser.h"

class LobbyLink;

struct cTQN_RoomRecord {
  char name[32] = {};
  int32_t commId = 0;  // the list's key; 0 in a connect lets the server pick
  int32_t port = 0;
  int32_t protocol = 33;  // 33 plain channel, 55 datagrams preferred
  char password[17] = {};
  char host[16] = {};
  uint16_t valueA = 2;  // copied from the server's room records, not interpreted
  uint16_t valueB = 0;
  uint8_t gameState = 1;  // 1 no game server, 4 started, 8 could not be started
  uint16_t maxReady = 0;
  uint32_t masterId = 0;
  uint16_t inRoom = 0;  // the local user is in the room; in a room's current record: connected
  int32_t addressKnown = 0;
  uint8_t roomData[256] = {};
  int32_t userCount = 0;
  uint16_t readyCount = 0;

  int NameEquals(const char* other) const;
  int SetRoomData(const void* data, int n);  // n, at most 256
  int GetRoomData(void* buffer, int n) const;
  void SetName(const char* text);  // cut to 31 characters
};

// Library record sizes the updates read.
constexpr int kTQNServerRecordSize = 76;
constexpr int kTQNRiffInfoSize = 336;
constexpr int kTQNMiniRiffSize = 40;
constexpr int kTQNChannelUpdateSize = 348;
constexpr int kTQNChannelCreatedSize = 300;

class cTQN_RoomList : public cQ {
 public:
  cTQN_RoomList();
  ~cTQN_RoomList() override;
  int MatchKey(const void* key, void* item) override;

  // Updates from the library's records, each of its own size; a changed room moves to the tail.
  void UpdateFromServers(const uint8_t* records, int count);
  void UpdateFromRiffs(const uint8_t* records, int count);
  void UpdateFromMiniRiffs(const uint8_t* records, int count);
  void UpdateFromChannelCreated(const uint8_t* message);
  // The channel-update rule: a listed room takes only the room data; the user count comes from the
  // race-room description unless the local user wrote it.
  void UpdateFromChannelUpdate(const uint8_t* message, uint32_t localUserId);
  void Ensure(int32_t commId);
  void SetGameState(int32_t commId, uint8_t state);
  void SetInRoom(int32_t commId, uint16_t value);
  void SetMaster(int32_t commId, uint32_t userId);
  void SetReadyCount(int32_t commId, int count);
  void SetUserCount(int32_t commId, int count);
  void DecrementReadyCount(int32_t commId);
  void SetRoomData(int32_t commId, const void* data, int n);
  int UserCountOf(const char* name);
  int RemoveRoom(int32_t commId);
  int FindByName(const char* name, cTQN_RoomRecord* out);
  int FindRoom(int32_t commId, cTQN_RoomRecord* out);

 private:
  // Takes the record of the comm id out (or a blank one), lets `change` edit it and appends it,
  // all under one hold of the lock. With `mustExist` a missing room is logged and left alone.
  template <class Change>
  void Rewrite(int32_t commId, bool mustExist, Change change);
};

class cTQN_Server;

// The room a connection is in. Its current record is written and copied under a lock of its own,
// so no reader on another thread sees half of an update; the scalars are atomic words.
class cTQN_Room : public INet_AsyncOps_Executer {
 public:
  explicit cTQN_Room(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_Room() override;

  int32_t ExecOp(INetOp* op) override;

  int Connect(int wait, int flag);
  int Disconnect(int wait);
  int IsNamed(const char* name);
  int IsCurrent(int32_t commId);
  void SoftDisconnect(int32_t commId);
  // Chat to the room: one target (134), 2-1024 targets (131), all (135 with a list, else 128).
  void sendChat(const char* text, const int32_t* targets, int count);
  void BootUser(uint32_t userId);
  void SendRoomData(const void* data, int n);
  void UserReady(int ready);
  void Expose();
  void Hide();
  int GameReady() { return 1; }

  // The current record: a copy, or replaced or edited whole under the record's lock.
  cTQN_RoomRecord Record() const;
  void SetRecord(const cTQN_RoomRecord& record);
  template <class Edit>
  void EditRecord(Edit edit) {
    std::lock_guard<std::mutex> g(recordLock_);
    edit(record_);
  }
  // Frequently read fields of the current record.
  int32_t CommId() const;
  int InRoom() const;

  cTQN_UserList userList;
  cTQN_MessageList messageList;
  cTQN_User ownUser;  // the server's current user, copied at each server connect (main thread)
  std::atomic<int32_t> serverId{-1};
  std::atomic<uint32_t> bootedBy{0};
  std::atomic<int32_t> lastError{0};
  std::atomic<int32_t> connecting{0};
  int32_t channelOption1 = -1;
  int32_t channelOption2 = 1;
  std::atomic<int32_t> cancel{0};

 private:
  void QueuePair(int kind);
  mutable std::mutex recordLock_;
  cTQN_RoomRecord record_;
  LobbyLink* lobby_;
};

// The library's cancel callback of a waiting request: the owner's cancel flag.
int32_t Lobby_CancelFlag(intptr_t flagAddress);
// One turn of a bounded wait that is not for an operation record: -51 when the wait hook cancels,
// -2 once `startMs` lies `Lobby_WaitLimitMs()` behind, else 0 after yielding the processor.
int Lobby_PollTurn(int64_t startMs, int& turns);
int64_t Lobby_NowMs();
// Waits for an operation record of `executer`, setting `cancel` whenever the wait hook asks (the
// library then gives the request up); the record's result.
int32_t Lobby_WaitRecord(INet_AsyncOps_Executer& executer, uint32_t opId, std::atomic<int32_t>& cancel, INetOp* out);
// Kind 6 of a room's or a server's executer: the message and the target list (each may be null
// for none) become the record's, and its run sends and deletes them.
void Lobby_QueueChatSend(INet_AsyncOps_Executer& executer, int32_t serverId, int32_t commId,
                         cTQN_LobbyMessage* message, int32_t* targets, int32_t single, int32_t count);
int32_t Lobby_RunChatSend(LobbyLink* lobby, INetOp* op);
// Queues a connect record (a server's or a room's, its cancel callback already set when waiting)
// and with `wait` waits for it as Lobby_WaitRecord does; 0 without wait. `connecting` falls back
// to 0 when nothing will run the record.
int32_t Lobby_QueueConnect(INet_AsyncOps_Executer& executer, INetOp& op, std::atomic<int32_t>& cancel,
                           std::atomic<int32_t>& connecting, int wait);
// Waits for an operation record; -51 (the record dropped when it ends) when the hook cancels.
int32_t Lobby_WaitRecordOrCancel(INet_AsyncOps_Executer& executer, uint32_t opId, INetOp* out);
