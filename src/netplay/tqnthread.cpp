#include "netplay/tqnthread.h"

#include "netplay/tqnmsg.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

struct TQNThread {
  pthread_t id{};
  const char* name = nullptr;
  TQNThread* previous = nullptr;
  TQNThread* next = nullptr;
};

namespace {

// Threads are listed by whichever thread starts them (the lobby's own threads start others), so
// the list is walked and changed only under its lock.
std::mutex gListLock;
TQNThread* gHead = nullptr;
TQNThread* gTail = nullptr;
TQNMessagePump gPump = nullptr;
std::atomic<TQNGatePause> gGatePause{nullptr};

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

// The kernel's scheduling attributes (sched_setattr); glibc has no wrapper for them.
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // for a normal thread: the slice it asks for, in nanoseconds
  uint64_t deadline;
  uint64_t period;
};

// A thread above normal priority answers its wake-ups at once: a thread of a higher priority takes
// the processor from a lower one as soon as it is ready. A nice value alone does not give that:
// woken onto a processor that another program's long job holds, the thread waits out that job's
// slice (milliseconds on a busy machine, for work of a few microseconds). A short slice of its own
// lets it in at once. The kernel grants it without privilege; an older one refuses or ignores it,
// which changes nothing.
void AskShortSlice(id_t tid) {
  constexpr uint64_t kSliceNanoseconds = 100000;  // the least the kernel grants
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  attr.nice = nice;
  attr.runtime = kSliceNanoseconds;
  ::syscall(SYS_sched_setattr, tid, &attr, 0u);
}

void* Trampoline(void* raw) {
  Start s = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  if (s.priority != TQN_PRIORITY_NORMAL) {
    const id_t tid = id_t(::syscall(SYS_gettid));
    // Lowering always works; raising needs privilege and is let go when refused.
    ::setpriority(PRIO_PROCESS, tid, -2 * s.priority);
    if (s.priority > TQN_PRIORITY_NORMAL) AskShortSlice(tid);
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
  std::lock_guard<std::mutex> g(gListLock);
  t->previous = gTail;
  if (gTail) gTail->next = t;
  gTail = t;
  if (!gHead) gHead = t;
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

// Empties the list and hands its threads over; they are joined without the lock, since a thread
// being waited for may still start another.
static TQNThread* TakeList() {
  std::lock_guard<std::mutex> g(gListLock);
  TQNThread* t = gHead;
  gHead = gTail = nullptr;
  return t;
}

void StopAllThreads() {
  TQNThread* t = TakeList();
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
  TQNThread* t = TakeList();
  while (t) {
    TQNThread* next = t->next;
    ::pthread_join(t->id, nullptr);
    delete t;
    t = next;
  }
}

int ListedThreadCount() {
  std::lock_guard<std::mutex> g(gListLock);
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
void PumpOneMessage() {
  if (gPump) gPump();
}

// The kernel waits on the atomic's own four bytes.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void TQNAutoEvent::Set() {
  // Already signalled: this signal is that one (an auto-reset event counts none), and whoever
  // raised it wakes any sleeper. Not writing the word again spares its cache line.
  if (signalled_.load() != 0) return;
  signalled_.store(1);
  // A sleeper counts itself before the kernel looks at the word for it, so either its look sees
  // the signal or this sees the sleeper and wakes it.
  if (sleepers_.load() > 0)
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalled_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TQNAutoEvent::Sleep(int64_t nanoseconds) {
  timespec limit{};
  if (nanoseconds >= 0) {
    limit.tv_sec = time_t(nanoseconds / 1000000000);
    limit.tv_nsec = long(nanoseconds % 1000000000);
  }
  sleepers_.fetch_add(1);
  // Returns at once when the word is no longer 0; an early or spurious return is looked at by
  // the caller, which waits again for what is left of its time.
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalled_), FUTEX_WAIT_PRIVATE, 0,
            nanoseconds >= 0 ? &limit : nullptr, nullptr, 0);
  sleepers_.fetch_sub(1);
}

void TQNAutoEvent::Wait() {
  while (!TryTake()) Sleep(-1);
}

bool TQNAutoEvent::WaitFor(uint32_t milliseconds) {
  if (TryTake()) return true;
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
    if (left <= 0) return TryTake();
    Sleep(left);
    if (TryTake()) return true;
  }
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
