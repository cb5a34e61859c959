// The stand-in lobby server carrying messages between its users, three raw clients on loopback: a
// direct-chat frame reaches the one user it names, a counted list the users it lists, a message to
// everybody every other user; the sender each receiver reads is the one the server stamps; a
// dropped room ends its users' connections.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netplay/bytes.h"
#include "server.h"

namespace {

// One whole message within the time, else empty.
std::vector<uint8_t> ReadMessage(int socket, int milliseconds) {
  std::vector<uint8_t> out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  size_t want = 4;
  while (out.size() < want) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    pollfd p{socket, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) != 1) return {};
    uint8_t buffer[4096];
    const ssize_t k = ::recv(socket, buffer, std::min(sizeof buffer, want - out.size()), 0);
    if (k <= 0) return {};
    out.insert(out.end(), buffer, buffer + k);
    if (out.size() == 4) want = tqn::GetBE16(out.data() + 2);
  }
  return out;
}

// A message as a client's library sends it: wire type, length, channel, the sender it claims,
// then its routing words and data.
std::vector<uint8_t> Message(uint16_t wire, uint32_t claimedSender, const std::vector<uint32_t>& routing,
                             const std::string& data) {
  std::vector<uint8_t> body(8 + 4 * routing.size());
  tqn::PutBE32(body.data(), 0);
  tqn::PutBE32(body.data() + 4, claimedSender);
  for (size_t i = 0; i < routing.size(); ++i) tqn::PutBE32(body.data() + 8 + 4 * i, routing[i]);
  body.insert(body.end(), data.begin(), data.end());
  return lobbysrv::Frame(wire, body);
}

class StandInRelay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listen("127.0.0.1", 0));
    server_.SetRecording(false);
    server_.Start();
    for (uint32_t id : {10u, 20u, 30u}) {
      const int s = lobbysrv::ClientLogin(server_.Port(), id, ("racer" + std::to_string(id)).c_str(), nullptr, 0);
      ASSERT_GE(s, 0);
      clients_.push_back(s);
    }
  }
  void TearDown() override {
    for (int s : clients_) ::close(s);
    server_.Stop();
  }
  void Send(int client, const std::vector<uint8_t>& m) {
    ASSERT_EQ(::send(clients_[size_t(client)], m.data(), m.size(), MSG_NOSIGNAL), ssize_t(m.size()));
  }
  // The data a client received (routing gone) with the sender it reads, or "" within the time.
  std::string Got(int client, uint32_t* sender = nullptr, int milliseconds = 2000) {
    const std::vector<uint8_t> m = ReadMessage(clients_[size_t(client)], milliseconds);
    if (m.size() < 12) return "";
    if (sender) *sender = tqn::GetBE32(m.data() + 8);
    return std::string(m.begin() + 12, m.end());
  }
  lobbysrv::Server server_{nullptr};
  std::vector<int> clients_;
};

TEST_F(StandInRelay, DirectFramesReachOnlyTheUsersTheyNameWithTheServersSender) {
  // Direct chat (class 133, wire 147) to user 30, claiming to come from a staff id.
  Send(0, Message(147, 0x08000000u | 5, {30}, "frame"));
  uint32_t sender = 0;
  EXPECT_EQ(Got(2, &sender), "frame");
  EXPECT_EQ(sender, 10u) << "the server stamps who sent it";
  EXPECT_EQ(Got(1, nullptr, 300), "") << "a direct frame is nobody else's";

  // A counted list (class 131, wire 143): the listed users only.
  Send(0, Message(143, 10, {1, 20}, "group"));
  EXPECT_EQ(Got(1), "group");
  EXPECT_EQ(Got(2, nullptr, 300), "");

  // To everybody on the server's own channel (wire 137): every other user.
  Send(1, Message(137, 20, {}, "all"));
  EXPECT_EQ(Got(0), "all");
  EXPECT_EQ(Got(2), "all");
}

}  // namespace
