// The junkyard, the persona lookup by name and the used-car lot against the stand-in server: what
// the client is answered, what its local database then holds, and what the server's store keeps.
#include <string>
#include <vector>

#include "catalog/dbjunkyd.h"
#include "catalog/dbparttree.h"
#include "catalog/dbusedlot.h"
#include "standin.h"

namespace dbonline {
namespace {

constexpr uint32_t kDemoCar = 70001, kDemoPersona = 5001, kJunkyard = 9;
constexpr uint32_t kDemoCarParts[] = {70001, 70002, 70003};

class Junkyard : public Online {
 protected:
  int64_t Cash() { return server_.Count("SELECT cash FROM wallets WHERE persona_id = 120"); }
  void SetCashTo(int64_t cash) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO wallets(persona_id, cash) VALUES (120, " + std::to_string(cash) +
                           ")"),
              "");
  }
  int64_t StoreOwner(uint32_t part) {
    return server_.Count("SELECT owner_id FROM store_parts WHERE part_id = " + std::to_string(part));
  }
  void Refuse(int msg, int code) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO catalog_refusals VALUES (" + std::to_string(msg) + ", " +
                           std::to_string(code) + ")"),
              "");
  }
  void Cut(int msg, int length) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (" + std::to_string(msg) + ", " +
                           std::to_string(length) + ")"),
              "");
  }
  void Setting(const std::string& name, int value) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO state_settings VALUES ('" + name + "', " + std::to_string(value) +
                           ")"),
              "");
  }
  // The ids of the personas of a name, or the code.
  std::vector<uint32_t> Lookup(const std::string& name, intptr_t* code) {
    DbStatusWord status{0};
    DbGetIdList(name.c_str(), &status);
    *code = Wait(status);
    std::vector<uint32_t> ids;
    if (DbIsStatusCode(*code)) return ids;
    const auto* list = reinterpret_cast<const DbIdList*>(*code);
    ids.assign(list->ids, list->ids + list->count);
    for (uint32_t i = list->count; i < kDbIdListMax; ++i) EXPECT_EQ(list->ids[i], 0u);
    EXPECT_EQ(DbFreeIdList(*code), DB_SUCCESS);
    *code = DB_SUCCESS;
    return ids;
  }
  static intptr_t Lot(uint32_t key) {
    DbStatusWord status{0};
    DbGetUsedLot(key, &status);
    return Wait(status);
  }
};

TEST_F(Junkyard, AScrappedCarGoesToTheJunkyardWithItsParts) {
  TakeDemoCar();
  SetCashTo(1000);
  DbStatusWord status{0};
  DbGetScrapValue(kDemoCar, &status);
  const intptr_t value = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(value)) << value;
  EXPECT_EQ(reinterpret_cast<const DbScrapValue*>(value)->value, 1850u);  // a tenth of the Stinger's price
  DbFreeScrapValue(value);

  DbScrapCar(kDemoCar, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  for (uint32_t part : kDemoCarParts) {
    SCOPED_TRACE(part);
    EXPECT_EQ(DbPartGetOwner(part), kJunkyard);
    EXPECT_EQ(StoreOwner(part), kJunkyard);
  }
  EXPECT_EQ(Cash(), 1000 + 1850);
  // It is no longer the seller's to scrap or price.
  DbGetScrapValue(kDemoCar, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
}

TEST_F(Junkyard, RefusalsMapToTheirCodes) {
  TakeDemoCar();
  const struct {
    int code;
    intptr_t expected;
  } cases[] = {{1, DB_INVALID_CAR},     {2, DB_INVALID_PERSONA}, {3, DB_ASSET_NOT_OWNED},
               {4, DB_INVALID_CAR},     {5, DB_FAILURE},         {131, DB_FAILURE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Refuse(152, c.code);
    DbStatusWord status{0};
    DbScrapCar(kDemoCar, &status);
    EXPECT_EQ(Wait(status), c.expected);
    EXPECT_EQ(DbPartGetOwner(kDemoCar), kDemoPersona);  // the local copy is left as it was
    EXPECT_EQ(StoreOwner(kDemoCar), kPersona);
  }
  Refuse(153, 7);
  DbStatusWord status{0};
  DbGetScrapValue(kDemoCar, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
}

TEST_F(Junkyard, CarZeroIsRefusedAtOnceWithNothingSent) {
  DbStatusWord status{0};
  DbScrapCar(0, &status);
  EXPECT_EQ(status.load(), DB_INVALID_CAR);
  DbGetScrapValue(0, &status);
  EXPECT_EQ(status.load(), DB_INVALID_CAR);
  DbGetCarValue(0, &status);
  EXPECT_EQ(status.load(), DB_FAILURE);
  DbGetUsedLot(0, &status);
  EXPECT_EQ(status.load(), DB_FAILURE);
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(DbEventCount(), 0);
  // A null status word is no request at all.
  DbScrapCar(kDemoCar, nullptr);
  DbGetScrapValue(kDemoCar, nullptr);
  EXPECT_EQ(DbGetIdList("Demo Driver", nullptr), DB_FAILURE);
}

TEST_F(Junkyard, SomeoneElsesCarIsRefusedAndLeftAsItWas) {
  SetCashTo(1000);
  DbStatusWord status{0};
  DbScrapCar(kDemoCar, &status);  // the demo persona's, not the one logged in
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
  DbGetCarValue(kDemoCar, &status);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  for (uint32_t part : kDemoCarParts) {
    EXPECT_EQ(StoreOwner(part), kDemoPersona);
    EXPECT_EQ(DbPartGetOwner(part), kDemoPersona);
  }
  EXPECT_EQ(Cash(), 1000);
}

TEST_F(Junkyard, ACarsValueIsWhatItIsWorthInTrade) {
  TakeDemoCar();
  DbStatusWord status{0};
  DbGetCarValue(kDemoCar, &status);
  const intptr_t value = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(value)) << value;
  EXPECT_EQ(reinterpret_cast<const DbCarValue*>(value)->value, 13875u);
  DbFreeCarValue(value);
  DbFreeCarValue(DB_FAILURE);
}

TEST_F(Junkyard, ANameFindsItsPersonas) {
  intptr_t code = 0;
  EXPECT_EQ(Lookup("Demo Driver", &code), std::vector<uint32_t>{kDemoPersona});
  EXPECT_EQ(code, DB_SUCCESS);
  EXPECT_EQ(Lookup("demo driver", &code), std::vector<uint32_t>{kDemoPersona});
  EXPECT_TRUE(Lookup("Nobody At All", &code).empty());
  EXPECT_EQ(code, DB_SUCCESS);  // a block of count 0
  // A name is data: quotes and SQL in it find nobody and harm nothing.
  EXPECT_TRUE(Lookup("x' OR '1'='1", &code).empty());
  EXPECT_EQ(code, DB_SUCCESS);
  // Thirty personas of one name: the block keeps the first 25.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 30; ++i) sql += "INSERT INTO persona_records(persona_id, name) VALUES (" + std::to_string(800 + i) + ", 'Twin');";
  ASSERT_EQ(server_.Exec(sql + "COMMIT;"), "");
  const std::vector<uint32_t> twins = Lookup("Twin", &code);
  ASSERT_EQ(twins.size(), kDbIdListMax);
  EXPECT_EQ(twins.front(), 800u);
  EXPECT_EQ(twins.back(), 824u);
  Refuse(148, 5);
  EXPECT_TRUE(Lookup("Demo Driver", &code).empty());
  EXPECT_EQ(code, DB_FAILURE);
}

// The message is the name's length and 4 bytes: the stand-in refuses any other size, so a name of
// 388 characters found proves a message of 392. One of 390 is refused before anything is made.
TEST_F(Junkyard, LongNamesTravelWholeUpToTheirLimit) {
  const std::string longest(kDbIdNameMax, 'L'), name388(388, 'N');
  ASSERT_EQ(server_.Exec("INSERT INTO persona_records(persona_id, name) VALUES (901, '" + name388 + "'), (902, '" +
                         longest + "')"),
            "");
  intptr_t code = 0;
  EXPECT_EQ(Lookup(name388, &code), std::vector<uint32_t>{901});
  EXPECT_EQ(Lookup(longest, &code), std::vector<uint32_t>{902});
  const std::string tooLong(kDbIdNameMax + 1, 'L');
  DbStatusWord status{0};
  EXPECT_EQ(DbGetIdList(tooLong.c_str(), &status), DB_FAILURE);
  EXPECT_EQ(DbGetIdList("", &status), DB_FAILURE);
  EXPECT_EQ(DbEventCount(), 0);
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Junkyard, TheDemoLotIsCompletedFromTheCatalogue) {
  // A repeated car keeps its first price.
  ASSERT_EQ(server_.Exec("INSERT INTO used_lots(lot_key, branded_part_id, price) VALUES (1, 1001, 5)"), "");
  const intptr_t result = Lot(1);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  const auto* lot = reinterpret_cast<const DbUsedLot*>(result);
  ASSERT_EQ(lot->count, 2u);
  EXPECT_EQ(lot->lotValue, 3u);
  const struct {
    uint32_t branded, price, carClass, carClass2;
    const char* name;
  } expected[] = {{1001, 12333, 3, 0, "Stinger GT"}, {1002, 9466, 2, 2, "Roadmaster 400"}};
  for (uint32_t i = 0; i < 2; ++i) {
    const DbUsedCar& car = lot->cars[i];
    EXPECT_EQ(Copy(car.part.mBrandedPartId), expected[i].branded);
    EXPECT_EQ(Copy(car.part.mRetailPrice), expected[i].price);
    EXPECT_EQ(Copy(car.carClass), expected[i].carClass);
    EXPECT_EQ(Copy(car.carClass2), expected[i].carClass2);
    EXPECT_STREQ(car.part.mPartName, expected[i].name);
    EXPECT_EQ(Copy(car.part.mAptId), 101u);
  }
  EXPECT_EQ(DbFreeUsedLot(result), DB_SUCCESS);
  EXPECT_EQ(DbFreeUsedLot(DB_FAILURE), DB_SUCCESS);
}

// The ids of 25 different branded parts; the lot does not care what they are.
std::vector<uint32_t> Branded25() {
  std::vector<uint32_t> ids = {1001, 1002, 1003, 1004, 2101, 2102, 3101, 4101, 5101};
  for (uint32_t id = 7001; id <= 7008; ++id) ids.push_back(id);
  for (uint32_t id = 7101; id <= 7108; ++id) ids.push_back(id);
  return ids;
}

// Messages of 10 entries: each one more grows the room by doubling until the cars fit.
TEST_F(Junkyard, ALotOverSeveralMessagesGrowsByDoubling) {
  Setting("lot_packet", 10);
  const std::vector<uint32_t> ids = Branded25();
  const struct {
    size_t cars;
    uint32_t capacity;
  } cases[] = {{3, 3}, {10, 10}, {20, 20}, {25, 40}};
  uint32_t key = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cars);
    ++key;
    std::string sql = "BEGIN;";
    for (size_t i = 0; i < c.cars; ++i)
      sql += "INSERT INTO used_lots(lot_key, branded_part_id, price) VALUES (" + std::to_string(key) + ", " +
             std::to_string(ids[i]) + ", " + std::to_string(100 + i) + ");";
    ASSERT_EQ(server_.Exec(sql + "COMMIT;"), "");
    const intptr_t result = Lot(key);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* lot = reinterpret_cast<const DbUsedLot*>(result);
    EXPECT_EQ(lot->count, c.cars);
    EXPECT_EQ(lot->capacity, c.capacity);
    for (uint32_t i = 0; i < lot->count; ++i) {
      EXPECT_EQ(Copy(lot->cars[i].part.mBrandedPartId), ids[i]);
      EXPECT_EQ(Copy(lot->cars[i].part.mRetailPrice), 100 + i);  // the lot's price, not the catalogue's
    }
    DbFreeUsedLot(result);
  }
}

TEST_F(Junkyard, AnEmptyLotIsAnEmptyList) {
  for (bool emptyFirst : {false, true}) {
    SCOPED_TRACE(emptyFirst);
    // An empty first message ends the request even when it says more follow; what follows is dropped.
    Setting("lot_empty_first", emptyFirst ? 1 : 0);
    const intptr_t result = Lot(emptyFirst ? 1 : 999);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* lot = reinterpret_cast<const DbUsedLot*>(result);
    EXPECT_EQ(lot->count, 0u);
    EXPECT_EQ(lot->cars, nullptr);
    EXPECT_EQ(lot->carsHandle, nullptr);
    DbFreeUsedLot(result);
  }
  // The dropped messages left nothing pending, and the next request is answered in full.
  Setting("lot_empty_first", 0);
  const intptr_t result = Lot(1);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  EXPECT_EQ(reinterpret_cast<const DbUsedLot*>(result)->count, 2u);
  DbFreeUsedLot(result);
  EXPECT_EQ(DbPendingCount(), 0);
}

// Replies cut short: each is refused by its own handler (a code, never a read past the message), and
// the connection goes on.
TEST_F(Junkyard, CutRepliesAreRefused) {
  TakeDemoCar();
  Setting("lot_packet", 10);
  std::string sql = "BEGIN;";
  for (uint32_t id : Branded25())
    sql += "INSERT INTO used_lots(lot_key, branded_part_id, price) VALUES (5, " + std::to_string(id) + ", 1);";
  ASSERT_EQ(server_.Exec(sql + "COMMIT;"), "");
  const struct {
    int msg, length;
    intptr_t expected;
  } cases[] = {
      {141, 2, DB_FAILURE},   {141, 16, DB_FAILURE},  {141, 17, DB_FAILURE},  {141, 26, DB_FAILURE},
      {141, 116, DB_FAILURE}, {148, 2, DB_FAILURE},   {148, 3, DB_FAILURE},   {148, 7, DB_FAILURE},
      {153, 2, DB_INVALID_CAR}, {153, 11, DB_FAILURE}, {192, 9, DB_FAILURE}, {152, 3, DB_FAILURE},
  };
  const uint32_t connection = DbServerConnection();
  ASSERT_NE(connection, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.msg) + " cut to " + std::to_string(c.length));
    Cut(c.msg, c.length);
    DbStatusWord status{0};
    switch (c.msg) {
      case 141: DbGetUsedLot(5, &status); break;
      case 148: DbGetIdList("Demo Driver", &status); break;
      case 153: DbGetScrapValue(kDemoCar, &status); break;
      case 192: DbGetCarValue(kDemoCar, &status); break;
      case 152: Refuse(152, 3); DbScrapCar(kDemoCar, &status); break;
    }
    EXPECT_EQ(Wait(status), c.expected);
    EXPECT_EQ(DbPendingCount(), 0);
    ASSERT_EQ(DbServerConnection(), connection);
    ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts; DELETE FROM catalog_refusals;"), "");
  }
  EXPECT_EQ(DbPartGetOwner(kDemoCar), kDemoPersona);
}

// The dealership's lots: the new cars at their list price, and the starter cars (the cheapest, at
// most three) whose lot value is the cash a new persona starts with.
TEST_F(Junkyard, TheDealershipsLotsOfferTheStockCars) {
  const struct {
    uint32_t key, value;
  } lots[] = {{6, 2}, {8, 5000}};
  for (const auto& l : lots) {
    SCOPED_TRACE(l.key);
    const intptr_t result = Lot(l.key);
    ASSERT_FALSE(DbIsStatusCode(result)) << result;
    const auto* lot = reinterpret_cast<const DbUsedLot*>(result);
    ASSERT_EQ(lot->count, 2u);
    EXPECT_EQ(lot->lotValue, l.value);
    // Lot 6 lists by id, lot 8 by price: the cheaper Roadmaster first.
    const uint32_t first = l.key == 6 ? 1001 : 1002, firstPrice = l.key == 6 ? 18500 : 14200;
    EXPECT_EQ(Copy(lot->cars[0].part.mBrandedPartId), first);
    EXPECT_EQ(Copy(lot->cars[0].part.mRetailPrice), firstPrice);
    EXPECT_EQ(DbFreeUsedLot(result), DB_SUCCESS);
  }
}

// The stand-in's own log tells each lot, car value and scrap request as it comes, for a maintainer
// following a player's walk through the dealer and the junkyard.
class JunkyardLog : public Junkyard {
 protected:
  void PrepareServer() override { server_.log = install_.env.path("dbserver.log"); }
};

TEST_F(JunkyardLog, TheServersLogNamesTheLotsAndTheJunkyardsRequests) {
  TakeDemoCar();
  EXPECT_EQ(DbFreeUsedLot(Lot(6)), DB_SUCCESS);
  DbStatusWord status{0};
  DbGetCarValue(kDemoCar, &status);
  DbFreeCarValue(Wait(status));
  DbGetScrapValue(kDemoCar, &status);
  DbFreeScrapValue(Wait(status));
  DbScrapCar(kDemoCar, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  const std::string log = testsupport::ReadFile(install_.env.path("dbserver.log"));
  for (const char* line : {"msg 141 persona 120 words 6 ", "msg 192 persona 120 words 70001 ",
                           "msg 153 persona 120 words 70001 ", "msg 152 persona 120 words 70001 "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace dbonline
