// The game main's moves between front end and race, driven through its services by test doubles.
#include "game/krv.h"
#include "game/gmesetup.h"

#include "shell/channel.h"
#include "shell/fastrand.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "host/registry.h"
#include "platform/graph.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/control.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "physics/psimpart.h"
#include "race/hudopts.h"
#include "race/hudpasses.h"
#include "race/cockpit.h"
#include "race/interim.h"
#include "race/packet.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "render/hudpasses.h"
#include "shell/cockpit.h"
#include "shell/input.h"
#include "shell/replay.h"

#include "graphics_driver/softgfx.h"
#include "support/tempenv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gTrace;
std::vector<int> gStates;         // game-state word at every traced step, repeats folded
std::vector<int> gPagesResults;   // what the page loop answers, in turn
std::vector<int> gRaceCodes;      // what the race interface answers, in turn
std::vector<int> gStateInRace;    // game-state word seen by the race interface
std::vector<uint32_t> gDrawInRace; // first fast random number the race draws
int gEscapeAfterTests = -1;       // Escape goes down at this abort test (0 = the first)
int gTrackResult = 0;
int gHandshake = 1;
int gReportStatus = 1;
int gRestartOk = 1;
void (*gOnTrackLoad)() = nullptr;

void Record(const char* step) {
  gTrace.push_back(step);
  if (gStates.empty() || gStates.back() != gGameState) gStates.push_back(static_cast<int>(gGameState));
}

int RunPages(const char*) {
  if (gPagesResults.empty()) return 13;
  int r = gPagesResults.front();
  gPagesResults.erase(gPagesResults.begin());
  return r;
}

int RaceInterface() {
  gGameState = 3;  // the race's interface sets this while it runs
  Record("RaceInterface");
  gStateInRace.push_back(static_cast<int>(gGameState));
  gDrawInRace.push_back(FastRand_Next());
  if (gRaceCodes.empty()) return 25;
  int r = gRaceCodes.front();
  gRaceCodes.erase(gRaceCodes.begin());
  return r;
}

int Escape() { return gEscapeAfterTests-- == 0; }
int LoadTrack() {
  if (gOnTrackLoad) gOnTrackLoad();
  return gTrackResult;
}
int Handshake() { return gHandshake; }
void Report(DbStatusWord* status) { status->store(gReportStatus); }
int Restart() { return gRestartOk; }

class GameMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Krv_ResetServices();
    gKrvServices.RunPages = RunPages;
    gKrvServices.RunRaceInterface = RaceInterface;
    gKrvEscapeDown = Escape;
    gKrvServices.LoadTrack = LoadTrack;
    gKrvServices.SyncSetup = Handshake;
    gKrvServices.RequestRaceReport = Report;
    gKrvServices.PrepareReplayRestart = Restart;
    // The front end's own start is tested with the front end.
    gKrvServices.FeStartup = [] {};
    gKrvServices.FeShutdown = [] { return 0; };
    // The race screen is built from the installation's layouts (tests/race builds it); here the
    // race runs without one unless a test asks for the real one.
    gKrvServices.CreateRaceInterface = [] {};
    // The race preparation asks the game's subsystems through what the game main installs.
    GmeSetup_Install();
    // The game main's own moves are under test here, not the platform or the database service.
    // The platform's main memory pool stands in for its start (the race's schedules come from it).
    if (!MEM_pool(0)) MEM_init(4u << 20);
    // And its file system (the race load reads the effects shapes; the demo has none here).
    static const bool files = FILESYS_init(0, 0) == 1;
    (void)files;
    // The platform's start loads a driver or ends the game: the software driver draws here.
    if (!soft_) {
      soft_ = softgfx::Start();
      ASSERT_TRUE(soft_);
    }
    gKrvServices.PlatformInit = [] {};
    gKrvServices.PlatformShutdown = [] {};
    gKrvServices.DbStart = [] { return 1; };
    gKrvServices.DbThreadAlive = [] { return 1; };
    gKrvServices.DbIsReady = [] { return 1; };
    gKrvServices.DbStartFailed = [] { return 0; };
    gKrvServices.LoadCars = [] {};  // no catalogue to load cars from (tests/cars load them)
    gKrvTrace = Record;
    gTrace.clear();
    gStates.clear();
    gPagesResults.clear();
    gRaceCodes.clear();
    gStateInRace.clear();
    gDrawInRace.clear();
    gEscapeAfterTests = -1;
    gTrackResult = 0;
    gHandshake = 1;
    gReportStatus = 1;
    gRestartOk = 1;
    gOnTrackLoad = nullptr;
    gOnlineAbortPending = 0;
    gReplayRace = 0;
    gGameState = 0;
    GmeSetup_Reset();
    // The game writes its options file into the installation: a private one.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    Paths_Init();
  }
  void TearDown() override {
    if (soft_) softgfx::Stop();
    gKrvTrace = nullptr;
    Krv_ResetServices();
  }

  static std::vector<std::string> From(const std::string& first) {
    auto it = std::find(gTrace.begin(), gTrace.end(), first);
    return std::vector<std::string>(it, gTrace.end());
  }
  static bool Traced(const std::string& step) { return std::find(gTrace.begin(), gTrace.end(), step) != gTrace.end(); }
  static std::vector<float> Progress() {
    std::vector<float> p;
    for (auto& s : gTrace)
      if (s.rfind("progress ", 0) == 0) p.push_back(std::stof(s.substr(9)));
    return p;
  }

  testsupport::TempEnv env_;
  bool soft_ = false;
};

// The second race starts from the view the first one left, so its loading bars are drawn from
// the first progress point on: both races draw them through the driver.
TEST_F(GameMainTest, TwoRacesDrawTheirLoadingBarsThroughTheDriver) {
  // Primitives drawn by a progress refresh (the step traced last is the progress point).
  static int primitives = 0;
  static PELTRO_drawtri_t tri = nullptr;
  static PELTRO_drawquad_t quad = nullptr;
  tri = PELTRO_drawtri;
  quad = PELTRO_drawquad;
  auto count = [] {
    if (!gTrace.empty() && gTrace.back().rfind("progress ", 0) == 0) ++primitives;
  };
  static void (*counted)() = count;
  PELTRO_drawtri = [](const void* a, const void* b, const void* c) { return counted(), tri(a, b, c); };
  PELTRO_drawquad = [](const void* a, const void* b, const void* c, const void* d) {
    return counted(), quad(a, b, c, d);
  };
  static std::vector<int> drawnBeforeCars;
  drawnBeforeCars.clear();
  gKrvServices.LoadCars = [] {
    drawnBeforeCars.push_back(primitives);
    primitives = 0;
  };
  gPagesResults = {8, 8, 13};
  gRaceCodes = {25, 25};
  EXPECT_EQ(GameMain(), 0);
  PELTRO_drawtri = tri;
  PELTRO_drawquad = quad;
  EXPECT_EQ(gStateInRace.size(), 2u);
  ASSERT_EQ(drawnBeforeCars.size(), 2u);
  EXPECT_GT(drawnBeforeCars[0], 0);
  EXPECT_GT(drawnBeforeCars[1], 0);
}

// The world below the race asks the race's rules, replay, cockpit, HUD, packet layer and interface
// through tables that only the game main fills: without them a drag strip would lose its rules, a
// replay would drive the cars, the mirror would lose its area and a client hosting the race would
// leave its computer cars to the others.
TEST_F(GameMainTest, TheWorldAsksTheRaceThroughWhatTheGameMainInstalls) {
  Replay_SetHooks(nullptr);
  Cockpit_SetHooks(nullptr);
  Hud_SetHooks(nullptr);
  Carload_SetPacketHooks(nullptr);
  Control_SetSimGUIHooks(nullptr);
  RaceRules_SetHooks(nullptr);
  gPagesResults = {13};
  ASSERT_EQ(GameMain(), 0);

  struct DragStrip : RaceRules {
    int32_t Query(int32_t id, Cars_tCar* car) override { return id == kRqDragStrip ? 1 : RaceRules::Query(id, car); }
  } rules;
  gRaceRules = &rules;
  EXPECT_EQ(RaceRules_Query(kRqDragStrip, nullptr), 1);
  EXPECT_EQ(RaceRules_Query(kRqMayReset, nullptr), 1);  // the base answer
  gRaceRules = nullptr;
  EXPECT_EQ(RaceRules_Query(kRqMayReset, nullptr), 0);

  Replay_SetPlaybackState(1);
  EXPECT_EQ(Replay_IsPlaying(), 1);
  EXPECT_EQ(Replay_GetPlayState(), 1);
  Replay_SetPlaybackState(0);

  // The cameras' reset of the dice reaches the race's cockpit: the dice get their starting push.
  gCockpitDice = tCockpitDice{};
  tVector3 seen{1.0f, 1.0f, 1.0f};
  Cockpit_ResetDice(&seen);
  EXPECT_EQ((std::vector<float>{seen.x, seen.y, seen.z}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(gCockpitDice.swayX, 0.02f);

  Hud_BuildRects(1280, 960);
  int32_t rect[4] = {};
  Hud_GetElementRect(kHudMirror, rect);
  EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{16, 448, 148, 832}));

  Online_CurrentPersona()->gameUserId = 17;
  gConnQ.hostId = 17;
  EXPECT_EQ(Carload_IsHost(), 1);
  gConnQ.hostId = 0;
  Online_CurrentPersona()->gameUserId = 0;

  // While a chat line is typed a gear key is text (only the interface's presence is asked).
  int interfaceStandIn = 0;
  gSimInterface = reinterpret_cast<GUI*>(&interfaceStandIn);
  gSimChatShown = 1;
  tCarParams params{};
  params.transType = 1;
  Cars_tCar car{};
  car.params = &params;
  car.gear = car.gearReq = 1;
  gLocalInput = {};
  gLocalInput.event = kEventShiftUp;
  Control_ReadPlayer(&car);
  EXPECT_EQ(car.gearReq, 1);
  gLocalInput = {};
  gSimChatShown = 0;
  gSimInterface = nullptr;
}

TEST_F(GameMainTest, FrontEndRaceFrontEndExitCycleMovesTheGameStateInOrder) {
  gPagesResults = {8, 13};  // a race, then leave
  gRaceCodes = {25};        // leave the race
  EXPECT_EQ(GameMain(), 0);
  EXPECT_EQ(gStates, (std::vector<int>{0, 1, 2, 3, 7, 0}));
  EXPECT_EQ(gStateInRace, (std::vector<int>{3}));
  // The front end ran twice, each pass closed by its shutdown step.
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "FeStartup()"), 2);
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "FeEnd()"), 2);
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "RaceShutdown(result == 2)"), 1);
  EXPECT_EQ(gTrace.back(), "PlatformShutdown()");
  // The track list is made once, before the first front end; the race's teardown frees its track.
  auto at = [](const char* step) { return std::find(gTrace.begin(), gTrace.end(), step) - gTrace.begin(); };
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "Track_BuildList()"), 1);
  EXPECT_LT(at("Track_BuildList()"), at("FeStartup()"));
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "BWorld_FreeTrack()"), 1);
  EXPECT_LT(at("RaceShutdown(result == 2)"), at("BWorld_FreeTrack()"));
}

TEST_F(GameMainTest, ARaceScreenThatCannotBeBuiltSendsThePlayerBackToTheFrontEnd) {
  // The real one, in a private installation without layouts (and a pool too small for its toolkit).
  gKrvServices.CreateRaceInterface = SimGUI_Create;
  gPagesResults = {8, 13};  // a race, then leave
  EXPECT_EQ(GameMain(), 0);
  EXPECT_EQ(gLoadAbortKind, 3);
  EXPECT_TRUE(gStateInRace.empty()) << "the race never ran";
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "FeStartup()"), 2) << "back to the front end";
  EXPECT_TRUE(Traced("SimGUI_Destroy()"));
  EXPECT_EQ(gSimInterface, nullptr);
}

TEST_F(GameMainTest, EachRunPreparesTheRaceScreenJustBeforeItRunsAndARaceOverRefillsTheResults) {
  gRaceCodes = {23, 25};
  EXPECT_EQ(RaceRun(1), 0);
  EXPECT_EQ(From("SimGUI_RaceRunStart()").at(1), "RunRaceInterface()");
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "SimGUI_RaceRunStart()"), 2);
  EXPECT_EQ(From("Replay_StartView(1)").at(1), "SimGUI_FillResults(0)");
}

TEST_F(GameMainTest, RaceInterfaceCodesDecideTheNextRun) {
  struct Case {
    std::vector<int> codes;
    int restartOk;
    int runs;      // times the race interface ran
    int result;    // RaceRun's answer
  } cases[] = {
      {{24, 25}, 1, 2, 0},     // watch the replay, then leave
      {{23, 25}, 1, 2, 0},     // restart, then leave
      {{23}, 0, 1, 0},         // restart whose replay can't be prepared
      {{6}, 1, 1, 2},          // quit the game
      {{7}, 1, 1, 2},          // no interface
      {{99, 0, 25}, 1, 3, 0},  // anything else runs again
  };
  for (auto& c : cases) {
    SetUp();
    gRaceCodes = c.codes;
    gRestartOk = c.restartOk;
    EXPECT_EQ(RaceRun(1), c.result);
    EXPECT_EQ(static_cast<int>(gStateInRace.size()), c.runs);
    // Each run starts with the per-race resets in state 2.
    EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "Car3D_Reset()"), c.runs);
  }
}

TEST_F(GameMainTest, QuittingFromARaceEndsTheGame) {
  gPagesResults = {8, 8};
  gRaceCodes = {6};
  GameMain();
  EXPECT_EQ(std::count(gTrace.begin(), gTrace.end(), "FeStartup()"), 1);
  EXPECT_TRUE(Traced("RaceRules_EndRace(1)"));
}

TEST_F(GameMainTest, EveryRunDrawsFromTheRaceSeed) {
  gReplayRace = 1;  // a replay keeps the seed it was recorded with
  GmeSetup_SetRaceSeed(1234);
  gRaceCodes = {24, 25};
  RaceRun(1);
  FastRand_Seed(1234);
  uint32_t expected = FastRand_Next();
  EXPECT_EQ(gDrawInRace, (std::vector<uint32_t>{expected, expected}));
  gReplayRace = 0;
}

TEST_F(GameMainTest, OfflineRaceReportMustSucceedBeforeTheFirstRun) {
  gReportStatus = 3;  // the database answered with a failure
  EXPECT_EQ(RaceRun(1), 0);
  EXPECT_TRUE(gStateInRace.empty());
}

TEST_F(GameMainTest, LoadingProgressFollowsTheWeightTable) {
  ASSERT_EQ(RaceSetup(), 1);
  std::vector<float> expected = {0.5f, 2, 22, 23, 58, 59, 60, 62, 81};
  for (int k : {1, 5, 6, 7, 8, 10, 16, 17, 18, 20, 22}) expected.push_back(91.0f + 9.0f * k / 23.0f);
  expected.push_back(100.0f);
  auto got = Progress();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-3) << i;
  EXPECT_FLOAT_EQ(Krv_LoadProgress(0, 0), 0.0f);  // never drawn
  EXPECT_FLOAT_EQ(Krv_LoadProgress(12, 23), 100.0f);
  // The track's step runs from 2 to 22: the track loading places its marks within that weight.
  EXPECT_TRUE(Traced("TrkLoad_LoadTrack"));
  EXPECT_FLOAT_EQ(Krv_LoadProgress(kLoadStepTrack, 0), 2.0f);
  EXPECT_FLOAT_EQ(gLoadWeights[kLoadStepTrack], 20.0f);
  EXPECT_EQ(gLoadAbortKind, 0);
  EXPECT_EQ(ProfTimer_Count() > 28, true);  // the whole load was timed
}

TEST_F(GameMainTest, TheRaceLoopIsSetUpRunAndFreedInItsSteps) {
  ASSERT_EQ(RaceSetup(), 1);
  EXPECT_NE(gSched32, nullptr);
  EXPECT_NE(gSched64, nullptr);
  for (const char* step : {"Sim_ClearTicks", "Ring_Init", "SimBuildSchedules"}) EXPECT_TRUE(Traced(step)) << step;
  EXPECT_EQ(From("Cars_RaceInit").at(2), "LoadCars()") << "the cars load behind the loading screen";
  EXPECT_EQ(From("Cars_RaceInit").at(1), "Driver_ClearTable()");
  gRaceCodes = {23};
  EXPECT_EQ(RaceRun(1), 0);
  // Every run places the cars and begins their race before the timing resets.
  EXPECT_EQ(From("Cars_RaceStart()").at(1), "Carload_RaceRun()");
  EXPECT_LT(std::find(gTrace.begin(), gTrace.end(), "Cars_RaceStart()"),
            std::find(gTrace.begin(), gTrace.end(), "Race_ResetTiming()"));
  EXPECT_EQ(From("Screen_ResetState()").at(2), "Sim_ResetForRun()") << "the third step of a run";
  EXPECT_TRUE(Traced("Race_ResetTiming()"));
  EXPECT_EQ(From("Ring_SetHalted(1)").at(1), "RaceRules_EndRace(0)") << "a race over halts the ring first";
  RaceShutdown(0);
  EXPECT_EQ(gSched32, nullptr);
  EXPECT_EQ(gSched64, nullptr);
  EXPECT_TRUE(Traced("Sim_FreeSchedules()"));
  EXPECT_TRUE(Traced("Ring_Shutdown()"));
  EXPECT_EQ(From("Ring_Shutdown()").at(1), "Cars_RaceShutdown()");
}

TEST_F(GameMainTest, NoMemoryForTheRaceSchedulesAbortsTheSetUp) {
  std::vector<void*> taken;
  for (int32_t size = 1 << 22; size >= 16; size /= 2)
    while (void* p = MEM_alloc("fill", size, 0)) taken.push_back(p);
  const int result = RaceSetup();
  for (void* p : taken) MEM_free(p);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gLoadAbortKind, 3);
  EXPECT_EQ(gSched32, nullptr);
}

TEST_F(GameMainTest, EscapeAtTheFirstTestAbortsOfflineWithKind1AndRestoresTheBlock) {
  GmeSetup_Set32(kRsTrackId, 42);
  uint8_t before[kRaceSetupSize];
  std::memcpy(before, gRaceSetup, sizeof before);
  gOnTrackLoad = [] {};
  gEscapeAfterTests = 0;
  EXPECT_EQ(RaceSetup(), 0);
  EXPECT_EQ(gLoadAbortKind, 1);
  EXPECT_EQ(gOnlineAbortPending, 0);
  EXPECT_FALSE(Traced("RaceRulesCreate"));  // nothing after the first test ran
  EXPECT_TRUE(Progress().empty());
  EXPECT_EQ(std::memcmp(before, gRaceSetup, sizeof before), 0);
}

TEST_F(GameMainTest, EscapeOnlineAbortsWithKind2AndLeavesTheRoom) {
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsRaceId, 77);
  gEscapeAfterTests = 3;
  EXPECT_EQ(RaceSetup(), 0);
  EXPECT_EQ(gLoadAbortKind, 2);
  EXPECT_EQ(gOnlineAbortPending, 1);
  EXPECT_TRUE(Traced("DbLeaveRace(GmeSetup_RaceId())"));
  EXPECT_TRUE(Traced("Pit_LeaveRoom(0)"));
  // A pending online abort stops the next loading at its first test.
  gEscapeAfterTests = -1;
  gTrace.clear();
  EXPECT_EQ(RaceSetup(), 0);
  EXPECT_EQ(gLoadAbortKind, 2);
  EXPECT_FALSE(Traced("RaceRulesCreate"));
}

TEST_F(GameMainTest, AbortKindsFromTheLoadingSteps) {
  EXPECT_EQ((Krv_RequestAbort(1), gLoadAbortKind), 4);
  EXPECT_EQ((Krv_RequestAbort(0x100), gLoadAbortKind), 3);  // only the low byte counts
  EXPECT_EQ((Krv_RequestAbort(0), gLoadAbortKind), 3);

  // The quit flag from a loading step makes the set-up answer 2 (leave the game).
  gOnTrackLoad = [] { Krv_RequestAbort(1); };
  EXPECT_EQ(RaceSetup(), 2);
  EXPECT_FALSE(Traced("Weather_LoadShapes"));

  // A track that fails to load stops the race with kind 3 offline.
  gOnTrackLoad = nullptr;
  gTrackResult = 1;
  gTrace.clear();
  EXPECT_EQ(RaceSetup(), 0);
  EXPECT_EQ(gLoadAbortKind, 3);
  EXPECT_FALSE(Traced("Weather_LoadShapes"));

  // A failed online handshake aborts with kind 2 before anything loads.
  SetUp();
  GmeSetup_Set32(kRsOnline, 1);
  gHandshake = 0;
  EXPECT_EQ(RaceSetup(), 0);
  EXPECT_EQ(gLoadAbortKind, 2);
  EXPECT_EQ(gOnlineAbortPending, 1);
  EXPECT_FALSE(Traced("Loading_ShowPlayers"));
}

TEST_F(GameMainTest, AbortLoadKeepsAKindAlreadyRecordedAndItsText) {
  gLoadAbortKind = 1;
  Krv_AbortLoad("Server gone");
  EXPECT_EQ(gLoadAbortKind, 1);
  EXPECT_STREQ(Krv_AbortText(), "Server gone");
  EXPECT_EQ(Krv_LoadAborted(), 1);
  std::string longText(400, 'x');
  Krv_AbortLoad(longText.c_str());
  EXPECT_EQ(std::strlen(Krv_AbortText()), 255u);
}

// Once the window exists the game takes the cursor message: no cursor over the client area (the
// game draws its own), the arrow elsewhere; the handler it replaced still hears every message,
// also after a second run in the same process (which finds its own handler installed).
TEST_F(GameMainTest, TheCursorHandlerHidesTheCursorOverTheClientArea) {
  static int previousCalls = 0;
  previousCalls = 0;
  GRAPH_addmsghandler(host::kWmSetCursor, [](tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t*) {
    ++previousCalls;
    return 0;
  });
  GameMain();
  GameMain();
  EXPECT_EQ(GRAPH_getmsghandler(host::kWmSetCursor), &Krv_SetCursorHandler);
  ASSERT_NE(GRAPH_init(320, 240, 0), 0u);
  host::WindowThread* window = GRAPH_host();
  ASSERT_NE(window, nullptr);
  intptr_t result = 0;
  EXPECT_EQ(GRAPH_dispatch(host::kWmSetCursor, 0, host::kHtClient | host::kWmMouseMove << 16, &result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(window->Cursor(), 0u);
  EXPECT_EQ(GRAPH_dispatch(host::kWmSetCursor, 0, host::kHtCaption | host::kWmMouseMove << 16, &result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(window->Cursor(), host::kCursorArrow);
  EXPECT_EQ(previousCalls, 2);
  GRAPH_shutdown();
  GRAPH_addmsghandler(host::kWmSetCursor, nullptr);
}

TEST_F(GameMainTest, ShutdownRunsInItsFixedOrder) {
  EXPECT_EQ(GameMain(), 0);
  std::vector<std::string> expected = {
      "Quelm_DestroyCaches()", "Trade_Unsubscribe()", "DbAsyncUnsubscribe(316)", "Quelm_FreeSkinList()", "Quelm_FreeVehicleList()",
      "Parts_FreeVehicleList()", "Track_FreeList()", "Tunes_Free()", "Parts_CacheDestroy()", "DbStop()",
      "Packet_Shutdown()", "TextSys_Free()", "ASYNCFILE_shutdown()", "TexFont_Shutdown()", "Display_SelectWindow(2)",
      "Draw_SetRenderState(3, 0xFF000000u)", "Display_ClearWindow()", "PELTRO_pageflip()", "KrvPc_RestoreCdAutoplay()",
      "Mrc_FreeBuffer()", "Render_Shutdown()", "PlatformShutdown()"};
  EXPECT_EQ(From("Quelm_DestroyCaches()"), expected);
}

TEST_F(GameMainTest, AnExceptionLeavingTheGameEndsTheProcessWithItsText) {
  gKrvServices.RunPages = [](const char*) -> int { throw std::runtime_error("pages broke"); };
  // The process ends (the game main never returns) and the report carries the text. The child
  // re-runs the program from the start, since this process has threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto ended = [](int) { return true; };
  EXPECT_EXIT(GameMain(), ended, "pages broke");
  gKrvServices.RunPages = [](const char*) -> int { throw "a thrown text"; };
  EXPECT_EXIT(GameMain(), ended, "a thrown text");
}

// A game that could not start reports it: the game main's result is non-zero (the process's
// exit status then says so).
TEST_F(GameMainTest, FailedDatabaseOrCachesGoStraightToShutdownAndFail) {
  gKrvServices.DbStart = [] { return 0; };
  EXPECT_NE(GameMain(), 0);
  EXPECT_FALSE(Traced("FeStartup()"));
  EXPECT_TRUE(Traced("Quelm_DestroyCaches()"));

  // A database that fails to start is not waited for.
  SetUp();
  gKrvServices.DbIsReady = [] { return 0; };
  gKrvServices.DbStartFailed = [] { return 1; };
  EXPECT_NE(GameMain(), 0);
  EXPECT_FALSE(Traced("FeStartup()"));
  EXPECT_TRUE(Traced("DbStop()"));

  SetUp();
  gKrvServices.DbIsReady = [] { return 0; };
  gKrvServices.DbThreadAlive = [] { return 0; };  // the thread ended
  EXPECT_NE(GameMain(), 0);
  EXPECT_FALSE(Traced("FeStartup()"));

  SetUp();
  gKrvServices.CreateCaches = [] { return 0; };
  EXPECT_NE(GameMain(), 0);
  EXPECT_FALSE(Traced("FeStartup()"));
  EXPECT_TRUE(Traced("DbStop()"));
}

}  // namespace
