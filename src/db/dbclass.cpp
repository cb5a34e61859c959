/*
 * Carries four requests of the car trade to the server and turns each answer into a status code or
 * a result block. An entry function posts an event, its request handler builds the message and
 * sends it with the status word and a context value, and the reply handler finds both again by the
 * message's sequence number. The context is the car id for an ad, the heap record for a bid or a
 * skin, and null for an auction item. Such a record passes from the event to the request handler
 * to the pending request, and whoever holds it when the path ends deletes it.
 */
#include "db/dbclass.h"

#include <cstring>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbpersona.h"
#include "db/dbquery.h"
#include "db/dbserver.h"
#include "db/dbtrade.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

// The text starts at offset 36, so the head counts two zero bytes after it. The text "Fast" gives
// 38 + 4 = 42 bytes: characters at 36 to 39, zeros at 40 and 41.
constexpr uint32_t kAdHeadSize = 38;
constexpr uint32_t kBidSize = 18;
constexpr uint32_t kItemRequestSize = 10;
constexpr uint32_t kSkinSize = 11;
constexpr uint32_t kAdConstant = 1;

#pragma pack(push, 1)
// Packed, so that its size is the plain sum 4 + 4 + 4 + 1 + 2 + 2 + 255 = 272. The message is not
// a copy of it: the handler places each sent field by offset.
struct AdRecord {
  uint32_t personaId;
  uint32_t carId;
  uint32_t price;
  uint8_t runTimeIndex;
  uint16_t textSize;  // the text's length and its terminating zero
  uint16_t runTimeValue;
  char text[kDbAdTextMax + 1];
};
#pragma pack(pop)
static_assert(sizeof(AdRecord) == 272, "ad record size");

struct BidRecord {
  // Kept in the record, but DbOnPlaceBid does not put it in the message.
  uint32_t personaId;
  uint32_t adId;
  uint32_t amount;
};

struct SkinRecord {
  uint32_t vehicleId;
  uint32_t skinId;
  uint8_t option;
};

// The place must match the one given when the event was posted: word 3 for the plain auction item
// request, word 4 for the copied records.
DbStatusWord* Word3(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord3); }
DbStatusWord* Word4(const DbEvent* e) { return DbEventStatus(e, kDbStatusWord4); }
bool Online() { return DbGetMode() == kDbModeOnline; }

int Answer(DbStatusWord* status, int code) {
  DbSetStatus(status, code);
  return code;
}

// The code of a refusal: the word after the id it answers.
uint32_t Code(const KMessage* msg, const uint8_t* payload) {
  // A refusal too short for the word reads as 0, which the reply handlers map to DB_FAILURE.
  return msg->Len() >= 8 ? commlib::LoadLE32(payload + 4) : 0;
}

template <typename Fill>
int Send(uint16_t id, uint32_t size, DbStatusWord* status, void* context, Fill fill) {
  // Leaves the status word unanswered on failure, so the caller must answer it and free whatever
  // it passed as context. The payload is zeroed before fill runs, so a field that fill skips goes
  // out as 0.
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, size)) return DB_FAILURE;
  std::memset(payload, 0, size);
  commlib::StoreLE16(payload, id);
  fill(payload);
  return DbSendMsg(msg, nullptr, status, 1, context) == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
}

}  // namespace

// ---- entry functions ----

void DbPlaceClassifiedAd(uint32_t personaId, uint32_t carId, uint32_t price, uint8_t runTimeIndex,
                         uint16_t runTimeValue, const char* text, DbStatusWord* status) {
  if (!status) return;
  if (price == 0) {
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  AdRecord ad{personaId, carId, price, runTimeIndex, 0, runTimeValue, {}};
  const size_t length = text ? strnlen(text, kDbAdTextMax) : 0;
  if (length) std::memcpy(ad.text, text, length);
  ad.textSize = static_cast<uint16_t>(length + 1);
  DbPostCopy(114, ad, status, kDbStatusWord4);
}

void DbPlaceBid(uint32_t personaId, uint32_t adId, uint32_t amount, DbStatusWord* status) {
  if (status) DbPostCopy(115, BidRecord{personaId, adId, amount}, status, kDbStatusWord4);
}

void DbGetAuctionItem(uint32_t itemId, DbStatusWord* status) {
  if (status) DbPostRequest(406, static_cast<intptr_t>(itemId), status, kDbStatusWord3);
}

void DbSetVehicleSkin(uint32_t vehicleId, uint32_t skinId, uint8_t option, DbStatusWord* status) {
  if (status) DbPostCopy(170, SkinRecord{vehicleId, skinId, option}, status, kDbStatusWord4);
}

void DbFreeAuctionItem(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  DbMemFree(reinterpret_cast<DbAuctionItem*>(result)->own);
}

// ---- request handlers ----

int DbOnPlaceClassifiedAd(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  auto* ad = reinterpret_cast<AdRecord*>(event->arg);
  int r = DB_FAILURE;
  if (ad) {
    // Guards the subtraction: a textSize of 0 would otherwise wrap to a huge length.
    const uint32_t length = ad->textSize ? ad->textSize - 1u : 0u;
    // The car id rides with the request: the reply moves that car.
    r = Send(114, kAdHeadSize + length, status, reinterpret_cast<void*>(static_cast<uintptr_t>(ad->carId)),
             [&](uint8_t* p) {
               commlib::StoreLE32(p + 6, ad->carId);
               commlib::StoreLE32(p + 10, kAdConstant);
               commlib::StoreLE32(p + 18, ad->price);
               p[22] = ad->runTimeIndex;
               commlib::StoreLE16(p + 34, ad->textSize);
               std::memcpy(p + 36, ad->text, length);
             });
  }
  // The context holds the car id itself, not a pointer into the record, so the record can go
  // whether or not the send worked.
  delete ad;
  if (r != DB_SUCCESS) Answer(status, DB_FAILURE);
  return r;
}

int DbOnPlaceBid(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  auto* bid = reinterpret_cast<BidRecord*>(event->arg);
  if (!bid) return Answer(status, DB_FAILURE);
  if (!Online()) {
    delete bid;
    return Answer(status, DB_FAILURE);
  }
  // Once sent, the bid belongs to the pending request, and DbOnPlaceBidReply deletes it; after a
  // failed send it is still this handler's.
  const int r = Send(115, kBidSize, status, bid, [&](uint8_t* p) {
    commlib::StoreLE32(p + 6, bid->adId);
    commlib::StoreLE32(p + 14, bid->amount);
  });
  if (r != DB_SUCCESS) {
    delete bid;
    Answer(status, r);
  }
  return r;
}

int DbOnGetAuctionItem(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  const auto item = static_cast<uint32_t>(event->arg);
  const int r = Send(406, kItemRequestSize, status, nullptr, [&](uint8_t* p) { commlib::StoreLE32(p + 2, item); });
  if (r != DB_SUCCESS) Answer(status, r);
  return r;
}

int DbOnSetVehicleSkin(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  auto* skin = reinterpret_cast<SkinRecord*>(event->arg);
  if (!skin) return Answer(status, DB_FAILURE);
  int r = DB_FAILURE;
  if (Online())
    r = Send(170, kSkinSize, status, skin, [&](uint8_t* p) {
      commlib::StoreLE32(p + 2, skin->vehicleId);
      commlib::StoreLE32(p + 6, skin->skinId);
      p[10] = skin->option;
    });
  // Reached both offline and after a failed send; in either case no pending request took the
  // record.
  if (r != DB_SUCCESS) {
    delete skin;
    Answer(status, r);
  }
  return r;
}

// ---- reply handlers ----

int DbOnPlaceClassifiedAdReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (!status) return DB_FAILURE;
  if (flag) {
    // The car waits with the classifieds until it is sold.
    const auto car = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.context));
    // The caller gets the result of the local transfer, so an ad the server accepted can still end
    // in an error code.
    return Answer(status, DbTransferPart(car, kDbClassifiedsOwner));
  }
  switch (Code(msg, payload)) {
    case 125: return Answer(status, DB_ASSET_NOT_OWNED);
    case 126: return Answer(status, DB_INVALID_ASSET);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnPlaceBidReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* bid = static_cast<BidRecord*>(rec.context);
  if (!bid) return Answer(status, DB_FAILURE);
  delete bid;
  if (flag) return Answer(status, DB_SUCCESS);
  switch (Code(msg, payload)) {
    case 127: return Answer(status, DB_AD_EXPIRED);
    case 128: return Answer(status, DB_INVALID_AD);
    case 133: return Answer(status, DB_NOT_ENOUGH_MONEY);
    case 135: return Answer(status, DB_INVALID_PERSONA);
    default: return Answer(status, DB_FAILURE);
  }
}

int DbOnGetAuctionItemReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (!status) return DB_FAILURE;
  if (!flag) {
    switch (Code(msg, payload)) {
      case 125: return Answer(status, DB_ASSET_NOT_OWNED);
      case 126: return Answer(status, DB_INVALID_ASSET);
      default: return Answer(status, DB_FAILURE);
    }
  }
  // An item shorter than the block is refused, not read past.
  DbMemHandle* own = msg->Len() >= kDbAuctionItemSize ? DbMemAlloc(sizeof(DbAuctionItem)) : nullptr;
  if (!own) return Answer(status, DB_FAILURE);
  auto* item = static_cast<DbAuctionItem*>(own->data);
  std::memcpy(item->reply, payload, kDbAuctionItemSize);
  // Set before the address is published, because DbFreeAuctionItem finds the block through own.
  item->own = own;
  DbSetStatus(status, reinterpret_cast<intptr_t>(item));
  return DB_SUCCESS;
}

int DbOnSetVehicleSkinReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* skin = static_cast<SkinRecord*>(rec.context);
  // Without a word there is nobody to answer, but the record that came with the request still has
  // to be freed.
  if (!status) {
    delete skin;
    return DB_FAILURE;
  }
  int code = DB_FAILURE;
  // The ids for the row come from the request's record, not from the reply, so an accepted request
  // without its record leaves code at DB_FAILURE.
  if (flag && skin) {
    code = DbExecSqlArgs("UPDATE Vehicle SET SkinID=?1 WHERE VehicleID=?2;",
                         {DbVariant::Long(static_cast<int32_t>(skin->skinId)),
                          DbVariant::Long(static_cast<int32_t>(skin->vehicleId))});
  } else if (!flag) {
    switch (Code(msg, payload)) {
      case 1: code = DB_INVALID_CAR; break;
      case 2: code = DB_INVALID_SKIN; break;
      case 3: code = DB_INVALID_SKIN_FOR_VEHICLE; break;
      case 4: code = DB_NOT_ENOUGH_MONEY; break;
      default: code = DB_FAILURE; break;
    }
  }
  delete skin;
  // The paint job cost money: the persona is fetched again, and the answer given after it, so
  // that its caller finds the bank balance already the server's.
  if (flag) {
    // Depends on the server's answer alone, so it runs even when the local update failed. The
    // fetched block itself is not needed here and is freed at once.
    DbStatusWord fetch{0};
    DbFetchPersona(DbGetMyPersonaId(), &fetch);
    DbFreePersona(fetch.load());
  }
  return Answer(status, code);
}
