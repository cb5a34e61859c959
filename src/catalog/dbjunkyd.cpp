#include "catalog/dbjunkyd.h"

#include <cstring>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbserver.h"
#include "db/dbtrade.h"

using commlib::LoadLE16;
using commlib::LoadLE32;
using commlib::StoreLE16;
using commlib::StoreLE32;

namespace {

constexpr uint32_t kValueAt = 8;      // the word an acknowledgement carries
constexpr uint32_t kIdsAt = 4;

DbStatusWord* StatusOf(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord4); }
uint32_t U32(intptr_t v) { return static_cast<uint32_t>(v); }
void* AsContext(uint32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

int Answer(DbStatusWord* status, intptr_t value) {
  DbSetStatus(status, value);
  return DbIsStatusCode(value) ? static_cast<int>(value) : DB_SUCCESS;
}

void FreeName(intptr_t arg) { delete[] reinterpret_cast<char*>(arg); }

// A car request of either kind: nothing for a null status, DB_INVALID_CAR at once for car 0.
void PostCarRequest(int id, uint32_t carId, DbStatusWord* status) {
  if (!status) return;
  if (carId == 0) {
    DbSetStatus(status, DB_TASK_EXECUTING);
    DbSetStatus(status, DB_INVALID_CAR);
    return;
  }
  DbPostRequest(id, carId, status, kDbStatusWord4);
}

// Sends {id, car id, 0} as a pending request of the event's status word; the car id rides along.
int SendCarRequest(uint16_t id, DbEvent* event) {
  DbStatusWord* status = StatusOf(event);
  const uint32_t carId = U32(event->arg);
  if (carId == 0) return Answer(status, DB_INVALID_CAR);
  if (DbSendShortMsg(id, carId, 0, status, 1, AsContext(carId)) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

// The code of a refusal: the word after the id it answers; 0 when the reply is too short to say.
uint32_t RefusalCode(const KMessage* msg, const uint8_t* payload) {
  return msg->Len() >= 8 ? LoadLE32(payload + 4) : 0;
}

}  // namespace

// ---- entry functions ----

void DbGetScrapValue(uint32_t carId, DbStatusWord* status) { PostCarRequest(153, carId, status); }

void DbFreeScrapValue(intptr_t result) { DbMemFreeResult(result); }

void DbScrapCar(uint32_t carId, DbStatusWord* status) { PostCarRequest(152, carId, status); }

intptr_t DbGetIdList(const char* name, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // Refused before anything is allocated: the message could not hold a longer name.
  const size_t length = name ? strnlen(name, kDbIdNameMax + 1) : 0;
  if (length == 0 || length > kDbIdNameMax) {
    DbSetStatus(status, DB_TASK_EXECUTING);
    DbSetStatus(status, DB_FAILURE);
    return status->load();
  }
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) {
    DbSetStatus(status, DB_TASK_EXECUTING);
    DbSetStatus(status, DB_FAILURE);
    return status->load();
  }
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  if (DbPostRequest(148, reinterpret_cast<intptr_t>(copy), status, kDbStatusWord4, FreeName) != DB_SUCCESS)
    delete[] copy;
  return status->load();
}

int DbFreeIdList(intptr_t result) {
  DbMemFreeResult(result);
  return DB_SUCCESS;
}

// ---- request handlers ----

int DbOnGetScrapValue(DbEvent* event) { return SendCarRequest(153, event); }

int DbOnScrapCar(DbEvent* event) { return SendCarRequest(152, event); }

int DbOnGetIdList(DbEvent* event) {
  DbStatusWord* status = StatusOf(event);
  char* name = reinterpret_cast<char*>(event->arg);
  // The name is data in the message, nothing more; an empty one asks for nobody.
  const size_t length = name ? strnlen(name, kDbIdNameMax + 1) : 0;
  int r = DB_FAILURE;
  if (length > 0 && length <= kDbIdNameMax) {
    const auto size = static_cast<uint32_t>(length + 4);
    KMessage* msg = nullptr;
    uint8_t* p = nullptr;
    if (DbAllocMsg(&msg, &p, size) && p) {
      std::memset(p, 0, size);
      StoreLE16(p, 148);
      std::memcpy(p + 2, name, length);
      r = DbSendMsg(msg, nullptr, status, 1, nullptr);
    }
  }
  delete[] name;
  if (r != DB_SUCCESS) return Answer(status, r);
  return DB_SUCCESS;
}

// ---- reply handlers ----

int DbOnScrapValueReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (!flag) return Answer(status, DB_INVALID_CAR);
  // An acknowledgement too short to carry the value is no value.
  if (msg->Len() < kValueAt + 4) return Answer(status, DB_FAILURE);
  DbMemHandle* own = DbMemAlloc(sizeof(DbScrapValue));
  if (!own) return Answer(status, DB_OUT_OF_MEMORY);
  auto* value = static_cast<DbScrapValue*>(own->data);
  *value = {own, LoadLE32(payload + kValueAt)};
  return Answer(status, reinterpret_cast<intptr_t>(value));
}

int DbOnScrapCarReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (flag) {
    // The scrapyard's owner is the one the local database set when it opened.
    const auto carId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.context));
    return Answer(status, DbTransferPart(carId, gDbService.ownerA));
  }
  switch (RefusalCode(msg, payload)) {
    case 1:
    case 4: return Answer(status, DB_INVALID_CAR);
    case 2: return Answer(status, DB_INVALID_PERSONA);
    case 3: return Answer(status, DB_ASSET_NOT_OWNED);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnIdListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  const uint32_t len = msg->Len();
  const uint16_t own = len >= 2 ? LoadLE16(payload) : 0;
  if (!flag || (own != 148 && own != 149) || len < kIdsAt) return Answer(status, DB_FAILURE);
  // A count the message does not carry is refused; one past the block's room is cut to it.
  const uint32_t count = LoadLE16(payload + 2);
  if (uint64_t{count} * 4 > len - kIdsAt) return Answer(status, DB_FAILURE);
  DbMemHandle* block = DbMemAlloc(sizeof(DbIdList));
  if (!block) return Answer(status, DB_FAILURE);
  auto* list = static_cast<DbIdList*>(block->data);
  std::memset(static_cast<void*>(list), 0, sizeof *list);
  list->own = block;
  list->count = static_cast<uint16_t>(count < kDbIdListMax ? count : kDbIdListMax);
  for (uint32_t i = 0; i < list->count; ++i) list->ids[i] = LoadLE32(payload + kIdsAt + 4 * i);
  return Answer(status, reinterpret_cast<intptr_t>(list));
}
