/*
 * Keeps the awards of one race in memory, and mirrors the player's badges from the server into a
 * local table that callers read back by query. DbSyncBadges empties the table and sends the
 * request, and DbOnBadgeList stores the ids that come back. DbGetBadges and DbGetBadgesAlt post an
 * event that DbOnGetBadges turns into DbSelectBadges, whose result block reaches the caller
 * through the status word. gBadgeState links the two paths: a select waits while it says
 * refreshing, and yields rows once it says filled.
 */
#include "db/dbawards.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbwait.h"
#include "db/dbpersona.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "shell/amf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AMF_MODULE();

// ---- Awards ----

AwardCache gDbAwardCache;

void AwardCache::Clear() {
  for (DbAwardRecord*& slot : m_slots) {
    delete slot;
    slot = nullptr;
  }
}

int AwardCache::Reset(uint32_t raceId) {
  m_raceId = raceId;
  Clear();
  return DB_SUCCESS;
}

// Duplicate keys are not refused: a second record with the same key takes its own slot, and Find
// goes on returning the earlier one. Single records are not removed, so slots fill from 0 upward
// and a seventeenth add for the race fails.
int AwardCache::Add(uint32_t raceId, const DbAwardRecord& record) {
  if (raceId != m_raceId) return DB_FAILURE;
  for (DbAwardRecord*& slot : m_slots) {
    if (slot) continue;
    slot = new (std::nothrow) DbAwardRecord(record);
    return slot ? DB_SUCCESS : DB_FAILURE;
  }
  return DB_FAILURE;
}

const DbAwardRecord* AwardCache::Find(uint32_t raceId, uint32_t key) const {
  if (raceId != m_raceId) return nullptr;
  for (const DbAwardRecord* slot : m_slots)
    if (slot && slot->key == key) return slot;
  return nullptr;
}

int AwardCache::Held() const {
  int held = 0;
  for (const DbAwardRecord* slot : m_slots) held += slot != nullptr;
  return held;
}

int DbResetAwards(uint32_t raceId) { return gDbAwardCache.Reset(raceId); }

int DbAddAward(uint32_t raceId, const DbAwardRecord& record, DbStatusWord* status) {
  if (DbGetMode() != kDbModeOnline) return DB_FAILURE;
  const int result = gDbAwardCache.Add(raceId, record);
  DbSetStatus(status, result);
  return result;
}

const DbAwardRecord* DbFindAward(uint32_t raceId, uint32_t key) { return gDbAwardCache.Find(raceId, key); }

// ---- Badges ----

namespace {

constexpr uint16_t kBadgeMsg = 312;
constexpr uint32_t kBadgeRequestSize = 6;
constexpr uint32_t kListHeader = 4;  // 16-bit id, 16-bit count
constexpr uint32_t kRefusedPersona = 1;
constexpr int kWaitStepMs = 10;

std::atomic<int> gBadgeState{kDbBadgesNone};

// Cuts src to the field and ends it with a zero: a 12-character code going into a 9-byte field
// keeps 8 characters, with the zero at index 8.
void CopyBounded(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// The status word's address travels in word 3 and the query's second parameter in word 4, where
// DbOnGetBadges reads them; a change on one side needs the same change on the other.
int PostBadges(uint32_t argument, int32_t second, DbStatusWord* status) {
  DbEvent ev{kBadgeMsg, static_cast<intptr_t>(argument), reinterpret_cast<intptr_t>(status), second, 0};
  return DbPostWithStatus(ev, status, kDbStatusWord3);
}

}  // namespace

int DbBadgeSyncState() { return gBadgeState.load(); }
void DbSetBadgeSyncState(int state) { gBadgeState = state; }

int DbGetBadges(uint32_t argument, DbStatusWord* status) { return PostBadges(argument, 0, status); }
int DbGetBadgesAlt(uint32_t argument, DbStatusWord* status) { return PostBadges(argument, 1, status); }

void DbFreeBadges(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbBadgeList*>(result);
  // The handle lives inside the block, so it is read out before the memset wipes it.
  DbMemHandle* own = list->own;
  std::memset(list, 0, sizeof *list);
  DbMemFree(own);
}

int DbSyncBadges(uint32_t argument) {
  gBadgeState = kDbBadgesRefreshing;
  // The rows go to Badges: a table left unemptied would keep last session's badges beside the
  // new list, so a failed delete ends the sync.
  if (DbExecSql("DELETE FROM Badges;") != DB_SUCCESS) {
    gBadgeState = kDbBadgesFailed;
    return gBadgeState;
  }
  KMessage* msg = nullptr;
  uint8_t* payload = nullptr;
  if (!DbAllocMsg(&msg, &payload, kBadgeRequestSize)) {
    gBadgeState = kDbBadgesFailed;
    return gBadgeState;
  }
  commlib::StoreLE16(payload, kBadgeMsg);
  commlib::StoreLE32(payload + 2, argument);
  // No status word goes with the request: once sent, its outcome shows in gBadgeState, which says
  // refreshing until DbOnBadgeList sets it.
  const int sent = DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
  if (sent != DB_SUCCESS) gBadgeState = sent;
  return gBadgeState;
}

int DbSelectBadges(uint32_t argument, int32_t second, DbStatusWord* status) {
  if (gBadgeState.load() == kDbBadgesRefreshing) DbWaitModuleState(&gBadgeState, kWaitStepMs);
  DbMemHandle* own = gBadgeState.load() == kDbBadgesFilled ? DbMemAlloc(sizeof(DbBadgeList)) : nullptr;
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* list = static_cast<DbBadgeList*>(own->data);
  std::memset(list, 0, sizeof *list);
  list->own = own;
  DBQuery query("Badge_Select");
  query.SetParam(0, static_cast<int32_t>(argument));
  query.SetParam(1, second);
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) {
    DbMemFree(own);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  uint32_t id = 0;
  char name[256], code[256];
  int32_t idStatus = -1, nameStatus = -1, codeStatus = -1;
  rs.BindULong(0, &id, &idStatus);
  rs.BindText(1, name, sizeof name - 1, &nameStatus);
  rs.BindText(2, code, sizeof code - 1, &codeStatus);
  // Rows past the block's room are not stored.
  for (int row = 0; list->count < kDbBadgeEntries; ++row) {
    name[0] = code[0] = '\0';
    // Set back before each fetch, so that a row without an id ends the list instead of repeating
    // the id of the row before.
    idStatus = -1;
    if (rs.Fetch(row) != DB_SUCCESS || idStatus == -1) break;
    // The buffers are bound one byte short, which leaves the last byte for this zero even when a
    // text fills all its room.
    name[sizeof name - 1] = code[sizeof code - 1] = '\0';
    DbBadgeEntry& entry = list->entries[list->count++];
    entry.badgeTypeId = id;
    CopyBounded(entry.name, sizeof entry.name, nameStatus == -1 ? "" : name);
    CopyBounded(entry.code, sizeof entry.code, codeStatus == -1 ? "" : code);
  }
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return DB_SUCCESS;
}

int DbOnGetBadges(DbEvent* event) {
  DbSelectBadges(static_cast<uint32_t>(event->arg), static_cast<int32_t>(event->word4),
                 reinterpret_cast<DbStatusWord*>(event->word3));
  return DB_SUCCESS;
}

int DbOnBadgeList(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  const uint32_t len = msg->Len();
  if (msgId == 102 || flag == 0) {
    // The code sits at offset 4, so a notice under 8 bytes counts as code 0 and ends as a plain
    // failure.
    const uint32_t code = len >= 8 ? commlib::LoadLE32(payload + 4) : 0;
    gBadgeState = code == kRefusedPersona ? kDbBadgesRefused : kDbBadgesFailed;
    return DB_FAILURE;
  }
  // A list that claims more ids than it carries is not taken in part.
  const uint32_t count = len >= kListHeader ? commlib::LoadLE16(payload + 2) : 0;
  // A count of 3 needs 4 + 4 * 3 = 16 bytes. The count has 16 bits, so the product cannot
  // overflow.
  if (len < kListHeader || kListHeader + 4 * count > len) {
    gBadgeState = kDbBadgesFailed;
    return DB_FAILURE;
  }
  const uint32_t persona = DbGetMyPersonaId();
  {
    // The inner scope ends the batch before the state turns to filled, so a select that waits on
    // the state does not start on a half-written batch.
    DbBatch batch;
    for (uint32_t i = 0; i < count; ++i) {
      char sql[128];
      std::snprintf(sql, sizeof sql, "INSERT INTO Badges ( BadgeTypeID, PlayerID ) VALUES ( %u, %u );",
                    commlib::LoadLE32(payload + kListHeader + 4 * i), persona);
      DbExecSql(sql);
    }
  }
  gBadgeState = kDbBadgesFilled;
  return DB_SUCCESS;
}
