#include <cstring>

#include "cars/carload.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "cars/parts.h"
#include "physics/psimcalc.h"
#include "physics/psimcar.h"
#include "physics/psimbrke.h"
#include "physics/psimengine.h"
#include "physics/psimservices.h"
#include "physics/psimsuspension.h"
#include "platform/mem.h"
#include "shell/krv.h"

namespace {

constexpr int32_t kTrafficStartSlice = 100;

// The car's place among the racers; -1 when it is none.
int32_t RacerPlace(const Cars_tCar* car) {
  for (int32_t i = 0; i < gCarLists.racers.count; ++i)
    if (gCarLists.racers.cars[i] == car) return i;
  return -1;
}

}  // namespace

void Cars_RaceInit() {
  if (Carload_LoadCars() != 0) Krv_RequestAbort(0);
}

void Cars_PlaceOnGrid(Cars_tCar* car) {
  if (!car->params) return;
  Carload_MakeBody(car);
  const bool reverse = GmeSetup_Get32(kRsBackward) != 0;
  int32_t slice = kTrafficStartSlice;
  tVector3 point{0.0f, 0.0f, 0.0f};
  if (!(car->carFlags & kCarTraffic)) {
    const int32_t place = RacerPlace(car);
    int32_t slot = place >= 0 ? static_cast<int32_t>(GmeSetup_Get32(kRsGrid + 4 * place)) : 0;
    if (slot < 0 || slot >= gCarGrid.count) slot = place >= 0 && place < gCarGrid.count ? place : 0;
    if (gCarGrid.count > 0) {
      slice = gCarGrid.slot[slot].slice;
      point = {gCarGrid.slot[slot].lateral, 0.5f, 0.0f};
    }
  }
  Newton_PlaceOnSlice(&car->body, slice, &point, reverse ? kPlaceReversed : 0);
  // The track's start and finish camera animations are laid out in the car's frame on the grid.
  car->bodyFrame = car->body.orientation;

  car->body.lapSlice = car->body.slice;
  car->laps = 0;
  car->lapDebt = 1;
  car->trackOrder = 0;
  car->wrongWay = 0;
  car->wrongWayTick = 0;
  car->fxFlags = 0;
  PSimEngine_Reset(car);
  PSimBrake_Init(car);
  PSimSuspension_Reset(car);
  PSimCar_Reset(car);
  car->raceData = Race_tCarData{};
  if (!gReplayRace && GmeSetup_IsOnline() && car->playerSlot && car->playerSlot->car.instanceId != 0 && car->parts)
    Parts_RestoreDamage(car->parts);
  car->status.RaceReset();
}

void Cars_RaceStart() {
  Cars_tCar* local = Carload_LocalCar();
  gCarLists.trackOrder = {};
  gCarLists.standings = {};
  const int32_t limit = static_cast<int32_t>(GmeSetup_Get32(kRsHumans) + GmeSetup_Get32(kRsDrivers));
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    gCarLists.trackOrder.cars[gCarLists.trackOrder.count++] = car;
    gCarLists.standings.cars[gCarLists.standings.count++] = car;
    Cars_PlaceOnGrid(car);
    if (i >= limit) continue;
    if (car == local) {
      car->carFlags = (car->carFlags | kCarRacer | kCarPerson) & ~kCarComputer;
    } else if (car->carFlags & kCarPerson) {
      car->carFlags |= kCarRacer | kCarComputer;
    }
  }
  Carload_SetNetworkFlags();
}

void Cars_RaceShutdown() {
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    Driver_Destroy(car);
    if (car->parts) Parts_FreeCar(car->parts);
    car->parts = nullptr;
    if (car->model) MEM_free(car->model);
    car->model = nullptr;
    car->present = 0;
  }
  gRaceCars.count = 0;
  gRaceCars.participantCount = 0;
}
