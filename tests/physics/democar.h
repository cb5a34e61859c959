// The demo catalogue's first stock vehicle as an assembled part chain, read from a private copy of
// the shipped database opened on this thread (which also loads the tyre table): the parts its
// stock assembly lists, a paired part on both sides of its axle, each with its physics values.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cars/parts.h"
#include "catalog/dbphysics.h"
#include "db_local/localdb.h"
#include "platform/mem.h"

// The catalogue's type tables, loaded by the open; its header clashes with the car assembly's names.
int DbFreeAptTree();

namespace physicstest {

// Opens the database for the life of the object.
class DemoCatalog {
 public:
  DemoCatalog() {
    DbMemInit();
    ok_ = DbCreateLocalCopy() == 1 &&
          DbOpenLocal((std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB").c_str()) == DB_SUCCESS;
  }
  ~DemoCatalog() {
    DbCloseLocalDatabase();
    DbFreeTireAux();
    DbFreeAptTree();
  }
  bool ok() const { return ok_; }

  // The vehicle's chain, in stock-assembly order; empty when the catalogue cannot be read.
  std::vector<tPartInfo> Car(uint32_t vehicle) const {
    std::vector<tPartInfo> parts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dblocal::ShippedDb().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
    const std::string sql =
        "SELECT AbstractPartTypeID, AttachPointID, ChildBrandedPartID, EngineBlockFamilyID, PartPaired"
        " FROM StockAssembly JOIN BrandedPart ON ChildBrandedPartID = BrandedPartID JOIN PartType USING (PartTypeID)"
        " JOIN AbstractPartType USING (AbstractPartTypeID)"
        " WHERE ParentBrandedPartID = " + std::to_string(vehicle);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const auto apt = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
        const int point = sqlite3_column_int(st, 1);
        tPartInfo info{};
        info.mPart.mAptId = apt;
        info.mPart.mBrandedPartId = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
        info.mPart.mEngineFamilyId = sqlite3_column_int(st, 3);
        if (!ReadValues(&info)) parts.clear();
        // The car assembly puts a paired part on both corners of its axle, or in both fog-light places.
        if (sqlite3_column_int(st, 4) && (point == 0 || point == 10 || point == 11)) {
          const int first = point == 0 ? 5 : point == 10 ? 1 : 3;
          info.mPosition = first;
          parts.push_back(info);
          info.mPosition = point == 0 ? 6 : first + 1;
        } else {
          info.mPosition = point;
        }
        parts.push_back(info);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    Link(parts);
    return parts;
  }

  static void Link(std::vector<tPartInfo>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) parts[i].mNext = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
  }

 private:
  static bool ReadValues(tPartInfo* info) {
    DbStatusWord status{0};
    DbSelectPartPhysics(info->mPart.mBrandedPartId, 0, &status);
    const intptr_t result = status.load();
    if (DbIsStatusCode(result)) return false;
    Parts_CopyPhysics(reinterpret_cast<const DbPhysicsResult*>(result)->block, info);
    DbFreePartPhysics(result);
    return true;
  }

  dblocal::Install install_;
  bool ok_ = false;
};

// A test suite over the stock car: the catalogue opened once for the suite, each test starting from
// the stock chain.
class StockCarSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (!MEM_pool(0)) MEM_init(16u << 20);
    catalog_ = new DemoCatalog;
    if (catalog_->ok()) stock_ = new std::vector<tPartInfo>(catalog_->Car(1001));
  }
  static void TearDownTestSuite() {
    delete stock_;
    delete catalog_;
    stock_ = nullptr;
    catalog_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(catalog_->ok());
    ASSERT_FALSE(stock_->empty());
  }
  static inline DemoCatalog* catalog_ = nullptr;
  static inline std::vector<tPartInfo>* stock_ = nullptr;
};

}  // namespace physicstest
