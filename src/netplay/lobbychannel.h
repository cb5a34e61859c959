// A lobby server's comm channels and its user list. Channel 0, "CTRL", is the server's control
// connection and lives from the connect until the server goes; other channels are opened on
// request. Each open channel is one cCommChannel held through counted handles in the server's
// channel list; removing a channel from the list tells the game through the server command
// callback (TQN_USER_LEFT_CHANNEL, or TQN_SERVER_DISCONNECTED for channel 0, which takes every
// other channel with it). The user list keeps one TQNUserRecord per user known on the server.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/cq.h"
#include "netplay/lobbymap.h"
#include "netplay/msgpack.h"
#include "netplay/tqnlogin.h"

// Lobby opcodes this part of the engine sends or reports.
enum TQNLobbyOpcode : uint16_t {
  TQN_REQ_CLOSE_COMM_CHANNEL = 261,
  TQN_REQ_CHANNEL_FLAGS = 269,
  TQN_REQ_CHANNEL_RATE = 272,
  TQN_REQ_CHANNEL_DATA = 275,
  TQN_HEARTBEAT_ANSWER = 519,
  TQN_USER_LEFT_CHANNEL = 520,
  TQN_CHANNEL_GRANTED = 532,
  TQN_CHANNEL_CONDITIONAL = 533,
  TQN_HEARTBEAT_REQUEST = 535,
  TQN_SERVER_DISCONNECTED = 672,
};

// Bits of a channel's flags (the channel-add record's and SetCommChannelFlags').
enum TQNChannelFlag : uint32_t {
  TQN_CHANNEL_MODE_1 = 0x1,
  TQN_CHANNEL_MODE_2 = 0x2,
  TQN_CHANNEL_MODE_4 = 0x4,
  TQN_CHANNEL_FLAG_20 = 0x20,  // honoured only on a channel granted with TQN_CHANNEL_GRANTED
  TQN_CHANNEL_KEEP_RATE = 0x400,
  TQN_CHANNEL_SEND_RATE = 0x1000,
  TQN_CHANNEL_SET_RATE = 0x2000,
  TQN_CHANNEL_DROP_BACKLOG = 0x4000,  // only the newest queued game message of the channel waits
  TQN_CHANNEL_KEEP_BACKLOG = 0x8000,
};

// The channel-add record: what the game asks AddCommChannel for.
struct TQNArg_AddCommChannel {
  int32_t serverId;
  int32_t protocolKind;  // TQNProtocolKind
  int32_t commId;        // 0 asks the server to assign one
  uint32_t flags;        // TQNChannelFlag bits; the whole word becomes the channel's flag word
  char name[32];         // at most 30 characters are kept
  int32_t requestedPort;
  uint32_t channelValues[4];  // with the low byte of channelByte, the channel's 17-byte text
  uint32_t channelByte;
  uint32_t channelValue;
  int32_t rate;
  uint8_t data[256];
  uint32_t extraValue;  // its low 16 bits are kept
  TQNIdleCallback cancel;
  intptr_t cancelValue;
};

// One open comm channel. `closing` and `dropBacklog` are read by the lobby threads; the other
// fields are set before the channel is listed, or by the API on the caller's thread.
class cCommChannel {
 public:
  // The control channel of a server: its TCP socket and port.
  cCommChannel(int32_t serverId, int32_t ownUserId, int32_t port, int socket);
  // A channel as the add record asks for it; AddCommChannel then sets the caller values, the own
  // user id, the socket, the port and the rest.
  explicit cCommChannel(const TQNArg_AddCommChannel& arg);
  // Closes the socket when ClosesSocket says so; the others leave theirs alone.
  virtual ~cCommChannel();
  cCommChannel(const cCommChannel&) = delete;
  cCommChannel& operator=(const cCommChannel&) = delete;

  void EnterLock() { lock_.lock(); }
  void LeaveLock() { lock_.unlock(); }
  bool OwnsSocket() const { return commId == 0 || ownsSocket; }
  // Whether the record closes its socket as it goes: the listed control channel its server's TCP
  // socket, a channel that made its socket (a UDP one) that socket, listed yet or not. Whoever
  // writes to the socket later holds this record (a queue item does), so that the descriptor
  // cannot be closed and handed to another connection meanwhile.
  bool ClosesSocket() const { return ownsSocket || (inList && commId == 0); }
  // Fills `record`, the channel's wire image (the body of the add request), from the fields.
  void FillChannelRecord();

  int32_t serverId = -1;
  int32_t commId = 0;
  char name[32] = "CTRL";
  uint32_t callerValue1 = 0, callerValue2 = 0;
  int socket = -1;
  sockaddr_in serverUdpAddress{};  // empty until the UDP exchange
  sockaddr_in localAddress{};      // of a UDP channel
  int32_t port = 0;                // control channel: the server's TCP port; UDP: the UDP port
  int32_t protocolKind = 33;
  int32_t ownUserId = 0;
  uint16_t valueA = 0, valueB = 0;
  uint16_t grantKind = 1;  // 1 granted with TQN_CHANNEL_GRANTED, 0 with TQN_CHANNEL_CONDITIONAL
  uint16_t flag20 = 0;     // 0 or TQN_CHANNEL_FLAG_20
  uint16_t spareWord = 0;
  uint16_t modeWord = 2;  // 1, 2 or 4
  uint8_t text[17] = {};
  std::atomic<uint16_t> dropBacklog{0};
  uint8_t byteValue = 1;
  uint16_t valueC = 0;
  uint32_t valueD = 0;
  int32_t rate = 250;
  uint8_t data[256] = {};
  uint32_t flagWord = 0;
  int32_t inList = 0;
  std::atomic<int16_t> closing{0};  // set on removal; the channel's Listener then ends
  int32_t ownsSocket = 0;
  TQNChannelRecord record{};

 private:
  std::recursive_mutex lock_;
};

using cChannelHandle = cCountedHandle<cCommChannel>;
using ChannelRef = TQNRef<cChannelHandle>;

// A server's comm channels by channel id, with a copy of the server's callbacks for the notices
// of removal. Every operation takes the list's lock (re-entrant); the game's server command
// callback is called without it, so the callback may open or close channels.
class cCommChannelList : public cLockedMap<cChannelHandle> {
 public:
  explicit cCommChannelList(int32_t serverId) : serverId_(serverId) {}
  // Releases every channel without a notice.
  ~cCommChannelList() override = default;

  void SetCallbacks(const TQN_ServerData* callbacks);
  // Calls the server command callback, when set, with (server id, event, record, length, user data),
  // without the list's lock held.
  void Notify(int32_t event, const void* record, int32_t length);
  // Lists the channel under its id unless the id is listed already (then the list is unchanged);
  // false only for no handle.
  bool AddChannel(const ChannelRef& channel);
  // Marks the channel closing and unlists it, with its notice; channel 0 removes every other
  // channel first. A channel owning its socket has the socket shut down, so that a Listener
  // waiting on it wakes at once (it is closed when the record goes). false when not listed.
  bool RemoveChannel(int32_t commId);
  void RemoveOtherChannels();

 private:
  int32_t serverId_;
  TQN_ServerData callbacks_{};
};

// The users known on a server (items are copies of TQNUserRecord, found by user id).
class cUserList : public cQ {
 public:
  cUserList();
  ~cUserList() override;

  // Replaces any item of the record's user id by a copy at the end of the list, under the list's
  // lock, so other threads never see the user missing. -8 (logged "NULL UserData") for null.
  int32_t AddUser(const TQNUserRecord* user);
  bool RemoveUser(int32_t userId);
  void ClearUsers();
  bool FindUser(int32_t userId, TQNUserRecord& out);
  int32_t UserCount();
  // Copies at most `count` records, oldest first, to `destination`; `count` becomes the number
  // copied.
  void CopyUsers(int32_t& count, TQNUserRecord* destination);

  int MatchKey(const void* key, void* item) override;
};

// A channel's data as the game exchanges it: the argument of TQNSetCommChannelData and the record
// of TQN_CHANNEL_UPDATE. Fields marked (update) are filled only by an update.
struct TQN_ChannelInfo {
  int32_t commId;         // 0
  char name[32];          // 4
  int32_t protocolKind;   // 36 (update)
  uint32_t unused40;
  uint16_t valueA;        // 44 (update)
  uint16_t valueB;        // 46 (update)
  uint8_t text[17];       // 48
  uint8_t unused65[3];
  uint32_t valueD;        // 68
  int32_t rate;           // 72
  uint8_t data[256];      // 76
  uint16_t known;         // 332 (update) 1 when the channel is open here and its record was updated
  uint16_t valueC;        // 334 (update)
  uint8_t unused336[8];
  uint8_t byteValue;      // 344 (update)
  uint8_t unused345;
  uint16_t modeWord;      // 346 (update)
};
static_assert(sizeof(TQN_ChannelInfo) == 348);
static_assert(offsetof(TQN_ChannelInfo, text) == 48 && offsetof(TQN_ChannelInfo, valueD) == 68 &&
              offsetof(TQN_ChannelInfo, data) == 76 && offsetof(TQN_ChannelInfo, known) == 332 &&
              offsetof(TQN_ChannelInfo, byteValue) == 344 && offsetof(TQN_ChannelInfo, modeWord) == 346);
