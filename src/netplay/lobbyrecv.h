// The lobby's incoming side. A Listener thread per open socket (each server's TCP control
// connection, and the UDP socket of a server with a UDP channel) reads whole messages, deciphers
// them, answers the server's heartbeat requests itself, watches the connection's liveness and
// turns every other message into a received-message record on one process-wide queue. The single
// MessageDelivery thread hands each record to its destination: game messages (opcodes below 155)
// to the game message callback of its server, lobby commands to ProcessCommands.
//
// Liveness runs on a monotonic clock in seconds: after more than gHeartbeatTimeout seconds
// without a byte the Listener queues a heartbeat request; when nothing arrives within the next
// gHeartbeatTimeout seconds the connection is declared dead and its channel closed.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "netplay/lobbytable.h"

// The start record of a Listener: made by StartListener, which frees it once the Listener has
// taken its own references and raised `ready`.
struct ThreadInfo {
  ChannelRef channel;
  ServerRef server;
  std::atomic<int16_t> ready{0};  // raised as soon as the Listener runs
};

// What one Listener knows of its socket.
struct SocketData {
  int socket = -1;
  ChannelRef channel;  // the channel read (it closes the socket); what is queued for the socket holds it
  sockaddr_in peer{};    // UDP: the server's address (port 0: not known yet, anything accepted)
  int32_t serverId = 0;
  int32_t commId = 0;
  int32_t protocolKind = 33;  // 33 TCP framing, anything else UDP datagrams
  int64_t LastMessageTime = 0;  // seconds on the lobby clock: the last byte received
  int64_t LastTimeSent = 0;     // the last heartbeat request queued
  bool awaitingAnswer = false;  // a request went out and nothing has arrived since
};

// One received message waiting for delivery.
struct cReadMessage {
  std::vector<uint8_t> data;  // game message: the payload; command: the decoded record (4-byte head first)
  int32_t serverId = 0;
  int32_t channelId = 0;  // game message: from its header; command: 0
  int32_t sender = -8194;  // game message: from its header; command: -8194
  uint16_t opcode = 0;
  int32_t length = 0;  // game message: payload length; command: the decoded record's size
};

// The TCP read buffer of one Listener: messages follow one another on the stream and may arrive
// split or several in one read.
struct TQNTcpStream {
  static constexpr size_t kCapacity = 65536;
  static constexpr uint16_t kMaxMessage = 60000;
  uint8_t bytes[kCapacity];
  size_t held = 0;
};

// Starts the Listener of `channel` (whose socket and kind it reads) on `server` and waits until it
// runs; false when the thread did not start.
bool StartListener(const ServerRef& server, const ChannelRef& channel, int priority);
// The thread bodies; the Listener's argument is its ThreadInfo.
void TQNThreadListener(void* threadInfo);
void MessageDeliveryThread(void*);

// The Listener's reads wait for data themselves, up to the socket's receive time-out (the
// Listener's wait): one call where a wait and a read would be two. Nothing came within it:
constexpr int kListenerReadTimedOut = 1;

// Reads what the TCP socket holds and dispatches every whole message: 0, kListenerReadTimedOut, or
// -1 when the connection must end (read error, peer gone, bad length, undecipherable wrapper,
// short game message).
int ReadTCPSocket(SocketData& sd, const ServerRef& server, TQNTcpStream& stream);
// Dispatches the whole messages `stream` holds (what ReadTCPSocket does after its read).
int DrainTCPStream(SocketData& sd, const ServerRef& server, TQNTcpStream& stream);
// Reads one datagram and dispatches it: 0, kListenerReadTimedOut, or -1 when the socket failed or
// cannot be deciphered.
int ReadUDPSocket(SocketData& sd, const ServerRef& server);
// 0 keep going (a request may have been queued), -1 the connection is dead.
int HeartbeatCheck(SocketData& sd);

// Frees every record still waiting for delivery.
void ClearReceivedQueue();
// Records waiting for delivery.
int ReceivedCount();

// The clock of the liveness checks: seconds that only go forward. Tests put their own in place;
// null restores the system's monotonic clock.
using TQNLobbyClock = int64_t (*)();
void SetLobbyClock(TQNLobbyClock clock);
int64_t LobbyNow();
// How long a Listener waits for its socket before it checks liveness: 5000 ms; tests shorten it.
void SetListenerWait(int milliseconds);
