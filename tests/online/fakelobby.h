// A lobby library stand-in for the lobby client model's tests: it answers the blocking calls at
// once, records every request, and calls the registered callbacks from a delivery thread of its
// own, as the library does. Scripts (std::function members) let a test answer a request with
// commands.
#pragma once
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/lobbylink.h"

namespace lobbytest {

// Little-endian record building, as the library hands records over on this machine.
struct Bytes {
  // The appending calls grow this vector and return the object, so a record is written as one
  // chain; only `at` changes bytes already there.
  std::vector<uint8_t> b;
  Bytes& u32(uint32_t v) {
    // Shifting fixes the byte order whatever the host uses: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& text(const char* s, size_t width) {
    const size_t at = b.size();
    // The resize zero-fills the whole field first, so short text ends up padded. Text as long as
    // the field or longer is cut and gets no terminator: text("abc", 2) appends just 'a' and 'b'.
    b.resize(at + width, 0);
    std::memcpy(b.data() + at, s, std::min(std::strlen(s), width));
    return *this;
  }
  Bytes& zeros(size_t n) {
    b.resize(b.size() + n, 0);
    return *this;
  }
  Bytes& at(size_t offset, uint8_t v) {  // one byte inside what is built already
    // The offset must lie below b.size(), since the vector's index operator does not check it.
    b[offset] = v;
    return *this;
  }
};

// {user id, name (32), user data (64)}
inline Bytes& UserInfo(Bytes& out, uint32_t id, const char* name) { return out.u32(id).text(name, 32).zeros(64); }
// {name (32), comm id, host (16), port, value, user count, 12 more}
inline Bytes& ServerRecord(Bytes& out, const char* name, uint32_t commId, const char* host, uint32_t port,
                           uint32_t users) {
  // The widths add up to 32 + 4 + 16 + 4 + 4 + 4 + 12 = 76 bytes, and the literal 0 fills the
  // value field.
  return out.text(name, 32).u32(commId).text(host, 16).u32(port).u32(0).u32(users).zeros(12);
}

// A room record of the big room list (336 bytes).
inline Bytes& RiffRecord(Bytes& out, const char* name, uint32_t commId, uint16_t users, uint8_t gameState) {
  // This part is 322 bytes: 32 + 4 + 4 + 18 + 4 * 2 + 256. The user count therefore sits at offset
  // 32 + 4 + 4 + 18 + 2 = 60.
  out.text(name, 32).u32(33).u32(commId).zeros(18).u16(2).u16(users).u16(0).u16(0).zeros(256);
  // The remaining 14 bytes complete the 336, with the game state at offset 322 + 2 + 2 + 2 + 4 =
  // 332. A changed width here or above shifts the fields after it.
  return out.u16(0).u16(8).zeros(2).u32(0).u8(gameState).zeros(3);
}

// One recorded send. `count` is the number the caller passed, while `targets` stays empty if the
// pointer was null or the count was not positive, so the two can differ.
struct Sent {
  int32_t server, commId, type, count;
  std::vector<int32_t> targets;
  std::vector<uint8_t> data;
  bool logged;
};

// One mutex guards the queue, the callback table and the sent list. It is not recursive, so
// scripts and callbacks are run with it released and may call back into this object.
class FakeLobby : public LobbyLink {
 public:
  // The thread starts in the initializer list and uses the lock, queue and flags at once. That
  // works because thread_ is declared last, after the members Run needs have been constructed.
  FakeLobby() : thread_([this] { Run(); }) { Lobby_SetLink(this); }
  ~FakeLobby() override {
    {
      // The flag changes under the lock so that Run cannot test its condition, miss the change and
      // then sleep through the wake-up.
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    // Run leaves only when the queue is empty, so work still queued is delivered before the join
    // returns. Whatever the callbacks point to must live until then, and the link stays set
    // meanwhile.
    thread_.join();
    Lobby_SetLink(nullptr);
  }

  // Hands a command to the server's callback on the delivery thread.
  void Command(int32_t server, uint32_t opcode, const std::vector<uint8_t>& bytes) {
    // The lambda holds its own copy of the bytes, so the caller's vector may go away at once. The
    // callbacks are looked up at delivery, so a SetServerData made before then takes effect.
    Post([=, this] {
      TQN_ServerData cb = Callbacks(server);
      if (cb.serverCommand)
        cb.serverCommand(server, static_cast<int32_t>(opcode), bytes.data(), static_cast<int32_t>(bytes.size()),
                         cb.serverCommandUser);
    });
  }
  void Chat(int32_t server, int32_t commId, int32_t sender, uint16_t type, const std::string& text) {
    Post([=, this] {
      TQN_ServerData cb = Callbacks(server);
      // The length passed includes the terminator: "hi" is delivered with 3.
      if (cb.gameMessage)
        cb.gameMessage(server, commId, sender, type, text.c_str(), static_cast<int32_t>(text.size() + 1),
                       cb.gameMessageUser);
    });
  }
  // Waits until everything posted so far has been delivered.
  void Flush() {
    std::unique_lock<std::mutex> g(lock_);
    // An empty queue is not enough, as the last item may still be running; busy_ covers that.
    // Calling this from a callback would wait forever, because busy_ stays true until that
    // callback returns.
    idle_.wait(g, [this] { return work_.empty() && !busy_; });
  }

  int32_t ConnectToServer(TQNArg_ConnectToServer* arg) override {
    std::lock_guard<std::mutex> g(lock_);
    ++connects;
    lastHost = arg->host;
    lastUserId = static_cast<uint32_t>(arg->userId);
    // A scripted failure still counts as an attempt and records host and user, but uses up no
    // server id and registers no callbacks.
    if (connectResult < 0) return connectResult;
    const int32_t id = nextServer++;
    // Ids run 0, 1, 2 and so on and index this table directly, so it grows to id + 1 entries.
    callbacks_.resize(id + 1);
    callbacks_[id] = arg->callbacks;
    return id;
  }
  int32_t AddCommChannel(TQNArg_AddCommChannel* arg, uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> g(lock_);
    channelAdds.push_back(*arg);
    return channelResult;
  }
  // The callback table is left alone, so a command posted after the log-off still reaches the
  // server's callback.
  int32_t LogOffServer(int32_t) override { return 0; }
  int32_t SetServerData(int32_t server, const TQN_ServerData* data) override {
    std::lock_guard<std::mutex> g(lock_);
    if (server >= 0 && server < static_cast<int32_t>(callbacks_.size())) callbacks_[server] = *data;
    return 0;
  }
  int32_t SetMyUserData(int32_t, TQNUserRecord*) override { return ++userDataSends, 0; }
  int32_t GetServerInfo(int32_t server, int32_t commId) override {
    // Scripts run on the caller's thread without the lock, so they can answer with Command, whose
    // Post takes it.
    if (onServerInfo) onServerInfo(server, commId);
    return 0;
  }
  int32_t StartGameServer(int32_t server, int32_t commId) override {
    if (onStartGame) onStartGame(server, commId);
    return 0;
  }
  int32_t SendMessage(int32_t s, int32_t c, int32_t type, const int32_t* t, int32_t n, const void* d,
                      int32_t len) override {
    return Record(s, c, type, t, n, d, len, false);
  }
  int32_t SendLoggedMessage(int32_t s, int32_t c, int32_t type, const int32_t* t, int32_t n, const void* d,
                            int32_t len) override {
    return Record(s, c, type, t, n, d, len, true);
  }
  int32_t SendCommand(int32_t server, int32_t, uint16_t opcode, const void*, uint32_t) override {
    if (onCommand) onCommand(server, opcode);
    return 0;
  }
  int32_t GetRIFFList(int32_t server) override {
    // The list request reaches the same script as SendCommand, as opcode 770, so one handler can
    // answer both.
    if (onCommand) onCommand(server, 770);
    return 0;
  }
  int32_t GetUserList(int32_t, int32_t) override { return 0; }
  int32_t GetMiniUserList(int32_t, int32_t) override { return 0; }
  int32_t GetUserInfo(int32_t, int32_t) override { return 0; }
  int32_t CloseCommChannel(int32_t, int32_t) override { return 0; }
  int32_t SetCommChannelFlags(int32_t, int32_t, uint32_t flags) override {
    std::lock_guard<std::mutex> g(lock_);
    channelFlags.push_back(flags);
    return 0;
  }
  int32_t BootUserFromChannel(int32_t, int32_t, int32_t) override { return 0; }
  int32_t SetCommChannelData(int32_t, const TQN_ChannelInfo*) override { return 0; }
  int AnalyzeInit() override { return ++analysisCalls, 0; }
  int AnalyzeSetProtocol(int, int, int, int, int) override { return ++analysisCalls, 0; }
  int AnalyzeProtocolInit() override { return ++analysisCalls, 0; }
  int AnalyzeLatency(const char*, int, void* result) override {
    ++analysisCalls;
    // The caller's buffer must hold at least these 12 bytes; they are written whatever
    // latencyResult says.
    const uint32_t block[3] = {7, 1, 1};
    std::memcpy(result, block, sizeof block);
    return latencyResult;
  }

  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Sent> out;
    // Swapping hands over the list and empties it, so each call returns just what was sent since
    // the one before.
    out.swap(sent_);
    return out;
  }

  // Settings and what was seen; the counters are read after the worker is done.
  int32_t connectResult = 0;
  int32_t channelResult = 1002;
  int latencyResult = 7;
  std::atomic<int> connects{0}, userDataSends{0}, analysisCalls{0};
  std::string lastHost;
  uint32_t lastUserId = 0;
  std::vector<TQNArg_AddCommChannel> channelAdds;
  std::vector<uint32_t> channelFlags;
  std::function<void(int32_t server, int32_t commId)> onServerInfo, onStartGame;
  std::function<void(int32_t server, uint16_t opcode)> onCommand;

 private:
  int32_t nextServer = 0;

  TQN_ServerData Callbacks(int32_t server) {
    std::lock_guard<std::mutex> g(lock_);
    // An id outside the table gives a default entry, and both delivery lambdas test the function
    // before calling it. Returning a copy lets the callback run without the lock.
    if (server < 0 || server >= static_cast<int32_t>(callbacks_.size())) return {};
    return callbacks_[server];
  }
  int32_t Record(int32_t s, int32_t c, int32_t type, const int32_t* t, int32_t n, const void* d, int32_t len,
                 bool logged) {
    std::lock_guard<std::mutex> g(lock_);
    Sent x{s, c, type, n, {}, {}, logged};
    if (t && n > 0) x.targets.assign(t, t + n);
    if (d && len > 0) x.data.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + len);
    sent_.push_back(std::move(x));
    return 0;
  }
  void Post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(lock_);
      work_.push_back(std::move(f));
    }
    wake_.notify_all();
  }
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [this] { return stop_ || !work_.empty(); });
      // Being awake with no work means stop_ is set. Testing the queue rather than the flag is
      // what drains pending items first.
      if (work_.empty()) return;
      auto f = std::move(work_.front());
      work_.pop_front();
      // Set under the same hold of the lock as the pop, so Flush cannot see an empty queue and an
      // idle thread while an item is about to run.
      busy_ = true;
      g.unlock();
      f();
      g.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> work_;
  bool busy_ = false, stop_ = false;
  std::vector<TQN_ServerData> callbacks_;
  std::vector<Sent> sent_;
  // Must stay the last member, because the constructor starts it and Run touches the members
  // above.
  std::thread thread_;
};

}  // namespace lobbytest
