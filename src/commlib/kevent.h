// KEvent: the library's event object (manual or automatic reset), used for the stop signal, the
// outgoing thread's wake-up and the applications' "a message is waiting" signals.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

class KEvent {
 public:
  explicit KEvent(bool manualReset = true) : manual_(manualReset) {}
  // Notified under the lock: a waiter that sees the event set may destroy it at once (a start-up
  // hand-shake's event lives on the waiter's stack), so the setter must be done with it by then.
  void Set() {
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m_);
    set_ = false;
  }
  bool IsSet() {
    std::lock_guard<std::mutex> g(m_);
    return set_;
  }
  // True when the event was set within the time-out (an automatic event is then reset).
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, timeout, [this] { return set_; })) return false;
    if (!manual_) set_ = false;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
  bool manual_;
};
