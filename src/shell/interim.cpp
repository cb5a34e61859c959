#include "shell/interim.h"

#include "host/process.h"
#include "platform/timer.h"
#include "race/sim.h"

#include <cstdio>

std::atomic<int32_t> gSimTickTarget{0};
std::atomic<uint32_t> gSysKeyMasks[kSysKeyMasks];
std::atomic<int32_t> gSysKeyMaskCount{0};

namespace {

std::atomic<uint32_t> gClockTicks{0};
bool gClockStarted = false;

void ClockTick() {
  const uint32_t tick = gClockTicks.fetch_add(1, std::memory_order_relaxed);
  if (tick & 1) gSimTickTarget.fetch_add(1, std::memory_order_release);
  if ((tick & 3) == 3) gSysKeyMaskCount.fetch_add(1, std::memory_order_release);
}

}  // namespace

void Clock_Start() {
  if (gClockStarted) return;
  gClockStarted = true;
  gClockTicks = 0;
  gSimTickTarget = 0;
  gSysKeyMaskCount = 0;
  TIMER_addinterrupt(ClockTick);
}

void Clock_Stop() {
  if (!gClockStarted) return;
  gClockStarted = false;
  TIMER_removeinterrupt(ClockTick);
}

int Input_TestAction(int action, int edge) {
  const uint32_t bit = 1u << (static_cast<uint32_t>(action) & 31);
  const uint32_t at = static_cast<uint32_t>(gKeySamplesRead);
  if (!(gSysKeyMasks[at & 31].load(std::memory_order_acquire) & bit)) return 0;
  return !edge || !(gSysKeyMasks[(at - 1) & 31].load(std::memory_order_acquire) & bit);
}

void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y) {
  if (buttons) *buttons = 0;
  if (x) *x = 0;
  if (y) *y = 0;
}

void Loading_ShowTitle(const char*) {}
void Loading_Show() {}
void Loading_Refresh(float) {}
void Loading_SetProgress(int, float) {}
void Loading_SendProgress(int, float) {}
void Loading_ClearProgress(int) {}
void Loading_ShowPlayers() {}
void Loading_ShowReady(int) {}
int Loading_ShowAbort() { return 1; }

static int gWaitKey;
void FeTools_SetWaitKey(int key) { gWaitKey = key; }

int Browser_Open(const char* url) { return url && host::OpenUrl(url) ? 1 : 0; }

void Force_Setup() {}
void Force_Reset() {}
void Force_Free() {}
void Force_StartRaceEffects() {}
void Force_StopRaceEffects() {}
Cars_tCar* Force_FindPlayerCar() { return nullptr; }
void Force_UpdateEffects(Cars_tCar*) {}
void Input_Setup() {}
void OzInput_SetMouseRange(int, int, int, int) {}

void OzInput_Startup() {}
void OzInput_Shutdown() {}
