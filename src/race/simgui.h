// The in-race interface: the root widget of the race screen for as long as a race or a replay
// runs. Its tick drives the race (Sim_Frame), its paint draws the 3D view under the widgets, its
// key operation gives the in-race hot keys, and its modal run is what Sim_Run runs and ends with an
// exit code. It holds the race's panels (results overlay, replay controls, chat entry, controls
// reminder, pause menu) and keeps one flag per panel, which every show and hide keeps in step with
// the widget. Race events from buttons, keys and server notices reach the race state machine
// through one toolkit event, QLEVENT_RACEEVENT.
//
// Everything here runs on the main thread. Every operation does nothing, or answers 0, when no
// interface exists.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/feinterface.h"
#include "gui/fesystem.h"

class GUI;
class GSystem;
struct DbAsyncDelivery;

// The race event: the code in the first argument, 0 in the second. Codes 0 to 11 go to the race
// state machine; 12 and 13 are the interface's own.
enum : int32_t { QLEVENT_RACEEVENT = 103 };
enum : int {
  kRaceEventRefreshResults = 12,  // results arrived: refill the overlay in a replay, input again
  kRaceEventLeaveRoom = 13,       // leave the online race room
};

// Calls of the replay overlay timer without input after which the overlay and the replay panel
// go away.
constexpr int32_t kSimIdleLimit = 384;
// Seconds after the last input during which the cursor stays up (mouse steering off).
constexpr float kSimCursorIdleSeconds = 4.0f;

class SimGUI_cUserInterface : public VInterface {
 public:
  explicit SimGUI_cUserInterface(GUI* parent);
  ~SimGUI_cUserInterface() override;

  const char* GetClassName() const override { return "SimGUI_cUserInterface"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void Paint(GSystem* system) override;
  void OnTick(int32_t elapsed) override;
  // The in-race hot keys; what they do not take goes to GInterface.
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;

  // Key presses, mouse moves and race event 12 clear the idle count on the current interface
  // (nothing when there is none or the race runs another root).
  static void ClearIdle();
  // The key operation the toolkit would have run without the hot keys.
  int BaseKeyDown(int32_t key, int32_t flags) { return GInterface::OnKeyDown(key, flags); }

  int32_t mIdleCount = 0;  // replay overlay timer calls since the last input
  int32_t mOnline = 0;     // made for an online race; cleared when the room is left
  int32_t mTicks = 0;      // ticks since the race's run started: the second follows the first frame
};

// The race's drawing device.
class SimGUI_cSystem : public FESystem {
 public:
  SimGUI_cSystem() = default;
  ~SimGUI_cSystem() override;

  void DrawWidgetTree(GUI* root) override;
  void DrawCursor() override;
  void Present() override;
  GColor GetClearColor() override;
};

// The interface and its device (null when none exists), and the panel flags.
extern GUI* gSimInterface;
extern SimGUI_cSystem* gSimSystem;
extern uint8_t gSimOverlayShown;
extern uint8_t gSimOverlayMinimized;
extern uint8_t gSimVcrShown;
extern uint8_t gSimChatShown;
extern uint8_t gSimPauseShown;
extern uint8_t gSimCursorShown;
extern uint8_t gSimRaceAgainRequested;
extern uint8_t gSimReminderShown;

// Life cycle: built at race set-up, prepared before every pass of the race run, destroyed at
// teardown. A failure while building aborts the race set-up (Krv_RequestAbort).
void SimGUI_Create();
void SimGUI_RaceRunStart();
void SimGUI_Destroy();

// Posts a race event to the interface; it arrives on the next pass of the event queue.
int SimGUI_PostRaceEvent(int code);
// Ends the interface's modal run with one of Sim_Run's exit codes.
void SimGUI_EndRun(int code);
// Finds the named child; shows and enables it (hide false) or hides and disables it (hide true),
// and stores the new shown state in *flag. Nothing for a child the layout lacks.
void SimGUI_SetPanel(bool hide, const char* name, uint8_t* flag);

// Panels.
void SimGUI_ShowOverlay();  // only in the replay of the race just run, and not when minimised
void SimGUI_HideOverlay();
void SimGUI_ShowChat();
void SimGUI_HideChat();
void SimGUI_ShowReminder();
void SimGUI_HideReminder();
void SimGUI_FillControlList();
void SimGUI_AddDefaultToolTip();
void SimGUI_ShowVcr();
void SimGUI_HideVcr();
void SimGUI_ShowPause();
void SimGUI_HidePause();
void SimGUI_RefreshPauseTabs(bool camerasOnly);
void SimGUI_FillResults(int withSpeech);
// Whether the named tab button of the pause panel is the selected one; 0 without panel or tab.
int SimGUI_IsPauseTabSelected(const char* tabName);

// Queries.
int SimGUI_IsOverlayShown();
int SimGUI_IsVcrShown();
int SimGUI_IsChatShown();
// Gives the player's car controls the chat entry's state (cars/control.h); the game main calls it
// at start-up.
void SimGUI_Install();
int SimGUI_IsCursorShown();
int SimGUI_IsPauseShown();
int SimGUI_IsReminderShown();
// The HUD draws only while this is true: not over a pause menu on another tab than "<TAB_HUD>",
// not under the results overlay, and only with the HUD option on.
bool SimGUI_IsHudVisible();

// The hot keys and the in-race actions they perform.
int SimGUI_OnKey(int32_t key, int32_t flags);
bool SimGUI_DoAction(int action);
// The keyboard device's key hook: Alt+Enter switches full screen, Alt+F4 leaves the race and the game
// (Sim_RequestLeave); both are consumed.
int32_t SimGUI_KeyFilter(GUI* target, int32_t type, int32_t a, int32_t b);

// Called by Sim_Frame every second tick in a replay: hides the overlay and the replay panel after
// a while without input and brings them back with the next input.
void SimGUI_ReplayOverlayTimer();
// The online race room: the check of every frame (false when the room was lost and the run ended),
// leaving it, the server's race-again notice (message 337) and its cheat notice for this race.
int SimGUI_CheckRoom();
void SimGUI_LeaveRoom();
void SimGUI_OnRaceAgainNotice(DbAsyncDelivery* delivery);
void SimGUI_SecurityAlert();
// Race again from the results or the pause menu: at once offline, else a rematch request.
void SimGUI_RequestRaceAgain();
void SimGUI_SaveReplayDialog();

// The sort column of the race results table (1 at every run start; a click on a "<HEADERn>" text of
// the results sets n).
extern int32_t gSimSortColumn;

// Handlers bound by name in the layouts (button presses; the results headers' mouse-up). The
// replay panel's act only while the panel is shown, the results' only while the overlay is.
int SimGUI_Event_ToLobby(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimGUI_Event_RaceAgain(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimGUI_Event_SortResults(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimGUI_Event_ReplayStop(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimGUI_Event_ReplayCameraChange(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int SimGUI_Event_VCRminimize(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// Advances the replay speed and writes its label into the sender (no layout binds it).
int SimGUI_Event_CycleSpeed(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// The replay speed's label: game text 15 and " 1/4x", " 1/2x", " 1x" or " 2x".
std::string SimGUI_SpeedLabel(int step);
int SimGUI_Event_SaveReplay(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// A modal loop of the interface's own (events, frame handlers, drawing) until its result is set.
int SimGUI_RunLoop(GUI* ui);
