// Threads, the connect gate, timing, the library log, dates and the library loader.
#include "netplay/tqndatetime.h"
#include "host/install.h"
#include "host/registry.h"
#include "netplay/tqnloader.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnmsg.h"
#include "netplay/tqnthread.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- threads ----

std::atomic<int> gRuns{0};
void CountRun(void* arg) {
  ++gRuns;
  if (arg) EndThread();
}

TEST(Threads, StartedThreadsAreListedAndWaitedFor) {
  gRuns = 0;
  EXPECT_NE(StartNamedThread(CountRun, nullptr, "Sender", TQN_PRIORITY_ABOVE_NORMAL), nullptr);
  EXPECT_NE(StartThread(CountRun, reinterpret_cast<void*>(1), "Listener"), nullptr);
  // An unknown priority fails, but the thread ran and stays listed.
  EXPECT_EQ(StartNamedThread(CountRun, nullptr, "Odd", 7), nullptr);
  EXPECT_EQ(ListedThreadCount(), 3);
  testing::internal::CaptureStdout();
  StopAllThreads();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ListedThreadCount(), 0);
  EXPECT_EQ(gRuns, 3);
  EXPECT_NE(out.find("Waiting for a thread to finish\n"), std::string::npos);

  TQNThreadHandle plain = StartPlainThread(CountRun, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ListedThreadCount(), 0);
  ReleaseThreadHandle(plain);
  // Not waited for by anyone: on a loaded machine it could otherwise count in the next test.
  EXPECT_TRUE(testsupport::WaitUntil([] { return gRuns.load() == 4; }));
}

// The slice the kernel gives the calling thread, in nanoseconds; 0 where it does not say.
uint64_t OwnSlice() {
  struct {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
  } attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) != 0) return 0;
  return attr.runtime;
}

std::atomic<uint64_t> gSlice{0};
std::atomic<bool> gSliceRead{false};
void RecordSlice(void*) {
  gSlice = OwnSlice();
  gSliceRead = true;
}

// An above-normal thread must take the processor as soon as it is woken, as such a thread does
// over normal ones: on a busy machine a lobby thread woken behind another program's job otherwise
// waited out that job's slice, milliseconds per hand-off. A normal thread keeps the usual slice.
TEST(Threads, AnAboveNormalThreadAsksForAShortSlice) {
  gSliceRead = false;
  TQNThreadHandle normal = StartPlainThread(RecordSlice, nullptr);
  ASSERT_NE(normal, nullptr);
  ASSERT_TRUE(testsupport::WaitUntil([] { return gSliceRead.load(); }));
  const uint64_t usual = gSlice;
  ReleaseThreadHandle(normal);
  if (usual == 0) GTEST_SKIP() << "this kernel gives normal threads no slice of their own";
  gSliceRead = false;
  EXPECT_NE(StartNamedThread(RecordSlice, nullptr, "Sender", TQN_PRIORITY_ABOVE_NORMAL), nullptr);
  ASSERT_TRUE(testsupport::WaitUntil([] { return gSliceRead.load(); }));
  JoinAllThreads();
  EXPECT_EQ(gSlice.load(), 100000u);
  EXPECT_GT(usual, 100000u);
}

// The lobby's threads start threads of their own while the caller's thread starts others: the
// list must take each of them (ThreadSanitizer names the race; without it entries get lost).
void StartTwoMore(void*) {
  for (int i = 0; i < 2; ++i) StartThread(CountRun, nullptr, "Worker");
}

TEST(Threads, ThreadsStartedFromSeveralThreadsAreAllListed) {
  gRuns = 0;
  constexpr int kStarters = 4, kEach = 25;
  std::atomic<int> ready{0};
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s)
    starters.emplace_back([&] {
      ++ready;
      while (ready.load() < kStarters) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) StartThread(i % 5 ? CountRun : StartTwoMore, nullptr, "Listener");
    });
  // Counted meanwhile from here, as the lobby's shutdown counts them.
  while (ready.load() < kStarters) std::this_thread::yield();
  for (int i = 0; i < 50; ++i) EXPECT_LE(ListedThreadCount(), kStarters * kEach * 3);
  for (std::thread& t : starters) t.join();
  constexpr int kSpawners = kStarters * kEach / 5;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ListedThreadCount() == kStarters * kEach + 2 * kSpawners; }))
      << ListedThreadCount();
  JoinAllThreads();
  EXPECT_EQ(ListedThreadCount(), 0);
  EXPECT_EQ(gRuns.load(), kStarters * kEach - kSpawners + 2 * kSpawners);
}

// Whole milliseconds: below 1000 microseconds nothing sleeps (callers yield that way).
TEST(Threads, SleepMicrosecondsCountsWholeMilliseconds) {
  auto took = [](uint32_t n) {
    auto t0 = Clock::now();
    SleepMicroseconds(n);
    return Clock::now() - t0;
  };
  // A sleep never ends early, so one that sleeps shows in every call; a call that does not sleep
  // is far below a millisecond at least once in fifty, however loaded the machine.
  auto fastest = Clock::duration::max();
  for (int i = 0; i < 50; ++i) fastest = std::min(fastest, took(999));
  EXPECT_LT(fastest, std::chrono::microseconds(500)) << "999 microseconds slept";
  EXPECT_GE(took(1999), std::chrono::milliseconds(1));
  EXPECT_GE(took(100000), std::chrono::milliseconds(100));
}

std::atomic<int> gPumps{0};
std::atomic<int> gPauses{0};
std::atomic<int> gOtherPauses{0};  // pauses of another length than 100 ms

TEST(ConnectGate, ReleaseOfAFreeGateIsRefused) {
  TQNConnectGate gate;
  EXPECT_EQ(gate.Release(), -54);
  EXPECT_TRUE(gate.IsFree());
  gate.AcquireShared();
  gate.AcquireShared();
  EXPECT_FALSE(gate.IsFree());
  EXPECT_TRUE(gate.IsFreeOrShared());
  EXPECT_EQ(gate.Release(), 0);
  EXPECT_EQ(gate.Release(), 0);
  EXPECT_TRUE(gate.IsFree());
}

// The waiting side pumps one message per look at the gate and looks every 100 ms, about ten a
// second; the pauses are counted instead of timed.
TEST(ConnectGate, AnExclusiveHolderBlocksTheNextWhileItPumpsMessages) {
  TQNConnectGate gate;
  gPumps = gPauses = gOtherPauses = 0;
  SetMessagePump([] { ++gPumps; });
  SetGatePause([](uint32_t milliseconds) {
    if (milliseconds != 100) ++gOtherPauses;
    ++gPauses;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  gate.AcquireExclusive();
  std::atomic<bool> got{false};
  std::thread second([&] {
    gate.AcquireExclusive();
    got = true;
  });
  EXPECT_TRUE(testsupport::WaitUntil([] { return gPauses >= 5; })) << "the waiting side never paused";
  EXPECT_FALSE(got);
  EXPECT_FALSE(gate.IsFreeOrShared());
  EXPECT_EQ(gate.Release(), 0);
  second.join();
  SetMessagePump(nullptr);
  SetGatePause(nullptr);
  EXPECT_TRUE(got);
  EXPECT_EQ(gPumps, gPauses.load());
  EXPECT_EQ(gOtherPauses, 0);
  EXPECT_EQ(gate.Release(), 0);
}

// ---- events ----

TEST(AutoEvent, SignalsAreTakenOnceAndNeverPiledUp) {
  TQNAutoEvent event;
  EXPECT_FALSE(event.WaitFor(0));
  event.Set();
  event.Set();  // an auto-reset event counts no second signal
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(20));
  event.Set();
  event.Wait();
  EXPECT_FALSE(event.WaitFor(0));
}

// Two threads hand a token back and forth: quick hand-offs (the signal often given before the
// wait, or while the waiter goes to sleep) and, every so often, a slow one (the waiter long
// asleep when the signal comes). A wake-up lost on any path leaves a wait to run out.
TEST(AutoEvent, HandOffsLoseNoWakeUpWhetherTheWaiterIsAwakeOrAsleep) {
  TQNAutoEvent ping, pong;
  constexpr int kRounds = 20000;
  std::atomic<int> missed{0};
  int token = 0;  // handed over by the events alone
  std::thread other([&] {
    for (int i = 0; i < kRounds && missed == 0; ++i) {
      if (!ping.WaitFor(5000)) ++missed;
      ++token;
      if (i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds && missed == 0; ++i) {
    ping.Set();
    if (!pong.WaitFor(5000)) ++missed;
  }
  ping.Set();  // lets the other side see a miss of this side's and stop
  other.join();
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(token, kRounds);
}

TEST(AutoEvent, EveryWaiterIsWokenByASignalOfItsOwn) {
  TQNAutoEvent event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
    event.Wait();
    ++woken;
  });
  const auto until = Clock::now() + std::chrono::seconds(10);
  // A signal is given again only once the last is taken, so each wakes at most one waiter.
  for (int given = 0; given < 3 && Clock::now() < until;) {
    if (event.WaitFor(0)) event.Set();  // not taken yet: put it back
    else if (woken == given) {
      event.Set();
      ++given;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
}

// A waiter left without signals after a run of quick hand-offs sleeps; it does not keep a core
// busy.
TEST(AutoEvent, AnIdleWaiterSleepsAfterQuickHandOffs) {
  TQNAutoEvent ping, pong;
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) {
      ping.WaitFor(5000);
      pong.Set();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ping.Set();
    pong.WaitFor(5000);
  }
  other.join();
  timespec before{}, after{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(pong.WaitFor(10));
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  const double busy = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
  // 300 ms of waiting: a waiter that spun through its waits would use about all of it.
  EXPECT_LT(busy, 0.03);
}

TEST(Timing, TimeOfDayAndHistory) {
  std::tm t{};
  t.tm_hour = 1;
  t.tm_min = 2;
  t.tm_sec = 3;
  TQNTimeOfDay s = TimeOfDayAt(t, 456);
  EXPECT_EQ(s.milliseconds, 3723456u);
  EXPECT_EQ(s.seconds, 3723u);

  TQNTimeOfDay now;
  TimeOfDay(now);
  EXPECT_LT(now.seconds, 86400u);
  EXPECT_EQ(now.milliseconds / 1000, now.seconds);

  uint32_t h[4] = {1, 2, 3, 4};
  PushFront(h, 9);
  EXPECT_EQ(h[0], 9u);
  EXPECT_EQ(h[1], 1u);
  EXPECT_EQ(h[3], 3u);
}

// ---- dates ----

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(DateTimeTest, TextsAndPackedForm) {
  TQNDateTime d(2002, 3, 4, 5, 6, 7);
  char text[32];
  d.DateTimeText(text);
  EXPECT_STREQ(text, "03/04/2002 - 05:06:07");
  uint8_t packed[7];
  d.ToPacked(packed);
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 7), (std::vector<uint8_t>{120, 102, 3, 4, 6, 7, 8}));
  TQNDateTime back;
  EXPECT_EQ(back.SetFromPacked(packed), 1);
  EXPECT_EQ(back, d);
  EXPECT_EQ(d.DayOfYear(), 63);
  d.YearText(text);
  EXPECT_STREQ(text, "2002");
}

TEST_F(DateTimeTest, ChangesAreNormalisedByTheCalendar) {
  TQNDateTime d(2002, 1, 31, 12, 0, 0);
  ASSERT_EQ(d.AddMonths(1), 1);
  EXPECT_EQ(d.Month(), 3);
  EXPECT_EQ(d.Day(), 3);  // 2002 is no leap year

  TQNDateTime e(2002, 3, 4, 5, 6, 7);
  e.AddDays(40);
  EXPECT_EQ(e.Month(), 4);
  EXPECT_EQ(e.Day(), 13);
  TQNDateTime f = e;
  f.SetHour(23);
  EXPECT_TRUE(e < f);
  EXPECT_TRUE(f >= e.seconds);
}

TEST_F(DateTimeTest, TodayIsLocalMidnightAlsoUnderSummerTime) {
  TQNDateTime d;
  std::time_t t = d.SetToToday();
  EXPECT_EQ(d.Hour(), 0);
  EXPECT_EQ(d.Minute(), 0);
  EXPECT_LE(t, std::time(nullptr));
  EXPECT_GT(t + 86400, std::time(nullptr));
}

// ---- library log ----

TEST(LibraryLog, NameLookupsByPrefix) {
  EXPECT_EQ(TQNLog::FacilityFromName("TQNLOG_FILE"), 1);
  EXPECT_EQ(TQNLog::FacilityFromName("TQNLOG_C"), 2);
  EXPECT_EQ(TQNLog::FacilityFromName("TQNLOG_SYSLOGX"), 4);
  EXPECT_EQ(TQNLog::LevelFromName("LOG_W"), 2);
  EXPECT_EQ(TQNLog::LevelFromName("TQNLOG_DEBUG3"), 249);
  EXPECT_EQ(TQNLog::LevelFromName("nothing"), 255);
  EXPECT_STREQ(TQNLog::LevelName(1), "LOG_EMERG");
  EXPECT_STREQ(TQNLog::LevelName(16), "EVENTLOG_AUDIT_FAILURE");
  EXPECT_STREQ(TQNLog::LevelName(3), "Unknown level");
  EXPECT_EQ(TQNLog::CreationFlagFromName("OPEN_C"), 1);
  EXPECT_EQ(TQNLog::CreationFlagFromName("x"), -1);
}

TEST(LibraryLog, FileLinesWithPrefixThresholdAndHexDump) {
  fs::path file = fs::temp_directory_path() / ("netplay_liblog_" + std::to_string(::getpid()) + ".txt");
  {
    TQNLog log;
    ASSERT_EQ(log.SetFacility(TQNLOG_FILE, file.c_str(), 1), 0);
    EXPECT_EQ(log.SetFacility(9, nullptr, 1), -1);
    EXPECT_EQ(log.SetFacility(TQNLOG_FILE, file.c_str(), 5), -1);
    EXPECT_EQ(log.SetDefaultLevel(3), -1);
    log.SetLineEnd("\n");
    log.SetPrefixFlags(TQNLOG_PREFIX_PID);
    log.LogAt(2, "value %d", 7);
    log.LogAt(8, "dropped");  // above the threshold of 4
    log.SetPrefixFlags(0);
    uint8_t bytes[18];
    for (int i = 0; i < 18; ++i) bytes[i] = uint8_t(0x41 + i);
    bytes[1] = 0x05;
    log.HexDump(4, bytes, sizeof bytes);
  }
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  fs::remove(file);
  std::string expected = std::to_string(::getpid()) + ": value 7\n" +
                         "41 05 43 44 45 46 47 48 - 49 4a 4b 4c 4d 4e 4f 50   A.CDEFGHIJKLMNOP\n" +
                         std::string("51 52 ") + std::string(44, ' ') + "  QR\n";
  EXPECT_EQ(s.str(), expected);
}

TEST(LibraryLog, DebugPrintGoesToStandardOutputAndTheLogFile) {
  fs::path file = fs::temp_directory_path() / ("netplay_msg_" + std::to_string(::getpid()) + ".txt");
  TQNMsg_Init(file.c_str());
  testing::internal::CaptureStdout();
  TQNMsg_DebugPrint("n=%d\n", 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "n=5\n");
  TQNMsg_Close();
  EXPECT_FALSE(TQNLog_Exists());
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  fs::remove(file);
  EXPECT_EQ(s.str(), "n=5\n");
  EXPECT_EQ(TQNMsg_MakeHeaderMessage(519), (std::vector<uint8_t>{2, 7, 0, 4}));
}

// ---- loader ----

// The stand-in libraries in a library folder of their own, under the kinds' default names, in a
// private settings store with the library log open; the working folder is the scratch folder.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    libs_ = env_.path("libs");
    fs::create_directories(libs_);
    fs::copy_file(testsupport::InBuild(NETPLAY_TEST_ANALYSIS), libs_ + "/Morthane.so");
    fs::copy_file(testsupport::InBuild(NETPLAY_TEST_ANALYSIS), libs_ + "/kelvup.so");
    fs::copy_file(testsupport::InBuild(NETPLAY_TEST_API_ACCEPTS), libs_ + "/TQNDLL.so");
    fs::copy_file(testsupport::InBuild(NETPLAY_TEST_API_ACCEPTS), libs_ + "/TQNPush.so");
    fs::copy_file(testsupport::InBuild(NETPLAY_TEST_API_REFUSES), libs_ + "/Refuses.so");
    UseFolder(libs_);
    gNetLog = new cLogStream(env_.path("log.txt").c_str(), 1);
    cwd_ = fs::current_path();
    fs::current_path(env_.dir());
  }
  void TearDown() override {
    fs::current_path(cwd_);
    delete gNetLog;
    gNetLog = nullptr;
  }
  static void UseFolder(const std::string& folder) {
    host::RegSetString(host::RegRoot::LocalMachine, kTQNLibraryKey, kTQNLibraryFolderValue, folder);
  }
  std::string Log() {
    gNetLog->flush();
    return testsupport::ReadFile(env_.path("log.txt"));
  }
  testsupport::TempEnv env_;
  std::string libs_;
  fs::path cwd_;
};

TEST_F(Loader, UseCountsByKind) {
  ASSERT_EQ(LoadLibraryKind(2, nullptr), 1);
  ASSERT_EQ(LoadLibraryKind(2, nullptr), 1);
  ASSERT_NE(gTQNEntryPoints.analyzeSetProtocol, nullptr);
  EXPECT_EQ(gTQNEntryPoints.analyzeInit(), 0);
  EXPECT_EQ(gTQNEntryPoints.analyzeSetProtocol(1, 0, 0, 0, 30), 0);
  uint8_t result[12];
  EXPECT_EQ(gTQNEntryPoints.analyzeLatency("h", 1, result), 12);
  EXPECT_EQ(gTQNEntryPoints.analyzeHops, nullptr);  // missing entry points stay null
  EXPECT_EQ(UnloadLibraryKind(2), 0);
  EXPECT_EQ(IsLibraryKindLoaded(2), 1);
  EXPECT_EQ(UnloadLibraryKind(2), 1);
  EXPECT_EQ(IsLibraryKindLoaded(2), 0);
  EXPECT_EQ(gTQNEntryPoints.analyzeInit, nullptr);
  EXPECT_EQ(UnloadLibraryKind(2), 0);
}

TEST_F(Loader, Failures) {
  EXPECT_EQ(LoadLibraryKind(3, nullptr), 0);  // kind 3 needs kind 4 first
  EXPECT_EQ(LoadLibraryKind(5, nullptr), 0);
  EXPECT_EQ(LoadLibraryKind(2, "TQNAnlyz.Dll"), 0);  // not in the folder
  EXPECT_EQ(LoadLibraryKind(2, std::string(200, 'a').c_str()), 0);
  EXPECT_EQ(IsLibraryKindLoaded(2), 0);
  EXPECT_EQ(LoadLibraryKind(0, "Refuses.Dll"), 0);
  EXPECT_EQ(IsLibraryKindLoaded(0), 0);
  ASSERT_EQ(LoadLibraryKind(0, nullptr), 1);
  EXPECT_EQ(UnloadLibraryKind(0), 1);
}

TEST_F(Loader, PushKindHoldsAUseOfTheUpdateKind) {
  ASSERT_EQ(LoadLibraryKind(4, nullptr), 1);
  ASSERT_EQ(LoadLibraryKind(3, nullptr), 1);
  EXPECT_EQ(UnloadLibraryKind(4), 0);  // kind 3 still uses it
  EXPECT_EQ(IsLibraryKindLoaded(4), 1);
  EXPECT_EQ(UnloadLibraryKind(3), 1);
  EXPECT_EQ(IsLibraryKindLoaded(4), 0);
}

// A library is looked for in the library folder only: a copy in the working folder, a name that
// climbs or names a folder of its own, is never loaded, and each refusal is in the log.
TEST_F(Loader, LibrariesComeOnlyFromTheLibraryFolder) {
  fs::create_directories(env_.path("elsewhere"));
  fs::copy_file(testsupport::InBuild(NETPLAY_TEST_ANALYSIS), env_.path("Planted.so"));
  fs::copy_file(testsupport::InBuild(NETPLAY_TEST_ANALYSIS), env_.path("elsewhere/Planted.so"));
  const std::string refused[] = {
      env_.path("Planted.so"),           // an absolute path outside the folder
      testsupport::InBuild(NETPLAY_TEST_ANALYSIS),
      "../Planted.so",                   // climbs out of the folder
      "..\\Planted.dll",
      "elsewhere/Planted.so",            // a folder of its own
      "elsewhere\\Planted.so",
      "./Planted.so",
      "..",
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(LoadLibraryKind(2, name.c_str()), 0) << name;
    EXPECT_EQ(IsLibraryKindLoaded(2), 0) << name;
    EXPECT_NE(Log().find("refused \"" + name + "\""), std::string::npos) << name;
  }
  // The working folder holds Planted.so; the library folder does not.
  EXPECT_EQ(LoadLibraryKind(2, "Planted.so"), 0);
  EXPECT_EQ(LoadLibraryKind(2, "Planted"), 0);
  EXPECT_NE(Log().find("\"Planted\" could not be loaded from " + libs_), std::string::npos);

  // Without the setting the install's network-play folder is the library folder; a relative
  // setting counts as none.
  host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", env_.path("elsewhere"));
  fs::create_directories(env_.path("elsewhere/tqn"));
  fs::copy_file(testsupport::InBuild(NETPLAY_TEST_ANALYSIS), env_.path("elsewhere/tqn/Morthane.so"));
  UseFolder("libs");
  ASSERT_EQ(LoadLibraryKind(2, "Morthane.Dll"), 1);
  EXPECT_EQ(UnloadLibraryKind(2), 1);
  EXPECT_NE(Log().find("the library folder \"libs\" is not absolute"), std::string::npos);
  EXPECT_EQ(LoadLibraryKind(2, "Planted"), 0) << "not in the install's tqn folder";

  // No folder at all: nothing is loaded from the working folder either.
  UseFolder("");
  host::RegSetString(host::RegRoot::LocalMachine, host::kAppPathsKey, "Path", "");
  EXPECT_EQ(LoadLibraryKind(2, "Planted.so"), 0);
  EXPECT_NE(Log().find("no install folder"), std::string::npos);
}

TEST_F(Loader, RunProgram) {
  EXPECT_EQ(RunProgram(nullptr, "x"), 0);
  fs::path mark = fs::temp_directory_path() / ("netplay_run_" + std::to_string(::getpid()));
  ASSERT_EQ(RunProgram("/usr/bin/touch", ("touch.exe \"" + mark.string() + "\"").c_str()), 1);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(mark); }));
  fs::remove(mark);
  EXPECT_EQ(RunProgram("/nonexistent/program", ""), 0);
}

}  // namespace
