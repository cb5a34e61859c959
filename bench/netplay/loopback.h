// A loopback TCP connection with an echo peer on its far end, for the lobby benchmarks' raw
// round trips.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace benchloop {

inline bool ReadAll(int s, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(s, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline bool WriteAll(int s, const uint8_t* p, size_t n) { return ::send(s, p, n, MSG_NOSIGNAL) == ssize_t(n); }

// A loopback connection and an echo peer on its far end, which answers each message as `answer`
// makes it. The peer ends when the client end closes.
class Loopback {
 public:
  using Answer = std::function<bool(int socket, uint8_t* buffer)>;
  explicit Loopback(Answer answer) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    echo_ = std::thread([peer, answer] {
      auto buffer = std::make_unique<uint8_t[]>(65536);
      while (answer(peer, buffer.get())) {
      }
      ::close(peer);
    });
  }
  ~Loopback() {
    ::shutdown(client_, SHUT_RDWR);
    echo_.join();
    ::close(client_);
  }
  int client() const { return client_; }

 private:
  int client_ = -1;
  std::thread echo_;
};

}  // namespace benchloop
