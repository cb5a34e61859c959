// The player's running state on the server: the tunables record, the paycheck list and its
// acknowledgements, the 8-byte-entry table the server sends once (kept here, copied to each
// asker), the dealer-speech values, the local synchronisation event, and the race start reports:
// the player-state blocks the race sends when a race starts (2006 bytes: 455 offline, answered
// by the server; 434 online) and at each finish online (435, 58 bytes). Each player-state
// message carries at payload offset 2 the byte sum of all its bytes, taken while that field is 0.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dblists.h"
#include "db/dbmem.h"

constexpr int kDbPlayerStateSize = 2006;
constexpr int kDbPlayerUpdateSize = 58;
constexpr uint32_t kDbTunablesSize = 94;
constexpr uint32_t kDbPaycheckEntrySize = 52;
constexpr uint32_t kDbIdPairEntrySize = 8;

// Result blocks. The paycheck list and the 8-byte table are DbListResults.
struct DbTunablesResult {
  uint8_t record[kDbTunablesSize];  // the reply's first 94 bytes, its id included
  DbMemHandle* own;
};
struct DbDealerSpeechResult {
  DbMemHandle* own;
  uint32_t values[3];  // a speech category from the first two
};

// ---- entry functions: each sets *status to 2 and posts ----
int DbGetTunables(DbStatusWord* status);      // the tunables block or 3
int DbGetPaycheckList(DbStatusWord* status);  // the list or 3
int DbAckPaycheck(uint32_t entryId, DbStatusWord* status);  // 1 or 3
// A copy of the table the server sent; asked before it arrived, answered when it does.
int DbGetIdPairTable(DbStatusWord* status);
int DbGetDealerSpeechData(int dealer, DbStatusWord* status);  // answered locally
// Event 455 with a copy of the block: the status word becomes 2, then 1 when the server accepted
// the report, 3 when it refused it or nothing could be sent (at once when the copy cannot be made).
int DbSendPlayerState(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status);
// Events 434 and 435: the caller keeps its block until the status word leaves 2; 1 once sent,
// 3 without a block or a message.
int DbSendPlayerState434(const uint8_t block[kDbPlayerStateSize], DbStatusWord* status);
int DbSendPlayerState435(const uint8_t block[kDbPlayerUpdateSize], DbStatusWord* status);
// In local-only mode posts the synchronisation (which does nothing) and returns 1; else 2.
int DbStartSync();
int DbSyncState();  // 2 while running, 3 after a refusal, 0 before the first

// Free functions; status codes are ignored.
void DbFreeTunables(intptr_t result);
void DbFreePaycheckList(intptr_t result);
void DbFreeIdPairTable(intptr_t result);
void DbFreeDealerSpeechData(intptr_t result);
// Frees the kept 8-byte table and forgets it (the service's stop).
void DbFreeCachedResult();

// ---- the sends themselves, on the database thread, without an event ----
int DbSendGetTunablesNow(DbStatusWord* status);
int DbSendGetPaycheckListNow(DbStatusWord* status);
int DbSendAckPaycheckNow(uint32_t entryId, DbStatusWord* status);
int DbDealerSpeechDataNow(DbStatusWord* status);

// ---- checksums ----
uint32_t DbByteSum(const uint8_t* bytes, uint32_t length);
// The sum with the checksum field taken as 0; the field keeps its value.
uint32_t DbByteSumExcluding(uint8_t* message, uint32_t length);
void DbStampChecksum2006(uint8_t* message);
void DbStampChecksum58(uint8_t* message);
bool DbCheckChecksum2006(uint8_t* message);
bool DbCheckChecksum58(uint8_t* message);

// Message-table handlers.
int DbOnGetTunables(DbEvent* event);  // 389
int DbOnTunablesReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 389, 390
int DbOnPaycheckNotice(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 393
int DbOnGetPaycheckList(DbEvent* event);  // 394
int DbOnPaycheckListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 394, 395
int DbOnAckPaycheck(DbEvent* event);  // 396
int DbOnAckPaycheckReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 396, 397
int DbOnGetIdPairTable(DbEvent* event);  // 408
int DbOnIdPairTable(KMessage* msg, int msgId, int flag, uint8_t* payload);  // every 408
int DbOnPlayerState434(DbEvent* event);
int DbOnPlayerState435(DbEvent* event);
int DbOnSendPlayerState(DbEvent* event);  // 455
int DbOnPlayerStateReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnDealerSpeechData(DbEvent* event);  // 761
int DbOnSync(DbEvent* event);              // 766
