#include "shell/interim.h"

void Force_Setup() {}
void Force_Reset() {}
void Force_Free() {}
void Force_StartRaceEffects() {}
void Force_StopRaceEffects() {}
Cars_tCar* Force_FindPlayerCar() { return nullptr; }
void Force_UpdateEffects(Cars_tCar*) {}
Force_tGearShiftLog gForceGearShiftLog;
void Force_CollisionJolt(Cars_tCar*, int32_t, int32_t, int32_t) {}
void Force_GearShift(Cars_tCar* car, int up) {
  ++gForceGearShiftLog.calls;
  gForceGearShiftLog.car = car;
  gForceGearShiftLog.up = up;
}
void Sys_SendSystemReport() {}
