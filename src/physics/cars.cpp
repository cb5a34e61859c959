/*
 * Decides automatic shifting from the driver flags first, then from the own-car index together
 * with the cpushift option.
 */
#include "physics/cars.h"

#include "cars/cars.h"
#include "shell/gmesetup.h"

int Cars_IsAutoDriven(const Cars_tCar* car) {
  if (car->carFlags & (kCarNetworkDriven | kCarComputer | kCarTraffic)) return 1;
  return car->carIndex == static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar)) && gGameOptions.input.cpushift != 0;
}
