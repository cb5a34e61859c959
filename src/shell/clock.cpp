#include "shell/clock.h"

#include <mutex>

#include "platform/timer.h"
#include "shell/sim.h"
#include "shell/input.h"

std::atomic<int32_t> gSimTickTarget{0};
std::atomic<uint32_t> gClockTicks{0};
std::atomic<uint32_t> gClock128{0};
std::atomic<uint32_t> gClockInputWakes{0};

namespace {

std::atomic<uint32_t> gExtraTicks{0};
std::atomic<uint32_t> gRate{1};
bool gStarted = false;

// The input thread's event: made and let go by the thread, signalled by the timer's.
std::mutex gEventLock;
PlatformHandle gInputEvent = nullptr;
std::atomic<bool> gInputEnd{false};

}  // namespace

void Clock_Start() {
  gClockTicks = 0;
  gExtraTicks = 0;
  if (gStarted) return;
  gStarted = true;
  gClock128 = 0;
  gSimTickTarget = 0;
  gClockInputWakes = 0;
  gKeySamplesRead = 0;
  TIMER_addinterrupt(Clock_TimerTick);
}

void Clock_Stop() {
  if (!gStarted) return;
  gStarted = false;
  TIMER_removeinterrupt(Clock_TimerTick);
}

void Clock_AddTicks(int ticks) { gExtraTicks.fetch_add(static_cast<uint32_t>(ticks), std::memory_order_relaxed); }

void Clock_SetRate(int ticksPerTimerTick) {
  gRate.store(ticksPerTimerTick > 1 ? static_cast<uint32_t>(ticksPerTimerTick) : 1u, std::memory_order_relaxed);
}

void Clock_TimerTick() {
  gClockTicks.fetch_add(1, std::memory_order_relaxed);
  const uint32_t runs = gExtraTicks.exchange(0, std::memory_order_relaxed) + gRate.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < runs; ++i) {
    if (!(gClock128.fetch_add(1, std::memory_order_relaxed) & 1)) continue;
    if (!(gSimTickTarget.fetch_add(1, std::memory_order_release) & 1)) continue;
    gClockInputWakes.fetch_add(1, std::memory_order_relaxed);
    Clock_WakeInput();
  }
}

void Clock_WakeInput() {
  std::lock_guard<std::mutex> lock(gEventLock);
  if (gInputEvent) EVENT_set(gInputEvent);
}

void Clock_InputThread() {
  PlatformHandle event = EVENT_create();
  {
    std::lock_guard<std::mutex> lock(gEventLock);
    gInputEvent = event;
  }
  // The end is looked at after the event is public, so a wake for it is never missed.
  while (!gInputEnd.load()) {
    EVENT_wait(event);
    if (gInputEnd.load()) break;
    Input_Tick();
  }
  {
    std::lock_guard<std::mutex> lock(gEventLock);
    gInputEvent = nullptr;
  }
  HANDLE_close(event);
}

PlatformHandle Clock_StartInputThread(tThread* record) {
  gInputEnd = false;
  return THREAD_create(Clock_InputThread, 0, 1, -1, record);
}

void Clock_EndInputThread(tThread* record) {
  gInputEnd = true;
  Clock_WakeInput();
  if (!record || !record->handle) return;
  EVENT_waitany(1, &record->handle, 5000);
  // The creator closes a thread's handle; its record goes once the thread has ended too.
  HANDLE_close(record->handle);
  record->handle = nullptr;
}
