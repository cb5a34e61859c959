// Bodies of the fuzz targets on the Listener's TCP reader and on ProcessCommands, shared with the
// unit test that runs them over generated inputs. Both run against the lobby brought up once, its
// Sender held (what they queue is taken back and freed after each input), on server records over
// socket pairs; a record that an input removed (a forced log-off, a closed control channel) is
// replaced by a fresh one.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <memory>

#include "netplay/lobby.h"
#include "netplay/lobbycmds.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbyrecv.h"
#include "netplay/lobbytable.h"

namespace fuzz {

inline const uint8_t kFuzzKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class LobbyFuzzWorld {
 public:
  // The world of the lobby as it is now: brought up when no one has, and starting afresh when
  // the lobby was released and brought up again since the last input (as the unit tests do).
  static LobbyFuzzWorld& Get() {
    static LobbyFuzzWorld world;
    if (!gLobbyInterface) TQNLobby_GetInterface();
    HoldSender(true);
    if (world.table_ != gServers) {
      world.keyed_.Reset();
      world.plain_.Reset();
      world.table_ = gServers;
    }
    return world;
  }
  // A listed server record, keyed or plain, with channels 5 and 102 open.
  ServerRef Server(bool keyed) {
    ServerRef& s = keyed ? keyed_ : plain_;
    if (!s || !gServers->Contains(s->serverId)) s = Make(keyed);
    return s;
  }
  // Frees what an input left queued.
  void Settle() {
    TakeQueuedItems();
    ClearReceivedQueue();
  }

 private:
  LobbyFuzzWorld() = default;
  static ServerRef Make(bool keyed) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
    ::close(pair[1]);
    TQNKeyMsg key(kFuzzKey, sizeof kFuzzKey);
    TQNArg_ConnectToServer arg{};
    std::strcpy(arg.host, "fuzz.example");
    std::strcpy(arg.loginName, "fuzzer");
    arg.userId = 10;
    arg.sessionKey = keyed ? &key : nullptr;
    ServerRef server = gServers->AddServer(new cServerData(&arg, pair[0]));
    for (int32_t id : {5, 102}) {
      TQNArg_AddCommChannel add{};
      add.serverId = server->serverId;
      add.protocolKind = TQN_PROTOCOL_TCP;
      add.commId = id;
      ChannelRef channel(new cChannelHandle(new cCommChannel(add)));
      channel->socket = server->tcpSocket;
      server->channels->AddChannel(channel);
    }
    return server;
  }
  ServerRef keyed_, plain_;
  cServers* table_ = nullptr;
};

// data[0]: bit 0 keyed server, the rest the size of each read; the remaining bytes are the stream.
inline int RunTcpReader(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  LobbyFuzzWorld& world = LobbyFuzzWorld::Get();
  ServerRef server = world.Server(data[0] & 1);
  if (!server) return 0;
  const size_t chunk = (data[0] >> 1) + 1u;
  SocketData sd;
  sd.socket = server->tcpSocket;
  server->channels->Find(0, sd.channel);
  sd.serverId = server->serverId;
  auto stream = std::make_unique<TQNTcpStream>();
  for (size_t at = 1; at < size;) {
    const size_t n = std::min({chunk, size - at, TQNTcpStream::kCapacity - stream->held});
    std::memcpy(stream->bytes + stream->held, data + at, n);
    stream->held += n;
    at += n;
    if (DrainTCPStream(sd, server, *stream) < 0) break;
  }
  world.Settle();
  return 0;
}

// data[0..1]: the opcode (a table entry when data[0] is below 0x80), data[2] bit 0: a channel add
// waits; the rest is the record, in a block of exactly its size.
inline int RunProcessCommands(const uint8_t* data, size_t size) {
  static constexpr uint16_t kOpcodes[] = {264, 265, 513, 514, 515, 516, 518, 519, 520, 521, 524, 525, 526,
                                          527, 528, 529, 530, 531, 532, 533, 535, 536, 537, 538, 539, 540,
                                          541, 548, 549, 550, 551, 553, 556, 557, 558, 559, 672, 1025, 1026,
                                          1027, 1028, 4095};
  if (size < 3) return 0;
  const uint16_t opcode =
      data[0] < 0x80 ? kOpcodes[data[0] % std::size(kOpcodes)] : uint16_t(((data[0] & 0x7F) << 8) | data[1]);
  LobbyFuzzWorld& world = LobbyFuzzWorld::Get();
  ServerRef server = world.Server(false);
  if (!server) return 0;
  server->pendingCommAdd.inProgress = data[2] & 1;
  server->pendingCommAdd.arrived = 0;
  const size_t n = size - 3;
  std::unique_ptr<uint8_t[]> record(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(record.get(), data + 3, n);
  ProcessCommands(opcode, n ? record.get() : nullptr, int32_t(n), server.get());
  world.Settle();
  return 0;
}

}  // namespace fuzz
