/*
 * Checks how an abort report is shown, cancelled or ends the process, how the shutdown routines
 * run, and how printed text is routed from channels to devices. Reports that a hook cancels are
 * tested in this process; endings run as death tests in a child, whose exit status and standard
 * error are matched. The report hook, the print switches and the environment are process-wide, so
 * tests put them back. Hooks and devices leave what they saw in globals, which are cleared before
 * use.
 */
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"

#include "host/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> gSeen;
// Returning 0 cancels the report, so SYS_abort comes back to its caller with 0 instead of ending
// the process.
int CancelHook(const char* text) {
  gSeen.push_back(text);
  return 0;
}
ReportHook gPrevious = nullptr;
// Leaves the verdict to the hook that was installed before; without one it returns 1, which does
// not cancel.
int ChainedHook(const char* text) {
  gSeen.push_back(std::string("front:") + text);
  return gPrevious ? gPrevious(text) : 1;
}

TEST(Abort, HookReturningZeroCancelsAndLaterReportsWork) {
  gSeen.clear();
  ReportHook saved = SYS_getreporthook();
  SYS_setreporthook(CancelHook);
  // The current hook is read before the new one replaces it, otherwise ChainedHook would have
  // nothing to pass the text on to.
  gPrevious = SYS_getreporthook();
  SYS_setreporthook(ChainedHook);
  EXPECT_EQ(SYS_abort("TEST_fn - BAD THING %d.\n", 7), 0);
  EXPECT_EQ(SYS_abort("TEST_fn - AGAIN.\n"), 0);
  // A null format counts as empty text and still reaches both hooks.
  EXPECT_EQ(SYS_abort(nullptr), 0);
  std::vector<std::string> want = {"front:TEST_fn - BAD THING 7.\n", "TEST_fn - BAD THING 7.\n",
                                   "front:TEST_fn - AGAIN.\n", "TEST_fn - AGAIN.\n", "front:", ""};
  EXPECT_EQ(gSeen, want);
  // Longer texts are cut to the report's buffer.
  gSeen.clear();
  SYS_setreporthook(CancelHook);
  EXPECT_EQ(SYS_abort("%s", std::string(2000, 'x').c_str()), 0);
  // 511 characters and the closing zero fill a buffer of 512.
  EXPECT_EQ(gSeen.at(0).size(), 511u);
  SYS_setreporthook(saved);
}

void Shout1() { std::fputs("exit-1\n", stderr); }
void Shout2() { std::fputs("exit-2\n", stderr); }
void Shout3() { std::fputs("exit-3\n", stderr); }

TEST(AbortDeath, ReportShowsTheBoxTextAndEndsWithTheShutdownRoutines) {
  // In this style the child starts the test program anew, so threads of the parent cannot disturb
  // it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        THREAD_init(0);
        std::atexit(SYS_runexit);  // as the platform start-up does
        SYS_atexit(Shout1);
        gPlatform.showPosition = 1;
        PLATFORM_REPORT("pc\\init", 56, "REAL_init - FAILURE INITIALIZE GRAPHICS.\n");
      },
      testing::ExitedWithCode(kSysExitFailure), "Abort from file \"pc.init\", line 56\\] REAL_init - FAILURE INITIALIZE GRAPHICS.\n+exit-1\n$");
}

// A report from a second thread ends the process without the main thread's shutdown routines,
// and the report position caption defaults to "Abort Message".
TEST(AbortDeath, ReportFromASecondThreadEndsTheProcess) {
  // The pattern is anchored at both ends, so either "exit-1" or "main went on" on standard error
  // would fail the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        THREAD_init(0);
        std::atexit(SYS_runexit);
        SYS_atexit(Shout1);
        std::printf("buffered log line\n");  // flushed before the end
        PlatformHandle t = THREAD_create([] { SYS_abort("WORKER_fn - FAILED.\n"); }, 0, 0, 0, nullptr);
        EVENT_wait(t);
        std::fputs("main went on\n", stderr);
        for (;;) pause();
      },
      testing::ExitedWithCode(kSysExitFailure), "^\\[Abort Message\\] WORKER_fn - FAILED.\n+$");
}

// While one report is on screen, a report from another thread must not let that thread go on.
TEST(AbortDeath, SecondReporterOnAnotherThreadBlocksUntilTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        THREAD_init(0);
        static PlatformHandle boxUp = EVENT_createmanual();
        static PlatformHandle release = EVENT_createmanual();
        host::SetMessageBoxHandler([](const std::string& text, const std::string&, unsigned) {
          // Prints, signals and then blocks, which keeps the first report on screen while the
          // second thread tries to report. A second box or the "went on" line would break the
          // anchored pattern.
          std::fprintf(stderr, "box: %s", text.c_str());
          EVENT_set(boxUp);
          EVENT_wait(release);
          return host::kIdOk;
        });
        THREAD_create([] { SYS_abort("FIRST_fn - ONE.\n"); }, 0, 0, 0, nullptr);
        EVENT_wait(boxUp);
        THREAD_create(
            [] {
              SYS_abort("SECOND_fn - TWO.\n");
              std::fputs("second reporter went on\n", stderr);
            },
            0, 0, 0, nullptr);
        SYS_sleep(50);
        EVENT_set(release);
        for (;;) pause();
      },
      testing::ExitedWithCode(kSysExitFailure), "^box: FIRST_fn - ONE.\n$");
}

TEST(Abort, ReportFromInsideAReportReturnsOne) {
  // The hook reports again while its own report is running. The inner call returns 1 without
  // entering the hook a second time, which would recurse; the outer one is then cancelled with 0.
  ReportHook saved = SYS_getreporthook();
  static int inner = -1;
  SYS_setreporthook([](const char*) {
    inner = SYS_abort("INNER_fn - NESTED.\n");
    return 0;
  });
  EXPECT_EQ(SYS_abort("OUTER_fn - X.\n"), 0);
  EXPECT_EQ(inner, 1);
  SYS_setreporthook(saved);
}

// After the repeated Shout1 is ignored the list is 1, 2, 3. Removing Shout3 returns its index 2,
// and removing it again returns kExitSlots for not found. Added back, it is last and so runs
// first.
TEST(ExitDeath, ShutdownRoutinesRunOnceInReverseOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SYS_atexit(Shout1);
        SYS_atexit(Shout2);
        SYS_atexit(Shout1);  // already there: stays one entry
        SYS_atexit(Shout3);
        EXPECT_EQ(SYS_removeexit(Shout3), 2);
        EXPECT_EQ(SYS_removeexit(Shout3), kExitSlots);
        SYS_atexit(Shout3);
        SYS_exit();
      },
      testing::ExitedWithCode(0), "^exit-3\nexit-2\nexit-1\n$");
}

TEST(ExitDeath, AFailureEndsWithItsStatusAfterTheShutdownRoutines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SYS_atexit(Shout1);
        SYS_exitstatus(kSysExitFailure);
      },
      testing::ExitedWithCode(kSysExitFailure), "^exit-1\n$");
}

// ---------------------------------------------------------------- print routes

std::string gPrinted;
// The channel number goes in front of the text so that one string shows both route and order. The
// odd result 42 lets a test see that it is passed back.
int Capture(int channel, const char* text) {
  gPrinted += std::to_string(channel) + ":" + text;
  return 42;
}

// The variables are unset before the reset, since the lists in them override the switches.
class PrintRoutes : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PRINT_DEVICE");
    unsetenv("PRINT_CHANNEL");
    PRINT_reset();
    gPrinted.clear();
  }
  void TearDown() override {
    unsetenv("PRINT_DEVICE");
    unsetenv("PRINT_CHANNEL");
    PRINT_reset();
  }
};

TEST_F(PrintRoutes, FirstUseHasAlertOnTheConsole) {
  EXPECT_EQ(PRINT_isdeviceon(1), 1);
  EXPECT_EQ(PRINT_isdeviceon(2), 0);
  EXPECT_EQ(PRINT_isdeviceon(3), 0);
  for (int c = 0; c < kPrintChannels; ++c) EXPECT_EQ(PRINT_ischannelon(c), c == 2 ? 1 : 0) << c;
}

// Text sent while its channel is off is dropped, not kept for later, so "file text" appears once.
TEST_F(PrintRoutes, TextGoesToEveryOnDeviceWhenItsChannelIsOn) {
  PRINT_installdevice(5, "capture", Capture);
  PRINT_setdevice(5, 1);
  PRINT_setdevice(1, 0);
  PRINT_printf(2, "alert %d\n", 1);
  PRINT_printf(7, "file text\n");  // channel off
  PRINT_setchannel(7, 1);
  PRINT_printf(7, "file text\n");
  EXPECT_EQ(gPrinted, "2:alert 1\n7:file text\n");
  EXPECT_EQ(PRINT_calldevice(5, 3, "x"), 42);
  EXPECT_EQ(PRINT_calldevice(6, 3, "x"), 0);
  PRINT_setdevice(6, 1);  // no routine: stays off
  EXPECT_EQ(PRINT_isdeviceon(6), 0);
}

// Channel numbers 0 and 1 act as group switches: 1 reaches 15 but not the game's channel 20, while
// 0 reaches every one.
TEST_F(PrintRoutes, ChannelZeroSwitchesAllAndOneTheLibraryChannels) {
  PRINT_namechannel(20, "game");
  PRINT_setchannel(1, 1);
  EXPECT_EQ(PRINT_ischannelon(15), 1);
  EXPECT_EQ(PRINT_ischannelon(20), 0);
  PRINT_setchannel(0, 1);
  EXPECT_EQ(PRINT_ischannelon(20), 1);
  EXPECT_EQ(PRINT_ischannelon(63), 1);
  PRINT_setchannel(0, 0);
  EXPECT_EQ(PRINT_ischannelon(2), 0);
}

TEST_F(PrintRoutes, EnvironmentListsPickTheLongestPrefix) {
  // Names match by prefix in any letter case, and a leading minus switches off. The list therefore
  // beats the call that has just turned the console on.
  setenv("PRINT_DEVICE", "-con,FILE deb", 1);
  PRINT_setdevice(1, 1);  // the list is applied after the switch
  EXPECT_EQ(PRINT_isdeviceon(1), 0);
  EXPECT_EQ(PRINT_isdeviceon(2), 1);
  EXPECT_EQ(PRINT_isdeviceon(3), 1);

  setenv("PRINT_CHANNEL", "all;!alert zzz", 1);
  // The call turns off channel 5 only; its real use is to have the list applied. Entries work from
  // left to right, so "!alert" takes channel 2 out of "all", and the unknown "zzz" changes
  // nothing.
  PRINT_setchannel(5, 0);
  EXPECT_EQ(PRINT_ischannelon(2), 0);
  EXPECT_EQ(PRINT_ischannelon(0), 1);
  EXPECT_EQ(PRINT_ischannelon(40), 1);  // "all" switches every channel
  setenv("PRINT_CHANNEL", "gra,-me", 1);
  PRINT_setchannel(0, 0);
  EXPECT_EQ(PRINT_ischannelon(6), 1);   // graphics
  EXPECT_EQ(PRINT_ischannelon(4), 0);   // memory
  EXPECT_EQ(PRINT_ischannelon(13), 0);  // math
}

TEST_F(PrintRoutes, PrintFileCollectsTheFileDevice) {
  char path[] = "/tmp/caldrevo-printfile-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp leaves the file open; only its unique name is needed.
  close(fd);
  ASSERT_EQ(PRINTFILE_open(path), 1);
  EXPECT_EQ(PRINT_isdeviceon(3), 1);
  PRINT_setdevice(1, 0);
  PRINT_printf(2, "line %d\n", 1);
  PRINT_printf(2, "line %d\n", 2);
  PRINTFILE_close();
  EXPECT_EQ(PRINT_isdeviceon(3), 0);
  // Takes the close routine off the shutdown list, so that it does not stay there after this test.
  SYS_removeexit(PRINTFILE_close);
  FILE* f = std::fopen(path, "r");
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  unlink(path);
  EXPECT_EQ(std::string(buf, n), "line 1\nline 2\n");
  EXPECT_EQ(PRINTFILE_open("/nonexistent-dir/x.log"), 0);
}

}  // namespace
