// The lobby tests' world: a private folder as the working folder (the lobby log lands there), the
// log switched on, the lobby interface up, and server records made as a connect makes them, on
// socket pairs whose far ends the test keeps.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/registry.h"
#include "netplay/lobby.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbytable.h"
#include "support/tempenv.h"

namespace lobbytest {

// One call of a server command callback.
struct Event {
  int32_t server;
  int32_t code;
  std::vector<int32_t> words;  // the record as 32-bit words
  intptr_t user;
};

// Collects the callbacks' calls (they may come from any thread).
struct Recorder {
  std::mutex lock;
  std::vector<Event> events;
  int gameMessages = 0;

  static void Command(int32_t server, int32_t code, const void* record, int32_t length, intptr_t user) {
    auto* self = reinterpret_cast<Recorder*>(user);
    Event e{server, code, std::vector<int32_t>(size_t(length) / 4), user};
    if (length >= 4) std::memcpy(e.words.data(), record, e.words.size() * 4);
    std::lock_guard<std::mutex> g(self->lock);
    self->events.push_back(std::move(e));
  }
  static void Game(int32_t, int32_t, int32_t, uint16_t, const void*, int32_t, intptr_t user) {
    auto* self = reinterpret_cast<Recorder*>(user);
    std::lock_guard<std::mutex> g(self->lock);
    ++self->gameMessages;
  }
  TQN_ServerData Callbacks() {
    return {&Recorder::Game, reinterpret_cast<intptr_t>(this), &Recorder::Command, reinterpret_cast<intptr_t>(this)};
  }
};

class LobbyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(::chdir(env_.dir().c_str()), 0);
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", "1"));
    ASSERT_NE(TQNLobby_GetInterface(), nullptr);
    // What the engine queues stays in the queues for the test to read, unless it lets the Sender go.
    HoldSender(true);
  }
  void TearDown() override {
    TQNLobby_ReleaseInterface();
    HoldSender(false);
    for (int fd : peers_) ::close(fd);
    EXPECT_EQ(::chdir(cwd_.c_str()), 0);
  }

  // A server record over one end of a new socket pair, listed as a connect lists it.
  ServerRef Connect(const char* host, int32_t port, const char* login, int32_t userId,
                    const TQNKeyMsg* key = nullptr, const TQN_ServerData* callbacks = nullptr) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
    peers_.push_back(pair[1]);
    TQNArg_ConnectToServer arg{};
    std::strncpy(arg.host, host, sizeof arg.host - 1);
    arg.port = port;
    std::strncpy(arg.loginName, login, sizeof arg.loginName - 1);
    arg.userId = userId;
    std::memset(arg.userData, 0x5A, sizeof arg.userData);
    if (callbacks) arg.callbacks = *callbacks;
    arg.sessionKey = key;
    return gServers->AddServer(new cServerData(&arg, pair[0]));
  }

  // Opens channel `commId` on a server as a granted channel add does (TCP, on the server's socket).
  static ChannelRef OpenChannel(const ServerRef& server, int32_t commId, uint16_t grantKind = 1) {
    TQNArg_AddCommChannel add{};
    add.serverId = server->serverId;
    add.protocolKind = TQN_PROTOCOL_TCP;
    add.commId = commId;
    std::strcpy(add.name, "room");
    add.rate = 250;
    ChannelRef channel(new cChannelHandle(new cCommChannel(add)));
    channel->ownUserId = int32_t(server->own.userId);
    channel->socket = server->tcpSocket;
    channel->grantKind = grantKind;
    server->channels->AddChannel(channel);
    return channel;
  }

  std::string Log() const { return testsupport::ReadFile(env_.path("Lobby_Log.txt")); }
  bool Logged(const std::string& line) const { return Log().find(line + "\n") != std::string::npos; }

  testsupport::TempEnv env_;
  std::string cwd_;
  Recorder recorder_;  // outlives the release, which still calls back
  std::vector<int> peers_;
};

}  // namespace lobbytest
