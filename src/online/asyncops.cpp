#include "online/asyncops.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "netplay/tqnlog.h"

namespace {

// The default hook never cancels; its poll gives the processor away so that a spinning caller
// does not starve the worker on a busy machine.
class DefaultWaitHook final : public INetWaitHook {
 public:
  int ShouldCancel() override {
    std::this_thread::yield();
    return 0;
  }
};
DefaultWaitHook gDefaultWaitHook;
std::atomic<INetWaitHook*> gWaitHook{&gDefaultWaitHook};

bool AlwaysTrue() { return true; }

void Wipe(void* p, size_t n) { ::explicit_bzero(p, n); }

}  // namespace

void INet_SetWaitHook(INetWaitHook* hook) { gWaitHook.store(hook ? hook : &gDefaultWaitHook); }
INetWaitHook* INet_GetWaitHook() { return gWaitHook.load(); }
int INet_IsDefaultWaitHook() { return gWaitHook.load() == &gDefaultWaitHook; }

INetWorkerHost gINetWorkerHost{nullptr, AlwaysTrue, AlwaysTrue};
void INet_ResetWorkerHost() { gINetWorkerHost = {nullptr, AlwaysTrue, AlwaysTrue}; }

// ---- The worker ----

// Shared by the worker object and its thread: a thread that outlives the object still owns it.
struct INet_AsyncOps_Worker::State {
  static constexpr cQConfig kWorkConfig = {sizeof(void*), 0, 0, 1};

  std::mutex lock;
  std::condition_variable wake;  // the auto-reset event: `signalled` is its state
  bool signalled = false;
  bool hasEvent = false;
  std::atomic<int> stop{0};
  std::atomic<int> busy{0};
  cQ work{&kWorkConfig};
  std::thread thread;
  // Taking an entry and marking its executer running is one step under runLock, so a withdrawing
  // executer sees either its entry on the queue or itself running, never neither.
  std::mutex runLock;
  std::condition_variable runEnded;
  INet_AsyncOps_Executer* running = nullptr;
  std::thread::id runner;

  struct SameExecuter final : cQMatcher {
    int Match(const void* key, void* item) override {
      return *static_cast<INet_AsyncOps_Executer* const*>(key) == *static_cast<INet_AsyncOps_Executer**>(item);
    }
  };
  void Withdraw(INet_AsyncOps_Executer* e) {
    std::unique_lock<std::mutex> g(runLock);
    SameExecuter same;
    while (work.Remove(&e, &same)) {
    }
    if (std::this_thread::get_id() == runner) return;  // called from within its own record
    runEnded.wait(g, [&] { return running != e; });
  }

  void Set() {
    {
      std::lock_guard<std::mutex> g(lock);
      signalled = true;
    }
    wake.notify_all();
  }
  // The thread's end toggles the stop flag; whoever waits on it is woken.
  void Finish() {
    {
      std::lock_guard<std::mutex> g(lock);
      stop.fetch_xor(1);
    }
    wake.notify_all();
  }
  // A sleep of the destructor that a thread's end cuts short.
  void Sleep(unsigned ms) {
    if (gINetWorkerHost.sleepMs) return gINetWorkerHost.sleepMs(ms);
    std::unique_lock<std::mutex> g(lock);
    wake.wait_for(g, std::chrono::milliseconds(ms), [&] { return stop.load() == 0; });
  }

  static void Run(std::shared_ptr<State> s) {
    if (!gINetWorkerHost.createSignal()) {
      NetLogLine("Error creating signal");
      s->Finish();
      return;
    }
    {
      std::lock_guard<std::mutex> g(s->runLock);
      s->runner = std::this_thread::get_id();
    }
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->hasEvent = true;
    }
    s->wake.notify_all();
    for (;;) {
      {
        std::unique_lock<std::mutex> g(s->lock);
        s->wake.wait(g, [&] { return s->signalled; });
        s->signalled = false;
      }
      if (s->stop.load()) break;
      s->busy = 1;
      for (;;) {
        INet_AsyncOps_Executer* e = nullptr;
        {
          std::lock_guard<std::mutex> g(s->runLock);
          if (!s->work.Take(nullptr, &e)) break;
          s->running = e;
        }
        e->RunOne();
        {
          std::lock_guard<std::mutex> g(s->runLock);
          s->running = nullptr;
        }
        s->runEnded.notify_all();
      }
      s->busy = 0;
      if (s->stop.load()) break;
    }
    s->Finish();
  }
};

INet_AsyncOps_Worker::INet_AsyncOps_Worker() : state_(std::make_shared<State>()) {
  if (!gINetWorkerHost.startThread()) throw std::runtime_error("Error Creating Thread... AsyncOps\n");
  try {
    state_->thread = std::thread(State::Run, state_);
  } catch (const std::system_error&) {
    throw std::runtime_error("Error Creating Thread... AsyncOps\n");
  }
  // Polled every 100 ms (or woken sooner): the thread either publishes its event or ends.
  std::unique_lock<std::mutex> g(state_->lock);
  while (!state_->hasEvent && state_->stop.load() == 0)
    state_->wake.wait_for(g, std::chrono::milliseconds(100));
  if (!state_->hasEvent) {
    g.unlock();
    state_->thread.join();
    throw std::runtime_error("Error Creating Thread Signal... AsyncOps\n");
  }
  state_->signalled = true;
  g.unlock();
  state_->wake.notify_all();
}

INet_AsyncOps_Worker::~INet_AsyncOps_Worker() {
  State& s = *state_;
  s.work.Clear();
  bool hasEvent;
  {
    std::lock_guard<std::mutex> g(s.lock);
    hasEvent = s.hasEvent;
  }
  if (hasEvent) {
    s.stop = 1;
    s.Set();
    s.Sleep(100);
    for (int turn = 0; turn < 10 && s.stop.load() != 0; ++turn) s.Sleep(250);
  }
  if (!s.thread.joinable()) return;
  // A thread that ended its loop toggled the flag back; one still in a record is left to end on
  // its own, holding its own reference to the state.
  if (s.stop.load() == 0) s.thread.join();
  else s.thread.detach();
}

void INet_AsyncOps_Worker::Post(INet_AsyncOps_Executer* executer) {
  state_->work.Add(&executer, "listnode");
  state_->Set();
}

int INet_AsyncOps_Worker::Busy() const { return state_->busy.load(); }

int INet_AsyncOps_Worker::QueuedEntries() const { return state_->work.Count(); }

// ---- The executer ----

// A list of whole records: found by op id, and wiped when freed (a login's record held a password).
class INet_AsyncOps_Executer::RecordList final : public cQ {
 public:
  RecordList() : cQ(&kConfig) {}
  ~RecordList() override { Clear(); }
  int MatchKey(const void* key, void* item) override {
    return static_cast<const INetOp*>(item)->opId == *static_cast<const uint32_t*>(key);
  }
  void DestroyItem(void* item) override {
    if (!item) return;
    Wipe(item, sizeof(INetOp));
    cQ::DestroyItem(item);
  }

 private:
  static constexpr cQConfig kConfig = {sizeof(INetOp), 0, 0, 1};
};

INet_AsyncOps_Executer::INet_AsyncOps_Executer(INet_AsyncOps_Worker* worker)
    : m_AsyncOps(worker),
      workerState_(worker ? worker->SharedState() : nullptr),
      ops_(std::make_unique<RecordList>()),
      results_(std::make_unique<RecordList>()) {}

INet_AsyncOps_Executer::~INet_AsyncOps_Executer() { Withdraw(); }

void INet_AsyncOps_Executer::Withdraw() {
  if (workerState_) workerState_->Withdraw(this);
}

uint32_t INet_AsyncOps_Executer::EnQop(INetOp* op, int wantResult) {
  if (!op) {
    NetLogLine("BUG: opData is NULL in call to INet_AsyncOps_Executer::EnQop");
    return 0;
  }
  if (!m_AsyncOps) {
    NetLogLine("BUG: m_AsyncOps is NULL in call to INet_AsyncOps_Executer::EnQop");
    return 0;
  }
  if (wantResult) {
    uint32_t last = lastOpId_.load(), next;
    do {
      next = last + 1;
      if (next == 0) next = 1;
    } while (!lastOpId_.compare_exchange_weak(last, next));
    op->opId = next;
  } else {
    op->opId = 0;
  }
  if (!ops_->Add(op, "listnode")) return 0;
  m_AsyncOps->Post(this);
  return op->opId;
}

int INet_AsyncOps_Executer::GetOpResult(uint32_t opId, INetOp* out) {
  if (opId == 0) throw std::runtime_error("Invalid Op ID");
  return results_->Take(&opId, out);
}

void INet_AsyncOps_Executer::Abandon(uint32_t opId) {
  if (opId == 0) return;
  std::lock_guard<std::mutex> g(abandonLock_);
  if (results_->Remove(&opId)) return;
  abandoned_.push_back(opId);
}

int32_t INet_AsyncOps_Executer::RunAndWait(INetOp* op) {
  const uint32_t id = EnQop(op, 1);
  if (id == 0) return -1;
  for (;;) {
    const uint64_t seen = StoredCount();
    if (GetOpResult(id, op)) return op->result;
    if (WaitTurn(seen)) {
      Abandon(id);
      return kINetCancelled;
    }
  }
}

uint64_t INet_AsyncOps_Executer::StoredCount() {
  std::lock_guard<std::mutex> g(abandonLock_);
  return storedCount_;
}

int INet_AsyncOps_Executer::WaitTurn(uint64_t seen) {
  if (!INet_IsDefaultWaitHook()) return INet_GetWaitHook()->ShouldCancel() ? 1 : 0;
  // No timed polls: the default hook never cancels, and each poll's wake-up would only take the
  // processor from the worker the caller waits for.
  std::unique_lock<std::mutex> g(abandonLock_);
  stored_.wait(g, [&] { return storedCount_ != seen; });
  return 0;
}

void INet_AsyncOps_Executer::RunOne() {
  INetOp op;
  if (!ops_->Take(nullptr, &op)) return;
  op.result = ExecOp(&op);
  if (op.opId != 0) {
    // Notified under the lock: once the waiter has its result the executer may go at once.
    std::lock_guard<std::mutex> g(abandonLock_);
    auto it = std::find(abandoned_.begin(), abandoned_.end(), op.opId);
    if (it != abandoned_.end()) {
      abandoned_.erase(it);
    } else {
      results_->Add(&op, "listnode");
      ++storedCount_;
      stored_.notify_all();
    }
  }
  Wipe(&op, sizeof op);
}

int INet_AsyncOps_Executer::QueuedCount() { return ops_->Count(); }
int INet_AsyncOps_Executer::ResultCount() { return results_->Count(); }
