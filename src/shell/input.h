// The race's controls. A control table binds each game action to a control code (shell/device.h),
// filled from the key map at each race's set-up; the input thread runs Input_Tick at 32 Hz while
// the race clock runs, turning the bound devices (and the mouse, when it steers) into one control
// sample of the local car, pushed into the race's input ring, and one mask of system keys in a
// ring of 32 that the race reads a frame at a time. Small keyboard tests used elsewhere, mouse
// steering and the confinement of the cursor to the window are here too.
#pragma once
#include <atomic>
#include <cstdint>

// One control sample of the local car.
struct tControlSample {
  int8_t steering;  // -127 full left .. 127 full right
  uint8_t gas;
  uint8_t brake;
  uint8_t flags;    // kCtl*
  uint8_t event;    // kEvent*: the first newly pressed, once per press
};
static_assert(sizeof(tControlSample) == 5);

enum : uint8_t {
  kCtlBrakeDigital = 0x01,
  kCtlSteerDigital = 0x02,  // neither steering code is an axis and the mouse does not steer
  kCtlGasDigital = 0x04,
  kCtlHandbrake = 0x08,
  kCtlHorn = 0x10,
  kCtlClutch = 0x20,
  kCtlNitro = 0x40,
};
enum : uint8_t {
  kEventNone, kEventReset, kEventShiftUp, kEventShiftDown, kEventLights, kEventReverse, kEventNeutral,
  kEventGear1,  // .. kEventGear1 + 5: gears 1..6
};

// Control-table slots.
constexpr int kControlSlots = 96;
enum : int {
  kSlotLeft, kSlotRight, kSlotGas, kSlotBrake, kSlotHandbrake, kSlotHorn, kSlotClutch, kSlotNitro,
  kSlotReset, kSlotShiftUp, kSlotShiftDown, kSlotLights, kSlotReverse, kSlotNeutral, kSlotGear1,
  kSlotSystem = 32,  // .. 63: the system keys, mask bits 0..31
};
extern uint32_t gControlTable[kControlSlots];

// The system-key masks (bit 0 Escape; 27 look back, 28 change camera, 29 and 30 the side looks),
// written one ahead of the count, which the input tick raises and the race's start clears.
constexpr int kSysKeyMasks = 32;
extern std::atomic<uint32_t> gSysKeyMasks[kSysKeyMasks];
extern std::atomic<int32_t> gSysKeyMaskCount;

// While set, the local car's controls read nothing (the race sets it).
extern std::atomic<uint8_t> gRaceInputHold;
// The local car's controls, as Input_ReadLocal took them last.
extern tControlSample gLocalInput;

// Race set-up: the device states and active list cleared, mouse steering set up from the options,
// the table, mask ring and event latches cleared, the key map bound and the system keys written.
void Input_Setup();
// Binds the current key map into the table (Left and Right swapped on a mirrored race); every
// device a binding names becomes active. Also after the options change the key map.
void KeyMap_ApplyControlMap();
// Sets one slot, activating its device.
void Input_SetSlot(int slot, uint32_t code);
// The input thread's sampling (see above).
void Input_Tick();
// Takes the race's current sample into gLocalInput: zero while the input is held; an event
// already taken from the previous sample is not taken again.
void Input_ReadLocal();

// The race's input ring (race/ring.h) as the sampler sees it, installed by the race when the game
// starts: the input tick pushes each sample into it (1 when queued) and Input_ReadLocal takes its
// current sample. Without it the samples go nowhere and the current sample is the empty one.
struct tInputRingHooks {
  int (*push)(const tControlSample* sample);
  void (*current)(tControlSample* out);
};
// Set before the input thread runs; null takes the ring away again.
void Input_SetRingHooks(const tInputRingHooks* hooks);

// System keys, at the race's read index: the bit set there (with `edge`, and clear one mask
// before).
int Input_TestAction(int action, int edge);
// Marks a bit seen (set now and one mask before), so that no edge follows.
void Input_MarkSeen(int bit);
// True when the bit is set now and the masks changed since the one before, or more than `frames`
// unchanged masks passed since it last answered true.
int Input_RepeatAction(int bit, int frames);
int Input_EscapeHeld();

// Gear steps by the current sample's event: up to count - 1, down to 0; and the three-position
// form (0 reverse, 1 neutral, 2 forward).
int Input_StepGear(int gear, int count);
int Input_StepGear3(int gear);

// Without edge, whether the key is down; with edge, true only on the first call after it went down.
int Input_KeyPressed(int scan, int edge);
// True on the press, then every `interval` platform ticks after `firstDelay` while held.
int Input_KeyRepeat(int scan, uint32_t firstDelay, uint32_t interval);

// Mouse-button actions (the options' mouseLeftButton, mouseRightButton, mouseCenterButton).
enum : int {
  kMouseGas, kMouseBrake, kMouseNitro, kMouseHandbrake, kMouseHorn, kMouseReset, kMouseShiftUp,
  kMouseCamera = 9, kMouseLookLeft = 10, kMouseLookRight = 11, kMouseLookBehind = 12,
};
// A button whose action is `action` is down (as the last input tick saw them).
int Input_MouseActionDown(int action);
// Views 27, 28, 29, 30: look behind, camera, look left, look right.
int Input_MouseViewDown(int view);

// Mouse steering.
void Mouse_SetDeadZone(float deadZone, float fullLock);  // fractions of half the screen width
void Mouse_SetLeftAction(int action);
void Mouse_SetRightAction(int action);
void Mouse_SetCenterAction(int action);
void Mouse_SetAllowed(int allowed);
int Input_SetMouseSteering(int active);  // the race's own switch; returns it
int Input_IsMouseSteeringEnabled();      // the player's option
int Input_IsMouseSteeringActive();       // option and switch both on
int Input_IsMouseSteering();             // ... and not paused or in a replay
int Input_MouseSteeringMoved();          // non-zero while the mouse steered within the last 60 ticks
// The mouse back at the centre while it steers.
void Input_RecentreMouse();
// Each race frame: in a window, while the mouse steers and the window is in front, the cursor is
// held in the window's client area; otherwise a hold is let go.
void Input_ClipMouse();
// Lets a hold go.
void Input_ReleaseMouseClip();
