// The input devices. The toolkit reads no window messages: once a frame, from the frame-handler
// list of the run loop, each device polls the platform's input state, compares it with the last
// frame and posts the differences as events: keys and joystick controls to the focus holder,
// the mouse to the capture holder or the widget under the cursor. Repeats and double clicks are
// timed in ticks of the platform timer.
#pragma once
#include <cstdint>

#include "gui/gui.h"
#include "platform/key.h"

// Device types.
enum : int32_t { GDEVICE_MOUSE = 2, GDEVICE_KEYBOARD = 3, GDEVICE_JOYSTICK = 4 };

// Modifier bits of the event's b: the keys, then the mouse buttons held (GGetModifierState).
enum : int32_t {
  GMOD_LSHIFT = 0x10000,
  GMOD_RSHIFT = 0x20000,
  GMOD_LCTRL = 0x40000,
  GMOD_RCTRL = 0x80000,
  GMOD_LALT = 0x100000,
  GMOD_RALT = 0x200000,
  GMOD_BUTTON0 = 0x400000,
  GMOD_BUTTON1 = 0x800000,
  GMOD_BUTTON2 = 0x1000000,
  GMOD_DOUBLECLICK = 0x2000000,  // a GEVENT_MOUSEDOWN within the double-click time of a release
};

// Joystick controls: the hat, then the buttons in the order the widgets use them.
enum : int32_t { GJOY_UP = 1, GJOY_DOWN = 2, GJOY_RIGHT = 3, GJOY_LEFT = 4, GJOY_CONTROLS = 14 };

// A device run once a frame by the run loop. GAddFrameHandler resets it and takes it over.
class GInputDevice : public GObject {
 public:
  explicit GInputDevice(int32_t type);
  // Polls the platform and posts what changed since the last frame. Returns the widget that got
  // the events; null when the root is null or the device cannot be read. Main thread only.
  virtual GUI* Update(GUI* root) = 0;
  // Forgets the last frame, so that the next update sees no change; the repeat timing restarts.
  virtual void Reset();
  int32_t GetType() const { return mType; }

 protected:
  // Whether a held control repeats now: the initial delay after the first event, the interval
  // after each repeat. A repeat moves the timing on. Never while the timer is stopped.
  int RepeatDue();
  void RestartRepeat();

 private:
  int32_t mType;
  int32_t mRepeatStart;
  int32_t mRepeatCount = 0;
};

// Offered each key event before it is posted (GEVENT_CHAR, GEVENT_KEYDOWN, GEVENT_KEYUP); a
// non-zero result keeps it from being posted. The front end's hot keys live here.
using GKeyHook = int32_t (*)(GUI* target, int32_t type, int32_t a, int32_t b);

class GKeyboardDevice : public GInputDevice {
 public:
  GKeyboardDevice();
  // Key-down events come only in frames in which the platform's key buffer gave a key, then for
  // every key that is down; the platform's own key repeat fills the buffer and so drives the
  // repeat, and the count in b's low byte (0 at the first event) tells presses from repeats.
  GUI* Update(GUI* root) override;
  void Reset() override;
  void SetKeyHook(GKeyHook hook) { mKeyHook = hook; }
  GKeyHook GetKeyHook() const { return mKeyHook; }
  // The last character the key buffer gave (below 128), and the one before this frame's.
  int32_t GetLastChar() const { return mLastChar; }
  int32_t GetPreviousChar() const { return mPreviousChar; }

 private:
  // Offers the event to the hook and, unless it takes it, posts it to the target.
  void Deliver(GUI* target, int32_t type, int32_t a, int32_t b);

  int32_t mLastChar = 0;
  int32_t mPreviousChar = 0;
  GKeyHook mKeyHook = nullptr;
  tKeyState mKeys{};       // this frame's platform table, with the buffered key marked down
  uint8_t mCounts[256]{};  // key-down events posted since each key went down
};

class GMouseDevice : public GInputDevice {
 public:
  GMouseDevice();
  GUI* Update(GUI* root) override;
  void Reset() override;
  // Notes now as the button's release tick.
  void SetReleaseTick(int32_t button);
  // 1 when the button was let go within the double-click time.
  int IsDoubleClick(int32_t button) const;
  void EnableWheel(int on) { mWheelEnabled = on ? 1 : 0; }

 private:
  struct State {
    int32_t x = 0, y = 0, z = 0;  // the position in virtual co-ordinates
    uint8_t buttons[4]{};         // previous state: down events posted since the press
  };
  // The platform's state with its position in virtual co-ordinates; false when unreadable.
  static bool Read(State* out);

  int32_t mReleaseTick[4]{};
  State mPrevious;
  State mCurrent;
  int32_t mWheelEnabled = 1;
};

class GJoystickDevice : public GInputDevice {
 public:
  GJoystickDevice();
  // Reads the first joystick of the platform's device list.
  GUI* Update(GUI* root) override;
  void Reset() override;

 private:
  uint8_t mCounts[GJOY_CONTROLS + 1]{};  // by control 1-14
  uint8_t mPressed[GJOY_CONTROLS + 1]{};
  int32_t mDevice = 0;
};

// The modifier keys held now (GMOD_LSHIFT .. GMOD_RALT); 0 when the keyboard cannot be read.
int32_t GGetKeyModifiers();
// GGetKeyModifiers with the mouse buttons 0 to 2 held now.
int32_t GGetModifierState();
// Ticks since the mouse last moved, or since the mouse device's reset.
int32_t GGetTimeSinceInput();
void GSetDoubleClickTime(int32_t ticks);
int32_t GGetDoubleClickTime();
void GSetKeyRepeat(int32_t interval, int32_t delay);
