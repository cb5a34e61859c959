// A game-server double inside the test process: it records what the packet layer sends, hands
// out the joins and departures a test queues, and counts as connected.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"

namespace racetest {

struct SentPacket {
  uint32_t target;  // 0: every user
  int channel;      // 0 messages, 1 datagrams
  std::vector<uint8_t> bytes;
};

class RecordingServer : public cTQN_GameServer {
 public:
  RecordingServer() { connected = 1; }
  int SendGameMessage(const cTQN_User* target, const uint8_t* bytes, int length) override {
    return Record(target, 0, bytes, length);
  }
  int SendGameDatagram(const cTQN_User* target, const uint8_t* bytes, int length) override {
    return Record(target, 1, bytes, length);
  }
  int PopAddedUser(cTQN_User* out) override { return Pop(added, out); }
  int PopRemovedUser(cTQN_User* out) override { return Pop(removed, out); }

  void Join(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    cTQN_User u;
    u.id = id;
    std::snprintf(u.name, sizeof u.name, "user%u", id);
    added.push_back(u);
  }
  void Leave(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    cTQN_User u;
    u.id = id;
    removed.push_back(u);
  }
  std::vector<SentPacket> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SentPacket> out;
    out.swap(sent);
    return out;
  }

  int result = 0;  // what every send answers
  std::mutex mutex;
  std::vector<SentPacket> sent;
  std::deque<cTQN_User> added, removed;

 private:
  int Record(const cTQN_User* target, int channel, const uint8_t* bytes, int length) {
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back({target ? target->id : 0, channel, std::vector<uint8_t>(bytes, bytes + length)});
    return result;
  }
  int Pop(std::deque<cTQN_User>& list, cTQN_User* out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (list.empty()) return 0;
    *out = list.front();
    list.pop_front();
    return 1;
  }
};

// Installs a recording server and a game room for a test, as the local user `local`, with an
// online race game open; puts the never-connected objects back at the end.
class NetScope {
 public:
  explicit NetScope(uint32_t local) {
    Online_CurrentPersona()->gameUserId = local;
    Online_SetRaceServers(&server, &room);
    Packet_Reset(1);
    gPacketState = 3;
  }
  ~NetScope() {
    Packet_Reset(1);
    for (int t = 0; t < kPacketTypes; ++t) Packet_SetHandler(t, nullptr);
    Online_SetRaceServers(nullptr, nullptr);
    Online_CurrentPersona()->gameUserId = 0;
  }
  // Lists peers as the lobby's joins would, and takes the hellos out of the record.
  void Peers(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) server.Join(id);
    Packet_PollJoins();
    server.Take();
  }

  RecordingServer server;
  cTQN_GameRoomServer room;
};

}  // namespace racetest
