// A game-server double that carries packets between processes: each client holds one end of a
// sequenced-packet socket pair whose other end a hub (the test) relays. Frames are
// {u32 kind, u32 user, u32 length} and the bytes; the client's reader thread plays the lobby's
// delivery thread. Kinds: 134 a message to one user, 135 to all, 136 a datagram to all; from
// the hub: 1 a user joined, 2 a user left, 3 the room's master changed, 4 a game message (user:
// its sender), 7 go on (every client asked); to the hub: 5 a request to the test (user: its code), 6 the client's report.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

namespace racetest {

enum : uint32_t {
  kFrameToUser = 134,
  kFrameToAll = 135,
  kFrameDatagramToAll = 136,
  kFrameJoined = 1,
  kFrameLeft = 2,
  kFrameMaster = 3,
  kFrameMessage = 4,
  kFrameRequest = 5,
  kFrameReport = 6,
  kFrameGo = 7,
};

// A wait bounded by a generous time, for a loaded machine.
class Deadline final : public cAbortCheck {
 public:
  Deadline() : end_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {}
  int Check() override { return std::chrono::steady_clock::now() > end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

template <typename Done>
bool WaitFor(Done done) {
  Deadline deadline;
  while (!done()) {
    if (deadline.Check()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline bool WriteFrame(int fd, uint32_t kind, uint32_t user, const uint8_t* bytes, int length) {
  std::vector<uint8_t> frame(12 + static_cast<size_t>(length));
  PacketPut32(frame.data(), kind);
  PacketPut32(frame.data() + 4, user);
  PacketPut32(frame.data() + 8, static_cast<uint32_t>(length));
  if (length) std::memcpy(frame.data() + 12, bytes, static_cast<size_t>(length));
  return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// One frame; false at the end of the stream.
inline bool ReadFrame(int fd, uint32_t* kind, uint32_t* user, std::vector<uint8_t>* bytes) {
  uint8_t buffer[12 + 4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 12) return false;
  *kind = PacketGet32(buffer);
  *user = PacketGet32(buffer + 4);
  bytes->assign(buffer + 12, buffer + n);
  return true;
}

class PipeServer : public cTQN_GameServer {
 public:
  // With a worker the race room's requests run through the lobby link installed before.
  explicit PipeServer(int fd, INet_AsyncOps_Worker* worker = nullptr) : room(worker), fd_(fd) {
    connected = 1;
    reader_ = std::thread([this] { Read(); });
  }
  ~PipeServer() override {
    shutdown(fd_, SHUT_RDWR);
    reader_.join();
  }
  int SendGameMessage(const cTQN_User* target, const uint8_t* bytes, int length) override {
    return Send(target ? kFrameToUser : kFrameToAll, target, bytes, length);
  }
  int SendGameDatagram(const cTQN_User* target, const uint8_t* bytes, int length) override {
    return Send(target ? kFrameToUser : kFrameDatagramToAll, target, bytes, length);
  }
  int PopAddedUser(cTQN_User* out) override { return Pop(added_, out); }
  int PopRemovedUser(cTQN_User* out) override { return Pop(removed_, out); }
  void Request(uint32_t code) { Send(kFrameRequest, nullptr, nullptr, 0, code); }
  void Report(const std::string& text) {
    Send(kFrameReport, nullptr, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }

  cTQN_GameRoomServer room;
  std::atomic<int> go{0};  // the hub's go signals so far

 private:
  int Send(uint32_t kind, const cTQN_User* target, const uint8_t* bytes, int length, uint32_t user = 0) {
    std::lock_guard<std::mutex> lock(write_);
    return WriteFrame(fd_, kind, target ? target->id : user, bytes, length) ? 0 : -1;
  }
  int Pop(std::deque<cTQN_User>& list, cTQN_User* out) {
    std::lock_guard<std::mutex> lock(lists_);
    if (list.empty()) return 0;
    *out = list.front();
    list.pop_front();
    return 1;
  }
  void Read() {
    uint32_t kind, user;
    std::vector<uint8_t> bytes;
    while (ReadFrame(fd_, &kind, &user, &bytes)) {
      if (kind == kFrameMessage) {
        OnGameMessage(user, bytes.data(), static_cast<int>(bytes.size()));
      } else if (kind == kFrameGo) {
        ++go;
      } else if (kind == kFrameMaster) {
        room.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = user; });
      } else if (kind == kFrameJoined || kind == kFrameLeft) {
        cTQN_User u;
        u.id = user;
        std::snprintf(u.name, sizeof u.name, "user%u", user);
        std::lock_guard<std::mutex> lock(lists_);
        (kind == kFrameJoined ? added_ : removed_).push_back(u);
      }
    }
  }

  int fd_;
  std::mutex write_, lists_;
  std::deque<cTQN_User> added_, removed_;
  std::thread reader_;
};

// A client of `clients` joins the online race through `server`: its user id, a fresh set-up and
// packet layer in the race's state, then the joins of all. False when they do not all come.
inline bool JoinOnlineRace(uint32_t id, PipeServer& server, int clients) {
  Online_CurrentPersona()->gameUserId = id;
  Online_SetRaceServers(&server, &server.room);
  GmeSetup_Reset();
  Packet_Reset(1);
  gPacketState = 3;
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsOnlineRace, 1);
  return WaitFor([clients] {
    Packet_PollJoins();
    return gConnQ.Count() == clients && gConnQ.hostId.load() != 0;
  });
}

// The clients, one process each: `client(c, fd)` runs in the child on its end of a sequenced-packet
// socket pair, and the child ends with it. The hub keeps the other ends.
template <typename Client>
void ForkClients(int n, int* hubEnds, pid_t* children, Client client) {
  for (int c = 0; c < n; ++c) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < c; ++k) close(hubEnds[k]);
      close(pair[0]);
      client(c, pair[1]);
      _exit(0);
    }
    close(pair[1]);
    hubEnds[c] = pair[0];
    children[c] = pid;
  }
}

// The hub: every frame of client c but its report goes to `frame(c, kind, user, bytes)`; the
// reports are kept by the client's user id. It runs until all n have reported or `seconds` have
// passed, then closes its ends and waits for the children, each of which must end with status 0.
template <typename Frame>
std::map<uint32_t, std::string> RunHub(int n, const int* hubEnds, const pid_t* children, const uint32_t* ids,
                                       int seconds, Frame frame) {
  std::map<uint32_t, std::string> reports;
  std::vector<bool> open(static_cast<size_t>(n), true);
  std::vector<pollfd> fds(static_cast<size_t>(n));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (static_cast<int>(reports.size()) < n && std::chrono::steady_clock::now() < end) {
    for (int c = 0; c < n; ++c) fds[c] = {open[c] ? hubEnds[c] : -1, POLLIN, 0};
    if (poll(fds.data(), static_cast<nfds_t>(n), 100) <= 0) continue;
    for (int c = 0; c < n; ++c) {
      if (!(fds[c].revents & (POLLIN | POLLHUP))) continue;
      uint32_t kind, user;
      std::vector<uint8_t> bytes;
      if (!ReadFrame(hubEnds[c], &kind, &user, &bytes)) {
        open[c] = false;
        continue;
      }
      if (kind == kFrameReport) reports[ids[c]] = std::string(bytes.begin(), bytes.end());
      else frame(c, kind, user, bytes);
    }
  }
  for (int c = 0; c < n; ++c) close(hubEnds[c]);
  for (int c = 0; c < n; ++c) {
    int status = 0;
    waitpid(children[c], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ids[c];
  }
  return reports;
}

}  // namespace racetest
