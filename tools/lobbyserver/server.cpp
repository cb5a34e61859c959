#include "server.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <arpa/inet.h>
#include <cryptopp/md5.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <system_error>

#include "netplay/bytes.h"
#include "netplay/lobbycrypto.h"

namespace lobbysrv {

namespace {
constexpr uint16_t kLogin = 256, kMonitorLogin = 769, kAccepted = 288, kMonitorAccepted = 776, kInvalidKey = 554;
constexpr uint16_t kHeartbeatRequest = 535, kHeartbeatAnswer = 519;
constexpr uint16_t kChannelRequest = 262, kCloseChannel = 261, kChannelFlags = 269, kChannelConfirm = 293;
constexpr uint16_t kGranted = 532, kConditional = 533, kDenied = 531, kSystemError = 4095;
constexpr uint16_t kGameServersRequest = 777, kGameServersList = 1026, kStartOnHost = 266, kGameServerStarted = 540,
                   kGameServerState = 548;
constexpr uint32_t kFlag20 = 0x20;
constexpr uint16_t kUserListRequest = 257, kSetUserData = 259, kUserInfoRequest = 294, kUserInfo = 516,
                   kServerInfoRequest = 268, kChannelData = 275, kRiffListRequest = 770,
                   kMiniRiffListRequest = 780;
constexpr uint16_t kUserLeft = 514, kUserJoined = 515, kBootUser = 279, kForceLeave = 538;
constexpr uint16_t kReady = 265, kUserLeftChannel = 520, kClientCount = 518, kUserJoinedChannel = 524,
                   kServerInfo = 525, kChannelCreated = 526, kChannelDeleted = 527, kUserList = 529, kServerList = 530, kChannelUpdate = 537,
                   kMaster = 551, kRiffList = 1025, kMiniRiffList = 1028;
constexpr uint32_t kReadyFlag = 32, kNotReadyFlag = 64, kHideFlag = 128, kExposeFlag = 256;
constexpr int32_t kAccessDenied = -23;
constexpr size_t kBuffer = 65536;
// The chat texts travel as logged game messages: to the room, to a list of users, to one user.
constexpr uint16_t kRoomChat = 138, kGroupChat = 144, kDirectText = 148, kWhisper = 150;

// A chat text as the log shows it: up to its end, printable characters, the rest as '.', so that
// a player's line cannot break or forge log lines.
std::string LoggedText(const uint8_t* data, size_t n) {
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), n));
  for (char& c : text)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E || c == '"') c = '.';
  return text;
}

bool WriteAll(int socket, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(socket, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  tqn::PutBE32(out.data() + at, v);
}

template <class Record>
void PutRecord(std::vector<uint8_t>& out, const Record& r) {
  const size_t at = out.size();
  out.resize(at + RecordFormatOf<Record>().recordSize + 64);
  const int n = PackRecord(out.data() + at, out.size() - at, r);
  out.resize(at + size_t(n > 0 ? n : 0));
}
}  // namespace

struct Server::Connection : std::enable_shared_from_this<Connection> {
  // Closed (and -1) by its own thread when it ends, under writeLock and socketLock, so that no
  // writer or shutdown reaches a number the system has given to another connection since. A
  // shutdown takes socketLock alone: it must get through to a writer blocked in a send.
  int socket = -1;
  std::mutex socketLock;
  int index = -1;  // login order, -1 before the login
  bool silent = false;  // its login is left unanswered
  TQNLoginInfoRecord login{};
  std::vector<uint8_t> loginMessage;  // as it came, header first
  std::vector<uint8_t> key;
  std::unique_ptr<TQNDesCipher> encipher, decipher;  // server to client, client to server
  std::mutex writeLock;  // one writer at a time, and the chain in the order of the writes
  std::unique_ptr<uint8_t[]> work{new uint8_t[kTQNWorkBufferSize]};
  std::vector<Received> received;
  // Its UDP channel: the client's address once a probe came, and a chain per datagram each way.
  std::mutex udpLock;
  bool hasUdp = false;
  sockaddr_in udpPeer{};
  std::unique_ptr<TQNDesCipher> udpEncipher, udpDecipher;
  std::unique_ptr<uint8_t[]> udpWork{new uint8_t[kTQNWorkBufferSize]};
  std::atomic<bool> ended{false};  // its thread is done with it and may be joined
  // Its socket closed and its rooms left: no longer on the server for the others, though its
  // thread still tells them so.
  std::atomic<bool> gone{false};

  void Shutdown() {
    std::lock_guard<std::mutex> g(socketLock);
    if (socket != -1) ::shutdown(socket, SHUT_RDWR);
  }
};

// A connection and the thread that serves it, until the acceptor (or Stop) joins it.
struct Server::Live {
  std::shared_ptr<Connection> connection;
  std::thread thread;
};

Server::Server(KeyLookup lookup) : lookup_(std::move(lookup)) {}

Server::~Server() {
  Stop();
  if (log_) std::fclose(log_);
}

bool Server::Listen(const std::string& address, uint16_t port) {
  listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listening_, 16) != 0) {
    std::fprintf(stderr, "lobbyserver: cannot listen on %s:%u: %s\n", address.c_str(), port, std::strerror(errno));
    ::close(listening_);
    listening_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The UDP channels' port: any free one on the same address.
  udpSocket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  a.sin_port = 0;
  len = sizeof a;
  if (udpSocket_ < 0 || ::bind(udpSocket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(udpSocket_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::fprintf(stderr, "lobbyserver: cannot open a UDP port on %s: %s\n", address.c_str(), std::strerror(errno));
    return false;
  }
  udpPort_ = ntohs(a.sin_port);
  address_ = address;
  return true;
}

void Server::Start() {
  acceptor_ = std::thread([this] { Accept(); });
  udpThread_ = std::thread([this] { ServeUdp(); });
}

void Server::SetGameServers(std::vector<TQNGameServerRecord> hosts) {
  std::lock_guard<std::mutex> g(lock_);
  gameServers_ = std::move(hosts);
}

void Server::Stop() {
  // The rooms' game servers first: their users are this server's too.
  std::map<uint32_t, std::unique_ptr<Server>> games;
  {
    std::lock_guard<std::mutex> g(lock_);
    games.swap(roomGames_);
  }
  games.clear();
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  if (udpThread_.joinable()) udpThread_.join();
  if (udpSocket_ != -1) ::close(udpSocket_);
  udpSocket_ = -1;
  std::list<Live> live;
  {
    std::lock_guard<std::mutex> g(lock_);
    live.swap(live_);
  }
  for (auto& l : live) l.connection->Shutdown();
  for (auto& l : live) l.thread.join();
  std::lock_guard<std::mutex> g(lock_);
  logins_.clear();
  if (listening_ != -1) ::close(listening_);
  listening_ = -1;
}

size_t Server::Serving() {
  std::lock_guard<std::mutex> g(lock_);
  return live_.size();
}

void Server::Reap() {
  std::list<Live> ended;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = live_.begin(); it != live_.end();) {
      auto next = std::next(it);
      if (it->connection->ended) ended.splice(ended.end(), live_, it);
      it = next;
    }
  }
  for (auto& l : ended) l.thread.join();
}

void Server::Accept() {
  bool full = false;  // accept failed for want of descriptors or memory
  while (!stop_) {
    Reap();
    pollfd p{listening_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int s = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The waiting client stays in the backlog and keeps the poll ready: without a pause this
        // loop would spin until a descriptor came free.
        if (!full) Log("accept: %s; waiting for a connection to end", std::strerror(errno));
        full = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    full = false;
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_shared<Connection>();
    c->socket = s;
    std::lock_guard<std::mutex> g(lock_);
    live_.push_back(Live{c, {}});
    try {
      live_.back().thread = std::thread([this, c] { Serve(c); });
    } catch (const std::system_error&) {
      Log("accept: no thread for a connection; it is closed");
      live_.pop_back();
      ::close(s);
    }
  }
}

void Server::Serve(std::shared_ptr<Connection> c) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBuffer]);
  size_t held = 0;
  for (;;) {
    // Waited for only when a quiet spell is to be noticed; otherwise the read itself waits.
    const int heartbeat = heartbeatSeconds_;
    if (heartbeat > 0 && c->index >= 0) {
      pollfd p{c->socket, POLLIN, 0};
      const int ready = ::poll(&p, 1, heartbeat * 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        const auto request = Frame(kHeartbeatRequest, {});
        if (!Write(*c, request.data(), request.size(), true)) break;
        continue;
      }
    }
    ssize_t k = ::recv(c->socket, buffer.get() + held, kBuffer - held, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    held += size_t(k);
    size_t at = 0;
    bool ok = true;
    while (ok && held - at >= 4) {
      const uint16_t length = tqn::GetBE16(buffer.get() + at + 2);
      if (length < 4) {
        ok = false;
        break;
      }
      if (held - at < length) break;
      ok = c->index < 0 ? Login(*c, buffer.get() + at, length) : Handle(*c, buffer.get() + at, length);
      at += length;
    }
    if (!ok) break;
    std::memmove(buffer.get(), buffer.get() + at, held - at);
    held -= at;
  }
  {
    // Its descriptor and buffers go now; what a test may still ask of it (its login, what it
    // received) stays under its number. The shutdown first ends any send another thread is in.
    c->Shutdown();
    std::lock_guard<std::mutex> w(c->writeLock);
    std::lock_guard<std::mutex> n(c->socketLock);
    ::close(c->socket);
    c->socket = -1;
    c->work.reset();
  }
  {
    // Taken off the list first, so that no probe can give it a UDP peer again (lock_ before
    // udpLock, as the UDP thread takes them).
    std::lock_guard<std::mutex> g(lock_);
    awaitingUdp_.erase(std::remove(awaitingUdp_.begin(), awaitingUdp_.end(), c->index), awaitingUdp_.end());
    std::lock_guard<std::mutex> u(c->udpLock);
    c->hasUdp = false;
    c->udpWork.reset();
  }
  if (c->index >= 0) {
    Log("connection %d closed", c->index);
    std::vector<uint32_t> rooms;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto& [id, channel] : channels_)
        if (std::find(channel.members.begin(), channel.members.end(), c->index) != channel.members.end())
          rooms.push_back(id);
    }
    for (uint32_t id : rooms) LeaveRoom(c->index, id);
    c->gone = true;  // from here a message to its user goes to the house, if the house plays it
    bool houseBack;
    {
      std::lock_guard<std::mutex> g(lock_);
      houseBack = house_ && c->login.user.userId == house_->user.userId && HouseIn(0, c->index);
    }
    if (announceUsers_ && houseBack) {
      // The house plays the account again: still on, as far as the others can tell.
      std::vector<uint8_t> body;
      PutRecord(body, house_->user);
      SendTo(EverybodyBut({c->index}), kUserJoined, body);
      Log("house player %u is on again", house_->user.userId);
    } else if (announceUsers_ && c->login.user.userId != 0) {
      SendTo(EverybodyBut({c->index}), kUserLeft, WordsBody({c->login.user.userId}));
    }
  }
  c->ended = true;
  changed_.notify_all();
}

void Server::SetRoomServers(std::vector<TQNServerRecord> servers) {
  std::lock_guard<std::mutex> g(lock_);
  roomServers_ = std::move(servers);
}

void Server::AddRoom(const TQNRiffRecord& room) {
  std::lock_guard<std::mutex> g(lock_);
  Channel& channel = channels_[room.commId];
  channel.room = true;
  channel.record = room;
  nextChannelId_ = std::max(nextChannelId_, room.commId + 1);
}

void Server::AddStandingRoom(const TQNRiffRecord& room) {
  AddRoom(room);
  std::lock_guard<std::mutex> g(lock_);
  standing_[room.commId] = room;
}

uint32_t Server::ShownUsers(uint32_t commId, uint32_t count) const {
  return count == 0 && standing_.count(commId) ? 1 : count;
}

std::vector<TQNRiffRecord> Server::Rooms() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<TQNRiffRecord> out;
  for (const auto& [id, channel] : channels_)
    if (channel.room) {
      out.push_back(channel.record);
      out.back().userCount = uint16_t(ShownUsers(id, channel.record.userCount));
    }
  return out;
}

bool Server::SetLog(const std::string& path) {
  std::lock_guard<std::mutex> g(logLock_);
  if (log_) std::fclose(log_);
  log_ = std::fopen(path.c_str(), "a");
  logPath_ = path;
  return log_ != nullptr;
}

void Server::Log(const char* format, ...) {
  std::lock_guard<std::mutex> g(logLock_);
  if (!log_) return;
  std::fputs(logPrefix_.c_str(), log_);
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fputc('\n', log_);
  std::fflush(log_);
}

void Server::SendTo(const std::vector<int>& to, uint16_t opcode, const std::vector<uint8_t>& body) {
  const auto message = Frame(opcode, body);
  for (int member : to)
    if (auto c = Get(member)) Write(*c, message.data(), message.size(), false);
}

std::vector<int> Server::Everybody() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<int> all;
  for (size_t i = 0; i < logins_.size(); ++i) all.push_back(int(i));
  return all;
}

std::vector<int> Server::EverybodyBut(const std::vector<int>& left) {
  std::vector<int> all = Everybody();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](int i) { return std::find(left.begin(), left.end(), i) != left.end(); }),
            all.end());
  return all;
}

TQNChannelRecord Server::Announcement(uint32_t commId, const Channel& channel) const {
  // Whoever is outside the room may not know it yet: the update carries all a room list needs
  // (name, kind, users, password, data, places and the game server's state), not the data alone.
  const TQNRiffRecord& r = channel.record;
  TQNChannelRecord out{};
  out.id = commId;
  std::memcpy(out.name, r.name, sizeof out.name);
  out.name[sizeof out.name - 1] = 0;
  out.value84 = r.protocol;
  out.value92 = uint16_t(ShownUsers(commId, r.userCount));
  std::memcpy(out.password, r.password, sizeof out.password);
  std::memcpy(out.data, r.data, sizeof out.data);
  out.value140 = r.maxReady;
  out.value136 = r.gameState;
  return out;
}

void Server::JoinRoom(Connection& c, uint32_t commId, const TQNChannelRecord& request) {
  std::vector<int> members;
  std::vector<TQNUserRecord> earlier;  // on a race channel: who the joiner is told of
  bool first, opened = false;
  uint32_t count, master;
  TQNChannelRecord announced{};
  {
    std::lock_guard<std::mutex> g(lock_);
    Channel& channel = channels_[commId];
    if (raceChannels_)
      for (int m : channel.members)
        if (m != c.index && m >= 0 && size_t(m) < logins_.size()) earlier.push_back(logins_[size_t(m)]->login.user);
    TQNRiffRecord& r = channel.record;
    if (!channel.room) {
      // Opened by this request: the room takes its name and data.
      channel.room = true;
      std::memcpy(r.name, request.name, sizeof r.name);
      r.name[sizeof r.name - 1] = 0;
      r.protocol = 33;
      std::memcpy(r.data, request.data, sizeof r.data);
      std::memcpy(r.password, request.password, sizeof r.password);
      r.maxReady = request.value140;
      r.gameState = 1;
      // A lobby's room, not one of a game server's race channels.
      channel.opened = opened = rooms_;
    }
    r.commId = commId;
    channel.ready[c.index] = false;
    first = channel.members.size() == 1;
    if (first) r.masterId = c.login.user.userId;
    count = uint32_t(channel.members.size());
    r.userCount = uint16_t(count);
    master = r.masterId;
    members = channel.members;
    if (opened) announced = Announcement(commId, channel);
  }
  Log("room %u \"%.31s\": user %u joins (%u in)%s", commId, request.name, c.login.user.userId, count,
      first ? ", its master" : "");
  if (opened) {
    // Everybody on the server learns of the new room, its opener too (whose list knows it only by
    // its channel so far); who is outside it gets its description as well.
    TQNLplbssRecord created{};
    created.value0 = commId;
    std::memcpy(created.name, announced.name, sizeof created.name);
    created.value36 = announced.value84;
    std::memcpy(created.data, announced.data, sizeof created.data);
    created.value298 = announced.value140;
    std::vector<uint8_t> body;
    PutRecord(body, created);
    SendTo(Everybody(), kChannelCreated, body);
    SendTo(EverybodyBut(members), kChannelUpdate, ChannelUpdateBody(announced));
  }
  TQNLplbRecord join{};
  std::memcpy(join.name, c.login.user.name, sizeof join.name);
  join.name[sizeof join.name - 1] = 0;
  join.value32 = c.login.user.userId;
  join.value36 = commId;
  std::memcpy(join.data, c.login.user.userData, sizeof join.data);
  std::vector<uint8_t> body;
  PutRecord(body, join);
  SendTo(members, kUserJoinedChannel, body);
  for (const TQNUserRecord& user : earlier) {
    TQNLplbRecord was{};
    std::memcpy(was.name, user.name, sizeof was.name);
    was.name[sizeof was.name - 1] = 0;
    was.value32 = user.userId;
    was.value36 = commId;
    std::memcpy(was.data, user.userData, sizeof was.data);
    std::vector<uint8_t> wasBody;
    PutRecord(wasBody, was);
    SendTo({c.index}, kUserJoinedChannel, wasBody);
  }
  // The first user in is the master, which the room hears; a later one is told who it is.
  if (first) SendTo(members, kMaster, WordsBody({commId, c.login.user.userId}));
  else SendTo({c.index}, kMaster, WordsBody({commId, master}));
  SendTo(Everybody(), kClientCount, WordsBody({commId, count}));
}

uint16_t Server::GameServerPort(uint32_t commId) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = roomGames_.find(commId);
  return it == roomGames_.end() ? 0 : it->second->Port();
}

bool Server::StartRoomGame(uint32_t commId) {
  StartGameServer(0, commId);
  return GameServerPort(commId) != 0;
}

void Server::StartGameServer(uint32_t userId, uint32_t commId) {
  std::lock_guard<std::mutex> starting(gamesLock_);
  bool room;
  uint16_t port = 0;
  std::string name;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = channels_.find(commId);
    room = it != channels_.end() && it->second.room;
    if (room) name = it->second.record.name;
    if (auto game = roomGames_.find(commId); game != roomGames_.end()) port = game->second->Port();
  }
  std::unique_ptr<Server> game;
  if (room && port == 0 && !gameStartFails_) {
    game = std::make_unique<Server>(lookup_);
    game->SetRaceChannels(true);
    game->SetHeartbeat(heartbeatSeconds_);
    game->SetRecording(recording_);
    game->logPrefix_ = "game server of room " + std::to_string(commId) + ": ";
    if (!logPath_.empty()) game->SetLog(logPath_);
    if (game->Listen(address_, 0)) {
      game->Start();
      port = game->Port();
    } else {
      game.reset();
    }
  }
  if (port == 0) {
    // TQN_GAME_SERVER_STATE_CHANGE {comm id, sender, state 8}: the room's start failed.
    Log("room %u: the game server does not start (state 8)", commId);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (auto it = channels_.find(commId); it != channels_.end()) it->second.record.gameState = 8;
    }
    std::vector<uint8_t> body = WordsBody({commId, userId});
    body.push_back(8);
    SendTo(Everybody(), kGameServerState, body);
    return;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    channels_[commId].record.gameState = 4;
    if (game) roomGames_[commId] = std::move(game);
  }
  Log("room %u \"%.31s\": game server on port %u", commId, name.c_str(), unsigned(port));
  SendTo(Everybody(), kGameServerStarted, WordsBody({commId}));
}

void Server::LeaveRoom(int member, uint32_t commId) {
  std::lock_guard<std::mutex> order(membership_);
  std::vector<int> rest;
  uint32_t userId = 0, master = 0, count = 0;
  bool room, newMaster = false, restored = false, dropped = false;
  std::unique_ptr<Server> game;  // the dropped room's game server, ended outside the lock
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = channels_.find(commId);
    if (it == channels_.end()) return;
    Channel& channel = it->second;
    auto& m = channel.members;
    if (std::find(m.begin(), m.end(), member) == m.end()) return;
    m.erase(std::remove(m.begin(), m.end(), member), m.end());
    room = channel.room;
    if (!room) return;
    channel.ready.erase(member);
    if (member >= 0 && size_t(member) < logins_.size()) userId = logins_[size_t(member)]->login.user.userId;
    TQNRiffRecord& r = channel.record;
    count = uint32_t(m.size());
    r.userCount = uint16_t(count);
    uint16_t ready = 0;
    for (const auto& [who, on] : channel.ready) ready = uint16_t(ready + (on ? 1 : 0));
    r.readyCount = ready;
    // The master's place passes to the user longest in the room.
    if (r.masterId == userId) {
      r.masterId = m.empty() || size_t(m.front()) >= logins_.size() ? 0 : logins_[size_t(m.front())]->login.user.userId;
      newMaster = r.masterId != 0;
    }
    master = r.masterId;
    rest = m;
    // An empty standing room takes its first description back for the next players.
    if (auto standing = standing_.find(commId); m.empty() && standing != standing_.end()) {
      std::memcpy(r.data, standing->second.data, sizeof r.data);
      std::memcpy(r.password, standing->second.password, sizeof r.password);
      r.readyCount = 0;
      channel.ready.clear();
      restored = true;
    }
    // A room a player opened goes with its last user, and its game server with it.
    if (m.empty() && channel.opened && !restored) {
      if (auto g2 = roomGames_.find(commId); g2 != roomGames_.end()) {
        game = std::move(g2->second);
        roomGames_.erase(g2);
      }
      channels_.erase(it);
      dropped = true;
    }
  }
  Log("room %u: user %u leaves (%u in)", commId, userId, count);
  if (restored) Log("room %u: empty, its standing description put back", commId);
  if (dropped) {
    game.reset();
    Log("room %u: empty, dropped", commId);
    SendTo(Everybody(), kChannelDeleted, WordsBody({commId}));
    return;
  }
  SendTo(rest, kUserLeftChannel, WordsBody({userId, commId}));
  if (newMaster) {
    Log("room %u: user %u is its master", commId, master);
    SendTo(rest, kMaster, WordsBody({commId, master}));
  }
  uint32_t shown;
  {
    std::lock_guard<std::mutex> g(lock_);
    shown = ShownUsers(commId, count);
  }
  SendTo(Everybody(), kClientCount, WordsBody({commId, shown}));
}

bool Server::Login(Connection& c, const uint8_t* message, size_t length) {
  if (c.silent) return true;
  const uint16_t opcode = tqn::GetBE16(message);
  if (opcode != kLogin && opcode != kMonitorLogin) return false;
  if (UnPackRecord(message + 4, length - 4, c.login) < 0) return false;
  c.loginMessage.assign(message, message + length);
  ++loginAttempts_;
  static const uint8_t kNoDigest[16] = {};
  if (std::memcmp(c.login.keyDigest, kNoDigest, 16) != 0) {
    std::optional<std::vector<uint8_t>> key = lookup_ ? lookup_(c.login.keyDigest) : std::nullopt;
    if (!key || key->size() < kTQNDesKeyBytes) {
      const auto refusal = Frame(kInvalidKey, {});
      WriteAll(c.socket, refusal.data(), refusal.size());
      return false;
    }
    c.key = *key;
  }
  if (loginScript_) {
    if (std::optional<std::vector<uint8_t>> answer = loginScript_(c.login)) {
      if (answer->empty()) {
        c.silent = true;
        return true;
      }
      WriteAll(c.socket, answer->data(), answer->size());
      return false;
    }
  }
  if (!c.key.empty()) {
    c.encipher = std::make_unique<TQNDesCipher>(TQNDesCipher::kEncipher, c.key.data(), TQNChaining::kAcrossMessages);
    c.decipher = std::make_unique<TQNDesCipher>(TQNDesCipher::kDecipher, c.key.data(), TQNChaining::kAcrossMessages);
    c.udpEncipher = std::make_unique<TQNDesCipher>(TQNDesCipher::kEncipher, c.key.data(), TQNChaining::kPerMessage);
    c.udpDecipher = std::make_unique<TQNDesCipher>(TQNDesCipher::kDecipher, c.key.data(), TQNChaining::kPerMessage);
  }
  std::vector<uint8_t> body;
  PutRecord(body, c.login.user);
  const auto accepted = Frame(opcode == kLogin ? kAccepted : kMonitorAccepted, body);
  {
    // Listed before the client can hear it is in, and written before anything else can be sent to it.
    std::lock_guard<std::mutex> writing(c.writeLock);
    {
      std::lock_guard<std::mutex> g(lock_);
      c.index = int(logins_.size());
      logins_.push_back(c.shared_from_this());
    }
    changed_.notify_all();
    if (!WriteAll(c.socket, accepted.data(), accepted.size())) return false;
  }
  Log("login %d: user %u \"%.31s\"", c.index, c.login.user.userId, c.login.user.name);
  std::vector<TQNServerRecord> servers;
  {
    std::lock_guard<std::mutex> g(lock_);
    servers = roomServers_;
  }
  if (!servers.empty()) {
    std::vector<uint8_t> body = WordsBody({uint32_t(servers.size())});
    for (const auto& s : servers) PutRecord(body, s);
    const auto list = Frame(kServerList, body);
    Write(c, list.data(), list.size(), false);
    Log("  -> 530 room servers: %zu", servers.size());
  }
  if (welcome_) welcome_(*this, c.index);
  // After the welcome's user list, which a client takes as the whole list.
  if (announceUsers_) {
    std::vector<TQNUserRecord> others;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto& l : logins_)
        if (!l->ended && !l->gone && l->index != c.index && l->login.user.userId != c.login.user.userId) others.push_back(l->login.user);
      if (HouseIn(0) && c.login.user.userId != house_->user.userId) others.push_back(house_->user);
    }
    for (const TQNUserRecord& user : others) {
      std::vector<uint8_t> body;
      PutRecord(body, user);
      SendTo({c.index}, kUserJoined, body);
    }
    std::vector<uint8_t> body;
    PutRecord(body, c.login.user);
    SendTo(EverybodyBut({c.index}), kUserJoined, body);
    Log("user %u is on (%zu others on before)", c.login.user.userId, others.size());
  }
  return true;
}

bool Server::Handle(Connection& c, uint8_t* message, size_t length) {
  bool wrapped = false;
  if (tqn::GetBE16(message) == kTQNWrapperOpcode) {
    if (!c.decipher) return false;
    const int inner = TQNDecipherWrapped(*c.decipher, message, length);
    if (inner < 0) return false;
    length = size_t(inner);
    wrapped = true;
  }
  const uint16_t opcode = tqn::GetBE16(message);
  if (opcode == kHeartbeatRequest) {
    const auto answer = Frame(kHeartbeatAnswer, {});
    if (!Write(c, answer.data(), answer.size(), true)) return false;
  } else if (opcode >= 128 && opcode <= 154) {
    if (echo_ && !Write(c, message, length, false)) return false;
    Relay(c, message, length);
  } else {
    Request(c, opcode, message, length);
  }
  Record(c, opcode, message, length, wrapped);
  return true;
}

void Server::Record(Connection& c, uint16_t opcode, const uint8_t* message, size_t length, bool wrapped) {
  if (!recording_) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    c.received.push_back(Received{opcode, std::vector<uint8_t>(message, message + length), wrapped});
  }
  changed_.notify_all();
}

void Server::Request(Connection& c, uint16_t opcode, const uint8_t* message, size_t length) {
  MsgPack pack;
  std::vector<uint8_t> record;
  try {
    record = pack.UnCompressRequest(message, length);
  } catch (const TQNPackError&) {
    return;
  }
  if (record.empty()) return;
  const uint8_t* fields = record.data() + 4;
  auto word = [&](size_t i) {
    uint32_t v = 0;
    if (pack.recordSize >= 4 * (i + 1)) std::memcpy(&v, fields + 4 * i, 4);
    return v;
  };
  switch (opcode) {
    case kChannelRequest: {
      if (pack.recordSize < sizeof(TQNChannelRecord)) return;
      TQNChannelRecord request;
      std::memcpy(&request, fields, sizeof request);
      const ChannelAnswer answer = channelScript_ ? channelScript_(request) : ChannelAnswer{};
      if (answer.opcode == 0) return;
      if (answer.opcode != kGranted && answer.opcode != kConditional) {
        const auto refusal = Frame(kDenied, WordsBody({uint32_t(answer.word)}));
        Write(c, refusal.data(), refusal.size(), false);
        return;
      }
      const bool udp = request.value84 == 44 || request.value84 == 55;
      std::lock_guard<std::mutex> order(membership_);
      uint32_t id;
      {
        std::lock_guard<std::mutex> g(lock_);
        id = answer.word ? uint32_t(answer.word) : request.id ? request.id : nextChannelId_++;
        Channel& channel = channels_[id];
        if (std::find(channel.members.begin(), channel.members.end(), c.index) == channel.members.end())
          channel.members.push_back(c.index);
        channel.conditional = answer.opcode == kConditional;
        channel.datagrams = channel.datagrams || udp;
        if (udp) awaitingUdp_.push_back(c.index);
      }
      const auto grant = Frame(answer.opcode, WordsBody({id, udpPort_}));
      Write(c, grant.data(), grant.size(), false);
      Log("channel %u \"%.31s\" granted to %d (%s)", id, request.name, c.index, udp ? "datagrams" : "stream");
      if ((rooms_ && !udp) || raceChannels_) JoinRoom(c, id, request);
      return;
    }
    case kCloseChannel:
    case kChannelConfirm: {
      // A UDP channel given up (293 {id, 0}) or a channel closed: the user leaves it.
      if (opcode == kChannelConfirm && word(1) != 0) return;
      {
        std::lock_guard<std::mutex> g(lock_);
        awaitingUdp_.erase(std::remove(awaitingUdp_.begin(), awaitingUdp_.end(), c.index), awaitingUdp_.end());
      }
      LeaveRoom(c.index, word(0));
      return;
    }
    case kChannelFlags: {
      bool conditional, room;
      {
        std::lock_guard<std::mutex> g(lock_);
        auto it = channels_.find(word(0));
        conditional = it != channels_.end() && it->second.conditional;
        room = it != channels_.end() && it->second.room;
      }
      if (room && !(conditional && (word(1) & kFlag20)) && (word(1) & (kReadyFlag | kNotReadyFlag))) {
        // A ready flag: the room hears who is ready and who its master is.
        const bool ready = (word(1) & kReadyFlag) != 0;
        std::vector<int> members;
        std::vector<uint8_t> body;
        {
          std::lock_guard<std::mutex> g(lock_);
          Channel& channel = channels_[word(0)];
          channel.ready[c.index] = ready;
          uint16_t count = 0;
          for (const auto& [member, on] : channel.ready) count = uint16_t(count + (on ? 1 : 0));
          channel.record.readyCount = count;
          members = channel.members;
          body = WordsBody({word(0), c.login.user.userId});
          body.resize(body.size() + 4);
          tqn::PutBE16(body.data() + 8, ready ? 1 : 0);
          tqn::PutBE16(body.data() + 10, channel.record.masterId == c.login.user.userId ? 1 : 0);
        }
        Log("room %u: user %u %s", word(0), c.login.user.userId, ready ? "ready" : "not ready");
        SendTo(members, kReady, body);
        return;
      }
      if (room && (word(1) & (kHideFlag | kExposeFlag))) {
        // The host closes its room to new players while the race starts, and opens it again when
        // the start is given up: said in the log only.
        Log("room %u: %s by user %u", word(0), (word(1) & kHideFlag) ? "hidden" : "shown", c.login.user.userId);
        return;
      }
      if (!(conditional && (word(1) & kFlag20))) return;
      // TQN_SYSTEM_ERROR {u16 opcode, error, 0, channel}.
      std::vector<uint8_t> body(2);
      tqn::PutBE16(body.data(), kChannelFlags);
      const auto rest = WordsBody({uint32_t(kAccessDenied), 0, word(0)});
      body.insert(body.end(), rest.begin(), rest.end());
      const auto error = Frame(kSystemError, body);
      Write(c, error.data(), error.size(), false);
      return;
    }
    case kGameServersRequest: {
      std::vector<TQNGameServerRecord> hosts;
      {
        std::lock_guard<std::mutex> g(lock_);
        hosts = gameServers_;
      }
      std::vector<uint8_t> body = WordsBody({0, uint32_t(hosts.size())});
      for (const auto& h : hosts) PutRecord(body, h);
      const auto list = Frame(kGameServersList, body);
      Write(c, list.data(), list.size(), false);
      return;
    }
    case kUserListRequest: {
      // {comm id}: 0 is everybody on the server now (not who has left), else the room's users.
      const uint32_t commId = word(0);
      std::lock_guard<std::mutex> order(membership_);
      std::vector<TQNUserRecord> users;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (commId == 0) {
          for (auto& l : logins_)
            if (!l->ended && !l->gone) users.push_back(l->login.user);
          if (HouseIn(0)) users.push_back(house_->user);
        } else if (auto it = channels_.find(commId); it != channels_.end()) {
          for (int m : it->second.members)
            if (m >= 0 && size_t(m) < logins_.size()) users.push_back(logins_[size_t(m)]->login.user);
        }
      }
      bool greet = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (commId != 0 && HouseIn(commId)) {
          users.push_back(house_->user);
          // A player asks for the room's users once it is in: the house greets it then, once.
          const std::pair<int, uint32_t> key{c.index, commId};
          if (std::find(greeted_.begin(), greeted_.end(), key) == greeted_.end()) {
            greeted_.push_back(key);
            greet = !house_->greeting.empty();
          }
        }
      }
      const auto list = Frame(kUserList, UserListBody(commId, users));
      if (const int delay = userListDelayMs_; delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      Write(c, list.data(), list.size(), false);
      Log("  -> 529 users of %u: %zu", commId, users.size());
      if (greet) {
        std::string line = house_->greeting;
        if (const size_t at = line.find("%s"); at != std::string::npos)
          line.replace(at, 2, std::string(c.login.user.name, strnlen(c.login.user.name, sizeof c.login.user.name)));
        HouseSays(c, kRoomChat, commId, line);
      }
      return;
    }
    case kSetUserData: {
      // Only the user data is taken: a client never renames itself or speaks for another id.
      if (pack.recordSize < sizeof(TQNUserRecord)) return;
      TQNUserRecord own;
      std::memcpy(&own, fields, sizeof own);
      std::vector<int> mates;  // who shares a room with the user, itself included
      TQNUserRecord now;
      {
        std::lock_guard<std::mutex> g(lock_);
        std::memcpy(c.login.user.userData, own.userData, sizeof own.userData);
        now = c.login.user;
        for (const auto& [id, channel] : channels_)
          if (channel.room && std::find(channel.members.begin(), channel.members.end(), c.index) != channel.members.end())
            for (int m : channel.members)
              if (std::find(mates.begin(), mates.end(), m) == mates.end()) mates.push_back(m);
      }
      // The room's player lists show each user's status from its data: its rooms hear the change.
      if (!mates.empty()) {
        std::vector<uint8_t> body;
        PutRecord(body, now);
        SendTo(mates, kUserInfo, body);
      }
      return;
    }
    case kBootUser: {
      // {comm id, user id}: only the room's master may put a player out of its room.
      const uint32_t commId = word(0), target = word(1);
      int targetIndex = -1;
      bool host = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        auto it = channels_.find(commId);
        if (it != channels_.end() && it->second.room) {
          host = it->second.record.masterId == c.login.user.userId &&
                 std::find(it->second.members.begin(), it->second.members.end(), c.index) != it->second.members.end();
          for (int m : it->second.members)
            if (m >= 0 && size_t(m) < logins_.size() && logins_[size_t(m)]->login.user.userId == target) targetIndex = m;
        }
      }
      if (!host || targetIndex < 0 || target == c.login.user.userId) {
        Log("room %u: boot of user %u by user %u refused (%s)", commId, target, c.login.user.userId,
            !host ? "not its host" : "no such player in it");
        // TQN_SYSTEM_ERROR {u16 opcode, error, the user, channel}.
        std::vector<uint8_t> body(2);
        tqn::PutBE16(body.data(), kBootUser);
        const auto rest = WordsBody({uint32_t(kAccessDenied), target, commId});
        body.insert(body.end(), rest.begin(), rest.end());
        SendTo({c.index}, kSystemError, body);
        return;
      }
      Log("room %u: user %u booted by its host %u", commId, target, c.login.user.userId);
      SendTo({targetIndex}, kForceLeave, WordsBody({commId, c.login.user.userId}));
      LeaveRoom(targetIndex, commId);
      return;
    }
    case kUserInfoRequest: {
      // {user id}: the record of a user logged in here now, with the user data it last set.
      std::optional<TQNUserRecord> found;
      {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& l : logins_)
          if (!l->ended && !l->gone && l->login.user.userId == word(0)) found = l->login.user;
        if (!found && HouseIn(0) && house_->user.userId == word(0)) found = house_->user;
      }
      if (!found) {
        Log("  user info of %u: not logged in", word(0));
        return;
      }
      std::vector<uint8_t> body;
      PutRecord(body, *found);
      const auto info = Frame(kUserInfo, body);
      Write(c, info.data(), info.size(), false);
      Log("  -> 516 user info of %u", word(0));
      return;
    }
    case kServerInfoRequest: {
      std::optional<TQNServerRecord> found;
      {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& s : roomServers_)
          if (s.value32 == word(0)) found = s;
        // Else a race room's game server, under the room's name.
        auto game = roomGames_.find(word(0));
        if (!found && game != roomGames_.end()) {
          TQNServerRecord s{};
          std::memcpy(s.name, channels_[word(0)].record.name, sizeof s.name);
          s.name[sizeof s.name - 1] = 0;
          s.value32 = word(0);
          std::snprintf(s.address, sizeof s.address, "%s", address_.c_str());
          s.value52 = game->second->Port();
          found = s;
        }
      }
      if (!found) return;
      std::vector<uint8_t> body;
      PutRecord(body, *found);
      const auto info = Frame(kServerInfo, body);
      Write(c, info.data(), info.size(), false);
      Log("  -> 525 room server %u \"%.31s\"", word(0), found->name);
      return;
    }
    case kRiffListRequest: {
      const auto list = Frame(kRiffList, RiffListBody(Rooms()));
      Write(c, list.data(), list.size(), false);
      Log("  -> 1025 room list");
      return;
    }
    case kMiniRiffListRequest: {
      const std::vector<TQNRiffRecord> rooms = Rooms();
      std::vector<uint8_t> body = WordsBody({uint32_t(rooms.size())});
      for (const auto& r : rooms) {
        TQNMiniRiffRecord mini{};
        std::memcpy(mini.name, r.name, sizeof mini.name);
        mini.commId = r.commId;
        mini.userCount = r.userCount;
        PutRecord(body, mini);
      }
      const auto list = Frame(kMiniRiffList, body);
      Write(c, list.data(), list.size(), false);
      Log("  -> 1028 short room list");
      return;
    }
    case kChannelData: {
      // New room data from a member: kept for the room lists and passed on to the others.
      if (pack.recordSize < sizeof(TQNChannelRecord)) return;
      TQNChannelRecord update;
      std::memcpy(&update, fields, sizeof update);
      std::vector<int> others;
      {
        std::lock_guard<std::mutex> g(lock_);
        auto it = channels_.find(update.id);
        if (it == channels_.end() || !it->second.room) return;
        auto& m = it->second.members;
        if (std::find(m.begin(), m.end(), c.index) == m.end()) return;  // only its users change it
        std::memcpy(it->second.record.data, update.data, sizeof update.data);
        // The sender's record, with what a room list needs of the room beside its data.
        const TQNChannelRecord known = Announcement(update.id, it->second);
        std::memcpy(update.name, known.name, sizeof update.name);
        if (update.value84 == 0) update.value84 = known.value84;
        update.value92 = known.value92;
        update.value136 = known.value136;
        update.value140 = known.value140;
        if (!rooms_)
          for (int member : m)
            if (member != c.index) others.push_back(member);
      }
      // A lobby's rooms: not only the room's users, the lobby's room lists show a room by its data.
      if (rooms_) others = EverybodyBut({c.index});
      Log("room %u: data from user %u", update.id, c.login.user.userId);
      SendTo(others, kChannelUpdate, ChannelUpdateBody(update));
      return;
    }
    case kStartOnHost: {
      if (rooms_) {
        StartGameServer(c.login.user.userId, word(0));
        return;
      }
      const auto started = Frame(kGameServerStarted, WordsBody({word(0)}));
      Write(c, started.data(), started.size(), false);
      return;
    }
    default:
      return;
  }
}

void Server::SetHousePlayer(const HousePlayer& house) {
  {
    std::lock_guard<std::mutex> g(lock_);
    house_ = house;
  }
  Log("house player %u \"%.31s\" plays in %zu rooms while not logged in", house.user.userId, house.user.name,
      house.rooms.size());
}

bool Server::HouseIn(uint32_t commId, int leaving) const {
  if (!house_) return false;
  if (commId == 0 ? !house_->onServer
                  : std::find(house_->rooms.begin(), house_->rooms.end(), commId) == house_->rooms.end())
    return false;
  for (const auto& l : logins_)
    if (!l->ended && !l->gone && l->index != leaving && l->login.user.userId == house_->user.userId) return false;
  return true;
}

void Server::HouseSays(Connection& to, uint16_t wire, uint32_t commId, const std::string& text) {
  std::vector<uint8_t> message(12);
  message.insert(message.end(), text.begin(), text.end());
  message.push_back(0);
  tqn::PutBE16(message.data(), wire);
  tqn::PutBE16(message.data() + 2, uint16_t(message.size()));
  tqn::PutBE32(message.data() + 4, commId);
  tqn::PutBE32(message.data() + 8, house_->user.userId);
  Write(to, message.data(), message.size(), false);
  Log("channel %u: %s from house player %u to user %u: \"%s\"", commId, wire == kRoomChat ? "chat" : "whisper",
      house_->user.userId, to.login.user.userId, LoggedText(message.data() + 12, message.size() - 12).c_str());
}

void Server::Relay(Connection& from, const uint8_t* message, size_t length) {
  if (length < 12) return;
  const uint32_t commId = tqn::GetBE32(message + 4);
  const uint16_t wire = tqn::GetBE16(message);
  // Classes 133 and 134 (wire 147-150: direct chat and a game message to one user) go to the user
  // their first data word names; a counted list (wire 143-146) to the users it lists; the rest to
  // every other user.
  const bool toOne = wire >= 147 && wire <= 150 && length >= 16;
  const uint32_t target = toOne ? tqn::GetBE32(message + 12) : 0;
  std::vector<uint32_t> listed;
  const bool toListed = wire >= 143 && wire <= 146 && length >= 16;
  if (toListed)
    for (uint32_t i = 0, n = std::min<uint32_t>(tqn::GetBE32(message + 12), uint32_t((length - 16) / 4)); i < n; ++i)
      listed.push_back(tqn::GetBE32(message + 16 + 4 * size_t(i)));
  // The routing words are the server's: the recipients get the sender's data alone (a game packet
  // or a direct-chat frame starts with its own type byte). A count of recipients (wire 143-146)
  // or one recipient (147-152) leads the data.
  size_t routing = 0;
  if (wire >= 143 && wire <= 146 && length >= 16)
    routing = 4 + 4 * size_t(std::min<uint32_t>(tqn::GetBE32(message + 12), uint32_t((length - 16) / 4)));
  else if (wire >= 147 && wire <= 152 && length >= 16)
    routing = 4;
  std::vector<uint8_t> relayed(message, message + 12);
  relayed.insert(relayed.end(), message + 12 + routing, message + length);
  // The sender is the server's word, never the client's: a frame cannot pass for another user's.
  tqn::PutBE32(relayed.data() + 8, from.login.user.userId);
  tqn::PutBE16(relayed.data() + 2, uint16_t(relayed.size()));
  std::vector<std::shared_ptr<Connection>> to;
  bool datagrams = false;  // the channel is a datagram one: its users get it as datagrams
  {
    std::lock_guard<std::mutex> g(lock_);
    if (commId == 0) {
      // The server's own channel: everybody logged in on it.
      for (auto& l : logins_)
        if (l->index != from.index) to.push_back(l);
    } else {
      auto it = channels_.find(commId);
      if (it == channels_.end()) return;
      datagrams = it->second.datagrams;
      for (int member : it->second.members)
        if (member != from.index && member >= 0 && size_t(member) < logins_.size())
          to.push_back(logins_[size_t(member)]);
    }
  }
  // Chat lines (room, group and whisper texts) are logged as text.
  const bool chat = wire == kRoomChat || wire == kGroupChat || wire == kDirectText || wire == kWhisper;
  if (chat) {
    const std::string text = LoggedText(relayed.data() + 12, relayed.size() - 12);
    if (toOne)
      Log("channel %u: whisper from user %u to user %u: \"%s\"", commId, from.login.user.userId, target, text.c_str());
    else
      Log("channel %u: chat from user %u: \"%s\"", commId, from.login.user.userId, text.c_str());
  }
  bool answer = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    answer = chat && toOne && house_ && target == house_->user.userId && HouseIn(commId) && !house_->answer.empty();
  }
  // Answered the way it came: a room whisper with a whisper, direct chat with direct chat.
  if (answer) HouseSays(from, wire == kDirectText ? kDirectText : kWhisper, commId, house_->answer);
  // The reliable messages (hand-shakes, slots, results) are logged; the datagram stream is not.
  if (!datagrams && !chat)
    Log("channel %u: game message %u (%zu bytes) from user %u relayed", commId, unsigned(wire), relayed.size() - 12,
        from.login.user.userId);
  for (auto& c : to) {
    if (toOne && c->login.user.userId != target) continue;
    if (toListed && std::find(listed.begin(), listed.end(), c->login.user.userId) == listed.end()) continue;
    bool udp;
    {
      std::lock_guard<std::mutex> g(c->udpLock);
      udp = datagrams && c->hasUdp;
    }
    if (udp)
      WriteDatagram(*c, relayed.data(), relayed.size());
    else
      Write(*c, relayed.data(), relayed.size(), false);
  }
}

bool Server::WriteDatagram(Connection& c, const uint8_t* message, size_t length) {
  std::lock_guard<std::mutex> g(c.udpLock);
  if (!c.hasUdp || !c.udpWork) return false;
  const uint8_t* bytes = message;
  size_t n = length;
  if (c.udpEncipher) {
    const int wrapped = TQNEncipherWrapped(*c.udpEncipher, c.udpWork.get(), message, length);
    if (wrapped < 0) return false;
    bytes = c.udpWork.get();
    n = size_t(wrapped);
  }
  return ::sendto(udpSocket_, bytes, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&c.udpPeer),
                  sizeof c.udpPeer) == ssize_t(n);
}

void Server::ServeUdp() {
  std::vector<uint8_t> buffer(65536);
  // The read itself waits, a tenth of a second at most so that a stop is seen: one system call
  // per datagram where a poll and a read would be two.
  const timeval wait{0, 100000};
  ::setsockopt(udpSocket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  while (!stop_) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t k = ::recvfrom(udpSocket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    if (k < 4 || tqn::GetBE16(buffer.data() + 2) != k) continue;
    size_t length = size_t(k);
    const uint16_t outer = tqn::GetBE16(buffer.data());
    std::shared_ptr<Connection> c;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto& l : logins_) {
        std::lock_guard<std::mutex> u(l->udpLock);
        if (l->hasUdp && l->udpPeer.sin_addr.s_addr == from.sin_addr.s_addr && l->udpPeer.sin_port == from.sin_port)
          c = l;
      }
      // A probe from a new address belongs to the oldest user granted a UDP channel.
      if (!c && outer == kHeartbeatRequest && !udpSilent_ && !awaitingUdp_.empty()) {
        c = logins_[size_t(awaitingUdp_.front())];
        awaitingUdp_.erase(awaitingUdp_.begin());
        std::lock_guard<std::mutex> u(c->udpLock);
        c->udpPeer = from;
        c->hasUdp = true;
      }
    }
    if (!c) continue;
    if (outer == kHeartbeatRequest) {
      if (udpSilent_) continue;
      const auto answer = Frame(kHeartbeatAnswer, {});
      ::sendto(udpSocket_, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
               sizeof from);
      continue;
    }
    bool wrapped = false;
    if (outer == kTQNWrapperOpcode) {
      std::lock_guard<std::mutex> u(c->udpLock);
      if (!c->udpDecipher) continue;
      const int inner = TQNDecipherWrapped(*c->udpDecipher, buffer.data(), length);
      if (inner < 0) continue;
      length = size_t(inner);
      wrapped = true;
    }
    const uint16_t opcode = tqn::GetBE16(buffer.data());
    if (opcode < 128 || opcode > 154) continue;
    if (echo_) WriteDatagram(*c, buffer.data(), length);
    Relay(*c, buffer.data(), length);
    Record(*c, opcode, buffer.data(), length, wrapped);
  }
}

bool Server::Write(Connection& c, const uint8_t* message, size_t length, bool plain) {
  std::lock_guard<std::mutex> g(c.writeLock);
  if (c.socket == -1) return false;
  const uint16_t opcode = length >= 2 ? tqn::GetBE16(message) : 0;
  if (!plain && c.encipher && opcode != kHeartbeatRequest && opcode != kHeartbeatAnswer) {
    const int n = TQNEncipherWrapped(*c.encipher, c.work.get(), message, length);
    if (n < 0) return false;
    return WriteAll(c.socket, c.work.get(), size_t(n));
  }
  return WriteAll(c.socket, message, length);
}

std::shared_ptr<Server::Connection> Server::Get(int connection) {
  std::lock_guard<std::mutex> g(lock_);
  if (connection < 0 || size_t(connection) >= logins_.size()) return nullptr;
  return logins_[size_t(connection)];
}

bool Server::WaitLogin(int connection, int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return connection >= 0 && size_t(connection) < logins_.size(); });
}

TQNLoginInfoRecord Server::LoginOf(int connection) {
  auto c = Get(connection);
  return c ? c->login : TQNLoginInfoRecord{};
}

std::vector<uint8_t> Server::LoginMessageOf(int connection) {
  auto c = Get(connection);
  return c ? c->loginMessage : std::vector<uint8_t>{};
}

bool Server::Keyed(int connection) {
  auto c = Get(connection);
  return c && c->encipher;
}

bool Server::Send(int connection, uint16_t opcode, const std::vector<uint8_t>& body, bool plain) {
  return SendMessage(connection, Frame(opcode, body), plain);
}

bool Server::SendMessage(int connection, const std::vector<uint8_t>& message, bool plain) {
  auto c = Get(connection);
  return c && Write(*c, message.data(), message.size(), plain);
}

bool Server::SendRaw(int connection, const void* bytes, size_t n) {
  auto c = Get(connection);
  if (!c) return false;
  std::lock_guard<std::mutex> g(c->writeLock);
  return c->socket != -1 && WriteAll(c->socket, static_cast<const uint8_t*>(bytes), n);
}

void Server::Close(int connection) {
  if (auto c = Get(connection)) c->Shutdown();
}

void Server::DropChannel(uint32_t commId) {
  std::vector<int> members;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = channels_.find(commId);
    if (it != channels_.end()) members = it->second.members;
  }
  Log("channel %u dropped with its %zu users", commId, members.size());
  for (int m : members) Close(m);
}

std::vector<Received> Server::ReceivedOf(int connection) {
  auto c = Get(connection);
  std::lock_guard<std::mutex> g(lock_);
  return c ? c->received : std::vector<Received>{};
}

bool Server::WaitReceived(int connection, size_t count, int timeoutMs) {
  auto c = Get(connection);
  if (!c) return false;
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return c->received.size() >= count; });
}

std::vector<uint8_t> WordsBody(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) PutWord(out, w);
  return out;
}

std::vector<uint8_t> UserListBody(uint32_t commId, const std::vector<TQNUserRecord>& users) {
  std::vector<uint8_t> out = WordsBody({commId, uint32_t(users.size())});
  for (const auto& u : users) PutRecord(out, u);
  return out;
}

std::vector<uint8_t> ChannelUpdateBody(const TQNChannelRecord& channel) {
  std::vector<uint8_t> out;
  PutRecord(out, channel);
  return out;
}

TQNRiffRecord RoomRecord(const char* name, uint32_t commId) {
  TQNRiffRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.protocol = 33;
  r.commId = commId;
  r.maxReady = 8;
  r.gameState = 1;
  return r;
}

TQNServerRecord RoomServerRecord(const char* name, uint32_t id, const std::string& address, uint16_t port) {
  TQNServerRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.value32 = id;
  std::snprintf(r.address, sizeof r.address, "%s", address.c_str());
  r.value52 = port;
  return r;
}

TQNGameServerRecord GameHostRecord(const char* name, const char* place, const std::string& address) {
  TQNGameServerRecord h{};
  std::snprintf(h.text0, sizeof h.text0, "%s", name);
  std::snprintf(h.text65, sizeof h.text65, "%s", place);
  std::snprintf(h.text130, sizeof h.text130, "%s", address.c_str());
  return h;
}

std::vector<uint8_t> RiffListBody(const std::vector<TQNRiffRecord>& rooms) {
  std::vector<uint8_t> out = WordsBody({uint32_t(sizeof(TQNRiffRecord)), uint32_t(rooms.size())});
  for (const auto& r : rooms) PutRecord(out, r);
  return out;
}

std::vector<uint8_t> Frame(uint16_t opcode, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> m(4 + body.size());
  tqn::PutBE16(m.data(), opcode);
  tqn::PutBE16(m.data() + 2, uint16_t(m.size()));
  if (!body.empty()) std::memcpy(m.data() + 4, body.data(), body.size());
  return m;
}

int ClientLogin(uint16_t port, uint32_t userId, const char* name, const uint8_t* key, size_t keyLength) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  TQNLoginInfoRecord login{};
  login.user.userId = userId;
  std::snprintf(login.user.name, sizeof login.user.name, "%s", name);
  if (key && keyLength) CryptoPP::Weak::MD5().CalculateDigest(login.keyDigest, key, keyLength);
  std::snprintf(login.version, sizeof login.version, "4.5.0.0");
  const std::vector<uint8_t> request = MsgPack().Compress(kLogin, &login);
  uint8_t header[4];
  pollfd p{s, POLLIN, 0};
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            WriteAll(s, request.data(), request.size()) && ::poll(&p, 1, 20000) == 1 &&
            ::recv(s, header, 4, MSG_WAITALL) == 4 && tqn::GetBE16(header) == kAccepted;
  if (ok) {
    std::vector<uint8_t> body(tqn::GetBE16(header + 2) - 4u);
    ok = body.empty() || ::recv(s, body.data(), body.size(), MSG_WAITALL) == ssize_t(body.size());
  }
  if (!ok) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace lobbysrv
