// Damage and wear bookkeeping of assembled cars: the stored, live and committed copies of each
// part's damage and wear and of the car's 100-byte damage summary, moved between the copies, the
// body model's deformation and the database at fixed moments of a race.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "db/dbcode.h"
#include "db/dbstatus.h"
#include "mesh/damage.h"
#include "mesh/fce.h"
#include "physics/psimdamage.h"
#include "physics/vehstatus.h"
#include "platform/mem.h"

namespace {

// The bounded waits of the three requests: the race start and the car load do not hang on a
// database that never answers.
constexpr int kDamageWaitMs = 20000;
constexpr size_t kSummary = 100;

Mrc_tModel* BodyModel(const Parts_tCar* car) { return static_cast<Mrc_tModel*>(Parts_GetBodyModel(car)); }

int32_t LastWord(const uint8_t* summary) {
  const uint8_t* w = summary + kSummary - 4;
  return static_cast<int32_t>(w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24);
}
void SetLastWord(uint8_t* summary, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) summary[kSummary - 4 + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The saved deformation replaced by a new save of the body model's weights.
void RenewSavedDeformation(Parts_tCar* car) {
  Mrc_tModel* body = BodyModel(car);
  if (car->mDeform) Mrc_ReleaseBuffer(static_cast<uint8_t*>(car->mDeform));
  car->mDeform = nullptr;
  if (!body) return;
  int32_t size = 0;
  Parts_LockModels();
  car->mDeform = Mrc_SaveDeformBlock(body, &size, LastWord(car->mDamageCommitted));
  Parts_UnlockModels();
}

// A block applied to the body model, its value into the stored summary's last word.
void ApplyDeformation(Parts_tCar* car, const uint8_t* block) {
  Mrc_tModel* body = BodyModel(car);
  if (!body || !block) return;
  int32_t value = 0;
  Parts_LockModels();
  const int32_t applied = Mrc_ApplyDeformBlock(body, block, 1.0f, &value);
  Parts_UnlockModels();
  if (applied) SetLastWord(car->mDamageStored, value);
}

// Posts through `post` with a status word of its own and waits at most kDamageWaitMs; a word
// given up on belongs to the database service from then on. `slot` is the request's own out
// word for a result, owned the same way.
template <class Post>
intptr_t Ask(Post&& post, DbResultFree freeLate) {
  auto* word = new (std::nothrow) DbStatusWord{0};
  if (!word) return DB_OUT_OF_MEMORY;
  if (post(word) != DB_SUCCESS && word->load() != DB_TASK_EXECUTING) {
    const intptr_t r = word->load();
    delete word;
    return r == 0 ? static_cast<intptr_t>(DB_FAILURE) : r;
  }
  const intptr_t result = DbWaitStatus(word, 10, kDamageWaitMs, freeLate, true);
  if (result != DB_FAILURE_TIMEOUT) delete word;
  return result;
}

}  // namespace

void Parts_BeginRace(Parts_tCar* car) {
  if (!car) return;
  for (tPartInfo* p = car->mParts; p; p = p->mNext) {
    p->mDamageCommitted = p->mDamageLive;
    p->mWearCommitted = p->mWearLive;
  }
  std::memcpy(car->mDamageCommitted, car->mDamageLive, kSummary);
  RenewSavedDeformation(car);
}

void Parts_RestoreDamage(Parts_tCar* car) {
  if (!car) return;
  for (tPartInfo* p = car->mParts; p; p = p->mNext) {
    p->mDamageStored = p->mDamageCommitted;
    p->mWearStored = p->mWearCommitted;
  }
  std::memcpy(car->mDamageStored, car->mDamageCommitted, kSummary);
  if (car->mDeform) ApplyDeformation(car, static_cast<const uint8_t*>(car->mDeform));
}

void Parts_Checkpoint(Parts_tCar* car) {
  if (!car) return;
  for (tPartInfo* p = car->mParts; p; p = p->mNext) {
    p->mDamageLive = p->mDamageStored;
    p->mWearLive = p->mWearStored;
  }
  std::memcpy(car->mDamageLive, car->mDamageStored, kSummary);
}

int Parts_SaveWear(Parts_tCar* car, uint32_t value) {
  if (!car) return 0;
  std::vector<DbPartStatusEntry> records;
  std::vector<tPartInfo*> sources;
  for (tPartInfo* p = car->mParts; p; p = p->mNext) {
    if (p->mPart.mPartId == 0 || p->mStatusSlot == 0) continue;
    // Bit for bit: a part whose committed values are the stored ones has nothing new to say.
    if (std::memcmp(&p->mDamageCommitted, &p->mDamageStored, sizeof(float)) == 0 &&
        std::memcmp(&p->mWearCommitted, &p->mWearStored, sizeof(float)) == 0)
      continue;
    const auto damage = static_cast<int32_t>(p->mDamageCommitted * 100.0f);
    const auto wear = static_cast<int32_t>(p->mWearCommitted * 0.001f);
    records.push_back({p->mPart.mPartId, static_cast<uint32_t>(damage), static_cast<uint32_t>(wear)});
    p->mPart.mDamage = static_cast<uint32_t>(damage);
    p->mPart.mWear = static_cast<uint32_t>(wear);
  }
  if (records.empty()) return 0;
  const DbPartStatusList list{value, static_cast<uint32_t>(records.size()), records.data()};
  return Ask([&](DbStatusWord* w) { return DbSavePartWear(list, w); }, nullptr) == DB_SUCCESS ? 1 : 0;
}

int Parts_CommitAndSave(Parts_tCar* car, uint32_t value) {
  if (!car || !BodyModel(car)) return 0;
  for (tPartInfo* p = car->mParts; p; p = p->mNext) {
    p->mDamageCommitted = p->mDamageLive;
    p->mWearCommitted = p->mWearLive;
  }
  std::memcpy(car->mDamageCommitted, car->mDamageLive, kSummary);
  RenewSavedDeformation(car);
  int ok = 1;
  int32_t size = 0;
  Parts_LockModels();
  uint8_t* second = Mrc_SaveDeformBlock(BodyModel(car), &size, LastWord(car->mDamageCommitted));
  Parts_UnlockModels();
  int32_t packedSize = 0;
  uint8_t* packed = second ? Mrc_PackDeformBlock(second, &packedSize) : nullptr;
  if (packed && packedSize > 0) {
    std::vector<uint8_t> buffer(kSummary + static_cast<size_t>(packedSize));
    std::memcpy(buffer.data(), car->mDamageCommitted, kSummary);
    std::memcpy(buffer.data() + kSummary, packed, static_cast<size_t>(packedSize));
    const DbCarDamage record{car->mRef.instanceId, buffer.data(), static_cast<uint32_t>(buffer.size()), value};
    ok = Ask([&](DbStatusWord* w) { return DbSaveCarDamage(&record, w); }, nullptr) == DB_SUCCESS ? 1 : 0;
  }
  if (packed) Mrc_ReleaseBuffer(packed);
  if (second) Mrc_ReleaseBuffer(second);
  Parts_SaveWear(car, value);
  return ok;
}

int Parts_LoadDamage(Parts_tCar* car) {
  if (!car) return 0;
  Mrc_tModel* body = BodyModel(car);
  if (!body || car->mRef.instanceId == 0) return 0;
  // The reply writes the record's address into this slot, which must outlive a wait given up on:
  // after a time-out it is left to the late answer (a few bytes, once).
  auto* slot = new (std::nothrow) DbCarDamage*{nullptr};
  if (!slot) return 0;
  const intptr_t status = Ask([&](DbStatusWord* w) { return DbGetCarDamage(car->mRef.instanceId, slot, w); }, nullptr);
  if (status == DB_FAILURE_TIMEOUT) return 0;
  DbCarDamage* record = *slot;
  delete slot;
  int loaded = 0;
  if (status == DB_SUCCESS && record && record->data && record->length >= kSummary) {
    std::memcpy(car->mDamageStored, record->data, kSummary);
    std::memcpy(car->mDamageLive, record->data, kSummary);
    std::memcpy(car->mDamageCommitted, record->data, kSummary);
    Parts_LockModels();
    Mrc_RestoreVertices(body);
    Parts_UnlockModels();
    if (record->length > kSummary) {
      int32_t size = 0;
      // Applied only when the unpacker finds the block consistent with this body model; a block
      // for another model leaves the body undented.
      uint8_t* unpacked =
          Mrc_UnpackDeformBlock(record->data + kSummary, static_cast<int32_t>(record->length - kSummary), &size);
      if (unpacked) {
        ApplyDeformation(car, unpacked);
        Mrc_ReleaseBuffer(unpacked);
      }
    }
    loaded = 1;
  } else {
    Parts_LockModels();
    Mrc_RestoreVertices(body);
    Parts_UnlockModels();
    std::memset(car->mDamageStored, 0, kSummary);
    std::memset(car->mDamageLive, 0, kSummary);
    std::memset(car->mDamageCommitted, 0, kSummary);
  }
  if (record) DbFreeCarDamage(record);
  return loaded;
}

// ---- What the physics asks of the cars ----

namespace {

int32_t PlateOf(Cars_tCar* car, tVector3* centre) {
  Mrc_tModel* body = car && car->parts ? BodyModel(car->parts) : nullptr;
  if (!body) return -1;
  const int32_t index = Mrc_FindPartIndex(body, ":PPlicense");
  if (index < 0 || !body->offsets) return -1;
  *centre = body->offsets[index];
  return index;
}

void EffectEvent(Cars_tCar* car, int32_t event) { Cars_AddEffectEvent(car, 1, 71, 6, event, 1.0f); }

void Debris(Cars_tCar* car, const tVector3& at, int32_t kind, float strength, const tVector3& direction) {
  if (gCarEffectServices.debris) gCarEffectServices.debris(car, &at, kind, strength, &direction);
}

uint32_t DeformBody(Cars_tCar* car, const tVector3& at, float severity, float radius) {
  return Parts_DeformBody(car, at, severity, radius);
}

const tVehStatusHooks kStatusHooks = {Parts_Checkpoint};

}  // namespace

void Carload_Install() {
  VehStatus_SetHooks(&kStatusHooks);
  static const tPSimDamageHooks kDamage = {DeformBody, PlateOf, EffectEvent, Debris};
  PSimDamage_SetHooks(&kDamage);
}
