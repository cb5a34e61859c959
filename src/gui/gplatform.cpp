/*
 * Passes the timer's frequency through to the platform and reads ticks from the installed source,
 * or from the platform timer when none is set.
 */
#include "gui/gplatform.h"

#include <atomic>

#include "platform/settings.h"

namespace gplat {
namespace {
std::atomic<int32_t (*)()> gTickSource{nullptr};
}  // namespace

int32_t TIMER_getrate() { return static_cast<int32_t>(gPlatform.timerFrequency); }
void TIMER_setrate(int32_t ticksPerSecond) { gPlatform.timerFrequency = static_cast<uint32_t>(ticksPerSecond); }

int32_t TIMER_getticks() {
  // Loaded once, so the pointer tested is the pointer called.
  if (int32_t (*source)() = gTickSource.load()) return source();
  // Without the leading :: this would call itself.
  return static_cast<int32_t>(::TIMER_getticks());
}

void TIMER_setticksource(int32_t (*source)()) { gTickSource.store(source); }

}  // namespace gplat
