// The race loop without a race: fake cars in the car table, recording tasks, and the tick target
// and key masks that the clock and the input thread would raise, set by hand.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gwidget.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/ring.h"
#include "race/sched.h"
#include "race/sim.h"
#include "race/timing.h"
#include "render/interim.h"
#include "render/render.h"
#include "screens/interim.h"
#include "shell/clock.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/interim.h"
#include "shell/krv.h"
#include "support/tempenv.h"

namespace racetest {

// What the recording tasks saw: one entry per call, "name@raceTicks".
inline std::vector<std::string> gCalls;
inline void Note(const char* name) { gCalls.push_back(std::string(name) + "@" + std::to_string(gRaceTicks)); }
inline void Sc32Task(void*) { Note("Sc32"); }
inline void Sc64Task(void*) { Note("Sc64"); }

// The in-race interface's stand-in: a screen root that records the exit codes it is ended with.
// Each toolkit tick runs the race's frame handler after one more simulation tick fell due, and
// raises the race-over event at the tick `overAt` (0: never).
class TestRoot : public GInterface {
 public:
  explicit TestRoot(GUI* parent) : GInterface(parent) {}
  const char* GetClassName() const override { return "TestRaceRoot"; }
  int OnExit(int32_t result, GUI* sender) override {
    exits.push_back(result);
    return GInterface::OnExit(result, sender);
  }
  void OnTick(int32_t) override {
    ++gSimTickTarget;
    const tControlSample sample{};  // what the input sampler pushes
    Ring_Push(&sample);
    Sim_Frame();
    if (++ticks == overAt) Sim_HandleEvent(kRaceEventOver);
  }
  std::vector<int> exits;
  int ticks = 0;
  int overAt = 0;
};

class RaceHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform's main pool and file system, as the game has them: the schedules come from
    // the pool, and the screenshots ask the file system for the files that exist.
    static const bool started = [] {
      if (!MEM_pool(0)) MEM_init(32u << 20);  // room for the in-race interface's 4 MB toolkit heap
      return FILESYS_init(0, 0) != 0;
    }();
    (void)started;
    // The screens' services the race calls (the control reminder's binding texts), as the game
    // main installs them.
    Screens_Install();
    GmeSetup_Reset();
    gGameState = 3;
    gReplayRace = 0;
    Replay_Install();  // the race loop asks the replay through the layers' hook, as in the game
    Replay_SetPlaybackState(0);
    Replay_SetSpeedStep(2);
    Replay_ClearClipMark();
    gPacketDisabled = 0;
    gSimInterface = nullptr;
    gRaceAgainPending = gPausedRaceRunning = 0;
    gSimLookBack = gSimLookLeft = gSimLookRight = 0;
    gLoadAbortKind = 0;
    gSimTickTarget = 0;
    gSysKeyMaskCount = 0;
    for (auto& mask : gSysKeyMasks) mask = 0;
    SetCars(1);
    gSmackObjectCount = 0;
    gCalls.clear();
    Sim_ClearTicks();
    Ring_Init();
    Ring_Reset();
    Sim_SetClock(nullptr);
  }
  void TearDown() override {
    if (root_) {
      GDestroyWidget(root_);
      root_ = nullptr;
    }
    if (system_) {
      delete system_;
      system_ = nullptr;
      EXPECT_EQ(GShutdown(), 0);
      gplat::TIMER_setticksource(nullptr);
    }
    Sim_FreeSchedules();
    gRaceCars = {};
    gSmackObjectCount = 0;
    gSimInterface = nullptr;
    Sim_SetClock(nullptr);
  }

  // n fake cars in the car table, cleared; the first is the local player's (a person's racer).
  void SetCars(int n) {
    gRaceCars = {};
    for (int i = 0; i < n; ++i) {
      cars_[i] = Cars_tCar{};
      cars_[i].carIndex = i;
      gRaceCars.cars[i] = &cars_[i];
    }
    if (n > 0) cars_[0].carFlags = kCarRacer | kCarPerson;
    gRaceCars.count = n;
  }

  // Schedules whose only tasks record their runs.
  void RecordingSchedules() {
    Sim_FreeSchedules();
    gSched32 = Sched_Create("Sc32", 4);
    gSched64 = Sched_Create("Sc64", 4);
    Sched_Add(gSched32, Sc32Task, nullptr, 0);
    Sched_Add(gSched64, Sc64Task, nullptr, 0);
  }

  // A frame after `ticks` more simulation ticks fell due, with the ring kept fed as the input
  // thread would.
  void Frame(int ticks = 0) {
    gSimTickTarget += ticks;
    const tControlSample sample{};
    while (Ring_Push(&sample)) {
    }
    Sim_Frame();
  }

  // The widget toolkit with a system interface that draws nothing, and the test root as the
  // race's in-race interface.
  TestRoot* StartRoot() {
    EXPECT_EQ(GStartup(1u << 20), 0);
    system_ = new RecordingSystem;
    system_->MakeCurrent();
    // Every look at the clock is a tick later, so every pass of a modal run ticks the widgets.
    gplat::TIMER_setticksource([] {
      static int32_t ticks = 0;
      return ++ticks;
    });
    root_ = new TestRoot(nullptr);
    root_->BroadcastBegin();
    gSimInterface = root_;
    return root_;
  }

  int Count(const char* name) const {
    int n = 0;
    for (const std::string& call : gCalls) n += call.rfind(std::string(name) + "@", 0) == 0;
    return n;
  }

  testsupport::TempEnv env_;
  RecordingSystem* system_ = nullptr;
  TestRoot* root_ = nullptr;
  std::array<Cars_tCar, kCarsMax> cars_{};
};

}  // namespace racetest
