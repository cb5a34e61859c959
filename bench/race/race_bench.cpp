// The race loop's cost beside the work it schedules. BM_SimFrameCatchUp: one frame that catches up
// 16 ticks over schedules as large as a race of 12 cars and 256 knock-about objects makes (840
// entries in "Sc32", 312 in "Sc64") of tasks that do nothing; counters vs_plain (its time over the
// same calls from a plain array, BM_PlainTaskWalk; target at most 1.2) and frame_pct (its share
// of the 15.6 ms of a 64 Hz frame; target under 1). BM_Standings12: the standings and statistics
// of 12 cars for one 64 Hz step; counter vs_stable_sort (its time over std::stable_sort of the
// same pointers plus the same statistics; target at most 1.5). BM_RulesStep12: the race rules' 64 Hz
// step of 12 cars of a lapped race (progress, statistics, deadline, road slice); counters
// vs_stats (its time over the statistics of the same cars called directly, BM_CarStats12; target
// at most 2) and tick_pct (its share of the 15.6 ms of a 64 Hz tick; target under 0.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "cars/cars.h"
#include "platform/mem.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/sched.h"
#include "race/sim.h"
#include "race/timing.h"
#include "shell/clock.h"
#include "shell/gmesetup.h"
#include "shell/interim.h"
#include "shell/krv.h"

namespace {

using Clock = std::chrono::steady_clock;

int gSink = 0;
void NoOp(void* argument) { benchmark::DoNotOptimize(argument); }

void Fill(Sched_tSchedule* s) {
  for (int i = 0; i < s->capacity; ++i) Sched_Add(s, NoOp, &gSink, 6 + (i * 7) % 120);
}

// The schedules of the race loop, full of no-op tasks, and the loop ready to run.
void SetUpLoop() {
  if (!MEM_pool(0)) MEM_init(4u << 20);
  Sim_FreeSchedules();
  gSched32 = Sched_Create("Sc32", 840);
  gSched64 = Sched_Create("Sc64", 312);
  Fill(gSched32);
  Fill(gSched64);
  Sim_ClearTicks();
  gSimTickTarget = 0;
  gGameState = 3;
  // Replay playback at normal speed: one schedule run a tick, and no wait for the input ring.
  Replay_Install();
  Replay_SetPlaybackState(1);
  Replay_SetSpeedStep(2);
}

std::vector<Sched_tEntry> Entries(Sched_tSchedule* s) {
  return std::vector<Sched_tEntry>(Sched_Entries(s), Sched_Entries(s) + s->count);
}

// 16 ticks of the same calls, from plain arrays.
void PlainWalk(const std::vector<Sched_tEntry>& sc32, const std::vector<Sched_tEntry>& sc64, int32_t& ticks) {
  for (int t = 0; t < 16; ++t, ++ticks) {
    if ((ticks & 1) == 0)
      for (const Sched_tEntry& e : sc32) e.task(e.argument);
    for (const Sched_tEntry& e : sc64) e.task(e.argument);
  }
}

void BM_SimFrameCatchUp(benchmark::State& state) {
  SetUpLoop();
  const std::vector<Sched_tEntry> sc32 = Entries(gSched32), sc64 = Entries(gSched64);
  int32_t plainTicks = 0;
  double frame = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    gSimTickTarget += 16;
    Sim_Frame();
    frame += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    t0 = Clock::now();
    PlainWalk(sc32, sc64, plainTicks);
    plain += std::chrono::duration<double>(Clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["vs_plain"] = frame / plain;
  state.counters["frame_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.00015625,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["tasks"] = static_cast<double>(gSched32->count + gSched64->count);
  Sim_FreeSchedules();
  Replay_SetPlaybackState(0);
}
BENCHMARK(BM_SimFrameCatchUp)->Unit(benchmark::kMicrosecond);

void BM_PlainTaskWalk(benchmark::State& state) {
  SetUpLoop();
  const std::vector<Sched_tEntry> sc32 = Entries(gSched32), sc64 = Entries(gSched64);
  int32_t ticks = 0;
  for (auto _ : state) PlainWalk(sc32, sc64, ticks);
  Sim_FreeSchedules();
  Replay_SetPlaybackState(0);
}
BENCHMARK(BM_PlainTaskWalk)->Unit(benchmark::kMicrosecond);

// 12 racing cars, some finished, in a spread of progress, moving.
struct Field {
  std::array<Cars_tCar, kCarsMax> cars{};
  Field() {
    gRaceCars = {};
    for (int i = 0; i < kCarsMax; ++i) {
      Cars_tCar& car = cars[i];
      car.carFlags = kCarRacer | (i == 0 ? kCarPerson : kCarComputer);
      car.measureRuns = car.brakeTests = 1;
      car.speed = 20.0f + static_cast<float>(i);
      car.body.velocity = {0.0f, 0.0f, car.speed};
      car.raceData.progress = (i * 7919) % 1000;
      car.raceData.progressTime = i;
      if (i % 5 == 4) {
        car.raceData.finishState = kFinishDone;
        car.raceData.lapMark = 9000 - i;
      }
      gRaceCars.cars[i] = &car;
    }
    gRaceCars.count = kCarsMax;
  }
};

// The standings order for std::stable_sort: finishers by time first, then progress, then the
// earlier progress change.
bool StandsBefore(const Cars_tCar* a, const Cars_tCar* b) {
  const bool af = a->raceData.finishState == kFinishDone, bf = b->raceData.finishState == kFinishDone;
  if (af != bf) return af;
  if (af) return a->raceData.lapMark < b->raceData.lapMark;
  if (a->raceData.progress != b->raceData.progress) return a->raceData.progress > b->raceData.progress;
  return a->raceData.progressTime < b->raceData.progressTime;
}

void BM_Standings12(benchmark::State& state) {
  Field field;
  std::array<Cars_tCar*, kCarsMax> pointers{};
  double standings = 0, stable = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Race_UpdateStandings();
    for (Cars_tCar& car : field.cars) Race_UpdateCarStats(&car);
    standings += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    t0 = Clock::now();
    std::copy(gRaceCars.cars, gRaceCars.cars + kCarsMax, pointers.begin());
    std::stable_sort(pointers.begin(), pointers.end(), StandsBefore);
    for (int i = 0; i < kCarsMax; ++i) pointers[i]->raceData.position = i + 1;
    for (Cars_tCar& car : field.cars) Race_UpdateCarStats(&car);
    benchmark::DoNotOptimize(pointers.data());
    stable += std::chrono::duration<double>(Clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["vs_stable_sort"] = standings / stable;
  gRaceCars = {};
}
BENCHMARK(BM_Standings12)->Unit(benchmark::kNanosecond);

void BM_RulesStep12(benchmark::State& state) {
  Field field;
  GmeSetup_Reset();
  GmeSetup_Set32(kRsRaceType, 15);
  RaceRulesCreate();
  RaceRules_ResetForRun();
  gRaceTicks = 2000;
  double rules = 0, stats = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (Cars_tCar& car : field.cars) RaceRules_CarTick64(&car);
    rules += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    t0 = Clock::now();
    for (Cars_tCar& car : field.cars) Race_UpdateCarStats(&car);
    stats += std::chrono::duration<double>(Clock::now() - t0).count();
    ++gRaceTicks;
    state.ResumeTiming();
  }
  state.counters["vs_stats"] = rules / stats;
  state.counters["tick_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.00015625,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  RaceRulesDestroy();
  gRaceCars = {};
  gRaceTicks = 0;
}
BENCHMARK(BM_RulesStep12)->Unit(benchmark::kNanosecond);

void BM_CarStats12(benchmark::State& state) {
  Field field;
  for (auto _ : state)
    for (Cars_tCar& car : field.cars) Race_UpdateCarStats(&car);
  gRaceCars = {};
}
BENCHMARK(BM_CarStats12)->Unit(benchmark::kNanosecond);

}  // namespace
