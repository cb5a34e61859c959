// The in-race interface built from the demo installation's layouts, on the software driver: its
// tree, the results layout of each kind of race, the race run it drives, the replay overlay and
// the cursor.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics_driver/softgfx.h"
#include "frontend/femsgbox.h"
#include "gui/fesystem.h"
#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "gui/ginput.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "race/harness.h"
#include "race/hud.h"
#include "race/hudview.h"
#include "platform/file.h"
#include "race/replay.h"
#include "race/simgui.h"
#include "race/viewreplay.h"
#include "shell/paths.h"
#include "support/paths.h"

namespace racetest {
namespace {

// Rules that answer the queries a test names; every other query 0.
class AnsweringRules : public RaceRules {
 public:
  AnsweringRules() = default;
  int32_t Query(int32_t id, Cars_tCar*) override {
    for (int32_t yes : answers)
      if (yes == id) return 1;
    return 0;
  }
  std::vector<int32_t> answers;
};

int32_t gClockTicks = 0;
int32_t StepTicks() { return ++gClockTicks; }

class SimGui : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    ASSERT_TRUE(softgfx::Start());
    UseInstallation((testsupport::BuildDir() + "/demo").c_str());
    gplat::TIMER_setrate(128);
    gClockTicks = 1000;
    gplat::TIMER_setticksource(StepTicks);
    Replay_SetViewedOnline(0);
    gGameOptions.hud.bShowHud = 1;
    Mouse_SetAllowed(0);
    gRaceRules = nullptr;
    gDragRace = 0;
  }
  void TearDown() override {
    SimGUI_Destroy();
    gRaceRules = nullptr;
    gDragRace = 0;
    gReplayRace = 0;
    gplat::TIMER_setticksource(nullptr);
    softgfx::Stop();
    RaceHarness::TearDown();
  }
  void UseInstallation(const char* dir) {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", dir);
    ASSERT_EQ(Paths_Init(), 0);
  }
  SimGUI_cUserInterface* Create() {
    gLoadAbortKind = 0;
    SimGUI_Create();
    EXPECT_EQ(gLoadAbortKind, 0);
    EXPECT_NE(gSimInterface, nullptr);
    return static_cast<SimGUI_cUserInterface*>(gSimInterface);
  }
  static GUI* Find(const char* path) {
    GUI* at = gSimInterface;
    std::string rest = path;
    while (at && !rest.empty()) {
      const size_t slash = rest.find('/');
      at = at->FindChild(rest.substr(0, slash).c_str());
      rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return at;
  }
  static bool Shown(const char* path) {
    GUI* w = Find(path);
    return w && w->IsVisible() && w->IsEnabled();
  }
  // The race events waiting in the toolkit's queue for the interface, taken out.
  static std::vector<int> PostedRaceEvents() {
    std::vector<int> codes;
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    while (gSimInterface->PeekEvent(type, a, b, QLEVENT_RACEEVENT, QLEVENT_RACEEVENT, 1)) codes.push_back(int(a));
    return codes;
  }
};

TEST_F(SimGui, TheRaceScreenHoldsEveryNamedPanelHiddenWithItsParts) {
  SimGUI_cUserInterface* ui = Create();
  ASSERT_NE(ui, nullptr);
  EXPECT_STREQ(ui->GetClassName(), "SimGUI_cUserInterface");
  EXPECT_TRUE(ui->IsA("VInterface"));
  EXPECT_TRUE(ui->IsA("GInterface"));
  EXPECT_EQ(GGetSystem(), static_cast<GSystem*>(gSimSystem));

  const struct {
    const char* path;
    const char* cls;
  } children[] = {
      {"<OVERLAY>", "GWidget"},
      {"<VCR>", "GWidget"},
      {"<VCR>/<STOP>", "GButton"},
      {"<VCR>/<RECORD>", "GButton"},
      {"<VCR>/<MINIMIZE>", "GButton"},
      {"<VCR>/<QUARTER SPEED>", "GButton"},
      {"<VCR>/<HALF SPEED>", "GButton"},
      {"<VCR>/<NORM SPEED>", "GButton"},
      {"<VCR>/<TWICE SPEED>", "GButton"},
      {"<CHAT_OUT>", "GWidget"},
      {"<CHAT_OUT>/<CHAT>", "GEditText"},
      {"<REMINDER>", "GWidget"},
      {"<REMINDER>/<CONTROLLIST>", "GListBox"},
      {"<PAUSE>", "GWidget"},
      {"<PAUSE>/<TAB_CAMERAS>", "GTabButton"},
      {"<PAUSE>/<TAB_HUD>", "GTabButton"},
      {"<CAREDITOR>", "GWidget"},
      {"<DEFAULT_TOOLTIP>", "VToolTip"},
      // The overlay of a race without rules is the arcade race's.
      {"<OVERLAY>/<BASERR>/<TITLE>", "GText"},
      {"<OVERLAY>/<PLACE>", "GText"},
      {"<OVERLAY>/<PLAYERSUMMARY>", "GListBox"},
      {"<OVERLAY>/<TABLERACER>", "GListBox"},
      {"<OVERLAY>/<HEADER4>", "GText"},
      {"<OVERLAY>/<RACEAGAIN>", "GButton"},
  };
  for (const auto& c : children) {
    GUI* w = Find(c.path);
    ASSERT_NE(w, nullptr) << c.path;
    EXPECT_TRUE(w->IsA(c.cls)) << c.path << " is a " << w->GetClassName();
  }
  for (const char* panel : {"<OVERLAY>", "<VCR>", "<CHAT_OUT>", "<PAUSE>", "<CAREDITOR>", "<REMINDER>"})
    EXPECT_FALSE(Shown(panel)) << panel;
  EXPECT_EQ(gSimOverlayShown + gSimVcrShown + gSimChatShown + gSimPauseShown + gSimReminderShown, 0);
  EXPECT_EQ(ui->mOnline, 0);
}

TEST_F(SimGui, TheLayoutsBindTheHandlersByName) {
  Create();
  // The replay buttons act only while their panel is up.
  Find("<VCR>/<RECORD>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(PostedRaceEvents().empty());

  SimGUI_ShowVcr();
  const struct {
    const char* button;
    int event;
  } presses[] = {
      {"<VCR>/<RECORD>", kRaceEventClipMark}, {"<VCR>/<STOP>", kRaceEventReplayStop},
      {"<VCR>/Rewind", kRaceEventReplayRestart}, {"<VCR>/StepBack", kRaceEventStepBack},
      {"<VCR>/StepForward", kRaceEventStepForward},
  };
  for (const auto& p : presses) {
    ASSERT_NE(Find(p.button), nullptr) << p.button;
    Find(p.button)->DispatchEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(PostedRaceEvents(), std::vector<int>{p.event}) << p.button;
  }
  Find("<VCR>/<HALF SPEED>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Replay_GetSpeedStep(), 1);
  Find("<VCR>/<TWICE SPEED>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Replay_GetSpeedStep(), 3);

  // To the lobby only from the shown overlay: leave the room, then quit.
  Find("<OVERLAY>/ToLobby")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(PostedRaceEvents().empty());
  Replay_SetViewedOnline(1);
  SimGUI_ShowOverlay();
  Find("<OVERLAY>/ToLobby")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(PostedRaceEvents(), (std::vector<int>{kRaceEventLeaveRoom, kRaceEventQuit}));

  // A header of the race table sorts by its number.
  Find("<OVERLAY>/<HEADER4>")->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(gSimSortColumn, 4);
  SimGUI_RaceRunStart();
  EXPECT_EQ(gSimSortColumn, 1) << "every run starts sorted by the first column";

  // Race again offline: at once, and the button stays pressed.
  GUI* again = Find("<OVERLAY>/<RACEAGAIN>");
  again->Enable(1);
  again->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(PostedRaceEvents(), std::vector<int>{kRaceEventRaceAgain});
  EXPECT_FALSE(again->IsEnabled());
}

TEST_F(SimGui, TheResultsLayoutFollowsTheKindOfRace) {
  const struct {
    std::vector<int32_t> answers;
    uint8_t drag;
    const char* layout;
    const char* child;  // a table only that layout has
  } cases[] = {
      {{kRqTestDrive}, 1, "view.RaceResults.TestDrive", "<TABLEPERFORMANCE>"},  // the test drive wins over drag
      {{kRqTestDrive, kRqTimeTrial, kRqClubRace, kRqSimResults}, 0, "view.RaceResults.TestDrive", "<TABLEPERFORMANCE>"},
      {{kRqTimeTrial, kRqClubRace}, 1, "view.RaceResults.Drag", "<TABLEDRAG>"},
      {{kRqTimeTrial, kRqClubRace, kRqSimResults}, 0, "view.RaceResults.Trial", "<TABLELEADER>"},
      {{kRqClubRace, kRqSimResults}, 0, "view.RaceResults.Club", "<TABLECLUBSTANDINGS>"},
      {{kRqSimResults}, 0, "view.RaceResults.Race", "<PROMOTION>"},
      {{}, 0, "view.RaceResults.ArcRace", "<TABLERACER>"},
  };
  AnsweringRules rules;
  for (const auto& c : cases) {
    rules.answers = c.answers;
    RaceRules_Install();
    gRaceRules = &rules;
    gDragRace = c.drag;
    Create();
    GUI* overlay = Find("<OVERLAY>");
    ASSERT_NE(overlay, nullptr);
    EXPECT_STREQ(overlay->GetChildrenFileName(), c.layout);
    EXPECT_NE(overlay->FindChild(c.child), nullptr) << c.layout;
    for (const char* common : {"<BASERR>", "<PLACE>", "<PLAYERSUMMARY>", "<RACEAGAIN>"})
      EXPECT_NE(overlay->FindChild(common), nullptr) << c.layout << " " << common;
    EXPECT_FALSE(overlay->IsVisible());
    SimGUI_Destroy();
    EXPECT_EQ(gSimInterface, nullptr);
    EXPECT_EQ(gSimSystem, nullptr);
  }
}

// The race draws its panels over the 3D view: a panel whose widgets fall back on the system's
// built-in colours (white ground, black edges) or a box that gives corner colours it does not
// draw hides the track behind a white block. Every widget of every race layout takes its colours
// from a palette of the palettes file, and every box with corner colours draws them.
void CheckPanelColours(GUI* widget, const std::string& path, GColor builtInBackground) {
  for (uint32_t i = 0; i < widget->GetChildCount(); ++i) {
    GUI* child = widget->GetChild(i, GORDER_ID);
    const std::string at = path + "/" + (child->mName.GetText() ? child->mName.GetText() : "?");
    // The tooltip is the front end's shared one, in a tooltip's classic colours.
    if (at == "/<DEFAULT_TOOLTIP>") continue;
    gSimSystem->SelectPalette(child->GetPalette());
    EXPECT_NE(gSimSystem->GetPaletteColor(CLRS_BACKGROUND).GetValueWord(), builtInBackground.GetValueWord())
        << at << " has no palette of the palettes file";
    if (child->IsA("GImageBox")) {
      const auto* box = static_cast<GImageBox*>(child);
      if (box->mColorUL | box->mColorUR | box->mColorBL | box->mColorBR) {
        EXPECT_TRUE(box->mBoxStyle & IBS_GOURAUD) << at << " gives corner colours it does not draw";
      }
    }
    CheckPanelColours(child, at, builtInBackground);
  }
}

TEST_F(SimGui, EveryPanelOfEveryRaceLayoutDrawsInItsOwnColours) {
  const struct {
    std::vector<int32_t> answers;
    uint8_t drag;
  } kinds[] = {{{kRqTestDrive}, 0}, {{kRqTimeTrial, kRqClubRace}, 1},          {{kRqTimeTrial, kRqSimResults}, 0},
               {{kRqClubRace, kRqSimResults}, 0}, {{kRqSimResults}, 0}, {{}, 0}};
  AnsweringRules rules;
  for (const auto& k : kinds) {
    rules.answers = k.answers;
    RaceRules_Install();
    gRaceRules = &rules;
    gDragRace = k.drag;
    Create();
    ASSERT_NE(gSimSystem, nullptr);
    gSimSystem->SelectPalette(0);
    const GColor builtIn = gSimSystem->GetPaletteColor(CLRS_BACKGROUND);
    CheckPanelColours(gSimInterface, "", builtIn);
    SimGUI_Destroy();
  }
}

// The clock's every look is a tick later and lets one more simulation tick fall due, with the
// control ring fed as the input thread would: every pass of the modal run is a race frame.
int32_t gRaceTickAt = 0;
int32_t RacingTicks() {
  ++gSimTickTarget;
  const tControlSample sample{};
  Ring_Push(&sample);
  return ++gClockTicks;
}
void OverAfterTwentyRuns(void*) {
  Note("Sc64");
  if (++gRaceTickAt == 20) SimGUI_PostRaceEvent(kRaceEventOver);
}

TEST_F(SimGui, TheRunTicksTheRaceUntilARaceOverEventEndsItWith23) {
  Create();
  Sim_FreeSchedules();
  gSched32 = Sched_Create("Sc32", 4);
  gSched64 = Sched_Create("Sc64", 4);
  Sched_Add(gSched64, OverAfterTwentyRuns, nullptr, 0);
  gRaceTickAt = 0;
  gplat::TIMER_setticksource(RacingTicks);
  gSimTickTarget = 1;
  SimGUI_RaceRunStart();
  EXPECT_EQ(Sim_Run(), kSimExitRaceOver);
  EXPECT_GE(Count("Sc64"), 20);
  EXPECT_TRUE(gSimFrameDone[3]) << "the last frame was completed";
}

TEST_F(SimGui, ItsOwnLoopRunsUntilARaceEventEndsIt) {
  SimGUI_cUserInterface* ui = Create();
  // Realised as a modal run would; the queue reaches only the modal widget's tree.
  ui->mStyle |= GS_MODAL;
  ASSERT_EQ(ui->Realize(), 1);
  gGameState = 3;
  // The interface's own events are not the race's: leaving a room offline changes nothing.
  SimGUI_PostRaceEvent(kRaceEventLeaveRoom);
  SimGUI_PostRaceEvent(kRaceEventOver);
  EXPECT_EQ(SimGUI_RunLoop(ui), kSimExitRaceOver);
  EXPECT_EQ(gGameState, 3);
  EXPECT_EQ(SimGUI_RunLoop(nullptr), 0);
  ui->Unrealize();
}

TEST_F(SimGui, AMissingLayoutAbortsTheRaceAndLeavesNoToolkitBehind) {
  UseInstallation(env_.dir().c_str());  // an installation without the race screen's files
  gLoadAbortKind = 0;
  SimGUI_Create();
  EXPECT_EQ(gLoadAbortKind, 3);
  SimGUI_Destroy();
  EXPECT_EQ(gSimInterface, nullptr);
  EXPECT_EQ(gSimSystem, nullptr);
  // The front end (or the next race) can start the toolkit again.
  ASSERT_EQ(GStartup(1u << 20), 0);
  EXPECT_EQ(GShutdown(), 0);
}

TEST_F(SimGui, TheReplayOverlayGoesAfterIdleTimeAndComesBackWithInput) {
  SimGUI_cUserInterface* ui = Create();
  gReplayRace = 1;
  Replay_SetViewedOnline(1);
  SimGUI_RaceRunStart();
  EXPECT_TRUE(gSimOverlayShown && gSimVcrShown) << "the replay of the race just run shows its results";
  for (int i = 0; i < 385; ++i) SimGUI_ReplayOverlayTimer();
  EXPECT_TRUE(Shown("<OVERLAY>") && Shown("<VCR>")) << "384 calls without input keep both";
  SimGUI_ReplayOverlayTimer();
  EXPECT_FALSE(Shown("<OVERLAY>") || Shown("<VCR>"));
  EXPECT_EQ(gSimOverlayShown + gSimVcrShown, 0);

  ui->DispatchEvent(GEVENT_KEYDOWN, 30, 0);  // any key
  SimGUI_ReplayOverlayTimer();
  EXPECT_TRUE(Shown("<OVERLAY>") && Shown("<VCR>"));

  // Put away with the panel's minimise button: a mouse move brings back only the panel.
  for (int i = 0; i < 400; ++i) SimGUI_ReplayOverlayTimer();
  gSimOverlayMinimized = 1;
  ui->OnMouseMove(GPoint(3, 0), 0);
  SimGUI_ReplayOverlayTimer();
  EXPECT_TRUE(Shown("<VCR>"));
  EXPECT_FALSE(Shown("<OVERLAY>"));

  // Results arriving count as input.
  for (int i = 0; i < 400; ++i) SimGUI_ReplayOverlayTimer();
  ui->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventRefreshResults, 0);
  EXPECT_EQ(ui->mIdleCount, 0);
}

TEST_F(SimGui, AReplayOfASavedFileNeverShowsTheOverlay) {
  Create();
  gReplayRace = 1;
  Replay_SetViewedOnline(0);
  SimGUI_RaceRunStart();
  for (int i = 0; i < 500; ++i) {
    SimGUI_ReplayOverlayTimer();
    if (i == 450) SimGUI_cUserInterface::ClearIdle();
    EXPECT_FALSE(Shown("<OVERLAY>")) << i;
  }
  EXPECT_TRUE(Shown("<VCR>"));
  // Outside a replay the timer does nothing.
  gReplayRace = 0;
  SimGUI_HideVcr();
  SimGUI_ReplayOverlayTimer();
  EXPECT_FALSE(Shown("<VCR>"));
}

TEST_F(SimGui, TheCursorShowsWhileSomethingWantsTheMouse) {
  SimGUI_cUserInterface* ui = Create();
  ASSERT_EQ(ui->Realize(), 1);
  int32_t modalOk = 0;
  GModalPush(ui, modalOk);
  ASSERT_TRUE(modalOk);
  const struct {
    const char* what;
    bool otherModal, overlay, vcr, chat;
    int32_t state;
    float idleSeconds;
    int steeringOption;
    bool cursor;
  } cases[] = {
      {"racing, steering by mouse", false, false, false, false, 3, 0.0f, 1, false},
      {"racing, fresh input, no mouse steering", false, false, false, false, 3, 3.9f, 0, true},
      {"racing, idle, no mouse steering", false, false, false, false, 3, 4.1f, 0, false},
      {"another modal widget on top", true, false, false, false, 3, 10.0f, 1, true},
      {"results overlay", false, true, false, false, 3, 10.0f, 1, true},
      {"replay panel", false, false, true, false, 3, 10.0f, 1, true},
      {"chat entry", false, false, false, true, 3, 10.0f, 1, true},
      {"pause menu", false, false, false, false, 4, 10.0f, 1, true},
      {"halted under the pause menu", false, false, false, false, 5, 10.0f, 1, true},
  };
  GInterface other(nullptr);
  for (const auto& c : cases) {
    if (c.otherModal) GModalPush(&other, modalOk);
    gSimOverlayShown = c.overlay;
    gSimVcrShown = c.vcr;
    gSimChatShown = c.chat;
    gGameState = c.state;
    Mouse_SetAllowed(c.steeringOption);
    GMouseDevice mouse;
    mouse.Reset();  // the last input is now
    gClockTicks += static_cast<int32_t>(c.idleSeconds * 128.0f);
    Input_SetMouseSteering(0);
    ui->OnTick(0);
    EXPECT_EQ(gSimCursorShown != 0, c.cursor) << c.what;
    EXPECT_EQ(SimGUI_IsCursorShown() != 0, c.cursor) << c.what;
    if (c.steeringOption) {
      EXPECT_EQ(Input_IsMouseSteeringActive() != 0, !c.cursor) << c.what;
    }
    if (c.otherModal) GModalRemove(&other);
  }
  GModalRemove(ui);
  gGameState = 3;
  gSimOverlayShown = gSimVcrShown = gSimChatShown = 0;
  ui->Unrealize();
}

TEST_F(SimGui, TheHudShowsOnlyWhenNothingCoversIt) {
  Create();
  EXPECT_TRUE(SimGUI_IsHudVisible());
  gGameOptions.hud.bShowHud = 0;
  EXPECT_FALSE(SimGUI_IsHudVisible());
  gGameOptions.hud.bShowHud = 1;
  Replay_SetViewedOnline(1);
  SimGUI_ShowOverlay();
  EXPECT_FALSE(SimGUI_IsHudVisible());
  SimGUI_HideOverlay();
  SimGUI_ShowPause();
  auto* hudTab = static_cast<GButton*>(Find("<PAUSE>/<TAB_HUD>"));
  auto* camTab = static_cast<GButton*>(Find("<PAUSE>/<TAB_CAMERAS>"));
  camTab->mChecked = 1;
  hudTab->mChecked = 0;
  EXPECT_FALSE(SimGUI_IsHudVisible()) << "the pause menu on another tab covers the HUD";
  camTab->mChecked = 0;
  hudTab->mChecked = 1;
  EXPECT_TRUE(SimGUI_IsHudVisible()) << "its HUD tab shows what it changes";
  SimGUI_HidePause();
  SimGUI_Destroy();
  EXPECT_FALSE(SimGUI_IsHudVisible());
  EXPECT_EQ(SimGUI_PostRaceEvent(1), 0);
}

}  // namespace
}  // namespace racetest

// ---------------------------------------------------------------- the replay panel and its dialogs

namespace racetest {
namespace {

// Scripted answers to the boxes the dialogs open, in order: a style and, for an input box, the
// name typed. Every box seen is noted by its style (0 for a dialog that is not a styled box).
struct tAnswer {
  int32_t result;
  const char* typed;
};
std::vector<tAnswer> gAnswers;
std::vector<int32_t> gBoxesSeen;
int32_t Answer(GUI* box, int32_t style) {
  gBoxesSeen.push_back(style);
  if (gAnswers.empty()) return 3;
  const tAnswer a = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  if (a.typed)
    if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(a.typed));
  return a.result;
}

class ReplayPanel : public SimGui {
 protected:
  void SetUp() override {
    SimGui::SetUp();
    Create();
    gReplayRace = 1;
    gGameState = 3;
    gAnswers.clear();
    gBoxesSeen.clear();
    FeSetBoxAnswerer(Answer);
    // No last race of this number exists in the demo installation.
    GmeSetup_Set32(kRsRaceId, 54321);
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    Replay_SetSpeedStep(2);
    gSimOverlayMinimized = 0;
    SimGui::TearDown();
  }
  static bool Checked(const char* path) { return static_cast<GButton*>(Find(path))->mChecked != 0; }
  // The events the handlers posted, handled as the interface would.
  static void HandlePosted() {
    for (int e : PostedRaceEvents()) Sim_HandleEvent(e);
  }
};

TEST_F(ReplayPanel, StopTwiceHaltsThenPlaysAndTheButtonsFollowOnRefresh) {
  SimGUI_ShowVcr();
  EXPECT_FALSE(Checked("<VCR>/<STOP>"));
  Find("<VCR>/<STOP>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  HandlePosted();
  EXPECT_EQ(gGameState, 6);
  SimGUI_ShowVcr();
  EXPECT_TRUE(Checked("<VCR>/<STOP>"));
  Find("<VCR>/<STOP>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  HandlePosted();
  EXPECT_EQ(gGameState, 3);
  SimGUI_ShowVcr();
  EXPECT_FALSE(Checked("<VCR>/<STOP>"));

  const struct {
    int step;
    const char* button;
  } speeds[] = {{0, "<VCR>/<QUARTER SPEED>"}, {1, "<VCR>/<HALF SPEED>"}, {3, "<VCR>/<TWICE SPEED>"},
                {2, "<VCR>/<NORM SPEED>"}};
  for (const auto& s : speeds) {
    Replay_SetSpeedStep(s.step);
    SimGUI_ShowVcr();
    EXPECT_TRUE(Checked(s.button)) << s.button;
  }
  EXPECT_EQ(SimGUI_SpeedLabel(0).substr(SimGUI_SpeedLabel(0).size() - 5), " 1/4x");
  EXPECT_EQ(SimGUI_SpeedLabel(7).substr(SimGUI_SpeedLabel(7).size() - 3), " 1x");
  Replay_SetSpeedStep(3);
  GUI* sender = Find("<VCR>/<STOP>");
  SimGUI_Event_CycleSpeed(sender, 0, 0, 0);
  EXPECT_EQ(Replay_GetSpeedStep(), 0) << "double wraps to quarter";
}

TEST_F(ReplayPanel, MinimiseKeepsTheOverlayAwayUntilPressedAgain) {
  Replay_SetViewedOnline(1);
  SimGUI_RaceRunStart();
  ASSERT_TRUE(Shown("<OVERLAY>"));
  Find("<VCR>/<MINIMIZE>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_FALSE(Shown("<OVERLAY>"));
  SimGUI_ShowVcr();
  EXPECT_TRUE(Checked("<VCR>/<MINIMIZE>"));
  for (int i = 0; i < 100; ++i) SimGUI_ReplayOverlayTimer();
  EXPECT_FALSE(Shown("<OVERLAY>")) << "the timer leaves it away";
  Find("<VCR>/<MINIMIZE>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(Shown("<OVERLAY>"));
  SimGUI_ShowVcr();
  EXPECT_FALSE(Checked("<VCR>/<MINIMIZE>"));

  // A saved file's replay has no results: no minimise button.
  Replay_SetViewedOnline(0);
  SimGUI_ShowVcr();
  EXPECT_FALSE(Find("<VCR>/<MINIMIZE>")->IsVisible());
}

TEST_F(ReplayPanel, TheSaveDialogAsksAgainForANameAndStopsAtADeclinedReplace) {
  SimGUI_ShowVcr();
  // An empty name, confirmed: asked again; then cancelled.
  gAnswers = {{2, "   "}, {2, nullptr}, {3, nullptr}};
  Find("<VCR>/Save")->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gBoxesSeen, (std::vector<int32_t>{515, 3, 515}));
  EXPECT_EQ(PostedRaceEvents(), (std::vector<int>{kRaceEventReplayStop, kRaceEventReplayPlay}))
      << "halted for the dialog, then played on";

  // A name that exists, replace declined: no save and no second question.
  char path[512];
  ASSERT_TRUE(Replay_SavedPath("taken", path, sizeof path));
  std::filesystem::create_directories(std::filesystem::path(FILE_hostpath(path)).parent_path());
  { std::ofstream(FILE_hostpath(path)) << "old"; }
  gBoxesSeen.clear();
  gAnswers = {{2, "taken"}, {3, nullptr}};
  SimGUI_SaveReplayDialog();
  EXPECT_EQ(gBoxesSeen, (std::vector<int32_t>{515, 4}));
  EXPECT_EQ(testsupport::ReadFile(FILE_hostpath(path)), "old");
  std::filesystem::remove(FILE_hostpath(path));
  PostedRaceEvents();

  // A save that fails says so; a dialog opened while halted leaves the replay halted.
  gGameState = 6;
  gBoxesSeen.clear();
  gAnswers = {{2, "nothing to copy"}, {2, nullptr}};
  SimGUI_SaveReplayDialog();
  EXPECT_EQ(gBoxesSeen, (std::vector<int32_t>{515, 1})) << "the could-not-save box";
  EXPECT_EQ(Replay_SavedExists("nothing to copy"), 0);
  EXPECT_TRUE(PostedRaceEvents().empty());
}

TEST_F(ReplayPanel, TheViewDialogListsTheLastRaceAndKeepsOpenOnABadFile) {
  struct tSeen {
    int rows = -1;
    std::string first;
    bool okAfterSelect = false, deleteAfterSelect = true;
    bool chosenAfterOk = true;
  };
  static tSeen seen;
  seen = tSeen{};
  FeSetBoxAnswerer([](GUI* box, int32_t style) -> int32_t {
    gBoxesSeen.push_back(style);
    if (!box->IsA("VViewReplayDlg")) return 2;  // the missing-file box
    auto* dlg = static_cast<VViewReplayDlg*>(box);
    auto* list = static_cast<GListBox*>(box->FindChild("<LIST>"));
    seen.rows = list->GetRowCount();
    seen.first = list->GetItem(0, 0)->mText.GetText();
    list->SelectItem(0, 1);
    dlg->OnChildNotify(list, LEVENT_SELCHANGED, 0, 0);
    seen.okAfterSelect = box->FindChild("<OK>")->IsEnabled();
    seen.deleteAfterSelect = box->FindChild("<DELETE>")->IsEnabled();
    dlg->OnChildNotify(box->FindChild("<OK>"), BEVENT_PRESSED, 0, 0);  // no last race: refused
    seen.chosenAfterOk = dlg->IsReplayChosen();
    return 3;  // then cancelled
  });
  EXPECT_EQ(ViewReplay_LoadReplay(gSimInterface, BEVENT_PRESSED, 0, 0), 0);
  EXPECT_EQ(seen.rows, 1 + static_cast<int>(ViewReplay_ListSaved().size()));
  EXPECT_EQ(seen.first, "<Last Replay>");
  EXPECT_TRUE(seen.okAfterSelect);
  EXPECT_FALSE(seen.deleteAfterSelect) << "the last race cannot be deleted";
  EXPECT_FALSE(seen.chosenAfterOk);
  EXPECT_EQ(gBoxesSeen, (std::vector<int32_t>{0, 2})) << "the dialog, then the missing-file box";
  EXPECT_FALSE(Replay_IsRequested());
}

// The HUD over the race screen, built from the installation's generated layouts: every tagged
// widget of the standard view, the time-trial layout for timed races, the latency light's shape.
TEST_F(SimGui, TheHudBuildsFromTheGeneratedLayouts) {
  AnsweringRules rules;
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed);
    rules.answers = timed ? std::vector<int32_t>{kRqTimeTrial} : std::vector<int32_t>{};
    RaceRules_Install();
    gRaceRules = &rules;
    Create();
    VHud* hud = Hud_Get();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(gSimInterface->FindChild("<HUD>"), static_cast<GUI*>(hud));
    auto* view = static_cast<VStandardView*>(hud->FindChildById(hud->standardViewId));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetChildrenFileName(), timed ? "hud.standard.tt" : "hud.standard");
    for (const uint32_t id : {view->splitTitleId, view->splitId, view->lapTimeTitleId, view->lapTimeId,
                              view->lapCountId, view->lapCountTitleId, view->placeId, view->ofPlaceId,
                              view->oppListId, view->aheadId, view->aheadTitleId, view->nitrousId,
                              view->nitrousTitleId, view->steeringId, view->steeringAltId})
      EXPECT_NE(id, 0u);
    GUI* list = view->FindChild("<OPPLIST>");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->IsA("VOpponentList"));
    EXPECT_NE(static_cast<VOpponentList*>(list)->latencyBitmap.GetHandle(), 0);
    EXPECT_TRUE(view->FindChild("<STEERINGALT>")->IsA("GSliderBar"));
    EXPECT_NE(hud->FindChildById(hud->mapId), nullptr);
    SimGUI_Destroy();
  }
}

}  // namespace
}  // namespace racetest
