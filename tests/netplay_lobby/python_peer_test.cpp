// The lobby's wire as a peer written apart from ours sees it: Python's socket and struct modules
// and python3-cryptography play the server against the engine's Listener and Sender.
#include <sys/wait.h>

#include <cstdio>
#include <future>

#include "lobby_world.h"
#include "support/hex.h"
#include "support/paths.h"

namespace lobbytest {
namespace {

// Checks the engine's lobby traffic against Python scripts run as child processes. In the first
// test a local socket accepts the script's connection, that socket becomes a cServerData in
// gServers, and a listener on channel 0 must deliver two game messages before one reply is sent
// back. In the second, the engine logs in to the fixture's server and the captured login goes to a
// script as hex on its command line. The script's exit status and printed text then decide the
// result.
bool PythonCryptographyMissing() {
  return ::access("/usr/bin/python3", X_OK) != 0 ||
         std::system("/usr/bin/python3 -c 'import cryptography' >/dev/null 2>&1") != 0;
}

TEST_F(LobbyWorld, APythonPeerSendsHandMadeFramesAndReadsOurs) {
  if (PythonCryptographyMissing()) GTEST_SKIP() << "python3-cryptography is missing";
  int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the kernel picks a free one and parallel runs do not collide.
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  // Reads back the port the kernel chose, in network order, hence the ntohs below.
  socklen_t len = sizeof a;
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string command = "timeout 60 /usr/bin/python3 " + testsupport::SourceDir() + "/tests/netplay_lobby/lobby_peer.py " +
                              std::to_string(ntohs(a.sin_port)) + " " + testsupport::HexOf(kKey, sizeof kKey) + " 2>&1";
  // Runs on its own thread because fgets blocks until the script closes its output, while this
  // thread must accept and serve it. The script's 60 second limit also bounds the wait in the
  // future's destructor if an assertion returns early.
  auto peer = std::async(std::launch::async, [command] {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return std::make_pair(-1, out);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    const int status = ::pclose(f);
    // Exit codes run from 0 to 255, so -1 can only mean that popen failed or the shell did not
    // exit normally.
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  });
  pollfd p{listening, POLLIN, 0};
  // Without this bound, a script that dies before connecting would leave accept blocked forever.
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  const int s = ::accept(listening, nullptr, nullptr);
  ::close(listening);
  ASSERT_GE(s, 0);

  TQNKeyMsg key(kKey, sizeof kKey);
  TQNArg_ConnectToServer arg{};
  std::strcpy(arg.host, "127.0.0.1");
  std::strcpy(arg.loginName, "racer");
  arg.userId = 10;
  arg.callbacks = Callbacks();
  arg.sessionKey = &key;
  ServerRef server = gServers->AddServer(new cServerData(&arg, s));
  ChannelRef control;
  ASSERT_TRUE(server && server->channels->Find(0, control));
  ASSERT_TRUE(StartListener(server, control, TQN_PRIORITY_NORMAL));

  ASSERT_TRUE(Eventually([&] { return games_.Count() == 2; }, 60));
  {
    std::lock_guard<std::mutex> g(games_.lock);
    EXPECT_EQ(games_.calls[0].opcode, 137);
    EXPECT_EQ(games_.calls[0].sender, 55);
    EXPECT_EQ(std::string(games_.calls[0].data.begin(), games_.calls[0].data.end()), "split");
    EXPECT_EQ(games_.calls[1].opcode, 139);
    EXPECT_EQ(std::string(games_.calls[1].data.begin(), games_.calls[1].data.end()), "pair");
  }
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, "reply", 5), TQN_OK);
  // Waits for the script to exit, so the reply has to be sent first.
  const auto [status, out] = peer.get();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
}

}  // namespace
}  // namespace lobbytest

namespace lobbytest {
namespace {

// Our login record read by Python's struct and hashlib, which recompute its key digest.
TEST_F(LobbyWorld, APythonReaderDecodesOurLoginAndItsDigest) {
  // The struct and hashlib modules come with Python, so the interpreter alone is enough here.
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is missing";
  TQNArg_ConnectToServer arg = ConnectArg(31);
  arg.flags = 0x5;
  arg.callerValue = 0xBEEF;
  ASSERT_EQ(gLobbyInterface->ConnectToServer(&arg), 0);
  const std::vector<uint8_t> login = standIn_.LoginMessageOf(0);
  const std::string command = "timeout 60 /usr/bin/python3 " + testsupport::SourceDir() + "/tests/netplay_lobby/login_reader.py " +
                              testsupport::HexOf(login.data(), login.size()) + " " +
                              testsupport::HexOf(kKey, sizeof kKey) + " 2>&1";
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
  const int status = ::pclose(f);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // The whole output must match, so even a warning on stderr fails the test. Flags 0x5 print as 5
  // and 0xBEEF as beef.
  EXPECT_EQ(out, "opcode=256 userId=31 name=racer data=abab caller=beef flags=5 version=4.5.0.0 host=set ip=127.0.0.1\n");
}

}  // namespace
}  // namespace lobbytest
