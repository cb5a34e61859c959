// The table library beside its yardsticks, each at 100,000 records: an index's inserts and finds
// beside std::multimap (and an SQLite index), a range-filtered cursor beside the same SELECT in
// SQLite, and an index file written and read beside fwrite and fread of the same bytes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "tables/cursor.h"
#include "tables/index.h"
#include "tables/rectables.h"

namespace {

// Each job is a pair or trio of benchmarks fed by the same fixed-seed key list, so their times can
// be compared directly. A key's place in that list is its record number, which the SQLite side
// stores as rowid minus one. The insert-and-find benchmarks build their container afresh inside
// the timed loop, while the cursor and file benchmarks prepare their data once before it. Sums go
// to DoNotOptimize so that the lookups and row reads are not dropped as unused work.
constexpr uint32_t kRecords = 100000;
// Keys drawn from a range ten times the count: most unique, some repeated.
constexpr uint32_t kKeyRange = 10 * kRecords;

// The constant seed makes every call return the same sequence, so separate benchmarks, and
// repeated runs of one, work on identical keys.
std::vector<uint32_t> Keys() {
  std::mt19937 rng(42);
  std::vector<uint32_t> keys(kRecords);
  for (uint32_t& key : keys) key = rng() % kKeyRange;
  return keys;
}

// ---- an index's inserts and finds

void BM_IndexInsertFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  for (auto _ : state) {
    // Built inside the loop so that each iteration inserts into an empty index; its construction
    // and destruction are timed too.
    DBF_Index index("key", DBF_FT_ULONG, "byKey", 0, 4, 8);
    for (uint32_t n = 0; n < kRecords; ++n) index.Insert(n, keys[n]);
    int64_t sum = 0;
    for (const uint32_t key : keys) sum += index.FindUnsigned(key);
    benchmark::DoNotOptimize(sum);
  }
  // An item is one record, covering both its insert and its find.
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_IndexInsertFind)->Unit(benchmark::kMillisecond);

void BM_IndexInsertFind_Multimap(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  for (auto _ : state) {
    std::multimap<uint32_t, uint32_t> index;
    for (uint32_t n = 0; n < kRecords; ++n) index.emplace(keys[n], n);
    int64_t sum = 0;
    // The result needs no check against end() because every key looked up was inserted just above.
    // Where a key repeats, find may return any one of the equal entries.
    for (const uint32_t key : keys) sum += index.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_IndexInsertFind_Multimap)->Unit(benchmark::kMillisecond);

// Owns one private in-memory database, gone when the object is destroyed. Statements from Prepare
// belong to the caller, who must finalize them before that, since sqlite3_close refuses to close
// while any remain.
class Sqlite {
 public:
  Sqlite() { sqlite3_open(":memory:", &db_); }
  ~Sqlite() { sqlite3_close(db_); }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    return statement;
  }
  // Table t: rowid is the record number + 1, id the key, value a second column.
  void Fill(const std::vector<uint32_t>& keys) {
    Exec("CREATE TABLE t (rowid INTEGER PRIMARY KEY, id INTEGER, value INTEGER)");
    Exec("CREATE INDEX t_id ON t (id)");
    // One transaction round all the inserts; without it SQLite would commit each row separately
    // and the commits would add to the time.
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
    for (uint32_t n = 0; n < keys.size(); ++n) {
      // Parameters count from 1. Record 0 becomes rowid 1, record 99,999 rowid 100,000.
      sqlite3_bind_int64(insert, 1, n + 1);
      sqlite3_bind_int64(insert, 2, keys[n]);
      sqlite3_bind_int64(insert, 3, n % 7);
      sqlite3_step(insert);
      // A stepped statement must be reset before its parameters can be bound again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

 private:
  sqlite3* db_ = nullptr;
};

void BM_IndexInsertFind_SQLite(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  for (auto _ : state) {
    Sqlite db;
    db.Fill(keys);
    // LIMIT 1 yields a single row even for a repeated key, matching the single result taken from
    // the other indexes.
    sqlite3_stmt* find = db.Prepare("SELECT rowid FROM t WHERE id = ?1 ORDER BY id LIMIT 1");
    int64_t sum = 0;
    for (const uint32_t key : keys) {
      sqlite3_bind_int64(find, 1, key);
      if (sqlite3_step(find) == SQLITE_ROW) sum += sqlite3_column_int64(find, 0);
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_IndexInsertFind_SQLite)->Unit(benchmark::kMillisecond);

// ---- a range-filtered cursor

// 16 bytes: the key at 0, a second value at 4.
class BenchRecord : public DBF_SizedRecord<BenchRecord, 16> {
 public:
  const char* ClassName() const override { return "BenchRecord"; }
};
using BenchTable = DBF_RecordTable<BenchRecord>;

// A tenth of the key range: about 10,000 of the records.
constexpr uint32_t kLow = 4 * kRecords, kHigh = 5 * kRecords;

// The table and its index are filled before the loop, so only building the cursor and walking it
// are timed.
void BM_CursorRange(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  BenchTable table("BENCH");
  table.SetFlags(DBFTable::kArrayStore);
  table.AddIndex("key", DBF_FT_ULONG, 0, 4, "byKey");
  BenchRecord record;
  for (uint32_t n = 0; n < kRecords; ++n) {
    std::memcpy(record.Data(), &keys[n], 4);
    const uint32_t value = n % 7;
    std::memcpy(record.Data() + 4, &value, 4);
    table.Append(&record);
  }
  DBF_FilterList filters;
  filters.AddRange("BenchRecord", DBF_FT_ULONG, 0, 4, DBF_Value(kLow), true, DBF_Value(kHigh), false);
  size_t delivered = 0;
  for (auto _ : state) {
    DBF_Cursor cursor(&table, &filters, table.IndexAt(0), false);
    // Restarted each pass, so the "rows" counter reports one pass's rows, not the total over all
    // iterations.
    delivered = 0;
    int64_t sum = 0;
    for (bool ok = cursor.Rewind(); ok && !cursor.IsAtEnd(); ok = cursor.Next()) {
      sum += cursor.RecordNumber();
      ++delivered;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(delivered);
}
BENCHMARK(BM_CursorRange)->Unit(benchmark::kMicrosecond);

void BM_CursorRange_SQLite(benchmark::State& state) {
  Sqlite db;
  db.Fill(Keys());
  // Half-open range: a key of 400,000 is selected, 500,000 is not. The "rows" counter here can be
  // checked against the cursor's.
  sqlite3_stmt* select = db.Prepare("SELECT rowid FROM t WHERE id >= ?1 AND id < ?2 ORDER BY id");
  size_t delivered = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(select, 1, kLow);
    sqlite3_bind_int64(select, 2, kHigh);
    delivered = 0;
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Turns the rowid back into a record number, so rowid 1 adds 0 and the sum is in the
      // cursor's terms.
      sum += sqlite3_column_int64(select, 0) - 1;
      ++delivered;
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  // Must come before db goes out of scope and closes the connection.
  sqlite3_finalize(select);
  state.counters["rows"] = static_cast<double>(delivered);
}
BENCHMARK(BM_CursorRange_SQLite)->Unit(benchmark::kMicrosecond);

// ---- the index file

// An index of the 100,000 keys and a scratch stream to write it to.
struct IndexFile {
  // Member initialisers run before the constructor body, so the index is ready when the inserts
  // begin.
  DBF_Index index{"key", DBF_FT_ULONG, "byKey", 0, 4, 8};
  std::FILE* stream = std::tmpfile();
  IndexFile() {
    const std::vector<uint32_t> keys = Keys();
    for (uint32_t n = 0; n < kRecords; ++n) index.Insert(n, keys[n]);
  }
  // Closing a tmpfile stream also deletes the file.
  ~IndexFile() { std::fclose(stream); }
};

void BM_IndexFile(benchmark::State& state) {
  IndexFile file;
  for (auto _ : state) {
    std::rewind(file.stream);
    // The flush pushes buffered bytes out, so a write error that shows only then is caught here
    // and its cost is timed.
    if (!file.index.Write(file.stream) || std::fflush(file.stream) != 0) state.SkipWithError("write failed");
    std::rewind(file.stream);
    DBF_Index back;
    if (!back.Read(file.stream) || back.Count() != kRecords) state.SkipWithError("read failed");
  }
  // The position left by the last read stands for the file's length, doubled because each
  // iteration writes and reads it once.
  state.SetBytesProcessed(state.iterations() * 2 * std::ftell(file.stream));
}
BENCHMARK(BM_IndexFile)->Unit(benchmark::kMillisecond);

void BM_IndexFile_Raw(benchmark::State& state) {
  IndexFile file;
  file.index.Write(file.stream);
  // The stream started at 0, so the position after the write is the byte count to allocate.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file.stream)));
  std::rewind(file.stream);
  if (std::fread(bytes.data(), 1, bytes.size(), file.stream) != bytes.size()) state.SkipWithError("read failed");
  for (auto _ : state) {
    std::rewind(file.stream);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream) != bytes.size() || std::fflush(file.stream) != 0)
      state.SkipWithError("write failed");
    std::rewind(file.stream);
    // Read into memory of its own, as the index reads into blocks of its own.
    std::unique_ptr<uint8_t[]> back(new uint8_t[bytes.size()]);
    if (std::fread(back.get(), 1, bytes.size(), file.stream) != bytes.size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.get());
  }
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_IndexFile_Raw)->Unit(benchmark::kMillisecond);

}  // namespace
