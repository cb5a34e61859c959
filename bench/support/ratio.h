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

// Median over five repetitions of peer time / our time: above 1, ours is faster. With `settle`,
// each side first runs untimed for as long as it is then timed, so that what the other side left
// behind does not count for it: a raw loopback echo timed straight after the lobby's threads had run
// answered in 13-20 us for some 30 ms, then settled at 30-40 us, its time when it runs alone
// (cores that were just busy wake quicker).
//
// The rule, applied to every ratio taken here: every ratio whose peer hands its work to another
// thread settles, since such a peer's time depends on how awake the cores the other side left
// behind are; a peer that runs on the caller's thread alone does not (a compute-bound side is not
// moved by it, and settling would only double its time). The settled ones today: the lobby's
// and the network engine's round trips (an echo thread across a socket), the HTML fetcher against
// libcurl (the loopback server's thread across the socket), the engine's queue
// against a deque fed by producer threads, the race frame's and the car widget's pairs on the
// software driver's draw threads (those taken with the driver on one thread do not), and the
// movie frame against a peer whose page flip goes to the window thread. A new ratio keeps to it.
template <typename Peer, typename Ours>
double MedianRatio(Peer&& peer, Ours&& ours, double minSeconds = 0.04, bool settle = false) {
  auto timed = [minSeconds, settle](auto& f) {
    if (settle) SecondsPerCall(f, minSeconds);
    return SecondsPerCall(f, minSeconds);
  };
  double ratios[5];
  for (int i = 0; i < 5; ++i) {
    double p, o;
    if (i % 2) {
      o = timed(ours);
      p = timed(peer);
    } else {
      p = timed(peer);
      o = timed(ours);
    }
    ratios[i] = p / o;
  }
  std::sort(ratios, ratios + 5);
  return ratios[2];
}

}  // namespace benchratio
