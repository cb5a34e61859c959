// TQNComm against peers written with Python's socket module, on loopback only.
#include "netplay/tqncomm.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A Python peer started with a script; the script prints one line (a port) when it is ready.
class PyPeer {
 public:
  // Runs the script with python3 -c, so `arg` reaches it as sys.argv[1], and the child's standard
  // output becomes the pipe that ReadLine reads. When the pipe cannot be made, pid_ and out_ both
  // keep -1 and the destructor has nothing to undo.
  explicit PyPeer(const std::string& script, const std::string& arg = "0") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  // Scripts sleep for up to thirty seconds, so the child is killed rather than waited out, and
  // waitpid then collects it so that no zombie is left. The pid_ > 0 test matters: kill with -1
  // would signal every process the user may reach.
  ~PyPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // The first line the peer prints, within five seconds.
  std::string ReadLine() {
    // Bytes are taken one at a time so that nothing beyond the newline is consumed and a second
    // call starts at the peer's next line. A time-out or end-of-file ends the loop too, and the
    // caller gets what had arrived, perhaps an empty string.
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // The leading "0" turns an empty line into port 0, where stoi would throw on an empty string;
  // "40123" becomes "040123", which is still 40123 in base ten. Tests that assert a non-zero port
  // rely on this.
  uint16_t Port() { return uint16_t(std::stoi("0" + ReadLine())); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Listening starts before the port is printed, so a client that connects right after Port() is
// queued even if accept has not run yet. The script a test appends continues with `c`, the
// accepted connection.
const char* kServerPrelude =
    "import socket, sys, time\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', 0))\n"
    "s.listen(1)\n"
    "print(s.getsockname()[1], flush=True)\n"
    "c, _ = s.accept()\n";

// Uses EXPECT because ASSERT returns without a value and will not compile in a function that
// returns int; a failed connect therefore still hands back `s`. The caller closes it.
int ConnectTo(TQNComm& comm, uint16_t port) {
  int s = -1;
  sockaddr_in addr{};
  EXPECT_EQ(comm.BuildRemoteSocket("127.0.0.1", port, s, addr), 0);
  EXPECT_EQ(comm.ConnectSocket(s, addr), 0);
  return s;
}

TEST(TQNCommTcp, ConnectSendAndReceiveWithAPythonPeer) {
  PyPeer peer(std::string(kServerPrelude) +
              "data = b''\n"
              "while len(data) < 4: data += c.recv(4 - len(data))\n"
              "c.sendall(data.upper() + b'!')\n"
              "time.sleep(5)\n");
  uint16_t port = peer.Port();
  ASSERT_NE(port, 0);
  TQNComm comm;
  int s = ConnectTo(comm, port);
  EXPECT_STREQ(comm.localAddressText, "127.0.0.1");
  ASSERT_EQ(comm.SendToSocket(s, "ping", 4), 0);
  char buf[6];
  EXPECT_EQ(comm.ReceiveFromSocket(s, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "PING!");
  EXPECT_EQ(comm.CloseSocket(s), 0);
  EXPECT_EQ(s, -1);
}

TEST(TQNCommTcp, ASilentPeerIsGivenUpAfterSevenWaitsForAThousandBytes) {
  PyPeer peer(std::string(kServerPrelude) + "time.sleep(30)\n");
  uint16_t port = peer.Port();
  ASSERT_NE(port, 0);
  TQNComm comm;
  int s = ConnectTo(comm, port);
  std::vector<char> buf(1000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(comm.ReceiveFromSocket(s, buf.data(), buf.size()), TQN_COMM_TIMEOUT);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Seven waits of about a second come to 7 s with the default waitUnitMs, so the bounds reject
  // six waits or ten while leaving room for scheduling delays.
  EXPECT_GE(seconds, 6.5);
  EXPECT_LE(seconds, 9.0);
  comm.CloseSocket(s);
}

TEST(TQNCommTcp, PartialDataThenSilenceGivesThePartialCount) {
  PyPeer peer(std::string(kServerPrelude) + "c.sendall(b'x' * 30)\ntime.sleep(30)\n");
  uint16_t port = peer.Port();
  TQNComm comm;
  comm.waitUnitMs = 50;  // five silent waits of 50 ms
  int s = ConnectTo(comm, port);
  char buf[100];
  EXPECT_EQ(comm.ReceiveFromSocket(s, buf, sizeof buf), 30);
  EXPECT_EQ(buf[29], 'x');
  // buf is not initialised here, so the zero behind the thirty bytes has to come from
  // ReceiveFromSocket.
  EXPECT_EQ(buf[30], 0);
  comm.CloseSocket(s);
}

TEST(TQNCommTcp, APeerThatClosesMidwayGivesMinus28) {
  PyPeer peer(std::string(kServerPrelude) + "c.sendall(b'y' * 100)\nc.close()\ntime.sleep(5)\n");
  uint16_t port = peer.Port();
  TQNComm comm;
  int s = ConnectTo(comm, port);
  char buf[200];
  // Unlike silence, a close before the asked count is an error: the 100 bytes that did arrive are
  // not reported.
  EXPECT_EQ(comm.ReceiveFromSocket(s, buf, sizeof buf), TQN_COMM_INVALID_SOCKET);
  comm.CloseSocket(s);
}

TEST(TQNCommTcp, AcceptsAPythonClient) {
  TQNComm comm;
  int listening = -1;
  uint16_t port = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateListenSocketAnyPort(port, listening, addr), 0);
  ASSERT_NE(port, 0);

  int s = 123456;  // whatever the variable held is dropped on a time-out
  EXPECT_EQ(comm.AcceptTimed(listening, s, addr, 50), TQN_COMM_TIMEOUT);
  EXPECT_EQ(s, -1);

  PyPeer peer(
      "import socket, sys\n"
      "c = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
      "c.sendall(b'hi')\n"
      "print('sent', flush=True)\n"
      "c.recv(1)\n",
      std::to_string(port));
  ASSERT_EQ(comm.AcceptTimed(listening, s, addr, 5000), 0);
  char buf[2];
  EXPECT_EQ(comm.ReceiveFromSocket(s, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  char text[16];
  uint16_t peerPort = 0;
  EXPECT_EQ(comm.GetPeerName(s, text, sizeof text, peerPort), 0);
  EXPECT_STREQ(text, "127.0.0.1");
  comm.CloseSocket(s);
  comm.CloseSocket(listening);
}

TEST(TQNCommTcp, InvalidSocketsAndMissingNames) {
  TQNComm comm;
  int none = -1;
  EXPECT_EQ(comm.CloseSocket(none), 0);
  EXPECT_EQ(none, -1);
  char buf[4];
  EXPECT_EQ(comm.ReceiveFromSocket(-1, buf, 4), TQN_COMM_INVALID_SOCKET);
  sockaddr_in addr{};
  EXPECT_EQ(comm.ConnectSocket(none, addr), TQN_COMM_INVALID_SOCKET);
  int s = -1;
  EXPECT_EQ(comm.BuildRemoteSocket(nullptr, 80, s, addr), TQN_COMM_NO_NAME);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(TQNComm::IsInvalidSocket(-1), -1);
}

TEST(TQNCommTcp, ConnectionRefusedIsAnErrorWithItsCode) {
  TQNComm comm;
  int listening = -1;
  uint16_t port = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateListenSocketAnyPort(port, listening, addr), 0);
  // Closing the listener leaves a port number on which nothing listens, so connecting to it on
  // loopback is refused at once.
  comm.CloseSocket(listening);
  int s = -1;
  ASSERT_EQ(comm.BuildRemoteSocketByAddress("127.0.0.1", port, s, addr), 0);
  EXPECT_EQ(comm.ConnectSocket(s, addr), TQN_COMM_ERROR);
  EXPECT_EQ(comm.commErr, ECONNREFUSED);
  // Refused without blocking, the socket has no peer: the attempt does not complete.
  ASSERT_EQ(comm.SetNonBlocking(s), 0);
  // The result is dropped because a non-blocking connect may report either progress or the
  // refusal; the wait and CompleteAsynchConnection give the verdict.
  comm.Connect(s, addr);
  EXPECT_EQ(comm.WaitForSocket(s, 5000, true), 0);
  EXPECT_EQ(comm.CompleteAsynchConnection(s), TQN_COMM_ERROR);
  comm.CloseSocket(s);
  EXPECT_EQ(comm.WaitForSocketMicroseconds(s, 50, false), TQN_COMM_INVALID_SOCKET);
}

TEST(TQNCommTcp, APortRangeOfOneAlwaysGivesThatPort) {
  TQNComm comm;
  int s = -1;
  uint16_t free = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateListenSocketAnyPort(free, s, addr), 0);
  comm.CloseSocket(s);
  uint16_t port = 0;
  ASSERT_EQ(comm.CreateListenSocketInRange(port, free, free, s, addr), 0);
  EXPECT_EQ(port, free);
  comm.CloseSocket(s);
}

TEST(TQNCommUdp, DatagramsFromAPythonPeer) {
  TQNComm comm;
  int s = -1;
  uint16_t port = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateUdpSocketAnyPort(port, s, addr), 0);
  char buf[512];
  EXPECT_EQ(comm.PeekDatagram(s, nullptr, buf, sizeof buf), TQN_COMM_TIMEOUT);

  PyPeer peer(
      "import socket, sys\n"
      "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "u.sendto(b'a' * 600, ('127.0.0.1', int(sys.argv[1])))\n"
      "u.sendto(b'b' * 100, ('127.0.0.1', int(sys.argv[1])))\n"
      "print('sent', flush=True)\n",
      std::to_string(port));
  ASSERT_EQ(peer.ReadLine(), "sent");
  sockaddr_in from{};
  // 600 bytes do not fit the 512-byte buffer. The oversized datagram is consumed all the same, as
  // the peek that follows already sees the 100-byte one; that peek leaves its datagram for the
  // next receive.
  EXPECT_EQ(comm.ReceiveDatagram(s, &from, buf, sizeof buf), TQN_COMM_TOO_LARGE);
  EXPECT_EQ(comm.PeekDatagram(s, nullptr, buf, sizeof buf), 100);
  EXPECT_EQ(comm.ReceiveDatagram(s, &from, buf, sizeof buf), 100);
  EXPECT_EQ(buf[99], 'b');
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  comm.CloseSocket(s);
}

TEST(TQNCommUdp, SendsToAPythonPeer) {
  PyPeer peer(
      "import socket\n"
      "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "u.bind(('127.0.0.1', 0))\n"
      "print(u.getsockname()[1], flush=True)\n"
      "d, _ = u.recvfrom(2048)\n"
      "print(len(d), d[:3].decode(), flush=True)\n");
  uint16_t port = peer.Port();
  TQNComm comm;
  int s = -1;
  uint16_t mine = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateUdpSocketAnyPort(mine, s, addr), 0);
  sockaddr_in to{};
  comm.MakeAddress("127.0.0.1", port, to);
  EXPECT_EQ(comm.SendDatagram(s, &to, "abcdef", 6), 0);
  EXPECT_EQ(peer.ReadLine(), "6 abc");
  comm.CloseSocket(s);
}

TEST(TQNCommMisc, OpenDescriptorListShowsRuns) {
  TQNComm comm;
  int a = -1, b = -1;
  uint16_t pa = 0, pb = 0;
  sockaddr_in addr{};
  ASSERT_EQ(comm.CreateUdpSocketAnyPort(pa, a, addr), 0);
  ASSERT_EQ(comm.CreateUdpSocketAnyPort(pb, b, addr), 0);
  // POSIX hands out the lowest free descriptor, so two sockets in a row are usually neighbours,
  // and the rest depends on it. With a = 5 and b = 6, closing 5 leaves 6 without an open
  // predecessor, so the list must show it as the start of an entry.
  ASSERT_EQ(b, a + 1);
  int gap = a;
  comm.CloseSocket(gap);  // a single open descriptor after a closed one
  char text[1024];
  comm.OpenDescriptorList(text, sizeof text);
  // The added commas put one before and after each entry, so searching for ",6" finds an entry's
  // start; the character check below then rules out a longer number such as 60.
  std::string list = "," + std::string(text) + ",";
  size_t at = list.find("," + std::to_string(b));
  ASSERT_NE(at, std::string::npos) << text;
  char after = list[at + 1 + std::to_string(b).size()];
  EXPECT_TRUE(after == ',' || after == '-') << text;  // b starts a run
  comm.CloseSocket(b);
}

}  // namespace
