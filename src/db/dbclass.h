// The car trade's requests: a classified ad for a car, a bid on an ad or an auction, an auction
// item's details, and a paint job (a skin) for a vehicle. Where the server accepts, the local
// database follows: the advertised car goes to the classifieds owner, the new skin into the
// vehicle's row, and the persona is fetched again.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct KMessage;

// The owner of every car that waits in the classifieds.
constexpr uint32_t kDbClassifiedsOwner = 13;
constexpr uint32_t kDbAdTextMax = 254;
constexpr uint32_t kDbAuctionItemSize = 396;

struct DbAuctionItem {
  uint8_t reply[kDbAuctionItemSize];  // the reply's payload as it came, its id first
  DbMemHandle* own;
};

// ---- entry functions (any thread): a null status word does nothing; else it goes 2 ----
// A price of 0 is refused at once with 3. The text is cut to 254 characters. The persona and
// the run-time value are not sent.
void DbPlaceClassifiedAd(uint32_t personaId, uint32_t carId, uint32_t price, uint8_t runTimeIndex,
                         uint16_t runTimeValue, const char* text, DbStatusWord* status);
void DbPlaceBid(uint32_t personaId, uint32_t adId, uint32_t amount, DbStatusWord* status);
void DbGetAuctionItem(uint32_t itemId, DbStatusWord* status);
void DbSetVehicleSkin(uint32_t vehicleId, uint32_t skinId, uint8_t option, DbStatusWord* status);
void DbFreeAuctionItem(intptr_t result);  // a status code is ignored

// Message-table handlers.
int DbOnPlaceClassifiedAd(DbEvent* event);  // 114
int DbOnPlaceBid(DbEvent* event);           // 115
int DbOnGetAuctionItem(DbEvent* event);     // 406
int DbOnSetVehicleSkin(DbEvent* event);     // 170
int DbOnPlaceClassifiedAdReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnPlaceBidReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetAuctionItemReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 406, 407
int DbOnSetVehicleSkinReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
