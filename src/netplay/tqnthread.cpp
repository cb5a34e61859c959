#include "netplay/tqnthread.h"

#include "netplay/tqnmsg.h"

#include <linux/futex.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

struct TQNThread {
  pthread_t id{};
  const char* name = nullptr;
  TQNThread* previous = nullptr;
  TQNThread* next = nullptr;
};

namespace {

// Started and walked from the thread that creates and releases the lobby, so not locked.
TQNThread* gHead = nullptr;
TQNThread* gTail = nullptr;
TQNMessagePump gPump = nullptr;
std::atomic<TQNGatePause> gGatePause{nullptr};
std::atomic<TQNSpinGate> gSpinGate{nullptr};

// One round of waiting for a busy gate: the thread's messages keep flowing between looks.
void WaitForGate() {
  PumpOneMessage();
  constexpr uint32_t kLookMilliseconds = 100;
  if (TQNGatePause pause = gGatePause.load())
    pause(kLookMilliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMilliseconds));
}

bool KnownPriority(int p) { return p >= TQN_PRIORITY_LOWEST && p <= TQN_PRIORITY_HIGHEST; }

// What the new thread needs; it owns this, since its handle may be released before it starts.
struct Start {
  TQNThreadFunction function;
  void* argument;
  int priority;
};

void* Trampoline(void* raw) {
  Start s = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  if (s.priority != TQN_PRIORITY_NORMAL) {
    // Lowering always works; raising needs privilege and is let go when refused.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), -2 * s.priority);
  }
  s.function(s.argument);
  return nullptr;
}

TQNThread* Launch(TQNThreadFunction function, void* argument, const char* name, int priority) {
  if (!function) return nullptr;
  auto* t = new TQNThread{};
  t->name = name;
  auto* start = new Start{function, argument, priority};
  if (::pthread_create(&t->id, nullptr, Trampoline, start) != 0) {
    delete start;
    delete t;
    return nullptr;
  }
  return t;
}

void Append(TQNThread* t) {
  t->previous = gTail;
  if (gTail) gTail->next = t;
  gTail = t;
  if (!gHead) gHead = t;
}

// Whether fewer threads are ready to run than the machine has cores, as the system counted them at
// most 50 ms ago (a look costs a file read). No answer counts as no.
bool CoresToSpare(int64_t nowNs) {
  static std::atomic<int64_t> nextLook{0};
  static std::atomic<bool> spare{false};
  if (nowNs < nextLook.load(std::memory_order_relaxed)) return spare.load(std::memory_order_relaxed);
  nextLook.store(nowNs + std::chrono::nanoseconds(std::chrono::milliseconds(50)).count(), std::memory_order_relaxed);
  bool answer = false;
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n > 0) {
      text[n] = 0;
      // "1-min 5-min 15-min running/threads last-pid"
      double ignored[3];
      long running = 0, threads = 0;
      if (std::sscanf(text, "%lf %lf %lf %ld/%ld", &ignored[0], &ignored[1], &ignored[2], &running, &threads) == 5)
        answer = running < ::sysconf(_SC_NPROCESSORS_ONLN);
    }
  }
  spare.store(answer, std::memory_order_relaxed);
  return answer;
}

}  // namespace

TQNThreadHandle StartNamedThread(TQNThreadFunction function, void* argument, const char* name, int priority) {
  TQNThread* t = Launch(function, argument, name, KnownPriority(priority) ? priority : 0);
  if (!t) return nullptr;
  Append(t);
  return KnownPriority(priority) ? t : nullptr;
}

TQNThreadHandle StartThread(TQNThreadFunction function, void* argument, const char* name) {
  TQNThread* t = Launch(function, argument, name, TQN_PRIORITY_NORMAL);
  if (t) Append(t);
  return t;
}

TQNThreadHandle StartPlainThread(TQNThreadFunction function, void* argument) {
  return Launch(function, argument, nullptr, TQN_PRIORITY_NORMAL);
}

void ReleaseThreadHandle(TQNThreadHandle handle) {
  if (!handle) return;
  ::pthread_detach(handle->id);
  delete handle;
}

void EndThread() { ::pthread_exit(nullptr); }

void StopAllThreads() {
  TQNThread* t = gHead;
  gHead = gTail = nullptr;
  while (t) {
    TQNThread* next = t->next;
    if (t->name) TQNMsg_DebugPrint("Waiting for a thread to finish\n");
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    // A thread that does not end within the second runs on, detached.
    if (::pthread_timedjoin_np(t->id, nullptr, &until) != 0) ::pthread_detach(t->id);
    delete t;
    t = next;
  }
}

void JoinAllThreads() {
  TQNThread* t = gHead;
  gHead = gTail = nullptr;
  while (t) {
    TQNThread* next = t->next;
    ::pthread_join(t->id, nullptr);
    delete t;
    t = next;
  }
}

int ListedThreadCount() {
  int n = 0;
  for (TQNThread* t = gHead; t; t = t->next) ++n;
  return n;
}

void SleepMicroseconds(uint32_t n) {
  if (n / 1000) std::this_thread::sleep_for(std::chrono::milliseconds(n / 1000));
}

void SleepTenMilliseconds() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void CreateMutexHandle(TQNMutexHandle& handle) { handle = new std::recursive_mutex; }
void WaitMutex(TQNMutexHandle handle) {
  if (handle) handle->lock();
}
void ReleaseMutexHandle(TQNMutexHandle handle) {
  if (handle) handle->unlock();
}
void CloseMutexHandle(TQNMutexHandle& handle) {
  delete handle;
  handle = nullptr;
}

uint32_t CurrentThreadId() { return uint32_t(::syscall(SYS_gettid)); }

void SetMessagePump(TQNMessagePump pump) { gPump = pump; }
void SetGatePause(TQNGatePause pause) { gGatePause = pause; }
void SetSpinGate(TQNSpinGate gate) { gSpinGate = gate; }
void PumpOneMessage() {
  if (gPump) gPump();
}

void TQNAutoEvent::Set() {
  // A signal already standing has had its wake-up (signals do not add up). A sleeper counts itself
  // before the system looks at the word for it, so either this sees the count and wakes it, or the
  // system sees the signal and does not put it to sleep.
  if (signalled_.exchange(1) == 0 && sleepers_.load() > 0)
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalled_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool TQNAutoEvent::Spin(Clock::time_point start, Clock::duration limit) {
  const int64_t spell =
      std::min<int64_t>(spellNs_.load(std::memory_order_relaxed), std::chrono::nanoseconds(limit).count());
  const int64_t now = start.time_since_epoch().count();
  if (spell <= 0 || now < calmAfterNs_.load(std::memory_order_relaxed)) return false;
  const TQNSpinGate gate = gSpinGate.load(std::memory_order_relaxed);
  if (!(gate ? gate() : CoresToSpare(now))) return false;
  // The clock is read about every microsecond; a longer gap means the thread lost its core.
  constexpr int64_t kLostCore = std::chrono::nanoseconds(std::chrono::microseconds(20)).count();
  int64_t last = now;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (signalled_.load(std::memory_order_relaxed) && TryTake()) return true;
      __builtin_ia32_pause();
    }
    const int64_t t = Clock::now().time_since_epoch().count();
    if (t - last > kLostCore) {
      calmAfterNs_.store(t + std::chrono::nanoseconds(kBusyPause).count(), std::memory_order_relaxed);
      return TryTake();
    }
    if (t - now >= spell) return false;
    last = t;
  }
}

bool TQNAutoEvent::Sleep(const Clock::time_point* deadline) {
  timespec left{};
  if (deadline) {
    const auto rest = *deadline - Clock::now();
    if (rest <= Clock::duration::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
    left = {time_t(ns / 1000000000), long(ns % 1000000000)};
  }
  sleepers_.fetch_add(1);
  // Returns at once when the word is no longer 0; a wake-up, a signal or a spurious return is
  // sorted out by the caller's next look at the word.
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalled_), FUTEX_WAIT_PRIVATE, 0, deadline ? &left : nullptr,
            nullptr, 0);
  sleepers_.fetch_sub(1);
  return true;
}

void TQNAutoEvent::Waited(Clock::time_point start, bool taken) {
  // A signal found at once earns a spell all the same, so that a burst goes on spinning.
  constexpr std::chrono::nanoseconds kLeast = std::chrono::microseconds(10);
  const auto waited = Clock::now() - start;
  const auto spell = !taken || waited > kMaxSpin ? std::chrono::nanoseconds(0)
                                                 : std::clamp<std::chrono::nanoseconds>(2 * waited, kLeast, kMaxSpin);
  spellNs_.store(spell.count(), std::memory_order_relaxed);
}

void TQNAutoEvent::Wait() {
  const auto start = Clock::now();
  if (!TryTake() && !Spin(start, kMaxSpin))
    while (!TryTake()) Sleep(nullptr);
  Waited(start, true);
}

bool TQNAutoEvent::WaitFor(uint32_t milliseconds) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(milliseconds);
  bool taken = TryTake() || Spin(start, std::chrono::milliseconds(milliseconds));
  while (!taken && Sleep(&deadline)) taken = TryTake();
  if (!taken) taken = TryTake();
  Waited(start, taken);
  return taken;
}

void TQNConnectGate::AcquireExclusive() {
  std::lock_guard<std::mutex> outer(outer_);
  std::unique_lock<std::mutex> inner(inner_);
  while (count_ != 0) {
    // The outer mutex stays held, so no new holder starts while this one waits.
    inner.unlock();
    WaitForGate();
    inner.lock();
  }
  count_ = -1;
}

void TQNConnectGate::AcquireShared() {
  std::unique_lock<std::mutex> outer(outer_);
  std::unique_lock<std::mutex> inner(inner_);
  while (count_ < 0) {
    inner.unlock();
    outer.unlock();
    WaitForGate();
    outer.lock();
    inner.lock();
  }
  ++count_;
}

int TQNConnectGate::Release() {
  std::lock_guard<std::mutex> inner(inner_);
  if (count_ == 0) return -54;
  if (count_ < 0)
    count_ = 0;
  else
    --count_;
  return 0;
}

bool TQNConnectGate::IsFreeOrShared() {
  std::lock_guard<std::mutex> inner(inner_);
  return count_ >= 0;
}

bool TQNConnectGate::IsFree() {
  std::lock_guard<std::mutex> inner(inner_);
  return count_ == 0;
}

constinit TQNConnectGate gConnectGate;

TQNTimeOfDay TimeOfDayAt(const std::tm& utc, int milliseconds) {
  TQNTimeOfDay s;
  s.seconds = uint32_t(utc.tm_sec + utc.tm_min * 60 + utc.tm_hour * 3600);
  s.milliseconds = s.seconds * 1000 + uint32_t(milliseconds);
  return s;
}

void TimeOfDay(TQNTimeOfDay& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  stamp = TimeOfDayAt(utc, int(now.tv_nsec / 1000000));
}

void PushFront(uint32_t history[4], uint32_t value) {
  history[3] = history[2];
  history[2] = history[1];
  history[1] = history[0];
  history[0] = value;
}
