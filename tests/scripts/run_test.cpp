// scripts/run.sh against a stand-in demo installation: a launcher and servers that are small shell
// scripts doing what each case needs.
#include "support/paths.h"
#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;

namespace {

// Each test builds its own imitation of the build tree under the TempEnv folder, writes just the
// programs its case needs, then calls Run() and judges the script by its exit status, its stderr
// and the marker files the programs leave.
class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = env_.path("build");
    fs::create_directories(build_ + "/demo/tqn");
    fs::create_directories(build_ + "/tools/dbserver");
    fs::create_directories(build_ + "/tools/loginserver");
    fs::create_directories(build_ + "/tools/lobbyserver");
  }

  // The body runs behind a sh line, and mode 0700 makes the file executable, without which the
  // script could not launch it.
  void Program(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
  }
  // The launcher stand-in: notes whether the server was up when the client started, then ends
  // with `code`.
  void Client(int code) {
    // $0 is demo/tqn/QLM, so the log read is demo/dbserver.log as it stands when the client
    // starts. The explicit exit comes last, so a missing log, which makes cat fail, does not
    // change the status.
    Program(build_ + "/demo/tqn/QLM", "cat \"$(dirname \"$0\")/../dbserver.log\" > \"" + env_.path("seen") +
                                          "\" 2>/dev/null\nexit " + std::to_string(code) + "\n");
  }
  // A server that says it listens and runs until it is stopped, noting the stop.
  void GoodServer(const std::string& name) {
    // The trap is set before the listening line is printed, so a stop sent after that line finds
    // it in place. A shell runs a trap only once its foreground command ends, so the short sleep
    // keeps the stop quick.
    Program(build_ + "/tools/" + name + "/" + name,
            "trap 'echo stopped > \"" + env_.path(name + "-stopped") + "\"; exit 0' TERM\n"
            "echo \"" + name + ": listening on 127.0.0.1\"\nwhile :; do sleep 0.05; done\n");
  }
  void GoodServers() {
    GoodServer("dbserver");
    GoodServer("loginserver");
    GoodServer("lobbyserver");
  }

  int Run(std::string* err) {
    std::string cmd = "'" + testsupport::SourceDir() + "/scripts/run.sh' '" + build_ + "' >'" +
                      env_.path("out") + "' 2>'" + env_.path("err") + "'";
    int status = std::system(cmd.c_str());
    *err = ReadFile(env_.path("err"));
    // std::system returns a wait status, not an exit code: a script ending with 3 gives 3 here,
    // and a shell killed by a signal gives -1, which matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempEnv env_;
  std::string build_;
};

TEST_F(RunScript, TheClientsStatusIsTheScriptsAndTheServersAreStopped) {
  GoodServers();
  for (int code : {0, 3}) {
    // Markers left by the pass with code 0 would satisfy the checks of the pass with code 3, so
    // they go first.
    fs::remove(env_.path("dbserver-stopped"));
    fs::remove(env_.path("loginserver-stopped"));
    fs::remove(env_.path("lobbyserver-stopped"));
    Client(code);
    std::string err;
    EXPECT_EQ(Run(&err), code) << err;
    EXPECT_TRUE(fs::exists(env_.path("dbserver-stopped"))) << err;
    EXPECT_TRUE(fs::exists(env_.path("loginserver-stopped"))) << err;
    EXPECT_TRUE(fs::exists(env_.path("lobbyserver-stopped"))) << err;
    // The client started once the server listened.
    EXPECT_NE(ReadFile(env_.path("seen")).find("listening"), std::string::npos);
  }
}

TEST_F(RunScript, AServerThatCouldNotStartIsReportedWithItsLogAndTheClientStillDecides) {
  GoodServer("loginserver");
  GoodServer("lobbyserver");
  Program(build_ + "/tools/dbserver/dbserver", "echo 'dbserver: cannot listen on 127.0.0.1:43300' >&2\nexit 1\n");
  Client(0);
  std::string err;
  EXPECT_EQ(Run(&err), 0) << err;
  EXPECT_NE(err.find("run.sh: dbserver could not start (exit status 1)"), std::string::npos) << err;
  // The servers that did start must not be named in the errors.
  EXPECT_EQ(err.find("loginserver"), std::string::npos) << err;
  EXPECT_EQ(err.find("lobbyserver"), std::string::npos) << err;
  EXPECT_NE(err.find("dbserver: cannot listen on 127.0.0.1:43300"), std::string::npos) << err;
}

TEST_F(RunScript, ARunBesideAnotherLeavesTheOthersServerLogsAlone) {
  GoodServers();
  Client(0);
  WriteFile(build_ + "/demo/dbserver.log", "the first run's server\n");
  WriteFile(build_ + "/demo/loginserver.log", "the first run's other server\n");
  // The first run holds the logs while it goes on.
  int lock = ::open((build_ + "/demo/.servers.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  // A flock belongs to the open file, not to the path, so the script's own open of the same lock
  // file conflicts with this one. LOCK_NB makes the test fail at once instead of hanging.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  std::string err;
  EXPECT_EQ(Run(&err), 0) << err;
  ::close(lock);
  EXPECT_EQ(ReadFile(build_ + "/demo/dbserver.log"), "the first run's server\n");
  EXPECT_EQ(ReadFile(build_ + "/demo/loginserver.log"), "the first run's other server\n");
  // Its own logs went with it.
  for (auto& entry : fs::directory_iterator(build_ + "/demo")) {
    std::string name = entry.path().filename().string();
    // The dot test leaves out .servers.lock, whose name also contains "server". A log left under a
    // name other than the three usual ones fails the check.
    if (name.find("server") != std::string::npos && name[0] != '.') {
      EXPECT_TRUE(name == "dbserver.log" || name == "loginserver.log" || name == "lobbyserver.log") << name;
    }
  }
}

}  // namespace
