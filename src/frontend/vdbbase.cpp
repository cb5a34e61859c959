/*
 * Connects widgets to cars and personas that the database layer delivers later. VDBCAR and
 * VDBPERSONA post a request through the gDb table, keep its tracker id, and wait for the done or
 * failed event carrying that id; the reply word then becomes their result and feeds the virtual
 * notifications. Such a word is zero, a status code or a block, and only a block is cast or freed.
 * VDBPLAYERCAR reads the shared gFeCaches.car instead, and its stale flag decides when the car is
 * delivered again.
 */
#include "frontend/vdbbase.h"

#include <cstring>

#include "catalog/apttypes.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "db/dbpersona.h"
#include "frontend/feerrors.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "gui/gtext.h"
#include "shell/gmesetup.h"

namespace {

const tVdbDb kLayerDb = {DbLoadLocalCar, DbGetCar, DbFreeCarList, DbGetPersona, DbFreePersona, DbGetPersonaOptions,
                         DbFreePersonaOptions};
const tVdbDb* gDb = &kLayerDb;

// The abstract part type whose record carries the car's value.
constexpr uint32_t kAptValuePart = 101;
constexpr uint32_t kPartValueOffset = 1580;
// Where the specification block starts in the car record as the database layer lays it out: the
// record's 16-byte header (two words and two pointers of 32 bits) is widened here.
constexpr size_t kCarSpecsOffset = 1328;
constexpr size_t kCarHeaderBytes = 16;

// Builds the word lowest byte first, so alignment and host byte order do not matter: hex 10 27 00
// 00 gives 10000. The top byte is widened before the shift because its high bit would not fit a
// signed int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsBlock(intptr_t r) { return r != 0 && !DbIsStatusCode(r); }

// Tracks the request posted with its word; 0 when the post could not be made (the request is
// still handed to the tracker, which reports what the word holds).
uint32_t Track(FeDbRequest* request) { return FeTrackRequest(request, 0.0f); }

void ShowStatus(intptr_t status, const char* titleKey, const char* failureKey) {
  const tFeErrorOverride table[] = {{DB_FAILURE, GFindTextId(failureKey)}, {0, 0}};
  FeShowDbStatusError(status, FeTextById(GFindTextId(titleKey)), table);
}

// The car's value: the word at byte 1580 of its part of the value type, 0 without such a part.
uint32_t CarValue(const CarRecord* car) {
  if (!car || !car->parts || car->partCount == 0) return 0;
  const int at = DbCarPartTypeIndex(car, kAptValuePart, 1);
  if (at < 0 || static_cast<uint32_t>(at) >= car->partCount) return 0;
  return Vdb_PartValue(&car->parts[at]);
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. A held result is freed through
// the table in force at that moment.
void Vdb_SetDb(const tVdbDb* db) { gDb = db ? db : &kLayerDb; }
const tVdbDb& Vdb_Db() { return *gDb; }

uint32_t Vdb_PartValue(const void* partRecord) {
  static_assert(kPartValueOffset + 4 <= sizeof(PartRecord));
  return partRecord ? Le32(static_cast<const uint8_t*>(partRecord) + kPartValueOffset) : 0;
}

const uint8_t* Vdb_CarSpecs(const CarRecord* car) {
  if (!car) return nullptr;
  // Assumes modelYear directly follows the header, so the block begins 1328 - 16 = 1312 bytes
  // after that field.
  return reinterpret_cast<const uint8_t*>(&car->modelYear) - kCarHeaderBytes + kCarSpecsOffset;
}

// ---------------------------------------------------------------- VDBCAR

int VDBCAR::IsA(const char* name) const {
  if (name && std::strcmp(name, "VDBCAR") == 0) return 1;
  return GWidget::IsA(name);
}

void VDBCAR::FreeResult() {
  if (IsBlock(mResult)) gDb->freeCarList(mResult);
  mResult = 0;
}

int VDBCAR::LoadCar(uint32_t localVehicle, uint32_t carKey) {
  if ((!localVehicle && !carKey) || IsLoading()) return 0;
  // Pointers taken earlier from GetCar or GetCarSpecs end here, before the new car has arrived.
  FreeResult();
  auto* request = new FeDbRequest(mID, gDb->freeCarList);
  request->Word()->store(0);
  if (localVehicle) gDb->loadLocalCar(localVehicle, request->Word(), 0);
  else gDb->getCar(carKey, request->Word(), 0);
  mPending = Track(request);
  // LoadCar(7, 900) asks for vehicle 7 and keeps 7 as the key the notifications will carry.
  mKey = localVehicle ? localVehicle : carKey;
  return 1;
}

CarRecord* VDBCAR::GetCar() const {
  if (IsLoading() || !IsBlock(mResult)) return nullptr;
  const auto* list = reinterpret_cast<const DbCarListResult*>(mResult);
  return list->count ? list->car : nullptr;
}

const uint8_t* VDBCAR::GetCarSpecs() const { return Vdb_CarSpecs(GetCar()); }

// Clearing the id also abandons a request under way: its later event no longer matches and goes to
// GWidget.
void VDBCAR::ReleaseCar() {
  FreeResult();
  mPending = 0;
}

void VDBCAR::ReleaseParts() {
  ReleaseCar();
  GWidget::ReleaseParts();
}

int VDBCAR::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (mPending && static_cast<uint32_t>(a) == mPending) {
    if (type == kFeEventRequestDone) {
      FreeResult();
      // Cleared before the notifications run, so that GetCar can already return the new car inside
      // them. A status code or an empty list is stored as well but notifies nobody.
      mPending = 0;
      mResult = b;
      if (IsBlock(b)) {
        const auto* list = reinterpret_cast<const DbCarListResult*>(b);
        if (list->count && list->car) {
          OnCarLoaded(mKey, list->car);
          OnCarSpecs(mKey, Vdb_CarSpecs(list->car));
          OnCarValue(mKey, CarValue(list->car));
        }
      }
      return 1;  // the reply is ours now
    }
    if (type == kFeEventRequestFailed) {
      ShowStatus(b, "kTxtDBCarFetcher", "kTxtLoadingFailureInternalError");
      mPending = 0;
    }
  }
  return GWidget::HandleEvent(type, a, b);
}

// ---------------------------------------------------------------- VDBPLAYERCAR

int VDBPLAYERCAR::IsA(const char* name) const {
  if (name && std::strcmp(name, "VDBPLAYERCAR") == 0) return 1;
  return GWidget::IsA(name);
}

bool VDBPLAYERCAR::IsLoading() const {
  return gFeCaches.car && gFeCaches.car->result.load() == DB_TASK_EXECUTING;
}

int VDBPLAYERCAR::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Only marks the widget, leaving delivery to OnTick. Its own id is skipped because ReloadCar
  // sets the flag and delivers by itself.
  if (type == kFeEventCarChanged && static_cast<uint32_t>(a) != mID) mStale = true;
  return GWidget::HandleEvent(type, a, b);
}

void VDBPLAYERCAR::Deliver(CarRecord* car) {
  // Lowered first because GetPlayerCar returns null while the flag is up, and a notification may
  // call it.
  mStale = false;
  const uint32_t key = GmeSetup_ActiveCar().instanceId;
  // The value of the car's first part, as the cache's record lists it.
  OnCarValue(key, car->parts && car->partCount ? Vdb_PartValue(&car->parts[0]) : 0);
  OnCarLoaded(key, car);
  OnCarSpecs(key, Vdb_CarSpecs(car));
}

void VDBPLAYERCAR::OnTick(int32_t elapsed) {
  // Without a car the flag stays up, so the next tick tries again.
  if (mStale && gFeCaches.car)
    if (CarRecord* car = gFeCaches.car->Get(kFeWaitNone, true)) Deliver(car);
  GWidget::OnTick(elapsed);
}

CarRecord* VDBPLAYERCAR::ReloadCar(int waitKind) {
  mStale = true;
  if (!gFeCaches.car) return nullptr;
  gFeCaches.car->Invalidate(mID);
  // Fetches under the caller's wait kind and drops the answer; the next call reads the cache
  // without waiting. If that gives null, OnTick makes the delivery later.
  gFeCaches.car->Get(waitKind, true);
  CarRecord* car = gFeCaches.car->Get(kFeWaitNone, true);
  if (!car) return nullptr;
  Deliver(car);
  return car;
}

CarRecord* VDBPLAYERCAR::GetPlayerCar() const {
  if (mStale || !gFeCaches.car) return nullptr;
  return gFeCaches.car->Get(kFeWaitNone, true);
}

const uint8_t* VDBPLAYERCAR::GetPlayerCarSpecs() const { return Vdb_CarSpecs(GetPlayerCar()); }

// ---------------------------------------------------------------- VDBPERSONA

int VDBPERSONA::IsA(const char* name) const {
  if (name && std::strcmp(name, "VDBPERSONA") == 0) return 1;
  return GWidget::IsA(name);
}

void VDBPERSONA::FreeHideSettings() {
  if (IsBlock(mHideResult)) gDb->freePersonaOptions(mHideResult);
  mHideResult = 0;
  mHidePending = 0;
}

// mPersona and mCallerValue survive, so LoadHideSettings still works afterwards.
void VDBPERSONA::Release() {
  if (IsBlock(mPersonaResult)) gDb->freePersona(mPersonaResult);
  mPersonaResult = 0;
  mPersonaPending = 0;
  FreeHideSettings();
}

void VDBPERSONA::ReleaseParts() {
  Release();
  GWidget::ReleaseParts();
}

int VDBPERSONA::LoadPersona(uint32_t persona, intptr_t callerValue) {
  // IsLoading covers both requests, so a pending hide-settings request also turns a new persona
  // away.
  if (persona == 0 || IsLoading()) return 0;
  Release();
  auto* request = new FeDbRequest(mID, gDb->freePersona);
  gDb->getPersona(persona, request->Word());
  mPersonaPending = Track(request);
  mPersona = persona;
  mCallerValue = callerValue;
  return 1;
}

void VDBPERSONA::LoadHideSettings() {
  FreeHideSettings();
  if (!mPersona) return;
  auto* request = new FeDbRequest(mID, gDb->freePersonaOptions);
  gDb->getPersonaOptions(mPersona, request->Word());
  mHidePending = Track(request);
}

DbPersonaResult* VDBPERSONA::GetPersona() const {
  if (mPersonaPending || !IsBlock(mPersonaResult)) return nullptr;
  return reinterpret_cast<DbPersonaResult*>(mPersonaResult);
}

intptr_t VDBPERSONA::GetHideSettings() const {
  if (mHidePending || !IsBlock(mHideResult)) return 0;
  return mHideResult;
}

int VDBPERSONA::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  const auto id = static_cast<uint32_t>(a);
  if (type == kFeEventRequestDone && mHidePending && id == mHidePending) {
    mHideResult = b;
    // mHidePending is still set here, so GetHideSettings returns 0 inside the notification. The
    // override must use its argument, which is passed unfiltered and can be a status code.
    if (b) OnHideSettings(mPersona, b);
    mHidePending = 0;
    return 1;
  }
  if (type == kFeEventRequestDone && mPersonaPending && id == mPersonaPending) {
    // Besides freeing the old blocks this clears both ids, so GetPersona works inside
    // OnPersonaLoaded and an outstanding hide-settings request is dropped.
    Release();
    mPersonaResult = b;
    if (b) {
      // A status code reaches the override as a null record; a zero word brings no notification.
      OnPersonaLoaded(mPersona, IsBlock(b) ? reinterpret_cast<DbPersonaResult*>(b) : nullptr);
      OnHideSettings(mPersona, 0);
    }
    mPersonaPending = 0;
    return 1;
  }
  if (type == kFeEventRequestFailed && mHidePending && id == mHidePending) {
    ShowStatus(b, "kTxtDBPersonaEvent", "kTxtHideSettingsError");
    mHidePending = 0;
  } else if (type == kFeEventRequestFailed && mPersonaPending && id == mPersonaPending) {
    ShowStatus(b, "kTxtDBPersonaEvent", "kTxtPersonaRecordError");
    mPersonaPending = 0;
  }
  return GWidget::HandleEvent(type, a, b);
}
