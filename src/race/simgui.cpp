#include "race/simgui.h"

#include <cstdio>
#include <cstring>

#include "cars/control.h"
#include "db/dbasync.h"
#include "frontend/fei.h"
#include "graphics/set3d.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gini.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "host/system.h"
#include "platform/thread.h"
#include "race/hud.h"
#include "race/interim.h"
#include "race/results.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/hudopts.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/screen.h"
#include "shell/channel.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/paths.h"

GUI* gSimInterface = nullptr;
SimGUI_cSystem* gSimSystem = nullptr;
uint8_t gSimOverlayShown = 0;
uint8_t gSimOverlayMinimized = 0;
uint8_t gSimVcrShown = 0;
uint8_t gSimChatShown = 0;
uint8_t gSimPauseShown = 0;
uint8_t gSimCursorShown = 0;
uint8_t gSimRaceAgainRequested = 0;
uint8_t gSimReminderShown = 0;

namespace {

constexpr uint32_t kToolkitHeap = 4194304;
constexpr uint32_t kRaceAgainNotice = 337;
constexpr const char* kControlSet = "SIMCONTROLS";
constexpr const char* kLayout = "view.SimLayout";

// The toolkit was started for the race (it must be stopped again even when the interface was
// never made, or the front end could not start its own afterwards).
bool gToolkitStarted = false;

SimGUI_cUserInterface* Interface() {
  return gSimInterface && gSimInterface->IsA("SimGUI_cUserInterface") ? static_cast<SimGUI_cUserInterface*>(gSimInterface)
                                                                       : nullptr;
}

// Our toolkit makes an empty tree from a description file it cannot find; a race without its
// layout cannot be driven, so the file is looked for first.
bool LayoutExists(const char* name) {
  GPropertyFile file(name);
  return file.GetSectionCount() > 0;
}

void Post(int code) { SimGUI_PostRaceEvent(code); }

}  // namespace

GREGISTER_CLASS(SimGUI_cUserInterface, "SimGUI_cUserInterface", "GInterface");

// ---------------------------------------------------------------- the interface

SimGUI_cUserInterface::SimGUI_cUserInterface(GUI* parent) : VInterface(parent) {
  mOnline = GmeSetup_IsOnline() ? 1 : 0;
}

SimGUI_cUserInterface::~SimGUI_cUserInterface() = default;

int SimGUI_cUserInterface::IsA(const char* name) const {
  if (name && !std::strcmp(name, "SimGUI_cUserInterface")) return 1;
  return VInterface::IsA(name);
}

int SimGUI_cUserInterface::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_RACEEVENT) return VInterface::HandleEvent(type, a, b);
  const int code = static_cast<int>(a);
  if (code == kRaceEventLeaveRoom) {
    if (GmeSetup_IsOnline() && mOnline) SimGUI_LeaveRoom();
  } else if (code == kRaceEventRefreshResults) {
    if (gReplayRace) SimGUI_FillResults(1);
    mIdleCount = 0;
  } else {
    Sim_HandleEvent(code);
  }
  return 1;
}

void SimGUI_cUserInterface::Paint(GSystem*) {
  Render_Frame();
  // The 3D frame leaves the driver in its own states; the widgets draw over it from the states
  // the frame started them with (without blending a text's glyphs are solid blocks).
  if (gSimSystem) gSimSystem->ResetWidgetStates();
  else Draw_ResetRenderStates();
}

void SimGUI_cUserInterface::OnTick(int32_t) {
  // Scripts and tests that drive the client wait for this line rather than for the clock: the race
  // has shown its first frame and reads the window's events.
  if (mTicks < 2 && ++mTicks == 2) KrvPc_LogLine("The race window is up");
  if (mResult == 0 && SimGUI_CheckRoom()) Sim_Frame();
  // Items pushed by the server are handled between frames, never inside one.
  if (gSimFrameDone[3]) DbAsyncDeliver();

  const bool recentInput = GTicksToSeconds(GGetTimeSinceInput()) < kSimCursorIdleSeconds;
  const bool shown = GGetModalWidget() != this || gSimOverlayShown || Sim_IsPauseMenuShown() || gSimVcrShown ||
                     gSimChatShown || (recentInput && !Input_IsMouseSteeringEnabled());
  if (shown) {
    gSimCursorShown = 1;
    Input_SetMouseSteering(0);
    return;
  }
  gSimCursorShown = 0;
  if (Input_IsMouseSteeringEnabled()) {
    const bool wasActive = Input_IsMouseSteeringActive() != 0;
    Input_SetMouseSteering(1);
    // Steering starts from the centre, not from wherever the cursor was left.
    if (!wasActive) Input_RecentreMouse();
  }
}

int SimGUI_cUserInterface::OnKeyDown(int32_t key, int32_t flags) {
  mIdleCount = 0;
  if (SimGUI_OnKey(key, flags)) return 1;
  return GInterface::OnKeyDown(key, flags);
}

int SimGUI_cUserInterface::OnMouseMove(const GPoint& movement, int32_t flags) {
  mIdleCount = 0;
  return GUI::OnMouseMove(movement, flags);
}

void SimGUI_cUserInterface::ClearIdle() {
  if (SimGUI_cUserInterface* ui = Interface()) ui->mIdleCount = 0;
}

// ---------------------------------------------------------------- the drawing device

SimGUI_cSystem::~SimGUI_cSystem() = default;

void SimGUI_cSystem::DrawWidgetTree(GUI* root) {
  if (gSimVcrShown) SimGUI_ShowVcr();
  // While a frame is being computed (or a replay stands at its end) the widgets would show a
  // half-updated race.
  if (!gSimFrameDone[0]) return;
  ProfTimer_Start(13);
  FESystem::DrawWidgetTree(root);
  ProfTimer_Stop(13);
}

void SimGUI_cSystem::DrawCursor() {
  if (gSimCursorShown) {
    Input_ReleaseMouseClip();
    FESystem::DrawCursor();
  } else {
    // Mouse steering: the mouse stays in the window and no cursor is drawn.
    Input_ClipMouse();
  }
}

void SimGUI_cSystem::Present() {
  ProfTimer_Start(20);
  if (!SYS_isdriverlocked()) {
    if (PELTRO_sync) PELTRO_sync(0);
    Draw_ReadColourProbe();
    if (PELTRO_pageflip) PELTRO_pageflip();
  }
  ProfTimer_Stop(20);
}

GColor SimGUI_cSystem::GetClearColor() {
  // The sky's bytes are blue, green, red.
  return GColor(0xFF000000u | (uint32_t{gHrzSkyColour[2]} << 16) | (uint32_t{gHrzSkyColour[1]} << 8) |
                uint32_t{gHrzSkyColour[0]});
}

// ---------------------------------------------------------------- life cycle

namespace {

// A failed step of the creation: the race run is aborted (the race set-up tests the abort).
void AbortCreate() { Krv_RequestAbort(0); }

const char* ResultsLayout() {
  auto ask = [](int32_t query) { return gRaceRules && gRaceRules->Query(query, nullptr) != 0; };
  if (ask(kRqTestDrive)) return "view.RaceResults.TestDrive";
  if (gDragRace) return "view.RaceResults.Drag";
  if (ask(kRqTimeTrial)) return "view.RaceResults.Trial";
  if (ask(kRqClubRace)) return "view.RaceResults.Club";
  if (ask(kRqSimResults)) return "view.RaceResults.Race";
  return "view.RaceResults.ArcRace";
}

}  // namespace

void SimGUI_Create() {
  DbAsyncSubscribe(kRaceAgainNotice, SimGUI_OnRaceAgainNotice);
  Results_SubscribeServer();
  gSimRaceAgainRequested = 0;

  if (GStartup(kToolkitHeap) != 0) {
    AbortCreate();
    return;
  }
  gToolkitStarted = true;
  GSetViewScale(GRect(0, 0, 800, 600), GRect(gScreenRect.x, gScreenRect.y, gScreenRect.width, gScreenRect.height));
  GSetDescriptionPath(Paths_GetPath(17));
  GSetDataPath(Paths_GetPath(1));

  auto* keyboard = new GKeyboardDevice;
  keyboard->SetKeyHook(SimGUI_KeyFilter);
  GAddFrameHandler(keyboard);
  GAddFrameHandler(new GMouseDevice);
  GSetDoubleClickTime(FeDoubleClickTicks(host::DoubleClickTime()));

  FeInstallTextProvider();
  FeLoadGuiResources(kControlSet);

  gSimSystem = new SimGUI_cSystem;
  gSimSystem->LoadPalettes();
  gSimSystem->LoadFonts();
  gSimSystem->LoadCursors();
  gSimSystem->MakeCurrent();
  FePreloadArtShapes(gSimSystem, "SIMART");

  gSimInterface = GCreateInterface("SimUI", "SimGUI_cUserInterface");
  if (!gSimInterface) {
    AbortCreate();
    return;
  }
  // The race's picture is the interface's own paint, and the toolkit paints nothing of a widget
  // with empty bounds: a description that gives none makes it cover the whole screen.
  if (gSimInterface->mBounds.width <= 0 || gSimInterface->mBounds.height <= 0) gSimInterface->mBounds = GGetVirtualRect();
  gSimInterface->SetChildrenFile(kLayout);
  if (!LayoutExists(kLayout) || gSimInterface->CreateChildrenTree() != 0) {
    AbortCreate();
    return;
  }
  SimGUI_AddDefaultToolTip();

  if (GUI* overlay = gSimInterface->FindChild("<OVERLAY>")) {
    const char* results = ResultsLayout();
    overlay->Enable(0);
    overlay->Show(0);
    gSimOverlayShown = 0;
    gSimOverlayMinimized = 0;
    overlay->SetChildrenFile(results);
    if (!LayoutExists(results) || overlay->CreateChildrenTree() != 0) {
      AbortCreate();
      return;
    }
  }

  Hud_Create(gSimInterface);

  SimGUI_SetPanel(true, "<VCR>", &gSimVcrShown);
  SimGUI_SetPanel(true, "<PAUSE>", &gSimPauseShown);
  SimGUI_SetPanel(true, "<CAREDITOR>", &gSimPauseShown);
  SimGUI_SetPanel(true, "<CHAT_OUT>", &gSimChatShown);
  Input_SetMouseSteering(1);
}

void SimGUI_RaceRunStart() {
  if (!gSimInterface) return;
  gSimSortColumn = 1;
  if (gReplayRace) {
    if (Replay_WasOnline() && !gSimOverlayMinimized) SimGUI_ShowOverlay();
    SimGUI_ShowVcr();
  } else {
    SimGUI_HideOverlay();
    SimGUI_HideVcr();
    gSimRaceAgainRequested = 0;
  }
  SimGUI_FillControlList();
  SimGUI_HideReminder();
}

void SimGUI_Destroy() {
  if (gSimInterface) {
    GDestroyWidget(gSimInterface);
    gSimInterface = nullptr;
  }
  // A creation that failed part way leaves the device and the toolkit up: they go too.
  if (gSimSystem) {
    gSimSystem->ReleaseCurrent();
    delete gSimSystem;
    gSimSystem = nullptr;
  }
  if (gToolkitStarted) {
    FeReleaseGuiResources(kControlSet);
    GShutdown();
    gToolkitStarted = false;
  }
  gSimOverlayShown = gSimVcrShown = gSimChatShown = gSimPauseShown = gSimCursorShown = gSimReminderShown = 0;
  DbAsyncUnsubscribe(kRaceAgainNotice);
  Results_UnsubscribeServer();
}

// ---------------------------------------------------------------- events and panels

int SimGUI_PostRaceEvent(int code) {
  if (!gSimInterface) return 0;
  return gSimInterface->PostEvent(QLEVENT_RACEEVENT, code, 0);
}

void SimGUI_EndRun(int code) {
  if (gSimInterface) gSimInterface->EndModal(code);
}

void SimGUI_SetPanel(bool hide, const char* name, uint8_t* flag) {
  if (!gSimInterface || !name) return;
  GUI* panel = gSimInterface->FindChild(name);
  if (!panel) return;
  panel->Enable(hide ? 0 : 1);
  panel->Show(hide ? 0 : 1);
  if (flag) *flag = hide ? 0 : 1;
}

void SimGUI_ShowOverlay() {
  // The results belong to the race just run; a replay of a saved file has none to show.
  if (!Replay_WasOnline() || gSimOverlayMinimized) return;
  const bool was = gSimOverlayShown != 0;
  SimGUI_SetPanel(false, "<OVERLAY>", &gSimOverlayShown);
  // Scripts press the results' buttons only while the panel stands (a replay left alone hides it).
  if (!was && gSimOverlayShown) KrvPc_LogLine("The race results are shown again");
}

void SimGUI_HideOverlay() {
  const bool was = gSimOverlayShown != 0;
  SimGUI_SetPanel(true, "<OVERLAY>", &gSimOverlayShown);
  if (was && !gSimOverlayShown) KrvPc_LogLine("The race results are put away");
}

int SimGUI_IsOverlayShown() { return gSimInterface ? gSimOverlayShown : 0; }
int SimGUI_IsVcrShown() { return gSimInterface ? gSimVcrShown : 0; }
int SimGUI_IsChatShown() { return gSimInterface ? gSimChatShown : 0; }
int SimGUI_IsCursorShown() { return gSimInterface ? gSimCursorShown : 0; }
int SimGUI_IsPauseShown() { return gSimInterface ? gSimPauseShown : 0; }
int SimGUI_IsReminderShown() { return gSimInterface ? gSimReminderShown : 0; }

void SimGUI_Install() {
  static const tSimGUIHooks kHooks = {SimGUI_IsChatShown};
  Control_SetSimGUIHooks(&kHooks);
}

int SimGUI_IsPauseTabSelected(const char* tabName) {
  if (!gSimInterface || !tabName) return 0;
  GUI* pause = gSimInterface->FindChild("<PAUSE>");
  GUI* tab = pause ? pause->FindChild(tabName) : nullptr;
  if (!tab || !tab->IsA("GButton")) return 0;
  return static_cast<GButton*>(tab)->mChecked != 0;
}

bool SimGUI_IsHudVisible() {
  if (!gSimInterface) return false;
  if (gSimPauseShown && !SimGUI_IsPauseTabSelected("<TAB_HUD>")) return false;
  return !gSimOverlayShown && gGameOptions.hud.bShowHud != 0;
}

void SimGUI_ReplayOverlayTimer() {
  SimGUI_cUserInterface* ui = Interface();
  if (!ui || !gReplayRace) return;
  const int32_t before = ui->mIdleCount++;
  if (before <= kSimIdleLimit) {
    if (!gSimOverlayShown) SimGUI_ShowOverlay();
    if (!gSimVcrShown) SimGUI_ShowVcr();
  } else {
    SimGUI_HideOverlay();
    SimGUI_HideVcr();
  }
}

int SimGUI_RunLoop(GUI* ui) {
  if (!ui) return 0;
  while (ui->mResult == 0) {
    GProcessEvents();
    GRunFrameHandlers(ui);
    GDrawWidget(ui);
  }
  return ui->mResult;
}

// ---------------------------------------------------------------- handler hooks

int32_t gSimSortColumn = 1;

int SimGUI_Event_ToLobby(GUI*, int32_t, GEventParam, GEventParam) {
  if (!gSimOverlayShown || !gSimInterface) return 0;
  Post(kRaceEventLeaveRoom);
  Post(kRaceEventQuit);
  return 0;
}

int SimGUI_Event_RaceAgain(GUI* widget, int32_t, GEventParam, GEventParam) {
  // One press: the button stays disabled until the next run's panels are made ready.
  if (widget && widget->IsA("GButton")) widget->Enable(0);
  SimGUI_RequestRaceAgain();
  return 0;
}

int SimGUI_Event_SortResults(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!gSimOverlayShown || !widget || !widget->IsA("GText")) return 0;
  const char* name = widget->mName.GetText();
  int column = 0;
  if (name && std::sscanf(name, "<HEADER%d>", &column) == 1) {
    gSimSortColumn = column;
    SimGUI_FillResults(0);
  }
  return 0;
}

namespace {

// The replay panel's buttons act only while the panel is up.
template <int kEvent>
int ReplayPost(GUI*, int32_t, GEventParam, GEventParam) {
  if (gSimVcrShown) Post(kEvent);
  return 0;
}

template <int kStep>
int ReplaySpeed(GUI*, int32_t, GEventParam, GEventParam) {
  if (!gSimVcrShown) return 0;
  Replay_SetSpeedStep(kStep);
  // With both clocks: the race clock's share of the ticks done from here on is the speed.
  char line[96];
  std::snprintf(line, sizeof line, "The replay speed is %s from race tick %d, tick %d",
                kStep == 0 ? "1/4x" : kStep == 1 ? "1/2x" : kStep == 3 ? "2x" : "1x", gRaceTicks, gSimTicksDone);
  KrvPc_LogLine(line);
  return 0;
}

}  // namespace

int SimGUI_Event_ReplayStop(GUI*, int32_t, GEventParam, GEventParam) {
  if (gSimVcrShown) Post(Sim_IsReplayHalted() ? kRaceEventReplayPlay : kRaceEventReplayStop);
  return 0;
}

int SimGUI_Event_ReplayCameraChange(GUI*, int32_t, GEventParam, GEventParam) {
  if (!gSimVcrShown) return 0;
  Camera_NextReplayCamera(0);
  char line[64];
  std::snprintf(line, sizeof line, "The replay camera is now type %d", static_cast<int>(Camera_GetType()));
  KrvPc_LogLine(line);
  return 0;
}

int SimGUI_Event_SaveReplay(GUI*, int32_t, GEventParam, GEventParam) {
  if (gSimVcrShown) SimGUI_SaveReplayDialog();
  return 0;
}

namespace {

constexpr int32_t kPressed = BEVENT_PRESSED;
GEventHook gHookSaveReplay("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_SaveReplay", SimGUI_Event_SaveReplay);
GEventHook gHookToLobby("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ToLobby", SimGUI_Event_ToLobby);
GEventHook gHookRaceAgain("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_RaceAgain", SimGUI_Event_RaceAgain);
GEventHook gHookForward("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayForward",
                        ReplayPost<kRaceEventStepForward>);
GEventHook gHookStop("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayStop", SimGUI_Event_ReplayStop);
GEventHook gHookRecord("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayRecord",
                       ReplayPost<kRaceEventClipMark>);
GEventHook gHookBack("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayBack", ReplayPost<kRaceEventStepBack>);
GEventHook gHookRewind("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayRewind",
                       ReplayPost<kRaceEventReplayRestart>);
GEventHook gHookCamera("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayCameraChange",
                       SimGUI_Event_ReplayCameraChange);
GEventHook gHookHalf("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayHalfSpeed", ReplaySpeed<1>);
GEventHook gHookNormal("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayNormalSpeed", ReplaySpeed<2>);
GEventHook gHookQuarter("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayQuarterSpeed", ReplaySpeed<0>);
GEventHook gHookTwice("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_ReplayTwiceSpeed", ReplaySpeed<3>);
GEventHook gHookMinimize("GButton", "BEVENT_PRESSED", kPressed, "SimGUI_Event_VCRminimize", SimGUI_Event_VCRminimize);
GEventHook gHookSort("GText", "GEVENT_MOUSEUP", GEVENT_MOUSEUP, "SimGUI_Event_SortResults", SimGUI_Event_SortResults);

}  // namespace
