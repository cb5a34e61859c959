// The key map: one control code (shell/device.h) per game action, kept in the player options
// ("ctrlMap_0" .. "ctrlMap_23"). The defaults come from "Data\Input\default_keymaps.ini" under the
// install folder: the section "Default Keyboard" for the keyboard, and for the first controller
// the section named like its product, else "Default Wheel", "Default GamePad" or "Default
// Joystick" by its class. A value is a binding such as "KEY:Up", "BUTTON:3", "AXIS:0,MH" or
// "POV:0,N"; bad ones are reported to the game log and leave the action to the keyboard's binding.
#pragma once
#include <cstdint>
#include <string>

constexpr int kKeyMapActions = 24;

// Actions, in key-map order.
enum : int {
  kActRight, kActLeft, kActGas, kActBrake, kActHandBrake, kActShiftUp, kActShiftDown, kActCamera,
  kActHorn, kActLookBehind, kActReset, kActLights, kActLookLeft, kActLookRight, kActNitro, kActClutch,
  kActGearReverse, kActGearNeutral, kActGear1, kActGear2, kActGear3, kActGear4, kActGear5, kActGear6,
};

// The ini key of each action and its built-in binding.
extern const char* const kKeyMapNames[kKeyMapActions];
extern const char* const kKeyMapBuiltIn[kKeyMapActions];

// Builds the current key map from the file (a missing file or key takes the built-in binding) and
// switches mouse steering on when there is no controller, off when there is one.
void KeyMap_SetDefaults();
// The current key map: kKeyMapActions codes.
uint32_t* KeyMap_Current();
// The code of a binding, or 0 (reported unless it names a key the table lacks). Button, axis and
// POV bindings name the first controller and must exist on it.
uint32_t KeyMap_ParseBinding(const std::string& text);
// The name a key binding gives the key of this code (the "KEY:" part's field), or null.
const char* KeyMap_KeyName(uint32_t code);
