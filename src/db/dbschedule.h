// Scheduled events (season and league races with dates, fees and purses), the player's invitations
// to them and the event history, mirrored from the server into the local tables Event,
// EventInvitation and EventHistory, and the player's registration requests.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "db/dbevent.h"
#include "db/dblists.h"
#include "db/dbquery.h"
#include "db/dbstatus.h"

struct KMessage;

// The module state: 0 at start, 2 while the events are refreshed, 1 once stored, 3 after a failure
// (4 when the refresh's reply never came).
int DbScheduleState();
void DbSetScheduleState(int state);  // tests

// An event as the reply carries it (1157 bytes) and as the lists hold it (1164 bytes).
constexpr uint32_t kDbEventWireSize = 1157;
constexpr uint32_t kDbEventEntrySize = 1164;
constexpr uint32_t kDbEventNameSize = 100;
constexpr uint32_t kDbEventDescSize = 1000;
constexpr uint32_t kDbMaxRegistrations = 100;

#pragma pack(push, 1)
struct DbEventEntry {
  uint32_t eventId;
  uint32_t raceTypeId;
  DbTimestamp startDate;
  DbTimestamp endDate;
  uint32_t entryFee;
  uint32_t totalPurse;
  char name[kDbEventNameSize];
  char description[kDbEventDescSize];
  uint8_t racersPerRace;
  uint32_t trackId;
  uint8_t unread[4];
  uint8_t pad[3];
  uint32_t eventStatusId;  // invitation lists only
};
#pragma pack(pop)
static_assert(offsetof(DbEventEntry, name) == 48 && offsetof(DbEventEntry, racersPerRace) == 1148);
static_assert(offsetof(DbEventEntry, trackId) == 1149 && offsetof(DbEventEntry, eventStatusId) == 1160);
static_assert(sizeof(DbEventEntry) == kDbEventEntrySize);

// The history: a 95-byte record of the reply and the 112-byte list entry.
constexpr uint32_t kDbHistoryWireSize = 95;
constexpr uint32_t kDbHistoryHeader = 40;  // id, calendar time at 2, count at 38
struct DbHistoryEntry {
  char textA[32];
  DbTimestamp time;
  int32_t values[4];
  char textB[16];
  char textC[32];
};
static_assert(sizeof(DbHistoryEntry) == 112);

// Entry functions (any thread).
int DbRefreshEvents();    // 253, then 260
int DbSendEvents254();
int DbGetEvents(DbStatusWord* status);  // a list of DbEventEntry
int DbGetInvitations(uint32_t playerId, DbStatusWord* status);  // the invited events, status kept
int DbEventRequest248(uint32_t a, uint32_t b, DbStatusWord* status);
int DbEventRequest249(uint32_t a, uint32_t b, DbStatusWord* status);
int DbEventRequest274(uint32_t a, uint32_t b, DbStatusWord* status);
int DbGetEventHistory(DbStatusWord* status);  // a list of DbHistoryEntry
void DbFreeEvents(intptr_t result);
void DbFreeEventHistory(intptr_t result);

// Direct forms: sent at once without an event (database thread); 1 when sent.
int DbSendRefreshEvents();
int DbSendEvents254Now();
int DbSendInvitationsNow(uint32_t playerId, DbStatusWord* status);
int DbSendEventRequestNow(uint16_t id, uint32_t value, DbStatusWord* status);

// Database thread: row 10 of GameConfiguration (month -1 when there is none) and its update.
int DbReadHistoryDate(int32_t* month, int32_t* day, int32_t* year);
int DbWriteHistoryDate(uint32_t month, uint32_t day, uint32_t year);
// EventHistory_Select into a history list in the word.
int DbLoadEventHistory(DbStatusWord* status);
// True when the stored date lies after today's: the local history is still current.
bool DbHistoryDateCurrent(int32_t month, int32_t day, int32_t year, int todayYear, int todayMonth, int todayDay);

// The code of a refusal of request 248, 249 (and 257) or 274.
int DbEventRequestCode(int msgId, uint32_t result);

// Message-table handlers.
int DbOnRefreshEvents(DbEvent* event);   // 253
int DbOnSendEvents254(DbEvent* event);   // 254
int DbOnGetEvents(DbEvent* event);       // 260
int DbOnEventsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 260, 261
int DbOnGetInvitations(DbEvent* event);  // 258
int DbOnInvitationsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 258, 259
int DbOnEventRequest248(DbEvent* event);
int DbOnEventRequest249(DbEvent* event);
int DbOnEventRequest274(DbEvent* event);
int DbOnEventReply248(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnEventReply249(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 249, 257
int DbOnEventReply274(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetEventHistory(DbEvent* event);  // 292
int DbOnEventHistoryReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 292, 293
