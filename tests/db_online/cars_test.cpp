// Cars and parts against the stand-in server: a car fetched when the local database lacks it, the
// same car from the local database once cached, attach, detach and destroy, and car replies cut
// short.
#include "support/packed.h"
#include "catalog/apttypes.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbquery.h"
#include "standin.h"

namespace dbonline {
namespace {

// The local database without the demo player's car, so that it must come from the server.
int DropLocalCar() {
  DbStatusWord done{DB_TASK_EXECUTING};
  // The parts go on the database thread, which owns the local database.
  DbPostEvent(DbEvent{738, 5001, 0, 0, 0});
  DbGetCarSkins(1, &done);
  const intptr_t skin = DbWaitStatus(&done, 5, kWaitMs);
  DbFreeSkin(skin);
  return DbIsStatusCode(skin) ? DB_FAILURE : DB_SUCCESS;
}

TEST_F(Online, ACarIsFetchedOnceAndThenReadLocally) {
  ASSERT_EQ(DropLocalCar(), DB_SUCCESS);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "from the server" : "cached");
    DbStatusWord status{0};
    DbGetCar(70001, &status, 0);
    const intptr_t list = Wait(status);
    ASSERT_FALSE(DbIsStatusCode(list)) << list;
    const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
    EXPECT_EQ(testsupport::Copy(car->parts[0].mPartId), 70001u);
    EXPECT_EQ(car->state, 0u);
    EXPECT_EQ(car->skin.skinId, 1u);
    EXPECT_GE(car->first, 30u);
    // Written back from the server's entries, the brakes keep their places front and rear, and the
    // car can still be driven.
    EXPECT_NE(DbCarFindPartByTypeAt(car, kAptBrakes, kAttachFront), nullptr);
    EXPECT_NE(DbCarFindPartByTypeAt(car, kAptBrakes, kAttachRear), nullptr);
    EXPECT_EQ(car->summary.estimate, 1);
    DbFreeCarList(list);
  }
  EXPECT_EQ(Sqlite3Program(install_.WorkingCopy(),
                           "SELECT GROUP_CONCAT(AttachPointID) FROM (SELECT AttachPointID FROM Part"
                           " WHERE PartID IN (70041, 70042, 70053, 70054) ORDER BY PartID)"),
            "10,11,10,11\n");
  DbStatusWord status{0};
  DbGetCar(0, &status, 0);
  EXPECT_EQ(Wait(status), DB_FAILURE);
  DbGetCar(99999, &status, 0);
  EXPECT_EQ(Wait(status), DB_INVALID_CAR);
}

TEST_F(Online, PartsAreMovedOnTheServerAndHere) {
  TakeDemoCar();
  DbStatusWord status{0};
  DbAttachPart(70005, 70050, 12, &status);
  EXPECT_EQ(Wait(status), DB_INVALID_CONNECTIONPT);
  DbAttachPart(70005, 70050, 10, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  DbSendPartOrder(70005, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  // An engine block taken out takes the rest of its engine group's members with it.
  DbSendPartOrder(70004, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  DbGetCar(70001, &status, 1);
  intptr_t list = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
  EXPECT_EQ(DbCarFindPartByType(car, 160001), nullptr);
  EXPECT_EQ(DbCarFindPartByType(car, 180001), nullptr);
  EXPECT_NE(DbCarFindPartByType(car, 36001), nullptr);
  DbFreeCarList(list);
  DbDestroyPart(70004, &status);
  EXPECT_EQ(Wait(status), DB_SUCCESS);
  DbDestroyPart(0, &status);
  EXPECT_EQ(status.load(), DB_SUCCESS);
}

TEST_F(Online, CarRepliesCutShortStoreNothing) {
  ASSERT_EQ(DropLocalCar(), DB_SUCCESS);
  for (int length : {2, 30, 2020, 2021 + 26 * 3 + 5}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO reply_cuts VALUES (145, " + std::to_string(length) + ")"), "");
    DbStatusWord status{0};
    DbGetCar(70001, &status, 0);
    EXPECT_EQ(Wait(status), DB_FAILURE);
  }
  ASSERT_EQ(server_.Exec("DELETE FROM reply_cuts"), "");
  DbStatusWord status{0};
  DbGetCar(70001, &status, 0);
  const intptr_t list = Wait(status);
  EXPECT_FALSE(DbIsStatusCode(list)) << list;
  DbFreeCarList(list);
}

}  // namespace
}  // namespace dbonline
