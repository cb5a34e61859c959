// The used-car lot: the cars a lot offers with the server's price for each, completed from the
// local catalogue, and the server's value of one of the player's cars. Any thread posts; the
// database thread sends, gathers a list that may come in several messages, and answers the status
// word once.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

// A car of the lot: the vehicle's part record, filled from the catalogue with the lot's price, and
// the stock vehicle's two class words.
#pragma pack(push, 1)
struct DbUsedCar {
  PartRecord part;
  uint32_t carClass;
  uint32_t carClass2;
};
#pragma pack(pop)
static_assert(sizeof(DbUsedCar) == 1604, "used-car record size");

struct DbUsedLot {
  DbMemHandle* handle;      // the header's own block
  uint32_t count;
  DbUsedCar* cars;
  uint32_t capacity;
  DbMemHandle* carsHandle;  // null when the list is empty
  uint32_t lotValue;        // the word at offset 2 of the last message
};

struct DbCarValue {
  DbMemHandle* own;
  uint32_t value;
};

// The lot's message layout.
constexpr uint32_t kDbLotCountAt = 14;
constexpr uint32_t kDbLotMoreAt = 16;
constexpr uint32_t kDbLotEntriesAt = 17;
constexpr uint32_t kDbLotEntrySize = 10;

// A null status does nothing; lot key 0 answers DB_FAILURE. Refusals, allocation failures and
// replies that do not hold what they claim: DB_FAILURE; an unreachable server: the connection's
// own status. Freed with DbFreeUsedLot (a status code is ignored; returns DB_SUCCESS).
void DbGetUsedLot(uint32_t lotKey, DbStatusWord* status);
int DbFreeUsedLot(intptr_t result);
// The server's value of a car: a DbCarValue; car id 0 and refusals DB_FAILURE.
void DbGetCarValue(uint32_t carId, DbStatusWord* status);
void DbFreeCarValue(intptr_t result);

// Message-table handlers.
int DbOnGetUsedLot(DbEvent* event);   // 141
int DbOnGetCarValue(DbEvent* event);  // 192
int DbOnUsedLotReply(KMessage* msg, int msgId, int flag, uint8_t* payload);   // 141
int DbOnCarValueReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 192
