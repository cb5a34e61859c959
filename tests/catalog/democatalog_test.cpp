// The shipped demo catalogue: its type tree, the physics values of its branded parts against the
// ranges the car physics accepts, and its stock vehicles as whole cars. The columns are listed
// by Debian's sqlite3 program.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbphysics.h"
#include "fixture.h"

namespace {

using catalogtest::CatalogDb;

// The shipped database's rows for a query, each row's columns as texts ("" for NULL).
std::vector<std::vector<std::string>> Rows(const std::string& sql) {
  // Returns no rows when the database can't be opened or the query can't be prepared, just as for
  // a query without matches. Callers that index into the result have to allow for that.
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dblocal::ShippedDb().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // SQLite owns this text and may drop it at the next step, so it is copied into a string
        // straight away.
        const unsigned char* t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(row);
    }
  }
  // The statement has to go first, since sqlite3_close refuses to close while one is outstanding.
  // Finalizing a null statement, as after a failed prepare, does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The output of Debian's sqlite3 program run on the shipped database.
std::string Sqlite3(const std::string& sql) {
  // The SQL stands inside double quotes for the shell, so it may hold single quotes but no double
  // quotes, dollar signs or backticks. The program ends its output with a newline, which is why
  // the expected texts end in one.
  std::string cmd = "sqlite3 -readonly '" + dblocal::ShippedDb() + "' \"" + sql + "\"";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Columns(const char* table) {
  return Sqlite3(std::string("SELECT group_concat(name, ' ') FROM pragma_table_info('") + table + "');");
}

TEST(ShippedDatabase, Sqlite3ListsTheCatalogueColumnsInReadOrder) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  std::string physics = "PartTypeID Ordinal Word2 WeightClass Durability Weight";
  for (int k = 1; k <= 50; ++k) physics += " Val" + std::to_string(k);
  for (int k = 1; k <= 8; ++k) physics += " TextVal" + std::to_string(k);
  EXPECT_EQ(Columns("Physics"), physics + "\n");

  // The tyre rows are read by position: the key, values 1..36, the kind, a word, the name, 40..94.
  std::string tyres = "TireAuxID";
  // Column 0 is the key, so k is also the column's position. Only 37 and 39 have names of their
  // own; 38 is a plain Aux column. A column put in between would move all later ones and break the
  // reads by position.
  for (int k = 1; k <= 94; ++k)
    tyres += k == 37 ? " TireKind" : k == 39 ? " Name" : " Aux" + std::to_string(k);
  EXPECT_EQ(Columns("TireAuxData"), tyres + "\n");

  EXPECT_EQ(Columns("StockAssembly"),
            "ParentBrandedPartID ChildBrandedPartID AttachPointID ConfigDefault PhysicsDefault\n");
  // No saved query names the old column any more.
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM SavedQuery WHERE SqlText LIKE '%VehicleBrandedPartID%';"), "0\n");
  // Counting the queries with the new name as well shows that they were changed and not merely
  // lost.
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM SavedQuery WHERE SqlText LIKE '%ParentBrandedPartID%';"), "2\n");
}

// The type names the car physics and the spec sheets use, by id.
const std::map<uint32_t, const char*> kTypeNames = {
    {10001, "Brakes"}, {11001, "Shocks"}, {12001, "Springs"}, {13001, "SwayBar"}, {14001, "TractionBar"},
    {16001, "FuzzyDice"}, {17001, "RollBar"}, {18001, "WindowTinting"}, {19001, "HoodTachometer"},
    {20001, "Chassis"}, {21001, "WheelSkirts"}, {22001, "GameData_kHorn"}, {23001, "RunningBoards"},
    {26001, "WhiteFogLights"}, {27001, "AmbberFogLights"}, {28001, "SpotLight"}, {29001, "ChinSpoiler"},
    {30001, "RearSpoiler"}, {31001, "TopStyle"}, {32001, "WheelieBar"}, {33001, "Driver"}, {34001, "Fenders"},
    {35001, "Bumpers"}, {40001, "Hood"}, {100001, "Rim"}, {110001, "Tire"}, {120001, "HubCaps"},
    {130001, "Transmission"}, {140001, "RearEnd"}, {150001, "TransmissionCooler"}, {160001, "EngineBlock"},
    {180001, "CrankShaft"}, {190001, "ConnectingRods"}, {200001, "Pistons"}, {230001, "CoolingSystem"},
    {240001, "ElectricalSystem"}, {250001, "LubricationSystem"}, {280001, "ExhaustManifold"},
    {290001, "ExhaustPipes"}, {300001, "Muffler"}, {310001, "TailPipeTips"}, {320001, "IntakeManifold"},
    {330001, "Carburetor"}, {340001, "AirCleaner"}, {340333, "AirScoop"}, {350001, "Blower"},
    {360001, "Nitrous"}, {1000001, "CylinderHead"}, {1100001, "CamShaft"}, {1200001, "ValveTrain"}};
// Types that must be marked as groups.
const uint32_t kGroups[] = {101, 1001, 2001, 3001, 36001, 210001, 37001, 4001, 38001, 15001, 5001, 6001};

TEST_F(CatalogDb, TheDemoTreeHasEveryTypeUnderTheVehicle) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(""), -1);
  // The names are compared letter by letter, so even an odd spelling in the table above must match
  // the catalogue exactly.
  for (const auto& [id, name] : kTypeNames) EXPECT_STREQ(DbAptGetName(id), name) << id;
  for (uint32_t id : kGroups) {
    // Stops the test on a missing row, because the next line reads through the pointer.
    ASSERT_NE(DbAptGetRow(id), nullptr) << id;
    EXPECT_EQ(DbAptGetRow(id)->mIsGroup, 1u) << id;
  }
  EXPECT_EQ(DbAptGetRow(24001) != nullptr && DbAptGetRow(190001) != nullptr, true);
  // Every type hangs under the vehicle, and every dependency resolves.
  for (uint32_t i = 1; i < DbAptGetCount(); ++i) {
    const PartRecord* row = DbAptGetRowAt(static_cast<int32_t>(i));
    // The vehicle is the root and has no ancestor to look for.
    if (row->mAptId == 101) continue;
    EXPECT_EQ(DbAptIsAncestor(row->mAptId, 101), 1) << row->mAptId;
    // A dependency index of -1 marks a dependency whose type was not found.
    EXPECT_NE(row->mDependsOnIndex, -1) << row->mAptId;
  }
}

// What the car physics accepts of a part's values: the value count, the mass range, whether the
// duty class is checked, and value ranges (k, low, high, whole number); k 0 is the mass.
struct Range {
  // Both limits belong to the range. For a whole-number range the value is rounded first and then
  // looked up in the excluded set: 0 to 9 without 2, 3 and 9 accepts 0, 1 and 4 to 8.
  int k;
  double lo, hi;
  bool whole = false;
  std::set<int> excluded = {};  // whole numbers the range leaves out
};
// The value count must match exactly, not merely reach the number, unless it is -1. With duty set,
// the weight class may be at most 3.
struct TypeRule {
  uint32_t apt;
  int values;  // -1: any
  bool duty;
  std::vector<Range> ranges;
};
// A type with no ranges is still checked for having a branded part, a mass above zero and the
// right number of values. Several ranges may name values in any order, since each carries its own
// number.
const TypeRule kRules[] = {
    {20001, 39, false, {{0, 400, 4000}, {9, 400, 6000}, {16, 0.3, 0.95}, {17, -5, 5}, {18, -5, 5}, {20, -5, 5},
                        {19, 0, 1, true}, {2, 2, 8}, {3, 1, 2}, {4, 1, 2}, {5, 0.3048, 1.27}, {6, 0.15, 0.75},
                        {33, 0, 9, true}, {7, 0, 7, true}, {8, 0, 127, true}, {10, 0, 1}, {21, 0, 1, true},
                        {23, 4, 10}, {24, 2, 64}, {25, 2, 64}, {26, 200, 2500}, {27, 200, 2500}, {28, 0, 1},
                        {29, 0, 1}, {30, 0.2, 0.4}, {31, 0.1, 0.5}, {32, 0.1, 0.5}, {35, 1, 60}, {36, 5, 120}}},
    {160001, 7, false, {{0, 30, 200}, {1, 0.0508, 0.127}, {2, 0.0635, 0.127}, {3, 3, 10}, {7, 5, 40},
                        {4, 6, 8, true}, {6, 0, 9, true, {4, 5, 6, 7, 9}}}},
    {1000001, 7, false, {{0, 10, 80}, {1, 0, 2, true}, {2, 0, 7, true}, {3, 0, 5, true}, {4, 0.97, 1.03},
                         {5, 6, 20}, {6, 25.4, 63.5}, {7, 25.4, 50.8}}},
    {1100001, 9, false, {{0, 5, 25}, {4, 5, 20}, {5, 5, 20}, {1, 0, 2, true}, {2, 0, 7, true}, {3, 0.9, 1.1}}},
    {180001, 2, true, {{0, 15, 50}, {1, 0, 9, true, {2, 3, 9}}}},
    {190001, 3, true, {{0, 0.1, 2}, {1, 0, 7, true}, {2, 30, 250}}},
    {200001, 4, false, {{0, 0.1, 2}, {1, 0, 3, true}, {2, 0, 7, true}, {3, -1, 4}}},
    {320001, 4, false, {{0, 5, 50}, {1, 0, 2, true}, {2, 0, 8, true}, {3, 0.9, 1.1}}},
    {280001, 3, false, {{0, 5, 50}, {1, 0, 3, true}, {2, 0, 7, true}, {3, 0.9, 1.1}}},
    {1200001, 3, false, {{0, 5, 30}, {1, 0, 2, true}, {2, 0.9, 1.1}}},
    {330001, 3, false, {{0, 1, 10}, {1, 0, 6, true}, {2, 0.9, 1.1}, {3, 100, 1600}}},
    {350001, 9, true, {{0, 15, 50}, {3, 0.5, 16}}},
    {360001, 2, false, {{0, 4, 50}, {1, 1, 16}, {2, 0.5, 16}}},
    {340001, 0, true, {{0, 2, 15}}},
    {340333, 2, false, {{0, 1, 10}, {1, 0.01, 0.05}}},
    {29001, 1, false, {{0, 10, 50}, {1, -5, 5}}},
    {30001, 1, false, {{0, 10, 50}, {1, -5, 5}}},
    {290001, 3, false, {{0, 1, 15}, {3, 0, 15}, {2, 0, 1, true}, {1, 0, 8, true}}},
    {300001, 2, false, {{0, 2, 20}, {1, 0, 4, true}, {2, 0, 1, true}}},
    {310001, 3, false, {}},
    {150001, 2, true, {{0, 5, 25}, {2, 0, 10}, {1, 0.005, 0.05}}},
    {250001, 2, true, {{0, 5, 50}, {1, 4, 20}, {2, 0.0005, 0.001}}},
    {230001, 4, true, {{0, 20, 50}, {1, 10, 50}, {2, 0.01, 0.1}, {3, 0.01, 0.2}, {4, 100, 150}}},
    {240001, 2, true, {{0, 10, 50}, {1, 7000, 12000}, {2, 100, 2000}}},
    {130001, 19, true, {{0, 20, 100}, {1, 0, 1, true}, {3, 4, 64, true}, {2, 4, 8, true}}},
    {140001, 3, true, {{0, 18, 50}, {2, 0, 1, true}, {1, 2.5, 6}, {3, 0.9, 1}}},
    {10001, 5, true, {{0, 2, 20}, {1, 0, 1, true}, {2, 0, 3, true}, {3, 0, 20, true}, {4, 0.0254, 0.1016},
                      {5, 0, 1, true}}},
    {12001, 2, true, {{0, 2, 30}, {1, 10000, 120000}, {2, 0, 3, true}}},
    {11001, 2, true, {{0, 2, 10}, {1, 0.2, 0.4}, {2, 0.1016, 0.4064}}},
    {13001, 1, true, {{0, 3, 50}, {1, 40, 500}}},
    {14001, 0, true, {{0, 5, 25}}},
    {100001, 1, false, {{0, 5, 75}, {1, 0, 8, true}}},
    {110001, 4, true, {{1, 100, 500}, {2, 25, 95}, {3, 12, 25}, {0, 8, 30}}},
    {19001, 1, false, {}}, {21001, 1, false, {}}, {23001, 1, false, {}}, {28001, 1, false, {}},
    {32001, 1, false, {}}, {35001, 1, false, {}}, {34001, 1, false, {}}, {26001, 1, false, {}},
    {27001, 1, false, {}}, {31001, 2, false, {}}, {16001, 0, false, {}}, {18001, 0, false, {}},
    {22001, 0, false, {}}, {40001, 2, false, {}}, {17001, -1, false, {}}, {120001, -1, false, {}}};

TEST_F(CatalogDb, EveryPhysicsPartTypeHasABrandedPartWithinTheRanges) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(""), -1);
  for (const TypeRule& rule : kRules) {
    // Every branded part of the type is tested, not just one, so a part added to the catalogue
    // later is covered as well.
    const auto parts = Rows("SELECT BrandedPartID FROM BrandedPart JOIN PartType USING (PartTypeID)"
                            " WHERE AbstractPartTypeID = " + std::to_string(rule.apt));
    EXPECT_FALSE(parts.empty()) << "no branded part of type " << rule.apt;
    for (const auto& part : parts) {
      const uint32_t id = static_cast<uint32_t>(std::stoul(part[0]));
      DbStatusWord status{0};
      // Here the branded part id is given and the type is 0, so the values come by way of the part
      // itself.
      DbSelectPartPhysics(id, 0, &status);
      // Must stop the test, since the next line would otherwise treat a status code as an address.
      ASSERT_FALSE(DbIsStatusCode(status.load()));
      const uint8_t* b = reinterpret_cast<DbPhysicsResult*>(status.load())->block;
      float mass;
      std::memcpy(&mass, b + kPhysWeight, 4);
      if (rule.values >= 0) {
        EXPECT_EQ(DbPhysWord(b, kPhysValueCount), static_cast<uint32_t>(rule.values)) << id;
      }
      EXPECT_GT(mass, 0.0f) << id;  // a part of no mass is refused
      if (rule.duty) {
        EXPECT_LE(DbPhysWord(b, kPhysWeightClass), 3u) << id;
      }
      for (const Range& r : rule.ranges) {
        double v = r.k == 0 ? mass : DbPhysValue(b, r.k);
        // Rounds to the nearest whole number, so 9.4 passes as 9 while 9.6 becomes 10 and fails a
        // limit of 9.
        if (r.whole) v = std::nearbyint(v);
        EXPECT_TRUE(v >= r.lo && v <= r.hi && !r.excluded.count(static_cast<int>(v)))
            << "branded part " << id << " value " << r.k << " = " << v;
      }
      if (rule.apt == 20001) {  // below the chassis's limit
        // The ranges alone allow a chassis of 4000 with a limit of 400, so the two values have to
        // be compared with each other too.
        EXPECT_LT(mass, DbPhysValue(b, 9)) << id;
      }
      if (rule.apt == 130001) {
        // Ratios below 5, efficiencies at most 1, and the gear slots one more than the ratios.
        int ratios = 0;
        // Values 4 to 11 are the ratios and 12 to 19 the efficiencies, which accounts for the 19
        // values in the rule. Unused gears have ratio 0 and are not counted.
        for (int k = 0; k < 8; ++k) {
          EXPECT_LT(DbPhysValue(b, 4 + k), 5.0f) << id;
          EXPECT_LE(DbPhysValue(b, 12 + k), 1.0f) << id;
          ratios += DbPhysValue(b, 4 + k) != 0.0f;
        }
        // Four ratios other than 0, for example, require value 2 to be 5.
        EXPECT_EQ(static_cast<int>(DbPhysValue(b, 2)), 1 + ratios) << id;
      }
      // Exhaust pipes with value 2 set must leave value 3 at 0; the ranges can't express this link
      // between two values.
      if (rule.apt == 290001 && DbPhysValue(b, 2) != 0.0f) {
        EXPECT_EQ(DbPhysValue(b, 3), 0.0f) << id;
      }
      // Freed only now, because b points into the result during all the checks above.
      DbFreePartPhysics(status.load());
    }
  }
}

// A stock vehicle's parts as the car assembly places them: a paired part at 10 or 11 sits on both
// corners of that axle, at 0 in both fog-light places.
struct Placed {
  // One part at one position. A paired part gives two of these with the same branded id.
  uint32_t apt, position, branded;
  int family;
};
// Needs the catalogue to be open: the rows come straight from the shipped file, but whether a type
// is paired is asked of the loaded type tree.
std::vector<Placed> StockCar(uint32_t vehicle) {
  std::vector<Placed> out;
  for (const auto& row : Rows("SELECT AbstractPartTypeID, AttachPointID, ChildBrandedPartID, EngineBlockFamilyID"
                              " FROM StockAssembly JOIN BrandedPart ON ChildBrandedPartID = BrandedPartID"
                              " JOIN PartType USING (PartTypeID) WHERE ParentBrandedPartID = " +
                              std::to_string(vehicle))) {
    // A NULL column arrives as an empty text, on which stoul and stoi throw, so the four columns
    // must be filled for every stock part.
    const uint32_t apt = std::stoul(row[0]), point = std::stoul(row[1]), branded = std::stoul(row[2]);
    const int family = std::stoi(row[3]);
    if (DbAptGetPartPaired(apt) && (point == 0 || point == 10 || point == 11)) {
      // Point 10 becomes corners 1 and 2, point 11 becomes 3 and 4, and point 0 becomes 5 and 6. A
      // tyre listed at 11 therefore appears at 3 and at 4.
      const uint32_t first = point == 0 ? 5 : point == 10 ? 1 : 3;
      out.push_back({apt, first, branded, family});
      out.push_back({apt, point == 0 ? 6 : first + 1, branded, family});
    } else {
      // Parts that are not paired keep their point, and so does a paired part already listed at a
      // single position.
      out.push_back({apt, point, branded, family});
    }
  }
  return out;
}

TEST_F(CatalogDb, EveryStockVehicleIsAWholeCar) {
  if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_NE(Open(""), -1);
  // The parts a car cannot be driven without, by type and position (0: anywhere).
  std::vector<std::pair<uint32_t, uint32_t>> required = {
      {20001, 0},  {160001, 0}, {1000001, 0}, {1100001, 0}, {180001, 0}, {190001, 0}, {140001, 0},
      {130001, 0}, {320001, 0}, {330001, 0},  {200001, 0},  {1200001, 0}, {280001, 0}, {290001, 0},
      {230001, 0}, {240001, 0}, {250001, 0}};
  // Adds each of the five wheel-side types at all four corners: 20 entries on top of the 17 above,
  // 37 in all.
  for (uint32_t apt : {10001u, 12001u, 11001u, 100001u, 110001u})
    for (uint32_t position = 1; position <= 4; ++position) required.push_back({apt, position});
  // Parts that must belong to the same engine family as the block they are fitted to.
  const std::set<uint32_t> sameFamily = {1000001, 1100001, 180001, 190001, 200001, 320001, 280001, 1200001};

  for (uint32_t vehicle : {1001u, 1002u, 1003u, 1004u}) {
    // Puts the vehicle's id into each failure message below, as the checks themselves name only
    // types and positions.
    SCOPED_TRACE(vehicle);
    const std::vector<Placed> car = StockCar(vehicle);
    for (const auto& [apt, position] : required) {
      int found = 0;
      for (const Placed& p : car) found += p.apt == apt && (position == 0 || p.position == position);
      // Exactly one: a part listed twice for the same place fails just as a missing one does.
      EXPECT_EQ(found, 1) << "type " << apt << " at " << position;
    }
    // Stays 0 when the car has no engine block, so the range check below fails as well. The block
    // is looked up first because the matching parts may come before it in the list.
    int blockFamily = 0;
    for (const Placed& p : car)
      if (p.apt == 160001) blockFamily = p.family;
    EXPECT_TRUE(blockFamily >= 1 && blockFamily <= 26);
    for (const Placed& p : car) {
      if (sameFamily.count(p.apt)) {
        EXPECT_EQ(p.family, blockFamily) << p.branded;
      }
      // These bars belong to an axle, not a wheel, so they must still be at 10 or 11 after the
      // placing. Marking their types as paired would spread them over the corners and fail here.
      if (p.apt == 13001 || p.apt == 14001) {
        EXPECT_TRUE(p.position == 10 || p.position == 11) << p.branded;
      }
    }
  }
  // The tyres name rows of the tyre table, whose grip (column 92) lies in 0.7..2 and whose rated
  // width (column 94) in 127..508.
  const auto rows = Rows("SELECT count(*), min(Aux92), max(Aux92), min(Aux94), max(Aux94) FROM TireAuxData");
  // A query of totals gives one row even for an empty table, so any other number means that it did
  // not run. The columns below can then be indexed.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(std::stod(rows[0][1]), 0.7);
  EXPECT_LE(std::stod(rows[0][2]), 2.0);
  EXPECT_GE(std::stod(rows[0][3]), 127.0);
  EXPECT_LE(std::stod(rows[0][4]), 508.0);
  const auto tyres = Rows("SELECT max(Val4) FROM Physics JOIN PartType USING (PartTypeID) WHERE AbstractPartTypeID = 110001");
  // Value 4 of a tyre names its row by a key counted from 0, so the largest must be strictly below
  // the row count: with three rows, 2 is the highest allowed.
  EXPECT_LT(std::stod(tyres[0][0]), std::stod(rows[0][0]));
}

}  // namespace
