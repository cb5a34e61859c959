/*
 * Turns requests from callers into events, sends them on as server messages and hands the answers
 * back through status words. An entry function posts an event, its handler sends the message or
 * answers locally, and a reply handler finds the waiting word and writes a result block or a code
 * into it. Results are blocks the asker frees with the matching free function. The id-pair table
 * works differently: it is kept under a mutex when it arrives, and askers get copies. Player-state
 * messages get their id and then a byte-sum checksum just before sending.
 */
#include "db/dbplayerstate.h"

#include <cstring>
#include <mutex>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbserver.h"

namespace {

// Bytes 0 and 1 of a player-state message hold its id, and bytes 2 to 5 the checksum, both
// little-endian.
constexpr int kChecksumAt = 2;
constexpr uint16_t kTableMsgId = 408;

// The 8-byte table the server sent: a list, 0 before the first, or the code of the last failure.
// The service's stop frees it from the caller's thread.
std::mutex gTableLock;
// One word holds either a pointer or a code, so test it with DbIsStatusCode before casting. Read
// and change it only with gTableLock held.
intptr_t gTable = 0;

std::atomic<int> gSyncState{0};

DbStatusWord* Word3(const DbEvent* event) { return DbEventStatus(event, kDbStatusWord3); }

// A player-state message from a block: the id, then the checksum.
KMessage* BuildMessage(uint16_t id, const uint8_t* block, uint32_t size) {
  KMessage* msg;
  uint8_t* payload;
  // A null block ends here, so the 434 and 435 entry functions can post one unchecked and the
  // caller still gets a failure in its status word.
  if (!block || !DbAllocMsg(&msg, &payload, size)) return nullptr;
  std::memcpy(payload, block, size);
  // The id must be stored before the sum is taken, because its bytes are counted: 455 is 0x01C7
  // and adds 199 + 1 = 200. Whatever the block held at offsets 2 to 5 is left out of the sum and
  // overwritten.
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + kChecksumAt, DbByteSumExcluding(payload, size));
  return msg;
}

// Reads the caller's own block, not a copy. The status word may change only after BuildMessage has
// copied the bytes, since that change tells the caller it may reuse the block. The send gets no
// status word, so success here means sent, not accepted by the server.
int SendKept(DbEvent* event, uint16_t id, uint32_t size) {
  auto* status = Word3(event);
  KMessage* msg = BuildMessage(id, reinterpret_cast<const uint8_t*>(event->arg), size);
  const int r = msg ? DbSendMsg(msg, nullptr, nullptr, 0, nullptr) : DB_FAILURE;
  DbSetStatus(status, r == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE);
  return r;
}

// A copy of a table for one asker; null without pool memory.
DbListResult* CopyTable(const DbListResult* table) {
  // The copy has its own memory, so an asker can free it at any time without touching the kept
  // table, and a later 408 can replace the kept table without touching the copy.
  DbListResult* copy = DbNewListResult(table->count, kDbIdPairEntrySize);
  if (!copy) return nullptr;
  if (table->count) std::memcpy(copy->entries, table->entries, size_t(table->count) * kDbIdPairEntrySize);
  copy->count = table->count;
  return copy;
}

// Answers an asker from the kept table: a copy, or the kept code.
void AnswerFromTable(DbStatusWord* status) {
  intptr_t answer;
  {
    // The copy is made under the lock, so the table cannot be freed halfway through. The status
    // word is set after the lock is released.
    std::lock_guard<std::mutex> g(gTableLock);
    if (DbIsStatusCode(gTable)) {
      answer = gTable;
    } else {
      DbListResult* copy = CopyTable(reinterpret_cast<const DbListResult*>(gTable));
      answer = copy ? reinterpret_cast<intptr_t>(copy) : intptr_t{DB_OUT_OF_MEMORY};
    }
  }
  DbSetStatus(status, answer);
}

// Room for exactly the number of entries announced, with nothing spare; the second argument has no
// effect.
uint32_t PlainCapacity(uint32_t count, bool) { return count; }

}  // namespace

// ---- checksums ----

uint32_t DbByteSum(const uint8_t* bytes, uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

uint32_t DbByteSumExcluding(uint8_t* message, uint32_t length) {
  // A message shorter than 6 bytes has no complete checksum field, so all its bytes are summed.
  // Otherwise the field's four bytes are subtracted: 58 bytes that are all 1 give 58 - 4 = 54. The
  // largest sum for 2006 bytes, 2002 * 255 = 510510, fits easily in 32 bits.
  if (length < kChecksumAt + 4) return DbByteSum(message, length);
  return DbByteSum(message, length) - DbByteSum(message + kChecksumAt, 4);
}

// Stamp last: changing any byte outside the field afterwards, the id included, makes the check
// fail. The buffer must hold all 2006 bytes.
void DbStampChecksum2006(uint8_t* message) {
  commlib::StoreLE32(message + kChecksumAt, DbByteSumExcluding(message, kDbPlayerStateSize));
}
void DbStampChecksum58(uint8_t* message) {
  commlib::StoreLE32(message + kChecksumAt, DbByteSumExcluding(message, kDbPlayerUpdateSize));
}
bool DbCheckChecksum2006(uint8_t* message) {
  return commlib::LoadLE32(message + kChecksumAt) == DbByteSumExcluding(message, kDbPlayerStateSize);
}
bool DbCheckChecksum58(uint8_t* message) {
  return commlib::LoadLE32(message + kChecksumAt) == DbByteSumExcluding(message, kDbPlayerUpdateSize);
}

// ---- entry functions ----

int DbGetTunables(DbStatusWord* status) { return DbPostRequest(389, 0, status, kDbStatusWord3); }
int DbGetPaycheckList(DbStatusWord* status) { return DbPostRequest(394, 0, status, kDbStatusWord3); }
int DbAckPaycheck(uint32_t entryId, DbStatusWord* status) {
  // The acknowledgement uses kDbStatusWord4 where the other requests use kDbStatusWord3.
  // DbOnAckPaycheck reads the word with the same constant, so change both together.
  return DbPostRequest(396, static_cast<intptr_t>(entryId), status, kDbStatusWord4);
}
int DbGetIdPairTable(DbStatusWord* status) { return DbPostRequest(408, 0, status, kDbStatusWord3); }
int DbGetDealerSpeechData(int dealer, DbStatusWord* status) {
  return DbPostWithStatus(DbEvent{761, 0, reinterpret_cast<intptr_t>(status), 0, dealer}, status, kDbStatusWord3);
}

int DbSendPlayerState(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status) {
  // The caller may reuse its block as soon as this returns, unlike with 434 and 435. Once posted,
  // the copy belongs to the event and DbOnSendPlayerState deletes it; if posting fails, it is
  // deleted here.
  auto* copy = block ? new (std::nothrow) uint8_t[kDbPlayerStateSize] : nullptr;
  if (!copy) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memcpy(copy, block, kDbPlayerStateSize);
  commlib::StoreLE16(copy, 455);
  const int r = DbPostRequest(455, reinterpret_cast<intptr_t>(copy), status, kDbStatusWord3,
                              [](intptr_t arg) { delete[] reinterpret_cast<uint8_t*>(arg); });
  if (r != DB_SUCCESS) delete[] copy;
  return r;
}

int DbSendPlayerState434(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status) {
  return DbPostRequest(434, reinterpret_cast<intptr_t>(block), status, kDbStatusWord3);
}

int DbSendPlayerState435(const uint8_t block[kDbPlayerUpdateSize], DbStatusWord* status) {
  return DbPostRequest(435, reinterpret_cast<intptr_t>(block), status, kDbStatusWord3);
}

int DbStartSync() {
  if (gSyncState == DB_TASK_EXECUTING) return DB_TASK_EXECUTING;
  if (DbGetMode() != kDbModeLocal) {
    gSyncState = DB_FAILURE;
    return DB_TASK_EXECUTING;
  }
  gSyncState = DB_TASK_EXECUTING;
  return DbPostEvent(DbEvent{766, 0, 0, 0, 0});
}

int DbSyncState() { return gSyncState; }

void DbFreeTunables(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  // The handle lies inside the block it owns, so it is read out before the memory goes.
  DbMemFree(reinterpret_cast<DbTunablesResult*>(result)->own);
}
void DbFreePaycheckList(intptr_t result) { DbFreeListResult(result); }
void DbFreeIdPairTable(intptr_t result) { DbFreeListResult(result); }
void DbFreeDealerSpeechData(intptr_t result) { DbMemFreeResult(result); }

void DbFreeCachedResult() {
  std::lock_guard<std::mutex> g(gTableLock);
  DbFreeListResult(gTable);
  // Back to 0, not a failure code, so that later askers wait for the next 408 instead of being
  // answered at once.
  gTable = 0;
}

// ---- sends ----

int DbSendGetTunablesNow(DbStatusWord* status) {
  const int r = DbSendShortMsg(389, 0, 0, status, 1);
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbSendGetPaycheckListNow(DbStatusWord* status) {
  const int r = DbSendShortMsg(394, 0, 0, status, 1);
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbSendAckPaycheckNow(uint32_t entryId, DbStatusWord* status) {
  const int r = DbSendShortMsg(396, entryId, 0, status, 1);
  if (r != DB_SUCCESS) DbSetStatus(status, r);
  return r;
}

// No server message is involved: the block is filled with fixed values and the status word is
// answered before this returns.
int DbDealerSpeechDataNow(DbStatusWord* status) {
  DbMemHandle* own = DbMemAlloc(sizeof(DbDealerSpeechResult));
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* block = static_cast<DbDealerSpeechResult*>(own->data);
  *block = DbDealerSpeechResult{own, {2, 4, 0}};
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

// ---- handlers ----

int DbOnGetTunables(DbEvent* event) { return DbSendGetTunablesNow(Word3(event)); }

int DbOnTunablesReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  // Without a waiting status word nobody could receive or free a block, so none is allocated.
  if (!status) return DB_FAILURE;
  // A record cut short is refused rather than read past the message.
  if (!flag || msg->Len() < kDbTunablesSize) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbTunablesResult));
  if (!own) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* block = static_cast<DbTunablesResult*>(own->data);
  std::memcpy(block->record, payload, kDbTunablesSize);
  block->own = own;
  DbSetStatus(status, reinterpret_cast<intptr_t>(block));
  return DB_SUCCESS;
}

// Only raises the flag; fetching the list remains a separate request.
int DbOnPaycheckNotice(KMessage*, int, int, uint8_t*) {
  DbSetPaycheckFlag();
  return DB_SUCCESS;
}

int DbOnGetPaycheckList(DbEvent* event) { return DbSendGetPaycheckListNow(Word3(event)); }

int DbOnPaycheckListReply(KMessage* msg, int, int flag, uint8_t* payload) {
  static const DbListPacketLayout kLayout{2, 4, kDbListPacketHeader, kDbPaycheckEntrySize, PlainCapacity};
  return DbListPacketReply(msg, flag, payload, kLayout);
}

int DbOnAckPaycheck(DbEvent* event) {
  return DbSendAckPaycheckNow(static_cast<uint32_t>(event->arg), DbEventStatus(event, kDbStatusWord4));
}

int DbOnAckPaycheckReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }

int DbOnGetIdPairTable(DbEvent* event) {
  DbStatusWord* status = Word3(event);
  {
    // Held while the request is queued, so the test for 0 and the queuing see the same table
    // state. The inner scope must end before AnswerFromTable, which locks the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> g(gTableLock);
    if (gTable == 0) {
      // Nothing has arrived: the next 408 answers it.
      if (DbAddPending(kTableMsgId, status, nullptr, 0, nullptr) != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
      return DB_SUCCESS;
    }
  }
  AnswerFromTable(status);
  return DB_SUCCESS;
}

int DbOnIdPairTable(KMessage* msg, int, int flag, uint8_t* payload) {
  {
    std::lock_guard<std::mutex> g(gTableLock);
    DbFreeListResult(gTable);
    // Failure is stored first and replaced only when a complete table has been copied. A refused,
    // short or unallocatable message therefore leaves a code, and later askers get that code at
    // once instead of waiting.
    gTable = DB_FAILURE;
    const uint32_t len = msg->Len();
    if (flag && len >= kDbListPacketHeader) {
      const uint32_t n = commlib::LoadLE16(payload + 2);
      // A count beyond the payload is refused rather than read past the message.
      if (uint64_t(n) * kDbIdPairEntrySize <= len - kDbListPacketHeader) {
        if (DbListResult* table = DbNewListResult(n, kDbIdPairEntrySize)) {
          if (n) std::memcpy(table->entries, payload + kDbListPacketHeader, size_t(n) * kDbIdPairEntrySize);
          table->count = n;
          gTable = reinterpret_cast<intptr_t>(table);
        }
      }
    }
  }
  DbPending rec;
  // Runs after the lock is released, because AnswerFromTable takes it again. The waiting asker
  // gets a copy, or the failure code if this message was refused.
  if (DbTakePendingById(kTableMsgId, &rec)) AnswerFromTable(static_cast<DbStatusWord*>(rec.first));
  return DB_SUCCESS;
}

int DbOnPlayerState434(DbEvent* event) { return SendKept(event, 434, kDbPlayerStateSize); }
int DbOnPlayerState435(DbEvent* event) { return SendKept(event, 435, kDbPlayerUpdateSize); }

int DbOnSendPlayerState(DbEvent* event) {
  auto* status = Word3(event);
  auto* copy = reinterpret_cast<uint8_t*>(event->arg);
  KMessage* msg = BuildMessage(455, copy, kDbPlayerStateSize);
  // BuildMessage has already copied the bytes, or failed, so the copy is deleted before the early
  // return and neither path leaks it.
  delete[] copy;
  if (!msg) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  msg->SetFlags(msg->Flags() | KMSG_COMPRESS);
  // The status word goes along with the send, so after a successful send it is left alone here and
  // DbOnPlayerStateReply answers it from the server's reply.
  const int r = DbSendMsg(msg, nullptr, status, 1, nullptr);
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

int DbOnPlayerStateReply(KMessage* msg, int, int flag, uint8_t*) { return DbAnswerPendingFlag(msg, flag); }

int DbOnDealerSpeechData(DbEvent* event) { return DbDealerSpeechDataNow(Word3(event)); }

int DbOnSync(DbEvent*) { return DB_SUCCESS; }
