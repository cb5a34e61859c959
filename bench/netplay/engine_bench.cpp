// The lobby engine's own costs against what it stands on.
//
// BM_LobbyRoundTrip: a 100-byte game message through TQNSendMessage, the send queue, the Sender
// (enciphered), the stand-in lobby server's echo, the Listener, the delivery thread and the game
// callback, which sends the next one; the benchmark's thread only counts the trips. Against it,
// BM_RawSocketRoundTrip's kind of echo of the same wire bytes (the 116-byte wrapper) between raw
// loopback sockets in the same run: `over_raw` is lobby time / raw time (target at most 2.0);
// items per second are messages. Both sides face the same server: the raw echo's peer deciphers
// and re-enciphers what it echoes as the stand-in does, and the lobby's chain of messages stands
// still while the raw echo is timed, so that neither side runs in the other's time. Each side
// settles before it is timed: a raw echo timed right after the lobby's threads ran is quicker for
// a while than it is alone (support/ratio.h).
//
// BM_LobbyUdpRoundTrip: the same trip on a keyed kind-44 channel (the Sender's per-datagram chain,
// the stand-in's UDP echo, the channel's own Listener) against BM_RawUdpRoundTrip, the same
// datagrams echoed between raw loopback UDP sockets by a peer that deciphers and re-enciphers each
// as the stand-in does: `over_raw` (target at most 2.0).
//
// BM_SendQueue: two producers and one consumer through the lobby's queue of item pointers, woken
// by the lobby's event, against std::deque under a mutex and a condition variable: `over_deque`
// (target at most 2), each side settled first as threaded peers are (support/ratio.h).
#include <benchmark/benchmark.h>
#include <poll.h>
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
#include "netplay/lobbytable.h"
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
  // Over the control channel (commId 0), or over a keyed UDP channel (kind 44) of that id.
  explicit LobbyTrip(int32_t commId = 0)
      : commId_(commId), standIn_([](const uint8_t*) { return std::vector<uint8_t>(kLobbyKey, kLobbyKey + 8); }) {
    dir_ = std::filesystem::temp_directory_path() / ("lobby_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    standIn_.SetEcho(true);
    standIn_.SetRecording(false);  // nothing asks, and the raw echo keeps nothing either
    standIn_.Listen("127.0.0.1", 0);
    standIn_.Start();
    TQNLobby_GetInterface();
    TQNKeyMsg key(kLobbyKey, sizeof kLobbyKey);
    TQNArg_ConnectToServer arg{};
    std::strcpy(arg.host, "127.0.0.1");
    arg.port = standIn_.Port();
    std::strcpy(arg.loginName, "racer");
    arg.userId = 10;
    arg.callbacks = {&LobbyTrip::Game, reinterpret_cast<intptr_t>(this), nullptr, 0};
    arg.sessionKey = &key;
    ok_ = gLobbyInterface->ConnectToServer(&arg) == 0;
    if (ok_ && commId_ != 0) {
      TQNArg_AddCommChannel add{};
      add.protocolKind = TQN_PROTOCOL_UDP;
      add.commId = commId_;
      ok_ = gLobbyInterface->AddCommChannel(&add, 0, 0) == commId_;
    }
    // The chain runs on its own from the first message.
    ok_ = ok_ && Send();
  }
  ~LobbyTrip() {
    running_ = false;
    trips_.fetch_add(1);
    trips_.notify_one();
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
  bool Send() { return gLobbyInterface->TQNSendMessage(0, commId_, 128, nullptr, 0, payload_, kPayload) == TQN_OK; }
  static void Game(int32_t, int32_t, int32_t, uint16_t, const void*, int32_t length, intptr_t user) {
    auto* self = reinterpret_cast<LobbyTrip*>(user);
    if (length != int32_t(kPayload) || !self->running_) return;
    if (self->held_) {
      self->stopped_ = true;
      self->stopped_.notify_one();
      return;
    }
    self->Send();
    // Only the trip that ends the batch wakes the waiter: until the waiter runs again it still counts
    // as waiting, and every later trip would pay a system call for it in the lobby's time. When this
    // trip missed a new mark, the waiter finds the count past it and does not wait.
    if (self->trips_.fetch_add(1) + 1 == self->wakeAt_.load()) self->trips_.notify_one();
  }

  int32_t commId_;
  std::filesystem::path dir_, old_;
  lobbysrv::Server standIn_;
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

// The same datagrams echoed between two raw loopback UDP sockets, the peer running each through a
// fresh decipher and encipher chain as the stand-in does with a UDP channel's datagrams.
struct RawUdpTrip {
  RawUdpTrip() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in at[2];
    for (int i = 0; i < 2; ++i) {
      ends[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
      ::bind(ends[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof at[i];
      ::getsockname(ends[i], reinterpret_cast<sockaddr*>(&at[i]), &len);
    }
    for (int i = 0; i < 2; ++i) ::connect(ends[i], reinterpret_cast<sockaddr*>(&at[1 - i]), sizeof at[i]);
    echo = std::thread([this] {
      uint8_t b[kWire];
      while (!stop) {
        pollfd p{ends[1], POLLIN, 0};
        if (::poll(&p, 1, 100) != 1 || ::recv(ends[1], b, sizeof b, 0) != ssize_t(kWire)) continue;
        decipher.Process(b + 4, kWire - 4);
        encipher.Process(b + 4, kWire - 4);
        ::send(ends[1], b, kWire, 0);
      }
    });
  }
  ~RawUdpTrip() {
    stop = true;
    echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
  }
  bool operator()() {
    if (::send(ends[0], bytes, kWire, 0) != ssize_t(kWire)) return false;
    // A datagram lost on a loaded machine is sent again rather than waited for.
    pollfd p{ends[0], POLLIN, 0};
    while (::poll(&p, 1, 1000) != 1)
      if (::send(ends[0], bytes, kWire, 0) != ssize_t(kWire)) return false;
    return ::recv(ends[0], bytes, kWire, 0) == ssize_t(kWire);
  }
  int ends[2] = {-1, -1};
  std::atomic<bool> stop{false};
  TQNDesCipher decipher{TQNDesCipher::kDecipher, kLobbyKey, TQNChaining::kPerMessage};
  TQNDesCipher encipher{TQNDesCipher::kEncipher, kLobbyKey, TQNChaining::kPerMessage};
  uint8_t bytes[kWire] = {};
  std::thread echo;
};

void BM_LobbyUdpRoundTrip(benchmark::State& state) {
  LobbyTrip trip(900);
  if (!trip.ok()) return state.SkipWithError("no lobby UDP channel");
  for (auto _ : state)
    if (!trip()) return state.SkipWithError("the echo stopped");
  state.SetItemsProcessed(state.iterations());
  RawUdpTrip raw;
  state.counters["over_raw"] = benchratio::MedianRatio(
      [&] {
        trip.Go();
        return trip();
      },
      [&] {
        trip.Hold();
        return raw();
      },
      0.1, true);
}

void BM_RawUdpRoundTrip(benchmark::State& state) {
  RawUdpTrip raw;
  for (auto _ : state)
    if (!raw()) return state.SkipWithError("the echo stopped");
  state.SetItemsProcessed(state.iterations());
}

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
                                   0.1, true);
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
  state.counters["over_deque"] = benchratio::MedianRatio(std::ref(ours), std::ref(deque), 0.1, true);
}

void BM_DequeQueue(benchmark::State& state) {
  DequeRun deque;
  for (auto _ : state) deque();
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}

BENCHMARK(BM_LobbyRoundTrip)->UseRealTime();
BENCHMARK(BM_LobbyUdpRoundTrip)->UseRealTime();
BENCHMARK(BM_RawUdpRoundTrip)->UseRealTime();
BENCHMARK(BM_SendQueue)->UseRealTime();
BENCHMARK(BM_DequeQueue)->UseRealTime();

}  // namespace
