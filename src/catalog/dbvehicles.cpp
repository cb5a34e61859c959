/*
 * Reads and writes the vehicle rows, skins and cached damage blobs of the local database, and
 * builds a stock car from the catalogue. The skin readers all go through DbReadSkins, which tries
 * the skin cache before the query. Results built for a caller live in pool blocks and come back as
 * one word holding either an address or a status code, so the matching free function ignores
 * status codes. DbBuildStockCar wraps the part array of DbBuildStockAssembly in a one-car list and
 * then derives the car's names, class, summary and check word from it.
 */
#include "catalog/dbvehicles.h"

#include <cstdlib>
#include <cstring>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbparttree.h"
#include "db/dbmem.h"
#include "db/dbquery.h"

namespace {

// Cuts the text to fit and terminates it: a 13-byte field takes at most 12 characters. A null
// source gives an empty text, and the copy is then skipped because n is 0. The size must be at
// least 1, since size - 1 is unsigned.
void CopyText(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src ? src : "", size - 1);
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Ids travel as signed 32-bit values with the same bits, so 4294967295 is bound as -1. Queries and
// updates must use the same conversion to meet the same row.
DbVariant Id(uint32_t v) { return DbVariant::Long(static_cast<int32_t>(v)); }

// The first column of a one-id saved query: 1 with *out, 26 for NULL, 3 when it fails or has no row.
int SelectColumn(const char* name, uint32_t id, int column, uint32_t* out) {
  DBQuery query(name);
  query.SetParam(0, static_cast<int32_t>(id));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  uint32_t value = 0;
  // Starts as "no value", so only a fetch that reports 0 for the column lets the value out.
  int32_t status = -1;
  rs.BindULong(column, &value, &status);
  if (rs.GetRecordCount() <= 0 || rs.Fetch(0) != DB_SUCCESS) return DB_FAILURE;
  if (status != 0) return DB_INVALID_CAR;
  *out = value;
  return DB_SUCCESS;
}

// Gives 0 for id 0, a missing row, a NULL column and a failed query alike, so a caller cannot tell
// these from a stored class of 0.
uint32_t ClassColumn(uint32_t brandedPartId, int column) {
  uint32_t value = 0;
  if (brandedPartId == 0 || SelectColumn("StockVehicleAttributes_SelectClass", brandedPartId, column, &value) != DB_SUCCESS)
    return 0;
  return value;
}

// A "PTSkin_SelectE" row: columns 8 to 55 are the colour bytes.
constexpr int kSkinColumns = 57;

// What a skin looks like when its row is missing: DbReadSkins leaves such a record as it found it,
// so these values are what the caller of DbReadSkin gets.
void SetSkinDefaults(DbSkinRecord* skin, uint32_t skinId) {
  std::memset(skin, 0, sizeof *skin);
  skin->value1 = 1;
  std::memset(skin->colours, 128, sizeof skin->colours);
  skin->skinId = skinId;
}

}  // namespace

// ---- Vehicle rows ----

int DbVehicleGetSkin(uint32_t vehicleId, uint32_t* skinId) {
  // The result is cleared before the select, so a failure or a NULL column leaves 0 here and not
  // the caller's old value.
  if (!skinId) return DB_FAILURE;
  *skinId = 0;
  return SelectColumn("Vehicle_SelectSkinID", vehicleId, 0, skinId);
}

// Reports success even when nothing was read, and then leaves *flags as it was. The caller must
// set a default before the call, unlike with DbVehicleGetSkin, which clears its result.
int DbVehicleGetFlags(uint32_t vehicleId, uint32_t* flags) {
  uint32_t value = 0;
  if (flags && SelectColumn("Vehicle_SelectFlags", vehicleId, 0, &value) == DB_SUCCESS) *flags = value;
  return DB_SUCCESS;
}

int DbVehicleSetSkin(uint32_t vehicleId, uint32_t skinId) {
  return DbExecSqlArgs("UPDATE Vehicle SET SkinID=?1 WHERE VehicleID=?2;", {Id(skinId), Id(vehicleId)});
}

int DbVehicleInsert(uint32_t vehicleId, uint32_t skinId) {
  return DbExecSqlArgs("INSERT INTO Vehicle ( VehicleID, SkinID, Flags, Class, InfoSetting ) VALUES ( ?1, ?2, 0, 0, 0 );",
                       {Id(vehicleId), Id(skinId)});
}

int DbVehicleSetFlags(uint32_t vehicleId, uint32_t flags) {
  return DbExecSqlArgs("UPDATE Vehicle SET Flags=?1 WHERE VehicleID=?2;", {Id(flags), Id(vehicleId)});
}

int DbVehicleForgetDamage(uint32_t vehicleId) {
  // The flag and the blob change together, or neither does.
  DbBatch batch;
  // The second update runs only if the first succeeded, and a failure of either marks the batch as
  // failed.
  int status = DbExecSqlArgs("UPDATE Vehicle SET DamageCached=0 WHERE ( VehicleID = ?1 );", {Id(vehicleId)});
  if (status == DB_SUCCESS) status = DbExecSqlArgs("UPDATE Vehicle SET DamageInfo=NULL WHERE ( VehicleID = ?1 );", {Id(vehicleId)});
  if (status != DB_SUCCESS) batch.Fail();
  return status;
}

uint32_t DbStockVehicleClass(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 0); }
uint32_t DbStockVehicleClass2(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 1); }

// ---- Skins ----

int DbReadSkins(uint32_t count, DbSkinRecord* records) {
  // Each record comes in with its skinId set and is filled in place. A skin without a row is no
  // error; only a query that cannot be opened is, and it ends the loop with the earlier records
  // already filled.
  if (!records) return DB_SUCCESS;
  DBQuery* query = nullptr;
  DBRecordset rs;
  uint32_t v[kSkinColumns] = {};
  int32_t st[kSkinColumns];
  char fileName[10], name[65], text6[25], text7[65];
  int result = DB_SUCCESS;
  for (uint32_t i = 0; i < count; ++i) {
    DbSkinRecord& r = records[i];
    // A hit overwrites the whole record and needs no query. The query and its bindings are made at
    // the first miss and reused for later ones, so a call answered wholly from the cache never
    // creates them.
    if (DbSkinCacheFind(r.skinId, &r, sizeof r)) continue;
    if (!query) {
      query = new DBQuery("PTSkin_SelectE");
      for (int c = 0; c < kSkinColumns; ++c) {
        // Each text is bound one byte short of its buffer. With the clearing before each fetch
        // this keeps a terminator in place: name holds 64 characters and a zero.
        if (c == 2) rs.BindText(c, fileName, sizeof fileName - 1, &st[c]);
        else if (c == 4) rs.BindText(c, name, sizeof name - 1, &st[c]);
        else if (c == 6) rs.BindText(c, text6, sizeof text6 - 1, &st[c]);
        else if (c == 7) rs.BindText(c, text7, sizeof text7 - 1, &st[c]);
        else rs.BindULong(c, &v[c], &st[c]);
      }
    }
    query->SetParam(0, static_cast<int32_t>(r.skinId));
    if (query->Open(&rs) != DB_SUCCESS) {
      result = DB_FAILURE;
      break;
    }
    // The buffers are shared by all skins of the call, so the text of the one before must be gone
    // before this row is fetched.
    std::memset(fileName, 0, sizeof fileName);
    std::memset(name, 0, sizeof name);
    std::memset(text6, 0, sizeof text6);
    std::memset(text7, 0, sizeof text7);
    // The record keeps what the caller put there, and nothing goes into the cache, so a later call
    // asks the database again.
    if (rs.Fetch(0) != DB_SUCCESS || rs.GetRecordCount() <= 0) continue;
    // A negative indicator means the text column is NULL and reads as empty.
    auto text = [&](int c, const char* s) { return st[c] >= 0 ? s : ""; };
    r.value3 = v[3];
    r.value1 = v[1];
    // Colour k comes from column 8 + k, so colour 0 is column 8 and colour 47 is column 55; each
    // is cut to its low byte.
    for (int k = 0; k < 48; ++k) r.colours[k] = static_cast<uint8_t>(v[8 + k]);
    // The file name stands in when the name column is NULL or empty.
    CopyText(r.name, sizeof r.name, text(4, name)[0] ? text(4, name) : text(2, fileName));
    CopyText(r.text7, sizeof r.text7, text(7, text7));
    CopyText(r.fileName, sizeof r.fileName, text(2, fileName));
    CopyText(r.text6, sizeof r.text6, text(6, text6));  // 12 characters and the terminator
    r.value0 = v[0];
    r.value5 = v[5];
    r.value56 = st[56] == 0 ? v[56] : 0;
    DbSkinCacheAdd(&r, sizeof r);  // a copy that cannot be made is only not kept
  }
  delete query;
  return result;
}

intptr_t DbReadSkin(uint32_t skinId, DbStatusWord* status) {
  intptr_t answer = DB_FAILURE;
  if (DbMemHandle* own = DbMemAlloc(sizeof(DbSkinResult))) {
    auto* result = static_cast<DbSkinResult*>(own->data);
    // The defaults must be in place before the read, which uses skinId as its key and changes
    // nothing else when the row is missing.
    SetSkinDefaults(&result->skin, skinId);
    result->own = own;
    if (DbReadSkins(1, &result->skin) == DB_SUCCESS) answer = reinterpret_cast<intptr_t>(result);
    else DbMemFree(own);
  }
  DbSetStatus(status, answer);
  return answer;
}

void DbFreeSkin(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  // The handle is stored inside the very block it frees, so the result must not be touched
  // afterwards.
  DbMemFree(reinterpret_cast<DbSkinResult*>(result)->own);
}

// Works in two passes: the first collects the skin ids of the vehicle, the second fills each
// record through DbReadSkins. A vehicle without skins gets a valid list with count 0 and null
// records, not a failure. A filter of 0 selects the query without the second parameter.
intptr_t DbReadVehicleSkins(uint32_t brandedPartId, DbStatusWord* status, uint32_t filter) {
  auto answer = [&](intptr_t value) {
    DbSetStatus(status, value);
    return value;
  };
  if (brandedPartId == 0) return answer(DB_FAILURE);
  DBQuery query(filter ? "PTSkin_SelectBrandedFilter" : "PTSkin_SelectBranded");
  query.SetParam(0, static_cast<int32_t>(brandedPartId));
  if (filter) query.SetParam(1, static_cast<int32_t>(filter));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return answer(DB_FAILURE);
  const int rows = rs.GetRecordCount() > 0 ? rs.GetRecordCount() : 0;
  DbMemHandle* own = DbMemAlloc(sizeof(DbSkinListResult));
  DbMemHandle* block = rows ? DbMemAlloc(static_cast<uint32_t>(rows) * sizeof(DbSkinResult)) : nullptr;
  if (!own || (rows && !block)) {
    DbMemFree(own);
    DbMemFree(block);
    return answer(DB_FAILURE);
  }
  auto* list = static_cast<DbSkinListResult*>(own->data);
  *list = {own, 0, static_cast<uint32_t>(rows), block ? static_cast<DbSkinResult*>(block->data) : nullptr, block};
  if (rows) std::memset(static_cast<void*>(list->records), 0, static_cast<size_t>(rows) * sizeof(DbSkinResult));
  uint32_t skinId = 0, unused0 = 0;
  char unused2[10];
  int32_t st[3];
  rs.BindULong(0, &unused0, &st[0]);
  rs.BindULong(1, &skinId, &st[1]);
  rs.BindText(2, unused2, sizeof unused2 - 1, &st[2]);
  for (int i = 0; i < rows; ++i) {
    // Every record names the shared block as its own, so DbFreeSkin on one entry would free them
    // all. The list must go back through DbFreeVehicleSkins.
    list->records[i].own = block;
    // A row that fails or has a NULL id keeps skin id 0 but still counts as an entry, so the list
    // length stays equal to the row count.
    if (rs.Fetch(i) == DB_SUCCESS && st[1] == 0) list->records[i].skin.skinId = skinId;
  }
  for (int i = 0; i < rows; ++i) {
    if (DbReadSkins(1, &list->records[i].skin) != DB_SUCCESS) {
      DbFreeVehicleSkins(reinterpret_cast<intptr_t>(list));
      return answer(DB_FAILURE);
    }
  }
  return answer(reinterpret_cast<intptr_t>(list));
}

void DbFreeVehicleSkins(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  auto* list = reinterpret_cast<DbSkinListResult*>(result);
  // The records go first, because their handle is read from the header that the second call frees.
  DbMemFree(list->recordsBlock);
  DbMemFree(list->own);
}

// The list is overwritten without freeing what it held, so a used list must first pass through
// DbFreeSkinNameList. Failure and an empty table both leave it empty; only the return value tells
// them apart.
int DbReadSkinNames(DbSkinNameList* list) {
  if (!list) return DB_FAILURE;
  *list = DbSkinNameList{};
  DBQuery query("PTSkin_SelectAllIDsWithNamePT");
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  const int rows = rs.GetRecordCount() > 0 ? rs.GetRecordCount() : 0;
  if (rows == 0) return DB_SUCCESS;
  DbMemHandle* block = DbMemAlloc(static_cast<uint32_t>(rows) * sizeof(DbSkinNameEntry));
  if (!block) return DB_FAILURE;
  auto* entries = static_cast<DbSkinNameEntry*>(block->data);
  std::memset(entries, 0, static_cast<size_t>(rows) * sizeof(DbSkinNameEntry));
  uint32_t v[3] = {};
  char name[65];
  int32_t st[4];
  for (int c = 0; c < 3; ++c) rs.BindULong(c, &v[c], &st[c]);
  rs.BindText(3, name, sizeof name - 1, &st[3]);
  for (int i = 0; i < rows; ++i) {
    std::memset(name, 0, sizeof name);
    // A row without its first column leaves its entry zero.
    if (rs.Fetch(i) != DB_SUCCESS || st[0] != 0) continue;
    DbSkinNameEntry& e = entries[i];
    e.value1 = st[1] == 0 ? v[1] : 0;
    e.skinId = v[0];
    e.value2 = st[2] == 0 ? v[2] : 0;
    CopyText(e.name, sizeof e.name, st[3] >= 0 ? name : "");
  }
  *list = {block, static_cast<uint32_t>(rows), entries};
  return DB_SUCCESS;
}

void DbFreeSkinNameList(DbSkinNameList* list) {
  if (!list) return;
  DbMemFree(list->block);
  *list = DbSkinNameList{};
}

// ---- Damage ----

DbCarDamage* DbNewCarDamage(uint32_t vehicleId, const uint8_t* data, uint32_t length, uint32_t value) {
  // The zeroed record is what makes a length of 0 valid: data stays null and length 0. Otherwise
  // the bytes are copied, so the caller's buffer may go away after the call. The record comes from
  // the C heap, not the pool, and must be freed with DbFreeCarDamage.
  auto* record = static_cast<DbCarDamage*>(std::calloc(1, sizeof(DbCarDamage)));
  if (!record) return nullptr;
  record->vehicleId = vehicleId;
  record->value = value;
  if (length) {
    record->data = static_cast<uint8_t*>(std::malloc(length));
    if (!record->data) {
      std::free(record);
      return nullptr;
    }
    std::memcpy(record->data, data, length);
    record->length = length;
  }
  return record;
}

void DbFreeCarDamage(DbCarDamage* record) {
  if (!record) return;
  std::free(record->data);
  std::free(record);
}

int DbStoreCarDamage(uint32_t vehicleId, const DbCarDamage* record) {
  // A cached flag over the old blob would hand out the old damage: both change or neither.
  DbBatch batch;
  int status = DbExecSqlArgs("UPDATE Vehicle SET DamageCached=1 WHERE ( VehicleID = ?1 );", {Id(vehicleId)});
  if (status != DB_SUCCESS) return status;
  // A null or empty record is stored as a set flag with a NULL blob. DbReadCarDamage reports that
  // as success without a record, which differs from damage that was never cached.
  if (record && record->length && record->data)
    status = DbExecSqlArgs("UPDATE Vehicle SET DamageInfo=?2 WHERE ( VehicleID = ?1 );",
                           {Id(vehicleId), DbVariant::Bytes({record->data, record->data + record->length})});
  else
    status = DbExecSqlArgs("UPDATE Vehicle SET DamageInfo=NULL WHERE ( VehicleID = ?1 );", {Id(vehicleId)});
  if (status != DB_SUCCESS) batch.Fail();
  return status;
}

// Three answers: 1 cached, 0 not cached, -1 when the select fails. Testing the result as a plain
// truth value would take -1 for cached.
int DbCarDamageCached(uint32_t vehicleId) {
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT DamageCached FROM Vehicle WHERE ( VehicleID = ?1 );", {Id(vehicleId)}, &rs) !=
      DB_SUCCESS)
    return -1;
  const uint32_t cached = DbFetchFirstULong(rs);
  DbCloseRecordset(rs);
  return cached != 0 ? 1 : 0;
}

// Success with *out null means the cached damage is empty, so callers must check both. Damage that
// is not cached, or whose flag cannot be read, is DB_FAILURE.
int DbReadCarDamage(uint32_t vehicleId, DbCarDamage** out) {
  if (!out) return DB_FAILURE;
  *out = nullptr;
  if (DbCarDamageCached(vehicleId) != 1) return DB_FAILURE;
  DbDaoRecordset* rs = nullptr;
  if (DbSelectArgs("SELECT DamageInfo FROM Vehicle WHERE ( VehicleID = ?1 );", {Id(vehicleId)}, &rs) != DB_SUCCESS)
    return DB_FAILURE;
  // This status stays when there is no field value or its bytes cannot be accessed.
  int status = DB_STATUS_NULL;
  if (DbVariant* value = DbGetFirstFieldValue(rs)) {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    if (value->IsNullOrEmpty()) status = DB_SUCCESS;  // cached and empty
    else if (DbArrayAccess(value, &length, &data) == DB_SUCCESS) {
      status = DB_SUCCESS;
      // The bytes are copied while the variant is still held; the pointer must not be used once
      // access is given back and the variant freed.
      if (length && !(*out = DbNewCarDamage(vehicleId, data, length, 0))) status = DB_OUT_OF_MEMORY;
      DbArrayUnaccess(value);
    }
    DbFreeVariant(value);
  }
  DbCloseRecordset(rs);
  return status;
}

// ---- Stock cars ----

int DbBuildStockAssembly(uint32_t brandedVehicleId, uint32_t* count, PartRecord** records, DbMemHandle** block,
                         int readerKind) {
  // The outputs are cleared first and set only at the very end, so a failed build leaves a count
  // of 0 and null pointers. On success the caller owns *block, which holds the records.
  if (brandedVehicleId == 0 || !count || !records || !block) return DB_FAILURE;
  *count = 0;
  *records = nullptr;
  *block = nullptr;
  // Kind 0 takes only the part and attach point from the query and leaves the rest to the
  // catalogue fill; the other kinds also read the apt, file code and part type from it.
  const bool withFiles = readerKind != 0;
  DBQuery query(withFiles ? "StockAssembly_SelectWithFiles" : "StockAssembly_Select");
  query.SetParam(0, static_cast<int32_t>(brandedVehicleId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  const int rows = rs.GetRecordCount() > 0 ? rs.GetRecordCount() : 0;
  // Record 0 is the vehicle itself and query row r goes to record r + 1, so 40 rows make 41
  // records.
  const uint32_t n = static_cast<uint32_t>(rows) + 1;
  DbMemHandle* mem = DbMemAlloc(n * sizeof(PartRecord));
  if (!mem) return DB_FAILURE;
  auto* parts = static_cast<PartRecord*>(mem->data);
  std::memset(static_cast<void*>(parts), 0, n * sizeof(PartRecord));
  parts[0].mBrandedPartId = brandedVehicleId;
  CopyText(parts[0].mFileCode, sizeof parts[0].mFileCode, "A");
  DbFillCatalogFields(1, parts, 0, 1, 1);
  uint32_t branded = 0, point = 0, apt = 0, partType = 0;
  char code[10];
  int32_t st[5];
  rs.BindULong(0, &branded, &st[0]);
  rs.BindULong(1, &point, &st[1]);
  if (withFiles) {
    rs.BindULong(2, &apt, &st[2]);
    rs.BindText(3, code, sizeof code - 1, &st[3]);
    rs.BindULong(4, &partType, &st[4]);
  }
  for (int row = 0; row < rows; ++row) {
    std::memset(code, 0, sizeof code);
    // A skipped row leaves its record zeroed, yet it still counts in n; the passes below therefore
    // meet records without a part id.
    if (rs.Fetch(row) != DB_SUCCESS || st[0] != 0) continue;
    PartRecord& r = parts[row + 1];
    r.mBrandedPartId = branded;
    r.mAttachPointId = st[1] == 0 ? point : 0;
    if (withFiles) {
      r.mPartTypeId = st[4] == 0 ? partType : 0;
      r.mAptId = st[2] == 0 ? apt : 0;
      CopyText(r.mFileCode, sizeof r.mFileCode, st[3] >= 0 ? code : "");
      r.mPartPaired = DbAptGetPartPaired(r.mAptId);
    }
  }
  int filled = DB_SUCCESS;
  // Kinds 0 and 1 fill all records, and a failure there discards the assembly. Kind 2 fills only
  // the vehicle again and ignores the outcome; any other kind keeps what the query gave.
  if (readerKind == 0) filled = DbFillCatalogFields(n, parts, 0, 1, 1);
  else if (readerKind == 1) filled = DbFillCatalogFields(n, parts, 1, 1, 1);
  else if (readerKind == 2) DbFillCatalogFields(1, parts, 0, 1, 1);
  if (filled != DB_SUCCESS) {
    DbMemFree(mem);
    return DB_FAILURE;
  }
  for (uint32_t i = 0; i < n; ++i) parts[i].mServiceable = 1;
  DbCarLinkParentsByType(n, parts);
  DbCarLinkDependsByType(n, parts);
  for (uint32_t i = 0; i < n; ++i) parts[i].mSubtreeCount = DbCarPresentLeafCount(parts, static_cast<int32_t>(i), n);
  DbCarSumPrices(n, parts);
  *count = n;
  *records = parts;
  *block = mem;
  return DB_SUCCESS;
}

intptr_t DbBuildStockCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind) {
  auto answer = [&](intptr_t value) {
    DbSetStatus(status, value);
    return value;
  };
  DbMemHandle* own = DbMemAlloc(sizeof(DbCarListResult));
  DbMemHandle* carBlock = DbMemAlloc(sizeof(CarRecord));
  if (!own || !carBlock) {
    DbMemFree(own);
    DbMemFree(carBlock);
    return answer(DB_FAILURE);
  }
  auto* list = static_cast<DbCarListResult*>(own->data);
  auto* car = static_cast<CarRecord*>(carBlock->data);
  // The car must be zero before anything can fail, because the failure path below hands the list
  // to DbFreeCarList while the part fields may still be unset.
  std::memset(static_cast<void*>(car), 0, sizeof *car);
  *list = {own, 1, car, carBlock};
  // The order of the two tests matters: parts is null after a failed build, so record 0 may be
  // looked at only once the build has succeeded.
  if (DbBuildStockAssembly(brandedVehicleId, &car->partCount, &car->parts, &car->partsBlock, readerKind) !=
          DB_SUCCESS ||
      car->parts[0].mAptId != kAptVehicle) {
    // An id the catalogue does not know as a vehicle has no stock car either.
    DbFreeCarList(reinterpret_cast<intptr_t>(list));
    return answer(DB_FAILURE);
  }
  PartRecord* parts = car->parts;
  const uint32_t n = car->partCount;
  car->first = DbCarRealParts(parts, n);
  CopyText(car->name, sizeof car->name, parts[0].mDisplayName);
  // The year is narrowed to 16 bits.
  car->modelYear = static_cast<uint16_t>(parts[0].mModelYear);
  car->carClass = DbStockVehicleClass(brandedVehicleId);
  DbCarSummary(&car->summary, parts, n);
  DbCarNameBody(parts, n, car->name);
  DbCarNameGroups(n, parts);
  DbCarBuildDescriptions(n, parts);
  // Taken last, when the names and descriptions of the parts have been set.
  car->checkWord = DbCarCheckWord(parts, n);
  return answer(reinterpret_cast<intptr_t>(list));
}
