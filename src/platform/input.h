// The platform's input devices. The mouse (platform/mouse.h), the keyboard (platform/key.h) and
// the device list below each answer a pair of state operations over one numbering of state
// selectors; a read hands back a record of the device's type word followed by its raw state.
// The device list holds every device the system has (mouse, keyboard, controllers) and carries
// force feedback on the controllers; the game reads its controllers through its own layer.
//
// Reports (unknown selectors, a failed start) go through the platform's report routine.
#pragma once
#include <cstdint>

#include "host/input.h"

enum : int {
  INPUT_STATE_BUFFERSIZE = 0,
  INPUT_STATE_COUNT = 1,
  INPUT_STATE_ABOUT = 2,
  INPUT_STATE_X = 3,
  INPUT_STATE_Y = 4,
  INPUT_STATE_Z = 5,
  INPUT_STATE_READ = 6,
  INPUT_STATE_ACCESSMODE = 7,
  INPUT_STATE_COORDMODE = 8,
  INPUT_STATE_CLAMP = 9,
  INPUT_STATE_KEYFETCH = 10,
};

// The type word of a state record.
enum : int32_t { INPUT_TYPE_DEVICE = 1, INPUT_TYPE_MOUSE = 2, INPUT_TYPE_KEYBOARD = 3, INPUT_TYPE_JOYSTICK = 4 };

// Device information (INPUT_STATE_ABOUT): zeroed, then filled from the device.
struct tInputInfo {
  uint32_t type;        // the full device-type word: type, subtype << 8, 0x10000 for HID devices
  uint32_t flags;       // kInputAttached, kInputForceFeedback
  uint32_t axisMask;    // bit k: x, y, z, x rotation, y rotation, z rotation, slider 0, slider 1
  uint32_t buttonMask;  // bit j: button j (mouse and joystick formats only)
  uint32_t povMask;     // bit i: hat i
  char instanceName[260];
  char productName[260];
};
static_assert(sizeof(tInputInfo) == 540);
enum : uint32_t { kInputAttached = 1, kInputForceFeedback = 2 };

// What a device-list read returns: the type word (1..4), then 16, 256 or 80 bytes of state.
struct tInputState {
  int32_t type;
  uint8_t data[256];
};
static_assert(sizeof(tInputState) == 260);

// ---- The device list ----
constexpr int kInputMaxDevices = 32;

// 1 when the devices were taken in (or already were); 0 with "INPUT_init - Error initializing\n".
int INPUT_init();
void INPUT_shutdown();
// True for an index of the list that holds a device.
int INPUT_isdevice(int index);
// State 8 (INPUT_STATE_COORDMODE): axis reporting, 2 absolute, any other relative. 0 for an index
// outside the list.
int INPUT_setstate(int index, int state, intptr_t value);
// 1: the count; 2: a tInputInfo*; 6: a tInputState* read now; 8: 2 absolute, 3 relative. 0 for an
// index outside the list (unreported) and for failures.
intptr_t INPUT_getstate(int index, int state);
// The size of the device's buffered-data queue; 1 on success.
int INPUT_setbuffersize(int index, int size);
// Exclusive for access mode 5, else shared; always in the foreground. 1 on success.
int INPUT_setcooplevel(int index, int accessMode);
// The object's granularity by its offset, 1 when the device does not say.
int INPUT_getgranularity(int index, int offset);

// ---- Force feedback on the devices of the list ----
constexpr int kForceSlots = 32;

// Effect types; the parameter records of host/input.h, in params:
enum : int32_t {
  FORCE_CONSTANT = 0,   // host::FFConstant
  FORCE_RAMP = 1,       // host::FFRamp
  FORCE_CUSTOM = 2,     // host::FFCustom (its samples stay the caller's)
  FORCE_SQUARE = 3,     // host::FFPeriodic, also 4..7
  FORCE_SINE = 4,
  FORCE_TRIANGLE = 5,
  FORCE_SAWTOOTHUP = 6,
  FORCE_SAWTOOTHDOWN = 7,
  FORCE_SPRING = 8,     // host::FFCondition, also 10..12
  FORCE_SPRING2 = 9,    // two host::FFCondition, x then y; always at 90 degrees
  FORCE_DAMPER = 10,
  FORCE_INERTIA = 11,
  FORCE_FRICTION = 12,
};

// An effect as the caller describes it.
struct tForceDesc {
  int32_t type;
  uint8_t params[48];
  int32_t duration;       // microseconds, -1 infinite
  int32_t gain;           // percent
  int32_t axes;           // 1 x only, 2 y only, other x and y
  int32_t triggerButton;  // -1 none
  int32_t triggerRepeat;  // microseconds
  int32_t direction;      // degrees
};

enum : int { FORCE_PAUSE, FORCE_CONTINUE, FORCE_ACTUATORSON, FORCE_ACTUATORSOFF, FORCE_STOPALL };

// What a type's parameter record takes (0 for a type outside 0..12; FORCE_SPRING2 takes two
// conditions), and the device layer's effect for it (the two springs are one effect there).
uint32_t INPUT_ffparamsize(int type);
host::EffectType INPUT_ffhosttype(int type);

// Marks every slot free (INPUT_init does it).
void INPUT_ffprepare();
// Releases every effect and disengages every device (the list's shutdown does it).
void INPUT_ffreleaseall();
// A device whose information says force feedback: its slots are freed and the device reset.
int INPUT_ffengage(int device);
void INPUT_ffdisengage(int device);
int INPUT_ffisengaged(int device);
// FORCE_PAUSE .. FORCE_STOPALL; 1 on success.
int INPUT_ffcommand(int device, int command);
int INPUT_ffautocenter(int device, int on);
// Percent: above 100 is 100, below 0 is 0.
int INPUT_ffgain(int device, int percent);
// The slot 0..31 of the new effect, made and left unloaded until first started; -1 when none is
// free, the type is unknown, or the device refuses.
int INPUT_ffcreate(int device, const tForceDesc* desc);
int INPUT_ffdownload(int slot);
int INPUT_ffunload(int slot);
int INPUT_ffstart(int slot);
int INPUT_ffstop(int slot);
// Changes what differs of the parts given (any may be null) and tells the device only those.
// Mode 1 starts the effect afterwards (also when nothing changed), 2 starts it only after a
// change, 3 downloads it; an infinite effect that is playing is not started again. 1 when
// something changed.
int INPUT_ffsetparams(int slot, int mode, const void* params, const int32_t* duration, const int32_t* gain,
                      const int32_t* triggerButton, const int32_t* direction, const host::FFEnvelope* envelope);
// The slot's effect and device, for tests and the game's diagnostics: -1 for a free slot.
int INPUT_ffslotdevice(int slot);
int INPUT_ffplaying(int slot);
