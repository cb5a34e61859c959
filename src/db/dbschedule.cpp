/*
 * Keeps local tables of scheduled events, invitations and event history filled from the database
 * server and answers callers with lists read from them. Entry functions post events, the handlers
 * send a 10-byte request, and the reply handlers store the records, select them back and put a
 * list or a code into the caller's status word. gState links events and invitations: a refresh
 * marks it as running, the events reply ends it, and the readers wait for that. Event lists are
 * refused until it says success. History goes by a stored date instead, which decides whether the
 * server is asked.
 */
#include "db/dbschedule.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbcode.h"
#include "db/dbwait.h"
#include "db/dbmem.h"
#include "db/dbserver.h"
#include "shell/amf.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

AMF_MODULE();

namespace {

using commlib::LoadLE16;
using commlib::LoadLE32;
namespace dao = host::dao;

constexpr uint32_t kRequestSize = 10;
constexpr uint32_t kEventsAt = 4;       // after the id and the 16-bit count
constexpr uint32_t kInvitationsAt = 3;  // after the id and the 8-bit count
constexpr uint32_t kInvitationSize = 5;
// The count follows the 2-byte id and the 36 bytes of the server's calendar time.
constexpr uint32_t kHistoryCountAt = 38;
constexpr int kHistoryDateRow = 10;
constexpr uint32_t kHistoryKept = 134;  // the server has nothing newer: the local rows stand
constexpr int kEventWaitMs = 10;
constexpr int kInvitationWaitMs = 20;

// The state of the event refresh: 0 before the first one, DB_TASK_EXECUTING from the request to
// its reply, then DB_SUCCESS or DB_FAILURE. As 0 is not success, DbOnGetEvents fails until a
// refresh has been made.
std::atomic<int> gState{0};

DbStatusWord* Word3(const DbEvent* event) { return reinterpret_cast<DbStatusWord*>(event->word3); }

// Sets the status and gives the handler's return value in one step. A code is returned as it is; a
// value that is not a code is the address of a list and counts as DB_SUCCESS.
int Answer(DbStatusWord* status, intptr_t value) {
  DbSetStatus(status, value);
  return DbIsStatusCode(value) ? static_cast<int>(value) : DB_SUCCESS;
}

// A 10-byte request {id, value, zeros}; 1 when sent.
int SendRequest(uint16_t id, uint32_t value, void* status, int registerIt, void* context = nullptr) {
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  if (!DbAllocMsg(&msg, &payload, kRequestSize)) return DB_FAILURE;
  std::memset(payload, 0, kRequestSize);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + 2, value);
  // The context is kept with the pending request and comes back from DbTakePendingStatus. With
  // registerIt at 0 no status is kept for the reply.
  return DbSendMsg(msg, nullptr, status, registerIt, context);
}

// A wire text of `size` bytes, to its first zero at most.
std::string WireText(const uint8_t* p, size_t size) {
  // strnlen stops at `size`, so a field filled to its last byte needs no terminator.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}

// Copies at most size - 1 characters and then ends the text, so a longer one is cut: with a size
// of 4, "abcdef" becomes "abc". The size must be at least 1, as 0 would wrap to a huge limit.
void CopyText(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Reads 16 bytes: six 16-bit fields from the year to the second, then a 32-bit fraction. That is
// why an event's end date lies 16 bytes after its start date, at 24 and 8.
DbTimestamp WireTimestamp(const uint8_t* p) {
  DbTimestamp t{};
  t.year = static_cast<int16_t>(LoadLE16(p));
  t.month = LoadLE16(p + 2);
  t.day = LoadLE16(p + 4);
  t.hour = LoadLE16(p + 6);
  t.minute = LoadLE16(p + 8);
  t.second = LoadLE16(p + 10);
  t.fraction = LoadLE32(p + 12);
  return t;
}

// The event's dates go in to the minute, as the server's schedule keeps them.
DbVariant DateValue(const DbTimestamp& t) {
  return DbVariant::Date(dao::DateFromParts(t.year, t.month, t.day, t.hour, t.minute, 0));
}

// Stores the events of one reply; false when a row could not be written.
bool StoreEvents(const uint8_t* records, uint32_t count) {
  // One batch spans the rows of a reply. A row that fails does not stop the loop: the later ones
  // are still tried and the result tells that something is missing.
  DbBatch batch;
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) {
    // Offsets in a record: event id 0, race type 4, start 8, end 24, fee 40, purse 44, name 48,
    // description 148, racers 1148, track id 1149. The arguments follow the order of the columns
    // instead, so the track id comes second. The status 1 and the registration limit are set here
    // and not taken from the message.
    const uint8_t* r = records + i * kDbEventWireSize;
    // The texts come from the server: they are bound, never written into the statement.
    const int ok = DbExecSqlArgs(
        "INSERT INTO Event ( EventID, TrackID, EventStatusID, RaceTypeID, StartDate, EndDate, EntryFee, TotalPurse,"
        " MaxRegistrations, RacersPerRace, Event, Description ) VALUES ( ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
        " ?12 );",
        {DbVariant::Long(static_cast<int32_t>(LoadLE32(r))), DbVariant::Long(static_cast<int32_t>(LoadLE32(r + 1149))),
         DbVariant::Long(1), DbVariant::Long(static_cast<int32_t>(LoadLE32(r + 4))), DateValue(WireTimestamp(r + 8)),
         DateValue(WireTimestamp(r + 24)), DbVariant::Long(static_cast<int32_t>(LoadLE32(r + 40))),
         DbVariant::Long(static_cast<int32_t>(LoadLE32(r + 44))), DbVariant::Long(kDbMaxRegistrations),
         DbVariant::Long(r[1148]), DbVariant::Text(WireText(r + 48, kDbEventNameSize - 1)),
         DbVariant::Text(WireText(r + 148, kDbEventDescSize - 1))});
    all = all && ok == DB_SUCCESS;
  }
  return all;
}

// The twelve columns of an event select into a list; null when the select or memory fails.
DbListResult* SelectEvents(const char* sql, std::vector<DbVariant> args, bool keepStatus) {
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs(sql, std::move(args), &rs) != DB_SUCCESS) return nullptr;
  // A negative row count is treated as an empty list.
  const int rows = DbRecordCount(rs);
  DbListResult* list = DbNewListResult(rows > 0 ? static_cast<uint32_t>(rows) : 0, kDbEventEntrySize);
  if (!list) {
    DbCloseRecordset(rs);
    return nullptr;
  }
  auto* entries = static_cast<DbEventEntry*>(list->entries);
  for (int row = 0; row < rows; ++row) {
    // The targets are fresh locals for each row, so the columns are bound again each time round;
    // bindings from the previous pass would point at variables that are gone. Starting from zeros
    // also keeps one row's values out of the next.
    DbEventEntry e{};
    uint32_t status = 0, maxRegistrations = 0, racers = 0;
    char name[kDbEventNameSize + 1] = {}, description[kDbEventDescSize + 1] = {};
    int32_t st[12];
    DbClearBindings();
    DbBindColumn(0, DB_C_ULONG, &e.eventId, 4, &st[0]);
    DbBindColumn(1, DB_C_ULONG, &e.trackId, 4, &st[1]);
    DbBindColumn(2, DB_C_ULONG, &status, 4, &st[2]);
    DbBindColumn(3, DB_C_ULONG, &e.raceTypeId, 4, &st[3]);
    DbBindColumn(4, DB_C_TIMESTAMP, &e.startDate, sizeof(DbTimestamp), &st[4]);
    DbBindColumn(5, DB_C_TIMESTAMP, &e.endDate, sizeof(DbTimestamp), &st[5]);
    DbBindColumn(6, DB_C_ULONG, &e.entryFee, 4, &st[6]);
    DbBindColumn(7, DB_C_ULONG, &e.totalPurse, 4, &st[7]);
    DbBindColumn(8, DB_C_ULONG, &maxRegistrations, 4, &st[8]);
    DbBindColumn(9, DB_C_ULONG, &racers, 4, &st[9]);
    // One byte less than the field is bound, into a zeroed buffer larger than that, so the text
    // stays terminated for CopyText.
    DbBindColumn(10, DB_C_TEXT, name, kDbEventNameSize - 1, &st[10]);
    DbBindColumn(11, DB_C_TEXT, description, kDbEventDescSize - 1, &st[11]);
    // A failed fetch ends the list early, and the rows read so far are still returned.
    if (DbFetchRow(rs, row) != DB_SUCCESS) break;
    CopyText(e.name, sizeof e.name, name);
    CopyText(e.description, sizeof e.description, description);
    e.racersPerRace = static_cast<uint8_t>(racers);
    // Set for invitations, where the third column is the player's own status. In the plain event
    // list the field stays 0.
    if (keepStatus) e.eventStatusId = status;
    std::memcpy(&entries[list->count++], &e, sizeof e);
  }
  // The bindings still hold addresses of the last row's locals, so they are dropped before
  // anything else can fetch.
  DbClearBindings();
  DbCloseRecordset(rs);
  return list;
}

int AnswerFromEvents(DbStatusWord* status) {
  DbListResult* list =
      SelectEvents("SELECT EventID, TrackID, EventStatusID, RaceTypeID, StartDate, EndDate, EntryFee, TotalPurse,"
                   " MaxRegistrations, RacersPerRace, Event, Description FROM Event;",
                   {}, false);
  return Answer(status, list ? reinterpret_cast<intptr_t>(list) : intptr_t{DB_FAILURE});
}

int PostValueRequest(int id, uint32_t a, uint32_t b, DbStatusWord* status) {
  // The status address goes into word3 and b into word5, which is the value OnValueRequest sends.
  DbEvent ev{id, static_cast<intptr_t>(a), reinterpret_cast<intptr_t>(status), 0, static_cast<intptr_t>(b)};
  return DbPostWithStatus(ev, status, kDbStatusWord3);
}

int OnValueRequest(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  // The event's id doubles as the message id, which lets one function serve 248, 249 and 274. On
  // success the status is left for OnValueReply.
  if (DbSendEventRequestNow(static_cast<uint16_t>(event->id), static_cast<uint32_t>(event->word5), status) !=
      DB_SUCCESS)
    return Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

int OnValueReply(KMessage* msg, int msgId, int flag, uint8_t* payload, int request) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) {
    // The server's own notice of a registration (249, 257) answers nobody: it goes to the
    // pushed queue for whoever listens.
    if (msgId == 249 || msgId == 257) return DbOnPushedMessage(msg, msgId, flag, payload);
    return DB_FAILURE;
  }
  // A 257 that meets a waiting caller counts as success whatever its flag says.
  if (flag || msgId == 257) return Answer(status, DB_SUCCESS);
  // The reason lies at bytes 4 to 7. A shorter refusal reads as 0, which DbEventRequestCode turns
  // into DB_FAILURE.
  const uint32_t result = msg->Len() >= 8 ? LoadLE32(payload + 4) : 0;
  // The codes are chosen by the request and not by the id of the reply. For request 249 a result
  // of 251 gives DB_SEASON_CLOSED.
  return Answer(status, DbEventRequestCode(request, result));
}

// Gives today's date in calendar numbers, as the history date is stored: tm counts years from 1900
// and months from 0, so 124 and 0 become 2024 and 1.
void TodayUtc(int* year, int* month, int* day) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  *year = tm.tm_year + 1900;
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
}

}  // namespace

int DbScheduleState() { return gState.load(); }
void DbSetScheduleState(int state) { gState = state; }

// ---- Entry functions ----

int DbRefreshEvents() { return DbPostEvent(DbEvent{253, 0, 0, 0, 0}); }
int DbSendEvents254() { return DbPostEvent(DbEvent{254, 0, 0, 0, 0}); }
int DbGetEvents(DbStatusWord* status) { return DbPostRequest(260, 0, status, kDbStatusWord3); }
int DbGetInvitations(uint32_t playerId, DbStatusWord* status) {
  return DbPostRequest(258, static_cast<intptr_t>(playerId), status, kDbStatusWord3);
}
int DbEventRequest248(uint32_t a, uint32_t b, DbStatusWord* status) { return PostValueRequest(248, a, b, status); }
int DbEventRequest249(uint32_t a, uint32_t b, DbStatusWord* status) { return PostValueRequest(249, a, b, status); }
int DbEventRequest274(uint32_t a, uint32_t b, DbStatusWord* status) { return PostValueRequest(274, a, b, status); }
int DbGetEventHistory(DbStatusWord* status) { return DbPostRequest(292, 0, status, kDbStatusWord3); }
void DbFreeEvents(intptr_t result) { DbFreeListResult(result); }
void DbFreeEventHistory(intptr_t result) { DbFreeListResult(result); }

// ---- Direct forms ----

int DbSendRefreshEvents() {
  // 253 goes first, and if it cannot be sent 260 is not tried. Neither registers a status:
  // DbOnEventsReply reports through gState.
  if (SendRequest(253, 0, nullptr, 0) != DB_SUCCESS) return DB_FAILURE;
  return SendRequest(260, 0, nullptr, 0);
}
int DbSendEvents254Now() { return SendRequest(254, 0, nullptr, 0); }
int DbSendInvitationsNow(uint32_t playerId, DbStatusWord* status) {
  // The request itself carries 0. The player id is kept as the context, and DbOnInvitationsReply
  // needs it to file the rows under the right player.
  return SendRequest(258, 0, status, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(playerId)));
}
int DbSendEventRequestNow(uint16_t id, uint32_t value, DbStatusWord* status) { return SendRequest(id, value, status, 1); }

// ---- Events ----

int DbOnRefreshEvents(DbEvent*) {
  // The tables are emptied only after both requests are out, so a failed send keeps the old rows,
  // though the state then says failure.
  if (DbSendRefreshEvents() != DB_SUCCESS) {
    gState = DB_FAILURE;
    return DB_FAILURE;
  }
  gState = DB_TASK_EXECUTING;
  // Invitations refer to events by EventID, so they are removed before the events.
  DbExecSql("DELETE FROM EventInvitation;");
  DbExecSql("DELETE FROM Event;");
  return DB_SUCCESS;
}

int DbOnSendEvents254(DbEvent*) { return DbSendEvents254Now(); }

int DbOnEventsReply(KMessage* msg, int, int flag, uint8_t* payload) {
  const uint32_t len = msg->Len();
  // The length is checked before the count is read. The size test below multiplies in 64 bits, so
  // a large count cannot wrap round to a small size.
  const uint32_t count = len >= kEventsAt ? LoadLE16(payload + 2) : 0;
  // A reply that claims more records than it carries stores none of them.
  if (!flag || len < kEventsAt || kEventsAt + static_cast<uint64_t>(count) * kDbEventWireSize > len) {
    gState = DB_FAILURE;
    return DB_FAILURE;
  }
  StoreEvents(payload + kEventsAt, count);
  gState = DB_SUCCESS;
  return DB_SUCCESS;
}

int DbOnGetEvents(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  // A refresh may still be under way, and its reply sets the state. The state is read again after
  // the wait, since the refresh can have failed or still be running, and both give DB_FAILURE.
  if (gState.load() == DB_TASK_EXECUTING) DbWaitModuleState(&gState, kEventWaitMs);
  if (gState.load() != DB_SUCCESS) return Answer(status, DB_FAILURE);
  return AnswerFromEvents(status);
}

// ---- Invitations ----

int DbOnGetInvitations(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  const auto player = static_cast<uint32_t>(event->arg);
  if (DbSendInvitationsNow(player, status) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  // Removes the rows of this player alone, and only once the request is out. The reply brings the
  // new ones.
  DbExecSqlArgs("DELETE FROM EventInvitation WHERE (PlayerID=?1);", {DbVariant::Long(static_cast<int32_t>(player))});
  return DB_SUCCESS;
}

int DbOnInvitationsReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending pending{};
  DbStatusWord* status = DbTakePendingStatus(msg, &pending);
  if (!status) return DB_FAILURE;
  // The select below joins with Event, so it waits for a running refresh to store the events
  // first. The state is not tested afterwards: an invitation whose event is not in the table is
  // simply left out by the join.
  if (gState.load() == DB_TASK_EXECUTING) DbWaitModuleState(&gState, kInvitationWaitMs);
  const uint32_t len = msg->Len();
  // The count is a single byte, so the size below is at most 3 + 255 * 5 = 1278 and cannot
  // overflow. Four invitations need 23 bytes.
  const uint32_t count = len > 2 ? payload[2] : 0;
  if (!flag || len < kInvitationsAt || kInvitationsAt + count * kInvitationSize > len)
    return Answer(status, DB_FAILURE);
  const auto player = static_cast<int32_t>(reinterpret_cast<uintptr_t>(pending.context));
  {
    // The inner block ends the batch before the select reads the rows back.
    DbBatch batch;
    for (uint32_t i = 0; i < count; ++i) {
      // An entry is a 32-bit event id followed by one status byte.
      const uint8_t* e = payload + kInvitationsAt + i * kInvitationSize;
      DbExecSqlArgs("INSERT INTO EventInvitation ( EventID, PlayerID, EventStatusID ) VALUES ( ?1, ?2, ?3 );",
                    {DbVariant::Long(static_cast<int32_t>(LoadLE32(e))), DbVariant::Long(player), DbVariant::Long(e[4])});
    }
  }
  // The columns must keep the order SelectEvents binds them in. The third comes from
  // EventInvitation and not from Event, which is why the status is kept here.
  DbListResult* list = SelectEvents(
      "SELECT Event.EventID, Event.TrackID, EventInvitation.EventStatusID, Event.RaceTypeID, Event.StartDate,"
      " Event.EndDate, Event.EntryFee, Event.TotalPurse, Event.MaxRegistrations, Event.RacersPerRace, Event.Event,"
      " Event.Description FROM Event INNER JOIN EventInvitation ON Event.EventID = EventInvitation.EventID"
      " WHERE (EventInvitation.PlayerID=?1);",
      {DbVariant::Long(player)}, true);
  return Answer(status, list ? reinterpret_cast<intptr_t>(list) : intptr_t{DB_FAILURE});
}

// ---- Registration requests ----

int DbEventRequestCode(int msgId, uint32_t result) {
  // The same number can mean different things for different requests: 250 is an invalid season for
  // 249 but has no meaning of its own for 248. Numbers that are not listed, 0 among them, give
  // DB_FAILURE.
  switch (msgId) {
    case 248:
      switch (result) {
        case 1: return DB_INVALID_PERSONA;
        case 2: return DB_INVALID_SEASON_ID;
        case 3: return DB_SEASON_CLOSED;
        case 4: return DB_NOT_ELIGIBLE_FOR_LEGUE;
        case 5: return DB_RACER_ALREADY_IN_SEASON;
        case 7: return DB_NOT_ENOUGH_MONEY;
        default: return DB_FAILURE;
      }
    case 249:
    case 257:
      switch (result) {
        case 162: return DB_INVALID_CAR;
        case 250: return DB_INVALID_SEASON_ID;
        case 251: return DB_SEASON_CLOSED;
        case 252: return DB_NOT_ELIGIBLE_FOR_LEGUE;
        default: return DB_FAILURE;
      }
    case 274:
      switch (result) {
        case 250:
        case 275: return DB_INVALID_SEASON_ID;
        case 276: return DB_NOT_ELIGIBLE_FOR_LEGUE;
        default: return DB_FAILURE;
      }
    default: return DB_FAILURE;
  }
}

int DbOnEventRequest248(DbEvent* event) { return OnValueRequest(event); }
int DbOnEventRequest249(DbEvent* event) { return OnValueRequest(event); }
int DbOnEventRequest274(DbEvent* event) { return OnValueRequest(event); }
int DbOnEventReply248(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  return OnValueReply(msg, msgId, flag, payload, 248);
}
int DbOnEventReply249(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  return OnValueReply(msg, msgId, flag, payload, 249);
}
int DbOnEventReply274(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  return OnValueReply(msg, msgId, flag, payload, 274);
}

// ---- History ----

int DbReadHistoryDate(int32_t* month, int32_t* day, int32_t* year) {
  *month = -1;
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT i_ConfigVal1, i_ConfigVal2, i_ConfigVal3 FROM GameConfiguration WHERE ConfigurationTypeID = ?1;",
                   {DbVariant::Long(kHistoryDateRow)}, &rs) != DB_SUCCESS)
    return DB_FAILURE;
  int32_t v[3] = {-1, 0, 0}, st[3];
  DbClearBindings();
  for (int c = 0; c < 3; ++c) DbBindColumn(c, DB_C_LONG, &v[c], 4, &st[c]);
  // A missing row is handled like a failed fetch, so the clean-up below runs in both cases before
  // the result is tested.
  const int fetched = DbRecordCount(rs) > 0 ? DbFetchRow(rs, 0) : DB_FAILURE;
  DbClearBindings();
  DbCloseRecordset(rs);
  if (fetched != DB_SUCCESS) return DB_FAILURE;
  *month = v[0];
  *day = v[1];
  *year = v[2];
  return DB_SUCCESS;
}

// An update without an insert: the configuration row must exist already, or nothing is stored.
// Only numbers go into the text, and even with ten digits each it stays well under 192 characters.
int DbWriteHistoryDate(uint32_t month, uint32_t day, uint32_t year) {
  char sql[192];
  std::snprintf(sql, sizeof sql,
                "UPDATE GameConfiguration SET i_ConfigVal1=%u, i_ConfigVal2=%u, i_ConfigVal3=%u WHERE "
                "ConfigurationTypeID = %d;",
                month, day, year, kHistoryDateRow);
  return DbExecSql(sql);
}

bool DbHistoryDateCurrent(int32_t month, int32_t day, int32_t year, int todayYear, int todayMonth, int todayDay) {
  // The tuples below compare the year first, then the month, then the day. A stored 31 December
  // 2023 is out of date on 1 January 2024 although 12 is greater than 1. A date equal to today
  // still counts as current.
  if (month < 0) return false;
  // As a date: a later month of an earlier year is still an earlier date.
  return std::make_tuple(todayYear, todayMonth, todayDay) <= std::make_tuple(year, month, day);
}

// Answers with the rows of EventHistory. It serves both the handler that finds the date current
// and the reply handler, so callers get the same kind of list either way.
int DbLoadEventHistory(DbStatusWord* status) {
  DBQuery query("EventHistory_Select");
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  const int rows = rs.GetRecordCount();
  DbListResult* list = DbNewListResult(rows > 0 ? static_cast<uint32_t>(rows) : 0, sizeof(DbHistoryEntry));
  if (!list) return Answer(status, DB_FAILURE);
  DbHistoryEntry e{};
  char texts[3][256];
  int32_t st[8];
  // Bound once before the loop, as the targets live outside it. Columns 0 to 3 are numbers, 4 is
  // the time and 5 to 7 are the texts.
  for (int c = 0; c < 4; ++c) rs.BindLong(c, &e.values[c], &st[c]);
  rs.BindTimestamp(4, &e.time, &st[4]);
  for (int c = 0; c < 3; ++c) rs.BindText(5 + c, texts[c], sizeof texts[c] - 1, &st[5 + c]);
  auto* entries = static_cast<DbHistoryEntry*>(list->entries);
  for (int row = 0; row < rows; ++row) {
    // Clears the previous row's texts, so a shorter one cannot keep an old tail.
    std::memset(texts, 0, sizeof texts);
    if (rs.Fetch(row) != DB_SUCCESS) break;
    CopyText(e.textA, sizeof e.textA, texts[0]);
    CopyText(e.textB, sizeof e.textB, texts[1]);
    CopyText(e.textC, sizeof e.textC, texts[2]);
    entries[list->count++] = e;
  }
  return Answer(status, reinterpret_cast<intptr_t>(list));
}

int DbOnGetEventHistory(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  int32_t month = -1, day = 0, year = 0;
  int ty, tm, td;
  TodayUtc(&ty, &tm, &td);
  // A date that cannot be read counts as out of date, and the server is asked. The comparison uses
  // UTC, so the local time zone does not shift the day.
  if (DbReadHistoryDate(&month, &day, &year) == DB_SUCCESS && DbHistoryDateCurrent(month, day, year, ty, tm, td))
    return DbLoadEventHistory(status);
  if (SendRequest(292, 0, status, 1) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  DbExecSql("DELETE FROM EventHistory;");
  return DB_SUCCESS;
}

int DbOnEventHistoryReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  const uint32_t len = msg->Len();
  if (!flag) {
    const uint32_t result = len >= 8 ? LoadLE32(payload + 4) : 0;
    return result == kHistoryKept ? DbLoadEventHistory(status) : Answer(status, DB_FAILURE);
  }
  const uint32_t count = len >= kDbHistoryHeader ? LoadLE16(payload + kHistoryCountAt) : 0;
  // Checked before a row or the date is written, so a reply that claims more records than it
  // carries changes nothing.
  if (len < kDbHistoryHeader || kDbHistoryHeader + count * kDbHistoryWireSize > len) return Answer(status, DB_FAILURE);
  {
    DbBatch batch;
    for (uint32_t i = 0; i < count; ++i) {
      // Offsets in a record: text 0, time 26, numbers 42 and 46, a 16-bit number 50, a number 52,
      // texts 56 and 69. The parameters do not follow that order: the number at 52 is parameter 2
      // and the 16-bit one parameter 3.
      const uint8_t* r = payload + kDbHistoryHeader + i * kDbHistoryWireSize;
      DBQuery insert("EventHistory_Insert");
      insert.SetParam(0, static_cast<int32_t>(LoadLE32(r + 42)));
      insert.SetParam(1, static_cast<int32_t>(LoadLE32(r + 46)));
      insert.SetParam(2, static_cast<int32_t>(LoadLE32(r + 52)));
      // Goes through int16_t to keep the sign: 65535 on the wire is stored as -1.
      insert.SetParam(3, static_cast<int16_t>(LoadLE16(r + 50)));
      insert.SetParamTimestamp(4, WireTimestamp(r + 26));
      insert.SetParamString(5, WireText(r, 26).c_str());
      insert.SetParamString(6, WireText(r + 56, 13).c_str());
      insert.SetParamString(7, WireText(r + 69, 26).c_str());
      insert.Execute();
    }
  }
  // The calendar time: day of month at 12, month 0..11 at 16, years since 1900 at 20.
  const uint8_t* when = payload + 2;
  // Stored as month, day, year in calendar numbers, so month 0 and year 124 become 1 and 2024. The
  // date comes from the server's message and not from the local clock, and until that day is over
  // DbOnGetEventHistory answers from the table without asking again.
  DbWriteHistoryDate(LoadLE32(when + 16) + 1, LoadLE32(when + 12), LoadLE32(when + 20) + 1900);
  return DbLoadEventHistory(status);
}
