/*
 * Turns the platform's mouse state into button words, clicks and key codes for menus.
 * Input_ReadMouse compares each state with the previous one and passes releases to gPending, where
 * they wait until a key query takes them or Mouse_Clear drops them. The hit tests use the position
 * of the last read and do not read the mouse themselves.
 */
#include "shell/mouse.h"

#include <atomic>

#include "platform/input.h"
#include "platform/mouse.h"

namespace {

struct tFeMouse {
  int32_t x, y, wheel;
  int32_t buttons;
  tMouseState previous;
  int32_t held;  // the mouse edge's buttons
};

tFeMouse gMouse{};
std::atomic<int32_t> gPending{0};

// One button: down sets its down bit and clears its release bit; up after being down clears the
// down bit and sets the release bit.
int32_t Button(int32_t word, bool down, bool wasDown, int32_t downBit, int32_t releaseBit) {
  if (down) return (word | downBit) & ~releaseBit;
  if (wasDown) return (word & ~downBit) | releaseBit;
  return word;
}

}  // namespace

void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y, int32_t* wheel) {
  const auto* state = reinterpret_cast<const tMouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  if (state) {
    tFeMouse& m = gMouse;
    m.x = state->x;
    m.y = state->y;
    m.wheel = state->z;
    // A release bit lasts for one successful read; the down bits carry over.
    int32_t word = m.buttons & ~kMouseReleasedBits;
    word = Button(word, state->buttons[0], m.previous.buttons[0], kMouseLeft, kMouseLeftReleased);
    word = Button(word, state->buttons[1], m.previous.buttons[1], kMouseRight, kMouseRightReleased);
    word = Button(word, state->buttons[2], m.previous.buttons[2], kMouseMiddle, kMouseMiddleReleased);
    m.buttons = word;
    m.previous = *state;
    if (word & kMouseReleasedBits) Mouse_OnClick(word & kMouseReleasedBits);
  }
  if (buttons) *buttons = gMouse.buttons;
  if (x) *x = gMouse.x;
  if (y) *y = gMouse.y;
  if (wheel) *wheel = gMouse.wheel;
}

void Mouse_Clear() {
  // Forgetting the previous state and held means that a button still down counts as a fresh edge
  // on the next read.
  gMouse = tFeMouse{};
  gPending = 0;
}

int Mouse_OnClick(int word) {
  gPending.fetch_or(word);
  return 1;
}

int32_t Mouse_PendingClicks() { return gPending.load(); }

int Mouse_ClickAsKey() {
  Input_ReadMouse(nullptr, nullptr, nullptr);
  int32_t pending = gPending.load();
  if (!(pending & kMouseReleasedBits)) return 0;
  // The fetch takes the clicks and clears them in one step, so a release added since the load is
  // included. Right and middle releases are used up too, but answer 0.
  pending = gPending.fetch_and(~kMouseReleasedBits);
  return (pending & kMouseLeftReleased) ? 13 : 0;
}

int Mouse_ButtonAsKey() {
  int32_t buttons = 0;
  Input_ReadMouse(&buttons, nullptr, nullptr);
  if (!(buttons & (kMouseLeft | kMouseRight | kMouseMiddle))) return 0;
  // Drops waiting clicks so that an earlier release is not also reported as a key.
  gPending = 0;
  return (buttons & kMouseLeft) ? 13 : 27;
}

bool Mouse_Edge(int32_t mask) {
  int32_t buttons = 0;
  Input_ReadMouse(&buttons, nullptr, nullptr);
  if (!(buttons & mask)) {
    gMouse.held &= ~mask;
    return false;
  }
  const bool edge = !(gMouse.held & mask);
  // The whole mask is marked, so with two buttons in it, pressing the second while the first is
  // down is no new edge.
  gMouse.held |= mask;
  return edge;
}

int Mouse_RowAt(int top, int rowHeight) {
  if (gMouse.y < top) return -1;
  // With top 100 and height 20, y 100 to 120 is row 0 and 121 starts row 1.
  return rowHeight > 0 ? (gMouse.y - top - 1) / rowHeight : 0;
}

bool Mouse_InBox(int x0, int y0, int x1, int y1) {
  return x0 < gMouse.x && gMouse.x < x1 && y0 < gMouse.y && gMouse.y < y1;
}

bool Mouse_InRect(int x, int y, int width, int height) { return Mouse_InBox(x, y, x + width, y + height); }
