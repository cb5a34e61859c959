// The local database: the working copy made at start, the engine and the open database, saved
// queries by name with typed parameters (DBQuery) read through recordsets with column bindings
// (DBRecordset), literal SQL through the temporary query "tmp" with one global binding table,
// value conversions, and the database log. Everything but the working copy and the log runs on
// the database thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/dao.h"

using DbVariant = host::dao::Variant;
using DbDaoRecordset = host::dao::Recordset;
using DbDaoDatabase = host::dao::Database;
using DbDaoQueryDef = host::dao::QueryDef;

// ---- Working copy, engine and database ----

// Copies "%sOnline.MDB" (data path 13) to "%sDB\Tmp.MDB" (data path 1): 1, or 0 after the
// low-disk box in the selected language.
int DbCreateLocalCopy();
int DbCreateEngine();  // 1 when the engine answers a version of at least 3.51, else 3
void DbReleaseEngine();
int DbEngineExists();
// Opens the database at `path`, finds or makes the temporary query, sets the fixed owners 9 and
// 13 and loads the part types and the tyre data: the tyre load's result, or 3.
int DbOpenLocal(const char* path);
// Why the last DbOpenLocal failed, in the selected language, for the player (the engine's own
// words included); empty once a database opened or before any failed. Any thread.
std::string DbOpenFailureText();
void DbCloseLocalDatabase();  // deletes the temporary query and closes
int DbLocalIsOpen();
void* DbLocalDatabase();      // the open DbDaoDatabase, or null
DbDaoDatabase* DbLocalDb();

// Writes while it lives go to the local database as one transaction, committed when it ends:
// a car's parts or any other batch of rows is written once, not once per row. Batches nest;
// without an open database it does nothing. Reads inside the batch see its rows. A statement
// that fails leaves the batch's other rows; a writer for which the rows belong together calls
// Fail, and then the outermost batch's end keeps none of them.
class DbBatch {
 public:
  DbBatch();
  ~DbBatch();
  void Fail();
  DbBatch(const DbBatch&) = delete;
  DbBatch& operator=(const DbBatch&) = delete;

 private:
  DbDaoDatabase* m_database;
};

// ---- Parameters and bindings ----

enum DBParamType : int32_t { DBPT_Long = 1, DBPT_String = 2, DBPT_TimeStamp = 3 };

// The timestamp layout of parameters and bindings.
struct DbTimestamp {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
};
static_assert(sizeof(DbTimestamp) == 16, "timestamp layout");

struct DBParam {
  int32_t index;
  int32_t kind;
  DBParam* next;
  void* m_DAOParam;  // unused here: the query definition keeps the values
  uint8_t initialised;
  union {
    int32_t l;
    char text[256];
    DbTimestamp ts;
  } value;
  uint8_t isNull;
};

// C type codes of the bindings.
enum DbCType : int32_t {
  DB_C_TEXT = 1,
  DB_C_LONG = 4,
  DB_C_SHORT = 5,
  DB_C_REAL = 7,
  DB_C_TIMESTAMP = 93,
  DB_C_USHORT = -17,
  DB_C_ULONG = -18,
};

struct DbBinding {
  int32_t column;  // -1 free
  int32_t cType;
  void* dest;
  int32_t size;
  int32_t* status;
};

constexpr int kDbRecordsetSlots = 112;
constexpr int kDbGlobalSlots = 64;

// ---- Saved queries ----

class DBRecordset;

class DBQuery {
 public:
  // Opens the saved query in `database`, or in the open local database when it is null. A
  // missing database, query or parameter list and an unsupported parameter type are fatal.
  explicit DBQuery(const char* name, DbDaoDatabase* database = nullptr);
  ~DBQuery();
  DBQuery(const DBQuery&) = delete;
  DBQuery& operator=(const DBQuery&) = delete;

  // 1, or 3 (nothing changed) for an index outside the parameters. SetParam(-1) passes the
  // parameter as missing.
  int SetParam(int index, int32_t value);
  int SetParamString(int index, const char* text);  // at most 255 characters are kept
  int SetParamTimestamp(int index, const DbTimestamp& ts);
  int SetParamNull(int index);
  int Execute();
  // Opens the rows into `recordset`; *empty (when given) gets 1 when there are none.
  int Open(DBRecordset* recordset, int* empty = nullptr);

  int ParamCount() const { return m_paramCount; }
  const DBParam* Param(int index) const;
  bool IsOpen() const { return m_queryDef != nullptr; }

 private:
  int ApplyParams();
  DBParam* Find(int index);
  DBParam* m_params = nullptr;
  std::unique_ptr<DbDaoQueryDef> m_queryDef;
  DbDaoDatabase* m_database = nullptr;
  std::string m_name;
  uint16_t m_paramCount = 0;
};

// ---- Recordsets ----

class DBRecordset {
 public:
  DBRecordset();
  ~DBRecordset();
  DBRecordset(const DBRecordset&) = delete;
  DBRecordset& operator=(const DBRecordset&) = delete;

  int ClearBindings();
  // 1, or 3 when the column is outside 0..111 or every slot is taken.
  int BindLong(int column, int32_t* dest, int32_t* status);
  int BindULong(int column, uint32_t* dest, int32_t* status);
  int BindShort(int column, int16_t* dest, int32_t* status);
  int BindText(int column, char* dest, int size, int32_t* status);
  int BindFloat(int column, float* dest, int32_t* status);
  int BindDouble(int column, double* dest, int32_t* status);
  int BindTimestamp(int column, DbTimestamp* dest, int32_t* status);
  // Fills the bound destinations from a row (0 the first): 1, or 3 when there is no such row.
  int Fetch(int row);
  uint32_t FetchFirstULong();
  int GetRecordCount();
  // A new value, or null; the caller frees it with DbFreeVariant.
  DbVariant* GetValue(int column, int row);
  DbVariant* GetValueByName(const char* name, int row);
  DbVariant* GetFirstValue();

  DbDaoRecordset* Dao() const { return m_recordset.get(); }
  void Attach(std::unique_ptr<DbDaoRecordset> recordset) { m_recordset = std::move(recordset); }
  int HighestColumn() const { return m_highest; }
  const DbBinding& Slot(int i) const { return m_bindings[i]; }

 private:
  int Bind(int column, int32_t cType, void* dest, int32_t size, int32_t* status);
  std::unique_ptr<DbDaoRecordset> m_recordset;
  DbBinding m_bindings[kDbRecordsetSlots];
  int32_t m_highest;
  int32_t m_slots;  // slots at and past this one are free
};

void DbFreeVariant(DbVariant* value);

// ---- Literal SQL through the temporary query ----

void DbClearBindings();
int DbBindColumn(int column, int32_t cType, void* dest, int32_t size, int32_t* status);
// 1 with a recordset that the caller closes with DbCloseRecordset; 3 with null.
int DbSelect(const char* sql, DbDaoRecordset** out);
void DbCloseRecordset(DbDaoRecordset* recordset);
int DbExecSql(const char* sql);
// The same with the statement's values bound to its parameters ?1..?N (numbers and byte arrays
// from outside never become part of its text). 1 or 3; the select's recordset as DbSelect's.
int DbExecSqlArgs(const char* sql, std::vector<DbVariant> values);
// Rows the last statement that wrote changed (0 without an open database).
int DbRowsChanged();
int DbSelectArgs(const char* sql, std::vector<DbVariant> values, DbDaoRecordset** out);
int DbSetTmpSql(const char* sql);
int DbFetchRow(DbDaoRecordset* recordset, int row);
uint32_t DbFetchFirstULong(DbDaoRecordset* recordset);
int DbRecordCount(DbDaoRecordset* recordset);
int DbSetFieldValue(DbDaoRecordset* recordset, int column, int row, const DbVariant& value);
DbVariant* DbGetFieldValue(DbDaoRecordset* recordset, int column, int row);
DbVariant* DbGetFieldValueByName(DbDaoRecordset* recordset, const char* name, int row);
DbVariant* DbGetFirstFieldValue(DbDaoRecordset* recordset);
int DbOpenQueryDef(const char* name, DbDaoDatabase* database, std::unique_ptr<DbDaoQueryDef>* out);

// ---- Values ----

int32_t DbVariantToInt(const DbVariant* value);
double DbVariantToReal(const DbVariant* value);
double DbVariantToRealCy(const DbVariant* value);
// A byte array's element count (and bytes): 1, or 3 for an empty array or any other value.
int DbArrayAccess(const DbVariant* value, uint32_t* count, const uint8_t** data = nullptr);
int DbArrayUnaccess(const DbVariant* value);

// ---- Log ----

// Appends a formatted line to the database log while the log switch is on. The log is the file
// named by the setting "DbLogFile" (under the product key), else dblog.txt in the user's
// configuration folder; the switch is the setting "DbLog" (1 on).
void DbLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbLogSetEnabled(bool on);
bool DbLogEnabled();
std::string DbLogPath();
void DbLogClose();
void DbRemoveLog();
// Logs "%s(%d) %s" and rethrows the exception being handled.
[[noreturn]] void DbRaiseError(const char* text, const char* file, int line);
