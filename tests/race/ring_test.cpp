// The control-input ring: its depths, the empty records of a reset, the halt, and the race's
// hold while nothing waits.
#include "race/ring.h"

#include "race/harness.h"

namespace racetest {
namespace {

class Ring : public RaceHarness {
 protected:
  static tControlSample Sample(int8_t steering) { return tControlSample{steering, 0, 0, 0, 0}; }
  static int PushUntilRefused() {
    int n = 0;
    tControlSample s = Sample(1);
    while (Ring_Push(&s)) ++n;
    return n;
  }
};

TEST_F(Ring, ADepthOf4OfflineAnd32Online) {
  for (int online : {0, 1}) {
    GmeSetup_Set32(kRsOnline, static_cast<uint32_t>(online));
    Ring_Init();
    Ring_Reset();
    for (int i = 0; i < 4; ++i) Ring_Pop();  // the four empty records of the reset
    EXPECT_EQ(PushUntilRefused(), online ? 32 : 4) << "online " << online;
    Ring_Pop();
    EXPECT_EQ(PushUntilRefused(), 1) << "a pop makes room for one";
  }
}

TEST_F(Ring, SamplesComeOutInOrderAndTheLastTakenStays) {
  for (int i = 0; i < 4; ++i) Ring_Pop();
  for (int8_t v : {10, 20, 30}) {
    tControlSample s = Sample(v);
    ASSERT_EQ(Ring_Push(&s), 1);
  }
  tControlSample current{};
  for (int8_t v : {10, 20, 30}) {
    Ring_Pop();
    Ring_GetCurrent(&current);
    EXPECT_EQ(current.steering, v);
  }
  EXPECT_EQ(Ring_IsEmpty(), 1);
  Ring_Pop();  // nothing waits: the current sample stays
  Ring_GetCurrent(&current);
  EXPECT_EQ(current.steering, 30);
  // Thousands of pushes and pops go round the 128 slots.
  for (int i = 0; i < 1000; ++i) {
    tControlSample s = Sample(static_cast<int8_t>(i % 100));
    ASSERT_EQ(Ring_Push(&s), 1);
    Ring_Pop();
    Ring_GetCurrent(&current);
    ASSERT_EQ(current.steering, i % 100);
  }
  // A replay's cars follow the recording: the ring gives nothing.
  tControlSample s = Sample(-5);
  Ring_Push(&s);
  gReplayRace = 1;
  Ring_Pop();
  gReplayRace = 0;
  Ring_GetCurrent(&current);
  EXPECT_NE(current.steering, -5);
}

TEST_F(Ring, AfterAResetTheRaceTakesFourEmptyRecordsInEightTicks) {
  RecordingSchedules();
  tControlSample s = Sample(5);
  Ring_Reset();
  tControlSample current = Sample(-1);
  // Eight ticks take the four empty records (one every second tick); the ninth tick waits.
  gSimTickTarget = 8;
  Sim_Frame();
  Ring_GetCurrent(&current);
  EXPECT_EQ(current.steering, 0);
  EXPECT_EQ(Count("Sc64"), 8);
  EXPECT_EQ(Ring_IsEmpty(), 1);
  gSimTickTarget = 10;
  Sim_Frame();
  EXPECT_EQ(Count("Sc64"), 8) << "held for input: the schedules do not run";
  EXPECT_EQ(gSimTicksDone, 10) << "the held ticks still pass";
  ASSERT_EQ(Ring_Push(&s), 1);
  gSimTickTarget = 12;
  Sim_Frame();
  EXPECT_EQ(Count("Sc64"), 10);
  Ring_GetCurrent(&current);
  EXPECT_EQ(current.steering, 5);
}

TEST_F(Ring, HaltedMeansNoHoldAndDroppedPushes) {
  for (int i = 0; i < 4; ++i) Ring_Pop();
  EXPECT_EQ(Ring_IsEmpty(), 1);
  Ring_SetHalted(1);
  EXPECT_EQ(Ring_IsEmpty(), 0);
  tControlSample s = Sample(7);
  EXPECT_EQ(Ring_Push(&s), 0);
  Ring_SetHalted(0);
  EXPECT_EQ(Ring_IsEmpty(), 1) << "the dropped push left nothing";

  // The race's connections given up halts an online ring at the next push.
  GmeSetup_Set32(kRsOnline, 1);
  gPacketDisabled = 1;
  EXPECT_EQ(Ring_Push(&s), 0);
  EXPECT_EQ(Ring_IsEmpty(), 0);
  gPacketDisabled = 0;
  EXPECT_EQ(Ring_Push(&s), 0) << "still halted";

  // The pause of a lone car halts the ring; the tick of the halted state keeps it so, and the
  // continue runs it again.
  GmeSetup_Set32(kRsOnline, 0);
  Ring_Reset();
  gGameState = 3;
  Sim_HandleEvent(kRaceEventPause);
  ASSERT_EQ(gGameState, 5);
  Frame(2);
  EXPECT_EQ(Ring_Push(&s), 0);
  Sim_HandleEvent(kRaceEventPause);
  EXPECT_EQ(Ring_Push(&s), 1);
}

}  // namespace
}  // namespace racetest
