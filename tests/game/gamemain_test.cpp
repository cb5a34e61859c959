// The game main's race run through the race loop, with a test root as the in-race interface.
#include "game/krv.h"
#include "race/harness.h"

namespace racetest {
namespace {

std::vector<std::string> gSteps;

class GameMainRace : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    Krv_ResetServices();
    // The race start report is the database's: it succeeds here.
    gKrvServices.RequestRaceReport = [](DbStatusWord* status) { status->store(DB_SUCCESS); };
    gSteps.clear();
    gKrvTrace = [](const char* step) { gSteps.push_back(step); };
  }
  void TearDown() override {
    gKrvTrace = nullptr;
    Krv_ResetServices();
    RaceHarness::TearDown();
  }
  bool Traced(const std::string& step) const {
    return std::find(gSteps.begin(), gSteps.end(), step) != gSteps.end();
  }
};

TEST_F(GameMainRace, ARaceOverEndsThePassWith23AndReturnsToTheFrontEnd) {
  TestRoot* root = StartRoot();
  root->overAt = 20;
  RecordingSchedules();
  gSimTickTarget = 1;  // the clock has started
  EXPECT_EQ(RaceRun(1), 0) << "the results replay cannot be prepared yet: back to the front end";
  EXPECT_EQ(root->exits, (std::vector<int>{kSimExitRaceOver}));
  EXPECT_GE(Count("Sc64"), 10) << "the race ran";
  EXPECT_TRUE(Traced("Sim_ResetForRun()"));
  EXPECT_TRUE(Traced("Race_ResetTiming()"));
  EXPECT_TRUE(Traced("Ring_SetHalted(1)"));
  EXPECT_TRUE(Traced("RaceRules_EndRace(0)"));
  EXPECT_EQ(gGameState, 3);
}

TEST_F(GameMainRace, WithoutAnInRaceInterfaceTheRunAnswers7) {
  gSimTickTarget = 1;
  EXPECT_EQ(Sim_Run(), kSimExitNoInterface);
  EXPECT_EQ(RaceRun(1), 2) << "the game ends, as for an interface that cannot exist";
  EXPECT_FALSE(Traced("RaceRules_EndRace(1)"));
}

}  // namespace
}  // namespace racetest
