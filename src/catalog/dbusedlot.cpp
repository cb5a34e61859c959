#include "catalog/dbusedlot.h"

#include <cstring>

#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbserver.h"

using commlib::LoadLE16;
using commlib::LoadLE32;

namespace {

constexpr uint32_t kValueAt = 8;

DbStatusWord* StatusOf(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord4); }
uint32_t U32(intptr_t v) { return static_cast<uint32_t>(v); }

int Answer(DbStatusWord* status, intptr_t value) {
  DbSetStatus(status, value);
  return DbIsStatusCode(value) ? static_cast<int>(value) : DB_SUCCESS;
}

// A header with room for `capacity` zeroed cars (no car block for none); null when the pool fails.
DbUsedLot* NewLot(uint32_t capacity) {
  DbMemHandle* head = DbMemAlloc(sizeof(DbUsedLot));
  DbMemHandle* cars = capacity ? DbMemAlloc(capacity * uint32_t{sizeof(DbUsedCar)}) : nullptr;
  if (!head || (capacity && !cars)) {
    DbMemFree(head);
    DbMemFree(cars);
    return nullptr;
  }
  auto* lot = static_cast<DbUsedLot*>(head->data);
  *lot = {head, 0, cars ? static_cast<DbUsedCar*>(cars->data) : nullptr, capacity, cars, 0};
  if (cars) std::memset(static_cast<void*>(lot->cars), 0, size_t{capacity} * sizeof(DbUsedCar));
  return lot;
}

bool Listed(const DbUsedLot* lot, uint32_t brandedPartId) {
  for (uint32_t i = 0; i < lot->count; ++i)
    if (lot->cars[i].part.mBrandedPartId == brandedPartId) return true;
  return false;
}

// The catalogue's fields of the car, with the lot's price kept and the stock vehicle's classes.
// A branded part the local catalogue lacks leaves the car with its id and price only.
void Complete(DbUsedCar* car) {
  const uint32_t price = car->part.mRetailPrice;
  DbFillCatalogFields(1, &car->part, 0, 1, 0);
  car->part.mRetailPrice = price;
  car->carClass = DbStockVehicleClass(car->part.mBrandedPartId);
  car->carClass2 = DbStockVehicleClass2(car->part.mBrandedPartId);
}

}  // namespace

// ---- entry functions ----

void DbGetUsedLot(uint32_t lotKey, DbStatusWord* status) {
  if (!status) return;
  if (lotKey == 0) {
    DbSetStatus(status, DB_TASK_EXECUTING);
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  DbPostRequest(141, lotKey, status, kDbStatusWord4);
}

int DbFreeUsedLot(intptr_t result) {
  if (DbIsStatusCode(result)) return DB_SUCCESS;
  auto* lot = reinterpret_cast<DbUsedLot*>(result);
  DbMemHandle* head = lot->handle;
  DbMemFree(lot->carsHandle);
  DbMemFree(head);
  return DB_SUCCESS;
}

void DbGetCarValue(uint32_t carId, DbStatusWord* status) {
  if (!status) return;
  if (carId == 0) {
    DbSetStatus(status, DB_TASK_EXECUTING);
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  DbPostRequest(192, carId, status, kDbStatusWord4);
}

void DbFreeCarValue(intptr_t result) { DbMemFreeResult(result); }

// ---- request handlers ----

int DbOnGetUsedLot(DbEvent* event) {
  DbStatusWord* status = StatusOf(event);
  const uint32_t lotKey = U32(event->arg);
  if (lotKey == 0) return Answer(status, DB_FAILURE);
  if (const int r = DbServerConnectDefault(); r != DB_SUCCESS) return Answer(status, r);
  if (DbSendShortMsg(141, lotKey, 0, status, 1) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnGetCarValue(DbEvent* event) {
  DbStatusWord* status = StatusOf(event);
  const uint32_t carId = U32(event->arg);
  if (carId == 0 || DbSendShortMsg(192, carId, 0, status, 1) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

// ---- reply handlers ----

int DbOnUsedLotReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* lot = static_cast<DbUsedLot*>(rec.context);
  // A failure in the middle of a list leaves the list unreported.
  auto fail = [&] {
    DbFreeUsedLot(reinterpret_cast<intptr_t>(lot));
    return Answer(status, DB_FAILURE);
  };
  const uint32_t len = msg->Len();
  if (!flag || len < kDbLotEntriesAt || LoadLE16(payload) != 141) return fail();
  const uint32_t n = LoadLE16(payload + kDbLotCountAt);
  const bool more = payload[kDbLotMoreAt] != 0;
  // Counted against what the message carries before any entry is read.
  if (uint64_t{n} * kDbLotEntrySize > len - kDbLotEntriesAt) return fail();
  if (!lot) {
    lot = NewLot(n);
    if (!lot) return Answer(status, DB_FAILURE);
    lot->lotValue = LoadLE32(payload + 2);
    // Nothing to wait for: whatever follows finds no request and is dropped.
    if (n == 0) return Answer(status, reinterpret_cast<intptr_t>(lot));
  } else if (uint64_t{lot->count} + n > lot->capacity) {
    uint64_t target = lot->capacity ? lot->capacity : 1;
    while (target < uint64_t{lot->count} + n) target *= 2;
    if (target * sizeof(DbUsedCar) > UINT32_MAX) return fail();
    void* cars = lot->cars;
    DbMemGrow(&lot->carsHandle, &cars, &lot->capacity, sizeof(DbUsedCar), static_cast<uint32_t>(target));
    lot->cars = static_cast<DbUsedCar*>(cars);
    if (lot->capacity < target) return fail();
  }
  lot->lotValue = LoadLE32(payload + 2);
  // Only the cars this message adds are filled: those before it were completed already.
  const uint32_t first = lot->count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = payload + kDbLotEntriesAt + i * kDbLotEntrySize;
    const uint32_t branded = LoadLE32(e);
    if (Listed(lot, branded)) continue;  // the first entry's price holds
    DbUsedCar& car = lot->cars[lot->count++];
    car.part.mBrandedPartId = branded;
    car.part.mRetailPrice = LoadLE32(e + 4);
  }
  for (uint32_t i = first; i < lot->count; ++i) Complete(&lot->cars[i]);
  if (more) {
    // The next message comes under the same sequence number and finds the list here.
    if (DbAddPending(rec.msgId, rec.first, rec.second, rec.key, lot) != DB_SUCCESS) return fail();
    return DB_SUCCESS;
  }
  return Answer(status, reinterpret_cast<intptr_t>(lot));
}

int DbOnCarValueReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (!flag || msg->Len() < kValueAt + 4) return Answer(status, DB_FAILURE);
  DbMemHandle* own = DbMemAlloc(sizeof(DbCarValue));
  if (!own) return Answer(status, DB_FAILURE);
  auto* value = static_cast<DbCarValue*>(own->data);
  *value = {own, LoadLE32(payload + kValueAt)};
  return Answer(status, reinterpret_cast<intptr_t>(value));
}
