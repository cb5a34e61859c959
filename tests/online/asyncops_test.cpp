// The operation worker and executers: order, ids, results, cancelled waits, and a worker whose
// thread does not stop or cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "online/asyncops.h"

namespace {

// Records each run as (executer tag, kind); a record of kind 99 holds the worker until released.
struct Journal {
  std::mutex lock;
  std::vector<std::pair<int, int>> runs;
  std::atomic<int> gate{0};
  std::atomic<int> holding{0};
};

class Recorder final : public INet_AsyncOps_Executer {
 public:
  Recorder(INet_AsyncOps_Worker* w, Journal& j, int tag) : INet_AsyncOps_Executer(w), journal_(j), tag_(tag) {}
  ~Recorder() override { Withdraw(); }  // its records use its members
  int32_t ExecOp(INetOp* op) override {
    if (op->kind == 99) {
      journal_.holding = 1;
      while (!journal_.gate.load()) std::this_thread::yield();
    }
    std::lock_guard<std::mutex> g(journal_.lock);
    journal_.runs.emplace_back(tag_, op->kind);
    return op->kind * 10;
  }

 private:
  Journal& journal_;
  int tag_;
};

void WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done());
}

// The worker runs nothing more of these executers: they may go (a worker must be idle or stopped
// before the executers it serves are destroyed).
void Drain(INet_AsyncOps_Worker& worker, std::initializer_list<INet_AsyncOps_Executer*> executers) {
  WaitFor([&] {
    for (INet_AsyncOps_Executer* e : executers)
      if (e->QueuedCount()) return false;
    return worker.Busy() == 0;
  });
}

INetOp Op(int kind) {
  INetOp op;
  op.kind = kind;
  return op;
}

TEST(AsyncOps, OneExecutersRecordsRunInOrderBehindAnothersRecord) {
  Journal j;
  INet_AsyncOps_Worker worker;
  Recorder a(&worker, j, 1), b(&worker, j, 2);
  INetOp hold = Op(99);
  a.EnQop(&hold, 0);
  WaitFor([&] { return j.holding.load() == 1; });
  for (int kind : {3, 4, 5}) {
    INetOp op = Op(kind);
    b.EnQop(&op, 0);
  }
  j.gate = 1;
  WaitFor([&] {
    std::lock_guard<std::mutex> g(j.lock);
    return j.runs.size() == 4;
  });
  std::vector<std::pair<int, int>> expected = {{1, 99}, {2, 3}, {2, 4}, {2, 5}};
  EXPECT_EQ(j.runs, expected);
  Drain(worker, {&a, &b});
}

// An executer that goes away while the worker runs one of its records and has more queued: its
// destruction waits for the record in progress, and the queued ones never run (they ran on freed
// memory when the caller had to wait for an idle worker itself).
TEST(AsyncOps, AnExecuterGoingAwayWaitsForItsRecordInProgressAndDropsItsQueuedOnes) {
  Journal j;
  INet_AsyncOps_Worker worker;
  Recorder other(&worker, j, 2);
  auto going = std::make_unique<Recorder>(&worker, j, 1);
  INetOp hold = Op(99), queued = Op(5);
  going->EnQop(&hold, 0);
  going->EnQop(&queued, 0);
  WaitFor([&] { return j.holding.load() == 1; });
  std::atomic<int> gone{0};
  std::thread destroyer([&] {
    going.reset();
    gone = 1;
  });
  // The queued entry is withdrawn while the record in progress holds the worker.
  WaitFor([&] { return worker.QueuedEntries() == 0; });
  EXPECT_EQ(gone.load(), 0) << "gone while the worker still runs its record";
  j.gate = 1;
  destroyer.join();
  EXPECT_EQ(gone.load(), 1);
  INetOp after = Op(7);
  other.EnQop(&after, 0);
  Drain(worker, {&other});
  std::vector<std::pair<int, int>> expected = {{1, 99}, {2, 7}};
  EXPECT_EQ(j.runs, expected);
}

TEST(AsyncOps, IdsRunFromOneAndWrapToOneNeverZero) {
  Journal j;
  INet_AsyncOps_Worker worker;
  Recorder e(&worker, j, 1);
  INetOp op = Op(1);
  EXPECT_EQ(e.EnQop(&op, 1), 1u);
  EXPECT_EQ(e.EnQop(&op, 1), 2u);
  e.SetLastOpId(4294967294u);
  EXPECT_EQ(e.EnQop(&op, 1), 4294967295u);
  EXPECT_EQ(e.EnQop(&op, 1), 1u);
  EXPECT_EQ(e.EnQop(&op, 0), 0u) << "no result wanted: no id";
  Drain(worker, {&e});
}

TEST(AsyncOps, ResultsAreTakenOnceAndOnlyWhenWanted) {
  Journal j;
  INet_AsyncOps_Worker worker;
  Recorder e(&worker, j, 1);
  EXPECT_THROW(
      {
        INetOp out;
        e.GetOpResult(0, &out);
      },
      std::runtime_error);
  try {
    INetOp out;
    e.GetOpResult(0, &out);
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Invalid Op ID");
  }

  INetOp hold = Op(99);
  e.EnQop(&hold, 0);
  WaitFor([&] { return j.holding.load() == 1; });
  INetOp op = Op(7);
  const uint32_t id = e.EnQop(&op, 1);
  INetOp out;
  EXPECT_EQ(e.GetOpResult(id, &out), 0) << "not run yet";
  EXPECT_EQ(e.QueuedCount(), 1);
  EXPECT_EQ(e.ResultCount(), 0);
  j.gate = 1;
  WaitFor([&] { return e.ResultCount() == 1; });
  EXPECT_EQ(e.ResultCount(), 1) << "the record held without a wanted result was never stored";
  ASSERT_EQ(e.GetOpResult(id, &out), 1);
  EXPECT_EQ(out.result, 70);
  EXPECT_EQ(out.kind, 7);
  EXPECT_EQ(e.GetOpResult(id, &out), 0) << "taken once";
  Drain(worker, {&e});
}

TEST(AsyncOps, WithoutWorkerOrRecordNothingIsQueued) {
  Journal j;
  Recorder e(nullptr, j, 1);
  INetOp op = Op(1);
  EXPECT_EQ(e.EnQop(&op, 1), 0u);
  EXPECT_EQ(e.EnQop(nullptr, 1), 0u);
  EXPECT_EQ(e.QueuedCount(), 0);
}

class CancelAfter final : public INetWaitHook {
 public:
  explicit CancelAfter(int polls) : left_(polls) {}
  int ShouldCancel() override { return --left_ <= 0; }

 private:
  int left_;
};

TEST(AsyncOps, ACancelledWaitGivesMinus51AndItsRecordStillRunsAndIsDropped) {
  Journal j;
  INet_AsyncOps_Worker worker;
  Recorder e(&worker, j, 1);
  INetOp hold = Op(99);
  e.EnQop(&hold, 0);
  WaitFor([&] { return j.holding.load() == 1; });
  CancelAfter cancel(3);
  INet_SetWaitHook(&cancel);
  INetOp op = Op(5);
  EXPECT_EQ(e.RunAndWait(&op), -51);
  INet_SetWaitHook(nullptr);
  j.gate = 1;
  WaitFor([&] {
    std::lock_guard<std::mutex> g(j.lock);
    return j.runs.size() == 2;
  });
  // The abandoned record ran, and nobody is left holding its result.
  WaitFor([&] { return worker.Busy() == 0 && e.QueuedCount() == 0; });
  EXPECT_EQ(e.ResultCount(), 0);
  INetOp again = Op(6);
  EXPECT_EQ(e.RunAndWait(&again), 60) << "the default hook waits to the end";
  EXPECT_EQ(e.ResultCount(), 0);
}

// ---- The worker's thread ----

std::vector<unsigned> gSleeps;
void RecordSleep(unsigned ms) { gSleeps.push_back(ms); }
bool Refuse() { return false; }

class WorkerHost : public ::testing::Test {
 protected:
  void SetUp() override { gSleeps.clear(); }
  void TearDown() override { INet_ResetWorkerHost(); }
};

TEST_F(WorkerHost, AStuckThreadIsGivenUpAfter100MsAndTen250MsTurns) {
  auto j = std::make_shared<Journal>();
  auto e = std::make_shared<Recorder>(nullptr, *j, 1);
  {
    INet_AsyncOps_Worker worker;
    e->m_AsyncOps = &worker;
    INetOp hold = Op(99);
    e->EnQop(&hold, 0);
    WaitFor([&] { return j->holding.load() == 1; });
    gINetWorkerHost.sleepMs = RecordSleep;
  }
  std::vector<unsigned> expected = {100, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250};
  EXPECT_EQ(gSleeps, expected);
  // Released, the thread finishes its record on its own state and ends.
  j->gate = 1;
  WaitFor([&] {
    std::lock_guard<std::mutex> g(j->lock);
    return j->runs.size() == 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(WorkerHost, ThreadFailuresThrowTheirTexts) {
  struct Case {
    bool thread, signal;
    const char* text;
  } cases[] = {{false, true, "Error Creating Thread... AsyncOps\n"},
               {true, false, "Error Creating Thread Signal... AsyncOps\n"}};
  for (const Case& c : cases) {
    INet_ResetWorkerHost();
    if (!c.thread) gINetWorkerHost.startThread = Refuse;
    if (!c.signal) gINetWorkerHost.createSignal = Refuse;
    try {
      INet_AsyncOps_Worker worker;
      ADD_FAILURE() << "no throw for " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
}

}  // namespace
