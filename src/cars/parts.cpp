/*
 * Turns database answers into cars: each car is a record that owns a linked chain of part records,
 * with its skin, textures and models beside it. A load posts a request, waits a limited time,
 * expands the answer into a temporary array, copies that into the chain, then frees array and
 * answer. Stock vehicles stay in one list, which the lookups by id, index and name walk. Memory
 * comes from the parts pool, or from the default pool while none is open, so the pool may be
 * closed only after its last record is freed.
 */
#include "cars/parts.h"
#include "mesh/damage.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "cars/drivermodels.h"
#include "cars/partsmodel.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbphysics.h"
#include "db/dbcode.h"
#include "db/dbparts.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/textsys.h"

namespace {

constexpr uint32_t kPoolBytes = 2923200;
// The catalogue's answers are waited for this long at most.
constexpr int kStockWaitMs = 60000;
constexpr int kPhysicsWaitMs = 20000;
constexpr int kCarWaitMs = 60000;
constexpr int kSkinWaitMs = 20000;
// The data path the parts' archives live in.
constexpr int kPartArtPath = 15;

// Both fields are set together, and only once the block and the pool over it exist.
struct {
  int index = 0;  // 0: blocks come from the default pool
  void* block = nullptr;
} gPool;

// The count is kept by hand beside the links, so code that adds or removes an entry must change
// both.
struct {
  Parts_tCar* head = nullptr;
  uint32_t count = 0;
} gVehicles;

// Not recursive: a thread that holds it must unlock before it locks again, and must be the one
// that unlocks.
std::mutex gModelLock;

// Copies at most `max` characters and ends the copy.
void CopyText(char* to, size_t max, const char* from) {
  // The source may lack a terminator within max characters, and the target needs max + 1 bytes: a
  // max of 8 wants a field of 9.
  const size_t n = strnlen(from, max);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// "brand model", the name a car and its parts go by.
std::string BrandAndModel(const PartRecord& part) {
  // Each field is read to its full width at most, so a name that fills its field needs no
  // terminator.
  return std::string(part.mBrandName, strnlen(part.mBrandName, sizeof part.mBrandName)) + " " +
         std::string(part.mModelName, strnlen(part.mModelName, sizeof part.mModelName));
}

// Posts a request through `post` with a status word of its own and waits for the answer, at most
// `timeoutMs` (then DB_FAILURE_TIMEOUT). The word belongs to the request: after a time-out a
// handler still running may look at it, so it goes to the database service, which frees a result
// that comes too late with `freeResult` and the word when it stops.
template <class Post>
intptr_t Ask(Post&& post, DbResultFree freeResult, int pollMs, int timeoutMs) {
  // On the heap and not on the stack, because the word can outlive this call.
  auto* word = new (std::nothrow) DbStatusWord{0};
  if (!word) return DB_OUT_OF_MEMORY;
  if (post(word) != DB_SUCCESS) {
    delete word;
    return DB_FAILURE;
  }
  const intptr_t result = DbWaitStatus(word, pollMs, timeoutMs, freeResult, true);
  // After a time-out the word belongs to the database service; otherwise it is deleted here. The
  // result is a status code or a pointer in one integer, so callers test it with DbIsStatusCode
  // before the cast and free a real answer themselves.
  if (result != DB_FAILURE_TIMEOUT) delete word;
  return result;
}

}  // namespace

// ---- The pool ----

void Parts_InitPool() {
  if (gPool.index) return;
  const int index = MEM_findfreepool();
  // Index 0 stands for the default pool, so it is refused along with numbers past the table.
  if (index <= 0 || index >= kMemPools) return;
  void* block = MEM_alloc("PARTSHEAP", static_cast<int32_t>(kPoolBytes), kMemBigAlign);
  if (!block) return;
  if (!MEM_initpool(index, "PARTS", block, kPoolBytes, 8, 8, 16, 0, 1, 1)) {
    // Without a pool the index stays 0, and allocations go on from the default pool.
    MEM_free(block);
    return;
  }
  gPool.index = index;
  gPool.block = block;
}

void Parts_ClosePool() {
  if (!gPool.index) return;
  // The pool is closed before the memory under it is freed. Resetting the index to 0 then sends
  // later allocations to the default pool and lets Parts_InitPool run again.
  MEM_closepool(gPool.index);
  MEM_free(gPool.block);
  gPool = {};
}

// The upper bound is there because MEM_alloc takes a signed 32-bit size. The pool index is or-ed
// into the flags, so the caller's flags must leave those bits clear. The block comes back zeroed,
// and the record code relies on it for null links, empty texts and zero counts.
void* Parts_Alloc(size_t size, uint32_t flags, const char* tag) {
  if (size == 0 || size > 0x7FFFFFFF) return nullptr;
  void* p = MEM_alloc(tag, static_cast<int32_t>(size), flags | static_cast<uint32_t>(gPool.index));
  if (p) std::memset(p, 0, size);
  return p;
}

void Parts_Free(void* block) { MEM_free(block); }
void Parts_FreeIfSet(void* block) {
  if (block) MEM_free(block);
}

// ---- Records and chains ----

namespace {

// No constructor runs here: zeroed memory is the starting state of a car, so defaults other than
// zero have to be assigned.
Parts_tCar* AllocCar(const char* tag) { return static_cast<Parts_tCar*>(Parts_Alloc(sizeof(Parts_tCar), 0, tag)); }

}  // namespace

// Gives a car without parts; Parts_LoadCar fetches those. The vehicle record is copied from the
// first list entry with the same vehicle id, and stays zeroed when there is none.
Parts_tCar* Parts_NewCar(const tCarRef& ref) {
  Parts_tCar* car = AllocCar("Parts_tCar");
  if (!car) return nullptr;
  car->mRef = ref;
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext)
    if (v->mRef.vehicleId == ref.vehicleId) {
      car->mVehicle = v->mVehicle;
      break;
    }
  return car;
}

tPartInfo* Parts_AllocInfos(uint32_t n) {
  // Room for two records a part, since a paired part expands into a left and a right one: 30 parts
  // get 60 records. Dividing the limit instead of multiplying n keeps the test itself from
  // overflowing.
  if (n == 0 || n > 0x7FFFFFFF / (2 * sizeof(tPartInfo))) return nullptr;
  return static_cast<tPartInfo*>(Parts_Alloc(2 * n * sizeof(tPartInfo), 0, "PARTS"));
}

// The weight is copied byte for byte because the block already holds it as a float; the other five
// entries of mPhys are words converted to float.
void Parts_CopyPhysics(const uint8_t* block, tPartInfo* info) {
  const uint32_t words[] = {kPhysPartTypeId, kPhysWord1, kPhysWord2};
  for (int i = 0; i < 3; ++i) info->mPhys[i] = static_cast<float>(DbPhysWord(block, words[i]));
  std::memcpy(&info->mPhys[3], block + kPhysWeight, 4);
  info->mPhys[4] = static_cast<float>(DbPhysWord(block, kPhysWeightClass));
  info->mPhys[5] = static_cast<float>(DbPhysWord(block, kPhysDurability));
  // The block's values are numbered from 1: value 1 goes to slot 0 and value 50 to slot 49.
  for (int k = 0; k < 50; ++k) info->mPhysValues[k] = DbPhysValue(block, k + 1);
  info->mValueCount = static_cast<int32_t>(DbPhysWord(block, kPhysValueCount));
  info->mCheckWord = static_cast<int32_t>(DbPhysWord(block, kPhysCheckWord));
  // The count is read from the block, so it is capped before it drives the copy: a count of 12
  // copies eight texts.
  const uint32_t texts = std::min<uint32_t>(DbPhysWord(block, kPhysTextCount), 8);
  // Cleared first, so that a refill with fewer texts leaves none of the former ones behind.
  std::memset(info->mPhysNames, 0, sizeof info->mPhysNames);
  for (uint32_t k = 0; k < texts; ++k) std::memcpy(info->mPhysNames[k], block + kPhysTexts + 32 * k, 32);
}

// Holds the caller until the catalogue answers or the wait runs out. On failure the record keeps
// the values it had.
int Parts_ReloadPhysics(tPartInfo* info) {
  if (!info) return 0;
  const uint32_t id = info->mPart.mBrandedPartId;
  const intptr_t result = Ask([id](DbStatusWord* word) { return DbGetPartPhysics(id, word); }, DbFreePartPhysics, 50,
                                kPhysicsWaitMs);
  if (DbIsStatusCode(result)) return 0;
  Parts_CopyPhysics(reinterpret_cast<const DbPhysicsResult*>(result)->block, info);
  DbFreePartPhysics(result);
  return 1;
}

void Parts_RefreshPhysics(tPartInfo* chain, const DbPhysList* table) {
  for (tPartInfo* p = chain; p; p = p->mNext) {
    // A driver made by Parts_AddDriverInfo has a branded part id of 0, so it is passed over here
    // and its hand-set figures survive.
    if (!p->mPart.mAptId || !p->mPart.mBrandedPartId) continue;
    const DbPhysicsResult* found = table ? DbPhysListFind(table, p->mPart.mBrandedPartId) : nullptr;
    if (found) Parts_CopyPhysics(found->block, p);
    else p->mValueCount = 0;
  }
}

bool Parts_SetInfoFile(tPartInfo* info) {
  info->mFile[0] = '\0';
  // An empty code is no error: the file name stays empty and the answer is true. A code that
  // begins with a dot is taken as the file name unchanged. For others the path is built: with the
  // directory "art/" and the code "ab12" it becomes "art/ab12.viv".
  if (!info->mCode[0]) return true;
  if (info->mCode[0] == '.') {
    CopyText(info->mFile, sizeof info->mCode - 1, info->mCode);
    return true;
  }
  const char* dir = Paths_GetPath(kPartArtPath);
  // snprintf returns the length the whole path would need, so a result of the buffer's size or
  // more means that it was cut.
  const int n = std::snprintf(info->mFile, sizeof info->mFile, "%s%s.viv", dir ? dir : "", info->mCode);
  // A path that does not fit names no file rather than another one.
  if (n < 0 || static_cast<size_t>(n) >= sizeof info->mFile) {
    info->mFile[0] = '\0';
    return false;
  }
  return true;
}

void Parts_FillInfo(tPartInfo* info, const PartRecord& part, int32_t position) {
  info->mPart = part;
  info->mPosition = position;
  // Damage is counted in hundredths, wear and durability in thousands: a damage of 25 becomes 0.25
  // and a wear of 3 becomes 3000.
  info->mDamageStored = static_cast<float>(part.mDamage) * 0.01f;
  info->mWearStored = static_cast<float>(part.mWear) * 1000.0f;
  info->mDamageLive = info->mDamageCommitted = info->mDamageStored;
  info->mWearLive = info->mWearCommitted = info->mWearStored;
  info->mDurability = static_cast<float>(part.mDurability) * 1000.0f;
  // An empty code leaves mCode as it was, so the record must come in zeroed; otherwise an earlier
  // part's code would name the file.
  if (part.mFileCode[0]) CopyText(info->mCode, 8, part.mFileCode);
  Parts_SetInfoFile(info);
  if (part.mSpareText[0]) CopyText(info->mCode2, 8, part.mSpareText);
  // Replaces the display name that came with the record by brand and model.
  CopyText(info->mPart.mDisplayName, 63, BrandAndModel(part).c_str());
  Parts_CopyPhysics(part.mPhysics, info);
}

// The array must have room for two records a part, as Parts_AllocInfos gives. The vehicle index
// counts in the input parts and not in the array; it stays -1 without a vehicle part, and the last
// one wins when there are several.
uint32_t Parts_BuildInfoList(tPartInfo* array, const PartRecord* parts, uint32_t count, int32_t* vehicleIndex) {
  if (vehicleIndex) *vehicleIndex = -1;
  if (!array || !parts) return 0;
  uint32_t filled = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PartRecord& part = parts[i];
    if (part.mBrandedPartId == 0) continue;  // an empty slot
    if (part.mAptId == kAptVehicle && vehicleIndex) *vehicleIndex = static_cast<int32_t>(i);
    uint32_t point = part.mAttachPointId;
    // A paired part sits on both sides: the left one first.
    if (part.mPartPaired && (point == kAttachSingle || point == kAttachFront || point == kAttachRear)) {
      const uint32_t left = point == kAttachSingle ? kAttachLeft : point == kAttachFront ? kAttachLF : kAttachLR;
      Parts_FillInfo(&array[filled++], part, static_cast<int32_t>(left));
      // For the axles, left + 1 has to be the right side, so the attach point ids must keep each
      // right directly after its left. An unpaired part skips this block and keeps its own point.
      point = point == kAttachSingle ? kAttachRight : left + 1;
    }
    Parts_FillInfo(&array[filled++], part, static_cast<int32_t>(point));
  }
  for (uint32_t i = 0; i < filled; ++i) array[i].mNext = i + 1 < filled ? &array[i + 1] : nullptr;
  return filled;
}

// Copies the array into separately allocated records, so the caller still owns the array. A null
// car makes a new one; a car that has parts is refused and left alone. Records go in at the head,
// which reverses the order: A, B, C becomes C, B, A.
Parts_tCar* Parts_SetInfoChain(Parts_tCar* car, const tPartInfo* array, uint32_t count) {
  const bool made = car == nullptr;
  if (made && !(car = AllocCar("Parts_tCar"))) return nullptr;
  if (car->mParts || !array || count == 0) {
    if (made) Parts_Free(car);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto* info = static_cast<tPartInfo*>(Parts_Alloc(sizeof(tPartInfo), 0, "tPartInfo"));
    if (!info) {
      // Out of memory, the half-built chain is dropped. The caller's own car still comes back
      // non-null, now without parts, so a caller must test mParts as well as the result.
      Parts_FreeInfoChain(car);
      if (made) {
        Parts_Free(car);
        return nullptr;
      }
      return car;
    }
    *info = array[i];
    info->mStatusSlot = Parts_GetStatusSlot(info->mPart.mAptId, info->mPosition);
    // Derived again from the stored values, because the caller may have changed those after the
    // fill: Parts_TakeCarRecord zeroes them for a stock car.
    info->mDamageLive = info->mDamageCommitted = info->mDamageStored;
    info->mWearLive = info->mWearCommitted = info->mWearStored;
    info->mScale = 1.0f;
    info->mModel = nullptr;
    info->mNext = car->mParts;
    car->mParts = info;
    ++car->mPartCount;
  }
  return car;
}

// The driver is a record in the same chain, so the lookups by type find it like a part. No check
// is made for an existing one; UpdateDriver looks first.
tPartInfo* Parts_AddDriverInfo(Parts_tCar* car) {
  if (!car) return nullptr;
  auto* info = static_cast<tPartInfo*>(Parts_Alloc(sizeof(tPartInfo), 0, "tPartInfo"));
  if (!info) return nullptr;
  info->mPart.mAptId = kAptDriver;
  std::strcpy(info->mPart.mDisplayName, "Driver");
  info->mScale = 1.0f;
  // Entry 3 is the mass and repeats mDriverMass; the two are to be changed together.
  const float phys[6] = {33001.0f, 1.0f, 1.0f, 75.0f, 1.0f, 30000.0f};
  std::memcpy(info->mPhys, phys, sizeof phys);
  info->mDriverMass = 75.0f;
  info->mNext = car->mParts;
  car->mParts = info;
  ++car->mPartCount;
  return info;
}

// Puts the copies before what the head already holds, in their own order: A, B copied onto X gives
// A, B, X. The result is the number of copies, or -1 with the head unchanged. A bare chain has no
// counter, so a caller that passes a car's chain must add the result to mPartCount.
int32_t Parts_CopyInfoChain(tPartInfo** head, const tPartInfo* chain) {
  if (!head) return -1;
  tPartInfo* copies = nullptr;
  // Points at the link to fill next, first the local head and then the last copy's mNext. With an
  // empty chain it still points at the local head, so the join at the end leaves the caller's head
  // as it was.
  tPartInfo** tail = &copies;
  int32_t n = 0;
  for (const tPartInfo* p = chain; p; p = p->mNext, ++n) {
    auto* copy = static_cast<tPartInfo*>(Parts_Alloc(sizeof(tPartInfo), 0, "part copy"));
    if (!copy) {
      // A partial copy is dropped whole.
      while (copies) {
        tPartInfo* next = copies->mNext;
        Parts_Free(copies);
        copies = next;
      }
      return -1;
    }
    *copy = *p;
    copy->mNext = nullptr;
    // The copy's car loads and frees its own model.
    copy->mModel = nullptr;
    *tail = copy;
    tail = &copy->mNext;
  }
  *tail = *head;
  *head = copies ? copies : *head;
  return n;
}

// Frees the records alone. A car with loaded models goes through Parts_ReleaseCarContents, which
// deals with the models first.
void Parts_FreeInfoChain(Parts_tCar* car) {
  if (!car) return;
  while (car->mParts) {
    tPartInfo* next = car->mParts->mNext;
    Parts_Free(car->mParts);
    car->mParts = next;
    if (car->mPartCount > 0) --car->mPartCount;
  }
  car->mPartCount = 0;
}

// Empties the car but keeps the record with its reference, name and skin, so that the same car can
// be loaded again.
void Parts_ReleaseCarContents(Parts_tCar* car) {
  if (!car) return;
  // The models go under the model lock, with the render lists that point into them.
  Parts_FreeModels(car);
  // Must follow the models: the records hold the mModel pointers, which are lost with them.
  Parts_FreeInfoChain(car);
  tDtexTexture** textures[] = {&car->mGlossTex,   &car->mBodyTex,     &car->mDashTex,    &car->mDriverTex,
                               &car->mSpoilerTex, &car->mFrontRimTex, &car->mRearRimTex, &car->mDecalTex,
                               &car->mNumberTex};
  for (tDtexTexture** t : textures) {
    Parts_FreeTexture(*t);
    *t = nullptr;
  }
  // The body texture set shares its first texture with mBodyTex; the rest are its own.
  for (int32_t i = 1; i < car->mBodyTexSetCount && i < 4; ++i)
    Parts_FreeTexture(car->mBodyTexSet[i]);
  std::memset(car->mBodyTexSet, 0, sizeof car->mBodyTexSet);
  car->mBodyTexSetCount = 0;
  // The saved deformation (partsdamage.cpp).
  if (car->mDeform) Mrc_ReleaseBuffer(static_cast<uint8_t*>(car->mDeform));
  car->mDeform = nullptr;
}

// Does not unlink the car from the stock list, so a listed car must not be freed here while the
// list still points at it.
void Parts_FreeCar(Parts_tCar* car) {
  if (!car) return;
  Parts_ReleaseCarContents(car);
  Parts_Free(car);
}

// ---- Lookups on a car ----

tPartInfo* Parts_FindInfo(const Parts_tCar* car, uint32_t apt) {
  // The first match from the head. For a paired part that is the right-hand record, since
  // Parts_SetInfoChain reverses left and right; Parts_FindInfoAt picks a side.
  for (tPartInfo* p = car ? car->mParts : nullptr; p; p = p->mNext)
    if (p->mPart.mAptId == apt) return p;
  return nullptr;
}

tPartInfo* Parts_FindInfoAt(const Parts_tCar* car, uint32_t apt, int32_t position) {
  for (tPartInfo* p = car ? car->mParts : nullptr; p; p = p->mNext)
    if (p->mPart.mAptId == apt && p->mPosition == position) return p;
  return nullptr;
}

int Parts_HasPart(const Parts_tCar* car, uint32_t apt) { return Parts_FindInfo(car, apt) != nullptr; }

// Null without a chassis part. The text lies in the part record, so it lasts no longer than the
// chain.
const char* Parts_GetBodyFile(const Parts_tCar* car) {
  const tPartInfo* body = Parts_FindInfo(car, kAptChassis);
  return body ? body->mFile : nullptr;
}

void* Parts_GetBodyModel(const Parts_tCar* car) {
  const tPartInfo* body = Parts_FindInfo(car, kAptChassis);
  return body ? body->mModel : nullptr;
}

uint32_t Parts_GetBodyCheck(const Parts_tCar* car) {
  const tPartInfo* body = Parts_FindInfo(car, kAptChassis);
  return body ? body->mModelCrc : 0;
}

int Parts_GetTintAlpha(const Parts_tCar* car) {
  const tPartInfo* tint = Parts_FindInfo(car, kAptWindowTinting);
  // A car without the part gets 15, while a fitted part of an unlisted class gets 95.
  if (!tint) return 15;
  // The tint level is the part's weight class.
  switch (static_cast<int>(tint->mPhys[4])) {
    case 1: return 127;
    case 2: return 159;
    case 3: return 191;
    default: return 95;
  }
}

const char* Parts_GetPositionName(int32_t index) {
  static const char* const kNames[] = {"", "LF", "RF", "LR", "RR", "L", "R", "A", "B", "C", "F", "R"};
  // Index 0 and numbers outside 0 to 11 give an empty text, not null. "R" stands at both 6 and 11,
  // so a name does not lead back to one index.
  return index >= 0 && index < 12 ? kNames[index] : "";
}

int Parts_IsPartUsable(const tPartInfo*) { return 1; }

// ---- The stock vehicle list ----

void Parts_AddVehicle(Parts_tCar* car, int sorted) {
  if (!car) return;
  // Points at a link and not at an entry, so an insertion at the head needs no case of its own. An
  // unsorted car goes to the front. The sorted search expects the list to be in order already, by
  // character code, so capitals come before small letters.
  Parts_tCar** at = &gVehicles.head;
  // After every entry whose name is not greater: equal names keep their order of arrival.
  if (sorted)
    while (*at && std::strncmp((*at)->mName, car->mName, sizeof car->mName) <= 0) at = &(*at)->mNext;
  car->mNext = *at;
  *at = car;
  ++gVehicles.count;
}

void Parts_FreeVehicleList() {
  while (gVehicles.head) {
    // Read before the car is freed, since the link lies inside it.
    Parts_tCar* next = gVehicles.head->mNext;
    Parts_FreeCar(gVehicles.head);
    gVehicles.head = next;
  }
  gVehicles.count = 0;
}

// Forgets the cars without freeing them; Parts_FreeVehicleList is the call that frees.
void Parts_ClearVehicleList() { gVehicles = {}; }

uint32_t Parts_VehicleCount() { return gVehicles.count; }

namespace {

Parts_tCar* EntryOfVehicle(uint32_t vehicleId) {
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext)
    if (v->mRef.vehicleId == vehicleId) return v;
  return nullptr;
}

// The catalogue's kind 1, 2 or 3 as the reference's kind bits; other values leave them.
void SetKindBits(tCarRef* ref, uint32_t kind) {
  // Replaces the low three bits by one of 1, 2 or 4 and keeps the rest, including bit 3, which
  // SlotMode reads. A kind byte of 0x0A with kind 3 becomes 0x08, then 0x0C.
  if (kind >= 1 && kind <= 3) ref->kind = static_cast<uint8_t>((ref->kind & ~7u) | (1u << (kind - 1)));
}

}  // namespace

const char* Parts_GetCarName(const tCarRef& ref) {
  const Parts_tCar* v = EntryOfVehicle(ref.vehicleId);
  return v ? v->mName : "Error: Car Name";
}

// Points into the list entry, so the record is valid until the list is freed.
const PartRecord* Parts_GetVehicleRecord(const tCarRef& ref) {
  const Parts_tCar* v = EntryOfVehicle(ref.vehicleId);
  return v ? &v->mVehicle : nullptr;
}

int32_t Parts_GetModelKey(uint32_t vehicleId) {
  const Parts_tCar* v = EntryOfVehicle(vehicleId);
  return v ? v->mModelKey : 0;
}

// Both ids must match. Parts_LoadStockVehicles leaves the instance id at 0, so its entries are
// found only by a reference whose instance id is 0 too.
Parts_tCar* Parts_FindVehicle(const tCarRef& ref) {
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext)
    if (v->mRef.instanceId == ref.instanceId && v->mRef.vehicleId == ref.vehicleId) return v;
  return nullptr;
}

bool Parts_PickRandomVehicle(tCarRef* out, int32_t stockKey) {
  if (!out || gVehicles.count == 0) return false;
  uint32_t keyed = 0;
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext) keyed += v->mStockKey == stockKey;
  // When no entry has the key, the whole list is drawn from. The count was tested above, so the
  // divisor is not 0. With three keyed entries and a random number of 7, pick is 7 % 3 = 1, the
  // second keyed entry.
  uint32_t pick = MATH_rand() % (keyed ? keyed : gVehicles.count);
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext) {
    if (keyed && v->mStockKey != stockKey) continue;
    if (pick-- == 0) {
      *out = v->mRef;
      return true;
    }
  }
  return false;
}

Parts_tCar* Parts_VehicleAt(uint32_t index) {
  Parts_tCar* v = gVehicles.head;
  for (; v && index; --index) v = v->mNext;
  return v;
}

void Parts_VehicleRefAt(uint32_t index, tCarRef* out) {
  if (!out) return;
  const Parts_tCar* v = Parts_VehicleAt(index);
  if (v) *out = v->mRef;
  else out->Clear();
}

const char* Parts_VehicleNameAt(uint32_t index) {
  if (const Parts_tCar* v = Parts_VehicleAt(index)) return v->mName;
  // Just past the entries: the decade labels.
  static const char* const kDecades[] = {"kTxtHud1940s", "kTxtHud1950s", "kTxtHud1960s"};
  // In a list of 40, the indexes 40, 41 and 42 give the three labels. The first test keeps the
  // unsigned subtraction from wrapping.
  if (index >= gVehicles.count && index - gVehicles.count < 3) {
    const char* text = TextSys_FindText(kDecades[index - gVehicles.count], nullptr);
    if (text) return text;
  }
  return "Error: Car Name";
}

// Counts the records loaded so far: an entry has none until its parts are loaded.
int32_t Parts_VehiclePartCountAt(uint32_t index) {
  const Parts_tCar* v = Parts_VehicleAt(index);
  return v ? v->mPartCount : 0;
}

uint32_t Parts_VehicleIndexOf(uint32_t carId, uint32_t vehicleId) {
  uint32_t i = 0;
  for (Parts_tCar* v = gVehicles.head; v; v = v->mNext, ++i)
    if (v->mRef.instanceId == carId && v->mRef.vehicleId == vehicleId) return i;
  // Not found is count + 1, not -1: 41 in a list of 40. Callers have to compare the result with
  // the count.
  return gVehicles.count + 1;
}

namespace {
// A borrowed pointer: the hooks must live as long as they are set. With no hooks, or an empty
// member, the skin is 0 and the category 2, which Parts_LoadStockVehicles accepts, so vehicles are
// then listed unfiltered.
const tPartsCacheHooks* gCacheHooks = nullptr;

uint32_t RandomSkin(uint32_t vehicle) {
  return gCacheHooks && gCacheHooks->randomSkin ? gCacheHooks->randomSkin(vehicle) : 0;
}
int VehicleCategory(uint32_t vehicle) {
  return gCacheHooks && gCacheHooks->vehicleCategory ? gCacheHooks->vehicleCategory(vehicle) : 2;
}
}  // namespace

void Parts_SetCacheHooks(const tPartsCacheHooks* hooks) { gCacheHooks = hooks; }

// Adds to whatever the list holds, so a reload needs the list emptied first or its vehicles appear
// twice.
int Parts_LoadStockVehicles() {
  // Bounded: a database thread that never answers must not hold the start-up for ever.
  const intptr_t result = Ask(DbLoadStockAssemblies, DbFreeStockAssemblies, 10, kStockWaitMs);
  if (DbIsStatusCode(result)) return 0;
  const auto* list = reinterpret_cast<const DbStockAssemblyList*>(result);
  for (uint32_t i = 0; i < list->count; ++i) {
    const DbStockAssemblyEntry& e = list->entries[i];
    const int category = VehicleCategory(e.part.mBrandedPartId);
    if (category != 0 && category != 2 && category != 5) continue;
    Parts_tCar* car = AllocCar("Parts_tCar");
    // Out of memory ends the fill early; the entries made so far stay, and the result is still 1.
    if (!car) break;
    car->mVehicle = e.part;
    car->mRef.vehicleId = e.part.mBrandedPartId;
    car->mModelKey = static_cast<int32_t>(e.part.mPartTypeId);
    car->mStockKey = static_cast<int32_t>(e.classValue);
    // Until the catalogue fill names its parts, a vehicle without a display name is named as a
    // loaded car is: by brand and model.
    CopyText(car->mName, sizeof car->mName - 1,
             e.part.mDisplayName[0] ? e.part.mDisplayName : BrandAndModel(e.part).c_str());
    SetKindBits(&car->mRef, e.classId);
    Parts_AddVehicle(car, 1);
  }
  // The entries hold copies of the part records, so the answer can go.
  DbFreeStockAssemblies(result);
  return 1;
}

// ---- Loading a car's parts ----

namespace {

// A car reference that names no car can come from a replay or a peer's slot: the load fails and
// the client log says why.
int RefuseLoad(int line, const char* why) {
  // The result is 0 in every case, so a loader can return this call directly as its own failure.
  char text[128];
  std::snprintf(text, sizeof text, "Internal Error#%d %s(%d) %s", 0, "parts", line, why);
  KrvPc_LogLine(text);
  return 0;
}

// The driver record (found, or added) takes the driver table's row of the reference's driver
// index; an index past the table (a peer's or a replay's) keeps the default driver.
void UpdateDriver(Parts_tCar* car) {
  tPartInfo* info = Parts_FindInfo(car, kAptDriver);
  if (!info && !(info = Parts_AddDriverInfo(car))) return;
  // Tested after the record was found or added, so a car with a bad index still has a driver.
  if (car->mRef.driverIndex >= kDriverModelCount) return;
  const tDriverModel& row = gDriverModels[car->mRef.driverIndex];
  CopyText(info->mCode, 8, row.driverId);
  // The path is derived from the code, so it has to be made again after the code changes.
  Parts_SetInfoFile(info);
  info->mPhys[3] = row.mass;
  info->mDriverMass = row.mass;
}

// The skin's file name (at most 8 characters) and its colours.
void TakeSkin(Parts_tCar* car, const DbSkinRecord& skin) {
  CopyText(car->mSkinName, 8, skin.fileName);
  std::memcpy(car->mSkinColours, skin.colours, sizeof car->mSkinColours);
}

// The one car of a car list with parts, or null for any other answer.
const CarRecord* OneCar(intptr_t result) {
  // The status test comes first, because a code must not be read as a pointer. The car returned
  // lies inside the answer and is gone once DbFreeCarList has run.
  if (DbIsStatusCode(result)) return nullptr;
  const auto* list = reinterpret_cast<const DbCarListResult*>(result);
  if (list->count != 1 || !list->car || list->car->partCount == 0 || !list->car->parts) return nullptr;
  return list->car;
}

// The flag the catalogue's car requests take: bit 3 of the kind byte.
int SlotMode(const Parts_tCar* car) { return (car->mRef.kind >> 3) & 1; }

}  // namespace

// All or nothing for the chain: after a failure the car has no parts, and its name, model key and
// kind are untouched. A car that already has parts is refused and must be released first. With
// asNew set, damage and wear start at zero.
int Parts_TakeCarRecord(Parts_tCar* car, const CarRecord* from, int asNew) {
  if (!car || car->mParts || !from || from->partCount == 0 || !from->parts) return 0;
  const CarRecord& record = *from;
  const bool stock = asNew != 0;
  tPartInfo* array = Parts_AllocInfos(record.partCount);
  if (!array) return 0;
  int32_t vehicle = -1;
  const uint32_t n = Parts_BuildInfoList(array, record.parts, record.partCount, &vehicle);
  bool ok = n > 0;
  for (uint32_t i = 0; i < n; ++i) {
    // A part whose archive path did not fit cannot be shown.
    if (array[i].mCode[0] && !array[i].mFile[0]) ok = false;
    if (stock) array[i].mDamageStored = array[i].mWearStored = 0;
  }
  ok = ok && Parts_SetInfoChain(car, array, n) && car->mParts;
  // The chain holds copies, so the array goes on success and on failure alike.
  Parts_Free(array);
  if (!ok) {
    Parts_FreeInfoChain(car);
    return 0;
  }
  car->mCarWord = static_cast<int32_t>(record.checkWord);
  // Must come after the chain is set: Parts_SetInfoChain refuses a car with any part, and the
  // driver counts as one.
  UpdateDriver(car);
  if (vehicle >= 0) {
    // The index refers to the answer's parts, not to the expanded array, which is already freed.
    const PartRecord& v = record.parts[vehicle];
    CopyText(car->mName, sizeof car->mName - 1, BrandAndModel(v).c_str());
    car->mModelKey = static_cast<int32_t>(v.mPartTypeId);
  } else {
    CopyText(car->mName, sizeof car->mName - 1, "-DBAPT_kVehicle not found-");
  }
  SetKindBits(&car->mRef, record.carClass);
  return 1;
}

int Parts_LoadCar(Parts_tCar* car) {
  if (!car) return 0;
  // A loaded car gets just its skin again, and the result is 1 even when that fails. Otherwise the
  // instance id takes precedence over the vehicle id: the first keeps the record's damage and
  // wear, the second gives a stock car as new.
  if (car->mParts) {
    Parts_LoadSkin(car);
    return 1;
  }
  if (car->mRef.instanceId) return Parts_LoadCarById(car);
  if (car->mRef.vehicleId) return Parts_LoadLocalCar(car);
  return RefuseLoad(__LINE__, "Invalid carIDs!");
}

int Parts_LoadCarById(Parts_tCar* car) {
  if (!car) return 0;
  const uint32_t id = car->mRef.instanceId;
  const int mode = SlotMode(car);
  const intptr_t result =
      Ask([&](DbStatusWord* word) { return DbGetCar(id, word, mode); }, DbFreeCarList, 10, kCarWaitMs);
  const CarRecord* record = OneCar(result);
  const int ok = Parts_TakeCarRecord(car, record, 0);
  if (ok && record) {
    Parts_LoadSkin(car);
    // Without a skin id Parts_LoadSkin has loaded nothing, so the skin that came with the car is
    // used and its id kept for later loads. This reads the answer, so it must stay ahead of
    // DbFreeCarList.
    if (car->mRef.skinId == 0) {
      TakeSkin(car, record->skin);
      car->mRef.skinId = record->skin.skinId;
    }
  }
  DbFreeCarList(result);
  return ok;
}

int Parts_LoadLocalCar(Parts_tCar* car) {
  if (!car) return 0;
  const uint32_t id = car->mRef.vehicleId;
  const int mode = SlotMode(car);
  const intptr_t result = Ask([&](DbStatusWord* word) { return DbLoadLocalCar(id, word, mode); }, DbFreeCarList, 10,
                              kCarWaitMs);
  const int ok = Parts_TakeCarRecord(car, OneCar(result), 1);
  DbFreeCarList(result);
  if (!ok) return 0;
  // A drawn skin is written into the reference, so later loads keep it. If the draw gives 0 the
  // car has no skin, and the load still counts as done.
  if (car->mRef.skinId == 0) car->mRef.skinId = RandomSkin(id);
  if (car->mRef.skinId) Parts_LoadSkin(car);
  return 1;
}

int Parts_LoadSkin(Parts_tCar* car) {
  if (!car) return 0;
  if (car->mRef.skinId == 0) {
    // Only an empty reference is logged; a car that merely has no skin id fails quietly.
    if (car->mRef.IsEmpty()) return RefuseLoad(__LINE__, "no IDs supplied for car");
    return 0;
  }
  const uint32_t id = car->mRef.skinId;
  const intptr_t result =
      Ask([id](DbStatusWord* word) { return DbGetCarSkins(id, word); }, DbFreeSkin, 20, kSkinWaitMs);
  if (DbIsStatusCode(result)) return 0;
  const DbSkinRecord& skin = reinterpret_cast<const DbSkinResult*>(result)->skin;
  TakeSkin(car, skin);
  // The skin is a reference into the answer, so this read must come before DbFreeSkin.
  car->mRef.skinByte = static_cast<uint8_t>(skin.value56);
  DbFreeSkin(result);
  return 1;
}

// ---- The test list ----

namespace {

// Entry n matches part n of the car record: here a paired part takes one entry and an empty slot
// keeps its place.
struct {
  tPartInfo* infos = nullptr;
  uint32_t count = 0;
} gTestList;

}  // namespace

int Parts_TestListMake(const CarRecord* car) {
  // The former list goes first, even when the new one cannot be made, so pointers from
  // Parts_TestListAt do not survive this call.
  Parts_TestListFree();
  if (!car || !car->parts) return 0;
  tPartInfo* infos = Parts_AllocInfos(car->partCount);
  if (!infos) return 0;
  gTestList.infos = infos;
  gTestList.count = car->partCount;
  for (uint32_t i = 0; i < car->partCount; ++i) Parts_TestListRefill(i, car->parts[i]);
  return 1;
}

void Parts_TestListFree() {
  Parts_FreeIfSet(gTestList.infos);
  gTestList.infos = nullptr;
  gTestList.count = 0;
}

uint32_t Parts_TestListCount() { return gTestList.count; }

tPartInfo* Parts_TestListAt(uint32_t n) { return n < gTestList.count ? &gTestList.infos[n] : nullptr; }

const char* Parts_TestListName(uint32_t n) {
  const tPartInfo* info = Parts_TestListAt(n);
  return info ? info->mPart.mDisplayName : "Error: Part Name";
}

int Parts_TestListRefill(uint32_t n, const PartRecord& part) {
  tPartInfo* info = Parts_TestListAt(n);
  if (!info) return 0;
  // Filled as a car's records are, but without a position or physics values.
  tPartInfo* next = info->mNext;
  // Parts_FillInfo leaves the two codes alone when the new part has none, so without this the
  // former part's codes would remain.
  std::memset(static_cast<void*>(info), 0, sizeof *info);
  Parts_FillInfo(info, part, 0);
  info->mNext = next;
  // The fill also copied the physics that came with the record; they are wiped, and stay zero
  // until Parts_ReloadPhysics fetches the catalogue's.
  info->mCheckWord = info->mValueCount = 0;
  std::memset(info->mPhys, 0, sizeof info->mPhys);
  std::memset(info->mPhysValues, 0, sizeof info->mPhysValues);
  std::memset(info->mPhysNames, 0, sizeof info->mPhysNames);
  return 1;
}

int Parts_TestListCheck(uint32_t n) {
  tPartInfo* info = Parts_TestListAt(n);
  if (!info || !Parts_ReloadPhysics(info)) return 0;
  // Passes only with both the first physics word and the weight non-zero.
  return info->mPhys[1] != 0.0f && info->mPhys[3] != 0.0f;
}

tPartInfo* Parts_TestListPickUsable() {
  if (gTestList.count == 0) return nullptr;
  // Draws may repeat, so null after 100 tries does not prove that no part passes. Each draw asks
  // the catalogue again.
  for (int tries = 0; tries < 100; ++tries) {
    const uint32_t n = MATH_rand() % gTestList.count;
    if (Parts_TestListCheck(n)) return Parts_TestListAt(n);
  }
  return nullptr;
}

// ---- The race set-up's active car and the list's entries by type ----

namespace {

// Looked up afresh on each call, and null when the chosen car is not in the stock list.
Parts_tCar* ActiveEntry() { return Parts_FindVehicle(GmeSetup_ActiveCar()); }

tPartInfo* NthInfo(const Parts_tCar* car, uint32_t n) {
  tPartInfo* p = car ? car->mParts : nullptr;
  for (; p && n; --n) p = p->mNext;
  return p;
}

}  // namespace

// Counts from the chain's head: after a load that added the driver record, index 0 is the driver.
tPartInfo* Parts_ActivePartAt(uint32_t n) { return NthInfo(ActiveEntry(), n); }

const char* Parts_ActivePartName(uint32_t n) {
  const Parts_tCar* car = ActiveEntry();
  if (!car) return "invalid car index";
  const tPartInfo* info = NthInfo(car, n);
  return info ? info->mPart.mDisplayName : "invalid part index";
}

int32_t Parts_ActivePartCount() {
  const Parts_tCar* car = ActiveEntry();
  return car ? car->mPartCount : 0;
}

// The index fits Parts_ActivePartAt as long as the chain does not change in between.
int32_t Parts_ActiveFindType(uint32_t apt) {
  int32_t i = 0;
  for (const tPartInfo* p = NthInfo(ActiveEntry(), 0); p; p = p->mNext, ++i)
    if (p->mPart.mAptId == apt) return i;
  return -1;
}

int Parts_ActiveHasPart(uint32_t apt) { return Parts_HasPart(ActiveEntry(), apt); }

// The parts go into the list entry itself and are freed with it. No active entry gives 0.
int Parts_ActiveLoad() { return Parts_LoadCar(ActiveEntry()); }

int32_t Parts_VehicleTypeCountAt(uint32_t index, uint32_t apt) {
  const Parts_tCar* car = Parts_VehicleAt(index);
  // -1 says that there is no such vehicle, 0 that it has no such part. A paired part counts as
  // two.
  if (!car) return -1;
  int32_t n = 0;
  for (const tPartInfo* p = car->mParts; p; p = p->mNext) n += p->mPart.mAptId == apt;
  return n;
}

const char* Parts_VehicleTypeNameAt(uint32_t index, uint32_t apt) {
  const Parts_tCar* car = Parts_VehicleAt(index);
  if (!car) return "NO CAR";
  const tPartInfo* info = Parts_FindInfo(car, apt);
  return info ? info->mPart.mDisplayName : "NO PART";
}

uint32_t Parts_ChooseAiCar(int, int) {
  tCarRef ref;
  // Draws among the entries with stock key 0, or from the whole list when there are none; an empty
  // list gives 0.
  return Parts_PickRandomVehicle(&ref, 0) ? ref.vehicleId : 0;
}

// ---- The model cache's lock ----

void Parts_CacheInit() {}
void Parts_CacheDestroy() {}
void Parts_LockModels() { gModelLock.lock(); }
void Parts_UnlockModels() { gModelLock.unlock(); }

int32_t Parts_GetVehicleSkinGroup(uint32_t vehicleId) { return Parts_GetModelKey(vehicleId); }
