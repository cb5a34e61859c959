// The lobby API against the stand-in lobby server: ConnectToServer and its refusals, comm channels
// over TCP and UDP, the operations' request bodies as the stand-in reads them, and the game-server
// start.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "lobby_world.h"
#include "netplay/lobbyconnect.h"

namespace lobbytest {
namespace {

// A file-level variable because LeapingClock is passed on as a plain function and can hold no
// state of its own. It is not set back between tests, so just the difference between two readings
// means anything.
std::atomic<int64_t> gFakeNowMs{0};
// Each reading moves the clock on 10 s: a connect's 30 s pass in a few real waits.
int64_t LeapingClock() { return gFakeNowMs += 10000; }

int32_t CancelAtOnce(intptr_t) { return 1; }

class LobbyApi : public LobbyWorld {
 protected:
  // Tests may swap the connect clock or shorten the UDP probe wait. Both settings outlive the
  // fixture object, so they go back before the base class tears down, or the next test would
  // inherit them.
  void TearDown() override {
    SetConnectClock(nullptr);
    SetUdpProbeWait(1000);
    LobbyWorld::TearDown();
  }

  TQNArg_ConnectToServer Arg(int32_t userId, const char* name = "racer") {
    TQNArg_ConnectToServer arg = ConnectArg(userId, name);
    arg.flags = 0x44;
    arg.callerValue = 0xC0FFEE;
    return arg;
  }
  // Returns the server id, 0 for the first connection and 1 for a second, or a negative code. The
  // user id that ConnectToServer writes back is lost with the local argument, so a test that needs
  // it builds its own with Arg.
  int32_t Connect(int32_t userId = 10, const char* name = "racer") {
    TQNArg_ConnectToServer arg = Arg(userId, name);
    return gLobbyInterface->ConnectToServer(&arg);
  }

  static TQNArg_AddCommChannel Channel(int32_t server, int32_t kind, int32_t commId, int32_t port = 0) {
    TQNArg_AddCommChannel add{};
    add.serverId = server;
    add.protocolKind = kind;
    add.commId = commId;
    std::strcpy(add.name, "room");
    add.requestedPort = port;
    add.rate = 250;
    return add;
  }
  // The trailing 1 and 2 travel with the request and come out as value36 and value40 of the
  // channel record. The result is the channel's id, which the server picks when commId is 0, or a
  // negative code.
  int32_t Add(int32_t server, int32_t kind, int32_t commId) {
    TQNArg_AddCommChannel add = Channel(server, kind, commId);
    return gLobbyInterface->AddCommChannel(&add, 1, 2);
  }

  // Requests of `opcode` the stand-in's connection got, decoded as the server reads them.
  std::vector<std::vector<uint8_t>> Requests(int connection, uint16_t opcode) {
    // Each message is decoded afresh with its own MsgPack. The decoded buffer starts with a
    // four-byte header, so a record of 8 bytes sits at offsets 4 to 11; callers see the record
    // alone. Results cover the connection's whole life in order of arrival, so an index counts
    // from the first such request.
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : standIn_.ReceivedOf(connection)) {
      if (r.opcode != opcode) continue;
      MsgPack pack;
      std::vector<uint8_t> record = pack.UnCompressRequest(r.message.data(), r.message.size());
      out.push_back(std::vector<uint8_t>(record.begin() + 4, record.begin() + 4 + pack.recordSize));
    }
    return out;
  }
  // `i` counts four-byte words: Word(record, 2) reads bytes 8 to 11, so the record must hold at
  // least 4 * i + 4 bytes. memcpy avoids an unaligned read.
  static uint32_t Word(const std::vector<uint8_t>& record, size_t i) {
    uint32_t v = 0;
    std::memcpy(&v, record.data() + 4 * i, 4);
    return v;
  }
  // What the connection received until a marker request (271) that is sent now has arrived, the
  // markers left out.
  std::vector<lobbysrv::Received> Settled(int connection = 0) {
    // Requests on one connection arrive in order, so once the marker is in, everything queued
    // before it is in as well. The size test keeps an older marker at the end from passing for the
    // new one. Dropping the markers makes the size of one result a valid starting index into the
    // next.
    const size_t before = standIn_.ReceivedOf(connection).size();
    EXPECT_EQ(gLobbyInterface->TQNGetServerList(0), TQN_OK);
    EXPECT_TRUE(Eventually([&] {
      auto got = standIn_.ReceivedOf(connection);
      return got.size() > before && got.back().opcode == 271;
    }));
    auto got = standIn_.ReceivedOf(connection);
    std::erase_if(got, [](const lobbysrv::Received& r) { return r.opcode == 271; });
    return got;
  }
  std::vector<uint16_t> Opcodes(const std::vector<lobbysrv::Received>& got, size_t from) {
    std::vector<uint16_t> out;
    for (size_t i = from; i < got.size(); ++i) out.push_back(got[i].opcode);
    return out;
  }
};

// ---- ConnectToServer ----

TEST_F(LobbyApi, ConnectLogsInAndTakesTheConfirmedUserId) {
  standIn_.SetLoginScript([](TQNLoginInfoRecord& login) -> std::optional<std::vector<uint8_t>> {
    login.user.userId = 4242;
    return std::nullopt;
  });
  TQNArg_ConnectToServer arg = Arg(10);
  ASSERT_EQ(gLobbyInterface->ConnectToServer(&arg), 0);
  EXPECT_EQ(arg.userId, 4242);
  ServerRef server;
  ASSERT_TRUE(gServers->Find(0, server));
  EXPECT_EQ(server->own.userId, 4242u);
  ChannelRef control;
  ASSERT_TRUE(server->channels->Find(0, control));
  EXPECT_EQ(control->ownUserId, 4242);
  EXPECT_TRUE(server->Keyed());

  const TQNLoginInfoRecord login = standIn_.LoginOf(0);
  EXPECT_EQ(std::string(login.user.name), "racer");
  EXPECT_EQ(login.flags, 0x44u);
  EXPECT_EQ(login.callerValue, 0xC0FFEEu);
  EXPECT_EQ(std::string(login.version), "4.5.0.0");
  EXPECT_EQ(std::string(login.ipAddress), "127.0.0.1");
  uint8_t digest[16];
  TQNKeyDigest(kKey, sizeof kKey, digest);
  EXPECT_EQ(std::memcmp(login.keyDigest, digest, 16), 0);
  // Opcodes lead the message in big-endian order: 256 is 0x0100, so its second byte is 0, while a
  // monitor's 769 is 0x0301.
  EXPECT_EQ(standIn_.LoginMessageOf(0)[1], 0x00);  // 256

  // The same login name, host and port: the first id, nothing sent.
  arg = Arg(10);
  // The argument was rebuilt because the first call overwrote its user id with 4242. Answering 0
  // means the existing server id, and the attempt count stays at one.
  EXPECT_EQ(gLobbyInterface->ConnectToServer(&arg), 0);
  EXPECT_TRUE(Logged("  cs:Already Connected"));
  EXPECT_EQ(standIn_.LoginAttempts(), 1);
  // The listener runs: the welcome-less stand-in answers a command.
  EXPECT_EQ(gLobbyInterface->TQNGetGameServersList(0), TQN_OK);
  EXPECT_TRUE(Eventually([&] { return CommandSeen(1026); }));
  EXPECT_TRUE(Logged("  cs:Done connecting to server: 127.0.0.1"));
}

TEST_F(LobbyApi, AMonitorSends769AndIsAcceptedWith776) {
  TQNArg_ConnectToServer arg = Arg(-8194);
  // The user id alone differs from an ordinary login, and it selects opcode 769 in place of 256.
  ASSERT_EQ(gLobbyInterface->ConnectToServer(&arg), 0);
  EXPECT_EQ(tqn::GetBE16(standIn_.LoginMessageOf(0).data()), 769);
  EXPECT_TRUE(Logged("  cs:TQN_ATTACH as monitor"));
  EXPECT_EQ(arg.userId, -8194);
}

TEST_F(LobbyApi, EachRefusalAndEachBadAnswerHasItsCode) {
  std::vector<uint8_t> version(32, 0);
  std::memcpy(version.data(), "5.0.0.0", 7);
  // The raw answers begin with 0x0120, which is 288, then a length that includes the four-byte
  // header: 2 is too small to be one, and 0x0040 promises 64 bytes where seven are sent. Several
  // causes share -107, so the log line tells them apart.
  const struct {
    std::vector<uint8_t> answer;
    int32_t code;
    const char* line;
  } cases[] = {
      {lobbysrv::Frame(522, {}), -3, "  cs:Duplicate user detected\n"},
      {lobbysrv::Frame(523, {}), -4, "  cs:Server was full\n"},
      {lobbysrv::Frame(531, lobbysrv::WordsBody({7})), -23, "  cs:Server wont let us in for some generic reason\n"},
      {lobbysrv::Frame(542, version), -34, "  Server (5.0.0.0)"},
      {lobbysrv::Frame(554, {}), -135, "  cs:invalid key\n"},
      {lobbysrv::Frame(555, {}), -140, "  cs: login server is dead man... TQN_NO_VALIDATION_SERVER\n"},
      // Bad answers: an opcode outside the table, a length below a header, a body that lies about
      // its length, an accept too short for its user record.
      {lobbysrv::Frame(600, {}), -107, "  cs:Unrecognized opCode: 600 Invalid opcode passed to UnCompress"},
      {{0x01, 0x20, 0x00, 0x02}, -107, "  cs:Bad answer length: 2"},
      {{0x01, 0x20, 0x00, 0x40, 1, 2, 3}, -107, "  cs:Failed getting the answer's body... ReceiveFromSocket() returned: -28"},
      {lobbysrv::Frame(288, lobbysrv::WordsBody({5})), -107, "  cs:Unrecognized opCode: 288"},
  };
  for (const auto& c : cases) {
    // The script keeps a reference to the loop's `c`, so it has to be replaced before another
    // login once the loop is over; the one-byte answer below does that.
    standIn_.SetLoginScript([&](TQNLoginInfoRecord&) -> std::optional<std::vector<uint8_t>> { return c.answer; });
    TQNArg_ConnectToServer arg = Arg(10);
    EXPECT_EQ(gLobbyInterface->ConnectToServer(&arg), c.code) << c.line;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    // A refused login must leave no server behind, or the next round, with the same name, host and
    // port, would return as already connected instead of meeting its answer.
    EXPECT_EQ(gServers->Count(), 0);
    EXPECT_EQ(arg.userId, 10);
  }
  // A header cut short by the server's leaving: the read's failure.
  standIn_.SetLoginScript([](TQNLoginInfoRecord&) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>{0x01};
  });
  TQNArg_ConnectToServer arg = Arg(10);
  EXPECT_LT(gLobbyInterface->ConnectToServer(&arg), 0);
  EXPECT_EQ(gServers->Count(), 0);
}

TEST_F(LobbyApi, ADigestTheLoginServerNeverIssuedIsRefused) {
  const uint8_t other[16] = {9, 9, 9};
  TQNKeyMsg unknown(other, sizeof other);
  TQNArg_ConnectToServer arg = Arg(10);
  arg.sessionKey = &unknown;
  EXPECT_EQ(gLobbyInterface->ConnectToServer(&arg), TQN_INVALID_KEY);
  EXPECT_EQ(gServers->Count(), 0);
}

TEST_F(LobbyApi, NoAnswerWithinThirtySecondsTimesOutAndClosesTheSocket) {
  standIn_.SetLoginScript([](TQNLoginInfoRecord&) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>{};
  });
  SetConnectClock(LeapingClock);
  TQNArg_ConnectToServer arg = Arg(10);
  EXPECT_EQ(gLobbyInterface->ConnectToServer(&arg), TQN_TIMEOUT);
  EXPECT_TRUE(Logged("  cs:Failed commObj.WaitForSocket() waiting for server ACK on Login ret: -2"));
  EXPECT_EQ(gServers->Count(), 0);
}

TEST_F(LobbyApi, ACancelAtTheFirstPollSendsNothing) {
  TQNArg_ConnectToServer arg = Arg(10);
  arg.cancel = CancelAtOnce;
  EXPECT_EQ(gLobbyInterface->ConnectToServer(&arg), TQN_CLIENT_CANCELED);
  EXPECT_TRUE(Logged("  cs:Client Canceled"));
  EXPECT_EQ(standIn_.LoginAttempts(), 0);
  TQNArg_ConnectToServer none = Arg(10);
  none.host[0] = 0;
  EXPECT_EQ(gLobbyInterface->ConnectToServer(&none), TQN_PARAMETER_1_INVALID);
  EXPECT_EQ(gLobbyInterface->ConnectToServer(nullptr), TQN_PARAMETER_1_INVALID);
}

// ---- Channels ----

TEST_F(LobbyApi, ATcpDropChannelIgnoresTheRequestedPortAndIsRecordedAsTcp) {
  ASSERT_EQ(Connect(), 0);
  // Asking for a port 100 above the real one makes the override visible: the log names both, and
  // the corrected port goes back into `add` and out in the request's value80.
  TQNArg_AddCommChannel add = Channel(0, TQN_PROTOCOL_TCP_DROP, 700, standIn_.Port() + 100);
  EXPECT_EQ(gLobbyInterface->AddCommChannel(&add, 1, 2), 700);
  const int32_t port = standIn_.Port();
  EXPECT_TRUE(Logged("  addcom: Ignoring requested port=" + std::to_string(port + 100) +
                     ". Using current TCP port=" + std::to_string(port)));
  EXPECT_EQ(add.requestedPort, port);
  auto requests = Requests(0, 262);
  ASSERT_EQ(requests.size(), 1u);
  TQNChannelRecord sent;
  std::memcpy(&sent, requests[0].data(), sizeof sent);
  EXPECT_EQ(sent.value80, uint32_t(port));
  EXPECT_EQ(sent.value84, 66u);
  EXPECT_EQ(sent.value36, 1u);
  EXPECT_EQ(sent.value40, 2u);
  int32_t kind = 0;
  char name[32], host[64];
  int32_t channelPort = 0;
  TQNUserRecord own;
  ASSERT_EQ(gLobbyInterface->TQNQueryCommChannel(0, 700, &kind, name, host, &channelPort, &own), TQN_OK);
  // Asked for as a TCP drop channel, it is stored with kind 33, the kind the TCP fallback of a
  // UDP-preferred channel has as well, so a query cannot tell the two apart.
  EXPECT_EQ(kind, 33);
  EXPECT_EQ(channelPort, port);
  EXPECT_EQ(std::string(host), "127.0.0.1");
  EXPECT_EQ(own.userId, 10u);
  EXPECT_TRUE(Logged("  addcomm:TCPwDrop Comm 700 ADDED, returning: 700 userId: 10"));
  // Open already; unknown kinds; unknown server.
  EXPECT_EQ(Add(0, TQN_PROTOCOL_TCP, 700), TQN_ERR_CHANNEL_ALREADY_OPEN);
  EXPECT_EQ(Add(0, 77, 701), TQN_PARAMETER_1_INVALID);
  EXPECT_EQ(Add(5, TQN_PROTOCOL_TCP, 701), TQN_NOT_CONNECTED);
  EXPECT_EQ(gLobbyInterface->AddCommChannel(nullptr, 0, 0), TQN_PARAMETER_1_INVALID);
}

TEST_F(LobbyApi, AUdpChannelProvesItsDatagramsAndCarriesGameMessagesInPerDatagramChains) {
  // With echo on, game messages come back to their sender, so a single client can check sending
  // and receiving over UDP.
  standIn_.SetEcho(true);
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_UDP, 800), 800);
  ServerRef server;
  ASSERT_TRUE(gServers->Find(0, server));
  ChannelRef channel;
  ASSERT_TRUE(server->channels->Find(800, channel));
  EXPECT_EQ(channel->protocolKind, 44);
  EXPECT_NE(server->udpSocket, -1);
  EXPECT_EQ(channel->socket, server->udpSocket);
  // Request 293 reports the datagram test's outcome to the server: the channel id, then 1 when
  // datagrams got through or 0 when they did not. It may arrive after AddCommChannel has returned,
  // hence the wait.
  EXPECT_TRUE(Eventually([&] { return Requests(0, 293).size() == 1; }));
  auto confirm = Requests(0, 293);
  EXPECT_EQ(Word(confirm[0], 0), 800u);
  EXPECT_EQ(Word(confirm[0], 1), 1u);
  EXPECT_TRUE(Logged("  addcomm: UDP Comm 800 ADDED for userId: 10"));

  const char data[] = "over udp";
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 800, 128, nullptr, 0, data, 8), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 800, 128, nullptr, 0, data, 4), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 2; }));
  {
    // Not held into the lobby calls below: the delivery takes this lock under a callback lock.
    std::lock_guard<std::mutex> g(games_.lock);
    EXPECT_EQ(games_.calls[0].commId, 800);
    EXPECT_EQ(std::string(games_.calls[0].data.begin(), games_.calls[0].data.end()), "over udp");
    EXPECT_EQ(std::string(games_.calls[1].data.begin(), games_.calls[1].data.end()), "over");
  }
  // A second UDP channel on the server is refused before it is asked for.
  const size_t asked = Requests(0, 262).size();
  EXPECT_EQ(Add(0, TQN_PROTOCOL_UDP, 801), TQN_ERR);
  EXPECT_EQ(Requests(0, 262).size(), asked);
}

TEST_F(LobbyApi, AUdpPreferredChannelFallsBackToTcpWhenDatagramsGetNoAnswer) {
  standIn_.SetUdpSilent(true);
  SetUdpProbeWait(20);
  std::atomic<int> grants{0};
  // Each request is granted a fresh id: the first gets 501, fails its datagram test and is
  // reported with 293 and a 0; the second, for TCP, gets 502, which is what AddCommChannel
  // returns.
  standIn_.SetChannelScript([&](const TQNChannelRecord&) { return lobbysrv::ChannelAnswer{532, 501 + grants++}; });
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(Add(0, TQN_PROTOCOL_UDP_PREFERRED, 0), 502);
  EXPECT_TRUE(Logged("  addcomm:UDP failed in UDP PREF...  Opening a TCP channel\n"));
  const auto got = Settled();
  std::vector<uint16_t> requests;
  for (const auto& r : got)
    if (r.opcode == 262 || r.opcode == 293) requests.push_back(r.opcode);
  EXPECT_EQ(requests, (std::vector<uint16_t>{262, 293, 262}));
  auto confirm = Requests(0, 293);
  EXPECT_EQ(Word(confirm[0], 0), 501u);
  EXPECT_EQ(Word(confirm[0], 1), 0u);
  TQNChannelRecord second;
  std::memcpy(&second, Requests(0, 262)[1].data(), sizeof second);
  EXPECT_EQ(second.value84, 66u);
  ServerRef server;
  ASSERT_TRUE(gServers->Find(0, server));
  EXPECT_EQ(server->udpSocket, -1);
  ChannelRef channel;
  ASSERT_TRUE(server->channels->Find(502, channel));
  EXPECT_EQ(channel->protocolKind, 33);
  EXPECT_FALSE(server->channels->Contains(501));
}

TEST_F(LobbyApi, GrantsRefusalsAndTheFlagOfAConditionalGrant) {
  std::atomic<int> next{0};
  const lobbysrv::ChannelAnswer answers[] = {{532, 0}, {533, 0}, {531, -1}, {531, -5}, {0, 0}};
  standIn_.SetChannelScript([&](const TQNChannelRecord&) { return answers[next++]; });
  ASSERT_EQ(Connect(), 0);
  // Channel id 0: the server assigns one.
  const int32_t granted = Add(0, TQN_PROTOCOL_TCP, 0);
  EXPECT_EQ(granted, 1001);
  EXPECT_TRUE(Logged("  addcom: CommId 0, Id will be retreived from server"));
  EXPECT_EQ(Add(0, TQN_PROTOCOL_TCP, 710), 710);
  EXPECT_EQ(Add(0, TQN_PROTOCOL_TCP, 711), TQN_ACCESS_DENIED);
  EXPECT_TRUE(Logged("  addcomm:Access Denied\n"));
  EXPECT_EQ(Add(0, TQN_PROTOCOL_TCP, 712), TQN_ERR_CHANNEL_ALREADY_OPEN);

  // Channel 1001 was granted by 532 and may set flags; 710 came with 533 and may not. The refused
  // call leaves the local flags at 0, as the read further down shows.
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelFlags(0, 1001, 0x20), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelFlags(0, 710, 0x20), TQN_ACCESS_DENIED);
  // The stand-in refuses it too.
  EXPECT_TRUE(Eventually([&] { return CommandSeen(4095); }));
  uint32_t flags = 0;
  EXPECT_EQ(gLobbyInterface->TQNGetCommChannelData(0, 1001, &flags), TQN_OK);
  EXPECT_EQ(flags, 0x20u);
  EXPECT_EQ(gLobbyInterface->TQNGetCommChannelData(0, 710, &flags), TQN_OK);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(gLobbyInterface->TQNGetCommChannelData(0, 999, &flags), TQN_BAD_COMM_CHANNEL);

  // A grant too short to hold its channel id and port is taken as a refusal.
  auto adding = std::async(std::launch::async, [&] { return Add(0, TQN_PROTOCOL_TCP, 713); });
  // AddCommChannel blocks until its answer comes, so it runs on another thread. Waiting for the
  // fifth 262 makes sure the hand-made answer follows the request; sent earlier, it would have no
  // request to belong to.
  ASSERT_TRUE(Eventually([&] { return Requests(0, 262).size() == 5; }));
  ASSERT_TRUE(standIn_.Send(0, 532, lobbysrv::WordsBody({713})));
  EXPECT_EQ(adding.get(), TQN_ACCESS_DENIED);
  EXPECT_TRUE(Logged("_Lob ERR: channel answer 532 cut short (0 bytes), taken as a refusal"));
}

TEST_F(LobbyApi, TwoClientsOnOneChannelExchangeGameMessagesThroughTheRelay) {
  ASSERT_EQ(Connect(10, "racer"), 0);
  ASSERT_EQ(Connect(20, "rival"), 1);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_TCP, 900), 900);
  ASSERT_EQ(Add(1, TQN_PROTOCOL_TCP, 900), 900);
  const char hello[] = "hello rival";
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 900, 128, nullptr, 0, hello, 11), TQN_OK);
  // To one user (class 134): the recipient's id leads the data.
  const int32_t to = 10;
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(1, 900, 134, &to, 1, "back", 4), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return games_.Count() == 2; }));
  std::lock_guard<std::mutex> g(games_.lock);
  // The two deliveries come from different connections and may arrive in either order, so the
  // checks go by receiving server rather than by position.
  for (const GameCall& c : games_.calls) {
    if (c.server == 1) {
      EXPECT_EQ(c.sender, 10);
      EXPECT_EQ(c.commId, 900);
      EXPECT_EQ(std::string(c.data.begin(), c.data.end()), "hello rival");
    } else {
      EXPECT_EQ(c.server, 0);
      EXPECT_EQ(c.sender, 20);
      EXPECT_EQ(c.opcode, 149);
    }
  }
}

// Room chat (class 128) and whispers (class 134) go as logged messages (wires 138 and 150): the
// stand-in carries each to the room's users or to the one it names, logs the texts, and plays a
// house player in the room that greets a newcomer asking for the room's users and answers whispers.
TEST_F(LobbyApi, TwoClientsChatAndWhisperInARoomWhereTheHousePlayerAnswers) {
  const std::string log = env_.path("lobby.log");
  ASSERT_TRUE(standIn_.SetLog(log));
  lobbysrv::Server::HousePlayer house;
  house.user.userId = 30;
  std::strcpy(house.user.name, "Rival Driver");
  house.rooms = {900};
  house.greeting = "Evening, %s.";
  house.answer = "Not now.";
  standIn_.SetHousePlayer(house);
  ASSERT_EQ(Connect(10, "racer"), 0);
  ASSERT_EQ(Connect(20, "rival"), 1);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_TCP, 900), 900);
  ASSERT_EQ(Add(1, TQN_PROTOCOL_TCP, 900), 900);
  ASSERT_EQ(gLobbyInterface->TQNGetUserList(1, 900), TQN_OK);
  ASSERT_EQ(gLobbyInterface->TQNGetUserList(1, 900), TQN_OK);  // greeted once
  ASSERT_EQ(gLobbyInterface->TQNSendLoggedMessage(0, 900, 128, nullptr, 0, "hello room", 11), TQN_OK);
  const int32_t racer = 10, theHouse = 30;
  ASSERT_EQ(gLobbyInterface->TQNSendLoggedMessage(1, 900, 134, &racer, 1, "psst", 5), TQN_OK);
  // The text is nine characters and its terminator, hence 10. The newline and both quotes are
  // logged as dots, giving race?..x. in the line checked below, so this message stays on one log
  // line.
  ASSERT_EQ(gLobbyInterface->TQNSendLoggedMessage(0, 900, 134, &theHouse, 1, "race?\n\"x\"", 10), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return games_.Count() >= 4; }));
  // Four messages are expected; the pause gives an unwanted fifth, such as a second greeting, time
  // to turn up before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
  std::vector<std::string> got;
  {
    std::lock_guard<std::mutex> g(games_.lock);
    // Each delivery becomes "server opcode sender text", cut at the terminator that was sent
    // along. Sorting removes the order of arrival, which two connections do not fix.
    for (const GameCall& c : games_.calls)
      got.push_back(std::to_string(c.server) + " " + std::to_string(c.opcode) + " " + std::to_string(c.sender) + " " +
                    std::string(reinterpret_cast<const char*>(c.data.data()), strnlen(reinterpret_cast<const char*>(c.data.data()), c.data.size())));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"0 150 20 psst", "0 150 30 Not now.", "1 138 10 hello room",
                                           "1 138 30 Evening, rival."}));
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"channel 900: chat from user 10: \"hello room\"",
                           "channel 900: whisper from user 20 to user 10: \"psst\"",
                           "channel 900: whisper from user 10 to user 30: \"race?..x.\"",
                           "channel 900: whisper from house player 30 to user 10: \"Not now.\"",
                           "channel 900: chat from house player 30 to user 20: \"Evening, rival.\""})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// ---- The operations' requests ----

TEST_F(LobbyApi, RequestBodiesAsTheServerReadsThem) {
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_TCP, 700), 700);
  EXPECT_EQ(gLobbyInterface->TQNRequestSlotPosition(0, 700, 3, 9), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNStartGame(0, 700, 0x10000), TQN_OK);  // low half 0: not started
  EXPECT_EQ(gLobbyInterface->TQNReadyForGame(0, 700, 1), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServerOnHost(0, 700, "10.20.30.40"), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(0, 700, 125, 0x1000), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServerOnHost(0, 700, ""), TQN_PARAMETER_3_INVALID);
  // A channel opened again: 256 with the channel id alone, not a login record.
  EXPECT_EQ(gLobbyInterface->TQNSetChannelClosed(0, 700, 0x10000), TQN_OK);
  // The calls may return before their requests arrive; this waits until all of them are in, and
  // the list it returns is not needed.
  Settled();
  // Login uses 256 too, but its message is not among those counted here, so a single entry is the
  // reopened channel's.
  const auto reopened = Requests(0, 256);
  ASSERT_EQ(reopened.size(), 1u);
  EXPECT_EQ(reopened[0].size(), 4u);
  EXPECT_EQ(Word(reopened[0], 0), 700u);

  const auto slot = Requests(0, 290), start = Requests(0, 264), ready = Requests(0, 287), host = Requests(0, 266),
             rate = Requests(0, 272);
  ASSERT_EQ(slot.size(), 1u);
  ASSERT_EQ(start.size(), 1u);
  ASSERT_EQ(ready.size(), 1u);
  ASSERT_EQ(host.size(), 1u);
  ASSERT_EQ(rate.size(), 1u);
  EXPECT_EQ(slot[0].size(), 16u);
  EXPECT_EQ(start[0].size(), 8u);
  EXPECT_EQ(ready[0].size(), 8u);
  EXPECT_EQ(host[0].size(), 20u);
  EXPECT_EQ(rate[0].size(), 12u);
  EXPECT_EQ((std::vector<uint32_t>{Word(slot[0], 0), Word(slot[0], 1), Word(slot[0], 2), Word(slot[0], 3)}),
            (std::vector<uint32_t>{700, 3, 9, 1}));
  EXPECT_EQ(Word(start[0], 0), 700u);
  EXPECT_EQ(Word(start[0], 1), 0u);
  // Here the flag comes first and the channel id second, the reverse of the start request.
  EXPECT_EQ(Word(ready[0], 0), 1u);
  EXPECT_EQ(Word(ready[0], 1), 700u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host[0].data() + 4)), "10.20.30.40");
  EXPECT_EQ((std::vector<uint32_t>{Word(rate[0], 0), Word(rate[0], 1), Word(rate[0], 2)}),
            (std::vector<uint32_t>{700, 125, 0x1000}));
  EXPECT_TRUE(Logged("ERR: Invalid host name sent to TQNStartGameServerOnHost"));
}

TEST_F(LobbyApi, AFileGoesToThePlugInInChunks) {
  ASSERT_EQ(Connect(), 0);
  const std::string big = env_.path("plugin.bin"), empty = env_.path("empty.bin");
  std::string bytes(2500, '\0');
  // The pattern repeats every 251 bytes, which does not divide 1000, so the chunks begin with 0,
  // 247 and 243 and a swapped or repeated chunk would show in the joined text.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 251);
  bytes[10] = '\r';  // read as bytes, line ends untouched
  bytes[11] = '\n';
  testsupport::WriteFile(big, bytes);
  testsupport::WriteFile(empty, "");
  ASSERT_EQ(gLobbyInterface->TQNSendFileToPlugIn(0, big.c_str()), TQN_OK);
  // Five for the large file: a header, three chunks and an end. It marks where the empty file's
  // requests begin, which are a header and an end with no chunk.
  const size_t before = Settled().size();
  ASSERT_EQ(gLobbyInterface->TQNSendFileToPlugIn(0, empty.c_str()), TQN_OK);
  const auto got = Settled();
  EXPECT_EQ(Opcodes(got, 0).size(), before + 2);
  std::vector<uint16_t> first;
  for (size_t i = 0; i < before; ++i) first.push_back(got[i].opcode);
  EXPECT_EQ(first, (std::vector<uint16_t>{276, 277, 277, 277, 278}));
  EXPECT_EQ(Opcodes(got, before), (std::vector<uint16_t>{276, 278}));

  const auto headers = Requests(0, 276), chunks = Requests(0, 277);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(headers[0].data())), big);
  // The path's field takes the first 256 bytes, so the file size follows at word 64.
  EXPECT_EQ(Word(headers[0], 64), 2500u);
  EXPECT_EQ(Word(headers[1], 64), 0u);
  ASSERT_EQ(chunks.size(), 3u);
  std::string joined;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Word(chunks[i], 0), i);
    // A chunk is its number in word 0, a 1000-byte data area from byte 4, and the used length in
    // word 251, which is byte 1004. 2500 bytes thus travel as 1000, 1000 and 500.
    const uint32_t count = Word(chunks[i], 251);
    EXPECT_EQ(count, i < 2 ? 1000u : 500u);
    joined.append(reinterpret_cast<const char*>(chunks[i].data() + 4), count);
  }
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(gLobbyInterface->TQNSendFileToPlugIn(0, env_.path("missing.bin").c_str()), TQN_NO_DATA_AVAIL);
  EXPECT_EQ(gLobbyInterface->TQNSendFileToPlugIn(0, ""), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNSendFileToPlugIn(3, big.c_str()), TQN_NOT_CONNECTED);
}

TEST_F(LobbyApi, FlagsHeartbeatUserDataAndTheLocalChecks) {
  ASSERT_EQ(Connect(), 0);
  const size_t start = Settled().size();
  EXPECT_EQ(gLobbyInterface->TQNSetServerFlags(0, 0), TQN_NOT_IMPLEMENTED);
  // 0x400 and 0x1000 combine to 0x1400, the value found later under the mask 0x3C00; a call with
  // no flag at all is refused instead.
  EXPECT_EQ(gLobbyInterface->TQNSetServerFlags(0, 0x400 | 0x1000), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSetServerFlags(7, 0x400), TQN_NOT_CONNECTED);
  int32_t seconds = 0;
  EXPECT_EQ(gLobbyInterface->TQNSetHeartbeatTimeout(0, 0x2000, 90), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNGetHeartbeatTimeout(0, 0x2000, &seconds), TQN_OK);
  EXPECT_EQ(seconds, 90);
  EXPECT_EQ(gLobbyInterface->TQNSetHeartbeatTimeout(0, 0, 90), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNGetHeartbeatTimeout(0, 0, &seconds), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNGetHeartbeatTimeout(0, 0x2000, nullptr), TQN_PARAMETER_3_INVALID);
  TQNUserRecord mine{};
  std::memset(mine.userData, 0x77, sizeof mine.userData);
  // The call fills in the caller's userId and name, which were left empty here, from the connected
  // user. Sending the same data again is noticed and skipped, so a single 259 goes out.
  EXPECT_EQ(gLobbyInterface->TQNSetMyUserData(0, &mine), TQN_OK);
  EXPECT_EQ(mine.userId, 10u);
  EXPECT_EQ(std::string(mine.name), "racer");
  EXPECT_EQ(gLobbyInterface->TQNSetMyUserData(0, &mine), TQN_OK);
  EXPECT_TRUE(Logged("Note: TQNSetMyUserData() skipping send, data has not changed"));
  EXPECT_EQ(gLobbyInterface->TQNBootUserFromChannel(0, 0, 20), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNCloseCommChannel(0, 0), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNCloseCommChannel(4, 3), TQN_NOT_CONNECTED);
  EXPECT_EQ(gLobbyInterface->TQNCommProfiler(1, 2, 3), TQN_NOT_IMPLEMENTED);
  EXPECT_EQ(gLobbyInterface->TQNCheckComm(), 0);
  EXPECT_TRUE(gServers->Contains(0));

  const auto got = Settled();
  // One request each for the flags, the heartbeat timeout and the user data. The refused calls,
  // the repeated data and the reading of the timeout add nothing.
  EXPECT_EQ(Opcodes(got, start), (std::vector<uint16_t>{281, 283, 259}));
  ServerRef server;
  ASSERT_TRUE(gServers->Find(0, server));
  EXPECT_EQ(server->flags & 0x3C00, 0x1400u);
  auto sent = Requests(0, 259);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][offsetof(TQNUserRecord, userData)], 0x77);
  EXPECT_EQ(server->own.userData[0], 0x77);
}

// The game sets its user data from its own thread while the lobby's threads and the game read
// the record: every reader sees one whole record, old or new (ThreadSanitizer names the race).
TEST_F(LobbyApi, OwnUserDataIsSetAndReadFromTwoThreads) {
  ASSERT_EQ(Connect(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  auto read = [&] {
    while (!done) {
      TQNUserRecord seen{};
      if (gLobbyInterface->TQNGetMyUserData(0, &seen) != TQN_OK) continue;
      const uint8_t first = seen.userData[0];
      // The writer fills a record with one repeated value, so a byte that differs from the first
      // means two records were mixed.
      for (uint8_t b : seen.userData) torn += b != first;
    }
  };
  std::thread readers[3] = {std::thread(read), std::thread(read), std::thread(read)};
  // Values 1 to 200 fit a byte and differ from one to the next, so no set is skipped as unchanged
  // and 200 requests can be counted at the end.
  for (int i = 1; i <= 200; ++i) {
    TQNUserRecord mine{};
    std::memset(mine.userData, i, sizeof mine.userData);
    EXPECT_EQ(gLobbyInterface->TQNSetMyUserData(0, &mine), TQN_OK);
    EXPECT_EQ(mine.userData[63], uint8_t(i));
    EXPECT_EQ(mine.userId, 10u);
  }
  done = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
  TQNUserRecord last{};
  ASSERT_EQ(gLobbyInterface->TQNGetMyUserData(0, &last), TQN_OK);
  EXPECT_EQ(last.userData[0], 200);
  // Each change went to the server.
  Settled();
  EXPECT_EQ(Requests(0, 259).size(), 200u);
}

TEST_F(LobbyApi, UsersOnTheServerAreCopiedUpToTheCountAsked) {
  ASSERT_EQ(Connect(), 0);
  std::vector<TQNUserRecord> users(5);
  for (uint32_t i = 0; i < 5; ++i) {
    users[i] = TQNUserRecord{};
    users[i].userId = 100 + i;
    std::snprintf(users[i].name, sizeof users[i].name, "user%u", i);
  }
  ASSERT_TRUE(standIn_.Send(0, 529, lobbysrv::UserListBody(0, users)));
  // The queries below answer from the list the client has stored, so 529 must have been handled
  // first.
  ASSERT_TRUE(Eventually([&] { return CommandSeen(529); }));
  TQNUserRecord out[5] = {};
  // `count` is the room in `out` on the way in and the number copied on the way out. With 2 of
  // five users asked for, out[2] must stay zero; TQNGetUserData still finds user 103, which was
  // not copied.
  int32_t count = 2;
  EXPECT_EQ(gLobbyInterface->TQNGetUsersOnServer(0, &count, out), TQN_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[0].userId, 100u);
  EXPECT_EQ(out[1].userId, 101u);
  EXPECT_EQ(out[2].userId, 0u);
  count = 0;
  EXPECT_EQ(gLobbyInterface->TQNGetUsersOnServer(0, &count, out), TQN_PARAMETER_2_INVALID);
  count = 1;
  EXPECT_EQ(gLobbyInterface->TQNGetUsersOnServer(0, &count, nullptr), TQN_PARAMETER_3_INVALID);
  EXPECT_EQ(gLobbyInterface->TQNGetUsersOnServer(3, &count, out), TQN_NOT_CONNECTED);
  TQNUserRecord one;
  EXPECT_EQ(gLobbyInterface->TQNGetUserData(0, 103, &one), TQN_OK);
  EXPECT_EQ(std::string(one.name), "user3");
  EXPECT_EQ(gLobbyInterface->TQNGetUserData(0, 999, &one), TQN_USER_NOT_FOUND);
}

TEST(LobbyErrorText, NamesOfTheCodes) {
  // A plain TEST, so there is no fixture to supply gLobbyInterface: the interface is fetched here
  // and released at the end. Codes without a name, whether negative or above zero, share one text.
  cTQNLobbyInterface* lobby = TQNLobby_GetInterface();
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{0, "TQN_OK"},
               {-7, "TQN_BAD_COMM_CHANNEL"},
               {-25, "TQN_NO_MORE_ROOMS"},
               {-26, "No error description available"},
               {-27, "No error description available"},
               {1, "No error description available"}};
  for (const auto& c : cases) EXPECT_STREQ(lobby->TQNGetErrorText(c.code), c.name) << c.code;
  TQNLobby_ReleaseInterface();
}

// ---- Game-server start ----

TQNGameServerRecord Host(const char* group, const char* name, const char* address) {
  TQNGameServerRecord r{};
  std::snprintf(r.text0, sizeof r.text0, "%s", group);
  std::snprintf(r.text65, sizeof r.text65, "%s", name);
  std::snprintf(r.text130, sizeof r.text130, "%s", address);
  return r;
}

class GameServerStart : public LobbyApi {
 protected:
  // Counts what the game's callback received, so zero for 1026 means the list was taken by the
  // pending start instead of being passed on.
  int CommandsSeen(int32_t server, int32_t code) {
    std::lock_guard<std::mutex> g(recorder_.lock);
    int n = 0;
    for (const Event& e : recorder_.events) n += e.server == server && e.code == code;
    return n;
  }
};

TEST_F(GameServerStart, AnEmptyListGivesNoStartAndReachesTheGame) {
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServer(0, 0), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return CommandsSeen(0, 1026) == 1; }));
  EXPECT_TRUE(Logged("_Lob ERR: No game server hosts available, Oracle db probably down"));
  EXPECT_TRUE(Requests(0, 266).empty());
  // An empty list also ends the pending start; left set, it would capture the next list from that
  // server.
  EXPECT_EQ(gGameServerStartServer, -1);
}

TEST_F(GameServerStart, OnlyTheFirstOfThreeHostsIsUsed) {
  standIn_.SetGameServers({Host("east", "one", "10.0.0.1"), Host("west", "two", "10.0.0.2"),
                           Host("north", "three", "10.0.0.3")});
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServer(0, 0), TQN_OK);
  ASSERT_TRUE(Eventually([&] { return CommandsSeen(0, 540) == 1; }));
  const auto starts = Requests(0, 266);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(starts[0].data() + 4)), "10.0.0.1");
  EXPECT_EQ(CommandsSeen(0, 1026), 0);
  EXPECT_TRUE(Logged("_Lob GameServerInterceptCB: name=one Group=east IP=10.0.0.1"));
}

TEST_F(GameServerStart, TheSecondOfTwoCallsWins) {
  standIn_.SetGameServers({Host("east", "one", "10.0.0.1")});
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_TCP, 700), 700);
  ASSERT_EQ(Add(0, TQN_PROTOCOL_TCP, 701), 701);
  // Holding the sender keeps both list requests back until both calls are made. Otherwise the
  // first list could arrive between them and start a game server for channel 700.
  HoldSender(true);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServer(0, 700), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServer(0, 701), TQN_OK);
  HoldSender(false);
  // The first list starts the game server for the second call; the second list finds nothing pending.
  ASSERT_TRUE(Eventually([&] { return CommandsSeen(0, 540) == 1 && CommandsSeen(0, 1026) == 1; }));
  const auto starts = Requests(0, 266);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Word(starts[0], 0), 701u);
}

TEST_F(GameServerStart, AListFromAnotherServerGoesToTheGame) {
  standIn_.SetGameServers({Host("east", "one", "10.0.0.1")});
  ASSERT_EQ(Connect(10, "racer"), 0);
  ASSERT_EQ(Connect(20, "rival"), 1);
  // Both requests are held so that the start on server 0 is pending when server 1's list arrives.
  // A pending start takes a list from its own server alone, so the game sees 1026 from server 1
  // and none from server 0.
  HoldSender(true);
  EXPECT_EQ(gLobbyInterface->TQNStartGameServer(0, 0), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNGetGameServersList(1), TQN_OK);
  HoldSender(false);
  ASSERT_TRUE(Eventually([&] { return CommandsSeen(1, 1026) == 1 && CommandsSeen(0, 540) == 1; }));
  EXPECT_EQ(CommandsSeen(0, 1026), 0);
  EXPECT_EQ(Requests(0, 266).size(), 1u);
  EXPECT_TRUE(Requests(1, 266).empty());
}

}  // namespace
}  // namespace lobbytest
