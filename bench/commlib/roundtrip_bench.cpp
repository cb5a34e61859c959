// The connection manager against plain sockets doing the same job on loopback, each pair run in
// turns inside one benchmark so that both meet the same load.
//
// Round trip: a 64-byte request and its reply through two SockMgrs, against the same frames
// ping-ponged over raw blocking sockets by two threads each blocked in recv(). Nothing can deliver
// a reply sooner than that, so it is the floor the manager's hand-offs are measured against.
//
// Stream: 512-byte messages from one SockMgr to another, until the receiving application has taken
// every one, against the same frames written to a raw socket until a reader has drained every
// byte. Two peers: one send() per frame, the way a program without a queue writes; and the frames
// gathered and written with one writev() per batch of kSendBatchFrames (the largest batch the
// manager writes at once), the best a queueing writer can do with the same batches.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "commlib/kevent.h"
#include "commlib/sockmgr.h"
#include "support/turns.h"

namespace {

uint16_t ListenPort(int& s) {
  s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(s, 1);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

bool ReadAll(int s, char* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(s, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void SetNoDelay(int s) {
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int RawConnect(uint16_t port) {
  int c = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  SetNoDelay(c);
  return c;
}

// A frame as the manager writes it: length, tag, sequence, flags, then the message.
std::vector<char> Frame(size_t payload) {
  std::vector<char> f(kFrameHeaderSize + payload, 0);
  const uint16_t len = static_cast<uint16_t>(payload + kFrameLengthBias);
  f[0] = static_cast<char>(len & 0xFF);
  f[1] = static_cast<char>(len >> 8);
  std::memcpy(f.data() + 2, kFrameTag, 4);
  return f;
}

// A raw connection whose far end runs `serve` on the accepted socket.
template <typename Serve>
struct RawLink {
  int listener = -1, client = -1;
  std::thread server;
  explicit RawLink(Serve serve) {
    const uint16_t port = ListenPort(listener);
    server = std::thread([this, serve] {
      int s = ::accept(listener, nullptr, nullptr);
      SetNoDelay(s);
      serve(s);
      ::close(s);
    });
    client = RawConnect(port);
  }
  ~RawLink() {
    ::shutdown(client, SHUT_WR);
    server.join();
    ::close(client);
    ::close(listener);
  }
};

// A count that one thread raises and another waits on, asleep: a waiter that yielded in a loop
// took the processor from the threads it waited for, and on a busy machine one yield could cost
// milliseconds. Only the raise that reaches the waiter's mark wakes it.
struct Progress {
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> mark{UINT64_MAX};
  void Add(uint64_t n) {
    if (count.fetch_add(n) + n >= mark.load()) count.notify_all();
  }
  void AwaitAtLeast(uint64_t target) {
    mark.store(target);
    for (uint64_t now = count.load(); now < target; now = count.load()) count.wait(now);
    mark.store(UINT64_MAX);
  }
};

// Two managers on loopback; the server's application thread echoes (or takes) every message.
struct MgrPair {
  SockMgr server, client;
  KEvent serverEvent{false}, clientEvent{false};
  uint32_t id = 0;
  std::atomic<bool> stop{false};
  Progress taken;
  std::thread app;
  explicit MgrPair(bool reply) {
    TcpMgrParams p;
    p.maxConnections = 4;
    p.noDelay = 1;
    server.Initialize(p);
    client.Initialize(p);
    int probe;
    uint16_t port = ListenPort(probe);
    ::close(probe);
    server.OpenPort(port, 0, &serverEvent);
    id = client.Connect("127.0.0.1", port, 0, &clientEvent);
    app = std::thread([this, reply] {
      while (!stop) {
        KMessage* m = server.PopInbound(0);
        if (!m) {
          serverEvent.Wait(std::chrono::milliseconds(50));
          continue;
        }
        const bool connect = m->MsgId() == KMSG_CLIENT_CONNECTED;
        if (reply && !connect) {
          m->SetFlags(0);
          server.SendMsg(m, false);
        } else {
          server.ReleaseMsg(m);
        }
        if (!connect) taken.Add(1);
      }
    });
  }
  ~MgrPair() {
    stop = true;
    serverEvent.Set();
    app.join();
  }
};

void BM_RoundTrip64(benchmark::State& state) {
  constexpr int kTrips = 32;
  const std::vector<char> frame = Frame(64);
  auto echo = [n = frame.size()](int s) {
    std::vector<char> buf(n);
    while (ReadAll(s, buf.data(), n)) ::send(s, buf.data(), n, MSG_NOSIGNAL);
  };
  RawLink<decltype(echo)> raw(echo);
  MgrPair pair(true);
  std::vector<char> buf(frame);
  TurnTimer timer;
  for (auto _ : state) {
    timer.Run({
        [&] {
          for (int i = 0; i < kTrips; ++i) {
            KMessage* m = pair.client.AllocMsg(64);
            m->toFrom = pair.id;
            m->SetMsgId(1);
            pair.client.SendMsg(m, false);
            KMessage* r;
            while (!(r = pair.client.PopInbound(0))) pair.clientEvent.Wait(std::chrono::milliseconds(50));
            pair.client.ReleaseMsg(r);
          }
        },
        [&] {
          for (int i = 0; i < kTrips; ++i) {
            ::send(raw.client, buf.data(), buf.size(), MSG_NOSIGNAL);
            ReadAll(raw.client, buf.data(), buf.size());
          }
        }});
  }
  timer.Report(state, TurnTimer::kTime, "mgr_vs_raw", kTrips);
  state.SetItemsProcessed(state.iterations() * kTrips);
}

void BM_Stream512(benchmark::State& state) {
  constexpr int kMessages = 2048;
  static_assert(kMessages % kSendBatchFrames == 0, "whole batches");
  const std::vector<char> frame = Frame(512);
  Progress drained;
  auto drain = [&drained](int s) {
    std::vector<char> buf(1 << 16);
    ssize_t r;
    while ((r = ::recv(s, buf.data(), buf.size(), 0)) > 0) drained.Add(static_cast<uint64_t>(r));
  };
  RawLink<decltype(drain)> raw(drain);
  MgrPair pair(false);
  std::vector<iovec> batch(kSendBatchFrames, iovec{const_cast<char*>(frame.data()), frame.size()}), v(batch);

  uint64_t expected = 0;
  auto perFrame = [&] {
    for (int i = 0; i < kMessages; ++i) ::send(raw.client, frame.data(), frame.size(), MSG_NOSIGNAL);
    drained.AwaitAtLeast(expected += kMessages * frame.size());
  };
  auto gathered = [&] {
    for (int i = 0; i < kMessages; i += kSendBatchFrames) {
      size_t left = kSendBatchFrames * frame.size();
      // A short write leaves the rest of the batch for the next call, as any writer must.
      std::copy(batch.begin(), batch.end(), v.begin());
      iovec* p = v.data();
      int n = static_cast<int>(v.size());
      while (left) {
        ssize_t w = ::writev(raw.client, p, n);
        if (w <= 0) break;
        left -= static_cast<size_t>(w);
        for (size_t k = static_cast<size_t>(w); k;) {
          const size_t step = std::min(k, p->iov_len);
          p->iov_base = static_cast<char*>(p->iov_base) + step;
          p->iov_len -= step;
          k -= step;
          if (!p->iov_len) ++p, --n;
        }
      }
    }
    drained.AwaitAtLeast(expected += kMessages * frame.size());
  };
  uint64_t sent = 0;
  auto manager = [&] {
    for (int i = 0; i < kMessages; ++i) {
      KMessage* m = pair.client.AllocMsg(512);
      m->toFrom = pair.id;
      m->SetMsgId(2);
      pair.client.SendMsg(m, false);
      // Keep the queue bounded so the figure is the wire rate, not the pools': the writer sleeps
      // while it is full, as the raw writers sleep in the kernel while the socket is full.
      if (!pair.client.WaitForRoom(256, std::chrono::seconds(10))) return;
    }
    pair.taken.AwaitAtLeast(sent += kMessages);
  };

  TurnTimer timer;
  for (auto _ : state) timer.Run({manager, perFrame, gathered});
  const double messages = static_cast<double>(state.iterations()) * kMessages;
  state.counters["mgr_msgs_per_s"] = messages / timer.Total(0);
  state.counters["vs_send"] = timer.Ratio(TurnTimer::kRate, 1);    // x of the rate of one send() per frame
  state.counters["vs_writev"] = timer.Ratio(TurnTimer::kRate, 2);  // x of the rate of one writev() per batch
}

}  // namespace

BENCHMARK(BM_RoundTrip64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Stream512)->UseRealTime()->MinTime(1.0);
