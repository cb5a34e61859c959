// The race's reports against the stand-in server on loopback: the start report that lets a race
// run (or keeps it from running), each car's result with its values in their places, and the
// notices of leaving, running out of time and fouling.
#include <string>
#include <vector>

#include "cars/cars.h"
#include "commlib/bytes.h"
#include "db/dbplayerstate.h"
#include "db_online/standin.h"
#include "platform/mem.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "game/krv.h"

namespace {

using namespace dbonline;

// Any non-zero id would do: each test looks for this value again in the reports the server
// received, so it shows that the id travelled from the race set-up into each record.
constexpr uint32_t kRaceId = 5501;

// Puts a single human-driven car on the grid, tied to the logged-in persona through slot 0, so the
// reports the tests read back come from a known player. The tests change car_ directly, which
// works because the race's car table holds its address.
class RaceOnline : public Online {
 protected:
  void SetUp() override {
    Online::SetUp();
    // The pool is made only when none exists, since TearDown leaves it in place for the next test
    // in the same process.
    if (!MEM_pool(0)) MEM_init(4u << 20);
    GmeSetup_Reset();
    GmeSetup_Set32(kRsRaceId, kRaceId);
    GmeSetup_Set32(kRsRaceType, 15);
    tPlayerSlot slot = GmeSetup_Slot(0);
    slot.personaId = kPersona;
    // The slot above is a local copy, so the persona takes effect only once it is written back
    // here.
    GmeSetup_SetSlot(0, slot);
    car_ = Cars_tCar{};
    car_.carFlags = kCarRacer | kCarPerson;
    car_.slotIndex = 0;
    gRaceCars = {};
    // The same car is entered both as a car and as a participant, and both counts must agree with
    // that.
    gRaceCars.cars[0] = gRaceCars.participants[0] = &car_;
    gRaceCars.count = gRaceCars.participantCount = 1;
    RaceRules_Install();
    RaceRulesCreate();
    ASSERT_NE(gRaceRules, nullptr);
    RaceRules_ResetForRun();
  }
  void TearDown() override {
    RaceRulesDestroy();
    // The table points at a member of the fixture, so it is emptied before the fixture goes away.
    gRaceCars = {};
    Krv_ResetServices();
    gRaceTicks = 0;
    Online::TearDown();
  }
  std::vector<std::vector<uint8_t>> Reports(int id, int64_t count = 1) { return server_.Reports(id, count); }
  Cars_tCar car_{};
};

// Kept outside the test because the lambda that counts the runs captures nothing.
int gInterfaceRuns = 0;

TEST_F(RaceOnline, TheStartReportLetsTheRaceRunOnlyOnceAccepted) {
  Krv_ResetServices();
  gKrvServices.RunRaceInterface = [] {
    ++gInterfaceRuns;
    return static_cast<int>(kSimExitQuit);
  };
  gInterfaceRuns = 0;
  // RaceRun returns 0 for the accepted and the refused report alike, so only the run counter tells
  // the two outcomes apart.
  EXPECT_EQ(RaceRun(1), 0);
  EXPECT_EQ(gInterfaceRuns, 1) << "the report was accepted before the race ran";
  const auto kept = Reports(455);
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(kept[0].size(), static_cast<size_t>(kDbPlayerStateSize));
  std::vector<uint8_t> block = kept[0];
  EXPECT_EQ(commlib::LoadLE16(block.data()), 455);
  EXPECT_EQ(commlib::LoadLE32(block.data() + 6), kRaceId);
  EXPECT_EQ(commlib::LoadLE32(block.data() + 22), kPersona);
  // The sum covers the whole block with its own four bytes as zero, so it is read out first and
  // the field cleared before recomputing.
  const uint32_t sum = commlib::LoadLE32(block.data() + 2);
  commlib::StoreLE32(block.data() + 2, 0);
  EXPECT_EQ(sum, DbByteSum(block.data(), kDbPlayerStateSize));

  // Refused: the race does not start and the game main goes back to the front end.
  ASSERT_EQ(server_.Exec("INSERT INTO race_refusals VALUES (455, 131)"), "");
  gInterfaceRuns = 0;
  EXPECT_EQ(RaceRun(1), 0);
  EXPECT_EQ(gInterfaceRuns, 0);
}

TEST_F(RaceOnline, AFinishSendsTheUpdateAndTheResultInItsOrder) {
  GmeSetup_Set32(kRsOnline, 1);
  Race_tCarData& d = car_.raceData;
  gRaceTicks = 3000;
  d.lapMark = 3000;  // the last lap just completed: the race time is 3000 - 1024
  d.lapIndex = 1;
  d.lapTimes[0] = 1976;
  // Distance in metres equals the time in ticks, so the average comes out as the tick rate: 1976
  // ticks at 64 a second are 30.875 s, and 1976 / 30.875 = 64.
  d.distance = 1976.0f;  // 64 m/s on average
  d.finishSpeed = 45.5f;
  gRaceRules->CarFinished(&car_);
  EXPECT_EQ(d.finishState, kFinishDone);

  const auto update = Reports(435);
  ASSERT_EQ(update.size(), 1u);
  ASSERT_EQ(update[0].size(), static_cast<size_t>(kDbPlayerUpdateSize));
  EXPECT_EQ(commlib::LoadLE32(update[0].data() + 6), kRaceId);
  EXPECT_EQ(commlib::LoadLE32(update[0].data() + 10), kPersona);

  const auto result = Reports(234);
  ASSERT_EQ(result.size(), 1u);
  const std::vector<uint8_t>& p = result[0];
  // The fixed fields take 30 bytes and the map follows them, so an absent map still leaves the
  // single byte at offset 30.
  ASSERT_EQ(p.size(), 31u) << "no travel map: one zero byte";
  EXPECT_EQ(commlib::LoadLE16(p.data() + 2), 4550) << "the final speed x 100";
  EXPECT_EQ(commlib::LoadLE32(p.data() + 4), kRaceId);
  EXPECT_EQ(commlib::LoadLE32(p.data() + 8), kPersona);
  EXPECT_EQ(commlib::LoadLE32(p.data() + 12), 1976u) << "the final time";
  EXPECT_EQ(commlib::LoadLE32(p.data() + 16), 1976u) << "the elapsed-time value";
  EXPECT_EQ(commlib::LoadLE16(p.data() + 20), 64) << "the average speed";
  EXPECT_EQ(commlib::LoadLE32(p.data() + 22), 0u) << "the check flags";
  EXPECT_EQ(commlib::LoadLE32(p.data() + 26), 0u);
  EXPECT_EQ(p[30], 0);
}

TEST_F(RaceOnline, LeavingRunningOutOfTimeAndFoulingReachTheServer) {
  GmeSetup_Set32(kRsOnline, 1);
  car_.raceData.finishState = kFinishOutOfTime;
  gRaceRules->ReportFinish(&car_);
  car_.raceData.finishState = kFinishFouled;
  gRaceRules->ReportFinish(&car_);
  // Put back to racing so that the kFinishLeft checked below can only have come from
  // RaceRules_EndRace.
  car_.raceData.finishState = kFinishRacing;
  RaceRules_EndRace(1);
  EXPECT_EQ(car_.raceData.finishState, kFinishLeft);

  const auto timedOut = Reports(335), fouled = Reports(427), left = Reports(235);
  ASSERT_EQ(timedOut.size(), 1u);
  ASSERT_EQ(fouled.size(), 1u);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(commlib::LoadLE32(timedOut[0].data() + 2), kRaceId);
  EXPECT_EQ(commlib::LoadLE32(fouled[0].data() + 2), kRaceId);
  EXPECT_EQ(commlib::LoadLE32(fouled[0].data() + 6), kPersona);
  EXPECT_EQ(commlib::LoadLE32(left[0].data() + 2), kRaceId);
  // The count is a running total over the test: one update each for the time-out, the foul and the
  // leave.
  EXPECT_EQ(Reports(435, 3).size(), 3u) << "each report of the local car comes with an update";

  // A computer racer's report is not the player's: no leave and no time-out for it.
  car_.carFlags = kCarRacer | kCarComputer;
  car_.raceData.finishState = kFinishOutOfTime;
  gRaceRules->ReportFinish(&car_);
  car_.raceData.finishState = kFinishLeft;
  gRaceRules->ReportFinish(&car_);
  // Two more updates, 3 + 2 = 5, show that both calls for the computer car did reach the server,
  // so the unchanged single 335 and 235 reports mean those notices were held back.
  EXPECT_EQ(Reports(435, 5).size(), 5u);
  EXPECT_EQ(Reports(335).size(), 1u);
  EXPECT_EQ(Reports(235).size(), 1u);
}

}  // namespace
