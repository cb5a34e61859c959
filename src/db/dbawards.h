// Two small modules: the awards of the current race, kept in memory for one race id, and the
// player's badges, mirrored from the server's list of badge type ids into the local table Badges
// and read back through the saved query Badge_Select.
#pragma once
#include <atomic>
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

// ---- Awards ----

// An award: its key, which the find compares, and three values carried unread.
struct DbAwardRecord {
  uint32_t key;
  uint32_t values[3];
};
static_assert(sizeof(DbAwardRecord) == 16, "award record size");

constexpr int kDbAwardSlots = 16;

// The awards of one race. No lock: the thread that owns the race uses it.
class AwardCache {
 public:
  AwardCache() = default;
  ~AwardCache() { Clear(); }
  AwardCache(const AwardCache&) = delete;
  AwardCache& operator=(const AwardCache&) = delete;

  // A new race: every held record goes. 1.
  int Reset(uint32_t raceId);
  // 1 with the record copied into the first empty slot; 3 for another race or a full cache.
  int Add(uint32_t raceId, const DbAwardRecord& record);
  // The first held record (slot order) with the key, for this race only; else null.
  const DbAwardRecord* Find(uint32_t raceId, uint32_t key) const;
  uint32_t RaceId() const { return m_raceId; }
  int Held() const;

 private:
  void Clear();
  DbAwardRecord* m_slots[kDbAwardSlots] = {};
  uint32_t m_raceId = 0;
};

// The client's one cache. The race set-up resets it each time it has set a race up.
extern AwardCache gDbAwardCache;
int DbResetAwards(uint32_t raceId);
// Only while online: 3 (the word untouched) otherwise. Else the add's result, also in the word.
int DbAddAward(uint32_t raceId, const DbAwardRecord& record, DbStatusWord* status);
const DbAwardRecord* DbFindAward(uint32_t raceId, uint32_t key);

// ---- Badges ----

// The badge table's state: 0 never filled, 2 a refresh under way, 1 filled from the server,
// 3 failed, 7 the server refused the persona.
enum DbBadgeSyncState : int {
  kDbBadgesNone = 0,
  kDbBadgesFilled = 1,
  kDbBadgesRefreshing = 2,
  kDbBadgesFailed = 3,
  kDbBadgesRefused = 7,
};
int DbBadgeSyncState();
void DbSetBadgeSyncState(int state);  // tests

constexpr int kDbBadgeEntries = 100;
constexpr int kDbBadgeNameSize = 100;  // 99 characters and the zero
constexpr int kDbBadgeCodeSize = 9;    // 8 characters and the zero

struct DbBadgeEntry {
  uint32_t badgeTypeId;
  char name[kDbBadgeNameSize];
  char code[kDbBadgeCodeSize];
};
// The result block; the status word holds its address, its first word is its own pool block.
struct DbBadgeList {
  DbMemHandle* own;
  uint32_t zero;
  uint32_t count;
  DbBadgeEntry entries[kDbBadgeEntries];
};

// Badge_Select's rows for the persona `argument`: all its badges (DbGetBadges) or badge type 1
// alone (DbGetBadgesAlt). The word ends with a DbBadgeList, or 3 while the table is not filled.
int DbGetBadges(uint32_t argument, DbStatusWord* status);
int DbGetBadgesAlt(uint32_t argument, DbStatusWord* status);
void DbFreeBadges(intptr_t result);  // a status code is ignored
// Asks the server for the badge list and empties the local table (database thread). The state
// after sending, or the send's code.
int DbSyncBadges(uint32_t argument);

// Database thread: the badge list into the word (waits while a refresh is under way).
int DbSelectBadges(uint32_t argument, int32_t second, DbStatusWord* status);

// Message-table handlers.
int DbOnGetBadges(DbEvent* event);   // 312
int DbOnBadgeList(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 312, 313
