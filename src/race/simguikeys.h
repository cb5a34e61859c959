// The in-race hot keys and actions. The interface's key operation turns a key-down (a set-1 scan
// code; the modifier bits and, in the low byte, the repeat count) into one of 23 numbered in-race
// actions for the view, the HUD, the cameras, sound, screenshots, the pause menu and the chat
// entry; a key that gives no action goes on to the widgets. The keyboard device's key filter
// switches full screen on Alt+Enter before any widget sees the key.
//
// SimGUI_OnKey, SimGUI_DoAction and SimGUI_KeyFilter are declared with the interface
// (race/simgui.h). Main thread only.
#pragma once
#include <cstdint>

#include "race/simgui.h"

// Set-1 scan codes of the hot keys.
enum : int32_t {
  kSimKeyEsc = 1,
  kSimKeyBackspace = 14,
  kSimKeyTab = 15,
  kSimKeyP = 25,
  kSimKeyEnter = 28,
  kSimKeyF = 33,
  kSimKeyLeftShift = 42,
  kSimKeyRightShift = 54,
  kSimKeyF1 = 59,   // F1 .. F10 are 59 .. 68
  kSimKeyF10 = 68,
  kSimKeyPadMinus = 74,
  kSimKeyPadPlus = 78,
  kSimKeyF11 = 87,
  kSimKeyF12 = 88,
  kSimKeyF13 = 100,
};

// Modifier groups of the key event's flags.
enum : int32_t {
  kSimModShift = 0x30000,
  kSimModCtrl = 0xC0000,
  kSimModAlt = 0x300000,
  kSimModAny = 0x3F0000,
  kSimRepeatMask = 0xFF,
};

// What of the race the hot keys depend on.
struct SimGUI_tKeyState {
  bool chatShown = false;   // the chat entry has every key
  bool pauseShown = false;  // the pause menu is up (race state 4 or 5)
  bool camerasTab = false;  // its cameras tab is the selected one
  bool replay = false;
};

struct SimGUI_tKeyAction {
  int action = 0;                 // 1..23; 0: the key gives none and goes on to the widgets
  bool refreshPauseTabs = false;  // a camera key of the pause menu's cameras tab
};

// The action a key-down gives in that state.
SimGUI_tKeyAction SimGUI_KeyAction(int32_t key, int32_t flags, const SimGUI_tKeyState& state);
// The state as the race has it now.
SimGUI_tKeyState SimGUI_CurrentKeyState();
