// The demo's network analysis library: the latency to a host is an ICMP echo sent on an
// unprivileged datagram socket where the machine allows one (net.ipv4.ping_group_range), else
// the time a TCP connection to the lobby port takes. No raw socket, no privileges. The port is
// the DWORD "AnalyzePort" under HKLM\SOFTWARE\Ostrelli\Vorrikan (the lobby's 43320 when unset).
//
// AnalyzeLatency(target, count, result): target is a host name or dotted address, NUL-terminated;
// the 12-byte result gets {milliseconds, method (1 echo, 2 connect), tries answered}. Returns the
// milliseconds (0 or more) or -1.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "host/registry.h"

#define ANALYZE_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kKey = "SOFTWARE\\Ostrelli\\Vorrikan";
constexpr uint16_t kDefaultPort = 43320;
constexpr int kProtoIcmp = 1;

std::atomic<int> gReady{0};
std::atomic<int> gTimeoutMs{3000};
std::atomic<int> gNoEcho{0};  // AnalyzeSetInternals bit 0: the echo socket counts as refused

struct Result {
  uint32_t milliseconds, method, answered;
};
static_assert(sizeof(Result) == 12);

using Clock = std::chrono::steady_clock;

bool Resolve(const char* host, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
  std::memcpy(&out, list->ai_addr, sizeof out);
  ::freeaddrinfo(list);
  return true;
}

// One echo on a ping socket: the kernel sets the identifier and checks the reply is ours. -2
// when the machine refuses the socket, -1 when no reply came.
int Echo(sockaddr_in to, int timeoutMs) {
  if (gNoEcho.load()) return -2;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s < 0) return -2;
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.sequence = htons(1);
  const auto start = Clock::now();
  to.sin_port = 0;
  int r = -1;
  if (::sendto(s, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof request) {
    for (;;) {
      const int left = timeoutMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (left <= 0) break;
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      icmphdr reply{};
      uint8_t buffer[256];
      ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
      if (n < ssize_t(sizeof reply)) continue;
      std::memcpy(&reply, buffer, sizeof reply);
      if (reply.type != ICMP_ECHOREPLY || reply.un.echo.sequence != htons(1)) continue;
      r = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      break;
    }
  }
  ::close(s);
  return r;
}

// The time a TCP connection takes to be accepted; -1 when it is not.
int Connect(sockaddr_in to, int timeoutMs) {
  uint32_t port = kDefaultPort;
  if (!host::RegGetDword(host::RegRoot::LocalMachine, kKey, "AnalyzePort", port) || port == 0 || port > 65535)
    port = kDefaultPort;
  to.sin_port = htons(uint16_t(port));
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const auto start = Clock::now();
  int r = -1;
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      r = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
  ::close(s);
  return r;
}

}  // namespace

ANALYZE_API int AnalyzeInit() {
  gReady = 1;
  return 0;
}
ANALYZE_API int AnalyzeClose() {
  gReady = 0;
  return 0;
}
// Bit 0 of `flags`: behave as on a machine that refuses the echo socket.
ANALYZE_API int AnalyzeSetInternals(int flags) {
  gNoEcho = flags & 1;
  return 0;
}
// Only the echo protocol is known; the timeout is in tenths of a second (30: 3 s), at most 3 s.
ANALYZE_API int AnalyzeSetProtocol(int protocol, int, int, int, int timeout) {
  if (protocol != kProtoIcmp) return -1;
  if (timeout > 0) gTimeoutMs = (timeout > 30 ? 30 : timeout) * 1000 / 10;
  return 0;
}
ANALYZE_API int AnalyzeProtocolInit() { return gReady.load() ? 0 : -1; }
ANALYZE_API int AnalyzeProtocolClose() { return 0; }
ANALYZE_API int AnalyzeProtocolPing() { return -1; }
ANALYZE_API int AnalyzeThroughput() { return -1; }
ANALYZE_API int AnalyzeHops() { return -1; }

ANALYZE_API int AnalyzeLatency(const void* target, int count, void* result) {
  const char* host = static_cast<const char*>(target);
  if (!host || !*host || ::strnlen(host, 256) == 256) return -1;
  sockaddr_in to{};
  if (!Resolve(host, to)) return -1;
  if (count < 1) count = 1;
  Result out{};
  int best = -1;
  for (int i = 0; i < count; ++i) {
    int ms = out.method != 2 ? Echo(to, gTimeoutMs.load()) : -2;
    if (ms >= 0) out.method = 1;
    if (ms == -2) {
      out.method = 2;
      ms = Connect(to, gTimeoutMs.load());
    }
    if (ms < 0) continue;
    ++out.answered;
    if (best < 0 || ms < best) best = ms;
  }
  if (best < 0) return -1;
  out.milliseconds = uint32_t(best);
  if (result) std::memcpy(result, &out, sizeof out);
  return best;
}
