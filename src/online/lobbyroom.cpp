/*
 * Keeps the list of known rooms from the server's binary records, and runs the one room the player
 * is in. Room actions fill an INetOp with a kind and its arguments and queue it; the worker later
 * hands it to ExecOp, which makes the library call through the link. The caller either returns at
 * once or waits for the stored result. Both threads share the room's record, guarded by
 * `recordLock_`, and the `connecting`, `cancel` and `lastError` values. A connect sets
 * `connecting` before queueing and the worker clears it last, so other methods can wait on it.
 */
#include "online/lobbyroom.h"

#include <sched.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "netplay/lobby.h"
#include "online/lobbylink.h"

namespace {
// Builds the value byte by byte, so records need no alignment: 2C 01 00 00 gives 300. The top byte
// is made unsigned before its shift, since it could otherwise reach the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Copies a fixed text field of `width` bytes into `out` of `size` bytes, always terminated.
void CopyText(char* out, size_t size, const uint8_t* field, size_t width) {
  std::memset(out, 0, size);
  // Keeps one byte for the terminator, so a full 32-byte field going into 32 bytes loses its last
  // character. `size` must be at least 1, or the subtraction wraps.
  const size_t n = std::min(width, size - 1);
  for (size_t i = 0; i < n && field[i]; ++i) out[i] = static_cast<char>(field[i]);
}

constexpr cQConfig kRoomListConfig = {sizeof(cTQN_RoomRecord), 0, 1, 1};

// Lets Find search by name instead of the list's usual commId key; a null key matches nothing.
class RoomNameMatcher final : public cQMatcher {
 public:
  int Match(const void* key, void* item) override {
    return key && static_cast<cTQN_RoomRecord*>(item)->NameEquals(static_cast<const char*>(key));
  }
};

// The argument of kinds 1 to 5 and 7. Ids are copied in at queueing, because the room's record may
// be emptied or name another room by the time the worker runs.
struct RoomPair {
  int32_t serverId;
  int32_t commId;
  int32_t value;  // kind 7: ready; kind 4: the user id; kind 5: the length
  uint8_t data[256];
};

// Kind 6, the chat send: the message object and the copied target list belong to the record
// from its queueing; the run sends and deletes both, whatever the result.
struct ChatSend {
  cTQN_LobbyMessage* message;
  int32_t* targets;  // null: the single target
  int32_t single;
  int32_t serverId;
  int32_t commId;
  int32_t count;
};
}  // namespace

// ---- Records ----

int cTQN_RoomRecord::NameEquals(const char* other) const {
  // The length test matters when `name` fills its array with no terminator: strncmp stops at the
  // array's end and would accept a longer text that merely starts the same.
  return other && std::strncmp(name, other, sizeof name) == 0 && std::strlen(other) < sizeof name;
}

int cTQN_RoomRecord::SetRoomData(const void* data, int n) {
  // A negative count copies nothing and one too large is cut to the array. Bytes beyond `n` keep
  // their earlier contents, and the clamped count is returned even when `data` is null.
  n = std::clamp(n, 0, static_cast<int>(sizeof roomData));
  if (data) std::memcpy(roomData, data, n);
  return n;
}

int cTQN_RoomRecord::GetRoomData(void* buffer, int n) const {
  n = std::clamp(n, 0, static_cast<int>(sizeof roomData));
  if (buffer) std::memcpy(buffer, roomData, n);
  return n;
}

void cTQN_RoomRecord::SetName(const char* text) {
  // Needed for null text, which leaves an empty name.
  std::memset(name, 0, sizeof name);
  if (text) CopyText(name, sizeof name, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// ---- The list ----

cTQN_RoomList::cTQN_RoomList() : cQ(&kRoomListConfig) {}
cTQN_RoomList::~cTQN_RoomList() = default;

int cTQN_RoomList::MatchKey(const void* key, void* item) {
  return static_cast<cTQN_RoomRecord*>(item)->commId == *static_cast<const int32_t*>(key);
}

// Changes a room by copying it out, removing it, editing the copy and adding it back, all under
// one lock. `mustExist` decides what an unknown id does: server records create the room from
// defaults, while single-field updates are logged and dropped. `change` must leave `commId` alone,
// as it is the key, and must not throw, or the lock stays held.
template <class Change>
void cTQN_RoomList::Rewrite(int32_t commId, bool mustExist, Change change) {
  Lock();
  cTQN_RoomRecord record;
  if (cQ::Find(&commId, &record)) {
    Remove(&commId);
  } else if (mustExist) {
    Unlock();
    LobbyLog("Bug: room not found for commId=", commId);
    return;
  } else {
    record.commId = commId;
  }
  change(record);
  Add(&record, "listnode");
  Unlock();
}

void cTQN_RoomList::UpdateFromServers(const uint8_t* records, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = records + static_cast<size_t>(i) * kTQNServerRecordSize;
    // The id is read first because Rewrite needs it as the key. A second record with the same id
    // updates the first one's room instead of adding another.
    Rewrite(static_cast<int32_t>(Le32(r + 32)), false, [&](cTQN_RoomRecord& rec) {
      CopyText(rec.name, sizeof rec.name, r, 32);
      CopyText(rec.host, sizeof rec.host, r + 36, 16);
      rec.port = static_cast<int32_t>(Le32(r + 52));
      rec.userCount = static_cast<int32_t>(Le32(r + 60));
      // Host and port come from these records alone; the other updates keep them, since they start
      // from the stored copy.
      rec.addressKnown = 1;
    });
  }
}

void cTQN_RoomList::UpdateFromRiffs(const uint8_t* records, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = records + static_cast<size_t>(i) * kTQNRiffInfoSize;
    Rewrite(static_cast<int32_t>(Le32(r + 36)), false, [&](cTQN_RoomRecord& rec) {
      CopyText(rec.name, sizeof rec.name, r, 32);
      rec.protocol = static_cast<int32_t>(Le32(r + 32));
      CopyText(rec.password, sizeof rec.password, r + 40, 17);
      rec.valueA = Le16(r + 58);
      // Read as signed, so FF FF becomes -1 here while the log line shows the raw 65535 beside it.
      rec.userCount = static_cast<int16_t>(Le16(r + 60));
      rec.valueB = Le16(r + 62);
      rec.inRoom = Le16(r + 64);
      std::memcpy(rec.roomData, r + 66, sizeof rec.roomData);
      rec.readyCount = Le16(r + 322);
      rec.maxReady = Le16(r + 324);
      rec.masterId = Le32(r + 328);
      rec.gameState = r[332];
      LobbyLog("    RIFF: ", rec.name, " numUsers (", Le16(r + 60), ",", rec.userCount, ")");
    });
  }
}

void cTQN_RoomList::UpdateFromMiniRiffs(const uint8_t* records, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = records + static_cast<size_t>(i) * kTQNMiniRiffSize;
    // A mini record has just a name, an id and a user count. A known room keeps its password, data
    // and state; a new one has defaults there until a fuller record comes.
    Rewrite(static_cast<int32_t>(Le32(r + 32)), false, [&](cTQN_RoomRecord& rec) {
      CopyText(rec.name, sizeof rec.name, r, 32);
      rec.userCount = static_cast<int16_t>(Le16(r + 36));
      LobbyLog("    riff: ", rec.name, " commId: ", rec.commId, " numUsers (", Le16(r + 36), ",", rec.userCount, ")");
    });
  }
}

// `m` must hold at least 300 bytes, the last field being the two at 298.
void cTQN_RoomList::UpdateFromChannelCreated(const uint8_t* m) {
  Rewrite(static_cast<int32_t>(Le32(m)), false, [&](cTQN_RoomRecord& rec) {
    CopyText(rec.name, sizeof rec.name, m + 4, 32);
    rec.protocol = static_cast<int32_t>(Le32(m + 36));
    rec.valueA = Le16(m + 296);
    rec.maxReady = Le16(m + 298);
  });
}

// Does not use Rewrite because known and unknown rooms take different fields: a known one gets new
// room data and perhaps a new user count, an unknown one is filled from the whole message. `m`
// must reach byte 347.
void cTQN_RoomList::UpdateFromChannelUpdate(const uint8_t* m, uint32_t localUserId) {
  const int32_t commId = static_cast<int32_t>(Le32(m));
  Lock();
  cTQN_RoomRecord rec;
  if (cQ::Find(&commId, &rec)) {
    LobbyLog("Note: only changing channel data, nothing else");
    std::memcpy(rec.roomData, m + 76, sizeof rec.roomData);
    Remove(&commId);
  } else {
    rec.commId = commId;
    CopyText(rec.name, sizeof rec.name, m + 4, 32);
    rec.protocol = static_cast<int32_t>(Le32(m + 36));
    rec.userCount = static_cast<int16_t>(Le16(m + 44));
    rec.valueB = Le16(m + 46);
    CopyText(rec.password, sizeof rec.password, m + 48, 17);
    std::memcpy(rec.roomData, m + 76, sizeof rec.roomData);
    rec.inRoom = Le16(m + 332);
    rec.maxReady = Le16(m + 334);
    rec.gameState = m[344];
    rec.valueA = Le16(m + 346);
  }
  // The race-room description keeps its writer's id at 124 and the racers connected in bits 1-4
  // of byte 120: a count written by someone else is the news.
  if (Le32(rec.roomData + 124) != localUserId) rec.userCount = (rec.roomData[120] >> 1) & 0x0F;
  Add(&rec, "listnode");
  Unlock();
}

void cTQN_RoomList::Ensure(int32_t commId) {
  Lock();
  // The lookup and the add share one lock, so two callers cannot both find the room absent and add
  // it twice.
  if (!cQ::Find(&commId, nullptr)) {
    cTQN_RoomRecord rec;
    rec.commId = commId;
    Add(&rec, "listnode");
  }
  Unlock();
}

void cTQN_RoomList::SetGameState(int32_t commId, uint8_t state) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.gameState = state; });
}
void cTQN_RoomList::SetInRoom(int32_t commId, uint16_t value) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.inRoom = value; });
}
void cTQN_RoomList::SetMaster(int32_t commId, uint32_t userId) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.masterId = userId; });
}
void cTQN_RoomList::SetReadyCount(int32_t commId, int count) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.readyCount = static_cast<uint16_t>(count); });
}
void cTQN_RoomList::SetUserCount(int32_t commId, int count) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.userCount = count; });
}
void cTQN_RoomList::DecrementReadyCount(int32_t commId) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) {
    // Stops at 0, so a repeated notice cannot take the count below it.
    if (r.readyCount > 0) --r.readyCount;
  });
}
void cTQN_RoomList::SetRoomData(int32_t commId, const void* data, int n) {
  Rewrite(commId, true, [&](cTQN_RoomRecord& r) { r.SetRoomData(data, n); });
}

int cTQN_RoomList::UserCountOf(const char* name) {
  cTQN_RoomRecord rec;
  // Gives 0 for an unknown room as well as for an empty one.
  return FindByName(name, &rec) ? rec.userCount : 0;
}

int cTQN_RoomList::RemoveRoom(int32_t commId) { return Remove(&commId); }

// Hands back a copy, so editing `out` does not change the list. Null `out` just asks whether the
// room exists.
int cTQN_RoomList::FindByName(const char* name, cTQN_RoomRecord* out) {
  RoomNameMatcher byName;
  cTQN_RoomRecord scratch;
  return cQ::Find(name, out ? out : &scratch, &byName);
}

int cTQN_RoomList::FindRoom(int32_t commId, cTQN_RoomRecord* out) {
  cTQN_RoomRecord scratch;
  return cQ::Find(&commId, out ? out : &scratch);
}

// ---- Waits ----

int32_t Lobby_CancelFlag(intptr_t flagAddress) {
  // `flagAddress` must be the address of a live atomic int32; it travels as an integer to fit the
  // library's callback argument.
  return reinterpret_cast<std::atomic<int32_t>*>(flagAddress)->load();
}

int64_t Lobby_NowMs() {
  using namespace std::chrono;
  // The steady clock does not follow changes to the system time, so a wait is neither cut short
  // nor stretched. Only differences between two readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One turn of a polling wait: 0 means look again, otherwise the wait is over. The caller keeps
// `turns`, starting at 0; turns 1 to 63 yield and later ones sleep. The limit is read each turn,
// so a new one applies to a wait already running. At 60 seconds, the wait ends once 60000 ms have
// passed.
int Lobby_PollTurn(int64_t startMs, int& turns) {
  if (INet_GetWaitHook()->ShouldCancel()) return kINetCancelled;
  if (Lobby_NowMs() - startMs >= static_cast<int64_t>(Lobby_WaitLimitMs())) return TQN_TIMEOUT;
  // A few bare yields for an answer that is nearly there, then short sleeps: the answer comes
  // from another thread, and spinning would only take its processor.
  if (++turns < 64) ::sched_yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

int32_t Lobby_WaitRecord(INet_AsyncOps_Executer& executer, uint32_t opId, std::atomic<int32_t>& cancel,
                         INetOp* out) {
  if (opId == 0) return -1;
  for (;;) {
    // Read before the lookup: a result stored right after a failed lookup then makes the count
    // differ from `seen`, so the wait can notice it.
    const uint64_t seen = executer.StoredCount();
    if (executer.GetOpResult(opId, out)) return out->result;
    // A cancel just raises the flag and the loop goes on. The connect reads that flag through
    // Lobby_CancelFlag, and its result is still collected here.
    if (executer.WaitTurn(seen)) cancel = 1;
    if (!INet_IsDefaultWaitHook()) ::sched_yield();
  }
}

// The caller sets `connecting` beforehand. Normally the run clears it; this function does so only
// when no run will come. An id of 0 without `wait` counts as failure only if there is no worker.
// When waiting, `op` is also where the finished record is put.
int32_t Lobby_QueueConnect(INet_AsyncOps_Executer& executer, INetOp& op, std::atomic<int32_t>& cancel,
                           std::atomic<int32_t>& connecting, int wait) {
  const uint32_t id = executer.EnQop(&op, wait ? 1 : 0);
  // Without a worker nothing will run it: the connect is over before it began.
  if (id == 0 && (wait || !executer.m_AsyncOps)) connecting = 0;
  if (!wait) return 0;
  return Lobby_WaitRecord(executer, id, cancel, &op);
}

int32_t Lobby_WaitRecordOrCancel(INet_AsyncOps_Executer& executer, uint32_t opId, INetOp* out) {
  if (opId == 0) return -1;
  for (;;) {
    const uint64_t seen = executer.StoredCount();
    if (executer.GetOpResult(opId, out)) return out->result;
    if (executer.WaitTurn(seen)) {
      // Unlike Lobby_WaitRecord, a cancel here gives up the result and returns at once, with no
      // flag raised for the operation itself.
      executer.Abandon(opId);
      return kINetCancelled;
    }
    if (!INet_IsDefaultWaitHook()) ::sched_yield();
  }
}

// ---- The room ----

cTQN_Room::cTQN_Room(INet_AsyncOps_Worker* worker)
    : INet_AsyncOps_Executer(worker), userList(worker), lobby_(Lobby_Link()) {}

// Done here, while the members that ExecOp uses still exist; by the time the base destructor runs
// they are gone.
cTQN_Room::~cTQN_Room() { Withdraw(); }

// Returns a copy taken under the lock, so the fields belong together even while the worker edits
// the record. Take one copy and use it throughout, since two calls may differ.
cTQN_RoomRecord cTQN_Room::Record() const {
  std::lock_guard<std::mutex> g(recordLock_);
  return record_;
}

void cTQN_Room::SetRecord(const cTQN_RoomRecord& record) {
  std::lock_guard<std::mutex> g(recordLock_);
  record_ = record;
}

int32_t cTQN_Room::CommId() const {
  std::lock_guard<std::mutex> g(recordLock_);
  return record_.commId;
}

int cTQN_Room::InRoom() const {
  std::lock_guard<std::mutex> g(recordLock_);
  return record_.inRoom;
}

int cTQN_Room::IsNamed(const char* name) {
  if (!name) return 0;
  return Record().NameEquals(name);
}

int cTQN_Room::IsCurrent(int32_t commId) { return CommId() == commId; }

// Returns 0 when already in a room, when the connect succeeds, or at once when `wait` is 0; in
// that last case the outcome shows later in InRoom() and `lastError`. Refusals give -1.
int cTQN_Room::Connect(int wait, int flag) {
  const cTQN_RoomRecord rec = Record();
  if (rec.inRoom) {
    LobbyLog("Already connected to room: ", rec.name);
    return 0;
  }
  if (serverId.load() == 0 && std::strcmp(rec.name, "LOBBY") == 0) {
    LobbyLog("Lobby room not allowed on PLS");
    return -1;
  }
  if (connecting.load()) {
    LobbyLog("WARNING: Trying to connect while last connected didn't finish");
    return -1;
  }
  // Set before queueing, as the worker may finish and clear it before the queueing call returns;
  // setting it afterwards would leave it stuck at 1.
  connecting = 1;
  lastError = 0;
  bootedBy = 0;
  userList.Clear();
  messageList.Clear();

  INetOp op;
  op.kind = 0;
  auto& arg = op.Args<TQNArg_AddCommChannel>();
  std::memset(&arg, 0, sizeof arg);
  arg.serverId = serverId.load();
  arg.protocolKind = rec.protocol;
  arg.commId = rec.commId;
  const bool hasPassword = rec.password[0] != 0;
  // A password with `flag` set gives 0x21; neither gives 2.
  arg.flags = (hasPassword ? 1u : 2u) | (flag ? 0x20u : 0u);
  std::memcpy(arg.name, rec.name, sizeof arg.name);
  // The password is split: its first 16 characters go here and the seventeenth into `channelByte`.
  // ExecOp joins them again for its log line.
  std::memcpy(arg.channelValues, rec.password, sizeof arg.channelValues);
  arg.channelByte = static_cast<uint8_t>(rec.password[16]);
  std::memcpy(arg.data, rec.roomData, sizeof arg.data);
  // The low half is the ready limit and the high half repeats the password choice: a limit of 8
  // with a password gives 0x00010008.
  arg.extraValue = rec.maxReady | static_cast<uint32_t>(hasPassword ? 1 : 2) << 16;
  LobbyLog("Connect Room: ", rec.name, " (", arg.serverId, ",", rec.commId, ")");
  if (!wait) {
    LobbyLog("Note: not waiting for connection results on room: ", rec.name);
  } else {
    // Only a waited connect gets the cancel callback, because it is Lobby_WaitRecord that raises
    // the flag. The flag is cleared after the wait so that it cannot cancel the next connect.
    arg.cancel = Lobby_CancelFlag;
    arg.cancelValue = reinterpret_cast<intptr_t>(&cancel);
  }
  const int32_t result = Lobby_QueueConnect(*this, op, cancel, connecting, wait);
  if (!wait) return 0;
  if (result < 0) LobbyLog("Room Connection Failed: ", result);
  else LobbyLog("Room Connected: ", rec.name, " commId: ", CommId());
  cancel = 0;
  return result;
}

int cTQN_Room::Disconnect(int wait) {
  messageList.Clear();
  userList.Clear();
  if (!InRoom() && !connecting.load()) {
    SetRecord(cTQN_RoomRecord{});
    return 0;
  }
  if (connecting.load()) {
    LobbyLog("WARNING: trying to disconnect while connecting");
    const int64_t start = Lobby_NowMs();
    int turns = 0;
    while (connecting.load()) {
      // The connect runs on; when the wait gives up the room is forgotten here and its channel,
      // should it open later, is closed by the server with the connection.
      const int r = Lobby_PollTurn(start, turns);
      if (r == TQN_TIMEOUT) {
        SetRecord(cTQN_RoomRecord{});
        return r;
      }
    }
    // The connect may have ended in failure during the wait, in which case there is no channel to
    // close.
    if (!InRoom()) {
      SetRecord(cTQN_RoomRecord{});
      return 0;
    }
  }
  const cTQN_RoomRecord rec = Record();
  LobbyLog("**DISCONNECT room (", serverId.load(), ",", rec.commId, ") ", rec.name);
  INetOp op;
  op.kind = 1;
  op.Args<RoomPair>() = {serverId.load(), rec.commId, 0, {}};
  // Emptied after the ids are copied into the operation and before the close has run, so the room
  // counts as left even if the close fails.
  SetRecord(cTQN_RoomRecord{});
  if (!wait) {
    EnQop(&op, 0);
    return 0;
  }
  const int32_t result = Lobby_WaitRecordOrCancel(*this, EnQop(&op, 1), &op);
  if (result < 0 && result != kINetCancelled) LobbyLog("RoomServer disconnect Failed = ", result);
  return result;
}

// Forgets the room locally without asking the server to close the channel. The commId test keeps a
// late notice about an earlier room from emptying the current one.
void cTQN_Room::SoftDisconnect(int32_t commId) {
  if (connecting.load()) {
    LobbyLog("WARNING: skipping soft disconnect because user is connecting");
    return;
  }
  const cTQN_RoomRecord rec = Record();
  if (!rec.inRoom) {
    LobbyLog("WARNING: skipping soft disconnect because user is not connected");
    return;
  }
  if (rec.commId != commId) {
    LobbyLog("WARNING: skipping soft disconnect because user is connected to a different commId");
    return;
  }
  LobbyLog("soft disconnect called for commId=", commId);
  messageList.Clear();
  userList.Clear();
  SetRecord(cTQN_RoomRecord{});
}

void cTQN_Room::sendChat(const char* text, const int32_t* targets, int count) {
  if (!text) {
    LobbyLog("BUG: sending a NULL message to cTQN_Room::sendChat()");
    return;
  }
  // The type follows the targets: null sends 128, one target 134, and 2 to 1024 targets 131. A
  // non-null `targets` with a count of 0 or less sends 135 with its first element, so the array
  // must still hold one.
  uint16_t type = 128;
  int32_t single = 0;
  int32_t* list = nullptr;
  int32_t n = 0;
  if (targets && count == 1) {
    type = 134;
    list = new int32_t[1]{targets[0]};
    n = 1;
  } else if (targets && count >= 2 && count <= 1024) {
    type = 131;
    list = new int32_t[count];
    std::memcpy(list, targets, sizeof(int32_t) * count);
    n = count;
  } else if (targets && count > 1024) {
    LobbyLog("Can't send chat to ", count, " Max send == 1024");
    return;
  } else {
    LobbyLog("Sending chat to all (", serverId.load(), ",", CommId(), ")");
    if (targets) {
      type = 135;
      single = targets[0];
      n = 1;
    }
  }
  // The terminator is sent too: "gg" is 3 bytes. The final 1 selects the logged send.
  auto* message = new cTQN_LobbyMessage(ownUser.id, type, text, static_cast<uint32_t>(std::strlen(text) + 1), 1);
  Lobby_QueueChatSend(*this, serverId.load(), CommId(), message, list, single, n);
}

void cTQN_Room::QueuePair(int kind) {
  INetOp op;
  op.kind = kind;
  op.Args<RoomPair>() = {serverId.load(), CommId(), 0, {}};
  EnQop(&op, 0);
}

void cTQN_Room::BootUser(uint32_t userId) {
  LobbyLog("Booting User: ", userId, " from: (", serverId.load(), ",", CommId(), ")");
  INetOp op;
  op.kind = 4;
  op.Args<RoomPair>() = {serverId.load(), CommId(), static_cast<int32_t>(userId), {}};
  EnQop(&op, 0);
}

void cTQN_Room::SendRoomData(const void* data, int n) {
  INetOp op;
  op.kind = 5;
  auto& p = op.Args<RoomPair>();
  p = {serverId.load(), CommId(), 0, {}};
  // Clamped to what `data` can hold. Null data sends zeros, as the record was cleared just above.
  p.value = std::clamp(n, 0, 256);
  if (data) std::memcpy(p.data, data, p.value);
  LobbyLog("Sending Room Data");
  EnQop(&op, 0);
}

void cTQN_Room::UserReady(int ready) {
  INetOp op;
  op.kind = 7;
  op.Args<RoomPair>() = {serverId.load(), CommId(), ready, {}};
  EnQop(&op, 0);
}

void cTQN_Room::Expose() { QueuePair(2); }
void cTQN_Room::Hide() { QueuePair(3); }

int32_t Lobby_RunChatSend(LobbyLink* lobby, INetOp* op) {
  const auto& s = op->Args<ChatSend>();
  int32_t r = -1;
  if (s.message) {
    // The list and payload are freed right after the call, so a link that queues the message must
    // copy both. A null message gives -1, but its targets are still freed.
    const int32_t* list = s.targets ? s.targets : &s.single;
    const cTQN_LobbyMessage& m = *s.message;
    const auto length = static_cast<int32_t>(m.length);
    r = m.logged ? lobby->SendLoggedMessage(s.serverId, s.commId, m.type, list, s.count, m.payload, length)
                 : lobby->SendMessage(s.serverId, s.commId, m.type, list, s.count, m.payload, length);
  }
  delete[] s.targets;
  delete s.message;
  return r;
}

void Lobby_QueueChatSend(INet_AsyncOps_Executer& executer, int32_t serverId, int32_t commId,
                         cTQN_LobbyMessage* message, int32_t* targets, int32_t single, int32_t count) {
  INetOp op;
  op.kind = 6;
  op.Args<ChatSend>() = {message, targets, single, serverId, commId, count};
  // An id of 0 is not enough to free the objects: if there is a worker, they are the run's to
  // delete, and freeing them here too would be a double delete.
  if (executer.EnQop(&op, 0) == 0 && !executer.m_AsyncOps) {
    // Nobody will run it: the record's objects go now.
    delete[] targets;
    delete message;
  }
}

// Runs on the worker, so it takes ids from the operation rather than from the room's record. Its
// return value becomes the operation's result.
int32_t cTQN_Room::ExecOp(INetOp* op) {
  switch (op->kind) {
    case 0: {
      auto& arg = op->Args<TQNArg_AddCommChannel>();
      char password[18] = {};
      std::memcpy(password, arg.channelValues, 16);
      password[16] = static_cast<char>(arg.channelByte);
      LobbyLog("Async connect room: ", arg.name, " maxReady:", arg.extraValue & 0xFFFF, " password:", password);
      const int32_t r = lobby_->AddCommChannel(&arg, channelOption1, channelOption2);
      if (r < 0) {
        LobbyLog("Failed to connect to room: ", arg.name, " err=", r);
        // Stored before `connecting` is cleared, so whoever sees the connect ended finds its error
        // in place.
        lastError = r;
        connecting = 0;
        return r;
      }
      // A result of 0 or more is the channel's id and replaces the one asked for. The record must
      // be updated before `connecting` is cleared: Disconnect waits for that and then asks
      // InRoom(), and in the other order it could forget the room without closing its channel.
      EditRecord([&](cTQN_RoomRecord& rec) {
        rec.inRoom = 1;
        rec.commId = r;
      });
      connecting = 0;
      LobbyLog("Async room connected: ", arg.name, " serverId:", arg.serverId, " commId:", r);
      userList.RequestUserList(arg.serverId, r);
      // Success is 0, not the id; callers read the id from CommId().
      return 0;
    }
    case 1: {
      const auto& p = op->Args<RoomPair>();
      return lobby_->CloseCommChannel(p.serverId, p.commId);
    }
    case 2: {
      const auto& p = op->Args<RoomPair>();
      LobbyLog("send EXPOSE_CHANNEL server:", p.serverId, " comm:", p.commId);
      return lobby_->SetCommChannelFlags(p.serverId, p.commId, 256);
    }
    case 3: {
      const auto& p = op->Args<RoomPair>();
      LobbyLog("send HIDE_CHANNEL server:", p.serverId, " comm:", p.commId);
      return lobby_->SetCommChannelFlags(p.serverId, p.commId, 128);
    }
    case 4: {
      const auto& p = op->Args<RoomPair>();
      return lobby_->BootUserFromChannel(p.serverId, p.commId, p.value);
    }
    case 5: {
      const auto& p = op->Args<RoomPair>();
      TQN_ChannelInfo info{};
      info.commId = p.commId;
      // The call takes no length, so the whole structure goes out: with 100 bytes given, the rest
      // of `info.data` is zeros.
      std::memcpy(info.data, p.data, std::min<size_t>(static_cast<size_t>(p.value), sizeof info.data));
      return lobby_->SetCommChannelData(p.serverId, &info);
    }
    case 6:
      return Lobby_RunChatSend(lobby_, op);
    case 7: {
      const auto& p = op->Args<RoomPair>();
      LobbyLog("Sending userReady =", p.value ? "TRUE" : "FALSE");
      // Any non-zero `ready` sends 32. Not ready is a flag of its own, 64, not the absence of 32.
      return lobby_->SetCommChannelFlags(p.serverId, p.commId, p.value ? 32 : 64);
    }
    default:
      return -1;
  }
}
