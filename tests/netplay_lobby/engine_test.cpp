// The lobby engine's threads against the stand-in lobby server and against socket pairs whose far
// end a test writes by hand.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "lobby_world.h"

namespace lobbytest {
namespace {

std::vector<uint8_t> GameFrame(uint16_t opcode, uint32_t commId, uint32_t sender, const std::string& payload) {
  std::vector<uint8_t> body(8 + payload.size());
  tqn::PutBE32(body.data(), commId);
  tqn::PutBE32(body.data() + 4, sender);
  if (!payload.empty()) std::memcpy(body.data() + 8, payload.data(), payload.size());
  return lobbysrv::Frame(opcode, body);
}

TEST_F(LobbyWorld, ControlMessagesOvertakeGameMessagesAndTravelWrapped) {
  ServerRef server = ConnectToStandIn();
  ASSERT_TRUE(server);
  ASSERT_TRUE(standIn_.WaitLogin(0, 20000));
  ASSERT_TRUE(standIn_.Keyed(0));
  HoldSender(true);
  const char data[] = "abcdefghij";
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, data, 10), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 129, nullptr, 0, data, 5), TQN_OK);
  const uint32_t commId = 0;
  ASSERT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 263, &commId, 4), TQN_OK);
  HoldSender(false);

  ASSERT_TRUE(standIn_.WaitReceived(0, 3, 20000));
  std::vector<lobbysrv::Received> got = standIn_.ReceivedOf(0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].opcode, 263);
  EXPECT_EQ(got[1].opcode, 137);
  EXPECT_EQ(got[2].opcode, 139);
  for (const auto& r : got) EXPECT_TRUE(r.wrapped) << r.opcode;
  // Game header: channel, then the sender (the own user id), then the data.
  EXPECT_EQ(got[1].message, GameFrame(137, 0, 10, "abcdefghij"));

  // The stand-in's heartbeat request is answered in plain and never reaches the game.
  ASSERT_TRUE(standIn_.Send(0, 535, {}));
  ASSERT_TRUE(standIn_.WaitReceived(0, 4, 20000));
  got = standIn_.ReceivedOf(0);
  EXPECT_EQ(got[3].opcode, 519);
  EXPECT_FALSE(got[3].wrapped);
  EXPECT_EQ(got[3].message.size(), 4u);
  EXPECT_FALSE(CommandSeen(535));
}

TEST_F(LobbyWorld, GameMessagesAndCommandsReachTheirCallbacks) {
  ServerRef server = ConnectToStandIn(10);
  ASSERT_TRUE(server);
  ASSERT_TRUE(standIn_.WaitLogin(0, 20000));
  ASSERT_TRUE(standIn_.SendMessage(0, GameFrame(137, 0, 42, "hello")));
  TQNUserRecord rival{};
  rival.userId = 42;
  std::strcpy(rival.name, "rival");
  ASSERT_TRUE(standIn_.Send(0, 529, lobbysrv::UserListBody(0, {rival})));
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 1 && CommandSeen(529); }));
  {
    std::lock_guard<std::mutex> g(games_.lock);
    const GameCall& c = games_.calls[0];
    EXPECT_EQ(c.server, 0);
    EXPECT_EQ(c.commId, 0);
    EXPECT_EQ(c.sender, 42);
    EXPECT_EQ(c.opcode, 137);
    EXPECT_EQ(std::string(c.data.begin(), c.data.end()), "hello");
  }
  TQNUserRecord out{};
  EXPECT_EQ(gServers->GetUserData(0, 42, &out), TQN_OK);
  EXPECT_STREQ(out.name, "rival");
  EXPECT_TRUE(Logged("TQN_USER_LIST commId=0"));
}

TEST_F(LobbyWorld, EchoedGameMessagesComeBackToTheGame) {
  standIn_.SetEcho(true);
  ServerRef server = ConnectToStandIn(10);
  ASSERT_TRUE(server);
  const int32_t to[1] = {42};
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 134, to, 1, "ping", 4), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 1; }));
  std::lock_guard<std::mutex> g(games_.lock);
  EXPECT_EQ(games_.calls[0].opcode, 149);
  EXPECT_EQ(games_.calls[0].sender, 10);
  // The first recipient id leads the data, in network order.
  EXPECT_EQ(games_.calls[0].data, (std::vector<uint8_t>{0, 0, 0, 42, 'p', 'i', 'n', 'g'}));
  EXPECT_TRUE(Logged("_Lob Sending Game msg to: 42"));
}

TEST_F(LobbyWorld, AListenerMakesASocketLeftNonBlockingWaitForItsReads) {
  TQN_ServerData callbacks = Callbacks();
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  ASSERT_TRUE(server);
  const int peer = peers_.back();
  ChannelRef control;
  ASSERT_TRUE(server->channels->Find(0, control));
  ASSERT_EQ(::fcntl(control->socket, F_SETFL, ::fcntl(control->socket, F_GETFL) | O_NONBLOCK), 0);
  ASSERT_TRUE(StartListener(server, control, TQN_PRIORITY_NORMAL));
  const std::vector<uint8_t> m = GameFrame(137, 0, 42, "hello");
  ASSERT_EQ(::send(peer, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 1; }));
  // Left non-blocking, its reads would come back at once and the Listener would spin.
  EXPECT_EQ(::fcntl(control->socket, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(LobbyWorld, AFailedSendPurgesOnlyItsChannelFromBothQueues) {
  int peer0, peer1, peer2;
  ConnectPair(peer0);
  ConnectPair(peer1);
  ServerRef server = ConnectPair(peer2);
  ASSERT_EQ(server->serverId, 2);
  int broken[2], healthy[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, broken), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, healthy), 0);
  ::close(broken[1]);
  peers_.push_back(broken[0]);
  peers_.push_back(healthy[0]);
  peers_.push_back(healthy[1]);
  ChannelRef five = OpenChannel(server, 5);
  five->socket = broken[0];
  ChannelRef six = OpenChannel(server, 6);
  six->socket = healthy[0];

  HoldSender(true);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(2, 5, 128, nullptr, 0, "a", 1), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(2, 6, 128, nullptr, 0, "b", 1), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(2, 5, 128, nullptr, 0, "c", 1), TQN_OK);
  EnqueueControlMessage(MsgPack::MakeEmptyMessage(271), 5, five, TQN_PROTOCOL_TCP, server, 1);
  HoldSender(false);

  const std::vector<uint8_t> got = ReadMessage(healthy[1]);
  EXPECT_EQ(got, GameFrame(137, 6, 10, "b"));
  ASSERT_TRUE(Eventually([&] { return TakeQueuedItems().empty() && Logged("_Lob TQNThreadSender would call CloseChannel... Stat:-1 CommError:32"); }));
  // One failure: the other two items of (2, 5) went with it.
  const std::string log = Log();
  EXPECT_EQ(log.find("would call CloseChannel"), log.rfind("would call CloseChannel"));
}

TEST_F(LobbyWorld, APriorityItemGoesBeforeWaitingGameMessages) {
  int peer;
  ServerRef server = ConnectPair(peer);
  HoldSender(true);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, "1", 1), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, "2", 1), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 271, nullptr, 0), TQN_OK);
  HoldSender(false);
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(271));
  EXPECT_EQ(ReadMessage(peer), GameFrame(137, 0, 10, "1"));
  EXPECT_EQ(ReadMessage(peer), GameFrame(137, 0, 10, "2"));
}

TEST_F(LobbyWorld, AHeaderOnlyMessageNeedsNoBodyAndABadSizeEndsTheConnection) {
  int peer;
  ServerRef server = ConnectPair(peer);
  const uint8_t headerOnly[4] = {0x01, 0x29, 0, 4};  // 297, nothing behind it
  ASSERT_EQ(::send(peer, headerOnly, 4, 0), 4);
  ASSERT_TRUE(Eventually([&] { return CommandSeen(297); }));
  const uint8_t tooLong[4] = {0x02, 0x01, 0xEA, 0x61};  // length 60001
  ASSERT_EQ(::send(peer, tooLong, 4, 0), 4);
  ASSERT_TRUE(Eventually([&] { return CommandSeen(TQN_SERVER_DISCONNECTED); }));
  EXPECT_TRUE(Logged("ReadTCPSocket: (0,0)Bad Msg size=60001"));
  EXPECT_FALSE(gServers->Contains(0));
}

TEST_F(LobbyWorld, ShortAndLyingLengthsEndTheConnection) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* line;
  };
  const Case cases[] = {
      {{0x00, 0x80, 0x00, 0x03}, "Bad Msg size=3"},
      {{0x00, 0x89, 0x00, 0x08, 1, 2, 3, 4}, "_Lob ERR: game message shorter than its header (8 bytes)"},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(recorder_.lock);
      recorder_.events.clear();
    }
    int peer;
    ServerRef server = ConnectPair(peer);
    const int32_t id = server->serverId;
    ASSERT_EQ(::send(peer, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
    ASSERT_TRUE(Eventually([&] { return !gServers->Contains(id); })) << c.line;
    EXPECT_NE(Log().find(c.line), std::string::npos) << c.line;
  }
}

TEST_F(LobbyWorld, HeartbeatFromTheServerIsAnsweredWithoutACallback) {
  int peer;
  ServerRef server = ConnectPair(peer);
  const uint8_t request[4] = {0x02, 0x17, 0, 4};  // 535
  ASSERT_EQ(::send(peer, request, 4, 0), 4);
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(519));
  ASSERT_EQ(::send(peer, (const uint8_t[]){0x01, 0x29, 0, 4}, 4, 0), 4);  // 297 behind it
  ASSERT_TRUE(Eventually([&] { return CommandSeen(297); }));
  EXPECT_FALSE(CommandSeen(535));
}

TEST_F(LobbyWorld, KeyedSocketsDropPlainMessagesButHeartbeats) {
  TQNKeyMsg key(kKey, sizeof kKey);
  int peer;
  ServerRef server = ConnectPair(peer, &key);
  const std::vector<uint8_t> plain = GameFrame(137, 0, 42, "sneaky");
  ASSERT_EQ(::send(peer, plain.data(), plain.size(), 0), ssize_t(plain.size()));
  ASSERT_EQ(::send(peer, (const uint8_t[]){0x02, 0x17, 0, 4}, 4, 0), 4);
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(519));
  EXPECT_TRUE(Logged("_Lob ERR: plain message 137 dropped on the enciphered Server 0"));
  EXPECT_EQ(games_.Count(), 0u);
}

TEST_F(LobbyWorld, AServerRemovedBeforeDeliveryHasItsMessagesFreedUncalled) {
  // Server 0's first game call holds the delivery thread while server 1's message waits behind it.
  // The gate lives as long as the callback, which runs on after this body has returned.
  struct Gate {
    std::mutex lock;
    std::atomic<bool> entered{false};
  };
  auto gate = std::make_shared<Gate>();
  games_.then = [gate](const GameCall& c) {
    if (c.server != 0 || gate->entered.exchange(true)) return;
    std::lock_guard<std::mutex> wait(gate->lock);
  };
  int peer0, peer1;
  ConnectPair(peer0);
  ConnectPair(peer1);
  // Closed only once the servers exist: the delivery takes the gate under a server's callback
  // lock, so connecting with the gate held would take the two in the other order.
  std::unique_lock<std::mutex> closed(gate->lock);
  const std::vector<uint8_t> m = GameFrame(137, 0, 42, "x");
  ASSERT_EQ(::send(peer0, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return gate->entered.load(); }));
  ASSERT_EQ(::send(peer1, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return ReceivedCount() == 1; }));
  ASSERT_TRUE(gServers->RemoveServer(1));
  closed.unlock();
  ASSERT_TRUE(Eventually([&] { return ReceivedCount() == 0; }));
  // Delivery has moved past it: a later message of server 0 arrives alone.
  ASSERT_EQ(::send(peer0, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 2; }));
  std::lock_guard<std::mutex> g(games_.lock);
  for (const GameCall& c : games_.calls) EXPECT_EQ(c.server, 0);
}

TEST_F(LobbyWorld, ACallbackThatReadsTheTableDoesNotStallADisconnectOfEveryServer) {
  // The delivery thread is inside server 0's game callback while another thread disconnects every
  // server; once that thread is removing server 0 (it has logged it off, under the table's lock,
  // and must next wait for this callback), the callback reads the table. Holding the table's lock
  // across the removal would leave both threads waiting on each other.
  struct Probe {
    std::atomic<bool> entered{false}, counted{false};
    std::atomic<int32_t> count{-1};
  };
  auto probe = std::make_shared<Probe>();
  games_.then = [this, probe](const GameCall& c) {
    if (c.server != 0 || probe->entered.exchange(true)) return;
    if (!Eventually([&] { return Logged("Logging off server: 0"); })) return;
    probe->count = gServers->Count();
    probe->counted = true;
  };
  int peer;
  ConnectPair(peer);
  const std::vector<uint8_t> m = GameFrame(137, 0, 42, "x");
  ASSERT_EQ(::send(peer, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return probe->entered.load(); }));
  std::atomic<bool> disconnected{false};
  std::thread disconnect([&] {
    gServers->DisconnectAll();
    disconnected = true;
  });
  if (!Eventually([&] { return disconnected.load() && probe->counted.load(); })) {
    // Both threads are stuck for good: say so rather than hang in the join.
    std::fprintf(stderr, "disconnecting every server deadlocked with a callback in progress\n");
    std::_Exit(1);
  }
  disconnect.join();
  EXPECT_EQ(probe->count, 0);
  EXPECT_EQ(gServers->Count(), 0);
}

TEST_F(LobbyWorld, ADatagramTooLargeIsDroppedAndTheListenerGoesOn) {
  int peer;
  ServerRef server = ConnectPair(peer);
  int udp[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, udp), 0);
  peers_.push_back(udp[1]);
  ChannelRef channel = OpenChannel(server, 5);
  channel->protocolKind = TQN_PROTOCOL_UDP;
  channel->socket = udp[0];
  channel->ownsSocket = 1;
  ASSERT_TRUE(StartListener(server, channel, TQN_PRIORITY_ABOVE_NORMAL));
  const std::vector<uint8_t> big(600, 0x55);
  ASSERT_EQ(::send(udp[1], big.data(), big.size(), 0), 600);
  const std::vector<uint8_t> lying = GameFrame(137, 5, 42, "abc");
  std::vector<uint8_t> cut(lying.begin(), lying.end() - 1);
  ASSERT_EQ(::send(udp[1], cut.data(), cut.size(), 0), ssize_t(cut.size()));
  const std::vector<uint8_t> good = GameFrame(137, 5, 42, "abc");
  ASSERT_EQ(::send(udp[1], good.data(), good.size(), 0), ssize_t(good.size()));
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 1; }));
  EXPECT_TRUE(Logged("WARNING: UDP packet dropped because of short read i.e., pkt > 512"));
  EXPECT_TRUE(Logged("WARNING: UDP packet dropped header len value != bytes recved: 15!=14"));
  std::lock_guard<std::mutex> g(games_.lock);
  EXPECT_EQ(games_.calls[0].commId, 5);
}

// The liveness check on a clock the test moves.
std::atomic<int64_t> gNow{0};
int64_t TestClock() { return gNow; }

class Heartbeat : public LobbyWorld {
 protected:
  void SetUp() override {
    LobbyWorld::SetUp();
    gNow = 1000;
    SetLobbyClock(TestClock);
    SetListenerWait(5);
  }
};

TEST_F(Heartbeat, ASilentServerIsAskedThenDeclaredDead) {
  int peer;
  ServerRef server = ConnectPair(peer);
  gNow = 1061;  // more than T without a byte
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(535));
  EXPECT_TRUE(gServers->Contains(0));
  gNow = 1122;  // more than T after the request
  ASSERT_TRUE(Eventually([&] { return CommandSeen(TQN_SERVER_DISCONNECTED); }));
  EXPECT_FALSE(gServers->Contains(0));
  EXPECT_TRUE(Logged("Heartbeat timed out: (0,0)"));
  EXPECT_TRUE(Logged("  Heartbeat Error in Listener (0,0)"));
}

TEST_F(Heartbeat, DataArrivingMeanwhileKeepsTheConnection) {
  int peer;
  ServerRef server = ConnectPair(peer);
  gNow = 1061;
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(535));
  gNow = 1100;
  const std::vector<uint8_t> m = GameFrame(137, 0, 42, "alive");
  ASSERT_EQ(::send(peer, m.data(), m.size(), 0), ssize_t(m.size()));
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 1; }));
  gNow = 1161;  // more than T after the data: asked again, not dead
  EXPECT_EQ(ReadMessage(peer), MsgPack::MakeEmptyMessage(535));
  EXPECT_TRUE(gServers->Contains(0));
  EXPECT_FALSE(CommandSeen(TQN_SERVER_DISCONNECTED));
}

TEST_F(Heartbeat, CheckRules) {
  struct Case {
    int64_t lastRecv, lastSent;
    bool awaiting;
    int64_t now;
    int result;
    bool requestQueued;
  };
  const Case cases[] = {
      {0, 0, false, 60, 0, false},    // not more than T
      {0, 0, false, 61, 0, true},     // silence: ask
      {61, 61, true, 121, 0, false},  // within T of the request
      {61, 61, true, 122, -1, false}, // a whole T unanswered
      {0, 50, false, 61, -1, false},  // asked less than T / 2 ago, nothing since: dead
      {0, 20, false, 61, 0, true},    // asked 41 s ago: ask again
  };
  HoldSender(true);
  for (const Case& c : cases) {
    SocketData sd;
    sd.LastMessageTime = c.lastRecv;
    sd.LastTimeSent = c.lastSent;
    sd.awaitingAnswer = c.awaiting;
    gNow = c.now;
    EXPECT_EQ(HeartbeatCheck(sd), c.result) << c.now << " " << c.lastSent;
    auto queued = TakeQueuedItems();
    ASSERT_EQ(queued.size(), c.requestQueued ? 1u : 0u) << c.now;
    if (c.requestQueued) {
      EXPECT_EQ(queued[0]->message, MsgPack::MakeEmptyMessage(535));
      EXPECT_EQ(queued[0]->bound, 0);
      EXPECT_EQ(sd.LastTimeSent, c.now);
      EXPECT_TRUE(sd.awaitingAnswer);
    }
  }
}

}  // namespace
}  // namespace lobbytest
