// AddCommChannel: asks a lobby server for a comm channel over the control connection (262), waits
// until ProcessCommands hands over the server's answer, and on a grant lists the channel. A UDP
// channel first proves that datagrams get through (heartbeat probes and the server's 4-byte
// answer) before it is confirmed (293); a UDP-preferred channel whose datagrams do not get through
// is asked for again as a TCP channel. One request at a time: the table's channel-add lock is held
// from finding the server to the return.
#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "netplay/lobby.h"
#include "netplay/lobbyconnect.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbyrecv.h"
#include "netplay/lobbytable.h"
#include "netplay/tqncomm.h"

namespace {

constexpr uint16_t kChannelRequest = 262, kChannelConfirm = 293;
constexpr int kGrantPolls = 81;              // of 250 ms: about 20 s
constexpr uint32_t kGrantPollUs = 250000;
constexpr int kUdpProbes = 10;
std::atomic<int> gUdpProbeWaitMs{1000};

bool IsUdp(int32_t kind) { return kind == TQN_PROTOCOL_UDP || kind == TQN_PROTOCOL_UDP_PREFERRED; }

struct ChannelAddLock {
  ChannelAddLock() { gServers->LockChannelAdd(); }
  ~ChannelAddLock() { gServers->UnlockChannelAdd(); }
  ChannelAddLock(const ChannelAddLock&) = delete;
  ChannelAddLock& operator=(const ChannelAddLock&) = delete;
};

bool Cancelled(const TQNArg_AddCommChannel& arg) { return arg.cancel && arg.cancel(arg.cancelValue) == 1; }

// Waits for the server's answer to the request: 0 with the answer in `answer`, else -2 (no
// answer in about 20 s), -51 (cancelled), -6 (the server left the table) or -1 (the server record
// is being destroyed). The request was marked in progress before it was queued.
int WaitForAnswer(const ServerRef& server, const TQNArg_AddCommChannel& arg, std::vector<uint8_t>& answer) {
  TQNPendingCommAdd& pending = server->pendingCommAdd;
  const int32_t id = server->serverId;
  int result = 0;
  for (int polls = 0; !pending.arrived.load(std::memory_order_acquire);) {
    SleepMicroseconds(kGrantPollUs);
    if (pending.arrived.load(std::memory_order_acquire)) break;
    if (++polls >= kGrantPolls) {
      result = TQN_TIMEOUT;
      break;
    }
    if (Cancelled(arg)) {
      result = TQN_CLIENT_CANCELED;
      break;
    }
    if (!gServers->Contains(id)) {
      pending.inProgress = 0;
      return TQN_NOT_CONNECTED;
    }
  }
  if (result != 0) {
    if (!gServers->Contains(id)) return TQN_NOT_CONNECTED;
    {
      std::lock_guard<std::mutex> g(pending.lock);
      pending.msg.clear();
    }
    pending.inProgress = 0;
    return result;
  }
  {
    std::lock_guard<std::mutex> g(pending.lock);
    answer = std::move(pending.msg);
    pending.msg.clear();
  }
  pending.inProgress = 0;
  if (answer.empty()) {
    LobbyLog("  addcomm: Critical Error = CurrentServer->PendingCommAdd.Msg is 0");
    return TQN_ERR;
  }
  return 0;
}

// Proves that datagrams get through between the channel's UDP socket and the server's UDP port:
// true once the server answered a probe.
bool UdpExchange(const ServerRef& server, const ChannelRef& probed, uint16_t serverUdpPort) {
  cCommChannel& channel = *probed.get();
  TQNComm comm;
  LobbyLog("  addcomm: BuildSockaddr...\n");
  sockaddr_in address{};
  in_addr dotted{};
  if (::inet_pton(AF_INET, server->host, &dotted) == 1) {
    comm.MakeAddress(server->host, serverUdpPort, address);
  } else if (int resolved = comm.ResolveAddress(server->host, serverUdpPort, address); resolved != 0) {
    LobbyLog("  addcomm: ResolveAddress FAILED! ", resolved);
    return false;
  }
  channel.serverUdpAddress = address;
  LobbyLog("  addcomm: pComm->ConnectUDPSocket\n");
  if (int connected = comm.Connect(channel.socket, address); connected != 0) {
    LobbyLog("  addcomm: ConnectUDPSocket FAILED! ", connected, " sockerr ", comm.commErr);
    return false;
  }
  LobbyLog("  addcomm: UDP Socket connected\n");
  server->SetupUdpCrypto();

  bool readable = false;
  for (int tries = 0; tries < kUdpProbes && !readable; ++tries) {
    // The probe holds the channel: a failed exchange lets go of it, and its socket stays open
    // until the probes still queued are written.
    EnqueueControlMessage(MsgPack::MakeEmptyMessage(TQN_HEARTBEAT_REQUEST), -1, probed, TQN_PROTOCOL_UDP, server, 1);
    LobbyLog("  addcomm: calling UDP WaitForSocket");
    const int waited = comm.WaitForSocket(channel.socket, gUdpProbeWaitMs, false);
    LobbyLog("  addcomm: UDP WaitForSocket returned: ", waited);
    readable = waited == 0;
    if (!readable) LobbyLog("  addcomm: WaitForSocket() returned ", waited);
  }
  if (!readable) {
    server->ClearUdpCrypto();
    return false;
  }
  LobbyLog("  addcomm: UDP calling pComm->ReceiveFromSocket");
  uint8_t answer[4];
  const int received = comm.ReceiveFromSocket(channel.socket, answer, sizeof answer);
  if (received < 0) {
    LobbyLog("  addcomm: UDP ReceiveFromSocket error ", received, " commErr ", comm.commErr);
    server->ClearUdpCrypto();
    return false;
  }
  return true;
}

void Confirm(const ServerRef& server, int32_t commId, int32_t works) {
  const int32_t body[2] = {commId, works};
  EnqueueServerCommand(MsgPack().Compress(kChannelConfirm, body), 0, server);
}

}  // namespace

void SetUdpProbeWait(int milliseconds) { gUdpProbeWaitMs = milliseconds; }

int32_t cTQNLobbyInterface::AddCommChannel(TQNArg_AddCommChannel* arg, uint32_t callerValue1, uint32_t callerValue2) {
  if (!arg) return TQN_PARAMETER_1_INVALID;
  const int32_t kind = arg->protocolKind;
  if (kind != TQN_PROTOCOL_TCP && kind != TQN_PROTOCOL_TCP_DROP && !IsUdp(kind)) {
    LobbyLog("  addcomm:Returning BOGUS PROTOCOL\n");
    return TQN_PARAMETER_1_INVALID;
  }
  LobbyLog("Adding comm ", arg->commId, " to server ", arg->serverId, " Riff = ",
           std::string(arg->name, strnlen(arg->name, sizeof arg->name)));
  ServerRef server;
  if (!gServers || !gServers->Find(arg->serverId, server)) {
    LobbyLog("  addcom:Server Not Connected");
    return TQN_NOT_CONNECTED;
  }
  ChannelAddLock adding;
  if (server->channels->Contains(arg->commId)) {
    if (arg->commId != 0) {
      LobbyLog("  addcom:TQN_ERR_CHANNEL_ALREADY_OPEN for Comm ", arg->commId, " on Server ", arg->serverId);
      return TQN_ERR_CHANNEL_ALREADY_OPEN;
    }
    LobbyLog("  addcom: CommId 0, Id will be retreived from server");
  }

  ChannelRef channel(new cChannelHandle(new cCommChannel(*arg)));
  channel->callerValue1 = callerValue1;
  channel->callerValue2 = callerValue2;
  channel->ownUserId = int32_t(server->own.userId);
  LobbyLog("  addcom: setting userID to: ", channel->ownUserId);
  // A UDP socket made here belongs to the channel, which closes it when its last holder lets go
  // (the channel list once listed, or a probe still queued).
  if (IsUdp(kind)) {
    if (server->udpSocket != -1) {
      // One UDP socket (and Listener) per server: a second UDP channel cannot share it.
      if (arg->requestedPort != 0 && arg->requestedPort != server->udpPort) {
        LobbyLog("  addcom:Bad Port # requested:", arg->requestedPort);
        return TQN_BAD_PORT;
      }
      LobbyLog("  addcom:Server already has a UDP channel, refused");
      return TQN_ERR;
    }
    TQNComm comm;
    uint16_t port = uint16_t(arg->requestedPort);
    sockaddr_in local{};
    const int built = port ? comm.CreateUdpSocket(port, channel->socket, local)
                           : comm.CreateUdpSocketAnyPort(port, channel->socket, local);
    if (built != 0 || channel->socket == -1) {
      LobbyLog("  addcom:Build socket Failed\n");
      return TQN_BUILD_SOCKET_FAILED;
    }
    channel->localAddress = local;
    channel->port = port;
    channel->ownsSocket = 1;
    server->udpPort = port;
    LobbyLog("  addcomm: Created UDP Socket on port ", port);
  } else {
    channel->socket = server->tcpSocket;
    channel->port = server->port;
    if (arg->requestedPort != 0 && arg->requestedPort != server->port) {
      LobbyLog("  addcom: Ignoring requested port=", arg->requestedPort, ". Using current TCP port=", server->port);
      arg->requestedPort = server->port;
    }
  }

  channel->FillChannelRecord();
  std::vector<uint8_t> request = MsgPack().Compress(kChannelRequest, &channel->record);
  // Marked in progress before the request goes: on loopback the answer may come at once.
  TQNPendingCommAdd& pending = server->pendingCommAdd;
  {
    std::lock_guard<std::mutex> g(pending.lock);
    pending.msg.clear();
  }
  pending.arrived = 0;
  pending.inProgress = 1;
  EnqueueServerCommand(std::move(request), 0, server);
  channel->protocolKind = kind == TQN_PROTOCOL_TCP_DROP ? int32_t(TQN_PROTOCOL_TCP) : kind;

  std::vector<uint8_t> answer;
  if (int waited = WaitForAnswer(server, *arg, answer); waited != 0) {
    LobbyLog("  addcomm:CONNECT_SOCKET_FAILED because we never got a GRANTED msg\n");
    return waited;
  }
  MsgPack pack;
  std::vector<uint8_t> record;
  CatchPackerErrors([&] {
    record = pack.UnCompress(answer.data(), answer.size());
    return 0;
  });
  int32_t words[2] = {0, 0};
  if (record.size() >= 4 + sizeof words[0]) std::memcpy(words, record.data() + 4, std::min(record.size() - 4, sizeof words));
  if (pack.opcode != TQN_CHANNEL_GRANTED && pack.opcode != TQN_CHANNEL_CONDITIONAL) {
    // A refusal carries its code; one that is not a failure code would read as a channel id.
    const int32_t result = words[0] < 0 && words[0] != TQN_ERR ? words[0] : int32_t(TQN_ACCESS_DENIED);
    LobbyLog("  addcomm:Access Denied\n");
    return result;
  }
  const int32_t commId = words[0];
  channel->commId = commId;
  channel->grantKind = pack.opcode == TQN_CHANNEL_GRANTED ? 1 : 0;
  if (!IsUdp(kind)) {
    server->channels->AddChannel(channel);
    LobbyLog("  addcomm:", kind == TQN_PROTOCOL_TCP ? "TCP" : "TCPwDrop", " Comm ", commId,
             " ADDED, returning: ", commId, " userId: ", channel->ownUserId);
    return commId;
  }

  if (UdpExchange(server, channel, uint16_t(words[1]))) {
    server->udpPort = channel->port;
    server->udpSocket = channel->socket;
    channel->protocolKind = TQN_PROTOCOL_UDP;
    server->channels->AddChannel(channel);
    Confirm(server, commId, 1);
    if (!StartListener(server, channel, TQN_PRIORITY_ABOVE_NORMAL))
      LobbyLog("  addcomm: Listener for UDP Comm ", commId, " could not be started");
    LobbyLog("  addcomm: UDP Comm ", commId, " ADDED for userId: ", channel->ownUserId);
    return commId;
  }
  LobbyLog("  addcomm:AddCommChannel failed (UDP initial read)\n");
  if (kind == TQN_PROTOCOL_UDP) return TQN_CONNECT_SOCKET_FAILED;
  Confirm(server, commId, 0);
  LobbyLog("  addcomm:UDP failed in UDP PREF...  Opening a TCP channel\n");
  arg->protocolKind = TQN_PROTOCOL_TCP_DROP;
  arg->requestedPort = 0;
  channel.Reset();
  return AddCommChannel(arg, callerValue1, callerValue2);
}
