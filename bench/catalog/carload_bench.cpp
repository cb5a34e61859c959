// Loading a 60-part car from the local database: the demo player's car with 18 more tyres under
// its wheels group, read whole by DbLoadCarLocal (the walk, the instances, the catalogue fields
// with physics, the slots, the checks and the summary).
//   warm: the part cache already holds every branded part the car uses;
//   cold: the part cache is emptied before each load;
//   sqlite: the same rows read through the SQLite C API, as a careful user would, with the same
//   statements prepared once: the walk's children, each part's row, its branded part's catalogue
//   row and its physics row, every column read. It builds nothing, so it is the floor the layer
//   and the car's assembly stand on.
// Warm and cold each run in turns with the direct reads, so that both meet the same load: their
// counters give the microseconds per car of each side and the ratio.
#include "catalog/dbcarload.h"
#include "catalog/dbparts.h"
#include "db/dbquery.h"
#include "platform/mem.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/localdb.h"
#include "support/turns.h"

namespace {

constexpr uint32_t kCar = 70001;
constexpr int kExtraTyres = 18;  // the demo car has 42 parts

// A copy of the shipped database with the car grown to 60 parts, opened by the layer and by SQLite.
struct Fixture {
  Fixture() {
    // The car physics lists a car's missing parts in the platform's pool, as the client has it.
    if (!MEM_pool(0)) MEM_init(16u << 20);
    for (int i = 0; i < kExtraTyres; ++i) {
      const std::string one =
          "INSERT INTO Part (PartID, BrandedPartID, OwnerID, ParentPartID, AttachPointID) VALUES (" +
          std::to_string(71000 + i) + ", 6101, 5001, 70050, " + std::to_string(10 + i % 2) + ");";
      DbExecSql(one.c_str());
    }
    sqlite3_open_v2(db.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    children = Prepare("Part_SelectAllChildren");
    part = Prepare("Part_SelectENew");
    branded = Prepare("BrandPart_SelectE");
    physics = Prepare("Physics_Select");
  }
  ~Fixture() {
    for (sqlite3_stmt* s : {children, part, branded, physics}) sqlite3_finalize(s);
    sqlite3_close(raw);
  }
  // A saved query's text as the layer runs it, prepared once.
  sqlite3_stmt* Prepare(const char* name) {
    sqlite3_stmt* look = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT SqlText FROM SavedQuery WHERE Name = ?1", -1, &look, nullptr);
    sqlite3_bind_text(look, 1, name, -1, SQLITE_STATIC);
    if (sqlite3_step(look) == SQLITE_ROW)
      sqlite3_prepare_v2(raw, reinterpret_cast<const char*>(sqlite3_column_text(look, 0)), -1, &stmt, nullptr);
    sqlite3_finalize(look);
    return stmt;
  }
  LocalDbCopy db;
  sqlite3* raw = nullptr;
  sqlite3_stmt *children = nullptr, *part = nullptr, *branded = nullptr, *physics = nullptr;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// Every column of the statement's one row, as the kind of value it holds; the row's first column.
int64_t ReadRow(sqlite3_stmt* stmt, int64_t key, int64_t* sum) {
  sqlite3_bind_int64(stmt, 1, key);
  int64_t first = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    first = sqlite3_column_int64(stmt, 0);
    for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) *sum += sqlite3_column_bytes(stmt, c);
      else if (sqlite3_column_type(stmt, c) == SQLITE_FLOAT)
        *sum += static_cast<int64_t>(sqlite3_column_double(stmt, c));
      else *sum += sqlite3_column_int64(stmt, c);
    }
  }
  sqlite3_reset(stmt);
  return first;
}

// The car's rows breadth first: the parts read, and a sum of every value.
size_t ReadCarDirect(int64_t* sum) {
  Fixture& f = F();
  std::vector<int64_t> ids{kCar};
  for (size_t at = 0; at < ids.size(); ++at) {
    const int64_t brandedId = [&] {
      sqlite3_bind_int64(f.part, 1, ids[at]);
      int64_t b = 0;
      if (sqlite3_step(f.part) == SQLITE_ROW) {
        b = sqlite3_column_int64(f.part, 1);
        for (int c = 0; c < sqlite3_column_count(f.part); ++c) *sum += sqlite3_column_int64(f.part, c);
      }
      sqlite3_reset(f.part);
      return b;
    }();
    const int64_t partType = ReadRow(f.branded, brandedId, sum);
    ReadRow(f.physics, partType, sum);
    sqlite3_bind_int64(f.children, 1, ids[at]);
    while (sqlite3_step(f.children) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(f.children, 0));
      *sum += sqlite3_column_int64(f.children, 1) + sqlite3_column_bytes(f.children, 2) +
              sqlite3_column_int64(f.children, 3);
    }
    sqlite3_reset(f.children);
  }
  return ids.size();
}

// One load of the car; false (with the benchmark told why) when it is not the whole car in order.
bool LoadCar(benchmark::State& state) {
  DbStatusWord word{DB_TASK_EXECUTING};
  const intptr_t list = DbLoadCarLocal(kCar, &word, 0);
  uint32_t parts = 0, carState = 0;
  if (!DbIsStatusCode(list)) {
    const CarRecord* car = reinterpret_cast<DbCarListResult*>(list)->car;
    for (uint32_t i = 0; i < car->partCount; ++i) parts += car->parts[i].mPartId != 0;
    carState = car->state;
  }
  DbFreeCarList(list);
  const bool whole = parts == 60 && carState == 0;
  if (!whole)
    state.SkipWithError(("the car loaded as " + std::to_string(parts) + " parts in state " + std::to_string(carState))
                            .c_str());
  return whole;
}

// The layer's load in turns with the direct reads; `cold` empties the part cache before each load.
void LoadInTurns(benchmark::State& state, bool cold) {
  F();
  if (!LoadCar(state)) return;  // the cache warm, the statements prepared
  bool whole = true;
  TurnTimer timer;
  for (auto _ : state) {
    timer.Run({[&] {
                 if (cold) DbClearCatalogCaches();
                 whole = LoadCar(state) && whole;
               },
               [&] {
                 int64_t sum = 0;
                 benchmark::DoNotOptimize(ReadCarDirect(&sum));
                 benchmark::DoNotOptimize(sum);
               }});
    if (!whole) return;
  }
  timer.Report(state, TurnTimer::kTime, "layer_vs_sqlite");
}

void BM_LoadCarLocalWarm(benchmark::State& state) { LoadInTurns(state, false); }
void BM_LoadCarLocalCold(benchmark::State& state) { LoadInTurns(state, true); }

void BM_LoadCarSqlite(benchmark::State& state) {
  F();
  size_t parts = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    parts = ReadCarDirect(&sum);
    benchmark::DoNotOptimize(sum);
  }
  if (parts != 60) state.SkipWithError("the direct reads did not find 60 parts");
}

BENCHMARK(BM_LoadCarLocalWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCarLocalCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCarSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
