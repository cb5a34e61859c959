// The host's race report through the game's own set-up services, against the stand-in server on
// loopback: the preparation of an online race sends the 70-byte record, the server keeps it and
// answers, and a refused report stops the race with the server's loading failure.
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "db/dbrace.h"
#include "db_online/standin.h"
#include "game/gmesetup.h"
#include "shell/gmesetup.h"

namespace {

using namespace dbonline;

constexpr uint32_t kLobby = 31;
constexpr uint32_t kCar = 7711;

class RaceReport : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    // The lobby list's answer for the test's one lobby.
    DbSetLobbyTypeSource([](uint32_t lobby) { return lobby == kLobby ? 4 : 0; });
    // The game's own table, with the race room and the computer drivers played by the test: only
    // the report goes where the game sends it.
    GmeSetup_Install();
    gGmeSetupServices.IsReplay = [] { return 0; };
    gGmeSetupServices.WaitStage = [](int) { return 1; };
    gGmeSetupServices.LocalRoomIndex = [] { return 0; };
    gGmeSetupServices.RoomPlayer = [](int index, tPlayerSlot* slot, uint16_t* number) {
      if (index > 0) return 0;
      *slot = tPlayerSlot{};
      slot->personaId = kPersona;
      slot->car.instanceId = kCar;
      *number = 1;
      return 1;
    };
    gGmeSetupServices.IsHost = [] { return 1; };
    gGmeSetupServices.RefreshCar = nullptr;
    gGmeSetupServices.LoadAwardCache = nullptr;
    GmeSetup_Reset();
    GmeSetup_Set32(kRsOnline, 1);
    GmeSetup_Set32(kRsDriversAsked, 0);
    GmeSetup_Set32(kRsTraffic, 0);
    GmeSetup_Set32(kRsLaps, 3);
  }
  void TearDown() override {
    GmeSetup_SetServices(nullptr);
    DbSetLobbyTypeSource(nullptr);
    Online::TearDown();
  }
  uint32_t MakeRoom() {
    DbStatusWord status{0};
    DbRequestRace(kLobby, 1, 0, 44, 55, &status);
    const intptr_t result = Wait(status);
    if (DbIsStatusCode(result)) return 0;
    const uint32_t race = reinterpret_cast<const DbRaceRequestResult*>(result)->values[0];
    DbFreeRaceRequest(result);
    return race;
  }
  std::vector<uint8_t> KeptSetup(uint32_t race) {
    return StandIn::Unhex(server_.Text("SELECT hex(setup) FROM race_rooms WHERE race_id = " + std::to_string(race)));
  }
};

TEST_F(RaceReport, TheHostsReportArrivesAndLetsTheRaceStart) {
  const uint32_t race = MakeRoom();
  ASSERT_GT(race, 7000u);
  GmeSetup_Set32(kRsRaceId, race);

  ASSERT_EQ(GmeSetup_PrepareRace(), 0);
  const std::vector<uint8_t> kept = KeptSetup(race);
  ASSERT_EQ(kept.size(), static_cast<size_t>(kDbRaceSetupSize)) << "the server got the record";
  EXPECT_EQ(commlib::LoadLE32(kept.data() + 2), race);
  EXPECT_EQ(commlib::LoadLE32(kept.data() + 6), kPersona);
  EXPECT_EQ(commlib::LoadLE32(kept.data() + 10), kCar);
  EXPECT_EQ(kept[14], 1) << "a human";
  EXPECT_EQ(kept[61], 3) << "laps";
}

TEST_F(RaceReport, ARefusedReportStopsTheRaceWithTheServersFailure) {
  // An unknown room is refused by the server with its own code.
  GmeSetup_Set32(kRsRaceId, 42);
  EXPECT_EQ(GmeSetup_PrepareRace(), 2);

  // A scripted refusal of a known room.
  const uint32_t race = MakeRoom();
  ASSERT_GT(race, 7000u);
  GmeSetup_Set32(kRsRaceId, race);
  ASSERT_EQ(server_.Exec("INSERT INTO state_refusals VALUES (232, 'fail', 131)"), "");
  EXPECT_EQ(GmeSetup_PrepareRace(), 2);
  EXPECT_TRUE(KeptSetup(race).empty());
}

TEST_F(RaceReport, AGuestSendsNothing) {
  const uint32_t race = MakeRoom();
  ASSERT_GT(race, 7000u);
  GmeSetup_Set32(kRsRaceId, race);
  gGmeSetupServices.IsHost = [] { return 0; };
  EXPECT_EQ(GmeSetup_PrepareRace(), 0);
  EXPECT_TRUE(KeptSetup(race).empty());
}

}  // namespace
