/*
 * Turns audio list and count requests into events and, in the two handlers, runs the saved query
 * that belongs to each event id. A list request carries its status word in the event; the handler
 * copies the rows into a DbAudioList and puts its address there, and the receiver gives it back
 * through DbAudioFreeList. Count requests carry only numbers.
 */
#include "catalog/dbaudio.h"

#include <cstring>

#include "db/dbquery.h"

namespace {

constexpr int kFetchBuffer = 300;  // the text column's buffer; a row keeps 259 characters of it

// Keeps the low 32 bits, so an id of 4294967295 reaches the query as -1.
int32_t I32(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

void PostCount(int id, uint32_t data, uint32_t key, uint32_t third, uint32_t fourth) {
  DbPostEvent(DbEvent{id, data, third, fourth, key});
}

void PostList(int id, uint32_t data, DbStatusWord* status, uint32_t key) {
  // Without a status word nobody could receive the list or free it, so nothing is posted.
  if (!status) return;
  DbPostWithStatus(DbEvent{id, data, reinterpret_cast<intptr_t>(status), 0, key}, status, kDbStatusWord3);
}

}  // namespace

void DbAudioGetAptList(uint32_t data, DbStatusWord* status, uint32_t key) { PostList(755, data, status, key); }
void DbAudioGetBpList(uint32_t data, DbStatusWord* status, uint32_t key) { PostList(758, data, status, key); }
void DbAudioSetAptCount(uint32_t data, uint32_t key, uint32_t third, uint32_t fourth) {
  PostCount(756, data, key, third, fourth);
}
void DbAudioSetBptCount(uint32_t data, uint32_t key, uint32_t third, uint32_t fourth) {
  PostCount(759, data, key, third, fourth);
}
void DbAudioClearAptCounts(uint32_t data, uint32_t key) { PostCount(757, data, key, 0, 0); }
void DbAudioClearBptCounts(uint32_t data, uint32_t key) { PostCount(760, data, key, 0, 0); }

void DbAudioFreeList(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbAudioList*>(result);
  // Both handles are read out before the header that holds them is overwritten.
  DbMemHandle* head = list->handle;
  DbMemHandle* rows = list->rowsHandle;
  if (list->rows && list->count > 0) std::memset(list->rows, 0xFF, size_t(list->count) * sizeof(DbAudioRow));
  std::memset(static_cast<void*>(list), 0xFF, sizeof *list);
  DbMemFree(rows);
  DbMemFree(head);
}

int DbOnAudioList(DbEvent* event) {
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord3);
  // An address goes only into the status word; the handler itself then returns DB_SUCCESS.
  auto answer = [&](intptr_t value) {
    DbSetStatus(status, value);
    return DbIsStatusCode(value) ? static_cast<int>(value) : DB_SUCCESS;
  };
  DBQuery query(event->id == 755 ? "Audio_GetAPTList" : "Audio_GetBPList");
  // The key comes first here and data second, the reverse of DbOnAudioCount.
  query.SetParam(0, I32(event->word5));
  query.SetParam(1, I32(event->arg));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return answer(DB_FAILURE);
  DbMemHandle* head = DbMemAlloc(sizeof(DbAudioList));
  if (!head) return answer(DB_FAILURE);
  auto* list = static_cast<DbAudioList*>(head->data);
  const int rows = rs.GetRecordCount() > 0 ? rs.GetRecordCount() : 0;
  *list = {head, 0, nullptr, nullptr};
  // No rows is still a success: the caller gets a header with count 0 and has to free it.
  if (rows == 0) return answer(reinterpret_cast<intptr_t>(list));
  DbMemHandle* block = DbMemAlloc(static_cast<uint32_t>(rows) * uint32_t{sizeof(DbAudioRow)});
  if (!block) {
    DbMemFree(head);
    return answer(DB_FAILURE);
  }
  list->count = rows;
  list->rows = static_cast<DbAudioRow*>(block->data);
  list->rowsHandle = block;
  // Also terminates the texts: at most 259 of the 260 bytes are copied, so the last stays 0.
  std::memset(static_cast<void*>(list->rows), 0, size_t(rows) * sizeof(DbAudioRow));
  uint32_t value0 = 0, value1 = 0;
  char text[kFetchBuffer];
  int32_t st[3];
  rs.BindULong(0, &value0, &st[0]);
  rs.BindULong(1, &value1, &st[1]);
  rs.BindText(2, text, kFetchBuffer - 1, &st[2]);
  for (int i = 0; i < rows; ++i) {
    std::memset(text, 0, sizeof text);
    // count keeps the full number even then.
    if (rs.Fetch(i) != DB_SUCCESS) break;  // the rows after it stay zero
    DbAudioRow& row = list->rows[i];
    row.value0 = st[0] == 0 ? value0 : 0;
    row.value1 = st[1] == 0 ? value1 : 0;
    // A longer text is cut where the row's field ends.
    if (st[2] >= 0) std::memcpy(row.text, text, strnlen(text, kDbAudioTextMax));
  }
  return answer(reinterpret_cast<intptr_t>(list));
}

int DbOnAudioCount(DbEvent* event) {
  // Any id other than the three tested runs the BPT reset.
  const char* name = event->id == 756   ? "Audio_SetAPTCount"
                     : event->id == 757 ? "Audio_ClearAPTCounts"
                     : event->id == 759 ? "Audio_SetBPTCount"
                                        : "Audio_ClearBPTCounts";
  DBQuery query(name);
  query.SetParam(0, I32(event->arg));
  query.SetParam(1, I32(event->word5));
  // Only the two updates take the third and fourth values; the resets pass two parameters.
  if (event->id == 756 || event->id == 759) {
    query.SetParam(2, I32(event->word3));
    query.SetParam(3, I32(event->word4));
  }
  return query.Execute();
}
