#include "platform/timer.h"

#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"

#include <atomic>
#include <mutex>
#include <cerrno>
#include <time.h>

namespace {
std::atomic<uint32_t> gTicks{0};
std::atomic<uint32_t> gServiceTicks{0};
uint32_t gLastServed = 0;
uint32_t gDeadline = 0;
std::atomic<bool> gRunning{false};
std::atomic<bool> gThreadAlive{false};
std::atomic<uint32_t> gResyncs{0};
uint32_t gPeriod = 0;  // milliseconds per tick, 16.16
bool gTablesCleared = false;
tThread gTimerThread;

std::atomic<TimerRoutine> gRoutines[kTimerRoutines];

struct Callback {
  TimerCallback routine;
  uint32_t period;
  uint32_t due;
  int busy;
};
Callback gCallbacks[kTimerCallbacks];
// Other threads add and remove scheduled callbacks (the window thread's quit routine does) while
// the main thread services them; the table is only touched under this lock, never while a
// callback runs.
std::mutex gCallbackLock;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Ticks fall due on whole milliseconds; the 16.16 fraction carried between them keeps the
// average rate exact (7 and 8 ms alternate at 128 Hz). Waits are absolute, so nothing drifts.
void TimerThread() {
  const int64_t startNs = NowNs();
  int64_t dueMs = 0;
  uint32_t fraction = 0;
  while (gRunning.load()) {
    fraction += gPeriod;
    dueMs += fraction >> 16;
    fraction &= 0xFFFF;
    int64_t nowMs = (NowNs() - startNs) / 1000000;
    if (dueMs - nowMs - 2 < 0) {
      if (nowMs - dueMs > 999) {
        // A long stall: start afresh rather than race through the lost ticks.
        dueMs = nowMs + 1;
        ++gResyncs;
      }
      SleepUntil(NowNs() + (dueMs > nowMs ? 1000000 * (dueMs - nowMs) : 1000000));
    } else {
      const int64_t target = startNs + dueMs * 1000000;
      // Sleep in slices so a stop is noticed soon even at low frequencies.
      for (int64_t now = NowNs(); now < target && gRunning.load(); now = NowNs())
        SleepUntil(target - now > 50000000 ? now + 50000000 : target);
    }
    if (!gRunning.load()) break;
    ++gTicks;
    ++gServiceTicks;
    for (auto& slot : gRoutines)
      if (TimerRoutine r = slot.load()) r();
  }
  gThreadAlive.store(false);
}

uint32_t Fail(int line, const char* message) {
  PLATFORM_REPORT("pc\\inittmr", line, "%s", message);
  gPlatform.timerFrequency = 0;
  return 0;
}
}  // namespace

uint32_t TIMER_init(uint32_t frequency) {
  if (!gTablesCleared) {
    for (auto& r : gRoutines) r.store(nullptr);
    gTablesCleared = true;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    TIMER_stop();
    if (frequency == 0) frequency = kTimerDefaultFrequency;
    if (frequency < 1 || frequency > 10000) {
      PLATFORM_REPORT("pc\\inittmr", 146, "TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", static_cast<int>(frequency));
      frequency = kTimerDefaultFrequency;
    }
    gTicks.store(0);
    gDeadline = 0;
    gPeriod = 65536000u / frequency;
    if (gPeriod < 65536) return Fail(160, "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");

    gRunning.store(true);
    gThreadAlive.store(true);
    if (!THREAD_create(TimerThread, 0, 2, 0, &gTimerThread)) {
      gRunning.store(false);
      gThreadAlive.store(false);
      return Fail(168, "TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
    }
    SYS_atexit(TIMER_stop);
    gPlatform.timerFrequency = frequency;

    for (uint32_t waited = 0; gTicks.load() == 0 && waited < 5 * frequency; ++waited) SYS_sleep(1);
    if (gTicks.load() == 0) TIMER_stop();
    if (gPlatform.timerFrequency) return gPlatform.timerFrequency;
  }
  return Fail(214, "TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
}

void TIMER_stop() {
  if (gRunning.exchange(false)) gPlatform.timerFrequency = 0;
  // A tick routine that stops the timer can't wait for its own thread. Anyone else waits, also when that
  // routine already stopped it: a restart while the old thread still finishes its tick would set it
  // running again beside the new one.
  if (THREAD_iscurrent(&gTimerThread)) return;
  while (gThreadAlive.load()) SYS_sleep(1);
  HANDLE_close(gTimerThread.handle);
  gTimerThread.handle = nullptr;
}

uint32_t TIMER_getticks() { return gTicks.load(); }

int TIMER_addinterrupt(TimerRoutine routine) {
  for (int i = 0; i < kTimerRoutines; ++i)
    if (gRoutines[i].load() == routine) return i;
  for (int i = 0; i < kTimerRoutines; ++i)
    if (!gRoutines[i].load()) {
      gRoutines[i].store(routine);
      return i;
    }
  return kTimerRoutines;
}

int TIMER_removeinterrupt(TimerRoutine routine) {
  for (int i = 0; i < kTimerRoutines; ++i)
    if (gRoutines[i].load() == routine) {
      gRoutines[i].store(nullptr);
      return i;
    }
  return kTimerRoutines;
}

void TIMER_addcallback(TimerCallback routine, uint32_t period, uint32_t delay) {
  std::lock_guard<std::mutex> g(gCallbackLock);
  Callback* slot = nullptr;
  for (auto& c : gCallbacks)
    if (c.routine == routine) {
      slot = &c;
      break;
    }
  if (!slot)
    for (auto& c : gCallbacks)
      if (!c.routine) {
        slot = &c;
        break;
      }
  if (!slot) return;
  *slot = {routine, period, gServiceTicks.load() + delay, 0};
}

void TIMER_removecallback(TimerCallback routine) {
  std::lock_guard<std::mutex> g(gCallbackLock);
  for (auto& c : gCallbacks)
    if (c.routine == routine) {
      c = {};
      return;
    }
}

uint32_t TIMER_service(uint32_t argument) {
  const uint32_t now = gServiceTicks.load();
  if (now == gLastServed) return 0;
  gLastServed = now;
  uint32_t result = 0;
  for (auto& c : gCallbacks) {
    TimerCallback routine;
    uint32_t late;
    {
      std::lock_guard<std::mutex> g(gCallbackLock);
      if (!c.routine || c.busy || static_cast<int32_t>(now - c.due) < 0) continue;
      c.busy = 1;
      routine = c.routine;
      late = now - c.due;
    }
    result |= routine(argument, late);
    std::lock_guard<std::mutex> g(gCallbackLock);
    // The callback may have removed itself (or been replaced) meanwhile.
    if (c.routine != routine) continue;
    c.busy = 0;
    c.due = c.period + gServiceTicks.load();
  }
  return result;
}

uint32_t TIMER_waitticks(uint32_t ticks) {
  if (!gRunning.load()) {
    SYS_sleep(ticks * 1000 / kTimerDefaultFrequency);
    return 0;
  }
  const uint32_t start = gTicks.load();
  while (gTicks.load() - start < ticks && gRunning.load()) {
    TIMER_service(0);
    SYS_sleep(1);
  }
  return gTicks.load() - start - ticks;
}

void TIMER_setdeadline(uint32_t tick) { gDeadline = tick; }
int TIMER_deadlinepassed() { return gTicks.load() >= gDeadline ? 1 : 0; }
uint32_t TIMER_resyncs() { return gResyncs.load(); }
int TIMER_running() { return gRunning.load() ? 1 : 0; }
uint32_t TIMER_frequency() { return gPlatform.timerFrequency ? gPlatform.timerFrequency : kTimerDefaultFrequency; }
