// The stand-in server's limits against raw connections: no more clients than it serves, and none
// kept that never logs in.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/dbserver.h"
#include "host/registry.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "../commlib/loopback.h"

namespace {

class Limits : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int s : open_) ::close(s);
    if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
  }
  void Start(const std::vector<std::string>& extra) {
    ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey",
                                   "00112233445566778899aabbccddeeff"));
    port_ = loopback::FreePort();
    const std::string program = testsupport::BuildDir() + "/tools/dbserver/dbserver";
    std::vector<std::string> args = {program, "--port", std::to_string(port_), "--db", env_.path("server.db")};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 500; ++i) {
      int s = loopback::RawConnect(port_);
      if (s >= 0) {
        ::close(s);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the stand-in server did not start";
  }
  int Open() {
    const int s = loopback::RawConnect(port_);
    if (s >= 0) open_.push_back(s);
    return s;
  }
  // Whether the server closed the connection within the time (what it sends, heartbeat requests,
  // is read and dropped).
  static bool ClosedWithin(int s, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) != 1) return false;
      char buf[256];
      if (::recv(s, buf, sizeof buf, MSG_DONTWAIT) <= 0) return true;
    }
  }

  testsupport::TempEnv env_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::vector<int> open_;
};

TEST_F(Limits, ANewcomerPastTheConnectionLimitIsClosedUntilAPlaceIsFree) {
  // (The demo's 64 take a while to fill: each accept starts a thread.)
  Start({"--max-connections", "3"});
  // The start-up probe's connection may still be counted for a moment: settle on three held.
  std::vector<int> held;
  for (int round = 0; round < 5 && held.size() < 3; ++round) {
    while (held.size() < 3) {
      const int s = Open();
      ASSERT_GE(s, 0);
      held.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::erase_if(held, [](int s) { return ClosedWithin(s, 0); });
  }
  ASSERT_EQ(held.size(), 3u);
  const int past = Open();
  ASSERT_GE(past, 0);
  EXPECT_TRUE(ClosedWithin(past, 5000));
  for (int s : held) EXPECT_FALSE(ClosedWithin(s, 0));
  // One leaves: the next is served again.
  ::close(held[0]);
  std::erase(open_, held[0]);
  bool served = false;
  for (int tries = 0; !served && tries < 20; ++tries) served = !ClosedWithin(Open(), 300);
  EXPECT_TRUE(served);
}

TEST_F(Limits, AConnectionThatNeverLogsInIsClosedAfterTheIdleTimeOut) {
  Start({"--idle", "1"});
  const int silent = Open();
  ASSERT_GE(silent, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ClosedWithin(silent, 6000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The car check needs the installation's car kit beside the catalogue: without it every car would
// check as one without a body, so the server does not start, and says why.
TEST_F(Limits, ACatalogueWithoutTheInstallationsCarKitIsRefusedAtStart) {
  const std::string program = testsupport::BuildDir() + "/tools/dbserver/dbserver";
  const std::string catalog = testsupport::BuildDir() + "/demo/Data/DB/Online.MDB";
  const struct {
    const char* what;
    std::string extra;
  } cases[] = {
      {"no installation named", ""},
      {"an installation without Data/Models", " --install " + env_.dir()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = env_.path("start.log");
    const std::string command = program + " --port " + std::to_string(loopback::FreePort()) + " --db " +
                                env_.path("server.db") + " --catalog " + catalog + c.extra + " 2>" + log;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(testsupport::ReadFile(log).find("--catalog needs --install"), std::string::npos)
        << testsupport::ReadFile(log);
  }
}

}  // namespace
