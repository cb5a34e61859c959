// KEvent: the library's event object (manual or automatic reset), used for the stop signal, the
// outgoing thread's wake-up and the applications' "a message is waiting" signals.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What a waiter can do on its own thread to bring its event about, without a hand-off from
// another thread: a connection's reader, whose messages set the event. The waiter sleeps on the
// pump's descriptor (its socket) and runs the pump when it is readable.
class KEventPump {
 public:
  virtual ~KEventPump() = default;
  // Takes in what has arrived, never waiting; may set the event.
  virtual void Run() = 0;
  // Before the waiter sleeps: the descriptor to sleep on, readable when Run has something to
  // take, or -1 when the waiter must leave it to the pump's own thread. A descriptor given is
  // handed back with Unwatch when the sleep ends.
  virtual int Watch() = 0;
  virtual void Unwatch() = 0;
};

class KEvent {
 public:
  explicit KEvent(bool manualReset = true) : manual_(manualReset) {}
  ~KEvent() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  KEvent(const KEvent&) = delete;
  KEvent& operator=(const KEvent&) = delete;
  // Notified under the lock: a waiter that sees the event set may destroy it at once (a start-up
  // hand-shake's event lives on the waiter's stack), so the setter must be done with it by then.
  // A waiter that saw the flag while looking for it takes the lock before it returns, which
  // waits for the setter to leave.
  void Set() {
    std::lock_guard<std::mutex> g(m_);
    set_.store(true, std::memory_order_seq_cst);
    cv_.notify_all();
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m_);
    set_.store(false, std::memory_order_relaxed);
  }
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // Waiters asleep now, on the condition or on the pumps' sockets: a Set from now on must wake them.
  int Sleepers() const {
    return sleepers_.load(std::memory_order_acquire) + condSleepers_.load(std::memory_order_acquire);
  }
  // A waiter sleeps on the pump's descriptor beside the event and runs the pump as it becomes
  // readable, for as long as the pump lives (the event keeps it only weakly, so either may go
  // first).
  void AddPump(const std::shared_ptr<KEventPump>& pump) {
    std::lock_guard<std::mutex> g(pumpLock_);
    if (wakeFd_ < 0) {
      wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (wakeFd_ < 0) return;  // waiters sleep on the condition alone
    }
    std::erase_if(pumps_, [](const std::weak_ptr<KEventPump>& p) { return p.expired(); });
    pumps_.push_back(pump);
    hasPumps_.store(true, std::memory_order_release);
  }
  // True when the event was set within the time-out (an automatic event is then reset).
  bool Wait(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0 && hasPumps_.load(std::memory_order_acquire)) {
      std::shared_ptr<KEventPump> pumps[kMaxPumps];
      if (const size_t n = TakePumps(pumps)) return WaitPumped(pumps, n, timeout);
    }
    return WaitHere(timeout);
  }

 private:
  // Looks for the event a while, then sleeps on the condition.
  bool WaitHere(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(m_, std::defer_lock);
    if (timeout.count() > 0 && LookFor(kLookTime)) {
      // The setter holds the lock only for a moment: wait that out on the spot, not asleep.
      for (int i = 0; i < 1000 && !g.try_lock(); ++i) Pause();
    }
    if (!g.owns_lock()) g.lock();
    // Counted under the lock, which the wait gives up only once asleep: a setter that sees the
    // count comes after the waiter sleeps.
    condSleepers_.fetch_add(1, std::memory_order_release);
    const bool came = cv_.wait_for(g, timeout, [this] { return set_.load(std::memory_order_relaxed); });
    condSleepers_.fetch_sub(1, std::memory_order_relaxed);
    if (!came) return false;
    if (!manual_) set_.store(false, std::memory_order_relaxed);
    return true;
  }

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

  // Pumps one waiter runs and sleeps on; an event with more takes the first ones.
  static constexpr size_t kMaxPumps = 8;
  size_t TakePumps(std::shared_ptr<KEventPump>* out) {
    std::lock_guard<std::mutex> g(pumpLock_);
    size_t n = 0;
    std::erase_if(pumps_, [&](const std::weak_ptr<KEventPump>& p) {
      std::shared_ptr<KEventPump> live = p.lock();
      if (!live) return true;
      if (n < kMaxPumps) out[n++] = std::move(live);
      return false;
    });
    hasPumps_.store(!pumps_.empty(), std::memory_order_release);
    return n;
  }
  // Under the lock, so a setter is done with the event before its waiter can return.
  bool Take() {
    if (!set_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> g(m_);
    if (!set_.load(std::memory_order_relaxed)) return false;
    if (!manual_) set_.store(false, std::memory_order_relaxed);
    return true;
  }
  // The waiter sleeps on the pumps' sockets and the event's own descriptor together: a message
  // wakes the thread that waits for it directly, and it takes the message in itself.
  bool WaitPumped(std::shared_ptr<KEventPump>* pumps, size_t n, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[kMaxPumps + 1];
    for (;;) {
      if (Take()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (set_.load(std::memory_order_seq_cst)) {
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        continue;
      }
      fds[0] = {wakeFd_, POLLIN, 0};
      bool watching = false;
      for (size_t i = 0; i < n; ++i) {
        fds[i + 1] = {pumps[i]->Watch(), POLLIN, 0};
        watching = watching || fds[i + 1].fd >= 0;
      }
      if (!watching) {
        // No socket is this waiter's to read now (a stream, which the receive threads read):
        // the event comes from them, as for any event.
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        return WaitHere(left);
      }
      ::poll(fds, n + 1, static_cast<int>(left.count()));
      for (size_t i = 0; i < n; ++i)
        if (fds[i + 1].fd >= 0) pumps[i]->Unwatch();
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      if (fds[0].revents) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
      }
      for (size_t i = 0; i < n; ++i)
        if (fds[i + 1].revents) pumps[i]->Run();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> set_{false};
  bool manual_;
  std::atomic<int> noLook_{0}, lookBackoff_{0};  // waits left that sleep at once; the last such run
  std::mutex pumpLock_;
  std::vector<std::weak_ptr<KEventPump>> pumps_;
  std::atomic<bool> hasPumps_{false};
  int wakeFd_ = -1;  // readable after a Set while a waiter sleeps on the pumps
  std::atomic<int> sleepers_{0};
  std::atomic<int> condSleepers_{0};  // waiters on the condition
};
