/*
 * Builds the record of a connected server (channels, users, callbacks, own user entry, ciphers)
 * and keeps the table that finds such records by id. AddServer lists a new record's control
 * channel and then puts the record in the table; RemoveServer logs it off, erases it and last
 * clears its callbacks, while references held elsewhere keep the record alive. Outgoing messages
 * pass through Wrap and incoming ones through Unwrap when a session key is in use, and the
 * delivery thread reaches the owner's callbacks through DeliverGameMessage. The callback lock must
 * not be waited for under the table's lock, because a callback in progress holds the first and may
 * want the second.
 */
#include "netplay/lobbytable.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "netplay/lobby.h"
#include "netplay/lobbyqueue.h"

// Strictly larger, so a host name that fills the argument's whole field still has room for its NUL
// in the record.
static_assert(sizeof(cServerData::host) > sizeof(TQNArg_ConnectToServer::host));
// The constructor bounds its copy of the login name by the size of own.name; this keeps that bound
// from reaching past the argument's field.
static_assert(sizeof(TQNUserRecord::name) <= sizeof(TQNArg_ConnectToServer::loginName));

// Both checks come before an id is taken, so a refused call uses none up. The order after them
// matters: the channel list needs the id, and SetCallbacks passes the callbacks on to the channel
// list, which must exist by then.
cServerData::cServerData(const TQNArg_ConnectToServer* arg, int socket) {
  if (!arg) throw std::invalid_argument("Invalid argument pointer TQNArg_ConnectToServer");
  if (!gServers) throw std::logic_error("no lobby server table");
  // The argument's field bounds the host name, which need not end in a NUL there.
  CopyBounded(host, sizeof arg->host + 1, arg->host);
  serverId = gServers->TakeNextServerId();
  tcpSocket = socket;
  port = arg->port;
  flags = arg->flags;
  channels = std::make_unique<cCommChannelList>(serverId);
  users = std::make_unique<cUserList>();
  own.userId = uint32_t(arg->userId);
  CopyBounded(own.name, sizeof own.name, arg->loginName);
  std::memcpy(own.userData, arg->userData, sizeof own.userData);
  users->AddUser(&own);
  SetCallbacks(&arg->callbacks);
  if (arg->sessionKey) {
    // A declared length above kTQNSessionKeyLength is cut to it, which bounds the copy below. Only
    // the TCP ciphers are made here; the UDP pair waits for SetupUdpCrypto.
    sessionKey.keyLength = std::min<uint16_t>(arg->sessionKey->keyLength, kTQNSessionKeyLength);
    std::memcpy(sessionKey.key, arg->sessionKey->key, sessionKey.keyLength);
    SetupTcpCrypto();
  }
}

cServerData::~cServerData() {
  LobbyLog("_Lob   ~cServerData Id:", serverId);
  // RemoveServer has already done this for a record that was in the table; a record AddServer
  // turned down gets its log-off only here.
  LogOff();
  {
    // Taken and released at once: a callback running on another thread finishes before the members
    // it may use are torn down.
    std::lock_guard<std::recursive_mutex> g(callbackLock_);
  }
  pendingCommAdd.arrived = 1;
  channels.reset();
  users.reset();
  ClearTcpCrypto();
  ClearUdpCrypto();
}

// Channel 0 is the control connection. Once it is unlisted, EnqueueServerCommand has nowhere to
// send for this server, so commands meant to reach it must be queued before this.
void cServerData::LogOff() {
  LobbyLog("Logging off server: ", serverId);
  channels->RemoveChannel(0);
}

// Returns a copy made under the lock, so a reader never sees user data that SetOwnUserData has
// half written.
TQNUserRecord cServerData::Own() const {
  std::lock_guard<std::mutex> g(ownLock_);
  return own;
}

// Returns false and leaves `out` alone when the data is the same as before, so a caller can tell
// that nothing changed. The copy for `out` is made in the same hold of the lock as the change, so
// it shows this change and not a later one.
bool cServerData::SetOwnUserData(const uint8_t (&userData)[sizeof(TQNUserRecord::userData)], TQNUserRecord* out) {
  std::lock_guard<std::mutex> g(ownLock_);
  if (std::memcmp(own.userData, userData, sizeof own.userData) == 0) return false;
  std::memcpy(own.userData, userData, sizeof own.userData);
  if (out) *out = own;
  return true;
}

// Null clears the callbacks. The lock is recursive, so a callback may replace or clear them from
// within its own call, whereas another thread waits until that call returns.
void cServerData::SetCallbacks(const TQN_ServerData* callbacks) {
  std::lock_guard<std::recursive_mutex> g(callbackLock_);
  callbacks_ = callbacks ? *callbacks : TQN_ServerData{};
  channels->SetCallbacks(callbacks);
}

void cServerData::GetCallbacks(TQN_ServerData* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> g(callbackLock_);
  *out = callbacks_;
}

// A delivery holds the callback lock through the call: whoever clears the callbacks (an owner going
// away) waits for the call in progress, and no later one reaches it.
void cServerData::DeliverGameMessage(int32_t commId, int32_t sender, uint16_t opcode, const void* data,
                                     int32_t length) {
  std::lock_guard<std::recursive_mutex> g(callbackLock_);
  // Cleared callbacks leave this null, and the message is then dropped without a word.
  if (callbacks_.gameMessage)
    callbacks_.gameMessage(serverId, commId, sender, opcode, data, length, callbacks_.gameMessageUser);
}

// Uses the same lock as DeliverGameMessage, so one server's command and game message callbacks
// never run at the same time on two threads.
void cServerData::DeliverCommand(int32_t event, const void* record, int32_t length) {
  std::lock_guard<std::recursive_mutex> g(callbackLock_);
  if (callbacks_.serverCommand) callbacks_.serverCommand(serverId, event, record, length, callbacks_.serverCommandUser);
}

// Both cipher setups ask this first. Without a key they leave the ciphers null, and AcceptsPlain
// then lets any opcode through in plain.
bool cServerData::LogKeyState() const {
  if (!Keyed()) {
    LobbyLog("_Lob WARNING: Not using encryption");
    return false;
  }
  // The key itself never reaches the log.
  LobbyLog("_Lob setup crypto: skey = ");
  return true;
}

std::unique_ptr<TQNDesCipher> cServerData::MakeCipher(TQNDesCipher::Direction direction, TQNChaining chaining) const {
  return std::make_unique<TQNDesCipher>(direction, sessionKey.key, chaining);
}

// TCP delivers bytes in order, so the cipher state runs on from one message to the next. Messages
// must therefore be deciphered in exactly the order they were enciphered, with none skipped. The
// work buffer made here also serves Wrap for UDP, so this has to run before a UDP message can be
// enciphered.
void cServerData::SetupTcpCrypto() {
  if (!LogKeyState()) return;
  workBuffer_ = std::make_unique<uint8_t[]>(kTQNWorkBufferSize);
  tcpEncipher_ = MakeCipher(TQNDesCipher::kEncipher, TQNChaining::kAcrossMessages);
  tcpDecipher_ = MakeCipher(TQNDesCipher::kDecipher, TQNChaining::kAcrossMessages);
}

// Datagrams may be lost or arrive out of order, so the chaining starts afresh with each message
// instead of depending on the one before.
void cServerData::SetupUdpCrypto() {
  if (!LogKeyState()) return;
  UDP_cbcE_ = MakeCipher(TQNDesCipher::kEncipher, TQNChaining::kPerMessage);
  udpDecipher_ = MakeCipher(TQNDesCipher::kDecipher, TQNChaining::kPerMessage);
}

// Dropping the work buffer stops UDP enciphering as well: Wrap returns -1 without it, even while
// the UDP cipher is still there.
void cServerData::ClearTcpCrypto() {
  tcpEncipher_.reset();
  tcpDecipher_.reset();
  workBuffer_.reset();
}

void cServerData::ClearUdpCrypto() {
  UDP_cbcE_.reset();
  udpDecipher_.reset();
}

// Heartbeats stay acceptable on a keyed server because they travel in plain. The Listener drops
// another plain message but keeps the connection, unlike a wrapper that fails to decipher, which
// ends it.
bool cServerData::AcceptsPlain(uint16_t opcode) const {
  return !Keyed() || opcode == TQN_HEARTBEAT_REQUEST || opcode == TQN_HEARTBEAT_ANSWER;
}

// Leaves the enciphered message in workBuffer_ and returns its length, or a negative number. The
// next call overwrites that one buffer, so the result must be used first and two threads must not
// wrap for the same server at once.
int cServerData::Wrap(int socket, const uint8_t* message, size_t length) {
  // A socket other than the control connection's counts as the UDP one.
  TQNDesCipher* cipher = socket == tcpSocket ? tcpEncipher_.get() : UDP_cbcE_.get();
  if (!cipher || !workBuffer_) {
    LobbyLog(socket == tcpSocket ? "_Lob TQNThreadSender: error no TCP cipher " : "_Lob TQNThreadSender: error no UDP_cbcE ",
             serverId);
    return -1;
  }
  int n = TQNEncipherWrapped(*cipher, workBuffer_.get(), message, length);
  if (n < 0) LobbyLog("_Lob TQNThreadSender: message too long to encipher: ", length, " bytes on Server ", serverId);
  return n;
}

// Deciphers in place and returns the inner message's length; DispatchMessage then reads the inner
// opcode from the start of the same buffer. A negative result, such as -5 for a wrapper on a
// server without ciphers, makes the Listener end the connection.
int cServerData::Unwrap(int socket, uint8_t* buffer, size_t length) {
  TQNDesCipher* cipher = socket == tcpSocket ? tcpDecipher_.get() : udpDecipher_.get();
  if (!cipher) {
    LobbyLog("Error, no crypto to decrypt message");
    return -5;
  }
  int n = TQNDecipherWrapped(*cipher, buffer, length);
  if (n < 0) LobbyLog("_Lob ERR: bad enciphered message on Server ", serverId, ": ", TQNUnwrapErrorText(n));
  return n;
}

int32_t cServers::TakeNextServerId() {
  Lock();
  int32_t id = nextServerId_++;
  Unlock();
  return id;
}

ServerRef cServers::AddServer(cServerData* record) {
  ServerRef server(new cServerHandle(record));
  ChannelRef control(new cChannelHandle(new cCommChannel(record->serverId, int32_t(record->own.userId),
                                                         record->port, record->tcpSocket)));
  // Listed before the record enters the table, so a thread that finds the server there also finds
  // its control channel.
  record->channels->AddChannel(control);
  Lock();
  // The check and the insertion share one hold of the lock, so no other thread can add the same id
  // in between. A duplicate id gives the caller an empty reference.
  bool fresh = !Contains(record->serverId) && Insert(record->serverId, server);
  Unlock();
  return fresh ? server : ServerRef();
}

void cServers::DisconnectAll() {
  LobbyLog("_Lob in cServers::DisconnectAll()");
  // The table's lock is held only to pick the next server, never across its removal: removing
  // clears the server's callbacks, whose lock a callback in progress holds while it may call back
  // into the table.
  for (;;) {
    Lock();
    int32_t id;
    // Asked afresh in each round, since other threads may add or remove servers while the lock is
    // free. If one of them removes the chosen id first, RemoveServer just returns false and the
    // loop goes on.
    bool any = FirstKey(id);
    Unlock();
    if (!any) break;
    RemoveServer(id);
  }
}

int32_t cServers::FindServer(const char* loginName, const char* hostName, int32_t serverPort) {
  if (!loginName || !hostName) return TQN_SERVER_NOT_FOUND;
  Lock();
  int32_t found = TQN_SERVER_NOT_FOUND;
  // The names must match exactly, case included, and so must the port. The login name is read
  // without ownLock_, as SetOwnUserData changes only the user data.
  for (const auto& [id, server] : map_) {
    if (std::strcmp(server->own.name, loginName) == 0 && std::strcmp(server->host, hostName) == 0 &&
        server->port == serverPort) {
      found = id;
      break;
    }
  }
  Unlock();
  return found;
}

bool cServers::RemoveServer(int32_t id) {
  Lock();
  ServerRef server;
  // This reference keeps the record alive past Erase, for the SetCallbacks call at the end. Of two
  // threads removing the same id, only one finds it here.
  if (!Find(id, server)) {
    Unlock();
    LobbyLog("  Remove server ", id, ", not in list\n");
    return false;
  }
  server->LogOff();
  LobbyLog("  Removing Server: ", id);
  Erase(id);
  Unlock();
  // A message already taken for this server calls nobody now: its owner may go once the log-off
  // returns. Outside the table's lock, which a callback in progress may want.
  server->SetCallbacks(nullptr);
  return true;
}

int32_t cServers::RemoveServerResult(int32_t id) { return RemoveServer(id) ? TQN_OK : TQN_SERVER_NOT_FOUND; }

int32_t cServers::GetMyUserData(int32_t id, TQNUserRecord* out) {
  if (!out) return TQN_PARAMETER_2_INVALID;
  ServerRef server;
  if (!Find(id, server)) return TQN_NOT_CONNECTED;
  *out = server->Own();
  return TQN_OK;
}

int32_t cServers::GetUserData(int32_t id, int32_t userId, TQNUserRecord* out) {
  if (!out) return TQN_PARAMETER_3_INVALID;
  ServerRef server;
  if (!Find(id, server)) return TQN_NOT_CONNECTED;
  // SetOwnUserData writes to `own` and not to the user list, so the user's own entry is answered
  // from there.
  if (uint32_t(userId) == server->own.userId) {
    *out = server->Own();
    return TQN_OK;
  }
  return server->users->FindUser(userId, *out) ? TQN_OK : TQN_USER_NOT_FOUND;
}

int32_t cServers::GetUsersOnServer(int32_t id, int32_t* count, TQNUserRecord* out) {
  // The count is an input too: it must hold a positive number on entry, and it is passed on to
  // CopyUsers.
  if (!count || *count <= 0) return TQN_PARAMETER_2_INVALID;
  if (!out) return TQN_PARAMETER_3_INVALID;
  ServerRef server;
  if (!Find(id, server)) return TQN_NOT_CONNECTED;
  server->users->CopyUsers(*count, out);
  return TQN_OK;
}

// Returns 0 when both references are filled, 1 when there is no such server, 2 when the channel is
// not listed and 3 when it is listed without data. SetCommChannelFlags uses the number as an index
// into its log lines, so the two must change together.
int cServers::FindChannel(int32_t id, int32_t commId, ServerRef& server, ChannelRef& channel) {
  if (!Find(id, server)) return 1;
  if (!server->channels->Find(commId, channel)) return 2;
  return channel ? 0 : 3;
}

int32_t cServers::Comm_SetChannelData(int32_t id, const TQN_ChannelInfo* info) {
  if (!info) return TQN_PARAMETER_2_INVALID;
  ServerRef server;
  ChannelRef channel;
  switch (FindChannel(id, info->commId, server, channel)) {
    case 1:
      LobbyLog("ERR: Comm_SetChannelData() TQN_NOT_CONNECTED to server ", id);
      return TQN_NOT_CONNECTED;
    case 2:
      LobbyLog("ERR: Comm_SetChannelData() TQN_NOT_CONNECTED to channel ", info->commId);
      return TQN_NOT_CONNECTED;
    case 3:
      LobbyLog("ERR: Comm_SetChannelData()->channel.getData()=NULL: TQN_NOT_CONNECTED to channel ", info->commId);
      return TQN_NOT_CONNECTED;
  }
  // Zeroed first, so a field not set below goes out as zero. The copies take their sizes from this
  // record, so the fields of `info` must be at least as large.
  TQNChannelRecord r{};
  r.id = uint32_t(info->commId);
  std::memcpy(r.name, info->name, sizeof r.name);
  std::memcpy(r.password, info->text, sizeof r.password);
  r.value144 = info->valueD;
  r.value148 = uint32_t(info->rate);
  std::memcpy(r.data, info->data, sizeof r.data);
  // These two come from the channel as it stands, not from the caller. Nothing is changed locally
  // here; the record is only sent to the server.
  r.value84 = uint32_t(channel->protocolKind);
  r.value102 = channel->modeWord;
  return gLobbyInterface->TQNSendCommand(id, 0, TQN_REQ_CHANNEL_DATA, &r, sizeof r);
}

int32_t cServers::SetCommChannelFlags(int32_t id, int32_t commId, uint32_t flagsAsked) {
  LobbyLog("   SetCommChannelFlags (", id, ",", commId, ")");
  ServerRef server;
  ChannelRef channel;
  if (int missing = FindChannel(id, commId, server, channel)) {
    static const char* const kLines[] = {"", "   SetCommChannelFlags Failed server doesn't exist",
                                         "   SetCommChannelFlags Failed channel doesn't exist",
                                         "   SetCommChannelFlags Failed channel data doesn't exist"};
    LobbyLog(kLines[missing]);
    return TQN_NOT_CONNECTED;
  }
  // Filled before `kept` is altered, so the server is sent the flags exactly as asked.
  const uint32_t command[2] = {uint32_t(commId), flagsAsked};

  uint32_t kept = flagsAsked;
  // Later tests override earlier ones: MODE_1 and MODE_4 together leave modeWord at 4, and
  // KEEP_BACKLOG wins over DROP_BACKLOG.
  if (kept & TQN_CHANNEL_MODE_1) channel->modeWord = 1;
  if (kept & TQN_CHANNEL_MODE_2) channel->modeWord = 2;
  if (kept & TQN_CHANNEL_MODE_4) channel->modeWord = 4;
  if (kept & TQN_CHANNEL_DROP_BACKLOG) channel->dropBacklog = 1;
  if (kept & TQN_CHANNEL_KEEP_BACKLOG) channel->dropBacklog = 0;
  bool refused = false;
  // Only a channel with grantKind 1 may hold this flag. Otherwise it is taken out of the local
  // copy alone: the other flags still apply and the command is still sent, but the caller gets
  // TQN_ACCESS_DENIED in place of the send's result.
  if ((kept & TQN_CHANNEL_FLAG_20) && channel->grantKind != 1) {
    kept &= ~uint32_t(TQN_CHANNEL_FLAG_20);
    refused = true;
  }
  channel->flagWord = kept;
  if (kept & TQN_CHANNEL_SET_RATE) gLobbyInterface->TQNSetCommChannelRate(id, commId, channel->rate, kept);
  int32_t sent = gLobbyInterface->TQNSendCommand(id, 0, TQN_REQ_CHANNEL_FLAGS, command, sizeof command);
  return refused ? TQN_ACCESS_DENIED : sent;
}

// A Listener also calls this as it exits, so the channel or its server may already be gone.
// Closing channel 0 means removing the whole server.
int32_t cServers::CloseCommChannel(int32_t id, int32_t commId) {
  if (commId == 0) return RemoveServer(id) ? int32_t(TQN_OK) : int32_t(TQN_NOT_CONNECTED);
  ServerRef server;
  if (!Find(id, server)) {
    LobbyLog("_Lob  Can't close comm ", commId, " on Server ", id, ", it doesn't exist");
    return TQN_NOT_CONNECTED;
  }
  // The result is not looked at: the close request is queued and TQN_OK returned even if the
  // channel was no longer listed.
  server->channels->RemoveChannel(commId);
  const uint32_t body = uint32_t(commId);
  std::vector<uint8_t> message = MsgPack().Compress(TQN_REQ_CLOSE_COMM_CHANNEL, &body);
  // The request travels on the control connection, hence channel 0 here; the channel to close is
  // named in the body.
  EnqueueServerCommand(std::move(message), 0, server);
  return TQN_OK;
}
