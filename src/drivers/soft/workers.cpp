/*
 * Splits a job into numbered pieces that the caller and the pool threads claim from one atomic
 * ticket. Run publishes the job under mutex_, wakes the threads, drains pieces itself and then
 * sleeps until finished_ reaches the piece count. Loop copies the job under the same mutex and
 * drains alongside. A job must not call Run or Resize, since control_ is held throughout and isn't
 * recursive.
 */
#include "drivers/soft/workers.h"

namespace soft {

void Workers::Resize(int count) {
  if (count < 1) count = 1;
  std::lock_guard<std::mutex> control(control_);
  if (count == static_cast<int>(threads_.size()) + 1) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  std::vector<std::thread>().swap(threads_);  // nothing kept for a library about to be closed
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before any new thread starts, or Loop would return at once.
    stop_ = false;
  }
  for (int i = 1; i < count; ++i) threads_.emplace_back([this] { Loop(); });
  count_.store(count, std::memory_order_relaxed);
}

void Workers::Run(int pieces, Job job, void* context) {
  if (pieces <= 0) return;
  std::lock_guard<std::mutex> control(control_);
  if (threads_.empty()) {
    for (int i = 0; i < pieces; ++i) job(context, i);
    return;
  }
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = ++generation_;
    job_ = job;
    context_ = context;
    pieces_ = static_cast<uint32_t>(pieces);
    finished_.store(0, std::memory_order_relaxed);
    // Generation 3 starts at 3 << 32; after two claims the low half is 2, the next piece.
    ticket_.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
  }
  wake_.notify_all();
  Drain(generation, job, context, static_cast<uint32_t>(pieces));
  std::unique_lock<std::mutex> lock(mutex_);
  // Claimed pieces may still be running elsewhere, so this waits on finished_, not the ticket.
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == static_cast<uint32_t>(pieces); });
}

void Workers::Drain(uint32_t generation, Job job, void* context, uint32_t pieces) {
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(ticket >> 32) != generation || static_cast<uint32_t>(ticket) >= pieces) return;
    // A failed exchange reloads ticket, so the generation and range are checked again.
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
    job(context, static_cast<int>(static_cast<uint32_t>(ticket)));
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) {
      // The last piece: the caller may be waiting.
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void Workers::Loop() {
  uint32_t seen = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A thread that starts after a job was published skips it; the caller drains whatever others
    // don't take.
    seen = generation_;
  }
  for (;;) {
    Job job;
    void* context;
    uint32_t pieces, generation;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation = generation_;
      job = job_;
      context = context_;
      pieces = pieces_;
    }
    Drain(generation, job, context, pieces);
  }
}

}  // namespace soft
