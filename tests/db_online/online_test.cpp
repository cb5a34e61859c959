// Part lists and vehicle records against the stand-in server on loopback: what its store holds
// comes back through the database thread, and replies that end too early fail their requests.
#include <string>
#include <vector>

#include "catalog/dbphysics.h"
#include "db/dbparts.h"
#include "db/dbvehicle.h"
#include "db_online/standin.h"

namespace {

using namespace dbonline;

TEST_F(Online, PartListNamesTheOwnersCarsAndTheCatalogueFillsThem) {
  // 90003 is a loose part of the same owner: the list names cars only (the garage's list).
  ASSERT_EQ(server_.Exec("INSERT INTO store_parts(part_id, owner_id, branded_part_id)"
                         " VALUES (90002, 120, 2101), (90001, 120, 6101), (90003, 120, 6101), (90005, 121, 6101);"
                         " INSERT INTO store_vehicles(vehicle_id) VALUES (90001), (90002), (90005)"), "");
  DbStatusWord status{0};
  ASSERT_EQ(DbGetPartList(kPersona, &status), DB_SUCCESS);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  auto* list = reinterpret_cast<DbPartListResult*>(result);
  ASSERT_EQ(list->count, 2u);  // not the other owner's car, not the loose part
  EXPECT_EQ(Copy(list->records[0].mPartId), 90001u);
  EXPECT_EQ(Copy(list->records[1].mPartId), 90002u);
  // The branded parts come from the client's own catalogue, where the reply stored the parts.
  EXPECT_EQ(Copy(list->records[0].mBrandedPartId), 6101u);
  EXPECT_EQ(Copy(list->records[1].mBrandedPartId), 2101u);
  DbFreePartList(result);

  // An owner without parts is told so.
  ASSERT_EQ(DbGetPartList(999, &status), DB_SUCCESS);
  EXPECT_EQ(Wait(status), DB_NO_DATA);
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Online, PartListOfAFullOwnerStopsAtWhatItsCountCanSay) {
  // 300 cars: the one-byte count names the first 255.
  ASSERT_EQ(server_.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                         " INSERT INTO store_parts(part_id, owner_id, branded_part_id)"
                         " SELECT 200000 + i, 77, 6101 FROM n;"
                         " INSERT INTO store_vehicles(vehicle_id) SELECT part_id FROM store_parts WHERE owner_id = 77"),
            "");
  DbStatusWord status{0};
  DbGetPartList(77, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  auto* list = reinterpret_cast<DbPartListResult*>(result);
  ASSERT_EQ(list->count, 255u);
  EXPECT_EQ(Copy(list->records[0].mPartId), 200001u);
  EXPECT_EQ(Copy(list->records[254].mPartId), 200255u);
  EXPECT_EQ(Copy(list->records[254].mBrandedPartId), 6101u);
  DbFreePartList(result);
}

TEST_F(Online, VehicleRecordsAreReadAndDeletedOnTheServer) {
  ASSERT_EQ(server_.Exec("INSERT INTO vehicle_records(car_id, track_id, wins, top_speed, best_lap)"
                         " VALUES (70001, 9, 4, 190.6, 95.4), (70001, 4, 0, 70000, 81.5), (70002, 4, 1, 120, 60)"),
            "");
  intptr_t code = 0;
  DbVehRecords* records = ReadRecords(70001, &code);
  ASSERT_EQ(code, DB_SUCCESS);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->recordCount, 2u);
  EXPECT_EQ(records->historyCount, 0u);
  const DbVehRecord& track4 = *records->records[0];
  const DbVehRecord& track9 = *records->records[1];
  EXPECT_EQ(track4.trackID, 4u);
  EXPECT_EQ(track9.trackID, 9u);
  for (const DbVehRecord* r : {&track4, &track9}) {
    EXPECT_EQ(r->carID, 70001u);
    EXPECT_EQ(r->playerID, kPersona);  // the records are read for the one logged in
    EXPECT_EQ(r->numberRaces, 0u);     // the reply does not carry them
  }
  EXPECT_EQ(track9.numberWins, 4u);
  EXPECT_FLOAT_EQ(track9.topSpeed, 191.0f);  // whole numbers on the wire
  EXPECT_FLOAT_EQ(track9.bestLapTime, 95.0f);
  EXPECT_FLOAT_EQ(track4.topSpeed, 65535.0f);  // held at the field's end, not wrapped
  DbFreeVehRecords(records);

  DbStatusWord status{0};
  DbDeleteVehRecords(70001, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records WHERE car_id = 70001"), 0);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records WHERE car_id = 70002"), 1);

  EXPECT_EQ(ReadRecords(70001, &code), nullptr);
  EXPECT_EQ(code, DB_STATUS_NULL);  // none left
  EXPECT_EQ(DbPendingCount(), 0);
}

TEST_F(Online, RacesAndHistoryStayLocalWhileOnline) {
  DbVehRaceReport report{};
  report.carId = 70003;
  report.trackId = 9;
  report.historyFlag = 1;  // a history row too, were it recorded
  DbStatusWord status{0};
  DbRecordVehRace(report, &status);
  EXPECT_EQ(Wait(status), DB_STATUS_NULL);  // nothing is done online
  DbDeleteVehHistory(70003, &status);
  EXPECT_EQ(Wait(status), DB_NOT_IMPLEMENTED);
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM vehicle_records"), 0);

  // Back on the local database the race was not recorded there either.
  DbOpenLocalMode(&status);
  ASSERT_EQ(Wait(status), DB_SUCCESS);
  intptr_t code = 0;
  DbVehRecords* records = ReadRecords(70003, &code);
  ASSERT_TRUE(code == DB_SUCCESS && records) << code;
  EXPECT_EQ(records->recordCount + records->historyCount, 0u);  // neither a record nor a history row
  DbFreeVehRecords(records);
}

TEST_F(Online, RepliesThatEndTooEarlyFailTheirRequests) {
  ASSERT_EQ(server_.Exec("INSERT INTO store_parts(part_id, owner_id, branded_part_id)"
                         " VALUES (90001, 120, 6101), (90002, 120, 2101);"
                         "INSERT INTO store_vehicles(vehicle_id) VALUES (90001), (90002);"
                         "INSERT INTO vehicle_records(car_id, track_id, wins) VALUES (70001, 9, 1), (70001, 4, 2)"),
            "");
  struct Case {
    int request;       // 172 or 210
    uint32_t subject;  // the owner or the car
    int length;        // the reply's bytes that go out
    const char* what;
  };
  const Case cases[] = {
      {172, kPersona, 2, "no count"},
      {172, kPersona, 10, "one entry and a half of two"},
      {172, 999, 3, "a failure that cannot name its request"},
      {172, 999, 6, "a failure whose result word is cut"},  // not taken for "no parts"
      {210, 70001, 6, "no car id"},
      {210, 70001, 20, "half of the first entry"},
      {210, 70001, 37, "the second entry a byte short"},
  };
  const uint32_t connection = DbServerConnection();
  ASSERT_NE(connection, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + " cut to " + std::to_string(c.length) + ": " + c.what);
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (" + std::to_string(c.request) + ", " +
                           std::to_string(c.length) + ")"),
              "");
    DbStatusWord status{0};
    DbVehRecords* records = nullptr;
    if (c.request == 172) DbGetPartList(c.subject, &status);
    else DbGetVehRecords(c.subject, &records, &status);
    EXPECT_EQ(Wait(status), DB_FAILURE);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(DbPendingCount(), 0);
    // Refused by the request's own handler, not by a dropped connection.
    ASSERT_EQ(DbServerConnection(), connection);
    ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts"), "");
  }
  // Whole replies go through again on the same connection.
  DbStatusWord status{0};
  DbGetPartList(kPersona, &status);
  const intptr_t result = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(result)) << result;
  EXPECT_EQ(reinterpret_cast<DbPartListResult*>(result)->count, 2u);
  DbFreePartList(result);
  EXPECT_EQ(DbServerConnection(), connection);
}

TEST_F(Online, AReplyTooShortForItsIdEndsTheConnectionAndFailsTheRequest) {
  ASSERT_EQ(server_.Exec("INSERT INTO vehicle_records(car_id, track_id) VALUES (70001, 9);"
                         "INSERT INTO reply_cuts VALUES (210, 1)"),
            "");
  const int told = FeServerLostCount();
  intptr_t code = 0;
  EXPECT_EQ(ReadRecords(70001, &code), nullptr);
  EXPECT_EQ(code, DB_FAILURE);
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(DbServerConnection(), 0u);
  EXPECT_EQ(FeServerLostCount(), told + 1);
}

// A part record as the car's parts carry it: the physics key and the value block read by branded part.
PartRecord PartWithPhysics(uint32_t branded, uint32_t key) {
  PartRecord part;
  part.mBrandedPartId = branded;
  part.mPartTypeId = key;
  DbStatusWord status{0};
  DbGetPartPhysics(branded, &status);
  const intptr_t result = DbWaitStatus(&status, 5, kWaitMs);
  if (!DbIsStatusCode(result)) {
    std::memcpy(part.mPhysics, reinterpret_cast<DbPhysicsResult*>(result)->block, kPhysBlockSize);
    DbFreePartPhysics(result);
  }
  return part;
}

// The physics check: the server compares every {part type, check word} with its own catalogue row.
TEST_F(Online, PhysicsCheckComparesEveryPartWithTheServersCatalogue) {
  // The Stinger's block, tyres (by their physics key 6) and chassis; a group without physics.
  const std::vector<PartRecord> stock = {PartWithPhysics(4101, 4), PartWithPhysics(6101, 6),
                                         PartWithPhysics(7301, 7301), PartWithPhysics(7001, 7001)};
  ASSERT_NE(DbPhysWord(stock[0].mPhysics, kPhysCheckWord), 0u);
  ASSERT_EQ(DbPhysWord(stock[3].mPhysics, kPhysValueCount), 0u);
  auto check = [&](const std::vector<PartRecord>& parts) {
    DbStatusWord status{0};
    DbCheckPhysics(parts.data(), static_cast<uint32_t>(parts.size()), &status);
    return Wait(status);
  };
  EXPECT_EQ(check(stock), DB_SUCCESS);  // the server takes only count x 8 + 4 bytes
  EXPECT_EQ(check({}), DB_SUCCESS);

  std::vector<PartRecord> changed = stock;
  float bore = DbPhysValue(changed[0].mPhysics, 1) * 1.01f;
  std::memcpy(changed[0].mPhysics + kPhysValues, &bore, 4);
  const uint32_t word = DbPhysCheckWord(changed[0].mPhysics);
  std::memcpy(changed[0].mPhysics + kPhysCheckWord, &word, 4);
  EXPECT_EQ(check(changed), DB_INCOMPATIBLE);

  std::vector<PartRecord> unknown = stock;
  unknown[2].mPartTypeId = 999999;
  EXPECT_EQ(check(unknown), DB_INVALID_PART_TYPE);
  // The tyres' values under the chassis's key differ too.
  std::vector<PartRecord> swapped = stock;
  swapped[1].mPartTypeId = 7301;
  EXPECT_EQ(check(swapped), DB_INCOMPATIBLE);

  // A refusal cut before its code, and an acknowledgement cut before its result, fail the request.
  for (int length : {4, 6}) {
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (303, " + std::to_string(length) + ")"), "");
    EXPECT_EQ(check(changed), DB_FAILURE) << length;
    EXPECT_EQ(check(stock), DB_FAILURE) << length;
  }
  ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts"), "");
  EXPECT_EQ(DbPendingCount(), 0);
  EXPECT_EQ(check(stock), DB_SUCCESS);
}

}  // namespace
