// Ratios of two timed routines for the benchmarks that print one: each side runs back to back
// with the other five times, so that a load that comes and goes on the machine weighs on both
// alike, and the median of the five ratios is kept.
#pragma once
#include <algorithm>
#include <chrono>

namespace benchratio {

// Seconds per call of `f`, called for at least `minSeconds` (and at least once).
template <typename F>
double SecondsPerCall(F&& f, double minSeconds = 0.04) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int calls = 0;
  double elapsed = 0;
  do {
    f();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < minSeconds);
  return elapsed / calls;
}

// Median over five repetitions of peer time / our time: above 1, ours is faster.
template <typename Peer, typename Ours>
double MedianRatio(Peer&& peer, Ours&& ours, double minSeconds = 0.04) {
  double ratios[5];
  for (int i = 0; i < 5; ++i) {
    double p, o;
    if (i % 2) {
      o = SecondsPerCall(ours, minSeconds);
      p = SecondsPerCall(peer, minSeconds);
    } else {
      p = SecondsPerCall(peer, minSeconds);
      o = SecondsPerCall(ours, minSeconds);
    }
    ratios[i] = p / o;
  }
  std::sort(ratios, ratios + 5);
  return ratios[2];
}

}  // namespace benchratio
