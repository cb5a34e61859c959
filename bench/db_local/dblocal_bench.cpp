// The local database layer against SQLite used directly, as a careful SQLite user would: the
// statement prepared once and kept, then bound, stepped and reset for each call, and the same
// columns read into the same kind of result (the bound value, the part records' fields with the
// same handling of empty columns). That is the best plain use of the library the layer runs on,
// so the ratio is what the layer itself costs. Both sides run in turns inside one benchmark.
//   saved query: one part's damage read through the saved query "Part_SelectENew" by name;
//   part list: 500 parts' fields loaded by DbReadPartRows.
#include "catalog/dbparttree.h"
#include "db/dbquery.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/localdb.h"
#include "support/turns.h"

namespace {

constexpr int kParts = 500;

// A copy of the shipped database with 500 more parts, opened by the layer and by SQLite.
struct Fixture {
  Fixture() {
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
    sqlite3_open_v2(db.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The saved query's text as the layer runs it, prepared once.
    sqlite3_stmt* look = nullptr;
    sqlite3_prepare_v2(raw, "SELECT SqlText FROM SavedQuery WHERE Name = 'Part_SelectENew'", -1, &look, nullptr);
    sqlite3_step(look);
    sqlite3_prepare_v2(raw, reinterpret_cast<const char*>(sqlite3_column_text(look, 0)), -1, &selectENew, nullptr);
    sqlite3_finalize(look);
  }
  ~Fixture() {
    sqlite3_finalize(selectENew);
    sqlite3_close(raw);
  }
  LocalDbCopy db;
  sqlite3* raw = nullptr;
  sqlite3_stmt* selectENew = nullptr;
};

Fixture& F() {
  static Fixture f;
  return f;
}

uint32_t NextId(uint32_t id) { return id == 100000 + kParts ? 100001 : id + 1; }

void BM_SavedQuery(benchmark::State& state) {
  sqlite3_stmt* stmt = F().selectENew;
  constexpr int kCalls = 64;
  TurnTimer timer;
  uint32_t id = 100001;
  for (auto _ : state) {
    timer.Run({
        [&] {
          for (int i = 0; i < kCalls; ++i, id = NextId(id)) {
            DBQuery q("Part_SelectENew");
            q.SetParam(0, static_cast<int32_t>(id));
            DBRecordset rs;
            uint32_t damage = 0;
            int32_t st = 0;
            rs.BindULong(2, &damage, &st);
            q.Open(&rs);
            rs.Fetch(0);
            benchmark::DoNotOptimize(damage);
          }
        },
        [&] {
          for (int i = 0; i < kCalls; ++i, id = NextId(id)) {
            sqlite3_bind_int(stmt, 1, static_cast<int>(id));
            uint32_t damage = 0;
            if (sqlite3_step(stmt) == SQLITE_ROW) damage = static_cast<uint32_t>(sqlite3_column_int(stmt, 2));
            sqlite3_reset(stmt);
            benchmark::DoNotOptimize(damage);
          }
        }});
  }
  timer.Report(state, TurnTimer::kTime, "layer_vs_sqlite", kCalls);
}
BENCHMARK(BM_SavedQuery)->Unit(benchmark::kMillisecond);

// The records a list load starts from: reset, each naming its part.
void ResetParts(std::vector<PartRecord>& parts) {
  for (int i = 0; i < kParts; ++i) {
    parts[i] = PartRecord();
    parts[i].mPartId = 100001 + i;
  }
}

// The peer of DbReadPartRows: the same fields of each record from the same statement.
int ReadPartsDirect(sqlite3_stmt* stmt, std::vector<PartRecord>& parts) {
  for (PartRecord& r : parts) {
    if (r.mPartId == 0) continue;
    sqlite3_bind_int(stmt, 1, static_cast<int>(r.mPartId));
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      sqlite3_reset(stmt);
      continue;
    }
    if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
      sqlite3_reset(stmt);
      return 0;
    }
    r.mBrandedPartId = static_cast<uint32_t>(sqlite3_column_int(stmt, 1));
    r.mDamage = static_cast<uint32_t>(sqlite3_column_int(stmt, 2));
    r.mWear = static_cast<uint32_t>(sqlite3_column_int(stmt, 3));
    r.mParentPartId = static_cast<uint32_t>(sqlite3_column_int(stmt, 4));  // 0 when empty
    r.mRepairCost = static_cast<uint32_t>(sqlite3_column_int(stmt, 5));
    r.mValue = static_cast<uint32_t>(sqlite3_column_int(stmt, 6));
    // Reset at once, as the layer does: a statement left on its row keeps the file locked.
    sqlite3_reset(stmt);
  }
  return 1;
}

void BM_PartList(benchmark::State& state) {
  sqlite3_stmt* stmt = F().selectENew;
  std::vector<PartRecord> ours(kParts), peer(kParts);
  TurnTimer timer;
  for (auto _ : state) {
    timer.Run({
        [&] {
          ResetParts(ours);
          DbReadPartRows(kParts, ours.data());
          benchmark::DoNotOptimize(ours.data());
        },
        [&] {
          ResetParts(peer);
          ReadPartsDirect(stmt, peer);
          benchmark::DoNotOptimize(peer.data());
        }});
  }
  if (std::memcmp(ours.data(), peer.data(), sizeof(PartRecord) * kParts) != 0)
    state.SkipWithError("the layer and SQLite read different records");
  timer.Report(state, TurnTimer::kTime, "layer_vs_sqlite");
}
BENCHMARK(BM_PartList)->Unit(benchmark::kMillisecond);

}  // namespace
