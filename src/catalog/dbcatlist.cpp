/*
 * Turns catalogue queries into listings of part records. Branded part ids are appended first, one
 * nearly empty record each; the fill step then completes the records, and only after that can the
 * compatibility filter drop those that do not suit a given car, since it reads a part type that
 * filling supplies. The caller's status word is written last, with either the listing's address or
 * a code, because the caller may use and free the block from that moment.
 */
#include "catalog/dbcatlist.h"

#include <cstring>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbparttree.h"
#include "db/dbcode.h"
#include "db/dbmem.h"
#include "db/dbquery.h"

namespace {

constexpr uint32_t kFirstCapacity = 50;

// A new empty listing from the pool, or null.
DbCatalogPartList* NewListing() {
  // The header and the records live in separate pool blocks, so the records can move when they
  // grow while the listing's own address stays the same.
  DbMemHandle* own = DbMemAlloc(sizeof(DbCatalogPartList));
  DbMemHandle* records = own ? DbMemAlloc(kFirstCapacity * sizeof(PartRecord)) : nullptr;
  if (!records) {
    DbMemFree(own);
    return nullptr;
  }
  auto* list = static_cast<DbCatalogPartList*>(own->data);
  *list = {0, 0, static_cast<PartRecord*>(records->data), own, kFirstCapacity, records};
  return list;
}

// Growth is judged by the capacity afterwards: with 50 records in 50 places it asks for room for
// 51, and gives up if the capacity is still 50. Growing can move the records, so a pointer or
// reference to one must not be kept across a call.
bool Append(DbCatalogPartList* list, uint32_t brandedPartId) {
  if (list->count >= list->capacity) {
    void* data = list->records;
    DbMemGrow(&list->recordsHandle, &data, &list->capacity, sizeof(PartRecord), list->count + 1);
    list->records = static_cast<PartRecord*>(data);
    if (list->count >= list->capacity) return false;
  }
  PartRecord& r = list->records[list->count++];
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  r.mBrandedPartId = brandedPartId;
  return true;
}

intptr_t Address(DbCatalogPartList* list) { return reinterpret_cast<intptr_t>(list); }

// Fills the listed records' catalogue fields and physics values, then their sheets.
void Fill(DbCatalogPartList* list) {
  if (list->count == 0) return;
  DbFillCatalogFields(list->count, list->records, 0, 1, 0);
  for (uint32_t i = 0; i < list->count; ++i) DbPartBuildSpecSheet(&list->records[i]);
}

// Removes the records whose requirements the car does not meet.
void Filter(DbCatalogPartList* list, uint32_t vehicleId, const std::vector<uint32_t>& types, uint32_t attachPointId) {
  // A car that is not cached locally, or that fails to load below, leaves the listing unfiltered
  // instead of emptying it.
  if (DbCarCacheState(vehicleId) != DB_CAR_IS_CACHED) return;
  // A throwaway word for the load, so the caller's own status word is not touched before the
  // listing is ready.
  DbStatusWord word = DB_TASK_EXECUTING;
  const intptr_t loaded = DbLoadCarLocal(vehicleId, &word, 0);
  if (DbIsStatusCode(loaded)) return;
  auto* cars = reinterpret_cast<DbCarListResult*>(loaded);
  CarRecord* car = cars->car;
  // The part now in the slot (of any type the listing holds) is the one being replaced.
  if (attachPointId != kDbNoAttachPoint)
    for (uint32_t i = 0; i < car->partCount; ++i)
      for (uint32_t type : types)
        if (car->parts[i].mAptId == type && car->parts[i].mBrandedPartId != 0 &&
            car->parts[i].mAttachPointId == attachPointId)
          DbCarClearSubtree(car->parts, static_cast<int32_t>(i), car->partCount);
  std::vector<DbCompatRow> rows;
  // The index advances only past a record that stays. If A fails in A, B, C, the list becomes C, B
  // and index 0 is tested again, so filtering does not preserve the query's order.
  for (uint32_t i = 0; i < list->count;) {
    DbReadCompatibility(list->records[i].mPartTypeId, &rows);
    if (!rows.empty() && !DbCompatible(&list->records[i], 1, rows.data(), static_cast<uint32_t>(rows.size()),
                                       car->parts, car->partCount)) {
      // The last record takes its place and is looked at next.
      list->records[i] = list->records[list->count - 1];
      --list->count;
      continue;
    }
    ++i;
  }
  DbFreeCarList(loaded);
}

}  // namespace

// A grade of 0 means any grade, and the query chosen then takes no second parameter.
int DbAppendCatalogType(uint32_t aptId, DbCatalogPartList* listing, uint32_t grade) {
  const bool group = DbAptIsGroup(aptId) != 0;
  const char* name = group ? (grade ? "StockAssembly_SelectAptGrade" : "StockAssembly_SelectBPTWithApt")
                           : (grade ? "BrandedPart_SelectOnAptGrade" : "BrandedPart_SelectOnApt");
  DBQuery query(name);
  query.SetParam(0, static_cast<int32_t>(aptId));
  if (grade) query.SetParam(1, static_cast<int32_t>(grade));
  DBRecordset rs;
  // A query that fails to open adds nothing and still counts as success, so a failure from here
  // always means the listing could not grow.
  if (query.Open(&rs) != DB_SUCCESS) return DB_SUCCESS;
  uint32_t id = 0;
  int32_t st = -1;
  rs.BindULong(0, &id, &st);
  for (int row = 0; rs.Fetch(row) == DB_SUCCESS && st == 0; ++row)
    if (!Append(listing, id)) return DB_FAILURE;
  return DB_SUCCESS;
}

void DbBuildWholeCatalog(DbStatusWord* status, int withPhysics) {
  DbCatalogPartList* list = NewListing();
  if (!list) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return;
  }
  uint32_t id = 0;
  int32_t st = -1;
  // The bindings are not tied to a recordset and point at this function's locals, so each path out
  // after this clears them again.
  DbClearBindings();
  DbBindColumn(0, DB_C_ULONG, &id, 4, &st);
  DbDaoRecordset* rs = nullptr;
  if (DbSelect("SELECT BrandedPart.BrandedPartID FROM (AbstractPartType INNER JOIN PartType ON "
               "AbstractPartType.AbstractPartTypeID = PartType.AbstractPartTypeID) INNER JOIN BrandedPart ON "
               "PartType.PartTypeID = BrandedPart.PartTypeID;",
               &rs) != DB_SUCCESS) {
    DbClearBindings();
    DbFreePartResult(Address(list));
    DbSetStatus(status, DB_FAILURE);
    return;
  }
  const int rows = DbRecordCount(rs);
  bool ok = true;
  // A row that cannot be fetched or has no id is skipped here, whereas the listing by type stops
  // at the first such row.
  for (int i = 0; i < rows && ok; ++i)
    if (DbFetchRow(rs, i) == DB_SUCCESS && st == 0) ok = Append(list, id);
  DbCloseRecordset(rs);
  DbClearBindings();
  if (!ok) {
    DbFreePartResult(Address(list));
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return;
  }
  if (list->count) DbFillCatalogFields(list->count, list->records, 0, withPhysics, 0);
  for (uint32_t i = 0; i < list->count; ++i) DbPartBuildSpecSheet(&list->records[i]);
  DbSetStatus(status, Address(list));
}

void DbBuildCatalogList(uint32_t aptId, DbStatusWord* status, uint32_t grade, uint32_t vehicleId,
                        uint32_t attachPointId) {
  // The whole catalogue ignores the grade, the vehicle and the attachment point.
  if (aptId == 0) {
    DbBuildWholeCatalog(status, 1);
    return;
  }
  DbCatalogPartList* list = NewListing();
  if (!list) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return;
  }
  std::vector<uint32_t> types;
  // Two ids stand for several types. 350666 is looked up along with two others, while 340666 is
  // replaced by its two types and not looked up itself. The filter gets the same set, so a part of
  // any of these types in the slot counts as the one being replaced.
  if (aptId == 350666) types = {360001, 350001, 350666};
  else if (aptId == 340666) types = {340001, 340333};
  else types = {aptId};
  // If the listing cannot grow, the remaining types are dropped and the records gathered so far
  // are still handed back.
  for (uint32_t type : types)
    if (DbAppendCatalogType(type, list, grade) != DB_SUCCESS) break;
  // Must come before the filter, which looks up requirements by part type id; an appended record
  // has only its branded part id set.
  Fill(list);
  if (vehicleId != 0) Filter(list, vehicleId, types, attachPointId);
  DbSetStatus(status, Address(list));
}

void DbReadCompatibility(uint32_t partTypeId, std::vector<DbCompatRow>* rows) {
  rows->clear();
  DBQuery query("PartCompatibility_SelectChilds");
  query.SetParam(0, static_cast<int32_t>(partTypeId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return;
  uint32_t part = 0, apt = 0;
  int32_t st[2] = {-1, -1};
  rs.BindULong(0, &part, &st[0]);
  rs.BindULong(1, &apt, &st[1]);
  for (int row = 0; rs.Fetch(row) == DB_SUCCESS && st[0] == 0 && st[1] == 0; ++row) rows->push_back({part, apt});
}

// One match is enough within a group, but every group that applies must have one. With rows {10,
// 7}, {11, 7}, {20, 8} and a car whose type is 7 or lies below it, part type 10 or 11 satisfies
// the first group, and the row for 8 is ignored unless 8 also covers the car. Only adjacent rows
// form a group, so the same abstract type split by another becomes two separate requirements. The
// car's first record must be the one that gives its type.
int DbCompatible(const PartRecord* candidates, uint32_t candidateCount, const DbCompatRow* rows, uint32_t rowCount,
                 const PartRecord* carParts, uint32_t carPartCount) {
  if (!rows || rowCount == 0) return 1;
  const uint32_t carType = carParts && carPartCount ? carParts[0].mAptId : 0;
  auto has = [&](uint32_t partTypeId) {
    for (uint32_t i = 0; i < candidateCount; ++i)
      if (candidates[i].mPartTypeId == partTypeId) return true;
    for (uint32_t i = 0; i < carPartCount; ++i)
      if (carParts[i].mPartTypeId == partTypeId) return true;
    return false;
  };
  for (uint32_t start = 0; start < rowCount;) {
    // A group: the rows that follow with the same abstract part type.
    uint32_t end = start + 1;
    while (end < rowCount && rows[end].aptId == rows[start].aptId) ++end;
    const uint32_t apt = rows[start].aptId;
    if (apt == carType || DbAptIsAncestor(apt, carType)) {
      bool passed = false;
      for (uint32_t k = start; k < end && !passed; ++k) passed = has(rows[k].partTypeId);
      if (!passed) return 0;
    }
    start = end;
  }
  return 1;
}

// ---- Event 713 ----

int DbGetCatalogList(uint32_t aptId, DbStatusWord* status, uint32_t grade, uint32_t vehicleId, uint32_t attachPointId) {
  if (!status) return DB_FAILURE;
  // Grade and point share the third word: both are small, and the five words are all there is.
  const intptr_t gradeAndPoint = static_cast<intptr_t>((static_cast<uint64_t>(attachPointId) << 32) | grade);
  return DbPostWithStatus(DbEvent{713, aptId, gradeAndPoint, reinterpret_cast<intptr_t>(status), vehicleId},
                          status, kDbStatusWord4);
}

// The return value says only that the event was handled; the outcome of the build reaches the
// caller through the status word, read from the same event word the entry function named when
// posting.
int DbOnGetCatalogList(DbEvent* e) {
  const auto word = static_cast<uint64_t>(e->word3);
  DbBuildCatalogList(static_cast<uint32_t>(e->arg), DbEventStatus(e, kDbStatusWord4), static_cast<uint32_t>(word),
                     static_cast<uint32_t>(e->word5), static_cast<uint32_t>(word >> 32));
  return DB_SUCCESS;
}
