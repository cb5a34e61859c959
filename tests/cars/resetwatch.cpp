/*
 * Each wrapper logs its call in one shared record, then forwards to the real function and hands
 * back any result, so the game behaves as it would unwatched.
 */
#include "resetwatch.h"

#include "cars/cars.h"

// Starts zeroed as a global; nothing here clears it, so counts add up across tests.
Cars_tResetLog gCarsResetLog;

// The linker's --wrap option for this symbol pairs the __real_ and __wrap_ names. The labels spell
// the mangled signature, so changing the parameters means changing both.
int RealCanReset(Cars_tCar* car, int ask) __asm__("__real__Z13Cars_CanResetP9Cars_tCari");
int WatchCanReset(Cars_tCar* car, int ask) __asm__("__wrap__Z13Cars_CanResetP9Cars_tCari");
int WatchCanReset(Cars_tCar* car, int ask) {
  ++gCarsResetLog.canResetCalls;
  gCarsResetLog.car = car;
  gCarsResetLog.ask = ask;
  return RealCanReset(car, ask);
}
int RealManualReset(Cars_tCar* car, int slices) __asm__("__real__Z16Cars_ManualResetP9Cars_tCari");
int WatchManualReset(Cars_tCar* car, int slices) __asm__("__wrap__Z16Cars_ManualResetP9Cars_tCari");
int WatchManualReset(Cars_tCar* car, int slices) {
  ++gCarsResetLog.manualResetCalls;
  gCarsResetLog.car = car;
  gCarsResetLog.slices = slices;
  return RealManualReset(car, slices);
}
// PK in the label encodes the pointer to const.
int RealPlaceScore(const Cars_tCar* car) __asm__("__real__Z15Cars_PlaceScorePK9Cars_tCar");
int WatchPlaceScore(const Cars_tCar* car) __asm__("__wrap__Z15Cars_PlaceScorePK9Cars_tCar");
int WatchPlaceScore(const Cars_tCar* car) {
  ++gCarsResetLog.placeScoreCalls;
  gCarsResetLog.car = car;
  return RealPlaceScore(car);
}
void RealResetState(Cars_tCar* car) __asm__("__real__Z15Cars_ResetStateP9Cars_tCar");
void WatchResetState(Cars_tCar* car) __asm__("__wrap__Z15Cars_ResetStateP9Cars_tCar");
void WatchResetState(Cars_tCar* car) {
  // Logged before forwarding, so the record is already set while the real reset runs.
  ++gCarsResetLog.resetStateCalls;
  gCarsResetLog.car = car;
  RealResetState(car);
}
