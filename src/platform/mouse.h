// The platform's mouse. In access mode 4 (the default) it is what the main window's mouse
// messages say: the window thread reports each one, the position held within the window range
// and the wheel messages summed; a press reads as down in each thread's next read even when it
// was let go before it. In modes 5 (grabbing the pointer) and 6 the system's mouse
// device is read instead and its relative motion added to a held position within the range
// (coordinate mode 3 takes the device's values as they come). A read answers a tMouseState.
#pragma once
#include <cstdint>

#include "platform/input.h"

struct tMouseState {
  int32_t type;  // INPUT_TYPE_MOUSE
  int32_t x, y, z;
  uint8_t buttons[4];  // non-zero while down: left, right, middle, fourth
};
static_assert(sizeof(tMouseState) == 20);

// Once: the window-mode mouse and its wheel handler. Then the mouse device, the defaults
// (coordinate mode 2, clamping on, range 0..screen and wheel 0..1200) and the position at the
// pointer. 1 when the mouse device was made (without it only access mode 4 works).
int MOUSE_init();
void MOUSE_shutdown();
// 3, 4, 5: x, y, wheel (in mode 4 the pointer is moved there); 7 access mode; 8 coordinate mode;
// 9 clamping. 1, or 0 with "[MOUSE] - Invalid setstate\n".
int MOUSE_setstate(int state, intptr_t value);
// 2: a tInputInfo*; 6: the tMouseState* read now; 7, 8, 9: the modes. 0 with
// "[MOUSE] - Invalid getstate\n" for others.
intptr_t MOUSE_getstate(int state);

// The range of the position and the wheel; also the window mode's, clamping its position again.
void MOUSE_setrange(int32_t xMin, int32_t yMin, int32_t zMin, int32_t xMax, int32_t yMax, int32_t zMax);
// Any pointer may be null.
void MOUSE_getrange(int32_t* xMin, int32_t* yMin, int32_t* zMin, int32_t* xMax, int32_t* yMax, int32_t* zMax);

// How a button reads, and its name from the device ("" when it has none there): the options
// screens label mouse buttons with it. 1 when the device named it.
struct tMouseButtonInfo {
  int32_t minimum;   // 0
  int32_t maximum;   // 1
  int32_t released;  // 0
  int32_t pressed;   // 128
  char name[260];
};
int MOUSE_getbuttoninfo(int button, tMouseButtonInfo* info);
// An axis's range (0, 1, 2: x, y, wheel) and name; 1 when the device gave its range.
struct tMouseAxisInfo {
  int32_t minimum;
  int32_t maximum;
  char name[260];
};
int MOUSE_getaxisinfo(int axis, tMouseAxisInfo* info);

// The window thread's report of a mouse message: client position, buttons (bit 0 left, 1 right,
// 2 middle) and 1 for a button message, which also goes to the settings record's mouse callback.
void MOUSE_windowevent(int x, int y, int buttons, int buttonMessage);
