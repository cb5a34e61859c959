// Two clients of one online race, each a process of its own, linked by the pipe double through a
// hub in the test: one drives its car and sends its states through its packet layer; the other's
// copy of that car follows what its own packet layer hears, catches up when the sender moves away
// and snaps onto the sender's state when the sender asks for a reposition.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "cars/aidebug.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "online/session.h"
#include "physics/newton.h"
#include "physics/psimpart.h"
#include "race/packet.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/spam.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bworld.h"
#include "track/frdwrite.h"
#include "pipedouble.h"

namespace {

using namespace racetest;

// Slots follow the user ids: 17 has car 0 and follows 300's car 1.
constexpr uint32_t kFollower = 17, kSender = 300;
constexpr uint32_t kIds[2] = {kFollower, kSender};
constexpr int kSenderCar = 1;
constexpr uint32_t kRequestNext = 1;  // the follower is ready for the sender's next state

// The sender's states: beside the copy, then ten slices (about 40 m) up the road, then reset there.
constexpr int kBeside = 2, kAway = 4, kReset = 4, kSteps = kBeside + kAway + kReset;
constexpr int32_t kFirstTick = 2007;  // states go out on every eighth tick, those with 7 low bits set
int32_t TickOf(int step) { return kFirstTick + 8 * step; }
constexpr int32_t kStartSlice = 20, kAwaySlice = 30;
const tVector3 kLane = {3.0f, 0.0f, 0.0f};

// Both clients race on the same flat ring, their two cars side by side on slice 20.
bool SetUpRace(uint32_t id, PipeServer& server, Cars_tCar cars[2], std::ostringstream& fail) {
  tFlatTrack ring;
  ring.slices = 256;
  ring.radius = 160.0f;
  if (!Track_MakeFlat(ring)) {
    fail << "client " << id << ": no track\n";
    return false;
  }
  if (!JoinOnlineRace(id, server, 2)) {
    fail << "client " << id << ": joins\n";
    return false;
  }
  GmeSetup_Set32(kRsRaceSpan, 256);
  GmeSetup_Set32(kRsHumans, 2);
  const int local = gConnQ.GetUserSlot(id);
  if (local != (id == kSender ? kSenderCar : 0)) {
    fail << "client " << id << ": slot " << local << "\n";
    return false;
  }
  GmeSetup_Set32(kRsOwnCar, static_cast<uint32_t>(local));
  for (int i = 0; i < 2; ++i) {
    cars[i] = Cars_tCar{};
    Newton_InitObjectShape(&cars[i].body, i, 1200.0f, 0.9f, 0.65f, 2.2f, kShapeBox, 4);
    const tVector3 lane = {i ? 3.0f : -3.0f, 0.0f, 0.0f};
    Newton_PlaceOnSlice(&cars[i].body, kStartSlice, &lane, 0);
    cars[i].body.velocity = {0.0f, 0.0f, 12.5f};
    cars[i].roadSlice = kStartSlice;
    cars[i].carIndex = i;
    cars[i].active = 1;
    cars[i].carFlags = kCarRacer | kCarPerson | (i == local ? 0u : kCarNetworkDriven);
    gRaceCars.cars[i] = &cars[i];
  }
  gRaceCars.count = 2;
  RaceRules_Install();
  RaceRulesCreate();
  gRaceTicks = 100000;  // long after the start
  SPAM_Init();
  SPAM_Reset();
  return true;
}

void EndRace() {
  SPAM_Shutdown();
  RaceRulesDestroy();
  gRaceCars = Cars_tCarTable{};
  BWorld_FreeTrack();
}

// The sender moves its car as the steps say and sends each state once the follower is ready.
std::string RunSender(PipeServer& server) {
  std::ostringstream fail;
  static Cars_tCar cars[2];
  if (!SetUpRace(kSender, server, cars, fail)) return fail.str();
  Cars_tCar& car = cars[kSenderCar];
  for (int step = 0; step < kSteps; ++step) {
    if (!WaitFor([&] { return server.go.load() > step; })) {
      fail << "the follower stopped asking at step " << step << "\n";
      break;
    }
    if (step == kBeside) {
      Newton_PlaceOnSlice(&car.body, kAwaySlice, &kLane, 0);
      car.body.velocity = {0.0f, 0.0f, 12.5f};
      car.roadSlice = kAwaySlice;
    }
    if (step == kBeside + kAway) car.resetCountdown = 1;
    gSimTickSerial = TickOf(step);
    SPAM_SendCarStates(TickOf(step));
  }
  EndRace();
  return fail.str();
}

// The follower's copy of the sender's car, driven by its controller from what the packet layer
// heard; each pass is checked against what the states ask.
std::string RunFollower(PipeServer& server) {
  std::ostringstream fail;
  auto check = [&](bool ok, int step, const char* what) {
    if (!ok) fail << "step " << step << ": " << what << "\n";
  };
  static Cars_tCar cars[2];
  if (!SetUpRace(kFollower, server, cars, fail)) return fail.str();
  Cars_tCar* car = &cars[kSenderCar];
  tCarParams params{};
  car->params = &params;  // the snap's reset puts the car's controls and wheels at rest from it
  Driver_ClearTable();
  Driver_Create(car);
  AiDriver* d = Driver_Get(car);
  if (!d) return "no controller for the remote car\n";
  d->Reset();
  d->Update();  // its first pass starts it
  bool snapped = false;
  for (int step = 0; step < kSteps && fail.str().empty(); ++step) {
    // This client's clock reaches the tick first, so the state is not refused as too far ahead.
    gSimTickSerial = TickOf(step);
    SPAM_SendCarStates(TickOf(step));
    server.Request(kRequestNext);
    if (!WaitFor([&] { return SPAM_ReceivedTick(kSenderCar) == TickOf(step); })) {
      check(false, step, "the sender's state never came");
      break;
    }
    check(SPAM_ApplyCarState(car) == 1, step, "the state is applied");
    d->Update();
    if (step < kBeside) {
      check(car->netError < 33, step, "beside its state");
      check(d->netMode == 3 && d->stateCode == 3, step, "followed on the road, held");
      check(AiDriver_IsHolding(car) == 1, step, "holding");
    } else if (step == kBeside + kAway - 1) {
      check(car->netError >= 33, step, "far from its state");
      check(d->netMode == 4 && d->stateCode == 2, step, "catching up");
      check(AiDriver_IsHolding(car) == 0, step, "driven, not held");
    } else if (step >= kBeside + kAway && d->netMode == 7 && !snapped) {
      check(d->stateCode == 4, step, "told to take the state");
      AiDriver_PhysicsOverride(car);
      Newton_tObject there{};
      Newton_InitObjectShape(&there, 9, 1200.0f, 0.9f, 0.65f, 2.2f, kShapeBox, 4);
      Newton_PlaceOnSlice(&there, kAwaySlice, &kLane, 0);
      check(std::fabs(car->body.position.x - there.position.x) < 1.0f / 64, step, "on the sender's x");
      check(std::fabs(car->body.position.z - there.position.z) < 1.0f / 64, step, "on the sender's z");
      check(car->roadProgress == kAwaySlice, step, "at the sender's progress");
      snapped = true;
    }
  }
  check(snapped, kSteps, "the reposition snapped the car");
  Driver_Destroy(car);
  EndRace();
  return fail.str();
}

TEST(TwoClients, ARemoteCarFollowsItsSendersStatesThroughThePacketLayers) {
  int hubEnds[2];
  pid_t children[2];
  ForkClients(2, hubEnds, children, [](int c, int fd) {
    PipeServer server(fd);
    const std::string result = kIds[c] == kSender ? RunSender(server) : RunFollower(server);
    server.Report(result.empty() ? "ok" : result);
    Online_RaceServer()->connected = 0;
    Online_SetRaceServers(nullptr, nullptr);
  });
  // The hub: the joins and the master, the relay, and the follower's pace handed to the sender.
  for (int c = 0; c < 2; ++c) {
    for (uint32_t id : kIds) WriteFrame(hubEnds[c], kFrameJoined, id, nullptr, 0);
    WriteFrame(hubEnds[c], kFrameMaster, kSender, nullptr, 0);
  }
  const auto reports = RunHub(2, hubEnds, children, kIds, 120,
                              [&](int c, uint32_t kind, uint32_t user, const std::vector<uint8_t>& bytes) {
                                const int other = 1 - c;
                                if (kind == kFrameToUser || kind == kFrameToAll || kind == kFrameDatagramToAll)
                                  WriteFrame(hubEnds[other], kFrameMessage, kIds[c], bytes.data(),
                                             static_cast<int>(bytes.size()));
                                else if (kind == kFrameRequest && user == kRequestNext && kIds[c] == kFollower)
                                  WriteFrame(hubEnds[other], kFrameGo, 0, nullptr, 0);
                              });
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& [id, text] : reports) EXPECT_EQ(text, "ok") << id;
}

}  // namespace
