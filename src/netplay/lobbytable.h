// The lobby server table: one cServerData per connected lobby server (its host, id, sockets, own
// user record, comm channels, users, callbacks and session ciphers) in the process-wide cServers
// (gServers), keyed by server id. Every lobby thread reaches a server through the table and holds
// it through a counted handle, so a server removed by one thread stays valid until the last one
// using it lets go.
//
// Lock order: the table's connect lock or channel-add lock, then its map lock, then a channel
// list's lock, then the lobby log's lock (innermost, held for one line). A server's callback lock
// is held only to copy the callbacks, never across a call.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "netplay/lobbychannel.h"
#include "netplay/lobbycrypto.h"
#include "netplay/lobbymap.h"
#include "netplay/loginmsgs.h"
#include "netplay/msgpack.h"

// What the game hands ConnectToServer.
struct TQNArg_ConnectToServer {
  char host[64];  // host name or dotted IPv4 address
  int32_t port;
  uint32_t flags;  // sent in the login record and kept in the server record
  char loginName[32];
  int32_t userId;  // in/out: -8194 attaches as a monitor; replaced by the id the server confirms
  uint8_t userData[64];
  TQN_ServerData callbacks;
  TQNIdleCallback cancel;  // polled while waiting; 1 cancels
  intptr_t cancelValue;
  const TQNKeyMsg* sessionKey;  // the login's session key, or null for plain traffic
  uint32_t callerValue;
};

// The one outstanding comm-channel request of a server: the server's reply once it arrived.
struct TQNPendingCommAdd {
  std::mutex lock;  // guards msg
  std::vector<uint8_t> msg;
  std::atomic<int32_t> arrived{0};
  std::atomic<int32_t> inProgress{0};
};

// One connected lobby server.
class cServerData {
 public:
  // Takes the next server id from gServers (which must exist), builds the channel and user lists,
  // lists the own user record, copies the callbacks and the session key (at most 32 bytes) and,
  // with a key, sets up the TCP ciphers. Throws std::invalid_argument for a null argument.
  cServerData(const TQNArg_ConnectToServer* arg, int tcpSocket);
  // Logs the server off again (removing what channels remain), stops a waiting channel add,
  // frees the lists (the control channel closes the TCP socket) and wipes the key and ciphers.
  virtual ~cServerData();
  cServerData(const cServerData&) = delete;
  cServerData& operator=(const cServerData&) = delete;

  // Removes channel 0 and with it every channel: each is marked closing, the game is told, and
  // the control socket is shut down so its Listener ends.
  void LogOff();

  // Replace or read the callbacks (null clears them / is ignored); the channel list gets a copy.
  void SetCallbacks(const TQN_ServerData* callbacks);
  void GetCallbacks(TQN_ServerData* out);
  // Call the game's callbacks, when set, with the server id first and their user data last. The
  // callbacks are copied under the callback lock and called without it.
  void DeliverGameMessage(int32_t commId, int32_t sender, uint16_t opcode, const void* data, int32_t length);
  void DeliverCommand(int32_t event, const void* record, int32_t length);

  // Cipher set-up; nothing without a key but the log's warning.
  void SetupTcpCrypto();
  void SetupUdpCrypto();
  void ClearTcpCrypto();
  void ClearUdpCrypto();
  bool Keyed() const { return sessionKey.keyLength != 0; }
  // On a keyed server only the heartbeat request and its answer may arrive in plain.
  bool AcceptsPlain(uint16_t opcode) const;
  // The Sender's side: enciphers a message for `socket` (the TCP chain for the server's TCP
  // socket, the UDP one for any other) into a wrapper at the start of the work buffer and returns
  // its length; -1 (logged) when that socket has no cipher or the message is too long to wrap.
  int Wrap(int socket, const uint8_t* message, size_t length);
  // The Listener's side: deciphers a wrapper received on `socket` in place; the inner message's
  // length, or a negative TQNUnwrapError or -5 for no cipher, each logged.
  int Unwrap(int socket, uint8_t* buffer, size_t length);
  uint8_t* WorkBuffer() const { return workBuffer_.get(); }

  // The user's record, copied whole under its lock: the game changes its user data from its own
  // thread while the lobby's threads read it. The id and name stay as the constructor set them.
  TQNUserRecord Own() const;
  // Takes the user data into the record and copies the record to `out`; false (and nothing
  // changed) when the data is what the record holds already.
  bool SetOwnUserData(const uint8_t (&userData)[sizeof(TQNUserRecord::userData)], TQNUserRecord* out);

  int32_t serverId = -1;
  char host[256] = {};
  TQNUserRecord own{};  // the user's record on this server: written under ownLock_ after set-up
  int tcpSocket = -1;
  int udpSocket = -1;
  int32_t port = 0;
  int32_t udpPort = 0;
  std::unique_ptr<cCommChannelList> channels;
  std::unique_ptr<cUserList> users;
  uint32_t flags = 0;
  TQNPendingCommAdd pendingCommAdd;
  TQNKeyMsg sessionKey;

 private:
  std::unique_ptr<TQNDesCipher> MakeCipher(TQNDesCipher::Direction direction, TQNChaining chaining) const;
  bool LogKeyState() const;

  std::unique_ptr<uint8_t[]> workBuffer_;
  std::unique_ptr<TQNDesCipher> tcpEncipher_, tcpDecipher_;
  std::unique_ptr<TQNDesCipher> UDP_cbcE_, udpDecipher_;
  mutable std::mutex ownLock_;
  std::recursive_mutex callbackLock_;
  TQN_ServerData callbacks_{};
};

using cServerHandle = cCountedHandle<cServerData>;
using ServerRef = TQNRef<cServerHandle>;

// The server table. Every operation takes the map lock and may be called from any thread.
class cServers : public cLockedMap<cServerHandle> {
 public:
  ~cServers() override = default;

  // The id for a new server record: 0, 1, 2 ... never reused in the table's life.
  int32_t TakeNextServerId();
  // Wraps a new record in a handle and lists it under its id (with its control channel, made
  // here on its TCP socket and port); the handle, or none when the id is listed already.
  ServerRef AddServer(cServerData* record);

  // Removes every server, lowest id first.
  void DisconnectAll();
  // The id of the server with this login name, host (both compared exactly) and port; -20 when none.
  int32_t FindServer(const char* loginName, const char* host, int32_t port);
  // Logs the server off and unlists it; the record goes with its last handle. false when absent.
  bool RemoveServer(int32_t id);
  int32_t RemoveServerResult(int32_t id);  // 0, or -20 when absent
  int32_t GetMyUserData(int32_t id, TQNUserRecord* out);  // 0, -61 null out, -6 no server
  // 0; the own record for the own id, else the user list's; -11 not listed, -6 no server.
  int32_t GetUserData(int32_t id, int32_t userId, TQNUserRecord* out);
  // 0 after copying at most *count records (count set to the number copied); -61, -62, -6.
  int32_t GetUsersOnServer(int32_t id, int32_t* count, TQNUserRecord* out);
  // Sends the channel's data (275) from the game's record and the channel's kind and mode; the
  // local record is unchanged. The send's result, or -6 for no server, channel or record.
  int32_t Comm_SetChannelData(int32_t id, const TQN_ChannelInfo* info);
  // Updates the channel's mode, drop-backlog flag and flag word and sends 269 with the flags as
  // given; -23 (with 0x20 left out of the stored flags) when 0x20 is asked of a channel not
  // granted with TQN_CHANNEL_GRANTED, -6 for no server, channel or record, else the send's result.
  int32_t SetCommChannelFlags(int32_t id, int32_t commId, uint32_t flags);
  // Channel 0 removes the server; another channel is removed from its list and 261 is queued.
  // 0, or -6 when the server is not in the table.
  int32_t CloseCommChannel(int32_t id, int32_t commId);

  // Held by a connect for its whole run, and by a channel add from finding the server to its end.
  void LockConnect() { connectLock_.lock(); }
  void UnlockConnect() { connectLock_.unlock(); }
  void LockChannelAdd() { channelAddLock_.lock(); }
  void UnlockChannelAdd() { channelAddLock_.unlock(); }

 private:
  // 0 when the server, its channel and the channel's record are found; else 1, 2 or 3, the first missing.
  int FindChannel(int32_t id, int32_t commId, ServerRef& server, ChannelRef& channel);

  int32_t nextServerId_ = 0;
  std::recursive_mutex connectLock_;
  std::recursive_mutex channelAddLock_;
};
