// The lobby API's thin operations: each logs its line, checks its arguments and either queues one
// request through TQNSendCommand or reads or changes the server table. ConnectToServer,
// AddCommChannel, the game-server start and the game messages live in files of their own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "netplay/lobby.h"
#include "netplay/lobbytable.h"
#include "netplay/tqncomm.h"

namespace {

// Request opcodes of the operations below.
enum : uint16_t {
  // Opening or closing a channel uses two opcodes instead of a flag in the body, so the opcode
  // alone carries the new state.
  kChannelClosedOn = 128,
  kChannelClosedOff = 256,
  kUserList = 257,
  kSetUserData = 259,
  kChannelCount = 263,
  kStartGame = 264,
  kStartGameServerOnHost = 266,
  kServerInfo = 268,
  kReadyList = 270,
  kServerList = 271,
  kSetHeartbeat = 273,
  kGetHeartbeat = 274,
  kFileHeader = 276,
  kFileChunk = 277,
  kFileEnd = 278,
  kBootUser = 279,
  kLocatePlayer = 280,
  kServerFlag400 = 281,
  kServerFlag800 = 282,
  kServerFlag1000 = 283,
  kServerFlag2000 = 284,
  kTerminateGameServer = 285,
  kReadyForGame = 287,
  kSlotPosition = 290,
  kSlotList = 291,
  kUserInfo = 294,
  kMasterList = 295,
  kMiniUserList = 296,
  kBuddyRefresh = 298,
  kBuddyAdd = 299,
  kBuddyRemove = 300,
  kForceLogoff = 513,
  kRiffList = 770,
  kGameServersList = 777,
  kRestartRoomServer = 778,
  kStatistics = 779,
  kMiniRiffList = 780,
  kGagUser = 781,
  kUngagUser = 782,
  kMaxUsers = 783,
  kMaxChannels = 784,
};

// Flag bits of TQNSetHeartbeatTimeout and TQNGetHeartbeatTimeout.
constexpr uint32_t kHeartbeatServer = 0x1000, kHeartbeatLocal = 0x2000;

// A missing table and an unknown server id both give an empty reference, so callers need just one
// test for either case.
ServerRef FindServer(int32_t server) {
  ServerRef record;
  if (gServers) gServers->Find(server, record);
  return record;
}

// The server, or none with the caller's error line logged.
ServerRef FindServer(int32_t server, const char* missing) {
  // Logging happens here so that a caller only has to return its own error code when the reference
  // comes back empty.
  ServerRef record = FindServer(server);
  if (!record) LobbyLog(missing);
  return record;
}

// The plug-in file's records as the server reads them.
struct FileHeader {
  // The name has a fixed width of 256 bytes, which puts size at offset 256 whatever the length of
  // the name.
  char name[256];
  uint32_t size;
};
// The struct is sent as raw memory, so its size is part of the protocol: 256 + 4 = 260 bytes. A
// changed field or added padding stops the build here.
static_assert(sizeof(FileHeader) == 260);
struct FileChunk {
  // Counts up from 0 within one file transfer.
  uint32_t number;
  uint8_t data[1000];
  // How many bytes of data belong to the file. The message has the same length even when the last
  // piece is shorter, so the count is what marks where the real bytes end.
  uint32_t count;
};
// 4 + 1000 + 4 bytes; both integers fall on multiples of 4, so no padding comes between the
// fields.
static_assert(sizeof(FileChunk) == 1008);

// Lets unique_ptr close the file on each return path. unique_ptr does not call its deleter for a
// null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Claiming and freeing a slot share one opcode and one body layout; the add field tells them
// apart, 1 here and 0 in TQNFreeSlotPosition.
int32_t cTQNLobbyInterface::TQNRequestSlotPosition(int32_t server, int32_t commId, int32_t slot, int32_t value) {
  LobbyLog("In TQNRequestSlotPosition (", server, ",", commId, ") slot: ", slot);
  struct {
    int32_t commId, slot, value;
    // The two spare bytes are a named field set to zero, so the body holds no indeterminate bytes
    // when it is sent.
    uint16_t add, padding;
  } body{commId, slot, value, 1, 0};
  // Three 4-byte fields and two 2-byte ones: 12 + 4 = 16.
  static_assert(sizeof body == 16);
  return TQNSendCommand(server, 0, kSlotPosition, &body, sizeof body);
}

// Sends the same body as TQNRequestSlotPosition with add at 0. Slot and value go out as 0 too, so
// the channel id is the only thing that says what to free.
int32_t cTQNLobbyInterface::TQNFreeSlotPosition(int32_t server, int32_t commId) {
  LobbyLog("In TQNFreeSlotPosition (", server, ",", commId, ")");
  struct {
    int32_t commId, slot, value;
    uint16_t add, padding;
  } body{commId, 0, 0, 0, 0};
  return TQNSendCommand(server, 0, kSlotPosition, &body, sizeof body);
}

int32_t cTQNLobbyInterface::TQNSetChannelClosed(int32_t server, int32_t commId, int32_t closed) {
  LobbyLog("In TQNSetChannelClosed (", server, ",", commId, ") is closed: ", closed);
  // Only the low 16 bits of closed decide. A value of 1 sends opcode 128, while 0 and also 0x10000
  // send 256.
  const uint16_t opcode = (closed & 0xFFFF) ? kChannelClosedOn : kChannelClosedOff;
  return TQNSendCommand(server, commId, opcode, &commId, sizeof commId);
}

int32_t cTQNLobbyInterface::TQNGetSlotList(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetSlotList (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kSlotList, &commId, sizeof commId);
}

// Answers from the local server table and sends nothing. The pointers are checked before the
// lookup, so a bad argument is reported even when the server is not connected, and no output is
// written unless the channel is found.
int32_t cTQNLobbyInterface::TQNQueryCommChannel(int32_t server, int32_t commId, int32_t* kind, char* name,
                                                char* host, int32_t* port, TQNUserRecord* own) {
  LobbyLog("In TQNQueryCommChannel (", server, ",", commId, ")");
  if (!kind) return TQN_PARAMETER_3_INVALID;
  if (!name) return TQN_PARAMETER_4_INVALID;
  if (!host) return TQN_PARAMETER_5_INVALID;
  if (!port || !own) return TQN_BAD_PARAM;
  ServerRef record = FindServer(server, "ERR: TQNQueryCommChannel, not connected to server");
  if (!record) return TQN_NOT_CONNECTED;
  ChannelRef channel;
  // An entry that is listed but holds an empty reference counts as not found, which keeps the
  // reads below from going through a null channel.
  if (!record->channels->Find(commId, channel) || !channel) {
    LobbyLog("ERR: TQNQueryCommChannel, not connected to room");
    return TQN_BAD_COMM_CHANNEL;
  }
  *kind = channel->protocolKind;
  // Copies the whole field, not just the text, so the caller's buffer must be at least as large as
  // channel->name.
  std::memcpy(name, channel->name, sizeof channel->name);
  // 64 bytes padded with NULs, as a bounded copy leaves them.
  std::memset(host, 0, 64);
  // Copies at most 64 bytes over the zeroed buffer, so the caller must provide 64 bytes for host
  // however short the name is.
  std::memcpy(host, record->host, strnlen(record->host, 64));
  *port = channel->port;
  *own = record->Own();
  return TQN_OK;
}

int32_t cTQNLobbyInterface::TQNCloseCommChannel(int32_t server, int32_t commId) {
  LobbyLog("In TQNCloseCommChannel (", server, ",", commId, ")");
  // Channel 0 is the primary channel. Removing id 0 from a cCommChannelList first removes the
  // other channels and then reports the server as disconnected, so that has to go through
  // TQNLogOffServer.
  if (commId == 0) {
    LobbyLog("Err, Must call TQNLogOffServer(", server, ") to remove primary channel\n");
    return TQN_PARAMETER_2_INVALID;
  }
  return gServers ? gServers->CloseCommChannel(server, commId) : int32_t(TQN_NOT_CONNECTED);
}

int32_t cTQNLobbyInterface::TQNLogOffServer(int32_t server) {
  LobbyLog("In TQNLogOffServer ", server);
  // With no table the answer is TQN_SERVER_NOT_FOUND, where the other table operations give
  // TQN_NOT_CONNECTED; callers that compare codes have to allow for both.
  return gServers ? gServers->RemoveServerResult(server) : int32_t(TQN_SERVER_NOT_FOUND);
}

// The channel id travels in the body, while the channel argument of TQNSendCommand stays 0. The
// return value is the result of the send, not the list.
int32_t cTQNLobbyInterface::TQNGetUserList(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetUserList (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kUserList, &commId, sizeof commId);
}

int32_t cTQNLobbyInterface::TQNGetMiniUserList(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetMiniUserList (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kMiniUserList, &commId, sizeof commId);
}

// Goes out as a channel count request for channel 0, so one call writes two log lines and uses
// opcode 263.
int32_t cTQNLobbyInterface::TQNGetUserCount(int32_t server) {
  LobbyLog("In TQNGetUserCount (", server, ")");
  return TQNGetCommChannelCount(server, 0);
}

int32_t cTQNLobbyInterface::TQNGetCommChannelCount(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetCommChannelCount (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kChannelCount, &commId, sizeof commId);
}

// Starting and stopping share this opcode, and the start field carries which one is meant. The
// channel id is given twice, as the channel argument and in the body.
int32_t cTQNLobbyInterface::TQNStartGame(int32_t server, int32_t commId, int32_t start) {
  LobbyLog("In TQNStartGame (", server, ",", commId, ")");
  struct {
    int32_t commId;
    // The flag is reduced to exactly 1 or 0 from the low 16 bits of start, so 5 is sent as 1 and
    // 0x10000 as 0.
    uint16_t start, padding;
  } body{commId, uint16_t((start & 0xFFFF) ? 1 : 0), 0};
  static_assert(sizeof body == 8);
  return TQNSendCommand(server, commId, kStartGame, &body, sizeof body);
}

int32_t cTQNLobbyInterface::TQNReadyForGame(int32_t server, int32_t commId, int32_t ready) {
  LobbyLog("In TQNReadyForGame (", server, ",", commId, ") is Ready:", ready);
  struct {
    // Here the flag comes before the channel id, the reverse of the body in TQNStartGame. Both
    // bodies are 8 bytes, so the size check would not notice if the two layouts were mixed up.
    uint16_t ready, padding;
    int32_t commId;
  } body{uint16_t(ready), 0, commId};
  // The flag is cut to 16 bits but not reduced to 0 or 1, so a ready value of 2 goes out as 2.
  static_assert(sizeof body == 8);
  return TQNSendCommand(server, commId, kReadyForGame, &body, sizeof body);
}

int32_t cTQNLobbyInterface::TQNStartGameServerOnHost(int32_t server, int32_t commId, const char* host) {
  LobbyLog("In TQNStartGameServerOnHost (", server, ",", commId, ")");
  // Null and the empty string are both refused before anything is queued.
  if (!host || !host[0]) {
    LobbyLog("ERR: Invalid host name sent to TQNStartGameServerOnHost");
    return TQN_PARAMETER_3_INVALID;
  }
  LobbyLog("sending StartGame on host: ", host);
  struct {
    int32_t commId;
    // The field takes 16 bytes, so a longer host name does not fit whole. The initializer zeroes
    // it, which leaves defined bytes after a short name.
    char host[16];
  } body{commId, {}};
  static_assert(sizeof body == 20);
  CopyBounded(body.host, sizeof body.host, host);
  return TQNSendCommand(server, commId, kStartGameServerOnHost, &body, sizeof body);
}

int32_t cTQNLobbyInterface::TQNTerminateGameServer(int32_t server, int32_t commId) {
  LobbyLog("In TQNTerminateGameServer (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kTerminateGameServer, &commId, sizeof commId);
}

// Reads the table without sending a request, so it gives what is known locally at the time of the
// call.
int32_t cTQNLobbyInterface::TQNGetMyUserData(int32_t server, TQNUserRecord* out) {
  LobbyLog("In TQNGetMyUserData (", server, ")");
  return gServers ? gServers->GetMyUserData(server, out) : int32_t(TQN_NOT_CONNECTED);
}

// Updates the local record first and tells the server only if something changed. Only userData is
// read from info; on a change the whole of info is then overwritten with the resulting record.
int32_t cTQNLobbyInterface::TQNSetMyUserData(int32_t server, TQNUserRecord* info) {
  LobbyLog("In TQNSetMyUserData (", server, ")");
  if (!info) {
    LobbyLog("ERR: TQNSetMyUserData, UserInfo is NULL");
    return TQN_PARAMETER_2_INVALID;
  }
  ServerRef record = FindServer(server, "ERR: TQNSetMyUserData, TQN_NOT_CONNECTED");
  if (!record) return TQN_NOT_CONNECTED;
  TQNUserRecord own;
  // A false result means the data was already the same. That counts as success, and both info and
  // the server are left alone, so repeated calls with equal data cause no traffic.
  if (!record->SetOwnUserData(info->userData, &own)) {
    LobbyLog("Note: TQNSetMyUserData() skipping send, data has not changed");
    return TQN_OK;
  }
  *info = own;
  // The full record is sent, not just the changed part. The local copy was updated before this
  // point and is not rolled back here if the send fails.
  return TQNSendCommand(server, 0, kSetUserData, &own, sizeof own);
}

// Looks the user up in the local table; TQNGetUserInfo is the call that asks the server.
int32_t cTQNLobbyInterface::TQNGetUserData(int32_t server, int32_t userId, TQNUserRecord* out) {
  LobbyLog("In TQNGetUserData (", server, ") userId:", userId);
  return gServers ? gServers->GetUserData(server, userId, out) : int32_t(TQN_NOT_CONNECTED);
}

int32_t cTQNLobbyInterface::TQNGetUserInfo(int32_t server, int32_t userId) {
  LobbyLog("In TQNGetUserInfo (", server, ") userId", userId, ")");
  return TQNSendCommand(server, 0, kUserInfo, &userId, sizeof userId);
}

// Tries whether the network layer starts, using a temporary object that is gone on return. The
// code is saved before Cleanup, which runs even after a failed Startup, so the caller gets the
// result of Startup.
int32_t cTQNLobbyInterface::TQNCheckComm() {
  TQNComm probe;
  const int32_t code = probe.Startup();
  probe.Cleanup();
  return code;
}

int32_t cTQNLobbyInterface::TQNCommProfiler(int32_t, int32_t, int32_t) {
  LobbyLog("Comm Profiler not implemented");
  return TQN_NOT_IMPLEMENTED;
}

int32_t cTQNLobbyInterface::TQNGetCommProfile(int32_t server, int32_t commId, int32_t, int32_t) {
  LobbyLog("In TQNGetCommProfile (", server, ",", commId, ") NOT IMPLEMENTED");
  return TQN_NOT_IMPLEMENTED;
}

// The request has no body, hence the null pointer together with length 0. The other list requests
// without a channel id or value are sent the same way.
int32_t cTQNLobbyInterface::TQNGetRIFFList(int32_t server) {
  LobbyLog("In TQNGetRIFFList (", server, ")");
  return TQNSendCommand(server, 0, kRiffList, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNGetMiniRIFFList(int32_t server) {
  LobbyLog("In TQNGetMiniRIFFList (", server, ")");
  return TQNSendCommand(server, 0, kMiniRiffList, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNGetGameServersList(int32_t server) {
  LobbyLog("In TQNGetGameServersList: (", server, ")");
  return TQNSendCommand(server, 0, kGameServersList, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNGetStatistics(int32_t server) {
  LobbyLog("In TQNGetStatistics (", server, ")");
  return TQNSendCommand(server, 0, kStatistics, nullptr, 0);
}

// The value is sent as the whole body but left out of the log line.
int32_t cTQNLobbyInterface::TQNRestartRoomServer(int32_t server, int32_t value) {
  LobbyLog("In TQNRestartRoomServer (", server, ")");
  return TQNSendCommand(server, 0, kRestartRoomServer, &value, sizeof value);
}

// Served from the local table, unlike TQNGetUserList, which sends a request to the server.
int32_t cTQNLobbyInterface::TQNGetUsersOnServer(int32_t server, int32_t* count, TQNUserRecord* buffer) {
  LobbyLog("In TQNGetUsersOnServer (", server, ")");
  return gServers ? gServers->GetUsersOnServer(server, count, buffer) : int32_t(TQN_NOT_CONNECTED);
}

int32_t cTQNLobbyInterface::TQNGetServerInfo(int32_t server, int32_t value) {
  LobbyLog("In TQNGetServerInfo (", server, ",", value, ")");
  return TQNSendCommand(server, 0, kServerInfo, &value, sizeof value);
}

int32_t cTQNLobbyInterface::TQNSetCommChannelFlags(int32_t server, int32_t commId, uint32_t flags) {
  LobbyLog("In TQNSetCommChannelFlags (", server, ",", commId, ")");
  return gServers ? gServers->SetCommChannelFlags(server, commId, flags) : int32_t(TQN_NOT_CONNECTED);
}

// Reads the flag word held in the local channel record and asks the server nothing. On an error,
// flags keeps its old content.
int32_t cTQNLobbyInterface::TQNGetCommChannelData(int32_t server, int32_t commId, uint32_t* flags) {
  LobbyLog("In TQNGetCommChannelData (", server, ",", commId, ")");
  if (!flags) {
    LobbyLog("ERR: TQNGetCommChannelData, TQN_PARAMETER_3_INVALID");
    return TQN_PARAMETER_3_INVALID;
  }
  ServerRef record = FindServer(server, "ERR: TQNGetCommChannelData, not connected");
  if (!record) return TQN_NOT_CONNECTED;
  ChannelRef channel;
  if (!record->channels->Find(commId, channel) || !channel) {
    LobbyLog("ERR: TQNGetCommChannelData, TQN_BAD_COMM_CHANNEL");
    return TQN_BAD_COMM_CHANNEL;
  }
  *flags = channel->flagWord;
  return TQN_OK;
}

// Sends one request for each known bit that is set, so a single call can queue up to four. With
// flags 0x1400 it sends opcodes 281 and 283, and the record gains 0x1400 and loses 0x2800.
int32_t cTQNLobbyInterface::TQNSetServerFlags(int32_t server, uint32_t flags) {
  LobbyLog("In TQNSetServerFlags (", server, ")");
  ServerRef record = FindServer(server, "ERR: TQNSetServerFlags, TQN_NOT_CONNECTED");
  if (!record) return TQN_NOT_CONNECTED;
  // Each bit and the one it excludes, in the order they are sent.
  static constexpr struct {
    uint32_t bit, excludes;
    uint16_t opcode;
  } kBits[] = {{0x400, 0x800, kServerFlag400},
               {0x800, 0x400, kServerFlag800},
               {0x1000, 0x2000, kServerFlag1000},
               {0x2000, 0x1000, kServerFlag2000}};
  // This stays the result when none of the four bits is set; nothing is sent or changed then.
  int32_t result = TQN_NOT_IMPLEMENTED;
  for (const auto& b : kBits) {
    if (!(flags & b.bit)) continue;
    // The order of the table matters when both bits of a pair are given. With 0xC00, 0x400 is set
    // first and then cleared by 0x800, so the record ends with 0x800 although both requests were
    // sent.
    record->flags = (record->flags | b.bit) & ~b.excludes;
    // Each send replaces the result of the one before, so the caller sees the code of the last
    // request only. The record has already been changed by then, whatever the send returns.
    result = TQNSendCommand(server, 0, b.opcode, nullptr, 0);
  }
  return result;
}

int32_t cTQNLobbyInterface::TQNGetReadyList(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetReadyList (", server, ",", commId, ")");
  return TQNSendCommand(server, 0, kReadyList, &commId, sizeof commId);
}

int32_t cTQNLobbyInterface::TQNSetTimeoutRate(int32_t rate, int32_t value) {
  LobbyLog("In TQNSetTimeoutRate (", rate, ",", value, ")");
  return TQNSendCommand(0, 0, TQN_HEARTBEAT_REQUEST, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNGetServerList(int32_t server) {
  LobbyLog("In TQNGetServerList (", server, ")");
  return TQNSendCommand(server, 0, kServerList, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNSetHeartbeatTimeout(int32_t server, uint32_t flags, int32_t seconds) {
  LobbyLog("In TQNSetHeartbeatTimeout (", server, ")");
  if (!(flags & (kHeartbeatLocal | kHeartbeatServer))) return TQN_PARAMETER_2_INVALID;
  // The local timeout is one global shared by all servers; the server argument matters only for
  // the 0x1000 bit. It is stored before the send, so with both bits set it stays changed even if
  // the send fails.
  if (flags & kHeartbeatLocal) gHeartbeatTimeout = seconds;
  if (flags & kHeartbeatServer) return TQNSendCommand(server, 0, kSetHeartbeat, &seconds, sizeof seconds);
  return TQN_OK;
}

int32_t cTQNLobbyInterface::TQNGetHeartbeatTimeout(int32_t server, uint32_t flags, int32_t* seconds) {
  LobbyLog("In TQNGetHeartbeatTimeout (", server, ")");
  if (!seconds) {
    LobbyLog("ERR: TQNGetHeartbeatTimeout, TQN_PARAMETER_3_INVALID (NULL)");
    return TQN_PARAMETER_3_INVALID;
  }
  if (!(flags & (kHeartbeatLocal | kHeartbeatServer))) {
    LobbyLog("ERR: TQNGetHeartbeatTimeout, TQN_PARAMETER_2_INVALID (flags)");
    return TQN_PARAMETER_2_INVALID;
  }
  // Only the local timeout is written to seconds. With the server bit alone the variable is left
  // untouched, since the request below does not pass the pointer along.
  if (flags & kHeartbeatLocal) *seconds = gHeartbeatTimeout;
  if (flags & kHeartbeatServer) return TQNSendCommand(server, 0, kGetHeartbeat, nullptr, 0);
  return TQN_OK;
}

int32_t cTQNLobbyInterface::TQNSetCommChannelData(int32_t server, const TQN_ChannelInfo* info) {
  LobbyLog("In TQNSetCommChannelData (", server, ")");
  if (!info) {
    LobbyLog("ERR: TQNSetCommChannelData, ChannelInfo is NULL");
    return TQN_PARAMETER_2_INVALID;
  }
  return gServers ? gServers->Comm_SetChannelData(server, info) : int32_t(TQN_NOT_CONNECTED);
}

int32_t cTQNLobbyInterface::TQNGetCommChannelData2(int32_t server, int32_t commId) {
  LobbyLog("In TQNGetCommChannelData (", server, ",", commId, ")");
  LobbyLog(" TQNGetCommChannelData not implemented");
  return TQN_NOT_IMPLEMENTED;
}

int32_t cTQNLobbyInterface::TQNSetServerData(int32_t server, const TQN_ServerData* data) {
  LobbyLog("In TQNSetServerData (", server, ")");
  // Null is an error here, not a way to clear the callbacks.
  if (!data) {
    LobbyLog("ERR: TQNSetServerData, TQN_PARAMETER_2_INVALID (NULL)");
    return TQN_PARAMETER_2_INVALID;
  }
  ServerRef record = FindServer(server, "ERR: TQNSetServerData, TQN_NOT_CONNECTED");
  if (!record) return TQN_NOT_CONNECTED;
  record->SetCallbacks(data);
  return TQN_OK;
}

int32_t cTQNLobbyInterface::TQNGetServerData(int32_t server, TQN_ServerData* out) {
  LobbyLog("In TQNGetServerData (", server, ")");
  if (!out) {
    LobbyLog("ERR: TQNGetServerData, TQN_PARAMETER_2_INVALID (NULL)");
    return TQN_PARAMETER_2_INVALID;
  }
  ServerRef record = FindServer(server, "ERR: TQNGetServerData, TQN_NOT_CONNECTED");
  if (!record) return TQN_NOT_CONNECTED;
  record->GetCallbacks(out);
  return TQN_OK;
}

// Sends a header, then the file in pieces of up to 1000 bytes, then the header again under the end
// opcode. A file of 2500 bytes gives chunks 0, 1 and 2 with counts 1000, 1000 and 500, five
// requests in all. An empty file gives the header and the end only.
int32_t cTQNLobbyInterface::TQNSendFileToPlugIn(int32_t server, const char* fileName) {
  LobbyLog("In TQNSendFileToPlugIn (", server, ")");
  if (!fileName || !fileName[0]) return TQN_PARAMETER_2_INVALID;
  // Checked before the file is opened, so a call without a connection does not touch the disk.
  if (!FindServer(server, "ERR: TQNSendFileToPlugIn, TQN_NOT_CONNECTED")) return TQN_NOT_CONNECTED;
  FileHeader header{};
  // The path goes out just as the caller wrote it, directories included.
  std::memcpy(header.name, fileName, strnlen(fileName, sizeof header.name));
  // Read as bytes: the server gets the file as it is on disk.
  std::unique_ptr<FILE, FileCloser> file(std::fopen(fileName, "rb"));
  if (!file) return TQN_NO_DATA_AVAIL;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return TQN_NO_DATA_AVAIL;
  const long size = std::ftell(file.get());
  // The position must return to the start after measuring, or the read loop would find the end at
  // once and send no chunks.
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return TQN_NO_DATA_AVAIL;
  header.size = uint32_t(size);
  int32_t result = TQNSendCommand(server, 0, kFileHeader, &header, sizeof header);
  // Any failed send ends the transfer at once with that code. Chunks already queued are not taken
  // back, and no end request follows them.
  if (result != 0) return result;
  // Zeroed at the start, so numbering begins at 0 and a short first chunk has zeros behind its
  // data.
  FileChunk chunk{};
  for (;;) {
    const size_t n = std::fread(chunk.data, 1, sizeof chunk.data, file.get());
    if (n == 0) break;
    chunk.count = uint32_t(n);
    result = TQNSendCommand(server, 0, kFileChunk, &chunk, sizeof chunk);
    if (result != 0) return result;
    // Clears the bytes just sent, so a short last chunk is padded with zeros instead of the tail
    // of the chunk before it.
    std::memset(chunk.data, 0, sizeof chunk.data);
    ++chunk.number;
  }
  // Closes the file before the end request is queued.
  file.reset();
  return TQNSendCommand(server, 0, kFileEnd, &header, sizeof header);
}

int32_t cTQNLobbyInterface::TQNBootUserFromChannel(int32_t server, int32_t commId, int32_t userId) {
  LobbyLog("In TQNBootUserFromChannel (", server, ",", commId, ") userId: ", userId);
  // Users cannot be booted from channel 0, the primary channel, and the call is refused before
  // anything is sent.
  if (commId == 0) {
    LobbyLog("Err: BootUserFromChannel (booting not allowed from CTRL)\n");
    return TQN_PARAMETER_2_INVALID;
  }
  // The channel id comes first and the user id second, 8 bytes in all. Both are plain integers, so
  // the compiler would not notice a swap.
  const int32_t body[2] = {commId, userId};
  return TQNSendCommand(server, 0, kBootUser, body, sizeof body);
}

int32_t cTQNLobbyInterface::TQNForceLogoff(int32_t server, int32_t userId) {
  LobbyLog("In TQNForceLogoff: (", server, ") userId: ", userId);
  return TQNSendCommand(server, 0, kForceLogoff, &userId, sizeof userId);
}

int32_t cTQNLobbyInterface::TQNLocatePlayer(int32_t server, int32_t userId) {
  LobbyLog("In TQNLocatePlayer (", server, ") userId: ", userId);
  return TQNSendCommand(server, 0, kLocatePlayer, &userId, sizeof userId);
}

int32_t cTQNLobbyInterface::TQNGetMasterList(int32_t server) {
  LobbyLog("In TQNGetMasterList (", server, ")");
  return TQNSendCommand(server, 0, kMasterList, nullptr, 0);
}

int32_t cTQNLobbyInterface::TQNGagUser(int32_t server, int32_t userId) {
  LobbyLog("In TQNGagUser (", server, ") userId: ", userId);
  return TQNSendCommand(server, 0, kGagUser, &userId, sizeof userId);
}

int32_t cTQNLobbyInterface::TQNUngagUser(int32_t server, int32_t userId) {
  LobbyLog("In TQNUngagUser (", server, ") userId: ", userId);
  return TQNSendCommand(server, 0, kUngagUser, &userId, sizeof userId);
}

int32_t cTQNLobbyInterface::TQNSetMaxUsers(int32_t server, int32_t count) {
  LobbyLog("In TQNSetMaxUsers (", server, ") count: ", count);
  return TQNSendCommand(server, 0, kMaxUsers, &count, sizeof count);
}

int32_t cTQNLobbyInterface::TQNSetMaxChannels(int32_t server, int32_t count) {
  LobbyLog("In TQNSetMaxChannels (", server, ") count: ", count);
  return TQNSendCommand(server, 0, kMaxChannels, &count, sizeof count);
}

// Returns a pointer to a string literal, which stays valid and must not be freed or changed.
const char* cTQNLobbyInterface::TQNGetErrorText(int32_t code) {
  // The position in this table is the negated code, so the order must follow the numeric values of
  // the codes. New names belong at the end.
  static const char* const kNames[] = {
      "TQN_OK",
      "TQN_ERR",
      "TQN_TIMEOUT",
      "TQN_ERR_DUP_USER",
      "TQN_ERR_SERVER_FULL",
      "TQN_ERR_CHANNEL_ALREADY_OPEN",
      "TQN_NOT_CONNECTED",
      "TQN_BAD_COMM_CHANNEL",
      "TQN_BAD_PARAM",
      "TQN_NO_MESSAGES",
      "TQN_DATABASE_ERROR",
      "TQN_USER_NOT_FOUND",
      "TQN_GAME_NOT_FOUND",
      "TQN_DUP_GAME",
      "TQN_NO_BUDDIES",
      "TQN_GAME_INVALID",
      "TQN_GAME_USER_NOT_FOUND",
      "TQN_NO_MORE_PERSONAS",
      "TQN_NO_MORE_BUDDIES",
      "TQN_NO_MORE_GAMES",
      "TQN_SERVER_NOT_FOUND",
      "TQN_DUP_SERVER",
      "TQN_NO_MORE_SERVERS",
      "TQN_ACCESS_DENIED",
      "TQN_NO_MORE_GAMECOMPUTERS",
      "TQN_NO_MORE_ROOMS",
  };
  // Zero and negative codes are looked up by their size: -6 gives "TQN_NOT_CONNECTED" and -25 the
  // last name. Code -26 and positive codes get the general text.
  if (code <= 0 && -code < int32_t(std::size(kNames))) return kNames[-code];
  return "No error description available";
}

int32_t cTQNLobbyInterface::TQNBuddyList_Modify(int32_t server, int32_t count, const int32_t* userIds, int32_t add) {
  LobbyLog("In TQNBuddyList_Modify ", server, " numIds: ", count, add ? " ADD" : " REMOVE");
  // A null list is accepted when count is 0; the request then carries just the count.
  if (count < 0 || (count > 0 && !userIds)) return TQN_BAD_PARAM;
  // One extra element in front holds the count. Adding ids 7 and 9 gives {2, 7, 9}, which is 12
  // bytes.
  std::vector<int32_t> body(1 + size_t(count));
  body[0] = count;
  // Skipped for an empty list because memcpy must not be given a null pointer, even for zero
  // bytes.
  if (count > 0) std::memcpy(body.data() + 1, userIds, size_t(count) * sizeof *userIds);
  // Adding and removing use the same body and differ only in the opcode; any nonzero add means
  // adding.
  return TQNSendCommand(server, 0, add ? kBuddyAdd : kBuddyRemove, body.data(),
                        uint32_t(body.size() * sizeof(int32_t)));
}

int32_t cTQNLobbyInterface::TQNBuddyList_Refresh(int32_t server) {
  LobbyLog("In TQNBuddyList_Refresh ", server);
  return TQNSendCommand(server, 0, kBuddyRefresh, nullptr, 0);
}
