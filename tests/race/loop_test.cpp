// The race loop: catching up on due ticks, the tick's schedule runs and key masks, the start and
// the race state machine.
#include "race/sim.h"

#include <atomic>

#include "host/registry.h"
#include "platform/timer.h"
#include "race/harness.h"
#include "support/waituntil.h"

namespace racetest {
namespace {

class Loop : public RaceHarness {};

// Starts with all bits set and is only ever ANDed with marker values, so it drops to 0 once a
// marker sampled during a tick reads 0.
uint8_t gMarkersDuringTick = 0xFF;
void WatchMarkers(void*) {
  for (uint8_t m : gSimFrameDone) gMarkersDuringTick &= m;
}

TEST_F(Loop, AStallOf100TicksIsWorkedOffIn7FramesInTickOrder) {
  RecordingSchedules();
  // Hooked into the 64 schedule so that it samples in the middle of a frame. It records nothing in
  // gCalls, so the call counts below stay those of Sc32 and Sc64 alone.
  Sched_Add(gSched64, WatchMarkers, nullptr, 1);
  std::vector<int> perFrame;
  Frame(100);
  perFrame.push_back(static_cast<int>(gCalls.size()));
  // No further ticks are added, so these frames only work off the backlog. A frame takes at most
  // 16 ticks, and two ticks make three calls, which gives 24 calls. Six frames cover 96 ticks, and
  // the seventh runs the last 4 with 6 calls.
  for (int i = 0; i < 6; ++i) {
    const size_t before = gCalls.size();
    Frame();
    perFrame.push_back(static_cast<int>(gCalls.size() - before));
  }
  // Each tick runs "Sc32" (on even race ticks) then "Sc64".
  EXPECT_EQ(perFrame, (std::vector<int>{24, 24, 24, 24, 24, 24, 6}));
  EXPECT_EQ(Count("Sc64"), 100);
  EXPECT_EQ(Count("Sc32"), 50);
  std::vector<std::string> expected;
  // Builds the order Sc32@0, Sc64@0, Sc64@1, Sc32@2, Sc64@2 and so on. The number after the @ must
  // keep rising across frame borders, so a tick that is skipped, repeated or run late breaks the
  // comparison.
  for (int t = 0; t < 100; ++t) {
    if (t % 2 == 0) expected.push_back("Sc32@" + std::to_string(t));
    expected.push_back("Sc64@" + std::to_string(t));
  }
  EXPECT_EQ(gCalls, expected);
  EXPECT_EQ(gSimTicksDone, 100);
  EXPECT_EQ(gSimTickSerial, 100);
  EXPECT_EQ(gMarkersDuringTick, 0) << "the markers are clear while a frame runs";
  for (uint8_t m : gSimFrameDone) EXPECT_EQ(m, 1);
}

std::atomic<int> gServiced{0};
uint32_t CountService(uint32_t, uint32_t) {
  ++gServiced;
  return 0;
}

TEST_F(Loop, AFrameWithNoDueTickServicesTheTimerAndSetsTheMarkers) {
  RecordingSchedules();
  TIMER_init(128);
  TIMER_addcallback(CountService, 0, 0);
  const uint32_t start = TIMER_getticks();
  // The timer has to move on by at least two ticks first, so that a service is due when the frame
  // asks for it.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return TIMER_getticks() > start + 1; }));
  // Cleared only after the wait, so that calls made while waiting do not count towards the single
  // one expected from the frame.
  gServiced = 0;
  // Cleared by hand, so that the ones found at the end must have been set by this frame although
  // it ran no tick.
  for (uint8_t& m : gSimFrameDone) m = 0;
  Sim_Frame();
  // The callback comes off before the checks, so the count can no longer change and no later test
  // is serviced through it.
  TIMER_removecallback(CountService);
  TIMER_stop();
  EXPECT_EQ(gServiced, 1);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gSimTicksDone, 0);
  for (uint8_t m : gSimFrameDone) EXPECT_EQ(m, 1);
}

// The 16 due ticks are all counted in gSimTickSerial at every speed, while gRaceTicks counts only
// the runs of the 64 schedule. At step 0 a quarter of the ticks run it: race ticks 0 to 3, with
// Sc32 on the even ones 0 and 2. Step 3 runs it twice per tick, giving 32 and 16.
TEST_F(Loop, ReplaySpeedsSetTheScheduleRunsOfATick) {
  struct Case {
    int speed;
    int sc64, sc32;  // runs over 16 ticks
  } cases[] = {{0, 4, 2}, {1, 8, 4}, {2, 16, 8}, {3, 32, 16}};
  for (const Case& c : cases) {
    // The fixture is set up again for each speed, because the expected counts are absolute and
    // must not include the previous speed's runs.
    SetUp();
    RecordingSchedules();
    gReplayRace = 1;
    Replay_SetPlaybackState(1);
    Replay_SetSpeedStep(c.speed);
    gSimTickTarget = 16;  // in playback the ring is not asked: no hold
    Sim_Frame();
    EXPECT_EQ(Count("Sc64"), c.sc64) << "speed " << c.speed;
    EXPECT_EQ(Count("Sc32"), c.sc32) << "speed " << c.speed;
    EXPECT_EQ(gSimTickSerial, 16);
    EXPECT_EQ(gRaceTicks, c.sc64);
  }
  gReplayRace = 0;
}

TEST_F(Loop, AReplayAtItsEndStartsAgainAndEndsTheFrame) {
  StartRoot();
  RecordingSchedules();
  gReplayRace = 1;
  Replay_SetPlaybackState(2);
  // Five ticks are due, but the first one raises the restart event and the frame stops there. That
  // is why Sc64 ran once while no tick counts as done.
  gSimTickTarget = 5;
  Sim_Frame();
  EXPECT_EQ(root_->exits, (std::vector<int>{kSimExitReplayAgain}));
  EXPECT_EQ(Replay_GetPlayState(), 1) << "marked as playing again";
  EXPECT_EQ(gSimTicksDone, 0) << "the tick that raised the event is not counted";
  EXPECT_EQ(Count("Sc64"), 1);
  gReplayRace = 0;
}

TEST_F(Loop, KeyMasksReachTheCameraOnlyWhileTheRaceHasTheInput) {
  StartRoot();
  constexpr uint32_t kBack = 1u << 27, kChange = 1u << 28, kLeft = 1u << 29;
  gSysKeyMasks[1] = kBack | kLeft;
  // The count acts as the index of the newest mask, so 1 makes masks 0 and 1 available and 3 makes
  // masks 2 and 3 available in the second frame.
  gSysKeyMaskCount = 1;
  Frame(1);
  EXPECT_EQ(gKeySamplesRead, 2) << "masks 0 and 1 are consumed";
  EXPECT_EQ(gSimLookBack, 0) << "the root is not the modal widget";

  // Once realized, the root is the modal widget, and from then on the masks reach the camera.
  ASSERT_EQ(root_->Realize(), 1);
  gSysKeyMasks[2] = kChange;
  gSysKeyMasks[3] = kBack | kLeft | kChange;
  gSysKeyMaskCount = 3;
  Frame(1);
  EXPECT_EQ(gKeySamplesRead, 4);
  EXPECT_EQ(gSimLookBack, 1) << "the last mask consumed holds";
  EXPECT_EQ(gSimLookLeft, 1);
  EXPECT_EQ(gSimLookRight, 0);
  EXPECT_EQ(Input_TestAction(28, 1), 0) << "the read index has moved past the masks";
  // The test looks at the mask the read index points to, and a second argument of 1 also wants the
  // bit clear in the mask before. At index 3 the action is set in masks 2 and 3, so it is held but
  // not new. At index 2 it is new, because mask 1 lacks it.
  gKeySamplesRead = 3;
  EXPECT_EQ(Input_TestAction(28, 0), 1);
  EXPECT_EQ(Input_TestAction(28, 1), 0) << "held since the mask before: no edge";
  gKeySamplesRead = 2;
  EXPECT_EQ(Input_TestAction(28, 1), 1);
  // 60 modulo 32 is 28, the action that mask 2 holds.
  EXPECT_EQ(Input_TestAction(60, 0), 1) << "actions wrap at 32 bits";
  root_->Unrealize();
}

TEST_F(Loop, TheStartNeedsARunningClock) {
  StartRoot();
  // A tick target of 0 stands for a clock that has not moved. The run then quits, but the game
  // state already reads 3.
  gSimTickTarget = 0;
  EXPECT_EQ(Sim_Run(), kSimExitQuit);
  EXPECT_EQ(gGameState, 3);

  gSimTickTarget = 40;
  gSysKeyMaskCount = 9;
  // Without an interface the run returns right after its start, which leaves the values set by the
  // start open to inspection. With 40 ticks on the clock, 39 are marked done, so only one is due
  // and the earlier ones are not caught up.
  gSimInterface = nullptr;
  EXPECT_EQ(Sim_Run(), kSimExitNoInterface);
  EXPECT_EQ(gSimTicksDone, 39) << "the first tick falls due at once";
  EXPECT_EQ(gSysKeyMaskCount, 0);
  EXPECT_EQ(gRaceTicks, 0);
}

double gNow = 0.0;
int gClockReads = 0;
// Each reading moves the time on by one second, so time-outs pass without real waiting and the
// number of reads measures the seconds. gNow is not reset between runs, since only differences
// matter.
double SteppingClock() {
  ++gClockReads;
  return gNow += 1.0;
}

TEST_F(Loop, TheOnlineStartGivesUpAfterItsTimeOut) {
  StartRoot();
  GmeSetup_Set32(kRsOnline, 1);
  gSimTickTarget = 1;
  Sim_SetClock(SteppingClock);
  // No online race game is open: the start fails at once.
  gClockReads = 0;
  EXPECT_EQ(Sim_Run(), kSimExitQuit);
  EXPECT_EQ(gClockReads, 1);

  // A peer that never answers keeps the start waiting until the time-out.
  Packet_Reset(1);
  gPacketState = 3;
  // This peer is active but nothing in the test ever answers for it, so the start can only end
  // through the time-out.
  tConnQNode silent{};
  silent.userId = 77;
  silent.active = 1;
  ASSERT_TRUE(gConnQ.Add(&silent, "gConnQNode"));
  gClockReads = 0;
  EXPECT_EQ(Sim_Run(), kSimExitQuit);
  EXPECT_EQ(gClockReads, 61) << "the start, then one look per poll until 60 s have passed";
  EXPECT_TRUE(gPacketDisabled) << "a failed barrier gives the race's connections up";

  // The registry value replaces the 60 seconds: one read for the start and five polls make 6. The
  // silent peer is still queued from the run before.
  ASSERT_TRUE(host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RaceStartTimeout", 5));
  // The failed start before this set the flag, so it is cleared to let the next one wait on the
  // peer again.
  gPacketDisabled = 0;
  gClockReads = 0;
  EXPECT_EQ(Sim_Run(), kSimExitQuit);
  EXPECT_EQ(gClockReads, 6);
  Packet_Reset(1);

  // A replay of an online race waits for nobody.
  gReplayRace = 1;
  // Getting as far as the missing interface shows that the start passed the wait for peers, which
  // would have ended in a quit.
  gSimInterface = nullptr;
  EXPECT_EQ(Sim_Run(), kSimExitNoInterface);
  gReplayRace = 0;
}

TEST_F(Loop, ThePerRunResetFollowsTheLocalCarAndClearsTheCounters) {
  GmeSetup_Set32(kRsOwnCar, 3);
  // The watched car differs from the own car beforehand, so that the reset has to bring it back to
  // 3.
  GmeSetup_Set32(kRsWatchedCar, 5);
  gSimMouseButtons = 0x200;
  gSimTicksDone = gRaceTicks = gSimTickSerial = gKeySamplesRead = 7;
  Sim_ResetForRun();
  EXPECT_EQ(GmeSetup_Get32(kRsWatchedCar), 3u);
  EXPECT_EQ(gSimMouseButtons, 0);
  EXPECT_EQ(gSimTicksDone + gRaceTicks + gSimTickSerial + gKeySamplesRead, 0);
}

// ---- The state machine ----

struct EventCase {
  int state;
  bool replay;
  // Decides how a pause outside a replay works: with 2 cars the race runs on under the menu (state
  // 4), with 1 it halts (state 5).
  int cars;
  int event;
  int newState;
  int exit;    // 0: the run goes on
  // Whether the ring is halted after the event. Each row begins with a running ring, even those
  // that start in a halted state, so true means that this event halted it.
  bool halted;
  // Last and defaulted, so that only the race-again rows that leave replay mode need to spell it
  // out.
  bool raceAgainClearsReplay = false;
};

class StateMachine : public RaceHarness {
 protected:
  // The ring drained and running, so that Ring_IsEmpty tells whether it is halted.
  static void DrainRing() {
    Ring_Reset();
    // The pops take out what the reset leaves in the ring. From then on a ring that reports itself
    // as not empty is a halted one.
    for (int i = 0; i < 4; ++i) Ring_Pop();
  }
  static bool Halted() { return !Ring_IsEmpty(); }
};

TEST_F(StateMachine, EveryStateAnswersItsEvents) {
  const EventCase cases[] = {
      // Racing.
      {3, false, 2, kRaceEventPause, 4, 0, false},
      {3, false, 1, kRaceEventPause, 5, 0, true},
      {3, true, 2, kRaceEventPause, 5, 0, true},
      {3, false, 2, kRaceEventOver, 3, kSimExitRaceOver, false},
      {3, false, 2, kRaceEventQuit, 3, 0, false},       // outside a replay: nothing
      {3, false, 2, kRaceEventRaceAgain, 3, 0, false},  // outside a replay: nothing
      {3, false, 2, kRaceEventReplayStop, 3, 0, false},
      {3, true, 1, kRaceEventQuit, 3, kSimExitQuit, false},
      {3, true, 1, kRaceEventRaceAgain, 3, kSimExitRaceAgain, false, true},
      {3, true, 1, kRaceEventReplayStop, 6, 0, false},
      {3, true, 1, kRaceEventReplayRestart, 3, kSimExitReplayAgain, false},
      {3, true, 1, kRaceEventStepForward, 3, kSimExitReplayAgain, false},
      {3, true, 1, kRaceEventStepBack, 3, kSimExitReplayAgain, false},
      // Pause menu over a running race, and halted.
      {4, false, 2, kRaceEventPause, 3, 0, false},
      {5, false, 1, kRaceEventPause, 3, 0, false},
      {5, true, 1, kRaceEventReplayPlay, 3, 0, false},  // any event above 5 continues
      {4, false, 2, 0, 4, 0, false},                      // event 0 is ignored
      {4, false, 2, kRaceEventQuit, 3, kSimExitQuit, false},
      {5, false, 1, kRaceEventRaceAgain, 3, kSimExitRaceAgain, false, true},
      {4, false, 2, kRaceEventOver, 3, kSimExitRaceOver, false},
      {5, false, 1, kRaceEventLeave, 3, kSimExitLeave, false},
      // A replay halted at its end.
      {6, true, 1, kRaceEventPause, 5, 0, false},
      {6, true, 1, kRaceEventQuit, 6, kSimExitQuit, false},
      {6, true, 1, kRaceEventRaceAgain, 6, kSimExitRaceAgain, false, true},
      {6, true, 1, kRaceEventReplayPlay, 3, 0, false},
      {6, true, 1, kRaceEventReplayRestart, 6, kSimExitReplayAgain, false},
      {6, true, 1, kRaceEventStepForward, 3, kSimExitReplayAgain, false},
      {6, true, 1, kRaceEventReplayStop, 6, 0, false},
      // Outside the race states nothing answers.
      {2, false, 2, kRaceEventOver, 2, 0, false},
      {7, false, 2, kRaceEventPause, 7, 0, false},
  };
  StartRoot();
  for (const EventCase& c : cases) {
    SetCars(c.cars);
    gReplayRace = 0;
    DrainRing();
    gGameState = c.state;
    gReplayRace = c.replay;
    // Cleared for each row, so that the flag can only come from the event itself. It is expected
    // only on the way from state 3 to 4, not in a row that starts in 4 and stays there.
    gPausedRaceRunning = 0;
    root_->exits.clear();
    Sim_HandleEvent(c.event);
    const std::string what = "state " + std::to_string(c.state) + (c.replay ? " (replay)" : "") + ", event " +
                             std::to_string(c.event) + ", " + std::to_string(c.cars) + " cars";
    EXPECT_EQ(gGameState, c.newState) << what;
    EXPECT_EQ(root_->exits, c.exit ? std::vector<int>{c.exit} : std::vector<int>{}) << what;
    EXPECT_EQ(Halted(), c.halted) << what;
    EXPECT_EQ(gPausedRaceRunning, c.newState == 4 && c.state == 3) << what;
    if (c.raceAgainClearsReplay) {
      EXPECT_EQ(gReplayRace, 0) << what;
    }
    // Holds for the race-again rows too: a request that is answered at once leaves nothing
    // pending.
    EXPECT_EQ(gRaceAgainPending, 0) << what;
  }
  gReplayRace = 0;
}

// A replay playing at double speed, paused from the keys (state 5) or stopped at the panel (state
// 6): frames and their ticks go on, but no schedule runs and the race clock, which the cars and
// the effects follow, stands until the replay goes on.
TEST_F(StateMachine, APausedOrStoppedReplayRunsNoScheduleUntilItGoesOn) {
  struct Case {
    int halt, halted, resume;
  } cases[] = {{kRaceEventPause, 5, kRaceEventPause}, {kRaceEventReplayStop, 6, kRaceEventReplayPlay}};
  for (const Case& c : cases) {
    // Each case runs through its own set-up and tear-down inside the loop, so the absolute tick
    // counts below start from zero both times.
    SetUp();
    StartRoot();
    RecordingSchedules();
    SetCars(3);
    gReplayRace = 1;
    Replay_SetPlaybackState(1);
    Replay_SetSpeedStep(3);
    Frame(4);
    // Four ticks at double speed make 8 race ticks.
    ASSERT_EQ(gRaceTicks, 8) << c.halt;
    Sim_HandleEvent(c.halt);
    ASSERT_EQ(gGameState, c.halted);
    const size_t calls = gCalls.size();
    for (int i = 0; i < 10; ++i) Frame(16);
    EXPECT_EQ(gCalls.size(), calls) << "state " << c.halted;
    EXPECT_EQ(gRaceTicks, 8) << "state " << c.halted;
    // The 4 ticks before the halt and 10 frames of 16 make 164, so the tick count keeps up with
    // the clock and leaves no backlog to rush through on resuming.
    EXPECT_EQ(gSimTicksDone, 164) << "state " << c.halted;
    Sim_HandleEvent(c.resume);
    EXPECT_EQ(gGameState, 3);
    Frame(4);
    // Only the 4 new ticks add to the race clock, twice each: 8 and 8 make 16.
    EXPECT_EQ(gRaceTicks, 16) << "state " << c.halted;
    TearDown();
  }
  gReplayRace = 0;
}

TEST_F(StateMachine, ResumingAnOnlineRaceClearsThePausedFlag) {
  GmeSetup_Set32(kRsOnline, 1);
  SetCars(2);
  gGameState = 3;
  Sim_HandleEvent(kRaceEventPause);
  EXPECT_EQ(gGameState, 4);
  EXPECT_EQ(gPausedRaceRunning, 1);
  Sim_HandleEvent(kRaceEventPause);
  EXPECT_EQ(gGameState, 3);
  EXPECT_EQ(gPausedRaceRunning, 0);
}

TEST_F(StateMachine, ASecondRaceAgainIsIgnoredWhileOneIsPending) {
  StartRoot();
  gGameState = 4;
  // While this is set, a further request raises no exit and leaves the flag as it is.
  gRaceAgainPending = 1;  // the first request is being negotiated
  Sim_HandleEvent(kRaceEventRaceAgain);
  EXPECT_TRUE(root_->exits.empty());
  EXPECT_EQ(gRaceAgainPending, 1);
  EXPECT_EQ(gGameState, 3) << "the pause menu still closes";
  gRaceAgainPending = 0;
  // The ignored request moved the state to 3, where race again does nothing outside a replay, so
  // the menu state is put back before the second try.
  gGameState = 4;
  Sim_HandleEvent(kRaceEventRaceAgain);
  EXPECT_EQ(root_->exits, (std::vector<int>{kSimExitRaceAgain}));
}

TEST_F(StateMachine, TheClipMarkTogglesAndEndsWithTheReplaysEvents) {
  gReplayRace = 1;
  gGameState = 3;
  Sim_HandleEvent(kRaceEventClipMark);
  EXPECT_EQ(Replay_IsClipMarked(), 1);
  Sim_HandleEvent(kRaceEventReplayStop);  // halted at the end: the clip ends
  EXPECT_EQ(Replay_IsClipMarked(), 0);
  EXPECT_EQ(gGameState, 6);
  // The mark can also be set while the replay is halted in state 6, and stepping back then clears
  // it and returns to state 3.
  Sim_HandleEvent(kRaceEventClipMark);
  EXPECT_EQ(Replay_IsClipMarked(), 1);
  Sim_HandleEvent(kRaceEventStepBack);
  EXPECT_EQ(Replay_IsClipMarked(), 0);
  EXPECT_EQ(gGameState, 3);
  gReplayRace = 0;
}

TEST_F(StateMachine, TheQueriesFollowTheGameState) {
  // One row per game state from 0 to 7, with the columns in the order of the four checks below.
  // State 4 shows the menu without freezing, 5 does both, and 6 is frozen and halted without the
  // menu.
  const int expected[8][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0},
                              {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 0, 0}};
  for (int state = 0; state < 8; ++state) {
    gGameState = state;
    EXPECT_EQ(Sim_IsInRace(), expected[state][0]) << state;
    EXPECT_EQ(Sim_IsFrozen(), expected[state][1]) << state;
    EXPECT_EQ(Sim_IsPauseMenuShown(), expected[state][2]) << state;
    EXPECT_EQ(Sim_IsReplayHalted(), expected[state][3]) << state;
  }
}

}  // namespace
}  // namespace racetest
