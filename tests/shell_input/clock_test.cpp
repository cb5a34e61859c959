// The game clock driven by hand (its tick routine called as the timer's thread would), and the
// input thread it wakes.
#include <gtest/gtest.h>

#include "platform/thread.h"
#include "race/sim.h"
#include "shell/clock.h"
#include "shell/input.h"
#include "support/waituntil.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { Clock_Stop(); }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) Clock_TimerTick();
  }
};

TEST_F(ClockTest, EightTicksRaiseTheTargetFourAndWakeTheInputTwice) {
  gKeySamplesRead = 9;
  Clock_Start();
  EXPECT_EQ(gKeySamplesRead, 0);
  Ticks(8);
  EXPECT_EQ(gClockTicks.load(), 8u);
  EXPECT_EQ(gClock128.load(), 8u);
  EXPECT_EQ(gSimTickTarget.load(), 4);
  EXPECT_EQ(gClockInputWakes.load(), 2u);

  // Added ticks run with the next timer tick.
  Clock_AddTicks(3);
  Ticks(1);
  EXPECT_EQ(gClockTicks.load(), 9u);
  EXPECT_EQ(gClock128.load(), 12u);
  EXPECT_EQ(gSimTickTarget.load(), 6);
  EXPECT_EQ(gClockInputWakes.load(), 3u);

  // Started again in the same race: only the tick counts start again.
  Clock_Start();
  EXPECT_EQ(gClockTicks.load(), 0u);
  EXPECT_EQ(gClock128.load(), 12u);
  EXPECT_EQ(gSimTickTarget.load(), 6);
}

TEST_F(ClockTest, StoppingAClockNeverStartedDoesNothing) {
  Clock_Start();
  Clock_Stop();
  Ticks(2);
  const uint32_t counted = gClock128.load();
  Clock_Stop();
  Clock_Stop();
  Clock_Start();  // starts afresh
  EXPECT_EQ(gClock128.load(), 0u);
  EXPECT_EQ(counted, 2u);
}

TEST_F(ClockTest, TheInputThreadSamplesOncePerWakeAndEnds) {
  tThread thread;
  ASSERT_NE(Clock_StartInputThread(&thread), nullptr);
  Clock_Start();
  const int32_t before = gSysKeyMaskCount.load();
  // The thread makes its event first: wake it until it has sampled once.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    Ticks(4);
    return gSysKeyMaskCount.load() > before;
  }));
  Clock_EndInputThread(&thread);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return THREAD_isfinished(&thread) != 0; }));
  const int32_t after = gSysKeyMaskCount.load();
  Ticks(8);
  EXPECT_EQ(gSysKeyMaskCount.load(), after) << "nothing samples once the thread has ended";

  // A thread ended before it ever waited ends all the same.
  ASSERT_NE(Clock_StartInputThread(&thread), nullptr);
  Clock_EndInputThread(&thread);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return THREAD_isfinished(&thread) != 0; }));
}

}  // namespace
