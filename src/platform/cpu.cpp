/*
 * Fills the processor fields of gPlatform: CPUID supplies maker, family and features, environment
 * variables may override some of the flags, and the clock is then measured and rounded. The
 * measurement comes last because it relies on the flags: it uses the time-stamp counter when there
 * is one and otherwise a counting loop scaled by processor type. CPU_detect runs these steps and
 * sets cpuDone at the end.
 */
#include "platform/cpu.h"

#include "platform/settings.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define CALDREVO_HAVE_CPUID 1
#endif

namespace {
// An unset variable leaves the flag alone; text that is not a number reads as 0 and turns it off.
void Override(const char* variable, uint32_t& flag) {
  if (const char* v = std::getenv(variable)) flag = static_cast<uint32_t>(std::atoi(v));
}

uint64_t CounterNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
constexpr uint64_t kCounterFrequency = 1000000000;

// Of four measurements the second smallest, which drops one that a preemption cut short.
uint64_t SecondSmallest(uint64_t (&v)[4]) {
  std::sort(std::begin(v), std::end(v));
  return v[1];
}

#if CALDREVO_HAVE_CPUID
// Counts time-stamp ticks over a fifth of a second and multiplies by 5, so 600,000,000 ticks give
// 3 GHz. The first of five passes is a warm-up and is dropped; the call blocks for about a second.
// Results beyond 32 bits are capped at 0xFFFFFFFF.
uint32_t TscClock() {
  uint64_t diff[4];
  for (int pass = 0; pass < 5; ++pass) {
    uint64_t c0 = CounterNow(), c;
    // Waits for the counter to step so that the interval starts on an edge; the limit on i ends
    // the wait if it stands still.
    for (int i = 0; i < 1000000 && (c = CounterNow()) == c0; ++i) {
    }
    c0 = CounterNow();
    const uint64_t t0 = __rdtsc();
    while (CounterNow() - c0 < kCounterFrequency / 5) {
    }
    const uint64_t t1 = __rdtsc();
    if (pass > 0) diff[pass - 1] = t1 - t0;
  }
  const uint64_t clock = SecondSmallest(diff) * 5;
  return clock > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(clock);
}
#endif

uint32_t LoopClock() {
  uint64_t counts[4];
  const uint32_t quarter = std::max<uint32_t>(1, TIMER_frequency() / 4);
  for (int pass = 0; pass < 5; ++pass) {
    // Starts each pass on a fresh timer tick, so the quarter second is not shortened by a partly
    // elapsed one.
    TIMER_waitticks(1);
    const uint32_t start = TIMER_getticks();
    volatile uint64_t n = 0;
    while (TIMER_getticks() - start < quarter) n = n + 1;
    if (pass > 0) counts[pass - 1] = n;
  }
  const uint64_t count = SecondSmallest(counts);
  float factor = 5.8400052e-05f;
  // The order matters: a P6 also has isPentium set, so it must be tested first to get its own
  // factor.
  if (gPlatform.isAMD) factor = 4.6134934e-05f;
  else if (gPlatform.isP6) factor = 4.134203e-05f;
  else if (gPlatform.isPentium) factor = 5.7443423e-05f;
  else if (gPlatform.isCyrix) factor = 5.7298996e-05f;
  const float mhz = static_cast<float>(count * 4) * factor;
  return static_cast<uint32_t>(std::lround(mhz * 1000000.0f));
}

float Round(float v) { return std::nearbyint(v); }
}  // namespace

// Compares the nearest multiples of 30, 33 1/3 and 50 (75 up to 292 MHz) and takes the one with
// the least weighted error. For 451 MHz these are 450, 467 and 450: the last has error 2 against
// 17.6 for 467, so the result is 450,000,000.
uint32_t CPU_nominalclock(uint32_t measuredHz) {
  const float b = static_cast<float>((static_cast<uint64_t>(measuredHz) + 500000) / 1000000);
  const float c = b > 292 ? 50.0f : 75.0f;
  float d = Round(Round(b / 30.0f + 0.25f) * 30.0f);
  float h = Round(Round(b * 0.03f + 0.25f) * 33.333332f);
  const float l = Round(Round(b / c + 0.25f) * c);
  // A candidate below the measured clock counts twice as bad.
  auto weigh = [b](float candidate, float factor) {
    float e = (candidate - b) * factor;
    return e < 0 ? -2.0f * e : e;
  };
  const float ed = weigh(d, 1.1f);
  float eh = weigh(h, b <= 392 ? 1.0f : 1.1f);
  const float el = weigh(l, b <= 392 ? 1.1f : 1.0f);
  // Multiples of 30 compete only for clocks from 53 to 187 MHz.
  if (ed < eh && b > 52 && b < 188) {
    h = d;
    eh = ed;
  }
  const float mhz = el < eh ? l : h;
  return static_cast<uint32_t>(mhz) * 1000000u;
}

void CPU_reset() {
  PlatformSettings fresh;
  std::memcpy(gPlatform.vendor, fresh.vendor, sizeof fresh.vendor);
  gPlatform.isIntel = gPlatform.isAMD = gPlatform.isCyrix = gPlatform.isCentaur = 0;
  gPlatform.family = gPlatform.model = gPlatform.stepping = 0;
  gPlatform.isPentium = gPlatform.isP6 = 0;
  gPlatform.hasMMX = gPlatform.has3DNow = gPlatform.hasSSE = gPlatform.hasSSE2 = 0;
  gPlatform.hasMovNT = gPlatform.hasCMOV = gPlatform.hasTSC = 0;
  gPlatform.processorCount = 1;
  gPlatform.serial[0] = gPlatform.serial[1] = gPlatform.serial[2] = 0;
  gPlatform.clock = 0;
  gPlatform.cpuDone = 0;
}

uint32_t CPU_detect() {
  PlatformSettings& s = gPlatform;
  if (s.cpuDone) return s.clock;
  CPU_reset();
#if CALDREVO_HAVE_CPUID
  unsigned a, b, c, d;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  s.processorCount = online > 0 ? static_cast<uint32_t>(online) : 1;
  __cpuid(0, a, b, c, d);
  const unsigned highest = a;
  // CPUID returns the maker's name in the order ebx, edx, ecx; the terminator is needed for the
  // comparisons below.
  std::memcpy(s.vendor, &b, 4);
  std::memcpy(s.vendor + 4, &d, 4);
  std::memcpy(s.vendor + 8, &c, 4);
  s.vendor[12] = 0;
  s.isIntel = std::strcmp(s.vendor, "GenuineIntel") == 0;
  s.isAMD = std::strcmp(s.vendor, "AuthenticAMD") == 0;
  s.isCyrix = std::strcmp(s.vendor, "CyrixInstead") == 0;
  s.isCentaur = std::strcmp(s.vendor, "CentaurHauls") == 0;
  if (highest > 0) {
    __cpuid(1, a, b, c, d);
    // Only the four-bit base fields are read, so a processor reporting family 15 counts as both
    // Pentium and P6.
    s.family = (a >> 8) & 15;
    s.model = (a >> 4) & 15;
    s.stepping = a & 15;
    s.isPentium = s.family > 4;
    s.isP6 = s.family > 5;
    const unsigned leaf1Edx = d;
    unsigned features = leaf1Edx;
    unsigned amdExtended = 0;
    __cpuid(0x80000000, a, b, c, d);
    if (s.isAMD && a > 0x80000000) {
      __cpuid(0x80000001, a, b, c, d);
      s.has3DNow = (d >> 31) & 1;
      features = d;
      amdExtended = d;
    }
    s.hasMMX = (features >> 23) & 1;
    s.hasSSE2 = (features >> 26) & 1;
    s.hasTSC = (features >> 4) & 1;
    s.hasSSE = (features >> 25) & 1;
    s.hasMovNT = s.isAMD && amdExtended ? (amdExtended >> 22) & 1 : (features >> 25) & 1;
    s.hasCMOV = (features >> 15) & 1;
    Override("ISMMX", s.hasMMX);
    Override("ISK3D", s.has3DNow);
    Override("ISSSE", s.hasSSE);
    Override("ISSSE2", s.hasSSE2);
    Override("ISMOVNT", s.hasMovNT);
    if (highest > 1) __cpuid(2, a, b, c, d);
    if (highest > 2) {
      __cpuid(3, a, b, c, d);
      s.serial[0] = c;
      s.serial[1] = d;
      s.serial[2] = b;
    }
  }
#endif
  if (!s.clock) {
    uint32_t raw = 0;
#if CALDREVO_HAVE_CPUID
    if (s.hasTSC) raw = TscClock();
    else raw = LoopClock();
#else
    raw = LoopClock();
#endif
    s.clock = CPU_nominalclock(raw);
  }
  s.cpuDone = 1;
  return s.clock;
}
