// The stand-in lobby server under many connections: every connection that ends gives back its
// socket, its thread and its buffers, and a server out of descriptors waits for one to come free instead of
// spinning, then takes the client that waited.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "server.h"
#include "support/waituntil.h"

namespace lobbytest {
namespace {

size_t Entries(const char* folder) {
  size_t n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n - (std::strcmp(folder, "/proc/self/fd") == 0 ? 1 : 0);  // the listing's own descriptor
}
size_t Descriptors() { return Entries("/proc/self/fd"); }
size_t Threads() { return Entries("/proc/self/task"); }

int Connect(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Heap bytes in use, over every arena (the connections' threads allocate from arenas of their own).
size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(LobbyStandInLoad, ThreeThousandClosedConnectionsLeaveNoSocketOrThread) {
  // A leak shows in the counts, not in running out: room for what a slow reader keeps open.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 8192 && limit.rlim_max > limit.rlim_cur) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  lobbysrv::Server server(nullptr);
  ASSERT_TRUE(server.Listen("127.0.0.1", 0));
  server.SetRecording(false);
  server.Start();
  const size_t fds = Descriptors(), threads = Threads(), heap = HeapInUse();
  // Three kinds of client: one that logs in, one that only connects, one that sends a frame the
  // server refuses.
  const uint8_t refused[4] = {0, 1, 0, 2};  // a length below the header's own
  for (int i = 0; i < 3000; ++i) {
    int s = -1;
    switch (i % 3) {
      case 0: s = lobbysrv::ClientLogin(server.Port(), uint32_t(100 + i), "load", nullptr, 0); break;
      case 1: s = Connect(server.Port()); break;
      case 2:
        s = Connect(server.Port());
        if (s >= 0) {
          ASSERT_EQ(::send(s, refused, sizeof refused, MSG_NOSIGNAL), 4);
        }
        break;
    }
    ASSERT_GE(s, 0) << "connection " << i;
    ::close(s);
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Descriptors() == fds && Threads() == threads; }, 10))
      << Descriptors() << " descriptors (" << fds << " before), " << Threads() << " threads (" << threads
      << " before)";
  // A thread that has ended is gone from the task list at once: only the join gives back its
  // stack and the connection's record.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return server.Serving() == 0; }, 10))
      << server.Serving() << " connections' threads not joined";
  // What a closed connection keeps is its login's small record: its two 64 KB work buffers
  // (128 MB over the 1,000 logins) are gone.
  const size_t grown = HeapInUse() - std::min(HeapInUse(), heap);
  EXPECT_LT(grown, size_t(32) << 20) << grown << " bytes more in use";
  // Still serving, and the logins were counted under their numbers.
  const int s = lobbysrv::ClientLogin(server.Port(), 1, "after", nullptr, 0);
  EXPECT_GE(s, 0);
  EXPECT_TRUE(server.WaitLogin(1000, 5000));
  EXPECT_EQ(server.LoginOf(1000).user.userId, 1u);
  ::close(s);
  server.Stop();
}

TEST(LobbyStandInLoad, OutOfDescriptorsTheAcceptLoopWaitsAndTakesTheNextClientOnceOneEnds) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  lobbysrv::Server server(nullptr);
  ASSERT_TRUE(server.Listen("127.0.0.1", 0));
  server.SetRecording(false);
  server.Start();
  // Three clients logged in, then every free descriptor number under a low limit taken but one,
  // which the next client's socket takes: its server side has none, so the server sits with a
  // client it cannot accept. (The limit caps numbers, and numbers in use may have gaps.)
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    const int s = lobbysrv::ClientLogin(server.Port(), uint32_t(i + 1), "held", nullptr, 0);
    ASSERT_GE(s, 0);
    held.push_back(s);
  }
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  ::close(fillers.back());
  fillers.pop_back();
  const int waiting = Connect(server.Port());
  ASSERT_GE(waiting, 0);
  ::usleep(100000);
  const double before = CpuSeconds();
  ::usleep(500000);
  const double spent = CpuSeconds() - before;
  // A spinning loop burns what the machine gives it of the 0.5 s (a quarter even on a machine
  // loaded four times over); a waiting one a few wake-ups' worth.
  EXPECT_LT(spent, 0.04);
  // One client leaves: the waiting one is taken and can log in.
  ::close(held.back());
  held.pop_back();
  TQNLoginInfoRecord login{};
  login.user.userId = 77;
  std::snprintf(login.version, sizeof login.version, "4.5.0.0");
  const std::vector<uint8_t> request = MsgPack().Compress(256, &login);
  ASSERT_EQ(::send(waiting, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  timeval wait{5, 0};
  ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  uint8_t header[4] = {};
  EXPECT_EQ(::recv(waiting, header, 4, MSG_WAITALL), 4);
  EXPECT_EQ(header[0] * 256 + header[1], 288);
  ::close(waiting);
  for (int s : held) ::close(s);
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  server.Stop();
}

}  // namespace
}  // namespace lobbytest
