#include "physics/interim.h"

void PSimCar_Step(Cars_tCar*) {}
int32_t PSimEngine_GetRpm(const Cars_tCar*) { return 0; }
