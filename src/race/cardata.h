// The race data block that every race car carries (Cars_tCar::raceData): progress, laps, start
// and tree times, finish, drag marks, stunts, performance measurements and statistics. It travels
// whole between machines and into the results, so its 89 words keep their order, the spare words
// included; whatever takes it out of memory writes it field by field. Times are race ticks
// (1/64 s); the measurement slots are 0 (not measured), positive (measured in the current run) or
// negative (the best of earlier runs). A plain record with no dependencies, so that the car record
// can embed it.
#pragma once
#include <cstddef>
#include <cstdint>

// Finish states.
enum : int32_t {
  kFinishRacing = 0,
  kFinishLeft = 1,
  kFinishNotRacing = 2,
  kFinishDone = 3,
  kFinishFouled = 5,
  kFinishOutOfTime = 6,
};

// Drag fouls (foulFlags).
enum : int32_t { kFoulJumpStart = 2, kFoulNotStaged = 4, kFoulLaneCrossed = 8 };

// Two of the four braking tests, as the block lays them out: 60 mph and 100 km/h in the first
// pair, 100 mph and 160 km/h in the second.
struct Race_tBrakingPair {
  int32_t state[2];  // 0 waiting for the speed, 1 above it, 2 braking
  float result[2];   // stopping distance in feet, 0 until measured
  float start[2];    // run distance at which the braking began
};

struct Race_tCarData {
  int32_t progress;      // road progress at the last progress change or the finish
  int32_t progressTime;  // race tick of that change
  int32_t lastSlice;
  int32_t spare3;
  int32_t lapIndex;  // laps whose time is recorded
  int32_t lapMark;   // tick of the last lap completion; at the finish, the race time
  int32_t lapSplit;
  int32_t lapTimes[8];
  int32_t bestLap;  // best lap, or the elapsed time of a drag run
  int32_t stuntTotal, stuntLastScore, stuntLastTime, stuntAirScore, stuntAirMultiplier, stuntEndTime;
  int32_t foulFlags;
  int32_t treeTimes[3];
  int32_t startTime;  // per-car green time
  int32_t lineTime;   // last tick with the car's front behind the start line
  int32_t reaction;
  int32_t handicap;
  int32_t time60ft, time330ft, timeEighth;
  float speedEighth;
  int32_t time1000ft;
  int32_t finishTime;
  float finishSpeed;
  int32_t standStart;  // tick at which the car last stood still
  int32_t to60mph, to100kmh, to100mph, to160kmh;
  int32_t quarterMile, m400, eighthMile, m200;
  float runDistance;  // metres since the car last stood still
  Race_tBrakingPair braking[2];
  float lapTopSpeed[8];
  float topSpeed;
  int32_t position;  // 1 the leader, 0 not ranked
  int32_t spare70[2];
  int32_t finishState;
  int32_t driverWords[7];  // the cars module's driver set-up writes the first; the results sort by them
  int32_t statCounter;
  int32_t maxRpm;
  int32_t spare82;
  int32_t airTime;  // +2 for every 64 Hz step in the air
  float maxSideG, maxAccel, minAccel, maxHeight;
  float distance;
  float averageSpeed;
};
static_assert(sizeof(Race_tCarData) == 356, "the block travels whole: 89 words");
static_assert(offsetof(Race_tCarData, lapTimes) == 7 * 4 && offsetof(Race_tCarData, foulFlags) == 22 * 4 &&
              offsetof(Race_tCarData, standStart) == 37 * 4 && offsetof(Race_tCarData, braking) == 47 * 4 &&
              offsetof(Race_tCarData, position) == 68 * 4 && offsetof(Race_tCarData, finishState) == 71 * 4 &&
              offsetof(Race_tCarData, statCounter) == 79 * 4 && offsetof(Race_tCarData, averageSpeed) == 88 * 4);
