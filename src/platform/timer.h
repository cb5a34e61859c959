// The platform timer: one tick counter advanced at a fixed frequency by a thread of its own,
// tick routines run on that thread, and scheduled callbacks run by TIMER_service on whatever
// thread calls it (the main thread, in the game).
#pragma once
#include <cstdint>

constexpr int kTimerRoutines = 8;
constexpr int kTimerCallbacks = 16;
constexpr uint32_t kTimerDefaultFrequency = 100;

using TimerRoutine = void (*)();
using TimerCallback = uint32_t (*)(uint32_t argument, uint32_t ticksLate);

uint32_t TIMER_init(uint32_t frequency);
void TIMER_stop();
uint32_t TIMER_getticks();
int TIMER_addinterrupt(TimerRoutine routine);
int TIMER_removeinterrupt(TimerRoutine routine);
void TIMER_addcallback(TimerCallback routine, uint32_t period, uint32_t delay);
void TIMER_removecallback(TimerCallback routine);
uint32_t TIMER_service(uint32_t argument);
uint32_t TIMER_waitticks(uint32_t ticks);
void TIMER_setdeadline(uint32_t tick);
int TIMER_deadlinepassed();
// How often a stall of more than a second made the timer give up the ticks it had missed.
uint32_t TIMER_resyncs();
// The frequency that tick-based waits use: the running one, or 100 while the timer is stopped.
uint32_t TIMER_frequency();
// 1 while the timer runs: its count stands still otherwise, and a wait must take the clock.
int TIMER_running();
