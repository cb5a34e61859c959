// Physics values of parts: the 496-byte value block every part record carries, its readers over
// the physics queries, the physics requests of the database thread (events 720, 721, 723, 714),
// the tyre auxiliary table (event 762) and the physics check sent to the server (message 303).
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbstatus.h"

class DBRecordset;

// The value block: little-endian words, values numbered from 1 (value k at 40 + 4 (k - 1)).
constexpr uint32_t kPhysBlockSize = 496;
constexpr uint32_t kPhysBrandedPartId = 0, kPhysPartTypeId = 4, kPhysWord1 = 8, kPhysWord2 = 12,
                   kPhysWeight = 16, kPhysWeightClass = 20, kPhysDurability = 24, kPhysValueCount = 28,
                   kPhysTextCount = 32, kPhysCheckWord = 36, kPhysValues = 40, kPhysTexts = 240;
constexpr uint32_t kPhysMaxValues = 50, kPhysMaxTexts = 8, kPhysTextSize = 32;
static_assert(kPhysTexts + kPhysMaxTexts * kPhysTextSize == kPhysBlockSize, "value block layout");

float DbPhysValue(const uint8_t* block, int k);  // value k (1..50); 0 outside
uint32_t DbPhysWord(const uint8_t* block, uint32_t offset);
// Text k (1..8) copied out bounded and terminated: the block keeps texts of 32 bytes unterminated.
void DbPhysText(const uint8_t* block, int k, char out[kPhysTextSize + 1]);
// The check word of a block: Crc32 of its selecting part type, class, durability, weight and the
// fifty values (0 where none was read). Texts do not count.
uint32_t DbPhysCheckWord(const uint8_t* block);

// Fills a block from the first row of an open physics query: 3 for a null block, else 1 (also
// without a row: the block is then zero but for the keys).
int DbReadPhysicsBlock(DBRecordset* rs, uint8_t* block, uint32_t partTypeId, uint32_t brandedPartId);

// A physics result: the value block, then its own pool handle.
struct DbPhysicsResult {
  uint8_t block[kPhysBlockSize];
  DbMemHandle* own;
};
// Database thread: "Physics_SelectBranded" by a non-zero branded part id, else "Physics_Select".
int DbSelectPartPhysics(uint32_t brandedPartId, uint32_t partTypeId, DbStatusWord* status);
int DbSelectPhysicsByOrdinal(uint32_t key, uint32_t ordinal, DbStatusWord* status);
// Entry functions (any thread): status := 2 and the event is posted; 3 at once for an id of 0.
int DbGetPartPhysics(uint32_t brandedPartId, DbStatusWord* status);       // 720
int DbGetPhysicsByOrdinal(uint32_t key, uint32_t ordinal, DbStatusWord* status);  // 723
void DbFreePartPhysics(intptr_t result);  // a status code is ignored

// A physics list: the branded part ids to read, and the results read for them (event 721).
struct DbPhysList {
  uint32_t resultCount;
  DbPhysicsResult** results;
  uint32_t idCount;
  uint32_t* ids;
};
int DbPhysListAddId(DbPhysList* list, uint32_t id);  // 19 for 0, 5 when the array cannot grow
int DbPhysListGetId(const DbPhysList* list, uint32_t index, uint32_t* out);
int DbPhysListAddResult(DbPhysList* list, intptr_t result);  // a status code is not stored
DbPhysicsResult* DbPhysListFind(const DbPhysList* list, uint32_t brandedPartId);
void DbPhysListClear(DbPhysList* list);
void DbPhysListFree(DbPhysList* list);  // the arrays and every stored result
int DbGetPhysicsList(DbPhysList* list, DbStatusWord* status);

// Whether the stock assembly of a parent marks a child as its physics default: 1, 23 when not
// (or no single row), 3 when the select fails. DbCheckPhysicsDefault posts event 714.
int DbIsPhysicsDefault(uint32_t parentBrandedPartId, uint32_t childBrandedPartId);
int DbCheckPhysicsDefault(uint32_t parentBrandedPartId, uint32_t childBrandedPartId, DbStatusWord* status);

// Heap copies of value blocks, newest first (database thread).
int DbPhysCacheAdd(const uint8_t* block);
int DbPhysCacheFind(uint32_t brandedPartId, uint32_t partTypeId, int freshOnly, uint8_t* out);
void DbPhysCacheClear();

// The tyre auxiliary table: up to 20 rows of 376 bytes from "GetTireAuxData".
constexpr uint32_t kTireAuxMaxRows = 20, kTireAuxRowSize = 376;
struct DbTireAuxTable {
  DbMemHandle* own;
  uint8_t rows[kTireAuxMaxRows * kTireAuxRowSize];
  uint32_t count;
};
// Reads a new table into *status (or 3); event 762, posted by DbRequestTireAux.
int DbReadTireAux(DbStatusWord* status);
int DbRequestTireAux(DbStatusWord* status);
void DbFreeTireAuxTable(intptr_t table);  // a status code is ignored
// The table of the open database (database thread): DbLoadTireAux 1 when one was loaded, else 3
// (the handle then holds 3). DbFreeTireAux retires it: a table handed out stays readable until
// the database thread ends (DbFreeRetiredTireAux) or, with the database open without that thread,
// until the database is closed.
int DbLoadTireAux();
int DbFreeTireAux();
void DbFreeRetiredTireAux();
intptr_t DbGetTireAux();  // a table's address, or a status code
uint32_t DbTireAuxCrc();  // 0 when no table is loaded
uint32_t DbTireAuxBlockCrc(const DbTireAuxTable* table);

// The physics check: {u16 303, u16 count, count x {part type id, check word}} of the parts' records.
// The status word ends 1, 21 (the server's code 304), 19 (305) or 3.
int DbSendPhysicsCheck(const PartRecord* parts, uint32_t count, DbStatusWord* status);
int DbCheckPhysics(const PartRecord* parts, uint32_t count, DbStatusWord* status);  // posts 303

// Message-table handlers.
int DbOnGetPartPhysics(DbEvent* event);      // 720
int DbOnGetPhysicsList(DbEvent* event);      // 721
int DbOnGetPhysicsByOrdinal(DbEvent* event); // 723
int DbOnCheckPhysicsDefault(DbEvent* event); // 714
int DbOnReadTireAux(DbEvent* event);         // 762
int DbOnPhysicsCheck(DbEvent* event);        // 303
int DbOnPhysicsCheckReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
