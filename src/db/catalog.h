// The least of the car and part catalogue that the database modules need until the catalogue is
// written: the part and car records, the tyre data load, and the part writer and readers over the
// catalogue's saved queries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/dbmem.h"

class DBQuery;

// The catalogue's part record: byte-packed, 1596 bytes.
#pragma pack(push, 1)
struct PartRecord {
  uint32_t mAptId;
  uint32_t mParentAptId;
  uint32_t mDependsOnAptId;
  uint32_t mIsGroup;
  uint32_t mPartPaired;
  uint32_t mBlockFamilyCompatibility;
  uint32_t mGarageCategory;
  uint32_t mModifiedRule;
  char mDescription[352];
  char mAptName[64];
  char mPartFilename[9];
  char mSchematicPicname1[9];
  char mSchematicPicname2[9];
  float mRepairCostModifier;
  float mScrapValueModifier;
  uint32_t mBrandedPartId;
  uint32_t mPartTypeId;
  uint32_t mRetailPrice;
  uint32_t mDurability;
  uint32_t mReserved[2];
  int32_t mModelYear;
  uint32_t mRating;
  int32_t mEngineFamilyId;
  char mDisplayName[128];
  char mShortName[64];
  char mBrandName[64];
  char mModelName[64];
  char mPartName[64];
  char mFileCode[9];
  char mSpareText[9];
  char mBrandPic[9];
  char mEngineFamilyName[64];
  char mEngineFamilyText2[26];
  char mEngineFamilyText3[8];
  uint8_t mPhysics[496];
  uint32_t mResetValue;
  uint32_t mPartId;
  uint32_t mWord38;
  int32_t mParentIndex;
  int32_t mDependsOnIndex;
  uint32_t mMark;
  uint32_t mParentPartId;
  uint32_t mDamage;
  uint32_t mWear;
  uint32_t mWord45;
  uint32_t mAttachPointId;
  uint32_t mAssemblyState;
  uint32_t mState2;
  uint32_t mSubtreeValue;
  uint32_t mRepairCost;
  uint32_t mValue;
  uint32_t mServiceable;
  uint32_t mSubtreeCount;
};
#pragma pack(pop)
static_assert(sizeof(PartRecord) == 1596, "part record size");
static_assert(offsetof(PartRecord, mBrandedPartId) == 483 && offsetof(PartRecord, mPartId) == 1528,
              "part record layout");

// Clears a record to an empty part (the construction's reset with 0).
void PartRecordReset(PartRecord* record);

// The catalogue's car record: the part array and its pool block, then the vehicle's own fields,
// which the database modules copy without reading. 2976 bytes where a pointer is 32 bits.
struct CarRecord {
  uint32_t first;
  uint32_t partCount;
  PartRecord* parts;
  DbMemHandle* partsBlock;
  uint8_t vehicle[2960];
};

// A car-list result of one car: its own block, the count, the car and the car's block.
struct DbCarListResult {
  DbMemHandle* own;
  uint32_t count;
  CarRecord* car;
  DbMemHandle* carHandle;
};
// Frees a car-list result with its cars' part arrays; a status code is ignored.
void DbFreeCarList(intptr_t list);

// A copy of the part-type table (DbCopyPartTypeTree).
struct DbPartTypeCopy {
  uint32_t spare;
  uint32_t count;
  PartRecord* records;
  DbMemHandle* own;
  uint32_t spare2;
  DbMemHandle* recordsHandle;
};
void DbAptFreeCopy(intptr_t copy);

// The tyre data from the saved query "GetTireAuxData": 1 when its block was made, else 3.
int DbTireAuxLoad();
int DbTireAuxFree();

// Writes parts through "Part_InsertNew", or "Part_UpdatePartNew" when the insert fails.
struct DbPartWriter {
  DBQuery* insert = nullptr;
  DBQuery* update = nullptr;
  DBQuery* setParent = nullptr;
};
int DbPartWriterOpen(DbPartWriter* writer);
// 1 or 3; 3 for a part id of 0.
int DbPartWriterStore(DbPartWriter* writer, uint32_t partId, uint32_t owner, uint32_t brandedPartId,
                      uint32_t parentPartId, uint32_t byteA, uint32_t damage, uint32_t wear, uint32_t valueC,
                      uint32_t valueD);

// Fills the instance fields of every record with a part id from "Part_SelectENew": 1, 3 when the
// query fails, 20 when a part is not in the database.
int DbPartReadNew(uint32_t count, PartRecord* records);
// Fills the catalogue fields of every record with a branded part id from "BrandPart_SelectE".
int DbFillBrandedParts(uint32_t count, PartRecord* records, int filter, int physics, int cache);
// Columns 0 and 1 of "StockVehicleAttributes_SelectClass"; 0 for an id of 0 or no row.
uint32_t DbStockVehicleClassId(uint32_t brandedPartId);
uint32_t DbStockVehicleClassValue(uint32_t brandedPartId);
