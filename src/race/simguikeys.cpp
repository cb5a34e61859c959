#include "race/simguikeys.h"

#include <iterator>

#include "audio/audiocmn.h"
#include "graphics/winstate.h"
#include "gui/gui.h"
#include "race/hudopts.h"
#include "race/minimap.h"
#include "race/sim.h"
#include "render/camera.h"
#include "render/screen.h"
#include "shell/krv.h"
#include "track/bworld.h"

namespace {

struct KeyRow {
  int32_t key;
  int action;
};

// The camera keys while the pause menu shows its cameras tab.
constexpr KeyRow kCamerasTabKeys[] = {
    {kSimKeyF1, 14},     {kSimKeyF1 + 1, 13}, {kSimKeyF1 + 2, 12}, {kSimKeyF1 + 3, 11}, {kSimKeyF1 + 4, 16},
    {kSimKeyF1 + 5, 15}, {kSimKeyF1 + 6, 17}, {kSimKeyF11, 3},     {kSimKeyF12, 2},
};

// The pause menu on any other tab, or in a replay.
constexpr KeyRow kPauseKeys[] = {{kSimKeyF1 + 4, 19}, {kSimKeyF1 + 5, 18}, {kSimKeyF1 + 6, 17}};

// First presses without a modifier while racing.
constexpr KeyRow kRaceKeys[] = {
    {kSimKeyTab, 5},     {kSimKeyF1, 14},     {kSimKeyF1 + 1, 13}, {kSimKeyF1 + 2, 12}, {kSimKeyF1 + 3, 11},
    {kSimKeyF1 + 4, 4},  {kSimKeyF1 + 6, 8},  {kSimKeyF1 + 7, 9},  {kSimKeyF1 + 8, 10}, {kSimKeyF10, 1},
    {kSimKeyF11, 3},     {kSimKeyF12, 2},     {kSimKeyF, 23},
};

template <size_t N>
int Find(const KeyRow (&rows)[N], int32_t key) {
  for (const KeyRow& row : rows)
    if (row.key == key) return row.action;
  return 0;
}

// Actions that change what a replay shows of the recorded race.
bool ReplayBlocked(int action) { return action == 8 || (action >= 11 && action <= 16); }

}  // namespace

SimGUI_tKeyAction SimGUI_KeyAction(int32_t key, int32_t flags, const SimGUI_tKeyState& state) {
  if (state.chatShown) return {};
  const bool first = (flags & kSimRepeatMask) == 0;
  const bool plain = (flags & kSimModAny) == 0;

  if (first) {
    if (plain) {
      if (key == kSimKeyEsc) return {21};
      if (key == kSimKeyBackspace) return {22};
      if (key == kSimKeyF13) return {20};
    }
    if (key == kSimKeyP && (flags & (kSimModShift | kSimModAlt))) return {20};
  }

  if (state.pauseShown) {
    if (!first || !plain) return {};
    if (state.camerasTab && !state.replay) {
      const int action = Find(kCamerasTabKeys, key);
      return {action, action != 0};
    }
    return {Find(kPauseKeys, key)};
  }

  // The map's zoom keys step on repeats too, so holding one zooms.
  if ((key == kSimKeyPadMinus || key == kSimKeyPadPlus) && plain) return {key == kSimKeyPadMinus ? 7 : 6};
  if (first && plain) return {Find(kRaceKeys, key)};
  if (key == kSimKeyF) return {23};
  return {};
}

SimGUI_tKeyState SimGUI_CurrentKeyState() {
  SimGUI_tKeyState state;
  state.chatShown = gSimChatShown != 0;
  state.pauseShown = Sim_IsPauseMenuShown() != 0;
  state.camerasTab = state.pauseShown && SimGUI_IsPauseTabSelected("<TAB_CAMERAS>");
  state.replay = gReplayRace != 0;
  return state;
}

int SimGUI_OnKey(int32_t key, int32_t flags) {
  SimGUI_cUserInterface::ClearIdle();
  const SimGUI_tKeyAction taken = SimGUI_KeyAction(key, flags, SimGUI_CurrentKeyState());
  if (taken.action == 0 || !SimGUI_DoAction(taken.action)) return 0;
  if (taken.refreshPauseTabs) SimGUI_RefreshPauseTabs(false);
  return 1;
}

bool SimGUI_DoAction(int action) {
  if (!gSimInterface || action < 1 || action > 23) return false;
  // Blocked actions still count as performed, so their keys do not reach the widgets.
  if (gReplayRace && ReplayBlocked(action)) return true;
  switch (action) {
    case 1: BWorld_CycleViewDistance(); break;
    case 2: Screen_StepViewSize(+1); break;
    case 3: Screen_StepViewSize(-1); break;
    case 4: Hud_ToggleShow(); break;
    case 5: Map_CycleMode(); break;
    case 6: Map_Zoom(0); break;
    case 7: Map_Zoom(1); break;
    case 8: Hud_ToggleElement0(); break;
    case 9: AudioCmn_ToggleRaceMusic(); break;
    case 10: AudioCmn_ToggleMute(); break;
    case 11: Camera_AdjustTrim(0, +1, 0); break;
    case 12: Camera_AdjustTrim(0, -1, 0); break;
    case 13: Camera_AdjustTrim(0, 0, +1); break;
    case 14: Camera_AdjustTrim(0, 0, -1); break;
    case 15: Camera_AdjustZoom(0, +1); break;
    case 16: Camera_AdjustZoom(0, -1); break;
    case 17:
      if (gSimPauseShown)
        SimGUI_HidePause();
      else
        SimGUI_ShowPause();
      break;
    case 18: Camera_ReverseOrbit(); break;
    case 19: Camera_ToggleOrbitPause(); break;
    case 20: Sim_Screenshot(); break;
    case 21: SimGUI_PostRaceEvent(1); break;
    case 22: SimGUI_ShowChat(); break;
    case 23: Hud_ToggleDebugOverlay(); break;
    default: break;
  }
  return true;
}

int32_t SimGUI_KeyFilter(GUI*, int32_t type, int32_t key, int32_t flags) {
  if (type != GEVENT_KEYDOWN || !(flags & kSimModAlt) || (flags & kSimRepeatMask)) return 0;
  if (key == kSimKeyEnter) {
    Window_ToggleFullScreen();
    return 1;
  }
  // Alt+F4 closes the game from the race as the window's close button does: through the race's
  // own exit, the race torn down first.
  if (key == kSimKeyF1 + 3) {
    Sim_RequestLeave();
    return 1;
  }
  return 0;
}
