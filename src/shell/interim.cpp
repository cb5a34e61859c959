#include "shell/interim.h"

void Force_Setup() {}
void Force_Reset() {}
void Force_Free() {}
void Force_StartRaceEffects() {}
void Force_StopRaceEffects() {}
Cars_tCar* Force_FindPlayerCar() { return nullptr; }
void Force_UpdateEffects(Cars_tCar*) {}
void Sys_SendSystemReport() {}
