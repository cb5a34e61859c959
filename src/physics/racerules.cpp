/*
 * Answers when the stages of a race start fall for a car, in ticks of the race clock. With per-car
 * starts the times are read from the car's own raceData; otherwise they are fixed distances back
 * from the start time that the race rules return.
 */
#include "physics/racerules.h"

#include "cars/cars.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

constexpr int32_t kNoCar = 99999;
constexpr int32_t kNotLaidOut = 1000;  // a per-car time not laid out yet stays this far ahead

Cars_tCar* FirstCar() { return gRaceCars.count > 0 ? gRaceCars.cars[0] : nullptr; }
bool PerCar() { return RaceRules_Query(kRqPerCarStart, nullptr); }

// A per-car tree time, or the race clock + 1000 while the tree is not laid out.
int32_t TreeTime(int32_t time) { return time ? time : gRaceTicks + kNotLaidOut; }

}  // namespace

int32_t Race_GetCarStartTime(const Cars_tCar* car) {
  if (!car || !gRaceRules) return kNoCar;
  return RaceRules_Query(kRqStartTime, const_cast<Cars_tCar*>(car));
}

int32_t Race_GetCarGreenTime(const Cars_tCar* car) {
  if (!car || !gRaceRules) return kNoCar;
  return PerCar() ? TreeTime(car->raceData.startTime) : Race_GetCarStartTime(car);
}

int32_t Race_GetCarReadyTime(const Cars_tCar* car) {
  if (!car || !gRaceRules) return kNoCar - 64;
  // From a rules start time of 1000 this gives 936, the set time 872 and the countdown 808.
  return PerCar() ? TreeTime(car->raceData.treeTimes[2]) : Race_GetCarStartTime(car) - 64;
}

int32_t Race_GetCarSetTime(const Cars_tCar* car) {
  if (!car || !gRaceRules) return kNoCar - 128;
  return PerCar() ? TreeTime(car->raceData.treeTimes[1]) : Race_GetCarStartTime(car) - 128;
}

int32_t Race_GetCarCountdownTime(const Cars_tCar* car) {
  if (!car || !gRaceRules) return kNoCar - 192;
  return PerCar() ? TreeTime(car->raceData.treeTimes[0]) : Race_GetCarStartTime(car) - 192;
}

int32_t Race_GetPreStartTime() {
  const Cars_tCar* car = FirstCar();
  if (!car || !gRaceRules) return kNoCar - 448;
  if (!RaceRules_Query(kRqPreStart, nullptr)) return 1;
  const int32_t first = car->raceData.treeTimes[0];
  // Both ways keep the same spacing: 256 before the countdown, itself 192 before the start, makes
  // 448. The intro likewise uses 384 + 192 = 576.
  if (PerCar()) return first ? first - 256 : gRaceTicks + kNotLaidOut - 256;
  return Race_GetCarStartTime(car) - 448;
}

int32_t Race_GetIntroTime() {
  const Cars_tCar* car = FirstCar();
  if (!car || !gRaceRules) return kNoCar - 576;
  const int32_t first = car->raceData.treeTimes[0];
  if (PerCar()) return first ? first - 384 : gRaceTicks + kNotLaidOut - 384;
  return Race_GetCarStartTime(car) - 576;
}

int Race_CarHasStarted(const Cars_tCar* car) {
  if (!car || !gRaceRules) return 0;
  // Compares with the rules' start time, not the per-car green time; the start tick itself counts
  // as started.
  return gRaceTicks >= Race_GetCarStartTime(car);
}
