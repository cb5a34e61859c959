// Race timing and standings: the times shown and reported from a car's race data block
// (src/race/cardata.h), the per-car statistics and performance measurements of every 64 Hz step,
// the per-run reset, and the standings, rebuilt on every 64 Hz step and stored as each car's
// position. The finish test the car physics asks stands in physics/timing.h. Main thread only.
#pragma once
#include <cstdint>

#include "physics/timing.h"
#include "race/cardata.h"

struct Cars_tCar;

// The measurement thresholds: speeds in metres per second, distances in metres.
constexpr float kSpeed60mph = 26.8218f;
constexpr float kSpeed100kmh = 27.778f;
constexpr float kSpeed100mph = 44.703f;
constexpr float kSpeed160kmh = 44.4448f;
constexpr float kEighthMile = 201.168f;
constexpr float kQuarterMile = 402.336f;
constexpr float kFeetPerMetre = 3.2808f;

// The race time of a car: a finished racer's race time; 0 before the car's start; in a drag race
// the handicap plus the time since the car's own green; else the time since its start.
int32_t Race_GetRaceTime(const Cars_tCar* car);
// The running lap's time (a finished racer: its last lap); 0 before the start.
int32_t Race_GetCurrentLapTime(const Cars_tCar* car);
// The last recorded lap's time, 0 when none is.
int32_t Race_GetLastLapTime(const Cars_tCar* car);
// The time the results report: drag races their finish tick, other races the race time of a
// finished car (0 otherwise).
int32_t Race_GetFinalTime(const Race_tCarData* data);
void Race_SetFinalTime(Race_tCarData* data, int32_t time);
int32_t Race_GetResultTime(const Race_tCarData* data);
// A drag race's times as the server settled them, for a finished car.
void Race_SetDragServerTimes(Race_tCarData* data, int32_t finish, int32_t elapsed);
void Race_ClearCarData(Race_tCarData* data);

// Before every run: the standings emptied, then every car's block cleared with its lap mark at its
// start time.
void Race_ResetTiming();
// Empties the standings (the race set-up).
void Race_ResetStandings();
// The "Sc64" task: positions and standings of the car table.
void Race_UpdateStandings();
int32_t Race_GetPosition(const Cars_tCar* car);
Cars_tCar* Race_GetLeader();
int32_t Race_GetRankedCount();
// The car one place ahead of a position; null for positions 1 and below, and past the ranked.
Cars_tCar* Race_GetCarAhead(int32_t position);
// Ticks by which car a is ahead of car b (negative: behind), from their road progress (6 m a slice)
// and average speeds; 0 unless both have started and moved.
int32_t Race_TimeGap(const Cars_tCar* a, const Cars_tCar* b);
// The per-car statistics and performance measurements of one 64 Hz step.
void Race_UpdateCarStats(Cars_tCar* car);
