// What the lobby client knows about other players: a user record and the locked lists of them
// (a server's lobby channel, a room, the game server's joined and left users). The lobby's
// command dispatcher writes the lists on the library's delivery thread; pages read them on the
// main thread. Every update removes the old item and appends the new one under one hold of the
// list's lock, so a reader never sees a user missing in between.
#pragma once
#include <cstdint>

#include "host/cq.h"
#include "online/asyncops.h"

class LobbyLink;

class cTQN_User {
 public:
  cTQN_User() = default;
  // Id and name, and the first `length` bytes of `data` (none for null or 0; at most 64).
  cTQN_User(uint32_t userId, const char* userName, const void* data, int length);
  virtual ~cTQN_User() = default;
  cTQN_User(const cTQN_User& other) { *this = other; }
  cTQN_User& operator=(const cTQN_User& other);

  // Copies the first n (at most 64) bytes of the user data out; n. A null buffer copies nothing.
  int GetUserData(void* buffer, int n) const;
  // Copies n (at most 64) bytes in; n. A null block changes nothing.
  int SetUserData(const void* block, int n);
  // The name from a 32-byte field that need not end inside it: cut to 31 characters.
  void SetName(const char* text);

  uint32_t id = 0;
  char name[32] = {};
  uint8_t userData[64] = {};
  int32_t master = 0;  // the room's master (ready and master commands)
  int32_t ready = 0;   // reported ready for the game
  int32_t info = 0;    // filled from the server's user information, not made here
};

// The library hands records over in memory, in host order: a user-info record is 100 bytes
// {user id, name (32), user data (64)}, a channel-join record 104 {name (32), user id, comm id,
// user data (64)}.
constexpr int kTQNUserInfoSize = 100;
constexpr int kTQNChannelJoinSize = 104;

class cTQN_UserList : public cQ, public INet_AsyncOps_Executer {
 public:
  explicit cTQN_UserList(INet_AsyncOps_Worker* worker = nullptr);
  ~cTQN_UserList() override;

  // Item operations: items are cTQN_User objects the list makes itself.
  int CompareItems(const void* a, const void* b, void* value) override;
  int MatchKey(const void* key, void* item) override;
  void* CopyItem(const void* item, const char* tag) override;
  void DestroyItem(void* item) override;
  uint32_t AssignItem(void* dest, const void* src, uint32_t length) override;

  // Adds or updates from a 100-byte user-info record (little-endian on the wire): the info flag
  // set, a listed user's master and ready flags kept.
  void AddOrUpdateInfo(const uint8_t* record);
  // The same from a channel-join record.
  void AddOrUpdateJoin(const uint8_t* record);
  // Adds or updates from a record already read; the flags of a listed user are kept.
  void AddOrUpdate(const cTQN_User& user);
  // Appends "unknown" for an id not listed; a listed user is left alone.
  void AddPlaceholder(uint32_t userId);
  // The listed user (or a new one) gets the name, at most 31 characters.
  void SetName(uint32_t userId, const char* name32);
  void Replace(const cTQN_User& user);
  void SetMaster(uint32_t userId);
  void SetReady(uint32_t userId, int ready);
  int TakeFirst(cTQN_User* out);
  int RemoveUser(uint32_t userId);
  int FindCopy(uint32_t userId, cTQN_User* out);
  int HasKey(uint32_t userId);
  int CountReady();
  // A name matching this list's rule: case-insensitive, null matches nothing.
  int FindByName(const char* name, cTQN_User* out);

  // Requests answered later through the command callback (kinds 0-2); none waits.
  void RequestUserList(int32_t serverId, int32_t commId);
  void RequestShortUserList(int32_t serverId, int32_t commId);
  void RequestUserInfo(int32_t serverId, uint32_t userId);

  int32_t ExecOp(INetOp* op) override;

 private:
  void Queue(int kind, int32_t serverId, int32_t commId, uint32_t userId);
  LobbyLink* lobby_;
};
