// The player's car controls: each pass the local input state (or a replayed player's) becomes the
// requests of the car's control block, its gear, handbrake, horn, clutch, nitrous, lights and
// reset request; and the options pages' binding tools: key names, the rest positions of the
// controllers' axes and the detection of a newly pressed button, hat or moved axis.
//
// Main thread: the per-car driver task during a race, the options pages outside it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Cars_tCar;

// A binding code: the kind in bits 0..7 (as shell/device.h reads it).
//   1 axis:   end value in 8..15, start value in 16..23, axis + 16 x device in 24..31
//   2 button: button 0..31 in 8..15, device in 28..31
//   3 hat:    direction 1..8 in 8..15, hat 0..3 in 20..23, device in 28..31
//   4 key:    set-1 scan code in 8..15 (0x80 added for extended keys), character in 16..23
constexpr uint32_t kBindAxis = 1, kBindButton = 2, kBindHat = 3, kBindKey = 4;

// Copies the local input state into the car's control block. While the race interface holds the
// controls only the pedals and steering are copied. A reset request above 50 mph (or refused by
// the race) plays the refusal sound for the local car instead.
void Control_ReadPlayer(Cars_tCar* car);
// The race interface holds the controls while its chat entry is shown: the interface installs
// that answer when the game main starts (SimGUI_Install). Before that, or with the entry empty,
// no chat line is being typed.
struct tSimGUIHooks {
  int (*isChatShown)();
};
// Null takes the interface away again.
void Control_SetSimGUIHooks(const tSimGUIHooks* hooks);

// The display text of a key binding, written into `out` (always terminated, cut to `size`):
// the named keys by their game text, a printable character in upper case, else "???".
void Control_KeyName(uint32_t binding, char* out, size_t size);
// The key code of a scan code for the named keys that have one: Backspace 8, Tab 9, Enter 13,
// and the keypad's navigation keys (and their extended twins) as the base scan code x 256; else 0.
int Control_ScanToKey(int scan);

// Records where every enabled axis of every controller rests, for the detection below.
void Control_CaptureRests();
// The rest of a controller's axis as captured (0..255); 0 for indices out of range.
int Control_AxisRest(int device, int axis);
// The binding the player is making now: the first controller (in order) with a button down, a
// hat pushed or an axis moved more than a quarter of its range from its rest; 0 when none.
uint32_t Control_DetectBinding();
// Whether two bindings would clash: same key, same code, or two ranges of one axis that meet or
// share an end.
bool Control_SameBinding(uint32_t a, uint32_t b);
// Called after the control options are loaded or changed; nothing depends on them here.
void Control_ApplySettings();
