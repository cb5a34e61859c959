/*
 * Reads part rows and their catalogue data from the local database into part records, prices them,
 * and writes part changes back through saved queries. A full instance fill runs in three dependent
 * steps: the part row gives the branded part id, the catalogue row found by that id gives price,
 * type and durability, and pricing combines these with the row's damage and wear. Loops of writes
 * run inside a DbBatch, and a DbPartStore stops writing at the first refusal. The engine family
 * table is shared state, loaded by the first lookup and used while brand and family names are
 * filled in.
 */
#include "catalog/dbparttree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "catalog/dbapt.h"
#include "catalog/dbcarload.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbphysics.h"
#include "catalog/tunables.h"
#include "db/dbquery.h"
#include "db/dbstatus.h"

namespace {

// Copies a text into a fixed array, keeping at most size - 1 characters and a terminator.
void CopyText(char* dest, size_t size, const char* src) {
  // A null source counts as empty text. The size must be at least 1, because size - 1 would wrap
  // around at 0. A 70-character name copied into a 64-byte array keeps 63 characters, and dest[63]
  // takes the terminator.
  const size_t n = strnlen(src ? src : "", size - 1);
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Query parameters are passed as signed values, so an unsigned id keeps its bits and only reads
// differently: 0xFFFFFFFF goes out as -1.
int32_t I32(uint32_t v) { return static_cast<int32_t>(v); }

// An id of 0 means none in the records and is written as NULL. DbReadPartRows turns a NULL parent
// back into 0, so the two forms match in both directions.
void SetIdOrNull(DBQuery& q, int index, uint32_t id) {
  if (id) q.SetParam(index, I32(id));
  else q.SetParamNull(index);
}

// Runs a saved action query with its integer parameters in order.
int RunQuery(const char* name, std::initializer_list<uint32_t> values) {
  DBQuery query(name);
  int i = 0;
  for (uint32_t v : values) query.SetParam(i++, I32(v));
  return query.Execute();
}

// The first column of a one-id select; 0 when it fails, finds nothing or reads NULL.
uint32_t SelectId(const char* name, uint32_t id) {
  DBQuery query(name);
  query.SetParam(0, I32(id));
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return 0;
  return rs.FetchFirstULong();
}

// Null until a load succeeds; afterwards one calloc block whose last entry has the id -1 that
// stops the search.
DbEngineFamily* gFamilies = nullptr;

// The columns of "BrandPart_SelectE", bound once for every record of a fill.
struct CatalogRow {
  uint32_t partType = 0, brand = 0, apt = 0, price = 0, durability = 0, rating = 0, vehiclePrice = 0;
  int32_t family = -1;
  int16_t year = 0;
  char partName[65], modelName[65], longText[353], fileCode[10], shortName[65];
  // One status per bound column. The family and the brand count as read only at exactly 0, while
  // Text accepts a status of 0 or more and turns a negative one into empty text.
  int32_t st[14];

  // Hands the recordset the addresses of this object's members, so the row must stay in place for
  // as long as records are fetched through it. Each text is bound with one byte less than its
  // array holds, which leaves room for the final zero.
  void Bind(DBRecordset& rs) {
    rs.BindULong(0, &partType, &st[0]);
    rs.BindText(1, partName, sizeof partName - 1, &st[1]);
    rs.BindULong(2, &brand, &st[2]);
    rs.BindText(3, modelName, sizeof modelName - 1, &st[3]);
    rs.BindULong(4, &apt, &st[4]);
    rs.BindText(5, longText, sizeof longText - 1, &st[5]);
    rs.BindText(6, fileCode, sizeof fileCode - 1, &st[6]);
    rs.BindULong(7, &price, &st[7]);
    rs.BindULong(8, &durability, &st[8]);
    rs.BindShort(9, &year, &st[9]);
    rs.BindText(10, shortName, sizeof shortName - 1, &st[10]);
    rs.BindULong(11, &rating, &st[11]);
    rs.BindLong(12, &family, &st[12]);
    rs.BindULong(13, &vehiclePrice, &st[13]);
  }
  // Runs before each fetch, so that a shorter text cannot show the tail of the record before it.
  void Clear() {
    std::memset(partName, 0, sizeof partName);
    std::memset(modelName, 0, sizeof modelName);
    std::memset(longText, 0, sizeof longText);
    std::memset(fileCode, 0, sizeof fileCode);
    std::memset(shortName, 0, sizeof shortName);
  }
  const char* Text(int column, const char* text) const { return st[column] >= 0 ? text : ""; }
};

// Steps 4 to 7 and 9 of the fill: the row's fields, the type's and the brand's, and the names.
void StoreCatalogRow(PartRecord& r, const CatalogRow& row) {
  r.mPartTypeId = row.partType;
  r.mRetailPrice = row.price;
  r.mDurability = row.durability;
  r.mModelYear = row.year;
  r.mRating = row.rating;
  // A NULL family becomes -1, the id that ends the family table, so a part without a family can
  // never match an entry.
  r.mEngineFamilyId = row.st[12] == 0 ? row.family : -1;
  r.mAptId = row.apt;
  const PartRecord* type = DbAptGetRow(r.mAptId);
  // A type the table does not know gives nothing of its own.
  if (type) {
    r.mModifiedRule = type->mModifiedRule;
    r.mPartPaired = type->mPartPaired;
    r.mGarageCategory = type->mGarageCategory;
  }
  r.mIsGroup = static_cast<uint32_t>(DbAptIsGroup(r.mAptId));
  CopyText(r.mPartName, sizeof r.mPartName, row.Text(1, row.partName));
  CopyText(r.mModelName, sizeof r.mModelName, row.Text(3, row.modelName));
  CopyText(r.mDescription, sizeof r.mDescription, row.Text(5, row.longText));
  CopyText(r.mFileCode, sizeof r.mFileCode, row.Text(6, row.fileCode));
  r.mSpareText[0] = '\0';
  CopyText(r.mShortName, sizeof r.mShortName, row.Text(10, row.shortName));
  // The family comes before the part's own brand because both write mBrandName. The family's brand
  // therefore remains only when the row has no brand or the brand table does not know it.
  if (r.mEngineFamilyId != -1) {
    if (const DbEngineFamily* f = DbEngineFamilyFind(r.mEngineFamilyId)) {
      const char* brand = DbBrandGetName(f->brandId);
      CopyText(r.mBrandName, sizeof r.mBrandName, brand ? brand : "");
      CopyText(r.mEngineFamilyText2, sizeof r.mEngineFamilyText2, f->text2);
      CopyText(r.mEngineFamilyText3, sizeof r.mEngineFamilyText3, f->text3);
      CopyText(r.mEngineFamilyName, sizeof r.mEngineFamilyName, f->name);
    }
  }
  if (type) {
    r.mRepairCostModifier = type->mRepairCostModifier;
    r.mScrapValueModifier = type->mScrapValueModifier;
    // An empty file name in the type leaves the record's own value standing, whereas the two
    // schematic names below are copied even when they are empty.
    if (type->mPartFilename[0]) CopyText(r.mPartFilename, sizeof r.mPartFilename, type->mPartFilename);
    CopyText(r.mSchematicPicname1, sizeof r.mSchematicPicname1, type->mSchematicPicname1);
    CopyText(r.mSchematicPicname2, sizeof r.mSchematicPicname2, type->mSchematicPicname2);
  }
  if (row.st[2] == 0) {
    // Brand rows are held as PartRecord too: the brand's name sits in mPartName and its picture in
    // mPartFilename.
    if (const PartRecord* brand = DbBrandGetRow(row.brand)) {
      CopyText(r.mBrandPic, sizeof r.mBrandPic, brand->mPartFilename);
      CopyText(r.mBrandName, sizeof r.mBrandName, brand->mPartName);
    }
  }
  // Names are built last, since the vehicle form is made from the brand, model and year stored
  // above.
  if (r.mAptId == kAptVehicle) DbPartNameVehicle(&r, r.mBrandName, r.mModelName, r.mModelYear);
  else DbPartNameFromFields(&r);
  DbPartSetAptName(&r);
}

// Repair cost and value of a filled instance, in extended precision.
void PriceInstance(PartRecord& r, long double repairFactor, long double resaleFactor) {
  // Example with price 1000, damage 25, wear 20, durability 100, repair factor 0.5 and resale
  // factor 0.6: the repair is 0.5 * 1000 * 0.25 = 125, the worn value is 0.8 * 600 = 480, and the
  // stored value is 480 - 125 = 355.
  const long double price = r.mRetailPrice;
  const long double damage = r.mDamage;
  int64_t repair = 0;
  if (r.mDamage != 0) {
    // Adding 0.5 before truncating rounds to the nearest whole number. A damaged part costs at
    // least 1: price 1, damage 10 and factor 0.5 give 0.55, which truncates to 0 and is raised to
    // 1.
    repair = static_cast<int64_t>(std::trunc(repairFactor * price * (damage * 0.01L) + 0.5L));
    if (repair <= 0) repair = 1;
  }
  // A durability of 0 would divide by zero, so such a part counts as unworn. Wear above the
  // durability makes the factor negative, which the clamp to 0 below catches.
  const float wearFactor =
      r.mDurability != 0 ? static_cast<float>(1.0L - static_cast<long double>(r.mWear) / r.mDurability) : 1.0f;
  long double value = std::trunc(wearFactor * (price * resaleFactor) + 0.5L) - static_cast<float>(repair);
  if (value < 0) value = 0;
  // For type ids 20001 to 20999 the eleventh physics value, scaled by the resale factor, is added
  // after the clamp, so a repair cost above the worn value does not eat into it.
  if (r.mAptId > 20000 && r.mAptId < 21000)
    value = std::trunc(resaleFactor * DbPhysValue(r.mPhysics, 11) + value);
  // The step through int64_t matters: converting a floating value beyond the uint32_t range
  // directly is undefined, while the integer conversion wraps.
  r.mValue = static_cast<uint32_t>(static_cast<int64_t>(value));
  r.mRepairCost = static_cast<uint32_t>(repair);
}

}  // namespace

// ---- Catalogue and instance fills ----

int DbFillCatalogFields(uint32_t count, PartRecord* records, int mode, int withPhysics, int useCache) {
  // Records without a branded part id, or whose catalogue row is missing, are passed over
  // unchanged. Only a query that fails to open or a failed physics read ends the loop, and the
  // records before it stay filled.
  if (!records) return DB_SUCCESS;
  DBQuery* query = nullptr;  // opened on the first record that needs it
  DBRecordset rs;
  CatalogRow row;
  int result = DB_SUCCESS;
  for (uint32_t i = 0; i < count && result == DB_SUCCESS; ++i) {
    PartRecord& r = records[i];
    if (r.mBrandedPartId == 0) continue;
    // Both fields are tested as the caller left them, because the catalogue row has not been read
    // yet.
    if (mode == 1 && r.mFileCode[0] == '\0' && r.mAptId != kAptEngineBlock) continue;
    if (useCache && DbPartCacheFind(r.mBrandedPartId, &r)) continue;
    if (!query) {
      query = new DBQuery("BrandPart_SelectE");
      row.Bind(rs);
    }
    query->SetParam(0, I32(r.mBrandedPartId));
    if (query->Open(&rs) != DB_SUCCESS) {
      result = DB_FAILURE;
      break;
    }
    row.Clear();
    if (rs.Fetch(0) != DB_SUCCESS || row.st[0] != 0) continue;
    StoreCatalogRow(r, row);
    if (withPhysics && r.mPartTypeId != 0) {
      DBQuery physics("Physics_Select");
      physics.SetParam(0, I32(r.mPartTypeId));
      DBRecordset prs;
      if ((result = physics.Open(&prs)) != DB_SUCCESS) break;
      if ((result = DbReadPhysicsBlock(&prs, r.mPhysics, r.mPartTypeId, r.mBrandedPartId)) != DB_SUCCESS) break;
      // The block's durability replaces the one from the catalogue row, and PriceInstance later
      // divides the wear by it. When the type has no physics row the block is zero, so the
      // durability becomes 0 and wear no longer lowers the value.
      r.mDurability = DbPhysWord(r.mPhysics, kPhysDurability);
    }
    // Must come before the cache add, so that the cached copy of a vehicle carries its final
    // price.
    if (r.mAptId == kAptVehicle) r.mRetailPrice = row.vehiclePrice;
    if (useCache) DbPartCacheAdd(&r);  // a copy that cannot be made is only not kept
  }
  delete query;
  return result;
}

// Stops at the first record that cannot be read: on a failing status the records before it are
// already filled and those after it are untouched. Part ids of 0 are skipped.
int DbReadPartRows(uint32_t count, PartRecord* records) {
  if (!records) return DB_SUCCESS;
  {
    DBQuery* query = nullptr;
    DBRecordset rs;
    uint32_t v[7] = {};
    int32_t st[7];
    for (uint32_t i = 0; i < count; ++i) {
      PartRecord& r = records[i];
      if (r.mPartId == 0) continue;
      if (!query) {
        query = new DBQuery("Part_SelectENew");
        for (int c = 0; c < 7; ++c) rs.BindULong(c, &v[c], &st[c]);
      }
      query->SetParam(0, I32(r.mPartId));
      int status = query->Open(&rs) == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
      // No row, or a row without its id: the local database does not hold the part.
      if (status == DB_SUCCESS && (rs.Fetch(0) != DB_SUCCESS || st[0] != 0)) status = DB_INVALID_PART;
      if (status != DB_SUCCESS) {
        delete query;
        return status;
      }
      // A NULL column is stored as 0. A branded part id of 0 then makes both the catalogue fill
      // and the pricing skip the record.
      r.mBrandedPartId = st[1] == 0 ? v[1] : 0;
      r.mDamage = st[2] == 0 ? v[2] : 0;
      r.mWear = st[3] == 0 ? v[3] : 0;
      r.mParentPartId = st[4] == 0 ? v[4] : 0;
      r.mRepairCost = st[5] == 0 ? v[5] : 0;
      r.mValue = st[6] == 0 ? v[6] : 0;
    }
    delete query;
  }
  return DB_SUCCESS;
}

int DbFillPartInstances(uint32_t count, PartRecord* records) {
  if (const int read = DbReadPartRows(count, records); read != DB_SUCCESS) return read;
  DbFillCatalogFields(count, records, 0, 1, 1);
  // Both factors are fetched once for the whole loop. The computed repair cost and value replace
  // those that DbReadPartRows took from the part's row.
  const long double repairFactor = Quelm_TunablesFactor();
  const long double resaleFactor = Quelm_ResaleFactor();
  for (uint32_t i = 0; i < count; ++i)
    if (records[i].mPartId != 0 && records[i].mBrandedPartId != 0)
      PriceInstance(records[i], repairFactor, resaleFactor);
  return DB_SUCCESS;
}

// ---- Writes ----

DbPartStore::DbPartStore()
    : insert_(new DBQuery("Part_InsertNew")),
      update_(new DBQuery("Part_UpdatePartNew")),
      setParent_(new DBQuery("Part_SetParent")) {}

// This body runs before the batch_ member is destroyed, so the three queries are gone by the time
// the batch ends.
DbPartStore::~DbPartStore() {
  delete insert_;
  delete update_;
  delete setParent_;
}

int DbPartStore::Write(uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parent, uint32_t byteA,
                       uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD) {
  // After a refusal nothing more is written: the database may already have ended the transaction
  // itself (a full disk does), and later rows would then stay on their own.
  if (partId == 0 || failed_) return DB_FAILURE;
  DBQuery& ins = *insert_;
  ins.SetParam(0, I32(owner));
  ins.SetParam(1, I32(partId));
  ins.SetParam(2, I32(brandedPartId));
  SetIdOrNull(ins, 3, parent);
  ins.SetParam(4, I32(byteA));
  ins.SetParam(5, I32(damage));
  ins.SetParam(6, I32(wear));
  ins.SetParam(7, I32(valueC));
  ins.SetParam(8, I32(valueD));
  // A part already there makes the insert fail: then it is updated.
  if (ins.Execute() == DB_SUCCESS) return DB_SUCCESS;
  // The update takes the same values in another order: the part id is parameter 1 of the insert
  // but parameter 6 here. A change to one list must be worked out separately for the other.
  DBQuery& up = *update_;
  up.SetParam(0, I32(owner));
  up.SetParam(1, I32(brandedPartId));
  SetIdOrNull(up, 2, parent);
  up.SetParam(3, I32(byteA));
  up.SetParam(4, I32(damage));
  up.SetParam(5, I32(wear));
  up.SetParam(6, I32(partId));
  up.SetParam(7, I32(valueC));
  up.SetParam(8, I32(valueD));
  // An update that found no row means the insert failed for another cause: nothing was written.
  if (up.Execute() != DB_SUCCESS || DbRowsChanged() == 0) return Refused();
  return DB_SUCCESS;
}

// Marks both sides: failed_ makes later Write and SetParent calls return at once, and the batch is
// told that its rows are not to be kept.
int DbPartStore::Refused() {
  failed_ = true;
  batch_.Fail();
  return DB_FAILURE;
}

int DbPartStore::SetParent(uint32_t partId, uint32_t parentPartId) {
  if (failed_) return DB_FAILURE;
  SetIdOrNull(*setParent_, 0, parentPartId);
  setParent_->SetParam(1, I32(partId));
  // The number of changed rows is not asked for here, so a part id that matches no row is not
  // treated as a refusal, unlike in Write.
  return setParent_->Execute() == DB_SUCCESS ? DB_SUCCESS : Refused();
}

int DbPartWrite(uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parentPartId, uint32_t byteA,
                uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD) {
  // Checked before the store is made, because a store costs a batch and three queries even for one
  // row. Use one DbPartStore for many parts.
  if (partId == 0) return DB_FAILURE;
  DbPartStore store;
  return store.Write(partId, owner, brandedPartId, parentPartId, byteA, damage, wear, valueC, valueD);
}

int DbPartSetParent(uint32_t partId, uint32_t parentPartId) {
  DBQuery query("Part_SetParent");
  SetIdOrNull(query, 0, parentPartId);
  query.SetParam(1, I32(partId));
  return query.Execute();
}

int DbPartSetParentAndAttach(uint32_t partId, uint32_t parentPartId, uint32_t attachPointId) {
  DBQuery query("Part_SetParentAndAttach");
  SetIdOrNull(query, 0, parentPartId);
  query.SetParam(1, I32(attachPointId));
  query.SetParam(2, I32(partId));
  return query.Execute();
}

int DbPartDestroy(uint32_t partId) {
  DbPartTree tree;
  const int status = DbPartTreeRead(partId, DbWalkOptions{0, 0, 1, 0}, &tree);
  if (status != DB_SUCCESS) return status;
  {
    DbBatch batch;
    // Works from ids already held in memory, in two passes: every part of the tree has its
    // children unhooked before the first one is destroyed. The enclosing block ends the batch
    // before the tree is freed.
    DBQuery unhook("Part_UnhookChildren");
    for (uint32_t i = 0; i < tree.count; ++i) {
      unhook.SetParam(0, I32(tree.records[i].mPartId));
      unhook.Execute();
    }
    DBQuery destroy("Part_DestroyPart");
    for (uint32_t i = 0; i < tree.count; ++i) {
      destroy.SetParam(0, I32(tree.records[i].mPartId));
      destroy.Execute();
    }
  }
  DbPartTreeFree(&tree);
  return DB_SUCCESS;
}

int DbPartSetOwner(uint32_t partId, uint32_t owner) {
  if (partId == 0) return DB_SUCCESS;
  return RunQuery("Part_SetOwner", {partId, owner});
}

int DbPartsRepair(uint32_t count, PartRecord* parts) {
  if (!parts || count == 0) return DB_SUCCESS;
  DbBatch batch;
  DBQuery query("Part_Repair");
  for (uint32_t i = 0; i < count; ++i) {
    parts[i].mDamage = 0;
    parts[i].mRepairCost = 0;
    query.SetParam(0, I32(parts[i].mPartId));
    query.Execute();
  }
  return DB_SUCCESS;
}

int DbPartsSetStatus(uint32_t count, const DbPartStatusEntry* entries) {
  int result = DB_SUCCESS;
  if (!entries || count == 0) return result;
  DbBatch batch;
  DBQuery query("Part_SetStatus");
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].partId == 0) continue;
    query.SetParam(0, I32(entries[i].partId));
    // Wear goes before damage here, the reverse of the entry's layout, so the parameter numbers
    // must not be matched to the field order.
    query.SetParam(1, I32(entries[i].wear));
    query.SetParam(2, I32(entries[i].damage));
    result = query.Execute();
  }
  return result;
}

int DbPurgeLooseParts(uint32_t owner) {
  // The returned number is either a status code or the address of a list. Only an address may be
  // cast and later passed to DbFreeLooseParts.
  const intptr_t list = DbReadLooseParts(owner);
  if (DbIsStatusCode(list)) return static_cast<int>(list);
  const auto* parts = reinterpret_cast<const DbCatalogPartList*>(list);
  {
    DbBatch batch;
    DBQuery query("Part_PurgeLoose");
    for (uint32_t i = 0; i < parts->count; ++i) {
      query.SetParam(0, I32(parts->records[i].mPartId));
      query.Execute();
    }
  }
  DbFreeLooseParts(list);
  return DB_SUCCESS;
}

int DbPurgePersonaPartsLocal(uint32_t owner) {
  RunQuery("Part_PurgeAllParts", {owner});
  return DB_SUCCESS;
}

uint32_t DbPartGetParent(uint32_t partId) { return SelectId("Part_SelectParentPartID", partId); }
uint32_t DbPartGetOwner(uint32_t partId) { return SelectId("Part_SelectOwnerID", partId); }

// ---- Engine block families ----

int DbEngineFamilyLoad() {
  if (gFamilies) return DB_SUCCESS;
  DBQuery query("EngineBlockFamily_Dump");
  DBRecordset rs;
  if (query.Open(&rs) != DB_SUCCESS) return DB_FAILURE;
  const int rows = rs.GetRecordCount() > 0 ? rs.GetRecordCount() : 0;
  // One entry more than there are rows, for the closing -1. A negative record count was turned
  // into 0 above, so an empty table still gets its end mark.
  auto* table = static_cast<DbEngineFamily*>(std::calloc(static_cast<size_t>(rows) + 1, sizeof(DbEngineFamily)));
  if (!table) return DB_OUT_OF_MEMORY;
  DbEngineFamily e{};
  int32_t st[5];
  char name[65], text2[27], text3[9];
  rs.BindLong(0, &e.id, &st[0]);
  rs.BindULong(1, &e.brandId, &st[1]);
  rs.BindText(2, name, sizeof name - 1, &st[2]);
  rs.BindText(3, text2, sizeof text2 - 1, &st[3]);
  rs.BindText(4, text3, sizeof text3 - 1, &st[4]);
  for (int i = 0; i < rows; ++i) {
    std::memset(name, 0, sizeof name);
    std::memset(text2, 0, sizeof text2);
    std::memset(text3, 0, sizeof text3);
    // A row that cannot be read leaves its entry zero.
    if (rs.Fetch(i) != DB_SUCCESS || st[0] != 0) continue;
    DbEngineFamily& out = table[i];
    out.id = e.id;
    out.brandId = st[1] == 0 ? e.brandId : 0;
    CopyText(out.name, sizeof out.name, st[2] >= 0 ? name : "");
    CopyText(out.text2, sizeof out.text2, st[3] >= 0 ? text2 : "");
    CopyText(out.text3, sizeof out.text3, st[4] >= 0 ? text3 : "");
  }
  // The table becomes visible only once it is complete and closed. A failed load leaves gFamilies
  // null, and the next lookup tries again.
  table[rows].id = -1;
  gFamilies = table;
  return DB_SUCCESS;
}

// Pointers returned by DbEngineFamilyFind point into this table and are invalid afterwards. The
// next lookup loads it anew.
void DbEngineFamilyFree() {
  std::free(gFamilies);
  gFamilies = nullptr;
}

const DbEngineFamily* DbEngineFamilyFind(int32_t id) {
  // An id of -1 is turned away before any load, since it is the end mark and not a family.
  if (id == -1 || (!gFamilies && DbEngineFamilyLoad() != DB_SUCCESS)) return nullptr;
  for (const DbEngineFamily* f = gFamilies; f->id != -1; ++f)
    if (f->id == id) return f;
  return nullptr;
}
