#include "cars/interim.h"

#include "cars/cars.h"
#include "cars/aislice.h"
#include "physics/psimai.h"
#include "physics/psimcar.h"
#include "physics/racerules.h"
#include "shell/gmesetup.h"
#include "track/cars.h"
#include "track/frd.h"

#include <cmath>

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


void Plates_CreateRaceTexture() {}
void R3dCar_BuildNumberTextures() {}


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
void AiDriver_PhysicsOverride(Cars_tCar* car) {
  if (car->carFlags & kCarNetworkDriven) return;
  if (!Race_CarHasStarted(car)) {
    // On the grid until its start: free to settle, not to roll or turn.
    Newton_tObject& b = car->body;
    b.velocity.x = b.velocity.z = 0.0f;
    b.angularVelocity = b.angAccel = b.correctionVelocity = {0.0f, 0.0f, 0.0f};
    car->localVel = car->localAngVel = {0.0f, 0.0f, 0.0f};
    car->brake = 255;
    return;
  }
  PSimAI_Step(car);
}
void AiDriver_TakeNetState(Cars_tCar*) {}

namespace {
const tPSimDriverHooks kControllers = {AiDriver_IsHolding, AiDriver_TakeNetState, AiDriver_PhysicsOverride};
}  // namespace

void AiDriver_Install() { PSimCar_SetDriverHooks(&kControllers); }

void Cars_UpdateAll() {
  const bool backward = GmeSetup_Get32(kRsBackward) != 0;
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    const Newton_tObject& b = car->body;
    car->roadSlice = b.roadPos.slice;
    const tTrackSlice* s = Track_GetSlice(car->roadSlice);
    const tMatrix3& m = b.orientation;
    car->heading = static_cast<int32_t>(std::nearbyint(MATH_atan2(m.m[2][0], m.m[2][2]) * 1024.0f));
    if (!s) continue;
    const tVector3 d = {b.position.x - s->position.x, b.position.y - s->position.y, b.position.z - s->position.z};
    car->lateralOffset = d.x * s->right.x + d.y * s->right.y + d.z * s->right.z;
    car->lane = AiSlice_LaneFromOffset(car->roadSlice, car->lateralOffset);
    car->signedSpeed = b.velocity.x * s->forward.x + b.velocity.y * s->forward.y + b.velocity.z * s->forward.z;
    car->roadSpeedAbs = std::fabs(car->signedSpeed);
    // Against the race's direction at more than walking pace.
    const float along = backward ? -car->signedSpeed : car->signedSpeed;
    car->wrongWay = along < -2.0f ? 1 : 0;
  }
}

uint32_t Cars_GetIntegrityFlags() { return 0; }
