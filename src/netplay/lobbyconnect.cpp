// ConnectToServer: opens the TCP control connection to a lobby server, logs the user in with the
// login record, and on acceptance lists the server with its control channel and starts its
// Listener. It holds the table's connect lock for its whole run, so connects follow one another.
#include "netplay/lobbyconnect.h"

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "netplay/bytes.h"
#include "netplay/lobby.h"
#include "netplay/lobbyrecv.h"
#include "netplay/lobbytable.h"
#include "netplay/tqncomm.h"

namespace {

constexpr uint16_t kLogin = 256, kMonitorLogin = 769, kAccepted = 288, kMonitorAccepted = 776;
// 531 has another meaning once logged in, TQN_CHANNEL_DENIED; as a login answer it refuses the
// login.
constexpr uint16_t kDuplicateUser = 522, kServerFull = 523, kRefused = 531, kOtherVersion = 542;
constexpr uint16_t kInvalidKey = 554, kNoValidationServer = 555;
// A caller giving this user id is logged in with kMonitorLogin instead of kLogin.
constexpr int32_t kMonitorUserId = -8194;

std::atomic<TQNConnectClock> gConnectClock{nullptr};

int64_t NowMs() {
  // The hook is copied once, so the pointer tested is the one called. Without a hook the steady
  // clock is used, since a change of the system's time must not stretch or cut a wait.
  if (TQNConnectClock clock = gConnectClock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Only a result of exactly 1 cancels; without a callback the connect cannot be cancelled this way.
bool Cancelled(const TQNArg_ConnectToServer& arg) { return arg.cancel && arg.cancel(arg.cancelValue) == 1; }

// Waits in one-second steps until the socket is ready, the caller cancels (-51) or the connect's
// time is up (-2); before each step runs `beforeStep` (a log line).
template <class BeforeStep>
int WaitBounded(TQNComm& comm, int socket, bool forWriting, const TQNArg_ConnectToServer& arg,
                BeforeStep beforeStep) {
  // Each call starts its own limit, so opening the connection and waiting for the login answer are
  // timed separately.
  const int64_t start = NowMs();
  for (;;) {
    // Once gLobbyRun is false the wait ends as a timeout, noticed at the latest after the current
    // one-second step.
    if (!gLobbyRun) return TQN_TIMEOUT;
    beforeStep();
    // Asked before each wait, so the callback runs at least once even when the socket is ready at
    // once.
    if (Cancelled(arg)) return TQN_CLIENT_CANCELED;
    const int waited = comm.WaitForSocket(socket, 1000, forWriting);
    // Readiness (0) and socket errors both end the loop; only a step that ran out goes on to the
    // time check. As that check follows the wait, the limit can be overrun by almost one step.
    if (waited != TQN_COMM_TIMEOUT) return waited;
    if (NowMs() - start >= kTQNConnectWaitMs) return TQN_TIMEOUT;
  }
}

// The login record of the argument, this machine's name and the connection's local address.
TQNLoginInfoRecord LoginRecord(const TQNArg_ConnectToServer& arg, TQNComm& comm) {
  TQNLoginInfoRecord login{};
  login.user.userId = uint32_t(arg.userId);
  // Copies at most one byte less than the field, so the zeroed record keeps a NUL at the end of
  // the name.
  std::memcpy(login.user.name, arg.loginName, strnlen(arg.loginName, sizeof login.user.name - 1));
  std::memcpy(login.user.userData, arg.userData, sizeof login.user.userData);
  login.callerValue = arg.callerValue;
  // The record carries a digest of the session key, not the key itself, and the length used is
  // capped at kTQNSessionKeyLength.
  if (arg.sessionKey)
    TQNKeyDigest(arg.sessionKey->key, std::min<size_t>(arg.sessionKey->keyLength, kTQNSessionKeyLength),
                 login.keyDigest);
  char hostName[65];
  comm.GetLocalHostName(hostName);
  CopyBounded(login.hostName, sizeof login.hostName, hostName);
  // Taken from `comm`, so the caller must pass the object that made this connection.
  CopyBounded(login.ipAddress, sizeof login.ipAddress, comm.localAddressText);
  login.flags = arg.flags;
  CopyBounded(login.version, sizeof login.version, kTQNLobbyVersion);
  return login;
}

// Reads the server's answer: its decoded record (head first) and opcode, or a negative result.
int ReadAnswer(TQNComm& comm, int socket, MsgPack& pack, std::vector<uint8_t>& record) {
  uint8_t header[MsgPack::kHeaderSize];
  const int count = comm.ReceiveFromSocket(socket, header, sizeof header);
  if (count <= 0) {
    LobbyLog("  cs:Failed getting header... ReceiveFromSocket() returned: ", count);
    // A result of 0, the peer having closed, must become an error here, because the caller reads 0
    // as success.
    return count < 0 ? count : TQN_RECEIVE_INCOMPLETE;
  }
  if (count < int(sizeof header)) {
    LobbyLog("  cs:Failed getting header... Short read of: ", count, " != ", sizeof header);
    return TQN_RECEIVE_INCOMPLETE;
  }
  // The length counts the header too, and both header fields are big-endian: 01 20 00 34 means
  // opcode 288 and 52 bytes in all. Being 16 bits wide, it limits the buffer below to 65535 bytes.
  const uint16_t length = tqn::GetBE16(header + 2);
  // A smaller length would make the buffer too short for the header copied into it.
  if (length < MsgPack::kHeaderSize) {
    LobbyLog("  cs:Bad answer length: ", length);
    return TQN_RECEIVE_INCOMPLETE;
  }
  std::vector<uint8_t> message(length);
  std::memcpy(message.data(), header, sizeof header);
  if (length > sizeof header) {
    const int rest = comm.ReceiveFromSocket(socket, message.data() + sizeof header, length - sizeof header);
    if (rest != int(length - sizeof header)) {
      LobbyLog("  cs:Failed getting the answer's body... ReceiveFromSocket() returned: ", rest);
      return TQN_RECEIVE_INCOMPLETE;
    }
  }
  std::string refusal;
  // A message the packer refuses leaves `record` empty, which the test below turns into an error
  // with the packer's text in the log.
  CatchPackerErrors(
      [&] {
        record = pack.UnCompress(message.data(), message.size());
        return 0;
      },
      -1, &refusal);
  if (record.empty()) {
    LobbyLog("  cs:Unrecognized opCode: ", tqn::GetBE16(header), refusal.empty() ? "" : " ", refusal);
    return TQN_RECEIVE_INCOMPLETE;
  }
  return 0;
}

// Lists the accepted server with its control channel and starts its Listener: the server id.
int32_t AddAcceptedServer(TQNArg_ConnectToServer& arg, int& socket, const TQNUserRecord& confirmed) {
  // The server's id wins over the one asked for. It is stored in `arg` before cServerData is built
  // from it, and the caller finds it there afterwards.
  if (int32_t(confirmed.userId) != arg.userId)
    LobbyLog("  cs: login response had different userId: ", int32_t(confirmed.userId));
  arg.userId = int32_t(confirmed.userId);
  auto* record = new cServerData(&arg, socket);
  // With -1 here, ConnectToServer knows that the socket is no longer its own to close.
  socket = -1;  // the control channel's now, which closes it with the record
  ServerRef server = gServers->AddServer(record);
  ChannelRef control;
  if (!server || !server->channels->Find(0, control)) return TQN_ERR;
  LobbyLog("  cs:Waiting while listener thread is created.");
  if (!StartListener(server, control, TQN_PRIORITY_NORMAL)) {
    LobbyLog("  cs:Listener thread could not be started");
    // A server without a Listener would stay listed with nobody reading its connection, so it is
    // taken out again.
    gServers->RemoveServer(server->serverId);
    return TQN_ERR;
  }
  LobbyLog("  cs:Done connecting to server: ", server->host);
  return server->serverId;
}

// Sends the login record and acts on the answer; the socket stays the caller's unless accepted.
int32_t LogIn(TQNArg_ConnectToServer& arg, TQNComm& comm, int& socket) {
  TQNLoginInfoRecord login = LoginRecord(arg, comm);
  uint16_t opcode = kLogin;
  if (arg.userId == kMonitorUserId) {
    LobbyLog("  cs:TQN_ATTACH as monitor");
    opcode = kMonitorLogin;
  }
  std::vector<uint8_t> message = MsgPack().Compress(opcode, &login);
  LobbyLog("  cs:Sending LoginInfo to server:");
  LobbyLog("     ver=", login.version);
  LobbyLog("     myIP=", login.ipAddress, " myHostName=", login.hostName);
  LobbyLog("     userName=", login.user.name, " userId=", arg.userId);
  // An empty message means that packing failed; nothing is sent then and the login ends with
  // TQN_ERR.
  int result = message.empty() ? int(TQN_ERR) : comm.SendToSocket(socket, message.data(), message.size());
  if (result != 0) {
    LobbyLog("  cs:Failed commObj.SendToSocket()  returned: ", result);
    return result;
  }
  LobbyLog("  cs:Login Server message sent, waiting for reply");
  // Waiting before the read keeps the login cancellable, as the cancel callback is asked only in
  // WaitBounded.
  result = WaitBounded(comm, socket, false, arg, [] {});
  if (result != 0) {
    if (result == TQN_CLIENT_CANCELED)
      LobbyLog("  cs:Client Canceled while waiting for server ACK on login\n");
    else
      LobbyLog("  cs:Failed commObj.WaitForSocket() waiting for server ACK on Login ret: ", result);
    return result;
  }

  MsgPack pack;
  std::vector<uint8_t> record;
  result = ReadAnswer(comm, socket, pack, record);
  if (result != 0) return result;
  // The decoded record begins with a 4-byte head; the answer's own fields follow it.
  const uint8_t* fields = record.data() + 4;
  switch (pack.opcode) {
    case kAccepted:
    case kMonitorAccepted: {
      TQNUserRecord confirmed;
      std::memcpy(&confirmed, fields, sizeof confirmed);
      return AddAcceptedServer(arg, socket, confirmed);
    }
    // This and the remaining cases leave `socket` set, so ConnectToServer closes the connection
    // after the refusal.
    case kDuplicateUser:
      LobbyLog("  cs:Duplicate user detected\n");
      return TQN_ERR_DUP_USER;
    case kServerFull:
      LobbyLog("  cs:Server was full\n");
      return TQN_ERR_SERVER_FULL;
    case kRefused:
      LobbyLog("  cs:Server wont let us in for some generic reason\n");
      return TQN_ACCESS_DENIED;
    case kOtherVersion: {
      LobbyLog("  cs:TQNDLL and Zavovozidorod version numbers are different!\n");
      LobbyLog("  DLL (", kTQNLobbyVersion, ")");
      // The server's version text may fill its field without a NUL, so at most 32 bytes are read.
      LobbyLog("  Server (", std::string(reinterpret_cast<const char*>(fields), strnlen(reinterpret_cast<const char*>(fields), 32)), ")");
      return TQN_VERSION_MISMATCH;
    }
    case kInvalidKey:
      LobbyLog("  cs:invalid key\n");
      return TQN_INVALID_KEY;
    case kNoValidationServer:
      LobbyLog("  cs: login server is dead man... TQN_NO_VALIDATION_SERVER\n");
      return TQN_NO_VALIDATION_SERVER;
    default:
      LobbyLog("  cs:Unrecognized opCode: ", pack.opcode);
      return TQN_RECEIVE_INCOMPLETE;
  }
}

}  // namespace

void SetConnectClock(TQNConnectClock clock) { gConnectClock = clock; }

int32_t cTQNLobbyInterface::ConnectToServer(TQNArg_ConnectToServer* arg) {
  if (!arg || !arg->host[0]) return TQN_PARAMETER_1_INVALID;
  if (!gServers) return TQN_NOT_CONNECTED;
  // The argument's texts fill their fields and may lack a NUL there.
  char host[sizeof arg->host + 1];
  CopyBounded(host, sizeof host, arg->host);
  char loginName[sizeof TQNUserRecord::name];
  // Cut to the room of the user record's name, as LoginRecord cuts it, so the search below uses
  // the name that is sent at login.
  CopyBounded(loginName, sizeof loginName, arg->loginName);
  LobbyLog("Connecting to server: ", host, " at port: ", arg->port, " user: ", arg->userId);

  struct ConnectLock {
    // Taken before FindServer, so two threads connecting to the same server cannot both find it
    // missing and log in twice. The destructor releases it on every return below.
    ConnectLock() { gServers->LockConnect(); }
    ~ConnectLock() { gServers->UnlockConnect(); }
  } connecting;
  const int32_t existing = gServers->FindServer(loginName, host, arg->port);
  if (existing >= 0) {
    LobbyLog("  cs:Already Connected");
    return existing;
  }

  TQNComm comm;
  int socket = -1;
  sockaddr_in address{};
  in_addr dotted{};
  const uint16_t port = uint16_t(arg->port);
  // A dotted IPv4 address is used as it stands; any other text is treated as a host name to look
  // up.
  int result = ::inet_pton(AF_INET, host, &dotted) == 1 ? comm.BuildRemoteSocketByAddress(host, port, socket, address)
                                                         : comm.BuildRemoteSocket(host, port, socket, address);
  if (result != 0 || socket == -1) {
    LobbyLog("  cs:BuildRemoteSocket() returned ", result);
    return TQN_BUILD_SOCKET_FAILED;
  }
  LobbyLog("  cs:Built Socket = ", socket);

  // Non-blocking only for the connect call, which then returns at once and leaves the waiting to
  // WaitBounded, where it can be cancelled and timed.
  comm.SetNonBlocking(socket);
  // Cleared so that the test below cannot read an error left by an earlier call.
  comm.commErr = 0;
  result = comm.ConnectSocket(socket, address);
  comm.SetBlocking(socket);
  // EINPROGRESS is the normal answer of a non-blocking connect that is still under way, so it goes
  // on to the wait.
  if (result != 0 && comm.commErr != EINPROGRESS && comm.commErr != EWOULDBLOCK) {
    // Saved for the log line before CloseSocket uses the same object.
    const int error = comm.commErr;
    comm.CloseSocket(socket);
    LobbyLog("  cs:pComm->ConnectSocket() Failed = ", result, " Err ", error);
    return result;
  }

  result = WaitBounded(comm, socket, true, *arg, [] { LobbyLog("  cs:WaitForSocket()"); });
  if (result == TQN_CLIENT_CANCELED) {
    comm.CloseSocket(socket);
    LobbyLog("  cs:Client Canceled");
    return result;
  }
  if (result == 0) {
    comm.SetBlocking(socket);
    // A connecting socket becomes writable when the attempt ends, failed or not, so readiness
    // alone does not prove a connection; this call gets the outcome.
    result = comm.CompleteAsynchConnection(socket);
  }
  if (result != 0) {
    LobbyLog("  cs:pComm->WaitForSocket() returned ", result);
    comm.CloseSocket(socket);
    return result;
  }

  result = LogIn(*arg, comm, socket);
  // Still set after any login that did not hand the socket to a server's control channel.
  if (socket != -1) comm.CloseSocket(socket);
  return result;
}
