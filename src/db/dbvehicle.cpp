/*
 * Keeps a car's per-track race records and its race history, in the local database or, when
 * online, through the server. Entry functions post an event and return the status word's current
 * value; the handler then checks the mode and either runs SQL at once or sends a request whose
 * reply handler finishes the job. Both routes to a car's records build the same DbVehRecords,
 * which the caller releases with DbFreeVehRecords. Races are written to the local tables in
 * offline mode alone, and clearing the history online is answered with DB_NOT_IMPLEMENTED.
 */
#include "db/dbvehicle.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "shell/amf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

AMF_MODULE();

namespace {

constexpr uint32_t kReplyHeader = 8;  // 16-bit id, 16-bit count, 32-bit car id
// The reply handler reads bytes 0 to 11 of an entry; the last three are passed over but still
// count in the stride.
constexpr uint32_t kReplyEntry = 15;

// Grows the array by one slot and stores the item. On failure the array and its count stay as they
// were and the item still belongs to the caller, who must free it. The first call works on a null
// array, since realloc then allocates.
template <typename T>
bool Append(T*** array, uint32_t* count, T* item) {
  // Kept in a separate variable so that a failed realloc does not lose the old array.
  auto* grown = static_cast<T**>(std::realloc(*array, sizeof(T*) * (*count + 1)));
  if (!grown) return false;
  *array = grown;
  grown[(*count)++] = item;
  return true;
}

// Zeroed memory gives null arrays and zero counts, the state that Append and DbFreeVehRecords both
// expect to start from.
DbVehRecords* NewResult() { return static_cast<DbVehRecords*>(std::calloc(1, sizeof(DbVehRecords))); }

// Sends a 10-byte request {id, car id, zeros} as pending; 1 or 3.
int SendCarRequest(uint16_t id, uint32_t carId, void* first, void* second) {
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  if (!DbAllocMsg(&msg, &payload, 10)) return DB_FAILURE;
  std::memset(payload, 0, 10);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + 2, carId);
  // DbSendMsg takes the second pointer ahead of the first. The reply handlers get them back as
  // rec.second and rec.first.
  return DbSendMsg(msg, second, first, 1, nullptr);
}

// The format attribute lets the compiler check the arguments against the format string.
int Exec(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Exec(const char* format, ...) {
  // vsnprintf cuts a statement at 511 characters without an error here, so a longer format needs a
  // larger buffer.
  char sql[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(sql, sizeof sql, format, ap);
  va_end(ap);
  return DbExecSql(sql);
}

}  // namespace

// ---- Entry functions ----

intptr_t DbGetVehRecords(uint32_t carId, DbVehRecords** out, DbStatusWord* status) {
  // The out pointer is filled later, by the handler or by the server's reply, so it must stay
  // valid until the status word holds a final code.
  DbEvent ev{210, static_cast<intptr_t>(carId), reinterpret_cast<intptr_t>(out), reinterpret_cast<intptr_t>(status), 0};
  // Set before the post, because the handler may write its result as soon as the event is queued.
  DbSetStatus(status, DB_TASK_EXECUTING);
  if (DbPostEvent(ev, kDbStatusWord4) != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  // The word may already hold the final code by now. Without a word there is nothing to read, so
  // DB_FAILURE comes back even if the event was posted.
  return status ? status->load() : static_cast<intptr_t>(DB_FAILURE);
}

intptr_t DbDeleteVehRecords(uint32_t carId, DbStatusWord* status) {
  DbPostRequest(212, static_cast<intptr_t>(carId), status, kDbStatusWord3);
  return status ? status->load() : static_cast<intptr_t>(DB_FAILURE);
}

intptr_t DbRecordVehRace(const DbVehRaceReport& report, DbStatusWord* status) {
  // The event outlives this call, so it carries a heap copy and the caller's report may go away at
  // once.
  auto* copy = new (std::nothrow) DbVehRaceReport(report);
  if (!copy) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return DB_OUT_OF_MEMORY;
  }
  // A posted copy is deleted by DbOnRecordVehRace, or by the lambda if the event is dropped unrun.
  // A failed post leaves it to be deleted here.
  if (DbPostRequest(731, reinterpret_cast<intptr_t>(copy), status, kDbStatusWord3,
                    [](intptr_t arg) { delete reinterpret_cast<DbVehRaceReport*>(arg); }) != DB_SUCCESS)
    delete copy;
  return status ? status->load() : static_cast<intptr_t>(DB_FAILURE);
}

intptr_t DbDeleteVehHistory(uint32_t carId, DbStatusWord* status) {
  DbPostRequest(732, static_cast<intptr_t>(carId), status, kDbStatusWord3);
  return status ? status->load() : static_cast<intptr_t>(DB_FAILURE);
}

// ---- Local tables ----

void DbFreeVehRecords(DbVehRecords* result) {
  if (!result) return;
  // The counts cover just the items that were appended, so a half-built result can be freed the
  // same way. An array that never grew is null, which free accepts.
  for (uint32_t i = 0; i < result->recordCount; ++i) std::free(result->records[i]);
  for (uint32_t i = 0; i < result->historyCount; ++i) std::free(result->history[i]);
  std::free(result->records);
  std::free(result->history);
  std::free(result);
}

// Reads both tables into one result. The out pointer is null from the start and receives the
// result at the very end, so every failure leaves it null.
int DbLoadVehRecordsLocal(uint32_t carId, DbVehRecords** out) {
  if (!out) return DB_FAILURE;
  *out = nullptr;
  char sql[128];
  DbDaoRecordset* rs = nullptr;
  std::snprintf(sql, sizeof sql, "SELECT * FROM VehicleRecords WHERE carID=%u", carId);
  if (DbSelect(sql, &rs) != DB_SUCCESS) return DB_FAILURE;
  DbVehRecords* result = NewResult();
  if (!result) {
    DbCloseRecordset(rs);
    return DB_OUT_OF_MEMORY;
  }
  // Table order: carID, trackID, numberRaces, numberWins, topSpeed, bestLapTime, playerID.
  uint32_t u[7] = {};
  float f[2] = {};
  // One indicator per column. A value is taken over when its indicator is 0; otherwise the field
  // keeps its default.
  int32_t st[7];
  const int rows = DbRecordCount(rs);
  for (int row = 0; row < rows; ++row) {
    DbClearBindings();
    // The slot number equals the column number, which is why u has seven places though columns 4
    // and 5 go to the float pair.
    for (int c : {0, 1, 2, 3, 6}) DbBindColumn(c, DB_C_ULONG, &u[c], 4, &st[c]);
    DbBindColumn(4, DB_C_REAL, &f[0], 4, &st[4]);
    DbBindColumn(5, DB_C_REAL, &f[1], 4, &st[5]);
    DbFetchRow(rs, row);
    auto* r = static_cast<DbVehRecord*>(std::calloc(1, sizeof(DbVehRecord)));
    if (!r || !Append(&result->records, &result->recordCount, r)) {
      // The record is not yet in the result at this point, so freeing it here and then the result
      // frees nothing twice.
      std::free(r);
      DbCloseRecordset(rs);
      DbFreeVehRecords(result);
      return DB_OUT_OF_MEMORY;
    }
    // The car asked for stands in when the column has no value.
    r->carID = carId;
    if (st[0] == 0) r->carID = u[0];
    if (st[1] == 0) r->trackID = u[1];
    if (st[2] == 0) r->numberRaces = u[2];
    if (st[3] == 0) r->numberWins = u[3];
    if (st[4] == 0) r->topSpeed = f[0];
    if (st[5] == 0) r->bestLapTime = f[1];
    if (st[6] == 0) r->playerID = u[6];
  }
  DbCloseRecordset(rs);

  std::snprintf(sql, sizeof sql, "SELECT * FROM VehicleHistory WHERE VehicleID=%u", carId);
  if (DbSelect(sql, &rs) != DB_SUCCESS) {
    DbFreeVehRecords(result);
    return DB_FAILURE;
  }
  // Table order: TrackID, VehicleID, RaceTime, OppNum, Place, PlayerID.
  DbTimestamp when{};
  const int hrows = DbRecordCount(rs);
  for (int row = 0; row < hrows; ++row) {
    DbClearBindings();
    // The slots are shared with the first query but now follow the history table's order; column 2
    // is the timestamp and is bound separately.
    for (int c : {0, 1, 3, 4, 5}) DbBindColumn(c, DB_C_ULONG, &u[c], 4, &st[c]);
    DbBindColumn(2, DB_C_TIMESTAMP, &when, sizeof when, &st[2]);
    DbFetchRow(rs, row);
    auto* h = static_cast<DbVehHistory*>(std::calloc(1, sizeof(DbVehHistory)));
    if (!h || !Append(&result->history, &result->historyCount, h)) {
      std::free(h);
      DbCloseRecordset(rs);
      DbFreeVehRecords(result);
      return DB_OUT_OF_MEMORY;
    }
    if (st[0] == 0) h->TrackID = u[0];
    if (st[1] == 0) h->VehicleID = u[1];
    // The date alone is kept; the time of day is dropped.
    if (st[2] == 0) {
      h->year = static_cast<uint16_t>(when.year);
      h->month = when.month;
      h->day = when.day;
    }
    if (st[3] == 0) h->OppNum = u[3];
    if (st[4] == 0) h->Place = u[4];
    if (st[5] == 0) h->PlayerID = u[5];
  }
  DbCloseRecordset(rs);
  // The bindings point at this function's local variables, which end with the return.
  DbClearBindings();
  *out = result;
  return DB_SUCCESS;
}

// Looks for the car's row on this track, then inserts a first one or updates it, and adds a
// history row if the report asks for one.
int DbRecordVehRaceLocal(const DbVehRaceReport& r) {
  char sql[160];
  DbDaoRecordset* rs = nullptr;
  std::snprintf(sql, sizeof sql, "SELECT * FROM VehicleRecords WHERE ( ( carID=%u ) AND ( trackID=%u ) );", r.carId,
                r.trackId);
  if (DbSelect(sql, &rs) != DB_SUCCESS) return DB_FAILURE;
  float stored[2] = {};
  // Starting at -1 makes both stored values count as absent unless a fetch sets their indicators
  // to 0.
  int32_t st[2] = {-1, -1};
  DbClearBindings();
  DbBindColumn(4, DB_C_REAL, &stored[0], 4, &st[0]);
  DbBindColumn(5, DB_C_REAL, &stored[1], 4, &st[1]);
  const bool haveRow = DbRecordCount(rs) > 0;
  if (haveRow) DbFetchRow(rs, 0);
  // Unbound before the statements below run; the two values have already been copied into stored.
  DbClearBindings();
  DbCloseRecordset(rs);
  const unsigned win = r.lost == 0 ? 1 : 0;
  int result;
  if (!haveRow) {
    result = Exec("INSERT INTO VehicleRecords ( carID, trackID, numberRaces, numberWins, topSpeed, bestLapTime, "
                  "playerID ) VALUES ( %u, %u, %u, %u, %0.2f, %0.2f, %u );",
                  r.carId, r.trackId, 1u, win, static_cast<double>(r.topSpeed), static_cast<double>(r.lapTime),
                  r.playerId);
  } else {
    // The higher speed wins: with 120.5 stored, a race at 118 leaves 120.5.
    const float top = std::max(st[0] == 0 ? stored[0] : 0.0f, r.topSpeed);
    const float storedLap = st[1] == 0 ? stored[1] : 0.0f;
    // The lower time wins: 61.5 stored and 59.2 driven give 59.2. A reported 0 means no time to
    // compare, and the stored one stays.
    const float lap = r.lapTime != 0.0f ? std::min(storedLap, r.lapTime) : storedLap;
    // The counters are raised inside the statement, while the player id is replaced by that of the
    // latest race.
    result = Exec("UPDATE VehicleRecords SET numberRaces=numberRaces+1, numberWins=numberWins+%d, topSpeed=%0.2f, "
                  "bestLapTime=%0.2f, playerID=%u WHERE (carID=%u AND trackID=%u);",
                  static_cast<int>(win), static_cast<double>(top), static_cast<double>(lap), r.playerId, r.carId,
                  r.trackId);
  }
  if (r.historyFlag != 0) {
    // The remainders keep every date field within its printed width, and the seconds are fixed at
    // 00. July 4, 2003 at 9:05 becomes '2003-07-04 09:05:00'.
    result = Exec("INSERT INTO VehicleHistory ( TrackID, VehicleID, RaceTime, OppNum, Place, PlayerID ) VALUES "
                  "( %u, %u, '%04u-%02u-%02u %02u:%02u:00', %u, %u, %u );",
                  r.trackId, r.carId, static_cast<unsigned>(r.year % 10000), static_cast<unsigned>(r.month % 100),
                  static_cast<unsigned>(r.day % 100), static_cast<unsigned>(r.hour % 100),
                  static_cast<unsigned>(r.minute % 100), r.oppNum, r.place, r.playerId);
  }
  return result;
}

// ---- Handlers ----

int DbOnGetVehRecords(DbEvent* event) {
  auto* out = reinterpret_cast<DbVehRecords**>(event->word3);
  auto* status = DbEventStatus(event, kDbStatusWord4);
  const auto carId = static_cast<uint32_t>(event->arg);
  if (DbGetMode() == kDbModeOnline) {
    // Here the out pointer goes first and the status second, the order in which
    // DbOnVehRecordsReply reads them. A failed send is reported through the status word, not the
    // return value.
    if (SendCarRequest(210, carId, out, status) != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
    return DB_SUCCESS;
  }
  DbVehRecords* result = nullptr;
  int r = DbLoadVehRecordsLocal(carId, &result);
  // Written before the status, so a caller that sees success finds the result there. After a
  // failed load it stores null.
  if (out) *out = result;
  else DbFreeVehRecords(result);
  DbSetStatus(status, r);
  return r;
}

int DbOnVehRecordsReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec{};
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* out = static_cast<DbVehRecords**>(rec.first);
  auto* status = static_cast<DbStatusWord*>(rec.second);
  const uint32_t len = msg->Len();
  // A failure forwarded here keeps its own id at the start of the payload.
  const int id = len >= 2 ? commlib::LoadLE16(payload) : 0;
  if (id == 134) {
    DbSetStatus(status, DB_STATUS_NULL);
    return DB_SUCCESS;
  }
  if (id != 211 || !flag || len < kReplyHeader) {
    DbSetStatus(status, DB_FAILURE);
    return DB_SUCCESS;
  }
  const uint32_t count = commlib::LoadLE16(payload + 2);
  // An empty answer gives DB_STATUS_NULL and leaves the caller's out pointer untouched.
  if (count == 0) {
    DbSetStatus(status, DB_STATUS_NULL);
    return DB_SUCCESS;
  }
  // Two entries need 8 + 2 * 15 = 38 bytes. The count has 16 bits, so the product cannot overflow.
  if (len < kReplyHeader + count * kReplyEntry) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const uint32_t carId = commlib::LoadLE32(payload + 4);
  DbVehRecords* result = NewResult();
  // A failed first allocation skips the loop, and a failure inside it clears the result, so both
  // reach the single out-of-memory exit below.
  for (uint32_t i = 0; result && i < count; ++i) {
    const uint8_t* e = payload + kReplyHeader + i * kReplyEntry;
    auto* r = static_cast<DbVehRecord*>(std::calloc(1, sizeof(DbVehRecord)));
    if (!r || !Append(&result->records, &result->recordCount, r)) {
      std::free(r);
      DbFreeVehRecords(result);
      result = nullptr;
      break;
    }
    // The car id comes once, in the header, and is repeated in each record.
    r->carID = carId;
    r->trackID = commlib::LoadLE32(e);
    // The player is taken from the logged-in persona, not from the entry.
    r->playerID = gDbService.loginPersonaId;
    r->numberRaces = 0;
    r->numberWins = commlib::LoadLE16(e + 4);
    r->topSpeed = static_cast<float>(commlib::LoadLE16(e + 6));
    r->bestLapTime = static_cast<float>(commlib::LoadLE32(e + 8));
  }
  if (!result) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return DB_OUT_OF_MEMORY;
  }
  if (out) *out = result;
  else DbFreeVehRecords(result);
  DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}

int DbOnDeleteVehRecords(DbEvent* event) {
  auto* status = DbEventStatus(event, kDbStatusWord3);
  const auto carId = static_cast<uint32_t>(event->arg);
  if (DbGetMode() == kDbModeOnline) {
    // The status word goes first this time, with no second pointer, and the reply handler reads it
    // from rec.first accordingly.
    if (SendCarRequest(212, carId, status, nullptr) != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
    return DB_SUCCESS;
  }
  // The car's history rows are left alone; DbDeleteVehHistory clears those.
  int r = Exec("DELETE FROM VehicleRecords WHERE carID=%u;", carId);
  DbSetStatus(status, r);
  return r;
}

int DbOnDeleteVehRecordsReply(KMessage* msg, int msgId, int flag, uint8_t*) {
  DbPending rec{};
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  // Success needs both message 101 and a set flag; anything else is reported as DB_FAILURE.
  DbSetStatus(static_cast<DbStatusWord*>(rec.first), msgId == 101 && flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnRecordVehRace(DbEvent* event) {
  auto* report = reinterpret_cast<DbVehRaceReport*>(event->arg);
  auto* status = DbEventStatus(event, kDbStatusWord3);
  // This value stands when online, where the report is dropped without being stored.
  int r = DB_STATUS_NULL;
  if (report && DbGetMode() != kDbModeOnline) r = DbRecordVehRaceLocal(*report);
  else if (!report) r = DB_FAILURE;
  // The event handed the report over, so it is deleted in every case; deleting null does nothing.
  delete report;
  DbSetStatus(status, r);
  return r;
}

int DbOnDeleteVehHistory(DbEvent* event) {
  auto* status = DbEventStatus(event, kDbStatusWord3);
  if (DbGetMode() == kDbModeOnline) {
    DbSetStatus(status, DB_NOT_IMPLEMENTED);
    return DB_NOT_IMPLEMENTED;
  }
  int r = Exec("DELETE FROM VehicleHistory WHERE VehicleID=%u;", static_cast<uint32_t>(event->arg));
  DbSetStatus(status, r);
  return r;
}
