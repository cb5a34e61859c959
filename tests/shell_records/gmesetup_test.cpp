#include "shell/gmesetup.h"

#include "shell/krv.h"
#include "shell/krvpc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// Offsets are in bytes from the start of the block, so entry i of a word array is at its base plus
// 4 * i.
uint32_t At32(int off) { return GmeSetup_Get32(off); }

class RaceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops all installed services first, so a test sees only the ones set below. The room
    // services stay empty until the online test sets its own.
    GmeSetup_SetServices(nullptr);
    gGmeSetupServices.FirstTrackId = [] { return 7; };
    gGmeSetupServices.PlateDesignCount = [] (int) { return 1; };
    gGmeSetupServices.IsReplay = [] { return 0; };
    // Records the class asked for, then returns rows 41, 42 and so on: the size is read after the
    // push, so the first row is 41.
    gGmeSetupServices.PickOpponent = [](const int32_t*, int32_t, int32_t cls, int32_t) {
      picked.push_back(cls);
      return 40 + static_cast<int32_t>(picked.size());
    };
    // The remainder keeps the number to two digits, so the name fits its 12 bytes.
    gGmeSetupServices.FillSlot = [](tPlayerSlot* slot, int32_t row) {
      std::snprintf(slot->name, 12, "cpu%d", row % 100);
    };
    gGmeSetupServices.ChooseVehicle = [](int, int) { return 900u; };
    // The vehicle depends on the seed alone, which lets a test work out the expected car from the
    // race seed and the slot.
    gGmeSetupServices.TrafficCar = [](uint32_t seed, uint32_t* vehicle, uint32_t* skin) {
      *vehicle = 1000 + seed % 7;
      *skin = 2;
      return 1;
    };
    // The list is static and outlives a test; without this the rows would not start at 41 again.
    picked.clear();
    GmeSetup_Reset();
  }
  void TearDown() override { GmeSetup_SetServices(nullptr); }
  // Static because the service lambdas capture nothing and so cannot reach a fixture object.
  static inline std::vector<int> picked;
};

}  // namespace

TEST_F(RaceSetup, ResetBlockByteForByte) {
  // Set before the second reset, which copies the three version numbers into the block at offsets
  // 4, 6 and 8.
  gClientVersion[0] = 1;
  gClientVersion[1] = 2;
  gClientVersion[2] = 300;
  GmeSetup_Reset();
  // Every byte is zero except these fields.
  struct {
    int offset, width;
    uint32_t value;
  } const expected[] = {
      {0, 4, 2620}, {4, 2, 1}, {6, 2, 2}, {8, 2, 300}, {212, 4, 19}, {220, 4, 7},
      {376, 4, 2},  {400, 4, 1}, {404, 4, 3}, {528, 4, 1},
  };
  uint8_t want[kRaceSetupSize] = {};
  // Spreads each value over its bytes, lowest first: 300 in two bytes becomes 2C 01.
  for (const auto& e : expected)
    for (int b = 0; b < e.width; ++b) want[e.offset + b] = static_cast<uint8_t>(e.value >> (8 * b));
  // The local player's favourite numbers "1".."6" at 12 + 31.
  for (int i = 0; i < 6; ++i) want[12 + 31 + 3 * i] = static_cast<uint8_t>('1' + i);
  // The seed is the tick count: copy it rather than guess it.
  std::memcpy(want + 188, gRaceSetup + 188, 4);
  for (int i = 0; i < kRaceSetupSize; ++i) ASSERT_EQ(gRaceSetup[i], want[i]) << "byte " << i;
}

TEST_F(RaceSetup, SlotFieldsLandAtTheirOffsets) {
  tPlayerSlot s;
  std::strcpy(s.name, "Ann");
  std::strcpy(s.plate, "ABC 123");
  s.plateRegion = 0x01020304;
  std::strcpy(s.raceNumber, "42");
  std::strcpy(s.faveNumbers[5], "99");
  s.handicap = 0xBEEF;
  s.personaId = 0x11223344;
  s.kind = kSlotHuman;
  s.rating = -2;
  s.level = 17;
  s.car.SetIds(0xAABBCCDD, 55);
  s.car.driverColours[3] = 0x0A0B0C0D;
  s.car.kind = 5;
  s.aiWord0 = 0;
  s.aiWord1 = 22;
  s.skill = 6;
  s.style = 2;
  s.temper = 3;
  s.commitDamage = 1;
  GmeSetup_SetSlot(3, s);
  // Slots start at byte 600 and are 164 bytes apart, so slot 3 starts at 1092.
  const uint8_t* p = gRaceSetup + 600 + 3 * 164;
  EXPECT_STREQ(reinterpret_cast<const char*>(p), "Ann");
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 12), "ABC 123");
  // The region is stored lowest byte first: 0x01020304 puts 04 at byte 20 and 01 at byte 23.
  EXPECT_EQ(p[20], 0x04);
  EXPECT_EQ(p[23], 0x01);
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 28), "42");
  // Each favourite number takes 3 bytes, two digits and a terminator, so the sixth is 15 bytes
  // past the first.
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 31 + 15), "99");
  EXPECT_EQ(GmeSetup_Get16(600 + 3 * 164 + 52), 0xBEEF);
  EXPECT_EQ(At32(600 + 3 * 164 + 56), 0x11223344u);
  EXPECT_EQ(At32(600 + 3 * 164 + 64), 22u);  // the opponent's driving values
  EXPECT_EQ(At32(600 + 3 * 164 + 68), 6u);
  EXPECT_EQ(At32(600 + 3 * 164 + 72), 2u);
  EXPECT_EQ(At32(600 + 3 * 164 + 76), 3u);
  EXPECT_EQ(At32(600 + 3 * 164 + kSlotCommitDamage), 1u);  // the damage commit's slot word
  static_assert(kSlotCommitDamage == 80);
  EXPECT_EQ(At32(600 + 3 * 164 + 104), 1u);
  // A rating of -2 is kept as its two's complement word.
  EXPECT_EQ(At32(600 + 3 * 164 + 120), 0xFFFFFFFEu);
  EXPECT_EQ(At32(600 + 3 * 164 + 128), 0xAABBCCDDu);
  EXPECT_EQ(At32(600 + 3 * 164 + 132), 55u);
  EXPECT_EQ(At32(600 + 3 * 164 + 128 + 28), 0x0A0B0C0Du);
  EXPECT_EQ(p[128 + 32], 5);
  tPlayerSlot back = GmeSetup_Slot(3);
  // Left uninitialised on purpose of the comparison: Write has to set all 164 bytes, including
  // padding after short strings, for the two copies to match.
  uint8_t again[kPlayerSlotSize];
  back.Write(again);
  EXPECT_EQ(std::memcmp(again, p, kPlayerSlotSize), 0);
}

TEST_F(RaceSetup, TheLockFreePersonaIdFollowsEveryKindOfWrite) {
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = 5001;
  GmeSetup_SetLocalPlayer(slot);
  EXPECT_EQ(GmeSetup_LocalPersonaId(), 5001u);
  // Byte 56 of a slot is the persona id, so this raw write bypasses the slot accessors and must
  // still refresh the separate copy.
  GmeSetup_Set32(kRsLocalPlayer + 56, 5002);
  EXPECT_EQ(GmeSetup_LocalPersonaId(), 5002u);
  // A whole block copied in under the lock, as a replay's restore and the set-up packets do.
  uint8_t copy[kRaceSetupSize];
  {
    GmeSetupGuard guard;
    std::memcpy(copy, gRaceSetup, sizeof copy);
  }
  const uint8_t id[4] = {0x8D, 0x13, 0, 0};  // 5005
  std::memcpy(copy + kRsLocalPlayer + 56, id, 4);
  {
    // The same thread takes the guard twice, so the lock has to be re-entrant. The id is read
    // while the outer guard is still held, which shows that the refresh does not wait for the
    // outermost release.
    GmeSetupGuard outer;
    {
      GmeSetupGuard inner;
      std::memcpy(gRaceSetup, copy, sizeof copy);
    }
    EXPECT_EQ(GmeSetup_LocalPersonaId(), 5005u) << "an inner release already holds the new id";
  }
  // The join orders the other thread's write before the read that follows.
  std::thread([] { GmeSetup_Set32(kRsLocalPlayer + 56, 7); }).join();
  EXPECT_EQ(GmeSetup_LocalPersonaId(), 7u);
  GmeSetup_Reset();
  EXPECT_EQ(GmeSetup_LocalPersonaId(), 0u);
}

TEST_F(RaceSetup, CarRefOperations) {
  tCarRef c;
  c.SetIds(5, 6);
  c.skinId = 7;
  c.kind = 3;
  c.driverIndex = 9;
  tCarRef d;
  // CopyIds takes the instance, vehicle and skin ids but leaves the driver index at 0; CopyValues
  // then brings that over.
  d.CopyIds(c);
  EXPECT_EQ(d.instanceId, 5u);
  EXPECT_EQ(d.skinId, 7u);
  EXPECT_EQ(d.driverIndex, 0u);
  d.CopyValues(c);
  EXPECT_EQ(d.driverIndex, 9u);
  d.ClearIds();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.driverIndex, 9u);  // the values stay
  // The ids were cleared just above, so a vehicle id alone is enough to make the reference
  // non-empty.
  EXPECT_EQ(d.SetVehicle(12), 0);
  EXPECT_FALSE(d.IsEmpty());
}

TEST_F(RaceSetup, OfflineRaceWithTrafficFillsHumanThenTraffic) {
  // With no computer drivers asked for, traffic, which the reset leaves on, fills the places after
  // the human: 1 + 5 = 6 cars.
  GmeSetup_Set32(kRsDriversAsked, 0);
  tPlayerSlot local = GmeSetup_LocalPlayer();
  std::strcpy(local.name, "Me");
  GmeSetup_SetLocalPlayer(local);
  ASSERT_EQ(GmeSetup_PrepareRace(), 0);
  EXPECT_EQ(GmeSetup_CarCount(), 6);
  EXPECT_EQ(At32(kRsHumans), 1u);
  EXPECT_EQ(At32(kRsTrafficCars), 5u);
  EXPECT_STREQ(GmeSetup_Slot(0).name, "Me");
  EXPECT_EQ(GmeSetup_Slot(0).kind, kSlotHuman);
  EXPECT_STREQ(GmeSetup_Slot(0).raceNumber, "1");
  for (int i = 1; i < 6; ++i) {
    tPlayerSlot t = GmeSetup_Slot(i);
    EXPECT_STREQ(t.name, "traffic");
    EXPECT_EQ(t.kind, kSlotTraffic);
    EXPECT_EQ(t.traffic[0], 3u);
    EXPECT_EQ(t.traffic[1], 1u);
    // The seed passed for a traffic car is the race seed plus its slot index, so neighbouring
    // slots get different cars here.
    EXPECT_EQ(t.car.vehicleId, 1000 + (GmeSetup_RaceSeed() + i) % 7);
    EXPECT_STREQ(t.raceNumber, "");  // traffic takes no race number
  }
}

// An online race commits the local player's own database car at its start: its slot's word is set
// (not another player's, not a car without a database id) and the value saved is the race id. The
// switch that turns the commit off is left as the block had it.
TEST_F(RaceSetup, AnOnlineRaceMarksTheLocalDatabaseCarForTheDamageCommit) {
  static_assert(kRsCommitSwitch == 192 && kRsCommitValue == 196);
  static const struct Case {
    const char* what;
    int local;
    uint32_t localCar, otherCar;
    uint32_t localWord, otherWord;
  } kCases[] = {
      {"own database car", 0, 77, 88, 1, 0},
      {"seated second", 1, 77, 88, 1, 0},
      {"no database car", 0, 0, 88, 0, 0},
  };
  // Static so that the capture-free lambdas below can read the case being run.
  static const Case* current = nullptr;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    GmeSetup_Reset();
    current = &c;
    gGmeSetupServices.LocalRoomIndex = [] { return current->local; };
    gGmeSetupServices.RoomPlayer = [](int index, tPlayerSlot* slot, uint16_t* number) {
      // Returning 0 from index 2 on ends the room's list, leaving two players.
      if (index > 1) return 0;
      *slot = tPlayerSlot{};
      slot->name[0] = static_cast<char>('p' + index);
      // The first id is the car's database id; 0 in the third case means the local player's car
      // has none.
      slot->car.SetIds(index == current->local ? current->localCar : current->otherCar, 5);
      *number = static_cast<uint16_t>(index);
      return 1;
    };
    gGmeSetupServices.WaitStage = [](int) { return 1; };
    GmeSetup_Set32(kRsOnline, 1);
    GmeSetup_Set32(kRsRaceId, 4321);
    GmeSetup_Set32(kRsCommitSwitch, 1);
    GmeSetup_Set32(kRsDriversAsked, 0);
    GmeSetup_Set32(kRsTraffic, 0);
    ASSERT_EQ(GmeSetup_PrepareRace(), 0);
    // The race id is stored in every case, even when no slot is marked.
    EXPECT_EQ(At32(kRsCommitValue), 4321u);
    EXPECT_EQ(At32(kRsCommitSwitch), 1u);
    EXPECT_EQ(GmeSetup_Slot(c.local).commitDamage, c.localWord);
    // With two players, 1 - local is the other one's slot.
    EXPECT_EQ(GmeSetup_Slot(1 - c.local).commitDamage, c.otherWord);
  }
}

TEST_F(RaceSetup, DriversGridAndRaceNumbers) {
  GmeSetup_Set32(kRsTraffic, 0);
  GmeSetup_Set32(kRsMaxCars, 6);
  GmeSetup_Set32(kRsDriversAsked, 4);
  GmeSetup_Set32(kRsGameMode4, 1);
  tPlayerSlot local = GmeSetup_LocalPlayer();
  // Level 26 is the lowest that gives class 6; level 25 still gives 5.
  local.level = 26;
  local.rating = 5;
  // 0x41 has bit 0 and bit 6 set. Bit 0 survives and bits 1 to 4 are set, giving 0x1F; the
  // computer drivers lack bit 0 and get 0x1E.
  local.car.driverIndex = 0x41;
  for (auto& f : local.faveNumbers) std::strcpy(f, "7");  // all the same: made distinct
  GmeSetup_SetLocalPlayer(local);
  ASSERT_EQ(GmeSetup_PrepareRace(), 0);
  EXPECT_EQ(GmeSetup_CarCount(), 5);
  EXPECT_EQ(At32(kRsDrivers), 4u);
  EXPECT_EQ(picked, std::vector<int>(4, 6));  // level 26: class 6
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GmeSetup_Slot(i).car.driverIndex & 0x1F, i == 0 ? 0x1Fu : 0x1Eu) << i;
  EXPECT_EQ(GmeSetup_Slot(0).car.driverIndex, 0x1Fu);  // only bit 0 is kept
  for (int k = 1; k < 5; ++k) {
    tPlayerSlot d = GmeSetup_Slot(k);
    EXPECT_EQ(d.kind, kSlotComputer);
    // A computer driver's persona id is 500 plus its row, so the first one, row 41, gets 541.
    EXPECT_EQ(d.personaId, static_cast<uint32_t>(500 + 40 + k));
    EXPECT_EQ(d.car.vehicleId, 900u);
  }
  const uint32_t setting[5] = {1, 1, 2, 1, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At32(528 + 4 * i), setting[i]);
  // The human scores 31, the drivers 0 and keep their order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At32(kRsGrid + 4 * i), static_cast<uint32_t>(i));
  // Distinct race numbers; the human's favourites became 7, 8, 9, 0, 1, 2.
  tPlayerSlot me = GmeSetup_Slot(0);
  // A repeated number moves up to the next free one, and after 9 comes 0.
  const char* fav[6] = {"7", "8", "9", "0", "1", "2"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(me.faveNumbers[i], fav[i]);
  // A set drops duplicates, so a size of 5 means that no two cars share a number.
  std::set<std::string> numbers;
  for (int i = 0; i < 5; ++i) numbers.insert(GmeSetup_Slot(i).raceNumber);
  EXPECT_EQ(numbers.size(), 5u);
}

TEST_F(RaceSetup, DragRaceAndFailures) {
  GmeSetup_Set32(kRsRaceType, kRaceDrag);
  GmeSetup_Set32(kRsBackward, 1);
  GmeSetup_Set32(kRsTraffic, 0);
  // A drag race overrides the settings made here: 4 laps become 1, backward is cleared and there
  // is exactly one opponent.
  GmeSetup_Set32(kRsLaps, 4);
  ASSERT_EQ(GmeSetup_PrepareRace(), 0);
  EXPECT_EQ(At32(kRsLaps), 1u);
  EXPECT_EQ(At32(kRsBackward), 0u);
  EXPECT_EQ(At32(kRsDrivers), 1u);
  EXPECT_EQ(At32(kRsGrid), 0u);
  EXPECT_EQ(At32(kRsGrid + 4), 1u);

  GmeSetup_Reset();
  // The drag race above has already picked an opponent, which would spoil the check that this
  // attempt picks none.
  picked.clear();
  // Only the local player is present offline, so a minimum of two humans cannot be met.
  GmeSetup_Set32(kRsMinHumans, 2);
  EXPECT_EQ(GmeSetup_PrepareRace(), 3);
  EXPECT_TRUE(picked.empty());  // before any driver is chosen
  EXPECT_STREQ(GmeSetup_PrepareFailureKey(3), "kTxtLoadingFailureNotEnoughPlayers");
  EXPECT_STREQ(GmeSetup_PrepareFailureKey(6), "kTxtLoadingFailureInternalError");

  GmeSetup_Reset();
  // A result of 0 means no car was found, and the preparation gives up with code 6. The next
  // test's set-up puts the usual stub back.
  gGmeSetupServices.TrafficCar = [](uint32_t, uint32_t*, uint32_t*) { return 0; };
  EXPECT_EQ(GmeSetup_PrepareRace(), 6);
}

// What the block does with none of the game's services installed (a tool, or a test of its own).
TEST_F(RaceSetup, WithoutServicesTheResetAndThePreparationDoWithout) {
  GmeSetup_SetServices(nullptr);
  GmeSetup_Reset();
  // With nobody to ask for a first track, the reset leaves the track id at 0 instead of 7.
  EXPECT_EQ(GmeSetup_TrackId(), 0);
  EXPECT_EQ(GmeSetup_LocalPlayer().plateDesign, 0u);
  struct {
    const char* what;
    uint32_t replay, drivers, traffic;
    int result;
  } const cases[] = {
      {"a replay that cannot load", 1, 0, 0, 8},
      {"no computer driver", 0, 3, 0, 1},
      {"no traffic car", 0, 0, 1, 6},
      {"the player alone", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    GmeSetup_Reset();
    // This flag is a separate global, not part of the block, so it is set for each case after the
    // reset.
    gReplayRace = static_cast<uint8_t>(c.replay);
    GmeSetup_Set32(kRsMaxCars, 4);
    GmeSetup_Set32(kRsDriversAsked, c.drivers);
    GmeSetup_Set32(kRsTraffic, c.traffic);
    EXPECT_EQ(GmeSetup_PrepareRace(), c.result) << c.what;
  }
  gReplayRace = 0;
  // Online without the room's services: no barrier to wait at and no room players to take.
  GmeSetup_Reset();
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsDriversAsked, 0);
  GmeSetup_Set32(kRsTraffic, 0);
  EXPECT_EQ(GmeSetup_PrepareRace(), 0);
  // Nobody is seated, yet the preparation still reports success.
  EXPECT_EQ(At32(kRsHumans), 0u);
}

TEST_F(RaceSetup, DriverClassesAndFavouriteNumbers) {
  // The pairs sit on both sides of the first and last boundaries, 2 to 3 and 25 to 26; 1000 shows
  // that the class stops at 6.
  const int levels[][2] = {{0, 0}, {2, 0}, {3, 1}, {10, 2}, {15, 3}, {20, 4}, {25, 5}, {26, 6}, {1000, 6}};
  for (auto [level, cls] : levels) EXPECT_EQ(GmeSetup_DriverClass(level), cls) << level;

  tPlayerSlot s;
  std::strcpy(s.faveNumbers[0], "7");
  std::strcpy(s.faveNumbers[1], "7");
  std::strcpy(s.faveNumbers[2], "x");
  std::strcpy(s.faveNumbers[3], "1");
  std::strcpy(s.faveNumbers[4], "2");
  std::strcpy(s.faveNumbers[5], "3");
  GmeSetup_FixFavouriteNumbers(s);
  EXPECT_STREQ(s.faveNumbers[0], "7");
  EXPECT_STREQ(s.faveNumbers[1], "8");
  int random = std::atoi(s.faveNumbers[2]);
  // The digit test is needed because atoi turns text into 0, which would pass the range check
  // alone.
  EXPECT_TRUE(random >= 0 && random < 100 && std::isdigit(static_cast<unsigned char>(s.faveNumbers[2][0])));
}

TEST_F(RaceSetup, RaceReportRecord) {
  GmeSetup_Set32(kRsRaceId, 0x01020304);
  GmeSetup_Set32(kRsHumans, 1);
  GmeSetup_Set32(kRsDrivers, 1);
  GmeSetup_Set32(kRsLaps, 3);
  GmeSetup_Set32(kRsNight, 1);
  GmeSetup_Set32(kRsHandicapRace, 1);
  tPlayerSlot h, d;
  h.personaId = 77;
  h.car.SetIds(555, 12);
  h.handicap = 0x1234;
  d.personaId = 541;
  // Only a vehicle id is set, so the report names this car by 900 with a 0 after it, while the
  // first car goes by its database id 555 with a 1.
  d.car.SetVehicle(900);
  GmeSetup_SetSlot(0, h);
  GmeSetup_SetSlot(1, d);
  uint8_t r[kRaceReportSize];
  GmeSetup_BuildRaceReport(r);
  // The race id starts at byte 2, lowest byte first. The cars follow from byte 6, 9 bytes each:
  // persona id, car id and one more byte, so the second starts at 15.
  EXPECT_EQ(r[2], 0x04);
  EXPECT_EQ(r[5], 0x01);
  EXPECT_EQ(r[6], 77);
  EXPECT_EQ(r[10] | (r[11] << 8), 555);
  EXPECT_EQ(r[14], 1);
  EXPECT_EQ(r[15] | (r[16] << 8), 541);
  EXPECT_EQ(r[19] | (r[20] << 8), 900);
  EXPECT_EQ(r[23], 0);
  EXPECT_EQ(r[61], 3);
  // The bits add up to 106. Damage off and traffic come from the reset's defaults, night and
  // handicap from the settings above.
  EXPECT_EQ(r[62], 2 | 8 | 32 | 64);  // damage off, night, traffic, handicap
  EXPECT_EQ(r[66] | (r[67] << 8), 0x1234);
}
