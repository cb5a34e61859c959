// Body of the race packet dispatch's fuzz target: arbitrary bytes cut into game messages from
// three senders (the host, a player, a stranger) and handed to Packet_Dispatch of a client in an
// online race with four cars, so that every packet type, pieces and their reassembly, the
// set-up transfer and the car messages see hostile input. The libFuzzer program and the unit
// test call it; under the sanitizers any stray access is caught.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cars/cars.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "race/spam.h"
#include "shell/gmesetup.h"

namespace packetfuzz {

// Sends go nowhere and succeed; the lobby yields the three users once.
class QuietServer : public cTQN_GameServer {
 public:
  QuietServer() { connected = 1; }
  int SendGameMessage(const cTQN_User*, const uint8_t*, int) override { return 0; }
  int SendGameDatagram(const cTQN_User*, const uint8_t*, int) override { return 0; }
  int PopAddedUser(cTQN_User* out) override {
    static const uint32_t kUsers[3] = {17, 40, 41};
    if (next_ >= 3) return 0;
    *out = cTQN_User{};
    out->id = kUsers[next_++];
    return 1;
  }
  int PopRemovedUser(cTQN_User*) override { return 0; }
  void Rewind() { next_ = 0; }

 private:
  int next_ = 0;
};

inline QuietServer gServer;
inline cTQN_GameRoomServer gRoom;
inline Cars_tCar gCars[4];

inline void Setup() {
  Online_CurrentPersona()->gameUserId = 17;
  Online_SetRaceServers(&gServer, &gRoom);
  gRoom.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = 40; });
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsOnlineRace, 1);
  GmeSetup_Set32(kRsOwnCar, 0);
  Packet_Reset(1);
  gPacketState = 3;
  gServer.Rewind();
  Packet_PollJoins();
  gConnQ.AssignSlots(17);
  for (int i = 0; i < 4; ++i) {
    gCars[i] = Cars_tCar{};
    gCars[i].carIndex = i;
    gCars[i].active = 1;
    gCars[i].carFlags = i < 2 ? kCarRacer | kCarPerson : kCarRacer | kCarComputer;
    if (i) gCars[i].carFlags |= kCarNetworkDriven;
    gRaceCars.cars[i] = &gCars[i];
  }
  gRaceCars.count = 4;
  SPAM_Init();
  SPAM_Reset();
}

// Each message: a byte whose low two bits choose the sender (40 the host, 41, 17 itself, 0),
// whose bits 2-5 give the length and whose top bit takes them as the length's high part, the
// next byte its low part; then that many bytes.
inline void DispatchAll(const uint8_t* data, size_t size) {
  Setup();
  static const uint32_t kSenders[4] = {40, 41, 17, 0};
  size_t at = 0;
  while (at < size) {
    const uint8_t head = data[at++];
    size_t length = head & 0x3C;
    if ((head & 0x80) && at < size) length = length * 64 + data[at++];  // (bits 2-5) x 256 + byte
    if (length > size - at) length = size - at;
    Packet_Dispatch(kSenders[head & 3], data + at, static_cast<int>(length));
    at += length;
  }
}

inline void Teardown() {
  SPAM_Shutdown();
  Packet_Reset(1);
  gRaceCars = Cars_tCarTable{};
  Online_SetRaceServers(nullptr, nullptr);
  Online_CurrentPersona()->gameUserId = 0;
}

}  // namespace packetfuzz
