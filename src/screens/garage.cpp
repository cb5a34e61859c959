#include "screens/garage.h"

#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "db/persona.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"

namespace {

// The sponsored time-trial lobbies hold the car they handed out for as long as their page is up.
constexpr int kTimeTrialRaceType = 25;

uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

bool CarLocked() {
  if (FeIsPitPage()) return true;
  return FeIsLobbyPage() && Lobby_GetType(GmeSetup_Get32(kRsLobbyId)) == kTimeTrialRaceType;
}

void SaveActiveCar(uint32_t id) {
  gPlayerOptions.activeCar = id;
  GmeSetup_SavePlayerOptions(nullptr);
}

}  // namespace

uint32_t Garage_StorageCapacity(const PersonaRecord* record) {
  return record ? Le32(reinterpret_cast<const uint8_t*>(record) + 133) : 0;
}
uint32_t Garage_StoragePartsHeld(const PersonaRecord* record) {
  return record ? Le32(reinterpret_cast<const uint8_t*>(record) + 137) : 0;
}

void Garage_ForgetCurrentCar() {
  tCarRef car = GmeSetup_ActiveCar();
  car.ClearIds();
  GmeSetup_SetActiveCar(car);
  SaveActiveCar(0);
}

void Garage_RestoreCurrentCar(int wait) {
  if (!Online_Lobby()->connected.load() || GmeSetup_ActiveCar().instanceId != 0) return;
  tCarRef car = GmeSetup_ActiveCar();
  car.ClearIds();
  GmeSetup_SetActiveCar(car);
  const uint32_t active = gPlayerOptions.activeCar;
  if (active == 0 || !gFeCaches.garage) return;
  const DbPartListResult* cars = gFeCaches.garage->Get(wait ? kFeWaitBox : kFeWaitNone, false);
  // No list yet (still loading, or it failed) says nothing about the car: the saved id stays for
  // the next page's set-up, where dropping it would lose the player's choice for good.
  if (!cars) return;
  const PartRecord* found = DbPartListFind(cars, active);
  if (!found) {
    SaveActiveCar(0);
    return;
  }
  if (CarLocked()) return;
  car.SetIds(found->mPartId, found->mBrandedPartId);
  GmeSetup_SetActiveCar(car);
  GmeSetup_SavePlayerOptions(nullptr);
}

void Garage_SetCurrentCar(uint32_t carInstanceId, uint32_t vehicleId) {
  if (CarLocked() || carInstanceId == 0) return;
  tCarRef car = GmeSetup_ActiveCar();
  if (car.instanceId == carInstanceId) return;
  car.SetIds(carInstanceId, vehicleId);
  GmeSetup_SetActiveCar(car);
  SaveActiveCar(carInstanceId);
}

int Garage_CanChangeCar() { return CarLocked() ? 0 : 1; }

int Inventory_CheckRoom(int32_t count, int show) {
  if (count == 0) return 1;
  const PersonaRecord* record = gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitCancelBox, false) : nullptr;
  if (!record) return 0;
  const uint32_t capacity = Garage_StorageCapacity(record);
  // In 64 bits: a hostile record's counts near 2^32 must not wrap into room.
  const int64_t excess = int64_t{count} + int64_t{Garage_StoragePartsHeld(record)} - int64_t{capacity};
  if (excess <= 0) return 1;
  if (show)
    FeMessageBox(kFeBoxOk, FeFormatTextById(GFindTextId("kTxtWillExceedInventory"), capacity, excess),
                 FeTextById(GFindTextId("kTxtCaldrevo")));
  return 0;
}
