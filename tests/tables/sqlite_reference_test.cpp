// SQLite as the reference: the same random records in a table of ours and in an SQLite table,
// and every cursor's records compared with the same SELECT's rows, over many seeds. Equal keys come
// in the order they reached the index: a column `seq` counts arrivals, and an updated record
// arrives again in every index.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <string>

#include "tablefixture.h"

namespace {

using tabletest::Delivered;
using tabletest::TestRecord;
using tabletest::TestTable;

struct Field {
  const char* column;
  DBF_FieldType type;
  uint32_t offset, size;
};
const Field kFields[] = {
    {"id", DBF_FT_ULONG, TestRecord::kId, 4},
    {"value", DBF_FT_LONG, TestRecord::kValue, 4},
    {"name", DBF_FT_TEXT, TestRecord::kName, TestRecord::kNameSize},
};

class Reference {
 public:
  Reference() { sqlite3_open(":memory:", &db_); }
  ~Reference() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  // The record numbers (rowid - 1) of the rows the query gives.
  std::vector<int64_t> Numbers(const std::string& sql) {
    std::vector<int64_t> out;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(sqlite3_column_int64(statement, 0) - 1);
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string Name(std::mt19937& rng) {
  std::string s;
  for (int n = rng() % 4; n > 0; --n) s += static_cast<char>('a' + rng() % 3);
  return s;
}

// One condition on a field, as a filter of ours and as SQL.
struct Condition {
  std::string sql;
  std::function<void(DBF_FilterList&)> add;
};

Condition RandomCondition(std::mt19937& rng, const Field& f) {
  const auto value = [&](int64_t n) { return f.type == DBF_FT_ULONG ? DBF_Value(static_cast<uint32_t>(n)) : DBF_Value(static_cast<int32_t>(n)); };
  if (f.type == DBF_FT_TEXT) {
    const std::string name = Name(rng);
    return {std::string("name = '") + name + "'",
            [=](DBF_FilterList& l) { l.AddEqual("TestRecord", f.type, f.offset, f.size, f.column, DBF_Value(name.c_str())); }};
  }
  const int64_t low = f.type == DBF_FT_ULONG ? rng() % 60 : static_cast<int64_t>(rng() % 60) - 30;
  const int64_t high = low + rng() % 25;
  const std::string col = f.column;
  switch (rng() % 6) {
    case 0:
      return {col + " = " + std::to_string(low),
              [=](DBF_FilterList& l) { l.AddEqual("TestRecord", f.type, f.offset, f.size, f.column, value(low)); }};
    case 1:
      return {col + " < " + std::to_string(low),
              [=](DBF_FilterList& l) { l.AddBelow("TestRecord", f.type, f.offset, f.size, f.column, value(low), false); }};
    case 2:
      return {col + " >= " + std::to_string(low),
              [=](DBF_FilterList& l) { l.AddAbove("TestRecord", f.type, f.offset, f.size, f.column, value(low), true); }};
    case 3:
      return {col + " > " + std::to_string(low) + " AND " + col + " <= " + std::to_string(high),
              [=](DBF_FilterList& l) { l.AddRange("TestRecord", f.type, f.offset, f.size, value(low), false, value(high), true); }};
    case 4:
      return {col + " >= " + std::to_string(low) + " AND " + col + " < " + std::to_string(high),
              [=](DBF_FilterList& l) { l.AddRange("TestRecord", f.type, f.offset, f.size, value(low), true, value(high), false); }};
    default:
      return {col + " <= " + std::to_string(low),
              [=](DBF_FilterList& l) { l.AddBelow("TestRecord", f.type, f.offset, f.size, f.column, value(low), true); }};
  }
}

// Memory tables with an array store, and file-backed ones whose records are decided from their
// index keys (null store) or come through a cache.
const uint32_t kFlags[] = {DBFTable::kArrayStore, DBFTable::kFileBacked | DBFTable::kNullStore,
                           DBFTable::kFileBacked | DBFTable::kDefaultFlags};

TEST(SqliteReference, CursorsGiveTheRowsOfTheSameSelect) {
  tabletest::FolderEnv folder;
  int compared = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t flags = kFlags[seed % 3];
    TestTable table;
    table.SetFlags(flags);
    table.Purge();
    for (const Field& f : kFields) ASSERT_TRUE(table.AddIndex(f.column, f.type, f.offset, f.size, f.column));
    Reference sql;
    sql.Exec("CREATE TABLE t (rowid INTEGER PRIMARY KEY, id INTEGER, value INTEGER, name TEXT, seq INTEGER)");
    const int count = 50 + static_cast<int>(rng() % 250);
    for (int n = 0; n < count; ++n) {
      const uint32_t id = rng() % 60;
      const int32_t value = static_cast<int32_t>(rng() % 60) - 30;
      const std::string name = Name(rng);
      ASSERT_TRUE(table.Append(std::make_unique<TestRecord>(id, value, name.c_str()).get()));
      sql.Exec("INSERT INTO t VALUES (" + std::to_string(n + 1) + ", " + std::to_string(id) + ", " +
               std::to_string(value) + ", '" + name + "', " + std::to_string(n) + ")");
    }
    // Memory tables lose some records and change others, both ways.
    if (!table.IsFileBacked()) {
      const Condition gone = RandomCondition(rng, kFields[1]);
      DBF_FilterList filters;
      gone.add(filters);
      ASSERT_TRUE(table.DeleteWhere(&filters));
      sql.Exec("DELETE FROM t WHERE " + gone.sql);
      const Condition changed = RandomCondition(rng, kFields[0]);
      DBF_FilterList which;
      changed.add(which);
      DBF_MemberList members;
      members.Add(DBF_FT_LONG, TestRecord::kValue, 4, "value", DBF_Value(static_cast<int32_t>(seed % 7)));
      ASSERT_TRUE(table.UpdateWhere(&which, &members));
      // Updated in the order of the walk that found them: the first index's.
      int64_t seq = count;
      for (const int64_t n : sql.Numbers("SELECT rowid FROM t WHERE " + changed.sql + " ORDER BY id, seq"))
        sql.Exec("UPDATE t SET value = " + std::to_string(seed % 7) + ", seq = " + std::to_string(seq++) +
                 " WHERE rowid = " + std::to_string(n + 1));
    }
    for (uint32_t walked = 0; walked < 3; ++walked) {
      for (int query = 0; query < 8; ++query) {
        DBF_FilterList filters;
        std::string where;
        // Conditions on the walked field and on the others, any number of them.
        for (int k = rng() % 3; k > 0; --k) {
          const Field& f = kFields[rng() % 2 ? walked : rng() % 3];
          const Condition c = RandomCondition(rng, f);
          c.add(filters);
          where += (where.empty() ? " WHERE " : " AND ") + c.sql;
        }
        for (const bool backward : {false, true}) {
          DBF_Cursor cursor(&table, &filters, table.IndexAt(walked), backward);
          const std::string order = std::string(kFields[walked].column) + (backward ? " DESC, seq DESC" : ", seq");
          const std::string select = "SELECT rowid FROM t" + where + " ORDER BY " + order;
          ASSERT_EQ(Delivered(cursor), sql.Numbers(select)) << "seed " << seed << ": " << select;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 60 * 3 * 8 * 2);
}

}  // namespace
