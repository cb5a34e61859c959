#include "db/dblists.h"

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbserver.h"
#include "db/interim.h"
#include "shell/amf.h"

#include <cstring>
#include <string>

AMF_MODULE();

namespace {

template <typename List>
void FreeList(List* list) {
  if (!list || DbIsStatusCode(reinterpret_cast<intptr_t>(list))) return;
  DbMemFree(list->entriesHandle);
  DbMemFree(list->own);
}

// The first capacity of a list: the packet's count, doubled when more packets follow; the
// sponsored-car list starts at 50, or 100 when more follow.
uint32_t FirstCapacity(const DbListResult*, uint32_t count, bool more) { return more ? count * 2 : count; }
uint32_t FirstCapacity(const DbSponsorListResult*, uint32_t, bool more) { return more ? 100 : 50; }

template <typename List>
List* NewList(uint32_t capacity, uint32_t entrySize) {
  DbMemHandle* own = DbMemAlloc(sizeof(List));
  if (!own) return nullptr;
  auto* list = static_cast<List*>(own->data);
  std::memset(list, 0, sizeof(List));
  list->own = own;
  if (capacity == 0) return list;
  list->entriesHandle = DbMemAlloc(capacity * entrySize);
  if (!list->entriesHandle) {
    DbMemFree(own);
    return nullptr;
  }
  list->entries = list->entriesHandle->data;
  list->capacity = capacity;
  return list;
}

const DbListPacketLayout kPlainLayout{2, 4, kDbListPacketHeader, 0, nullptr};

// One packet of a list: appends its entries to the list kept with the pending request (made by
// the first packet when the request kept none, or kept none with room); the last packet hands the
// list to the status word.
template <typename List>
int ListReply(KMessage* msg, int flag, const uint8_t* payload, uint32_t entrySize,
              const DbListPacketLayout& layout = kPlainLayout) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* list = static_cast<List*>(rec.context);
  if (!status) {
    FreeList(list);
    return DB_FAILURE;
  }
  auto fail = [&] {
    FreeList(list);
    DbSetStatus(status, DB_FAILURE);
    return 1;
  };
  if (flag == 0) return fail();
  const uint32_t len = msg->Len();
  if (len < layout.entriesAt) return fail();
  const uint32_t n = commlib::LoadLE16(payload + layout.countAt);
  const bool more = payload[layout.moreAt] != 0;
  // A packet that claims more entries than it carries is refused rather than read past its end.
  if (uint64_t(n) * entrySize > len - layout.entriesAt) return fail();
  if (!list || !list->entriesHandle) {
    const uint32_t capacity = layout.firstCapacity ? layout.firstCapacity(n, more) : FirstCapacity(list, n, more);
    if (!list) {
      list = NewList<List>(capacity, entrySize);
      if (!list) {
        DbSetStatus(status, DB_FAILURE);
        return 1;
      }
    } else if (capacity > 0) {
      DbMemGrow(&list->entriesHandle, &list->entries, &list->capacity, entrySize, capacity);
    }
  }
  if (list->capacity - list->count < n) {
    DbMemGrow(&list->entriesHandle, &list->entries, &list->capacity, entrySize, list->count + n);
    if (list->capacity - list->count < n) return fail();
  }
  if (n > 0)
    std::memcpy(static_cast<uint8_t*>(list->entries) + size_t(list->count) * entrySize, payload + layout.entriesAt,
                size_t(n) * entrySize);
  list->count += n;
  if (more) {
    // Kept pending under the same key, so that the next packet finds the list.
    if (DbAddPending(rec.msgId, rec.first, rec.second, rec.key, list) != DB_SUCCESS) return fail();
    return 1;
  }
  DbSetStatus(status, reinterpret_cast<intptr_t>(list));
  return 1;
}

// The request of a list: a 10-byte message with the list's id and one optional value.
int SendListRequest(DbStatusWord* status, uint16_t id, uint32_t value) {
  DbSetStatus(status, DB_TASK_EXECUTING);
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, kDbListRequestSize)) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memset(payload, 0, kDbListRequestSize);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + 2, value);
  if (DbSendMsg(msg, nullptr, status, 1, nullptr) != DB_SUCCESS) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

DbStatusWord* Word3(const DbEvent* event) { return DbEventStatus(event, kDbStatusWord3); }

}  // namespace

int DbGetLobbyList(DbStatusWord* status) { return DbPostRequest(324, 0, status, kDbStatusWord3); }

int DbGetSponsorCarList(DbStatusWord* status, int refuse) {
  if (refuse) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DbPostRequest(322, 0, status, kDbStatusWord3);
}

int DbGetUrlTable(DbStatusWord* status) { return DbPostRequest(363, 0, status, kDbStatusWord3); }

void DbFreeLobbyList(intptr_t list) { FreeList(reinterpret_cast<DbListResult*>(list)); }
void DbFreeSponsorCarList(intptr_t list) { FreeList(reinterpret_cast<DbSponsorListResult*>(list)); }
void DbFreeUrlTable(intptr_t list) { FreeList(reinterpret_cast<DbListResult*>(list)); }

int DbOnGetLobbyList(DbEvent* event) { return SendListRequest(Word3(event), 324, 0); }
int DbOnGetSponsorCarList(DbEvent* event) {
  return SendListRequest(Word3(event), 322, static_cast<uint32_t>(event->arg));
}
int DbOnGetUrlTable(DbEvent* event) { return SendListRequest(Word3(event), 363, 0); }

int DbOnLobbyListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  return ListReply<DbListResult>(msg, flag, payload, kDbLobbyEntrySize);
}
int DbOnSponsorCarListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  return ListReply<DbSponsorListResult>(msg, flag, payload, kDbSponsorCarEntrySize);
}
int DbOnUrlTableReply(KMessage* msg, int, int flag, uint8_t* payload) {
  return ListReply<DbListResult>(msg, flag, payload, kDbUrlEntrySize);
}

DbListResult* DbNewListResult(uint32_t capacity, uint32_t entrySize) {
  return NewList<DbListResult>(capacity, entrySize);
}
void DbFreeListResult(intptr_t list) { FreeList(reinterpret_cast<DbListResult*>(list)); }

int DbListPacketReply(KMessage* msg, int flag, const uint8_t* payload, const DbListPacketLayout& layout) {
  return ListReply<DbListResult>(msg, flag, payload, layout.entrySize, layout);
}

int DbOnServerNotice(KMessage* msg, int, int, uint8_t* payload) {
  const uint32_t len = msg->Len();
  if (len < 2) return DB_FAILURE;
  // The text need not be terminated inside the message.
  const char* text = reinterpret_cast<const char*>(payload + 2);
  std::string notice(text, strnlen(text, len - 2));
  if (const auto show = DbFrontEndHooks().chatNotice) show(notice.c_str(), 1);
  return DB_SUCCESS;
}
