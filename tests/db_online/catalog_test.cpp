// Buying, fetching, repairing and reporting parts and cars against the stand-in server: what the
// client is answered, what its local database then holds, and what the server's store keeps.
#include <chrono>
#include <set>
#include <thread>

#include "support/packed.h"
#include "catalog/apttypes.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbcatlist.h"
#include "catalog/dbparts.h"
#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "standin.h"

namespace dbonline {
namespace {

constexpr uint32_t kTyre = 6101, kHeadGroup = 7005, kStinger = 1001, kRoadmaster = 1002;

class Catalogue : public Online {
 protected:
  int64_t Cash() { return server_.Count("SELECT cash FROM wallets WHERE persona_id = 120"); }
  void SetCash(int64_t cash) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO wallets(persona_id, cash) VALUES (120, " + std::to_string(cash) +
                           ")"),
              "");
  }
  // The new part of a purchase, 0 for a code.
  uint32_t Buy(uint32_t branded, intptr_t* code = nullptr) {
    DbStatusWord status{0};
    DbPurchase(branded, kPersona, 14, 0, 0, &status);
    const intptr_t result = Wait(status);
    if (code) *code = result;
    if (DbIsStatusCode(result)) return 0;
    const CarRecord* car = reinterpret_cast<DbCarListResult*>(result)->car;
    const uint32_t id = car && car->partCount ? car->parts[0].mPartId : 0;
    EXPECT_EQ(testsupport::Copy(car->parts[0].mBrandedPartId), branded);
    DbFreeCarList(result);
    return id;
  }
  // The new car of a purchase on the new-car lot, 0 for a code.
  uint32_t BuyCar(uint32_t branded, uint32_t tradeIn, intptr_t* code = nullptr) {
    DbStatusWord status{0};
    DbPurchaseVehicle(branded, kPersona, 6, 1, tradeIn, &status);
    const intptr_t result = Wait(status);
    if (code) *code = result;
    if (DbIsStatusCode(result)) return 0;
    const auto* list = reinterpret_cast<DbPartListResult*>(result);
    EXPECT_EQ(list->count, 1u);
    const uint32_t id = list->records[0].mPartId;
    DbFreeVehicleResult(result);
    return id;
  }
  // The part list of a fetch, its count in *count, given back with the fetch's own free routine;
  // the code when there is none.
  intptr_t Count(intptr_t list, uint32_t* count, void (*free)(intptr_t)) {
    *count = DbIsStatusCode(list) ? 0 : reinterpret_cast<DbCatalogPartList*>(list)->count;
    const intptr_t code = DbIsStatusCode(list) ? list : intptr_t{DB_SUCCESS};
    free(list);
    return code;
  }
};

TEST_F(Catalogue, PartsAndGroupsAreBoughtWithTheBuyersCash) {
  SetCash(1000);
  const uint32_t tyre = Buy(kTyre);
  ASSERT_NE(tyre, 0u);
  EXPECT_EQ(Cash(), 1000 - 320);
  EXPECT_EQ(server_.Count("SELECT owner_id FROM store_parts WHERE part_id = " + std::to_string(tyre)), kPersona);
  {
    // The persona's record, which the frame shows the cash from, tells the wallet's cash after the
    // purchase, not what the persona started with.
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO persona_records(persona_id, name, bank)"
                           " VALUES (120, 'Sprocket', 32000)"),
              "");
    DbStatusWord status{0};
    DbGetPersona(kPersona, &status);
    const intptr_t result = Wait(status);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    EXPECT_EQ(testsupport::Copy(reinterpret_cast<const DbPersonaResult*>(result)->record.bankBalance), 1000 - 320);
    DbFreePersona(result);
  }
  const uint32_t group = Buy(kHeadGroup);
  ASSERT_NE(group, 0u);
  EXPECT_NE(group, tyre);
  intptr_t code = 0;
  SetCash(100);
  EXPECT_EQ(Buy(kTyre, &code), 0u);
  EXPECT_EQ(code, DB_NOT_ENOUGH_MONEY);
  ASSERT_EQ(server_.Exec("UPDATE wallets SET cash = 100000, part_cap = 2"), "");
  EXPECT_EQ(Buy(kTyre, &code), 0u);
  EXPECT_EQ(code, DB_VIOLATE_INVENTORY_CAP);
}

// A group comes with the members the server sells it with: the buyer's result holds the group and
// its members, which stand on it here and on the server, for the group's own price.
TEST_F(Catalogue, AGroupIsBoughtWithItsMembers) {
  SetCash(1000);
  DbStatusWord status{0};
  DbPurchase(kHeadGroup, kPersona, 14, 0, 0, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(result)->car;
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->partCount, 3u);
  const uint32_t group = car->parts[0].mPartId;
  EXPECT_EQ(testsupport::Copy(car->parts[0].mBrandedPartId), kHeadGroup);
  std::multiset<uint32_t> members;
  for (uint32_t i = 1; i < car->partCount; ++i) {
    members.insert(testsupport::Copy(car->parts[i].mBrandedPartId));
    EXPECT_EQ(testsupport::Copy(car->parts[i].mParentPartId), group);
    EXPECT_EQ(DbPartGetParent(car->parts[i].mPartId), group);
  }
  DbFreeCarList(result);
  EXPECT_EQ(members, (std::multiset<uint32_t>{5101, 7107}));  // the heads and the valve train
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts WHERE owner_id = 120 AND parent_id = " +
                          std::to_string(group)),
            2);
  EXPECT_EQ(Cash(), 1000);  // the group's list price, 0
  // A plain part comes alone.
  const uint32_t tyre = Buy(kTyre);
  ASSERT_NE(tyre, 0u);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts WHERE parent_id = " + std::to_string(tyre)), 0);
}

// A car's refusal for money is 13, a part's 3: each read as the other is a plain failure.
TEST_F(Catalogue, RefusalCodesMapByWhatIsBought) {
  struct Case {
    int msg, code;
    bool car;
    intptr_t expected;
  } cases[] = {
      {176, 3, false, DB_NOT_ENOUGH_MONEY},       {176, 13, false, DB_FAILURE},
      {142, 13, true, DB_NOT_ENOUGH_MONEY},       {142, 3, true, DB_FAILURE},
      {176, 446, false, DB_VIOLATE_INVENTORY_CAP}, {142, 446, true, DB_VIOLATE_INVENTORY_CAP},
      {176, 131, false, DB_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.msg) + " refused with " + std::to_string(c.code));
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO catalog_refusals VALUES (" + std::to_string(c.msg) + ", " +
                           std::to_string(c.code) + ")"),
              "");
    intptr_t code = 0;
    if (c.car) EXPECT_EQ(BuyCar(kStinger, 0, &code), 0u);
    else EXPECT_EQ(Buy(kTyre, &code), 0u);
    EXPECT_EQ(code, c.expected);
    ASSERT_EQ(server_.Exec("DELETE FROM catalog_refusals"), "");
  }
}

TEST_F(Catalogue, ACarIsBoughtWithATradeIn) {
  SetCash(15000);
  const uint32_t first = BuyCar(kRoadmaster, 0);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Cash(), 15000 - 14200);
  // Too little even with the trade-in counted: nothing changes.
  intptr_t code = 0;
  EXPECT_EQ(BuyCar(kStinger, first, &code), 0u);
  EXPECT_EQ(code, DB_NOT_ENOUGH_MONEY);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_vehicles WHERE vehicle_id = " + std::to_string(first)), 1);
  SetCash(10000);
  const uint32_t second = BuyCar(kStinger, first);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Cash(), 10000 - 18500 + 14200 * 3 / 4);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_vehicles WHERE vehicle_id = " + std::to_string(first)), 0);
  EXPECT_EQ(server_.Count("SELECT skin_id FROM store_vehicles WHERE vehicle_id = " + std::to_string(second)), 1);
  // The trade-in left the local database too; the new car is cached here.
  DbStatusWord status{0};
  DbGetCar(first, &status, 1);
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
  DbGetCar(second, &status, 1);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  EXPECT_EQ(testsupport::Copy(reinterpret_cast<DbCarListResult*>(list)->car->parts[0].mBrandedPartId), kStinger);
  // It comes with its stock parts (the vehicle and 41), nested as the demo's Stinger is: the same
  // branded parts under the same parents on the same attachment points (the demo's has one more, the
  // accessory group 7006 fitted after its sale).
  EXPECT_EQ(reinterpret_cast<DbCarListResult*>(list)->car->partCount, 42u);
  DbFreeCarList(list);
  const auto shape = [](uint32_t car) {
    return "WITH RECURSIVE t(id) AS (SELECT " + std::to_string(car) +
           " UNION ALL SELECT part_id FROM store_parts JOIN t ON parent_id = t.id)"
           " SELECT p.branded_part_id, COALESCE(q.branded_part_id, 0), COALESCE(a.attach_point, 0)"
           " FROM t JOIN store_parts p ON p.part_id = t.id LEFT JOIN store_parts q ON q.part_id = p.parent_id"
           " LEFT JOIN store_attach a ON a.part_id = p.part_id";
  };
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM (" + shape(second) + ")"), 42);
  const auto differ = [&](uint32_t a, uint32_t b) {
    return server_.Count("SELECT COUNT(*) FROM (SELECT * FROM (" + shape(a) + ") EXCEPT SELECT * FROM (" + shape(b) +
                         ")) WHERE branded_part_id != 7006");
  };
  EXPECT_EQ(differ(second, 70001), 0);
  EXPECT_EQ(differ(70001, second), 0);
  // Someone else's car is no trade-in.
  SetCash(100000);
  EXPECT_EQ(BuyCar(kStinger, 70001, &code), 0u);
  EXPECT_EQ(code, DB_FAILURE);
}

// A slot under an empty group that the part does not depend on: there is nothing to put it on, and
// it is not reported installed.
TEST_F(Catalogue, APartIsNotInstalledUnderAnEmptyGroup) {
  TakeDemoCar();
  constexpr uint32_t kFogLights = 7364, kFogLightType = kAptWhiteFog;
  DbStatusWord status{0};
  DbGetCar(70001, &status, 0);
  const intptr_t before = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(before)) << before;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(before)->car;
  uint32_t slot = car->partCount;
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (car->parts[i].mAptId == kFogLightType && car->parts[i].mPartId == 0) slot = i;
  ASSERT_LT(slot, car->partCount);
  const uint32_t fog = Buy(kFogLights);
  ASSERT_NE(fog, 0u);
  DbInstallIntoSlot(fog, car->parts, car->partCount, slot, &status);
  DbFreeCarList(before);
  EXPECT_EQ(Wait(status), DB_INCOMPATIBLE);
  EXPECT_EQ(server_.Count("SELECT parent_id FROM store_parts WHERE part_id = " + std::to_string(fog)), 0);
}

// A slot whose type depends on groups the car lacks: each missing group is bought and put on the
// one before it, from the car inward, and the part goes on the last. The demo catalogue has no such
// type, so this client's copy of it makes the white fog lights depend on the lights group and that
// on the accessories group; the part-type table is then read again (event 705).
TEST_F(Catalogue, APartIsInstalledThroughAChainOfMissingGroups) {
  TakeDemoCar();
  {
    sqlite3* local = nullptr;
    ASSERT_EQ(sqlite3_open(install_.WorkingCopy().c_str(), &local), SQLITE_OK);
    sqlite3_busy_timeout(local, 5000);
    const int rc = sqlite3_exec(local,
                                "UPDATE AbstractPartType SET DependsOn = 5001 WHERE AbstractPartTypeID = 26001;"
                                "UPDATE AbstractPartType SET DependsOn = 6001 WHERE AbstractPartTypeID = 5001;",
                                nullptr, nullptr, nullptr);
    sqlite3_close(local);
    ASSERT_EQ(rc, SQLITE_OK);
    DbStatusWord reload{0};
    DbPostRequest(705, 0, &reload, kDbStatusWord4);
    ASSERT_EQ(Wait(reload), DB_SUCCESS);
  }
  DbStatusWord status{0};
  DbGetCar(70001, &status, 0);
  const intptr_t before = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(before)) << before;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(before)->car;
  uint32_t slot = car->partCount;
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (car->parts[i].mAptId == kAptWhiteFog && car->parts[i].mPartId == 0) slot = i;
  ASSERT_LT(slot, car->partCount);
  const uint32_t fog = Buy(7364);
  ASSERT_NE(fog, 0u);
  DbInstallIntoSlot(fog, car->parts, car->partCount, slot, &status);
  DbFreeCarList(before);
  ASSERT_EQ(Wait(status), DB_SUCCESS);

  // fog lights -> a new lights group -> a new accessories group -> the car, here and on the server.
  const uint32_t lights = DbPartGetParent(fog);
  ASSERT_NE(lights, 0u);
  const uint32_t accessories = DbPartGetParent(lights);
  ASSERT_NE(accessories, 0u);
  EXPECT_EQ(DbPartGetParent(accessories), 70001u);
  const auto serverParent = [&](uint32_t part) {
    return server_.Count("SELECT parent_id FROM store_parts WHERE part_id = " + std::to_string(part));
  };
  EXPECT_EQ(serverParent(fog), static_cast<int>(lights));
  EXPECT_EQ(serverParent(lights), static_cast<int>(accessories));
  EXPECT_EQ(serverParent(accessories), 70001);
  const auto branded = [&](uint32_t part) {
    return server_.Count("SELECT branded_part_id FROM store_parts WHERE part_id = " + std::to_string(part));
  };
  EXPECT_EQ(branded(lights), 7008);
  EXPECT_EQ(branded(accessories), 7006);
}

// A bought tyre takes the place of the one on the car, which is destroyed.
TEST_F(Catalogue, ABoughtPartReplacesTheOneInItsSlot) {
  TakeDemoCar();
  DbStatusWord status{0};
  DbGetCar(70001, &status, 1);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list)) << list;
  DbInstallPart(kTyre, kPersona, 70053, 10, 70050, 14, reinterpret_cast<DbCarListResult*>(list)->car, &status);
  DbFreeCarList(list);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts WHERE part_id = 70053"), 0);
  // A new part (the server numbers them from 900001) in its place.
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM store_parts WHERE parent_id = 70050 AND branded_part_id = 6101"
                          " AND owner_id = 120 AND part_id >= 900001"),
            1);
}

TEST_F(Catalogue, APartIsFetchedWithItsMembers) {
  DbStatusWord status{0};
  DbFetchPart(70070, 0, &status);
  uint32_t count = 0;
  EXPECT_EQ(Count(Wait(status), &count, DbFreeFetchedPart), DB_SUCCESS);
  EXPECT_EQ(count, 2u);
  DbFetchPart(99999, 0, &status);
  EXPECT_EQ(Count(Wait(status), &count, DbFreeFetchedPart), DB_FAILURE);
}

// The catalogue listing is the client's own work on its local database; its answer, a part list,
// reaches the status word like every other request's.
TEST_F(Catalogue, AListingIsAnsweredThroughTheStatusWord) {
  DbStatusWord status{0};
  ASSERT_EQ(DbGetCatalogList(340666, &status, 0, 0, kDbNoAttachPoint), DB_SUCCESS);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* list = reinterpret_cast<const DbCatalogPartList*>(result);
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(testsupport::Copy(list->records[2].mAptId), 340333u);
  EXPECT_NE(list->records[0].mDescription[0], '\0');
  DbFreePartResult(result);
}

// Loose parts come 200 to a message; a full message is followed by another, an empty one when
// nothing is left, and the request is answered after the last. Each message's parts are written to
// the local database as one transaction; the requests are still given minutes, not the usual 20 s,
// for runs under the thread checker beside other programs' builds.
TEST_F(Catalogue, LoosePartsComeInMessagesOf200) {
  const auto wait = [](DbStatusWord& status) { return DbWaitStatus(&status, 5, 180000); };
  for (int total : {200, 417}) {
    SCOPED_TRACE(total);
    ASSERT_EQ(server_.Exec("DELETE FROM store_parts WHERE owner_id = 120;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(total) +
                           ") INSERT INTO store_parts(part_id, owner_id, branded_part_id, wear)"
                           " SELECT 800000 + i, 120, 6101, i FROM n"),
              "");
    DbStatusWord status{0};
    DbFetchLooseParts(kPersona, &status);
    uint32_t count = 0;
    EXPECT_EQ(Count(wait(status), &count, DbFreeLooseParts), DB_SUCCESS);
    EXPECT_EQ(count, static_cast<uint32_t>(total));
  }
  // Nothing on the server: the local list, which the request emptied.
  ASSERT_EQ(server_.Exec("DELETE FROM store_parts WHERE owner_id = 120"), "");
  DbStatusWord status{0};
  DbFetchLooseParts(kPersona, &status);
  uint32_t count = 0;
  EXPECT_EQ(Count(wait(status), &count, DbFreeLooseParts), DB_SUCCESS);
  EXPECT_EQ(count, 0u);
}

TEST_F(Catalogue, ARepairCostsWhatTheServerQuoted) {
  TakeDemoCar();
  // 70041 carries 12 % damage.
  DbStatusWord status{0};
  DbGetPartCost(70041, &status);
  const intptr_t quoted = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(quoted)) << quoted;
  const uint32_t cost = reinterpret_cast<DbPartCost*>(quoted)->cost;
  DbFreePartCost(quoted);
  EXPECT_GT(cost, 0u);
  SetCash(cost - 1);
  DbRepairPart(70041, 0, &status);
  EXPECT_EQ(Wait(status), DB_NOT_ENOUGH_MONEY);
  SetCash(cost);
  DbRepairPart(70041, 0, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(Cash(), 0);
  EXPECT_EQ(server_.Count("SELECT damage FROM store_parts WHERE part_id = 70041"), 0);
  DbGetCar(70001, &status, 1);
  const intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list));
  const PartRecord* repaired = nullptr;
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (car->parts[i].mPartId == 70041) repaired = &car->parts[i];
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(testsupport::Copy(repaired->mDamage), 0u);
  DbFreeCarList(list);
  // A part the server does not know.
  ASSERT_EQ(server_.Exec("DELETE FROM store_parts WHERE part_id = 70041"), "");
  DbGetPartCost(70041, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_PART);
}

TEST_F(Catalogue, DamageIsUploadedClearedAndFetched) {
  TakeDemoCar();
  const uint8_t bytes[] = {9, 8, 7, 6, 5, 4};
  const DbCarDamage record{70001, const_cast<uint8_t*>(bytes), sizeof bytes, 77};
  DbStatusWord status{0};
  DbSaveCarDamage(&record, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_TRUE(StoreBecomes(server_, "SELECT length(damage) FROM store_vehicles WHERE vehicle_id = 70001", 6));
  DbLoadCarDamage(70001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage IS NULL FROM store_vehicles WHERE vehicle_id = 70001", 1));
  // Each fetch below first forgets the local copy, so the server is asked.
  struct Case {
    const char* blob;
    intptr_t expected;
    uint32_t length;
  } cases[] = {{"X'0102030405'", DB_SUCCESS, 5}, {"X'01'", DB_STATUS_NULL, 0}, {"NULL", DB_STATUS_NULL, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blob);
    ASSERT_EQ(server_.Exec(std::string("UPDATE store_vehicles SET damage = ") + c.blob + " WHERE vehicle_id = 70001"),
              "");
    DbRefreshCar(70001);
    DbCarDamage* got = nullptr;
    DbGetCarDamage(70001, &got, &status);
    EXPECT_EQ(Wait(status), c.expected);
    EXPECT_EQ(got ? got->length : 0u, c.length);
    DbFreeCarDamage(got);
  }
  DbCarDamage* got = nullptr;
  DbGetCarDamage(99999, &got, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
  EXPECT_EQ(got, nullptr);
}

TEST_F(Catalogue, PartStatusReachesTheServer) {
  TakeDemoCar();
  const DbPartStatusEntry after[] = {{70041, 40, 90}, {70042, 7, 11}};
  ASSERT_EQ(DbSendPartStatus(DbPartStatusList{5, 2, after}), DB_SUCCESS);
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage FROM store_parts WHERE part_id = 70041", 40));
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage FROM store_parts WHERE part_id = 70042", 7));
  const DbPartStatusEntry saved[] = {{70041, 20, 300}, {70042, 3, 0x1234567}};
  DbStatusWord status{0};
  DbSavePartWear(DbPartStatusList{5, 2, saved}, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage * 100000000 + wear FROM store_parts WHERE part_id = 70041",
                           20 * 100000000LL + 300));
  // The wear travels in 24 bits.
  EXPECT_TRUE(StoreBecomes(server_, "SELECT damage * 100000000 + wear FROM store_parts WHERE part_id = 70042",
                           3 * 100000000LL + 0x234567));
}


// The demo car is persona 5001's, not the logged-in persona's: what would change it is refused or
// dropped, and the server's store keeps it as it was.
TEST_F(Catalogue, SomeoneElsesCarIsLeftAsItWas) {
  const std::string partRows = "SELECT group_concat(part_id || ':' || parent_id || ':' || damage || ':' || wear, ',')"
                               " FROM (SELECT * FROM store_parts WHERE owner_id = 5001 ORDER BY part_id)";
  const std::string damageBlob = "SELECT hex(damage) FROM store_vehicles WHERE vehicle_id = 70001";
  auto text = [&](const std::string& sql) { return server_.Text(sql); };
  const std::string parts = text(partRows), blob = text(damageBlob);
  ASSERT_FALSE(parts.empty());
  SetCash(1000000);

  DbStatusWord status{0};
  DbAttachPart(70005, 70050, 10, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  DbSendPartOrder(70004, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  DbRepairPart(70041, 0, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  EXPECT_EQ(Cash(), 1000000);
  // The messages the server does not answer: a destroy, a damage upload, part status and wear.
  DbDestroyPart(70004, &status);
  Wait(status);
  const uint8_t bytes[] = {1, 2, 3};
  const DbCarDamage record{70001, const_cast<uint8_t*>(bytes), sizeof bytes, 0};
  DbSaveCarDamage(&record, &status);
  Wait(status);
  const DbPartStatusEntry entries[] = {{70041, 40, 90}};
  ASSERT_EQ(DbSendPartStatus(DbPartStatusList{5, 1, entries}), DB_SUCCESS);
  DbSavePartWear(DbPartStatusList{5, 1, entries}, &status);
  Wait(status);
  // A question answered after them: the server has handled every one when it comes back.
  DbGetPartCost(70041, &status);
  const intptr_t quoted = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(quoted)) << quoted;
  DbFreePartCost(quoted);
  EXPECT_EQ(text(partRows), parts);
  EXPECT_EQ(text(damageBlob), blob);

  // Its owner changes it as before.
  TakeDemoCar();
  DbRepairPart(70041, 0, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
}


// A car whose parts the local database cannot all take keeps none of them: the request fails and
// the local rows stay as they were (no car of half its parts); once the database takes them, the
// same request writes them all.
TEST_F(Catalogue, ACarIsWrittenWholeOrNotAtAll) {
  TakeDemoCar();
  const std::string persona = std::to_string(kPersona);
  ASSERT_EQ(server_.Exec("UPDATE store_parts SET wear = 777 WHERE owner_id = " + persona), "");
  // The car's parts on the server: the tree under it.
  const std::string tree = "WITH RECURSIVE t(id) AS (SELECT 70001 UNION ALL SELECT part_id FROM store_parts"
                           " JOIN t ON parent_id = t.id) ";
  const std::string ids = server_.Text(tree + "SELECT group_concat(id) FROM t");
  const std::string last = server_.Text(tree + "SELECT max(id) FROM t");
  const std::string n = server_.Text(tree + "SELECT count(*) FROM t");
  ASSERT_GT(std::stoi(n), 10);
  const std::string local = DbLocalDb()->Path();
  // Debian's sqlite3 program on the client's local database, its complaints included.
  auto sqlite = [&](const std::string& sql) {
    std::string out;
    if (FILE* p = popen(("sqlite3 '" + local + "' \"" + sql + "\" 2>&1").c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, p)) out += line;
      pclose(p);
    }
    return out;
  };
  const std::string rows = "SELECT count(*), sum(OwnerID = " + persona + "), sum(Wear = 777) FROM Part WHERE PartID IN (" +
                           ids + ");";
  // The client has the car's own row but none of its parts: it asks the server for them.
  ASSERT_EQ(sqlite("DELETE FROM Part WHERE PartID IN (" + ids + ") AND PartID <> 70001;"), "");
  const std::string before = sqlite(rows);
  ASSERT_EQ(before, "1|0|0\n");
  ASSERT_EQ(sqlite("CREATE TRIGGER refuse BEFORE UPDATE ON Part WHEN NEW.PartID = " + last +
                                      " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                      "CREATE TRIGGER refuse_new BEFORE INSERT ON Part WHEN NEW.PartID = " + last +
                                      " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  DbStatusWord status{0};
  DbGetCar(70001, &status, 0);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  EXPECT_EQ(sqlite(rows), before);

  ASSERT_EQ(sqlite("DROP TRIGGER refuse; DROP TRIGGER refuse_new;"), "");
  DbGetCar(70001, &status, 0);
  const intptr_t car = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(car)) << car;
  DbFreeCarList(car);
  EXPECT_EQ(sqlite(rows), n + "|" + n + "|" + n + "\n");
}

}  // namespace
}  // namespace dbonline
