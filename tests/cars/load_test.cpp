// Loading cars' parts through the database thread over a copy of the shipped database: the demo
// player's car by its car id, a stock car by its vehicle id, skins, the driver, refused references,
// the active car's queries and the test list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cars/drivermodels.h"
#include "cars/parts.h"
#include "catalog/dbcatevents.h"
#include "db_local/localdb.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "support/packed.h"

namespace {

using testsupport::Copy;

class CarLoad : public dblocal::RunningService {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    dblocal::RunningService::SetUp();
  }
  void TearDown() override {
    for (Parts_tCar* car : cars_) Parts_FreeCar(car);
    Parts_TestListFree();
    Parts_FreeVehicleList();
    GmeSetup_SetActiveCar(tCarRef{});
    dblocal::RunningService::TearDown();
  }
  Parts_tCar* NewCar(uint32_t instanceId, uint32_t vehicleId, uint32_t skinId = 0, uint32_t driver = 0) {
    tCarRef ref;
    ref.instanceId = instanceId;
    ref.vehicleId = vehicleId;
    ref.skinId = skinId;
    ref.driverIndex = driver;
    Parts_tCar* car = Parts_NewCar(ref);
    cars_.push_back(car);
    return car;
  }
  static int CountType(const Parts_tCar* car, uint32_t apt) {
    int n = 0;
    for (const tPartInfo* p = car->mParts; p; p = p->mNext) n += Copy(p->mPart.mAptId) == apt;
    return n;
  }
  std::vector<Parts_tCar*> cars_;
};

// The demo player's car 70001: the vehicle and its whole tree of parts, and the
// driver of the reference's row; named, keyed and kinded from the car record, its skin taken from
// the record when the reference has none.
TEST_F(CarLoad, APlayersCarByItsCarId) {
  Parts_tCar* car = NewCar(70001, 1001, 0, 16);
  ASSERT_EQ(Parts_LoadCar(car), 1);
  EXPECT_GT(Copy(car->mPartCount), 40);
  EXPECT_EQ(CountType(car, kAptVehicle), 1);
  EXPECT_EQ(CountType(car, 160001), 1);
  EXPECT_EQ(CountType(car, kAptDriver), 1);
  EXPECT_NE(std::string(car->mName).find("Stinger GT"), std::string::npos) << car->mName;
  EXPECT_EQ(Copy(car->mModelKey), 1);
  EXPECT_EQ(car->mRef.kind & 7, 4);  // class 3
  // Stored damage and wear come with a player's parts: the body has 5 % and 20 km.
  const tPartInfo* body = Parts_FindInfo(car, 2001);
  ASSERT_NE(body, nullptr);
  EXPECT_FLOAT_EQ(Copy(body->mDamageStored), 0.05f);
  EXPECT_FLOAT_EQ(Copy(body->mWearLive), 20000.0f);
  // Row 16 of the driver table.
  const tPartInfo* driver = Parts_FindInfo(car, kAptDriver);
  EXPECT_STREQ(driver->mCode, "driver5");
  EXPECT_FLOAT_EQ(Copy(driver->mDriverMass), 107.0f);
  EXPECT_FLOAT_EQ(Copy(driver->mPhys[3]), 107.0f);
  EXPECT_NE(std::string(driver->mFile).find("driver5.viv"), std::string::npos);
  // The vehicle's skin 1.
  EXPECT_EQ(Copy(car->mRef.skinId), 1u);
  EXPECT_STREQ(car->mSkinName, "stgred");
  EXPECT_EQ(car->mSkinColours[0], 128);

  // Loaded again, only the skin changes.
  car->mRef.skinId = 2;
  const tPartInfo* head = car->mParts;
  ASSERT_EQ(Parts_LoadCar(car), 1);
  EXPECT_EQ(car->mParts, head);
  EXPECT_GT(Copy(car->mPartCount), 40);
  EXPECT_STREQ(car->mSkinName, "stgblk");
}

// A stock car: the stock assembly as new (no damage or wear), its skin by the reference's id.
TEST_F(CarLoad, AStockCarByItsVehicleId) {
  Parts_tCar* car = NewCar(0, 1001, 3);
  ASSERT_EQ(Parts_LoadCar(car), 1);
  EXPECT_GT(Copy(car->mPartCount), 5);
  EXPECT_EQ(CountType(car, kAptDriver), 1);
  EXPECT_NE(std::string(car->mName).find("Stinger GT"), std::string::npos);
  EXPECT_EQ(car->mRef.kind & 7, 4);
  for (const tPartInfo* p = car->mParts; p; p = p->mNext) {
    EXPECT_EQ(Copy(p->mDamageStored), 0.0f);
    EXPECT_EQ(Copy(p->mWearCommitted), 0.0f);
  }
  EXPECT_STREQ(car->mSkinName, "rdmwht");
  // The default driver row is row 0.
  EXPECT_STREQ(Parts_FindInfo(car, kAptDriver)->mCode, "driver18");

  // Without a skin id and no skin list to pick from, the car has no skin.
  Parts_tCar* plain = NewCar(0, 1002);
  ASSERT_EQ(Parts_LoadCar(plain), 1);
  EXPECT_EQ(Copy(plain->mRef.skinId), 0u);
  EXPECT_STREQ(plain->mSkinName, "");
  EXPECT_EQ(plain->mRef.kind & 7, 2);  // class 2
}

// A stock car without a skin id takes the front end's random skin of its vehicle, and loads it.
uint32_t gSkinAskedFor = 0;
uint32_t SkinThree(uint32_t vehicle) {
  gSkinAskedFor = vehicle;
  return 3;
}

TEST_F(CarLoad, AStockCarWithoutASkinTakesTheCachesRandomSkin) {
  static const tPartsCacheHooks caches = {SkinThree, nullptr};
  Parts_SetCacheHooks(&caches);
  gSkinAskedFor = 0;
  Parts_tCar* car = NewCar(0, 1001);
  const int loaded = Parts_LoadCar(car);
  Parts_SetCacheHooks(nullptr);
  ASSERT_EQ(loaded, 1);
  EXPECT_EQ(gSkinAskedFor, 1001u);
  EXPECT_EQ(Copy(car->mRef.skinId), 3u);
  EXPECT_STREQ(car->mSkinName, "rdmwht");
}

// References that name no car, a car or skin the database does not know, and a driver index past
// the table: the load fails or keeps the default, and nothing is left half made.
TEST_F(CarLoad, BadReferencesFailCleanly) {
  Parts_tCar* empty = NewCar(0, 0);
  EXPECT_EQ(Parts_LoadCar(empty), 0);
  EXPECT_EQ(Parts_LoadSkin(empty), 0);
  EXPECT_EQ(empty->mParts, nullptr);

  Parts_tCar* unknown = NewCar(99999, 1001);
  EXPECT_EQ(Parts_LoadCar(unknown), 0);
  EXPECT_EQ(unknown->mParts, nullptr);
  EXPECT_EQ(Copy(unknown->mPartCount), 0);
  Parts_tCar* noStock = NewCar(0, 4242);
  EXPECT_EQ(Parts_LoadCar(noStock), 0);
  EXPECT_EQ(noStock->mParts, nullptr);

  Parts_tCar* strange = NewCar(0, 1001, 77, 200);
  ASSERT_EQ(Parts_LoadCar(strange), 1);
  const tPartInfo* driver = Parts_FindInfo(strange, kAptDriver);
  EXPECT_STREQ(driver->mCode, "");
  EXPECT_FLOAT_EQ(Copy(driver->mDriverMass), 75.0f);
  EXPECT_STREQ(strange->mSkinName, "");  // skin 77 has no row: the defaults
  EXPECT_EQ(Parts_LoadSkin(strange), 1);
}

// The catalogue's answers as they come: a car of vehicle id 0 is refused, a skin result holds the
// record and a name-less skin is named by its file.
TEST_F(CarLoad, CatalogueEntryFunctions) {
  DbStatusWord status{0};
  ASSERT_EQ(DbGetCar(0, &status, 0), DB_SUCCESS);
  EXPECT_EQ(DbWaitStatus(&status, 1, 20000), DB_FAILURE);
  ASSERT_EQ(DbGetCarSkins(2, &status), DB_SUCCESS);
  const intptr_t skin = DbWaitStatus(&status, 1, 20000);
  ASSERT_FALSE(DbIsStatusCode(skin));
  const DbSkinRecord& record = reinterpret_cast<const DbSkinResult*>(skin)->skin;
  EXPECT_EQ(record.skinId, 2u);
  EXPECT_STREQ(record.name, "stgblk");
  EXPECT_STREQ(record.text7, "Black paint");
  DbFreeSkin(skin);
  ASSERT_EQ(DbLoadLocalCar(1001, &status, 0), DB_SUCCESS);
  const intptr_t list = DbWaitStatus(&status, 1, 20000);
  ASSERT_FALSE(DbIsStatusCode(list));
  const CarRecord* car = reinterpret_cast<const DbCarListResult*>(list)->car;
  EXPECT_EQ(car->carClass, 3u);
  EXPECT_EQ(car->modelYear, 1969);
  EXPECT_EQ(Copy(car->parts[0].mAptId), kAptVehicle);
  EXPECT_EQ(car->skin.skinId, 0u);  // a stock car has no skin

  // The test list over the stock car's records.
  ASSERT_EQ(Parts_TestListMake(car), 1);
  EXPECT_EQ(Parts_TestListCount(), car->partCount);
  EXPECT_NE(std::string(Parts_TestListName(0)).find("Stinger GT"), std::string::npos);
  EXPECT_STREQ(Parts_TestListName(car->partCount), "Error: Part Name");
  EXPECT_EQ(Copy(Parts_TestListAt(0)->mValueCount), 0);  // no values until checked
  EXPECT_NE(Parts_TestListPickUsable(), nullptr);
  PartRecord unknown;
  unknown.mBrandedPartId = 999999;
  ASSERT_EQ(Parts_TestListRefill(0, unknown), 1);
  EXPECT_EQ(Parts_TestListCheck(0), 0);  // no values in the catalogue
  DbFreeCarList(list);
  Parts_TestListFree();
  EXPECT_STREQ(Parts_TestListName(0), "Error: Part Name");
  EXPECT_EQ(Parts_TestListPickUsable(), nullptr);
}

// The stock list's entry of the active car, before and after its parts are loaded, and the
// entries' records by type.
TEST_F(CarLoad, TheActiveCarsQueries) {
  ASSERT_EQ(Parts_LoadStockVehicles(), 1);
  EXPECT_STREQ(Parts_ActivePartName(0), "invalid car index");
  EXPECT_EQ(Parts_ActiveLoad(), 0);  // the active car names nothing
  tCarRef active;
  active.vehicleId = 1001;
  GmeSetup_SetActiveCar(active);
  EXPECT_EQ(Parts_ActivePartCount(), 0);
  EXPECT_STREQ(Parts_ActivePartName(0), "invalid part index");
  EXPECT_EQ(Parts_ActiveFindType(kAptDriver), -1);
  ASSERT_EQ(Parts_ActiveLoad(), 1);
  EXPECT_GT(Parts_ActivePartCount(), 5);
  EXPECT_EQ(Parts_ActiveFindType(kAptDriver), 0);  // added last, at the front
  EXPECT_STREQ(Parts_ActivePartName(0), "Driver");
  EXPECT_EQ(Parts_ActivePartAt(0), Parts_FindInfo(Parts_FindVehicle(active), kAptDriver));
  EXPECT_EQ(Parts_ActiveHasPart(kAptVehicle), 1);
  EXPECT_EQ(Parts_ActiveHasPart(18001), 0);

  const uint32_t index = Parts_VehicleIndexOf(0, 1001);
  EXPECT_EQ(Parts_VehicleTypeCountAt(index, kAptDriver), 1);
  EXPECT_EQ(Parts_VehicleTypeCountAt(index, 18001), 0);
  EXPECT_EQ(Parts_VehicleTypeCountAt(Parts_VehicleCount(), kAptDriver), -1);
  EXPECT_STREQ(Parts_VehicleTypeNameAt(index, kAptDriver), "Driver");
  EXPECT_STREQ(Parts_VehicleTypeNameAt(index, 18001), "NO PART");
  EXPECT_STREQ(Parts_VehicleTypeNameAt(Parts_VehicleCount(), kAptDriver), "NO CAR");
}

}  // namespace
