// The local database engine: a database file on SQLite with named saved queries that take typed
// parameters, recordsets read whole into memory with their positioning rules, and a variant value
// for the parameter and field types the database layer uses.
//
// Saved queries live in the database itself: the table SavedQuery (Name, SqlText) holds each
// query's SQL in SQLite's dialect with numbered parameters ?1..?N, and SavedQueryParam
// (QueryName, Position, Name, Type) their declared types, as the engine's type numbers below.
// Every text goes in and comes out as single-byte characters, unchanged.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace host::dao {

// Variant type tags, with the automation values the database layer has always tested.
enum VarType : uint16_t {
  kVtEmpty = 0,
  kVtNull = 1,
  kVtI2 = 2,
  kVtI4 = 3,
  kVtR4 = 4,
  kVtR8 = 5,
  kVtCy = 6,
  kVtDate = 7,
  kVtBstr = 8,
  kVtError = 10,
  kVtBool = 11,
  kVtI1 = 16,
  kVtUi1 = 17,
  kVtArray = 0x2000,
  kVtByRef = 0x4000,
};
constexpr uint16_t kVtByteArray = kVtArray | kVtUi1;  // 0x2011
// The error value of an argument left out: a parameter set to it is "missing".
constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

// Parameter types of a saved query: the engine's field type numbers.
enum ParamType : int {
  kTypeBoolean = 1,
  kTypeByte = 2,
  kTypeInteger = 3,
  kTypeLong = 4,
  kTypeCurrency = 5,
  kTypeSingle = 6,
  kTypeDouble = 7,
  kTypeDate = 8,
  kTypeText = 10,
  kTypeBinary = 11,
  kTypeMemo = 12,
};
// "LONG", "TEXT", "DATETIME", "CURRENCY", ... as written in the query sources; 0 when unknown.
int ParamTypeFromName(const std::string& name);

struct Variant {
  uint16_t vt = kVtEmpty;
  union {
    int16_t i2;
    int32_t i4;
    float r4;
    double r8;
    int64_t cy;  // currency: the value times 10000
    double date; // days since 30 December 1899, the time as the fraction
    int32_t error;
    int16_t boolean;  // -1 true, 0 false
    int8_t i1;
    uint8_t ui1;
    void* ref;  // with kVtByRef: where the value of the base type is
  };
  std::string text;            // kVtBstr: the bytes
  std::vector<uint8_t> bytes;  // kVtByteArray

  Variant() : r8(0) {}
  static Variant Null();
  static Variant Long(int32_t value);
  static Variant Real(double value);
  static Variant Text(std::string value);
  static Variant Date(double value);
  static Variant Missing();
  static Variant Bytes(std::vector<uint8_t> value);
  bool IsNullOrEmpty() const { return vt == kVtNull || vt == kVtEmpty; }
};

// Dates: parts (year, month 1..12, day, hour, minute, second) to a date value and back.
double DateFromParts(int year, int month, int day, int hour, int minute, int second);
void DateToParts(double date, int parts[6]);
// "YYYY-MM-DD HH:MM:SS" (the stored form) to a date value; false when the text is not one.
bool DateFromText(const std::string& text, double* date);
std::string DateToText(double date);

// The engine's version text; the database layer checks it before it opens anything.
const char* EngineVersion();

class Recordset;
class Database;
struct Statement;

// One saved query of an open database with its parameters' types and values.
class QueryDef {
 public:
  const std::string& Name() const { return name_; }
  const std::string& Sql() const { return sql_; }
  int ParamCount() const { return static_cast<int>(types_.size()); }
  int ParamType(int index) const;  // 0 outside
  bool SetParam(int index, const Variant& value);
  // Runs an action query. false with Error() on failure; nothing is left half done.
  bool Execute();
  // Runs the query and reads its rows.
  std::unique_ptr<Recordset> OpenRecordset();
  const std::string& Error() const { return error_; }

 private:
  friend class Database;
  friend class Recordset;
  QueryDef(Database* db, std::string name, std::string sql) : db_(db), name_(std::move(name)), sql_(std::move(sql)) {}
  Database* db_;
  std::string name_;
  std::string sql_;
  std::vector<int> types_;
  std::vector<Variant> values_;
  std::string error_;
};

// The rows of a query, read at once. Positions run 0..RecordCount()-1; before the first row the
// recordset is at its beginning (Bof), after the last at its end (Eof); an empty one is at both.
class Recordset {
 public:
  int FieldCount() const { return static_cast<int>(names_.size()); }
  const std::string& FieldName(int column) const { return names_[column]; }
  int FieldIndex(const std::string& name) const;  // -1 when there is none; names compare without case
  int RecordCount() const { return rows_; }
  int Position() const { return position_; }
  bool Bof() const { return position_ < 0 || rows_ == 0; }
  bool Eof() const { return position_ >= rows_ || rows_ == 0; }
  void MoveFirst() { position_ = rows_ == 0 ? -1 : 0; }
  void MoveLast() { position_ = rows_ == 0 ? 0 : rows_ - 1; }
  // Moves to a row; false (and the position unchanged) when there is no such row.
  bool MoveTo(int row);
  // The value at the current row; null when there is no current row or no such column.
  const Variant* Field(int column) const;
  // Writes a field of the current row through to its table. Only recordsets of one table can be
  // written; false otherwise, or when the write fails.
  bool SetField(int column, const Variant& value);
  bool Updatable() const { return !table_.empty(); }
  // Runs the query again and takes its rows; the position goes to the first row.
  bool Requery(QueryDef& query);
  const std::string& Error() const { return error_; }

 private:
  friend class QueryDef;
  explicit Recordset(Database* db) : db_(db) {}
  bool Load(const std::string& sql, const std::vector<Variant>& values);
  bool Fail();  // empties the recordset; false
  Database* db_;
  std::vector<std::string> names_;
  std::vector<std::string> origins_;  // each column's name in its table
  std::vector<Variant> cells_;        // the rows one after the other, kept from run to run
  int rows_ = 0;
  std::vector<int64_t> rowids_;
  const Statement* from_ = nullptr;   // the statement whose names were copied, and its version
  uint32_t fromVersion_ = 0;
  std::string table_;
  int position_ = -1;
  std::string error_;
};

class Database {
 public:
  // Opens an existing database file for reading and writing; null with *error set otherwise.
  static std::unique_ptr<Database> Open(const std::string& path, std::string* error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& Path() const { return path_; }
  sqlite3* Handle() const { return db_; }

  // Saved queries by exact name.
  std::unique_ptr<QueryDef> OpenQuery(const std::string& name);
  bool QueryExists(const std::string& name);
  // Creates a query without parameters, or replaces the text of one.
  bool SetQuerySql(const std::string& name, const std::string& sql);
  bool DeleteQuery(const std::string& name);
  // A query that is not saved: the statement with its values bound ?1..?N in order, for literal
  // statements whose numbers must not be pasted into their text.
  std::unique_ptr<QueryDef> Literal(const std::string& sql, std::vector<Variant> values);
  // Runs a statement with its values bound; used by the query definitions and the recordsets.
  bool Run(const std::string& sql, const std::vector<Variant>& values, std::string* error);
  const std::string& Error() const { return error_; }
  // Rows the last finished INSERT, UPDATE or DELETE of this connection changed.
  int Changes() const;

  // A batch of writes as one transaction (the workspace's BeginTrans/CommitTrans): each statement
  // alone would wait for its own write to reach the disk. Batches nest: only the outermost
  // begins and commits. Commit is false when the batch could not be written; its rows are then
  // rolled back.
  bool BeginBatch();
  bool CommitBatch();
  // Marks the open batch as failed: its outermost end rolls every row of it back (and is false),
  // so that a car whose parts could not all be written leaves none of them behind.
  void FailBatch();

 private:
  Database() = default;
  sqlite3* db_ = nullptr;
  std::string path_;
  std::string error_;
  // The saved queries read so far, read again once this connection changed a row of theirs
  // (savedStale_, set by the connection's update hook; SetQuerySql keeps them current itself).
  struct SavedQuery {
    std::string sql;
    std::vector<int> types;
  };
  std::unordered_map<std::string, SavedQuery> saved_;
  bool savedStale_ = false;
  int batchDepth_ = 0;
  bool batchOwned_ = false;  // the outermost batch began the transaction (none was open)
  bool batchFailed_ = false;
};

}  // namespace host::dao
