// The race packet layer's cost over its transport. BM_RacePacketRoundTrip: a message from
// Packet_Send (argument 0: a car-state packet of 12 records, 413 bytes, one datagram on channel
// 1; argument 1: 2047 bytes through Packet_SendLarge, nine pieces on channel 0) through a
// loopback game-server double to a second client (a process of its own) whose Packet_Dispatch
// hands it to a handler that echoes it the same way, back to this client's handler. Its counter
// vs_raw is its time over the same frames sent, echoed frame by frame and received over the same
// loopback sockets and threads without the packet layer, timed in the same run (target at most
// 1.3). BM_RawSocketRoundTrip is that raw round trip alone. BM_CarStatePack: packing and
// decoding 12 car records; counter vs_raw its time over the raw car-state round trip of the
// run (target at most 0.05).
//
// The double frames a datagram as {u32 sender, bytes} over UDP and a message as {u16 length,
// u32 sender, bytes} over TCP; a reader thread on each side plays the lobby's delivery thread.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cars/cars.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "race/spam.h"
#include "shell/gmesetup.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBenchUser = 1, kEchoUser = 2;

// One UDP pair and one TCP connection on loopback; each side holds its ends.
struct Link {
  int udp[2];
  int tcp[2];
};

bool MakeLink(Link* link) {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in at[2];
  for (int i = 0; i < 2; ++i) {
    link->udp[i] = socket(AF_INET, SOCK_DGRAM, 0);
    socklen_t n = sizeof at[i];
    if (bind(link->udp[i], reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        getsockname(link->udp[i], reinterpret_cast<sockaddr*>(&at[i]), &n) != 0)
      return false;
  }
  for (int i = 0; i < 2; ++i)
    if (connect(link->udp[i], reinterpret_cast<sockaddr*>(&at[1 - i]), sizeof at[1 - i]) != 0) return false;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  socklen_t n = sizeof where;
  if (bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&where), &n) != 0)
    return false;
  link->tcp[0] = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(link->tcp[0], reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return false;
  link->tcp[1] = accept(listener, nullptr, nullptr);
  close(listener);
  const int one = 1;
  for (int fd : link->tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return link->tcp[1] >= 0;
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

class LinkEnd;
LinkEnd* gEnd = nullptr;  // this process's end of the link in use

// One side's end of a link: frames out, and a reader thread that hands frames in to `deliver`.
class LinkEnd {
 public:
  using Deliver = void (*)(uint32_t sender, const uint8_t* bytes, int length, int datagram);
  // `current`: the end the game-server double sends through (gEnd), set before any frame can
  // come in and be answered.
  LinkEnd(int udp, int tcp, Deliver deliver, bool current = false) : udp_(udp), tcp_(tcp), deliver_(deliver) {
    if (current) gEnd = this;
    reader_ = std::thread([this] { Read(); });
  }
  ~LinkEnd() {
    shutdown(tcp_, SHUT_RDWR);
    shutdown(udp_, SHUT_RDWR);
    stop_ = true;
    reader_.join();
    close(tcp_);
    close(udp_);
  }
  void Datagram(uint32_t sender, const uint8_t* bytes, int length) {
    uint8_t frame[4 + 2048];
    PacketPut32(frame, sender);
    std::memcpy(frame + 4, bytes, static_cast<size_t>(length));
    send(udp_, frame, 4 + static_cast<size_t>(length), 0);
  }
  void Message(uint32_t sender, const uint8_t* bytes, int length) {
    uint8_t frame[6 + 2048];
    PacketPut16(frame, static_cast<uint32_t>(length));
    PacketPut32(frame + 2, sender);
    std::memcpy(frame + 6, bytes, static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(write_);
    send(tcp_, frame, 6 + static_cast<size_t>(length), MSG_NOSIGNAL);
  }

 private:
  void Read() {
    uint8_t buffer[6 + 65536];
    pollfd fds[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 100) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = recv(udp_, buffer, sizeof buffer, 0);
        if (n >= 4) deliver_(PacketGet32(buffer), buffer + 4, static_cast<int>(n - 4), 1);
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        if (!ReadAll(tcp_, buffer, 6)) return;
        const uint16_t length = PacketGet16(buffer);
        if (!ReadAll(tcp_, buffer + 6, length)) return;
        deliver_(PacketGet32(buffer + 2), buffer + 6, length, 0);
      }
    }
  }

  int udp_, tcp_;
  Deliver deliver_;
  std::mutex write_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The game server over a link.
class LinkServer : public cTQN_GameServer {
 public:
  LinkServer() { connected = 1; }
  int SendGameMessage(const cTQN_User*, const uint8_t* bytes, int length) override {
    gEnd->Message(Online_CurrentPersona()->gameUserId, bytes, length);
    return 0;
  }
  int SendGameDatagram(const cTQN_User*, const uint8_t* bytes, int length) override {
    gEnd->Datagram(Online_CurrentPersona()->gameUserId, bytes, length);
    return 0;
  }
};

LinkServer gServer;
cTQN_GameRoomServer gRoom;

void OpenRace(uint32_t local) {
  Online_CurrentPersona()->gameUserId = local;
  Online_SetRaceServers(&gServer, &gRoom);
  Packet_Reset(1);
  gPacketState = 3;
  for (uint32_t id : {kBenchUser, kEchoUser}) {
    tConnQNode node{};
    node.userId = id;
    node.active = 1;
    gConnQ.Add(&node, "gConnQNode");
  }
}

void ToDispatch(uint32_t sender, const uint8_t* bytes, int length, int) { gServer.OnGameMessage(sender, bytes, length); }

// The echo client: the same way back.
void EchoPacket(tConnQNode*, const uint8_t* bytes, int length) {
  if (bytes[0] == PKT_CARSTATE) Packet_Send(nullptr, bytes, length, 1);
  else Packet_SendLarge(nullptr, bytes, length);
}
void EchoRaw(uint32_t, const uint8_t* bytes, int length, int datagram) {
  if (datagram) gEnd->Datagram(kEchoUser, bytes, length);
  else gEnd->Message(kEchoUser, bytes, length);
}

// The bench side: counts what came back.
std::atomic<int> gBack{0};
void CountPacket(tConnQNode*, const uint8_t*, int) {
  gBack.fetch_add(1, std::memory_order_release);
  gBack.notify_one();
}
void CountRaw(uint32_t, const uint8_t*, int, int) {
  gBack.fetch_add(1, std::memory_order_release);
  gBack.notify_one();
}
void WaitBack(int count) {
  for (int seen = gBack.load(std::memory_order_acquire); seen < count; seen = gBack.load(std::memory_order_acquire))
    gBack.wait(seen);
}

struct EchoProcess {
  pid_t pid = -1;
  int udp = -1, tcp = -1;
};

// Starts an echo process over a new link: raw frames or the packet layer.
EchoProcess StartEcho(bool packets) {
  Link link;
  if (!MakeLink(&link)) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(link.udp[0]);
    close(link.tcp[0]);
    if (packets) {
      OpenRace(kEchoUser);
      Packet_SetHandler(PKT_CARSTATE, EchoPacket);
      Packet_SetHandler(PKT_CARSTATS, EchoPacket);
    }
    {
      LinkEnd end(link.udp[1], link.tcp[1], packets ? ToDispatch : EchoRaw, true);
      // Until the bench closes its end.
      uint8_t byte;
      while (recv(link.tcp[1], &byte, 1, MSG_PEEK) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    _exit(0);
  }
  close(link.udp[1]);
  close(link.tcp[1]);
  return {pid, link.udp[0], link.tcp[0]};
}

std::vector<uint8_t> CarStatePacket() {
  std::vector<uint8_t> p(kPktCarStateHeader + kSpamRecordSize * 12);
  p[0] = PKT_CARSTATE;
  PacketPut32(p.data() + 1, 4095);
  for (int i = 0; i < 12; ++i) {
    Cars_tCar car{};
    car.carIndex = i;
    car.body.position = {100.0f + i, 2.0f, -50.0f * i};
    car.body.velocity = {30.0f, 0.1f, -4.0f};
    car.body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    SPAM_PackCar(&car, p.data() + kPktCarStateHeader + kSpamRecordSize * i);
  }
  return p;
}

std::vector<uint8_t> LargeMessage() {
  std::vector<uint8_t> m(2047);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 13);
  m[0] = PKT_CARSTATS;
  return m;
}

// The frames the packet layer puts on the link for a message, as raw frames.
struct RawFrames {
  std::vector<std::vector<uint8_t>> frames;
  bool datagram;
};
RawFrames FramesOf(const std::vector<uint8_t>& m, bool large) {
  if (!large) return {{m}, true};
  RawFrames out{{}, false};
  for (size_t at = 0; at < m.size(); at += kPktPieceData) {
    std::vector<uint8_t> piece(kPktPieceSize, 0);
    piece[0] = PKT_PIECE;
    std::memcpy(piece.data() + kPktPieceHeader, m.data() + at, std::min<size_t>(kPktPieceData, m.size() - at));
    out.frames.push_back(piece);
  }
  return out;
}

double gRawCarStateSeconds = 0;  // the raw car-state round trip of this run

// The raw frames out on `end`, and the wait for as many back.
double RawRoundTrip(LinkEnd& end, const RawFrames& raw) {
  gBack = 0;
  const auto t0 = Clock::now();
  for (const auto& f : raw.frames) {
    if (raw.datagram) end.Datagram(kBenchUser, f.data(), static_cast<int>(f.size()));
    else end.Message(kBenchUser, f.data(), static_cast<int>(f.size()));
  }
  WaitBack(static_cast<int>(raw.frames.size()));
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void StopEcho(EchoProcess& echo) {
  int status;
  waitpid(echo.pid, &status, 0);
}

void BM_RawSocketRoundTrip(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  EchoProcess echo = StartEcho(false);
  const RawFrames raw = FramesOf(large ? LargeMessage() : CarStatePacket(), large);
  double total = 0;
  {
    LinkEnd end(echo.udp, echo.tcp, CountRaw);
    for (auto _ : state) total += RawRoundTrip(end, raw);
  }
  if (!large) gRawCarStateSeconds = total / static_cast<double>(state.iterations());
  StopEcho(echo);
}
BENCHMARK(BM_RawSocketRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RacePacketRoundTrip(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const std::vector<uint8_t> m = large ? LargeMessage() : CarStatePacket();
  const RawFrames raw = FramesOf(m, large);
  EchoProcess rawEcho = StartEcho(false), packetEcho = StartEcho(true);
  OpenRace(kBenchUser);
  Packet_SetHandler(PKT_CARSTATE, CountPacket);
  Packet_SetHandler(PKT_CARSTATS, CountPacket);
  double ours = 0, rawTotal = 0;
  {
    LinkEnd packets(packetEcho.udp, packetEcho.tcp, ToDispatch, true), rawEnd(rawEcho.udp, rawEcho.tcp, CountRaw);
    for (auto _ : state) {
      gBack = 0;
      const auto t0 = Clock::now();
      if (large) Packet_SendLarge(nullptr, m.data(), static_cast<int>(m.size()));
      else Packet_Send(nullptr, m.data(), static_cast<int>(m.size()), 1);
      WaitBack(1);
      ours += std::chrono::duration<double>(Clock::now() - t0).count();
      state.PauseTiming();
      rawTotal += RawRoundTrip(rawEnd, raw);
      state.ResumeTiming();
    }
    gEnd = nullptr;
  }
  state.counters["vs_raw"] = ours / rawTotal;
  state.counters["bytes"] = static_cast<double>(m.size());
  Packet_Reset(1);
  for (int t = 0; t < kPacketTypes; ++t) Packet_SetHandler(t, nullptr);
  Online_SetRaceServers(nullptr, nullptr);
  StopEcho(rawEcho);
  StopEcho(packetEcho);
}
BENCHMARK(BM_RacePacketRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CarStatePack(benchmark::State& state) {
  Cars_tCar cars[12] = {};
  for (int i = 0; i < 12; ++i) {
    cars[i].carIndex = i;
    cars[i].body.position = {100.0f + i, 2.0f, -50.0f * i};
    cars[i].body.velocity = {30.0f, 0.1f, -4.0f};
    cars[i].body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  }
  uint8_t records[kSpamRecordSize * 12];
  tSpamState decoded;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      SPAM_PackCar(&cars[i], records + kSpamRecordSize * i);
      SPAM_DecodeRecord(records + kSpamRecordSize * i, &decoded);
      benchmark::DoNotOptimize(decoded);
    }
  }
  const double each = std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
  // Against the raw car-state round trip of this run (BM_RawSocketRoundTrip/0 runs first).
  if (gRawCarStateSeconds > 0) state.counters["vs_raw"] = each / gRawCarStateSeconds;
}
BENCHMARK(BM_CarStatePack)->Unit(benchmark::kNanosecond);

}  // namespace
