/*
 * Carries car and part requests between their callers, the local database and the server. An entry
 * function checks its arguments and posts an event; the request handler answers from local data or
 * sends a message remembered with the status word; the reply handler takes that pending record,
 * stores what came and answers the word. Installs and similar requests chain several steps, each
 * waited for with WaitNested on a word of its own. Argument blocks on the heap pass along this
 * path, and the step that ends it frees them. DbCatEvents_Install must run before the handlers can
 * be reached.
 */
#include "catalog/dbcatevents.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "catalog/dbapt.h"
#include "catalog/dbaudio.h"
#include "catalog/dbcarload.h"
#include "catalog/dbcatlist.h"
#include "catalog/dbjunkyd.h"
#include "catalog/dbpartdef.h"
#include "catalog/dbparttree.h"
#include "catalog/dbphysics.h"
#include "catalog/dbusedlot.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbmem.h"
#include "db/dbparts.h"
#include "db/dbquery.h"
#include "db/dbserver.h"

using commlib::LoadLE16;
using commlib::LoadLE32;
using commlib::StoreLE16;
using commlib::StoreLE32;

namespace {

// StoreEntries reads six 32-bit words and two bytes: the part id at 0, its parent at 4, the
// branded part at 8, three values at 12, 16 and 20, and the bytes at 24 and 25.
constexpr uint32_t kEntrySize = 26;     // a server part entry
// The entry count is the last field of this header, 16 bits at offset 2019.
constexpr uint32_t kCarHeader = 2021;   // reply 123 before its entries
// The count sits in the last two bytes, at offset 6.
constexpr uint32_t kListHeader = 8;     // replies 174, 175, 183, 184 before their entries
// Tested for equality: exactly 200 entries keep the request open, while 199 or none end it.
constexpr uint32_t kMoreToCome = 200;   // a loose-part reply this full is followed by another
// A longer damage record is refused before anything is sent or stored.
constexpr uint32_t kMaxDamageSent = 1000;
// Fixed by the layout of message 240: 47 ids of 4 bytes from offset 8 end at 196, where the damage
// bytes begin, and 47 of those end at 243, the size of the message.
constexpr uint32_t kStatusPerMessage = 47;
// Five minutes, far more than a nested wait by default, as a refresh fetches a whole car with
// nobody waiting for it.
constexpr uint32_t kRefreshWaitMs = 300000;

// Server codes of refusals.
constexpr uint32_t kCodeNoMoney = 3, kCodeNoMoneyCar = 13, kCodeInventoryCap = 446, kCodeInvalidData = 131,
                   kCodeNothing = 134;

bool Online() { return DbGetMode() == kDbModeOnline; }
uint32_t Persona() { return gDbService.loginPersonaId.load(); }
DbStatusWord* StatusOf(DbEvent* e) { return DbEventStatus(e, kDbStatusWord4); }
uint32_t U32(intptr_t v) { return static_cast<uint32_t>(v); }

// Hands the value back so that a handler can answer and return in one statement. The casts to int
// around it are meant for status codes; a result pointer would not survive them.
intptr_t Answer(DbStatusWord* status, intptr_t value) {
  DbSetStatus(status, value);
  return value;
}

// Refuses a missing status word before anything is queued. A caller that passes a heap block in
// arg still owns it unless this gives DB_SUCCESS.
int Post(int id, intptr_t arg, intptr_t word3, DbStatusWord* status, intptr_t word5) {
  if (!status) return DB_FAILURE;
  return DbPostWithStatus(DbEvent{id, arg, word3, reinterpret_cast<intptr_t>(status), word5}, status,
                          kDbStatusWord4);
}

// A message of `size` payload bytes with its id, every other byte zero; null when none can be had.
KMessage* NewMsg(uint16_t id, uint32_t size, uint8_t** payload) {
  // The size includes the two bytes of the id, so fields start at offset 2 and places that are not
  // written go out as zero.
  KMessage* msg = nullptr;
  if (!DbAllocMsg(&msg, payload, size) || !*payload) return nullptr;
  std::memset(*payload, 0, size);
  StoreLE16(*payload, id);
  return msg;
}

// Sends {id, u32 value} (10 bytes), remembered with the status word and the user data.
int SendIdMsg(uint16_t id, uint32_t value, DbStatusWord* status, void* data, int remember = 1,
              void* context = nullptr) {
  // The value takes offsets 2 to 5 and the last four bytes stay zero. With remember 0 no reply is
  // expected, so status and data may be null.
  uint8_t* p = nullptr;
  KMessage* msg = NewMsg(id, 10, &p);
  if (!msg) return DB_FAILURE;
  StoreLE32(p + 2, value);
  return DbSendMsg(msg, data, status, remember, context);
}

// Waits inside a handler for a reply of the server: incoming messages run meanwhile, posted events
// wait. A wait that runs out gives its request up, so a late reply writes nothing. The handler's own
// word is set to 2 through DbSetStatus, as an entry function's is: each such request is seen to
// start, and to end once.
intptr_t WaitNested(DbStatusWord* word, int timeoutMs = kDbNestedWaitMs) {
  // The word must hold DB_TASK_EXECUTING before the request is sent; otherwise the loop ends at
  // once with a stale value. The steady clock keeps the limit right when the system time is
  // changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (word->load() == DB_TASK_EXECUTING) {
    // The words waited on here live on the stack of the calling function, so the request has to be
    // given up before that function returns.
    if (std::chrono::steady_clock::now() >= until) return DbTimeOutRequest(word);
    if (!DbPumpAndPoll(0)) break;  // the service stops: the word stays as it is
  }
  return word->load();
}

// The reply's pending request; false (and nothing answered) when none is pending under its key.
bool Take(KMessage* msg, DbPending* rec) { return DbTakePending(msg->Seq(), rec); }
// A pending record gives back what DbSendMsg was handed: the status word as first, the data as
// second and the context as context.
DbStatusWord* Word(const DbPending& rec) { return static_cast<DbStatusWord*>(rec.first); }

// The refusal code of a reply: a bare failure message names itself, else the word at offset 4.
uint32_t RefusalCode(KMessage* msg, const uint8_t* payload) {
  // The message's own id is looked at first because a bare failure message has no room for a code
  // at offset 4.
  const uint32_t own = msg->Len() >= 2 ? LoadLE16(payload) : 0;
  if (own == kCodeInvalidData || own == kCodeNothing) return own;
  // A message too short for a code gives 0, which matches none of the refusal codes, so callers
  // fall through to their general failure.
  return msg->Len() >= 8 ? LoadLE32(payload + 4) : 0;
}

// Writes the server's part entries with their owner, then their parents, so that a child may come
// before its parent. `parentsOf` says which entries get their parent set. False when the database
// refused one: then none of them is kept.
template <class Which>
bool StoreEntries(const uint8_t* entries, uint32_t n, uint32_t owner, Which parentsOf) {
  DbPartStore store;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = entries + i * kEntrySize;
    // The parent goes in as 0 and is set in the second pass. After it the store expects byteA,
    // damage, wear, valueC and valueD: the damage is the byte at 25, the wear the word at 20, and
    // the words at 12 and 16 come last.
    store.Write(LoadLE32(e), owner, LoadLE32(e + 8), 0, e[24], e[25], LoadLE32(e + 20), LoadLE32(e + 12),
                LoadLE32(e + 16));
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = entries + i * kEntrySize;
    if (parentsOf(i, LoadLE32(e + 4))) store.SetParent(LoadLE32(e), LoadLE32(e + 4));
  }
  // Asked once at the end, so that a refusal in either pass counts.
  return !store.Failed();
}

// A one-record part-list result holding a part id (the new-car lot's purchase answer).
intptr_t PartIdResult(uint32_t partId) {
  DbMemHandle* own = DbMemAlloc(sizeof(DbPartListResult));
  DbMemHandle* block = DbMemAlloc(sizeof(PartRecord));
  // Either allocation may have failed, so both handles are released, the null one included.
  if (!own || !block) {
    DbMemFree(own);
    DbMemFree(block);
    return DB_OUT_OF_MEMORY;
  }
  auto* list = static_cast<DbPartListResult*>(own->data);
  auto* record = static_cast<PartRecord*>(block->data);
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->mPartId = partId;
  *list = {own, 1, 1, record, block};
  return reinterpret_cast<intptr_t>(list);
}

// The tree of a part into a catalogue part list (no slots, with details, in the walk's order).
intptr_t TreeAsPartList(uint32_t partId) {
  // On success the tree's records and block pass to the list and must not be freed through the
  // tree. A read that fails is reported as DB_FAILURE whatever its own code was.
  DbPartTree tree;
  const int status = DbPartTreeRead(partId, DbWalkOptions{0, 0, 1, 0}, &tree);
  if (status != DB_SUCCESS) return DB_FAILURE;
  DbMemHandle* own = DbMemAlloc(sizeof(DbCatalogPartList));
  if (!own) {
    DbPartTreeFree(&tree);
    return DB_FAILURE;
  }
  auto* list = static_cast<DbCatalogPartList*>(own->data);
  *list = {0, tree.count, tree.records, own, tree.capacity, tree.block};
  return reinterpret_cast<intptr_t>(list);
}

// ---- Requests that other requests run and wait for ----

// The purchase's argument block: exactly one of the two status words is set.
struct PurchaseArgs {
  // For a vehicle value2 is the skin and value3 the vehicle traded in; for other parts neither is
  // sent.
  uint32_t personaId, brandedPartId, dealerId, value2, value3;
  DbStatusWord* purchase;
  DbStatusWord* vehicle;
};

// Which word is set also decides the form of the answer: `purchase` gets a car list, `vehicle` a
// part list with nothing but the new id.
DbStatusWord* PurchaseWord(const PurchaseArgs* a) { return a->purchase ? a->purchase : a->vehicle; }

// Sends the purchase message of the block's part; takes the block. The value answered.
intptr_t StartPurchase(PurchaseArgs* a) {
  DbStatusWord* status = PurchaseWord(a);
  PartRecord part;
  std::memset(static_cast<void*>(&part), 0, sizeof part);
  // Only the branded id is known; the catalogue read supplies the type and the group mark that
  // choose between messages 142, 277 and 176.
  part.mBrandedPartId = a->brandedPartId;
  if (a->brandedPartId == 0 || DbFillCatalogFields(1, &part, 0, 0, 1) != DB_SUCCESS) {
    std::free(a);
    return Answer(status, DB_FAILURE);
  }
  uint8_t* p = nullptr;
  KMessage* msg = nullptr;
  if (part.mAptId == kAptVehicle) {
    if ((msg = NewMsg(142, 18, &p))) {
      // Here the dealer comes before the branded part; messages 277 and 176 below have the two the
      // other way round.
      StoreLE32(p + 2, a->dealerId);
      StoreLE32(p + 6, a->brandedPartId);
      StoreLE32(p + 10, a->value2);
      StoreLE32(p + 14, a->value3);
    }
  } else if ((msg = NewMsg(part.mIsGroup ? 277 : 176, 10, &p))) {
    StoreLE32(p + 2, a->brandedPartId);
    StoreLE32(p + 6, a->dealerId);
  }
  // Travels as the context of the pending record; DbOnPurchaseReply stores it with the new
  // vehicle's row.
  const intptr_t skin = part.mAptId == kAptVehicle ? a->value2 : 0;
  // Once the message is sent the block belongs to the pending record and DbOnPurchaseReply frees
  // it. If it cannot be sent, no reply will come, so the block is freed and the word answered
  // here.
  if (!msg || DbSendMsg(msg, a, status, 1, reinterpret_cast<void*>(skin)) != DB_SUCCESS) {
    std::free(a);
    return Answer(status, DB_FAILURE);
  }
  // The word is left alone: it still says that the task is running until the reply answers it.
  return DB_TASK_EXECUTING;
}

// Buys a part for the logged-in persona and waits: the car-list result, or a code.
intptr_t BuyAndWait(uint32_t brandedPartId, uint32_t dealerId, uint32_t personaId) {
  // The word is set to running before the start, since a refusal may be answered inside
  // StartPurchase and must not be overwritten afterwards.
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  auto* a = static_cast<PurchaseArgs*>(std::calloc(1, sizeof(PurchaseArgs)));
  if (!a) return DB_INCOMPATIBLE;
  *a = {personaId, brandedPartId, dealerId, 0, 0, &word, nullptr};
  // The returned value is not needed: a refusal is also written to the word, and the block is
  // taken over in either case.
  StartPurchase(a);
  return WaitNested(&word);
}

// Detaches a part: online the server first (message 182), then here; an engine block takes the
// other members of its engine group along. The first detach's status.
int Detach(uint32_t partId, bool followEngine = true) {
  // Parent and type are read before the part is detached, because afterwards the old parent could
  // no longer be looked up.
  const uint32_t parent = DbPartGetParent(partId);
  const uint32_t apt = DbGetPartAptId(partId);
  if (Online()) {
    DbStatusWord word{0};
    DbSetStatus(&word, DB_TASK_EXECUTING);
    uint8_t* p = nullptr;
    KMessage* msg = NewMsg(182, 10, &p);
    if (!msg) return DB_FAILURE;
    StoreLE32(p + 2, partId);
    if (DbSendMsg(msg, reinterpret_cast<void*>(static_cast<uintptr_t>(partId)), &word, 1, nullptr) != DB_SUCCESS)
      return DB_FAILURE;
    const intptr_t answered = WaitNested(&word);
    // A refusal by the server returns before the local parent is changed, so both sides still
    // agree. A value that is no status code is turned into DB_FAILURE.
    if (answered != DB_SUCCESS) return static_cast<int>(DbIsStatusCode(answered) ? answered : intptr_t{DB_FAILURE});
  }
  const int status = DbPartSetParent(partId, 0);
  if (status == DB_SUCCESS && followEngine && apt == kAptEngineBlock && parent != 0) {
    DbPartTree tree;
    // Reads what is left below the old parent; the block itself is already gone from there.
    if (DbPartTreeRead(parent, DbWalkOptions{0, 0, 1, 0}, &tree) == DB_SUCCESS) {
      // Index 0 is the engine group itself, and only its direct members are detached, since parts
      // below them move along. Passing false keeps the members from starting this search again;
      // their results do not change the one returned.
      for (uint32_t i = 1; i < tree.count; ++i)
        if (tree.records[i].mParentPartId == parent) Detach(tree.records[i].mPartId, false);
      DbPartTreeFree(&tree);
    }
  }
  return status;
}

// Destroys a part: online the server is told (no reply), then the local tree goes.
int Destroy(uint32_t partId) {
  // Part id 0 stands for an empty place, so there is nothing to destroy and that counts as
  // success.
  if (partId == 0) return DB_SUCCESS;
  if (Online()) SendIdMsg(214, partId, nullptr, nullptr, 0);
  return DbPartDestroy(partId);
}

// The attach argument block.
struct AttachArgs {
  // A plain attach uses these three ids. An install into a slot uses the part id with the array,
  // count and slot index, and finds parent and point itself. partsBlock owns the memory behind the
  // array and must be freed with the block.
  uint32_t partId, parentPartId, attachPointId;
  const PartRecord* parts;  // a copy of the car's array for an install into a slot, else null
  uint32_t count, slotIndex;
  DbMemHandle* partsBlock;
};

// Attaches a part (plain attach); the value answered, 2 while the server answers.
intptr_t StartAttach(uint32_t partId, uint32_t parent, uint32_t point, DbStatusWord* status) {
  // Attach points run from 0 to 11, the twelve values that kAttachOrder of the car loader puts in
  // order.
  if (point >= 12) return Answer(status, DB_INVALID_CONNECTIONPT);
  if (!Online())
    return Answer(status, DbPartSetParentAndAttach(partId, parent, point) == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE);
  // The reply handler takes the three ids from this block and not from the message, so they have
  // to wait with the pending record.
  auto* a = static_cast<AttachArgs*>(std::calloc(1, sizeof(AttachArgs)));
  uint8_t* p = nullptr;
  KMessage* msg = a ? NewMsg(181, 14, &p) : nullptr;
  if (!msg) {
    std::free(a);
    return Answer(status, DB_FAILURE);
  }
  *a = {partId, parent, point, nullptr, 0, 0, nullptr};
  StoreLE32(p + 2, partId);
  StoreLE32(p + 6, parent);
  StoreLE32(p + 10, point);
  // From here DbOnAttachReply frees the block; only a failed send leaves it to this function.
  if (DbSendMsg(msg, a, status, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(partId))) != DB_SUCCESS) {
    std::free(a);
    return Answer(status, DB_FAILURE);
  }
  return DB_TASK_EXECUTING;
}

int AttachAndWait(uint32_t partId, uint32_t parent, uint32_t point) {
  // Gives StartAttach a word of its own, so the caller's request stays open for the steps that
  // follow.
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  StartAttach(partId, parent, point, &word);
  const intptr_t v = WaitNested(&word);
  return DbIsStatusCode(v) ? static_cast<int>(v) : DB_FAILURE;
}

// The new part of a purchase result: the first record's part id, 0 for a code.
uint32_t BoughtPartId(intptr_t result) {
  // Takes the result over: the id is read before the list is freed, so the caller has nothing left
  // to release. A code needs no freeing.
  if (DbIsStatusCode(result)) return 0;
  const auto* list = reinterpret_cast<const DbCarListResult*>(result);
  const uint32_t id = list->car && list->car->partCount ? list->car->parts[0].mPartId : 0;
  DbFreeCarList(result);
  return id;
}

// Installs into slot i: the slot emptied, the groups it needs bought and attached, the part attached.
int InstallIntoSlot(const AttachArgs& a) {
  // Works in three stages: an occupied slot is emptied and the car read again, missing groups on
  // the way up are bought and attached, and the part goes on last. `parts` first points to the
  // caller's copy and later perhaps into the car read again.
  if (!a.parts || a.slotIndex >= a.count || a.count == 0) return DB_FAILURE;
  const PartRecord* parts = a.parts;
  uint32_t count = a.count;
  uint32_t slot = a.slotIndex;
  intptr_t reread = DB_FAILURE;
  // Detaching changes the car, and an engine block takes other members along, so the old array and
  // the slot index can no longer be trusted. The slot is found again by type and attach point.
  if (parts[slot].mPartId != 0) {
    const int removed = Detach(parts[slot].mPartId);
    if (removed != DB_SUCCESS) return removed;
    const uint32_t vehicle = parts[0].mPartId;
    if (DbCarCacheState(vehicle) != DB_CAR_IS_CACHED) return DB_FAILURE;
    reread = DbLoadCarLocal(vehicle, nullptr, 0);
    if (DbIsStatusCode(reread)) return DB_FAILURE;
    // The car stays allocated until the end of the function, since `parts` and the slot refer to
    // its records.
    const CarRecord* car = reinterpret_cast<DbCarListResult*>(reread)->car;
    bool found = false;
    for (uint32_t i = 0; i < car->partCount && !found; ++i)
      if (DbAptMatches(car->parts[i].mAptId, parts[slot].mAptId) &&
          car->parts[i].mAttachPointId == parts[slot].mAttachPointId) {
        found = true;
        // The search must stop at this match: the slot is now an index of the new array, while
        // `parts` still names the old one until after the loop.
        slot = i;
      }
    parts = car->parts;
    count = car->partCount;
    if (!found) {
      DbFreeCarList(reread);
      return DB_FAILURE;
    }
  }
  PartRecord* chain = nullptr;
  uint32_t chainCount = 0;
  // The chain lists the groups the slot depends on, with the slot's own parent at index 0 and the
  // farthest one last. It comes from the heap and is freed below.
  DbCarDependencyChain(parts, static_cast<int32_t>(slot), &chain, &chainCount, 1, count);
  int result = DB_SUCCESS;
  // Only groups are bought without being asked for. A real part in the chain stops the install
  // before any purchase is made.
  for (uint32_t k = 0; k < chainCount && result == DB_SUCCESS; ++k)
    if (!chain[k].mIsGroup) result = DB_INCOMPATIBLE;
  // Runs from the farthest group inwards, so that a parent exists before its child is attached: of
  // three groups, 2 comes first, then 1 goes onto it, then 0. Testing before the decrement ends
  // the unsigned count after index 0.
  for (uint32_t k = chainCount; k-- > 0 && result == DB_SUCCESS;) {
    DbDaoRecordset* rs = nullptr;
    uint32_t branded = 0;
    // Takes the first branded part of the group's type that the catalogue lists; without one the
    // install ends as incompatible.
    if (DbSelectArgs("SELECT BrandedPart.BrandedPartID FROM PartType INNER JOIN BrandedPart ON PartType.PartTypeID "
                     "= BrandedPart.PartTypeID WHERE (PartType.AbstractPartTypeID=?1);",
                     {DbVariant::Long(static_cast<int32_t>(chain[k].mAptId))}, &rs) == DB_SUCCESS) {
      branded = DbFetchFirstULong(rs);
      DbCloseRecordset(rs);
    }
    const uint32_t bought = branded ? BoughtPartId(BuyAndWait(branded, 0, Persona())) : 0;
    if (bought == 0) {
      result = DB_INCOMPATIBLE;
      break;
    }
    chain[k].mPartId = bought;
    // The next group inwards gets the id just bought as its parent, in place of the empty slot.
    if (k > 0) chain[k - 1].mParentPartId = bought;
    if (AttachAndWait(bought, chain[k].mParentPartId, chain[k].mAttachPointId) != DB_SUCCESS)
      result = DB_INCOMPATIBLE;
  }
  if (result == DB_SUCCESS) {
    // With a chain, the part goes onto the last group bought; without one, onto the slot's
    // existing parent. The index is tested for a negative value and against the count before it is
    // used, and 0 means that there is no parent.
    const uint32_t parent = chainCount ? chain[0].mPartId
                                       : (parts[slot].mParentIndex >= 0 && static_cast<uint32_t>(parts[slot].mParentIndex) < count
                                              ? parts[parts[slot].mParentIndex].mPartId
                                              : 0);
    // A slot under an empty group that nothing made it depend on has no part to go on: the part
    // stays loose rather than be reported installed.
    result = parent == 0 ? DB_INCOMPATIBLE : AttachAndWait(a.partId, parent, parts[slot].mAttachPointId);
  }
  std::free(chain);
  // If the car was not read again, this still holds DB_FAILURE, a status code and not a list.
  DbFreeCarList(reread);
  return result;
}

// ---- Damage ----

struct DamageArgs {
  uint32_t vehicleId;
  DbCarDamage** out;
};

// Sends message 202 of a damage record (not remembered): 1, 3 or 5.
int SendDamage(uint32_t vehicleId, uint32_t value, const uint8_t* data, uint32_t length) {
  uint8_t* p = nullptr;
  // Twelve bytes of header, the data and one zero byte after it: 100 bytes of damage make a
  // message of 113. A length of 0 is how DbOnClearCarDamage reports that there is none.
  KMessage* msg = NewMsg(202, length + 13, &p);
  if (!msg) return DB_OUT_OF_MEMORY;
  StoreLE32(p + 2, vehicleId);
  StoreLE32(p + 6, value);
  StoreLE16(p + 10, static_cast<uint16_t>(length));
  if (length) std::memcpy(p + 12, data, length);
  return DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
}

// ---- Part status ----

struct StatusArgs {
  // The block is allocated longer than the struct, so `entries` really holds `count` elements
  // behind this header.
  uint32_t tag;
  uint32_t count;
  DbPartStatusEntry entries[1];
};

StatusArgs* CopyStatus(const DbPartStatusList& list) {
  // At least 1, because the struct already contains one entry: for an empty list n - 1 would
  // otherwise wrap. Three entries add room for two more.
  const size_t n = list.count ? list.count : 1;
  auto* a = static_cast<StatusArgs*>(std::calloc(1, sizeof(StatusArgs) + (n - 1) * sizeof(DbPartStatusEntry)));
  if (!a) return nullptr;
  a->tag = list.tag;
  a->count = list.count;
  if (list.count) std::memcpy(a->entries, list.entries, list.count * sizeof(DbPartStatusEntry));
  return a;
}

}  // namespace

// ---- Entry functions ----

int DbGetCar(uint32_t vehicleId, DbStatusWord* status, int slotMode) { return Post(145, vehicleId, 0, status, slotMode); }

int DbLoadLocalCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind) {
  return Post(707, brandedVehicleId, 0, status, readerKind);
}

int DbRefreshCar(uint32_t vehicleId) {
  // Has no status word, so the caller learns whether the refresh was queued but not how it ended.
  if (!Online() || vehicleId == 0) return DB_FAILURE;
  return DbPostEvent(DbEvent{736, vehicleId, 0, 0, 0});
}

namespace {
// Copies the arguments to the heap because the caller's object is gone when the handler runs.
// After a successful post the block belongs to DbOnPurchase; after a failed one it is freed here.
int PostPurchase(const PurchaseArgs& args, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  auto* a = static_cast<PurchaseArgs*>(std::malloc(sizeof(PurchaseArgs)));
  if (!a) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  *a = args;
  const int posted = Post(176, reinterpret_cast<intptr_t>(a), 0, status, 0);
  if (posted != DB_SUCCESS) std::free(a);
  return posted;
}
}  // namespace

int DbPurchase(uint32_t brandedPartId, uint32_t personaId, uint32_t dealerId, uint32_t value2, uint32_t value3,
               DbStatusWord* status) {
  // The word goes into the `purchase` field, so the answer comes as a car list.
  return PostPurchase({personaId, brandedPartId, dealerId, value2, value3, status, nullptr}, status);
}

int DbPurchaseVehicle(uint32_t brandedVehicleId, uint32_t personaId, uint32_t dealerId, uint32_t skinId,
                      uint32_t tradeInVehicleId, DbStatusWord* status) {
  // The word goes into the `vehicle` field, so the answer is a part list with the new id, to be
  // freed with DbFreeVehicleResult. Skin and trade-in travel as value2 and value3.
  return PostPurchase({personaId, brandedVehicleId, dealerId, skinId, tradeInVehicleId, nullptr, status}, status);
}

void DbFreeVehicleResult(intptr_t result) { DbFreePartList(result); }

namespace {
struct InstallArgs {
  uint32_t brandedPartId, personaId, slotPartId, attachPointId, parentPartId, dealerId;
  DbCarListResult* car;
};
}  // namespace

int DbInstallPart(uint32_t brandedPartId, uint32_t personaId, uint32_t slotPartId, uint32_t attachPointId,
                  uint32_t parentPartId, uint32_t dealerId, const CarRecord* car, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // No new part means that the slot is to be emptied: event 769 detaches the old part and destroys
  // it.
  if (brandedPartId == 0) {
    if (slotPartId == 0) return static_cast<int>(Answer(status, DB_FAILURE));
    return Post(769, slotPartId, 0, status, 0);
  }
  if (!car || personaId == 0 || parentPartId == 0) return static_cast<int>(Answer(status, DB_FAILURE));
  auto* a = static_cast<InstallArgs*>(std::malloc(sizeof(InstallArgs)));
  // The copy is tried only when the block was had, so the one test below covers both failures, and
  // freeing a null block does no harm.
  DbCarListResult* copy = a ? DbCopyCar(car) : nullptr;
  if (!copy) {
    std::free(a);
    return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  }
  *a = {brandedPartId, personaId, slotPartId, attachPointId, parentPartId, dealerId, copy};
  const int posted = Post(768, reinterpret_cast<intptr_t>(a), 0, status, 0);
  // No handler will run after a failed post, so the copied car goes here, and then the block that
  // pointed to it.
  if (posted != DB_SUCCESS) {
    DbFreeCarList(reinterpret_cast<intptr_t>(copy));
    std::free(a);
  }
  return posted;
}

namespace {
int PostAttach(const AttachArgs& args, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  auto* a = static_cast<AttachArgs*>(std::malloc(sizeof(AttachArgs)));
  if (!a) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  *a = args;
  const int posted = Post(181, reinterpret_cast<intptr_t>(a), 0, status, 0);
  // The array's handle is read from the block, so it has to be freed before the block itself.
  if (posted != DB_SUCCESS) {
    DbMemFree(a->partsBlock);
    std::free(a);
  }
  return posted;
}
}  // namespace

int DbInstallIntoSlot(uint32_t partId, const PartRecord* parts, uint32_t count, uint32_t slotIndex,
                      DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (!parts || count == 0 || slotIndex >= count) return static_cast<int>(Answer(status, DB_FAILURE));
  // The handler works on a copy: the caller's array may go once this returns.
  DbMemHandle* block = DbMemAlloc(count * static_cast<uint32_t>(sizeof(PartRecord)));
  if (!block) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  std::memcpy(block->data, parts, count * sizeof(PartRecord));
  // Parent and attach point are passed as 0, because InstallIntoSlot takes both from the slot's
  // record.
  return PostAttach({partId, 0, 0, static_cast<const PartRecord*>(block->data), count, slotIndex, block}, status);
}

int DbAttachPart(uint32_t partId, uint32_t parentPartId, uint32_t attachPointId, DbStatusWord* status) {
  // The null array tells DbOnAttachPart that this is a plain attach.
  return PostAttach({partId, parentPartId, attachPointId, nullptr, 0, 0, nullptr}, status);
}

int DbSendPartOrder(uint32_t partId, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (DbGetMode() == kDbModeLocal) return static_cast<int>(Answer(status, DB_FAILURE));
  // Event 182 is the detach: DbOnDetachPart asks the server and then clears the parent here.
  return Post(182, partId, 0, status, 0);
}

int DbDestroyPart(uint32_t partId, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // Answered at once without an event; the word is still written, so a caller that waits on it
  // goes on.
  if (partId == 0) return static_cast<int>(Answer(status, DB_SUCCESS));
  return Post(214, partId, 0, status, 0);
}

// The user data goes with the event as its third word and from there into the pending record of
// message 183.
int DbFetchPart(uint32_t partId, uint32_t userData, DbStatusWord* status) {
  return Post(183, partId, userData, status, 0);
}
int DbFetchLooseParts(uint32_t personaId, DbStatusWord* status) { return Post(174, personaId, 0, status, 0); }
// The type only decides whether the message for a group or the one for a single part is sent.
int DbRepairPart(uint32_t partId, uint32_t aptId, DbStatusWord* status) { return Post(177, partId, aptId, status, 0); }
int DbGetPartCost(uint32_t partId, DbStatusWord* status) { return Post(740, partId, 0, status, 0); }
void DbFreePartCost(intptr_t result) { DbMemFreeResult(result); }
int DbPurgePersonaParts(uint32_t personaId) { return DbPostEvent(DbEvent{738, personaId, 0, 0, 0}); }

int DbSendPartStatus(const DbPartStatusList& list) {
  if (list.count == 0 || !list.entries || !Online()) return DB_FAILURE;
  StatusArgs* a = CopyStatus(list);
  if (!a) return DB_FAILURE;
  // The function given with the event can free the copy from the event's argument. When the post
  // is refused the copy is freed below.
  if (DbPostEvent(DbEvent{240, reinterpret_cast<intptr_t>(a), 0, 0, 0}, kDbStatusNone,
                  [](intptr_t arg) { std::free(reinterpret_cast<void*>(arg)); }) != DB_SUCCESS) {
    std::free(a);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

int DbSavePartWear(const DbPartStatusList& list, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  StatusArgs* a = CopyStatus(list);
  // An empty list is copied too, as a block with count 0, so null can only mean that memory ran
  // out.
  if (!a) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  const int posted = Post(241, reinterpret_cast<intptr_t>(a), 0, status, 0);
  if (posted != DB_SUCCESS) std::free(a);
  return posted;
}

int DbSaveCarDamage(const DbCarDamage* record, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (!record) return static_cast<int>(Answer(status, DB_FAILURE));
  // The handler gets its own copy, so the caller keeps its record and may free it at once.
  DbCarDamage* copy = DbNewCarDamage(record->vehicleId, record->data, record->length, record->value);
  if (!copy) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  const int posted = Post(202, reinterpret_cast<intptr_t>(copy), 0, status, 0);
  if (posted != DB_SUCCESS) DbFreeCarDamage(copy);
  return posted;
}

// Event 743 runs DbOnClearCarDamage: the server is sent an empty damage record and the local store
// is given none.
int DbLoadCarDamage(uint32_t vehicleId, DbStatusWord* status) { return Post(743, vehicleId, 0, status, 0); }

int DbGetCarDamage(uint32_t vehicleId, DbCarDamage** record, DbStatusWord* status) {
  // Cleared first so that the caller finds null after a failure. The address is kept until the
  // answer comes, so the variable must stay valid that long.
  if (record) *record = nullptr;
  return Post(215, vehicleId, reinterpret_cast<intptr_t>(record), status, 0);
}

int DbGetCarSkins(uint32_t skinId, DbStatusWord* status) { return Post(730, skinId, 0, status, 0); }
int DbGetVehicleSkins(uint32_t brandedVehicleId, DbStatusWord* status, uint32_t filter) {
  return Post(729, brandedVehicleId, 0, status, filter);
}
int DbGetSkinNameList(DbSkinNameList* list, DbStatusWord* status) {
  // The handler fills this same list later, so it must live until the status word is answered.
  if (list) *list = DbSkinNameList{};
  return Post(764, reinterpret_cast<intptr_t>(list), 0, status, 0);
}
int DbGetPartInfoList(const PartRecord* parts, uint32_t count, DbStatusWord* status) {
  // The array goes by address and is not copied, unlike in DbInstallIntoSlot: it has to stay
  // unchanged until the word is answered.
  return Post(765, reinterpret_cast<intptr_t>(parts), count, status, 0);
}

// ---- Request handlers ----

int DbOnGetCar(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t vehicleId = U32(e->arg);
  const auto slotMode = static_cast<int>(e->word5);
  if (vehicleId == 0) return static_cast<int>(Answer(status, DB_FAILURE));
  const int state = DbCarCacheState(vehicleId);
  if (state == DB_FAILURE) return static_cast<int>(Answer(status, DB_FAILURE));
  // A car with parts in the local database is loaded from there without asking the server; the
  // load writes the status word itself.
  if (state == DB_CAR_IS_CACHED) {
    DbLoadCarLocal(vehicleId, status, slotMode);
    return DB_SUCCESS;
  }
  // The slot mode travels as the pending record's data, and DbOnCarReply reads it back for its own
  // load.
  if (SendIdMsg(145, vehicleId, status, reinterpret_cast<void*>(static_cast<intptr_t>(slotMode))) != DB_SUCCESS)
    Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnLoadLocalCar(DbEvent* e) {
  DbBuildStockCar(U32(e->arg), StatusOf(e), static_cast<int>(e->word5));
  return DB_SUCCESS;
}

int DbOnRefreshCar(DbEvent* e) {
  const uint32_t vehicleId = U32(e->arg);
  if (vehicleId == 0) return DB_FAILURE;
  DbVehicleForgetDamage(vehicleId);
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  // The null data means slot mode 0 when the reply loads the car.
  if (SendIdMsg(145, vehicleId, &word, nullptr) != DB_SUCCESS) return DB_FAILURE;
  // Follows the send, so that a request that could not go out leaves the local car in place.
  DbPartDestroy(vehicleId);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefreshWaitMs);
  while (word.load() == DB_TASK_EXECUTING) {
    if (std::chrono::steady_clock::now() >= until) {
      DbTimeOutRequest(&word);
      break;
    }
    // Runs only incoming messages, where the reply will be among them, and pauses for a tenth of a
    // second when the call gives a value other than 0.
    if (DbRunIncoming() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The refresh is after the rows that the reply stored; the car loaded along with them has no
  // reader and is released.
  DbFreeCarList(word.load());
  return DB_SUCCESS;
}

int DbOnPurchase(DbEvent* e) {
  auto* a = reinterpret_cast<PurchaseArgs*>(e->arg);
  if (!a) return static_cast<int>(Answer(StatusOf(e), DB_FAILURE));
  // Takes the block over and answers the word itself when the purchase cannot start.
  StartPurchase(a);
  return DB_SUCCESS;
}

int DbOnInstallPart(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  auto* a = reinterpret_cast<InstallArgs*>(e->arg);
  if (!a) return static_cast<int>(Answer(status, DB_FAILURE));
  int result = DB_SUCCESS;
  // Buys before touching the old part, so a refused purchase leaves the car as it was. If a later
  // step fails, the new part stays bought but is not attached.
  const uint32_t bought = BoughtPartId(BuyAndWait(a->brandedPartId, a->dealerId, a->personaId));
  if (bought == 0) result = DB_FAILURE;
  if (result == DB_SUCCESS && a->slotPartId != 0) {
    result = Detach(a->slotPartId);
    // The old part is destroyed only after a successful detach, and the attach then finds its
    // place free.
    if (result == DB_SUCCESS) result = Destroy(a->slotPartId);
  }
  if (result == DB_SUCCESS) result = AttachAndWait(bought, a->parentPartId, a->attachPointId);
  DbFreeCarList(reinterpret_cast<intptr_t>(a->car));
  std::free(a);
  Answer(status, result);
  return result;
}

int DbOnRemoveDestroyPart(DbEvent* e) {
  const uint32_t partId = U32(e->arg);
  // Part id 0 is a failure here, while a plain destroy of 0 succeeds: there is no part to remove.
  int result = partId == 0 ? DB_FAILURE : Detach(partId);
  if (result == DB_SUCCESS) result = Destroy(partId);
  Answer(StatusOf(e), result);
  return result;
}

int DbOnAttachPart(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  auto* a = reinterpret_cast<AttachArgs*>(e->arg);
  if (!a) return static_cast<int>(Answer(status, DB_FAILURE));
  if (!a->parts) {
    // StartAttach makes a block of its own when it needs one, so the arguments are copied to the
    // stack and the event's block is freed first.
    const AttachArgs args = *a;
    std::free(a);
    StartAttach(args.partId, args.parentPartId, args.attachPointId, status);
    return DB_SUCCESS;
  }
  const int result = InstallIntoSlot(*a);
  DbMemFree(a->partsBlock);
  std::free(a);
  Answer(status, result);
  return result;
}

int DbOnDetachPart(DbEvent* e) {
  const int result = Detach(U32(e->arg));
  Answer(StatusOf(e), result);
  return result;
}

int DbOnDestroyPart(DbEvent* e) {
  const int result = Destroy(U32(e->arg));
  Answer(StatusOf(e), result);
  return result;
}

int DbOnFetchPart(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t partId = U32(e->arg);
  if (!Online()) return static_cast<int>(Answer(status, DB_FAILURE));
  // The server's reply answers a separate word with a mere code. The caller's word stays open
  // until the stored tree has been read into a list.
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  if (SendIdMsg(183, partId, &word, reinterpret_cast<void*>(e->word3)) != DB_SUCCESS)
    return static_cast<int>(Answer(status, DB_FAILURE));
  if (WaitNested(&word) != DB_SUCCESS) return static_cast<int>(Answer(status, DB_FAILURE));
  Answer(status, TreeAsPartList(partId));
  return DB_SUCCESS;
}

int DbOnLooseParts(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t persona = U32(e->arg);
  if (!Online()) return static_cast<int>(Answer(status, DB_FAILURE));
  uint8_t* p = nullptr;
  KMessage* msg = NewMsg(174, 10, &p);
  const int sent = msg ? DbSendMsg(msg, reinterpret_cast<void*>(static_cast<uintptr_t>(persona)), status, 1, nullptr)
                       : DB_FAILURE;
  if (sent != DB_SUCCESS) return static_cast<int>(Answer(status, sent));
  // Follows a successful send, so the old local list is kept when the server cannot be asked. The
  // reply then stores the current one.
  DbPurgeLooseParts(persona);
  return DB_SUCCESS;
}

int DbOnRepairPart(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t partId = U32(e->arg);
  // Both messages are answered through DbOnRepairReply, which repairs the whole tree below the
  // part.
  const uint16_t id = DbAptIsGroup(U32(e->word3)) ? 178 : 177;
  if (SendIdMsg(id, partId, status, reinterpret_cast<void*>(static_cast<uintptr_t>(partId))) != DB_SUCCESS)
    Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnPartCost(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t partId = U32(e->arg);
  // A part whose type is not known here is refused without asking the server.
  if (DbGetPartAptId(partId) == 0 ||
      SendIdMsg(300, partId, status, reinterpret_cast<void*>(static_cast<uintptr_t>(partId))) != DB_SUCCESS)
    Answer(status, DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnPurgePersonaParts(DbEvent* e) { return DbPurgePersonaPartsLocal(U32(e->arg)); }

int DbOnPartStatus(DbEvent* e) {
  auto* a = reinterpret_cast<StatusArgs*>(e->arg);
  if (!a) return DB_FAILURE;
  // Sends the list in pieces: 100 entries go out as 47, 47 and 6, and the unused places of the
  // last message stay zero.
  for (uint32_t first = 0; first < a->count; first += kStatusPerMessage) {
    const uint32_t n = a->count - first < kStatusPerMessage ? a->count - first : kStatusPerMessage;
    uint8_t* p = nullptr;
    KMessage* msg = NewMsg(240, 243, &p);
    // When memory runs out the remaining entries are dropped; there is no status word to tell
    // anyone.
    if (!msg) break;
    StoreLE32(p + 2, a->tag);
    for (uint32_t k = 0; k < n; ++k) {
      StoreLE32(p + 8 + 4 * k, a->entries[first + k].partId);
      // Only the low eight bits of the damage fit, in a row of bytes that runs parallel to the ids
      // above.
      p[196 + k] = static_cast<uint8_t>(a->entries[first + k].damage);
    }
    DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
  }
  std::free(a);
  return DB_SUCCESS;
}

int DbOnSavePartWear(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  auto* a = reinterpret_cast<StatusArgs*>(e->arg);
  if (!a) return static_cast<int>(Answer(status, DB_FAILURE));
  uint8_t* p = nullptr;
  // The count must fit its 16-bit field. An entry takes 8 bytes: three entries make a message of
  // 40, with the entries at 8 to 31 and zeros after them.
  KMessage* msg = a->count <= 0xFFFF ? NewMsg(241, 8 * a->count + 16, &p) : nullptr;
  int result = DB_OUT_OF_MEMORY;
  if (msg) {
    StoreLE32(p + 2, a->tag);
    StoreLE16(p + 6, static_cast<uint16_t>(a->count));
    for (uint32_t k = 0; k < a->count; ++k) {
      const DbPartStatusEntry& s = a->entries[k];
      StoreLE32(p + 8 + 8 * k, s.partId);
      // Packs the damage into the top byte and the wear into the lower 24 bits: damage 2 with wear
      // 300 gives 0x0200012C.
      StoreLE32(p + 12 + 8 * k, (s.damage << 24) | (s.wear & 0xFFFFFF));
    }
    DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
    // The answer comes from the local write alone; the server sends no reply to this message.
    result = DbPartsSetStatus(a->count, a->entries);
  }
  std::free(a);
  Answer(status, result);
  return result;
}

int DbOnSaveCarDamage(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  auto* record = reinterpret_cast<DbCarDamage*>(e->arg);
  int result = DB_FAILURE;
  if (record && Online() && record->length <= kMaxDamageSent) {
    result = SendDamage(record->vehicleId, record->value, record->data, record->length);
    // Stored locally only after the message has gone, so a failed send does not leave a local
    // record that was never passed on.
    if (result == DB_SUCCESS) result = DbStoreCarDamage(record->vehicleId, record);
  }
  // The event owned the record, and it is released on every path, also when it was refused.
  DbFreeCarDamage(record);
  Answer(status, result);
  return result;
}

int DbOnClearCarDamage(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t vehicleId = U32(e->arg);
  int result = Online() ? SendDamage(vehicleId, 0, nullptr, 0) : DB_FAILURE;
  if (result == DB_SUCCESS) result = DbStoreCarDamage(vehicleId, nullptr);
  Answer(status, result);
  return result;
}

int DbOnGetCarDamage(DbEvent* e) {
  DbStatusWord* status = StatusOf(e);
  const uint32_t vehicleId = U32(e->arg);
  auto** out = reinterpret_cast<DbCarDamage**>(e->word3);
  if (!Online()) return static_cast<int>(Answer(status, DB_FAILURE));
  // A cached record is answered at once, and the server is asked only without one.
  if (DbCarDamageCached(vehicleId) == 1) {
    DbCarDamage* record = nullptr;
    const int result = DbReadCarDamage(vehicleId, &record);
    // With an address given the record becomes the caller's to free; without one it is released
    // here.
    if (out) *out = record;
    else DbFreeCarDamage(record);
    return static_cast<int>(Answer(status, result));
  }
  // The caller's address goes along as the context, so that the reply can deliver the record.
  if (SendIdMsg(215, vehicleId, status, nullptr, 1, out) != DB_SUCCESS) {
    // The message is not remembered when it cannot go: nobody else answers.
    return static_cast<int>(Answer(status, DB_FAILURE));
  }
  DbVehicleForgetDamage(vehicleId);
  return DB_SUCCESS;
}

int DbOnGetCarSkins(DbEvent* e) {
  DbReadSkin(U32(e->arg), StatusOf(e));
  return DB_SUCCESS;
}

int DbOnGetVehicleSkins(DbEvent* e) {
  DbReadVehicleSkins(U32(e->arg), StatusOf(e), U32(e->word5));
  return DB_SUCCESS;
}

int DbOnGetSkinNames(DbEvent* e) {
  const int result = DbReadSkinNames(reinterpret_cast<DbSkinNameList*>(e->arg));
  Answer(StatusOf(e), result);
  return result;
}

int DbOnPartInfoList(DbEvent* e) {
  // The array still belongs to the caller; the list returned has to go to DbFreePartInfoList.
  void* list = DbBuildPartInfoList(reinterpret_cast<const PartRecord*>(e->arg), U32(e->word3));
  Answer(StatusOf(e), list ? reinterpret_cast<intptr_t>(list) : intptr_t{DB_FAILURE});
  return DB_SUCCESS;
}

// ---- Reply handlers ----

int DbOnCarReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  // Without a pending record there is no word to answer, so nothing from the message is stored.
  // This covers replies to requests already given up.
  if (!Take(msg, &rec)) return DB_FAILURE;
  DbStatusWord* status = Word(rec);
  const uint32_t len = msg->Len();
  if (msgId != 123 || !flag) {
    const uint32_t code = RefusalCode(msg, payload);
    Answer(status, code == kCodeInvalidData || code == kCodeNothing ? DB_INVALID_CAR : DB_FAILURE);
    return DB_FAILURE;
  }
  // The header is 2021 bytes and ends with this count: 40 entries need at least 2021 + 40 * 26 =
  // 3061 bytes. A shorter header counts as no entries.
  const uint32_t n = len >= kCarHeader ? LoadLE16(payload + 2019) : 0;
  // The count must agree with the bytes that came: nothing is stored from a reply cut short.
  if (n == 0 || len < kCarHeader + n * kEntrySize) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const uint32_t owner = LoadLE32(payload + 2), vehicleId = LoadLE32(payload + 6);
  const uint32_t skinId = LoadLE32(payload + 10), flags = LoadLE32(payload + 14);
  {
    // The car's parts and its row go in together; a part the database refused keeps none of them
    // (a car with half its parts would load as another car).
    DbBatch batch;
    // The parent is set for each entry, the first included.
    if (!StoreEntries(payload + kCarHeader, n, owner, [](uint32_t, uint32_t) { return true; })) {
      // Marked as failed before the batch goes out of scope, so that the scope's end does not keep
      // half a car.
      batch.Fail();
      Answer(status, DB_FAILURE);
      return DB_FAILURE;
    }
    // A car fetched again keeps its row: then its skin is the one the server names now.
    if (DbVehicleInsert(vehicleId, skinId) != DB_SUCCESS) DbVehicleSetSkin(vehicleId, skinId);
    DbVehicleSetFlags(vehicleId, flags);
  }
  // Comes after the batch's block has closed, so the load works on the finished rows. It writes
  // the status word itself, with a car or with a code.
  DbLoadCarLocal(vehicleId, status, static_cast<int>(reinterpret_cast<intptr_t>(rec.second)));
  return DB_SUCCESS;
}

int DbOnPurchaseReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  auto* a = static_cast<PurchaseArgs*>(rec.second);
  DbStatusWord* status = Word(rec);
  if (!a) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // The request's own id tells what was being bought; the reply may carry a different one.
  const bool car = rec.msgId == 142;
  intptr_t answer = DB_FAILURE;
  // The new part's id sits at offset 8, so the message needs 12 bytes. Otherwise 0 leads to the
  // failure answer.
  const uint32_t newId = msg->Len() >= 12 ? LoadLE32(payload + 8) : 0;
  if (!flag) {
    const uint32_t code = RefusalCode(msg, payload);
    // The lack of money has its own code for each kind of purchase, 13 for a car and 3 for other
    // parts. A code that fits neither test leaves the general failure.
    if (code == kCodeInventoryCap) answer = DB_VIOLATE_INVENTORY_CAP;
    else if (code == (car ? kCodeNoMoneyCar : kCodeNoMoney)) answer = DB_NOT_ENOUGH_MONEY;
  } else if (newId != 0 && car) {
    const auto skin = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.context));
    // The part is written without a parent and belongs to the logged-in persona.
    if (DbPartWrite(newId, Persona(), a->brandedPartId, 0, 0, 0, 0, 0, 0) == DB_SUCCESS) {
      DbVehicleInsert(newId, skin);
      // The traded-in car is destroyed only once the new one is in the database.
      if (a->value3) DbPartDestroy(a->value3);
      if (a->purchase) {
        // The new car comes as a car does: its reply answers the buyer's word.
        answer = SendIdMsg(145, newId, a->purchase, nullptr) == DB_SUCCESS ? DB_TASK_EXECUTING : DB_FAILURE;
      } else {
        answer = PartIdResult(newId);
      }
    }
  } else if (newId != 0) {
    bool members = true;
    // A group comes with members that the server lists separately, so they are fetched and stored
    // before the purchase is answered. If that fails, the purchase is reported as failed.
    if (msgId == 277 || rec.msgId == 277) {
      DbStatusWord word{0};
      DbSetStatus(&word, DB_TASK_EXECUTING);
      members = SendIdMsg(183, newId, &word, nullptr) == DB_SUCCESS && WaitNested(&word) == DB_SUCCESS;
    }
    if (members && DbPartWrite(newId, Persona(), a->brandedPartId, 0, 0, 0, 0, 0, 0) == DB_SUCCESS)
      answer = a->purchase ? DbLoadCarLocal(newId, nullptr, 1) : PartIdResult(newId);
  }
  // Freed after the last use; the status word was taken from the pending record and not from the
  // block.
  std::free(a);
  // A running state means that the request for the bought car now holds this word and its reply
  // will answer it; writing here would end the wait too early.
  if (answer != DB_TASK_EXECUTING) Answer(status, answer);
  return DB_SUCCESS;
}

int DbOnAttachReply(KMessage* msg, int, int flag, uint8_t*) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  auto* a = static_cast<AttachArgs*>(rec.second);
  int result = DB_FAILURE;
  // The local parent changes only after the server agreed, so a refusal leaves the local tree as
  // it was.
  if (flag && a && DbPartSetParentAndAttach(a->partId, a->parentPartId, a->attachPointId) == DB_SUCCESS)
    result = DB_SUCCESS;
  std::free(a);
  Answer(Word(rec), result);
  return result;
}

int DbOnDetachReply(KMessage* msg, int, int flag, uint8_t*) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  // Changes nothing in the database: Detach waits for this answer and then clears the parent
  // itself.
  Answer(Word(rec), flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}

int DbOnFetchPartReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  const uint32_t len = msg->Len();
  // The count is read only when the header has arrived in full; the test below then holds it
  // against the bytes received.
  const uint32_t n = len >= kListHeader ? LoadLE16(payload + 6) : 0;
  if (!flag || len < kListHeader || len < kListHeader + n * kEntrySize) {
    Answer(Word(rec), DB_FAILURE);
    return DB_FAILURE;
  }
  // Entry 0 is the part that was asked for, so its parent is not set and it stays loose; the
  // entries after it are linked below their parents. The owner comes from the message.
  const bool stored = StoreEntries(payload + kListHeader, n, LoadLE32(payload + 2), [](uint32_t i, uint32_t) { return i > 0; });
  Answer(Word(rec), stored ? DB_SUCCESS : DB_FAILURE);
  return stored ? DB_SUCCESS : DB_FAILURE;
}

int DbOnLoosePartsReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  DbStatusWord* status = Word(rec);
  const auto persona = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.second));
  if (!flag) {
    // The code for nothing found is no error here: the answer is whatever list the local database
    // gives for this owner.
    Answer(status, RefusalCode(msg, payload) == kCodeNothing ? DbReadLooseParts(persona) : intptr_t{DB_FAILURE});
    return DB_SUCCESS;
  }
  const uint32_t len = msg->Len();
  const uint32_t n = len >= kListHeader ? LoadLE16(payload + 6) : 0;
  if (len < kListHeader || len < kListHeader + n * kEntrySize) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const bool more = n == kMoreToCome;
  // The owner is the persona of the request, carried in the pending record. A parent of 0 marks a
  // loose part, so no link is written for it.
  if (!StoreEntries(payload + kListHeader, n, persona, [](uint32_t, uint32_t parent) { return parent > 0; })) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // The next message answers the same request.
  if (more) DbAddPending(rec.msgId, rec.first, rec.second, rec.key, rec.context);
  else Answer(status, DbReadLooseParts(persona));
  return DB_SUCCESS;
}

int DbOnRepairReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  DbStatusWord* status = Word(rec);
  if (!flag) {
    Answer(status, RefusalCode(msg, payload) == kCodeNoMoney ? DB_NOT_ENOUGH_MONEY : DB_FAILURE);
    return DB_SUCCESS;
  }
  const auto partId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.second));
  DbPartTree tree;
  // Slot mode 1 keeps empty slots out, so the repair gets only parts that exist in the database.
  if (DbPartTreeRead(partId, DbWalkOptions{1, 1, 1, 1}, &tree) != DB_SUCCESS) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const int result = DbPartsRepair(tree.count, tree.records);
  DbPartTreeFree(&tree);
  Answer(status, result);
  return result;
}

int DbOnPartCostReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  DbStatusWord* status = Word(rec);
  const bool haveWord = msg->Len() >= 12;
  const uint32_t word = haveWord ? LoadLE32(payload + 8) : 0;
  if (!flag || !haveWord) {
    // A refusal with the word 1 names an unknown part; a reply too short to hold the word is a
    // plain failure.
    Answer(status, !flag && haveWord && word == 1 ? DB_INVALID_PART : DB_FAILURE);
    return DB_SUCCESS;
  }
  DbMemHandle* own = DbMemAlloc(sizeof(DbPartCost));
  if (!own) {
    Answer(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // The result holds its own memory handle, and DbFreePartCost releases it through that.
  auto* cost = static_cast<DbPartCost*>(own->data);
  *cost = {own, word};
  Answer(status, reinterpret_cast<intptr_t>(cost));
  return DB_SUCCESS;
}

int DbOnCarDamageReply(KMessage* msg, int msgId, int flag, uint8_t* payload) {
  DbPending rec;
  if (!Take(msg, &rec)) return DB_FAILURE;
  DbStatusWord* status = Word(rec);
  // The address the caller gave to DbGetCarDamage, or null when only the status is wanted.
  auto** out = static_cast<DbCarDamage**>(rec.context);
  const uint32_t len = msg->Len();
  const uint32_t own = len >= 2 ? LoadLE16(payload) : 0;
  if (own == 124) return static_cast<int>(Answer(status, DB_FAILURE));
  // The server has no damage record for the car, which is answered as DB_STATUS_NULL and not as a
  // failure.
  if (own == kCodeNothing) return static_cast<int>(Answer(status, DB_STATUS_NULL));
  if (own != 216 || !flag) {
    const bool invalid = msgId != 216 && len >= 8 && LoadLE32(payload + 4) == 1;
    return static_cast<int>(Answer(status, invalid ? DB_INVALID_CAR : DB_FAILURE));
  }
  const uint32_t length = len >= 12 ? LoadLE16(payload + 10) : 0;
  // The data follows a header of 12 bytes, so a length of 50 needs a message of at least 62.
  if (len < 12 || len < 12 + length) return static_cast<int>(Answer(status, DB_FAILURE));
  const uint32_t vehicleId = LoadLE32(payload + 2);
  // A length of 0 or 1 holds no damage: the local store is given none, and the caller gets
  // DB_STATUS_NULL without a record.
  if (length <= 1) {
    DbStoreCarDamage(vehicleId, nullptr);
    return static_cast<int>(Answer(status, DB_STATUS_NULL));
  }
  DbCarDamage* record = DbNewCarDamage(vehicleId, payload + 12, length, 0);
  if (!record) return static_cast<int>(Answer(status, DB_OUT_OF_MEMORY));
  const int stored = DbStoreCarDamage(vehicleId, record);
  // Delivered before the word is answered, since the waiting caller may read its pointer as soon
  // as the word changes.
  if (out) *out = record;
  else DbFreeCarDamage(record);
  return static_cast<int>(Answer(status, stored));
}

// ---- Installing ----

namespace {

// Each in the row where the table has always had it.
constexpr DbMessageRow kRows[] = {
    {145, DbOnGetCar, DbOnCarReply},
    {123, nullptr, DbOnCarReply},
    {707, DbOnLoadLocalCar, nullptr},
    {176, DbOnPurchase, DbOnPurchaseReply},
    {142, nullptr, DbOnPurchaseReply},
    {277, nullptr, DbOnPurchaseReply},
    {768, DbOnInstallPart, nullptr},
    {769, DbOnRemoveDestroyPart, nullptr},
    {720, DbOnGetPartPhysics, nullptr},
    {721, DbOnGetPhysicsList, nullptr},
    {723, DbOnGetPhysicsByOrdinal, nullptr},
    {762, DbOnReadTireAux, nullptr},
    {714, DbOnCheckPhysicsDefault, nullptr},
    {181, DbOnAttachPart, DbOnAttachReply},
    {182, DbOnDetachPart, DbOnDetachReply},
    {740, DbOnPartCost, nullptr},
    {300, nullptr, DbOnPartCostReply},  // the first of the two rows 300
    {177, DbOnRepairPart, DbOnRepairReply},
    {178, nullptr, DbOnRepairReply},
    {241, DbOnSavePartWear, nullptr},
    {743, DbOnClearCarDamage, nullptr},
    {202, DbOnSaveCarDamage, nullptr},
    {215, DbOnGetCarDamage, DbOnCarDamageReply},
    {216, nullptr, DbOnCarDamageReply},
    {214, DbOnDestroyPart, nullptr},
    {303, DbOnPhysicsCheck, DbOnPhysicsCheckReply},
    {738, DbOnPurgePersonaParts, nullptr},
    {764, DbOnGetSkinNames, nullptr},
    {730, DbOnGetCarSkins, nullptr},
    {765, DbOnPartInfoList, nullptr},
    {240, DbOnPartStatus, nullptr},
    {736, DbOnRefreshCar, nullptr},
    {174, DbOnLooseParts, DbOnLoosePartsReply},
    {175, nullptr, DbOnLoosePartsReply},
    {183, DbOnFetchPart, DbOnFetchPartReply},
    {184, nullptr, DbOnFetchPartReply},
    {729, DbOnGetVehicleSkins, nullptr},
    {713, DbOnGetCatalogList, nullptr},
    {153, DbOnGetScrapValue, DbOnScrapValueReply},
    {152, DbOnScrapCar, DbOnScrapCarReply},
    {148, DbOnGetIdList, DbOnIdListReply},
    {149, nullptr, DbOnIdListReply},
    {141, DbOnGetUsedLot, DbOnUsedLotReply},
    {192, DbOnGetCarValue, DbOnCarValueReply},
    {755, DbOnAudioList, nullptr},
    {756, DbOnAudioCount, nullptr},
    {757, DbOnAudioCount, nullptr},
    {758, DbOnAudioList, nullptr},
    {759, DbOnAudioCount, nullptr},
    {760, DbOnAudioCount, nullptr},
};

// Filled by position, so the entries must keep the order in which tDbCatalogHooks declares its
// members.
constexpr tDbCatalogHooks kTables = {DbLoadAptTree, DbFreeAptTree, DbLoadTireAux,
                                     DbFreeTireAux, DbFreeRetiredTireAux, DbClearCatalogCaches};

// Also filled by position. The lambdas capture nothing and so convert to plain function pointers;
// the part store passes through them as a void pointer and is deleted by the matching entry.
const tDbPartRecordHooks kPartRecords = {
    [](PartRecord* record) { *record = PartRecord(); },
    DbFillCatalogFields,
    DbFillPartInstances,
    []() -> void* { return new DbPartStore; },
    [](void* store, uint32_t partId, uint32_t owner, uint32_t brandedPartId, uint32_t parentPartId, uint32_t byteA,
       uint32_t damage, uint32_t wear, uint32_t valueC, uint32_t valueD) {
      return static_cast<DbPartStore*>(store)->Write(partId, owner, brandedPartId, parentPartId, byteA, damage, wear,
                                                     valueC, valueD);
    },
    [](void* store) { delete static_cast<DbPartStore*>(store); },
    DbStockVehicleClass,
    DbStockVehicleClass2,
    DbAptGetCount,
    DbAptGetRowAt,
    DbPartGetOwner,
    DbPartSetOwner,
    DbPartSetParent,
    [](uint32_t partId, std::vector<uint32_t>* ids) -> int {
      DbPartTree tree;
      // A bare walk without details or slots. The ids are added to the caller's vector behind what
      // it already holds, with the part itself first, and a failed read leaves the vector
      // untouched.
      const int r = DbPartTreeRead(partId, DbWalkOptions{0, 1, 0, 0}, &tree);
      if (r != DB_SUCCESS) return r;
      for (uint32_t i = 0; i < tree.count; ++i)
        if (tree.records[i].mPartId != 0) ids->push_back(tree.records[i].mPartId);
      DbPartTreeFree(&tree);
      return DB_SUCCESS;
    },
};

}  // namespace

void DbCatEvents_Install() {
  // The three tables have static lifetime, so the addresses handed over here stay valid for the
  // whole run.
  DbInstallRows(kRows, static_cast<int>(sizeof kRows / sizeof kRows[0]));
  DbSetCatalogHooks(&kTables);
  DbSetPartRecordHooks(&kPartRecords);
}
