// The lobby engine's own costs against what it stands on.
//
// BM_LobbyRoundTrip: a 100-byte game message through TQNSendMessage, the send queue, the Sender
// (enciphered), the stand-in lobby server's echo, the Listener, the delivery thread and the game
// callback, which sends the next one; the benchmark's thread only counts the trips. Against it,
// BM_RawSocketRoundTrip's kind of echo of the same wire bytes (the 116-byte wrapper) between raw
// loopback sockets in the same run: `over_raw` is lobby time / raw time (target at most 2.0);
// items per second are messages. Both sides face the same server: the raw echo's peer deciphers
// and re-enciphers what it echoes as the stand-in does, and the lobby's chain of messages stands
// still while the raw echo is timed, so that neither side runs in the other's time.
//
// BM_SendQueue: two producers and one consumer through the lobby's queue of item pointers, woken
// by the lobby's event, against std::deque under a mutex and a condition variable: `over_deque`
// (target at most 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "netplay/lobby.h"
#include "netplay/lobbycrypto.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbyrecv.h"
#include "server.h"
#include "loopback.h"
#include "support/ratio.h"

namespace {

const uint8_t kLobbyKey[8] = {0x51, 0x0C, 0xE7, 0x22, 0x9D, 0x46, 0xB8, 0x03};
constexpr size_t kPayload = 100;
constexpr size_t kWire = 4 + ((12 + kPayload + 7) / 8) * 8;  // the wrapper the Sender writes

// The lobby up in a folder of its own, logged into the echoing stand-in.
class LobbyTrip {
 public:
  LobbyTrip() : standIn_([](const uint8_t*) { return std::vector<uint8_t>(kLobbyKey, kLobbyKey + 8); }) {
    dir_ = std::filesystem::temp_directory_path() / ("lobby_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    standIn_.SetEcho(true);
    standIn_.SetRecording(false);  // nothing asks, and the raw echo keeps nothing either
    standIn_.Listen("127.0.0.1", 0);
    standIn_.Start();
    TQNLobby_GetInterface();
    const int s = lobbysrv::ClientLogin(standIn_.Port(), 10, "racer", kLobbyKey, sizeof kLobbyKey);
    TQNKeyMsg key(kLobbyKey, sizeof kLobbyKey);
    TQNArg_ConnectToServer arg{};
    std::strcpy(arg.host, "127.0.0.1");
    std::strcpy(arg.loginName, "racer");
    arg.userId = 10;
    arg.callbacks = {&LobbyTrip::Game, reinterpret_cast<intptr_t>(this), nullptr, 0};
    arg.sessionKey = &key;
    if (s >= 0) server_ = gServers->AddServer(new cServerData(&arg, s));
    ChannelRef control;
    ok_ = server_ && server_->channels->Find(0, control) && StartListener(server_, control, TQN_PRIORITY_NORMAL);
    // The chain runs on its own from the first message.
    ok_ = ok_ && Send();
  }
  ~LobbyTrip() {
    running_ = false;
    trips_.fetch_add(1);
    trips_.notify_one();
    server_.Reset();
    TQNLobby_ReleaseInterface();
    standIn_.Stop();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  // Waits for the next trip to end: asleep, so as not to take a core from the chain, and woken once
  // per kWakeEvery trips, so that the chain's delivery thread is not kept waking this one (the wait
  // for a batch may run past the last trip counted: that errs on the slow side).
  bool operator()() {
    if (trips_.load() == seen_) {
      const uint64_t until = seen_ + kWakeEvery;
      wakeAt_.store(until);
      for (uint64_t now = trips_.load(); now < until; now = trips_.load()) trips_.wait(now);
    }
    ++seen_;
    return true;
  }
  // Stops the chain once the message under way is back, and starts it again.
  void Hold() {
    if (held_.exchange(true)) return;
    stopped_.wait(false);
  }
  void Go() {
    if (!held_) return;
    stopped_ = false;
    held_ = false;
    seen_ = trips_.load();
    Send();
  }

 private:
  bool Send() { return gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, payload_, kPayload) == TQN_OK; }
  static void Game(int32_t, int32_t, int32_t, uint16_t, const void*, int32_t length, intptr_t user) {
    auto* self = reinterpret_cast<LobbyTrip*>(user);
    if (length != int32_t(kPayload) || !self->running_) return;
    if (self->held_) {
      self->stopped_ = true;
      self->stopped_.notify_one();
      return;
    }
    self->Send();
    if (self->trips_.fetch_add(1) + 1 >= self->wakeAt_.load()) self->trips_.notify_one();
  }

  std::filesystem::path dir_, old_;
  lobbysrv::Server standIn_;
  ServerRef server_;
  uint8_t payload_[kPayload] = {};
  static constexpr uint64_t kWakeEvery = 16;
  std::atomic<uint64_t> trips_{0}, wakeAt_{0};
  uint64_t seen_ = 0;
  std::atomic<bool> running_{true}, held_{false}, stopped_{false};
  bool ok_ = false;
};

// The same wire bytes echoed between raw loopback sockets, by a peer that runs them through a
// decipher and an encipher chain as the stand-in does with what it echoes, or (bare) as they came.
struct RawTrip {
  explicit RawTrip(bool serverWork) : serverWork(serverWork) {}
  bool serverWork;
  TQNDesCipher decipher{TQNDesCipher::kDecipher, kLobbyKey, TQNChaining::kAcrossMessages};
  TQNDesCipher encipher{TQNDesCipher::kEncipher, kLobbyKey, TQNChaining::kAcrossMessages};
  benchloop::Loopback link{[this](int s, uint8_t* b) {
    if (!benchloop::ReadAll(s, b, kWire)) return false;
    if (serverWork) {
      decipher.Process(b + 4, kWire - 4);
      encipher.Process(b + 4, kWire - 4);
    }
    return benchloop::WriteAll(s, b, kWire);
  }};
  uint8_t bytes[kWire] = {};
  bool operator()() {
    return benchloop::WriteAll(link.client(), bytes, kWire) && benchloop::ReadAll(link.client(), bytes, kWire);
  }
};

void BM_LobbyRoundTrip(benchmark::State& state) {
  LobbyTrip trip;
  if (!trip.ok()) return state.SkipWithError("no lobby connection");
  for (auto _ : state)
    if (!trip()) return state.SkipWithError("the echo stopped");
  state.SetItemsProcessed(state.iterations());
  auto lobby = [&] {
    trip.Go();
    return trip();
  };
  auto against = [&](RawTrip& raw) {
    return benchratio::MedianRatio(lobby,
                                   [&] {
                                     trip.Hold();
                                     return raw();
                                   },
                                   0.1);
  };
  RawTrip raw(true), bare(false);
  state.counters["over_raw"] = against(raw);
  // Beside it, against an echo whose peer does none of the server's work.
  state.counters["over_bare_echo"] = against(bare);
}

// Two producers hand `kBatch` items each to one consumer.
constexpr int kBatch = 2000;

struct LobbyQueueRun {
  cSendQueue queue;
  TQNAutoEvent ready;
  TQNQueueItem item;
  void operator()() {
    auto produce = [this] {
      for (int i = 0; i < kBatch; ++i) {
        queue.Push(&item);
        ready.Set();
      }
    };
    std::thread a(produce), b(produce);
    for (int taken = 0; taken < 2 * kBatch;) {
      if (queue.Pop())
        ++taken;
      else
        ready.WaitFor(1000);
    }
    a.join();
    b.join();
  }
};

struct DequeRun {
  std::deque<TQNQueueItem*> queue;
  std::mutex lock;
  std::condition_variable ready;
  TQNQueueItem item;
  void operator()() {
    auto produce = [this] {
      for (int i = 0; i < kBatch; ++i) {
        {
          std::lock_guard<std::mutex> g(lock);
          queue.push_back(&item);
        }
        ready.notify_one();
      }
    };
    std::thread a(produce), b(produce);
    for (int taken = 0; taken < 2 * kBatch;) {
      std::unique_lock<std::mutex> g(lock);
      ready.wait(g, [this] { return !queue.empty(); });
      queue.pop_front();
      ++taken;
    }
    a.join();
    b.join();
  }
};

void BM_SendQueue(benchmark::State& state) {
  LobbyQueueRun ours;
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
  DequeRun deque;
  state.counters["over_deque"] = benchratio::MedianRatio(std::ref(ours), std::ref(deque), 0.1);
}

void BM_DequeQueue(benchmark::State& state) {
  DequeRun deque;
  for (auto _ : state) deque();
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}

BENCHMARK(BM_LobbyRoundTrip)->UseRealTime();
BENCHMARK(BM_SendQueue)->UseRealTime();
BENCHMARK(BM_DequeQueue)->UseRealTime();

}  // namespace
