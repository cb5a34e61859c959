// The part tree in the local database: a branded part's catalogue fields and a part instance's
// condition read into part records (with repair cost and resale value), and the writes that shape
// the tree: insert or update, parent, attach, destroy with the subtree, owner, repair, wear and
// damage, purge. Database thread only, inside event and reply handlers.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbquery.h"

// Fills the catalogue fields of the records from their branded part ids. Mode 0 fills every
// record; mode 1 only those with a file code, and engine blocks. With `withPhysics` the physics
// block too; with `useCache` through the part cache. 1, or the failing status.
int DbFillCatalogFields(uint32_t count, PartRecord* records, int mode, int withPhysics, int useCache);
// Fills every record with a part id from its row, then its catalogue fields, then its repair cost
// and value. 1; 3 when the query fails; 20 when a part is not in the database.
int DbFillPartInstances(uint32_t count, PartRecord* records);
// Its first step alone: the instance fields of each record's row, nothing priced or filled.
int DbReadPartRows(uint32_t count, PartRecord* records);

// Adds the part, or updates it when it is there already. 3 for a part id of 0.
int DbPartWrite(uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parentPartId, uint32_t byteA,
                uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD);
// The queries of a reply that writes many parts, opened once.
class DbPartStore {
 public:
  DbPartStore();
  ~DbPartStore();
  DbPartStore(const DbPartStore&) = delete;
  DbPartStore& operator=(const DbPartStore&) = delete;
  int Write(uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parentPartId, uint32_t byteA,
            uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD);
  int SetParent(uint32_t partId, uint32_t parentPartId);  // 0: none
  // A row the database refused: the store's rows then all go back when it ends (a car is written
  // whole or not at all).
  bool Failed() const { return failed_; }

 private:
  int Refused();
  DbBatch batch_;  // first made, last ended: the rows written through the store commit together
  bool failed_ = false;
  DBQuery* insert_;
  DBQuery* update_;
  DBQuery* setParent_;
};

int DbPartSetParent(uint32_t partId, uint32_t parentPartId);  // 0: none
int DbPartSetParentAndAttach(uint32_t partId, uint32_t parentPartId, uint32_t attachPointId);
// Destroys the part with its subtree: the walk's code, else 1.
int DbPartDestroy(uint32_t partId);
int DbPartSetOwner(uint32_t partId, uint32_t owner);  // 1 at once for part id 0
// Repairs every part of the car in memory and in the database; 1.
int DbPartsRepair(uint32_t count, PartRecord* parts);
// Wear and damage of 12-byte entries {part id, damage percent, wear}: the last query's status, 1
// when none ran.
struct DbPartStatusEntry {
  uint32_t partId;
  uint32_t damage;
  uint32_t wear;
};
static_assert(sizeof(DbPartStatusEntry) == 12, "part status entry size");
int DbPartsSetStatus(uint32_t count, const DbPartStatusEntry* entries);
// Deletes the owner's loose parts with their members: the loose-part list's code, else 1.
int DbPurgeLooseParts(uint32_t owner);
int DbPurgePersonaPartsLocal(uint32_t owner);  // every part of the owner; 1
uint32_t DbPartGetParent(uint32_t partId);     // 0 when none or on failure
uint32_t DbPartGetOwner(uint32_t partId);      // 0 when none or on failure

// The engine block family table, read once on first use and kept until the database closes.
struct DbEngineFamily {
  int32_t id;  // -1 ends the table
  uint32_t brandId;
  char name[64];
  char text2[26];
  char text3[8];
  uint8_t pad[2];
};
static_assert(sizeof(DbEngineFamily) == 108, "engine family entry size");
int DbEngineFamilyLoad();
void DbEngineFamilyFree();
const DbEngineFamily* DbEngineFamilyFind(int32_t id);  // loads the table first; null when absent
