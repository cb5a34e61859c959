// The race start's checks and questions, with the boxes answered by the test: the repair
// question's threshold, refusals, the dial-in offer, and the ready state of a room race.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/box_fixture.h"
#include "host/registry.h"
#include "screens/oval_fixture.h"
#include "online/gameserver.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace {

PitCarData gCar;
PitPersonaData gPersona;
int gRepairs = 0, gReadySent = 0, gNotReady = 0, gReadyPolls = 0;

int CarData(PitCarData* out) {
  *out = gCar;
  return 1;
}
int Persona(PitPersonaData* out) {
  *out = gPersona;
  return 1;
}
int Repair() { return ++gRepairs; }
void SendReady(int ready) { ++(ready ? gReadySent : gNotReady); }
int Ready() { return ++gReadyPolls >= 3; }  // everyone is ready on the third look
int Usable() { return 1; }
int OnePlayer() { return 1; }
int InRoom() { return 1; }

class RaceStart : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    ASSERT_TRUE(screentest::ListOval(env_));
    Reset();
  }
  // A test drive of the active car by a player who may race it.
  void Reset() {
    GmeSetup_Reset();
    GmeSetup_Set32(kRsTrackId, 1);
    GmeSetup_Set32(kRsRaceType, 14);  // a test drive unless a test says otherwise
    GmeSetup_Set32(kRsMinHumans, 1);
    GmeSetup_Set32(kRsRoomPlayers, 1);
    tCarRef car;
    car.instanceId = 40;
    car.vehicleId = 7;
    GmeSetup_SetActiveCar(car);
    gCar = PitCarData{1, 0, 100.0f, 12.0f, 0};
    gPersona = PitPersonaData{1000, 5, 0, 0, 100};
    gRepairs = gReadySent = gNotReady = gReadyPolls = 0;
    PitReadyHooks hooks{};
    hooks.carData = CarData;
    hooks.persona = Persona;
    hooks.repairCar = Repair;
    hooks.sendReady = SendReady;
    hooks.menuReady = Ready;
    hooks.roomUsable = Usable;
    hooks.connections = OnePlayer;
    hooks.stillInRoom = InRoom;
    Pit_SetReadyHooks(hooks);
  }
  void TearDown() override {
    Pit_SetReadyHooks(PitReadyHooks{});
    Track_FreeList();
    Boxes::TearDown();
  }
  testsupport::TempEnv env_;
};

TEST_F(RaceStart, TheRepairQuestionComesAt50AndNotAt49) {
  gCar.firstPartValue = 49;
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_TRUE(boxtest::gSeen.empty());
  gCar.firstPartValue = 50;
  boxtest::gAnswer = [](GUI*, int32_t) { return 3; };  // no repair: the race still goes on
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxYesNo);
  EXPECT_EQ(gRepairs, 0);
  boxtest::gAnswer = nullptr;
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_EQ(gRepairs, 1);
}

TEST_F(RaceStart, ModeZeroNeverSendsReadyNorWaits) {
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_EQ(gReadySent, 0);
  EXPECT_EQ(gReadyPolls, 0);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 0u);
}

TEST_F(RaceStart, RefusalsShowTheirMessageAndFail) {
  struct Case {
    const char* what;
    void (*arrange)();
  };
  const Case cases[] = {
      {"too few players", [] { GmeSetup_Set32(kRsMinHumans, 2); }},
      {"a sponsored race in the player's own car",
       [] {
         GmeSetup_Set32(kRsRaceType, 16);
         GmeSetup_Set32(kRsSponsoredCars, 1);
       }},
      {"a broken car", [] { gCar.brokenParts = 1; }},
      {"too much power", [] { GmeSetup_Set32(kRsMaxHorsepower, 100); }},  // 100 kW is 134 hp
      {"a fee above the cash", [] { GmeSetup_Set32(kRsEntryFee, 1001); }},
      {"too low a level", [] { GmeSetup_Set32(kRsMinLevel, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    boxtest::gSeen.clear();
    c.arrange();
    EXPECT_EQ(Pit_ReadyToRace(0), 0);
    EXPECT_EQ(boxtest::gSeen.size(), 1u);
    EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
  }
}

TEST_F(RaceStart, ALonePlayerStillSendsReadyAndWaitsForTheRaceMenu) {
  cTQN_GameServer game;
  cTQN_GameRoomServer rooms;
  Online_SetRaceServers(&game, &rooms);
  rooms.connected = 1;
  const int32_t lobbyWas = Online_Lobby()->connected.exchange(1);
  GmeSetup_Set32(kRsRaceType, 19);
  EXPECT_EQ(Pit_ReadyToRace(1), 1);
  EXPECT_EQ(gReadySent, 1);
  EXPECT_EQ(gReadyPolls, 3);
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 1u);
  // The room lost during the wait: the ready state is taken back while the player is still in it.
  gReadyPolls = -1000;
  PitReadyHooks hooks{};
  hooks.carData = CarData;
  hooks.persona = Persona;
  hooks.sendReady = SendReady;
  hooks.menuReady = Ready;
  hooks.roomUsable = [] { return gReadyPolls < -995 ? 1 : 0; };
  hooks.connections = OnePlayer;
  hooks.stillInRoom = InRoom;
  Pit_SetReadyHooks(hooks);
  EXPECT_EQ(Pit_ReadyToRace(1), 0);
  EXPECT_EQ(gNotReady, 1);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
  Online_Lobby()->connected = lobbyWas;
  Online_SetRaceServers(nullptr, nullptr);
}

TEST(DialIn, TheOfferFollowsTheRatedTime) {
  float start, low, high;
  Pit_DialInRange(30.0f, 20.0f, &start, &low, &high);
  EXPECT_FLOAT_EQ(low, 17.0f);
  EXPECT_FLOAT_EQ(high, 23.0f);
  EXPECT_FLOAT_EQ(start, 23.0f);
  Pit_DialInRange(0.0f, 5.0f, &start, &low, &high);
  EXPECT_FLOAT_EQ(low, 4.0f);
  EXPECT_FLOAT_EQ(high, 10.0f);
  EXPECT_FLOAT_EQ(start, 4.5f);
}

}  // namespace
