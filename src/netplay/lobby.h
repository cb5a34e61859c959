// The lobby side of the network-play library: one process-wide object, cTQNLobbyInterface, whose
// operations connect to lobby servers, open and close comm channels and send requests; replies
// come back on the library's own threads through the callbacks the game registers per server.
// The object holds no data: what it works on is module state that TQNLobby_GetInterface sets up
// (the lobby log, the two wake-up events, the Sender and MessageDelivery threads, the server
// table) and TQNLobby_ReleaseInterface tears down.
#pragma once
#include <atomic>
#include <cstdint>

#include "netplay/tqnlog.h"
#include "netplay/tqnlogin.h"
#include "netplay/tqnthread.h"

// The lobby's results beside the ones it shares with the login (TQNLoginCode).
enum TQNLobbyCode : int32_t {
  TQN_ERR_SERVER_FULL = -4,
  TQN_ERR_CHANNEL_ALREADY_OPEN = -5,
  TQN_NOT_CONNECTED = -6,
  TQN_BAD_PARAM = -8,
  TQN_DUP_GAME = -13,
  TQN_NO_BUDDIES = -14,
  TQN_GAME_INVALID = -15,
  TQN_GAME_USER_NOT_FOUND = -16,
  TQN_NO_MORE_BUDDIES = -18,
  TQN_NO_MORE_GAMES = -19,
  TQN_DUP_SERVER = -21,
  TQN_NO_MORE_SERVERS = -22,
  TQN_NO_MORE_GAMECOMPUTERS = -24,
  TQN_NO_MORE_ROOMS = -25,
  TQN_INVALID_SOCKET = -28,
  TQN_NO_DATA_AVAIL = -29,
  TQN_PARAMETER_4_INVALID = -63,
  TQN_PARAMETER_5_INVALID = -64,
};

// The version the lobby speaks; callers agree when their first three fields match.
inline constexpr const char* kTQNLobbyVersion = "4.5.0.0";

// Protocol kinds of a comm channel.
enum TQNProtocolKind : int32_t {
  TQN_PROTOCOL_TCP = 33,
  TQN_PROTOCOL_UDP = 44,
  TQN_PROTOCOL_UDP_PREFERRED = 55,
  TQN_PROTOCOL_TCP_DROP = 66,
};

// The lobby API. Operations run on the caller's thread (the game's main thread; the delivery
// thread for the operations command processing calls) and may be called from several threads.
class cTQNLobbyInterface final {
 public:
  // 1 when `version` agrees with kTQNLobbyVersion in its first three dotted fields, else 0 (also
  // for a null text or one with fewer than four fields).
  virtual int32_t TQNCheckVersion(const char* version);

  // Queues a lobby request for the Sender: opcodes 128-154 in the game-message form (with the
  // channel and the own user id), the others in the lobby-command form; no body sends the bare
  // header. 0 once queued (the send itself is not reported), -6 no such server, -28 its socket is
  // invalid, -7 no such channel on it, -27 an opcode the packer has no layout for, -8 a body
  // refused by the packer.
  virtual int32_t TQNSendCommand(int32_t server, int32_t commId, uint16_t opcode, const void* body,
                                 uint32_t length);

  // Queues a game message of class `type` for the channel's users (the Sender writes it later): 128-130
  // carry the data, 131 and 132 the recipient count and ids before it, 133-135 (and classes above
  // 135) the first recipient id before it; the wire type is the class's own (137-152), below 128
  // the type itself. 0 once queued, -8 for more than 1000 data bytes or missing recipients or a
  // type the packer refuses, -6 no such server, -7 no such channel on it. On a channel that drops
  // its backlog the channel's older queued messages go.
  virtual int32_t TQNSendMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients,
                                 int32_t count, const void* data, int32_t length);
  // As TQNSendMessage, as the logged variant of each wire type (one higher), with a log line.
  virtual int32_t TQNSendLoggedMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients,
                                       int32_t count, const void* data, int32_t length);

  // Flags bit 0x1000 sends the rate to the server (272); bits 0x2000 and 0x400 together keep it
  // as the channel's rate (0); otherwise -27. -6 or -7 for an unknown server or channel.
  virtual int32_t TQNSetCommChannelRate(int32_t server, int32_t commId, int32_t rate, uint32_t flags);
};

// Returns the interface, creating it and the module state on the first call. Call it and the
// release from one thread (the game's main thread); other threads may use the interface between.
cTQNLobbyInterface* TQNLobby_GetInterface();
// Stops the lobby: closes every server's sockets, wakes and joins every lobby thread, then frees
// the server table, the events and the log. Nothing when no interface exists.
void TQNLobby_ReleaseInterface();

class cServers;

// Module state; see TQNLobby_GetInterface.
extern cTQNLobbyInterface* gLobbyInterface;
extern cLogStream* gLobbyLog;
extern int32_t gLobbyLogOpen;
extern std::atomic<int16_t> gLobbyRun;        // the lobby threads loop while it is 1
extern std::atomic<int16_t> gSenderRunning;   // raised by the Sender while it runs
extern std::atomic<int16_t> gDeliveryRunning; // raised by the MessageDelivery thread while it runs
extern std::atomic<int32_t> gHeartbeatTimeout;  // seconds; 60 at each creation
extern TQNAutoEvent* gSendReadyEvent;     // set whenever a message is queued for sending
extern TQNAutoEvent* gMessageReadyEvent;  // set whenever a received message is queued for delivery
extern cServers* gServers;

// Writes one whole line of parts to the lobby log when it is open and enabled.
template <class... Parts>
void LobbyLog(const Parts&... parts) {
  if (gLobbyLogOpen) LogLineTo(gLobbyLog, parts...);
}
