// A game-server double that carries packets between processes: each client holds one end of a
// sequenced-packet socket pair whose other end a hub (the test) relays. Frames are
// {u32 kind, u32 user, u32 length} and the bytes; the client's reader thread plays the lobby's
// delivery thread. Kinds: 134 a message to one user, 135 to all, 136 a datagram to all; from
// the hub: 1 a user joined, 2 a user left, 3 the room's master changed, 4 a game message (user:
// its sender), 7 go on (every client asked); to the hub: 5 a request to the test (user: its code), 6 the client's report.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/gameserver.h"
#include "race/packet.h"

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

}  // namespace racetest
