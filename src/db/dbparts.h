// Part lists of an owner as the server names them (event 172), the stock-assembly table (event
// 708), copies of the part-type table and of a car, and small checks on the local database.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

// A part-list result: `count` records of 1596 bytes.
struct DbPartListResult {
  DbMemHandle* own;
  uint32_t count;
  uint32_t capacity;
  PartRecord* records;
  DbMemHandle* recordsHandle;
};

// One stock assembly: the vehicle's part record and its two class values.
#pragma pack(push, 1)
struct DbStockAssemblyEntry {
  PartRecord part;
  uint32_t classId;
  uint32_t classValue;
};
#pragma pack(pop)
static_assert(sizeof(DbStockAssemblyEntry) == 1604, "stock assembly entry size");

struct DbStockAssemblyList {
  DbMemHandle* own;
  uint32_t count;
  DbStockAssemblyEntry* entries;
  uint32_t capacity;
  DbMemHandle* entriesHandle;
  uint32_t spare;
};
constexpr uint32_t kDbStockAssemblyFirstCapacity = 225;

// A reply 172 whose result word is this has no parts for the owner.
constexpr uint32_t kDbNoPartsResult = 327;

// The catalogue's part records as the requests here and the race results (dbrace.h) fill them:
// an empty record, its catalogue and instance fields read from the local database, the part store
// that the part-list reply writes through, a stock vehicle's two class values and the loaded
// part-type table. The catalogue installs them at start-up, before the service starts
// (DbCatEvents_Install). Without them, or an entry of them, a record starts all zero and is not
// filled, nothing is written, the class values are 0 and there is no part-type table.
struct tDbPartRecordHooks {
  void (*emptyPart)(PartRecord* record);
  // 1, or the failing status; the records keep what a failed step did not fill.
  int (*fillCatalogFields)(uint32_t count, PartRecord* records, int mode, int withPhysics, int useCache);
  int (*fillPartInstances)(uint32_t count, PartRecord* records);
  // A store opened once for the writes of one reply: each part added, or updated when it is there.
  void* (*openPartStore)();
  int (*writePart)(void* store, uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parentPartId,
                   uint32_t byteA, uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD);
  void (*closePartStore)(void* store);
  uint32_t (*stockVehicleClass)(uint32_t brandedPartId);
  uint32_t (*stockVehicleClass2)(uint32_t brandedPartId);
  uint32_t (*partTypeCount)();                         // the root marker included; 0 before a load
  const PartRecord* (*partTypeRowAt)(int32_t index);  // null outside the table
  // The part tree's owner and parent, for a part that changes hands (dbtrade.h's transfer): the
  // owner (0 when none), the two writes (1 or 3), and the ids of the part and all its descendants,
  // the part first (1, or the walk's code). Without them no part can change hands: 3.
  uint32_t (*partOwner)(uint32_t partId);
  int (*setPartOwner)(uint32_t partId, uint32_t owner);
  int (*setPartParent)(uint32_t partId, uint32_t parentPartId);  // 0: none
  int (*partSubtree)(uint32_t partId, std::vector<uint32_t>* ids);
};
// Null takes them away again.
void DbSetPartRecordHooks(const tDbPartRecordHooks* hooks);
// Closes a part writer that openPartStore gave (its saved queries with it); null does nothing.
// The part-list reply closes each writer it opens here, once its parts are written.
void DbPartWriterClose(void* writer);
// The installed table; an empty one when none is.
const tDbPartRecordHooks& DbPartRecordHooks();

// Entry functions (any thread): status := 2 and the event is posted; the word ends with the
// result block or a code.
int DbGetPartList(uint32_t owner, DbStatusWord* status);
void DbFreePartList(intptr_t result);
int DbLoadStockAssemblies(DbStatusWord* status);
void DbFreeStockAssemblies(intptr_t result);

// Database thread.
intptr_t DbLoadStockAssembliesNow();
int DbCopyPartTypeTree(intptr_t* out);
void DbFreeCatalogList(intptr_t result);
// A new one-car result holding a deep copy of the car and its parts; null for a null car or
// when memory runs out.
DbCarListResult* DbCopyCar(const CarRecord* car);
int DbCheckConnectionPoint(int index);  // 1 below 12, else 27
int DbValidatePlayer(uint32_t playerId);  // 1, 7 (no such player) or 3
int DbPartExists(uint32_t partId);        // 1 or 3
// Skin kinds and simulation states as texts.
const char* DbSkinKindText(int kind);
const char* DbSimStateText(int state);

// Message-table handlers.
int DbOnGetPartList(DbEvent* event);  // 172
int DbOnPartListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 172, 173
int DbOnLoadStockAssemblies(DbEvent* event);  // 708
