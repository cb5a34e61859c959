#include "physics/interim.h"

#include "cars/cars.h"

float PSim_EstimateDragTime(const Cars_tCar*) { return 14.0f; }
int PSim_SpeedCapValues(const Cars_tCar*, float*, float*) { return 0; }
