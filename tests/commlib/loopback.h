// Loopback helpers for the connection manager tests.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commlib/sockmgr.h"

namespace loopback {

// A port that was free a moment ago.
inline uint16_t FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline int RawConnect(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

// A plain listening socket on loopback; returns it and its port.
inline int RawListen(uint16_t& port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(s, 5);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

inline int RawAccept(int listener) {
  int s = ::accept(listener, nullptr, nullptr);
  timeval tv{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

// Reads exactly n bytes (time-out 5 s per read); false on close or time-out.
inline bool ReadAll(int s, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (n) {
    ssize_t r = ::recv(s, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// True when nothing arrives within the time.
inline bool Quiet(int s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

// The next inbound message of a queue within the time-out, or null.
inline KMessage* WaitPop(TcpMgr& mgr, int queue, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (KMessage* m = mgr.PopInbound(queue)) return m;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

inline std::vector<uint8_t> FrameBytes(uint16_t wireLength, uint32_t seq, uint8_t flags,
                                       std::vector<uint8_t> payload) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(wireLength), static_cast<uint8_t>(wireLength >> 8),
                            'T', 'O', 'Q', 'L',
                            static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq >> 16), static_cast<uint8_t>(seq >> 24), flags};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// A client manager of kind Mgr connected to a raw loopback socket, to see the frames as they
// travel and to write frames of the test's own.
template <class Mgr>
struct RawPeerTest : ::testing::Test {
  void SetUp() override {
    listener = RawListen(port);
    ASSERT_EQ(client.Initialize(TcpMgrParams{}), COMM_SUCCESS);
    id = client.Connect("127.0.0.1", port, 0, nullptr);
    ASSERT_NE(id, 0u);
    peer = RawAccept(listener);
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
    ::close(listener);
  }
  uint16_t port = 0;
  int listener = -1, peer = -1;
  uint32_t id = 0;
  Mgr client;
};

}  // namespace loopback
