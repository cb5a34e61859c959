#include "physics/interim.h"

void PSimCar_Step(Cars_tCar*) {}
int32_t PSimEngine_GetRpm(const Cars_tCar*) { return 0; }
float PSim_EstimateDragTime(const Cars_tCar*) { return 14.0f; }
int PSim_SpeedCapValues(const Cars_tCar*, float*, float*) { return 0; }
