#include "netplay/lobbychannel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "netplay/lobby.h"
#include "netplay/tqncomm.h"

// Where the channel's fields sit in its wire image.
static_assert(offsetof(TQNChannelRecord, value36) == 36 && offsetof(TQNChannelRecord, value40) == 40 &&
              offsetof(TQNChannelRecord, unused44) == 44 && offsetof(TQNChannelRecord, value80) == 80 &&
              offsetof(TQNChannelRecord, value84) == 84 && offsetof(TQNChannelRecord, value88) == 88 &&
              offsetof(TQNChannelRecord, value92) == 92 && offsetof(TQNChannelRecord, value94) == 94 &&
              offsetof(TQNChannelRecord, value96) == 96 && offsetof(TQNChannelRecord, value98) == 98 &&
              offsetof(TQNChannelRecord, value100) == 100 && offsetof(TQNChannelRecord, value102) == 102 &&
              offsetof(TQNChannelRecord, password) == 116 && offsetof(TQNChannelRecord, value134) == 134 &&
              offsetof(TQNChannelRecord, value136) == 136 && offsetof(TQNChannelRecord, value140) == 140 &&
              offsetof(TQNChannelRecord, value144) == 144 && offsetof(TQNChannelRecord, value148) == 148 &&
              offsetof(TQNChannelRecord, data) == 160 && offsetof(TQNChannelRecord, value416) == 416 &&
              offsetof(TQNChannelRecord, unused420) == 420);
static_assert(sizeof(sockaddr_in) == 16 && sizeof(int) == 4);

namespace {
// Byte positions inside the record's unpacked area at 44 and its tail at 420.
constexpr size_t kSocketAt = 44 - 44, kServerUdpAt = 48 - 44, kLocalAt = 64 - 44, kClosingAt = 422 - 420;
}  // namespace

cCommChannel::cCommChannel(int32_t server, int32_t ownUser, int32_t tcpPort, int tcpSocket) {
  serverId = server;
  ownUserId = ownUser;
  port = tcpPort;
  socket = tcpSocket;
}

cCommChannel::cCommChannel(const TQNArg_AddCommChannel& arg) {
  serverId = arg.serverId;
  protocolKind = arg.protocolKind;
  commId = arg.commId;
  modeWord = (arg.flags & TQN_CHANNEL_MODE_1) ? 1 : (arg.flags & TQN_CHANNEL_MODE_4) ? 4 : 2;
  flag20 = uint16_t(arg.flags & TQN_CHANNEL_FLAG_20);
  dropBacklog = uint16_t(arg.flags & TQN_CHANNEL_DROP_BACKLOG);
  flagWord = arg.flags;
  std::memset(name, 0, sizeof name);
  std::memcpy(name, arg.name, strnlen(arg.name, 30));
  std::memcpy(text, arg.channelValues, sizeof arg.channelValues);
  text[16] = uint8_t(arg.channelByte);
  valueD = arg.channelValue;
  rate = arg.rate;
  std::memcpy(data, arg.data, sizeof data);
  valueC = uint16_t(arg.extraValue);
}

cCommChannel::~cCommChannel() {
  if (ClosesSocket()) {
    LobbyLog("Closing socket for Comm ", commId);
    TQNComm().CloseSocket(socket);
  }
  LobbyLog("Deleted Comm ", commId);
}

void cCommChannel::FillChannelRecord() {
  TQNChannelRecord& r = record;
  r.id = uint32_t(commId);
  std::memcpy(r.name, name, sizeof r.name);
  r.value36 = callerValue1;
  r.value40 = callerValue2;
  std::memcpy(r.unused44 + kSocketAt, &socket, sizeof socket);
  std::memcpy(r.unused44 + kServerUdpAt, &serverUdpAddress, sizeof serverUdpAddress);
  std::memcpy(r.unused44 + kLocalAt, &localAddress, sizeof localAddress);
  r.value80 = uint32_t(port);
  r.value84 = uint32_t(protocolKind);
  r.value88 = uint32_t(ownUserId);
  r.value92 = valueA;
  r.value94 = valueB;
  r.value96 = grantKind;
  r.value98 = flag20;
  r.value100 = spareWord;
  r.value102 = modeWord;
  std::memcpy(r.password, text, sizeof r.password);
  r.value134 = dropBacklog;
  r.value136 = byteValue;
  r.value140 = valueC;
  r.value144 = valueD;
  r.value148 = uint32_t(rate);
  std::memcpy(r.data, data, sizeof r.data);
  r.value416 = flagWord;
  const int16_t closingNow = closing;
  std::memcpy(r.unused420 + kClosingAt, &closingNow, sizeof closingNow);
}

void cCommChannelList::SetCallbacks(const TQN_ServerData* callbacks) {
  Lock();
  callbacks_ = callbacks ? *callbacks : TQN_ServerData{};
  Unlock();
}

void cCommChannelList::Notify(int32_t event, const void* record, int32_t length) {
  // Copied under the lock and called without it: the game's answer may open or close a channel,
  // also from a thread it waits for.
  Lock();
  const TQN_ServerData callbacks = callbacks_;
  Unlock();
  if (callbacks.serverCommand) callbacks.serverCommand(serverId_, event, record, length, callbacks.serverCommandUser);
}

bool cCommChannelList::AddChannel(const ChannelRef& channel) {
  if (!channel) return false;
  channel->inList = 1;
  Insert(channel->commId, channel);
  return true;
}

bool cCommChannelList::RemoveChannel(int32_t commId) {
  if (commId == 0) RemoveOtherChannels();
  Lock();
  ChannelRef channel;
  if (!Find(commId, channel)) {
    Unlock();
    LobbyLog("  Remove comm ", commId, ", not in list\n");
    return false;
  }
  channel->closing = 1;
  LobbyLog("  Removing Comm (", channel->serverId, ",", commId, ")");
  // Wakes the channel's Listener now; the descriptor stays valid (and unused by anyone else)
  // until the record goes.
  if (channel->OwnsSocket() && channel->socket != -1) ::shutdown(channel->socket, SHUT_RDWR);
  // Unlisted before the notice, which comes after the lock is dropped: the game may answer it by
  // opening or closing channels, and a second removal of this one finds it gone.
  Erase(commId);
  Unlock();
  if (commId != 0) {
    LobbyLog("Calling Disconnect TQN_USER_LEFT_CHANNEL");
    const int32_t left[2] = {channel->ownUserId, commId};
    Notify(TQN_USER_LEFT_CHANNEL, left, sizeof left);
  } else {
    LobbyLog("Calling Callback TQN_SERVER_DISCONNECTED");
    const int32_t error[1] = {0};
    Notify(TQN_SERVER_DISCONNECTED, error, sizeof error);
  }
  return true;
}

void cCommChannelList::RemoveOtherChannels() {
  // Each removal calls back into the game, which may change the list, so the walk starts again
  // from the first entry; the lock is not held across a removal, whose notice comes without it.
  for (;;) {
    Lock();
    auto it = std::find_if(map_.begin(), map_.end(), [](const auto& entry) { return entry.first != 0; });
    const bool found = it != map_.end();
    const int32_t commId = found ? it->first : 0;
    Unlock();
    if (!found) break;
    RemoveChannel(commId);
  }
}

namespace {
constexpr cQConfig kUserListConfig{sizeof(TQNUserRecord), 0, 1, 1};
}  // namespace

cUserList::cUserList() : cQ(&kUserListConfig) {}

cUserList::~cUserList() { ClearUsers(); }

int cUserList::MatchKey(const void* key, void* item) {
  int32_t a, b;
  std::memcpy(&a, key, 4);
  std::memcpy(&b, item, 4);
  return a == b;
}

int32_t cUserList::AddUser(const TQNUserRecord* user) {
  if (!user) {
    LobbyLog("NULL UserData\n");
    return TQN_BAD_PARAM;
  }
  Lock();
  while (Remove(&user->userId)) {
  }
  Add(user, "UserNode");
  Unlock();
  return TQN_OK;
}

bool cUserList::RemoveUser(int32_t userId) { return Remove(&userId) != 0; }

void cUserList::ClearUsers() { Clear(); }

bool cUserList::FindUser(int32_t userId, TQNUserRecord& out) { return Find(&userId, &out) != 0; }

int32_t cUserList::UserCount() { return Count(); }

void cUserList::CopyUsers(int32_t& count, TQNUserRecord* destination) {
  // Answers "go on" until the capacity is reached.
  class Copier : public cQVisitor {
   public:
    Copier(TQNUserRecord* to, int32_t capacity) : to_(to), capacity_(capacity) {}
    int Visit(void* item, int, int, void*) override {
      if (copied_ >= capacity_) return 0;
      std::memcpy(&to_[copied_++], item, sizeof(TQNUserRecord));
      return copied_ < capacity_;
    }
    int32_t copied_ = 0;

   private:
    TQNUserRecord* to_;
    int32_t capacity_;
  } copier(destination, std::max<int32_t>(count, 0));
  if (destination && count > 0) Iterate(kQWalkForward, nullptr, &copier);
  count = copier.copied_;
}
