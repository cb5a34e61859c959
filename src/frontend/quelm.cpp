/*
 * Keeps the front end's copies of database results and hands them to the pages. A Get waits for
 * its request as the wait kind asks, moves a status code from the request's word into the status,
 * shows an error box if wanted, and returns the block or null. A Get that doesn't wait may only
 * post the request and return null, and a later Get then picks up the block. Each kind of cache
 * has its own sign for refetching: another persona, car or club id, a stale flag, or an empty
 * word. New persona, car and club blocks are also copied into the shared set-up data, and the club
 * cache depends on the persona cache for its club id.
 */
#include "frontend/quelm.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbclubs.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "db/dbplayerstate.h"
#include "db/dbserver.h"
#include "frontend/fei.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "gui/gui.h"
#include "host/system.h"
#include "physics/interim.h"
#include "physics/vehstatus.h"
#include "platform/math.h"
#include "platform/timer.h"
#include "shell/krv.h"

tFeCaches gFeCaches = {};
tFeSetupExtras gFeSetupExtras = {};

namespace {

// The entries are matched to the table's fields by position alone, so a new field must be added at
// the same place in both. Entries of the same function type could be swapped without an error from
// the compiler.
const tFeCacheDb kRealDb = {
    DbGetPersona,       DbFreePersona,      DbSetCurrentVehicle,  DbGetCar,          DbLoadLocalCar,
    DbFreeCarList,      DbRefreshCar,       DbGetPartList,        DbFreePartList,    DbFetchLooseParts,
    DbFreeLooseParts,   DbGetRaceHistory,   DbFreeRaceHistory,    DbGetLobbyList,    DbFreeLobbyList,
    DbGetSponsorCarList, DbFreeSponsorCarList, DbGetUrlTable,     DbFreeUrlTable,    DbGetTunables,
    DbFreeTunables,     DbGetIdPairTable,   DbFreeIdPairTable,    DbGetClubInfo,     DbFreeClubInfo,
    DbGetClubMembership, DbFreeClubMembership, DbSetPersonaLook, DbSetPersonaSettings};
const tFeCacheDb* gDb = &kRealDb;

// The free functions go through the table too, so a test's blocks are freed by the test's code.
void FreePersona(intptr_t r) { gDb->freePersona(r); }
void FreeCarList(intptr_t r) { gDb->freeCarList(r); }
void FreePartList(intptr_t r) { gDb->freePartList(r); }
void FreeLooseParts(intptr_t r) { gDb->freeLooseParts(r); }
void FreeRaceHistory(intptr_t r) { gDb->freeRaceHistory(r); }
void FreeLobbyList(intptr_t r) { gDb->freeLobbyList(r); }
void FreeSponsorCars(intptr_t r) { gDb->freeSponsorCarList(r); }
void FreeUrlTable(intptr_t r) { gDb->freeUrlTable(r); }
void FreeTunables(intptr_t r) { gDb->freeTunables(r); }
void FreeIdPairTable(intptr_t r) { gDb->freeIdPairTable(r); }
void FreeClubInfo(intptr_t r) { gDb->freeClubInfo(r); }
void FreeClubMembership(intptr_t r) { gDb->freeClubMembership(r); }

// Zero is left out on purpose: an empty word has no code to take, and a value above the range is
// the address of a result block.
bool IsCode(intptr_t v) { return v >= 1 && v <= kDbLastStatusCode; }

// The local player's persona id: every Get asks, so it is the set-up block's lock-free copy.
uint32_t CurrentPersona() { return GmeSetup_LocalPersonaId(); }

int32_t TextIdOf(const char* key) { return GFindTextId(key); }

// The steady clock keeps a change of the system time from shortening or stretching a wait.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads byte by byte because the record fields stand at unaligned offsets. The bytes 10 27 00 00
// give 0x2710, that is 10000. The top byte is widened to unsigned before its shift, so a value of
// 0x80 or more does not run into the sign of an int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The kind-4 box's loop: the busy cursor and one frame per pass while the word is 2; the box ends
// with 4 once the request ended, or earlier by the player's button.
void CacheWaitBoxLoop(GUI* box) {
  // The box's user data is the address of the status word, passed as the last argument by
  // Quelm_WaitByKind, so the word must outlive the box.
  auto* word = reinterpret_cast<DbStatusWord*>(box->mUserData);
  box->SetCursor(3);
  while (word->load() == DB_TASK_EXECUTING && box->mResult == 0) {
    GUpdate(box);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A result already set by the player's button is kept. Quelm_WaitByKind tells a finished request
  // from a cancelled wait by this value alone.
  if (box->mResult == 0) box->EndModal(kFeBoxThird);
}

// The text id is 0 here because ids are looked up by key at run time; ShowCode fills it in on its
// own copy. The zero row marks the end, as the table is passed without a length.
const tFeErrorOverride kInternalError[2] = {{DB_FAILURE, 0}, {0, 0}};

void ShowCode(intptr_t code, const char* titleKey) {
  tFeErrorOverride table[2] = {kInternalError[0], kInternalError[1]};
  table[0].textId = TextIdOf("kTxtDB_INTERNAL_ERROR");
  FeShowDbStatusError(code, FeTextById(TextIdOf(titleKey)), table);
}

}  // namespace

// Blocks are freed through the table in force when they are dropped, not the one that fetched
// them, so change tables only while the caches hold no block and no request runs.
void Quelm_SetCacheDb(const tFeCacheDb* db) { gDb = db ? db : &kRealDb; }
const tFeCacheDb& Quelm_CacheDb() { return *gDb; }

// Here ms is the pause between two looks at the word, not the limit of the wait. The loop ends
// only when the word leaves the executing state, even after a timeout, so it counts on
// DbTimeOutRequest to change the word. On the main thread the timers are served meanwhile, since
// this wait draws no frames.
void Quelm_CacheSleepWait(DbStatusWord* word, uint32_t ms, DbResultFree lateFree) {
  const int64_t started = NowMs();
  while (word->load() == DB_TASK_EXECUTING) {
    if (host::CurrentThreadId() == gMainThreadId) TIMER_service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // A request the database layer never answers must not hold the front end for ever.
    if (word->load() == DB_TASK_EXECUTING && NowMs() - started >= static_cast<int64_t>(FeRequestWaitLimit()))
      DbTimeOutRequest(word, lateFree);
  }
}

// False means that the cancel box ended before the request did. True does not mean that the
// request ended: a kind without a wait returns true at once with the word still executing, which
// is why the callers test IsPending afterwards. Of the waits here only the poll uses lateFree.
bool Quelm_WaitByKind(int kind, DbStatusWord* word, DbResultFree lateFree) {
  if (word->load() != DB_TASK_EXECUTING) return true;
  switch (kind) {
    case kFeWaitBox:
      FeWaitForRequest(word, TextIdOf("kTxtPleaseWait"), TextIdOf("kTxtCaldrevo"), 0, nullptr);
      return true;
    case kFeWaitFrames:
      FeWaitForPending(word, 10, nullptr);
      return true;
    case kFeWaitPoll:
      Quelm_CacheSleepWait(word, 10, lateFree);
      return true;
    case kFeWaitCancelBox:
      return FeMessageBoxById(kFeBoxCancel, TextIdOf("kTxtPleaseWait"), TextIdOf("kTxtCaldrevo"), CacheWaitBoxLoop,
                              0.0f, reinterpret_cast<intptr_t>(word)) == kFeBoxThird;
    default: return true;
  }
}

// A null record gives all zeros, so a club id of 0 can also mean that there was no record.
tFePersonaFields Quelm_ReadPersonaFields(const PersonaRecord* record) {
  tFePersonaFields f{};
  if (!record) return f;
  const auto* p = reinterpret_cast<const uint8_t*>(record);
  f.cash = static_cast<int32_t>(Le32(p + 32));
  f.points = static_cast<int32_t>(Le32(p + 117));
  f.level = static_cast<int32_t>(Le32(p + 121));
  f.rank = static_cast<int32_t>(Le32(p + 125));
  f.clubId = Le32(p + 149);
  return f;
}

// ---- the base ----

cFeCache::cFeCache(const char* titleKey, DbResultFree freeResult) : mTitleKey(titleKey), mFree(freeResult) {}

// The request writes into a word inside this object, so a running one must end before the memory
// goes.
cFeCache::~cFeCache() { Drop(); }

bool cFeCache::IsPending() const { return result.load() == DB_TASK_EXECUTING; }

bool cFeCache::Prepare(int kind) { return Quelm_WaitByKind(kind, &result, mFree); }

// Waits for a running request whatever wait kind the caller asked for, because the word can't be
// used for a new request while the old one may still write to it. Afterwards the word is 0 and
// pointers handed out by earlier Gets are dead.
void cFeCache::Drop() {
  if (result.load() != 0) {
    Quelm_CacheSleepWait(&result, 10, mFree);
    const intptr_t v = result.exchange(0);
    if (!DbIsStatusCode(v) && mFree) mFree(v);
  }
  status = 1;
}

// Moves a code into the status and empties the word; a block's address stays where it is. Call it
// only when nothing is pending, or the executing mark itself would be taken as a code and the word
// cleared under a running request.
void cFeCache::TakeCode() {
  const intptr_t v = result.load();
  if (IsCode(v)) {
    status = static_cast<int32_t>(v);
    result = 0;
  }
}

// Only the two box kinds show errors; with a quiet kind showErrors has no effect.
void cFeCache::ShowError(int kind, bool showErrors, const char* titleKey) const {
  if (!showErrors || (kind != kFeWaitBox && kind != kFeWaitCancelBox) || status == DB_SUCCESS) return;
  ShowCode(status, titleKey ? titleKey : mTitleKey);
}

intptr_t cFeCache::Held() const {
  const intptr_t v = result.load();
  return DbIsStatusCode(v) ? 0 : v;
}

// ---- persona-keyed ----

cFeKeyedCache::cFeKeyedCache(const char* titleKey, DbResultFree freeResult, int32_t changeEvent)
    : cFeCache(titleKey, freeResult), mEvent(changeEvent) {}

// The block is not freed here. Clearing the key makes the next Get for a persona see a mismatch,
// drop the block and fetch again. The marking comes before the event, so a handler that calls Get
// finds the cache already out of date. A widget of 0 sends no event.
void cFeKeyedCache::Invalidate(uint32_t widget) {
  status = 1;
  key = 0;
  if (widget) FeBroadcastEvent(mEvent, widget, 0);
}

// Returns 0 while a request runs, after a failure, and when no persona is set. For example, with
// key 7 and persona 9, a Get without a wait drops the block of 7, posts for 9, sets the key to 9
// and returns 0; once the answer is in, the next Get finds the keys equal and returns the block.
intptr_t cFeKeyedCache::GetKeyed(int kind, bool showErrors) {
  if (const intptr_t held = HeldCurrent(); held && !IsPending()) return held;
  if (!Prepare(kind) || IsPending()) return 0;
  // Read after the wait, since the persona may have changed while the wait ran.
  const uint32_t persona = CurrentPersona();
  if (key != persona) {
    // Comes before Drop so that the persona cache can let its running saves end before its record
    // goes.
    OnKeyChange();
    Drop();
    key = 0;
    if (persona) {
      Post(persona);
      Quelm_WaitByKind(kind, &result, mFree);
      key = persona;  // set at posting, so a failed fetch waits for Invalidate or another persona
      mFresh = true;
    }
    // After a cancelled wait the key is already set, so the next Get waits for this same request
    // and posts no second one.
    if (IsPending()) return 0;
  }
  TakeCode();
  ShowError(kind, showErrors);
  return Held();
}

intptr_t cFeKeyedCache::HeldCurrent() const {
  const intptr_t held = result.load();
  return !DbIsStatusCode(held) && status == DB_SUCCESS && key == CurrentPersona() ? held : 0;
}

cPersonaCache::cPersonaCache() : cFeKeyedCache("kTxtDBPersonaGet", FreePersona, kFeEventPersonaChanged) {}

// The two save words belong to this class and are gone before the base destructor runs, so their
// requests must end here.
cPersonaCache::~cPersonaCache() { OnKeyChange(); }

void cPersonaCache::OnKeyChange() {
  Quelm_CacheSleepWait(&look, 10);
  Quelm_CacheSleepWait(&appearance, 10);
  look = 0;
  appearance = 0;
}

// A running save counts as pending too, so Get without a wait returns null until the save has
// ended, even though a record is held.
bool cPersonaCache::IsPending() const {
  return cFeCache::IsPending() || look.load() == DB_TASK_EXECUTING || appearance.load() == DB_TASK_EXECUTING;
}

// The first wait the player cancels ends the chain, and the caller gives up.
bool cPersonaCache::Prepare(int kind) {
  return Quelm_WaitByKind(kind, &result, mFree) && Quelm_WaitByKind(kind, &look) && Quelm_WaitByKind(kind, &appearance);
}

void cPersonaCache::Post(uint32_t persona) { gDb->getPersona(persona, &result); }

// The record is applied to the set-up block once per fetch. Doing it on each Get would overwrite
// changes the player has made there and not yet saved.
PersonaRecord* cPersonaCache::Get(int kind, bool showErrors) {
  if (!mFresh && look.load() != DB_TASK_EXECUTING && appearance.load() != DB_TASK_EXECUTING)
    if (const intptr_t held = HeldCurrent()) return reinterpret_cast<PersonaRecord*>(held);
  auto* record = reinterpret_cast<PersonaRecord*>(GetKeyed(kind, showErrors));
  if (record && mFresh) {
    ApplyRecord(record);
    const tFePersonaFields f = Quelm_ReadPersonaFields(record);
    // These copies can be read without a Get, as Quelm_PersonaRank does; they keep their last
    // values while a new record is on its way.
    rank = f.rank;
    level = f.level;
    points = f.points;
    clubId = f.clubId;
    mFresh = false;
  }
  return record;
}

// In the race room the entry fee is taken off the returned sum only, not off the record: 5000 with
// a fee of 200 gives 4800. A result of 0 can also mean that no record is at hand.
int32_t cPersonaCache::GetCash(int kind, bool showErrors) {
  const PersonaRecord* record = Get(kind, showErrors);
  if (!record) return 0;
  int32_t cash = Quelm_ReadPersonaFields(record).cash;
  if (FeScreens().pitInRaceRoom()) cash -= static_cast<int32_t>(GmeSetup_Get32(kRsEntryFee));
  return cash;
}

// Changes the held record alone and posts no save, so the next fetch replaces the sum. A negative
// amount works through unsigned wrap-around: 5000 and -200 give 4800. Without a record at hand the
// amount is dropped.
void cPersonaCache::AddCash(int32_t amount) {
  PersonaRecord* record = Get(kFeWaitNone, false);
  if (!record) return;
  auto* p = reinterpret_cast<uint8_t*>(record) + 32;
  const uint32_t cash = Le32(p) + static_cast<uint32_t>(amount);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cash >> (8 * i));
}

void cPersonaCache::ApplyRecord(PersonaRecord* record) {
  if (!record) return;
  const auto* p = reinterpret_cast<const uint8_t*>(record);
  // The slot is read, changed and written back whole, so the fields not set here keep their
  // values.
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.plateRegion = p[57];
  slot.plateDesign = p[58];
  std::memset(slot.plate, 0, sizeof slot.plate);
  std::memcpy(slot.plate, p + 59, 7);
  std::memset(slot.name, 0, sizeof slot.name);
  std::memcpy(slot.name, p + 6, 10);
  slot.name[10] = 0;
  slot.car.driverIndex = Le32(p + 176);
  // The record holds the colours in the order 1, 0, 2, 3 from byte 180 on. SaveAppearance sends
  // them in the same order, so the two must change together.
  slot.car.driverColours[0] = Le32(p + 184);
  slot.car.driverColours[1] = Le32(p + 180);
  slot.car.driverColours[2] = Le32(p + 188);
  slot.car.driverColours[3] = Le32(p + 192);
  slot.level = static_cast<int32_t>(Le32(p + 121));
  // The numbers are made valid and distinct in the record too, so that a later save sends them so.
  std::memcpy(slot.faveNumbers, p + 39, 18);
  GmeSetup_FixCarNumbers(slot.faveNumbers);
  std::memcpy(reinterpret_cast<uint8_t*>(record) + 39, slot.faveNumbers, 18);
  GmeSetup_SetLocalPlayer(slot);
  // The active car carries its own copy of the driver, and SaveAppearance reads that one.
  tCarRef active = GmeSetup_ActiveCar();
  active.driverIndex = slot.car.driverIndex;
  std::memcpy(active.driverColours, slot.car.driverColours, sizeof active.driverColours);
  GmeSetup_SetActiveCar(active);
  gFeSetupExtras.clubId = Le32(p + 149);
}

// Sends the plate and the numbers from the set-up block, writing them into the held record first
// so that both agree. It takes the record through Held, because Get could apply a fresh record and
// overwrite the very changes to be saved. True means that the save was posted, not that it
// succeeded.
bool cPersonaCache::SaveLook(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return false;
  PersonaRecord* record = reinterpret_cast<PersonaRecord*>(Held());
  if (!record || key == 0) return false;
  auto* p = reinterpret_cast<uint8_t*>(record);
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  std::memcpy(p + 39, slot.faveNumbers, 18);
  std::memcpy(p + 59, slot.plate, 7);
  // The plate's 7 bytes end at byte 65, and the call takes the plate as a text, so this byte
  // closes it.
  p[66] = 0;
  // The region goes into the high byte and the design into the low one: region 5 and design 3 give
  // 0x0503. The record keeps the high byte first, unlike its 32-bit numbers.
  const uint16_t plate = static_cast<uint16_t>(((slot.plateRegion & 0xFF) << 8) | (slot.plateDesign & 0xFF));
  p[57] = static_cast<uint8_t>(plate >> 8);
  p[58] = static_cast<uint8_t>(plate);
  look = 0;
  gDb->setPersonaLook(key, 0, plate, reinterpret_cast<const char*>(p + 39), Le32(p + 67),
                      reinterpret_cast<const char*>(p + 59), &look);
  Quelm_WaitByKind(kind, &look);
  const intptr_t v = look.load();
  // A save still running is no error; its code stays in the word until the next save or a change
  // of persona clears it.
  if (showErrors && (kind == kFeWaitBox || kind == kFeWaitCancelBox) && v != DB_SUCCESS && v != DB_TASK_EXECUTING)
    ShowCode(v, "kTextPlayerOptions");
  return true;
}

// Unlike SaveLook it needs no held record and changes none, so a record already held keeps the old
// driver until it is fetched again. True means only that the save was posted.
bool cPersonaCache::SaveAppearance(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return false;
  appearance = 0;
  const tCarRef car = GmeSetup_ActiveCar();
  const int32_t model[5] = {static_cast<int32_t>(car.driverIndex), static_cast<int32_t>(car.driverColours[1]),
                            static_cast<int32_t>(car.driverColours[0]), static_cast<int32_t>(car.driverColours[2]),
                            static_cast<int32_t>(car.driverColours[3])};
  gDb->setPersonaSettings(CurrentPersona(), model, &appearance);
  Quelm_WaitByKind(kind, &appearance);
  const intptr_t v = appearance.load();
  if (showErrors && (kind == kFeWaitBox || kind == kFeWaitCancelBox) && v != DB_SUCCESS && v != DB_TASK_EXECUTING)
    ShowCode(v, "kTxtSetPlayerPhysical");
  return true;
}

cGarageCache::cGarageCache() : cFeKeyedCache("kTxtDBOwnedCars", FreePartList, kFeEventGarageChanged) {}
void cGarageCache::Post(uint32_t persona) { gDb->getPartList(persona, &result); }
DbPartListResult* cGarageCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbPartListResult*>(GetKeyed(kind, showErrors));
}

cPartsCache::cPartsCache() : cFeKeyedCache("kTxtInventory2", FreeLooseParts, kFeEventPartsChanged) {}
void cPartsCache::Post(uint32_t persona) { gDb->fetchLooseParts(persona, &result); }
intptr_t cPartsCache::Get(int kind, bool showErrors) { return GetKeyed(kind, showErrors); }
// A count of 0 stands for an empty list as well as for one that has not arrived; in the second
// case the call may have posted the fetch.
uint32_t cPartsCache::GetCount() {
  const auto* list = reinterpret_cast<const DbCatalogPartList*>(Get(kFeWaitNone, true));
  return list ? list->count : 0;
}

cRaceHistoryCache::cRaceHistoryCache()
    : cFeKeyedCache("kTxtRaceHistory", FreeRaceHistory, kFeEventRaceHistoryChanged) {}
void cRaceHistoryCache::Post(uint32_t persona) { gDb->getRaceHistory(persona, &result); }
DbListResult* cRaceHistoryCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbListResult*>(GetKeyed(kind, showErrors));
}

// ---- the active car ----

cCarCache::cCarCache() : cFeCache("kTxtDBCarGet", FreeCarList) {}
cCarCache::~cCarCache() = default;

void cCarCache::ClearCopy() {
  ratings[0] = ratings[1] = ratings[2] = 0.0f;
  copy = tCarRef{};
}

// Emptying the copy makes the next Get see another car and fetch again. The old block and the
// ratings stay until then.
void cCarCache::Invalidate(uint32_t widget) {
  status = 1;
  copy = tCarRef{};
  if (widget) FeBroadcastEvent(kFeEventCarChanged, widget, 0);
}

// An instance id wins over a vehicle id, and such a car is made the current vehicle before it is
// fetched. The copy is set whatever the outcome, so a failed fetch is not repeated until
// Invalidate or a change of car.
void cCarCache::Fetch(int kind) {
  const tCarRef active = GmeSetup_ActiveCar();
  if (active.instanceId) {
    gDb->setCurrentVehicle(active.instanceId);
    gDb->getCar(active.instanceId, &result, 0);
  } else if (active.vehicleId) {
    gDb->loadLocalCar(active.vehicleId, &result, 0);
  } else {
    return;
  }
  Quelm_WaitByKind(kind, &result, mFree);
  copy = active;
  mFresh = true;
}

CarRecord* cCarCache::Get(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return nullptr;
  tCarRef active = GmeSetup_ActiveCar();
  if (active.IsEmpty()) {
    Drop();
    ClearCopy();
    return nullptr;
  }
  // Only the two ids are compared. The skin and the kind must stay out of it, because Get writes
  // both back into the active car below and would otherwise cause its own refetch.
  if (active.instanceId != copy.instanceId || active.vehicleId != copy.vehicleId) {
    Drop();
    ClearCopy();
    Fetch(kind);
    if (IsPending()) return nullptr;
  }
  TakeCode();
  ShowError(kind, showErrors);
  auto* list = reinterpret_cast<DbCarListResult*>(Held());
  if (!list || list->count == 0 || !list->car) return nullptr;
  CarRecord* car = list->car;
  // Done once per fetched block: the ratings are worked out and the record's values go into the
  // active car and the set-up extras.
  if (mFresh) {
    VehStatus_GetConditionRatings(car->parts, car->partCount, &ratings[0], &ratings[1], &ratings[2]);
    // Offsets past the record's pointer words are those of the stored record, counted from the
    // model year that stands at its byte 16.
    const auto* base = reinterpret_cast<const uint8_t*>(&car->modelYear) - 16;
    if (active.instanceId) {
      active.skinId = Le32(reinterpret_cast<const uint8_t*>(&car->skin));
      active.skinByte = base[504];
    }
    // The low three bits hold one bit per class and the others are kept. Class 3 with a kind of
    // 0x0D gives 0x08 | 4 = 0x0C; another class leaves the kind as it was.
    switch (car->carClass) {
      case 1: active.kind = static_cast<uint8_t>((active.kind & ~7u) | 1u); break;
      case 2: active.kind = static_cast<uint8_t>((active.kind & ~7u) | 2u); break;
      case 3: active.kind = static_cast<uint8_t>((active.kind & ~7u) | 4u); break;
      default: break;
    }
    GmeSetup_SetActiveCar(active);
    gFeSetupExtras.carValue = Le32(base + 1332);
    mFresh = false;
  }
  status = 1;
  return car;
}

// The result points into the held record, so it lives only until the cache drops that block.
const uint8_t* cCarCache::GetDescription(int kind, bool showErrors) {
  const CarRecord* car = Get(kind, showErrors);
  return car ? reinterpret_cast<const uint8_t*>(&car->modelYear) - 16 + 1328 : nullptr;
}

// ---- stale-flag caches ----

cFeStaleCache::cFeStaleCache(const char* titleKey, DbResultFree freeResult) : cFeCache(titleKey, freeResult) {}

// The old block stays, and pointers to it hold, until the next Get that can post a new request.
void cFeStaleCache::MarkStale() {
  status = 1;
  stale = true;
}

intptr_t cFeStaleCache::GetStale(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return 0;
  if (stale) {
    Drop();
    // Cleared before the request is posted, so a failed fetch is not repeated until MarkStale is
    // called again.
    stale = false;
    Post();
    Quelm_WaitByKind(kind, &result, mFree);
    if (IsPending()) return 0;
  }
  TakeCode();
  ShowError(kind, showErrors);
  return Held();
}

cLobbyCache::cLobbyCache() : cFeStaleCache("kTxtLobbyList", FreeLobbyList) {}
void cLobbyCache::Post() { gDb->getLobbyList(&result); }
DbListResult* cLobbyCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbListResult*>(GetStale(kind, showErrors));
}

cSponsorCarCache::cSponsorCarCache() : cFeStaleCache("kTxtCarList", FreeSponsorCars) {}
void cSponsorCarCache::Post() { gDb->getSponsorCarList(&result, 0); }
DbSponsorListResult* cSponsorCarCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbSponsorListResult*>(GetStale(kind, showErrors));
}

// ---- fetch-once caches ----

intptr_t cFeOnceCache::GetOnce(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return 0;
  // A word of 0 means not fetched yet or failed. A fetched table has no key or stale flag and
  // stays until the cache is destroyed.
  if (result.load() == 0) {
    status = 1;
    Post();
    Quelm_WaitByKind(kind, &result, mFree);
    if (IsPending()) return 0;
  }
  TakeCode();  // the word is cleared, so the next Get fetches again
  ShowError(kind, showErrors);
  return Held();
}

cUrlCache::cUrlCache() : cFeOnceCache("kTxtURLList", FreeUrlTable) {}
void cUrlCache::Post() { gDb->getUrlTable(&result); }
DbListResult* cUrlCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbListResult*>(GetOnce(kind, showErrors));
}

cTunablesCache::cTunablesCache() : cFeOnceCache("kTxtQLMTunables", FreeTunables) {}
void cTunablesCache::Post() { gDb->getTunables(&result); }
DbTunablesResult* cTunablesCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbTunablesResult*>(GetOnce(kind, showErrors));
}

cIdPairCache::cIdPairCache() : cFeOnceCache("kTxtPurseFeeTable", FreeIdPairTable) {}
void cIdPairCache::Post() { gDb->getIdPairTable(&result); }
DbListResult* cIdPairCache::Get(int kind, bool showErrors) {
  return reinterpret_cast<DbListResult*>(GetOnce(kind, showErrors));
}
// Leaves a table that is already held alone and does not wait.
void cIdPairCache::Retry() {
  if (IsPending() || !DbIsStatusCode(result.load())) return;
  status = 1;
  Get(kFeWaitNone, true);
}

// ---- the club ----

cClubCache::cClubCache() : cFeCache("kTxtDBClubGet", FreeClubInfo) {}

// The membership word belongs to this class, so its request and block must be dealt with before
// the base destructor runs.
cClubCache::~cClubCache() { DropBoth(); }

void cClubCache::DropBoth() {
  Drop();
  if (membership.load() != 0) {
    Quelm_CacheSleepWait(&membership, 10, FreeClubMembership);
    const intptr_t v = membership.exchange(0);
    if (!DbIsStatusCode(v)) FreeClubMembership(v);
  }
}

// The persona counts as well because the club id comes from its record.
bool cClubCache::IsPending() const {
  return cFeCache::IsPending() || membership.load() == DB_TASK_EXECUTING ||
         (gFeCaches.persona && gFeCaches.persona->IsPending());
}

bool cClubCache::Prepare(int kind) {
  if (gFeCaches.persona && !gFeCaches.persona->Prepare(kind)) return false;
  return Quelm_WaitByKind(kind, &membership, FreeClubMembership) && Quelm_WaitByKind(kind, &result, mFree);
}

DbClubInfo* cClubCache::GetClub(int kind, bool showErrors) {
  if (!Prepare(kind) || IsPending()) return nullptr;
  if (!gFeCaches.persona) return nullptr;
  const PersonaRecord* record = gFeCaches.persona->Get(kind, showErrors);
  if (!record) return nullptr;
  const uint32_t id = Quelm_ReadPersonaFields(record).clubId;
  // The player is in no club: what is held of a former club is dropped and nothing is fetched.
  if (id == 0) {
    DropBoth();
    clubId = 0;
    status = 1;
    return nullptr;
  }
  if (id != clubId) {
    DropBoth();
    status = 1;
    // Set before the requests are posted, so a failed fetch waits for Invalidate or another club.
    clubId = id;
    if (const uint32_t persona = CurrentPersona()) {
      gDb->getClubInfo(id, &result);
      gDb->getClubMembership(persona, &membership);
      // Both requests run side by side and are waited for in turn. If the player cancels the first
      // wait, the second is skipped.
      if (Quelm_WaitByKind(kind, &result, mFree)) Quelm_WaitByKind(kind, &membership, FreeClubMembership);
      mFresh = true;
    }
    if (IsPending()) return nullptr;
  }
  TakeCode();
  ShowError(kind, showErrors);
  auto* club = reinterpret_cast<DbClubInfo*>(Held());
  if (club && mFresh) {
    std::memset(gFeSetupExtras.clubName, 0, sizeof gFeSetupExtras.clubName);
    std::memcpy(gFeSetupExtras.clubName, club->name, 32);
    gFeSetupExtras.clubId = club->clubId;
    mFresh = false;
  }
  return club;
}

// GetClub is called first because it posts the membership request together with the club's; its
// own result is not needed here. Both share one status, so a membership code replaces the club's.
DbClubMembership* cClubCache::GetMembership(int kind, bool showErrors) {
  GetClub(kind, showErrors);
  if (IsPending()) return nullptr;
  const intptr_t v = membership.load();
  if (IsCode(v)) {
    status = static_cast<int32_t>(v);
    membership = 0;
  }
  ShowError(kind, showErrors, "kTxtGetClubStandings");
  const intptr_t held = membership.load();
  return DbIsStatusCode(held) ? nullptr : reinterpret_cast<DbClubMembership*>(held);
}

void cClubCache::Invalidate(uint32_t widget) {
  status = 1;
  // The event carries the club id and so must go out before the id is cleared.
  if (widget) FeBroadcastEvent(kFeEventClubChanged, widget, clubId);
  clubId = 0;
}

// ---- creation ----

namespace {
// A cache made once; false when there was no memory for it.
template <typename T>
bool MakeCache(T*& cache) {
  // A cache that exists is kept, so a second Quelm_CreateCaches makes only those still absent.
  if (!cache) cache = new (std::nothrow) T;
  return cache != nullptr;
}
}  // namespace

int Quelm_CreateCaches() {
  MATH_srand(static_cast<uint32_t>(std::time(nullptr)));
  tFeCaches& c = gFeCaches;
  // In this order, stopping at the first that cannot be made.
  return MakeCache(c.car) && MakeCache(c.persona) && MakeCache(c.club) && MakeCache(c.garage) &&
                 MakeCache(c.parts) && MakeCache(c.raceHistory) && MakeCache(c.lobbies) &&
                 MakeCache(c.sponsorCars) && MakeCache(c.urls) && MakeCache(c.tunables) && MakeCache(c.purseFees)
             ? 1
             : 0;
}

namespace {
// The pointer is cleared because other code tests it for null; deleting a null pointer does
// nothing.
template <typename T>
void DeleteCache(T*& cache) {
  delete cache;
  cache = nullptr;
}
}  // namespace

// Each destructor waits for its running requests, so this can block for a while. The persona may
// go before the club, since the club's destructor touches only its own two words.
void Quelm_DestroyCaches() {
  tFeCaches& c = gFeCaches;
  DeleteCache(c.car);
  DeleteCache(c.persona);
  DeleteCache(c.club);
  DeleteCache(c.garage);
  DeleteCache(c.parts);
  DeleteCache(c.raceHistory);
  DeleteCache(c.lobbies);
  DeleteCache(c.sponsorCars);
  DeleteCache(c.urls);
  DeleteCache(c.tunables);
  DeleteCache(c.purseFees);
}

// Marks the data as out of date without sending events and without freeing anything at once; the
// next Get of each marked cache fetches anew.
void Quelm_InvalidateCaches() {
  tFeCaches& c = gFeCaches;
  if (c.car) {
    c.car->status = 1;
    c.car->copy = tCarRef{};
  }
  for (cFeKeyedCache* k : {static_cast<cFeKeyedCache*>(c.persona), static_cast<cFeKeyedCache*>(c.garage),
                           static_cast<cFeKeyedCache*>(c.parts), static_cast<cFeKeyedCache*>(c.raceHistory)}) {
    if (k) k->Invalidate(0);
  }
  if (c.club) c.club->Invalidate(0);
  if (c.lobbies) c.lobbies->MarkStale();
  if (c.sponsorCars) c.sponsorCars->MarkStale();
  // For the fetch-once tables this Get posts a request only if the word is empty; a table already
  // held stays in use.
  if (c.urls && !c.urls->IsPending()) {
    c.urls->status = 1;
    c.urls->Get(kFeWaitNone, true);
  }
  if (c.tunables && !c.tunables->IsPending()) {
    c.tunables->status = 1;
    c.tunables->Get(kFeWaitNone, true);
  }
  if (c.purseFees) c.purseFees->Retry();
}

// The rank from the last record applied, without starting a fetch; 0 without a persona cache.
int32_t Quelm_PersonaRank() { return gFeCaches.persona ? gFeCaches.persona->rank : 0; }
