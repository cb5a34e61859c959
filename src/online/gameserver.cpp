/*
 * Runs the connections to the lobby, chat, game-room and game servers through the lobby library.
 * Public calls pack their arguments into an INetOp record, and RunOp later makes the library call
 * for it. Callers either return at once, wait for the record's result, or poll the room list until
 * an answer shows up there. The primary lobby holds the chat and game-room servers, and the
 * game-room server holds the game server. Connections are made in that order, each looking up the
 * next server's address in its own room list. The Online_ functions at the end pick the objects
 * the game uses.
 */
#include "online/gameserver.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/cq.h"
#include "netplay/lobby.h"
#include "online/session.h"

namespace {
// Arguments of record kinds 1, 3 and 5. Kind 1 uses only the server id.
struct ServerPair {
  int32_t serverId;
  int32_t commId;
};

struct UserDataArgs {
  TQNUserRecord record;
};

// The target is held as a copy, since a queued ping runs after the caller has returned. The two
// values are passed back to `done` untouched.
struct PingArgs {
  char target[256];
  LobbyPingDone done;
  intptr_t value1;
  intptr_t value2;
};

// The library returns the object's address as the user value given at registration, so the object
// must outlive that registration. Detach ends it.
void ChatArrived(int32_t, int32_t commId, int32_t sender, uint16_t type, const void* data, int32_t length,
                 intptr_t object) {
  reinterpret_cast<cTQN_Server*>(object)->OnChatMessage(commId, static_cast<uint32_t>(sender), type,
                                                        static_cast<const uint8_t*>(data), length);
}

void CommandArrived(int32_t, int32_t opcode, const void* message, int32_t length, intptr_t object) {
  reinterpret_cast<cTQN_Server*>(object)->OnCommand(static_cast<uint32_t>(opcode),
                                                    static_cast<const uint8_t*>(message), length);
}

// The game server's pair: the same behaviour, its own entry points.
void GameChatArrived(int32_t server, int32_t commId, int32_t sender, uint16_t type, const void* data,
                     int32_t length, intptr_t object) {
  ChatArrived(server, commId, sender, type, data, length, object);
}
void GameCommandArrived(int32_t server, int32_t opcode, const void* message, int32_t length, intptr_t object) {
  CommandArrived(server, opcode, message, length, object);
}

// Keeps at most size - 1 characters and zeroes the rest, so a 256-byte field holds 255 and a
// terminator. Null text gives an empty field.
void CopyCut(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text) std::strncpy(out, text, size - 1);
}
}  // namespace

void Lobby_FillConnectArgs(TQNArg_ConnectToServer& arg, const cTQN_Server& s);

// ---- cTQN_Server ----

cTQN_Server::cTQN_Server(INet_AsyncOps_Worker* w)
    : INet_AsyncOps_Executer(w), room(w), userList(w), lobby(Lobby_Link()), worker(w) {
  callbacks.gameMessage = ChatArrived;
  callbacks.gameMessageUser = reinterpret_cast<intptr_t>(this);
  callbacks.serverCommand = CommandArrived;
  callbacks.serverCommandUser = reinterpret_cast<intptr_t>(this);
}

cTQN_Server::~cTQN_Server() { Detach(); }

void cTQN_Server::Detach() {
  // The worker must run no record of an object that is going away, nor the library call it back.
  Withdraw();
  // Swapping in -1 makes a repeated Detach skip the library calls, which matters because derived
  // and base destructors both call it. The empty server data goes in before the log-off, so the
  // callbacks are withdrawn first.
  const int32_t id = serverId.exchange(-1);
  if (id >= 0) {
    const TQN_ServerData none{};
    lobby->SetServerData(id, &none);
    lobby->LogOffServer(id);
  }
}

void cTQN_Server::InstallCallbacks() {
  callbacks = {};
  callbacks.gameMessage = ChatArrived;
  callbacks.gameMessageUser = reinterpret_cast<intptr_t>(this);
  callbacks.serverCommand = CommandArrived;
  callbacks.serverCommandUser = reinterpret_cast<intptr_t>(this);
}

void cTQN_Server::setUser(const cTQN_User* user) {
  if (user) currentUser = *user;
}

// With `wait` 0 the return value 0 means only that the request was queued. The outcome then shows
// in `connected`, or in `lastError` on failure.
int cTQN_Server::Connect(const char* host, int portNumber, const cTQN_User* user, int option, int wait) {
  if (connected.load()) return TQN_ERR_CHANNEL_ALREADY_OPEN;
  CopyCut(hostName, sizeof hostName, host);
  port = portNumber;
  connectOption = option;
  if (user) currentUser = *user;
  if (!host || !*host) {
    LobbyLog("Err: Connecting to server, invalid host name");
    return -12;
  }
  LobbyLog("Connecting to server: ", host);
  forcedOff = 0;
  lastError = 0;
  // Entries left from an earlier connection must go before the new one starts. ConnectToRoomServer
  // waits for a room list that is not empty, and old entries would end that wait at once.
  roomList.Clear();
  messageList.Clear();
  userList.Clear();
  room.SetRecord(cTQN_RoomRecord{});
  room.messageList.Clear();
  room.userList.Clear();
  room.ownUser = currentUser;

  INetOp op;
  op.kind = 0;
  auto& arg = op.Args<TQNArg_ConnectToServer>();
  std::memset(&arg, 0, sizeof arg);
  Lobby_FillConnectArgs(arg, *this);
  // Set before the record is queued, because RunOp clears it when the attempt ends. Set
  // afterwards, it could overwrite that and stay on.
  connecting = 1;
  if (wait) {
    arg.cancel = Lobby_CancelFlag;
    arg.cancelValue = reinterpret_cast<intptr_t>(&cancel);
  }
  const int32_t result = Lobby_QueueConnect(*this, op, cancel, connecting, wait);
  if (!wait) return 0;
  if (result < 0) LobbyLog("RoomServer Connection Failed = ", result);
  else LobbyLog("RoomServer ", hostName, " Connected");
  cancel = 0;
  // A successful result is the server id, which is turned into 0 here. Callers that need the id
  // read `serverId`.
  return result < 0 ? result : 0;
}

// The copies take the size of the destination fields, so the server's own host name, user name and
// user data fields must be at least that large.
void Lobby_FillConnectArgs(TQNArg_ConnectToServer& arg, const cTQN_Server& s) {
  std::memcpy(arg.host, s.hostName, sizeof arg.host);
  arg.port = s.port;
  arg.flags = static_cast<uint32_t>(s.connectOption);
  std::memcpy(arg.loginName, s.currentUser.name, sizeof arg.loginName);
  arg.userId = static_cast<int32_t>(s.currentUser.id);
  std::memcpy(arg.userData, s.currentUser.userData, sizeof arg.userData);
  arg.callbacks = s.callbacks;
  // The login's key object and the account's user value; none before a login. The library takes
  // no shard id.
  if (gINetSession && gINetSession->services) {
    INet_Account* account = gINetSession->services->Account();
    if (const TQNLoginResult* block = account->GetLoginBlock()) arg.sessionKey = block->sessionKeyObject;
    arg.callerValue = account->GetUserId();
  }
}

// The room is left first, even when this server is not connected. `connected` drops before the
// log-off is queued, so calls that check it stop at once, and the id travels in the record.
int cTQN_Server::Disconnect(int wait) {
  room.Disconnect(0);
  if (!connected.load()) return 0;
  LobbyLog("Game is calling server disconnect for serverId=", serverId.load());
  connected = 0;
  INetOp op;
  op.kind = 1;
  op.Args<ServerPair>() = {serverId.load(), 0};
  if (!wait) {
    EnQop(&op, 0);
    return 0;
  }
  return Lobby_WaitRecordOrCancel(*this, EnQop(&op, 1), &op);
}

// The local copy is changed first and the record is filled from it, so both hold the same block.
// The return value is the queued record's id, not the server's answer.
uint32_t cTQN_Server::SetMyUserData(const void* block, int n) {
  currentUser.SetUserData(block, n);
  INetOp op;
  op.kind = 2;
  auto& a = op.Args<UserDataArgs>();
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.record.userData, currentUser.userData, sizeof a.record.userData);
  return EnQop(&op, 0);
}

// Compares byte by byte like memcmp: {1, 5} against a stored {1, 7} gives -1. Null gives 1, and a
// length of 0 or less gives 0, which SetMyUserData in the primary lobby takes as nothing to send.
int cTQN_Server::CompareMyUserData(const void* block, int n) {
  if (!block) return 1;
  n = std::clamp(n, 0, static_cast<int>(sizeof currentUser.userData));
  const auto* b = static_cast<const uint8_t*>(block);
  for (int i = 0; i < n; ++i) {
    if (b[i] != currentUser.userData[i]) return b[i] < currentUser.userData[i] ? -1 : 1;
  }
  return 0;
}

void cTQN_Server::SoftDisconnect() {
  LobbyLog("Game is calling soft disconnect for serverId=", serverId.load());
  LobbyLog("ToDo: kill GameServer Connection\n");
  connected = 0;
  room.SoftDisconnect(room.CommId());
  roomList.Clear();
}

// Looks up a room server by name in this server's list and connects `other` to it as the current
// user. If `other` is already connected its server id is returned instead of 0, so callers test
// for a result below zero.
int cTQN_Server::ConnectToRoomServer(const char* roomName, cTQN_Server* other, int wait, int option) {
  if (!connected.load()) return TQN_NOT_CONNECTED;
  if (!other) return TQN_BAD_PARAM;
  if (other->connected.load()) return other->serverId.load();
  const int64_t start = Lobby_NowMs();
  int turns = 0;
  // The list fills after the connect, when RunOp has queued the request for it. The wait ends with
  // the first entry or with a nonzero result of Lobby_PollTurn.
  while (roomList.Count() == 0) {
    if (int r = Lobby_PollTurn(start, turns)) return r;
  }
  CopyCut(other->roomServerName, sizeof other->roomServerName, roomName);
  cTQN_RoomRecord entry;
  if (!roomName || !roomList.FindByName(roomName, &entry)) return TQN_SERVER_NOT_FOUND;
  // An entry can be listed before its address is known. The request below fills `entry` again once
  // the address has arrived.
  if (!entry.addressKnown) {
    if (int r = sendGetServerInfo(serverId.load(), entry.commId, &entry)) return r;
  }
  return other->Connect(entry.host, entry.port, &currentUser, option, wait);
}

int cTQN_Server::sendGetServerInfo(int32_t server, int32_t commId, cTQN_RoomRecord* record) {
  if (!roomList.FindRoom(commId, nullptr)) {
    LobbyLog("QLM - ERR: sendGetServerInfo(", server, ",", commId, "), TQN_BAD_COMM_CHANNEL");
    return TQN_BAD_COMM_CHANNEL;
  }
  INetOp op;
  op.kind = 3;
  op.Args<ServerPair>() = {server, commId};
  // This wait covers only the sending of the request. The answer arrives later in the room list,
  // which is why the loop below polls it.
  if (int r = Lobby_WaitRecordOrCancel(*this, EnQop(&op, 1), &op)) return r;
  cTQN_RoomRecord scratch;
  cTQN_RoomRecord* out = record ? record : &scratch;
  const int64_t start = Lobby_NowMs();
  int turns = 0;
  for (;;) {
    // The entry is read afresh on each turn, as it may change or vanish in between. A room that
    // has left the list ends the wait with an error.
    if (!roomList.FindRoom(commId, out)) {
      LobbyLog("QLM - ERR: sendGetServerInfo(", server, ",", commId,
               "), TQN_BAD_COMM_CHANNEL while waiting for running server Info");
      return TQN_BAD_COMM_CHANNEL;
    }
    if (out->addressKnown) return 0;
    if (int r = Lobby_PollTurn(start, turns)) return r;
  }
}

int cTQN_Server::sendStartServer() {
  const int32_t commId = room.CommId();
  INetOp op;
  op.kind = 5;
  op.Args<ServerPair>() = {serverId.load(), commId};
  const int32_t r = Lobby_WaitRecordOrCancel(*this, EnQop(&op, 1), &op);
  if (r < 0) return r;
  const int64_t start = Lobby_NowMs();
  int turns = 0;
  for (;;) {
    cTQN_RoomRecord rec;
    if (!roomList.FindRoom(commId, &rec)) {
      LobbyLog("QLM - ERR: sendStartServer(", commId, "), TQN_BAD_COMM_CHANNEL while waiting for running server Info");
      return TQN_BAD_COMM_CHANNEL;
    }
    // State 8 ends the wait as a failed start and 4 as a success. With other states the polling
    // goes on.
    if (rec.gameState == 8) {
      LobbyLog("Failed: Game Server start");
      return TQN_SERVER_NOT_FOUND;
    }
    if (rec.gameState == 4) return 0;
    if (int w = Lobby_PollTurn(start, turns)) return w;
  }
}

// Adds a second channel to a connection that already exists and waits for it. If that fails, the
// whole connection is dropped, so the caller has to connect again before another try.
int cTQN_Server::AddUDPChannel(int preferUdp) {
  INetOp op;
  op.kind = 7;
  auto& arg = op.Args<TQNArg_AddCommChannel>();
  std::memset(&arg, 0, sizeof arg);
  arg.serverId = serverId.load();
  arg.protocolKind = preferUdp ? TQN_PROTOCOL_UDP_PREFERRED : TQN_PROTOCOL_TCP;
  arg.commId = 1;
  // Gives 0x4002 when UDP is preferred and 0x2 otherwise.
  arg.flags = 0x2u | (preferUdp ? 0x4000u : 0u);
  std::strncpy(arg.name, "TCPwDrop", sizeof arg.name - 1);
  arg.extraValue = 2u << 16;
  arg.cancel = Lobby_CancelFlag;
  arg.cancelValue = reinterpret_cast<intptr_t>(&cancel);
  LobbyLog("Adding UDP Channel");
  const int32_t result = Lobby_WaitRecord(*this, EnQop(&op, 1), cancel, &op);
  if (result < 0) {
    LobbyLog("Add UDP Channel Failed: ", result);
    Disconnect(0);
  } else {
    LobbyLog("UDP Channel Added!!! ");
    // The library's result replaces the room's comm id. EditRecord changes just this field and
    // leaves the rest of the record as it is.
    room.EditRecord([&](cTQN_RoomRecord& rec) { rec.commId = result; });
  }
  cancel = 0;
  return result < 0 ? result : 0;
}

void cTQN_Server::sendGetMiniRoomList() {
  if (!connected.load()) {
    LobbyLog("Skipping sendGetMiniRoomList, not connected to: ", serverId.load());
    return;
  }
  INetOp op;
  op.kind = 8;
  EnQop(&op, 0);
}

void cTQN_Server::sendGetBigRoomList() {
  if (!connected.load()) {
    LobbyLog("Skipping sendGetBigRoomList, not connected to: ", serverId.load());
    return;
  }
  INetOp op;
  op.kind = 9;
  EnQop(&op, 0);
}

void cTQN_Server::sendDirectChat(const void* data, uint32_t targetId, uint32_t length, int logged) {
  // The message is handed over to Lobby_QueueChatSend and not freed here. A single target travels
  // as a plain value with a null list and a count of 1.
  auto* message = new cTQN_LobbyMessage(currentUser.id, 133, data, length, logged);
  Lobby_QueueChatSend(*this, serverId.load(), 0, message, nullptr, static_cast<int32_t>(targetId), 1);
}

void cTQN_Server::sendDirectChat(const void* data, const int32_t* targets, int count, uint32_t length, int logged) {
  // An empty target list is logged as a bug, while a null list or a negative count is ignored
  // silently.
  if (count == 0) {
    LobbyLog("BUG: sendDirectChat to numUsers=0");
    return;
  }
  if (!targets || count < 0) return;
  // The targets are copied because the send runs later, when the caller's array may be gone. The
  // copy is handed over along with the message.
  auto* list = new int32_t[count];
  std::memcpy(list, targets, sizeof(int32_t) * count);
  auto* message = new cTQN_LobbyMessage(currentUser.id, 131, data, length, logged);
  Lobby_QueueChatSend(*this, serverId.load(), 0, message, list, 0, count);
}

// Returns at once. The result comes through `done`, called on the thread that runs the record, so
// the callback must not assume it is on the caller's thread.
void cTQN_Server::Ping(const char* target, LobbyPingDone done, intptr_t value1, intptr_t value2) {
  INetOp op;
  op.kind = 4;
  auto& a = op.Args<PingArgs>();
  CopyCut(a.target, sizeof a.target, target);
  a.done = done;
  a.value1 = value1;
  a.value2 = value2;
  EnQop(&op, 0);
}

int32_t cTQN_Server::RunPing(const char* target, LobbyPingDone done, intptr_t value1, intptr_t value2) {
  if (!target || !*target) return -1;
  // The analysis part of the library is set up on the first ping. The flag is set only after all
  // three steps succeed, so a failed set-up is tried again from the start by the next ping.
  if (!analysisReady.load()) {
    if (int r = lobby->AnalyzeInit()) {
      LobbyLog("Problem: AnalyzeInit() returned: ", r);
      return -1;
    }
    if (int r = lobby->AnalyzeSetProtocol(1, 0, 0, 0, 30)) {
      LobbyLog("Problem: AnalyzeSetProtocol(ANALYZE_PROTO_ICMP) returned: ", r);
      return -1;
    }
    if (lobby->AnalyzeProtocolInit()) {
      LobbyLog("Problem: AnalyzeProtocolInit() failed\n");
      return -1;
    }
    analysisReady = 1;
  }
  uint32_t result[3] = {};
  const int r = lobby->AnalyzeLatency(target, 1, result);
  // Called for a failed measurement too, with 0 as its second argument and before the return. An
  // empty target or a failed set-up returns earlier without calling it, so a caller cannot count
  // on one callback per ping.
  if (done) done(target, r >= 0 ? 1 : 0, result, value1, value2);
  if (r < 0) {
    LobbyLog("Warning: Ping failed = ", r);
    return -1;
  }
  return 0;
}

// Makes the library call for one queued record and returns its result to whoever waits on it.
// `kind` decides how the argument bytes are read, so each case must use the type that the queuing
// method wrote.
int32_t cTQN_Server::RunOp(INetOp* op) {
  switch (op->kind) {
    case 0: {
      auto& arg = op->Args<TQNArg_ConnectToServer>();
      const int32_t r = lobby->ConnectToServer(&arg);
      if (r >= 0) {
        // The ids are stored before `connected` is raised, so a thread that sees the flag also
        // finds a valid server id.
        serverId = r;
        room.serverId = r;
        connected = 1;
        INetOp mini;
        mini.kind = 8;
        // Queued without waiting: a wait at this point would hold up the very code that has to run
        // the record.
        EnQop(&mini, 0);
        userList.RequestShortUserList(r, 0);
      } else {
        lastError = r;
      }
      // Cleared on success and failure alike, after the ids or the error are in place, so whoever
      // watches it can then read the outcome.
      connecting = 0;
      return r;
    }
    case 1:
      return lobby->LogOffServer(op->Args<ServerPair>().serverId);
    case 2:
      return lobby->SetMyUserData(serverId.load(), &op->Args<UserDataArgs>().record);
    case 3: {
      const auto& p = op->Args<ServerPair>();
      LobbyLog("Sending TQNGetServerInfo(", p.serverId, ",", p.commId, ")");
      return lobby->GetServerInfo(p.serverId, p.commId);
    }
    case 4: {
      auto& a = op->Args<PingArgs>();
      a.target[sizeof a.target - 1] = 0;
      return RunPing(a.target, a.done, a.value1, a.value2);
    }
    case 5: {
      const auto& p = op->Args<ServerPair>();
      LobbyLog("Sending TQNStartGame(", p.serverId, ",", p.commId, ")");
      return lobby->StartGameServer(p.serverId, p.commId);
    }
    case 6:
      return Lobby_RunChatSend(lobby, op);
    case 7: {
      auto& arg = op->Args<TQNArg_AddCommChannel>();
      int32_t r = lobby->AddCommChannel(&arg, static_cast<uint32_t>(-1), 1);
      // A result of 1 is also a success and is logged as the UDP-preferred case. It is folded into
      // 0 before AddUDPChannel sees it.
      if (r == 1) {
        LobbyLog("Connected to game server UDPPref channel\n");
        r = 0;
      }
      return r;
    }
    case 8:
      LobbyLog("GetMiniRiff: ", serverId.load());
      return lobby->SendCommand(serverId.load(), 0, 780, nullptr, 0);
    case 9:
      LobbyLog("GetBigRiff: ", serverId.load());
      return lobby->GetRIFFList(serverId.load());
    default:
      return -1;
  }
}

int cTQN_Server::SelectRoom(const char* name) {
  const cTQN_RoomRecord rec = room.Record();
  // While a room is joined or being joined the record must not change. The call then succeeds only
  // if the name is that same room's.
  const bool busy = rec.inRoom || room.connecting.load();
  if (busy) return rec.NameEquals(name) ? 1 : 0;
  cTQN_RoomRecord chosen;
  if (name && roomList.FindByName(name, &chosen)) {
    // The list's copy may carry a flag from its source, but choosing a room does not yet mean
    // being in it. A name not in the list gets a blank record with comm id 0.
    chosen.inRoom = 0;
  } else {
    chosen = cTQN_RoomRecord{};
    chosen.SetName(name);
    chosen.commId = 0;
  }
  // A password must not carry over into the newly chosen record.
  chosen.password[0] = 0;
  room.SetRecord(chosen);
  return 1;
}

int cTQN_Server::OpenRoom(const char* name, const char* password, const void* data, int length, int maxReady,
                          int32_t commId) {
  // The previous room is left and waited for before its record is overwritten with the new one.
  room.Disconnect(1);
  cTQN_RoomRecord rec;
  rec.SetName(name);
  CopyCut(rec.password, sizeof rec.password, password);
  rec.SetRoomData(data, length);
  rec.maxReady = static_cast<uint16_t>(maxReady);
  rec.commId = commId;
  room.SetRecord(rec);
  const int r = room.Connect(1, 0);
  if (r >= 0) {
    roomList.Ensure(room.CommId());
    // The opener's list entry holds the description it opened the room with: the server tells the
    // room's data only to those outside it, and an empty entry read back before the opener is
    // known as host would reset its set-up (no fee, one place) and be published so.
    if (data && length > 0) roomList.SetRoomData(room.CommId(), data, length);
    // A room asked for with comm id 0 learns its id when the connect returns, but the server names
    // its master at once: a master notice that came first matched no room and was lost for the
    // room's record, which would then never make its opener the race's host. The list kept it.
    cTQN_RoomRecord listed;
    if (room.Record().masterId == 0 && roomList.FindRoom(room.CommId(), &listed) && listed.masterId) {
      room.EditRecord([&](cTQN_RoomRecord& rec) {
        // Tested again inside the edit, because a master notice may have arrived since the record
        // was read above, and that newer id must not be overwritten.
        if (rec.masterId == 0) rec.masterId = listed.masterId;
      });
      // The master is kept in three places that must agree: the room's record, its user list and
      // the flag on our own user.
      room.userList.SetMaster(listed.masterId);
      if (listed.masterId == room.ownUser.id) room.ownUser.master = 1;
    }
  }
  return r;
}

int cTQN_Server::GetUserCount(const char* name) {
  // With a name the figure comes from the room list's entry. Without one, the users known on this
  // server are counted.
  if (name) return roomList.UserCountOf(name);
  return userList.Count();
}

// ---- The game server ----

cTQN_GameServer::cTQN_GameServer(INet_AsyncOps_Worker* w) : cTQN_Server(w), mUserList_Added(w), mUserList_Removed(w) {
  // The base constructor has already put in its own entry points. They are replaced here, before a
  // connect can copy them into its arguments.
  InstallCallbacks();
}

void cTQN_GameServer::InstallCallbacks() {
  callbacks = {};
  callbacks.gameMessage = GameChatArrived;
  // ChatArrived casts this value back to cTQN_Server*, so the cTQN_Server part must stay at the
  // start of the object.
  callbacks.gameMessageUser = reinterpret_cast<intptr_t>(this);
  callbacks.serverCommand = GameCommandArrived;
  callbacks.serverCommandUser = reinterpret_cast<intptr_t>(this);
}

// The comm id and the message type are dropped: whatever arrives on this connection goes to the
// game as a game message.
void cTQN_GameServer::OnChatMessage(int32_t, uint32_t senderId, uint32_t, const uint8_t* data, int32_t length) {
  OnGameMessage(senderId, data, length);
}

void cTQN_GameServer::OnGameMessage(uint32_t sender, const uint8_t* bytes, int length) {
  // The hook is loaded once, so the pointer tested is the one called even if another thread
  // changes it. Without a hook the message is dropped.
  if (GameMessageHook hook = gGameMessageHook.load()) hook(sender, bytes, length);
}

int cTQN_GameServer::Send(int32_t commId, const cTQN_User* target, const uint8_t* bytes, int length) {
  // With a target the message goes out as type 134 to that user's id. Without one it is type 135
  // and carries our own id. The library is called directly here, not through a queued record.
  const int32_t to = static_cast<int32_t>(target ? target->id : currentUser.id);
  return lobby->SendMessage(serverId.load(), commId, target ? 134 : 135, &to, 1, bytes, length);
}

int cTQN_GameServer::SendGameMessage(const cTQN_User* target, const uint8_t* bytes, int length) {
  int r = -1;
  // Up to five attempts follow each other without a pause, stopping at the first result that is
  // not negative. After five failures the last error is returned.
  for (int attempt = 0; attempt < 5; ++attempt) {
    r = Send(0, target, bytes, length);
    if (r >= 0) break;
  }
  return r;
}

int cTQN_GameServer::SendGameDatagram(const cTQN_User* target, const uint8_t* bytes, int length) {
  // Uses comm id 1, the one AddUDPChannel asks for, and sends once. A lost or failed datagram is
  // left to the caller.
  return Send(1, target, bytes, length);
}

int cTQN_GameServer::PopAddedUser(cTQN_User* out) { return mUserList_Added.TakeFirst(out); }
int cTQN_GameServer::PopRemovedUser(cTQN_User* out) { return mUserList_Removed.TakeFirst(out); }

// ---- The game-room server ----

cTQN_GameRoomServer::cTQN_GameRoomServer(INet_AsyncOps_Worker* w) : cTQN_Server(w), gameServer(w) {}

int cTQN_GameRoomServer::sendDisconnect(int wait) {
  LobbyLog("In cTQN_GameRoomServer::sendDisconnect");
  // The game server was reached through this connection, so it is closed first.
  gameServer.Disconnect(wait);
  return cTQN_Server::Disconnect(wait);
}

void cTQN_GameRoomServer::setUser(const cTQN_User* user) {
  cTQN_Server::setUser(user);
  gameServer.setUser(user);
}

// ---- The primary lobby ----

cTQN_PrimaryLobbyServer::cTQN_PrimaryLobbyServer(INet_AsyncOps_Worker* w)
    : cTQN_Server(w), chatServer(w), gameRoomServer(w), directChat(this) {}

// Each derived class detaches in its own destructor, because its members are destroyed before the
// base destructor runs. A record or callback arriving in between would meet a half-destroyed
// object.
cTQN_PrimaryLobbyServer::~cTQN_PrimaryLobbyServer() { Detach(); }
cTQN_GameServer::~cTQN_GameServer() { Detach(); }
cTQN_GameRoomServer::~cTQN_GameRoomServer() { Detach(); }

int cTQN_PrimaryLobbyServer::ConnectUser(const char* host, int portNumber, const cTQN_User* user) {
  // Hands the user to the chat, game-room and game servers as well, so that later connects to them
  // use the same identity.
  setUser(user);
  return cTQN_Server::Connect(host, portNumber, user, 0, 1);
}

int cTQN_PrimaryLobbyServer::Disconnect(int wait) {
  // The servers reached through the lobby are closed before the lobby itself. Each call returns
  // early by itself when its server is not connected.
  chatServer.Disconnect(wait);
  gameRoomServer.Disconnect(wait);
  return cTQN_Server::Disconnect(wait);
}

void cTQN_PrimaryLobbyServer::setUser(const cTQN_User* user) {
  // A null user leaves the lobby and its servers with the identity they had.
  if (!user) {
    LobbyLog("BUG: cTQN_PrimaryLobbyServer::setUser passed NULL");
    return;
  }
  currentUser = *user;
  chatServer.setUser(user);
  gameRoomServer.setUser(user);
}

uint32_t cTQN_PrimaryLobbyServer::SetMyUserData(const void* block, int n) {
  // Before a connection the block is only kept in `currentUser`, from where Lobby_FillConnectArgs
  // reads it. The 0 returned means that nothing was queued.
  if (!connected.load()) {
    currentUser.SetUserData(block, n);
    return 0;
  }
  uint32_t id = 0;
  // An unchanged block is not sent again, and the id then stays 0. The game-room server is
  // compared separately below, since its own copy may differ from the lobby's.
  if (CompareMyUserData(block, n) != 0) id = cTQN_Server::SetMyUserData(block, n);
  if (gameRoomServer.connected.load() && gameRoomServer.CompareMyUserData(block, n) != 0)
    gameRoomServer.SetMyUserData(block, n);
  return id;
}

int cTQN_PrimaryLobbyServer::ConnectChatServer(const char* roomName, int wait) {
  chatServer.setUser(&currentUser);
  return ConnectToRoomServer(roomName, &chatServer, wait, 0);
}

int cTQN_PrimaryLobbyServer::ConnectGameRoomServer(const char* roomName) {
  gameRoomServer.setUser(&currentUser);
  SelectRoom(roomName);
  const int r = ConnectToRoomServer(roomName, &gameRoomServer, 1, 0);
  if (r < 0) return r;
  // The connect itself asks only for the short list, so the full one is requested here. The call
  // returns once the room list has an entry, so callers can look up rooms straight away.
  gameRoomServer.sendGetBigRoomList();
  const int64_t start = Lobby_NowMs();
  int turns = 0;
  while (gameRoomServer.roomList.Count() == 0) {
    if (int w = Lobby_PollTurn(start, turns)) {
      // If no list comes, the connection just made is closed again without waiting, so a failed
      // call does not leave the game-room server connected.
      gameRoomServer.sendDisconnect(0);
      return w;
    }
  }
  return r;
}

int cTQN_PrimaryLobbyServer::ConnectGameServer(int preferUdp) {
  const cTQN_RoomRecord rec = gameRoomServer.room.Record();
  // The game server is looked up under the name of the joined room, so a room must have been
  // entered first. The extra channel is added only after that connection stands.
  if (!rec.inRoom) return TQN_NOT_CONNECTED;
  const int r = gameRoomServer.ConnectToRoomServer(rec.name, &gameRoomServer.gameServer, 1, 0);
  if (r < 0) return r;
  return gameRoomServer.gameServer.AddUDPChannel(preferUdp);
}

// ---- The game's object ----

namespace {
std::atomic<cTQN_PrimaryLobbyServer*> gLobbyOverride{nullptr};

cTQN_PrimaryLobbyServer& IdleLobby() {
  // Built on the first call that needs it. This unconnected object lets Online_Lobby return a
  // usable pointer before a session exists.
  static cTQN_PrimaryLobbyServer idle;
  return idle;
}
}  // namespace

std::atomic<GameMessageHook> gGameMessageHook{nullptr};

// An override set through Online_SetLobby comes first, then the session's lobby, then the idle
// one, so the result is not null and callers need no check.
cTQN_PrimaryLobbyServer* Online_Lobby() {
  if (cTQN_PrimaryLobbyServer* p = gLobbyOverride.load()) return p;
  if (gINetSession && gINetSession->lobby) return gINetSession->lobby;
  return &IdleLobby();
}

// Null removes the override. The pointer is only stored, so the object must stay alive until it is
// replaced here.
void Online_SetLobby(cTQN_PrimaryLobbyServer* lobby) { gLobbyOverride.store(lobby); }

namespace {
std::atomic<cTQN_GameServer*> gRaceServer{nullptr};
std::atomic<cTQN_GameRoomServer*> gRaceRoomServer{nullptr};
}  // namespace

// Overrides both race servers, and null for either one restores the lobby's own. The two stores
// are separate, so another thread may briefly see one new pointer and one old.
void Online_SetRaceServers(cTQN_GameServer* game, cTQN_GameRoomServer* room) {
  gRaceServer.store(game);
  gRaceRoomServer.store(room);
}

cTQN_GameServer* Online_RaceServer() {
  if (cTQN_GameServer* p = gRaceServer.load()) return p;
  // Looked up through Online_Lobby on each call, so the answer changes along with the lobby. A
  // pointer kept from earlier may belong to a previous one.
  return &Online_Lobby()->gameRoomServer.gameServer;
}

cTQN_GameRoomServer* Online_RaceRoomServer() {
  if (cTQN_GameRoomServer* p = gRaceRoomServer.load()) return p;
  return &Online_Lobby()->gameRoomServer;
}
