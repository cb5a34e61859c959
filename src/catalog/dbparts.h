// Part records and car lists: the one record that carries a part type, a brand, a catalogue item
// and a part of a car; the car-list and part-list results that carry them between threads; the
// finders over a car's part array; the attachment points; the part and skin caches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "db/dbmem.h"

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

  // Sets mResetValue to 0 and resets with 0.
  PartRecord();
  // Empties the part fields (ids, links, state, the first byte of each text but the display
  // name's and the engine family's, the whole physics block) and leaves the rest as it was.
  void Reset(uint32_t value);
};
#pragma pack(pop)
static_assert(sizeof(PartRecord) == 1596, "part record size");
static_assert(offsetof(PartRecord, mBrandedPartId) == 483 && offsetof(PartRecord, mPartId) == 1528 &&
                  offsetof(PartRecord, mPhysics) == 1028 && offsetof(PartRecord, mModelYear) == 507,
              "part record layout");
static_assert(std::is_trivially_copyable_v<PartRecord>, "part records are copied as bytes");

// A part's engine block family, 0 when it has none: the catalogue stores a part without one (a
// NULL family) as -1, and the shops compare and show families where 0 means "fits any engine".
inline uint32_t DbPartBlockFamily(const PartRecord& part) {
  const int32_t family = part.mEngineFamilyId;  // a copy: the record's fields are packed
  return family > 0 ? static_cast<uint32_t>(family) : 0;
}

// Attachment points of a part on its parent.
enum : uint32_t {
  kAttachSingle = 0, kAttachLF = 1, kAttachRF = 2, kAttachLR = 3, kAttachRR = 4, kAttachLeft = 5,
  kAttachRight = 6, kAttachA = 7, kAttachB = 8, kAttachC = 9, kAttachFront = 10, kAttachRear = 11,
};

// A paint skin of a vehicle model: 416 bytes. Texts are kept terminated.
struct DbSkinRecord {
  uint32_t skinId;
  uint32_t value3;
  uint32_t value1;
  uint8_t colours[48];  // eight colours of 6 bytes; the eighth is the body colour
  char name[64];        // the skin's name, or its file name when it has none
  char text7[255];
  char fileName[9];     // the skin's file, at most 8 characters
  char text6[13];
  uint32_t value0;
  uint32_t value5;
  uint32_t value56;  // its low byte is the skin's byte of a car reference
};
static_assert(sizeof(DbSkinRecord) == 416 && offsetof(DbSkinRecord, value56) == 412, "skin record layout");

// One skin as a result block: the record, then its own pool block.
struct DbSkinResult {
  DbSkinRecord skin;
  DbMemHandle* own;
};

// A part a car lacks or has worn out.
struct DbCarProblem {
  uint32_t aptId;
  uint32_t attachPointId;
};

// The performance estimates' figures of a car (written by the car physics). Speeds in m/s,
// forces in N, torque in N m, power in kW, masses in kg; the curves are what the front end plots.
struct DbPerfFigures {
  int32_t carClass;  // 1..7
  float torqueCurve[25];  // at 0, 500 ... 12000 rpm
  float powerCurve[25];
  float zeroToSixty;   // seconds, 3..25
  float quarterMile;   // seconds, 5..30
  float topSpeed;      // whole m/s
  uint32_t noGearSpeed[2];  // the gear table's reverse and neutral slots: always 0
  float gearSpeeds[6];  // per forward gear, at the shift speed less 500 rpm
  int32_t forwardGears;
  float peakPower;
  int32_t peakPowerRpm;
  float powerToWeight, hpPerPound;
  float grade;  // degrees the car climbs in first gear, 0..45
  float wheelspinRatio;
  float peakTorque;
  int32_t peakTorqueRpm;
  float powerPerRpm, compression, displacement, airDemand, inertia, inertiaImperial;
  float mass, unsprungMass, dragCoefficient, liftCoefficient;
  float frontDownforce, rearDownforce, dragForce, liftForce;  // at 60 mph
  float understeer, rollGradient, braking, frontRollShare, turnRadius, steeringLock;
  float frontWeight, wheelbase, frontTrack, rearTrack;
  float frontLateral[20], rearLateral[20];  // at tyre angles 0..19 degrees
  float dragCurve[50], downforceCurve[50];  // at 0, 2 ... 98 % of the top speed
  int32_t shiftRpm, idleRpm;
  int32_t category;  // the class floor's word: 0 none, 1 or 2 at least 3, 3 and up at least 5
  uint8_t reserved[28];
};
static_assert(sizeof(DbPerfFigures) == 980, "performance figures size");

// A car's performance summary: what the catalogue knows of the car, then the estimates' figures.
struct DbPerfSummary {
  uint32_t estimate;  // the estimate's result; 0 when none was made
  uint32_t vehicleBrandedPartId;
  uint32_t vehiclePartId;
  char carName[128];
  char shortName[64];
  uint32_t engineBrandedPartId;  // of the first present engine group
  uint32_t enginePartId;
  char engineName[128];
  uint32_t noCarburetor;   // 1 when the car has no carburetor
  uint32_t manualGearbox;  // 0 for an automatic transmission
  uint8_t reserved348[316];
  DbPerfFigures figures;   // the performance estimates
};
static_assert(sizeof(DbPerfSummary) == 1644, "performance summary size");
// The performance page reads the record by word number: the named fields must sit on those words.
static_assert(offsetof(DbPerfSummary, figures.carClass) == 166 * 4 &&
                  offsetof(DbPerfSummary, figures.torqueCurve) == 167 * 4 &&
                  offsetof(DbPerfSummary, figures.zeroToSixty) == 217 * 4 &&
                  offsetof(DbPerfSummary, figures.topSpeed) == 219 * 4 &&
                  offsetof(DbPerfSummary, figures.gearSpeeds) == 222 * 4 &&
                  offsetof(DbPerfSummary, figures.forwardGears) == 228 * 4 &&
                  offsetof(DbPerfSummary, figures.peakPower) == 229 * 4 &&
                  offsetof(DbPerfSummary, figures.mass) == 243 * 4 &&
                  offsetof(DbPerfSummary, figures.rollGradient) == 252 * 4 &&
                  offsetof(DbPerfSummary, figures.rearTrack) == 260 * 4 &&
                  offsetof(DbPerfSummary, figures.frontLateral) == 261 * 4 &&
                  offsetof(DbPerfSummary, figures.dragCurve) == 301 * 4 &&
                  offsetof(DbPerfSummary, figures.shiftRpm) == 401 * 4 &&
                  offsetof(DbPerfSummary, figures.idleRpm) == 402 * 4,
              "performance record word map");

// The catalogue's car record: the part array and its pool block, then the vehicle's own fields
// (2960 bytes; 2976 in all where a pointer is 32 bits). It lives in memory only.
struct CarRecord {
  uint32_t first;  // the real parts: present and not groups
  uint32_t partCount;
  PartRecord* parts;
  DbMemHandle* partsBlock;
  uint16_t modelYear;
  uint8_t reserved18[4];
  char name[66];          // the vehicle part's display name
  uint32_t carClass;      // the car's kind: 1, 2 or 3
  DbSkinRecord skin;      // its first word is the skin id
  uint32_t vehicleFlags;
  uint32_t reserved512[2];
  uint32_t state;         // 0 fine, 2 parts missing, 3 a part worn out, 4 not examinable
  uint32_t problemCount;  // at most 100
  DbCarProblem problems[100];
  DbPerfSummary summary;
  uint32_t checkWord;     // the last word of the record
};
static_assert(sizeof(CarRecord) - offsetof(CarRecord, modelYear) == 2960 &&
                  offsetof(CarRecord, checkWord) - offsetof(CarRecord, modelYear) == 2956 &&
                  offsetof(CarRecord, skin) - offsetof(CarRecord, modelYear) == 76,
              "car record layout");

// A car-list result of one car: its own block, the count, the car and the car's block.
struct DbCarListResult {
  DbMemHandle* own;
  uint32_t count;
  CarRecord* car;
  DbMemHandle* carHandle;
};
// Frees a car-list result with its cars' part arrays; a status code is ignored.
void DbFreeCarList(intptr_t list);


// A part-list result of the catalogue's listings, loose and fetched parts.
struct DbCatalogPartList {
  uint32_t spare;
  uint32_t count;
  PartRecord* records;
  DbMemHandle* own;
  uint32_t capacity;
  DbMemHandle* recordsHandle;
};
// The free routines of the part-list results, one for each request's result; each returns its
// two blocks to the pool and ignores a status code. DbFreePartResult: catalogue listings, part
// lookups and the part-type subtrees. DbFreeFetchedPart: a part fetched with its members
// (DbFetchPart). DbFreeLooseParts: a persona's loose parts (DbFetchLooseParts, DbReadLooseParts).
void DbFreePartResult(intptr_t result);
void DbFreeFetchedPart(intptr_t result);
void DbFreeLooseParts(intptr_t result);

// Finders over a car's part array. A part is present when its branded part id is not 0.
PartRecord* DbCarFindPartByType(const CarRecord* car, uint32_t aptId);  // present parts only
PartRecord* DbCarFindPartByTypeAt(const CarRecord* car, uint32_t aptId, uint32_t attachPointId);
PartRecord* DbCarFindPartByBrandedAt(const CarRecord* car, uint32_t brandedPartId, uint32_t attachPointId);
PartRecord* DbCarFindChildByType(const CarRecord* car, uint32_t aptId, int32_t parentIndex);
// -1 when none; empty slots count only with `all`.
int DbCarPartTypeIndex(const CarRecord* car, uint32_t aptId, int all);
PartRecord* DbCatalogFindApt(const DbCatalogPartList* list, uint32_t brandedPartId);
struct DbPartListResult;
PartRecord* DbPartListFind(const DbPartListResult* list, uint32_t partId);

// Sums over the subtree below a part (children by mParentIndex): present parts, and their damage.
// Walks are bounded by the count, so a cycle in the links ends them.
uint32_t DbCarSubtreeCount(const PartRecord* parts, int32_t index, uint32_t count);
uint32_t DbCarSubtreeDamageSum(const PartRecord* parts, int32_t index, uint32_t count);
// mSubtreeCount: the present non-group parts of the subtree, the part itself included.
uint32_t DbCarPresentLeafCount(const PartRecord* parts, int32_t index, uint32_t count);
uint32_t DbPartRepairCost(const PartRecord* parts, int32_t index, int enabled);
uint32_t DbPartValue(const PartRecord* parts, int32_t index, int enabled);

// The points a type's parts may take, ended by -1, and a point's name ("" for none).
const int32_t* DbAptAttachPoints(uint32_t aptId);
const char* DbAttachPointName(uint32_t pointId);

// The caches of the catalogue fill (database thread): copies of the type, catalogue and physics
// fields of filled parts (500, by branded part id) and of skin records (100, by skin id).
// Adding to a full cache drops the oldest entry. The finders copy into `out` and return 1 on a hit.
constexpr uint32_t kDbPartCacheSize = offsetof(PartRecord, mResetValue);
constexpr int32_t kDbPartCacheMax = 500;
constexpr int32_t kDbSkinCacheMax = 100;
int DbPartCacheAdd(const PartRecord* part);
int DbPartCacheFind(uint32_t brandedPartId, PartRecord* out);
// A skin record is kept as `size` bytes from its first word, the skin id.
int DbSkinCacheAdd(const void* skin, uint32_t size);
int DbSkinCacheFind(uint32_t skinId, void* out, uint32_t size);
void DbClearCatalogCaches();
