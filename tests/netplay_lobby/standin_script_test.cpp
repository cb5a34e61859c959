// The stand-in lobby program's chat script (--chat-script FILE), as `make run` and the smoke tests
// use it: the program runs on its own ports, raw clients on loopback ask its chat server for rooms.
// A room the script refuses gets the refusal with its code, others are granted; a "drop" ends the
// room's users' connections once; the file is read again on each change, even two changes within
// one second; lines it cannot use are skipped.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../loginserver/store.h"
#include "netplay/bytes.h"
#include "netplay/msgpack.h"
#include "server.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

constexpr uint16_t kChannelRequest = 262, kDenied = 531, kGranted = 532;

// The lobby program on a free base port (it takes three: primary, rooms, chat).
class LobbyProgram {
 public:
  LobbyProgram(const std::string& store, const std::string& script, const std::string& log) {
    std::mt19937 rng(std::random_device{}());
    const std::string program = testsupport::BuildDir() + "/tools/lobbyserver/lobbyserver";
    for (int attempt = 0; attempt < 20 && !pid_; ++attempt) {
      const int port = 20000 + int(rng() % 39990);
      const pid_t pid = ::fork();
      if (pid < 0) return;
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::freopen(log.c_str(), "a", stdout)) ::dup2(STDOUT_FILENO, STDERR_FILENO);
        const std::string p = std::to_string(port);
        ::execl(program.c_str(), program.c_str(), "--port", p.c_str(), "--db", store.c_str(), "--chat-script",
                script.c_str(), "--log", (log + ".lobby").c_str(), nullptr);
        ::_exit(127);
      }
      const std::string listening = "lobbyserver: listening on 127.0.0.1:" + std::to_string(port) + "\n";
      bool ended = false;
      for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;  // a port was taken: try another
        if (!ended && testsupport::ReadFile(log).find(listening) != std::string::npos) {
          pid_ = pid;
          port_ = port;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
  }
  ~LobbyProgram() {
    if (pid_ > 0) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  uint16_t chatPort() const { return uint16_t(port_ + 2); }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// One message, or the opcode 0 for a connection that ended, or 1 for nothing within the time.
struct Message {
  uint16_t opcode = 1;
  std::vector<uint8_t> body;
};
Message Read(int s, int milliseconds) {
  Message m;
  std::vector<uint8_t> in;
  size_t want = 4;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (in.size() < want) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    pollfd p{s, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) != 1) return m;
    uint8_t buffer[4096];
    const ssize_t k = ::recv(s, buffer, std::min(sizeof buffer, want - in.size()), 0);
    if (k <= 0) return Message{0, {}};
    in.insert(in.end(), buffer, buffer + k);
    if (in.size() == 4) want = std::max<size_t>(4, tqn::GetBE16(in.data() + 2));
  }
  m.opcode = tqn::GetBE16(in.data());
  m.body.assign(in.begin() + 4, in.end());
  return m;
}

// Asks for the room of a channel id as the channel box does; the answer's opcode and first word
// (the refusal's code or the granted id), skipping the greeting's lists.
std::pair<uint16_t, int32_t> AskRoom(int s, uint32_t id) {
  TQNChannelRecord request{};
  request.id = id;
  std::snprintf(request.name, sizeof request.name, "LOBBY");
  const std::vector<uint8_t> m = MsgPack().Compress(kChannelRequest, &request);
  if (m.empty() || ::send(s, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) return {0, 0};
  for (int i = 0; i < 20; ++i) {
    const Message answer = Read(s, 3000);
    if (answer.opcode == kDenied || answer.opcode == kGranted)
      return {answer.opcode, answer.body.size() >= 4 ? int32_t(tqn::GetBE32(answer.body.data())) : 0};
    if (answer.opcode <= 1) return {answer.opcode, 0};
  }
  return {1, 0};
}

// Whether the server ends the connection within the time (what it sends before is skipped).
bool Ends(int s, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until)
    if (Read(s, 200).opcode == 0) return true;
  return false;
}

class LobbyChatScript : public ::testing::Test {
 protected:
  void SetUp() override {
    logins::Store store;
    ASSERT_TRUE(store.Open(env_.path("netplay.sqlite")));
    Write("");
    program_ = std::make_unique<LobbyProgram>(env_.path("netplay.sqlite"), env_.path("chat.txt"), env_.path("out.log"));
    ASSERT_TRUE(program_->running()) << testsupport::ReadFile(env_.path("out.log"));
  }
  void TearDown() override {
    for (int s : sockets_) ::close(s);
    program_.reset();
  }
  void Write(const std::string& text) { std::ofstream(env_.path("chat.txt"), std::ios::trunc) << text; }
  int Client(uint32_t user) {
    const int s = lobbysrv::ClientLogin(program_->chatPort(), user, ("racer" + std::to_string(user)).c_str(), nullptr, 0);
    if (s >= 0) sockets_.push_back(s);
    return s;
  }
  // The script is read once a second: a room's answer after a change is awaited this long.
  template <class Done>
  bool Within(int milliseconds, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  testsupport::TempEnv env_;
  std::unique_ptr<LobbyProgram> program_;
  std::vector<int> sockets_;
};

TEST_F(LobbyChatScript, RefusesTheRoomsItNamesAndFollowsEachChangeOfTheFile) {
  const int a = Client(10);
  ASSERT_GE(a, 0);
  EXPECT_EQ(AskRoom(a, 6), (std::pair<uint16_t, int32_t>{kGranted, 6})) << "nothing refused yet";

  // Junk lines are skipped; the good ones count. Two changes within a second are both read.
  Write("refuse 6\nrefuse\nrefuse -3\nrefuse seven\nfrobnicate 8\n\nrefuse 7 trailing words\n");
  ASSERT_TRUE(Within(4000, [&] { return AskRoom(a, 6).first == kDenied; }));
  EXPECT_EQ(AskRoom(a, 6), (std::pair<uint16_t, int32_t>{kDenied, -7})) << "the refusal carries its code";
  EXPECT_EQ(AskRoom(a, 7).first, kDenied);
  EXPECT_EQ(AskRoom(a, 8).first, kGranted) << "an unknown verb refuses nothing";
  Write("refuse 8\n");
  struct stat first {};
  ASSERT_EQ(::stat(env_.path("chat.txt").c_str(), &first), 0);
  ASSERT_TRUE(Within(4000, [&] { return AskRoom(a, 8).first == kDenied; }));
  // The next change within the same second of the clock, at the same size and inode.
  Write("refuse 9\n");
  timespec times[2] = {first.st_atim, first.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, env_.path("chat.txt").c_str(), times, 0), 0);
  ASSERT_TRUE(Within(4000, [&] { return AskRoom(a, 9).first == kDenied; })) << "the second change was read";
  EXPECT_EQ(AskRoom(a, 6).first, kGranted) << "a room the script no longer names is granted again";
  EXPECT_EQ(AskRoom(a, 8).first, kGranted);
}

TEST_F(LobbyChatScript, DropEndsTheRoomsUsersOnceAndLeavesOtherRooms) {
  const int inRoom = Client(10), alsoInRoom = Client(11), elsewhere = Client(12);
  ASSERT_TRUE(inRoom >= 0 && alsoInRoom >= 0 && elsewhere >= 0);
  ASSERT_EQ(AskRoom(inRoom, 5).first, kGranted);
  ASSERT_EQ(AskRoom(alsoInRoom, 5).first, kGranted);
  ASSERT_EQ(AskRoom(elsewhere, 4).first, kGranted);

  Write("drop 5\n");
  EXPECT_TRUE(Ends(inRoom, 4000));
  EXPECT_TRUE(Ends(alsoInRoom, 4000));
  EXPECT_EQ(AskRoom(elsewhere, 4).first, kGranted) << "another room's user stays connected";

  // The same script does not drop again: a user who joins room 5 afterwards keeps the connection.
  const int back = Client(13);
  ASSERT_GE(back, 0);
  ASSERT_EQ(AskRoom(back, 5).first, kGranted);
  EXPECT_FALSE(Ends(back, 2500)) << "a drop happens once per change of the file";
  EXPECT_EQ(AskRoom(back, 5).first, kGranted);
  const std::string log = testsupport::ReadFile(env_.path("out.log.lobby"));
  EXPECT_NE(log.find("channel 5 dropped with its 2 users"), std::string::npos) << log;
}

}  // namespace
