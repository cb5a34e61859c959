// The game's controllers: every attached joystick, wheel and gamepad (at most 16) opened once
// through the input device layer (host/input.h) at the platform set-up, each with a device record
// the options keep, read into the joystick states of the control codes (shell/device.h), with
// their dead zones read and set. Everything it has to say goes to the game log.
//
// One lock serialises the entry points: the input thread polls the controllers while the front
// end reads them and the options change their dead zones.
#pragma once
#include <cstdint>

#include "host/input.h"
#include "shell/device.h"

// Class flags of a device record.
enum : int32_t { kOzStick = 1, kOzWheel = 2, kOzGamepad = 4, kOzClassMask = 7, kOzForceFeedback = 8 };

// A controller as the options store it (its fields are copied into the options' controller
// records one by one).
struct tOzDeviceInfo {
  int32_t classFlags;
  char name[50];  // the product name, at most 49 characters
  uint32_t buttonMask, povMask, axisMask;  // bit j: button j; bit i: hat i; bit k: axis k
  int32_t ffGain;                          // percent
  int32_t deadZone[8][2];                  // per axis: dead zone, centre (100 - saturation), percent
};
static_assert(sizeof(tOzDeviceInfo) == 136);

// Once: clears the sixteen records (force-feedback gain 75) and opens the controllers, logging
// "Creating Joysticks:" and each one found, or "    NONE".
void OzInput_Startup();
// Releases every controller.
void OzInput_Shutdown();
// The number opened, 0..16; runs the start-up first when it has not run.
int OzInput_GetDeviceCount();
// The record of an opened controller; null for any other index.
tOzDeviceInfo* OzInput_GetDeviceInfo(int index);
// The number of axes force feedback pushes along; 0 for a bad index.
int OzInput_GetFFAxes(int index);
// Reads the controller into `state` (see tJoyState: a button pressed for one read only is not
// seen). The state, or null for a bad index or a failed read (a lost controller is acquired again
// for the next).
tJoyState* OzInput_PollDevice(int index, tJoyState* state);
// Axis 0..7, or 8 for the whole device; which 0 the dead zone, 1 the centre (100 - saturation).
// Percent, or -1 (reported) when the axis or the device can't say. Axes 0..7 also update the
// record.
int OzInput_GetAxisDeadZone(int index, int axis, int which);
// Sets it (the value clamped to 0..100; a centre is sent as the saturation 100 - value). The
// percent sent, or a negative failure.
int OzInput_SetDeadZone(int index, int axis, int which, int value);
// A force-feedback controller's spring back to the centre, on or off.
void OzInput_SetAutoCenter(int index, int on);
// The platform mouse's position, and its range (the wheel's 0..0).
void OzInput_SetMousePosition(int x, int y);
void OzInput_SetMouseRange(int xMin, int yMin, int xMax, int yMax);

// ---- Force-feedback effects on the controllers ----
// Up to 30 effects, numbered by their slot in creation order; -1 (any number with bit 15 set)
// names none, and every call on it does nothing. Types are the platform's FORCE_* numbers 0..12
// (platform/input.h), their parameter records the device layer's (host/input.h).
constexpr int kOzMaxEffects = 30;
constexpr uint32_t kOzInfinite = 0xFFFFFF;  // a duration in milliseconds that never ends
enum : int32_t { kOzAxisX = 0, kOzAxisY = 1, kOzAxesXY = 2 };

struct tOzEffectDesc {
  int32_t type;
  uint8_t params[48];
  uint32_t duration;  // milliseconds, or kOzInfinite
  int32_t gain;       // 0..10000
  int32_t axes;       // kOzAxisX, kOzAxisY or kOzAxesXY; fitted to what the device pushes along
  int32_t triggerRepeat;
  int32_t direction;  // degrees
};

// The slot of the new effect, made and left unloaded until first started; -1 when 30 exist, the
// device is missing or pushes along neither axis, or the device refuses (each logged).
int OzInput_CreateEffect(int device, const tOzEffectDesc* desc);
// Starts one iteration; 1 when it plays.
int OzInput_StartEffect(int effect);
void OzInput_StopEffect(int effect);
void OzInput_DownloadEffect(int effect);
void OzInput_UnloadEffect(int effect);
int OzInput_EffectPlaying(int effect);
// Changes what differs of the parts given (any may be null) and sends only that. direction in
// degrees, clamped to 0..360 in the caller's variable; duration in ms (at most 1500, or
// kOzInfinite); gain in percent; trigger a button 0..31 or -1 none (32 and above leave it);
// envelope attack level, attack time, fade level, fade time. Mode 1 starts the effect afterwards
// (a constant force on every call, any other type only when it is not playing), 2 likewise but
// only after a change, 3 downloads it. 1 when something changed.
int OzInput_SetEffectParams(int effect, int mode, int32_t* direction, const int32_t* duration, const int32_t* gain,
                            const void* params, const int32_t* trigger, const int32_t* envelope);

// Device commands; device 16 or 19 means every controller, and a controller without force
// feedback is left alone. Stop-all clears every effect's playing mark and turns the actuators on
// again; the kept form (for the race's effects) leaves them as they are.
enum : int { kOzFfPause, kOzFfContinue, kOzFfActuatorsOff, kOzFfActuatorsOn, kOzFfStopAll, kOzFfStopAllKept };
constexpr int kOzEveryDevice = 16, kOzEveryDeviceToo = 19;
void OzInput_FfCommand(int device, int command);
// Percent: above 100 is full, below 0 none. The effects are unloaded around the change, which
// reaches them when they are downloaded again.
void OzInput_FfSetGain(int device, int percent);
// Any command; 1 for a controller without force feedback, else 1 when the device took it.
int OzInput_FfSendCommand(int device, host::FFCommand command);

// The force-feedback mouse. No such mouse or its library exists here, so it is never active and
// its effects play nowhere; the front end still asks, as it would of a real one.
enum : int { kOzMouseEffectButton = 0, kOzMouseEffectHyperLink = 1 };
// Non-zero when the force-feedback mouse was found and started.
int OzInput_FfMouseActive();
// Starts the effect "HyperLink" for kind 1 and "Button" for any other, on an active mouse.
void OzInput_PlayMouseEffect(int kind);
