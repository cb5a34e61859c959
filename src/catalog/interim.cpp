/*
 * Loads cars, stock cars and skins through named saved queries, and writes single parts back. A
 * car is assembled in a vector whose record 0 is the vehicle. The ids come first, from the child
 * walk or the stock assembly, and the catalogue fields are then looked up by branded part id. For
 * a stored car, the instance read must run in between, because it supplies those branded ids. The
 * finished car is copied with DbCopyCar, and the status word receives either a result pointer or a
 * status code. The event handlers at the end only unpack their event and call these loaders.
 */
#include "catalog/interim.h"

#include "catalog/dbapt.h"
#include "catalog/dbphysics.h"
#include "db/dbevent.h"
#include "db/dbmem.h"
#include "db/dbparts.h"
#include "db/dbquery.h"
#include "db/dbstatus.h"

#include <cstring>
#include <vector>

namespace {

// Copies a text field of a fetched row into a fixed array, keeping its terminating zero.
void CopyText(char* dest, size_t size, const char* src) {
  // The size must be at least 1. With a size of 9, a 12-character source keeps 8 characters and
  // the zero goes to dest[8].
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Id 0, a failed query, a missing row and NULL all give 0, so a caller cannot tell them from a
// stored 0.
uint32_t ClassColumn(uint32_t brandedPartId, int column) {
  if (brandedPartId == 0) return 0;
  DBQuery query("StockVehicleAttributes_SelectClass");
  query.SetParam(0, static_cast<int32_t>(brandedPartId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return 0;
  uint32_t value = 0;
  // Starts non-zero so that a fetch that finds no row, whose result is not tested, still ends in
  // 0.
  int32_t status = -1;
  rs.BindULong(column, &value, &status);
  rs.Fetch(0);
  return status == 0 ? value : 0;
}

// The part's value block from "Physics_SelectBranded" (zero but for its keys without a row).
void FillPhysics(PartRecord* r) {
  DBQuery query("Physics_SelectBranded");
  query.SetParam(0, static_cast<int32_t>(r->mBrandedPartId));
  DBRecordset rs;
  if (query.Open(&rs) == DB_SUCCESS) DbReadPhysicsBlock(&rs, r->mPhysics, 0, r->mBrandedPartId);
}

}  // namespace

// Call once per writer: the pointers are overwritten without a look at what they held.
// DbPartWriterStore uses insert and update, but not setParent.
int DbPartWriterOpen(DbPartWriter* w) {
  w->insert = new DBQuery("Part_InsertNew");
  w->update = new DBQuery("Part_UpdatePartNew");
  w->setParent = new DBQuery("Part_SetParent");
  return DB_SUCCESS;
}

int DbPartWriterStore(DbPartWriter* w, uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parent,
                      uint32_t byteA, uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD) {
  if (partId == 0 || !w->insert || !w->update) return DB_FAILURE;
  auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
  DBQuery& ins = *w->insert;
  ins.SetParam(0, i32(owner));
  ins.SetParam(1, i32(partId));
  ins.SetParam(2, i32(brandedPartId));
  // No parent is stored as NULL, which DbPartReadNew turns back into 0.
  if (parent) ins.SetParam(3, i32(parent));
  else ins.SetParamNull(3);
  ins.SetParam(4, i32(byteA));
  ins.SetParam(5, i32(damage));
  ins.SetParam(6, i32(wear));
  ins.SetParam(7, i32(valueC));
  ins.SetParam(8, i32(valueD));
  // Any insert failure leads to the update, not just an existing row, and the caller then sees
  // only the update's status.
  if (ins.Execute() == DB_SUCCESS) return DB_SUCCESS;
  // The parameter order differs from the insert: the part id moves from 1 to 6, and the values
  // from the branded part id to wear each move down by one. Keep both lists in step with their
  // queries.
  DBQuery& up = *w->update;
  up.SetParam(0, i32(owner));
  up.SetParam(1, i32(brandedPartId));
  if (parent) up.SetParam(2, i32(parent));
  else up.SetParamNull(2);
  up.SetParam(3, i32(byteA));
  up.SetParam(4, i32(damage));
  up.SetParam(5, i32(wear));
  up.SetParam(6, i32(partId));
  up.SetParam(7, i32(valueC));
  up.SetParam(8, i32(valueD));
  return up.Execute();
}

int DbPartReadNew(uint32_t count, PartRecord* records) {
  uint32_t first = 0;
  while (first < count && records[first].mPartId == 0) ++first;
  // An array without a single part id succeeds without running a query.
  if (first == count) return DB_SUCCESS;
  // One query and one set of bindings serve every record: each part re-runs it with its id.
  DBQuery query("Part_SelectENew");
  DBRecordset rs;
  uint32_t v[7] = {};
  int32_t st[7];
  for (int c = 0; c < 7; ++c) rs.BindULong(c, &v[c], &st[c]);
  for (uint32_t i = first; i < count; ++i) {
    PartRecord& r = records[i];
    if (r.mPartId == 0) continue;
    query.SetParam(0, static_cast<int32_t>(r.mPartId));
    if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
    if (rs.Fetch(0) != DB_SUCCESS) continue;  // a record without a row keeps its fields
    // A row whose part id is NULL stops the whole read. Records filled before it keep their new
    // values.
    if (st[0] != 0) return DB_INVALID_PART;
    r.mBrandedPartId = v[1];
    r.mDamage = v[2];
    r.mWear = v[3];
    r.mParentPartId = st[4] == 0 ? v[4] : 0;
    r.mRepairCost = v[5];
    r.mValue = v[6];
  }
  return DB_SUCCESS;
}

// The unnamed filter and cache arguments have no effect here. Each record with a branded id runs
// the query again, even when an id repeats.
int DbFillBrandedParts(uint32_t count, PartRecord* records, int, int physics, int) {
  uint32_t first = 0;
  while (first < count && records[first].mBrandedPartId == 0) ++first;
  if (first == count) return DB_SUCCESS;
  DBQuery query("BrandPart_SelectE");
  DBRecordset rs;
  uint32_t partType = 0, brand = 0, apt = 0, price = 0, durability = 0, rating = 0, vehiclePrice = 0;
  int32_t family = -1;
  int16_t year = 0;
  char partName[64], modelName[64], longText[352], fileCode[9], shortName[64];
  int32_t st[14];
  rs.BindULong(0, &partType, &st[0]);
  rs.BindText(1, partName, sizeof partName, &st[1]);
  rs.BindULong(2, &brand, &st[2]);
  rs.BindText(3, modelName, sizeof modelName, &st[3]);
  rs.BindULong(4, &apt, &st[4]);
  rs.BindText(5, longText, sizeof longText, &st[5]);
  rs.BindText(6, fileCode, sizeof fileCode, &st[6]);
  rs.BindULong(7, &price, &st[7]);
  rs.BindULong(8, &durability, &st[8]);
  rs.BindShort(9, &year, &st[9]);
  rs.BindText(10, shortName, sizeof shortName, &st[10]);
  rs.BindULong(11, &rating, &st[11]);
  rs.BindLong(12, &family, &st[12]);
  rs.BindULong(13, &vehiclePrice, &st[13]);
  for (uint32_t i = first; i < count; ++i) {
    PartRecord& r = records[i];
    if (r.mBrandedPartId == 0) continue;
    query.SetParam(0, static_cast<int32_t>(r.mBrandedPartId));
    if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
    if (rs.Fetch(0) != DB_SUCCESS) continue;
    // Texts cut at their binding size carry no terminator; the copies below add one.
    partName[sizeof partName - 1] = modelName[sizeof modelName - 1] = longText[sizeof longText - 1] = '\0';
    fileCode[sizeof fileCode - 1] = shortName[sizeof shortName - 1] = '\0';
    r.mPartTypeId = partType;
    r.mAptId = apt;
    // Type 101 is the vehicle, priced from column 13; other types use column 7. With 200 in column
    // 7 and 9000 in column 13, type 101 gets 9000 and type 102 gets 200.
    r.mRetailPrice = apt == 101 ? vehiclePrice : price;
    r.mDurability = durability;
    r.mModelYear = year;
    r.mRating = rating;
    // NULL becomes -1 here, so that a buffer shared by all the records does not decide the family.
    r.mEngineFamilyId = st[12] == 0 ? family : -1;
    // A negative status means there is no text, which gives an empty string. Cut text has a status
    // of 0 or more and is kept.
    CopyText(r.mPartName, sizeof r.mPartName, st[1] >= 0 ? partName : "");
    CopyText(r.mModelName, sizeof r.mModelName, st[3] >= 0 ? modelName : "");
    CopyText(r.mDescription, sizeof r.mDescription, st[5] >= 0 ? longText : "");
    CopyText(r.mFileCode, sizeof r.mFileCode, st[6] >= 0 ? fileCode : "");
    CopyText(r.mShortName, sizeof r.mShortName, st[10] >= 0 ? shortName : "");
    // The row holds only the brand's id; the name comes from the brand lookup, and a null answer
    // becomes an empty name.
    const char* brandName = st[2] == 0 ? DbBrandGetName(brand) : nullptr;
    CopyText(r.mBrandName, sizeof r.mBrandName, brandName ? brandName : "");
    // CarOf relies on this flag to leave groups out of its part count.
    r.mIsGroup = static_cast<uint32_t>(DbAptIsGroup(apt));
    r.mPartPaired = DbAptGetPartPaired(apt);
    if (physics) FillPhysics(&r);
  }
  return DB_SUCCESS;
}

uint32_t DbStockVehicleClassId(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 0); }
uint32_t DbStockVehicleClassValue(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 1); }

// ---- Cars and skins ----

namespace {

// A "PTSkin_SelectE" row's columns 8 to 55 are the colour bytes.
constexpr int kSkinColumns = 57;

// The first row's unsigned column of a query with one id parameter; false without a row or for NULL.
bool SelectULong(const char* queryName, uint32_t id, uint32_t* out) {
  DBQuery query(queryName);
  query.SetParam(0, static_cast<int32_t>(id));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return false;
  int32_t status = -1;
  // The row is fetched straight into *out, so the value counts only when the function returns
  // true.
  rs.BindULong(0, out, &status);
  return rs.Fetch(0) == DB_SUCCESS && status == 0;
}

// A car record over the parts, its vehicle's fields filled from record 0.
CarRecord CarOf(std::vector<PartRecord>& parts) {
  CarRecord car{};
  car.partCount = static_cast<uint32_t>(parts.size());
  // The car points into the vector, which must neither grow nor go away while the car is in use.
  // Both callers pass the car to DbCopyCar before their vector ends.
  car.parts = parts.data();
  const PartRecord& vehicle = parts[0];
  for (const PartRecord& r : parts) {
    // Counts the real parts: records with a branded id that are not groups, the vehicle included
    // if it qualifies.
    if (r.mBrandedPartId && !r.mIsGroup) ++car.first;
    // XOR makes the word independent of part order, and equal words cancel in pairs: 5, 3 and 5
    // give 3. It needs the physics blocks, so the parts must be filled with physics on.
    car.checkWord ^= DbPhysWord(r.mPhysics, kPhysCheckWord);
  }
  CopyText(car.name, sizeof car.name, vehicle.mDisplayName);
  car.modelYear = static_cast<uint16_t>(vehicle.mModelYear);
  car.carClass = DbStockVehicleClassId(vehicle.mBrandedPartId);
  return car;
}

// Stores the value in the status word, but returns a pointer as DB_SUCCESS, so a result address is
// never squeezed into an int.
int Answer(DbStatusWord* status, intptr_t value) {
  DbSetStatus(status, value);
  return DbIsStatusCode(value) ? static_cast<int>(value) : DB_SUCCESS;
}

// A walk never grows past this, whatever the stored parent links say.
constexpr size_t kMaxCarParts = 4096;

}  // namespace

int DbReadSkins(uint32_t count, DbSkinRecord* records) {
  if (count == 0) return DB_SUCCESS;
  DBQuery query("PTSkin_SelectE");
  DBRecordset rs;
  uint32_t v[kSkinColumns] = {};
  int32_t st[kSkinColumns];
  char fileName[16], name[80], text6[32], text7[80];
  for (int c = 0; c < kSkinColumns; ++c) {
    if (c == 2) rs.BindText(c, fileName, sizeof fileName, &st[c]);
    else if (c == 4) rs.BindText(c, name, sizeof name, &st[c]);
    else if (c == 6) rs.BindText(c, text6, sizeof text6, &st[c]);
    else if (c == 7) rs.BindText(c, text7, sizeof text7, &st[c]);
    else rs.BindULong(c, &v[c], &st[c]);
  }
  for (uint32_t i = 0; i < count; ++i) {
    DbSkinRecord& r = records[i];
    query.SetParam(0, static_cast<int32_t>(r.skinId));
    if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
    // The buffers serve every skin in turn, so they are emptied to keep one skin's texts out of
    // the next.
    fileName[0] = name[0] = text6[0] = text7[0] = '\0';
    if (rs.Fetch(0) != DB_SUCCESS) continue;
    fileName[sizeof fileName - 1] = name[sizeof name - 1] = text6[sizeof text6 - 1] = text7[sizeof text7 - 1] = '\0';
    auto text = [&](int c, const char* s) { return st[c] >= 0 ? s : ""; };
    r.value3 = v[3];
    r.value1 = v[1];
    // Column 8 fills colour 0 and column 55 fills colour 47. Only the low byte is kept, so 300
    // would become 44.
    for (int k = 0; k < 48; ++k) r.colours[k] = static_cast<uint8_t>(v[8 + k]);
    // A NULL or empty name falls back to the file name.
    CopyText(r.name, sizeof r.name, text(4, name)[0] ? text(4, name) : text(2, fileName));
    CopyText(r.text7, sizeof r.text7, text(7, text7));
    CopyText(r.fileName, sizeof r.fileName, text(2, fileName));  // at most 8 characters
    CopyText(r.text6, sizeof r.text6, text(6, text6));
    r.value0 = v[0];
    r.value5 = v[5];
    r.value56 = st[56] == 0 ? v[56] : 0;
  }
  return DB_SUCCESS;
}

// The result lives inside the memory block that its own field names, so freeing that handle frees
// the result. On failure the block is freed here and only the code goes out.
int DbReadSkin(uint32_t skinId, DbStatusWord* status) {
  DbMemHandle* own = DbMemAlloc(sizeof(DbSkinResult));
  if (!own) return Answer(status, DB_FAILURE);
  auto* result = static_cast<DbSkinResult*>(own->data);
  std::memset(static_cast<void*>(result), 0, sizeof *result);
  result->own = own;
  DbSkinRecord& skin = result->skin;
  // Defaults for a skin without a row: DbReadSkins leaves them alone and still succeeds, so the
  // caller gets a usable record rather than a failure.
  skin.value1 = 1;
  std::memset(skin.colours, 128, sizeof skin.colours);
  skin.skinId = skinId;
  if (DbReadSkins(1, &skin) != DB_SUCCESS) {
    DbMemFree(own);
    return Answer(status, DB_FAILURE);
  }
  return Answer(status, reinterpret_cast<intptr_t>(result));
}

// Collects the part ids, reads instance fields, then catalogue fields, then the skin and flags. A
// failure at any step but the flags ends the load with a code. The unnamed slot mode is ignored.
int DbLoadCarLocal(uint32_t vehicleId, DbStatusWord* status, int) {
  if (vehicleId == 0) return Answer(status, DB_FAILURE);
  std::vector<PartRecord> parts(1);
  parts[0].mPartId = vehicleId;
  {
    DBQuery query("Part_SelectAllChildren");
    DBRecordset rs;
    uint32_t partId = 0, apt = 0, point = 0;
    char code[10];
    int32_t st[4];
    rs.BindULong(0, &partId, &st[0]);
    rs.BindULong(1, &apt, &st[1]);
    rs.BindText(2, code, sizeof code, &st[2]);
    rs.BindULong(3, &point, &st[3]);
    // The vector is both the queue and the result, so the loop runs on as children are appended. A
    // vehicle with group A and plain part B gives vehicle, A, B, then A's children. Records are
    // reached by index because growth can move them.
    for (size_t i = 0; i < parts.size(); ++i) {
      // The vehicle is exempt because its type is not known until the catalogue fields are read.
      if (i > 0 && !DbAptIsGroup(parts[i].mAptId)) continue;
      query.SetParam(0, static_cast<int32_t>(parts[i].mPartId));
      if (query.Open(&rs) != DB_SUCCESS) return Answer(status, DB_FAILURE);
      // A NULL part id ends this parent's children, unlike the stock build, which skips such a
      // row.
      for (int row = 0; rs.Fetch(row) == DB_SUCCESS && st[0] == 0; ++row) {
        // A cycle of stored parent links would otherwise grow the car for ever.
        bool seen = false;
        for (const PartRecord& p : parts) seen = seen || p.mPartId == partId;
        // At the limit, further rows are read but not added, and the car loads with the parts it
        // has.
        if (seen || parts.size() >= kMaxCarParts) continue;
        PartRecord& r = parts.emplace_back();
        r.mPartId = partId;
        // The walk needs the type now, to decide whether this part is expanded. DbFillBrandedParts
        // later replaces it and the file code when the part has a catalogue row.
        r.mAptId = st[1] == 0 ? apt : 0;
        code[sizeof code - 1] = '\0';
        CopyText(r.mFileCode, sizeof r.mFileCode, st[2] >= 0 ? code : "");
        r.mAttachPointId = st[3] == 0 ? point : 0;
      }
    }
  }
  const auto count = static_cast<uint32_t>(parts.size());
  // Must precede DbFillBrandedParts, which skips records without a branded id. Its own code is
  // passed on, so an invalid part can be told from a failed query.
  if (int r = DbPartReadNew(count, parts.data()); r != DB_SUCCESS) return Answer(status, r);
  if (DbFillBrandedParts(count, parts.data(), 0, 1, 1) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  if (parts[0].mAptId != 101) return Answer(status, DB_FAILURE);
  // Set without looking at damage or wear.
  for (PartRecord& r : parts) r.mServiceable = 1;
  // A vehicle without a skin is no car to load.
  uint32_t skinId = 0, flags = 0;
  if (!SelectULong("Vehicle_SelectSkinID", vehicleId, &skinId) || skinId == 0) return Answer(status, DB_FAILURE);
  CarRecord car = CarOf(parts);
  // DbReadSkins looks the row up by this id, so it must be set first. DbReadSkin's defaults are
  // not applied on this path.
  car.skin.skinId = skinId;
  if (DbReadSkins(1, &car.skin) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  // Missing or NULL flags do not fail the load; the field stays as CarOf left it.
  if (SelectULong("Vehicle_SelectFlags", vehicleId, &flags)) car.vehicleFlags = flags;
  DbCarListResult* list = DbCopyCar(&car);
  return Answer(status, list ? reinterpret_cast<intptr_t>(list) : intptr_t{DB_OUT_OF_MEMORY});
}

// Builds a flat list with the vehicle first and the assembly in row order. No part ids or instance
// fields are read, and no skin is set.
int DbBuildStockCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind) {
  if (brandedVehicleId == 0) return Answer(status, DB_FAILURE);
  std::vector<PartRecord> parts(1);
  parts[0].mBrandedPartId = brandedVehicleId;
  CopyText(parts[0].mFileCode, sizeof parts[0].mFileCode, "A");
  {
    const bool withFiles = readerKind != 0;
    // Only columns 0 and 1 are bound for either query, so the file codes come from
    // DbFillBrandedParts in both cases.
    DBQuery query(withFiles ? "StockAssembly_SelectWithFiles" : "StockAssembly_Select");
    query.SetParam(0, static_cast<int32_t>(brandedVehicleId));
    DBRecordset rs;
    uint32_t branded = 0, point = 0;
    int32_t st[2];
    rs.BindULong(0, &branded, &st[0]);
    rs.BindULong(1, &point, &st[1]);
    if (query.Open(&rs) != DB_SUCCESS) return Answer(status, DB_FAILURE);
    // The limit counts the vehicle, so at most 4095 assembly rows are added.
    for (int row = 0; parts.size() < kMaxCarParts && rs.Fetch(row) == DB_SUCCESS; ++row) {
      // A row without a branded id is skipped and reading goes on. Repeats are kept: an id listed
      // twice gives two records.
      if (st[0] != 0) continue;
      PartRecord& r = parts.emplace_back();
      r.mBrandedPartId = branded;
      r.mAttachPointId = st[1] == 0 ? point : 0;
    }
  }
  const auto count = static_cast<uint32_t>(parts.size());
  if (DbFillBrandedParts(count, parts.data(), 0, 1, 1) != DB_SUCCESS) return Answer(status, DB_FAILURE);
  // An id the catalogue does not know as a vehicle has no stock car.
  if (parts[0].mAptId != 101) return Answer(status, DB_FAILURE);
  for (PartRecord& r : parts) r.mServiceable = 1;
  const CarRecord car = CarOf(parts);
  DbCarListResult* list = DbCopyCar(&car);
  // A failed copy is reported as DB_FAILURE here, but as DB_OUT_OF_MEMORY by DbLoadCarLocal.
  return Answer(status, list ? reinterpret_cast<intptr_t>(list) : intptr_t{DB_FAILURE});
}

int DbOnGetCar(DbEvent* event) {
  return DbLoadCarLocal(static_cast<uint32_t>(event->arg), DbEventStatus(event, kDbStatusWord4),
                        static_cast<int>(event->word5));
}

// Here arg is a branded vehicle id, not a stored vehicle's id as in DbOnGetCar, and word5 selects
// the assembly query.
int DbOnLoadLocalCar(DbEvent* event) {
  return DbBuildStockCar(static_cast<uint32_t>(event->arg), DbEventStatus(event, kDbStatusWord4),
                         static_cast<int>(event->word5));
}

int DbOnGetCarSkins(DbEvent* event) {
  return DbReadSkin(static_cast<uint32_t>(event->arg), DbEventStatus(event, kDbStatusWord4));
}
