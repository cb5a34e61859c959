// The junkyard and the persona lookup by name. The junkyard tells what the scrapyard pays for one
// of the player's cars and scraps it: the server agrees, and the car with all its parts goes to the
// scrapyard's owner in the local database. The lookup turns a typed name into the ids of the
// personas that carry it (the club invite and the persona view use the first). Any thread posts;
// the database thread sends and answers the status word once.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

// What the scrapyard pays for a car (a result of DbGetScrapValue).
struct DbScrapValue {
  DbMemHandle* own;
  uint32_t value;
};

// The personas that carry a name (a result of DbGetIdList): the first 25 the server named.
constexpr uint32_t kDbIdListMax = 25;
struct DbIdList {
  DbMemHandle* own;
  uint16_t count;
  uint32_t ids[kDbIdListMax];  // 0 past count
};

// A name travels with its zero byte and one byte more in a message of at most 393 bytes.
constexpr uint32_t kDbIdNameMax = 389;
constexpr uint32_t kDbIdMsgMax = kDbIdNameMax + 4;

// A null status does nothing; car id 0 answers DB_INVALID_CAR at once, nothing sent. Refusals:
// DB_INVALID_CAR. Freed with DbFreeScrapValue.
void DbGetScrapValue(uint32_t carId, DbStatusWord* status);
void DbFreeScrapValue(intptr_t result);
// Scraps the car: refusals 1 and 4 DB_INVALID_CAR, 2 DB_INVALID_PERSONA, 3 DB_ASSET_NOT_OWNED,
// others DB_FAILURE; on the server's yes, the local transfer's own result.
void DbScrapCar(uint32_t carId, DbStatusWord* status);
// The personas named `name` (copied; empty, missing or longer than 389 bytes: DB_FAILURE, nothing
// posted). Returns DB_FAILURE for a null status, else the word's value after posting. Freed with
// DbFreeIdList.
intptr_t DbGetIdList(const char* name, DbStatusWord* status);
int DbFreeIdList(intptr_t result);

// Message-table handlers.
int DbOnGetScrapValue(DbEvent* event);  // 153
int DbOnScrapCar(DbEvent* event);       // 152
int DbOnGetIdList(DbEvent* event);      // 148
int DbOnScrapValueReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 153
int DbOnScrapCarReply(KMessage* msg, int msgId, int flag, uint8_t* payload);    // 152
int DbOnIdListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);      // 148, 149
