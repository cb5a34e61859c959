// Threads, locks and timing of the network-play library: the list of the threads it started,
// mutex wrappers, the connect gate that lets one login connection be set up at a time while the
// calling thread keeps its user interface alive, sleeps and the time-of-day stamp.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

struct TQNThread;
using TQNThreadHandle = TQNThread*;
using TQNThreadFunction = void (*)(void* argument);

// Priorities as the lobby names them.
enum TQNThreadPriority {
  TQN_PRIORITY_LOWEST = -2,
  TQN_PRIORITY_BELOW_NORMAL = -1,
  TQN_PRIORITY_NORMAL = 0,
  TQN_PRIORITY_ABOVE_NORMAL = 1,
  TQN_PRIORITY_HIGHEST = 2,
};

// Starts `function` on a new thread and lists it; null when it did not start or the priority is
// not one of the above (the list keeps the node either way). Raising a priority is asked of the
// system but not required of it: an unprivileged process runs the thread at normal priority. A
// thread above normal also asks for a short slice, so that it runs as soon as it is woken.
TQNThreadHandle StartNamedThread(TQNThreadFunction function, void* argument, const char* name, int priority);
TQNThreadHandle StartThread(TQNThreadFunction function, void* argument, const char* name);
// Not listed: the caller hands the handle back with ReleaseThreadHandle.
TQNThreadHandle StartPlainThread(TQNThreadFunction function, void* argument);
void ReleaseThreadHandle(TQNThreadHandle handle);
// Ends the calling library thread.
[[noreturn]] void EndThread();
// Waits up to 1000 ms for each listed thread (their owners told them to end first) and empties
// the list.
void StopAllThreads();
// Waits, without a time limit, for each listed thread to end and empties the list: for an owner
// that has told its threads to end and must not free what they use while one still runs.
void JoinAllThreads();
// Number of threads in the list.
int ListedThreadCount();

// The system's id of the calling thread, as the lobby threads log it.
uint32_t CurrentThreadId();

void SleepMicroseconds(uint32_t n);
void SleepTenMilliseconds();

// Mutex wrappers on a handle variable.
using TQNMutexHandle = std::recursive_mutex*;
void CreateMutexHandle(TQNMutexHandle& handle);
void WaitMutex(TQNMutexHandle handle);
void ReleaseMutexHandle(TQNMutexHandle handle);
void CloseMutexHandle(TQNMutexHandle& handle);

// What "handle one waiting window message" does on the waiting side of the gate; nothing until
// the front end installs its pump.
using TQNMessagePump = void (*)();
void SetMessagePump(TQNMessagePump pump);
void PumpOneMessage();

// The pause between two looks at a busy gate: 100 ms, so that the waiting side pumps about ten
// messages a second. A test puts its own wait in place of the real sleep; null restores it.
using TQNGatePause = void (*)(uint32_t milliseconds);
void SetGatePause(TQNGatePause pause);

// An auto-reset event: Set wakes one waiter, or the next one to wait when none waits yet; a wait
// takes the signal back. The signal is a futex word: a signal already given is taken with no
// system call, Set enters the kernel only when a waiter sleeps, and a woken waiter leaves none
// behind it (a mutex and condition variable cost a second, empty, wake-up per hand-off).
// A waiter does not look for the signal before it sleeps: on a loaded machine a waiter spinning
// on pauses took the core the thread it waited for needed and doubled a lobby round trip, and
// one yielding its core between looks lost its turn to other processes (trips of milliseconds).
class TQNAutoEvent {
 public:
  void Set();
  void Wait();
  // true when signalled within the time.
  bool WaitFor(uint32_t milliseconds);

 private:
  // Looks before it writes: a waiter that finds nothing leaves the setters' cache line alone.
  bool TryTake() { return signalled_.load() != 0 && signalled_.exchange(0) != 0; }
  // Sleeps while the word is 0, up to `nanoseconds` (negative: no limit).
  void Sleep(int64_t nanoseconds);

  std::atomic<uint32_t> signalled_{0};  // the futex word: 1 when signalled
  std::atomic<int32_t> sleepers_{0};
};

class TQNConnectGate {
 public:
  void AcquireExclusive();
  void AcquireShared();
  // 0, or -54 when the gate was free.
  int Release();
  bool IsFreeOrShared();
  bool IsFree();

 private:
  std::mutex outer_;
  std::mutex inner_;
  int32_t count_ = 0;  // 0 free, -1 exclusive, n > 0 shared
};

// The process's one gate: the login operations set up their connections through it one at a time.
extern TQNConnectGate gConnectGate;

struct TQNTimeOfDay {
  uint32_t milliseconds;  // since midnight UTC
  uint32_t seconds;
};
void TimeOfDay(TQNTimeOfDay& stamp);
// The stamp of a given UTC time.
TQNTimeOfDay TimeOfDayAt(const std::tm& utc, int milliseconds);

void PushFront(uint32_t history[4], uint32_t value);
