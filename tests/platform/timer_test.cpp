#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <time.h>
#include <vector>

namespace {

std::vector<std::string> gReports;
int Cancel(const char* text) {
  gReports.push_back(text);
  return 0;
}

class Timer : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = SYS_getreporthook();
    SYS_setreporthook(Cancel);
    gReports.clear();
  }
  void TearDown() override {
    SYS_setreporthook(saved_);
    TIMER_stop();
  }
  ReportHook saved_;
};

TEST_F(Timer, FrequenciesAndTheirReports) {
  EXPECT_EQ(TIMER_init(0), 100u);
  EXPECT_EQ(gPlatform.timerFrequency, 100u);
  EXPECT_EQ(TIMER_init(2000), 0u);
  EXPECT_EQ(gPlatform.timerFrequency, 0u);
  EXPECT_EQ(TIMER_frequency(), 100u);  // waits convert with 100 while stopped
  EXPECT_EQ(TIMER_init(20000), 100u);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[0], "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");
  EXPECT_EQ(gReports[1], "TIMER_init - BAD TIMER FREQUENCY SPECIFIED 20000\n");
  TIMER_stop();
  EXPECT_EQ(gPlatform.timerFrequency, 0u);
}

std::atomic<unsigned long> gTickThread{0};
constexpr uint32_t kRecorded = 1200;
std::atomic<int64_t> gTickNs[kRecorded];  // by tick number, 0 for a tick not seen
std::atomic<uint32_t> gLastTick{0};
int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
void Recorder() {
  gTickThread = THREAD_currentid();
  const uint32_t tick = TIMER_getticks();  // counted before the routines run
  if (tick < kRecorded) gTickNs[tick] = NowNs();
  gLastTick = tick;
}

// 1000 ticks at 128 Hz are 7812.5 ms on the timer's millisecond schedule, each tick due on the
// whole millisecond at or below its exact time. Ticks can come late on a loaded machine but
// never early, and lateness does not add up.
// Early: the schedule starts no sooner than the timer was started, so every tick is checked
// against that start, which no load can move. Late: each end of the span is taken from the least
// late of ten ticks there, so one tick the machine held up does not count as drift.
TEST_F(Timer, ThousandTicksAt128HzDoNotDrift) {
  for (auto& t : gTickNs) t = 0;
  const uint32_t resyncs = TIMER_resyncs();
  const int64_t started = NowNs();
  ASSERT_EQ(TIMER_init(128), 128u);  // the first start of the process clears the tick routines
  ASSERT_EQ(TIMER_addinterrupt(Recorder), TIMER_addinterrupt(Recorder));
  const uint32_t first = TIMER_getticks() + 1;  // the first tick surely recorded
  const uint32_t last = first + 1000;
  ASSERT_LT(last + 10, kRecorded);
  for (int waited = 0; gLastTick.load() < last + 10 && waited < 60000; waited += 20) SYS_sleep(20);
  TIMER_removeinterrupt(Recorder);
  ASSERT_GE(gLastTick.load(), last + 10);
  constexpr double kTickNs = 1e9 / 128;
  int early = 0;
  for (uint32_t n = first; n < last + 10; ++n) {
    ASSERT_NE(gTickNs[n].load(), 0) << "tick " << n << " was not seen";
    if (gTickNs[n] - started < n * kTickNs - 1e6 && early++ == 0)
      ADD_FAILURE() << "tick " << n << " came " << (n * kTickNs - (gTickNs[n] - started)) / 1e6 << " ms early";
  }
  EXPECT_EQ(early, 0) << "ticks that came early";
  // After a stall of over a second the timer starts its schedule afresh: later, never earlier.
  if (TIMER_resyncs() != resyncs) GTEST_SKIP() << "the machine held the timer up for over a second";
  auto leastLate = [&](uint32_t from) {
    double least = 1e300;
    for (uint32_t n = from; n < from + 10; ++n) least = std::min(least, gTickNs[n] - n * kTickNs);
    return least;
  };
  const double ms = (leastLate(last) - leastLate(first)) / 1e6 + 7812.5;
  // A tick rounded to whole milliseconds would be 187.5 ms off; a loaded machine can hold up
  // every tick of an end's ten by tens of milliseconds.
  EXPECT_LE(ms, 7813.0 + 120.0);
  EXPECT_NE(gTickThread.load(), THREAD_currentid());
}

std::vector<std::pair<uint32_t, unsigned long>> gCalls;
uint32_t Scheduled(uint32_t argument, uint32_t late) {
  gCalls.push_back({argument, THREAD_currentid()});
  return 4;
}
uint32_t Other(uint32_t, uint32_t) { return 1; }

TEST_F(Timer, ScheduledCallbacksRunOnlyOnTheServicingThread) {
  ASSERT_EQ(TIMER_init(100), 100u);
  gCalls.clear();
  TIMER_addcallback(Scheduled, 0, 0);
  TIMER_addcallback(Other, 1000, 1000);
  SYS_sleep(100);  // many ticks pass; nothing runs without a service call
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(TIMER_service(9), 4u);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].first, 9u);
  EXPECT_EQ(gCalls[0].second, THREAD_currentid());
  // Within the same tick a second call runs nothing. A loaded machine may let the tick turn
  // between the two calls; only a pair inside one tick counts.
  uint32_t second = 0;
  for (int pair = 0; pair < 200; ++pair) {
    uint32_t t = TIMER_getticks();
    while (TIMER_getticks() == t) SYS_sleep(1);
    t = TIMER_getticks();
    TIMER_service(1);
    second = TIMER_service(1);
    if (TIMER_getticks() == t) break;
  }
  EXPECT_EQ(second, 0u);

  static std::atomic<unsigned long> servicedOn{0};
  static std::atomic<uint32_t> result{0};
  gCalls.clear();
  SYS_sleep(30);
  PlatformHandle h = THREAD_create(
      [] {
        servicedOn = THREAD_currentid();
        result = TIMER_service(5);
      },
      0, 0, 0, nullptr);
  EVENT_wait(h);
  HANDLE_close(h);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].second, servicedOn.load());
  EXPECT_EQ(result.load(), 4u);
  TIMER_removecallback(Scheduled);
  TIMER_removecallback(Other);
}

// A callback that takes itself off while it runs, as the quit routine does.
std::atomic<int> gOnceCalls{0};
uint32_t Once(uint32_t, uint32_t) {
  ++gOnceCalls;
  TIMER_removecallback(Once);
  return 1;
}

TEST_F(Timer, CallbacksComeAndGoFromOtherThreadsWhileServiced) {
  ASSERT_EQ(TIMER_init(128), 128u);
  gOnceCalls = 0;
  static std::atomic<bool> stop{false};
  stop = false;
  // Another thread keeps adding the one-shot callback while this one services the table.
  PlatformHandle adder = THREAD_create(
      [] {
        while (!stop) {
          TIMER_addcallback(Once, 0, 0);
          SYS_sleep(1);
        }
      },
      0, 0, 0, nullptr);
  int serviced = 0;
  for (uint32_t start = TIMER_getticks(); TIMER_getticks() - start < 40;) serviced += TIMER_service(0) ? 1 : 0;
  stop = true;
  EVENT_wait(adder);
  HANDLE_close(adder);
  TIMER_removecallback(Once);
  // Each run took itself off; every serviced tick that found it ran it exactly once.
  EXPECT_GT(gOnceCalls.load(), 0);
  EXPECT_EQ(gOnceCalls.load(), serviced);
}

// The wait returns once the ticks have passed, telling how many more went by, and services the
// scheduled callbacks on the waiting thread meanwhile. A loaded machine can hold the waiter up
// for any number of ticks: what it says and what was called are checked against the ticks that
// passed, and it waits again until the callback has come twice.
TEST_F(Timer, WaitTicksServicesAndDeadline) {
  ASSERT_EQ(TIMER_init(100), 100u);
  gCalls.clear();
  const uint32_t before = TIMER_getticks();
  TIMER_addcallback(Scheduled, 2, 1);
  for (int wait = 0; wait < 100 && gCalls.size() < 2; ++wait) {
    const uint32_t from = TIMER_getticks();
    const uint32_t over = TIMER_waitticks(10);
    const uint32_t passed = TIMER_getticks() - from;
    EXPECT_GE(passed, 10u);
    EXPECT_LE(over, passed - 10) << "more ticks over than passed";
  }
  const uint32_t passed = TIMER_getticks() - before;
  TIMER_removecallback(Scheduled);
  ASSERT_GE(gCalls.size(), 2u);
  // Due a tick after it was added, then every second tick at most.
  EXPECT_LE(gCalls.size(), passed / 2 + 1);
  for (const auto& call : gCalls) EXPECT_EQ(call.second, THREAD_currentid());
  TIMER_setdeadline(TIMER_getticks() + 1000);
  EXPECT_EQ(TIMER_deadlinepassed(), 0);
  TIMER_setdeadline(0);
  EXPECT_EQ(TIMER_deadlinepassed(), 1);
}

// A tick routine stops the timer and lingers; the timer started again meanwhile must run on one thread
// only, not also on the old one that was still finishing its tick.
TEST_F(Timer, RestartAfterAStopFromATickRoutineRunsOneThread) {
  static std::atomic<bool> stopped{false};
  static std::atomic<unsigned long> stopper{0};
  static std::atomic<int> ticksOnOld{0};
  static TimerRoutine const stopOnce = [] {
    if (stopper.load() == THREAD_currentid()) {
      ++ticksOnOld;
      return;
    }
    if (stopper.load() == 0) {
      stopper = THREAD_currentid();
      TIMER_stop();
      stopped = true;
      SYS_sleep(50);
    }
  };
  ASSERT_NE(TIMER_init(200), 0u);
  TIMER_addinterrupt(stopOnce);
  while (!stopped.load()) SYS_sleep(1);
  ASSERT_NE(TIMER_init(200), 0u);
  SYS_sleep(150);
  TIMER_removeinterrupt(stopOnce);
  EXPECT_EQ(ticksOnOld.load(), 0);
}

TEST_F(Timer, TickRoutineTableHoldsEight) {
  static void (*const routines[9])() = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}};
  std::vector<int> slots;
  for (auto r : routines) slots.push_back(TIMER_addinterrupt(r));
  EXPECT_EQ(slots.back(), kTimerRoutines);
  EXPECT_EQ(TIMER_removeinterrupt(routines[8]), kTimerRoutines);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(TIMER_removeinterrupt(routines[i]), slots[i]);
}

}  // namespace
