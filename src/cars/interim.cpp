#include "cars/interim.h"

#include "cars/cars.h"
#include "cars/aislice.h"
#include "physics/psimcar.h"
#include "shell/gmesetup.h"
#include "track/cars.h"
#include "track/frd.h"

#include <cmath>

void Cars_PostRace() {}
void Ai_SetTuning() {}
void AiOpponents_ResetGrid() {}

#include <cstdio>

int Plates_DesignCount(int) { return 1; }
int32_t Plates_CountRegions() { return 1; }
int32_t Plates_CountDesigns(int32_t region) { return region == 0 ? Plates_DesignCount(region) : 0; }
int32_t Plates_GroupTextId(int32_t) { return 0; }
int32_t Plates_RegionTextId(int32_t, int32_t) { return 0; }

void Plates_CreateRaceTexture() {}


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

void Cars_ResetState(Cars_tCar* car) {
  ++gCarsResetLog.resetStateCalls;
  gCarsResetLog.car = car;
  Newton_ResetObject(&car->body);
  PSimCar_Reset(car);
}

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
