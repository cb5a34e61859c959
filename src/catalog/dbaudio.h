// Per-part audio lists in the local database: one family keyed by abstract part type (APT), one
// by branded part (BP). Each has a list read, a count update and a count reset, run on the database
// thread through saved queries; only the list reads answer, through their status words.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

constexpr uint32_t kDbAudioTextMax = 259;

// One row: the query's first two columns and its text, cut to 259 characters and terminated.
struct DbAudioRow {
  uint32_t value0;
  uint32_t value1;
  char text[kDbAudioTextMax + 1];
};
static_assert(sizeof(DbAudioRow) == 268, "audio row size");

struct DbAudioList {
  DbMemHandle* handle;      // the header's own block
  int32_t count;
  DbAudioRow* rows;         // null when there are none
  DbMemHandle* rowsHandle;
};

// The list reads: the status word goes 2, then to a DbAudioList or DB_FAILURE.
void DbAudioGetAptList(uint32_t data, DbStatusWord* status, uint32_t key);
void DbAudioGetBpList(uint32_t data, DbStatusWord* status, uint32_t key);
// The count updates and resets: posted, not answered.
void DbAudioSetAptCount(uint32_t data, uint32_t key, uint32_t third, uint32_t fourth);
void DbAudioSetBptCount(uint32_t data, uint32_t key, uint32_t third, uint32_t fourth);
void DbAudioClearAptCounts(uint32_t data, uint32_t key);
void DbAudioClearBptCounts(uint32_t data, uint32_t key);
// Frees a list of either family (a status code is ignored). The rows are overwritten with 0xFF and
// the header's words with -1 first, so that a pointer kept past the free reads nothing plausible.
void DbAudioFreeList(intptr_t result);

// Message-table handlers.
int DbOnAudioList(DbEvent* event);   // 755, 758
int DbOnAudioCount(DbEvent* event);  // 756, 757, 759, 760
