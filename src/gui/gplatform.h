// The platform services the toolkit calls, in one include: memory, critical sections, the
// timer, input, files, sound and fixed-point math are the platform's own, under their own names. The
// toolkit reads its ticks through one seam of its own, so that tests and benchmarks can drive
// time by hand.
#pragma once
#include <cstdint>

#include "platform/hlsfile.h"
#include "platform/input.h"
#include "platform/key.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "platform/mouse.h"
#include "platform/sound.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace gplat {

// The platform timer's frequency (0 while it is stopped).
int32_t TIMER_getrate();
// Records the frequency as the platform does before TIMER_init; does not start the timer.
void TIMER_setrate(int32_t ticksPerSecond);
// The platform timer's ticks, or the installed tick source's.
int32_t TIMER_getticks();
// Replaces the tick source (null restores the platform timer).
void TIMER_setticksource(int32_t (*source)());

}  // namespace gplat
