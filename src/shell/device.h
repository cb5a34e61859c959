// Control codes and the readers that turn one into a value 0..255. Every game control (steer left,
// gas, a gear, a menu key ...) is bound to one 32-bit code that names a device element and how to
// read it; the key maps make codes, the controls read them every input tick from the per-device
// joystick states this module keeps, refreshed by one poll of the devices the bindings use.
//
// The poll and the readers run on the input thread; the front end reads its controllers through
// the controller layer (shell/ozinput.h) into records of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/input.h"

// A control code: the kind in bits 0..7, the rest by kind:
//   1 axis:   end value B in bits 8..15, start value A in 16..23, axis 0..7 in 24..27
//   2 button: button number in bits 8..27
//   3 POV:    direction 1..8 (N, NE, E, SE, S, SW, W, NW) in bits 8..19, hat 0..3 in 20..27
//   4 key:    set-1 scan code in bits 8..15, the key's code (key-name table) in 16..31
// Axis, button and POV codes name their device (0..15) in bits 28..31. Kind 0 is unbound.
enum : uint32_t {
  kCodeUnbound = 0,
  kCodeAxis = 1,
  kCodeButton = 2,
  kCodePov = 3,
  kCodeKey = 4,
  kCodeDigital = 5,  // the reader table's digital entry; no binding has it
};
constexpr uint32_t CodeKind(uint32_t code) { return code & 0xFF; }
constexpr int CodeDevice(uint32_t code) { return static_cast<int>(code >> 28); }
constexpr uint32_t KeyCode(uint32_t keyCode, uint32_t scan) { return keyCode << 16 | (scan & 0xFF) << 8 | kCodeKey; }

constexpr int kMaxDevices = 16;

// A device's state as the last poll left it.
struct tJoyState {
  host::JoystickState raw;  // as the device gave it; buttons pressed for one read only read up
  int32_t axes[8];          // the eight axes again, in axis-number order (the axis reader's)
  uint32_t heldButtons;     // bit i: button i down for more than one read
  int32_t povDirection[4];  // 1..8, or 0 centred or between directions
};
static_assert(sizeof(tJoyState) == 132 && offsetof(tJoyState, axes) == 80);

extern tJoyState gJoyState[kMaxDevices];

// Menu-navigation flags, from the devices while a race is halted under the pause menu or a
// replay is shown.
enum : uint8_t { kMenuUp = 0x01, kMenuDown = 0x02, kMenuLeft = 0x04, kMenuRight = 0x08, kMenuEnter = 0x10 };
extern uint8_t gDeviceMenuFlags;

// Non-zero while the key is down: the main window's key-down table at (scan & 0x7F), so an
// extended key reads as the key of the same low seven bits; 0 for scan codes of 256 and more.
int Device_KeyDown(uint32_t scan);
// Zeroes the sixteen states and empties the active list.
void Device_Reset();
// Adds a device the bindings use (once; at most 16).
void Device_AddActive(int device);
// The active list, ended by 0xFF.
const uint8_t* Device_ActiveList();
// Reads every active device into its state and sets the menu-navigation flags; once per input
// tick, before any reader. A device that fails to read gets a zero state with centred axes.
void Device_PollActive();
// The reader of the code's kind: 0..255. Codes of kinds outside the table read 0.
int Device_Read(uint32_t code);
// 0 or 255: keys down (or, while menu flags are set, the menu keys their flags stand for) and
// axes past the middle; other kinds as Device_Read.
int Device_ReadDigital(uint32_t code);
