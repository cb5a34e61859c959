// Ours and its peers doing one job, timed in turns inside one benchmark so that all meet the same
// load on a shared machine. The figure worth reading is the ratio of their totals; with
// --benchmark_repetitions the median of the ratios is printed beside each run's. (ratio.h times a
// pair outside the benchmark's loop, five times back to back; this one takes any number of sides
// and runs them as the loop itself, so the benchmark's repetitions give the median.)
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class TurnTimer {
 public:
  // Lower is better (a time per job: ours over the peer's) or higher is better (a rate: the
  // peer's time over ours, "x of the peer's rate").
  enum Kind { kTime, kRate };

  // Runs each side once, ours first in the list, the order rotating from call to call, and adds
  // each one's time to its total.
  void Run(std::initializer_list<std::function<void()>> sides) {
    const size_t n = sides.size();
    if (totals_.size() < n) totals_.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const size_t side = (turn_ + k) % n;
      totals_[side] += Seconds(sides.begin()[side]);
    }
    ++turn_;
  }

  // Seconds of a side in all runs (0 is ours), and the runs.
  double Total(size_t side) const { return side < totals_.size() ? totals_[side] : 0; }
  int64_t Runs() const { return turn_; }

  // Ours against a peer.
  double Ratio(Kind kind, size_t peer = 1) const {
    const double ours = Total(0), theirs = Total(peer);
    if (ours <= 0 || theirs <= 0) return 0;
    return kind == kTime ? ours / theirs : theirs / ours;
  }

  // Counters: microseconds per job of ours and the first peer (a run holds `jobsPerRun` jobs),
  // and the ratio.
  void Report(benchmark::State& state, Kind kind, const std::string& ratioName, int64_t jobsPerRun = 1) const {
    const double jobs = static_cast<double>(turn_ * jobsPerRun);
    if (jobs <= 0) return;
    state.counters["ours_us"] = Total(0) * 1e6 / jobs;
    state.counters["peer_us"] = Total(1) * 1e6 / jobs;
    state.counters[ratioName] = Ratio(kind);
  }

  static double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  std::vector<double> totals_;
  int64_t turn_ = 0;
};
