/*
 * Runs a race from its start to its exit code. Sim_Run starts the clock through Sim_Start and
 * hands over to the interface's modal loop, whose frames come back into Sim_Frame. That turns
 * elapsed timer ticks into calls of Sim_Tick, which runs the schedules and raises events;
 * Sim_HandleEvent routes each event by the state word gGameState. Three counters must be kept
 * apart: gSimTicksDone follows the timer, gSimTickSerial numbers the ticks handled, and gRaceTicks
 * advances only when the schedules run. An exit is requested through EndWith and becomes the
 * result of the modal run.
 */
#include "race/sim.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "audio/audio.h"
#include "audio/audioann.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "frontend/femsgbox.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "gui/gmanager.h"
#include "gui/gui.h"
#include "host/registry.h"
#include "host/system.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "race/interim.h"
#include "race/packet.h"
#include "race/simcom.h"
#include "race/spam.h"
#include "race/racerules.h"
#include "race/ring.h"
#include "race/timing.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/interim.h"
#include "render/screen.h"
#include "shell/channel.h"
#include "shell/clock.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/force.h"
#include "shell/fetools.h"
#include "shell/mouse.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/platform.h"
#include "render/render.h"
#include "track/anim.h"

uint8_t gRaceAgainPending = 0;
uint8_t gPausedRaceRunning = 0;
uint8_t gSimFrameDone[4];
int32_t gSimMouseButtons = 0, gSimMouseX = 0, gSimMouseY = 0;
int32_t gScreenshotNumber = 0;
Sched_tSchedule* gSched32 = nullptr;
Sched_tSchedule* gSched64 = nullptr;
int32_t gSimLeaveAtTick = 0;
int32_t gSimHoldAtTick = 0;
namespace {
bool gHoldLogged = false;  // the hold's log line is written once a race
}  // namespace
void (*gSimRaceTickHook)() = nullptr;

namespace {

constexpr int kMaxTicksPerFrame = 16;
constexpr uint32_t kDefaultStartTimeout = 60;  // seconds

SimClock gClock = host::MonotonicSeconds;
bool gFrameRan = false;

bool Online() { return GmeSetup_IsOnline() != 0; }

// The index is checked against kCarsMax as well, because a negative count becomes a huge unsigned
// number and would let any index pass the first test.
Cars_tCar* CarAt(uint32_t index) {
  return index < static_cast<uint32_t>(gRaceCars.count) && index < kCarsMax ? gRaceCars.cars[index] : nullptr;
}

void EndWith(int code) { SimGUI_EndRun(code); }

// The race's state, with a log line at each change: what a maintainer follows a session by, and
// what scripts driving the client wait on before their next key.
void SetState(int32_t state) {
  if (gGameState == state) return;
  gGameState = state;
  switch (state) {
    case 3: KrvPc_LogLine("Race state 3: racing"); break;
    case 4: KrvPc_LogLine("Race state 4: paused, the race going on"); break;
    case 5: KrvPc_LogLine("Race state 5: paused, halted"); break;
    case 6: KrvPc_LogLine("Race state 6: the replay halted"); break;
    default: break;
  }
}

void Resume() {
  if (Online()) {
    gPausedRaceRunning = 0;
  } else {
    Force_StartRaceEffects();
  }
  Ring_SetHalted(0);
  SimGUI_HidePause();
  if (gReplayRace) {
    SimGUI_FillResults(0);
    SimGUI_ShowVcr();
  }
}

// Runs inside the message box opened by RaceAgain and closes it with the outcome: the race-again
// code when the peers answered, 3 when the wait was given up.
void WaitForPeers(GUI* box) {
  cSimStartWait wait;
  box->EndModal(Packet_WaitStage(8, &wait) ? kSimExitRaceAgain : 3);
}

// Against other connected players the new race starts only once they have all answered; alone it
// starts at once. A box result other than the two tested leaves the race as it is. Clearing
// gReplayRace makes the next run a race instead of a replay.
void RaceAgain() {
  // The message box keeps running while it waits, so a second request can arrive during the first;
  // the flag drops it.
  if (gRaceAgainPending) return;
  gRaceAgainPending = 1;
  if (Online() && gConnQ.Count() > 1) {
    const int result = FeMessageBoxById(6, 286, 2127, WaitForPeers, 0);
    if (result == 3) {
      EndWith(kSimExitQuit);
    } else if (result == kSimExitRaceAgain) {
      gReplayRace = 0;
      EndWith(kSimExitRaceAgain);
    }
  } else {
    gReplayRace = 0;
    EndWith(kSimExitRaceAgain);
  }
  gRaceAgainPending = 0;
}

// The replay's events that a running and a halted replay answer alike; false for the others.
bool ReplayEvent(int event) {
  switch (event) {
    case kRaceEventQuit:
      Replay_EndClip();
      EndWith(kSimExitQuit);
      return true;
    case kRaceEventRaceAgain:
      Replay_EndClip();
      RaceAgain();
      return true;
    case kRaceEventClipMark:
      Replay_ToggleClipMark();
      return true;
    case kRaceEventReplayRestart:
      Replay_EndClip();
      Replay_MarkStopped();
      EndWith(kSimExitReplayAgain);
      return true;
    case kRaceEventStepForward:
    case kRaceEventStepBack:
      // At the replay's end the replay starts again.
      Replay_EndClip();
      if (event == kRaceEventStepForward ? Replay_StepForward() : Replay_StepBack()) EndWith(kSimExitReplayAgain);
      return true;
    default:
      return false;
  }
}

void RacingEvent(int event) {
  if (event == kRaceEventPause) {
    // With two or more cars a race goes on behind the menu, online or not. A lone car or a replay
    // is halted instead.
    if (gRaceCars.count >= 2 && !gReplayRace) {
      gPausedRaceRunning = 1;
      SetState(4);
    } else {
      Ring_SetHalted(1);
      Force_StopRaceEffects();
      SetState(5);
    }
    SimGUI_ShowPause();
  } else if (event == kRaceEventOver) {
    EndWith(kSimExitRaceOver);
  } else if (gReplayRace) {
    if (event == kRaceEventReplayStop) {
      SetState(6);
      Replay_EndClip();
    } else {
      ReplayEvent(event);
    }
  }
}

// Every event but 0 closes the menu and returns to state 3, even those that have just asked for an
// exit. Race-again waits for its peers before that, so the menu state lasts through the
// negotiation.
void PausedEvent(int event) {
  switch (event) {
    case 0:
      return;
    case kRaceEventQuit:
      EndWith(kSimExitQuit);
      break;
    case kRaceEventRaceAgain:
      RaceAgain();
      break;
    case kRaceEventOver:
      EndWith(kSimExitRaceOver);
      break;
    case kRaceEventLeave:
      EndWith(kSimExitLeave);
      break;
    default:  // continue, and every replay event
      break;
  }
  SetState(3);
  Resume();
}

void HaltedReplayEvent(int event) {
  if (event == kRaceEventPause) {
    SetState(5);
    SimGUI_ShowPause();
  } else if (event == kRaceEventReplayPlay) {
    Force_StartRaceEffects();
    Ring_SetHalted(0);
    SetState(3);
  } else {
    // A step needs the running state, so it is set before the step is made. The other replay
    // events leave the state at 6.
    if (event == kRaceEventStepForward || event == kRaceEventStepBack) SetState(3);
    ReplayEvent(event);
  }
}

// The key masks sampled since the last tick: the camera change and the three look inputs, which
// reach the camera only while the race's own interface has the input.
void ConsumeKeyMasks() {
  const int32_t count = gSysKeyMaskCount.load(std::memory_order_acquire);
  while (gKeySamplesRead <= count) {
    const int change = Input_TestAction(28, 1);
    const int back = Input_TestAction(27, 0);
    const int left = Input_TestAction(29, 0);
    const int right = Input_TestAction(30, 0);
    if (!SimGUI_IsChatShown() && gSimInterface && GGetModalWidget() == gSimInterface) {
      gSimLookBack = static_cast<uint8_t>(back);
      gSimLookLeft = static_cast<uint8_t>(left);
      gSimLookRight = static_cast<uint8_t>(right);
      if (change) {
        if (gReplayRace) {
          Camera_NextReplayCamera(0);
        } else {
          Camera_NextDrivingCamera(0);
          SimGUI_RefreshPauseTabs(1);
        }
      }
    }
    ++gKeySamplesRead;
  }
}

// Schedule runs of this tick: one, or in replay playback as its speed says.
int ScheduleRuns() {
  if (!Replay_IsPlaying()) return 1;
  switch (Replay_GetSpeedStep()) {
    case 0:
      return (gSimTickSerial & 3) == 0;
    case 1:
      return (gSimTickSerial & 1) == 0;
    case 3:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

void Sim_SetClock(SimClock clock) { gClock = clock ? clock : host::MonotonicSeconds; }

int Sim_Run() {
  // Every run says so, though the state may already be 3 from the run before.
  gGameState = 3;
  KrvPc_LogLine("Race state 3: racing");
  if (!Sim_Start()) return kSimExitQuit;
  if (!gSimInterface) return kSimExitNoInterface;
  return gSimInterface->RunModal();
}

// The clock is read here and again in Check, so a test must set its own with Sim_SetClock before
// creating the wait. A time-out of 0 gives up at the first check.
cSimStartWait::cSimStartWait(int (*poll)()) : poll_(poll) {
  uint32_t seconds = kDefaultStartTimeout;
  host::RegGetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "RaceStartTimeout", seconds);
  limit_ = static_cast<double>(seconds);
  start_ = gClock();
}

int cSimStartWait::Check() {
  TIMER_service(0);
  if (poll_ && poll_()) return 1;
  return gClock() - start_ >= limit_;
}

int Sim_Start() {
  Draw_BeginScene();
  MEM_touchpages(4096, 0);
  TIMER_service(0);
  // No tick has been counted yet, so the timer gets 32 ms, about two ticks of 1/64 s. If the
  // target still has not moved, the clock is not running and the start fails.
  if (gSimTickTarget.load() <= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(32));
    if (gSimTickTarget.load() <= 0) return 0;
  }
  if (Online() && !gReplayRace) {
    // The ring stays halted while the peers are awaited and is released whether or not they came.
    Ring_SetHalted(1);
    cSimStartWait wait;
    const int ok = Packet_WaitStage(6, &wait);
    Ring_SetHalted(0);
    if (!ok) return 0;
  }
  Sim_ClearTicks();
  // Must follow Sim_ClearTicks, which zeroes this counter. With the target at 500 it becomes 499,
  // so the first frame has one tick due instead of 500.
  gSimTicksDone = gSimTickTarget.load() - 1;
  // The loop takes up the clock where it stands, past the ticks the loading took.
  Anim_RestartSlots();
  // Goes with the zeroed gKeySamplesRead: 300 samples left from loading would otherwise all be
  // worked off in the first tick.
  gSysKeyMaskCount = 0;
  if (!gReplayRace) Ring_Reset();
  return 1;
}

void Sim_Frame() {
  // Timer 25 spans from one frame's start to the next, so it can be stopped only after a first
  // frame has started it; timer 24 covers this function alone.
  if (gFrameRan) ProfTimer_Stop(25);
  ProfTimer_Start(25);
  ProfTimer_Start(24);
  // Outside playback an empty ring holds the schedules for the whole frame. Those ticks still
  // count as done, so the race clock falls behind and does not catch up later.
  const int hold = Replay_IsPlaying() ? 0 : Ring_IsEmpty();
  int due = gSimTickTarget.load(std::memory_order_acquire) - gSimTicksDone;
  for (uint8_t& marker : gSimFrameDone) marker = 0;
  TIMER_service(0);
  // The rest is kept for later frames, not dropped: with the target at 140 and 100 done, 16 ticks
  // run and 24 stay due.
  if (due > kMaxTicksPerFrame) due = kMaxTicksPerFrame;
  for (int i = 0; i < due; ++i) {
    if ((gSimTicksDone & 127) == 0 && gGameState == 3 && Online() && !gReplayRace) Simcom_SyncTick();
    if ((gSimTicksDone & 1) == 0) {
      if (!hold) Ring_Pop();
      if (gGameState == 3 || gGameState == 6) {
        SimGUI_ReplayOverlayTimer();
        Input_ReadMouse(&gSimMouseButtons, &gSimMouseX, &gSimMouseY);
        const uint32_t local = GmeSetup_Get32(kRsOwnCar);
        Cars_tCar* car = CarAt(local);
        // Releasing the right button brings the view back from another car to the player's own, as
        // long as that car is still racing.
        if (local != GmeSetup_Get32(kRsWatchedCar) && (gSimMouseButtons & kMouseRightReleased) && car &&
            !Race_CarHasFinished(car)) {
          GmeSetup_Set32(kRsWatchedCar, local);
          Camera_SetTargetCar(0, static_cast<int>(local));
        }
      }
    }
    if (!Sim_Tick(hold)) break;
    // Held, the whole clock stands, so that nothing drawn from it moves.
    if (gSimHoldAtTick > 0 && gRaceTicks >= gSimHoldAtTick && (gGameState == 3 || gGameState == 4)) continue;
    ++gSimTicksDone;
    ++gSimTickSerial;
  }
  for (uint8_t& marker : gSimFrameDone) marker = 1;
  ProfTimer_Stop(24);
  gFrameRan = true;
}

// States 3 and 4 share one path, which is how a race goes on behind the pause menu. The end tests
// come after the runs and return 0, so that no further tick of the frame runs on a finished race.
int Sim_Tick(int hold) {
  if (!hold) {
    if (Online() && !gReplayRace) SPAM_SendCarStates(gSimTickSerial);
    ConsumeKeyMasks();
  }
  switch (gGameState) {
    case 3:
    case 4: {
      Ring_SetHalted(0);
      const int runs = ScheduleRuns();
      // Tested once before the runs, so at double replay speed the clock can pass the limit by
      // one: a hold at 101 reached from 100 stops at 102.
      const bool held = gSimHoldAtTick > 0 && gRaceTicks >= gSimHoldAtTick;
      if (held && !gHoldLogged) {
        char line[64];
        std::snprintf(line, sizeof line, "The race holds at tick %d", gRaceTicks);
        KrvPc_LogLine(line);
        gHoldLogged = true;
      }
      if (!hold && !held) {
        for (int run = 0; run < runs; ++run) {
          // Parity is taken from the race clock inside the loop, so "Sc32" keeps to every second
          // run at any replay speed. From tick 10, two runs give "Sc32", "Sc64", then "Sc64"
          // alone, and end at 12.
          if ((gRaceTicks & 1) == 0) Sched_Run(gSched32);
          Sched_Run(gSched64);
          Camera_Tick();
          ++gRaceTicks;
          if (gSimRaceTickHook) gSimRaceTickHook();
        }
      }
      if (gSimLeaveAtTick > 0 && gRaceTicks >= gSimLeaveAtTick) {
        EndWith(kSimExitLeave);
        return 0;
      }
      if (RaceRules_IsOver()) {
        Sim_HandleEvent(kRaceEventOver);
        return 0;
      }
      if (Replay_HasEnded()) {
        AudioCmn_StopRaceChannels();
        Replay_MarkStopped();
        gSimFrameDone[0] = 0;
        // A replay that can stay at its end goes to state 6; any other ends the run with the code
        // that starts it again.
        Sim_HandleEvent(Replay_CanStayAtEnd() ? kRaceEventReplayStop : kRaceEventReplayRestart);
        return 0;
      }
      return 1;
    }
    // The schedules stand still here, and Sim_AudioTask with them, so sounds are paused and the
    // music is kept going from the tick itself. The camera still moves, unlike in state 6.
    case 5:
      Ring_SetHalted(1);
      Camera_Tick();
      AudioCmn_PauseRaceSounds();
      Audio_UpdateSimMusic();
      return 1;
    case 6:
      AudioCmn_PauseRaceSounds();
      Audio_UpdateSimMusic();
      return 1;
    default:
      return 1;
  }
}

void Sim_HandleEvent(int event) {
  switch (gGameState) {
    case 3:
      RacingEvent(event);
      break;
    case 4:
    case 5:
      PausedEvent(event);
      break;
    case 6:
      HaltedReplayEvent(event);
      break;
    default:
      break;
  }
}

void Sim_RequestLeave() {
  // Outside states 3 to 6 no race is running that could be left, and the request is ignored.
  if (gGameState < 3 || gGameState > 6) return;
  SimGUI_HidePause();
  EndWith(kSimExitLeave);
}

void Sim_ClearTicks() {
  gHoldLogged = false;
  gSimTicksDone = 0;
  gRaceTicks = 0;
  gSimTickSerial = 0;
  gKeySamplesRead = 0;
}

void Sim_ResetForRun() {
  GmeSetup_Set32(kRsWatchedCar, GmeSetup_Get32(kRsOwnCar));
  gSimMouseButtons = gSimMouseX = gSimMouseY = 0;
  Sim_ClearTicks();
  WINDOW_unset();
}

void Sim_FreeSchedules() {
  Sched_Free(gSched32);
  Sched_Free(gSched64);
  // Cleared so that a second call, such as the one SimBuildSchedules makes before building, does
  // not free the blocks again.
  gSched32 = gSched64 = nullptr;
}

// Renders a new frame for the picture instead of saving the last one shown. Pending drawing is
// flushed before the window changes, and the new frame is flushed and synchronised before it is
// saved.
void Sim_Screenshot() {
  char name[1024];
  if (!FeTools_ScreenshotPath(&gScreenshotNumber, name, sizeof name)) return;
  Draw_SetSceneStates();
  ProfTimer_Start(19);
  Display_FlushWindow();
  ProfTimer_Stop(19);
  WINDOW_hidden();
  Screen_SetViewFromRecord(&gScreen3DView);
  Display_ClearWindow();
  Render_Frame();
  ProfTimer_Start(19);
  Display_FlushWindow();
  ProfTimer_Stop(19);
  if (PELTRO_sync) PELTRO_sync(0);
  Screen_SaveScreenshot(name, nullptr);
}

void Sim_AudioTask() {
  switch (gGameState) {
    case 1:
    case 2:
    case 7:
      Audio_UpdateSimMusic();
      break;
    case 3:
    case 4:
      AudioCmn_ResumeRaceSounds();
      Audio_UpdateSimMusic();
      AudioClc_Update();
      break;
    case 5:
    case 6:
      AudioCmn_PauseRaceSounds();
      Audio_UpdateSimMusic();
      break;
    default:
      break;
  }
}

