#include "cars/interim.h"

#include "cars/cars.h"
#include "physics/psimcar.h"
#include "shell/gmesetup.h"
#include "track/frd.h"

void Car3D_Setup() {}
void Car3D_Reset() {}
void Car3D_Free() {}
void Drivers_ResetRace() {}
void Cars_PostRace() {}
void Ai_SetupOpponents() {}
void Ai_SetTuning() {}
void Ai_SetupSlices() {}
void AiSlices_Reset() {}
void AiSlices_Free() {}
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
uint32_t AiSlice_GetCrc() { return 0; }
const uint8_t* AiSlice_GetTravel(int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}

int AiSlice_Difference(int a, int b) {
  int d = a - b;
  const int count = Track_SliceCount();
  if (count > 0 && GmeSetup_Get32(kRsPointToPoint) == 0) {
    if (d > count / 2) d -= count;
    if (d < -count / 2) d += count;
  }
  return d;
}

namespace {
bool RingTrack() { return GmeSetup_Get32(kRsPointToPoint) == 0; }
}  // namespace

int32_t Slice_Advance(int32_t slice, int32_t n) {
  const int32_t count = Track_SliceCount();
  if (count <= 0) return slice + n;
  const int64_t s = static_cast<int64_t>(slice) + n;
  if (RingTrack()) return static_cast<int32_t>(((s % count) + count) % count);
  return static_cast<int32_t>(s < 0 ? 0 : (s >= count ? count - 1 : s));
}

bool Slice_IsWithin(int32_t slice, int32_t start, int32_t n) {
  const int32_t count = Track_SliceCount();
  if (start < 0 || n < 0 || start >= count || n > count) return false;
  int32_t ahead = slice - start;
  if (RingTrack() && ahead < 0) ahead += count;
  return ahead >= 0 && ahead <= n;
}

int Slice_IsJunction(int32_t) { return 0; }

void Slice_SidePoint(tVector3* out, int32_t slice, int32_t, int) {
  const tTrackSlice* s = Track_GetSlice(slice);
  *out = s ? s->position : tVector3{0.0f, 0.0f, 0.0f};
}

float Cars_RoadSpeedAt(int32_t, int32_t, int32_t) { return 0.0f; }
