// KEvent: the library's event object (manual or automatic reset), used for the stop signal, the
// outgoing thread's wake-up and the applications' "a message is waiting" signals.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class KEvent {
 public:
  explicit KEvent(bool manualReset = true) : manual_(manualReset) {}
  // Notified under the lock: a waiter that sees the event set may destroy it at once (a start-up
  // hand-shake's event lives on the waiter's stack), so the setter must be done with it by then.
  // A waiter that saw the flag while looking for it takes the lock before it returns, which
  // waits for the setter to leave.
  void Set() {
    std::lock_guard<std::mutex> g(m_);
    set_.store(true, std::memory_order_release);
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m_);
    set_.store(false, std::memory_order_relaxed);
  }
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // True when the event was set within the time-out (an automatic event is then reset).
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(m_, std::defer_lock);
    if (timeout.count() > 0 && LookFor(kLookTime)) {
      // The setter holds the lock only for a moment: wait that out on the spot, not asleep.
      for (int i = 0; i < 1000 && !g.try_lock(); ++i) Pause();
    }
    if (!g.owns_lock()) g.lock();
    if (!cv_.wait_for(g, timeout, [this] { return set_.load(std::memory_order_relaxed); })) return false;
    if (!manual_) set_.store(false, std::memory_order_relaxed);
    return true;
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // The event is often set within microseconds of a wait (a reply, the next message of a
  // stream), sooner than a sleep and its wake-up take: the waiter looks for it a while first,
  // on the spot at first, then letting other threads run between looks. When letting them run
  // kept this one off the processor for a whole turn of another thread, the processor is wanted
  // elsewhere: it sleeps at once, and for the next waits too, twice as many each time that
  // happens again (a sleeper is woken sooner than a thread that gave its turn away). True when
  // the event came.
  static constexpr std::chrono::microseconds kLookTime{50};
  static constexpr std::chrono::microseconds kLongYield{200};
  bool LookFor(std::chrono::microseconds budget) {
    if (int off = noLook_.load(std::memory_order_relaxed); off > 0) {
      noLook_.store(off - 1, std::memory_order_relaxed);
      return false;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; !set_.load(std::memory_order_acquire); ++i) {
      if (i < 100) {
        Pause();
        continue;
      }
      const auto before = std::chrono::steady_clock::now();
      if (before - start > budget) return false;
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() - before > kLongYield) {
        const int next = std::min(2 * lookBackoff_.load(std::memory_order_relaxed) + 16, 4096);
        lookBackoff_.store(next, std::memory_order_relaxed);
        noLook_.store(next, std::memory_order_relaxed);
        return set_.load(std::memory_order_acquire);
      }
    }
    lookBackoff_.store(0, std::memory_order_relaxed);
    return true;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> set_{false};
  bool manual_;
  std::atomic<int> noLook_{0}, lookBackoff_{0};  // waits left that sleep at once; the last such run
};
