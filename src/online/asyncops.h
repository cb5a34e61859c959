// Online calls that talk to a server run as operation records on a worker thread, so that the
// page that asked keeps drawing while it waits. A worker owns one thread and serves several
// executers; an executer (the base of every service part and lobby client) owns a first-in
// first-out queue of records and a list of finished ones. The caller blocks by polling for its
// record's result and asking the wait hook between polls.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/cq.h"

// One operation record, copied by value into the queues. Each kind's arguments are a typed
// struct laid over `data` (INetOp::Args); the record carries values, never pointers into the
// caller's memory, so a caller that gave up waiting frees nothing the worker still uses.
struct INetOp {
  int32_t kind = 0;
  uint32_t opId = 0;   // 0: nobody wants the result
  int32_t result = 0;  // what ExecOp returned
  alignas(8) uint8_t data[2048] = {};

  template <class T>
  T& Args() {
    static_assert(sizeof(T) <= sizeof data, "an operation's arguments fit its record");
    static_assert(alignof(T) <= 8);
    return *reinterpret_cast<T*>(data);
  }
};
static_assert(offsetof(INetOp, data) == 16);

// Asked between the polls of a blocking call: non-zero abandons the wait (the call gives -51).
class INetWaitHook {
 public:
  virtual ~INetWaitHook() = default;
  virtual int ShouldCancel() = 0;
};
// Installs `hook`, or the default (never cancels, yields the processor) for null. Main thread.
void INet_SetWaitHook(INetWaitHook* hook);
INetWaitHook* INet_GetWaitHook();
// 1 while the default hook is installed.
int INet_IsDefaultWaitHook();

constexpr int32_t kINetCancelled = -51;

// What the worker asks of the system, one table so that tests can put faults and a clock in.
struct INetWorkerHost {
  void (*sleepMs)(unsigned ms);  // the destructor's waits for a thread that has not stopped
  bool (*startThread)();         // false: the thread "cannot be started"
  bool (*createSignal)();        // false: the thread "cannot make its event"
};
extern INetWorkerHost gINetWorkerHost;
void INet_ResetWorkerHost();

class INet_AsyncOps_Executer;

// One thread serving the executers attached to it, one record per work entry. The construction
// throws "Error Creating Thread... AsyncOps\n" or "Error Creating Thread Signal... AsyncOps\n".
class INet_AsyncOps_Worker {
 public:
  INet_AsyncOps_Worker();
  // Stops the thread: gives it 100 ms and then ten turns of 250 ms; a thread still running after
  // that (a record stuck in the network) is left to end on its own. Its state is shared with it,
  // so it never touches freed memory; the executer it runs must outlive it.
  virtual ~INet_AsyncOps_Worker();
  INet_AsyncOps_Worker(const INet_AsyncOps_Worker&) = delete;
  INet_AsyncOps_Worker& operator=(const INet_AsyncOps_Worker&) = delete;

  // Queues one run of `executer`'s oldest record and wakes the thread. Any thread.
  void Post(INet_AsyncOps_Executer* executer);
  int Busy() const;
  // Work entries not yet taken by the thread (for tests).
  int QueuedEntries() const;

  struct State;
  // Shared with the executers it serves, so one that outlives the worker can still withdraw.
  std::shared_ptr<State> SharedState() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

class INet_AsyncOps_Executer {
 public:
  explicit INet_AsyncOps_Executer(INet_AsyncOps_Worker* worker = nullptr);
  // Withdraws from the worker (see Withdraw), then drops queued and unclaimed records.
  virtual ~INet_AsyncOps_Executer();
  INet_AsyncOps_Executer(const INet_AsyncOps_Executer&) = delete;
  INet_AsyncOps_Executer& operator=(const INet_AsyncOps_Executer&) = delete;

  // Runs one record on the worker thread; its return goes to the record's result.
  virtual int32_t ExecOp(INetOp* op) = 0;

  // Queues a copy of `op`; the op id (1..0xFFFFFFFF, wrapping to 1) when a result is wanted,
  // else 0. 0 also for a null record or an executer without worker (logged). Any thread.
  uint32_t EnQop(INetOp* op, int wantResult);
  // 1 and the finished record copied out (and removed) when it is there, else 0. Throws
  // "Invalid Op ID" for id 0.
  int GetOpResult(uint32_t opId, INetOp* out);
  // The blocking pattern: queues `op` with a wanted result and polls, asking the wait hook
  // between polls; the result field, or -51 when the hook cancelled (the record still runs, and
  // is dropped when it ends). `op` receives the finished record. Main thread.
  int32_t RunAndWait(INetOp* op);
  // Forgets a record the caller no longer waits for: dropped now if finished, else when it ends.
  void Abandon(uint32_t opId);
  // One turn of a blocking wait, after a poll that found nothing: 1 when the wait hook cancels.
  // With the default hook the turn sleeps until the next result is stored, so that a waiting
  // caller neither spins nor gives its processor away for a whole time slice; `seen` is
  // StoredCount() taken before that poll.
  int WaitTurn(uint64_t seen);
  uint64_t StoredCount();

  // The worker thread's side of one work entry: runs the oldest record, stores it when wanted.
  void RunOne();

  int QueuedCount();
  int ResultCount();
  // For tests: the id the next wanted result follows.
  void SetLastOpId(uint32_t id) { lastOpId_.store(id); }

  INet_AsyncOps_Worker* m_AsyncOps;

 protected:
  // Takes this executer's entries off its worker's queue and waits for a run of it in progress, so
  // the worker thread never enters it again. A derived class whose records use its own members
  // calls this first in its destructor; the base's destructor calls it too. Any thread but the
  // worker's own while it runs this executer (there it only drops the queued entries).
  void Withdraw();

 private:
  class RecordList;
  std::shared_ptr<INet_AsyncOps_Worker::State> workerState_;
  std::unique_ptr<RecordList> ops_;
  std::unique_ptr<RecordList> results_;
  std::atomic<uint32_t> lastOpId_{0};
  std::mutex abandonLock_;  // orders a record's storing against its abandoning
  std::vector<uint32_t> abandoned_;
  std::condition_variable stored_;  // under abandonLock_
  uint64_t storedCount_ = 0;
};
