// The local database layer against the same statements run directly through SQLite: one saved
// query looked up and read, and a part list of 500 parts loaded. The ratio of the pairs is the
// layer's overhead.
#include "db/catalog.h"
#include "db/dbquery.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kParts = 500;

// A copy of the shipped database with 500 more parts, opened by the layer and by SQLite.
struct Fixture {
  Fixture() {
    char tmpl[] = "/tmp/caldrevo-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir + "/Tmp.MDB";
    std::filesystem::copy_file(std::string(CALDREVO_BUILD_DIR) + "/demo/Data/DB/Online.MDB", file);
    DbMemInit();
    DbOpenLocal(file.c_str());
    std::string sql = "INSERT INTO Part (PartID, BrandedPartID, OwnerID, Damage, Wear) SELECT 100000 + value, 6101, "
                      "5001, value % 7, value FROM generate_series(1, " + std::to_string(kParts) + ");";
    if (DbExecSql(sql.c_str()) != 1) {
      // Without the series extension the rows go in one at a time.
      for (int i = 1; i <= kParts; ++i) {
        std::string one = "INSERT INTO Part (PartID, BrandedPartID, OwnerID, Damage, Wear) VALUES (" +
                          std::to_string(100000 + i) + ", 6101, 5001, " + std::to_string(i % 7) + ", " +
                          std::to_string(i) + ");";
        DbExecSql(one.c_str());
      }
    }
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  }
  ~Fixture() {
    sqlite3_close(raw);
    DbCloseLocalDatabase();
    std::filesystem::remove_all(dir);
  }
  std::string dir, file;
  sqlite3* raw = nullptr;
};

Fixture& F() {
  static Fixture f;
  return f;
}

const char* const kSelectENew =
    "SELECT PartID, BrandedPartID, Damage, Wear, ParentPartID, RepairCost, Value FROM Part WHERE PartID = ?1;";

void BM_SavedQueryLayer(benchmark::State& state) {
  F();
  uint32_t id = 100001;
  for (auto _ : state) {
    DBQuery q("Part_SelectENew");
    q.SetParam(0, static_cast<int32_t>(id));
    DBRecordset rs;
    q.Open(&rs);
    uint32_t damage = 0;
    int32_t st = 0;
    rs.BindULong(2, &damage, &st);
    rs.Fetch(0);
    benchmark::DoNotOptimize(damage);
    id = id == 100000 + kParts ? 100001 : id + 1;
  }
}
BENCHMARK(BM_SavedQueryLayer);

void BM_SavedQuerySqlite(benchmark::State& state) {
  sqlite3* db = F().raw;
  uint32_t id = 100001;
  for (auto _ : state) {
    // The direct form also looks the query's text up by name and compiles it each time.
    sqlite3_stmt* look = nullptr;
    sqlite3_prepare_v2(db, "SELECT SqlText FROM SavedQuery WHERE Name = ?1", -1, &look, nullptr);
    sqlite3_bind_text(look, 1, "Part_SelectENew", -1, SQLITE_STATIC);
    sqlite3_step(look);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, reinterpret_cast<const char*>(sqlite3_column_text(look, 0)), -1, &stmt, nullptr);
    sqlite3_finalize(look);
    sqlite3_bind_int(stmt, 1, static_cast<int>(id));
    uint32_t damage = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) damage = static_cast<uint32_t>(sqlite3_column_int(stmt, 2));
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(damage);
    id = id == 100000 + kParts ? 100001 : id + 1;
  }
}
BENCHMARK(BM_SavedQuerySqlite);

void BM_PartListLayer(benchmark::State& state) {
  F();
  std::vector<PartRecord> parts(kParts);
  for (auto _ : state) {
    for (int i = 0; i < kParts; ++i) {
      PartRecordReset(&parts[i]);
      parts[i].mPartId = 100001 + i;
    }
    DbPartReadNew(kParts, parts.data());
    benchmark::DoNotOptimize(parts.data());
  }
}
BENCHMARK(BM_PartListLayer)->Unit(benchmark::kMillisecond);

void BM_PartListSqlite(benchmark::State& state) {
  sqlite3* db = F().raw;
  std::vector<PartRecord> parts(kParts);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kSelectENew, -1, &stmt, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kParts; ++i) {
      PartRecordReset(&parts[i]);
      parts[i].mPartId = 100001 + i;
      sqlite3_reset(stmt);
      sqlite3_bind_int(stmt, 1, static_cast<int>(parts[i].mPartId));
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        parts[i].mBrandedPartId = static_cast<uint32_t>(sqlite3_column_int(stmt, 1));
        parts[i].mDamage = static_cast<uint32_t>(sqlite3_column_int(stmt, 2));
        parts[i].mWear = static_cast<uint32_t>(sqlite3_column_int(stmt, 3));
        parts[i].mParentPartId = static_cast<uint32_t>(sqlite3_column_int(stmt, 4));
        parts[i].mRepairCost = static_cast<uint32_t>(sqlite3_column_int(stmt, 5));
        parts[i].mValue = static_cast<uint32_t>(sqlite3_column_int(stmt, 6));
      }
    }
    benchmark::DoNotOptimize(parts.data());
  }
  sqlite3_finalize(stmt);
}
BENCHMARK(BM_PartListSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
