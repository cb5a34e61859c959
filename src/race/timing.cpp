/*
 * Turns each car's race data block into times, per-step statistics and a ranked table.
 * Race_ResetTiming prepares the blocks before a run, Race_UpdateCarStats adds one step of
 * distance, extremes and performance runs, and Race_UpdateStandings rebuilds gStandings and writes
 * the positions. The position, leader and car-ahead queries read what the last rebuild left, so
 * they are as fresh as that call. The field lapMark has two meanings: the tick at which the
 * running lap began, and the whole race time once a racer's finishState is kFinishDone.
 */
#include "race/timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/cars.h"
#include "physics/interim.h"
#include "physics/psimengine.h"
#include "race/racerules.h"
#include "race/round.h"
#include "race/sim.h"
#include "shell/gmesetup.h"

namespace {

// Borrowed pointers, valid below gStandingsCount; a reset zeroes the count and leaves the old
// pointers behind it.
Cars_tCar* gStandings[kCarsMax];
int32_t gStandingsCount = 0;

bool IsRacer(const Cars_tCar* car) { return (car->carFlags & kCarRacer) != 0; }
bool FinishedRacer(const Cars_tCar* car) { return IsRacer(car) && car->raceData.finishState == kFinishDone; }

// The standings order: true when `second` goes before `first`. Ties put the second one first, as
// the game always has: the standings of machines in one race must agree.
bool SecondGoesFirst(const Cars_tCar* first, const Cars_tCar* second) {
  const bool a = FinishedRacer(first), b = FinishedRacer(second);
  // Both are done, so lapMark is a race time and the lower one leads: 6400 for `first` and 6300
  // for `second` gives true.
  if (a && b) return !(first->raceData.lapMark < second->raceData.lapMark);
  // One finished racer goes ahead of a car still running, whatever their progress.
  if (a || b) return b;
  if (first->raceData.progress != second->raceData.progress)
    return second->raceData.progress > first->raceData.progress;
  return !(first->raceData.progressTime < second->raceData.progressTime);
}

// A car that fails here keeps position 0. Finish state 4 shuts out racers only, while a foul flag
// shuts out any car.
bool Ranked(const Cars_tCar* car) {
  const Race_tCarData& d = car->raceData;
  return !(car->carFlags & kCarNoStandings) && !(IsRacer(car) && d.finishState == 4) && d.foulFlags == 0;
}

// A measurement slot: 0 takes the time, a best of earlier runs (negative) takes a better one, and
// a time of this run (positive) stays. True when the slot took the time.
bool SetSlot(int32_t& slot, int32_t time) {
  // The sign tells the runs apart: with -640 stored, a time of 600 is taken and the slot becomes
  // 600; a later 650 in the same run changes nothing.
  if (slot == 0 || (slot < 0 && time < -slot)) {
    slot = time;
    return true;
  }
  return false;
}

constexpr float kBrakeSpeeds[4] = {kSpeed60mph, kSpeed100kmh, kSpeed100mph, kSpeed160kmh};

// Each speed has its own three-step state: 0 waits to reach it, 1 waits to drop back to it and
// notes the distance, 2 waits for the stop. Index 2 uses braking[1], slot 0.
void MeasureBraking(Race_tCarData& d, float speed) {
  const float magnitude = std::fabs(speed);
  for (int i = 0; i < 4; ++i) {
    Race_tBrakingPair& pair = d.braking[i / 2];
    int32_t& state = pair.state[i % 2];
    float& start = pair.start[i % 2];
    float& result = pair.result[i % 2];
    switch (state) {
      case 0:
        // Arming takes the signed speed, so reversing fast does not start a test.
        if (speed >= kBrakeSpeeds[i]) state = 1;
        break;
      case 1:
        if (magnitude <= kBrakeSpeeds[i]) {
          state = 2;
          start = d.runDistance;
        }
        break;
      case 2:
        // The stop is taken below 1.5 m/s because Measure wipes these states and runDistance below
        // 0.5 m/s and returns before calling here.
        if (magnitude < 1.5f) {
          state = 0;
          const float feet = (d.runDistance - start) * kFeetPerMetre;
          // Zero means no result yet; after that the shortest stop stays. From 100 m to 140 m is
          // 40 m, or about 131.2 feet.
          result = result == 0.0f ? feet : std::min(result, feet);
        }
        break;
      default:
        break;
    }
  }
}

void Measure(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  if (d.finishState != kFinishRacing || !car->measureRuns) return;
  const float speed = car->speed;
  const float magnitude = std::fabs(speed);
  if (magnitude < 0.5f) {
    // Moved on at each step at rest, so a run is timed from the last step below 0.5 m/s.
    d.standStart = gRaceTicks;
    d.runDistance = 0.0f;
    for (Race_tBrakingPair& pair : d.braking) pair.state[0] = pair.state[1] = 0;
    // Times of the run just ended become negative bests for the next run to beat: 512 turns into
    // -512, while zero and older bests stay.
    for (int32_t* slot : {&d.to60mph, &d.to100kmh, &d.to100mph, &d.to160kmh, &d.quarterMile, &d.m400, &d.eighthMile,
                          &d.m200})
      if (*slot > 0) *slot = -*slot;
    return;
  }
  if (!(car->carFlags & kCarComputer)) {
    const int32_t t = gRaceTicks - d.standStart;
    if (speed >= kSpeed60mph) SetSlot(d.to60mph, t);
    if (speed >= kSpeed100kmh) SetSlot(d.to100kmh, t);
    if (speed >= kSpeed100mph) SetSlot(d.to100mph, t);
    if (speed >= kSpeed160kmh) SetSlot(d.to160kmh, t);
    // One step lasts 1/64 s, so 32 m/s adds half a metre.
    d.runDistance += VEC3_length(&car->body.velocity) * (1.0f / 64.0f);
    // The 200 m mark writes speedEighth too, so the field holds the speed at whichever of the two
    // marks last took a time.
    if (d.runDistance >= kEighthMile && SetSlot(d.eighthMile, t)) d.speedEighth = magnitude;
    if (d.runDistance >= 200.0f && SetSlot(d.m200, t)) d.speedEighth = magnitude;
    if (d.runDistance >= kQuarterMile && SetSlot(d.quarterMile, t)) d.finishSpeed = magnitude;
    if (d.runDistance >= 400.0f && SetSlot(d.m400, t)) d.finishSpeed = magnitude;
  }
  if (car->brakeTests) MeasureBraking(d, speed);
}

}  // namespace

int32_t Race_GetRaceTime(const Cars_tCar* car) {
  if (!car) return 0;
  const Race_tCarData& d = car->raceData;
  // This must come first: once a racer is done, lapMark is the answer and the clock runs on.
  if (FinishedRacer(car)) return d.lapMark;
  if (!Race_CarHasStarted(car)) return 0;
  // Clamped because the sum is negative before the car's own start: handicap 0, tick 450 and start
  // 500 give -50, returned as 0.
  if (gDragRace) return std::max(0, d.handicap + gRaceTicks - d.startTime);
  return gRaceTicks - Race_GetCarStartTime(car);
}

int32_t Race_GetCurrentLapTime(const Cars_tCar* car) {
  if (!car || !Race_CarHasStarted(car)) return 0;
  // A finished racer's lapMark is no longer a lap start, so subtracting it from the clock would
  // give a meaningless time.
  if (IsRacer(car) && Race_CarHasFinished(car)) return Race_GetLastLapTime(car);
  return gRaceTicks - car->raceData.lapMark;
}

int32_t Race_GetLastLapTime(const Cars_tCar* car) {
  // lapIndex counts recorded laps: a count of 3 reads lapTimes[2].
  if (!car || car->raceData.lapIndex <= 0) return 0;
  // The block may come from another machine: a lap count past the table reads its last lap.
  return car->raceData.lapTimes[std::min(car->raceData.lapIndex, 8) - 1];
}

int32_t Race_GetFinalTime(const Race_tCarData* data) {
  if (gDragRace) return data->finishTime;
  return data->finishState == kFinishDone ? data->lapMark : 0;
}

// Writes the field that Race_GetFinalTime reads but not finishState; outside drag races the time
// reads back as 0 until that is kFinishDone.
void Race_SetFinalTime(Race_tCarData* data, int32_t time) {
  if (gDragRace) {
    data->finishTime = time;
  } else {
    data->lapMark = time;
  }
}

int32_t Race_GetResultTime(const Race_tCarData* data) {
  // Finish 1500, handicap 64 and start 700 give 864.
  if (gDragRace) return data->finishTime + data->handicap - data->startTime;
  // No finish check here: for a car still racing this would be the lap's start tick.
  return data->lapMark;
}

void Race_SetDragServerTimes(Race_tCarData* data, int32_t finish, int32_t elapsed) {
  if (!gDragRace || data->finishState != kFinishDone) return;
  data->finishTime = finish;
  // Worked back from the finish: 1500 less 800 elapsed puts the car over the line at 700; with a
  // start at 680 the reaction is 20.
  data->lineTime = finish - elapsed;
  data->reaction = data->lineTime - data->startTime;
}

// Clearing by bytes needs Race_tCarData to stay a plain struct, without members that have
// constructors.
void Race_ClearCarData(Race_tCarData* data) { std::memset(data, 0, sizeof *data); }

void Race_ResetStandings() { gStandingsCount = 0; }

void Race_ResetTiming() {
  Race_ResetStandings();
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    Race_ClearCarData(&car->raceData);
    // Must follow the clear. The first lap then counts from the car's own start.
    car->raceData.lapMark = Race_GetCarStartTime(car);
    car->raceData.position = 0;
    car->raceData.finishState = kFinishRacing;
  }
}

void Race_UpdateStandings() {
  gStandingsCount = 0;
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    // Zeroed before the ranking test, so a car that drops out does not keep its old place.
    car->raceData.position = 0;
    if (!Ranked(car)) continue;
    // Insertion in table order: a car moves up past every car that it goes before.
    int at = gStandingsCount++;
    // As ties move the newcomer up, three equal cars A, B, C end as C, B, A.
    while (at > 0 && SecondGoesFirst(gStandings[at - 1], car)) {
      gStandings[at] = gStandings[at - 1];
      --at;
    }
    gStandings[at] = car;
  }
  for (int i = 0; i < gStandingsCount; ++i) gStandings[i]->raceData.position = i + 1;
}

int32_t Race_GetPosition(const Cars_tCar* car) { return car ? car->raceData.position : 0; }
Cars_tCar* Race_GetLeader() { return gStandingsCount > 0 ? gStandings[0] : nullptr; }
int32_t Race_GetRankedCount() { return gStandingsCount; }

Cars_tCar* Race_GetCarAhead(int32_t position) {
  if (position <= 1 || position > gStandingsCount) return nullptr;
  // Place 3 reads index 1, the car in second.
  return gStandings[position - 2];
}

void Race_UpdateCarStats(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  const float speed = car->speed;
  d.distance += std::fabs(speed) / 64.0f;
  // The table has eight laps; beyond them these figures freeze, while the distance and Measure go
  // on.
  if (d.lapIndex >= 0 && d.lapIndex < 8) {
    d.lapTopSpeed[d.lapIndex] = std::max(d.lapTopSpeed[d.lapIndex], speed);
    int32_t rpm = PSimEngine_GetRpm(car);
    if ((car->carFlags & (kCarRacer | kCarComputer)) == (kCarRacer | kCarComputer) && car->performance)
      rpm = std::min(rpm, car->performance->maxRpm);
    d.maxRpm = std::max(d.maxRpm, rpm);
    // Compared by size but stored with its sign, so the side of the strongest pull is kept.
    if (std::fabs(car->lateralAccel) > std::fabs(d.maxSideG)) d.maxSideG = car->lateralAccel;
    d.maxAccel = std::max(d.maxAccel, car->longitudinalAccel);
    d.minAccel = std::min(d.minAccel, car->longitudinalAccel);
    d.maxHeight = std::max(d.maxHeight, car->heightAboveGround);
    // Two per 64 Hz step, so one second in the air adds 128.
    if (car->wheelsOnGround == 0) d.airTime += 2;
    d.statCounter += car->stepCounter;
  }
  Measure(car);
}

namespace {

constexpr float kMetresPerSlice = 6.0f;

// A car's average speed so far (m/s): at the finish, its distance over its race time.
float AverageSpeed(const Cars_tCar* car, float distance) {
  const int32_t ticks = FinishedRacer(car) ? car->raceData.lapMark : gRaceTicks - Race_GetCarStartTime(car);
  // 1200 m in 3840 ticks (60 s) gives 20 m/s; no elapsed time gives 0 and avoids the division.
  return ticks > 0 ? distance / static_cast<float>(ticks) * 64.0f : 0.0f;
}

}  // namespace

int32_t Race_TimeGap(const Cars_tCar* a, const Cars_tCar* b) {
  if (!a || !b || !Race_CarHasStarted(a) || !Race_CarHasStarted(b)) return 0;
  if (a->raceData.progress == 0 || b->raceData.progress == 0) return 0;
  if (FinishedRacer(a) && FinishedRacer(b)) return a->raceData.progressTime - b->raceData.progressTime;
  const float da = static_cast<float>(a->raceData.progress) * kMetresPerSlice;
  const float db = static_cast<float>(b->raceData.progress) * kMetresPerSlice;
  const float va = AverageSpeed(a, da), vb = AverageSpeed(b, db);
  if (va < 1.117575f && vb < 1.117575f) return 0;
  const float gap = (da - db) * 64.0f;
  const float speedB = std::fabs(b->speed), speedA = std::fabs(a->speed);
  float divisor;
  // The gap in metres is divided by one speed, preferably b's current one: 120 m at 30 m/s is 256
  // ticks, or 4 s. The other branches use an average of at least 22.3515 m/s, so a slow car does
  // not blow the gap up.
  if (speedB >= 4.4703f && speedB >= std::max(vb, 22.3515f)) {
    divisor = speedB;
  } else if (speedB < 4.4703f && speedA >= 4.4703f) {
    divisor = std::max(va, 22.3515f);
  } else {
    divisor = std::max(vb, 22.3515f);
  }
  return Race_Round(gap / divisor);
}
