// Per car and track: race statistics and a history of races, kept in the local database
// (VehicleRecords, VehicleHistory) or on the database server. Events 210 (read), 212 (delete the
// records), 731 (record a race) and 732 (delete the history).
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbstatus.h"

struct KMessage;

struct DbVehRecord {
  uint32_t carID;
  uint32_t trackID;
  uint32_t playerID;
  uint32_t numberRaces;
  uint32_t numberWins;
  float topSpeed;
  float bestLapTime;
};
static_assert(sizeof(DbVehRecord) == 28, "vehicle record size");

struct DbVehHistory {
  uint32_t VehicleID;
  uint32_t TrackID;
  uint32_t PlayerID;
  uint16_t year;
  uint16_t month;
  uint16_t spare;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t spare2;
  uint32_t OppNum;
  uint32_t Place;
};
static_assert(sizeof(DbVehHistory) == 36, "history entry size");

// Arrays of pointers to heap entries; freed with DbFreeVehRecords.
struct DbVehRecords {
  DbVehRecord** records;
  DbVehHistory** history;
  uint32_t recordCount;
  uint32_t historyCount;
};

// The argument of event 731. The time fields sit as in the history entry.
struct DbVehRaceReport {
  uint32_t carId;
  uint32_t trackId;
  uint32_t playerId;
  float topSpeed;
  float lapTime;
  uint8_t lost;  // 0: the race was won
  uint16_t year;
  uint16_t month;
  uint16_t spare;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint32_t oppNum;
  uint32_t place;
  uint32_t historyFlag;  // not 0: also add a history row
};

// Entry functions (any thread): status := 2, the event is posted; the status word's value.
intptr_t DbGetVehRecords(uint32_t carId, DbVehRecords** out, DbStatusWord* status);
intptr_t DbDeleteVehRecords(uint32_t carId, DbStatusWord* status);
// The report is copied; the caller's may go at once.
intptr_t DbRecordVehRace(const DbVehRaceReport& report, DbStatusWord* status);
intptr_t DbDeleteVehHistory(uint32_t carId, DbStatusWord* status);

// Database thread: both tables' rows of a car. 1 with *out, else the first failing step's code.
int DbLoadVehRecordsLocal(uint32_t carId, DbVehRecords** out);
void DbFreeVehRecords(DbVehRecords* result);
// The race into the local tables: 1 or 3.
int DbRecordVehRaceLocal(const DbVehRaceReport& report);

// Message-table handlers.
int DbOnGetVehRecords(DbEvent* event);      // 210
int DbOnVehRecordsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 210, 211
int DbOnDeleteVehRecords(DbEvent* event);   // 212
int DbOnDeleteVehRecordsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnRecordVehRace(DbEvent* event);      // 731
int DbOnDeleteVehHistory(DbEvent* event);   // 732
