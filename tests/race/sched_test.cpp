// Task schedules: their order, their capacity and the race's two schedules as built.
#include "race/sched.h"

#include "cars/driver.h"
#include "cars/interim.h"
#include "physics/psimcar.h"
#include "physics/newton.h"
#include "race/harness.h"
#include "shell/force.h"
#include "track/boom.h"
#include "track/bworldsm.h"
#include "track/interim.h"
#include "track/sceneanim.h"

namespace racetest {
namespace {

// Checks that a schedule keeps its tasks in ascending priority and within its capacity, then that
// the race's two schedules hold the expected entries. The small schedules are filled with Ran
// tasks, which append their number to gRan, so the order of calls can be read back after
// Sched_Run. gRan is shared, so a test clears it before its first run. The race schedules are read
// rather than run: Rows copies out their entries for comparison with a list built by hand.
std::vector<int> gRan;
// Each N makes a separate function with its own address, which is what lets Sched_Remove tell
// Ran<5> from Ran<6>. The argument is ignored here and matters only for matching on removal.
template <int N>
void Ran(void*) {
  gRan.push_back(N);
}

class Schedules : public RaceHarness {};

// Tasks 1 to 4 get priorities 30, 6, 30 and 10, so they run as 2, 4, 1, 3: the lowest number goes
// first, and 1 stays ahead of 3 because it was added earlier.
TEST_F(Schedules, EqualPrioritiesRunInTheOrderAdded) {
  Sched_tSchedule* s = Sched_Create("test", 6);
  ASSERT_NE(s, nullptr);
  gRan.clear();
  Sched_Run(s);
  EXPECT_TRUE(gRan.empty()) << "an empty schedule calls nothing";
  Sched_Add(s, Ran<1>, nullptr, 30);
  Sched_Add(s, Ran<2>, nullptr, 6);
  Sched_Add(s, Ran<3>, nullptr, 30);
  Sched_Add(s, Ran<4>, nullptr, 10);
  Sched_Run(s);
  EXPECT_EQ(gRan, (std::vector<int>{2, 4, 1, 3}));

  // Removal takes the first match of function and argument and leaves a free entry at the end.
  int a = 0, b = 0;
  Sched_Add(s, Ran<5>, &a, 20);
  Sched_Add(s, Ran<5>, &b, 20);
  // Only the argument tells the two Ran<5> entries apart. From priorities 6, 10, 20, 20, 30, 30
  // the entry at index 3 goes and both 30s move down, which frees index 5.
  Sched_Remove(s, Ran<5>, &b);
  Sched_Remove(s, Ran<6>, nullptr);  // no match: unchanged
  ASSERT_EQ(s->count, 5);
  EXPECT_EQ(Sched_Entries(s)[2].argument, &a);
  EXPECT_EQ(Sched_Entries(s)[5].priority, kSchedFreePriority);
  EXPECT_EQ(Sched_Entries(s)[5].task, nullptr);
  Sched_Free(s);
  Sched_Remove(nullptr, Ran<1>, nullptr);
  Sched_Run(nullptr);
  Sched_Free(nullptr);
}

// The entry array is one longer than the capacity, so index 2 can be read in a schedule for two
// tasks.
TEST_F(Schedules, AFullScheduleRefusesAndKeepsItsSpareEntryFree) {
  Sched_tSchedule* s = Sched_Create("test", 2);
  EXPECT_EQ(Sched_Add(s, Ran<1>, nullptr, 50), 1);
  EXPECT_EQ(Sched_Add(s, Ran<2>, nullptr, 40), 1);
  // Priority 10 would sort first, yet a full schedule turns the task away instead of pushing out
  // another, and reports it by returning 0.
  EXPECT_EQ(Sched_Add(s, Ran<3>, nullptr, 10), 0);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(Sched_Entries(s)[2].priority, kSchedFreePriority);
  EXPECT_EQ(Sched_Entries(s)[2].task, nullptr);
  gRan.clear();
  Sched_Run(s);
  EXPECT_EQ(gRan, (std::vector<int>{2, 1}));
  Sched_Free(s);
  EXPECT_EQ(Sched_Add(nullptr, Ran<1>, nullptr, 1), 0);
  EXPECT_EQ(Sched_Create("test", -1), nullptr);
}

// A car is on turn when run number plus k divides by 4, which spreads the cars over the runs. Car
// 1 gets runs 3, 7, 11 and 15, which are race ticks 6, 14, 22 and 30.
TEST_F(Schedules, CarsTakeTurnsAtLowerRates) {
  for (int k = 0; k < 8; ++k) {
    std::vector<int> onTurn;
    for (int run = 0; run < 16; ++run) {
      gRaceTicks = 2 * run;  // "Sc32" runs on even race ticks
      if (!Sched_IsOffTurn(8, k)) onTurn.push_back(run);
    }
    // One run in four, a different one for each k modulo 4.
    const int first = (4 - k % 4) % 4;
    EXPECT_EQ(onTurn, (std::vector<int>{first, first + 4, first + 8, first + 12})) << "car " << k;
  }
  gRaceTicks = 6;
  EXPECT_FALSE(Sched_IsOffTurn(32, 5)) << "32 Hz work runs every time";
  int runs = 0;
  // 128 ticks in steps of 2 are 64 runs, and 1 Hz work takes one run in 32, hence two turns.
  for (gRaceTicks = 0; gRaceTicks < 128; gRaceTicks += 2) runs += !Sched_IsOffTurn(1, 3);
  EXPECT_EQ(runs, 2);
}

// One schedule entry as a comparable value; equality covers priority, function and argument, so a
// right task with a wrong object still fails.
struct Row {
  int32_t priority;
  SchedTask task;
  void* argument;
  bool operator==(const Row&) const = default;
};

// Stops at count, so free entries beyond it are left out of the comparison.
std::vector<Row> Rows(Sched_tSchedule* s) {
  std::vector<Row> rows;
  for (int i = 0; i < s->count; ++i) rows.push_back({Sched_Entries(s)[i].priority, Sched_Entries(s)[i].task,
                                                     Sched_Entries(s)[i].argument});
  return rows;
}

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// must stay in Row's namespace. The function is not printed, only compared.
void PrintTo(const Row& r, std::ostream* out) { *out << "{" << r.priority << ", " << r.argument << "}"; }

TEST_F(Schedules, TheRaceSchedulesRunTheirTasksInTableOrder) {
  SetCars(3);
  cars_[1].carFlags = kCarRacer | kCarComputer;  // a computer racer
  cars_[2].carFlags = kCarComputer;              // traffic: no rules step
  Newton_tObject objects[2];
  gSmackObjects[0] = &objects[0];
  gSmackObjects[1] = &objects[1];
  gSmackObjectCount = 2;
  SimBuildSchedules();
  ASSERT_NE(gSched32, nullptr);
  ASSERT_NE(gSched64, nullptr);
  // That is 33 places for the 32 entries expected below: 3 for each of 2 objects, 5 for each of 3
  // cars, and 11 fixed tasks.
  EXPECT_EQ(gSched32->capacity, 3 * 2 + 5 * 3 + 12);
  EXPECT_EQ(gSched64->capacity, 2 + 4 * 3 + 8);

  Cars_tCar* c[3] = {&cars_[0], &cars_[1], &cars_[2]};
  // The physics and collision tasks take a car's body, while the driver and car tasks take the car
  // itself, so the two pointer lists are not interchangeable.
  void* b[3] = {&cars_[0].body, &cars_[1].body, &cars_[2].body};
  std::vector<Row> sc32;
  for (void* x : b) sc32.push_back({6, Sched_Task<Newton_StepObject>, x});
  for (auto& o : objects) sc32.push_back({6, Sched_Task<Newton_StepObject>, &o});
  sc32.push_back({6, Sched_Task<BWorldSm_TrackAnimObjects>, nullptr});
  sc32.push_back({8, Sched_Task<Cars_UpdateAll>, nullptr});
  sc32.push_back({10, Sched_Task<Force_UpdateEffects>, nullptr});
  for (auto* x : c) sc32.push_back({21, Sched_Task<Driver_Update>, x});
  for (auto* x : c) sc32.push_back({30, Sched_Task<PSimCar_Step>, x});
  for (auto& o : objects) sc32.push_back({30, Sched_Task<Smack_SettleObject>, &o});
  sc32.push_back({30, Sched_Task<Boom_StepObjects>, nullptr});
  sc32.push_back({30, Sched_Task<Boom_TurnObjects>, nullptr});
  // Within priority 40 the Boom task sits between the cars and the objects. As equal priorities
  // keep their order of adding, this list also pins the order in which SimBuildSchedules adds
  // them.
  for (void* x : b) sc32.push_back({40, Sched_Task<Collide_ObjectTask>, x});
  sc32.push_back({40, Sched_Task<Boom_CollideObjects>, nullptr});
  for (auto& o : objects) sc32.push_back({40, Sched_Task<Collide_ObjectTask>, &o});
  for (auto* x : c) sc32.push_back({50, Sched_Task<Cars_UpdateCar>, x});
  sc32.push_back({50, Sched_Task<Boom_Behave>, nullptr});
  sc32.push_back({50, Sched_Task<Boom_WakeObjects>, nullptr});
  sc32.push_back({100, Sched_Task<Render_TickEffects>, nullptr});
  sc32.push_back({110, Sched_Task<RaceRules_Tick>, nullptr});
  sc32.push_back({120, Sched_Task<Sim_AudioTask>, nullptr});
  EXPECT_EQ(Rows(gSched32), sc32);

  // Car 2 has no racer flag, so only the first two cars get a rules tick.
  std::vector<Row> sc64 = {{6, Sched_Task<BWorldSm_AnimateObjects>, nullptr},
                           {6, Sched_Task<Collide_ClearPairList>, nullptr},
                           {25, Sched_Task<RaceRules_CarTick64>, c[0]},
                           {25, Sched_Task<RaceRules_CarTick64>, c[1]}};
  for (void* x : b) sc64.push_back({30, Sched_Task<Newton_IntegrateCar>, x});
  for (auto& o : objects) sc64.push_back({30, Sched_Task<Newton_IntegrateCar>, &o});
  sc64.push_back({35, Sched_Task<SceneAnim_UpdateAll>, nullptr});
  for (auto* x : c) sc64.push_back({100, Sched_Task<Cars_UpdateViewFrame>, x});
  sc64.push_back({100, Sched_Task<Render_TickSky>, nullptr});
  sc64.push_back({110, Sched_Task<Race_UpdateStandings>, nullptr});
  EXPECT_EQ(Rows(gSched64), sc64);
}

TEST_F(Schedules, ARaceWithoutKnockAboutObjectsStillGetsItsFixedTasks) {
  SetCars(0);
  SimBuildSchedules();
  ASSERT_NE(gSched32, nullptr);
  ASSERT_NE(gSched64, nullptr);
  // With no cars and no objects, only the tasks that take a null argument are left.
  EXPECT_EQ(gSched32->count, 11);
  EXPECT_EQ(gSched64->count, 5);
  EXPECT_EQ(Sched_Entries(gSched32)[gSched32->count - 1].task, Sched_Task<Sim_AudioTask>);
  EXPECT_EQ(Sched_Entries(gSched64)[gSched64->count - 1].task, Sched_Task<Race_UpdateStandings>);
  // A second build replaces the first.
  SetCars(kCarsMax);
  SimBuildSchedules();
  EXPECT_EQ(gSched32->count, 11 + 5 * kCarsMax);
  Sim_FreeSchedules();
  EXPECT_EQ(gSched32, nullptr);
  EXPECT_EQ(gSched64, nullptr);
}

TEST_F(Schedules, NoMemoryForTheSchedulesAbortsTheRaceSetUp) {
  // Take every block of the main pool that a schedule could use.
  std::vector<void*> taken;
  // Halving from 4 MiB down to 16 bytes, and repeating each size until it fails, also uses up the
  // small gaps that the larger blocks leave.
  for (int32_t size = 1 << 22; size >= 16; size /= 2)
    while (void* p = MEM_alloc("fill", size, 0)) taken.push_back(p);
  SimBuildSchedules();
  for (void* p : taken) MEM_free(p);
  EXPECT_EQ(gSched32, nullptr);
  EXPECT_EQ(gSched64, nullptr);
  EXPECT_EQ(gLoadAbortKind, 3) << "the set-up stops with an abort";
  // A race loop without schedules runs nothing and does not fall over.
  Frame(4);
  EXPECT_EQ(gSimTicksDone, 4);
  gLoadAbortKind = 0;
}

}  // namespace
}  // namespace racetest
