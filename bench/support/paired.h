// Two ways of doing one job, ours and a peer's, timed in turns inside one benchmark so that both
// meet the same load on a shared machine. The figure worth reading is the ratio of their totals;
// with --benchmark_repetitions the median of the ratios is printed beside each run's.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

class PairedTimer {
 public:
  // Lower is better (a time per job: ours over the peer's) or higher is better (a rate: the
  // peer's time over ours, "x of the peer's rate").
  enum Kind { kTime, kRate };

  // Runs each side once, in turns changing order from call to call, and adds up their times.
  template <typename Ours, typename Peer>
  void Run(Ours&& ours, Peer&& peer) {
    if (flip_) {
      peer_ += Seconds(peer);
      ours_ += Seconds(ours);
    } else {
      ours_ += Seconds(ours);
      peer_ += Seconds(peer);
    }
    flip_ = !flip_;
    ++runs_;
  }

  // Adds a time measured by the caller (a third side, or one that times itself).
  void AddOurs(double seconds) { ours_ += seconds; }
  void AddPeer(double seconds) { peer_ += seconds; }
  void CountRun() { ++runs_; }

  double Ratio(Kind kind) const {
    if (ours_ <= 0 || peer_ <= 0) return 0;
    return kind == kTime ? ours_ / peer_ : peer_ / ours_;
  }

  // Counters: microseconds per job of each side (a run holds `jobsPerRun` jobs) and the ratio.
  void Report(benchmark::State& state, Kind kind, const std::string& ratioName, int64_t jobsPerRun = 1) const {
    const double jobs = static_cast<double>(runs_ * jobsPerRun);
    if (jobs <= 0) return;
    state.counters["ours_us"] = ours_ * 1e6 / jobs;
    state.counters["peer_us"] = peer_ * 1e6 / jobs;
    state.counters[ratioName] = Ratio(kind);
  }

  template <typename F>
  static double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  double ours_ = 0, peer_ = 0;
  int64_t runs_ = 0;
  bool flip_ = false;
};
