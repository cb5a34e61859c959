/*
 * Keeps one process-wide local database open and runs saved or literal SQL against it, copying
 * fields into memory the caller has bound. Saved-query parameters wait in a linked list until
 * Execute or Open hands them to the query definition. Rows then pass through a binding table,
 * where Store converts each value to the bound C type; a DBRecordset has its own table, while
 * literal SQL shares gGlobal. Unless a database is passed in, DbOpenLocal must have opened one
 * first. The log state and the open-failure text each have a mutex; the other shared state has
 * none and relies on staying on one thread.
 */
#include "db/dbquery.h"

#include "db/dbcode.h"
#include "db/interim.h"
#include "host/dirs.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "host/registry.h"
#include "platform/sysabort.h"
#include "shell/amf.h"
#include "shell/paths.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

AMF_MODULE();

namespace dao = host::dao;

namespace {

// Sole owner of the open database. DBQuery and DbBatch keep plain pointers to it, so they must be
// finished with before it is closed or reopened.
std::unique_ptr<dao::Database> gDatabase;
bool gEngine = false;
DbBinding gGlobal[kDbGlobalSlots];
// Every slot starts free.
[[maybe_unused]] const bool gGlobalCleared = [] {
  std::memset(gGlobal, 0xFF, sizeof gGlobal);
  return true;
}();

const char* const kTmpQuery = "tmp";

// The reports carry the error number 0 and this module's name.
constexpr const char* kModule = "DBQuery";

const char* KindName(int kind) {
  switch (kind) {
    case DBPT_Long: return "DBPT_Long";
    case DBPT_String: return "DBPT_String";
    case DBPT_TimeStamp: return "DBPT_TimeStamp";
    default: return "";
  }
}

// Bytes of 0xFF make column read -1, the mark of a free slot. The pointers become all ones too,
// not null, so test column before using dest or status.
void ClearSlots(DbBinding* slots, int count) { std::memset(slots, 0xFF, sizeof(DbBinding) * count); }

// The slot taken, or -1 when every slot is.
int PutSlot(DbBinding* slots, int count, int column, int32_t cType, void* dest, int32_t size, int32_t* status) {
  // Takes the first free slot. Slots are only freed all together, so used ones stay packed at the
  // front. Binding a column twice takes two slots, and a fetch serves both.
  for (int i = 0; i < count; ++i)
    if (slots[i].column == -1) {
      slots[i] = {column, cType, dest, size, status};
      return i;
    }
  return -1;
}

// The bytes a destination of this binding holds.
size_t DestWidth(const DbBinding& b) {
  switch (b.cType) {
    case DB_C_TEXT: return b.size > 0 ? static_cast<size_t>(b.size) : 0;
    case DB_C_SHORT:
    case DB_C_USHORT: return 2;
    // DB_C_REAL covers both float and double; only a size of exactly 4 means float.
    case DB_C_REAL: return b.size == 4 ? 4 : 8;
    case DB_C_TIMESTAMP: return sizeof(DbTimestamp);
    default: return 4;
  }
}

// Writes the first (up to) four bytes of a destination without passing its end.
void FillHead(const DbBinding& b, uint8_t byte) {
  // A short gets two bytes and a three-byte text gets three, while a double has just its first
  // four overwritten. Filling with 0xFF makes a 32-bit integer read -1.
  if (b.dest) std::memset(b.dest, byte, std::min<size_t>(4, DestWidth(b)));
}

void SetStatus(const DbBinding& b, int32_t value) {
  if (b.status) *b.status = value;
}

// The value as text, for a text binding of a field of another type.
std::string AsText(const DbVariant& v) {
  char buf[64];
  switch (v.vt) {
    case dao::kVtBstr: return v.text;
    case dao::kVtI2: return std::to_string(v.i2);
    case dao::kVtI4: return std::to_string(v.i4);
    case dao::kVtUi1: return std::to_string(v.ui1);
    case dao::kVtI1: return std::to_string(v.i1);
    // %g keeps six significant digits, so 1234567 comes out as 1.23457e+06.
    case dao::kVtR4: std::snprintf(buf, sizeof buf, "%g", v.r4); return buf;
    case dao::kVtR8: std::snprintf(buf, sizeof buf, "%g", v.r8); return buf;
    // Currency is an integer count of ten-thousandths: 12345 becomes 1.2345.
    case dao::kVtCy: std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v.cy) / 10000.0); return buf;
    case dao::kVtBool: return v.boolean ? "True" : "False";
    case dao::kVtDate: return dao::DateToText(v.date);
    case dao::kVtByteArray: return std::string(v.bytes.begin(), v.bytes.end());
    default: return {};
  }
}

bool AsDate(const DbVariant& v, double* date) {
  // A date is taken as it is and text is parsed; other types are refused, and Store then writes an
  // all-zero timestamp.
  if (v.vt == dao::kVtDate) {
    *date = v.date;
    return true;
  }
  if (v.vt == dao::kVtBstr) return dao::DateFromText(v.text, date);
  return false;
}

// Stores one field into one binding. The status is the source length for text, else 0.
void Store(const DbBinding& b, const DbVariant& v) {
  switch (b.cType) {
    case DB_C_TEXT: {
      std::string t = AsText(v);
      if (b.dest && b.size > 0) {
        size_t n = std::min(t.size(), static_cast<size_t>(b.size));
        std::memcpy(b.dest, t.data(), n);
        // The terminator is written only if there is room. With size 4, "abc" is terminated, but
        // "abcdef" leaves "abcd" with no terminator.
        if (n < static_cast<size_t>(b.size)) static_cast<char*>(b.dest)[n] = '\0';
      }
      // This is the full length, not the copied one, so a status above the bound size tells the
      // caller that the text was cut.
      SetStatus(b, static_cast<int32_t>(t.size()));
      return;
    }
    case DB_C_LONG:
    case DB_C_ULONG: {
      // Both signed and unsigned go through the signed conversion, so the result stays within the
      // signed 32-bit range. Types it does not take, such as text, dates and currency, store 0
      // with status 0.
      int32_t n = DbVariantToInt(&v);
      if (b.dest) std::memcpy(b.dest, &n, 4);
      SetStatus(b, 0);
      return;
    }
    case DB_C_SHORT:
    case DB_C_USHORT: {
      // Only the low 16 bits are kept: 70000 is stored as 4464.
      int16_t n = static_cast<int16_t>(DbVariantToInt(&v));
      if (b.dest) std::memcpy(b.dest, &n, 2);
      SetStatus(b, 0);
      return;
    }
    case DB_C_REAL: {
      double d = DbVariantToReal(&v);
      if (b.dest) {
        if (b.size == 4) {
          float f = static_cast<float>(d);
          std::memcpy(b.dest, &f, 4);
        } else {
          std::memcpy(b.dest, &d, 8);
        }
      }
      SetStatus(b, 0);
      return;
    }
    case DB_C_TIMESTAMP: {
      double date = 0;
      // Starts all zero, so a value that is no date gives month 0 while the status is still 0.
      DbTimestamp ts{};
      if (AsDate(v, &date)) {
        int p[6];
        dao::DateToParts(date, p);
        ts = {static_cast<int16_t>(p[0]), static_cast<uint16_t>(p[1]), static_cast<uint16_t>(p[2]),
              static_cast<uint16_t>(p[3]), static_cast<uint16_t>(p[4]), static_cast<uint16_t>(p[5]), 0};
      }
      if (b.dest) std::memcpy(b.dest, &ts, sizeof ts);
      SetStatus(b, 0);
      return;
    }
    // An unknown type code leaves the destination untouched and shows only in the status.
    default: SetStatus(b, -1); return;
  }
}

const DbVariant* FieldAt(dao::Recordset* rs, int column, int row) {
  // Bof and Eof both true means there are no rows at all, so no move is tried.
  if (!rs || (rs->Bof() && rs->Eof())) return nullptr;
  if (!rs->MoveTo(row)) return nullptr;
  return rs->Field(column);
}

DbVariant* CopyOf(const DbVariant* v) {
  // Only the empty type becomes a null pointer; other types come back as a copy the caller owns.
  // Callers should therefore look at the type of the result as well as testing for null.
  if (!v || v->vt == dao::kVtEmpty) return nullptr;
  return new (std::nothrow) DbVariant(*v);
}

// Guards gLogFile and gLogSwitch. It is not recursive, so nothing that takes it may be called
// while it is held.
std::mutex gLogLock;
FILE* gLogFile = nullptr;
int gLogSwitch = -1;  // -1: not read from the settings yet

const char* const kProductSettings = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

const char* const kCopyCaptions[] = {"Warning", "Warnung", "Avertissement", "Advertencia", "Attenzione", "Varning"};
// The four text tables share one language order and are indexed without a check, so a new language
// needs an entry in each. A literal is split after an escape such as \xdf because a hex escape
// would otherwise swallow a following letter like e as another digit.
const char* const kCopyTexts[] = {
    "Caldrevo was unable to create the local database. Your hard drive does not have enough free space.\n"
    "Please refer to the reference card and/or readme file.",
    "Auf Ihrer Festplatte sind weniger als 1 MB frei.\nFalls Sie auf Probleme sto\xdf" "en, ziehen Sie bitte die\n"
    "Referenzkarte oder die Readme-Datei zu Rate.",
    "Votre disque dur dispose de moins d' 1 Mo d'espace libre.\n  Si le probl\xe8me est confirm\xe9, veuillez vous\n"
    " reporter \xe0 la carte de r\xe9" "f\xe9rence et/ou au fichier lisezmoi.",
    "Tu disco duro tiene menos de 1Mb de espacio libre disponible.\n  Si tienes alg\xfan problema por favor consulta\n"
    " la tarjeta de referencia y/o el fichero Leeme",
    "Il tuo hard disk dispone di meno di 1MB di spazio libero.\nSe si verificano problemi leggi il manuale e/o il "
    "file readme.",
    "Din h\xe5rd disk har mindre \xe4n 1MB ledigt utrymme.  Om n\xe5gra \nproblem uppst\xe5r, var v\xe4nlig "
    "konsultera referensh\xe4" "ftet\n och/eller readme filen",
};

// The shipped database is not there at all: no room on the disk would help.
const char* const kMissingTexts[] = {
    "Caldrevo was unable to create the local database: the file Online.MDB is missing.\n"
    "Please reinstall Caldrevo.",
    "Caldrevo konnte die lokale Datenbank nicht anlegen: die Datei Online.MDB fehlt.\n"
    "Bitte installieren Sie Caldrevo neu.",
    "Caldrevo n'a pas pu cr\xe9" "er la base de donn\xe9" "es locale : le fichier Online.MDB est introuvable.\n"
    "Veuillez r\xe9installer Caldrevo.",
    "Caldrevo no pudo crear la base de datos local: falta el fichero Online.MDB.\n"
    "Por favor, vuelve a instalar Caldrevo.",
    "Caldrevo non \xe8 riuscito a creare il database locale: manca il file Online.MDB.\n"
    "Reinstalla Caldrevo.",
    "Caldrevo kunde inte skapa den lokala databasen: filen Online.MDB saknas.\n"
    "Installera om Caldrevo.",
};

// The working copy is there but will not open (a damaged Online.MDB, say): %s is the engine's reason.
const char* const kOpenTexts[] = {
    "Caldrevo could not open its local database, made from the file Online.MDB (%s).\n"
    "Please reinstall Caldrevo.",
    "Caldrevo konnte seine lokale Datenbank, aus der Datei Online.MDB angelegt, nicht \xf6" "ffnen (%s).\n"
    "Bitte installieren Sie Caldrevo neu.",
    "Caldrevo n'a pas pu ouvrir sa base de donn\xe9" "es locale, cr\xe9\xe9" "e \xe0 partir du fichier Online.MDB (%s).\n"
    "Veuillez r\xe9installer Caldrevo.",
    "Caldrevo no pudo abrir su base de datos local, creada a partir del fichero Online.MDB (%s).\n"
    "Por favor, vuelve a instalar Caldrevo.",
    "Caldrevo non \xe8 riuscito ad aprire il suo database locale, creato dal file Online.MDB (%s).\n"
    "Reinstalla Caldrevo.",
    "Caldrevo kunde inte \xf6ppna sin lokala databas, skapad fr\xe5n filen Online.MDB (%s).\n"
    "Installera om Caldrevo.",
};

std::mutex gOpenFailureLock;
std::string gOpenFailure;  // under gOpenFailureLock

void NoteOpenFailure(const std::string& reason) {
  std::string text;
  // An empty reason clears the stored text, which is how a successful open is recorded.
  if (!reason.empty()) {
    const char* format = kOpenTexts[Paths_LanguageIndex()];
    // The reason replaces the two characters of %s, so this size is always enough. A 100-character
    // format with a 10-character reason reserves 110 and writes 108; the second resize trims the
    // rest.
    text.resize(std::strlen(format) + reason.size());
    text.resize(size_t(std::snprintf(text.data(), text.size() + 1, format, reason.c_str())));
  }
  // The text is built before locking, so the lock covers only the move.
  std::lock_guard<std::mutex> g(gOpenFailureLock);
  gOpenFailure = std::move(text);
}

}  // namespace

// Returns a copy made under the lock, so the caller's string is unaffected by a later open.
std::string DbOpenFailureText() {
  std::lock_guard<std::mutex> g(gOpenFailureLock);
  return gOpenFailure;
}

// ---- Working copy, engine and database ----

int DbCreateLocalCopy() {
  std::string from = host::ResolvePath(std::string(Paths_GetPath(13)) + "Online.MDB");
  std::string to = host::ResolvePath(std::string(Paths_GetPath(1)) + "DB\\Tmp.MDB");
  std::error_code ec;
  // A failure here is dropped on purpose of the next step: if the folder is really unavailable,
  // the copy fails and reports it.
  std::filesystem::create_directories(host::DirName(to), ec);
  ec.clear();
  // Overwriting means that whatever an earlier run left in the working copy is lost.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) return 1;
  DbLog("DbCreateLocalCopy: %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
  const int lang = Paths_LanguageIndex();
  std::error_code probe;
  // The file counts as missing only when the probe itself succeeded. If the probe fails, the
  // disk-space text is shown instead.
  const bool absent = !std::filesystem::exists(from, probe) && !probe;
  host::MessageBox(absent ? kMissingTexts[lang] : kCopyTexts[lang], kCopyCaptions[lang],
                   host::kMbOk | host::kMbIconWarning);
  return 0;
}

int DbCreateEngine() {
  const char* version = dao::EngineVersion();
  DbLog("DAO Engine version: %s\n", version);
  float found = 0;
  // A version that does not start with a number counts as 0 and is refused below.
  if (std::sscanf(version, "%f", &found) != 1) found = 0;
  // The f suffix matters: 3.51 held in a float is slightly less than the double 3.51, so comparing
  // with the double would refuse version 3.51 itself.
  if (found < 3.51f) {
    DbLog("DAO Version inadequate. Found %f, wanted %f!\n", found, 3.51);
    gEngine = false;
    return DB_FAILURE;
  }
  gEngine = true;
  return DB_SUCCESS;
}

void DbReleaseEngine() { gEngine = false; }
int DbEngineExists() { return gEngine ? 1 : 0; }

int DbOpenLocal(const char* path) {
  // The old database goes first, so a failed open leaves none open rather than the previous one.
  DbCloseLocalDatabase();
  std::string error;
  std::string where = host::ResolvePath(path ? path : "");
  if (where.size() > 259) {
    DbLog("DbOpenLocal: path too long\n");
    NoteOpenFailure("path too long");
    return DB_FAILURE;
  }
  gDatabase = dao::Database::Open(where, &error);
  if (!gDatabase) {
    DbLog("DbOpenLocal: %s: %s\n", where.c_str(), error.c_str());
    // The question mark stands in for an empty reason, which NoteOpenFailure would take as success
    // and clear the text.
    NoteOpenFailure(error.empty() ? "?" : error);
    return DB_FAILURE;
  }
  // The SQL given here only brings the query into being; DbSetTmpSql replaces it before each
  // literal statement that uses it.
  if (!gDatabase->QueryExists(kTmpQuery) && !gDatabase->SetQuerySql(kTmpQuery, "SELECT Max(PartID) AS Expr1 FROM Part;")) {
    DbLog("DbOpenLocal: %s\n", gDatabase->Error().c_str());
    NoteOpenFailure(gDatabase->Error().empty() ? "?" : gDatabase->Error());
    gDatabase.reset();
    return DB_FAILURE;
  }
  // From here on the database stays open, even if the tyre load below returns a failure. Callers
  // that need to know whether it is open should ask DbLocalIsOpen. Either load hook may be absent,
  // and the result of loading the part types is not looked at.
  NoteOpenFailure("");
  gDbService.ownerA = 9;
  gDbService.ownerB = 13;
  const tDbCatalogHooks& catalog = DbCatalogHooks();
  if (catalog.loadPartTypes) catalog.loadPartTypes();
  return catalog.loadTireAux ? catalog.loadTireAux() : DB_SUCCESS;
}

void DbCloseLocalDatabase() {
  // Makes repeated calls harmless, including the one DbOpenLocal makes when nothing is open yet.
  if (!gDatabase) return;
  // The tyre table was read when the database opened; it goes with it. Without the database
  // thread this thread is the database's only user, and the tables it retired go too.
  const tDbCatalogHooks& catalog = DbCatalogHooks();
  if (catalog.freeTireAux) catalog.freeTireAux();
  if (!DbThreadRunning() && catalog.freeRetiredTireAux) catalog.freeRetiredTireAux();
  // Must come before the reset, while there is still a database to delete the query from. The next
  // open of the same file then creates it again.
  gDatabase->DeleteQuery(kTmpQuery);
  gDatabase.reset();
}

int DbLocalIsOpen() { return gDatabase ? 1 : 0; }
void* DbLocalDatabase() { return gDatabase.get(); }
DbDaoDatabase* DbLocalDb() { return gDatabase.get(); }

// The pointer is taken once, so the batch ends on the database it began on. That database must
// stay open for as long as the batch lives.
DbBatch::DbBatch() : m_database(gDatabase.get()) {
  if (m_database && !m_database->BeginBatch())
    DbLog("DbBatch: %s\n", m_database->Error().c_str());
}

void DbBatch::Fail() {
  if (m_database) m_database->FailBatch();
}

// The commit is issued after Fail as well: Fail only marks the batch, and the database decides at
// the outermost end whether the rows are kept.
DbBatch::~DbBatch() {
  if (m_database && !m_database->CommitBatch())
    DbLog("DbBatch: %s\n", m_database->Error().c_str());
}

// ---- DBQuery ----

DBQuery::DBQuery(const char* name, DbDaoDatabase* database) : m_name(name ? name : "") {
  m_database = database ? database : gDatabase.get();
  if (!m_database) {
    // SYS_abort can come back, so each report in this constructor is followed by a return. The
    // query definition is then null, which makes ApplyParams refuse every later Execute or Open.
    SYS_abort("No database open for query %s", m_name.c_str());
    return;
  }
  m_queryDef = m_database->OpenQuery(m_name);
  if (!m_queryDef) {
    SYS_abort("Internal Error#%d %s(%d) DB ERROR: query %s not found in db", 0, kModule, __LINE__, m_name.c_str());
    return;
  }
  const int count = m_queryDef->ParamCount();
  // Points at the link to fill next, so parameters are appended in index order with no special
  // case for the first.
  DBParam** tail = &m_params;
  for (int i = 0; i < count; ++i) {
    // Zeroed memory gives a null next and a clear initialised flag, which ApplyParams relies on to
    // spot parameters never set. The node must be released with free, not delete.
    auto* p = static_cast<DBParam*>(std::calloc(1, sizeof(DBParam)));
    if (!p) {
      SYS_abort("Can't get m_DAOParam in DBParam");
      m_queryDef.reset();
      return;
    }
    p->index = i;
    switch (m_queryDef->ParamType(i)) {
      case dao::kTypeLong: p->kind = DBPT_Long; break;
      case dao::kTypeText: p->kind = DBPT_String; break;
      case dao::kTypeDate: p->kind = DBPT_TimeStamp; break;
      default:
        // This node is not linked yet, so the destructor would not find it; the earlier ones are
        // freed there.
        std::free(p);
        SYS_abort("unsupported dbparam type");
        // A cancelled report leaves a query that refuses to run.
        m_queryDef.reset();
        return;
    }
    *tail = p;
    tail = &p->next;
    ++m_paramCount;
  }
}

DBQuery::~DBQuery() {
  while (m_params) {
    DBParam* next = m_params->next;
    std::free(m_params);
    m_params = next;
  }
}

DBParam* DBQuery::Find(int index) {
  if (index < 0 || index >= m_paramCount) return nullptr;
  DBParam* p = m_params;
  while (p && p->index != index) p = p->next;
  return p;
}

// The cast only lets both versions share one search; Find changes nothing.
const DBParam* DBQuery::Param(int index) const { return const_cast<DBQuery*>(this)->Find(index); }

int DBQuery::SetParam(int index, int32_t value) {
  DBParam* p = Find(index);
  if (!p) return DB_FAILURE;
  // The setters do not compare the parameter's kind. The value is a union that ApplyParams reads
  // by the kind the query declared, so the caller must pick the matching setter.
  p->value.l = value;
  p->initialised = 1;
  p->isNull = 0;
  return DB_SUCCESS;
}

int DBQuery::SetParamString(int index, const char* text) {
  DBParam* p = Find(index);
  if (!p) return DB_FAILURE;
  // A null pointer becomes an empty text, not a database null; SetParamNull is the way to pass
  // that.
  std::snprintf(p->value.text, sizeof p->value.text, "%s", text ? text : "");
  p->initialised = 1;
  p->isNull = 0;
  return DB_SUCCESS;
}

int DBQuery::SetParamTimestamp(int index, const DbTimestamp& ts) {
  DBParam* p = Find(index);
  if (!p) return DB_FAILURE;
  p->value.ts = ts;
  p->initialised = 1;
  p->isNull = 0;
  return DB_SUCCESS;
}

int DBQuery::SetParamNull(int index) {
  DBParam* p = Find(index);
  if (!p) return DB_FAILURE;
  // Setting null counts as initialising. The old value stays in the union but is ignored until
  // another setter clears isNull.
  p->initialised = 1;
  p->isNull = 1;
  return DB_SUCCESS;
}

int DBQuery::ApplyParams() {
  if (!m_queryDef) return DB_FAILURE;
  // Values stay in the list after use, so a query can be run again with only the changed
  // parameters set.
  for (DBParam* p = m_params; p; p = p->next) {
    if (!p->initialised) {
      SYS_abort("%s, Parameter defined but not initialized, index %d type %s", m_name.c_str(), p->index,
                KindName(p->kind));
      return DB_FAILURE;
    }
    DbVariant v;
    if (p->isNull) {
      v = DbVariant::Null();
    } else if (p->kind == DBPT_Long) {
      // Because -1 stands for a missing parameter, the number -1 itself cannot be passed to the
      // query this way.
      v = p->value.l == -1 ? DbVariant::Missing() : DbVariant::Long(p->value.l);
    } else if (p->kind == DBPT_String) {
      v = DbVariant::Text(std::string(p->value.text, strnlen(p->value.text, sizeof p->value.text)));
    } else {
      const DbTimestamp& t = p->value.ts;
      // Seconds are passed as 0 and the fraction is dropped, so 12:34:56 reaches the query as
      // 12:34:00.
      v = DbVariant::Date(dao::DateFromParts(t.year, t.month, t.day, t.hour, t.minute, 0));
    }
    if (!m_queryDef->SetParam(p->index, v)) return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DBQuery::Execute() {
  if (ApplyParams() != DB_SUCCESS) return DB_FAILURE;
  if (!m_queryDef->Execute()) {
    DbLog("%s: %s\n", m_name.c_str(), m_queryDef->Error().c_str());
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DBQuery::Open(DBRecordset* recordset, int* empty) {
  // Set before anything can fail, so a caller that looks only at this flag sees a failed open as
  // no rows.
  if (empty) *empty = 1;
  if (!recordset || ApplyParams() != DB_SUCCESS) return DB_FAILURE;
  // A recordset already attached is run again with this query instead of being replaced. The
  // column bindings survive in both cases, as they belong to the DBRecordset.
  if (DbDaoRecordset* held = recordset->Dao()) {
    if (!held->Requery(*m_queryDef)) {
      DbLog("%s: %s\n", m_name.c_str(), held->Error().c_str());
      return DB_FAILURE;
    }
  } else {
    std::unique_ptr<DbDaoRecordset> rs = m_queryDef->OpenRecordset();
    if (!rs) {
      DbLog("%s: %s\n", m_name.c_str(), m_queryDef->Error().c_str());
      return DB_FAILURE;
    }
    recordset->Attach(std::move(rs));
  }
  // Standing before the first row straight after opening means that there are no rows.
  if (empty) *empty = recordset->Dao()->Bof() ? 1 : 0;
  return DB_SUCCESS;
}

// ---- DBRecordset ----

DBRecordset::DBRecordset() { ClearBindings(); }
DBRecordset::~DBRecordset() = default;

int DBRecordset::ClearBindings() {
  ClearSlots(m_bindings, kDbRecordsetSlots);
  m_highest = -1;
  m_slots = 0;
  return DB_SUCCESS;
}

int DBRecordset::Bind(int column, int32_t cType, void* dest, int32_t size, int32_t* status) {
  // The lower bound also keeps out -1, which would leave the slot marked as free.
  if (column < 0 || column >= kDbRecordsetSlots) return DB_FAILURE;
  const int slot = PutSlot(m_bindings, kDbRecordsetSlots, column, cType, dest, size, status);
  if (slot < 0) return DB_FAILURE;
  // After three binds this is 3, and Fetch walks three slots instead of all 112.
  if (slot >= m_slots) m_slots = slot + 1;
  if (column > m_highest) m_highest = column;
  return DB_SUCCESS;
}

int DBRecordset::BindLong(int c, int32_t* d, int32_t* s) { return Bind(c, DB_C_LONG, d, 4, s); }
int DBRecordset::BindULong(int c, uint32_t* d, int32_t* s) { return Bind(c, DB_C_ULONG, d, 4, s); }
int DBRecordset::BindShort(int c, int16_t* d, int32_t* s) { return Bind(c, DB_C_SHORT, d, 2, s); }
int DBRecordset::BindText(int c, char* d, int size, int32_t* s) { return Bind(c, DB_C_TEXT, d, size, s); }
int DBRecordset::BindFloat(int c, float* d, int32_t* s) { return Bind(c, DB_C_REAL, d, 4, s); }
int DBRecordset::BindDouble(int c, double* d, int32_t* s) { return Bind(c, DB_C_REAL, d, 8, s); }
int DBRecordset::BindTimestamp(int c, DbTimestamp* d, int32_t* s) {
  return Bind(c, DB_C_TIMESTAMP, d, sizeof(DbTimestamp), s);
}

int DBRecordset::Fetch(int row) {
  const DbBinding* const end = m_bindings + m_slots;
  // Everything is marked as unread before the move, so no status keeps a value from the row
  // fetched before.
  for (const DbBinding* b = m_bindings; b != end; ++b) {
    if (b->column == -1 || b->column > m_highest) continue;
    SetStatus(*b, -1);
    FillHead(*b, 0xFF);
  }
  bool haveRow = m_recordset && m_recordset->MoveTo(row);
  for (const DbBinding* p = m_bindings; p != end; ++p) {
    const DbBinding& b = *p;
    if (b.column == -1) continue;
    const DbVariant* v = haveRow ? m_recordset->Field(b.column) : nullptr;
    // With no such row or column the head is filled with 0xFF, and a long reads -1. A null field
    // below zeroes the head instead, so the destination tells apart two cases that share the
    // status -1.
    if (!v) {
      FillHead(b, 0xFF);
      SetStatus(b, -1);
      continue;
    }
    if (v->IsNullOrEmpty()) {
      FillHead(b, 0);
      SetStatus(b, -1);
      continue;
    }
    Store(b, *v);
  }
  // Only the row decides the result; a bound column that does not exist shows in its status alone.
  return haveRow ? DB_SUCCESS : DB_FAILURE;
}

uint32_t DBRecordset::FetchFirstULong() {
  if (!m_recordset) return 0;
  uint32_t value = 0;
  int32_t status = -1;
  ClearBindings();
  // The binding points at locals, so it has to be cleared again before returning. Any bindings the
  // caller had set are lost as well.
  BindULong(0, &value, &status);
  Fetch(0);
  ClearBindings();
  // A null field, a missing row and a stored 0 all come back as 0.
  return status == 0 ? value : 0;
}

int DBRecordset::GetRecordCount() { return DbRecordCount(m_recordset.get()); }

DbVariant* DBRecordset::GetValue(int column, int row) { return DbGetFieldValue(m_recordset.get(), column, row); }
DbVariant* DBRecordset::GetValueByName(const char* name, int row) {
  return DbGetFieldValueByName(m_recordset.get(), name, row);
}
DbVariant* DBRecordset::GetFirstValue() { return DbGetFirstFieldValue(m_recordset.get()); }

void DbFreeVariant(DbVariant* value) { delete value; }

// ---- Literal SQL ----

void DbClearBindings() { ClearSlots(gGlobal, kDbGlobalSlots); }

// Bindings stay in force from one recordset to the next until DbClearBindings, so the destinations
// must live that long.
int DbBindColumn(int column, int32_t cType, void* dest, int32_t size, int32_t* status) {
  return PutSlot(gGlobal, kDbGlobalSlots, column, cType, dest, size, status) >= 0 ? DB_SUCCESS : DB_FAILURE;
}

int DbSetTmpSql(const char* sql) {
  if (!gDatabase || !sql) return DB_FAILURE;
  return gDatabase->SetQuerySql(kTmpQuery, sql) ? DB_SUCCESS : DB_FAILURE;
}

int DbSelect(const char* sql, DbDaoRecordset** out) {
  if (out) *out = nullptr;
  if (!out || DbSetTmpSql(sql) != DB_SUCCESS) return DB_FAILURE;
  std::unique_ptr<DbDaoQueryDef> q = gDatabase->OpenQuery(kTmpQuery);
  std::unique_ptr<DbDaoRecordset> rs = q ? q->OpenRecordset() : nullptr;
  if (!rs) {
    // Without a query definition there is no error of its own to read, so the database's error is
    // logged instead.
    DbLog("DbSelect: %s: %s\n", sql, q ? q->Error().c_str() : gDatabase->Error().c_str());
    return DB_FAILURE;
  }
  *out = rs.release();
  return DB_SUCCESS;
}

void DbCloseRecordset(DbDaoRecordset* recordset) { delete recordset; }

int DbExecSql(const char* sql) {
  if (DbSetTmpSql(sql) != DB_SUCCESS) return DB_FAILURE;
  std::unique_ptr<DbDaoQueryDef> q = gDatabase->OpenQuery(kTmpQuery);
  if (!q || !q->Execute()) {
    DbLog("DbExecSql: %s: %s\n", sql, q ? q->Error().c_str() : gDatabase->Error().c_str());
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbExecSqlArgs(const char* sql, std::vector<DbVariant> values) {
  if (!gDatabase || !sql) return DB_FAILURE;
  // The statement does not go through the temporary query, so the SQL saved there is left as it
  // was.
  std::unique_ptr<DbDaoQueryDef> q = gDatabase->Literal(sql, std::move(values));
  if (!q->Execute()) {
    DbLog("DbExecSql: %s: %s\n", sql, q->Error().c_str());
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbRowsChanged() { return gDatabase ? gDatabase->Changes() : 0; }

int DbSelectArgs(const char* sql, std::vector<DbVariant> values, DbDaoRecordset** out) {
  if (out) *out = nullptr;
  if (!gDatabase || !sql || !out) return DB_FAILURE;
  std::unique_ptr<DbDaoQueryDef> q = gDatabase->Literal(sql, std::move(values));
  std::unique_ptr<DbDaoRecordset> rs = q->OpenRecordset();
  if (!rs) {
    DbLog("DbSelect: %s: %s\n", sql, q->Error().c_str());
    return DB_FAILURE;
  }
  *out = rs.release();
  return DB_SUCCESS;
}

int DbFetchRow(DbDaoRecordset* recordset, int row) {
  // The loop below stops at the first missing column, so this pass is what gives the bindings
  // after it their -1.
  for (const DbBinding& b : gGlobal)
    if (b.column != -1) SetStatus(b, -1);
  bool haveRow = recordset && recordset->MoveTo(row);
  for (const DbBinding& b : gGlobal) {
    if (b.column == -1) continue;
    const DbVariant* v = haveRow ? recordset->Field(b.column) : nullptr;
    if (!v) {
      SetStatus(b, -1);
      break;
    }
    if (v->IsNullOrEmpty()) {
      SetStatus(b, -1);
      // One zero byte is enough to empty a text. A wider number keeps its other bytes, so a null
      // has to be recognised by the status.
      if (b.dest && DestWidth(b) > 0) *static_cast<uint8_t*>(b.dest) = 0;
      continue;
    }
    Store(b, *v);
  }
  // Success is returned even when the row does not exist; callers must look at the statuses.
  return DB_SUCCESS;
}

uint32_t DbFetchFirstULong(DbDaoRecordset* recordset) {
  uint32_t value = 0;
  int32_t status = -1;
  // The binding table is shared, so calling this between binding and fetching discards the
  // caller's bindings.
  DbClearBindings();
  DbBindColumn(0, DB_C_ULONG, &value, 4, &status);
  DbFetchRow(recordset, 0);
  DbClearBindings();
  return status == 0 ? value : 0;
}

int DbRecordCount(DbDaoRecordset* recordset) {
  if (!recordset) return 0;
  // A DAO recordset may count only the rows visited so far, so it is moved to the end first. The
  // current row is the first one afterwards, wherever it was before.
  recordset->MoveLast();
  int n = recordset->RecordCount();
  recordset->MoveFirst();
  return n;
}

int DbSetFieldValue(DbDaoRecordset* recordset, int column, int row, const DbVariant& value) {
  // An empty recordset gives 0, which is neither success nor failure, so compare the result with
  // DB_SUCCESS rather than testing it for truth.
  if (!recordset || (recordset->Bof() && recordset->Eof())) return 0;
  if (column < 0 || column >= recordset->FieldCount() || !recordset->MoveTo(row)) return DB_FAILURE;
  if (!recordset->SetField(column, value)) {
    DbLog("DbSetFieldValue: %s\n", recordset->Error().c_str());
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

DbVariant* DbGetFieldValue(DbDaoRecordset* recordset, int column, int row) {
  return CopyOf(FieldAt(recordset, column, row));
}

DbVariant* DbGetFieldValueByName(DbDaoRecordset* recordset, const char* name, int row) {
  if (!recordset) return nullptr;
  // A null name means the first column; an unknown one gives a negative index and so a null
  // result.
  int column = name ? recordset->FieldIndex(name) : 0;
  if (column < 0) return nullptr;
  return CopyOf(FieldAt(recordset, column, row));
}

DbVariant* DbGetFirstFieldValue(DbDaoRecordset* recordset) { return DbGetFieldValue(recordset, 0, 0); }

int DbOpenQueryDef(const char* name, DbDaoDatabase* database, std::unique_ptr<DbDaoQueryDef>* out) {
  DbDaoDatabase* db = database ? database : gDatabase.get();
  // With bad arguments *out is left alone, whereas a query that cannot be opened sets it to null.
  if (!db || !name || !out) return DB_FAILURE;
  *out = db->OpenQuery(name);
  return *out ? DB_SUCCESS : DB_FAILURE;
}

// ---- Values ----

namespace {

// The base value of a variant, following a reference; false for types the conversions do not take.
bool Numeric(const DbVariant* v, bool dates, bool currency, double* out) {
  if (!v) return false;
  uint16_t vt = v->vt;
  const void* p = nullptr;
  // The flag is stripped to leave the base type, and the value is then read through the pointer
  // instead of the variant's own field.
  if (vt & dao::kVtByRef) {
    p = v->ref;
    vt = static_cast<uint16_t>(vt & ~dao::kVtByRef);
    if (!p) return false;
  }
  switch (vt) {
    case dao::kVtI2: *out = p ? *static_cast<const int16_t*>(p) : v->i2; return true;
    case dao::kVtI4: *out = p ? *static_cast<const int32_t*>(p) : v->i4; return true;
    case dao::kVtR4: *out = p ? *static_cast<const float*>(p) : v->r4; return true;
    case dao::kVtR8: *out = p ? *static_cast<const double*>(p) : v->r8; return true;
    case dao::kVtI1: *out = p ? *static_cast<const int8_t*>(p) : v->i1; return true;
    case dao::kVtUi1: *out = p ? *static_cast<const uint8_t*>(p) : v->ui1; return true;
    case dao::kVtDate:
      // Refusing leaves *out unwritten, so callers start it at 0.
      if (!dates) return false;
      *out = p ? *static_cast<const double*>(p) : v->date;
      return true;
    case dao::kVtCy:
      if (!currency) return false;
      *out = static_cast<double>(p ? *static_cast<const int64_t*>(p) : v->cy) / 10000.0;
      return true;
    default: return false;
  }
}

}  // namespace

int32_t DbVariantToInt(const DbVariant* value) {
  double d = 0;
  if (!Numeric(value, false, false, &d)) return 0;
  // Rounds toward zero: 2.7 gives 2 and -2.7 gives -2.
  d = std::trunc(d);
  // Out of range is undefined in a cast; clamp to the 32-bit range instead.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

double DbVariantToReal(const DbVariant* value) {
  double d = 0;
  // A date comes out as its raw double. Currency is refused and gives 0; DbVariantToRealCy is the
  // variant that takes it.
  return Numeric(value, true, false, &d) ? d : 0.0;
}

double DbVariantToRealCy(const DbVariant* value) {
  double d = 0;
  return Numeric(value, true, true, &d) ? d : 0.0;
}

int DbArrayAccess(const DbVariant* value, uint32_t* count, const uint8_t** data) {
  if (!value || value->vt != dao::kVtByteArray || value->bytes.empty()) return DB_FAILURE;
  if (count) *count = static_cast<uint32_t>(value->bytes.size());
  // The pointer refers to the variant's own bytes, so it is good only until the variant is changed
  // or freed.
  if (data) *data = value->bytes.data();
  return DB_SUCCESS;
}

int DbArrayUnaccess(const DbVariant* value) {
  // Nothing is released here; only the type is checked. An empty array passes, although
  // DbArrayAccess refuses it.
  return value && value->vt == dao::kVtByteArray ? DB_SUCCESS : DB_FAILURE;
}

// ---- Log ----

std::string DbLogPath() {
  std::string path;
  if (host::RegGetString(host::RegRoot::LocalMachine, kProductSettings, "DbLogFile", path) && !path.empty())
    return host::ResolvePath(path);
  return host::ConfigDir() + "/dblog.txt";
}

void DbLogSetEnabled(bool on) {
  std::lock_guard<std::mutex> g(gLogLock);
  // Once set, the switch is no longer -1, so the stored setting is not read afterwards.
  gLogSwitch = on ? 1 : 0;
}

bool DbLogEnabled() {
  std::lock_guard<std::mutex> g(gLogLock);
  if (gLogSwitch < 0) {
    uint32_t v = 0;
    // The answer is kept, so a later change to the setting has no effect in this run. Values other
    // than 1 count as off.
    gLogSwitch = host::RegGetDword(host::RegRoot::LocalMachine, kProductSettings, "DbLog", v) && v == 1 ? 1 : 0;
  }
  return gLogSwitch == 1;
}

void DbLog(const char* format, ...) {
  // Must come before the lock below, since DbLogEnabled takes the same mutex.
  if (!DbLogEnabled()) return;
  char line[2048];
  va_list ap;
  va_start(ap, format);
  // Longer lines are cut to 2047 characters. No line break is added, so the format has to bring
  // its own.
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  std::string path = DbLogPath();
  std::lock_guard<std::mutex> g(gLogLock);
  if (!gLogFile) {
    host::MakePrivateDir(host::DirName(path));
    gLogFile = std::fopen(path.c_str(), "a");
  }
  // If the file cannot be opened the line is dropped silently, and the next call tries again.
  if (!gLogFile) return;
  std::fputs(line, gLogFile);
  // Flushing each line hands it to the system at once, so it is not lost if the process ends
  // abruptly.
  std::fflush(gLogFile);
}

void DbLogClose() {
  std::lock_guard<std::mutex> g(gLogLock);
  if (gLogFile) std::fclose(gLogFile);
  // With the pointer null again, a later DbLog reopens the file and appends to it.
  gLogFile = nullptr;
}

void DbRemoveLog() {
  // Closed first so that the removed file is not still being written; the next logged line starts
  // a new one.
  DbLogClose();
  std::remove(DbLogPath().c_str());
}

void DbRaiseError(const char* text, const char* file, int line) {
  DbLog("%s(%d) %s", file ? file : "", line, text ? text : "");
  // With no exception being handled this ends the process.
  throw;
}
