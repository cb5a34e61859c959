// Three clients of one online race, each a process of its own, linked by the pipe double
// through a hub in the test: joins and slots, the host, the lobby's and the race start's
// barriers, the set-up transfer, car states, a host change and a player who leaves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "cars/cars.h"
#include "race/packet.h"
#include "race/sim.h"
#include "race/simcom.h"
#include "race/spam.h"
#include "online/session.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "pipedouble.h"

namespace {

using namespace racetest;

constexpr uint32_t kIds[3] = {900, 17, 300};
constexpr uint32_t kFirstHost = 300, kSecondHost = 900, kLeaver = 17;
constexpr uint32_t kRequestHostChange = 1, kRequestLeave = 2, kRequestListed = 3, kRequestHeard = 4;
constexpr int kComputerCar = 3;

using Clock = std::chrono::steady_clock;

uint8_t SetupByte(int i) { return static_cast<uint8_t>(i * 31 + 5); }

// One client's whole race; what went wrong, or "".
std::string RunClient(uint32_t id, PipeServer& server) {
  std::ostringstream fail;
  auto check = [&](bool ok, const char* what) {
    if (!ok) fail << "client " << id << ": " << what << "\n";
    return ok;
  };
  if (!check(JoinOnlineRace(id, server, 3), "joins")) return fail.str();
  check(gConnQ.GetUserSlot(900) == 2 && gConnQ.GetUserSlot(17) == 0 && gConnQ.GetUserSlot(300) == 1, "slots");
  check(Packet_IsHost(0) == (id == kFirstHost), "one host");
  // A packet from a peer not yet listed is dropped, and a stage is announced once: the lobby's
  // barrier begins once every client lists every other.
  server.Request(kRequestListed);
  check(WaitFor([&] { return server.go.load() > 0; }), "everybody listed");
  Deadline d1, d11;
  check(Packet_WaitStage(1, &d1) == 1, "stage 1");
  check(Packet_WaitStage(11, &d11) == 1, "stage 11");

  // The host's set-up travels; the others' is overwritten byte for byte.
  for (int i = kSetupFirstByte; i < kSetupFirstByte + kSetupBytes; ++i)
    gRaceSetup[i] = id == kFirstHost ? SetupByte(i) : 0;
  GmeSetup_Set32(kRsOnline, 1);
  check(Simcom_SyncSetup() == 1, "set-up transfer");
  check(id == kFirstHost || Simcom_SetupReceived() == kSetupBytes, "2432 bytes received");
  bool same = true;
  for (int i = kSetupFirstByte; i < kSetupFirstByte + kSetupBytes; ++i)
    // (but the online mode word, which the host keeps, and the slots that each client sets)
    if ((i < kRsOnline || i >= kRsOnline + 4) && (i < kRsOwnCar || i >= kRsWatchedCar + 4))
      same = same && gRaceSetup[i] == SetupByte(i);
  check(same, "the host's set-up bytes");
  GmeSetup_Set32(kRsOnlineRace, 1);
  const int local = static_cast<int>(GmeSetup_Get32(kRsOwnCar));
  check(local == gConnQ.GetUserSlot(id), "own slot");
  for (int stage : {5, 6, 8}) {
    Deadline d;
    check(Packet_WaitStage(stage, &d) == 1, "race start stages");
  }

  // Cars: the three players' by slot and one computer car, the host's.
  static Cars_tCar cars[4];
  for (int i = 0; i < 4; ++i) {
    cars[i] = Cars_tCar{};
    cars[i].carIndex = i;
    cars[i].active = 1;
    cars[i].carFlags = i < 3 ? kCarRacer | kCarPerson : kCarRacer | kCarComputer;
    if (i < 3 && i != local) cars[i].carFlags = kCarPerson | kCarNetworkDriven;
    if (i == kComputerCar && !Packet_IsHost(0)) cars[i].carFlags |= kCarNetworkDriven;
    cars[i].body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    gRaceCars.cars[i] = &cars[i];
  }
  gRaceCars.count = 4;
  SPAM_Init();
  SPAM_Reset();
  // Every client receives before any sends, and every one sends until all have heard all: car
  // states go out on every eighth tick only, and a receiver drops those that come before its own
  // first tick, so a client that stopped once it heard the others could leave them unheard.
  Deadline d7;
  check(Packet_WaitStage(7, &d7) == 1, "ready for car states");
  // The race's 64 Hz ticks from the machine's monotonic clock, which all three processes share.
  int32_t last = -1;
  bool heard = false;
  const bool flowed = WaitFor([&] {
    const int32_t tick = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() * 64 / 1000 % (1 << 30));
    if (tick != last) {
      gSimTickSerial = last = tick;
      SPAM_SendCarStates(tick);
    }
    if (!heard) {
      heard = true;
      for (int i = 0; i < 4; ++i)
        if (i != local && !(i == kComputerCar && Packet_IsHost(0)) && SPAM_ReceivedTick(i) == 0) heard = false;
      if (heard) server.Request(kRequestHeard);
    }
    return server.go.load() > 1;
  });
  check(flowed, "car states");

  // A host change: the new host takes the computer car, the others leave it to the network.
  Deadline d9;
  check(Packet_WaitStage(9, &d9) == 1, "stage 9");
  server.Request(kRequestHostChange);
  check(WaitFor([&] { return server.room.room.Record().masterId == kSecondHost; }), "the new master");
  check(Simcom_SyncTick() == 1, "the new host is known");
  const bool networkDriven = (cars[kComputerCar].carFlags & kCarNetworkDriven) != 0;
  check(networkDriven == (id != kSecondHost), "bit 9 of the computer car after the host change");

  // A player leaves: the others give its car finish state 1 and take it out of the race.
  if (id == kLeaver) {
    server.Request(kRequestLeave);
  } else {
    const int gone = 0;  // 17's slot
    check(WaitFor([&] { Simcom_SyncTick(); return cars[gone].raceData.finishState == kFinishLeft; }), "departure");
    check(cars[gone].active == 0, "the departed car is inactive");
  }
  SPAM_Shutdown();
  return fail.str();
}

TEST(ThreeClients, RaceTogetherThroughTheDouble) {
  int hubEnds[3];
  pid_t children[3];
  ForkClients(3, hubEnds, children, [](int c, int fd) {
    PipeServer server(fd);
    const std::string result = RunClient(kIds[c], server);
    server.Report(result.empty() ? "ok" : result);
    Online_RaceServer()->connected = 0;
    Online_SetRaceServers(nullptr, nullptr);
  });

  // The hub: the lobby's joins and master, and the relay.
  for (int c = 0; c < 3; ++c) {
    for (uint32_t id : kIds) WriteFrame(hubEnds[c], kFrameJoined, id, nullptr, 0);
    WriteFrame(hubEnds[c], kFrameMaster, kFirstHost, nullptr, 0);
  }
  int hostChangeRequests = 0, listedRequests = 0, heardRequests = 0;
  const auto reports =
      RunHub(3, hubEnds, children, kIds, 120, [&](int c, uint32_t kind, uint32_t user, const std::vector<uint8_t>& bytes) {
        const int length = static_cast<int>(bytes.size());
        if (kind == kFrameToUser) {
          for (int t = 0; t < 3; ++t)
            if (kIds[t] == user) WriteFrame(hubEnds[t], kFrameMessage, kIds[c], bytes.data(), length);
        } else if (kind == kFrameToAll || kind == kFrameDatagramToAll) {
          for (int t = 0; t < 3; ++t)
            if (t != c) WriteFrame(hubEnds[t], kFrameMessage, kIds[c], bytes.data(), length);
        } else if (kind == kFrameRequest && user == kRequestHostChange && ++hostChangeRequests == 3) {
          for (int t = 0; t < 3; ++t) WriteFrame(hubEnds[t], kFrameMaster, kSecondHost, nullptr, 0);
        } else if (kind == kFrameRequest && ((user == kRequestListed && ++listedRequests == 3) ||
                                             (user == kRequestHeard && ++heardRequests == 3))) {
          for (int t = 0; t < 3; ++t) WriteFrame(hubEnds[t], kFrameGo, 0, nullptr, 0);
        } else if (kind == kFrameRequest && user == kRequestLeave) {
          for (int t = 0; t < 3; ++t)
            if (t != c) WriteFrame(hubEnds[t], kFrameLeft, kIds[c], nullptr, 0);
        }
      });
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& [id, text] : reports) EXPECT_EQ(text, "ok") << id;
}

}  // namespace
