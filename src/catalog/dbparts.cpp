/*
 * Sets up and empties part records, returns list results to the pool, searches and sums a car's
 * part array, names attachment points and keeps two caches of copied records. The car finders
 * share one linear scan and the subtree totals share one walk, each public function supplying only
 * its test or its addend. Finders hand back pointers into the caller's array, while the caches
 * hold heap copies and copy them out again. A branded part id of 0 marks an empty slot, and
 * several routines rest on that.
 */
#include "catalog/dbparts.h"

#include <cstdlib>
#include <cstring>

#include "catalog/partwalk.h"
#include "commlib/boundedptrlist.h"
#include "db/dbparts.h"
#include "db/dbstatus.h"
#include "shell/textsys.h"

PartRecord::PartRecord() {
  // Zeroed first so that the fields Reset keeps hold no stale bytes.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  Reset(0);
}

// Fields not named here, such as mParentAptId, mModelYear, mWear and mSubtreeCount, survive, so
// code that reuses a record for another part has to overwrite them itself. The links become 0, not
// -1, so an emptied record looks like a child of record 0; its zero branded part id is what keeps
// it out of the child search and the sums.
void PartRecord::Reset(uint32_t value) {
  mResetValue = value;
  mModifiedRule = 1;
  mState2 = 1;
  mServiceable = 1;
  mAssemblyState = 2;
  mAptId = mIsGroup = mPartPaired = 0;
  mBrandedPartId = mPartTypeId = mRetailPrice = mDurability = 0;
  mPartId = mWord38 = 0;
  mParentIndex = mDependsOnIndex = 0;
  mMark = mParentPartId = mDamage = mWord45 = mAttachPointId = 0;
  mSubtreeValue = mRepairCost = mValue = 0;
  for (char* text : {mDescription, mAptName, mPartFilename, mSchematicPicname1, mSchematicPicname2, mShortName,
                     mBrandName, mModelName, mPartName, mFileCode, mSpareText, mBrandPic})
    text[0] = '\0';
  // The texts end at their first zero byte, but this block is binary and has to be zeroed whole.
  std::memset(mPhysics, 0, sizeof mPhysics);
}

// Frees from the inside out: the part arrays are reached through the car array, and the handles
// through the result, so the result's own block has to go last.
void DbFreeCarList(intptr_t list) {
  if (DbIsStatusCode(list)) return;
  auto* result = reinterpret_cast<DbCarListResult*>(list);
  for (uint32_t i = 0; result->car && i < result->count; ++i) DbMemFree(result->car[i].partsBlock);
  DbMemFree(result->carHandle);
  DbMemFree(result->own);
}

// The record block goes first because its handle is read from the list, which goes with the second
// free.
void DbFreePartResult(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbCatalogPartList*>(result);
  DbMemFree(list->recordsHandle);
  DbMemFree(list->own);
}

// A fetched part and the loose parts are part lists of the same two blocks.
void DbFreeFetchedPart(intptr_t result) { DbFreePartResult(result); }
void DbFreeLooseParts(intptr_t result) { DbFreePartResult(result); }

// ---- Finders ----

namespace {

// Returns the first match in array order, as a pointer into the car's own array; it is valid only
// as long as that array is.
template <class Match>
PartRecord* FindInCar(const CarRecord* car, Match&& match) {
  if (!car || !car->parts) return nullptr;
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (match(car->parts[i])) return &car->parts[i];
  return nullptr;
}

bool Present(const PartRecord& p) { return p.mBrandedPartId != 0; }

}  // namespace

PartRecord* DbCarFindPartByType(const CarRecord* car, uint32_t aptId) {
  return FindInCar(car, [&](const PartRecord& p) { return Present(p) && p.mAptId == aptId; });
}

// Unlike the search by type alone, this one also returns an empty slot of the type, so the caller
// must check mBrandedPartId before treating the result as a fitted part.
PartRecord* DbCarFindPartByTypeAt(const CarRecord* car, uint32_t aptId, uint32_t attachPointId) {
  return FindInCar(car, [&](const PartRecord& p) { return p.mAptId == aptId && p.mAttachPointId == attachPointId; });
}

// A brandedPartId of 0 finds the first empty slot at that point, whatever its type.
PartRecord* DbCarFindPartByBrandedAt(const CarRecord* car, uint32_t brandedPartId, uint32_t attachPointId) {
  return FindInCar(car, [&](const PartRecord& p) {
    return p.mBrandedPartId == brandedPartId && p.mAttachPointId == attachPointId;
  });
}

PartRecord* DbCarFindChildByType(const CarRecord* car, uint32_t aptId, int32_t parentIndex) {
  return FindInCar(car, [&](const PartRecord& p) {
    return Present(p) && p.mAptId == aptId && p.mParentIndex == parentIndex;
  });
}

int DbCarPartTypeIndex(const CarRecord* car, uint32_t aptId, int all) {
  const PartRecord* found =
      FindInCar(car, [&](const PartRecord& p) { return p.mAptId == aptId && (all || Present(p)); });
  // A match implies that car and its array are not null, so the subtraction is reached only with
  // both set; it counts records, not bytes.
  return found ? static_cast<int>(found - car->parts) : -1;
}

PartRecord* DbCatalogFindApt(const DbCatalogPartList* list, uint32_t brandedPartId) {
  // The pointer may hold a status code instead of an address, so that test has to come before any
  // field is read.
  if (!list || DbIsStatusCode(reinterpret_cast<intptr_t>(list)) || !list->records) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->records[i].mBrandedPartId == brandedPartId) return &list->records[i];
  return nullptr;
}

PartRecord* DbPartListFind(const DbPartListResult* list, uint32_t partId) {
  if (!list || DbIsStatusCode(reinterpret_cast<intptr_t>(list)) || !list->records) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->records[i].mPartId == partId) return &list->records[i];
  return nullptr;
}

// ---- Subtree sums ----

namespace {

// The starting part counts too: a present part with two present children and one empty slot below
// it gives 1 + 1 + 1 + 0 = 3 in DbCarSubtreeCount. A bad index or an empty array gives 0.
template <class Take>
uint32_t SumSubtree(const PartRecord* parts, int32_t index, uint32_t count, Take&& take) {
  if (!parts || count == 0 || index < 0 || static_cast<uint32_t>(index) >= count) return 0;
  uint32_t sum = take(parts[index]);
  DbWalkDescendants(parts, count, index, [&](int32_t j) { sum += take(parts[j]); });
  return sum;
}

}  // namespace

uint32_t DbCarSubtreeCount(const PartRecord* parts, int32_t index, uint32_t count) {
  return SumSubtree(parts, index, count, [](const PartRecord& p) { return Present(p) ? 1u : 0u; });
}

uint32_t DbCarSubtreeDamageSum(const PartRecord* parts, int32_t index, uint32_t count) {
  return SumSubtree(parts, index, count, [](const PartRecord& p) { return Present(p) ? p.mDamage : 0u; });
}

// A group adds 0 itself, but the walk still goes on to its members.
uint32_t DbCarPresentLeafCount(const PartRecord* parts, int32_t index, uint32_t count) {
  return SumSubtree(parts, index, count,
                    [](const PartRecord& p) { return Present(p) && !p.mIsGroup ? 1u : 0u; });
}

// Only a negative index is caught here; the caller must keep it below the array's count, which
// this function does not receive.
uint32_t DbPartRepairCost(const PartRecord* parts, int32_t index, int enabled) {
  return parts && enabled && index >= 0 ? parts[index].mRepairCost : 0;
}

uint32_t DbPartValue(const PartRecord* parts, int32_t index, int enabled) {
  return parts && enabled && index >= 0 ? parts[index].mValue : 0;
}

// ---- Attachment points ----

namespace {

// The point lists of the types (the four corners and the two sides have no type yet).
constexpr int32_t kGroupFrontRear[] = {10, 11, -1};
// The lists end with -1 because 0 is itself a valid point.
constexpr int32_t kGroupSingle[] = {0, -1};

// The types whose parts sit at the front and the rear; every other type has a single place.
constexpr uint32_t kFrontRearTypes[] = {100001, 110001, 10001, 12001, 11001, 13001, 14001};

struct PointName {
  const char* key;
  const char* fallback;
};
// Point 11 is the rear: its fallback reads "Rear".
constexpr PointName kPointNames[12] = {
    {nullptr, ""},         {"kTxtDB_LF", "LF"}, {"kTxtDB_RF", "RF"}, {"kTxtDB_LR", "LR"},
    {"kTxtDB_RR", "RR"},   {"kTxtDB_L", "Left"}, {"kTxtDB_R", "Right"}, {"kTxtDB_A", "A"},
    {"kTxtDB_B", "B"},     {"kTxtDB_C", "C"},    {"kTxtDB_FRONT", "Front"}, {"kTxtDB_REAR", "Rear"},
};

}  // namespace

const int32_t* DbAptAttachPoints(uint32_t aptId) {
  for (uint32_t type : kFrontRearTypes)
    if (type == aptId) return kGroupFrontRear;
  return kGroupSingle;
}

// A point of -1 arrives as 4294967295 and gets the empty name from the range test, which must
// precede the table access. The built-in word is used when the text table has no entry or an empty
// one.
const char* DbAttachPointName(uint32_t pointId) {
  if (pointId >= 12 || !kPointNames[pointId].key) return "";
  const char* text = TextSys_FindText(kPointNames[pointId].key, nullptr);
  return text && text[0] ? text : kPointNames[pointId].fallback;
}

// ---- Caches ----

namespace {

// The list is given std::free as its release routine, so whatever is added must come from malloc.
BoundedPtrList MakeCache(int32_t maximum) {
  BoundedPtrList list;
  list.Init();
  list.Setup(maximum, std::free);
  return list;
}

BoundedPtrList gPartCache = MakeCache(kDbPartCacheMax);
BoundedPtrList gSkinCache = MakeCache(kDbSkinCacheMax);

// A successful Add passes ownership of the copy to the list; after a failed one it is still ours
// to free.
int AddCopy(BoundedPtrList& list, const void* data, size_t size) {
  void* copy = std::malloc(size);
  if (!copy) return DB_OUT_OF_MEMORY;
  std::memcpy(copy, data, size);
  int status = list.Add(copy);
  if (status != DB_SUCCESS) std::free(copy);
  return status;
}

// The newest entry whose first word at `keyOffset` is the key.
const uint8_t* FindNewest(const BoundedPtrList& list, size_t keyOffset, uint32_t key) {
  // Adding does not look for an earlier entry with the same key, so duplicates can coexist;
  // scanning from the end lets the latest win.
  for (int32_t i = list.count - 1; i >= 0; --i) {
    auto* entry = static_cast<const uint8_t*>(list.items[i]);
    if (!entry) continue;
    uint32_t word;
    // Copied bytewise because the key may be unaligned: mBrandedPartId sits at offset 483 of the
    // packed record.
    std::memcpy(&word, entry + keyOffset, 4);
    if (word == key) return entry;
  }
  return nullptr;
}

}  // namespace

// An entry holds only the first 1524 bytes of the 1596-byte record, so it must not be read as a
// whole PartRecord.
int DbPartCacheAdd(const PartRecord* part) {
  if (!part) return DB_FAILURE;
  return AddCopy(gPartCache, part, kDbPartCacheSize);
}

int DbPartCacheFind(uint32_t brandedPartId, PartRecord* out) {
  const uint8_t* entry = FindNewest(gPartCache, offsetof(PartRecord, mBrandedPartId), brandedPartId);
  if (!entry || !out) return 0;
  // The fields from mResetValue on, such as part id, links and damage, keep what the caller had in
  // them.
  std::memcpy(static_cast<void*>(out), entry, kDbPartCacheSize);
  return 1;
}

int DbSkinCacheAdd(const void* skin, uint32_t size) {
  // At least 4 bytes are needed because the finder compares the skin id, the record's first word.
  if (!skin || size < 4) return DB_FAILURE;
  // The size is kept before the record, so a finder never reads past a shorter entry.
  auto* copy = static_cast<uint8_t*>(std::malloc(size + 4u));
  if (!copy) return DB_OUT_OF_MEMORY;
  std::memcpy(copy, &size, 4);
  std::memcpy(copy + 4, skin, size);
  int status = gSkinCache.Add(copy);
  if (status != DB_SUCCESS) std::free(copy);
  return status;
}

int DbSkinCacheFind(uint32_t skinId, void* out, uint32_t size) {
  // The key offset is 4 because the stored size fills the first word of the entry.
  const uint8_t* entry = FindNewest(gSkinCache, 4, skinId);
  if (!entry || !out) return 0;
  uint32_t kept;
  std::memcpy(&kept, entry, 4);
  // Copies the smaller of the two sizes: a 416-byte entry asked for with size 12 yields 12 bytes,
  // and a shorter entry leaves the end of out untouched.
  std::memcpy(out, entry + 4, kept < size ? kept : size);
  return 1;
}

void DbClearCatalogCaches() {
  gPartCache.Clear();
  gSkinCache.Clear();
}
