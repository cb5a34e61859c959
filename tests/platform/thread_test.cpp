#include "platform/thread.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/single_threaded.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::WaitUntil;

// True while the thread sleeps in the kernel. The threads of these tests sleep only in the wait
// the test put them in, so this is how a test knows a thread is waiting, not merely about to.
bool Asleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The state follows the thread's name, which is in parentheses and may hold anything.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

TEST(Thread, MainThreadAndSelf) {
  THREAD_init(0);
  EXPECT_EQ(THREAD_iscurrent(nullptr), 1);
  EXPECT_EQ(THREAD_iscurrent(THREAD_SELF), 1);
  static std::atomic<int> onOther{-1}, selfOnOther{-1};
  tThread rec;
  PlatformHandle h = THREAD_create(
      [] {
        onOther = THREAD_iscurrent(nullptr);
        selfOnOther = THREAD_iscurrent(THREAD_SELF);
      },
      0, 0, 0, &rec);
  ASSERT_NE(h, nullptr);
  EVENT_wait(h);
  HANDLE_close(h);
  EXPECT_EQ(onOther.load(), 0);
  EXPECT_EQ(selfOnOther.load(), 1);
}

// The record is complete before the function runs, and the creator returns only after the new
// thread has taken its start data (the argument may live on the creator's stack).
TEST(Thread, HandshakeFillsRecordBeforeTheFunctionRuns) {
  struct Shared {
    tThread rec;
    std::atomic<int> sawSerial{0};
    std::atomic<int> sawCurrent{0};
    PlatformHandle release = EVENT_createmanual();
  } shared;
  for (int i = 0; i < 20; ++i) {
    std::atomic<int> onStack{1000 + i};
    static std::atomic<int> got;
    got = 0;
    PlatformHandle h = THREAD_createarg(
        [](void* p) {
          got = static_cast<std::atomic<int>*>(p)->load();
        },
        &onStack, 0, 0, 0, nullptr);
    onStack = -1;  // the thread has copied its start block, not necessarily read the argument
    ASSERT_NE(h, nullptr);
    EVENT_wait(h);
    HANDLE_close(h);
    EXPECT_TRUE(got == 1000 + i || got == -1);
  }
  PlatformHandle h = THREAD_createarg(
      [](void* p) {
        auto* s = static_cast<Shared*>(p);
        s->sawSerial = static_cast<int>(s->rec.serial);
        s->sawCurrent = THREAD_iscurrent(&s->rec);
        EVENT_wait(s->release);
      },
      &shared, 64 * 1024, 1, 0, &shared.rec);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(shared.rec.handle, h);
  EXPECT_EQ(THREAD_isfinished(&shared.rec), 0);
  EVENT_set(shared.release);
  EVENT_wait(h);
  EXPECT_NE(shared.sawSerial.load(), 0);
  EXPECT_EQ(shared.sawSerial.load(), static_cast<int>(shared.rec.serial));
  EXPECT_EQ(shared.sawCurrent.load(), 1);
  EXPECT_EQ(THREAD_isfinished(&shared.rec), 1);
  HANDLE_close(h);
  HANDLE_close(shared.release);
}

// A terminated thread ends at its next wait or sleep of the platform, unwinding its stack (what
// it holds through destructors is let go), and its waiters are released. Each kind of wait ends.
TEST(Thread, TerminateEndsAThreadInEachKindOfWait) {
  static PlatformHandle never = EVENT_createmanual();
  static PlatformHandle neverEither = EVENT_create();
  static PlatformHandle waiting = EVENT_create();
  static std::atomic<int> cleanedUp{0};
  struct Cleanup {
    ~Cleanup() { ++cleanedUp; }
  };
  struct Case {
    const char* what;
    void (*body)();
  } cases[] = {
      {"a wait for one", [] { Cleanup c; EVENT_set(waiting); EVENT_wait(never); }},
      {"a wait for any", [] {
         Cleanup c;
         PlatformHandle both[2] = {never, neverEither};
         EVENT_set(waiting);
         EVENT_waitany(2, both, 0xFFFFFFFFu);
       }},
      {"a timed wait", [] {
         Cleanup c;
         EVENT_set(waiting);
         EVENT_waitany(1, &never, 600000);
       }},
      {"a sleep", [] { Cleanup c; EVENT_set(waiting); SYS_sleep(600000); }},
      {"its own end", [] { Cleanup c; EVENT_set(waiting); THREAD_terminate(THREAD_SELF); EVENT_wait(never); }},
  };
  for (auto& c : cases) {
    cleanedUp = 0;
    tThread rec;
    PlatformHandle h = THREAD_create(c.body, 0, -1, 0, &rec);
    ASSERT_NE(h, nullptr) << c.what;
    EVENT_wait(waiting);
    if (std::string(c.what) != "its own end") {
      EXPECT_EQ(THREAD_isfinished(&rec), 0) << c.what;
      THREAD_terminate(&rec);
    }
    EVENT_wait(h);  // the handle is signalled once the thread has gone
    EXPECT_EQ(THREAD_isfinished(&rec), 1) << c.what;
    EXPECT_EQ(cleanedUp.load(), 1) << c.what;
    HANDLE_close(h);
  }
  // The ended waits left no waiter behind: the events go when closed (the leak checker sees it).
}

// The end comes at a wait of the platform, never in the middle of the thread's own work: a system
// call in progress is finished.
TEST(Thread, TerminateDoesNotCutAThreadsWorkShort) {
  static PlatformHandle working = EVENT_create();
  static PlatformHandle never = EVENT_createmanual();
  static std::atomic<int> stepsDone{0};
  tThread rec;
  PlatformHandle h = THREAD_create(
      [] {
        EVENT_set(working);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++stepsDone;
        EVENT_wait(never);
        ++stepsDone;
      },
      0, 0, 0, &rec);
  ASSERT_NE(h, nullptr);
  EVENT_wait(working);
  THREAD_terminate(&rec);
  EVENT_wait(h);
  EXPECT_EQ(stepsDone.load(), 1);
  HANDLE_close(h);
}

// A thread's handle stays valid after the thread ended until it is closed, and is freed then.
TEST(Thread, TheHandleOfAnEndedThreadIsFreedWhenClosed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator counts no heap; its leak checker covers this";
#endif
  auto once = [] {
    PlatformHandle h = THREAD_create([] {}, 0, 0, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EVENT_wait(h);
    EVENT_wait(h);  // still a handle after the end
    HANDLE_close(h);
  };
  for (int i = 0; i < 50; ++i) once();
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 1000; ++i) once();
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(static_cast<long>(after) - static_cast<long>(before), 8000);
}

// The exit routines take the thread table down while other threads may still be ending (the
// timer's, a delivery thread): an ending thread leaves the table under the same guard, so it never
// takes the table's lock while it is destroyed nor clears a slot of the freed table. The table
// comes back at the next start and works.
TEST(Thread, ThreadsEndingWhileTheTableIsTakenDownLeaveItSafely) {
  static std::atomic<bool> go{false};
  for (int round = 0; round < 20; ++round) {
    THREAD_init(0);
    go = false;
    std::vector<PlatformHandle> threads;
    for (int i = 0; i < 6; ++i) {
      threads.push_back(THREAD_create([] { go.wait(false); }, 0, 0, 0, nullptr));
      ASSERT_NE(threads.back(), nullptr);
    }
    go = true;
    go.notify_all();
    THREAD_shutdown();
    for (PlatformHandle h : threads) {
      EVENT_wait(h);
      HANDLE_close(h);
    }
  }
  THREAD_init(0);
  tThread rec;
  PlatformHandle h = THREAD_create([] {}, 0, 0, 0, &rec);
  ASSERT_NE(h, nullptr);
  EVENT_wait(h);
  EXPECT_EQ(THREAD_isfinished(&rec), 1);
  HANDLE_close(h);
}

TEST(Event, AutoResetWakesOneWaiterPerSignal) {
  static PlatformHandle ev = EVENT_create();
  // Two signals in a row before anyone waits are one signal, as with any auto-reset event.
  EVENT_set(ev);
  EVENT_set(ev);
  EXPECT_EQ(EVENT_waitany(1, &ev, 0), ev);
  EXPECT_EQ(EVENT_waitany(1, &ev, 0), nullptr);

  static std::atomic<int> woken{0};
  static std::atomic<pid_t> tids[3];
  PlatformHandle threads[3];
  for (auto& tid : tids) tid = 0;
  for (int i = 0; i < 3; ++i)
    threads[i] = THREAD_createarg(
        [](void* tid) {
          static_cast<std::atomic<pid_t>*>(tid)->store(gettid());
          EVENT_wait(ev);
          ++woken;
        },
        &tids[i], 0, 0, 0, nullptr);
  for (auto& tid : tids) ASSERT_TRUE(WaitUntil([&] { return tid != 0 && Asleep(tid); }));
  EXPECT_EQ(woken.load(), 0);
  // One signal at a time, each once the one before has woken its waiter: a signal that woke more
  // than one waiter would leave a later signal with nobody to take it.
  for (int k = 1; k <= 3; ++k) {
    EVENT_set(ev);
    ASSERT_TRUE(WaitUntil([&] { return woken >= k; })) << "signal " << k << " woke nobody";
  }
  for (auto t : threads) EVENT_wait(t);
  for (auto t : threads) HANDLE_close(t);
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(EVENT_waitany(1, &ev, 0), nullptr) << "a signal woke more than one waiter";
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  PlatformHandle ev = EVENT_createmanual();
  PlatformHandle other = EVENT_create();
  PlatformHandle both[2] = {other, ev};
  EXPECT_EQ(EVENT_waitany(2, both, 0), nullptr);
  EVENT_set(ev);
  EXPECT_EQ(EVENT_waitany(2, both, 0), ev);
  EXPECT_EQ(EVENT_waitany(2, both, 0), ev);
  EVENT_reset(ev);
  EXPECT_EQ(EVENT_waitany(2, both, 10), nullptr);
  EVENT_set(other);
  EXPECT_EQ(EVENT_waitany(2, both, 1000), other);
  EXPECT_EQ(EVENT_waitany(2, both, 0), nullptr);  // auto-reset: taken by the wait
  HANDLE_close(ev);
  HANDLE_close(other);
}

TEST(Event, SetCloseReleasesAWaiter) {
  static PlatformHandle ev = EVENT_createmanual();
  static std::atomic<pid_t> tid{0};
  PlatformHandle t = THREAD_create(
      [] {
        tid = gettid();
        EVENT_wait(ev);
      },
      0, 0, 0, nullptr);
  // Closed while its waiter is inside the wait: the handle lives until the waiter has left.
  ASSERT_TRUE(WaitUntil([] { return tid != 0 && Asleep(tid); }));
  EVENT_setclose(ev);
  EXPECT_EQ(EVENT_waitany(1, &t, 10000), t) << "the waiter was not released";
  HANDLE_close(t);
}

TEST(Critsect, DestroyedRecordIsReusedFirstAndMarkedFree) {
  CRITSECT* a = CRITSECT_create();
  ASSERT_NE(a, nullptr);
  CRITSECT_enter(a);
  CRITSECT_enter(a);  // re-entrant on one thread
  CRITSECT_leave(a);
  CRITSECT_leave(a);
  CRITSECT_destroy(a);
  EXPECT_EQ(CRITSECT_marker(a), kCritsectFreeMarker);
  CRITSECT* b = CRITSECT_create();
  EXPECT_EQ(b, a);
  EXPECT_EQ(CRITSECT_marker(b), 0u);
  CRITSECT_destroy(nullptr);
  // Many more than one block's worth.
  std::vector<CRITSECT*> many;
  for (int i = 0; i < 300; ++i) many.push_back(CRITSECT_create());
  for (auto* c : many) ASSERT_NE(c, nullptr);
  for (auto* c : many) CRITSECT_destroy(c);
  CRITSECT_destroy(b);
}

TEST(Critsect, ExcludesOtherThreads) {
  static CRITSECT* cs = CRITSECT_create();
  static int counter = 0;
  PlatformHandle t[4];
  for (auto& h : t)
    h = THREAD_create(
        [] {
          for (int i = 0; i < 20000; ++i) {
            CRITSECT_enter(cs);
            ++counter;
            CRITSECT_leave(cs);
          }
        },
        0, 0, 0, nullptr);
  for (auto h : t) EVENT_wait(h);
  for (auto h : t) HANDLE_close(h);
  EXPECT_EQ(counter, 80000);
}

// Holders that stay inside long enough for the others to go to sleep, entering twice each time: every
// sleeper must be woken, and no two threads may be inside at once.
TEST(Critsect, SleepersAreWokenAndReentryNests) {
  static CRITSECT* cs = CRITSECT_create();
  static std::atomic<int> inside{0}, overlaps{0};
  static int counter = 0;
  PlatformHandle t[4];
  for (auto& h : t)
    h = THREAD_create(
        [] {
          for (int i = 0; i < 200; ++i) {
            CRITSECT_enter(cs);
            if (inside.fetch_add(1) != 0) ++overlaps;
            CRITSECT_enter(cs);
            ++counter;
            if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CRITSECT_leave(cs);
            inside.fetch_sub(1);
            CRITSECT_leave(cs);
          }
        },
        0, 0, 0, nullptr);
  for (auto h : t) EVENT_wait(h);
  for (auto h : t) HANDLE_close(h);
  EXPECT_EQ(counter, 800);
  EXPECT_EQ(overlaps.load(), 0);
}

// A section entered while the process still had one thread must keep out the threads made after.
TEST(CritsectDeathTest, HeldFromBeforeTheFirstThread) {
  // A fresh process, so that it has one thread when the section is entered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!__libc_single_threaded) std::_Exit(3);
        static CRITSECT* cs = CRITSECT_create();
        static std::atomic<bool> got{false};
        static std::atomic<pid_t> tid{0};
        CRITSECT_enter(cs);
        std::thread other([] {
          tid = gettid();
          CRITSECT_enter(cs);
          got = true;
          CRITSECT_leave(cs);
        });
        // Kept out, the other thread goes to sleep in the section; let in, it gets there.
        WaitUntil([] { return got || (tid != 0 && Asleep(tid)); });
        const bool early = got;
        CRITSECT_leave(cs);
        other.join();
        std::_Exit(!early && got ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
