// Catalogue listings on the shipped database: which types a listing gathers, the compatibility
// filter against a car (the slot's own part not counting), and the names and sheets that need the
// database's tyre table and stock engines.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalog/dbcarload.h"
#include "catalog/dbcatlist.h"
#include "catalog/dbpartdef.h"
#include "catalog/fixture.h"
#include "shell/gmesetup.h"

namespace {

using catalogtest::CatalogDb;

// The demo car 70001 has the 350 dual-plane intake (7105) in its engine group, part 70017.
constexpr uint32_t kCar = 70001, kDualPlane = 7105, kIntake400 = 7207;

class Listing : public CatalogDb {
 protected:
  void SetUp() override {
    if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
    DbClearCatalogCaches();
  }
  // The branded part ids listed, in listing order.
  std::vector<uint32_t> List(uint32_t apt, uint32_t vehicle = 0, uint32_t point = kDbNoAttachPoint) {
    DbStatusWord word{DB_TASK_EXECUTING};
    DbBuildCatalogList(apt, &word, 0, vehicle, point);
    const intptr_t result = word.load();
    std::vector<uint32_t> ids;
    if (DbIsStatusCode(result)) {
      ADD_FAILURE() << "status " << result;
      return ids;
    }
    const auto* list = reinterpret_cast<const DbCatalogPartList*>(result);
    for (uint32_t i = 0; i < list->count; ++i) {
      const uint32_t id = list->records[i].mBrandedPartId;  // a packed field: copied, not referenced
      ids.push_back(id);
    }
    DbFreePartResult(result);
    return ids;
  }
};

using Ids = std::vector<uint32_t>;

TEST_F(Listing, SlotTypesExpandToTheTypesThatFillThem) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  EXPECT_EQ(List(340666), (Ids{7112, 7214, 7353}));  // the air cleaners, then the scoop
  EXPECT_EQ(List(350666), (Ids{7381, 7382}));        // nitrous, blower; no part is of 350666 itself
  EXPECT_EQ(List(320001), (Ids{kDualPlane, kIntake400}));
  const Ids all = List(0);
  EXPECT_GT(all.size(), 50u);  // past the first room of 50
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), all.size());
}

TEST_F(Listing, TheBlowerNeedsTheDualPlaneIntake) {
  // Another car of the player with the 400's intake in place of the 350's.
  ASSERT_EQ(Open("UPDATE Part SET BrandedPartID = 7207 WHERE PartID = 70017;"), DB_SUCCESS);
  EXPECT_EQ(List(350666, kCar), (Ids{7381}));
  EXPECT_EQ(List(350666), (Ids{7381, 7382}));  // no car: no filter
  EXPECT_EQ(List(350666, 99999), (Ids{7381, 7382}));  // a car not in the database: no filter
}

TEST_F(Listing, ThePartInTheSlotDoesNotCount) {
  // The 400 intake asks for the 350's (a made-up rule): met by the car only while it is installed.
  ASSERT_EQ(Open("INSERT INTO PartCompatibility VALUES (7207, 7105, 320001);"), DB_SUCCESS);
  EXPECT_EQ(List(320001, kCar), (Ids{kDualPlane, kIntake400}));
  EXPECT_EQ(List(320001, kCar, kAttachSingle), (Ids{kDualPlane}));
  // The blower's own rule still sees the intake when another slot is asked about.
  EXPECT_EQ(List(350666, kCar, kAttachSingle), (Ids{7381, 7382}));
}

TEST_F(Listing, IncompatibleRecordsAtTheEndAllGo) {
  ASSERT_EQ(Open("INSERT INTO PartCompatibility VALUES (7214, 999, 340001), (7353, 998, 340333);"), DB_SUCCESS);
  EXPECT_EQ(List(340666, kCar), (Ids{7112}));
}

TEST(Compatible, GroupsAlternativesAndWhatApplies) {
  PartRecord car[2], candidate;
  std::memset(static_cast<void*>(car), 0, sizeof car);
  std::memset(static_cast<void*>(&candidate), 0, sizeof candidate);
  car[0].mAptId = 101;
  car[1].mPartTypeId = 20;
  candidate.mPartTypeId = 30;
  // Nothing applies to a vehicle that no loaded type tree knows: compatible.
  const DbCompatRow unrelated[] = {{99, 777777}};
  EXPECT_EQ(DbCompatible(&candidate, 1, unrelated, 1, car, 2), 1);
  const DbCompatRow alternatives[] = {{99, 101}, {20, 101}};  // one group, met by the car's part 20
  EXPECT_EQ(DbCompatible(&candidate, 1, alternatives, 2, car, 2), 1);
  const DbCompatRow two[] = {{20, 101}, {31, 101}, {98, 101}};  // still one group: 20 meets it
  EXPECT_EQ(DbCompatible(&candidate, 1, two, 3, car, 2), 1);
  const DbCompatRow unmet[] = {{30, 101}, {97, 101}, {20, 101}};
  EXPECT_EQ(DbCompatible(&candidate, 1, unmet, 3, car, 2), 1);  // the candidate meets it itself
  const DbCompatRow none[] = {{96, 101}};
  EXPECT_EQ(DbCompatible(&candidate, 1, none, 1, car, 2), 0);
  EXPECT_EQ(DbCompatible(&candidate, 1, nullptr, 0, car, 2), 1);
}

class Named : public Listing {
 protected:
  void TearDown() override {
    gGameOptions.hud.units = saved_;
    Listing::TearDown();
  }
  CarRecord* Load() {
    DbStatusWord word{DB_TASK_EXECUTING};
    loaded_ = DbLoadCarLocal(kCar, &word, 0);
    return DbIsStatusCode(loaded_) ? nullptr : reinterpret_cast<DbCarListResult*>(loaded_)->car;
  }
  void Free() { DbFreeCarList(loaded_); }
  GameSetup_units saved_ = gGameOptions.hud.units;
  intptr_t loaded_ = 0;
};

TEST_F(Named, TheDemoCarsGroupsAndSheets) {
  gGameOptions.hud.units = static_cast<GameSetup_units>(1);
  ASSERT_EQ(Open(""), DB_SUCCESS);
  CarRecord* car = Load();
  ASSERT_NE(car, nullptr);
  EXPECT_STREQ(DbCarFindPartByType(car, 36001)->mDisplayName, "Ostrix 350 V8");
  EXPECT_STREQ(DbCarFindPartByType(car, 4001)->mDisplayName, "4 Speed Manual 3.73");
  EXPECT_STREQ(DbCarFindPartByType(car, 15001)->mDisplayName, "15\" Belted / 15\" Belted");
  const std::string tyre = DbCarFindPartByTypeAt(car, 110001, kAttachFront)->mDescription;
  EXPECT_NE(tyre.find("Roll Resist 0.010\n"), std::string::npos) << tyre;
  EXPECT_EQ(car->summary.estimate, 1u);
  Free();
}

TEST_F(Named, TyreNamesFrontFirstAndTheRearAlone) {
  // The tyres on row 1 of the tyre table, a radial. Then the front one on row 7, which the table
  // does not have: it cannot be named, nor given a roll resistance.
  ASSERT_EQ(Open("UPDATE Physics SET Val4 = 1 WHERE PartTypeID = 6;"), DB_SUCCESS);
  CarRecord* car = Load();
  ASSERT_NE(car, nullptr);
  PartRecord* parts = car->parts;
  const uint32_t n = car->partCount;
  PartRecord* front = DbCarFindPartByTypeAt(car, 110001, kAttachFront);
  PartRecord* rear = DbCarFindPartByTypeAt(car, 110001, kAttachRear);
  ASSERT_TRUE(front && rear);
  DbNameTyres(n, parts);
  EXPECT_STREQ(DbCarFindPartByType(car, 15001)->mDisplayName, "15\" Radial / 15\" Radial");
  const float outside = 7;
  std::memcpy(front->mPhysics + kPhysValues + 12, &outside, 4);
  DbNameTyres(n, parts);
  EXPECT_STREQ(DbCarFindPartByType(car, 15001)->mDisplayName, "15\" Radial");
  DbPartBuildSpecSheet(front);
  EXPECT_EQ(std::string(front->mDescription).find("Roll Resist"), std::string::npos);
  Free();
}

}  // namespace

namespace {

// A word of a car's performance record as the workshop's performance page reads it: by number,
// little-endian, not through the record's named fields.
uint32_t RecordWord(const DbPerfSummary& s, int word) {
  const auto* b = reinterpret_cast<const unsigned char*>(&s) + 4 * word;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
float RecordFloat(const DbPerfSummary& s, int word) {
  const uint32_t u = RecordWord(s, word);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The demo Stinger's estimate read at the page's words: the figures a player sees in the
// workshop, which once came out of the tyre curves (a 0 to 100 time of -3198 s).
TEST_F(Named, TheDemoCarsRecordReadsRightAtThePerformancePagesWords) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  CarRecord* car = Load();
  ASSERT_NE(car, nullptr);
  const DbPerfSummary& s = car->summary;
  ASSERT_NE(RecordWord(s, 0), 0u);
  struct Case {
    int word;
    float low, high;
    const char* what;
  } cases[] = {
      {217, 3.0f, 25.0f, "0 to 100 km/h, s"},        {219, 30.0f, 100.0f, "top speed, m/s"},
      {229, 50.0f, 500.0f, "maximum power, kW"},     {235, 100.0f, 1000.0f, "maximum torque, N m"},
      {243, 800.0f, 2500.0f, "mass, kg"},            {245, 0.1f, 1.0f, "drag coefficient"},
      {252, 0.1f, 20.0f, "roll rate, deg/g"},        {258, 2.0f, 4.0f, "wheelbase, m"},
      {257, 0.3f, 0.7f, "front weight fraction"},    {259, 1.0f, 2.0f, "front track, m"},
  };
  for (const Case& c : cases) {
    const float v = RecordFloat(s, c.word);
    EXPECT_GE(v, c.low) << c.what << " (word " << c.word << ")";
    EXPECT_LE(v, c.high) << c.what << " (word " << c.word << ")";
  }
  // The gear count and the engine speeds are integers; the gears' speeds rise up to the count.
  const auto gears = static_cast<int32_t>(RecordWord(s, 228));
  EXPECT_GE(gears, 3);
  EXPECT_LE(gears, 6);
  for (int g = 1; g < gears; ++g) EXPECT_GT(RecordFloat(s, 222 + g), RecordFloat(s, 221 + g)) << "gear " << g + 1;
  const auto maxRpm = static_cast<int32_t>(RecordWord(s, 401)), idle = static_cast<int32_t>(RecordWord(s, 402));
  EXPECT_GT(idle, 300);
  EXPECT_GT(maxRpm, idle);
  EXPECT_EQ(static_cast<int32_t>(RecordWord(s, 230)) % 500, 0);  // the power curve's steps
  Free();
}

// The demo player's second car, the Roadmaster 70101, cannot be driven: its rear tyres are missing
// and its rear drums are worn past their durability. The checks name both; it has no estimate.
TEST_F(Named, TheSecondDemoCarNamesItsMissingAndWornParts) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  DbStatusWord word{DB_TASK_EXECUTING};
  loaded_ = DbLoadCarLocal(70101, &word, 0);
  ASSERT_FALSE(DbIsStatusCode(loaded_));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(loaded_)->car;
  EXPECT_TRUE(car->state == 2 || car->state == 3) << car->state;
  EXPECT_EQ(car->summary.estimate, 0u);
  bool tyres = false, brakes = false;
  std::string named;
  for (uint32_t i = 0; i < car->problemCount && i < 100; ++i) {
    const DbCarProblem p = car->problems[i];
    named += std::to_string(p.aptId) + "@" + std::to_string(p.attachPointId) + " ";
    tyres = tyres || p.aptId == 110001;  // named by corner
    brakes = brakes || (p.aptId == 10001 && p.attachPointId == 11);
  }
  EXPECT_TRUE(tyres) << "the missing rear tyres: " << named;
  EXPECT_TRUE(brakes) << "the worn rear drums: " << named;
  Free();
}

}  // namespace
