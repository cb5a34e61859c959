/*
 * Compares polled input state with what each device remembers and posts the differences as events.
 * The memory is mostly a count per key, button or control: zero means up, anything else is the
 * number of down events since the press, and it travels in the event to tell repeats from presses.
 * Mouse and joystick time their repeats through RepeatDue, with one timer per device, while the
 * keyboard follows the platform's key buffer. The repeat and double-click settings are shared
 * globals in timer ticks.
 */
#include "gui/ginput.h"

#include <cstring>

#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "host/input.h"

namespace {

int32_t gRepeatInterval = 16;  // 125 ms at 128 Hz
int32_t gRepeatDelay = 48;     // 375 ms
int32_t gDoubleClickTime = 32; // 250 ms
int32_t gLastMovement = 0;

// The wheel axis is put back to this value after each scroll, so a turn shows as a difference from
// it.
constexpr int32_t kWheelRest = 127;

int32_t Now() { return gplat::TIMER_getticks(); }

// The live focus holder, else the root.
GUI* FocusTarget(GUI* root) {
  GUI* focus = GGetFocus();
  return focus ? focus : root;
}

// Platform key codes of the modifier keys, with their bits.
struct Modifier {
  int key;
  int32_t bit;
};
constexpr Modifier kModifiers[] = {{42, GMOD_LSHIFT}, {54, GMOD_RSHIFT}, {29, GMOD_LCTRL},
                                   {157, GMOD_RCTRL}, {56, GMOD_LALT},   {184, GMOD_RALT}};

// Where each joystick control is read: a hat angle (hundredths of a degree) or a button.
struct JoyControl {
  int32_t hatAngle;  // -1 for a button
  int button;
};
// Indexed by control number, which is why the loops over it start at 1.
constexpr JoyControl kJoyControls[GJOY_CONTROLS + 1] = {
    {-1, -1},                                                // no control 0
    {0, -1},    {18000, -1}, {9000, -1}, {27000, -1},        // 1-4: up, down, right, left
    {-1, 3},    {-1, 1},     {-1, 0},    {-1, 4},   {-1, 2}, // 5-9
    {-1, 5},    {-1, 6},     {-1, 7},    {-1, 8},   {-1, 9}, // 10-14
};

// Stops at 255: wrapping to 0 would make a held control look newly pressed.
uint8_t CountUp(uint8_t count) { return count < 255 ? static_cast<uint8_t>(count + 1) : count; }

}  // namespace

// --- Settings and the modifier state ---

void GSetDoubleClickTime(int32_t ticks) { gDoubleClickTime = ticks; }
int32_t GGetDoubleClickTime() { return gDoubleClickTime; }

void GSetKeyRepeat(int32_t interval, int32_t delay) {
  gRepeatInterval = interval;
  gRepeatDelay = delay;
}

int32_t GGetKeyModifiers() {
  const auto* keys = reinterpret_cast<const tKeyState*>(KEY_getstate(INPUT_STATE_READ));
  if (!keys) return 0;
  int32_t bits = 0;
  for (const Modifier& m : kModifiers)
    if (keys->keys[m.key]) bits |= m.bit;
  return bits;
}

int32_t GGetModifierState() {
  int32_t bits = GGetKeyModifiers();
  if (const auto* mouse = reinterpret_cast<const tMouseState*>(MOUSE_getstate(INPUT_STATE_READ))) {
    if (mouse->buttons[0]) bits |= GMOD_BUTTON0;
    if (mouse->buttons[1]) bits |= GMOD_BUTTON1;
    if (mouse->buttons[2]) bits |= GMOD_BUTTON2;
  }
  return bits;
}

// Only mouse movement and the mouse device's reset restart this time; keys and clicks do not.
int32_t GGetTimeSinceInput() { return Now() - gLastMovement; }

// --- GInputDevice ---

GInputDevice::GInputDevice(int32_t type) : mType(type), mRepeatStart(Now()) {}

void GInputDevice::Reset() { RestartRepeat(); }

void GInputDevice::RestartRepeat() {
  mRepeatStart = Now();
  mRepeatCount = 0;
}

int GInputDevice::RepeatDue() {
  if (gplat::TIMER_getrate() == 0 || gRepeatInterval == 0) return 0;
  const int32_t now = Now();
  // With the default settings a press at tick 100 repeats at 148 and then at 164.
  if (now < mRepeatStart + (mRepeatCount ? gRepeatInterval : gRepeatDelay)) return 0;
  // Counts from now, not from the tick that was due, so a late frame gives one repeat and no burst
  // to catch up.
  mRepeatStart = now;
  ++mRepeatCount;
  return 1;
}

// --- GKeyboardDevice ---

GKeyboardDevice::GKeyboardDevice() : GInputDevice(GDEVICE_KEYBOARD) {}

void GKeyboardDevice::Reset() {
  mKeys = tKeyState{};
  std::memset(mCounts, 0, sizeof mCounts);
  mLastChar = mPreviousChar = 0;
  // Keys buffered before the reset would otherwise be delivered by the next update.
  KEY_flush();
  GInputDevice::Reset();
}

void GKeyboardDevice::Deliver(GUI* target, int32_t type, int32_t a, int32_t b) {
  if (mKeyHook && mKeyHook(target, type, a, b)) return;
  target->PostEvent(type, a, b);
}

GUI* GKeyboardDevice::Update(GUI* root) {
  if (!root) return nullptr;
  const auto* state = reinterpret_cast<const tKeyState*>(KEY_getstate(INPUT_STATE_READ));
  if (!state) return nullptr;
  GUI* target = FocusTarget(root);
  GUI* modal = GGetModalWidget();
  // A copy, because the buffered key is marked in it below.
  mKeys = *state;
  // Runs in each update, so after one without a new character both values are equal.
  mPreviousChar = mLastChar;

  const int32_t key = KEY_getkey();
  if (key) {
    // A key pressed and let go between two frames is already up in the platform table; marking it
    // still gives a key-down now, and a key-up once a later frame finds it up.
    mKeys.keys[KEY_codetoscan(key) & 0xFF] = 0x80;
    if (key < 128) {
      mLastChar = key;
      Deliver(target, GEVENT_CHAR, key, GGetKeyModifiers());
    }
  }
  for (int i = 0; i < 256; ++i) {
    if (!mKeys.keys[i]) {
      // Key-up events do not wait for the key buffer, unlike the key-downs below.
      if (mCounts[i]) {
        Deliver(target, GEVENT_KEYUP, i, GGetKeyModifiers());
        mCounts[i] = 0;
      }
      continue;
    }
    if (!key) continue;
    // The count fits below the modifier bits, which start at 0x10000: the third event of a key
    // held with left shift carries 0x10002.
    const int32_t b = GGetKeyModifiers() | mCounts[i];
    // The hook sees the key-down alone; taking it keeps the modal widget's copy back too.
    if (!mKeyHook || !mKeyHook(target, GEVENT_KEYDOWN, i, b)) {
      if (modal) modal->PostEvent(GEVENT_MODALKEYDOWN, i, b);
      target->PostEvent(GEVENT_KEYDOWN, i, b);
    }
    mCounts[i] = CountUp(mCounts[i]);
  }
  return target;
}

// --- GMouseDevice ---

GMouseDevice::GMouseDevice() : GInputDevice(GDEVICE_MOUSE) {}

bool GMouseDevice::Read(State* out) {
  const auto* state = reinterpret_cast<const tMouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  if (!state) return false;
  const GPoint p = GScreenToVirtualPoint(GPoint(state->x, state->y));
  out->x = p.x;
  out->y = p.y;
  out->z = state->z;
  std::memcpy(out->buttons, state->buttons, sizeof out->buttons);
  return true;
}

void GMouseDevice::Reset() {
  // Platform and remembered wheel must both be at rest, or the next update would see a scroll.
  MOUSE_setstate(INPUT_STATE_Z, kWheelRest);
  State now;
  if (Read(&now)) {
    now.z = kWheelRest;
    std::memset(now.buttons, 0, sizeof now.buttons);
    mPrevious = mCurrent = now;
  } else {
    mPrevious = mCurrent = State{};
  }
  // Zero stands for no release yet, so the first click after a reset is not a double click.
  std::memset(mReleaseTick, 0, sizeof mReleaseTick);
  gLastMovement = Now();
  GInputDevice::Reset();
}

void GMouseDevice::SetReleaseTick(int32_t button) {
  if (button >= 0 && button < 4) mReleaseTick[button] = Now();
}

int GMouseDevice::IsDoubleClick(int32_t button) const {
  if (button < 0 || button >= 4 || mReleaseTick[button] == 0) return 0;
  // The limit itself is outside: with 32 ticks and a release at 100, a press at 131 is a double
  // click and one at 132 is not.
  return Now() - mReleaseTick[button] < gDoubleClickTime ? 1 : 0;
}

GUI* GMouseDevice::Update(GUI* root) {
  const int32_t now = Now();
  State state;
  if (!Read(&state)) return nullptr;
  // Done before the root is checked, so the cursor follows the mouse even without a root.
  GSetCursorPos(GPoint(state.x, state.y));
  if (!root) return nullptr;
  GUI* target = GGetWidget(GFindMouseTarget(root));
  if (!target) target = root;
  mCurrent = state;

  if (state.x == mPrevious.x && state.y == mPrevious.y) {
    target->PostEvent(GEVENT_MOUSEHOVER, now - gLastMovement, GGetModifierState());
  } else {
    // Both distances are packed as 16-bit values, dy in the upper half. A move by -2 and 3 gives
    // 0x0003FFFE, so receivers must sign-extend each half. Without the mask a negative dx would
    // overwrite dy.
    const uint32_t dx = static_cast<uint32_t>(state.x - mPrevious.x) & 0xFFFF;
    const uint32_t dy = static_cast<uint32_t>(state.y - mPrevious.y) & 0xFFFF;
    target->PostEvent(GEVENT_MOUSEMOVE, static_cast<int32_t>(dy << 16 | dx), GGetModifierState());
    // Only the position is copied: the buttons of mPrevious hold event counts, which assigning the
    // whole state would destroy.
    mPrevious.x = state.x;
    mPrevious.y = state.y;
    gLastMovement = now;
  }

  if (mWheelEnabled && state.z != mPrevious.z) {
    // One notch scrolls three lines; down is 1.
    GUI* scrolled = FocusTarget(root);
    const int32_t down = state.z < mPrevious.z ? 1 : 0;
    for (int i = 0; i < 3; ++i) scrolled->PostEvent(GEVENT_VSCROLL, down, 0);
    MOUSE_setstate(INPUT_STATE_Z, kWheelRest);
    // Must match the value just set on the platform, or the next frame would scroll back.
    mPrevious.z = mCurrent.z = kWheelRest;
  }

  for (int button = 0; button < 4; ++button) {
    uint8_t& count = mPrevious.buttons[button];
    if (state.buttons[button]) {
      if (count == 0) {
        int32_t b = GGetModifierState();
        if (IsDoubleClick(button)) {
          b |= GMOD_DOUBLECLICK;
          mReleaseTick[button] = now;
        }
        target->PostEvent(GEVENT_MOUSEDOWN, button, b);
        count = 1;
        RestartRepeat();
      } else if (RepeatDue()) {
        target->PostEvent(GEVENT_MOUSEDOWN, button, GGetModifierState() | count);
        count = CountUp(count);
      }
    } else if (count) {
      target->PostEvent(GEVENT_MOUSEUP, button, GGetModifierState());
      count = 0;
      mReleaseTick[button] = now;
    }
  }

  if (GSystem* system = GGetSystem()) {
    // Dispatched, not posted, because the answer is needed at once: cursor 1 is set only if the
    // target returns zero.
    if (!target->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system), 0)) system->SetCursor(1);
  }
  return target;
}

// --- GJoystickDevice ---

GJoystickDevice::GJoystickDevice() : GInputDevice(GDEVICE_JOYSTICK) {}

void GJoystickDevice::Reset() {
  std::memset(mCounts, 0, sizeof mCounts);
  std::memset(mPressed, 0, sizeof mPressed);
  mDevice = 0;
  GInputDevice::Reset();
}

GUI* GJoystickDevice::Update(GUI* root) {
  if (!root) return nullptr;
  const tInputState* joystick = nullptr;
  const auto devices = static_cast<int32_t>(INPUT_getstate(0, INPUT_STATE_COUNT));
  // Ends at the first joystick; further ones are not read.
  for (int32_t i = 0; i < devices && !joystick; ++i) {
    const auto* state = reinterpret_cast<const tInputState*>(INPUT_getstate(i, INPUT_STATE_READ));
    if (state && (state->type & 0xFF) == INPUT_TYPE_JOYSTICK) joystick = state;
  }
  if (!joystick) return nullptr;
  mDevice = (joystick->type >> 8) & 0xFF;
  GUI* target = FocusTarget(root);

  uint32_t hat;
  // Copied bytewise because the angle lies inside a byte array and need not be aligned.
  std::memcpy(&hat, joystick->data + host::kJoystickPovOffset, sizeof hat);
  for (int32_t j = 1; j <= GJOY_CONTROLS; ++j) {
    const JoyControl& c = kJoyControls[j];
    // The angle must match exactly, so a diagonal such as 4500 presses none of the four
    // directions.
    const bool down = c.button < 0 ? hat == static_cast<uint32_t>(c.hatAngle)
                                   : joystick->data[host::kJoystickButtonOffset + c.button] != 0;
    mPressed[j] = down ? 1 : 0;
  }
  for (int32_t j = 1; j <= GJOY_CONTROLS; ++j) {
    uint8_t& count = mCounts[j];
    if (mPressed[j]) {
      if (count == 0) {
        target->PostEvent(GEVENT_JOYDOWN, j, 0);
        count = 1;
        RestartRepeat();
      } else if (RepeatDue()) {
        target->PostEvent(GEVENT_JOYDOWN, j, count);
        count = CountUp(count);
      }
    } else if (count) {
      // Carries the number of down events posted: a press and two repeats give 3.
      target->PostEvent(GEVENT_JOYUP, j, count);
      count = 0;
    }
  }
  return target;
}
