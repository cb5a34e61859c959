// The player's current car and storage, as every shop page uses them: the car is forgotten,
// restored from the saved "activeCar" option, or set, except while a race room or a sponsored
// time-trial lobby holds it; and the storage is asked whether a number of parts still fits.
// Main thread only.
#pragma once
#include <cstdint>

#include "frontend/vdbbase.h"
#include "shell/gmesetup.h"

// Clears the current car and the saved active car id, and saves the player options.
void Garage_ForgetCurrentCar();
// With the primary lobby connected and no car current, brings the saved active car back from the
// car list (wait set: behind the wait box; else whatever the list cache holds now). A loaded list
// without the car forgets the saved id; no list yet keeps it for a later call.
void Garage_RestoreCurrentCar(int wait);
// Makes the car current and saves it as the active car, unless the car is locked, the id is 0 or
// it is already current (then nothing is saved).
void Garage_SetCurrentCar(uint32_t carInstanceId, uint32_t vehicleId);
// 0 while the current car is locked (a pit page, or a lobby page whose lobby has race type 25).
int Garage_CanChangeCar();

// 1 when `count` more parts fit the storage (0 always fits), else 0; with show set a full
// storage tells the player the capacity and the excess. No persona record: 0, silently.
int Inventory_CheckRoom(int32_t count, int show);

// The storage's capacity and the parts it holds, as the persona record carries them (byte
// offsets 133 and 137, little-endian); tests and the inventory read them here.
struct PersonaRecord;
uint32_t Garage_StorageCapacity(const PersonaRecord* record);
uint32_t Garage_StoragePartsHeld(const PersonaRecord* record);

// ---- The garage pages ----

class GListBox;
class GListModel;
struct CarRecord;

// Shows the car-change dialog ("ChangeCar") when the player owns cars, else tells him he owns
// none; nothing while the current car is locked.
void Garage_ChangeCarDialog();
// Fills the list with the car's specification rows (label, value) in the player's units: 1 when
// filled, 0 (the list left empty) without a car or a valid performance record.
int Garage_FillPerformance(const CarRecord* car, GListModel* list);
// The rows the lots' sheets share with the garage's: the same figures in seven rows, the lot's
// own formats (power and torque "%1.0f", the weight "%d kg " with its blank).
int Garage_FillLotSheet(const CarRecord* car, GListModel* list);

// The garage page's widget: the player's car with its condition, repair cost, scrap value and
// specification list, the car combo and the repair-all, scrap and test-drive buttons.
class VGarage : public VDBPLAYERCAR {
 public:
  explicit VGarage(GUI* parent) : VDBPLAYERCAR(parent) {}
  const char* GetClassName() const override { return "VGarage"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  bool IsLoading() const override;
  // The repair cost of the car's own part record.
  void OnCarValue(uint32_t key, uint32_t value) override;
  void OnCarLoaded(uint32_t key, CarRecord* car) override;

  void ResetDisplay();
  void ShowPerformance(const CarRecord* car);

  uint32_t mCarsId = 0, mScrapId = 0, mRepairAllId = 0, mTestDriveId = 0;

 private:
  GUI* Part(uint32_t id) const { return id ? FindDescendantById(id) : nullptr; }
  void EmptyCars();
};

// The inventory's repair and scrap of a car as the garage's buttons call them: the inventory's own
// unless a test puts its own in (null restores them).
struct tGarageInventory {
  int (*repairCar)(uint32_t carInstanceId);
  int (*scrapCar)(const tCarRef& car);
};
void Garage_SetInventory(const tGarageInventory* inventory);

// The handlers garage-like pages bind by name (registered at start).
int Garage_Performance(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_Cars(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_DetailShop(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_WorkShop(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_ShowRoom(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_Year(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_MakeAndModel(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_SnapPhoto(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_PrevPhoto(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Garage_NextPhoto(GUI* widget, int32_t type, GEventParam a, GEventParam b);
