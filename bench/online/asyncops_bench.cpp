// A blocking round trip of an empty operation through one worker, measured beside a plain mutex
// and condition-variable hand-off of the same 2 KB record to a thread and back, in the same run
// and interleaved, so that the machine's load weighs on both alike. The operation may cost at
// most twice the plain hand-off.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "online/asyncops.h"
#include "support/ratio.h"

namespace {

class Empty final : public INet_AsyncOps_Executer {
 public:
  explicit Empty(INet_AsyncOps_Worker* w) : INet_AsyncOps_Executer(w) {}
  int32_t ExecOp(INetOp* op) override { return op->kind; }
};

// The plain hand-off: the record is copied to the thread, run, and copied back.
class HandOff {
 public:
  HandOff() : thread_([this] { Run(); }) {}
  ~HandOff() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int32_t RoundTrip(INetOp& op) {
    std::unique_lock<std::mutex> g(lock_);
    slot_ = op;
    full_ = true;
    wake_.notify_all();
    done_.wait(g, [&] { return !full_; });
    op = slot_;
    return op.result;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return full_ || stop_; });
      if (stop_) return;
      INetOp local = slot_;
      local.result = local.kind;
      slot_ = local;
      full_ = false;
      done_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_, done_;
  INetOp slot_;
  bool full_ = false, stop_ = false;
  std::thread thread_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Holds the calling thread, and so every thread it starts, on the core it runs on, and gives the
// old set back at the end.
class OneCore {
 public:
  OneCore() {
    saved_ = pthread_getaffinity_np(pthread_self(), sizeof old_, &old_) == 0;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~OneCore() {
    if (saved_) pthread_setaffinity_np(pthread_self(), sizeof old_, &old_);
  }

 private:
  cpu_set_t old_;
  bool saved_ = false;
};

// Where the kernel puts a new thread on a loaded machine (on a core of its own behind a compiler,
// or beside its caller) decides its round trip more than anything in its path: 12 us against 300
// us for the very same code, in about half the runs. So both sides run with their threads on the
// caller's core, where a round trip is two switches for either. Each round still builds a fresh
// worker and a fresh hand-off thread, each side's cost is the median over the rounds, and each
// side first runs untimed for as long as it is then timed (bench/support/ratio.h's rule for a
// peer that hands its work to another thread).
void BM_BlockingOperationAgainstHandOff(benchmark::State& state) {
  OneCore pinned;
  constexpr int kRounds = 9;
  constexpr double kSeconds = 0.02;
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    ours.clear();
    theirs.clear();
    for (int round = 0; round < kRounds; ++round) {
      INet_AsyncOps_Worker worker;
      Empty executer(&worker);
      HandOff plain;
      INetOp op;
      op.kind = 1;
      auto operation = [&] { benchmark::DoNotOptimize(executer.RunAndWait(&op)); };
      auto handOff = [&] { benchmark::DoNotOptimize(plain.RoundTrip(op)); };
      auto timed = [&](auto& f) {
        benchratio::SecondsPerCall(f, kSeconds);
        return benchratio::SecondsPerCall(f, kSeconds) * 1e6;
      };
      if (round % 2) {
        ours.push_back(timed(operation));
        theirs.push_back(timed(handOff));
      } else {
        theirs.push_back(timed(handOff));
        ours.push_back(timed(operation));
      }
      while (executer.QueuedCount() || worker.Busy()) std::this_thread::yield();
    }
  }
  const double a = Median(ours), b = Median(theirs);
  state.counters["operation_us"] = a;
  state.counters["handoff_us"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  std::fprintf(stderr, "operation %.2f us, hand-off %.2f us\n", a, b);
  if (b > 0 && a > 2.0 * b) state.SkipWithError("a blocking operation costs more than twice the plain hand-off");
}
BENCHMARK(BM_BlockingOperationAgainstHandOff)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
