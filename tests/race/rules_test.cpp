// The race rules: the factory, the query answers of every race type, the phases, the countdown,
// the finish deadline and the drag and stunt rules, driven tick by tick over fake cars.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>

#include "audio/audiocmn.h"
#include "audio/speech.h"
#include "fake_sound.h"
#include "race/harness.h"
#include "race/racetypes.h"
#include "shell/fastrand.h"
#include "support/paths.h"

namespace racetest {
namespace {

// ---- the query matrix ----

// Columns in the order of the classes below; one row a question. Tokens: "-" the base answer,
// a number, "r" the ranked flag, "r!=0", "s+320" (the clock reached the car's start + 320),
// "stg" the later staging time + 128 (3200 before both lanes staged), "stg0" lane 0's, "drag"
// the drag contest rule, "club" the club-race field, "comp" a computer-driven car.
const char* const kMatrix[kRqCount][9] = {
    // Lapped Standard Street Trial TestDrive Drag HeadsUp DragTest Stunt
    {"-", "-", "-", "-", "-", "1", "1", "1", "-"},                                  // 1
    {"-", "-", "-", "1", "-", "-", "-", "-", "-"},                                  // 2
    {"-", "-", "-", "-", "-", "1", "1", "1", "-"},                                  // 3
    {"-", "-", "-", "-", "768", "stg", "stg", "stg0", "-"},                         // 4
    {"-", "-", "-", "-", "-", "1", "1", "1", "-"},                                  // 5
    {"1", "1", "1", "1", "1", "0", "0", "0", "-"},                                  // 6
    {"-", "1", "1", "1", "0", "0", "0", "0", "1"},                                  // 7
    {"s+320", "s+320", "s+320", "1", "s+320", "comp", "comp", "comp", "-"},         // 8
    {"-", "1", "1", "1", "0", "1", "1", "1", "0"},                                  // 9
    {"r", "r", "r", "r", "r", "r", "r", "r", "-"},                                  // 10
    {"-", "r", "r", "r", "1", "r", "r", "r", "1"},                                  // 11
    {"r!=0", "r!=0", "r!=0", "1", "r!=0", "drag", "drag", "1", "-"},                // 12
    {"-", "-", "-", "-", "-", "-", "-", "-", "1"},                                  // 13
    {"-", "1", "1", "0", "-", "-", "-", "-", "0"},                                  // 14
    {"-", "-", "-", "-", "-", "-", "-", "-", "1"},                                  // 15
    {"-", "1", "-", "-", "-", "1", "1", "1", "-"},                                  // 16
    {"-", "-", "-", "-", "1", "-", "-", "1", "-"},                                  // 17
    {"1", "1", "1", "1", "0", "1", "1", "1", "-"},                                  // 18
    {"1", "1", "1", "1", "0", "1", "1", "1", "0"},                                  // 19
    {"-", "-", "-", "-", "-", "0", "0", "0", "-"},                                  // 20
    {"-", "-", "-", "-", "-", "-", "-", "-", "1"},                                  // 21
    {"-", "-", "-", "-", "-", "1", "0", "0", "-"},                                  // 22
    {"-", "-", "-", "-", "-", "1", "1", "0", "-"},                                  // 23
    {"-", "club", "club", "-", "-", "-", "-", "-", "-"},                            // 24
    {"-", "-", "-", "0", "-", "0", "0", "0", "-"},                                  // 25
    {"15360", "15360", "15360", "15360", "15360", "7680", "7680", "7680", "-"},     // 26
    {"-", "-", "1", "-", "-", "-", "-", "-", "-"},                                  // 27
};
// The base class's answers (query 25 offline: 0).
const int32_t kBase[kRqCount] = {0, 0, 0, 1024, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// Runs the rules without the game's schedules: Make installs the rules for a race type, and Tick,
// RunTo and FinishAt move the clock and step them. The cars must be set up before the clock is
// moved, and the clock only goes forward.
class Rules : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    gSpeechCountdownStage = 0;
    // The countdown voices are counted from this number, which is why the countdown test hears
    // samples 200 to 203.
    gSpeechCountdownBase = 200;
    gRaceStarted = gDragStartArmed = 0;
    // No car belongs to a player slot until a test gives it one.
    for (auto& car : cars_) car.slotIndex = -1;
  }
  void TearDown() override {
    // The rules go first, while the harness and the cars they work on are still set up.
    RaceRulesDestroy();
    RaceHarness::TearDown();
  }
  // The defaults are track 1 and no handicap. The settings are written before the rules are
  // created because the factory chooses the class by them.
  void Make(int32_t type, int32_t track = 1, uint32_t handicap = 0) {
    GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(type));
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(track));
    GmeSetup_Set32(kRsHandicapRace, handicap);
    RaceRules_Install();
    RaceRulesCreate();
    // In a helper this leaves only the helper, not the test; the reset below is skipped and the
    // test goes on.
    ASSERT_NE(gRaceRules, nullptr);
    RaceRules_ResetForRun();
  }
  // One tick of the race as the schedules run it: every car's 64 Hz step, and on even ticks the
  // phases.
  void Tick() {
    // The cars step before the phases, so a finish made at an even tick can change the phase
    // within that same tick.
    for (int i = 0; i < gRaceCars.count; ++i) RaceRules_CarTick64(gRaceCars.cars[i]);
    // Half the rate of the cars: tick 3000 runs both parts, tick 3001 only the cars. A phase
    // change that falls due at an odd tick is seen one tick later.
    if ((gRaceTicks & 1) == 0) RaceRules_Tick();
  }
  // The car completes its last lap at the tick.
  void FinishAt(Cars_tCar& car, int32_t tick) {
    // Stops one tick short and advances the clock by hand, so that the lap is completed after the
    // clock has reached the tick but before the rules see it. If the clock is already there, the
    // finish falls on the next tick instead.
    RunTo(tick - 1);
    ++gRaceTicks;
    FinishLap(car);
    Tick();
  }
  void RunTo(int32_t until) {
    // The clock moves first, so the tick named by the argument is itself run. A target that is not
    // ahead of the clock does nothing.
    while (gRaceTicks < until) {
      ++gRaceTicks;
      Tick();
    }
  }
  // The car completes its last lap now.
  static void FinishLap(Cars_tCar& car) {
    // The lap count and the finished flag are changed together, as the rules are to see both in
    // the same step.
    ++car.lapCount;
    car.aiFlags |= kCarFinished;
  }
};

TEST_F(Rules, EveryClassAnswersItsQueriesAsTheMatrixSays) {
  SetCars(2);
  Cars_tCar* car = &cars_[0];  // a person's racer, at clock 0
  // The field holds 7, while the matrix expects 1 for "club": the answer is whether it is set and
  // not its value.
  GmeSetup_Set32(kRsClubRace, 7);
  for (uint8_t ranked : {0, 1}) {
    RaceRulesLapped lapped(ranked);
    RaceRulesStandard standard(ranked);
    RaceRulesStreet street(ranked);
    RaceRulesTrial trial(ranked);
    RaceRulesTestDrive testDrive(ranked);
    RaceRulesDrag drag(ranked);
    RaceRulesDragHeadsUp headsUp(ranked);
    RaceRulesDragTest dragTest(ranked);
    RaceRulesStunt stunt;
    RaceRules* columns[9] = {&lapped, &standard, &street, &trial, &testDrive, &drag, &headsUp, &dragTest, &stunt};
    const char* names[9] = {"Lapped", "Standard", "Street", "Trial", "TestDrive", "Drag", "HeadsUp", "DragTest", "Stunt"};
    for (int c = 0; c < 9; ++c) {
      gRaceRules = columns[c];  // for the start times that query 8 reads
      // Queries are numbered from 1 and the tables from 0, hence the q - 1 below.
      for (int q = 1; q <= kRqCount; ++q) {
        const std::string cell = kMatrix[q - 1][c];
        int32_t want;
        if (cell == "-") want = kBase[q - 1];
        else if (cell == "r") want = ranked;
        else if (cell == "r!=0") want = ranked != 0;
        else if (cell == "s+320") want = 0;  // a start at 768 or 1024 is far off at clock 0
        else if (cell == "stg" || cell == "stg0") want = 3200;
        else if (cell == "drag") want = ranked != 0;  // offline, and every contest decided
        else if (cell == "club") want = 1;
        else if (cell == "comp") want = 0;  // a person's car
        else want = std::stoi(cell);
        EXPECT_EQ(columns[c]->Query(q, car), want) << names[c] << " query " << q << " ranked " << int(ranked);
      }
    }
    // The rules that read the clock, the lanes and the car.
    RaceRules_Install();
    gRaceRules = &standard;
    // Standard rules start at 1024, so the reset is refused at 1343 and allowed from 1344.
    gRaceTicks = 1024 + 319;
    EXPECT_EQ(standard.Query(kRqMayReset, car), 0);
    gRaceTicks = 1024 + 320;
    EXPECT_EQ(standard.Query(kRqMayReset, car), 1);
    // The global still points at a local object here; it is cleared so that TearDown does not hand
    // that object to RaceRulesDestroy.
    gRaceRules = nullptr;
    gRaceTicks = 0;
    // The same question at clock 0 gave 0 for a person's car in the table above; for a computer's
    // car it gives 1.
    cars_[1].carFlags = kCarRacer | kCarComputer;
    EXPECT_EQ(drag.Query(kRqMayReset, &cars_[1]), 1);
    drag.staging[0] = 100;
    EXPECT_EQ(drag.Query(kRqStartTime, car), 3200) << "both lanes must stage";
    drag.staging[1] = 150;
    // The later of the two lanes counts: 150 + 128 = 278.
    EXPECT_EQ(drag.Query(kRqStartTime, car), 278);
    dragTest.staging[0] = 100;
    // Only lane 0 is looked at here: 100 + 128 = 228, with the other lane never staged.
    EXPECT_EQ(dragTest.Query(kRqStartTime, car), 228);
  }
}

TEST_F(Rules, TheFactoryChoosesByRaceType) {
  struct Case {
    int32_t type, track;
    uint32_t handicap;
    const char* want;
    bool drag;
  };
  // Type 14 depends on the track and type 18 on the handicap setting. The unknown type 99 falls
  // back to the standard rules.
  const Case cases[] = {
      {14, 23, 0, "DragTest", true},   {14, 24, 0, "DragTest", true},  {14, 1, 0, "TestDrive", false},
      {15, 1, 0, "Standard", false},   {16, 1, 0, "Street", false},    {17, 1, 0, "Standard", false},
      {18, 1, 1, "Drag", true},        {18, 1, 0, "HeadsUp", true},    {19, 1, 0, "Trial", false},
      {20, 1, 0, "Standard", false},   {21, 1, 0, "Standard", false},  {22, 1, 0, "Standard", false},
      {23, 1, 0, "Stunt", false},      {24, 1, 0, "Standard", false},  {25, 1, 0, "Trial", false},
      {99, 1, 0, "Standard", false},
  };
  // The first match wins, and a dynamic_cast to a base class also succeeds for its derived
  // classes, so a class has to be asked for before those it derives from.
  auto kind = [](RaceRules* r) -> std::string {
    if (dynamic_cast<RaceRulesDragTest*>(r)) return "DragTest";
    if (dynamic_cast<RaceRulesDragHeadsUp*>(r)) return "HeadsUp";
    if (dynamic_cast<RaceRulesDrag*>(r)) return "Drag";
    if (dynamic_cast<RaceRulesTestDrive*>(r)) return "TestDrive";
    if (dynamic_cast<RaceRulesStreet*>(r)) return "Street";
    if (dynamic_cast<RaceRulesTrial*>(r)) return "Trial";
    if (dynamic_cast<RaceRulesStandard*>(r)) return "Standard";
    if (dynamic_cast<RaceRulesStunt*>(r)) return "Stunt";
    return "?";
  };
  for (const Case& c : cases) {
    // Set again in every pass, because creating the drag test rules changes the rounds to 0 and
    // would spoil the next case.
    GmeSetup_Set32(kRsRounds, 3);
    GmeSetup_Set32(kRsRanked, 1);
    Make(c.type, c.track, c.handicap);
    EXPECT_EQ(kind(gRaceRules), c.want) << c.type << "/" << c.track;
    EXPECT_EQ(gDragRace != 0, c.drag) << c.type;
    // The wrapped std::string makes this compare the characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(GmeSetup_Get32(kRsRounds), c.want == std::string("DragTest") ? 0u : 3u) << c.type;
    // The stunt rules answer 0 even though the ranked setting is 1.
    EXPECT_EQ(gRaceRules->Query(kRqRanked, nullptr), c.want == std::string("Stunt") ? 0 : 1) << c.type;
  }
  RaceRulesDestroy();
  EXPECT_EQ(gRaceRules, nullptr);
  // Without rules the start times answer their no-car values and the race is never over.
  EXPECT_EQ(Race_GetCarStartTime(&cars_[0]), 99999);
  // The value for no car less the 576 ticks of the intro: 99999 - 576 = 99423.
  EXPECT_EQ(Race_GetIntroTime(), 99423);
  EXPECT_FALSE(Race_CarHasStarted(&cars_[0]));
  // With no rules installed the tick has to be harmless and leave the race not over.
  RaceRules_Tick();
  EXPECT_FALSE(RaceRules_IsOver());
}

TEST_F(Rules, StartTimesHaveTheirSentinelsWithoutACar) {
  Make(15);
  EXPECT_EQ(Race_GetCarStartTime(nullptr), 99999);
  EXPECT_EQ(Race_GetCarGreenTime(nullptr), 99999);
  // The lights go back from the start in steps of 64 ticks, one second each: 99935, 99871 and
  // 99807 are 99999 less 64, 128 and 192.
  EXPECT_EQ(Race_GetCarReadyTime(nullptr), 99935);
  EXPECT_EQ(Race_GetCarSetTime(nullptr), 99871);
  EXPECT_EQ(Race_GetCarCountdownTime(nullptr), 99807);
  EXPECT_EQ(Race_GetCarStartTime(&cars_[0]), 1024);
  // Three seconds before the start: 1024 - 192 = 832, the tick at which the countdown test hears
  // its first number.
  EXPECT_EQ(Race_GetCarCountdownTime(&cars_[0]), 832);
  EXPECT_EQ(Race_GetPreStartTime(), 1024 - 448);
  EXPECT_EQ(Race_GetIntroTime(), 1024 - 576);
  // With no cars in the race the times are taken from 99999 again: 99999 - 448 = 99551.
  SetCars(0);
  EXPECT_EQ(Race_GetPreStartTime(), 99551);
  EXPECT_EQ(Race_GetIntroTime(), 99423);
  // Without a pre-start phase the pre-start time is 1, whatever the start.
  SetCars(1);
  // Type 14 on track 1 gives the test drive, whose start at 768 would otherwise put the pre-start
  // time at 320.
  Make(14);
  EXPECT_EQ(gRaceRules->Query(kRqPreStart, nullptr), 0);
  EXPECT_EQ(Race_GetPreStartTime(), 1);
}

TEST_F(Rules, ALoneCarHearsTheCountdownAndStartsAt1024) {
  // The countdown's voice plays from the bank in its slot, through the sound library.
  audio_test::FakeSoundScope sound;
  // Gives the race speech bank an id, which the calls below must carry; the test sets it back to
  // -1 when it has heard enough.
  gAudioBanks[kSpeechBankRace].id = 5;
  Make(15);
  std::vector<std::pair<int32_t, int>> heard;
  int32_t startedAt = -1;
  while (gRaceTicks < 1100) {
    ++gRaceTicks;
    // Emptied before each tick so that every call found afterwards belongs to the current tick.
    sound.fake().calls.clear();
    Tick();
    for (const std::string& call : sound.fake().With("playsample")) {
      int bank = -1, sample = -1, level = -1, bend = -1, az = -1;
      // All five fields have to be read; a call written in another form gives a smaller count and
      // stops the test.
      ASSERT_EQ(std::sscanf(call.c_str(), "playsample bank=%d sample=%d level=%d bend=%d az=%d", &bank, &sample,
                            &level, &bend, &az),
                5)
          << call;
      heard.push_back({gRaceTicks, sample});
      EXPECT_EQ(bank, 5);
      EXPECT_EQ(bend, 64);
      // The products come before the shift: 1612900 >> 14 = 98.
      EXPECT_EQ(level, 127 * 127 * 100 >> 14);  // the race speech slider at 100
      EXPECT_EQ(az, 0);
    }
    // Keeps only the first tick at which the race counts as started.
    if (gRaceStarted && startedAt < 0) startedAt = gRaceTicks;
  }
  gAudioBanks[kSpeechBankRace].id = -1;
  // The voice at 448 comes at the intro time, 1024 - 576. The other four are one second apart, the
  // last of them at the start itself.
  const std::vector<std::pair<int32_t, int>> want = {{448, 64}, {832, 200}, {896, 201}, {960, 202}, {1024, 203}};
  EXPECT_EQ(heard, want);
  EXPECT_EQ(startedAt, 1024);
  EXPECT_EQ(gRaceRules->phase, kPhaseRacing);
  EXPECT_EQ(gSpeechCountdownStage, 0);
}

TEST_F(Rules, TheLastFinishEndsALappedRaceSevenSecondsLater) {
  SetCars(2);
  cars_[1].carFlags = kCarRacer | kCarComputer;
  GmeSetup_Set32(kRsLaps, 1);
  Make(15);
  // Done after Make and before the first tick, so that the times and finish states below come from
  // this run alone.
  Race_ResetTiming();
  FinishAt(cars_[1], 3000);
  FinishAt(cars_[0], 5000);
  EXPECT_EQ(cars_[0].raceData.finishState, kFinishDone);
  EXPECT_EQ(cars_[0].raceData.lapMark, 5000 - 1024) << "the race time";
  EXPECT_EQ(cars_[1].raceData.lapMark, 3000 - 1024);
  EXPECT_EQ(gRaceRules->phase, kPhaseAllFinished);
  // Seven seconds are 448 ticks. The race is still on 446 ticks after the last finish and over at
  // 448; both checks fall on even ticks, when the phases run.
  RunTo(5446);
  EXPECT_FALSE(RaceRules_IsOver());
  RunTo(5448);
  EXPECT_TRUE(RaceRules_IsOver());
}

TEST_F(Rules, AnotherCarsFinishGivesTheOthers240Seconds) {
  SetCars(3);
  cars_[1].carFlags = kCarRacer | kCarComputer;
  cars_[2].carFlags = kCarRacer | kCarComputer;
  GmeSetup_Set32(kRsLaps, 1);
  Make(16);
  Race_ResetTiming();
  FinishAt(cars_[1], 2000);
  ASSERT_EQ(gRaceRules->phase, kPhaseCarFinished);
  // The deadline is a member of the lapped rules, so the pointer is cast to reach it.
  auto* lapped = dynamic_cast<RaceRulesLapped*>(gRaceRules);
  ASSERT_NE(lapped, nullptr);
  RunTo(2001);  // the next step of the cars starts the deadline
  const int32_t deadline = lapped->deadline;
  // 240 seconds at 64 ticks each, the value that the matrix gives for query 26. Counted from tick
  // 2001 the deadline is 17361.
  EXPECT_EQ(deadline - gRaceTicks, 15360);
  RunTo(deadline - 64);
  EXPECT_EQ(cars_[0].raceData.finishState, kFinishRacing) << "a whole second is left";
  RunTo(deadline);
  // Car 1 is left out because it finished in time and started the deadline.
  for (int i : {0, 2}) {
    EXPECT_EQ(cars_[i].raceData.finishState, kFinishOutOfTime) << i;
    EXPECT_TRUE(cars_[i].aiFlags & kCarFinished) << i;
  }
  // The race ends 448 ticks after the last car is done; the 12 ticks more leave room for the
  // phases, which run only at even ticks.
  RunTo(deadline + 460);
  EXPECT_TRUE(RaceRules_IsOver());
}

TEST_F(Rules, ARemoteLapCountPastTheTableWritesNothingBeyondIt) {
  SetCars(2);
  // A car driven by another machine: its lap count and finish state are not worked out here, so
  // any number may turn up in them.
  cars_[1].carFlags = kCarPerson | kCarNetworkDriven;
  Make(15);
  Race_ResetTiming();
  RunTo(1100);
  Cars_tCar& remote = cars_[1];
  // A copy and not a reference, since the record itself is changed by the loop.
  const Race_tCarData before = remote.raceData;
  // A count of 3 gives lap index 2, which is inside the table; the others give 8, 39, 999999, -6
  // and 11.
  for (int32_t count : {3, 9, 40, 1000000, -5, 12}) {
    remote.lapCount = count;
    remote.raceData.lapIndex = count - 1;
    ++gRaceTicks;
    Tick();
  }
  // A finish state out of range from the peer: nothing happens to it.
  remote.raceData.finishState = 77;
  remote.finishRequest = 3;
  ++gRaceTicks;
  Tick();
  const Race_tCarData& after = remote.raceData;
  // The unknown state stays as it came, and the finish request does not replace it.
  EXPECT_EQ(after.finishState, 77);
  EXPECT_EQ(after.bestLap, before.bestLap);
  EXPECT_EQ(after.stuntTotal, before.stuntTotal);
  EXPECT_EQ(after.foulFlags, before.foulFlags);
  EXPECT_EQ(after.treeTimes[0], before.treeTimes[0]);
  // Without this check, rules that ignored every remote lap would pass the test as well.
  EXPECT_NE(after.lapTimes[2], 0) << "lap index 2 is in the table";
}

TEST_F(Rules, TheStartReportsEqualTheirLayoutWrittenByPython) {
  Race_tReportValues v{};
  v.raceId = 0x1234ABCDu;
  v.trackCrc = 0x11111111u;
  v.sliceCrc = 0x22222222u;
  v.tireCrc = 0x33333333u;
  v.count = 3;
  for (uint32_t n = 0; n < 3; ++n) {
    Race_tReportEntry& e = v.entries[n];
    e.persona = 1000 + n;
    e.checksum = 0xC0DE0000u + n;
    e.summary = 0x5000 + n;
    // Each number depends on the entry and on its place in the entry, so a swapped or shifted
    // field shows up. The last pair of entry 2 starts with 7000 + 200 + 59 = 7259.
    for (uint32_t k = 0; k < 60; ++k) {
      e.pairs[2 * k] = 7000 + 100 * n + k;
      e.pairs[2 * k + 1] = 0xAB000000u + k;
    }
  }
  v.entries[3].persona = 0xDEAD;  // past the count: never written
  const std::string start = env_.path("start.bin"), update = env_.path("update.bin");
  const std::string command =
      "/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/start_report.py " + start + " " + update;
  // The script has to succeed before anything is read; otherwise the files would be missing or
  // old.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  // Filled with 0xEE beforehand, so a byte that the writer leaves untouched keeps that value and
  // shows up wherever the script's file has another one.
  std::vector<uint8_t> block(kRaceStartReportSize, 0xEE);
  Race_WriteStartReport(v, block.data());
  EXPECT_EQ(block, read(start));
  block.assign(kRaceUpdateReportSize, 0xEE);
  Race_WriteUpdateReport(v, block.data());
  EXPECT_EQ(block, read(update));
}

TEST_F(Rules, TheReportsNameTheParticipantsPlayers) {
  SetCars(2);
  for (int i = 0; i < 2; ++i) {
    tPlayerSlot slot = GmeSetup_Slot(i);
    slot.personaId = 4000 + i;
    // The slot is changed in a local variable and has to be written back to take effect.
    GmeSetup_SetSlot(i, slot);
    // The link from the car to its player: the report's persona numbers have to come from the slot
    // given here.
    cars_[i].slotIndex = i;
    gRaceCars.participants[i] = &cars_[i];
  }
  gRaceCars.participantCount = 9;  // a count past the table reads only its four entries
  GmeSetup_Set32(kRsRaceId, 77);
  // Left without initial values, so the gathering itself has to set whatever is checked below.
  Race_tReportValues v;
  Race_GatherReport(&v);
  EXPECT_EQ(v.raceId, 77u);
  // Two cars were entered, so two entries are expected although the participant count says 9.
  ASSERT_EQ(v.count, 2);
  EXPECT_EQ(v.entries[0].persona, 4000u);
  EXPECT_EQ(v.entries[1].persona, 4001u);
}

// ---- drag ----

class Drag : public Rules {
 protected:
  // Two cars standing 0.5 m behind the line, each on its own side of the strip.
  void TwoCars(uint32_t flags0, uint32_t flags1) {
    // Call this before Make, as the tests do, so that the rules find both cars when they are
    // created.
    SetCars(2);
    cars_[0].carFlags = flags0;
    cars_[1].carFlags = flags1;
    for (int i = 0; i < 2; ++i) {
      cars_[i].slotIndex = i;
      cars_[i].body.halfExtents.z = 2.0f;
      // The position is that of the middle of the car. With a half length of 2 m the front is at
      // -2.5 + 2.0 = -0.5.
      cars_[i].stripPosition = -2.5f;
      cars_[i].stripLateral = i == 0 ? -1.5f : 1.5f;
      cars_[i].launchAccel = 5.0f;
    }
  }
  // Reports both cars at the same tick and through the installed rules, so Make has to come first.
  void Stage() {
    gRaceRules->CarStaged(&cars_[0]);
    gRaceRules->CarStaged(&cars_[1]);
  }
  // The dial-in is in ticks: 768 is 12 seconds.
  void SetDialIn(int slot, uint16_t ticks) {
    tPlayerSlot s = GmeSetup_Slot(slot);
    s.handicap = ticks;
    GmeSetup_SetSlot(slot, s);
  }
  // Runs until the tree is laid out.
  void RunToTree() {
    // The limit of 4000 lies beyond the 3200 that stands for a start not yet staged; a tree that
    // never comes fails the assertion instead of hanging the test.
    while (!gDragStartArmed && gRaceTicks < 4000) {
      ++gRaceTicks;
      Tick();
    }
    ASSERT_TRUE(gDragStartArmed);
  }
  // Collects the numbers of the lit lights for one side; an argument of 1 means the side of the
  // first car. By the checks below, 0 and 1 are the staging lights, 2 to 4 the ambers, 5 the green
  // and 6 the red.
  static std::vector<int> Lights(int first) {
    std::vector<int> on;
    for (int light = 0; light <= 6; ++light)
      if (Race_TreeLightOn(first, light)) on.push_back(light);
    return on;
  }
};

TEST_F(Drag, TwoPlayersStartAtTheSameMomentOnBothMachines) {
  TwoCars(kCarRacer | kCarPerson, kCarPerson | kCarNetworkDriven);
  Make(18);
  RunTo(100);
  Stage();
  RunToTree();
  EXPECT_EQ(gRaceTicks, 100 + 128);
  for (Cars_tCar& car : std::span(cars_.data(), 2)) {
    // With the tree laid out at 228 the start is at 740 for both cars, and the ambers come on at
    // 644, 676 and 708. The delay of 512 is fixed, so two machines reach the same moment without
    // exchanging it.
    EXPECT_EQ(car.raceData.startTime, gRaceTicks + 512);
    EXPECT_EQ(car.raceData.treeTimes[0], car.raceData.startTime - 96);
    EXPECT_EQ(car.raceData.treeTimes[1], car.raceData.startTime - 64);
    EXPECT_EQ(car.raceData.treeTimes[2], car.raceData.startTime - 32);
  }
  EXPECT_EQ(Race_GetCarGreenTime(&cars_[0]), cars_[0].raceData.startTime);
}

TEST_F(Drag, TheFasterDialInWaits) {
  TwoCars(kCarRacer | kCarPerson, kCarPerson | kCarNetworkDriven);
  SetDialIn(0, 768);  // 12.00 s
  SetDialIn(1, 800);  // 12.50 s
  Make(18, 1, 1);
  Stage();
  RunToTree();
  // The difference of the dial-ins, 800 - 768 = 32 ticks or half a second, goes to the car with
  // the shorter time. If both run exactly their dial-ins, they reach the finish together.
  EXPECT_EQ(cars_[0].raceData.handicap, 32);
  EXPECT_EQ(cars_[1].raceData.handicap, 0);
  EXPECT_EQ(cars_[0].raceData.startTime - cars_[1].raceData.startTime, 32);
}

TEST_F(Drag, AComputerDialsInUnderItsEstimate) {
  TwoCars(kCarRacer | kCarPerson, kCarRacer | kCarComputer);
  Make(18, 1, 1);
  Stage();
  RunToTree();
  // 14 s x 0.96 = 13.44 s; dialled in 0.2 s under.
  EXPECT_EQ(GmeSetup_Slot(1).handicap, 847);  // (13.44 - 0.2) x 64, rounded
  // Takes the handicap off again to find the common start. Against a computer this is a range,
  // from 6 up to just under 9 seconds after the tree, and not the fixed 512 ticks between two
  // players.
  const int32_t base = cars_[1].raceData.startTime - cars_[1].raceData.handicap;
  EXPECT_GE(base, gRaceTicks + 384);
  EXPECT_LT(base, gRaceTicks + 384 + 192);
}

TEST_F(Drag, AJumpStartFoulsAndShowsOnlyTheRedLight) {
  TwoCars(kCarRacer | kCarPerson, kCarPerson | kCarNetworkDriven);
  Make(18);
  Stage();
  RunToTree();
  const int32_t green = cars_[0].raceData.startTime;
  // The ambers come 96, 64 and 32 ticks before the green, so at 70 before only the first is lit.
  RunTo(green - 70);
  EXPECT_EQ(Lights(1), (std::vector<int>{0, 1, 2})) << "pre-stage, stage and the first amber";
  RunTo(green - 2);
  EXPECT_EQ(Lights(1), (std::vector<int>{0, 1, 2, 3, 4}));
  // The front is the position plus half the length: -1.0 + 2.0 = 1 m.
  cars_[0].stripPosition = -1.0f;  // the front is 1 m past the line, a tick early
  ++gRaceTicks;
  Tick();
  EXPECT_EQ(cars_[0].raceData.foulFlags, kFoulJumpStart);
  // The red replaces the staging lights and the ambers on this side, while the check below shows
  // that the other side keeps its own.
  EXPECT_EQ(Lights(1), (std::vector<int>{6}));
  EXPECT_EQ(Lights(0), (std::vector<int>{0, 1, 2, 3, 4}));
  RunTo(green + 1);
  EXPECT_EQ(Lights(0), (std::vector<int>{5})) << "the clean car's green";
  // Past the end of the strip at 402.336 m; a fouled car still has to run to the finish to get its
  // state.
  cars_[0].stripPosition = 410.0f;
  ++gRaceTicks;
  Tick();
  EXPECT_EQ(cars_[0].raceData.finishState, kFinishFouled);
  EXPECT_EQ(Lights(1), (std::vector<int>{6}));
}

TEST_F(Drag, ACleanRunTakesItsMarksAndFinishes) {
  TwoCars(kCarRacer | kCarPerson, kCarPerson | kCarNetworkDriven);
  Make(18);
  Stage();
  RunToTree();
  const int32_t green = cars_[0].raceData.startTime;
  RunTo(green);
  // 10 m a tick from the line on.
  cars_[0].stripPosition = -2.0f;
  // The front starts exactly on the line, so after n ticks it is 10 x n metres down the strip. The
  // finish is passed at tick 41, and 42 ticks go one beyond it.
  for (int i = 0; i < 42; ++i) {
    ++gRaceTicks;
    cars_[0].stripPosition += 10.0f;
    cars_[0].speed = 30.0f;
    Tick();
  }
  const Race_tCarData& d = cars_[0].raceData;
  EXPECT_EQ(d.foulFlags, 0);
  EXPECT_EQ(d.lineTime, green);
  // 60 ft are 18.29 m, and the front is at 10 m after one tick and at 20 m after two. The marks on
  // the way give the tick before the crossing: 1 here, then 10, 20 and 30.
  EXPECT_EQ(d.time60ft, green + 1);
  EXPECT_EQ(d.time330ft, green + 10);
  EXPECT_EQ(d.timeEighth, green + 20);
  EXPECT_EQ(d.time1000ft, green + 30);
  EXPECT_EQ(d.finishState, kFinishDone);
  // The finish counts the tick that has passed the mark and not the one before it: 400 m after 40
  // ticks is short of 402.336 m, 410 m after 41 is beyond.
  EXPECT_EQ(d.finishTime, green + 41);
  EXPECT_EQ(d.lapMark, 41) << "the race time, from the car's green";
  EXPECT_EQ(d.bestLap, 41) << "the elapsed time from the line";
  EXPECT_NEAR(d.averageSpeed, 402.336f / (41.0f / 64.0f), 1e-3);
  // The other car has not finished, so the phase is not yet that of a finished race.
  EXPECT_EQ(gRaceRules->phase, kPhaseCarFinished);
}

TEST_F(Drag, DragReactionStaysWithinEachSkillsBounds) {
  struct Bounds {
    int32_t c, d, e, a, w;
  };
  const Bounds table[8] = {{-16, 90, 8, 35, 2}, {-10, 80, 3, 25, 2}, {-10, 70, 2, 20, 3}, {-8, 48, 1, 20, 3},
                           {-8, 48, 1, 20, 4},  {-2, 20, 0, 10, 4},  {0, 12, 0, 8, 6},    {-8, 48, 1, 20, 3}};
  FastRand_Seed(0x5EED);
  for (int skill = 0; skill < 8; ++skill) {
    const Bounds& b = table[skill];
    // The limits are weighted means of two draws, the second bound of each being exclusive. For
    // the first row they are (2 x 8 - 16) / 3 = 0 and (2 x 34 + 89) / 3 = 52. Integer division
    // cuts towards zero, so the last row's lower limit of -5 / 4 is -1.
    const int32_t lo = (b.w * b.e + b.c) / (b.w + 1);
    const int32_t hi = (b.w * (b.a - 1) + (b.d - 1)) / (b.w + 1);
    std::map<int32_t, int> seen;
    for (int i = 0; i < 2000; ++i) {
      // The last row is asked for with 42, a skill outside the table, which has to behave like
      // skill 3.
      const int32_t t = DragReaction(skill == 7 ? 42 : skill);
      ASSERT_GE(t, lo) << skill;
      ASSERT_LE(t, hi) << skill;
      ++seen[t];
    }
    // Guards against a reaction that stays inside the limits only because it hardly varies.
    EXPECT_GT(seen.size(), 3u) << skill;
  }
  // The same seed draws the same reactions on every machine.
  FastRand_Seed(99);
  const int32_t first = DragReaction(2);
  FastRand_Seed(99);
  EXPECT_EQ(DragReaction(2), first);
}

// ---- stunt ----

class Stunt : public Rules {
 protected:
  void SetUp() override {
    // The base setup comes first, since Make needs the cars and settings that it prepares.
    Rules::SetUp();
    Make(23);
    stunt_ = dynamic_cast<RaceRulesStunt*>(gRaceRules);
    ASSERT_NE(stunt_, nullptr);
    Cars_tCar& car = cars_[0];
    // Ones on the diagonal give a car that stands level and unturned.
    for (int i = 0; i < 3; ++i) car.body.orientation.m[i][i] = 1.0f;
    car.body.axisUp = {0.0f, 1.0f, 0.0f};
    car.wheelsOnGround = 4;
    // Well past the start at 1024, so that the stunts are made during the race.
    gRaceTicks = 2000;
  }
  // One 32 Hz stunt step.
  void Step(float height, float z, tVector3 spin = {0, 0, 0}, int wheels = 0) {
    Cars_tCar& car = cars_[0];
    car.heightAboveGround = height;
    car.body.position = {0.0f, height, z};
    car.body.angularVelocity = spin;
    car.wheelsOnGround = wheels;
    gRaceTicks += 2;
    gRaceRules->CarEvent(0, &car);
  }
  void Land() {
    // Forty steps are 80 ticks, or 1.25 seconds, at rest on four wheels, so that the stunt can end
    // and its score be credited.
    for (int i = 0; i < 40; ++i) Step(0.0f, 40.0f, {0, 0, 0}, 4);
  }
  // Points at the object held by gRaceRules and does not own it; it is no longer valid once
  // TearDown has destroyed the rules.
  RaceRulesStunt* stunt_ = nullptr;
};

TEST_F(Stunt, ALowJumpScoresNothingHoweverLong) {
  // The car is in the air for 400 ticks, over 6 seconds, and covers 99.5 m, yet never gets above
  // 1.5 m.
  for (int i = 0; i < 200; ++i) Step(1.5f, 0.5f * static_cast<float>(i));
  EXPECT_EQ(stunt_->stunt.score, 0);
  Land();
  EXPECT_EQ(cars_[0].raceData.stuntTotal, 0);
  EXPECT_EQ(cars_[0].raceData.stuntLastScore, 0);
  EXPECT_FALSE(stunt_->stunt.active);
}

TEST_F(Stunt, AFlipAndARollMultiplyBySix) {
  Step(0.0f, 0.0f);  // take-off
  // 2.5 turns a second about the car's right (a flip) and forward (a roll) axes for a second.
  for (int i = 0; i < 32; ++i) Step(3.0f, 0.5f * static_cast<float>(i), {2.5f, 0.0f, 2.5f});
  EXPECT_EQ(stunt_->stunt.trickFlags, (1 << 1) | (1 << 2));
  EXPECT_FLOAT_EQ(stunt_->stunt.multiplier, 6.0f);
  EXPECT_EQ(stunt_->stunt.trickCount, 2);
  EXPECT_EQ(cars_[0].raceData.stuntAirMultiplier, 6);
  // Read before landing, while the stunt is still going on. The 15.79 m of the sum are the
  // straight line from the take-off point to a place 15.5 m on and 3 m up.
  const int32_t score = stunt_->stunt.score;
  // 100 + 64 ticks x 0.15625 + 3 m x 100 + 15.79 m x 5 (78.9: 79) = 489, less its last digit.
  EXPECT_EQ(score, 480);
  Land();
  // The multiplier is applied only when the stunt is credited after the landing: 480 x 6 = 2880.
  // As the first stunt of the run it is also the whole total.
  EXPECT_EQ(cars_[0].raceData.stuntLastScore, 480 * 6);
  EXPECT_EQ(cars_[0].raceData.stuntTotal, cars_[0].raceData.stuntLastScore);
}

}  // namespace
}  // namespace racetest
