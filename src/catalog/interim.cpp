#include "catalog/interim.h"

#include "db/dbquery.h"
#include "db/dbstatus.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies a text field of a fetched row into a fixed array, keeping its terminating zero.
void CopyText(char* dest, size_t size, const char* src) {
  std::snprintf(dest, size, "%s", src);
}

uint32_t ClassColumn(uint32_t brandedPartId, int column) {
  if (brandedPartId == 0) return 0;
  DBQuery query("StockVehicleAttributes_SelectClass");
  query.SetParam(0, static_cast<int32_t>(brandedPartId));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return 0;
  uint32_t value = 0;
  int32_t status = -1;
  rs.BindULong(column, &value, &status);
  rs.Fetch(0);
  return status == 0 ? value : 0;
}

}  // namespace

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
  if (parent) ins.SetParam(3, i32(parent));
  else ins.SetParamNull(3);
  ins.SetParam(4, i32(byteA));
  ins.SetParam(5, i32(damage));
  ins.SetParam(6, i32(wear));
  ins.SetParam(7, i32(valueC));
  ins.SetParam(8, i32(valueD));
  if (ins.Execute() == DB_SUCCESS) return DB_SUCCESS;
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

int DbFillBrandedParts(uint32_t count, PartRecord* records, int, int, int) {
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
    r.mRetailPrice = apt == 101 ? vehiclePrice : price;
    r.mDurability = durability;
    r.mModelYear = year;
    r.mRating = rating;
    r.mEngineFamilyId = st[12] == 0 ? family : -1;
    CopyText(r.mPartName, sizeof r.mPartName, st[1] >= 0 ? partName : "");
    CopyText(r.mModelName, sizeof r.mModelName, st[3] >= 0 ? modelName : "");
    CopyText(r.mDescription, sizeof r.mDescription, st[5] >= 0 ? longText : "");
    CopyText(r.mFileCode, sizeof r.mFileCode, st[6] >= 0 ? fileCode : "");
    CopyText(r.mShortName, sizeof r.mShortName, st[10] >= 0 ? shortName : "");
  }
  return DB_SUCCESS;
}

uint32_t DbStockVehicleClassId(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 0); }
uint32_t DbStockVehicleClassValue(uint32_t brandedPartId) { return ClassColumn(brandedPartId, 1); }
