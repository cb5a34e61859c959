/*
 * Tells from its finish state whether a car has finished.
 */
#include "physics/timing.h"

#include "cars/cars.h"

int Race_CarHasFinished(const Cars_tCar* car) {
  if (!car) return 0;
  const int32_t state = car->raceData.finishState;
  return state == kFinishLeft || state >= kFinishDone;
}
