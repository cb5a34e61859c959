// Task schedules: priority-ordered lists of timed tasks, one contiguous block each. A schedule
// runs its tasks in ascending priority, tasks of equal priority in the order they were added.
// The race owns two, built once per race after the cars and the knock-about objects exist:
// "Sc64" runs on every simulation step, "Sc32" on every second one (src/race/sim.h). Main thread
// only; nothing is added or removed while a race runs, and a run never allocates.
#pragma once
#include <cstdint>
#include <type_traits>

// A task: a function of one pointer-sized argument (a car, an object, or null).
using SchedTask = void (*)(void* argument);

// The task that calls F with the entry's argument (converted to F's argument type), or with none
// when F takes none.
template <class F>
struct SchedTaskArgument;
template <class R, class A>
struct SchedTaskArgument<R (*)(A)> {
  using type = A;
};
template <auto F>
void Sched_Task(void* argument) {
  if constexpr (std::is_invocable_v<decltype(F)>) {
    F();
  } else {
    F(static_cast<typename SchedTaskArgument<decltype(F)>::type>(argument));
  }
}

constexpr int32_t kSchedFreePriority = 32766;  // priority of a free entry

struct Sched_tEntry {
  int32_t priority;  // lower runs first
  SchedTask task;    // null: a free entry
  void* argument;
};

// The record's header; capacity + 1 entries follow it in the same block, the last always free.
struct Sched_tSchedule {
  int32_t capacity;
  int32_t count;  // entries in use, at the front
};

inline Sched_tEntry* Sched_Entries(Sched_tSchedule* schedule) {
  return reinterpret_cast<Sched_tEntry*>(schedule + 1);
}

// A schedule for `capacity` tasks from the platform memory manager's main pool (no tag: the name
// is not kept); null without memory or for a negative capacity.
Sched_tSchedule* Sched_Create(const char* name, int capacity);
// Adds a task behind every task of lower or equal priority. 1, or 0 when the schedule is full or
// missing (the refusal is written to the game log): a full schedule never writes past its block.
int Sched_Add(Sched_tSchedule* schedule, SchedTask task, void* argument, int32_t priority);
// Removes the first task with that function and argument; a null or empty schedule, or no match,
// is left as it is.
void Sched_Remove(Sched_tSchedule* schedule, SchedTask task, void* argument);
// Calls every task in entry order; null runs nothing.
void Sched_Run(Sched_tSchedule* schedule);
// Frees the block; null is ignored.
void Sched_Free(Sched_tSchedule* schedule);
// The every-n-th-run test of "Sc32" tasks that work at a lower rate (1, 2, 4, 8, 16 or 32 Hz):
// true (skip this run) unless (phase + race ticks / 2) is a multiple of 32 / rate. With the car
// index as the phase the cars take turns.
bool Sched_IsOffTurn(int rate, int phase);

// Builds the race's two schedules (gSched32, gSched64) over the car table and the knock-about
// objects, each sized from what it walks. A schedule that cannot be allocated aborts the race
// set-up (Krv_RequestAbort) with both schedules freed.
void SimBuildSchedules();
