/*
 * Keeps tasks in one block sorted by priority and fills the race's two schedules with the work of
 * a simulation step. Sched_Add does the sorting on insertion, so Sched_Run only walks the entries
 * from front to back. SimBuildSchedules sizes both schedules from the clamped car and object
 * counts, then adds the tasks; the priorities, and the order of the calls among equal priorities,
 * fix the order of physics, collision, rules and sound within a step. It must run after the car
 * and object tables are filled, since it stores pointers taken from them.
 */
#include "race/sched.h"

#include <cstddef>

#include "cars/cars.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "netplay/tqnlog.h"
#include "physics/psimcar.h"
#include "physics/newton.h"
#include "platform/mem.h"
#include "race/interim.h"
#include "race/spam.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/timing.h"
#include "render/interim.h"
#include "shell/force.h"
#include "shell/krv.h"
#include "track/boom.h"
#include "track/bworldsm.h"
#include "track/collide.h"
#include "track/interim.h"
#include "track/sceneanim.h"
#include "render/render.h"


Sched_tSchedule* Sched_Create(const char*, int capacity) {
  if (capacity < 0) return nullptr;
  const size_t bytes = sizeof(Sched_tSchedule) + (static_cast<size_t>(capacity) + 1) * sizeof(Sched_tEntry);
  // The allocator takes a signed 32-bit size, so a larger block is refused here before the cast
  // could turn it negative.
  if (bytes > 0x7FFFFFFF) return nullptr;
  auto* schedule = static_cast<Sched_tSchedule*>(MEM_alloc("", static_cast<int32_t>(bytes), 0));
  if (!schedule) return nullptr;
  schedule->capacity = capacity;
  schedule->count = 0;
  Sched_tEntry* entries = Sched_Entries(schedule);
  for (int i = 0; i <= capacity; ++i) entries[i] = {kSchedFreePriority, nullptr, nullptr};
  return schedule;
}

// Finds the first entry of strictly higher priority and moves it and all behind it back by one.
// Adding 8 to 6, 8, 30 stops at the 30 and gives 6, 8, 8, 30 with the new task third; the strict
// comparison is what keeps equal priorities in the order they were added.
int Sched_Add(Sched_tSchedule* schedule, SchedTask task, void* argument, int32_t priority) {
  if (!schedule) return 0;
  if (schedule->count >= schedule->capacity) {
    NetLogLine("Sched_Add: schedule full (", schedule->capacity, " tasks), task of priority ", priority, " refused");
    return 0;
  }
  Sched_tEntry* entries = Sched_Entries(schedule);
  const int count = ++schedule->count;
  // The default place is the end, used when no entry in the list has a higher priority.
  int at = count - 1;
  for (int i = 0; i < count; ++i) {
    if (entries[i].priority > priority) {
      at = i;
      break;
    }
  }
  for (int i = count - 1; i > at; --i) entries[i] = entries[i - 1];
  entries[at] = {priority, task, argument};
  return 1;
}

void Sched_Remove(Sched_tSchedule* schedule, SchedTask task, void* argument) {
  if (!schedule || schedule->count == 0) return;
  Sched_tEntry* entries = Sched_Entries(schedule);
  for (int i = 0; i < schedule->count; ++i) {
    if (entries[i].task != task || entries[i].argument != argument) continue;
    // The gap is closed by shifting rather than by swapping in the last entry, which would break
    // the priority order.
    for (int j = i; j < schedule->count - 1; ++j) entries[j] = entries[j + 1];
    entries[--schedule->count] = {kSchedFreePriority, nullptr, nullptr};
    return;
  }
}

void Sched_Run(Sched_tSchedule* schedule) {
  if (!schedule) return;
  // Tasks never add or remove tasks: the end is read once.
  const Sched_tEntry* entry = Sched_Entries(schedule);
  const Sched_tEntry* const end = entry + schedule->count;
  for (; entry != end; ++entry)
    if (entry->task) entry->task(entry->argument);
}

void Sched_Free(Sched_tSchedule* schedule) { MEM_free(schedule); }

// The race clock is halved because these tasks run on even ticks only, so the half rises by one a
// run. At rate 8, n is 4: with phase 1 the task works at tick 6, where 1 + 3 is a multiple of 4,
// and next at tick 14. Rates of 32 and above, and rates of 0 or less, give n of 1 or 0 and never
// skip.
bool Sched_IsOffTurn(int rate, int phase) {
  const int n = rate > 0 ? 32 / rate : 1;
  if (n <= 1) return false;
  return (phase + gRaceTicks / 2) % n != 0;
}

namespace {
// What the driver controllers take from the race: the replay's controls, a remote car's received
// state, and nothing yet for a drag racer's ready call.
const tDriverRaceHooks kDriverRace = {Replay_PlayControls, SPAM_ApplyCarState, nullptr};
}  // namespace

void SimBuildSchedules() {
  Driver_SetRaceHooks(&kDriverRace);
  Sim_FreeSchedules();
  const int cars = gRaceCars.count < 0 ? 0 : gRaceCars.count > kCarsMax ? kCarsMax : gRaceCars.count;
  const int objects = gSmackObjectCount < 0                  ? 0
                      : gSmackObjectCount > kSmackMaxObjects ? kSmackMaxObjects
                                                             : gSmackObjectCount;
  // Each capacity must cover the adds below, or Sched_Add refuses the last ones. "Sc32" takes five
  // tasks a car, three an object and eleven single ones: 2 cars and 5 objects need at most 36
  // entries and get 37. A new task added below may need a larger count here.
  gSched32 = Sched_Create("Sc32", 3 * objects + 5 * cars + 12);
  gSched64 = Sched_Create("Sc64", objects + 4 * cars + 8);
  if (!gSched32 || !gSched64) {
    NetLogLine("SimBuildSchedules: no memory for the task schedules; the race is not started");
    Sim_FreeSchedules();
    Krv_RequestAbort(0);
    return;
  }
  Cars_tCar* const* car = gRaceCars.cars;
  Newton_tObject* const* object = gSmackObjects;
  // The tasks of every car (or of the cars `which` accepts) and of every knock-about object, in
  // table order.
  auto eachCar = [&](Sched_tSchedule* s, SchedTask task, int32_t priority, bool body = false,
                     bool (*which)(const Cars_tCar*) = nullptr) {
    // The argument travels as void* and Sched_Task casts it back unchecked, so `body` must match
    // the task's parameter: the car's body for the Newton and collision tasks, the car itself for
    // the others.
    for (int i = 0; i < cars; ++i)
      if (car[i] && (!which || which(car[i])))
        Sched_Add(s, task, body ? static_cast<void*>(&car[i]->body) : car[i], priority);
  };
  auto eachObject = [&](Sched_tSchedule* s, SchedTask task, int32_t priority) {
    for (int i = 0; i < objects; ++i)
      if (object[i]) Sched_Add(s, task, object[i], priority);
  };
  auto drivenCar = [](const Cars_tCar* c) {
    return (c->carFlags & kCarPerson) || (c->carFlags & (kCarRacer | kCarComputer)) == (kCarRacer | kCarComputer);
  };

  Sched_tSchedule* s = gSched32;
  eachCar(s, Sched_Task<Newton_StepObject>, 6, true);
  eachObject(s, Sched_Task<Newton_StepObject>, 6);
  Sched_Add(s, Sched_Task<BWorldSm_TrackAnimObjects>, nullptr, 6);
  Sched_Add(s, Sched_Task<Cars_UpdateAll>, nullptr, 8);
  // The player's car is looked up once, here, and stays the argument for as long as the schedule
  // lives.
  Sched_Add(s, Sched_Task<Force_UpdateEffects>, Force_FindPlayerCar(), 10);
  eachCar(s, Sched_Task<Driver_Update>, 21);
  eachCar(s, Sched_Task<PSimCar_Step>, 30);
  eachObject(s, Sched_Task<Smack_SettleObject>, 30);
  Sched_Add(s, Sched_Task<Boom_StepObjects>, nullptr, 30);
  Sched_Add(s, Sched_Task<Boom_TurnObjects>, nullptr, 30);
  // Collisions come after every car and object has been stepped at 30, and before the car updates
  // at 50.
  eachCar(s, Sched_Task<Collide_ObjectTask>, 40, true);
  Sched_Add(s, Sched_Task<Boom_CollideObjects>, nullptr, 40);
  eachObject(s, Sched_Task<Collide_ObjectTask>, 40);
  eachCar(s, Sched_Task<Cars_UpdateCar>, 50);
  Sched_Add(s, Sched_Task<Boom_Behave>, nullptr, 50);
  Sched_Add(s, Sched_Task<Boom_WakeObjects>, nullptr, 50);
  Sched_Add(s, Sched_Task<Render_TickEffects>, nullptr, 100);
  Sched_Add(s, Sched_Task<RaceRules_Tick>, nullptr, 110);
  Sched_Add(s, Sched_Task<Sim_AudioTask>, nullptr, 120);

  s = gSched64;
  Sched_Add(s, Sched_Task<BWorldSm_AnimateObjects>, nullptr, 6);
  Sched_Add(s, Sched_Task<Collide_ClearPairList>, nullptr, 6);
  // Only cars driven by a person, or flagged both racer and computer, get this task; one of the
  // latter two flags alone is not enough.
  eachCar(s, Sched_Task<RaceRules_CarTick64>, 25, false, drivenCar);
  eachCar(s, Sched_Task<Newton_IntegrateCar>, 30, true);
  eachObject(s, Sched_Task<Newton_IntegrateCar>, 30);
  Sched_Add(s, Sched_Task<SceneAnim_UpdateAll>, nullptr, 35);
  eachCar(s, Sched_Task<Cars_UpdateViewFrame>, 100);
  Sched_Add(s, Sched_Task<Render_TickSky>, nullptr, 100);
  Sched_Add(s, Sched_Task<Race_UpdateStandings>, nullptr, 110);
}
