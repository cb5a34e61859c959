// Abstract part types and brands: the part-type tree and the brand table read from the local
// database when it opens (and on event 705), the compiled-in group tables, and the lookups the
// catalogue and the screens run on them.
//
// Threads: the tables are built on the database thread and read without a lock from any thread.
// A load builds new tables beside the old ones and publishes them at once; the old ones stay
// readable until the database thread ends (DbFreeAptTree), so a row, a name or a picture name a
// lookup returned stays valid for the rest of the database thread's life.
#pragma once
#include <cstdint>

#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "db/dbstatus.h"

// Loading (database thread). DbLoadAptTree: both tables; 3 when the type select gives no rows set
// (the brand load's result is not part of it). DbFreeAptTree: both tables, and every table a load
// replaced; only when no other thread may still read them (the database thread's end).
int DbLoadAptTree();
int DbLoadBrands();
int DbFreeBrands();
int DbFreeAptTree();

// Lookups by type id: rows 1.. in order, the first match; the root marker (row 0) is never found.
const PartRecord* DbAptGetRow(uint32_t aptId);  // null when not found
int32_t DbAptGetIndex(uint32_t aptId);          // -1 when not found
uint32_t DbAptGetCount();                       // rows, the root marker included; 0 before a load
const PartRecord* DbAptGetRowAt(int32_t index); // null outside the table
const char* DbAptGetName(uint32_t aptId);       // "-unkn apt-" when not found
const char* DbAptGetPartFilename(uint32_t aptId);  // null when not found
uint32_t DbAptGetPartPaired(uint32_t aptId);
uint32_t DbAptGetBlockFamilyCompat(uint32_t aptId);
uint32_t DbAptGetGarageCategory(uint32_t aptId);
uint32_t DbAptGetModifiedRule(uint32_t aptId);
int DbAptGetParentIndex(uint32_t aptId, int32_t* out);  // 1; 3 with *out 0 when not found or 0
int DbAptGetParentId(uint32_t aptId, uint32_t* out);    // 1; 3 with *out unchanged when not found
// 1 with the DependsOn type (0 when none or unknown) in *out, also for an unknown id; 3 for a
// null out or an id of 0.
int DbAptGetDependsOn(uint32_t aptId, uint32_t* out);

// The tree. Parent walks are bounded by the row count: a cycle counts as not found.
int DbAptIsAncestor(uint32_t aptId, uint32_t ancestorId);
// Parent steps from aptId until targetId, the root or an unknown id; an id not in the table gives 1.
uint32_t DbAptDistance(uint32_t aptId, uint32_t targetId);
// Copy whole rows to out[start..] and return how many; a null out only counts. An unknown id
// resolves to index -1 and so finds the orphans (rows whose parent is not in the table).
uint32_t DbAptCopyChildren(uint32_t aptId, PartRecord* out, uint32_t start);
uint32_t DbAptCopyDependents(uint32_t aptId, PartRecord* out, uint32_t start);
uint32_t DbAptCopySubtree(uint32_t aptId, PartRecord* out, uint32_t start);  // pre-order

// A subtree result: the type's row and its descendants, each mParentIndex re-based into the block.
struct DbAptSubtreeResult {
  uint32_t spare;
  uint32_t count;
  PartRecord* records;
  DbMemHandle* own;
  uint32_t count2;
  DbMemHandle* recordsHandle;
};
// Writes the result's address, or 3, into *status and returns 1 or 3.
int DbAptGetSubtree(uint32_t aptId, DbStatusWord* status);
int DbFreeAptSubtree(intptr_t result);  // a status code is ignored; 1

// Brands: rows 0.. in order, the first match on the brand id (mPartId).
const PartRecord* DbBrandGetRow(uint32_t brandId);
const char* DbBrandGetName(uint32_t brandId);     // null when not found
const char* DbBrandGetPicName(uint32_t brandId);  // null when not found
uint32_t DbBrandGetCount();

// The compiled-in tables.
int DbAptIsGroup(uint32_t aptId);
int DbAptIsBaseGroup(uint32_t aptId);
// The words after the first word equal to aptId in the member run (a head's members, ended by 0);
// null when the id is not in the run.
const uint32_t* DbAptGroupMembers(uint32_t aptId);
int DbAptMatches(uint32_t a, uint32_t b);  // equal, or in one interchangeable set

// A part's type through its branded part and part type; 0 when the select fails or finds nothing.
uint32_t DbGetPartAptId(uint32_t partId);
// 1 when part B's type is the parent type of part A's type, else 3.
int DbAptIsParentOfPart(uint32_t partA, uint32_t partB);
