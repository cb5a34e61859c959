// Assembled cars: a car named by its car reference owning a chain of per-part records, one for each
// installed part it shows or simulates (two for a part on both sides of an axle) plus the driver;
// the "PARTS" pool they come from; and the stock vehicle list that names the catalogue's vehicles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "platform/math.h"
#include "physics/vehstatus.h"
#include "shell/gmesetup.h"

struct tDtexTexture;

// One part of an assembled car. The widths and order are those of the car's disk image; the
// pointers are full width in memory only.
struct tPartInfo {
  tPartInfo* mNext;
  void* mModel;  // the part's loaded model, null until assembled
  uint32_t mReserved8;
  int32_t mCheckWord;
  uint32_t mModelCrc;
  int32_t mValueCount;
  int32_t mPosition;  // 0..11, see Parts_GetPositionName
  float mScale;       // the part's strength for the vehicle status
  float mDurability;  // the wear limit in metres
  float mPhys[6];     // physics key, columns 1 and 2, weight (kg), weight class, durability
  float mPhysValues[50];
  float mDamageStored, mWearStored;
  float mDamageLive, mWearLive;
  float mDamageCommitted, mWearCommitted;
  int32_t mStatusSlot;
  char mPhysNames[8][32];
  char mCode[9];
  uint8_t mReserved553[3];
  char mFile[256];
  char mCode2[9];
  uint8_t mReserved821[3];
  PartRecord mPart;  // the display name rewritten to "brand model"
  uint8_t mReserved2420[12];
  float mDriverMass;  // the driver's record only
};

// An assembled car.
struct Parts_tCar {
  char mName[64];
  int32_t mPartCount;
  uint8_t mDamageStored[100];
  uint8_t mDamageLive[100];
  uint8_t mDamageCommitted[100];
  tCarRef mRef;
  int32_t mModelKey;  // the vehicle part's physics key: skins are grouped by it
  tPartInfo* mParts;
  Parts_tCar* mNext;  // the stock vehicle list's link
  char mSkinName[9];
  uint8_t mSkinColours[48];
  uint8_t mReserved[3];
  uint32_t mBodyColour;
  tDtexTexture* mGlossTex;
  tDtexTexture* mBodyTex;
  tDtexTexture* mDashTex;
  tDtexTexture* mDriverTex;
  tDtexTexture* mSpoilerTex;
  tDtexTexture* mFrontRimTex;
  tDtexTexture* mRearRimTex;
  tDtexTexture* mBodyTexSet[4];
  int32_t mBodyTexSetCount;
  void* mDash;
  void* mDeform;
  void* mRenderList[4];
  uint32_t mBodyFlags;
  int32_t mStockKey;
  tDtexTexture* mDecalTex;
  int32_t mCarWord;
  PartRecord mVehicle;
  tVector3 mHalfSize;  // the fitted model's half size about its centre (zeros until fitted)
  tDtexTexture* mNumberTex;  // the race number drawn on the car's number panels (in memory only)
};

// The PARTS pool: made at platform start-up, closed at shutdown; before and after, blocks come
// from the default pool.
void Parts_InitPool();
void Parts_ClosePool();
void* Parts_Alloc(size_t size, uint32_t flags, const char* tag = "PARTS");
void Parts_Free(void* block);
void Parts_FreeIfSet(void* block);

// Records and chains.
Parts_tCar* Parts_NewCar(const tCarRef& ref);
tPartInfo* Parts_AllocInfos(uint32_t n);  // 2n zeroed records; null for 0 or no memory
void Parts_FillInfo(tPartInfo* info, const PartRecord& part, int32_t position);
void Parts_CopyPhysics(const uint8_t* block, tPartInfo* info);
// mFile from mCode: "<part art folder><code>.viv", a code beginning with '.' (a variant name such as
// ".hole") as it is, empty without a code; false (and empty) when the path does not fit.
bool Parts_SetInfoFile(tPartInfo* info);
// The part's values asked of the catalogue again (a bounded wait); 1 when they were copied in.
int Parts_ReloadPhysics(tPartInfo* info);
// For each record with a type and a branded part: the table's values for it, or none (count 0).
struct DbPhysList;
void Parts_RefreshPhysics(tPartInfo* chain, const DbPhysList* table);
uint32_t Parts_BuildInfoList(tPartInfo* array, const PartRecord* parts, uint32_t count, int32_t* vehicleIndex);
Parts_tCar* Parts_SetInfoChain(Parts_tCar* car, const tPartInfo* array, uint32_t count);
tPartInfo* Parts_AddDriverInfo(Parts_tCar* car);
// Copies a chain onto the front of *head; the count copied, or -1 (nothing added) when memory runs out.
int32_t Parts_CopyInfoChain(tPartInfo** head, const tPartInfo* chain);
void Parts_FreeInfoChain(Parts_tCar* car);
void Parts_ReleaseCarContents(Parts_tCar* car);
void Parts_FreeCar(Parts_tCar* car);

// Loading a car's parts from the catalogue (waits of at most a minute; 1 on success, 0 on failure).
// A car with a chain only gets its skin again; else it is loaded by its car instance id (a
// player's car) or by its vehicle id (a stock car, as new). A reference naming neither is refused
// and logged. The skin load needs a skin id.
int Parts_LoadCar(Parts_tCar* car);
int Parts_LoadCarById(Parts_tCar* car);
int Parts_LoadLocalCar(Parts_tCar* car);
int Parts_LoadSkin(Parts_tCar* car);
// The loads' common step: a car without parts takes a catalogue car record's parts (their stored
// damage and wear cleared when `asNew`), its driver from the driver table, its name ("brand
// model" of the vehicle part, "-DBAPT_kVehicle not found-" without one), model key, kind and last
// word. 0, the car left without parts, when it has parts already, the record has none, a part's
// archive path does not fit or memory runs out.
struct CarRecord;
int Parts_TakeCarRecord(Parts_tCar* car, const CarRecord* record, int asNew);

// A module-wide test list of records, one per part of a car record in array order, filled as a
// car's records are but without position or physics values. A part checks usable when its values,
// asked of the catalogue again, give column 1 and a weight.
int Parts_TestListMake(const CarRecord* car);  // 0 without parts or memory
void Parts_TestListFree();
uint32_t Parts_TestListCount();
tPartInfo* Parts_TestListAt(uint32_t n);      // null out of range
const char* Parts_TestListName(uint32_t n);   // "Error: Part Name" out of range
int Parts_TestListRefill(uint32_t n, const PartRecord& part);
int Parts_TestListCheck(uint32_t n);
tPartInfo* Parts_TestListPickUsable();        // at most 100 random tries; null when none is usable

// The stock list's entry of the race set-up's active car: its n-th record in chain order, that
// record's display name ("invalid car index" without an entry, "invalid part index" past the
// chain), its record count, the index of its first record of a type (-1), whether it has one, and
// loading its parts. By list index: the records of a type (-1 for a bad index) and the first
// one's display name ("NO CAR", "NO PART").
tPartInfo* Parts_ActivePartAt(uint32_t n);
const char* Parts_ActivePartName(uint32_t n);
int32_t Parts_ActivePartCount();
int32_t Parts_ActiveFindType(uint32_t apt);
int Parts_ActiveHasPart(uint32_t apt);
int Parts_ActiveLoad();
int32_t Parts_VehicleTypeCountAt(uint32_t index, uint32_t apt);
const char* Parts_VehicleTypeNameAt(uint32_t index, uint32_t apt);

// Lookups on a car.
const char* Parts_GetBodyFile(const Parts_tCar* car);
int Parts_HasPart(const Parts_tCar* car, uint32_t apt);
tPartInfo* Parts_FindInfo(const Parts_tCar* car, uint32_t apt);
tPartInfo* Parts_FindInfoAt(const Parts_tCar* car, uint32_t apt, int32_t position);
void* Parts_GetBodyModel(const Parts_tCar* car);
uint32_t Parts_GetBodyCheck(const Parts_tCar* car);
int Parts_GetTintAlpha(const Parts_tCar* car);
// Parts_GetStatusSlot (a part's damage slot) stands with the vehicle status: physics/vehstatus.h.
const char* Parts_GetPositionName(int32_t index);
int Parts_IsPartUsable(const tPartInfo* info);

// What the car loading asks of the front end's data caches, which the front end installs when the
// game starts (Quelm_Install): a random ordinary skin of a vehicle's model, for a stock car loaded
// without a skin, and a vehicle's category in the vehicle cache, for the stock vehicle list. With
// nothing installed (or an empty entry) a stock car gets no skin (0) and every vehicle counts as
// not cached (2), so that every stock vehicle is listed.
struct tPartsCacheHooks {
  uint32_t (*randomSkin)(uint32_t vehicle);
  int (*vehicleCategory)(uint32_t vehicle);
};
// Null takes the caches away again.
void Parts_SetCacheHooks(const tPartsCacheHooks* hooks);

// The stock vehicle list: one car without parts per stock vehicle, sorted by name.
int Parts_LoadStockVehicles();  // 1 when the catalogue answered
void Parts_AddVehicle(Parts_tCar* car, int sorted);
void Parts_FreeVehicleList();
void Parts_ClearVehicleList();
uint32_t Parts_VehicleCount();
const char* Parts_GetCarName(const tCarRef& ref);
const PartRecord* Parts_GetVehicleRecord(const tCarRef& ref);
int32_t Parts_GetModelKey(uint32_t vehicleId);
Parts_tCar* Parts_FindVehicle(const tCarRef& ref);
// Copies the reference of a random entry with the stock key, or of any entry when none has it;
// false with an empty list.
bool Parts_PickRandomVehicle(tCarRef* out, int32_t stockKey);
// By list index: the entry, its reference, its name ("Error: Car Name"; the three decade labels just
// after the entries), its part count, and the index of the entry with the two ids (count + 1: none).
Parts_tCar* Parts_VehicleAt(uint32_t index);
void Parts_VehicleRefAt(uint32_t index, tCarRef* out);
const char* Parts_VehicleNameAt(uint32_t index);
int32_t Parts_VehiclePartCountAt(uint32_t index);
uint32_t Parts_VehicleIndexOf(uint32_t carId, uint32_t vehicleId);
// A computer driver's vehicle: a random stock vehicle.
uint32_t Parts_ChooseAiCar(int rating, int drag);

// The car's disk image (a replay's copy of the car): version 1, a 52-byte header, the car record
// and its part records in chain order, 2216 + 2436 n bytes. The reader refuses a wrong version,
// record size, total size or a car whose reference differs from the header's (null), and builds
// each part's archive path from its code again.
void* Parts_MakeDiskImage(const Parts_tCar* car, uint32_t* size);
void Parts_FreeDiskImage(void* image);
Parts_tCar* Parts_CarFromDiskImage(const void* image, size_t size);

// The part-model cache's least form: the model lock that releasing a car takes.
void Parts_CacheInit();
void Parts_CacheDestroy();
void Parts_LockModels();
void Parts_UnlockModels();

// The skin group of a stock vehicle (its model key: skins are grouped by it); 0 when the vehicle
// is not loaded.
int32_t Parts_GetVehicleSkinGroup(uint32_t vehicleId);

// ---- Damage and wear bookkeeping (partsdamage.cpp) ----
// Three copies of each part's damage and wear and of the car's 100-byte damage summary: stored
// (from the catalogue), live (the race's) and committed (what the race start fixed). Main thread
// during race set-up and start; Parts_LoadDamage also on the car widget's loader thread. The
// three requests wait at most 20 s each (DB_FAILURE_TIMEOUT: nothing taken).
void Parts_BeginRace(Parts_tCar* car);       // committed := live; the saved deformation renewed
void Parts_RestoreDamage(Parts_tCar* car);   // stored := committed; the saved deformation applied
void Parts_Checkpoint(Parts_tCar* car);      // live := stored
// Commits the live values, saves the damage block (202) and the changed parts' wear (241), both
// with `value`; 1 when the block was saved or there was nothing to save.
int Parts_CommitAndSave(Parts_tCar* car, uint32_t value);
int Parts_SaveWear(Parts_tCar* car, uint32_t value);  // 1 when records were sent and stored
// The car's stored damage block (215) into all three summaries and the body model; without one
// the summaries are zero and the body undented. 1 when a block was taken.
int Parts_LoadDamage(Parts_tCar* car);
