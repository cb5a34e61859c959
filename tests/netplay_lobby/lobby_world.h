// The lobby engine's world with its threads running: the lobby tests' fixture with the Sender let
// go, and the stand-in lobby server on loopback, its session keys in a store of its own as the
// login stand-in keeps them. A server record is made as a connect makes it: the login record sent
// in plain, the stand-in's acceptance read, the record listed and its Listener started.
#pragma once
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../../tools/loginserver/store.h"
#include "../netplay/lobby_fixture.h"
#include "netplay/bytes.h"
#include "netplay/lobbycmds.h"
#include "netplay/lobbyqueue.h"
#include "netplay/lobbyrecv.h"
#include "server.h"

namespace lobbytest {

inline const uint8_t kKey[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Waits (generously) until `done` holds.
inline bool Eventually(const std::function<bool()>& done, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Reads exactly n bytes from a socket within the time; empty when they do not come.
inline std::vector<uint8_t> ReadExactly(int socket, size_t n, int seconds = 20) {
  std::vector<uint8_t> out(n);
  size_t have = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (have < n) {
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      ssize_t k = ::recv(socket, out.data() + have, n - have, 0);
      if (k <= 0) return {};
      have += size_t(k);
    } else if (std::chrono::steady_clock::now() > until) {
      return {};
    }
  }
  return out;
}

// Reads one whole message (header and body).
inline std::vector<uint8_t> ReadMessage(int socket) {
  std::vector<uint8_t> m = ReadExactly(socket, 4);
  if (m.empty()) return m;
  const uint16_t length = tqn::GetBE16(m.data() + 2);
  if (length > 4) {
    std::vector<uint8_t> body = ReadExactly(socket, length - 4u);
    if (body.empty()) return {};
    m.insert(m.end(), body.begin(), body.end());
  }
  return m;
}

// Game-message calls with what they carried.
struct GameCall {
  int32_t server, commId, sender;
  uint16_t opcode;
  std::vector<uint8_t> data;
};

struct GameRecorder {
  std::mutex lock;
  std::vector<GameCall> calls;
  std::function<void(const GameCall&)> then;  // runs on the delivery thread after each call
  static void Game(int32_t server, int32_t commId, int32_t sender, uint16_t opcode, const void* data, int32_t length,
                   intptr_t user) {
    auto* self = reinterpret_cast<GameRecorder*>(user);
    GameCall c{server, commId, sender, opcode, {}};
    if (length > 0) c.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    {
      std::lock_guard<std::mutex> g(self->lock);
      self->calls.push_back(c);
    }
    if (self->then) self->then(c);
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return calls.size();
  }
};

class LobbyWorld : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    HoldSender(false);
    ASSERT_TRUE(store_.Open(env_.path("store.sqlite")));
    ASSERT_TRUE(store_.Seed(WriteSeed()));
    uint8_t digest[16];
    CryptoPP::Weak::MD5().CalculateDigest(digest, kKey, sizeof kKey);
    ASSERT_TRUE(store_.StoreSessionKey(digest, kKey, sizeof kKey, 77, 0));
    ASSERT_TRUE(standIn_.Listen("127.0.0.1", 0));
    standIn_.Start();
  }
  void TearDown() override {
    SetLobbyClock(nullptr);
    SetListenerWait(5000);
    LobbyTest::TearDown();
    standIn_.Stop();
  }

  std::string WriteSeed() {
    const std::string seed = env_.path("seed.txt");
    testsupport::WriteFile(seed, "account racer secret 77\n");
    return seed;
  }

  TQN_ServerData Callbacks() {
    TQN_ServerData c = recorder_.Callbacks();
    c.gameMessage = &GameRecorder::Game;
    c.gameMessageUser = reinterpret_cast<intptr_t>(&games_);
    return c;
  }

  // Logs in to the stand-in as a connect does and starts the control channel's Listener; with
  // `keyed` the login's session key is kKey.
  ServerRef ConnectToStandIn(int32_t userId = 10, bool keyed = true) {
    const int s = lobbysrv::ClientLogin(standIn_.Port(), uint32_t(userId), "racer", keyed ? kKey : nullptr, sizeof kKey);
    if (s < 0) return {};
    TQNKeyMsg key(kKey, sizeof kKey);
    TQNArg_ConnectToServer arg{};
    std::strcpy(arg.host, "127.0.0.1");
    arg.port = standIn_.Port();
    std::strcpy(arg.loginName, "racer");
    arg.userId = userId;
    arg.callbacks = Callbacks();
    arg.sessionKey = keyed ? &key : nullptr;
    ServerRef server = gServers->AddServer(new cServerData(&arg, s));
    ChannelRef control;
    if (!server || !server->channels->Find(0, control)) return {};
    if (!StartListener(server, control, TQN_PRIORITY_NORMAL)) return {};
    return server;
  }

  // What ConnectToServer is given for this login of the stand-in, keyed with kKey.
  TQNArg_ConnectToServer ConnectArg(int32_t userId, const char* name = "racer") {
    TQNArg_ConnectToServer arg{};
    std::strcpy(arg.host, "127.0.0.1");
    arg.port = standIn_.Port();
    std::snprintf(arg.loginName, sizeof arg.loginName, "%s", name);
    arg.userId = userId;
    std::memset(arg.userData, 0xAB, sizeof arg.userData);
    arg.callbacks = Callbacks();
    arg.sessionKey = &key_;
    return arg;
  }

  // A server record on a socket pair (as LobbyTest::Connect) with its Listener running.
  ServerRef ConnectPair(int& peer, const TQNKeyMsg* key = nullptr) {
    TQN_ServerData callbacks = Callbacks();
    ServerRef server = Connect("lobby.example", 7000, "racer", 10, key, &callbacks);
    peer = peers_.back();
    ChannelRef control;
    if (!server || !server->channels->Find(0, control)) return {};
    if (!StartListener(server, control, TQN_PRIORITY_NORMAL)) return {};
    return server;
  }

  bool CommandSeen(int32_t code) {
    std::lock_guard<std::mutex> g(recorder_.lock);
    for (const Event& e : recorder_.events)
      if (e.code == code) return true;
    return false;
  }

  TQNKeyMsg key_{kKey, sizeof kKey};
  logins::Store store_;
  lobbysrv::Server standIn_{[this](const uint8_t digest[16]) { return store_.SessionKey(digest); }};
  GameRecorder games_;
};

}  // namespace lobbytest
