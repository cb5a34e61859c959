// The race results: the offline fill (times for the racers who did not finish, the drag rules of
// dial-ins and fouls, the contest's rounds, the local drag record), the sort keys and filters, and
// the server's pushed messages read field by field within their length, checked against items an
// independent Python script builds with struct.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "host/registry.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/results.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// The results code works on globals, so the fixture sets those it depends on before a test and
// takes its own objects out of them afterwards. A test describes cars with Racer or DragRacer,
// calls Results_Fill, which builds the records in gResults from gRaceCars, and reads them back
// through the Find functions.
class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has to be in the registry before Paths_Init looks it up, and SaveData has to exist
    // because a fill writes options.ini there.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env_.path("SaveData"));
    GmeSetup_Reset();
    gGmeSetupPersona = {"3", "Joe"};
    gDragRace = 0;
    Replay_SetViewedOnline(0);
    gRaceTicks = 0;
    GmeSetup_Set32(kRsOwnCar, 0);
    gRaceCars = {};
    // Contest rounds outlive a fill, so without this a test could begin with the rounds of the one
    // before.
    Results_ClearContest();
  }
  void TearDown() override {
    // gRaceCars points into cars_, which dies with the fixture object; left as they are, the
    // pointers would dangle.
    gRaceCars = {};
    gDragRace = 0;
    Replay_SetViewedOnline(0);
    gGmeSetupPersona = tGmeSetupPersona{};
  }

  // A racer in the car table: its slot's persona, name and dial-in (ticks), finish state and
  // times. Car 0 is the local player's.
  Cars_tCar& Racer(int i, uint32_t flags, int32_t state, int32_t lapMark, int32_t position = 0) {
    Cars_tCar& car = cars_[i];
    car = Cars_tCar{};
    car.carIndex = i;
    car.carFlags = flags;
    car.raceData.finishState = state;
    car.raceData.lapMark = lapMark;
    car.raceData.position = position;
    slots_[i] = tPlayerSlot{};
    slots_[i].personaId = 500 + static_cast<uint32_t>(i);
    std::snprintf(slots_[i].name, sizeof slots_[i].name, "Racer%d", i);
    slots_[i].car.SetIds(40 + static_cast<uint32_t>(i), 12);
    car.playerSlot = &slots_[i];
    gRaceCars.cars[i] = &car;
    // The count only grows, so describing car 0 again in a two-car race leaves it at 2.
    gRaceCars.count = std::max(gRaceCars.count, i + 1);
    return car;
  }
  // A drag run: the line left at tick 100 and the finish `elapsed` ticks later.
  Cars_tCar& DragRacer(int i, uint32_t flags, int32_t state, int32_t elapsed, uint16_t dialIn) {
    Cars_tCar& car = Racer(i, flags, state, 0);
    car.raceData.lineTime = 100;
    // The finish is a point in time, not a duration: an elapsed 640 gives 740, and the results
    // take the 100 off again. A racer who did not finish gets 0, so a test that wants another time
    // for him sets it afterwards.
    car.raceData.finishTime = state == kFinishDone ? 100 + elapsed : 0;
    slots_[i].handicap = dialIn;
    return car;
  }
  void Drag(int rounds = 0) {
    gDragRace = 1;
    GmeSetup_Set32(kRsRaceType, kRaceDrag);
    GmeSetup_Set32(kRsRounds, static_cast<uint32_t>(rounds));
  }
  static int PositionOf(int carIndex) { return Results_FindByCarIndex(0, carIndex)->data.position; }

  testsupport::TempEnv env_;
  Cars_tCar cars_[12];
  tPlayerSlot slots_[12];
};

TEST_F(Results, OfflineALeaverGetsTheWinnersTimePlusOneAndTheLastPlace) {
  Racer(0, kCarRacer | kCarPerson, kFinishDone, 5200, 2);
  Racer(1, kCarRacer | kCarComputer, kFinishDone, 5000, 1);
  Racer(2, kCarRacer | kCarComputer, kFinishLeft, 0, 0);  // left while unranked
  Racer(3, kCarTraffic, kFinishRacing, 0);                 // not a racer: no record
  EXPECT_FALSE(Results_Fill()) << "someone left";
  ASSERT_EQ(gResults[0].count, 3);
  EXPECT_EQ(gResults[1].count, 0);
  // The winner's 5000 plus 1. That is less than car 0's 5200, yet the leaver is placed behind it,
  // so the place cannot come from the time alone: the finish state counts first.
  EXPECT_EQ(Results_FindByCarIndex(0, 2)->data.lapMark, 5001);
  EXPECT_EQ((std::vector<int>{PositionOf(1), PositionOf(0), PositionOf(2)}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Results_Find(0, 0, 0, 0)->carIndex, 1);
  EXPECT_EQ(Results_Find(0, 2, 0, 0)->carIndex, 2);
  EXPECT_EQ(Results_Find(0, 3, 0, 0), nullptr);
  EXPECT_EQ(Results_Find(0, 12, 0, 0), nullptr) << "past the 12-entry order";
  EXPECT_TRUE(std::filesystem::exists(env_.path("SaveData/options.ini"))) << "the options are written";

  // A second fill rebuilds the records from the cars. With nobody left out it returns true, and
  // 5100 falls between 5000 and 5200, which makes car 2 second.
  cars_[2].raceData.finishState = kFinishDone;
  cars_[2].raceData.lapMark = 5100;
  EXPECT_TRUE(Results_Fill());
  EXPECT_EQ(PositionOf(2), 2);
}

TEST_F(Results, OnlineEveryRecordAwaitsTheServerButTheLocalLeaver) {
  // SetUp made car 0 the local one, so its leaving stands at once. Cars 1 and 2 wait for the
  // server, even car 2 with its time of 4000. Unlike offline, the fill returns true although
  // racers left.
  GmeSetup_Set32(kRsOnline, 1);
  Racer(0, kCarRacer | kCarPerson, kFinishLeft, 0);
  Racer(1, kCarRacer | kCarPerson, kFinishLeft, 0);
  Racer(2, kCarRacer | kCarPerson, kFinishDone, 4000);
  EXPECT_TRUE(Results_Fill()) << "online the server decides";
  EXPECT_EQ(Results_FindByCarIndex(0, 0)->data.finishState, kFinishLeft);
  EXPECT_EQ(Results_FindByCarIndex(0, 1)->data.finishState, kFinishAwaitingServer);
  EXPECT_EQ(Results_FindByCarIndex(0, 2)->data.finishState, kFinishAwaitingServer);
}

TEST_F(Results, DragAgainstTheComputerPlacesTheFurtherBreakOutAndTheFoulSecond) {
  Drag();
  // Both under their 10 s dial-ins; the computer by 20 ticks, the player by 10: the computer loses
  // though it crossed first.
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 630, 640);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 620, 640);
  Results_Fill();
  EXPECT_EQ(PositionOf(0), 1);
  EXPECT_EQ(PositionOf(1), 2);
  // Bit 0 marks a run under the dial-in. The winner has it too, so the bit alone does not mean a
  // lost race; the larger margin does, 640 - 620 = 20 against 640 - 630 = 10.
  EXPECT_EQ(Results_FindByCarIndex(0, 0)->data.foulFlags & 1, 1);
  EXPECT_EQ(Results_FindByCarIndex(0, 1)->data.foulFlags & 1, 1);

  // Only the faster one under: it loses to the clean one.
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 660, 640);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 620, 640);
  Results_Fill();
  EXPECT_EQ(PositionOf(0), 1);
  EXPECT_EQ(Results_FindByCarIndex(0, 0)->data.foulFlags & 1, 0);

  // Neither under: the faster wins.
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 660, 600);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 650, 600);
  Results_Fill();
  EXPECT_EQ(PositionOf(1), 1);

  // A foul loses to a clean run whatever the times.
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 700, 0);
  DragRacer(1, kCarRacer | kCarComputer, kFinishFouled, 0, 0);
  // DragRacer leaves 0 for a fouled run. A finish at 150 is 50 ticks after the line, far quicker
  // than the other's 700, so the foul is seen to outweigh a better time.
  cars_[1].raceData.finishTime = 150;
  Results_Fill();
  EXPECT_EQ(PositionOf(0), 1);
  EXPECT_EQ(PositionOf(1), 2);
}

TEST_F(Results, ContestRoundsStopAtEightAndStartAgainOnceDecided) {
  // A fill counts as one more round, even on unchanged cars, and car 0 wins it here with 600
  // against 650. The second win is the majority of 3, and the third fill drops the decided
  // contest's rounds before adding its own.
  Drag(3);  // two cars: two wins decide
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 600, 0);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 650, 0);
  Results_Fill();
  EXPECT_EQ(Results_ContestRounds(), 1);
  EXPECT_FALSE(Results_ContestDecided());
  EXPECT_EQ(Results_ContestWinner(0), 0);
  int32_t won = 0, lost = 0;
  Results_ContestTimes(0, &won, &lost);
  EXPECT_EQ((std::vector<int32_t>{won, lost}), (std::vector<int32_t>{600, 650}));
  Results_Fill();
  EXPECT_EQ(Results_ContestRounds(), 2);
  EXPECT_TRUE(Results_ContestDecided());
  Results_Fill();
  EXPECT_EQ(Results_ContestRounds(), 1) << "a new contest";

  // The loser leaves: the winner is credited with every round it still needs.
  Results_ClearContest();
  cars_[1].raceData.finishState = kFinishLeft;
  Results_Fill();
  // A single fill adds both rounds, since car 0 had none yet and needed two.
  EXPECT_EQ(Results_ContestRounds(), 2);
  EXPECT_TRUE(Results_ContestDecided());

  // A long contest keeps 8 rounds.
  Results_ClearContest();
  // 40 rounds take 21 wins, more than the 8 rounds that are kept, so twelve fills neither decide
  // the contest nor start it again.
  GmeSetup_Set32(kRsRounds, 40);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 650, 0);
  for (int i = 0; i < 12; ++i) Results_Fill();
  EXPECT_EQ(Results_ContestRounds(), 8);
  EXPECT_FALSE(Results_ContestDecided());

  // A dead heat and an unfinished winner add nothing.
  Results_ClearContest();
  GmeSetup_Set32(kRsRounds, 3);
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 600, 0);
  // Both cars now share line time and finish time, so the round has no winner to store.
  cars_[1].raceData.finishTime = cars_[0].raceData.finishTime;
  Results_Fill();
  EXPECT_EQ(Results_ContestRounds(), 0);
  GmeSetup_Set32(kRsRounds, 0);
  EXPECT_TRUE(Results_ContestDecided()) << "a race without rounds decides itself";
}

TEST_F(Results, TheDragRecordIsSavedOnlyWhenBetter) {
  Drag();
  // Times are stored in seconds at 64 ticks each: 640 / 64 = 10, and 576 / 64 = 9 further down.
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 640, 0);  // 10 s
  DragRacer(1, kCarRacer | kCarComputer, kFinishDone, 700, 0);
  float dial = 9.0f, best = 0.0f;
  // Reads the record back from where it is stored, looked up by the car in slot 0. DragRacer gives
  // that slot the same car ids again, so describing the car anew still finds the same record.
  const auto Stored = [&] {
    float d = 0, b = 0;
    GmeSetup_LoadDragRecord(slots_[0].car, &d, &b);
    return b;
  };
  Results_Fill();
  EXPECT_FLOAT_EQ(Stored(), 10.0f) << "none stored yet";
  best = 9.5f;
  GmeSetup_SaveDragRecord(slots_[0].car, &dial, &best);
  Results_Fill();
  EXPECT_FLOAT_EQ(Stored(), 9.5f) << "a slower run keeps the record";
  DragRacer(0, kCarRacer | kCarPerson, kFinishDone, 576, 0);  // 9 s
  Results_Fill();
  EXPECT_FLOAT_EQ(Stored(), 9.0f);
  // This run's finish time is 0, and less the 100 at the line that would be -100 ticks, better
  // than the stored 9 s. The missing finish has to rule it out before times are compared.
  DragRacer(0, kCarRacer | kCarPerson, kFinishFouled, 0, 0);
  Results_Fill();
  EXPECT_FLOAT_EQ(Stored(), 9.0f) << "a run without a finish is no record";
}

// Three records A, B, C for the sort table.
struct SortRecord {
  const char* name;
  int32_t lapMark;  // the final time (finished)
  int32_t bestLap;
  int32_t word74, word76;
  float topSpeed;
  // With 0 the record's serverResult stays false and its local data is compared instead.
  int32_t serverTime;  // 0: no server result
  int32_t serverValue;
};

TEST_F(Results, SortKeys) {
  // gResults keeps pointers to these slots after the test returns, and the fixture does not clear
  // it, so they must not live on the stack.
  static tPlayerSlot slots[3];
  const SortRecord recs[3] = {
      {"bob", 5000, 0, 5, 0, 50.9f, 0, 0},
      {"Alice", 5100, 3000, 1, 7, 50.2f, 0, 0},
      {"carl", 0, 2500, 9, 0, 40.0f, 4900, 3},
  };
  gResults[0].count = 3;
  for (int i = 0; i < 3; ++i) {
    Results_tRecord& r = gResults[0].records[i];
    r = Results_tRecord{};
    r.carIndex = i;
    std::snprintf(slots[i].name, sizeof slots[i].name, "%s", recs[i].name);
    r.playerSlot = &slots[i];
    r.data.finishState = recs[i].lapMark ? kFinishDone : kFinishLeft;
    r.data.lapMark = recs[i].lapMark;
    r.data.bestLap = recs[i].bestLap;
    r.data.driverWords[2] = recs[i].word74;
    r.data.driverWords[4] = recs[i].word76;
    // The sort drops the fraction. Compared in full, Alice's 50.2 would come before bob's 50.9; as
    // 50 and 50 they tie, and bob's 5000 beats her 5100.
    r.data.topSpeed = recs[i].topSpeed;
    r.data.position = 3 - i;
    r.serverResult = recs[i].serverTime != 0;
    r.serverTime = recs[i].serverTime;
    // All three get 1, but only carl's record has a server result. If the others' were read too,
    // the position key would tie and fall back to the time, giving carl bob Alice instead of carl
    // Alice bob.
    r.serverPosition = 1;
    r.serverValue = recs[i].serverValue;
  }
  // Ties fall back to the final time, and descending reverses the whole comparison, the tie
  // included. A best lap of 0 sorts behind a real one: Alice's 3000 comes first, carl's local 2500
  // is passed over because he has a server result, and he then precedes bob by 4900 against 5000.
  struct Case {
    int key;
    bool descending;
    const char* order;
  } cases[] = {
      {kResultsByTime, false, "carl bob Alice"},       // carl's server time
      {kResultsByTime, true, "Alice bob carl"},
      {2, false, "carl bob Alice"},                    // unused keys compare the time
      {kResultsByPosition, false, "carl Alice bob"},   // carl's server position 1
      {kResultsByTopSpeed, false, "carl bob Alice"},   // carl's server speed 0; 50 and 50 tie: the time
      {kResultsByWord74, false, "Alice bob carl"},
      {kResultsByWord76, false, "Alice carl bob"},     // the word set first, then word 74 reversed
      {kResultsByName, false, "Alice bob carl"},
      {kResultsByName, true, "carl bob Alice"},
      {kResultsByBestLap, false, "Alice carl bob"},    // carl's server lap and bob's are 0: last, by time
      {kResultsByBestLap, true, "bob carl Alice"},
      {kResultsByServerValue, true, "carl Alice bob"}, // the tie's time comparison is reversed too
      {kResultsByClub, false, "carl bob Alice"},       // nobody has a club: the time
  };
  for (const Case& c : cases) {
    Results_Sort(0, c.key, c.descending);
    std::string order;
    for (int n = 0; n < 3; ++n) order += std::string(n ? " " : "") + Results_Find(0, n, 0, 0)->playerSlot->name;
    EXPECT_EQ(order, c.order) << "key " << c.key << (c.descending ? " descending" : "");
  }
  // Three records take ranks 0 to 2; -1 marks the next rank as empty.
  EXPECT_EQ(gResults[0].order[3], -1);
  // A temporary sort puts the order back.
  Results_Sort(0, kResultsByName, false);
  EXPECT_STREQ(Results_FindSorted(0, 0, kResultsByName, true, 0, 0)->playerSlot->name, "carl");
  EXPECT_STREQ(Results_Find(0, 0, 0, 0)->playerSlot->name, "Alice");
}

TEST_F(Results, Filters) {
  static tPlayerSlot slots[4];
  const struct {
    uint32_t flags;
    int32_t state;
  } recs[4] = {{kCarRacer | kCarPerson, kFinishDone},
               {kCarRacer | kCarComputer, kFinishLeft},
               {kCarRacer | kCarComputer | kCarPerson, kFinishDone},
               {kCarRacer, kFinishFouled}};
  gResults[0].count = 4;
  for (int i = 0; i < 4; ++i) {
    Results_tRecord& r = gResults[0].records[i];
    r = Results_tRecord{};
    r.carIndex = i;
    r.carFlags = static_cast<int32_t>(recs[i].flags);
    r.data.finishState = recs[i].state;
    // The finished cars 0 and 2 get 1000 and 1002. Cars 1 and 3 have no time and follow them,
    // which gives the order the table below relies on.
    if (r.data.finishState == kFinishDone) r.data.lapMark = 1000 + i;
    slots[i].personaId = 700 + static_cast<uint32_t>(i);
    r.playerSlot = &slots[i];
  }
  Results_Sort(0, kResultsByTime, false);  // 0 2 1 3
  // The value matters to the state and persona filters; the others are given 0. Car 2 carries both
  // flags, so it passes the computer filter and the person filter alike and is dropped by either
  // skip. Combined filters must hold together: computer cars 2 and 1, less persons 0 and 2, leave
  // 1. Cars come out in sorted order, hence "21".
  struct Case {
    int filter;
    int32_t value;
    const char* cars;
  } cases[] = {
      {0, 0, "0213"},
      {kResultsSkipComputer, 0, "03"},
      {kResultsSkipPerson, 0, "13"},
      {kResultsOnlyComputer, 0, "21"},
      {kResultsOnlyPerson, 0, "02"},
      {kResultsOnlyState, kFinishDone, "02"},
      {kResultsSkipState, kFinishDone, "13"},
      {kResultsOnlyPersona, 701, "1"},
      {kResultsSkipPersona, 701, "023"},
      {kResultsOnlyComputer | kResultsSkipPerson, 0, "1"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (int n = 0; n < 12; ++n)
      if (const Results_tRecord* r = Results_Find(0, n, c.filter, c.value)) got += std::to_string(r->carIndex);
    EXPECT_EQ(got, c.cars) << "filter " << c.filter;
  }
  EXPECT_EQ(Results_Find(0, -1, 0, 0), nullptr);
  EXPECT_EQ(Results_Find(2, 0, 0, 0), nullptr);
  EXPECT_EQ(Results_FindByPersona(0, 703)->carIndex, 3);
}

// ---- the server's messages ----

// A pushed message as the database link hands it over: the message header, then the item.
struct Pushed {
  // The item's length goes into the header in little-endian form, and the 8 zero bytes at the end
  // lie beyond that length.
  explicit Pushed(const std::vector<uint8_t>& item) : bytes(sizeof(KMessage) + item.size() + 8, 0) {
    msg = reinterpret_cast<KMessage*>(bytes.data());
    commlib::StoreLE16(msg->header, static_cast<uint16_t>(item.size()));
    std::memcpy(msg->Payload(), item.data(), item.size());
  }
  std::vector<uint8_t> bytes;
  // Points into bytes, so a copy of this struct would still refer to the original's buffer.
  KMessage* msg;
};

// Delivers one item; whether the results took it.
bool Deliver(const std::vector<uint8_t>& item) {
  // p owns the buffer that the delivery points into and has to outlive the call. The message id is
  // taken from the item's first two bytes, so an item needs at least those.
  Pushed p(item);
  DbAsyncItem one{0, p.msg, p.msg->Payload()};
  DbAsyncDelivery d{commlib::LoadLE16(item.data()), 1, &one};
  Results_OnServerMessages(&d);
  return one.consumed != 0;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Two digits make a byte and an odd last digit is dropped: "0a1" gives the single byte 0x0a.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Starts from records as they stand before the server has answered: awaiting it, with personas
// from 1001 up and race id 4711. Messages find their record by persona and their race by that id,
// so test items must use the same numbers.
class ServerResults : public Results {
 protected:
  void SetUp() override {
    // The base goes first because it resets the game setup and the viewed flag, which would wipe
    // the values set below.
    Results::SetUp();
    GmeSetup_Set32(kRsRaceId, 4711);
    GmeSetup_Set32(kRsRaceType, kRaceStreet);
    Replay_SetViewedOnline(1);  // the results are on show
    gResults[0].count = kResultsPerGroup;
    for (int i = 0; i < kResultsPerGroup; ++i) {
      Results_tRecord& r = gResults[0].records[i];
      r = Results_tRecord{};
      r.carIndex = i;
      slots_[i] = tPlayerSlot{};
      slots_[i].personaId = 1001 + static_cast<uint32_t>(i);
      r.playerSlot = &slots_[i];
      r.data.finishState = kFinishAwaitingServer;
    }
    gResultsServer = Results_tServer{};
  }
  // The text is compared with the script's character by character, so field order and separators
  // are part of the agreement between the two. The int() casts print byte fields as numbers rather
  // than as characters.
  static std::string Summary237() {
    std::ostringstream s;
    for (int i = 0; i < gResults[0].count; ++i) {
      const Results_tRecord& r = gResults[0].records[i];
      s << 'p' << r.playerSlot->personaId << ":st=" << r.data.finishState << ",pos=" << r.data.position
        << ",sr=" << int(r.serverResult) << ",t=" << r.serverTime << ",t2=" << r.serverTime2
        << ",top=" << r.serverTopSpeed << ",avg=" << r.serverAvgSpeed << ",lvl=" << r.serverLevel << ",w="
        << r.serverWord1 << '/' << r.serverWord2 << '/' << r.serverWord3 << ",lb=" << int(r.serverLevelBytes[0])
        << '/' << int(r.serverLevelBytes[1]) << '/' << int(r.serverLevelBytes[2]) << '/'
        << int(r.serverLevelBytes[3]) << ",tid=" << r.serverTextId << ",val=" << r.serverValue
        << ",fl=" << r.serverFlags << ",tx=" << r.serverText << ';';
    }
    s << "cf=" << int(gResultsServer.contestFlags);
    return s.str();
  }
  static std::string Values(const int32_t* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "/" : "") + std::to_string(v[i]);
    return s;
  }
  static std::string Summary319() {
    const Results_tServer& s = gResultsServer;
    std::string out = "hdr=" + std::to_string(s.clubHeader.row) + "|" + s.clubHeader.name + "|" +
                      Values(s.clubHeader.values, 4) + ";";
    for (int i = 0; i < s.clubCount; ++i)
      out += std::to_string(s.clubs[i].row) + "|" + s.clubs[i].name + "|" + Values(s.clubs[i].values, 4) + ";";
    return out;
  }
  static std::string Summary443() {
    const Results_tServer& s = gResultsServer;
    std::string out;
    for (int i = 0; i < s.teamCount; ++i) {
      // 20 bytes at two digits and a terminator make 41. A call writes two digits and a
      // terminator, which the next call overwrites.
      char hex[41] = {};
      for (int b = 0; b < 20; ++b) std::snprintf(hex + 2 * b, 3, "%02x", s.teams[i].bytes[b]);
      out += "team=" + std::to_string(s.teams[i].id) + "|" + Values(s.teams[i].values, 2) + "|" + hex + ";";
    }
    for (int i = 0; i < s.clubNameCount; ++i)
      out += "club=" + std::to_string(s.clubNames[i].id) + "|" + s.clubNames[i].name + ";";
    return out;
  }
};

TEST_F(ServerResults, GoldenItemsOfAnIndependentScriptDecode) {
  FILE* pipe = popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/results_golden.py").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string all;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(all);
  std::string line;
  int cases = 0;
  while (std::getline(lines, line)) {
    // A line is the case name, the item in hex and the expected summary. Splitting at the first
    // two spaces alone lets the summary contain spaces itself.
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    const std::string name = line.substr(0, a), expected = line.substr(b + 1);
    const std::vector<uint8_t> item = FromHex(line.substr(a + 1, b - a - 1));
    // Runs again for each line, so that records and server data decoded from one item cannot show
    // up in the summary of the next.
    SetUp();
    const bool taken = Deliver(item);
    EXPECT_TRUE(taken) << name;
    const uint16_t id = commlib::LoadLE16(item.data());
    const std::string got = id == 237 ? Summary237() : id == 319 ? Summary319() : Summary443();
    EXPECT_EQ(got, expected) << name;
    // The item for another race is taken as well, but nothing of it is stored, so present stays 0.
    const bool changes = name != "r237_other_race";
    EXPECT_EQ(gResultsServer.present != 0, changes) << name;
    ++cases;
  }
  // If the script printed nothing, the loop would pass without checking anything; the count
  // catches that.
  EXPECT_EQ(cases, 9);
}

TEST_F(ServerResults, ResultsWaitUntilShownAndSetTheDragRound) {
  // Racer entries start at byte 8 and lie 1636 bytes apart. The round data begins at 9824, which
  // is 8 + 6 * 1636, so there is room for six entries before it.
  std::vector<uint8_t> item(9832, 0);
  commlib::StoreLE16(item.data(), 237);
  commlib::StoreLE32(item.data() + 4, 4711);
  commlib::StoreLE32(item.data() + 8, 1002);
  commlib::StoreLE32(item.data() + 8 + 4, 700);  // finished: 700 ticks, 600 elapsed
  commlib::StoreLE32(item.data() + 8 + 8, 600);
  // The second entry belongs to records[0] and the first, persona 1002, to records[1]: the persona
  // decides, not the place in the item.
  commlib::StoreLE32(item.data() + 8 + 1636, 1001);
  commlib::StoreLE16(item.data() + 8 + 1636 + 36, kServerFouled);  // no time, fouled
  item[9824] = 2;                                // round 2
  // The bit's number is the round's, counted from 1. Results_ContestWinner counts from 0, so this
  // round is asked for as 1 at the end.
  commlib::StoreLE16(item.data() + 9826, 1 << 2);  // won by the local side
  item[9828] = 1;
  Replay_SetViewedOnline(0);
  // A refused item is not marked consumed, so the same one can be delivered again once the results
  // show.
  EXPECT_FALSE(Deliver(item)) << "kept until the results show";
  EXPECT_FALSE(Results_ServerFlag(0));
  Replay_SetViewedOnline(1);
  gResults[0].count = 2;
  gDragRace = 1;
  GmeSetup_Set32(kRsRaceType, kRaceDrag);
  GmeSetup_Set32(kRsOwnCar, 1);
  gResults[0].records[1].data.startTime = 0;
  EXPECT_TRUE(Deliver(item));
  EXPECT_EQ(gResults[0].records[0].data.finishState, kFinishFouled);
  EXPECT_EQ(gResults[0].records[1].data.finishState, kFinishDone);
  EXPECT_EQ(gResults[0].records[1].data.position, 1);
  EXPECT_EQ(gResults[0].records[1].data.finishTime, 700);
  // The server sends the finish and the elapsed time; the line time follows as 700 - 600 = 100.
  EXPECT_EQ(gResults[0].records[1].data.lineTime, 100);
  EXPECT_TRUE(Results_ServerFlag(0));
  EXPECT_EQ(Results_ContestRounds(), 2);
  EXPECT_EQ(Results_ContestWinner(1), 1) << "the local car";
}

TEST_F(ServerResults, ACancelCountsOnlyFromTick640ForThisRace) {
  std::vector<uint8_t> item(12, 0);
  commlib::StoreLE16(item.data(), 225);
  // The race id fills bytes 8 to 11, so 12 bytes is the shortest item that holds it; the cut to 10
  // below leaves half of it.
  commlib::StoreLE32(item.data() + 8, 4711);
  // One tick short of the limit, which is 10 s at 64 ticks a second. The item is consumed all the
  // same, so it does not wait to be offered again at tick 640.
  gRaceTicks = 639;
  EXPECT_TRUE(Deliver(item)) << "taken and dropped";
  EXPECT_FALSE(gResultsServer.present);
  // Without an interface the alert has nowhere to go; the notice is still taken.
  gRaceTicks = 640;
  EXPECT_TRUE(Deliver(item));
  item.resize(10);
  EXPECT_TRUE(Deliver(item)) << "too short to hold a race id: dropped";
}

}  // namespace
