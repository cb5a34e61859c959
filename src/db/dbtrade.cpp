/*
 * Carries player trades and track requests between callers and the server, and moves a part with
 * its subtree to another owner in the local store. An entry function packs its arguments into an
 * event and posts it; the matching handler sends a request with the caller's status word attached
 * as pending, and the reply handler finds that word again by the message's sequence number and
 * writes the outcome. Accept, leave and finish messages that match no pending request go to the
 * pushed queue, as do trade contents once their parts are filled in. Result blocks reach the
 * caller through a status word or result pointer, and the caller frees them.
 */
#include "db/dbtrade.h"

#include <cstring>
#include <new>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbparts.h"
#include "db/dbserver.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

constexpr uint16_t kTradeUpdateRecordId = 351;
constexpr uint32_t kTradeEntrySize = 12;
// Entries run from byte 6 in steps of 12, so the full 25 end at 6 + 25 * 12 = 306, exactly where
// the entry count stands.
constexpr uint32_t kTradeEntriesAt = 6;
constexpr uint32_t kTrackMsgSize = 10;
// Must equal the size of DbTrackResult::record, which is filled by a copy of this length.
constexpr uint32_t kTrackRecordSize = 544;
constexpr uint16_t kFailureNotice = 102;

// The answer of DbFreeTradeLeave's leave, which nobody waits for.
DbStatusWord gLeaveStatus{0};

DbStatusWord* Word4(const DbEvent* event) { return DbEventStatus(event, kDbStatusWord4); }

int Fail(DbStatusWord* status) {
  DbSetStatus(status, DB_FAILURE);
  return DB_FAILURE;
}

// A trade request of 10 bytes {id, value, second}, pending with the status word.
int SendTrade(uint16_t id, uint32_t value, uint32_t second, DbStatusWord* status) {
  // Marked as running before the send, so that this store cannot overwrite an answer that is
  // already in.
  DbSetStatus(status, DB_TASK_EXECUTING);
  if (DbSendShortMsg(id, value, second, status, 1) != DB_SUCCESS) return Fail(status);
  return DB_SUCCESS;
}

// The status word travels in word 4, where Word4 picks it up in the handlers. Word 3 is free for
// an extra argument; set-ready puts the agreed flag there.
void PostTrade(int id, uint32_t tradeId, DbStatusWord* status, intptr_t word3 = 0) {
  DbEvent ev{id, static_cast<intptr_t>(tradeId), word3, reinterpret_cast<intptr_t>(status), 0};
  DbPostWithStatus(ev, status, kDbStatusWord4);
}

void PostUpdate(uint32_t tradeId, const DbTradeUpdate& update, DbStatusWord* status) {
  // The handler runs later, when the caller's record may be gone, so the event gets a heap copy of
  // its own.
  auto* copy = new (std::nothrow) DbTradeUpdate(update);
  if (!copy) {
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  // The record stands in word 5 and, as the block the event owns, in its argument too: an event
  // dropped unrun frees it from there. The trade id travels inside it.
  (void)tradeId;
  const auto record = reinterpret_cast<intptr_t>(copy);
  DbEvent ev{350, record, 0, reinterpret_cast<intptr_t>(status), record};
  // Once posted, the copy belongs to the event and DbOnTradeUpdate deletes it after sending. If
  // the post fails, the copy is still ours and is deleted here.
  if (DbPostWithStatus(ev, status, kDbStatusWord4,
                       [](intptr_t arg) { delete reinterpret_cast<DbTradeUpdate*>(arg); }) != DB_SUCCESS)
    delete copy;
}

// The trade's answer to a request of ours, or a partner's action that the trade window must see:
// a message under no pending key goes to the pushed queue as it came.
bool TakeOurs(KMessage* msg, DbPending* rec) { return msg->Seq() != 0 && DbTakePending(msg->Seq(), rec); }

}  // namespace

// ---- update records ----

DbTradeUpdate DbTradeItemUpdate(uint32_t tradeId, uint32_t itemId, uint32_t secondId, int add) {
  // The trade id is cut to its low 16 bits, so 0x12345 is stored as 0x2345. Any nonzero add
  // becomes 1, and a withdrawal has its second id forced to 0.
  return DbTradeUpdate{kTradeUpdateRecordId, tradeId & 0xffff, 1, static_cast<uint8_t>(add ? 1 : 0), itemId,
                       add ? secondId : 0};
}

DbTradeUpdate DbTradeCashUpdate(uint32_t tradeId, float amount) {
  // The fraction is dropped, and zero, negative or NaN amounts give 0. So 12.9 is stored as 12
  // with the flag at 1, while 0.5 is stored as 0 with the flag at 0.
  const auto value = amount > 0 ? static_cast<uint32_t>(amount) : 0u;
  return DbTradeUpdate{kTradeUpdateRecordId, tradeId & 0xffff, 0, static_cast<uint8_t>(value != 0), value, 0};
}

void DbCopyTradeItem(DbTradeItem* to, const DbTradeItem* from) {
  // A copy onto itself is skipped because memcpy needs ranges that do not overlap.
  if (to && from && to != from) std::memcpy(static_cast<void*>(to), from, sizeof *to);
}

// Each record is emptied, given its two ids and then completed from the catalogue. A null array
// makes the loop stop before its first pass, so nothing is written.
void DbFillTradeParts(uint32_t count, const uint32_t* pairs, PartRecord* records) {
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  for (uint32_t i = 0; pairs && records && i < count; ++i) {
    PartRecord& r = records[i];
    if (parts.emptyPart) parts.emptyPart(&r);
    else std::memset(static_cast<void*>(&r), 0, sizeof r);
    // The ids go in after the emptying, which would wipe them, and before the catalogue lookup,
    // which gets nothing but the record to work from.
    r.mPartId = pairs[2 * i];
    r.mBrandedPartId = pairs[2 * i + 1];
    if (r.mBrandedPartId == 0) continue;
    // A branded part the local catalogue lacks fills nothing; the window shows it marked.
    const int filled = parts.fillCatalogFields ? parts.fillCatalogFields(1, &r, 0, 1, 1) : DB_FAILURE;
    // A lookup that reports success but leaves the part type at 0 counts as not found too, and so
    // does a missing hook.
    if (filled != DB_SUCCESS || r.mPartTypeId == 0) {
      std::memset(r.mDisplayName, 0, sizeof r.mDisplayName);
      // The copied size includes the terminating zero.
      std::memcpy(r.mDisplayName, kDbUnknownBrandedPart, sizeof kDbUnknownBrandedPart);
    }
  }
}

// ---- entry functions ----

void DbTradeRequest(uint32_t partner, DbStatusWord* status) {
  // This event keeps its status in word 3, unlike the other trade events, so DbOnTradeRequest must
  // read it from there and not through Word4.
  DbPostRequest(338, static_cast<intptr_t>(partner), status, kDbStatusWord3);
}
void DbTradeAccept(uint32_t tradeId, DbStatusWord* status) { PostTrade(341, tradeId, status); }
void DbTradeLeave(uint32_t tradeId, DbStatusWord* status) { PostTrade(343, tradeId, status); }
void DbTradeFinish(uint32_t tradeId, DbStatusWord* status) { PostTrade(348, tradeId, status); }
void DbTradeSetReady(uint32_t tradeId, uint8_t agreed, DbStatusWord* status) {
  PostTrade(345, tradeId, status, agreed);
}
void DbTradeAddItem(uint32_t tradeId, uint32_t itemId, uint32_t, uint32_t secondId, DbStatusWord* status) {
  PostUpdate(tradeId, DbTradeItemUpdate(tradeId, itemId, secondId, 1), status);
}
void DbTradeRemoveItem(uint32_t tradeId, uint32_t itemId, uint32_t, DbStatusWord* status) {
  PostUpdate(tradeId, DbTradeItemUpdate(tradeId, itemId, 0, 0), status);
}
void DbTradeSetCash(uint32_t tradeId, uint32_t amount, DbStatusWord* status) {
  // The flag follows the amount, so setting 0 builds the same record as DbTradeClearCash.
  PostUpdate(tradeId, DbTradeUpdate{kTradeUpdateRecordId, tradeId & 0xffff, 0, amount != 0, amount, 0}, status);
}
void DbTradeClearCash(uint32_t tradeId, DbStatusWord* status) {
  PostUpdate(tradeId, DbTradeUpdate{kTradeUpdateRecordId, tradeId & 0xffff, 0, 0, 0, 0}, status);
}

void DbTrackRequest(uint32_t trackId, intptr_t* result, DbStatusWord* status) {
  // Cleared before the post, so that a reply cannot be wiped by it and the caller reads 0 until a
  // block arrives.
  if (result) *result = 0;
  DbEvent ev{318, static_cast<intptr_t>(trackId), reinterpret_cast<intptr_t>(result),
             reinterpret_cast<intptr_t>(status), 0};
  DbPostWithStatus(ev, status, kDbStatusWord4);
}

void DbPostTransferPart(uint32_t partId, uint32_t newOwner, DbStatusWord* status) {
  DbEvent ev{718, static_cast<intptr_t>(partId), static_cast<intptr_t>(newOwner), reinterpret_cast<intptr_t>(status),
             0};
  DbPostWithStatus(ev, status, kDbStatusWord4);
}

// The word is not marked as running here. A caller that polls it must give it a starting value,
// since an old one stays there until DbOnTransferPart writes its code or the post fails.
void DbPostTransferPartNoWait(uint32_t partId, uint32_t newOwner, DbStatusWord* status) {
  DbEvent ev{718, static_cast<intptr_t>(partId), static_cast<intptr_t>(newOwner), reinterpret_cast<intptr_t>(status),
             0};
  if (DbPostEvent(ev, kDbStatusWord4) != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
}

void DbFreeTradeRequest(intptr_t result) { DbMemFreeResult(result); }

void DbFreeTradeLeave(intptr_t result) {
  // The status word of a trade request ends up holding either a code or a block's address, so a
  // code must be ruled out before the value is used as a pointer.
  if (DbIsStatusCode(result)) return;
  auto* block = reinterpret_cast<DbTradeRequestResult*>(result);
  // The trade id is read out of the block before the block is freed. The answer comes later, so
  // its status word has static storage and outlives this call.
  PostTrade(343, block->tradeId, &gLeaveStatus);
  DbMemFree(block->own);
}

void DbFreeTrackResult(intptr_t result) { DbMemFreeResult(result); }

// ---- direct forms ----

int DbTradeRequestNow(uint32_t partner, DbStatusWord* status) { return SendTrade(338, partner, 0, status); }
int DbTradeAcceptNow(uint32_t tradeId, DbStatusWord* status) { return SendTrade(341, tradeId, 0, status); }
int DbTradeLeaveNow(uint32_t tradeId, DbStatusWord* status) { return SendTrade(343, tradeId, 0, status); }
int DbTradeSetReadyNow(uint32_t tradeId, uint8_t agreed, DbStatusWord* status) {
  return SendTrade(345, tradeId, agreed ? 1 : 0, status);
}
int DbTradeFinishNow(uint32_t tradeId, DbStatusWord* status) { return SendTrade(348, tradeId, 0, status); }

// The message has the record's layout but its own id: 350 replaces the record's 351, the trade id
// is written from the argument, and the last 13 bytes are taken over unchanged.
int DbTradeUpdateNow(uint32_t tradeId, const DbTradeUpdate& update, DbStatusWord* status) {
  DbSetStatus(status, DB_TASK_EXECUTING);
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, kDbTradeUpdateSize)) return Fail(status);
  std::memset(payload, 0, kDbTradeUpdateSize);
  commlib::StoreLE16(payload, 350);
  commlib::StoreLE32(payload + 2, tradeId & 0xffff);
  // Offset 6 is the kind field, after the 2-byte id and the 4-byte trade id. This holds because
  // the struct is packed; its fields may not be moved or padded without changing the message.
  std::memcpy(payload + 6, reinterpret_cast<const uint8_t*>(&update) + 6, kDbTradeUpdateSize - 6);
  if (DbSendMsg(msg, nullptr, status, 1, nullptr) != DB_SUCCESS) return Fail(status);
  return DB_SUCCESS;
}

// ---- transfer ----

int DbTransferPart(uint32_t partId, uint32_t newOwner) {
  const int valid = DbValidatePlayer(newOwner);
  if (valid != DB_SUCCESS) return valid;
  const tDbPartRecordHooks& parts = DbPartRecordHooks();
  // The hooks are checked together before the first write, so a missing one cannot stop a transfer
  // halfway.
  if (!parts.partOwner || !parts.setPartOwner || !parts.setPartParent || !parts.partSubtree) return DB_FAILURE;
  // An owner who already has the part gets success at once, and the part stays on its parent.
  if (parts.partOwner(partId) == newOwner) return DB_SUCCESS;
  std::vector<uint32_t> ids;
  const int loaded = parts.partSubtree(partId, &ids);
  // A failed walk passes its own code on; a successful walk that finds no parts counts as done.
  if (loaded != DB_SUCCESS || ids.empty()) return loaded;
  // The first id is treated as the moved part itself and the rest as its descendants. It alone
  // loses its parent, so the parts below it stay attached to one another.
  if (parts.setPartOwner(ids[0], newOwner) != DB_SUCCESS) return DB_FAILURE;
  // Off its parent: a part that changes hands leaves the car it was on.
  if (parts.setPartParent(ids[0], 0) != DB_SUCCESS) return DB_FAILURE;
  for (uint32_t id : ids)
    if (parts.setPartOwner(id, newOwner) != DB_SUCCESS) return DB_FAILURE;
  return DB_SUCCESS;
}

// Builds a new message from the server's contents: the first 316 bytes as they came, then one
// filled part record per entry. The caller owns the result and must queue or release it.
KMessage* DbMakeTradeItem(const uint8_t* payload, uint32_t len) {
  // With 316 bytes present, the count at 306 and all 25 possible entries before it can be read
  // without further length checks.
  if (!payload || len < kDbTradeHeaderSize) return nullptr;
  // The count comes from the server: never more entries than the message has room for.
  const uint32_t count = commlib::LoadLE32(payload + kDbTradeEntryCountAt);
  if (count > kDbTradeEntries) return nullptr;
  KMessage* msg;
  uint8_t* out;
  if (!DbAllocMsg(&msg, &out, sizeof(DbTradeItem))) return nullptr;
  // Records past the count stay zero, since the fill below writes count records and no more.
  std::memset(out, 0, sizeof(DbTradeItem));
  std::memcpy(out, payload, kDbTradeHeaderSize);
  std::vector<uint32_t> pairs(2 * count);
  for (uint32_t i = 0; i < count; ++i) {
    // The two ids take the first 8 of an entry's 12 bytes. The other 4 still reach the reader,
    // because the copied header spans the whole entry table.
    const uint8_t* e = payload + kTradeEntriesAt + i * kTradeEntrySize;
    pairs[2 * i] = commlib::LoadLE32(e);
    pairs[2 * i + 1] = commlib::LoadLE32(e + 4);
  }
  // Records are written through a copy: the message's bytes after the header need not be aligned.
  // Raw room: each record is emptied by the fill (the catalogue's own constructor is not ours to call).
  static_assert(alignof(PartRecord) <= alignof(uint64_t));
  // Rounded up to whole 8-byte words. The size assertion on DbTradeItem makes a record (40216 -
  // 316) / 25 = 1596 bytes, so one record gets 200 words, or 1600 bytes.
  std::vector<uint64_t> room((count * sizeof(PartRecord) + 7) / 8);
  auto* records = reinterpret_cast<PartRecord*>(room.data());
  DbFillTradeParts(count, pairs.data(), records);
  // With no entries the vector may have no storage at all, so the copy is skipped.
  if (count) std::memcpy(out + kDbTradeHeaderSize, records, count * sizeof(PartRecord));
  return msg;
}

// ---- request handlers ----

int DbOnTradeRequest(DbEvent* event) {
  return SendTrade(338, static_cast<uint32_t>(event->arg), 0, DbEventStatus(event, kDbStatusWord3));
}
int DbOnTradeAccept(DbEvent* event) { return SendTrade(341, static_cast<uint32_t>(event->arg), 0, Word4(event)); }
int DbOnTradeLeave(DbEvent* event) { return SendTrade(343, static_cast<uint32_t>(event->arg), 0, Word4(event)); }
int DbOnTradeFinish(DbEvent* event) { return SendTrade(348, static_cast<uint32_t>(event->arg), 0, Word4(event)); }
int DbOnTradeSetReady(DbEvent* event) {
  // The low byte of word 3 is reduced to 0 or 1, so 2 is sent as 1.
  return SendTrade(345, static_cast<uint32_t>(event->arg), (event->word3 & 0xff) ? 1 : 0, Word4(event));
}

int DbOnTradeUpdate(DbEvent* event) {
  auto* update = reinterpret_cast<DbTradeUpdate*>(event->word5);
  DbStatusWord* status = Word4(event);
  if (!update) return Fail(status);
  const int r = DbTradeUpdateNow(update->tradeId, *update, status);
  // PostUpdate handed the record over, so it is deleted here whether or not the send worked.
  delete update;
  return r;
}

// The result pointer and the status word stay with the pending request, and DbOnTrackRequestReply
// writes through both. They must remain valid until the answer comes.
int DbOnTrackRequest(DbEvent* event) {
  DbStatusWord* status = Word4(event);
  DbSetStatus(status, DB_TASK_EXECUTING);
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, kTrackMsgSize)) return Fail(status);
  std::memset(payload, 0, kTrackMsgSize);
  commlib::StoreLE16(payload, 318);
  commlib::StoreLE32(payload + 2, static_cast<uint32_t>(event->arg));
  // The track id rides as the request's context, the result pointer as its second word.
  if (DbSendMsg(msg, reinterpret_cast<void*>(event->word3), status, 1, reinterpret_cast<void*>(event->arg)) !=
      DB_SUCCESS)
    return Fail(status);
  return DB_SUCCESS;
}

// The work is done here in the local store with no message sent, so the word gets its final code
// before the handler returns.
int DbOnTransferPart(DbEvent* event) {
  const int r = DbTransferPart(static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word3));
  DbSetStatus(Word4(event), r);
  return r;
}

// ---- reply handlers ----

int DbOnTradeRequestReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  // The trade id occupies bytes 8 to 11, hence the minimum of 12. A refusal, a short reply and a
  // failed allocation all leave no block and end as DB_FAILURE.
  DbMemHandle* own = flag && msg->Len() >= 12 ? DbMemAlloc(sizeof(DbTradeRequestResult)) : nullptr;
  if (!own) return Fail(status);
  auto* block = static_cast<DbTradeRequestResult*>(own->data);
  block->own = own;
  block->tradeId = commlib::LoadLE32(payload + 8);
  // The block's address itself becomes the status value. It is stored last, because a waiting
  // caller may use the block as soon as the word changes.
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

namespace {

// One message id serves both as the answer to our request and as news of the partner's action. For
// an answer, a refusal goes into the status word, while the return value says that the message was
// handled.
int FlagOrPushed(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  if (!TakeOurs(msg, &rec)) return DbOnPushedMessage(msg, msgId, flag, payload);
  DbSetStatus(static_cast<DbStatusWord*>(rec.first), flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}

}  // namespace

int DbOnTradeAcceptReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  return FlagOrPushed(msg, msgId, flag, payload);
}
int DbOnTradeLeaveReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  return FlagOrPushed(msg, msgId, flag, payload);
}

int DbOnTradeFinishReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  if (!TakeOurs(msg, &rec)) return DbOnPushedMessage(msg, msgId, flag, payload);
  auto* status = static_cast<DbStatusWord*>(rec.first);
  if (flag) {
    DbSetStatus(status, DB_SUCCESS);
    return DB_SUCCESS;
  }
  // The reason stands in bytes 4 to 7. A reply too short to hold it counts as reason 0 and, like
  // any code not listed below, ends as DB_FAILURE.
  const uint32_t result = msg->Len() >= 8 ? commlib::LoadLE32(payload + 4) : 0;
  int code = DB_FAILURE;
  if (result == 446) code = DB_VIOLATE_INVENTORY_CAP;
  else if (result == 447) code = DB_VIOLATE_PARTNERS_INVENTORY_CAP;
  else if (result == 449) code = DB_VIOLATE_BOTH_INVENTORY_CAPS;  // neither inventory has room
  DbSetStatus(status, code);
  return DB_SUCCESS;
}

int DbOnTradeSetReadyReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }
int DbOnTradeUpdateReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }

int DbOnTradeContents(KMessage* msg, int, int flag, uint8_t* payload) {
  if (!flag) return DB_FAILURE;
  KMessage* item = DbMakeTradeItem(payload, msg->Len());
  if (!item) return DB_FAILURE;
  // The queue takes the message over on success; on failure it is still ours and must be released.
  if (DbAsyncQueueMessage(item) != DB_SUCCESS) {
    DbReleaseMsg(item);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbOnTrackRequestReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  if (!DbTakePending(msg->Seq(), &rec)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(rec.first);
  auto* result = static_cast<intptr_t*>(rec.second);
  const auto trackId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.context));
  if (!status) return DB_FAILURE;
  // The link's own failure notice (a lost server) is no refusal of the track.
  if (msgId == kFailureNotice) return Fail(status);
  // A refusal is still a complete answer, so the caller gets its code and the handler reports
  // success.
  if (trackId == 0 || !flag) {
    DbSetStatus(status, DB_INVALID_TRACK_ID);
    return DB_SUCCESS;
  }
  // The record's 544 bytes are followed by a 4-byte value, so 548 bytes are needed.
  if (msg->Len() < kTrackRecordSize + 4) return Fail(status);
  DbMemHandle* own = DbMemAlloc(sizeof(DbTrackResult));
  if (!own) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return DB_FAILURE;
  }
  auto* block = static_cast<DbTrackResult*>(own->data);
  block->own = own;
  block->trackId = trackId;
  std::memcpy(block->record, payload, kTrackRecordSize);
  block->value = commlib::LoadLE32(payload + kTrackRecordSize);
  // The pointer is filled before the status word turns to success, so a caller that sees success
  // finds the block in place.
  if (result) *result = reinterpret_cast<intptr_t>(block);
  else DbMemFree(own);  // nobody to hand it to
  DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}
