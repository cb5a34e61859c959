// The game's controllers: every attached joystick, wheel and gamepad (at most 16) opened once
// through the input device layer (host/input.h) at the platform set-up, each with a device record
// the options keep, read into the joystick states of the control codes (shell/device.h), with
// their dead zones read and set. Everything it has to say goes to the game log.
//
// One lock serialises the entry points: the input thread polls the controllers while the front
// end reads them and the options change their dead zones.
#pragma once
#include <cstdint>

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

// The force-feedback mouse. No such mouse or its library exists here, so it is never active and
// its effects play nowhere; the front end still asks, as it would of a real one.
enum : int { kOzMouseEffectButton = 0, kOzMouseEffectHyperLink = 1 };
// Non-zero when the force-feedback mouse was found and started.
int OzInput_FfMouseActive();
// Starts the effect "HyperLink" for kind 1 and "Button" for any other, on an active mouse.
void OzInput_PlayMouseEffect(int kind);
