// Threads, locks and timing of the network-play library: the list of the threads it started,
// mutex wrappers, the connect gate that lets one login connection be set up at a time while the
// calling thread keeps its user interface alive, sleeps and the time-of-day stamp.
#pragma once
#include <atomic>
#include <chrono>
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
// system but not required of it: an unprivileged process runs the thread at normal priority.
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

// Whether a waiter may spin now; a test installs its own answer, null restores the machine's count.
using TQNSpinGate = bool (*)();
void SetSpinGate(TQNSpinGate gate);

// An auto-reset event: Set wakes one waiter, or the next one to wait when none waits yet; a wait
// takes the signal back. The signal is a futex word of its own, not a lock and a condition: a
// hand-off between the lobby's threads is then one system call on each side (the waiter's sleep,
// the setter's wake-up, and none when nobody sleeps), where the lock and the condition made it
// three or four.
//
// While signals come quickly and the machine has cores to spare, a waiter spins before it
// sleeps, as the platform's critical sections do: waking a sleeper calls an idle core out of its
// sleep, which on a virtual machine costs more than a round trip of a message over loopback. The
// spell is twice the waiter's last wait, at most kMaxSpin, and none once a wait ran longer, so a
// waiter whose messages come at a game's pace never spins. On a busy machine (as many threads
// ready to run as cores) nobody spins: a spinner would take the core the thread it waits for
// needs. A spinner that finds it lost its core all the same stops spinning for kBusyPause.
class TQNAutoEvent {
 public:
  static constexpr std::chrono::microseconds kMaxSpin{100};
  static constexpr std::chrono::milliseconds kBusyPause{100};

  void Set();
  void Wait();
  // true when signalled within the time.
  bool WaitFor(uint32_t milliseconds);

 private:
  using Clock = std::chrono::steady_clock;
  bool TryTake() { return signalled_.exchange(0) != 0; }
  // Looks for the signal for the spell the last wait earned, within `limit`; true when it came.
  bool Spin(Clock::time_point start, Clock::duration limit);
  // Sleeps while the word is 0, at most until `deadline` when there is one; false once it passed.
  bool Sleep(const Clock::time_point* deadline);
  // Sets the next spell from how long the wait begun at `start` took.
  void Waited(Clock::time_point start, bool taken);

  std::atomic<uint32_t> signalled_{0};
  std::atomic<int32_t> sleepers_{0};
  // Hints for the next wait only, so relaxed: the spell, and a time before which none spins.
  std::atomic<int64_t> spellNs_{0};
  std::atomic<int64_t> calmAfterNs_{0};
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
