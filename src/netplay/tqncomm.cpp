/*
 * Opens, connects, waits on, reads, writes and closes IPv4 stream and datagram sockets held in the
 * caller's own variables. Listening and datagram sockets share one path: NewSocket creates,
 * ListenOn or UdpOn sets options and binds, and OnAnyPort or InRange calls one of those two
 * through a member pointer. commErr carries the errno from the opener back to InRange, which draws
 * again only for a taken port. Outgoing streams are built first and connected in a second call.
 * Transfers over streams are sliced into waits of waitUnitMs through WaitForSocket.
 */
#include "netplay/tqncomm.h"

#include "host/crand.h"
#include "netplay/tqnlog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Shared by the whole process: Startup raises it and Cleanup lowers it.
std::atomic<int> gUsers{0};
std::once_flag gHostNameOnce;
char gHostName[65];

// Asks the system for the name once per process, even with several threads calling. A failed
// gethostname leaves an empty string, which GetLocalAddressText tests for; the last byte is set to
// NUL because a cut name need not be terminated.
const char* CachedHostName() {
  std::call_once(gHostNameOnce, [] {
    if (::gethostname(gHostName, 64) != 0) gHostName[0] = 0;
    gHostName[64] = 0;
  });
  return gHostName;
}

int SetInt(int s, int level, int option, int value) {
  return ::setsockopt(s, level, option, &value, sizeof value);
}

// Turns lingering on, so that close can block for up to `seconds` while unsent data drains.
int SetLinger(int s, int seconds) {
  linger l{1, seconds};
  return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Looks up the first IPv4 address of a host.
bool Lookup(const char* name, in_addr& out) {
  addrinfo hints{};
  // Restricting the lookup to AF_INET is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return true;
}

// Bounds the random draws over a port range; a range whose every port stays taken would
// otherwise be drawn from for ever.
constexpr int kMaxPortDraws = 1000;

}  // namespace

// Seeds the generator that InRange draws ports from, so that processes and threads started
// together are unlikely to try the same sequence. Each construction reseeds it and counts one user
// through Startup.
TQNComm::TQNComm() {
  // Summed unsigned: the three values overflow an int.
  seed = static_cast<int>(static_cast<unsigned>(std::time(nullptr)) + static_cast<unsigned>(::getpid()) +
                          static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  host::CrtSrand(static_cast<uint32_t>(seed));
  Startup();
}

int TQNComm::Startup() {
  // The system's sockets need no start-up; only the count of users is kept.
  socketLimit = 64;
  ++gUsers;
  return 0;
}

// The destructor does not call this; the user count drops only through explicit calls, and stops
// at 0.
int TQNComm::Cleanup() {
  if (gUsers > 0) --gUsers;
  return 0;
}

// Common exit for failed system calls. errno is saved before close, which may overwrite it, and
// the caller's variable becomes -1 so that the descriptor cannot be used or closed twice. With -1
// passed in, it only records the error.
int TQNComm::Fail(int& socket) {
  commErr = errno;
  if (socket != -1) {
    ::close(socket);
    socket = -1;
  }
  return TQN_COMM_ERROR;
}

int TQNComm::GetLocalHostName(char* buffer) {
  std::snprintf(buffer, 65, "%s", CachedHostName());
  return 0;
}

int TQNComm::GetLocalAddressText(char* text) {
  // The loopback text is written first, so the buffer holds a usable address even when the result
  // is -29.
  std::snprintf(text, 16, "127.0.0.1");
  in_addr a{};
  const char* name = CachedHostName();
  if (!*name || !Lookup(name, a)) return TQN_COMM_NOT_FOUND;
  ::inet_ntop(AF_INET, &a, text, 16);
  return 0;
}

// `address` is written only after the lookup succeeded; on -59 or -29 it keeps its old content.
int TQNComm::ResolveAddress(const char* name, uint16_t port, sockaddr_in& address) {
  if (!name) return TQN_COMM_NO_NAME;
  in_addr a{};
  if (!Lookup(name, a)) return TQN_COMM_NOT_FOUND;
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr = a;
  address.sin_port = htons(port);
  return 0;
}

// With a null `dotted` the address part stays 0, the any-local address.
void TQNComm::MakeAddress(const char* dotted, uint16_t port, sockaddr_in& address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (dotted) ::inet_pton(AF_INET, dotted, &address.sin_addr);
}

// Finishes a connection, whether connect blocked or the caller waited for the socket to become
// writable. On success the local end is kept in localAddress and localAddressText; on failure the
// socket stays open and closing it is up to the caller.
int TQNComm::CompleteAsynchConnection(int socket) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  // A connection attempt that failed also shows as writable: only a socket with a peer is done.
  int pending = 0;
  socklen_t pendingLen = sizeof pending;
  sockaddr_storage peer{};
  socklen_t peerLen = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &pendingLen) != 0 || pending != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
    // A pending error taken from the socket wins over errno, which is meaningful only if one of
    // the calls themselves failed.
    commErr = pending ? pending : errno;
    return TQN_COMM_ERROR;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  localAddress = local.sin_addr.s_addr;
  ::inet_ntop(AF_INET, &local.sin_addr, localAddressText, sizeof localAddressText);
  return 0;
}

int TQNComm::GetPeerName(int socket, char* text, size_t textSize, uint16_t& port) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // The family is checked because the cast below reads the storage as an IPv4 address.
  if (socket == -1 || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
      peer.ss_family != AF_INET) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&peer);
  if (!::inet_ntop(AF_INET, &in->sin_addr, text, socklen_t(textSize))) return TQN_COMM_ERROR;
  port = ntohs(in->sin_port);
  return 0;
}

// ---- stream sockets ----

// A new socket and the any-local address at `port`; false (socket -1) when none was created.
bool TQNComm::NewSocket(int type, uint16_t port, int& socket, sockaddr_in& address) {
  socket = ::socket(AF_INET, type, 0);
  if (socket < 0) {
    socket = -1;
    return false;
  }
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return true;
}

// Opener for stream sockets. The options are set before bind, since SO_REUSEADDR has an effect
// only there: it lets a restarted listener take a port whose old connections are still in
// TIME_WAIT. The first step that fails ends the chain, and Fail closes the socket.
int TQNComm::ListenOn(uint16_t port, int& socket, sockaddr_in& address) {
  if (!NewSocket(SOCK_STREAM, port, socket, address)) return Fail(socket);
  int keepAlive = 0;
  socklen_t klen = sizeof keepAlive;
  if (SetInt(socket, IPPROTO_TCP, TCP_NODELAY, 1) != 0 || SetLinger(socket, 3) != 0 ||
      ::getsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &klen) != 0 ||
      SetInt(socket, SOL_SOCKET, SO_KEEPALIVE, 0) != 0 || SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 1) != 0 ||
      ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 5) != 0)
    return Fail(socket);
  return 0;
}

int TQNComm::CreateListenSocket(uint16_t port, int& socket, sockaddr_in& address) {
  return ListenOn(port, socket, address);
}

// Binding to port 0 lets the system choose a free port; getsockname then reads back the number,
// which goes into both `address` and `port`.
int TQNComm::OnAnyPort(Opener open, uint16_t& port, int& socket, sockaddr_in& address) {
  int rc = (this->*open)(0, socket, address);
  if (rc != 0) return rc;
  socklen_t len = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &len) != 0) return Fail(socket);
  port = ntohs(address.sin_port);
  return 0;
}

// Draws random ports from low to high, both included, until one opens. Needs low <= high. A port
// may be drawn more than once, so up to kMaxPortDraws tries do not prove that the range is full.
int TQNComm::InRange(Opener open, uint16_t& port, uint16_t low, uint16_t high, int& socket, sockaddr_in& address) {
  int rc = TQN_COMM_ERROR;
  for (int draw = 0; draw < kMaxPortDraws; ++draw) {
    // Scales a 15-bit draw to the range: for 5000 to 5009, a draw of 16384 gives 16384 * 10 /
    // 32768 = 5, so port 5005, and the largest draw, 32767, gives 9, so 5009. Even for 65536 ports
    // the product stays below 2^31.
    port = uint16_t(low + (host::CrtRand() % 32768) * (int(high) - low + 1) / 32768);
    rc = (this->*open)(port, socket, address);
    // rc is tested first because success does not clear commErr, which may still hold EADDRINUSE
    // from the draw before.
    if (rc == 0 || commErr != EADDRINUSE) return rc;
  }
  return rc;
}

int TQNComm::CreateListenSocketAnyPort(uint16_t& port, int& socket, sockaddr_in& address) {
  return OnAnyPort(&TQNComm::ListenOn, port, socket, address);
}

int TQNComm::CreateListenSocketInRange(uint16_t& port, uint16_t low, uint16_t high, int& socket,
                                       sockaddr_in& address) {
  return InRange(&TQNComm::ListenOn, port, low, high, socket, address);
}

// Prepares an unconnected stream socket and the address to hand to ConnectSocket or Connect.
int TQNComm::BuildRemoteSocket(const char* host, uint16_t port, int& socket, sockaddr_in& address) {
  socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) {
    socket = -1;
    return Fail(socket);
  }
  if (SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 0) != 0 || SetLinger(socket, 3) != 0) return Fail(socket);
  int rc = ResolveAddress(host, port, address);
  // Closed by hand, not through Fail, so that the caller gets the -29 or -59 of the lookup instead
  // of -1.
  if (rc != 0) {
    ::close(socket);
    socket = -1;
  }
  return rc;
}

// Like BuildRemoteSocket, but takes the address from the text without a name lookup. A null text
// returns before `socket` is touched.
int TQNComm::BuildRemoteSocketByAddress(const char* dotted, uint16_t port, int& socket, sockaddr_in& address) {
  if (!dotted) return TQN_COMM_NO_NAME;
  socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) {
    socket = -1;
    return Fail(socket);
  }
  if (SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 0) != 0 || SetLinger(socket, 3) != 0) return Fail(socket);
  // Fields that cannot be read stay 0.
  int a[4] = {0, 0, 0, 0};
  std::sscanf(dotted, "%d.%d.%d.%d", &a[0], &a[1], &a[2], &a[3]);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Each field keeps its low 8 bits, so 300 becomes 44. Fields 10, 1, 2, 3 form 0x0A010203, which
  // htonl puts into network order.
  uint32_t host = (uint32_t(a[0] & 0xFF) << 24) | (uint32_t(a[1] & 0xFF) << 16) | (uint32_t(a[2] & 0xFF) << 8) |
                  uint32_t(a[3] & 0xFF);
  address.sin_addr.s_addr = htonl(host);
  return 0;
}

// Connects and records the local address through CompleteAsynchConnection. On a non-blocking
// socket connect normally fails with EINPROGRESS in commErr; the caller then waits for writability
// and calls CompleteAsynchConnection itself. No failure here closes the socket.
int TQNComm::ConnectSocket(int& socket, const sockaddr_in& address) {
  if (socket == -1) {
    NetLogLine("...TQNComm::ConnectSocket(): Invalid socket supplied");
    return TQN_COMM_INVALID_SOCKET;
  }
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  if (CompleteAsynchConnection(socket) != 0) {
    NetLogLine("...TQNComm::ConnectSocket() _HandshakeSockets failed");
    return TQN_COMM_ERROR;
  }
  return 0;
}

// Bare connect, without recording the local address. On a datagram socket it sets the peer that
// SendDatagram uses when its address is null.
int TQNComm::Connect(int socket, const sockaddr_in& address) {
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  return 0;
}

int TQNComm::SetTcpOption(int socket, int option, int value) {
  if (SetInt(socket, IPPROTO_TCP, option, value) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  return 0;
}

int TQNComm::SetNonBlocking(int socket) {
  if (socket == -1) return TQN_COMM_ERROR;
  int on = 1;
  if (::ioctl(socket, FIONBIO, &on) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  return 0;
}

int TQNComm::SetBlocking(int socket) {
  if (socket == -1) return TQN_COMM_ERROR;
  int off = 0;
  if (::ioctl(socket, FIONBIO, &off) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  return 0;
}

// Any negative time is passed on as -1, which waits without limit.
int TQNComm::WaitForSocket(int socket, int timeoutMs, bool forWriting) {
  return WaitForSocketMicroseconds(socket, timeoutMs < 0 ? -1L : timeoutMs * 1000L, forWriting);
}

// Splits the time for ppoll: 2500000 microseconds become 2 s and 500000000 ns. A signal restarts
// the wait with the full time. An error or hang-up on the socket also counts as ready, so that the
// next send or receive reports it.
int TQNComm::WaitForSocketMicroseconds(int socket, long microseconds, bool forWriting) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  pollfd p{socket, short(forWriting ? POLLOUT : POLLIN), 0};
  timespec wait{microseconds / 1000000, (microseconds % 1000000) * 1000};
  int rc;
  do rc = ::ppoll(&p, 1, microseconds < 0 ? nullptr : &wait, nullptr);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  if (rc == 0) return TQN_COMM_TIMEOUT;
  // A descriptor that is not open makes ppoll succeed with POLLNVAL, so it has to be turned into
  // an error here.
  if (p.revents & POLLNVAL) {
    commErr = EBADF;
    return TQN_COMM_ERROR;
  }
  return 0;
}

// Waits for a connection and then accepts it. Each failure, a time-out included, closes whatever
// `socket` held and leaves -1 there.
int TQNComm::AcceptTimed(int listening, int& socket, sockaddr_in& address, int timeoutMs) {
  if (listening == -1) {
    CloseSocket(socket);
    return TQN_COMM_INVALID_SOCKET;
  }
  int rc = WaitForSocket(listening, timeoutMs, false);
  if (rc != 0) {
    CloseSocket(socket);
    return rc;
  }
  socklen_t len = sizeof address;
  int s = ::accept(listening, reinterpret_cast<sockaddr*>(&address), &len);
  if (s < 0) {
    // Saved before CloseSocket, whose shutdown and close can change errno.
    commErr = errno;
    CloseSocket(socket);
    return TQN_COMM_ERROR;
  }
  socket = s;
  return 0;
}

int TQNComm::Accept(int listening, int& socket, sockaddr_in& address) {
  return AcceptTimed(listening, socket, address, -1);
}

// Returns 0 only once all n bytes were handed to the system. There is no overall time limit: while
// the peer does not read, the inner loop repeats waits of waitUnitMs until the socket is writable
// or fails.
int TQNComm::SendToSocket(int socket, const void* data, size_t n) {
  if (socket == -1) return TQN_COMM_ERROR;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < n) {
    // No SIGPIPE: a peer that went away is an error result, not the end of the program. The
    // socket is waited for only when it cannot take the bytes now.
    ssize_t k = ::send(socket, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        commErr = errno;
        return TQN_COMM_ERROR;
      }
      int w;
      while ((w = WaitForSocket(socket, waitUnitMs, true)) == TQN_COMM_TIMEOUT) {
      }
      if (w != 0) return TQN_COMM_ERROR;
      continue;
    }
    sent += size_t(k);
  }
  return 0;
}

// Fills the buffer in rounds of wait and recv. After giving up, a plain read returns the bytes it
// has, or -2 if there are none, while a peek returns -2 unless all n are there. If the peer closes
// early the result is -28, even when some bytes had arrived. Callers must therefore compare the
// result with n.
int TQNComm::ReceiveFromSocket(int socket, void* buffer, size_t n, int flags) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  auto* b = static_cast<uint8_t*>(buffer);
  // Zeroed first, so the part of the buffer that a short read does not reach holds zeros.
  std::memset(b, 0, n);
  const bool peek = flags & kPeek;
  // About one wait per 500 bytes expected, plus five, without progress before giving up.
  const size_t giveUp = n / 500 + 5;
  size_t idle = 0;
  size_t received = 0;
  while (received < n && idle < giveUp) {
    int w = WaitForSocket(socket, waitUnitMs, false);
    if (w == TQN_COMM_ERROR) return TQN_COMM_ERROR;
    if (w == TQN_COMM_TIMEOUT) {
      ++idle;
      continue;
    }
    ssize_t k = peek ? ::recv(socket, b, n, MSG_PEEK) : ::recv(socket, b + received, n - received, 0);
    if (k < 0) {
      if (errno == EINTR) continue;
      commErr = errno;
      return TQN_COMM_ERROR;
    }
    if (k == 0) return TQN_COMM_INVALID_SOCKET;  // the peer closed
    if (peek) {
      // MSG_PEEK starts at the front of the queue each time, so k is the total so far and replaces
      // `received` instead of adding to it. Only a larger total counts as progress.
      idle = size_t(k) > received ? 0 : idle + 1;
      received = size_t(k);
    } else {
      received += size_t(k);
      idle = 0;
    }
    // Peeked bytes stay queued and keep the socket readable, so without this pause a short peek
    // would spin.
    if (received < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (received < n && (peek || received == 0)) return TQN_COMM_TIMEOUT;
  return int(received);
}

int TQNComm::CloseSocket(int& socket) {
  if (socket == -1) return 0;
  int s = socket;
  // Cleared before the close, so the caller's variable is -1 even when close fails. shutdown ends
  // the connection for other holders of the same socket too.
  socket = -1;
  ::shutdown(s, SHUT_RDWR);
  if (::close(s) != 0) {
    commErr = errno;
    return TQN_COMM_ERROR;
  }
  return 0;
}

// ---- datagram sockets ----

int TQNComm::UdpOn(uint16_t port, int& socket, sockaddr_in& address) {
  if (!NewSocket(SOCK_DGRAM, port, socket, address)) return Fail(socket);
  // With address reuse off, binding a taken port fails with EADDRINUSE, the error InRange needs to
  // see to draw again.
  if (SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 0) != 0 ||
      ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return Fail(socket);
  return 0;
}

int TQNComm::CreateUdpSocket(uint16_t port, int& socket, sockaddr_in& address) {
  return UdpOn(port, socket, address);
}

int TQNComm::CreateUdpSocketAnyPort(uint16_t& port, int& socket, sockaddr_in& address) {
  return OnAnyPort(&TQNComm::UdpOn, port, socket, address);
}

int TQNComm::CreateUdpSocketInRange(uint16_t& port, uint16_t low, uint16_t high, int& socket,
                                    sockaddr_in& address) {
  return InRange(&TQNComm::UdpOn, port, low, high, socket, address);
}

// With a null address the socket must already be connected to its peer. Success means the system
// took the datagram, not that it arrived.
int TQNComm::SendDatagram(int& socket, const sockaddr_in* address, const void* data, size_t n) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  ssize_t k = address ? ::sendto(socket, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(address),
                                 sizeof *address)
                      : ::send(socket, data, n, MSG_NOSIGNAL);
  // A failed socket is dropped; it is closed too, so that it does not stay open unreachable.
  if (k < 0) return Fail(socket);
  return 0;
}

// Returns the datagram's length, where 0 is an empty datagram. A failed receive closes the socket
// and sets it to -1.
int TQNComm::ReceiveDatagram(int& socket, sockaddr_in* address, void* buffer, size_t size) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t k;
  // MSG_TRUNC makes recvfrom return the real length: a 1500-byte datagram read into 512 bytes
  // yields 1500, and the result is -107. The datagram is consumed all the same, and the sender has
  // been stored.
  do k = ::recvfrom(socket, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
  while (k < 0 && errno == EINTR);
  if (k < 0) return Fail(socket);
  if (address) *address = from;
  if (size_t(k) > size) return TQN_COMM_TOO_LARGE;
  return int(k);
}

// Looks at the next datagram without waiting or removing it. There is no MSG_TRUNC here, so one
// longer than the buffer reports just the bytes copied.
int TQNComm::PeekDatagram(int& socket, sockaddr_in* address, void* buffer, size_t size) {
  if (socket == -1) return TQN_COMM_INVALID_SOCKET;
  if (WaitForSocket(socket, 0, false) != 0) return TQN_COMM_TIMEOUT;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t k = ::recvfrom(socket, buffer, size, MSG_PEEK, reinterpret_cast<sockaddr*>(&from), &len);
  if (k < 0) return Fail(socket);
  if (address) *address = from;
  if (k == 0) return TQN_COMM_TIMEOUT;
  return int(k);
}

int TQNComm::OpenDescriptorList(char* text, size_t size) {
  std::string out;
  int runStart = -1;
  // Runs one step past the last descriptor, where `open` is forced to false, so that a run
  // reaching the end is still closed. With 0 to 3 and 5 open, "0" is written at 0, "-3" at 4, ",5"
  // at 5 and nothing more at 6.
  for (int fd = 0; fd <= socketLimit; ++fd) {
    bool open = fd < socketLimit && ::fcntl(fd, F_GETFD) != -1;
    if (open && runStart < 0) {
      char piece[16];
      std::snprintf(piece, sizeof piece, out.empty() ? "%d" : ",%d", fd);
      out += piece;
      runStart = fd;
    } else if (!open && runStart >= 0) {
      if (fd - 1 > runStart) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "-%d", fd - 1);
        out += piece;
      }
      runStart = -1;
    }
  }
  if (out.size() > 1023) out.resize(1023);
  if (size) std::snprintf(text, size, "%s", out.c_str());
  return 0;
}
