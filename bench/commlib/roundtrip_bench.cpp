// Round trip of a 64-byte request and reply through two SockMgrs on loopback, against the same
// ping-pong over raw blocking sockets (the floor here); and a stream of 512-byte messages against
// the same frames written to a raw socket.
// The ratios are printed after the runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "commlib/kevent.h"
#include "commlib/sockmgr.h"

namespace {

// Nanoseconds per round trip, and per streamed message, of the last run of each, for the
// ratios printed at the end.
double gRawRoundTrip = 0, gMgrRoundTrip = 0;
double gRawStream = 0, gMgrStream = 0;

struct Stopwatch {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double PerIteration(int64_t n) const {
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
    return n ? ns.count() / static_cast<double>(n) : 0;
  }
};

void PrintRatio() {
  if (gRawRoundTrip > 0 && gMgrRoundTrip > 0)
    std::printf("\n64-byte round trip: SockMgr %.1f us, raw sockets %.1f us, ratio %.2f\n",
                gMgrRoundTrip / 1000, gRawRoundTrip / 1000, gMgrRoundTrip / gRawRoundTrip);
  if (gRawStream > 0 && gMgrStream > 0)
    std::printf("512-byte stream: SockMgr %.0f messages/s, raw sockets %.0f messages/s, ratio %.2f\n",
                1e9 / gMgrStream, 1e9 / gRawStream, gRawStream / gMgrStream);
}
const int gAtExit = std::atexit(PrintRatio);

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

// A connected raw socket pair over loopback: the client end, and the server end accepted.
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

void BM_RawPingPong64(benchmark::State& state) {
  int listener;
  uint16_t port = ListenPort(listener);
  std::thread echo([&] {
    int s = ::accept(listener, nullptr, nullptr);
    SetNoDelay(s);
    char buf[64 + 11];
    while (ReadAll(s, buf, sizeof buf)) ::send(s, buf, sizeof buf, MSG_NOSIGNAL);
    ::close(s);
  });
  int c = RawConnect(port);
  char buf[64 + 11] = {};
  Stopwatch watch;
  for (auto _ : state) {
    ::send(c, buf, sizeof buf, MSG_NOSIGNAL);
    ReadAll(c, buf, sizeof buf);
  }
  ::close(c);
  echo.join();
  ::close(listener);
  gRawRoundTrip = watch.PerIteration(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

// The same 512-byte frames written back to back on a raw socket to a reader that drains them.
void BM_RawStream512(benchmark::State& state) {
  int listener;
  uint16_t port = ListenPort(listener);
  std::thread drain([&] {
    int s = ::accept(listener, nullptr, nullptr);
    char buf[65536];
    while (::recv(s, buf, sizeof buf, 0) > 0) {
    }
    ::close(s);
  });
  int c = RawConnect(port);
  char frame[512 + 11] = {};
  Stopwatch watch;
  for (auto _ : state) ::send(c, frame, sizeof frame, MSG_NOSIGNAL);
  gRawStream = watch.PerIteration(state.iterations());
  ::close(c);
  drain.join();
  ::close(listener);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 512);
}

struct MgrPair {
  SockMgr server, client;
  KEvent serverEvent{false}, clientEvent{false};
  uint32_t id = 0;
  std::atomic<bool> stop{false};
  std::thread echo;
  MgrPair(bool reply) {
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
    echo = std::thread([this, reply] {
      while (!stop) {
        KMessage* m = server.PopInbound(0);
        if (!m) {
          serverEvent.Wait(std::chrono::milliseconds(50));
          continue;
        }
        if (reply && m->MsgId() != KMSG_CLIENT_CONNECTED) {
          m->SetFlags(0);
          server.SendMsg(m, false);
        } else {
          server.ReleaseMsg(m);
        }
      }
    });
  }
  ~MgrPair() {
    stop = true;
    serverEvent.Set();
    echo.join();
  }
};

void BM_SockMgrRoundTrip64(benchmark::State& state) {
  MgrPair pair(true);
  Stopwatch watch;
  for (auto _ : state) {
    KMessage* m = pair.client.AllocMsg(64);
    m->toFrom = pair.id;
    m->SetMsgId(1);
    pair.client.SendMsg(m, false);
    KMessage* r;
    while (!(r = pair.client.PopInbound(0))) pair.clientEvent.Wait(std::chrono::milliseconds(50));
    pair.client.ReleaseMsg(r);
  }
  gMgrRoundTrip = watch.PerIteration(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_SockMgrStream512(benchmark::State& state) {
  MgrPair pair(false);
  Stopwatch watch;
  for (auto _ : state) {
    KMessage* m = pair.client.AllocMsg(512);
    m->toFrom = pair.id;
    m->SetMsgId(2);
    pair.client.SendMsg(m, false);
    // Keep the queue bounded so the figure is the wire rate, not queueing.
    uint32_t stats[4];
    for (pair.client.GetStats(false, stats); stats[3] > 256; pair.client.GetStats(false, stats))
      std::this_thread::yield();
  }
  gMgrStream = watch.PerIteration(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 512);
}

}  // namespace

BENCHMARK(BM_RawPingPong64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SockMgrRoundTrip64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RawStream512)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SockMgrStream512)->UseRealTime()->MinTime(1.0);
