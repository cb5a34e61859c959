// The lobby interface's creation and release, its version check, and what goes out through
// TQNSendCommand.
#include "lobby_fixture.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "netplay/bytes.h"

namespace {

using lobbytest::LobbyTest;

TEST_F(LobbyTest, GetsReturnOneObjectAndStartTheThreadsOnce) {
  cTQNLobbyInterface* first = TQNLobby_GetInterface();
  EXPECT_EQ(TQNLobby_GetInterface(), first);
  EXPECT_EQ(first, gLobbyInterface);
  EXPECT_EQ(ListedThreadCount(), 2);
  EXPECT_EQ(gLobbyRun, 1);
  EXPECT_NE(gServers, nullptr);
}

TEST_F(LobbyTest, ReleaseWithoutGetDoesNothing) {
  TQNLobby_ReleaseInterface();
  EXPECT_TRUE(Logged("End TQNDLL Log"));
  std::filesystem::remove(env_.path("Lobby_Log.txt"));
  TQNLobby_ReleaseInterface();
  EXPECT_FALSE(std::filesystem::exists(env_.path("Lobby_Log.txt")));
  EXPECT_EQ(gLobbyInterface, nullptr);
  EXPECT_EQ(gServers, nullptr);
  EXPECT_EQ(ListedThreadCount(), 0);
}

TEST_F(LobbyTest, ANewGetAfterAReleaseStartsAfresh) {
  gHeartbeatTimeout = 90;
  TQNLobby_ReleaseInterface();
  EXPECT_EQ(gSenderRunning, 0);
  EXPECT_EQ(gDeliveryRunning, 0);
  ASSERT_NE(TQNLobby_GetInterface(), nullptr);
  EXPECT_EQ(gHeartbeatTimeout, 60);
  EXPECT_EQ(ListedThreadCount(), 2);
  // The log starts again: the old lines are gone.
  EXPECT_FALSE(Logged("End TQNDLL Log"));
}

TEST_F(LobbyTest, VersionCheckComparesThreeFields) {
  struct Case {
    const char* version;
    int32_t expected;
  };
  const Case cases[] = {{"4.5.0.0", 1}, {"4.5.0.7", 1}, {"4.5.1.0", 0}, {"4.6.0.0", 0}, {"4.5.0", 0}, {nullptr, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(gLobbyInterface->TQNCheckVersion(c.version), c.expected) << (c.version ? c.version : "null");
  EXPECT_TRUE(Logged("Versions Differ: 4.5.1.0 ... 4.5.0.0"));
  EXPECT_TRUE(Logged("Versions Differ:  ... 4.5.0.0"));
  EXPECT_FALSE(Logged("Versions Differ: 4.5.0.7 ... 4.5.0.0"));
}

// Repeated with servers listed and a thread of the lobby's own reading a server's socket as a
// Listener does (holding the server and its control channel): every release wakes and joins it
// before the table goes (run under the sanitizers).
TEST_F(LobbyTest, GetAndReleaseRepeatedWithThreadsRunning) {
  struct Reader {
    ServerRef server;
    ChannelRef channel;
    std::atomic<bool> woke{false};
  };
  for (int round = 0; round < 20; ++round) {
    ASSERT_NE(TQNLobby_GetInterface(), nullptr);
    ServerRef server = Connect("lobby.example", 7000, "racer", 10);
    ASSERT_TRUE(server);
    Connect("lobby.example", 7001, "racer", 11);
    auto* reader = new Reader{server, {}, {}};
    ASSERT_TRUE(server->channels->Find(0, reader->channel));
    server.Reset();
    StartThread(
        [](void* raw) {
          auto* r = static_cast<Reader*>(raw);
          char byte;
          // Ends when the release shuts the socket down.
          while (::recv(r->channel->socket, &byte, 1, 0) > 0) {
          }
          r->woke = true;
          r->channel.Reset();
          r->server.Reset();
        },
        reader, "Listener");
    gLobbyInterface->TQNSendCommand(0, 0, 263, nullptr, 0);
    TQNLobby_ReleaseInterface();
    EXPECT_TRUE(reader->woke);
    EXPECT_FALSE(reader->server);
    delete reader;
    EXPECT_EQ(ListedThreadCount(), 0);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Closing socket for Comm 0"), std::string::npos);
  EXPECT_NE(log.find("_Lob   ~cServerData Id:0"), std::string::npos);
}

// The lobby's sockets are shut down when their server goes, so the peer sees the end at once.
TEST_F(LobbyTest, ReleaseShutsTheServersSocketsAndClosesThem) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  const int fd = server->tcpSocket;
  const int peer = peers_.back();
  server.Reset();
  TQNLobby_ReleaseInterface();
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char byte;
  EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);
  // The descriptor is the system's again.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(LobbyTest, SendCommandChecksServerSocketAndChannel) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(7, 0, 263, nullptr, 0), TQN_NOT_CONNECTED);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 5, 263, nullptr, 0), TQN_BAD_COMM_CHANNEL);
  EXPECT_TRUE(Logged("ERR: TQNSendCommand, not connected to Server"));
  EXPECT_TRUE(Logged("ERR: TQNSendCommand, not connected to room"));
  EXPECT_TRUE(TakeQueuedItems().empty());
  const int socket = server->tcpSocket;
  server->tcpSocket = -1;
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 263, nullptr, 0), TQN_INVALID_SOCKET);
  server->tcpSocket = socket;
  EXPECT_TRUE(Logged("In TQNSendCommand (0,5) cmd: 107"));
}

TEST_F(LobbyTest, SendCommandPacksEachForm) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  OpenChannel(server, 5);
  const uint32_t commId = 5;
  const uint8_t game[3] = {1, 2, 3};
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 263, &commId, 4), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 271, nullptr, 0), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 5, 137, game, 3), TQN_OK);
  // Packer refusals come back as codes, nothing queued.
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 258, &commId, 4), TQN_NOT_IMPLEMENTED);
  // A body shorter than the opcode's layout reads is refused rather than read past.
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 272, &commId, 4), TQN_BAD_PARAM);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 0, 298, &commId, 4), TQN_BAD_PARAM);
  EXPECT_EQ(gLobbyInterface->TQNSendCommand(0, 5, 136, game, 3), TQN_BAD_PARAM);

  auto sent = TakeQueuedItems();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]->message, (std::vector<uint8_t>{1, 7, 0, 8, 0, 0, 0, 5}));
  EXPECT_EQ(sent[1]->message, (std::vector<uint8_t>{1, 15, 0, 4}));
  // Game form: channel id, then the sender (the own user id), then the body.
  EXPECT_EQ(sent[2]->message, (std::vector<uint8_t>{0, 137, 0, 15, 0, 0, 0, 5, 0, 0, 0, 10, 1, 2, 3}));
  for (const auto& m : sent) {
    EXPECT_EQ(m->serverId, 0);
    EXPECT_EQ(m->socket, server->tcpSocket);
    EXPECT_EQ(m->protocolKind, TQN_PROTOCOL_TCP);
    EXPECT_EQ(m->bound, 1);
    EXPECT_EQ(m->server.get(), server.get());
  }
  EXPECT_EQ(sent[2]->commId, 5);
}

TEST_F(LobbyTest, ChannelRateIsSentKeptOrRefused) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  ChannelRef channel = OpenChannel(server, 5);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(3, 5, 100, 0x2400), TQN_NOT_CONNECTED);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(0, 6, 100, 0x2400), TQN_BAD_COMM_CHANNEL);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(0, 5, 100, 0x2000), TQN_NOT_IMPLEMENTED);
  EXPECT_EQ(channel->rate, 250);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(0, 5, 100, 0x2400), TQN_OK);
  EXPECT_EQ(channel->rate, 100);
  EXPECT_EQ(gLobbyInterface->TQNSetCommChannelRate(0, 5, 100, 0x1000), TQN_OK);
  auto sent = TakeQueuedItems();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->message, (std::vector<uint8_t>{1, 16, 0, 16, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0x10, 0}));
  EXPECT_TRUE(Logged("In TQNSetCommChannelRate (0,5) rate: 100"));
}

}  // namespace
