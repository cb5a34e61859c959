// Cars, parts, skins and damage in the local database: the walk with its slots and order, the car
// checks, prices of instances, the part-tree writes, skins and the damage blob, stock cars.
#include "support/packed.h"
#include "catalog/dbcarload.h"
#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "catalog/tunables.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/fixture.h"

namespace {

using catalogtest::CatalogDb;

const PartRecord* Find(const CarRecord* car, uint32_t apt, uint32_t point) {
  return DbCarFindPartByTypeAt(car, apt, point);
}

int CountType(const CarRecord* car, uint32_t apt) {
  int n = 0;
  for (uint32_t i = 0; i < car->partCount; ++i) n += car->parts[i].mAptId == apt;
  return n;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
  std::string out;
  std::string cmd = "sqlite3 '" + db + "' \"" + sql + "\" 2>&1";
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class CarLoad : public CatalogDb {
 protected:
  void SetUp() override {
    if (!catalogtest::HaveSqlite3()) GTEST_SKIP() << "sqlite3 missing";
    // Each test changes the catalogue: nothing read by an earlier one may answer for it.
    DbClearCatalogCaches();
    DbEngineFamilyFree();
  }
  intptr_t Load(uint32_t vehicleId, int slotMode) {
    DbStatusWord word{DB_TASK_EXECUTING};
    return DbLoadCarLocal(vehicleId, &word, slotMode);
  }
  std::string WorkingCopy() { return install_.WorkingCopy(); }
};

TEST_F(CarLoad, TheDemoPlayersCarLoadsWholeAndFine) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  const intptr_t list = Load(70001, 0);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(car->state, 0u) << car->problemCount << " problems, first type " << car->problems[0].aptId;
  EXPECT_EQ(car->skin.skinId, 1u);
  EXPECT_STREQ(car->skin.name, "Candy Red");
  EXPECT_EQ(car->carClass, 3u);
  EXPECT_EQ(car->modelYear, 1969);
  EXPECT_EQ(testsupport::Copy(car->parts[0].mPartId), 70001u);
  EXPECT_EQ(testsupport::Copy(car->parts[0].mAptId), 101u);
  // Every part of the tree is there, with the slots the car has room for.
  EXPECT_EQ(DbCarRealParts(car->parts, car->partCount), car->first);
  EXPECT_GE(car->first, 30u);
  EXPECT_NE(Find(car, 110001, 10), nullptr);
  EXPECT_NE(Find(car, 110001, 11), nullptr);
  const PartRecord* fog = Find(car, 26001, 0);
  ASSERT_NE(fog, nullptr) << "an empty fog-light slot";
  EXPECT_EQ(testsupport::Copy(fog->mBrandedPartId), 0u);
  EXPECT_EQ(car->checkWord, DbCarCheckWord(car->parts, car->partCount));
  EXPECT_EQ(car->summary.vehiclePartId, 70001u);
  EXPECT_EQ(car->summary.enginePartId, 70003u);
  EXPECT_EQ(car->summary.noCarburetor, 0u);
  // Loose parts are not in the car.
  for (uint32_t i = 0; i < car->partCount; ++i) EXPECT_NE(testsupport::Copy(car->parts[i].mPartId), 70005u);
  DbFreeCarList(list);
}

TEST_F(CarLoad, SlotModeOneAddsNoSlotsAndChecksNothing) {
  ASSERT_EQ(Open("UPDATE Part SET Wear = 100000 WHERE PartID = 70004;"), DB_SUCCESS);
  const intptr_t list = Load(70001, 1);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  for (uint32_t i = 0; i < car->partCount; ++i) EXPECT_NE(testsupport::Copy(car->parts[i].mPartId), 0u);
  EXPECT_EQ(car->state, 0u);
  EXPECT_EQ(car->problemCount, 0u);
  DbFreeCarList(list);
}

// Wear at the limit breaks a part; a part whose limit is 0 never breaks.
TEST_F(CarLoad, WornAndMissingPartsSetTheState) {
  ASSERT_EQ(Open("UPDATE Physics SET Durability = 500 WHERE PartTypeID = 6;"
                 "UPDATE Part SET Wear = 500 WHERE PartID = 70053;"
                 "UPDATE Physics SET Durability = 0 WHERE PartTypeID = 7311;"
                 "UPDATE Part SET Wear = 9999 WHERE PartID = 70031;"),
            DB_SUCCESS);
  intptr_t list = Load(70001, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(car->state, 3u);
  ASSERT_EQ(car->problemCount, 1u);
  EXPECT_EQ(car->problems[0].aptId, 110001u);
  EXPECT_EQ(car->problems[0].attachPointId, 10u);
  EXPECT_EQ(car->summary.estimate, 0u);
  DbFreeCarList(list);
}

TEST_F(CarLoad, ACarWithoutARequiredPartIsIncomplete) {
  // The engine block lies loose: the car cannot run without one.
  ASSERT_EQ(Open("UPDATE Part SET ParentPartID = NULL WHERE PartID = 70004;"), DB_SUCCESS);
  const intptr_t list = Load(70001, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(car->state, 2u);
  bool named = false;
  for (uint32_t i = 0; i < car->problemCount; ++i) named = named || car->problems[i].aptId == kAptEngineBlock;
  EXPECT_TRUE(named);
  EXPECT_EQ(car->summary.estimate, 0u);
  DbFreeCarList(list);
}

TEST_F(CarLoad, AtMostOneHundredProblemsAreListed) {
  // 120 worn physics parts under the car: the 101st problem and after are dropped.
  std::string sql = "UPDATE Physics SET Durability = 10 WHERE PartTypeID = 6;";
  for (int i = 0; i < 120; ++i)
    sql += "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID, Wear) VALUES (" +
           std::to_string(71000 + i) + ", 6101, 5001, 70050, 10, 50);";
  ASSERT_EQ(Open(sql), DB_SUCCESS);
  const intptr_t list = Load(70001, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(car->problemCount, 100u);
  EXPECT_EQ(car->state, 3u);
  DbFreeCarList(list);
}

// A child stored before its parent, a cycle of parent links, repeated type and point.
TEST_F(CarLoad, TheWalkBuildsTheTreeWhateverTheStoredOrder) {
  ASSERT_EQ(Open("INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60001, 1002, 5001, NULL);"
                 "INSERT INTO Vehicle (VehicleID, SkinID) VALUES (60001, 3);"
                 // the engine block (lower id) under its group (higher id)
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60002, 7201, 5001, 60009);"
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60009, 3101, 5001, 60001);"
                 // two tyres at one point, and a group whose parent link points back into its own tree
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60010, 7003, 5001, 60001);"
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID) VALUES "
                 "(60011, 6101, 5001, 60010, 10), (60012, 6101, 5001, 60010, 10);"
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60013, 7005, 5001, 60009);"
                 "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID) VALUES (60014, 7005, 5001, 60013);"
                 "UPDATE Part SET ParentPartID = 60014 WHERE PartID = 60013;"),
            DB_SUCCESS);
  DbPartTree tree;
  ASSERT_EQ(DbPartTreeRead(60001, DbWalkOptions{1, 0, 1, 1}, &tree), DB_SUCCESS);
  int32_t group = -1, block = -1, first = -1, second = -1;
  for (uint32_t i = 0; i < tree.count; ++i) {
    const PartRecord& r = tree.records[i];
    if (r.mPartId == 60009) group = static_cast<int32_t>(i);
    if (r.mPartId == 60002) block = static_cast<int32_t>(i);
    if (r.mPartId == 60011) first = static_cast<int32_t>(i);
    if (r.mPartId == 60012) second = static_cast<int32_t>(i);
  }
  ASSERT_GE(group, 0);
  ASSERT_GE(block, 0);
  EXPECT_EQ(testsupport::Copy(tree.records[block].mParentIndex), group);
  // Repeated type and point: the walk's order is kept, the first tyre before the second.
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_LT(first, second);
  EXPECT_LT(tree.count, 200u);
  DbPartTreeFree(&tree);
}

// Interchangeable parts: an air scoop alone leaves neither air cleaner nor the either-slot; with
// neither a blower nor nitrous only their either-slot shows.
TEST_F(CarLoad, AlternativesLeaveOnlyTheSlotsThatFit) {
  ASSERT_EQ(Open("INSERT INTO AbstractPartType (AbstractPartTypeID, ParentAbstractPartTypeID, EAPT) VALUES "
                 "(340666, 36001, 'AirEither'), (350666, 36001, 'PowerAdder');"
                 "UPDATE Part SET BrandedPartID = 7353 WHERE PartID = 70023;"),
            DB_SUCCESS);
  const intptr_t list = Load(70001, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(CountType(car, 340333), 1);
  EXPECT_EQ(CountType(car, 340001), 0);
  EXPECT_EQ(CountType(car, 340666), 0);
  EXPECT_EQ(CountType(car, 350001), 0);
  EXPECT_EQ(CountType(car, 360001), 0);
  EXPECT_EQ(CountType(car, 350666), 1);
  DbFreeCarList(list);
}

TEST_F(CarLoad, CacheStateAndLooseParts) {
  ASSERT_EQ(Open("INSERT INTO Part (PartID, BrandedPartID, OwnerID) VALUES (60001, 1002, 5001);"), DB_SUCCESS);
  EXPECT_EQ(DbCarCacheState(70001), DB_CAR_IS_CACHED);
  EXPECT_EQ(DbCarCacheState(60001), DB_CAR_IS_NOT_CACHED);  // a vehicle without its parts
  EXPECT_EQ(DbCarCacheState(99999), DB_CAR_IS_NOT_CACHED);  // not here at all
  EXPECT_EQ(DbCarCacheState(70004), DB_FAILURE);            // not a vehicle
  const intptr_t loose = DbReadLooseParts(5001);
  ASSERT_FALSE(DbIsStatusCode(loose));
  const auto* list = reinterpret_cast<const DbCatalogPartList*>(loose);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < list->count; ++i) ids.push_back(list->records[i].mPartId);
  // The tyre, the head group with its heads and the scoop; the empty group is left out.
  EXPECT_EQ(ids, (std::vector<uint32_t>{70005, 70070, 70072, 70071}));
  DbFreeLooseParts(loose);
  EXPECT_EQ(DbPurgeLooseParts(5001), DB_SUCCESS);
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT COUNT(*) FROM Part WHERE PartID IN (70005, 70070, 70071, 70072);"), "0");
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT COUNT(*) FROM Part WHERE PartID = 70004;"), "1");
}

// Repair is 0 at damage 0 and at least 1 otherwise; value never goes below 0.
TEST_F(CarLoad, InstancesArePricedFromTheirCondition) {
  ASSERT_EQ(Open("UPDATE BrandedPart SET RetailPrice = 5 WHERE BrandedPartID = 7105;"
                 "UPDATE Part SET Damage = 1 WHERE PartID = 70017;"
                 "UPDATE Physics SET Durability = 200 WHERE PartTypeID = 7313;"
                 "UPDATE Part SET Wear = 200 WHERE PartID = 70032;"),
            DB_SUCCESS);
  struct Case {
    uint32_t partId;
    bool repaired;
  } cases[] = {{70017, true}, {70032, false}, {70004, false}};
  for (const Case& c : cases) {
    PartRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.mPartId = c.partId;
    ASSERT_EQ(DbFillPartInstances(1, &r), DB_SUCCESS);
    EXPECT_EQ(testsupport::Copy(r.mRepairCost), c.repaired ? 1u : 0u) << c.partId;
    if (c.partId == 70032) {
      EXPECT_EQ(testsupport::Copy(r.mValue), 0u);  // worn to its limit
    }
    if (c.partId == 70004) {
      EXPECT_GT(testsupport::Copy(r.mValue), 0u);
    }
  }
  PartRecord missing;
  std::memset(static_cast<void*>(&missing), 0, sizeof missing);
  missing.mPartId = 99999;
  EXPECT_EQ(DbFillPartInstances(1, &missing), DB_INVALID_PART);
}

// The prices' factors are the front end's tunables, read through the reader it installs; without
// it, or an entry of it, each is its no-record default.
TEST(Tunables, FactorsComeFromTheInstalledReader) {
  Tunables_SetHooks(nullptr);
  EXPECT_DOUBLE_EQ(Quelm_TunablesFactor(), 0.1);
  EXPECT_DOUBLE_EQ(Quelm_ResaleFactor(), 0.75);
  const tTunablesHooks reader = {[] { return 0.5; }, nullptr};
  Tunables_SetHooks(&reader);
  EXPECT_DOUBLE_EQ(Quelm_TunablesFactor(), 0.5);
  EXPECT_DOUBLE_EQ(Quelm_ResaleFactor(), 0.75);
  Tunables_SetHooks(nullptr);
}

TEST_F(CarLoad, TheCatalogueFillReadsTypesBrandsAndVehiclePrices) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  PartRecord r[3];
  std::memset(static_cast<void*>(r), 0, sizeof r);
  r[0].mBrandedPartId = 1001;
  r[1].mBrandedPartId = 4101;
  ASSERT_EQ(DbFillCatalogFields(3, r, 0, 1, 1), DB_SUCCESS);
  EXPECT_EQ(testsupport::Copy(r[0].mRetailPrice), 18500u);  // a vehicle's price column
  EXPECT_EQ(testsupport::Copy(r[0].mAptId), 101u);
  EXPECT_EQ(testsupport::Copy(r[1].mAptId), 160001u);
  EXPECT_EQ(testsupport::Copy(r[1].mEngineFamilyId), 7);
  EXPECT_NE(r[1].mEngineFamilyName[0], '\0');
  EXPECT_EQ(testsupport::Copy(r[2].mAptId), 0u);  // branded part id 0 passes unchanged
  // A second fill comes from the part cache, the same.
  PartRecord again;
  std::memset(static_cast<void*>(&again), 0, sizeof again);
  again.mBrandedPartId = 4101;
  ASSERT_EQ(DbFillCatalogFields(1, &again, 0, 1, 1), DB_SUCCESS);
  EXPECT_EQ(std::memcmp(&again, &r[1], kDbPartCacheSize), 0);
}

TEST_F(CarLoad, PartTreeWritesReachTheDatabase) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  EXPECT_EQ(DbPartWrite(0, 5001, 6101, 0, 0, 0, 0, 0, 0), DB_FAILURE);
  EXPECT_EQ(DbPartWrite(80001, 5001, 6101, 0, 1, 2, 3, 4, 5), DB_SUCCESS);
  EXPECT_EQ(DbPartWrite(80001, 5002, 6101, 70050, 1, 7, 8, 4, 5), DB_SUCCESS);  // there: updated
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT OwnerID, ParentPartID, Damage, Wear FROM Part WHERE PartID = 80001;"),
            "5002|70050|7|8");
  EXPECT_EQ(DbPartGetParent(80001), 70050u);
  EXPECT_EQ(DbPartGetOwner(80001), 5002u);
  EXPECT_EQ(DbPartSetParentAndAttach(80001, 70040, 11), DB_SUCCESS);
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT ParentPartID, AttachPointID FROM Part WHERE PartID = 80001;"), "70040|11");
  const DbPartStatusEntry status[] = {{80001, 40, 900}, {0, 1, 1}};
  EXPECT_EQ(DbPartsSetStatus(2, status), DB_SUCCESS);
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT Damage, Wear FROM Part WHERE PartID = 80001;"), "40|900");
  // Destroying the engine group takes its members and their members.
  EXPECT_EQ(DbPartDestroy(70003), DB_SUCCESS);
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT COUNT(*) FROM Part WHERE PartID IN (70003, 70004, 70010, 70011, 70023);"),
            "0");
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT COUNT(*) FROM Part WHERE PartID = 70002;"), "1");
}

TEST_F(CarLoad, SkinsAndTheirCache) {
  ASSERT_EQ(Open("UPDATE PTSkin SET Text6 = 'abcdefghijklmnopqrstuvwx' WHERE SkinID = 2;"), DB_SUCCESS);
  DbSkinRecord skins[2] = {};
  skins[0].skinId = 2;
  skins[1].skinId = 3;
  ASSERT_EQ(DbReadSkins(2, skins), DB_SUCCESS);
  EXPECT_STREQ(skins[0].name, "stgblk");  // no name: the file name
  EXPECT_STREQ(skins[0].text6, "abcdefghijkl");
  EXPECT_STREQ(skins[1].name, "Cream");
  DbStatusWord word{DB_TASK_EXECUTING};
  const intptr_t list = DbReadVehicleSkins(1, &word, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  EXPECT_EQ(word.load(), list);
  EXPECT_EQ(reinterpret_cast<DbSkinListResult*>(list)->count, 4u);  // red, black, flames, scallops
  DbFreeVehicleSkins(list);
  EXPECT_EQ(DbReadVehicleSkins(0, &word, 0), DB_FAILURE);
  DbSkinNameList names;
  ASSERT_EQ(DbReadSkinNames(&names), DB_SUCCESS);
  EXPECT_EQ(names.count, 7u);
  EXPECT_STREQ(names.entries[2].name, "Cream");
  // The traffic paint: no vehicle's own (group 0), type 8.
  EXPECT_STREQ(names.entries[3].name, "Teal");
  EXPECT_EQ(names.entries[3].value1, 0u);
  EXPECT_EQ(names.entries[3].value2, 8u);
  DbFreeSkinNameList(&names);
  EXPECT_EQ(names.count, 0u);
}

TEST_F(CarLoad, TheDamageBlobIsStoredAsABlob) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  DbCarDamage* read = nullptr;
  ASSERT_EQ(DbReadCarDamage(70001, &read), DB_SUCCESS);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->length, 10u);
  EXPECT_EQ(read->data[9], 10);
  DbFreeCarDamage(read);
  const uint8_t bytes[] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
  DbCarDamage record{70001, const_cast<uint8_t*>(bytes), 5, 0};
  ASSERT_EQ(DbStoreCarDamage(70001, &record), DB_SUCCESS);
  // Debian's sqlite3 reads back what was written.
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT typeof(DamageInfo), hex(DamageInfo), DamageCached FROM Vehicle "
                                  "WHERE VehicleID = 70001;"),
            "blob|DEAD00BEEF|1");
  DbCarDamage empty{70001, nullptr, 0, 0};
  ASSERT_EQ(DbStoreCarDamage(70001, &empty), DB_SUCCESS);
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT DamageInfo IS NULL, DamageCached FROM Vehicle WHERE VehicleID = 70001;"),
            "1|1");
  ASSERT_EQ(DbReadCarDamage(70001, &read), DB_SUCCESS);
  EXPECT_EQ(read, nullptr);
  ASSERT_EQ(DbVehicleForgetDamage(70001), DB_SUCCESS);
  EXPECT_EQ(DbReadCarDamage(70001, &read), DB_FAILURE);  // not cached: the server is asked
}

TEST_F(CarLoad, StockCarsByReaderKind) {
  ASSERT_EQ(Open(""), DB_SUCCESS);
  DbStatusWord word{DB_TASK_EXECUTING};
  const intptr_t list = DbBuildStockCar(1001, &word, 0);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(car->carClass, 3u);
  EXPECT_EQ(car->skin.skinId, 0u);
  EXPECT_STREQ(car->name, car->parts[0].mDisplayName);
  uint32_t sum = 0;
  for (uint32_t i = 1; i < car->partCount; ++i) sum += car->parts[i].mRetailPrice;
  EXPECT_EQ(testsupport::Copy(car->parts[0].mRetailPrice), sum + 18500u);
  for (uint32_t i = 0; i < car->partCount; ++i) EXPECT_EQ(testsupport::Copy(car->parts[i].mServiceable), 0u);
  DbFreeCarList(list);
  EXPECT_EQ(DbBuildStockCar(9999, &word, 0), DB_FAILURE);
}

// Reader kind 1: records without a file code stay unfilled, engine blocks are filled.
TEST_F(CarLoad, ReaderKindOneFillsOnlyPartsWithFiles) {
  ASSERT_EQ(Open("UPDATE BrandedPart SET FileCode = '' WHERE BrandedPartID IN (4101, 7102);"), DB_SUCCESS);
  uint32_t n = 0;
  PartRecord* parts = nullptr;
  DbMemHandle* block = nullptr;
  ASSERT_EQ(DbBuildStockAssembly(1001, &n, &parts, &block, 1), DB_SUCCESS);
  bool sawBlock = false, sawCrank = false;
  for (uint32_t i = 0; i < n; ++i) {
    if (parts[i].mBrandedPartId == 4101) sawBlock = parts[i].mRetailPrice == 2600;
    if (parts[i].mBrandedPartId == 7102) sawCrank = parts[i].mRetailPrice == 0 && parts[i].mPartName[0] == '\0';
  }
  EXPECT_TRUE(sawBlock);
  EXPECT_TRUE(sawCrank);
  DbMemFree(block);
}

}  // namespace

// A part store writes its rows as one transaction: the rows are those that one write per part
// gives (new parts, a part already there updated, parents set afterwards), and when the database
// refuses one part part way, none of the store's rows is kept, updates of parts already there
// included.
TEST_F(CarLoad, APartStoreWritesItsRowsTogetherOrNotAtAll) {
  // Part 81333 is refused, new or updated, as a full disk or a broken file would refuse it.
  ASSERT_EQ(Open("CREATE TRIGGER refuse_insert BEFORE INSERT ON Part WHEN NEW.PartID = 81333"
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                 "CREATE TRIGGER refuse_update BEFORE UPDATE ON Part WHEN NEW.PartID = 81333"
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            DB_SUCCESS);
  constexpr uint32_t kCount = 417;  // a whole car's worth
  // Part i of a batch starting at `first`: the values differ from part to part.
  auto write = [](uint32_t first, uint32_t owner, auto&& put) {
    for (uint32_t i = 0; i < kCount; ++i)
      put(first + i, owner, 6101 + i % 3, i % 4, i % 7, i * 3, i * 11, i * 13);
  };
  auto rows = [&](uint32_t first) {
    const std::string from = std::to_string(first), to = std::to_string(first + kCount);
    return Sqlite(WorkingCopy(), "SELECT group_concat(r, ',') FROM (SELECT PartID - " + from +
                                     " || ':' || BrandedPartID || ':' || ifnull(ParentPartID, '-') || ':' || ByteA"
                                     " || ':' || AttachPointID || ':' || Damage || ':' || Wear || ':' || ValueC"
                                     " || ':' || ValueD AS r FROM Part WHERE PartID >= " + from + " AND PartID < " +
                                     to + " ORDER BY PartID);");
  };
  auto count = [&](uint32_t first) {
    return Sqlite(WorkingCopy(), "SELECT count(*) FROM Part WHERE PartID >= " + std::to_string(first) +
                                     " AND PartID < " + std::to_string(first + kCount) + ";");
  };

  // The eighth part of each range is there already (updated, not inserted).
  ASSERT_EQ(DbPartWrite(80008, 5001, 6102, 0, 1, 1, 1, 1, 1), DB_SUCCESS);
  ASSERT_EQ(DbPartWrite(90008, 5001, 6102, 0, 1, 1, 1, 1, 1), DB_SUCCESS);
  // One at a time, each write its own transaction: the rows to match.
  write(90001, 7001, [](uint32_t id, uint32_t owner, uint32_t branded, uint32_t a, uint32_t damage, uint32_t wear,
                        uint32_t c, uint32_t d) {
    ASSERT_EQ(DbPartWrite(id, owner, branded, 0, a, damage, wear, c, d), DB_SUCCESS);
    if (id % 5 == 0) {
      ASSERT_EQ(DbPartSetParent(id, id - 1), DB_SUCCESS);
    }
  });
  {
    DbPartStore store;
    write(80001, 7001, [&](uint32_t id, uint32_t owner, uint32_t branded, uint32_t a, uint32_t damage,
                           uint32_t wear, uint32_t c, uint32_t d) {
      ASSERT_EQ(store.Write(id, owner, branded, 0, a, damage, wear, c, d), DB_SUCCESS);
    });
    for (uint32_t id = 80001; id < 80001 + kCount; ++id) {
      if (id % 5 == 0) {
        ASSERT_EQ(store.SetParent(id, id - 1), DB_SUCCESS);
      }
    }
    EXPECT_FALSE(store.Failed());
    // Nothing new is on the disk before the store ends (the part that was there is).
    EXPECT_EQ(count(80001), "1");
  }
  EXPECT_EQ(count(80001), std::to_string(kCount));
  EXPECT_EQ(rows(80001), rows(90001));

  // A refusal part way: the parts written before it go back, and so does the update of a part
  // that was there; after it the store writes nothing more.
  const std::string before = Sqlite(WorkingCopy(), "SELECT * FROM Part WHERE PartID = 80001;");
  {
    DbPartStore store;
    EXPECT_EQ(store.Write(80001, 7002, 6101, 0, 9, 9, 9, 9, 9), DB_SUCCESS);
    write(81001, 7002, [&](uint32_t id, uint32_t owner, uint32_t branded, uint32_t a, uint32_t damage,
                           uint32_t wear, uint32_t c, uint32_t d) {
      EXPECT_EQ(store.Write(id, owner, branded, 0, a, damage, wear, c, d), id < 81333 ? DB_SUCCESS : DB_FAILURE);
    });
    EXPECT_EQ(store.SetParent(81002, 81001), DB_FAILURE);
    EXPECT_TRUE(store.Failed());
  }
  EXPECT_EQ(count(81001), "0");
  EXPECT_EQ(Sqlite(WorkingCopy(), "SELECT * FROM Part WHERE PartID = 80001;"), before);
  // The database is usable after it: the next store writes as usual.
  EXPECT_EQ(DbPartWrite(81001, 7002, 6101, 0, 0, 0, 0, 0, 0), DB_SUCCESS);
  EXPECT_EQ(count(81001), "1");
}
