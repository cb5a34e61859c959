/*
 * Runs the start-up with an observer that notes the name of each step, and compares the notes with
 * the expected order, first without a window and then with one. Further tests drive the
 * environment setter, the lock keys through a recording sender, and the single-instance check
 * inside a child process. gPlatform, the environment and the installed callbacks outlive a single
 * test, so what one test leaves there is seen by the next.
 */
#include "platform/init.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gSteps;
// Has no user argument, so the notes go to a variable at namespace scope. Clear gSteps before a
// run, or the previous run's steps stay in front of the new ones.
void Record(const char* step) { gSteps.push_back(step); }

TEST(RealInit, StartsInItsFixedOrder) {
  gPlatform.cpuDone = 1;  // no clock measurement here
  gPlatform.clock = 500000000;
  REAL_setstepobserver(Record);
  gSteps.clear();
  gPlatform.windowHandle = 0;
  REAL_init();
  // Without a window the start-up stops after the graphics step (the caller checks the window).
  std::vector<std::string> first = {"print", "exit",   "thread", "memory",     "timer",   "cpu",
                                    "transform", "glide", "choosedriver", "loaddriver", "graphics"};
  EXPECT_EQ(gSteps, first);
  EXPECT_STREQ(gRealDriverPath, "dx8z.dll");
  EXPECT_EQ(gRealDriverLoaded, 1);
  EXPECT_STREQ(std::getenv("FX_GLIDE_NO_SPLASH"), "1");
  EXPECT_STREQ(std::getenv("SST_VIDEO_24BPP"), "");
  EXPECT_NE(MEM_pool(0), nullptr);
  EXPECT_EQ(gPlatform.timerFrequency, 100u);
  EXPECT_EQ(gPlatform.report, &SYS_abort);

  // Once a window exists the driver and graphics block is skipped.
  gSteps.clear();
  gPlatform.windowHandle = 1;
  REAL_init();
  std::vector<std::string> second = {"print", "exit", "thread", "memory", "timer",      "cpu",
                                     "transform", "font", "activate", "mouse", "numlock", "keyboard",
                                     "filesystem", "view"};
  EXPECT_EQ(gSteps, second);
  gPlatform.windowHandle = 0;
  REAL_setstepobserver(nullptr);
  TIMER_stop();
}

TEST(RealInit, SetenvFormsNameEqualsValue) {
  EXPECT_EQ(SYS_setenv("CALDREVO_TEST_VAR", "a=b"), 0);
  EXPECT_STREQ(std::getenv("CALDREVO_TEST_VAR"), "a=b");
  SYS_setenv("CALDREVO_TEST_VAR", std::string(600, 'v').c_str());
  // Name and value share one limit of 511 characters. "CALDREVO_TEST_VAR=" takes 18 of them, so
  // 493 of the 600 letters remain.
  EXPECT_EQ(std::string(std::getenv("CALDREVO_TEST_VAR")).size(), 511u - std::string("CALDREVO_TEST_VAR=").size());
  unsetenv("CALDREVO_TEST_VAR");
}

std::vector<std::vector<int>> gKeyEvents;
TEST(RealInit, LockKeysSendPressAndReleaseOnlyOnChange) {
  KEY_setlocksender([](int vk, int scan, int up) { gKeyEvents.push_back({vk, scan, up}); });
  KEY_notelockstate(1, 0);
  // Noting a state sends nothing, and asking for the state already noted sends nothing either; the
  // change to 1 below is what produces the press and release pair.
  KEY_setlockstate(1, 0);
  EXPECT_TRUE(gKeyEvents.empty());
  KEY_setlockstate(1, 1);
  EXPECT_EQ(gKeyEvents, (std::vector<std::vector<int>>{{144, 0x145, 0}, {144, 0x145, 1}}));
  EXPECT_EQ(KEY_getlockstate(1), 1);
  gKeyEvents.clear();
  KEY_notelockstate(0, 1);
  KEY_setlockstate(0, 0);
  EXPECT_EQ(gKeyEvents, (std::vector<std::vector<int>>{{20, 58, 0}, {20, 58, 1}}));
  // An index of 7 adds no events: the two from the call before are still the only ones.
  KEY_setlockstate(7, 1);
  EXPECT_EQ(gKeyEvents.size(), 2u);
  KEY_setlocksender(nullptr);
}

TEST(RealInitDeath, SecondInstanceEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this body again from the start: it uses the folder its parent
  // made (inherited through the environment) instead of making one that nobody removes.
  const char* inherited = getenv("CALDREVO_RUNTIME_DIR");
  const bool child = inherited && std::string(inherited).rfind("/tmp/caldrevo-instance-", 0) == 0;
  char dir[] = "/tmp/caldrevo-instance-XXXXXX";
  if (!child) {
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("CALDREVO_RUNTIME_DIR", dir, 1);
  }
  // The last call is expected to end the process, so the block runs in a child. Codes 3, 4 and 5
  // tell which step went wrong: the first claim not returning 0, the duplicate not returning 1
  // while exitOnDuplicate is 0, or the duplicate returning although exitOnDuplicate is 1.
  EXPECT_EXIT(
      {
        if (REAL_singleinstance("Caldrevo Test") != 0) std::_Exit(3);
        gPlatform.exitOnDuplicate = 0;
        if (REAL_singleinstance("Caldrevo Test") != 1) std::_Exit(4);
        gPlatform.exitOnDuplicate = 1;
        REAL_singleinstance("Caldrevo Test");
        std::_Exit(5);
      },
      testing::ExitedWithCode(kSysExitFailure), "");
  if (!child) {
    unsetenv("CALDREVO_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
