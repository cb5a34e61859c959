// Trades between two players, a part changing hands in the local database, and the request for a
// track's record. The trade window asks, accepts, offers and withdraws items and cash, agrees and
// finishes; the server answers each request and hands the partner's actions (and the trade's
// contents, with the offered parts filled from the local catalogue) to the pushed-event queue,
// in the order it sent them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

constexpr uint32_t kDbTradeMsgSize = 10;
constexpr uint32_t kDbTradeUpdateSize = 19;
constexpr uint32_t kDbTradeEntries = 25;
constexpr uint32_t kDbTradeHeaderSize = 316;  // the contents message's bytes kept as they came
constexpr uint32_t kDbTradeEntryCountAt = 306;

// The update record of message 350 (351 in its first two bytes); the request copies its bytes 6 to
// 18 into the message.
#pragma pack(push, 1)
struct DbTradeUpdate {
  uint16_t id;
  uint32_t tradeId;  // its low 16 bits
  uint32_t kind;     // 0 cash, 1 item
  uint8_t add;       // 1 add, 0 withdraw (for cash: the amount is not 0)
  uint32_t value;    // the item's id, or the cash amount
  uint32_t second;   // the item's second id, or 0
};
#pragma pack(pop)
static_assert(sizeof(DbTradeUpdate) == kDbTradeUpdateSize, "trade update record size");

// The pushed item made of a contents message: its first 316 bytes, then a part record per entry.
#pragma pack(push, 1)
struct DbTradeItem {
  uint8_t header[kDbTradeHeaderSize];
  PartRecord parts[kDbTradeEntries];
};
#pragma pack(pop)
static_assert(sizeof(DbTradeItem) == 40216, "trade item size");

// What an accepted trade request gives: the trade's id.
struct DbTradeRequestResult {
  DbMemHandle* own;
  uint32_t tradeId;
};

// The track record of message 318.
struct DbTrackResult {
  DbMemHandle* own;
  uint32_t trackId;
  uint8_t record[544];
  uint32_t value;
};

constexpr char kDbUnknownBrandedPart[] = "DBG: Unknown bpt";

// ---- entry functions (any thread): the status word goes 2 and the event is posted ----
void DbTradeRequest(uint32_t partner, DbStatusWord* status);
void DbTradeAccept(uint32_t tradeId, DbStatusWord* status);
void DbTradeLeave(uint32_t tradeId, DbStatusWord* status);
void DbTradeFinish(uint32_t tradeId, DbStatusWord* status);
void DbTradeSetReady(uint32_t tradeId, uint8_t agreed, DbStatusWord* status);
void DbTradeAddItem(uint32_t tradeId, uint32_t itemId, uint32_t unused, uint32_t secondId, DbStatusWord* status);
void DbTradeRemoveItem(uint32_t tradeId, uint32_t itemId, uint32_t unused, DbStatusWord* status);
void DbTradeSetCash(uint32_t tradeId, uint32_t amount, DbStatusWord* status);
void DbTradeClearCash(uint32_t tradeId, DbStatusWord* status);
// The result pointer goes 0 and the status word 2; the reply puts a DbTrackResult into the pointer.
void DbTrackRequest(uint32_t trackId, intptr_t* result, DbStatusWord* status);
// Posts a transfer to the database thread; the twin leaves the word as it is until the answer.
void DbPostTransferPart(uint32_t partId, uint32_t newOwner, DbStatusWord* status);
void DbPostTransferPartNoWait(uint32_t partId, uint32_t newOwner, DbStatusWord* status);

void DbFreeTradeRequest(intptr_t result);
// Ends an accepted trade request: leaves the trade it names (the answer goes to a word of the
// module's own) and frees the block. A status code is ignored.
void DbFreeTradeLeave(intptr_t result);
void DbFreeTrackResult(intptr_t result);

// Update records as the entry functions build them.
DbTradeUpdate DbTradeItemUpdate(uint32_t tradeId, uint32_t itemId, uint32_t secondId, int add);
DbTradeUpdate DbTradeCashUpdate(uint32_t tradeId, float amount);
void DbCopyTradeItem(DbTradeItem* to, const DbTradeItem* from);
// Part records from 8-byte {part instance id, branded-part id} pairs, filled from the catalogue.
void DbFillTradeParts(uint32_t count, const uint32_t* pairs, PartRecord* records);

// ---- database thread ----
// Moves the part with all its descendants to the new owner and off its parent: 1 (also when the
// owner has it already), 7 for an unknown owner, 3, or the tree walk's code.
int DbTransferPart(uint32_t partId, uint32_t newOwner);
// The contents message turned into the pushed item (a new message of 40216 bytes); null when the
// contents cannot be read or no message can be had.
KMessage* DbMakeTradeItem(const uint8_t* payload, uint32_t len);

// Direct forms: sent at once, without an event.
int DbTradeRequestNow(uint32_t partner, DbStatusWord* status);
int DbTradeAcceptNow(uint32_t tradeId, DbStatusWord* status);
int DbTradeLeaveNow(uint32_t tradeId, DbStatusWord* status);
int DbTradeSetReadyNow(uint32_t tradeId, uint8_t agreed, DbStatusWord* status);
int DbTradeFinishNow(uint32_t tradeId, DbStatusWord* status);
int DbTradeUpdateNow(uint32_t tradeId, const DbTradeUpdate& update, DbStatusWord* status);

// Message-table handlers.
int DbOnTradeRequest(DbEvent* event);  // 338
int DbOnTradeAccept(DbEvent* event);   // 341, 358, 340
int DbOnTradeLeave(DbEvent* event);    // 343, 359
int DbOnTradeSetReady(DbEvent* event); // 345
int DbOnTradeFinish(DbEvent* event);   // 348, 360
int DbOnTradeUpdate(DbEvent* event);   // 350
int DbOnTrackRequest(DbEvent* event);  // 318
int DbOnTransferPart(DbEvent* event);  // 718
int DbOnTradeRequestReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeAcceptReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeLeaveReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeSetReadyReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeFinishReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeUpdateReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnTradeContents(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 352
int DbOnTrackRequestReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
