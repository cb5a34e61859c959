#include "netplay/lobbyrecv.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "netplay/bytes.h"
#include "netplay/lobby.h"
#include "netplay/lobbycmds.h"
#include "netplay/lobbyqueue.h"
#include "netplay/tqncomm.h"

namespace {

constexpr uint16_t kFirstCommand = 155;
constexpr size_t kDatagramCapacity = 512;

int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<TQNLobbyClock> gClock{nullptr};
std::atomic<int> gListenerWaitMs{5000};

// The received queue: the delivery thread takes a burst of records in one hold of its lock.
class cReceivedQueue : public cBurstQueue {
 public:
  bool Push(cReadMessage* record) { return PushItem(record, "cReadMessage"); }
  cReadMessage* Pop() { return static_cast<cReadMessage*>(PopItem(nullptr)); }
};

// Never destroyed: the delivery thread may still use it while the process exits.
cReceivedQueue& ReceivedQueue() {
  static cReceivedQueue& q = *new cReceivedQueue;
  return q;
}

void QueueRecord(cReadMessage* record) {
  if (!ReceivedQueue().Push(record)) {
    LobbyLog("_Lob ERR: out of memory queueing message ", record->opcode, " of Server ", record->serverId);
    delete record;
    return;
  }
  if (gMessageReadyEvent) gMessageReadyEvent->Set();
}

int QueueGameMessage(const uint8_t* message, size_t length, int32_t serverId) {
  MsgPack header;
  if (length < MsgPack::kGameHeaderSize || header.ReadGameHeader(message, length) < 0) {
    LobbyLog("_Lob ERR: game message shorter than its header (", length, " bytes) from Server ", serverId);
    return -1;
  }
  auto* record = new cReadMessage;
  record->data.assign(message + MsgPack::kGameHeaderSize, message + length);
  record->serverId = serverId;
  record->channelId = int32_t(header.wordA);
  record->sender = int32_t(header.wordB);
  record->opcode = header.opcode;
  record->length = int32_t(length - MsgPack::kGameHeaderSize);
  QueueRecord(record);
  return 0;
}

bool IsChannelAnswer(uint16_t opcode) {
  return opcode == TQN_CHANNEL_DENIED || opcode == TQN_CHANNEL_GRANTED || opcode == TQN_CHANNEL_CONDITIONAL;
}

// A command the decoder cannot read is dropped: the stream stays in step, since its length was good.
int QueueLobbyCommand(const uint8_t* message, size_t length, int32_t serverId) {
  MsgPack pack;
  std::vector<uint8_t> decoded;
  std::string refusal;
  CatchPackerErrors(
      [&] {
        decoded = pack.UnCompress(message, length);
        return 0;
      },
      -1, &refusal);
  if (decoded.empty() && pack.malformed && IsChannelAnswer(pack.opcode)) {
    // A waiting channel add must hear of it: the answer goes on with its head alone.
    decoded.assign(message, message + MsgPack::kHeaderSize);
    pack.recordSize = 0;
  }
  if (decoded.empty()) {
    LobbyLog("_Lob ERR: dropped command ", tqn::GetBE16(message), " from Server ", serverId, ": ",
             refusal.empty() ? "malformed" : refusal);
    return 0;
  }
  auto* record = new cReadMessage;
  record->data = std::move(decoded);
  record->serverId = serverId;
  record->channelId = 0;
  record->sender = -8194;
  record->opcode = pack.opcode;
  record->length = int32_t(pack.recordSize);
  QueueRecord(record);
  return 0;
}

// One whole message (length as its header says, checked by the caller) held in a writable buffer.
int DispatchMessage(SocketData& sd, const ServerRef& server, uint8_t* message, size_t length) {
  uint16_t opcode = tqn::GetBE16(message);
  if (opcode == kTQNWrapperOpcode) {
    const int inner = server->Unwrap(sd.socket, message, length);  // logs why it cannot
    if (inner < 0) return -1;
    length = size_t(inner);
    opcode = tqn::GetBE16(message);
    if (opcode == kTQNWrapperOpcode) {
      LobbyLog("_Lob ERR: wrapper inside a wrapper from Server ", sd.serverId);
      return -1;
    }
  } else if (!server->AcceptsPlain(opcode)) {
    LobbyLog("_Lob ERR: plain message ", opcode, " dropped on the enciphered Server ", sd.serverId);
    return 0;
  }
  if (opcode == TQN_HEARTBEAT_ANSWER) return 0;
  if (opcode == TQN_HEARTBEAT_REQUEST) {
    EnqueueControlMessage(MsgPack::MakeEmptyMessage(TQN_HEARTBEAT_ANSWER), sd.commId, sd.channel, sd.protocolKind,
                          server, 1);
    return 0;
  }
  if (opcode >= kFirstCommand) return QueueLobbyCommand(message, length, sd.serverId);
  return QueueGameMessage(message, length, sd.serverId);
}

void NoteReceived(SocketData& sd) {
  sd.LastMessageTime = LobbyNow();
  sd.awaitingAnswer = false;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

void SetLobbyClock(TQNLobbyClock clock) { gClock = clock; }
int64_t LobbyNow() {
  TQNLobbyClock clock = gClock;
  return clock ? clock() : SteadySeconds();
}
void SetListenerWait(int milliseconds) { gListenerWaitMs = milliseconds; }

int DrainTCPStream(SocketData& sd, const ServerRef& server, TQNTcpStream& stream) {
  size_t at = 0;
  int result = 0;
  while (stream.held - at >= MsgPack::kHeaderSize) {
    const uint16_t length = tqn::GetBE16(stream.bytes + at + 2);
    if (length < MsgPack::kHeaderSize || length > TQNTcpStream::kMaxMessage) {
      LobbyLog("ReadTCPSocket: (", sd.serverId, ",", sd.commId, ")", "Bad Msg size=", length);
      result = -1;
      break;
    }
    if (stream.held - at < length) break;  // the rest is still on its way
    if (DispatchMessage(sd, server, stream.bytes + at, length) < 0) {
      result = -1;
      break;
    }
    at += length;
  }
  std::memmove(stream.bytes, stream.bytes + at, stream.held - at);
  stream.held -= at;
  return result;
}

int ReadTCPSocket(SocketData& sd, const ServerRef& server, TQNTcpStream& stream) {
  ssize_t k;
  do k = ::recv(sd.socket, stream.bytes + stream.held, TQNTcpStream::kCapacity - stream.held, 0);
  while (k < 0 && errno == EINTR);
  if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kListenerReadTimedOut;
  if (k <= 0) {
    const int error = k == 0 ? int(TQN_COMM_INVALID_SOCKET) : int(TQN_COMM_ERROR);
    LobbyLog(stream.held < MsgPack::kHeaderSize ? "ERR: Listener TCP read header (" : "ERR: Listener TCP read (",
             sd.serverId, ",", sd.commId, ")", "  error=", error, "  CommErr=", k == 0 ? 0 : errno);
    return -1;
  }
  NoteReceived(sd);
  stream.held += size_t(k);
  return DrainTCPStream(sd, server, stream);
}

int ReadUDPSocket(SocketData& sd, const ServerRef& server) {
  uint8_t buffer[kDatagramCapacity];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t k;
  do k = ::recvfrom(sd.socket, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
  while (k < 0 && errno == EINTR);
  if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kListenerReadTimedOut;
  sd.LastMessageTime = LobbyNow();
  if (k > ssize_t(sizeof buffer)) {
    LobbyLog("WARNING: UDP packet dropped because of short read i.e., pkt > ", kDatagramCapacity);
    return 0;
  }
  if (k <= 0) {
    LobbyLog("UDP connection closing because of winsock error: ", NetHex{uint32_t(k == 0 ? 0 : errno)});
    return -1;
  }
  // Only the server's own datagrams count.
  if (sd.peer.sin_port != 0 && !SameAddress(from, sd.peer)) {
    LobbyLog("WARNING: UDP packet dropped from an address other than the server's");
    return 0;
  }
  sd.awaitingAnswer = false;
  const uint16_t length = k >= 4 ? tqn::GetBE16(buffer + 2) : 0;
  if (k < 4 || length != k) {
    LobbyLog("WARNING: UDP packet dropped header len value != bytes recved: ", length, "!=", k);
    return 0;
  }
  return DispatchMessage(sd, server, buffer, size_t(k));
}

int HeartbeatCheck(SocketData& sd) {
  const int64_t T = gHeartbeatTimeout;
  const int64_t now = LobbyNow();
  const int64_t sinceRecv = now - sd.LastMessageTime;
  if (sinceRecv <= T) return 0;
  const int64_t sinceSent = now - sd.LastTimeSent;
  // Dead: a request went out after the last data and half the time-out passed (the request was
  // sent while data was already overdue), or a request found the link quiet and a whole time-out
  // went by without an answer.
  const bool recentUnanswered = sinceSent > 0 && sinceSent < T / 2 && sd.LastTimeSent > sd.LastMessageTime;
  const bool longUnanswered = sd.awaitingAnswer && sinceSent > T;
  if (recentUnanswered || longUnanswered) {
    LobbyLog("Heartbeat timed out: (", sd.serverId, ",", sd.commId, ")");
    LobbyLog("  HeartbeatTimeout = ", T);
    LobbyLog("  TimeSinceLastRecv = ", sinceRecv);
    LobbyLog("  TimeSinceLastSend = ", sinceSent);
    LobbyLog("  now = ", now);
    LobbyLog("  SocketData->LastMessageTime.seconds = ", sd.LastMessageTime);
    LobbyLog("  SocketData->LastTimeSent.seconds = ", sd.LastTimeSent);
    return -1;
  }
  if (sinceSent > T || sinceSent <= 0) {
    LobbyLog("Heartbeat req not sent in awhile, resetting hearbeat: (", sd.serverId, ",", sd.commId, ")");
    LobbyLog("    TimeSinceLastRecv = ", sinceRecv);
    LobbyLog("    TimeSinceLastSend = ", sinceSent);
    LobbyLog("    SocketData->LastMessageTime.seconds = ", sd.LastMessageTime);
    LobbyLog("    SocketData->LastTimeSent.seconds = ", sd.LastTimeSent);
    sd.LastMessageTime = now;
  }
  // Unbound: a heartbeat always goes in plain.
  ServerRef server;
  if (gServers) gServers->Find(sd.serverId, server);
  EnqueueControlMessage(MsgPack::MakeEmptyMessage(TQN_HEARTBEAT_REQUEST), sd.commId, sd.channel, sd.protocolKind,
                        server, 0);
  sd.LastTimeSent = now;
  sd.awaitingAnswer = true;
  LobbyLog("_Lob (", sd.serverId, ",", sd.commId, ") Sending Heartbeat req");
  return 0;
}

bool StartListener(const ServerRef& server, const ChannelRef& channel, int priority) {
  auto* info = new ThreadInfo;
  info->server = server;
  info->channel = channel;
  if (!StartNamedThread(TQNThreadListener, info, "Listener", priority)) {
    delete info;
    return false;
  }
  // Raising `ready` is the Listener's last touch of the record, which is then the creator's again.
  while (!info->ready.load()) std::this_thread::yield();
  delete info;
  return true;
}

void TQNThreadListener(void* argument) {
  auto* info = static_cast<ThreadInfo*>(argument);
  if (!info) {
    LobbyLog("ERR: Thread not passed a ThreadInfo structure");
    return;
  }
  ServerRef server = info->server;
  ChannelRef channel = info->channel;
  SocketData sd;
  sd.socket = channel->socket;
  sd.channel = channel;
  sd.commId = channel->commId;
  sd.protocolKind = channel->protocolKind;
  sd.peer = channel->serverUdpAddress;
  sd.serverId = server->serverId;
  // Stamped before the creator goes on: its time is the connection's start.
  sd.LastMessageTime = sd.LastTimeSent = LobbyNow();
  info->ready = 1;  // the record is its creator's again
  LobbyLog("Listener Thread id(0x", NetHex{CurrentThreadId()}, ")created for Server ", sd.serverId, " comm ",
           sd.commId);

  auto stream = std::make_unique<TQNTcpStream>();
  // The reads wait, so the socket blocks (a connect may have left it otherwise; the Sender's
  // writes never wait on it) and has the Listener's wait as its receive time-out.
  TQNComm comm;
  const int waitMs = std::max(1, gListenerWaitMs.load());  // a zero time-out would wait for ever
  const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
  if (sd.socket != -1 && comm.SetBlocking(sd.socket) == 0 &&
      ::setsockopt(sd.socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
    comm.commErr = errno;
  int& socketError = comm.commErr;  // a socket that cannot be set so is no socket to read
  while (gLobbyRun && !channel->closing && sd.socket != -1 && socketError == 0) {
    const int read = sd.protocolKind == TQN_PROTOCOL_TCP ? ReadTCPSocket(sd, server, *stream)
                                                          : ReadUDPSocket(sd, server);
    if (read == kListenerReadTimedOut) {
      if (HeartbeatCheck(sd) != 0) {
        LobbyLog("  Heartbeat Error in Listener (", sd.serverId, ",", sd.commId, ")");
        break;
      }
      continue;
    }
    if (read == -1) break;
  }
  LobbyLog("Listener Thread exiting for Server ", sd.serverId, " comm ", sd.commId, " Reason: ");
  if (channel->closing)
    LobbyLog("Requested");
  else if (sd.socket == -1)
    LobbyLog("INVALID_SOCKET");
  else
    LobbyLog("select returned: ", socketError);
  if (gLobbyRun && gServers) gServers->CloseCommChannel(sd.serverId, sd.commId);
}

void MessageDeliveryThread(void*) {
  LobbyLog("MessageDeliveryThread created id(0x", NetHex{CurrentThreadId()}, ")");
  gDeliveryRunning = 1;
  while (gLobbyRun) {
    gMessageReadyEvent->WaitFor(1000);
    if (!gLobbyRun) break;
    // Several additions may give one wake-up, so the whole queue is emptied each time.
    while (cReadMessage* record = ReceivedQueue().Pop()) {
      std::unique_ptr<cReadMessage> owned(record);
      ServerRef server;
      if (!gServers || !gServers->Find(record->serverId, server)) continue;  // gone: dropped uncalled
      if (record->opcode < kFirstCommand)
        server->DeliverGameMessage(record->channelId, record->sender, record->opcode, record->data.data(),
                                   record->length);
      else
        ProcessCommands(record->opcode, record->data.data() + 4, record->length, server.get());
      if (!gLobbyRun) break;
    }
  }
  ClearReceivedQueue();
  LobbyLog("Message delivery thread exiting...");
  gDeliveryRunning = 0;
}

void ClearReceivedQueue() {
  while (cReadMessage* record = ReceivedQueue().Pop()) delete record;
}

int ReceivedCount() { return ReceivedQueue().Count(); }
