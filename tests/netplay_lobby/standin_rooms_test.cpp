// The stand-in lobby server's rooms as their players see them, raw clients on loopback: only the
// room's host may boot a player (the player hears 538 and is out, anybody else is refused), a
// user's new data reaches the players of its rooms (their lists show its status from it), and the
// house player stands on the server itself while its account is not logged in: listed to every
// login, answering direct chat, and put back when that account leaves.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netplay/bytes.h"
#include "netplay/msgpack.h"
#include "server.h"

namespace {

constexpr uint32_t kRoom = 500;

// One whole message within the time, else empty.
std::vector<uint8_t> ReadMessage(int socket, int milliseconds) {
  std::vector<uint8_t> out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  size_t want = 4;
  while (out.size() < want) {
    const int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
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

// A game message as a client's library sends it: wire type, length, channel, the sender it
// claims, the routing words and the data.
std::vector<uint8_t> Message(uint16_t wire, uint32_t commId, const std::vector<uint32_t>& routing,
                             const std::string& data) {
  std::vector<uint8_t> body(8 + 4 * routing.size());
  tqn::PutBE32(body.data(), commId);
  tqn::PutBE32(body.data() + 4, 0);
  for (size_t i = 0; i < routing.size(); ++i) tqn::PutBE32(body.data() + 8 + 4 * i, routing[i]);
  body.insert(body.end(), data.begin(), data.end());
  body.push_back(0);
  return lobbysrv::Frame(wire, body);
}

TQNUserRecord UserOf(const std::vector<uint8_t>& message) {
  MsgPack pack;
  const std::vector<uint8_t> record = pack.UnCompress(message.data(), message.size());
  TQNUserRecord user{};
  if (record.size() >= 4 + sizeof user) std::memcpy(&user, record.data() + 4, sizeof user);
  return user;
}

class StandInRooms : public testing::Test {
 protected:
  void TearDown() override {
    for (int s : clients_)
      if (s >= 0) ::close(s);
    server_.Stop();
  }
  void Start() {
    ASSERT_TRUE(server_.Listen("127.0.0.1", 0));
    server_.SetRecording(false);
    server_.Start();
  }
  // Logs a client in; its index among the clients.
  int Login(uint32_t id, const char* name) {
    const int s = lobbysrv::ClientLogin(server_.Port(), id, name, nullptr, 0);
    EXPECT_GE(s, 0);
    clients_.push_back(s);
    return int(clients_.size()) - 1;
  }
  void Send(int client, const std::vector<uint8_t>& m) {
    ASSERT_EQ(::send(clients_[size_t(client)], m.data(), m.size(), MSG_NOSIGNAL), ssize_t(m.size()));
  }
  void Request(int client, uint16_t opcode, const void* record, size_t n) {
    Send(client, MsgPack().Compress(opcode, record, n));
  }
  // The next message of `opcode` the client gets within the time (others passed over), or empty.
  std::vector<uint8_t> Next(int client, uint16_t opcode, int milliseconds = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0) return {};
      std::vector<uint8_t> m = ReadMessage(clients_[size_t(client)], left);
      if (m.empty()) return m;
      if (tqn::GetBE16(m.data()) == opcode) return m;
    }
  }
  // Joins the room and waits for the grant.
  void Join(int client, uint32_t commId = kRoom) {
    TQNChannelRecord request{};
    request.id = commId;
    std::strcpy(request.name, "Docks");
    request.value84 = 33;
    request.value140 = 8;
    Request(client, 262, &request, sizeof request);
    ASSERT_FALSE(Next(client, 532).empty());
  }
  void Boot(int client, uint32_t commId, uint32_t user) {
    const int32_t body[2] = {int32_t(commId), int32_t(user)};
    Request(client, 279, body, sizeof body);
  }
  // The room's list (257, answered with 529) as a client asks for it.
  std::vector<TQNUserRecord> Records(int client, uint32_t commId) {
    Request(client, 257, &commId, sizeof commId);
    const std::vector<uint8_t> m = Next(client, 529);
    std::vector<TQNUserRecord> out;
    if (m.size() < 12) return out;
    const uint32_t n = tqn::GetBE32(m.data() + 8);
    MsgPack pack;
    const std::vector<uint8_t> record = pack.UnCompress(m.data(), m.size());
    for (uint32_t i = 0; i < n && record.size() >= 12 + (i + 1) * sizeof(TQNUserRecord); ++i) {
      TQNUserRecord u;
      std::memcpy(&u, record.data() + 12 + i * sizeof u, sizeof u);
      out.push_back(u);
    }
    return out;
  }
  // Its user ids, in order.
  std::vector<uint32_t> Users(int client, uint32_t commId) {
    std::vector<uint32_t> out;
    for (const TQNUserRecord& u : Records(client, commId)) out.push_back(u.userId);
    std::sort(out.begin(), out.end());
    return out;
  }

  lobbysrv::Server server_{nullptr};
  std::vector<int> clients_;
};

TEST_F(StandInRooms, OnlyTheRoomsHostBootsAPlayerAndTheBootedOneIsOut) {
  server_.SetRooms(true);
  Start();
  const int host = Login(10, "host"), guest = Login(20, "guest"), other = Login(30, "other"), outside = Login(40, "out");
  for (int c : {host, guest, other}) Join(c);
  Join(outside, 600);

  struct Refused {
    const char* what;
    int by;
    uint32_t commId, user;
  };
  for (const Refused& r : {Refused{"a guest boots another", guest, kRoom, 30},
                           Refused{"a guest boots the host", guest, kRoom, 10},
                           Refused{"the host boots itself", host, kRoom, 10},
                           Refused{"the host boots somebody not in the room", host, kRoom, 40},
                           Refused{"a host of another room boots into this one", outside, kRoom, 30}}) {
    Boot(r.by, r.commId, r.user);
    const std::vector<uint8_t> error = Next(r.by, 4095);
    ASSERT_EQ(error.size(), 4u + 14u) << r.what;
    EXPECT_EQ(tqn::GetBE16(error.data() + 4), 279) << r.what;
    EXPECT_EQ(int32_t(tqn::GetBE32(error.data() + 6)), -23) << r.what;
    EXPECT_EQ(tqn::GetBE32(error.data() + 14), kRoom) << r.what;
  }
  EXPECT_TRUE(Next(other, 538, 300).empty()) << "nobody was booted by a refused request";
  EXPECT_EQ(Users(host, kRoom), (std::vector<uint32_t>{10, 20, 30}));

  Boot(host, kRoom, 30);
  const std::vector<uint8_t> forced = Next(other, 538);
  ASSERT_EQ(forced.size(), 12u);
  EXPECT_EQ(tqn::GetBE32(forced.data() + 4), kRoom);
  EXPECT_EQ(tqn::GetBE32(forced.data() + 8), 10u) << "who booted it";
  const std::vector<uint8_t> left = Next(guest, 520);
  ASSERT_EQ(left.size(), 12u);
  EXPECT_EQ(tqn::GetBE32(left.data() + 4), 30u);
  EXPECT_EQ(Users(guest, kRoom), (std::vector<uint32_t>{10, 20}));
  EXPECT_TRUE(Next(host, 4095, 300).empty()) << "the host's boot went through";
}

TEST_F(StandInRooms, NewUserDataReachesThePlayersOfTheUsersRoomsAndItsListEntry) {
  server_.SetRooms(true);
  Start();
  const int a = Login(10, "alpha"), b = Login(20, "bravo"), c = Login(30, "charlie");
  Join(a);
  Join(b);
  Join(c, 600);
  TQNUserRecord own{};
  own.userId = 99;  // a client never speaks for another id
  std::strcpy(own.name, "forged");
  for (size_t i = 0; i < sizeof own.userData; ++i) own.userData[i] = uint8_t(i + 1);
  Request(b, 259, &own, sizeof own);

  for (int client : {a, b}) {
    const std::vector<uint8_t> info = Next(client, 516);
    ASSERT_FALSE(info.empty()) << client;
    const TQNUserRecord user = UserOf(info);
    EXPECT_EQ(user.userId, 20u);
    EXPECT_STREQ(user.name, "bravo");
    EXPECT_EQ(std::memcmp(user.userData, own.userData, sizeof own.userData), 0);
  }
  EXPECT_TRUE(Next(c, 516, 300).empty()) << "a player of another room";

  // A player who enters later reads it in the room's user list.
  const int d = Login(40, "delta");
  Join(d);
  bool seen = false;
  for (const TQNUserRecord& u : Records(d, kRoom))
    if (u.userId == 20) {
      seen = true;
      EXPECT_EQ(std::memcmp(u.userData, own.userData, sizeof own.userData), 0);
    }
  EXPECT_TRUE(seen) << "delta's list of the room holds bravo with bravo's data";
}

TEST_F(StandInRooms, TheHousePlayerIsOnTheServerAnswersDirectChatAndStandsInAgainAfterItsAccountLeaves) {
  lobbysrv::Server::HousePlayer house;
  house.user.userId = 40;
  std::strcpy(house.user.name, "Rival Driver");
  house.answer = "Not now.";
  house.onServer = true;
  server_.SetAnnounceUsers(true);
  server_.SetHousePlayer(house);
  Start();
  const int racer = Login(10, "racer");
  const std::vector<uint8_t> joined = Next(racer, 515);
  ASSERT_FALSE(joined.empty());
  EXPECT_EQ(UserOf(joined).userId, 40u);
  EXPECT_STREQ(UserOf(joined).name, "Rival Driver");
  EXPECT_EQ(Users(racer, 0), (std::vector<uint32_t>{10, 40}));

  // Direct chat text (wire 148) to the house on the server's channel: answered the same way.
  Send(racer, Message(148, 0, {40}, "race?"));
  const std::vector<uint8_t> answer = Next(racer, 148);
  ASSERT_GE(answer.size(), 12u);
  EXPECT_EQ(tqn::GetBE32(answer.data() + 4), 0u);
  EXPECT_EQ(tqn::GetBE32(answer.data() + 8), 40u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 12)), "Not now.");

  // The account logs in: it takes the house's place, and its own client answers.
  const int rival = Login(40, "Rival Driver");
  Send(racer, Message(148, 0, {40}, "you there?"));
  const std::vector<uint8_t> got = Next(rival, 148);
  ASSERT_GE(got.size(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 12)), "you there?");
  EXPECT_TRUE(Next(racer, 148, 300).empty()) << "the house is quiet while the account plays";
  EXPECT_EQ(Users(racer, 0), (std::vector<uint32_t>{10, 40}));

  // It leaves: the others hear the house is on (515), never that 40 left (514).
  ::close(clients_[size_t(rival)]);
  clients_[size_t(rival)] = -1;
  const std::vector<uint8_t> back = Next(racer, 515);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(UserOf(back).userId, 40u);
  Send(racer, Message(148, 0, {40}, "back?"));
  EXPECT_FALSE(Next(racer, 148).empty());
}

TEST_F(StandInRooms, TheHouseOfTheRoomsAloneIsNotOnTheServer) {
  lobbysrv::Server::HousePlayer house;
  house.user.userId = 40;
  std::strcpy(house.user.name, "Rival Driver");
  house.rooms = {100};
  house.answer = "Not now.";
  server_.SetAnnounceUsers(true);
  server_.SetHousePlayer(house);
  Start();
  const int racer = Login(10, "racer");
  EXPECT_EQ(Users(racer, 0), (std::vector<uint32_t>{10}));
  Send(racer, Message(148, 0, {40}, "race?"));
  EXPECT_TRUE(Next(racer, 148, 300).empty());
}

}  // namespace
