// Threads that share out the pieces of one job at a time (the software driver's bands), the
// calling thread among them. Jobs come from the thread that draws, but the pool may be ended from
// another (the library's unload): a resize or stop waits for a job that runs, and a second job
// waits for the first.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace soft {

class Workers {
 public:
  using Job = void (*)(void* context, int piece);

  // The threads that run a job, the caller included: 1 runs it on the caller alone. Starts or
  // ends threads as needed; not while a job runs.
  void Resize(int count);
  int count() const { return count_.load(std::memory_order_relaxed); }
  // Runs job(context, piece) once for every piece in [0, pieces), spread over the threads, and
  // returns when all have run.
  void Run(int pieces, Job job, void* context);
  // Ends the threads (Resize(1)).
  void Stop() { Resize(1); }

 private:
  void Loop();
  // Runs pieces of the job of `generation` while there are any left.
  void Drain(uint32_t generation, Job job, void* context, uint32_t pieces);

  // Held for a whole Resize or Run: the threads are started, ended and handed a job one at a time.
  std::mutex control_;
  std::vector<std::thread> threads_;
  std::atomic<int> count_{1};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  // What the threads run, changed under the mutex.
  uint32_t generation_ = 0;
  Job job_ = nullptr;
  void* context_ = nullptr;
  uint32_t pieces_ = 0;
  // The generation (high half) and the next piece to take (low half): a thread that comes late
  // to a job that has ended takes nothing from the next one.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint32_t> finished_{0};
};

}  // namespace soft
