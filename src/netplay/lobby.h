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

struct TQNArg_ConnectToServer;
struct TQNArg_AddCommChannel;
struct TQNUserRecord;
struct TQN_ChannelInfo;
struct TQN_ServerData;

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
  TQN_NO_MORE_GAMES = -19,
  TQN_DUP_SERVER = -21,
  TQN_NO_MORE_SERVERS = -22,
  TQN_NO_MORE_GAMECOMPUTERS = -24,
  TQN_NO_MORE_ROOMS = -25,
  TQN_INVALID_SOCKET = -28,
  TQN_NO_DATA_AVAIL = -29,
  TQN_VERSION_MISMATCH = -34,  // the lobby server speaks another version
  TQN_BAD_PORT = -59,          // a UDP port other than the server's UDP socket's
  TQN_PARAMETER_4_INVALID = -63,
  TQN_PARAMETER_5_INVALID = -64,
  TQN_INVALID_KEY = -135,             // the server does not know the login's session key
  TQN_NO_VALIDATION_SERVER = -140,    // the server cannot check logins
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

// The lobby API, its 61 operations in their slot order. Operations run on the caller's thread (the
// game's main thread; the delivery thread for the operations command processing calls) and may be
// called from several threads. Every operation that names a server takes the id ConnectToServer
// gave; an id not in the server table gives -6 (TQNLogOffServer: -20), a channel id the server does
// not hold -7. Operations that send queue their request for the Sender and return at once: their
// result says it was queued (0), never that it arrived; the answer comes later through the
// server command callback. Unless a line below says otherwise an operation logs one line.
class cTQNLobbyInterface final {
 public:
  // 1 when `version` agrees with kTQNLobbyVersion in its first three dotted fields, else 0 (also
  // for a null text or one with fewer than four fields).
  virtual int32_t TQNCheckVersion(const char* version);
  // Connects and logs in to a lobby server (see lobbyconnect.cpp); blocks until the server answers,
  // at most 30 s for the connection and 30 s for the answer. The new server id (0 or more; the
  // existing one when this login name, host and port are connected already, nothing sent), or a
  // negative code: -60 no argument or host, -31 no socket, -51 cancelled, -2 no answer in time,
  // -3 duplicate user, -4 server full, -23 refused, -34 other version, -135 unknown session key,
  // -140 no validation server, -107 an answer cut short or unreadable. Writes the confirmed user
  // id back into the argument.
  virtual int32_t ConnectToServer(TQNArg_ConnectToServer* arg);
  // Opens a comm channel (see lobbyaddcomm.cpp); blocks until the server grants or refuses it (at
  // most about 20 s), the caller cancels, or the UDP exchange ends. The channel id, or a negative
  // code: -60 no argument or a kind other than 33, 44, 55, 66; -6; -5 already open; -31 no UDP
  // socket; -59 UDP port differs; -1 a second UDP channel on a server; -2, -51; the server's
  // refusal (-1 as -23); -32 UDP does not get through on kind 44.
  virtual int32_t AddCommChannel(TQNArg_AddCommChannel* arg, uint32_t callerValue1, uint32_t callerValue2);
  virtual int32_t TQNRequestSlotPosition(int32_t server, int32_t commId, int32_t slot, int32_t value);  // 290
  virtual int32_t TQNFreeSlotPosition(int32_t server, int32_t commId);                                  // 290
  // 128 (closed non-zero in its low 16 bits) or 256 with the channel id, on the channel itself.
  virtual int32_t TQNSetChannelClosed(int32_t server, int32_t commId, int32_t closed);
  virtual int32_t TQNGetSlotList(int32_t server, int32_t commId);  // 291
  // Reads the channel's kind, 32-byte name and port, the server's host (64 bytes, NUL-padded) and
  // the own user record. 0, or -62/-63/-64/-8/-8 for a null output in argument order, -6, -7.
  virtual int32_t TQNQueryCommChannel(int32_t server, int32_t commId, int32_t* kind, char* name, char* host,
                                      int32_t* port, TQNUserRecord* own);
  // Closes a channel other than the control channel and tells the server (261). 0; -61 for
  // channel 0 (only TQNLogOffServer removes it), -6 for no such server.
  virtual int32_t TQNCloseCommChannel(int32_t server, int32_t commId);
  virtual int32_t TQNLogOffServer(int32_t server);  // 0, or -20 when not connected
  virtual int32_t TQNGetUserList(int32_t server, int32_t commId);          // 257
  virtual int32_t TQNGetMiniUserList(int32_t server, int32_t commId);      // 296
  virtual int32_t TQNGetUserCount(int32_t server);                          // TQNGetCommChannelCount(server, 0)
  virtual int32_t TQNGetCommChannelCount(int32_t server, int32_t commId);  // 263
  virtual int32_t TQNStartGame(int32_t server, int32_t commId, int32_t start);  // 264 on the channel
  virtual int32_t TQNReadyForGame(int32_t server, int32_t commId, int32_t ready);  // 287 on the channel
  // Asks for the game-server list (777); when it comes, the game server is started on its first
  // host (266) and the game sees the list only when that could not be done.
  virtual int32_t TQNStartGameServer(int32_t server, int32_t commId);
  // 266 on the channel with the host (at most 15 characters); -62 for a null or empty host.
  virtual int32_t TQNStartGameServerOnHost(int32_t server, int32_t commId, const char* host);
  virtual int32_t TQNTerminateGameServer(int32_t server, int32_t commId);  // 285
  virtual int32_t TQNGetMyUserData(int32_t server, TQNUserRecord* out);  // 0, -61, -6
  // Takes the record's 64 data bytes as the own user data and sends the own record (259) when they
  // changed; the caller's record then holds the own id and name. 0 unchanged, -61, -6, or the send's result.
  virtual int32_t TQNSetMyUserData(int32_t server, TQNUserRecord* info);
  virtual int32_t TQNGetUserData(int32_t server, int32_t userId, TQNUserRecord* out);  // 0, -62, -6, -11
  virtual int32_t TQNGetUserInfo(int32_t server, int32_t userId);  // 294
  // Queues a game message of class `type` for the channel's users (the Sender writes it later): 128-130
  // carry the data, 131 and 132 the recipient count and ids before it, 133-135 (and classes above
  // 135) the first recipient id before it; the wire type is the class's own (137-152), below 128
  // the type itself. 0 once queued, -8 for more than 1000 data bytes or missing recipients or a
  // type the packer refuses, -6 no such server, -7 no such channel on it. On a channel that drops
  // its backlog the channel's older queued messages go. Logs nothing.
  virtual int32_t TQNSendMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients,
                                 int32_t count, const void* data, int32_t length);
  // As TQNSendMessage, as the logged variant of each wire type (one higher), with a log line.
  virtual int32_t TQNSendLoggedMessage(int32_t server, int32_t commId, int32_t type, const int32_t* recipients,
                                       int32_t count, const void* data, int32_t length);
  // Queues a lobby request for the Sender: opcodes 128-154 in the game-message form (with the
  // channel and the own user id), the others in the lobby-command form; no body sends the bare
  // header. 0 once queued (the send itself is not reported), -6 no such server, -28 its socket is
  // invalid, -7 no such channel on it, -27 an opcode the packer has no layout for, -8 a body
  // refused by the packer or shorter than its layout.
  virtual int32_t TQNSendCommand(int32_t server, int32_t commId, uint16_t opcode, const void* body,
                                 uint32_t length);
  // The socket layer's start-up code: 0 when it works. Logs nothing.
  virtual int32_t TQNCheckComm();
  virtual int32_t TQNCommProfiler(int32_t a, int32_t b, int32_t c);  // -27
  virtual int32_t TQNGetCommProfile(int32_t server, int32_t commId, int32_t a, int32_t b);  // -27
  virtual int32_t TQNGetRIFFList(int32_t server);         // 770
  virtual int32_t TQNGetMiniRIFFList(int32_t server);     // 780
  virtual int32_t TQNGetGameServersList(int32_t server);  // 777
  virtual int32_t TQNGetStatistics(int32_t server);       // 779
  virtual int32_t TQNRestartRoomServer(int32_t server, int32_t value);  // 778
  // Copies at most *count records of the server's user list; *count becomes the number copied.
  // 0, -61 (count null or not positive), -62 (no buffer), -6.
  virtual int32_t TQNGetUsersOnServer(int32_t server, int32_t* count, TQNUserRecord* buffer);
  virtual int32_t TQNGetServerInfo(int32_t server, int32_t value);  // 268
  // Updates the channel's mode, backlog and flag word and sends 269; -23 when 0x20 is asked of a
  // channel the server granted conditionally.
  virtual int32_t TQNSetCommChannelFlags(int32_t server, int32_t commId, uint32_t flags);
  virtual int32_t TQNGetCommChannelData(int32_t server, int32_t commId, uint32_t* flags);  // 0, -62, -6, -7
  // Bits 0x400, 0x800, 0x1000, 0x2000 (in that order) set the server's flag and send 281-284;
  // the last send's result, -27 when none of them is set, -6.
  virtual int32_t TQNSetServerFlags(int32_t server, uint32_t flags);
  virtual int32_t TQNGetReadyList(int32_t server, int32_t commId);  // 270
  virtual int32_t TQNSetTimeoutRate(int32_t rate, int32_t value);  // 535 to server 0
  virtual int32_t TQNGetServerList(int32_t server);  // 271
  // Flags bit 0x1000 sends the rate to the server (272); bits 0x2000 and 0x400 together keep it
  // as the channel's rate (0); otherwise -27. -6 or -7 for an unknown server or channel.
  virtual int32_t TQNSetCommChannelRate(int32_t server, int32_t commId, int32_t rate, uint32_t flags);
  // Bit 0x2000 sets the library's heartbeat time-out, bit 0x1000 sends it to the server (273);
  // -61 when neither is set.
  virtual int32_t TQNSetHeartbeatTimeout(int32_t server, uint32_t flags, int32_t seconds);
  // Bit 0x2000 reads the library's time-out, bit 0x1000 asks the server (274); -62 null out, -61.
  virtual int32_t TQNGetHeartbeatTimeout(int32_t server, uint32_t flags, int32_t* seconds);
  virtual int32_t TQNSetCommChannelData(int32_t server, const TQN_ChannelInfo* info);  // 275; -61, -6
  virtual int32_t TQNGetCommChannelData2(int32_t server, int32_t commId);  // -27
  virtual int32_t TQNSetServerData(int32_t server, const TQN_ServerData* data);  // the callbacks; -61, -6
  virtual int32_t TQNGetServerData(int32_t server, TQN_ServerData* out);  // -61, -6
  // Sends a file to the server's plug-in: 276 {name, size}, 277 per 1000 bytes, 278 again. 0, -61
  // no name, -6, -29 the file cannot be read, or the first failing send's result.
  virtual int32_t TQNSendFileToPlugIn(int32_t server, const char* fileName);
  virtual int32_t TQNBootUserFromChannel(int32_t server, int32_t commId, int32_t userId);  // 279; -61 for channel 0
  virtual int32_t TQNForceLogoff(int32_t server, int32_t userId);   // 513
  virtual int32_t TQNLocatePlayer(int32_t server, int32_t userId);  // 280
  virtual int32_t TQNGetMasterList(int32_t server);                 // 295
  virtual int32_t TQNGagUser(int32_t server, int32_t userId);       // 781
  virtual int32_t TQNUngagUser(int32_t server, int32_t userId);     // 782
  virtual int32_t TQNSetMaxUsers(int32_t server, int32_t count);    // 783
  virtual int32_t TQNSetMaxChannels(int32_t server, int32_t count); // 784
  // The name of a result code 0 .. -25, else "No error description available". Logs nothing.
  virtual const char* TQNGetErrorText(int32_t code);
  // 299 (add non-zero) or 300 with the count and the ids; nothing is sent for a count of 0.
  virtual int32_t TQNBuddyList_Modify(int32_t server, int32_t count, const int32_t* userIds, int32_t add);
  virtual int32_t TQNBuddyList_Refresh(int32_t server);  // 298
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
