// Writing a car's parts: 417 parts written through the catalogue's part store (insert, or update
// when the part is there), against SQLite's C API inserting the same rows with the same statement,
// prepared once, in one transaction. Both sides write to the same database file in turns, each
// side's rows removed again outside its timing. Counter "ratio": the store's time over SQLite's.
#include "catalog/dbparttree.h"
#include "db/dbquery.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "support/localdb.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kParts = 417;       // a whole car's parts
// Clear and Count take every PartID from here up as the benchmark's own, so a part kept in that
// range would be deleted.
constexpr int kFirstId = 300001;  // far above the shipped parts

struct Row {
  uint32_t id, owner, branded, byteA, damage, wear, valueC, valueD;
};
// Both writers build their rows here, so they store the same values: i = 9 gives id 300010, byteA
// 1, damage 2, wear 27, valueC 99 and valueD 117.
Row RowOf(int i) {
  const auto u = static_cast<uint32_t>(i);
  return {kFirstId + u, 5001, 6101, u % 4, u % 7, u * 3, u * 11, u * 13};
}

struct Fixture {
  Fixture() {
    sqlite3_open_v2(db.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // A lock held through another connection is waited on for up to 2000 ms instead of failing the
    // call at once.
    sqlite3_busy_timeout(raw, 2000);
    sqlite3_stmt* look = nullptr;
    sqlite3_prepare_v2(raw, "SELECT SqlText FROM SavedQuery WHERE Name = 'Part_InsertNew'", -1, &look, nullptr);
    // The text belongs to look, so insert is prepared before look is finalized; with no such row
    // insert stays null, which BM_WriteParts tests.
    if (sqlite3_step(look) == SQLITE_ROW)
      sqlite3_prepare_v2(raw, reinterpret_cast<const char*>(sqlite3_column_text(look, 0)), -1, &insert, nullptr);
    sqlite3_finalize(look);
  }
  ~Fixture() {
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    sqlite3_close(raw);
  }
  void Clear() {
    const std::string sql = "DELETE FROM Part WHERE PartID >= " + std::to_string(kFirstId) + ";";
    sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
  }
  int Count() {
    const std::string sql = "SELECT count(*) FROM Part WHERE PartID >= " + std::to_string(kFirstId) + ";";
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &q, nullptr);
    // A failed query gives -1, which can't equal kParts.
    const int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    return n;
  }
  LocalDbCopy db;
  sqlite3* raw = nullptr;
  sqlite3_stmt* insert = nullptr;
};

double WriteThroughStore() {
  const auto t0 = Clock::now();
  {
    DbPartStore store;
    for (int i = 0; i < kParts; ++i) {
      const Row r = RowOf(i);
      store.Write(r.id, r.owner, r.branded, 0, r.byteA, r.damage, r.wear, r.valueC, r.valueD);
    }
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double WriteDirect(Fixture& f) {
  const auto t0 = Clock::now();
  // One transaction means one commit for all the rows, not one for each.
  sqlite3_exec(f.raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (int i = 0; i < kParts; ++i) {
    const Row r = RowOf(i);
    sqlite3_bind_int(f.insert, 1, static_cast<int>(r.owner));
    sqlite3_bind_int(f.insert, 2, static_cast<int>(r.id));
    sqlite3_bind_int(f.insert, 3, static_cast<int>(r.branded));
    sqlite3_bind_null(f.insert, 4);
    sqlite3_bind_int(f.insert, 5, static_cast<int>(r.byteA));
    sqlite3_bind_int(f.insert, 6, static_cast<int>(r.damage));
    sqlite3_bind_int(f.insert, 7, static_cast<int>(r.wear));
    sqlite3_bind_int(f.insert, 8, static_cast<int>(r.valueC));
    sqlite3_bind_int(f.insert, 9, static_cast<int>(r.valueD));
    sqlite3_step(f.insert);
    // A stepped statement must be reset before it can be bound again for the next row.
    sqlite3_reset(f.insert);
  }
  sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_WriteParts(benchmark::State& state) {
  static Fixture f;
  if (!f.insert) return state.SkipWithError("no saved query Part_InsertNew");
  // Rows left by a run that stopped early would turn the store's inserts into updates.
  f.Clear();
  double ours = 0, theirs = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      // The sides swap order each iteration: with oursFirst false, side 0 is SQLite and side 1 the
      // store.
      if ((side == 0) == oursFirst) {
        ours += WriteThroughStore();
      } else {
        theirs += WriteDirect(f);
      }
      // The writers ignore errors, so a lost row shows up only in this count, taken outside both
      // timings.
      if (f.Count() != kParts) return state.SkipWithError("a side did not write every part");
      f.Clear();
    }
    oursFirst = !oursFirst;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3 / runs;
  state.counters["sqlite_ms"] = theirs * 1e3 / runs;
  // Above 1 the store is slower; the benchmark's own time also includes both sides' counting and
  // clearing.
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_WriteParts)->Unit(benchmark::kMillisecond);

}  // namespace
