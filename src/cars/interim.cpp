#include "cars/interim.h"

#include "cars/cars.h"
#include "physics/psimcar.h"

void Car3D_Setup() {}
void Car3D_Reset() {}
void Car3D_Free() {}
void Drivers_ResetRace() {}
void Cars_PostRace() {}
void Ai_SetupOpponents() {}
void Ai_SetTuning() {}
void AiVehicles_Reset() {}
void AiOpponents_Reset() {}
void AiOpponents_ResetGrid() {}

#include <cstdio>

int Plates_DesignCount(int) { return 1; }

int AiDrivers_Pick(int driverClass, char name[12], int32_t* driverNumber) {
  static int turn = 0;
  int number = driverClass * 10 + (turn++ % 10);
  if (driverNumber) *driverNumber = number;
  if (name) std::snprintf(name, 12, "Driver %d", number);
  return 1;
}

void Driver_ClearTable() {}
void Driver_Create(Cars_tCar*) {}
void Driver_Destroy(Cars_tCar*) {}

void Plates_CreateRaceTexture() {}
void R3dCar_BuildNumberTextures() {}

Parts_tCar* Replay_GetCarCache(int32_t) { return nullptr; }

void Parts_LoadDamage(Parts_tCar*) {}
void Parts_RestoreDamage(Parts_tCar*) {}
void Parts_BeginRace(Parts_tCar*) {}

Cars_tResetLog gCarsResetLog;
int Cars_CanReset(Cars_tCar* car, int ask) {
  ++gCarsResetLog.canResetCalls;
  gCarsResetLog.car = car;
  gCarsResetLog.ask = ask;
  return 1;
}
int Cars_ManualReset(Cars_tCar* car, int slices) {
  ++gCarsResetLog.manualResetCalls;
  gCarsResetLog.car = car;
  gCarsResetLog.slices = slices;
  return 0;
}
int Cars_PlaceScore(const Cars_tCar* car) {
  ++gCarsResetLog.placeScoreCalls;
  gCarsResetLog.car = car;
  return 0;
}

int32_t AiDriver_IsHolding(const Cars_tCar*) { return 0; }
void AiDriver_PhysicsOverride(Cars_tCar*) {}
void AiDriver_TakeNetState(Cars_tCar*) {}

namespace {
const tPSimDriverHooks kControllers = {AiDriver_IsHolding, AiDriver_TakeNetState, AiDriver_PhysicsOverride};
}  // namespace

void AiDriver_Install() { PSimCar_SetDriverHooks(&kControllers); }

void Cars_UpdateAll() {}
void Cars_UpdateCar(Cars_tCar*) {}
void Cars_UpdateViewFrame(Cars_tCar*) {}
void Driver_Update(Cars_tCar*) {}
void Parts_CacheEndFrame() {}

uint32_t Cars_GetIntegrityFlags() { return 0; }
