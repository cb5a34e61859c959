#include "host/dao.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace host::dao {

namespace {
// What a column's declared type says about reading its values.
enum ColumnKind : uint8_t { kPlain, kCurrency, kSingle, kDate };
}  // namespace

// A kept statement. For a query's text it also holds, from its first run, what Recordset::Load
// needs: the statement it runs (itself, or its form with the row ids when its rows can be written
// back), the table, and each column's name, name in its table and declared kind.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  bool described = false;
  int reprepares = 0;      // the statement's count of schema re-compilations when described
  uint32_t version = 0;    // counts descriptions, so that a recordset knows when to copy names
  sqlite3_stmt* run = nullptr;
  int first = 0;           // 1 when column 0 of `run` is the row id
  std::string table;
  std::vector<std::string> names, origins;
  std::vector<ColumnKind> kinds;
};

namespace {

// Prepared statements are kept per database, keyed by their text, so that a query run in a loop
// is compiled once; a SELECT's description (its columns, their declared kinds, the table it can
// write back to) is worked out at its first run and kept with it.
struct StatementCache {
  std::unordered_map<std::string, Statement> map;
  ~StatementCache() {
    for (auto& [sql, st] : map) sqlite3_finalize(st.stmt);
  }
};

// Each database is used by one thread at a time; the lock only guards the map itself.
std::mutex gCacheLock;
std::unordered_map<sqlite3*, StatementCache>& Caches() {
  static std::unordered_map<sqlite3*, StatementCache> caches;
  return caches;
}

// The kept statement of a text, compiled on first use and reset (bindings cleared) when it was
// kept already. Null with *error set when it does not compile. The record lives as long as the
// database.
Statement* Kept(sqlite3* db, const std::string& sql, std::string* error) {
  std::unique_lock<std::mutex> lock(gCacheLock);
  StatementCache& cache = Caches()[db];
  lock.unlock();
  auto it = cache.map.find(sql);
  if (it != cache.map.end()) {
    sqlite3_reset(it->second.stmt);
    sqlite3_clear_bindings(it->second.stmt);
    return &it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
          SQLITE_OK ||
      !stmt) {
    if (error) *error = sqlite3_errmsg(db);
    if (stmt) sqlite3_finalize(stmt);
    return nullptr;
  }
  Statement& st = cache.map[sql];
  st.stmt = stmt;
  return &st;
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql, std::string* error) {
  Statement* st = Kept(db, sql, error);
  return st ? st->stmt : nullptr;
}

void DropCache(sqlite3* db) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  Caches().erase(db);
}

bool Bind(sqlite3_stmt* stmt, int slot, const Variant& v) {
  uint16_t vt = v.vt;
  const void* ref = (vt & kVtByRef) ? v.ref : nullptr;
  if (ref) vt = static_cast<uint16_t>(vt & ~kVtByRef);
  switch (vt) {
    case kVtEmpty:
    case kVtNull:
    case kVtError:  // a missing argument leaves the parameter without a value
      return sqlite3_bind_null(stmt, slot) == SQLITE_OK;
    case kVtI2: return sqlite3_bind_int(stmt, slot, ref ? *static_cast<const int16_t*>(ref) : v.i2) == SQLITE_OK;
    case kVtI4: return sqlite3_bind_int(stmt, slot, ref ? *static_cast<const int32_t*>(ref) : v.i4) == SQLITE_OK;
    case kVtBool: return sqlite3_bind_int(stmt, slot, (ref ? *static_cast<const int16_t*>(ref) : v.boolean) ? -1 : 0) == SQLITE_OK;
    case kVtI1: return sqlite3_bind_int(stmt, slot, ref ? *static_cast<const int8_t*>(ref) : v.i1) == SQLITE_OK;
    case kVtUi1: return sqlite3_bind_int(stmt, slot, ref ? *static_cast<const uint8_t*>(ref) : v.ui1) == SQLITE_OK;
    case kVtR4: return sqlite3_bind_double(stmt, slot, ref ? *static_cast<const float*>(ref) : v.r4) == SQLITE_OK;
    case kVtR8: return sqlite3_bind_double(stmt, slot, ref ? *static_cast<const double*>(ref) : v.r8) == SQLITE_OK;
    case kVtCy: return sqlite3_bind_int64(stmt, slot, ref ? *static_cast<const int64_t*>(ref) : v.cy) == SQLITE_OK;
    case kVtDate: {
      std::string t = DateToText(ref ? *static_cast<const double*>(ref) : v.date);
      return sqlite3_bind_text(stmt, slot, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case kVtBstr:
      return sqlite3_bind_text(stmt, slot, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    case kVtByteArray:
      return sqlite3_bind_blob(stmt, slot, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    default: return false;
  }
}

bool BindAll(sqlite3_stmt* stmt, const std::vector<Variant>& values, std::string* error) {
  const int slots = sqlite3_bind_parameter_count(stmt);
  for (int i = 0; i < slots && i < static_cast<int>(values.size()); ++i)
    if (!Bind(stmt, i + 1, values[i])) {
      if (error) *error = "parameter " + std::to_string(i) + " cannot be bound";
      return false;
    }
  return true;
}

bool DeclaredAs(const char* decl, const char* word) { return decl && strcasestr(decl, word) != nullptr; }

ColumnKind KindOf(const char* decl) {
  if (DeclaredAs(decl, "CURRENCY")) return kCurrency;
  if (DeclaredAs(decl, "SINGLE")) return kSingle;
  if (DeclaredAs(decl, "DATE")) return kDate;
  return kPlain;
}

// Reads a column of the current row into a new variant.
void ReadColumn(sqlite3_stmt* stmt, int column, ColumnKind kind, Variant& v) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: v.vt = kVtNull; break;
    case SQLITE_INTEGER: {
      int64_t n = sqlite3_column_int64(stmt, column);
      if (kind == kCurrency) {
        v.vt = kVtCy;
        v.cy = n * 10000;
      } else if (n >= INT32_MIN && n <= INT32_MAX) {
        v.vt = kVtI4;
        v.i4 = static_cast<int32_t>(n);
      } else {
        v.vt = kVtR8;
        v.r8 = static_cast<double>(n);
      }
      break;
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, column);
      if (kind == kCurrency) {
        v.vt = kVtCy;
        v.cy = std::llround(d * 10000.0);
      } else if (kind == kSingle) {
        v.vt = kVtR4;
        v.r4 = static_cast<float>(d);
      } else {
        v.vt = kVtR8;
        v.r8 = d;
      }
      break;
    }
    case SQLITE_TEXT: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      v.text.assign(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      double date = 0;
      if (kind == kDate && DateFromText(v.text, &date)) {
        v.vt = kVtDate;
        v.date = date;
        v.text = std::string();
      } else {
        v.vt = kVtBstr;
      }
      break;
    }
    default: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
      v.vt = kVtByteArray;
      v.bytes.assign(p, p + sqlite3_column_bytes(stmt, column));
      break;
    }
  }
}

// days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

constexpr int64_t kEpochOffset = 25569;  // 1970-01-01 as a date value

// The name of the single table a statement's columns all come from; empty otherwise.
std::string SingleTable(sqlite3_stmt* stmt, int first, std::vector<std::string>* origins) {
  std::string table;
  const int n = sqlite3_column_count(stmt);
  for (int i = first; i < n; ++i) {
    const char* t = sqlite3_column_table_name(stmt, i);
    const char* o = sqlite3_column_origin_name(stmt, i);
    if (!t || !o) return {};
    if (table.empty()) table = t;
    else if (table != t) return {};
    origins->push_back(o);
  }
  return table;
}

// "SELECT rowid, ..." of a plain single-table SELECT, so that its rows can be written back.
std::string WithRowid(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (sql.size() - i < 7 || strncasecmp(sql.c_str() + i, "SELECT", 6) != 0 ||
      !std::isspace(static_cast<unsigned char>(sql[i + 6])))
    return {};
  size_t rest = i + 6;
  while (rest < sql.size() && std::isspace(static_cast<unsigned char>(sql[rest]))) ++rest;
  if (strncasecmp(sql.c_str() + rest, "DISTINCT", 8) == 0) return {};
  return sql.substr(0, i) + "SELECT _rowid_, " + sql.substr(rest);
}

}  // namespace

int ParamTypeFromName(const std::string& name) {
  static const struct {
    const char* name;
    int type;
  } kTypes[] = {{"BIT", kTypeBoolean},     {"BYTE", kTypeByte},     {"SHORT", kTypeInteger},
                {"LONG", kTypeLong},       {"CURRENCY", kTypeCurrency}, {"SINGLE", kTypeSingle},
                {"DOUBLE", kTypeDouble},   {"DATETIME", kTypeDate}, {"TEXT", kTypeText},
                {"BINARY", kTypeBinary},   {"MEMO", kTypeMemo}};
  for (const auto& t : kTypes)
    if (strcasecmp(t.name, name.c_str()) == 0) return t.type;
  return 0;
}

Variant Variant::Null() {
  Variant v;
  v.vt = kVtNull;
  return v;
}
Variant Variant::Long(int32_t value) {
  Variant v;
  v.vt = kVtI4;
  v.i4 = value;
  return v;
}
Variant Variant::Real(double value) {
  Variant v;
  v.vt = kVtR8;
  v.r8 = value;
  return v;
}
Variant Variant::Text(std::string value) {
  Variant v;
  v.vt = kVtBstr;
  v.text = std::move(value);
  return v;
}
Variant Variant::Date(double value) {
  Variant v;
  v.vt = kVtDate;
  v.date = value;
  return v;
}
Variant Variant::Missing() {
  Variant v;
  v.vt = kVtError;
  v.error = kParamNotFound;
  return v;
}
Variant Variant::Bytes(std::vector<uint8_t> value) {
  Variant v;
  v.vt = kVtByteArray;
  v.bytes = std::move(value);
  return v;
}

double DateFromParts(int year, int month, int day, int hour, int minute, int second) {
  double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset);
  double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the fraction counts away from zero, as the date format has it.
  return days < 0 ? days - frac : days + frac;
}

void DateToParts(double date, int parts[6]) {
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  int64_t secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    whole += date < 0 ? -1 : 1;
  }
  CivilFromDays(static_cast<int64_t>(whole) - kEpochOffset, &parts[0], &parts[1], &parts[2]);
  parts[3] = static_cast<int>(secs / 3600);
  parts[4] = static_cast<int>(secs / 60 % 60);
  parts[5] = static_cast<int>(secs % 60);
}

bool DateFromText(const std::string& text, double* date) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n < 5) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  *date = DateFromParts(y, mo, d, h, mi, s);
  return true;
}

std::string DateToText(double date) {
  int p[6];
  DateToParts(date, p);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p[0], p[1], p[2], p[3], p[4], p[5]);
  return buf;
}

const char* EngineVersion() { return "3.6"; }

// ---- Database ----

std::unique_ptr<Database> Database::Open(const std::string& path, std::string* error) {
  std::unique_ptr<Database> db(new Database());
  if (sqlite3_open_v2(path.c_str(), &db->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    if (error) *error = db->db_ ? sqlite3_errmsg(db->db_) : "out of memory";
    return nullptr;
  }
  db->path_ = path;
  // A file that is not a database, or one without saved queries, is refused here rather than at
  // the first query.
  sqlite3_stmt* probe = Prepare(db->db_, "SELECT SqlText FROM SavedQuery WHERE Name = ?1", error);
  if (!probe || !Prepare(db->db_, "SELECT Type FROM SavedQueryParam WHERE QueryName = ?1 ORDER BY Position", error))
    return nullptr;
  sqlite3_busy_timeout(db->db_, 2000);
  // Only a change to the saved queries' own rows makes what was read of them stale.
  sqlite3_update_hook(
      db->db_,
      [](void* self, int, const char*, const char* table, sqlite3_int64) {
        if (sqlite3_stricmp(table, "SavedQuery") == 0 || sqlite3_stricmp(table, "SavedQueryParam") == 0)
          static_cast<Database*>(self)->savedStale_ = true;
      },
      db.get());
  return db;
}

Database::~Database() {
  if (!db_) return;
  DropCache(db_);
  sqlite3_close_v2(db_);
}

bool Database::Run(const std::string& sql, const std::vector<Variant>& values, std::string* error) {
  sqlite3_stmt* stmt = Prepare(db_, sql, error);
  if (!stmt || !BindAll(stmt, values, error)) return false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) {
    if (error) *error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::unique_ptr<QueryDef> Database::OpenQuery(const std::string& name) {
  // Saved queries are read once, and again after this connection changed their rows.
  if (savedStale_) {
    saved_.clear();
    savedStale_ = false;
  }
  auto it = saved_.find(name);
  if (it == saved_.end()) {
    sqlite3_stmt* stmt = Prepare(db_, "SELECT SqlText FROM SavedQuery WHERE Name = ?1", &error_);
    if (!stmt) return nullptr;
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      sqlite3_reset(stmt);
      error_ = "no saved query " + name;
      return nullptr;
    }
    const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    SavedQuery found{sql ? sql : "", {}};
    sqlite3_reset(stmt);
    stmt = Prepare(db_, "SELECT Type FROM SavedQueryParam WHERE QueryName = ?1 ORDER BY Position", &error_);
    if (!stmt) return nullptr;
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) found.types.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_reset(stmt);
    it = saved_.emplace(name, std::move(found)).first;
  }
  std::unique_ptr<QueryDef> q(new QueryDef(this, name, it->second.sql));
  q->types_ = it->second.types;
  q->values_.resize(q->types_.size(), Variant::Null());
  return q;
}

bool Database::QueryExists(const std::string& name) {
  sqlite3_stmt* stmt = Prepare(db_, "SELECT 1 FROM SavedQuery WHERE Name = ?1", &error_);
  if (!stmt) return false;
  sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_reset(stmt);
  return found;
}

bool Database::SetQuerySql(const std::string& name, const std::string& sql) {
  // The literal statements all pass through here: a change of one query's text keeps what was
  // read of the others (dropping them all made every literal statement read again each saved
  // query it used).
  const bool stale = savedStale_;
  if (!Run("INSERT INTO SavedQuery (Name, SqlText) VALUES (?1, ?2) ON CONFLICT (Name) DO UPDATE SET SqlText = ?2",
           {Variant::Text(name), Variant::Text(sql)}, &error_))
    return false;
  if (!stale) {
    savedStale_ = false;
    if (auto it = saved_.find(name); it != saved_.end()) it->second.sql = sql;
  }
  return true;
}

bool Database::BeginBatch() {
  if (batchDepth_++ > 0) return true;
  // Inside a transaction someone else opened, the rows go with it.
  batchOwned_ = sqlite3_get_autocommit(db_) != 0;
  if (batchOwned_ && !Run("BEGIN IMMEDIATE", {}, &error_)) {
    batchOwned_ = false;
    return false;
  }
  return true;
}

int Database::Changes() const { return sqlite3_changes(db_); }

void Database::FailBatch() {
  if (batchDepth_ > 0) batchFailed_ = true;
}

bool Database::CommitBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return true;
  const bool failed = batchFailed_;
  batchFailed_ = false;
  if (!batchOwned_) {
    // Inside a transaction someone else opened: theirs to end, but the failure is still said.
    if (failed) error_ = "a row of the batch could not be written";
    return !failed;
  }
  batchOwned_ = false;
  if (failed) {
    if (!sqlite3_get_autocommit(db_)) Run("ROLLBACK", {}, nullptr);
    error_ = "a row of the batch could not be written: none of it was kept";
    return false;
  }
  if (sqlite3_get_autocommit(db_)) return true;  // a failed statement already ended it
  if (Run("COMMIT", {}, &error_)) return true;
  const std::string why = error_;
  Run("ROLLBACK", {}, nullptr);
  error_ = why;
  return false;
}

bool Database::DeleteQuery(const std::string& name) {
  return Run("DELETE FROM SavedQueryParam WHERE QueryName = ?1", {Variant::Text(name)}, &error_) &&
         Run("DELETE FROM SavedQuery WHERE Name = ?1", {Variant::Text(name)}, &error_);
}

std::unique_ptr<QueryDef> Database::Literal(const std::string& sql, std::vector<Variant> values) {
  std::unique_ptr<QueryDef> q(new QueryDef(this, "", sql));
  q->types_.assign(values.size(), kTypeLong);
  q->values_ = std::move(values);
  return q;
}

// ---- QueryDef ----

int QueryDef::ParamType(int index) const {
  return index >= 0 && index < ParamCount() ? types_[index] : 0;
}

bool QueryDef::SetParam(int index, const Variant& value) {
  if (index < 0 || index >= ParamCount()) return false;
  values_[index] = value;
  return true;
}

bool QueryDef::Execute() {
  error_.clear();
  // One statement either happens whole or not at all.
  return db_->Run(sql_, values_, &error_);
}

std::unique_ptr<Recordset> QueryDef::OpenRecordset() {
  error_.clear();
  std::unique_ptr<Recordset> rs(new Recordset(db_));
  if (!rs->Load(sql_, values_)) {
    error_ = rs->Error();
    return nullptr;
  }
  return rs;
}

// ---- Recordset ----

namespace {
// Works out how a query's rows are read: a plain SELECT of one table is read with its row ids, so
// that its fields can be written.
void Describe(sqlite3* db, const std::string& sql, Statement* q) {
  q->run = q->stmt;
  q->first = 0;
  q->table.clear();
  q->origins.clear();
  const std::string withRowid = WithRowid(sql);
  if (!withRowid.empty())
    if (Statement* r = Kept(db, withRowid, nullptr)) {
      std::vector<std::string> origins;
      std::string table = SingleTable(r->stmt, 1, &origins);
      if (!table.empty()) {
        q->run = r->stmt;
        q->first = 1;
        q->table = std::move(table);
        q->origins = std::move(origins);
      }
    }
  q->names.clear();
  q->kinds.clear();
  const int n = sqlite3_column_count(q->run);
  for (int i = q->first; i < n; ++i) {
    q->names.emplace_back(sqlite3_column_name(q->run, i));
    q->kinds.push_back(KindOf(sqlite3_column_decltype(q->run, i)));
  }
  q->reprepares = sqlite3_stmt_status(q->run, SQLITE_STMTSTATUS_REPREPARE, 0);
  q->described = true;
  ++q->version;
}
}  // namespace

bool Recordset::Load(const std::string& sql, const std::vector<Variant>& values) {
  // The cells are kept, so that running the query again reuses their memory.
  cells_.clear();
  rows_ = 0;
  rowids_.clear();
  error_.clear();
  sqlite3* db = db_->Handle();
  Statement* q = Kept(db, sql, &error_);
  if (!q) return Fail();
  sqlite3_stmt* stmt = nullptr;
  int rc;
  for (int pass = 0;; ++pass) {
    if (!q->described) Describe(db, sql, q);
    stmt = q->run;
    if (stmt != q->stmt) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    if (!BindAll(stmt, values, &error_)) return Fail();
    rc = sqlite3_step(stmt);
    // A change of the schema re-compiles the statement at its first step, and may change its
    // columns: describe it again and start over.
    if (pass == 0 && sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) != q->reprepares) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      q->described = false;
      continue;
    }
    break;
  }
  if (from_ != q || fromVersion_ != q->version) {
    names_ = q->names;
    origins_ = q->origins;
    table_ = q->table;
    from_ = q;
    fromVersion_ = q->version;
  }
  const int first = q->first;
  const int n = static_cast<int>(q->kinds.size());
  for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
    for (int i = 0; i < n; ++i) {
      cells_.emplace_back();
      ReadColumn(stmt, first + i, q->kinds[static_cast<size_t>(i)], cells_.back());
    }
    ++rows_;
    if (first) rowids_.push_back(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db);
    return Fail();
  }
  MoveFirst();
  return true;
}

bool Recordset::Fail() {
  cells_.clear();
  rows_ = 0;
  rowids_.clear();
  names_.clear();
  origins_.clear();
  table_.clear();
  from_ = nullptr;
  position_ = -1;
  return false;
}

int Recordset::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (strcasecmp(names_[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

bool Recordset::MoveTo(int row) {
  if (row < 0 || row >= RecordCount()) return false;
  position_ = row;
  return true;
}

const Variant* Recordset::Field(int column) const {
  if (Bof() || Eof() || column < 0 || column >= FieldCount()) return nullptr;
  return &cells_[static_cast<size_t>(position_) * names_.size() + static_cast<size_t>(column)];
}

bool Recordset::SetField(int column, const Variant& value) {
  if (table_.empty()) {
    error_ = "the recordset cannot be written";
    return false;
  }
  if (Bof() || Eof() || column < 0 || column >= FieldCount()) return false;
  // The names come from the database's own schema, not from outside.
  std::string sql = "UPDATE \"" + table_ + "\" SET \"" + origins_[column] + "\" = ?1 WHERE _rowid_ = ?2";
  Variant id;
  id.vt = kVtR8;
  id.r8 = static_cast<double>(rowids_[position_]);
  if (!db_->Run(sql, {value, id}, &error_)) return false;
  cells_[static_cast<size_t>(position_) * names_.size() + static_cast<size_t>(column)] = value;
  return true;
}

bool Recordset::Requery(QueryDef& query) { return Load(query.Sql(), query.values_); }

}  // namespace host::dao
