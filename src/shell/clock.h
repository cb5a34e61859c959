// The game clock: the platform timer's 128 Hz ticks turned into the race's time base. While a race
// runs (Clock_Start at its set-up, Clock_Stop at its teardown) every timer tick advances a 128 Hz
// counter; every second one raises the simulation-tick target (64 Hz) that the race loop catches
// up to, and every fourth wakes the input thread (32 Hz), which samples the game's controls once
// per wake. The input thread lives for the whole run (the platform set-up starts it, the platform
// shutdown ends it); between races nothing wakes it.
//
// The counters are written on the timer thread and read on others, so they are atomics.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/thread.h"

extern std::atomic<int32_t> gSimTickTarget;    // simulation ticks due (64 Hz)
extern std::atomic<uint32_t> gClockTicks;      // timer ticks seen since Clock_Start
extern std::atomic<uint32_t> gClock128;        // the 128 Hz counter (extra ticks included)
extern std::atomic<uint32_t> gClockInputWakes; // input ticks signalled (32 Hz)

// Clears the tick counts; a clock not yet started also registers its tick routine with the
// platform timer and clears the counters above and the race's key-mask read index.
void Clock_Start();
// Removes the tick routine; nothing when not started.
void Clock_Stop();
// Ticks the next timer tick runs on top of its own (the race catching up after a stall).
void Clock_AddTicks(int ticks);
// How many 128 Hz ticks each timer tick counts for (1, the default, is real time). The demo
// race's tests run a long race faster than it would be watched; the race loop still runs at most
// its frame's share of ticks, so a slow frame only makes the clock run ahead of it.
void Clock_SetRate(int ticksPerTimerTick);
// The tick routine (the platform timer's thread).
void Clock_TimerTick();
// Signals the input thread; nothing while it has no event yet.
void Clock_WakeInput();

// The input thread's body: makes its event, then samples the controls once per wake until
// Clock_EndInputThread.
void Clock_InputThread();
// Starts the input thread (above normal priority) into `record`; its handle, null on failure.
PlatformHandle Clock_StartInputThread(tThread* record);
// Ends the input thread between two samples, waits for it (at most five seconds) and closes its
// handle.
void Clock_EndInputThread(tThread* record);
