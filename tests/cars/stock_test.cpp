// The stock vehicle list built from the shipped database through the database thread.
#include <gtest/gtest.h>

#include "cars/parts.h"
#include "catalog/dbphysics.h"
#include "db_local/localdb.h"
#include "platform/mem.h"
#include "support/packed.h"

namespace {

class StockList : public dblocal::RunningService {
 protected:
  void SetUp() override {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    dblocal::RunningService::SetUp();
  }
  void TearDown() override {
    Parts_FreeVehicleList();
    dblocal::RunningService::TearDown();
  }
};

TEST_F(StockList, TheDemoVehiclesAreListedByName) {
  ASSERT_EQ(Parts_LoadStockVehicles(), 1);
  // Without a vehicle cache to ask every vehicle counts as category 2: all four are listed.
  ASSERT_EQ(Parts_VehicleCount(), 4u);
  // The catalogue names them; the list is in byte order of the names.
  for (uint32_t i = 1; i < Parts_VehicleCount(); ++i)
    EXPECT_LT(std::string(Parts_VehicleAt(i - 1)->mName), std::string(Parts_VehicleAt(i)->mName)) << i;
  tCarRef ref;
  ref.vehicleId = 1001;
  EXPECT_NE(std::string(Parts_GetCarName(ref)).find("Stinger"), std::string::npos);
  ASSERT_NE(Parts_GetVehicleRecord(ref), nullptr);
  EXPECT_EQ(testsupport::Copy(Parts_GetVehicleRecord(ref)->mModelYear), 1969);
  EXPECT_EQ(Parts_GetModelKey(1001), 1);  // its physics key
  EXPECT_EQ(Parts_GetModelKey(1002), 7);
  EXPECT_EQ(testsupport::Copy(Parts_FindVehicle(ref)->mStockKey), 0);  // the second class value
  EXPECT_EQ(Parts_FindVehicle(ref)->mRef.kind & 7, 4);  // kind 3
  EXPECT_EQ(Parts_VehiclePartCountAt(0), 0);  // entries carry no parts
}

// The front end's vehicle cache keeps vehicles of categories 0, 2 and 5 on the list: the traffic
// wagon (3) and the patrol car (4) stay off it, as does the Stinger made category 1 here.
int DemoCategories(uint32_t vehicle) {
  switch (vehicle) {
    case 1001: return 1;
    case 1003: return 3;
    case 1004: return 4;
    default: return 5;
  }
}

TEST_F(StockList, TheVehicleCacheLeavesOutTheOtherCategories) {
  static const tPartsCacheHooks caches = {nullptr, DemoCategories};
  Parts_SetCacheHooks(&caches);
  const int loaded = Parts_LoadStockVehicles();
  Parts_SetCacheHooks(nullptr);
  ASSERT_EQ(loaded, 1);
  ASSERT_EQ(Parts_VehicleCount(), 1u);
  EXPECT_EQ(testsupport::Copy(Parts_VehicleAt(0)->mRef.vehicleId), 1002u);
}

// A part's values asked again of the catalogue, and a chain refreshed from a physics list.
TEST_F(StockList, PhysicsValuesComeFromTheCatalogue) {
  tPartInfo infos[2] = {};
  infos[0].mPart.mAptId = 160001;
  infos[0].mPart.mBrandedPartId = 4101;
  infos[1].mPart.mAptId = 110001;
  infos[1].mPart.mBrandedPartId = 6101;
  infos[1].mValueCount = 9;
  infos[0].mNext = &infos[1];
  ASSERT_EQ(Parts_ReloadPhysics(&infos[0]), 1);
  EXPECT_EQ(testsupport::Copy(infos[0].mValueCount), 7);
  EXPECT_FLOAT_EQ(testsupport::Copy(infos[0].mPhys[3]), 180.0f);
  EXPECT_FLOAT_EQ(testsupport::Copy(infos[0].mPhysValues[3]), 8.0f);  // eight cylinders
  EXPECT_EQ(std::string(infos[0].mPhysNames[0]), "OX350");

  infos[0].mValueCount = 0;
  DbPhysList list{};
  ASSERT_EQ(DbPhysListAddId(&list, 4101), DB_SUCCESS);
  DbStatusWord status{0};
  DbGetPhysicsList(&list, &status);
  ASSERT_EQ(DbWaitStatus(&status, 1, 20000), DB_SUCCESS);
  Parts_RefreshPhysics(infos, &list);
  EXPECT_EQ(testsupport::Copy(infos[0].mValueCount), 7);
  EXPECT_EQ(testsupport::Copy(infos[1].mValueCount), 0);  // not in the list
  DbPhysListFree(&list);
}

}  // namespace
