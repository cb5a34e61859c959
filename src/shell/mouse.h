// The front end's view of the mouse: position, wheel and a button word with release events, and
// the pending clicks that turn a released left button into Enter for the key reader. The
// platform's window-mode mouse reports its button messages to Mouse_OnClick (the platform set-up
// installs it). Main thread, except Mouse_OnClick, which the window thread also calls.
#pragma once
#include <cstdint>

// Button word: bits 0, 1, 3 left, right, middle down; bits 8, 9, 11 (0x100, 0x200, 0x800) set by
// the read that first sees that button up again, and cleared by the next read.
enum : int32_t {
  kMouseLeft = 0x1,
  kMouseRight = 0x2,
  kMouseMiddle = 0x8,
  kMouseLeftReleased = 0x100,
  kMouseRightReleased = 0x200,
  kMouseMiddleReleased = 0x800,
  kMouseReleasedBits = 0xF00,
};

// Reads the platform mouse; keeps the last values when it gives none. Any pointer may be null.
void Input_ReadMouse(int32_t* buttons, int32_t* x, int32_t* y, int32_t* wheel = nullptr);
void Mouse_Clear();
// The click routine: ORs the word into the pending clicks; answers 1.
int Mouse_OnClick(int word);
int32_t Mouse_PendingClicks();
// 13 when a left release was pending (the pending releases are then cleared), else 0.
int Mouse_ClickAsKey();
// 13 for the left button down, 27 for another, 0 for none; a button down clears the pending clicks.
int Mouse_ButtonAsKey();
// True on the read where a button of the mask goes down, until all of them are up again.
bool Mouse_Edge(int32_t mask);
// -1 above the top, else (y - top - 1) / row height, for the last position read.
int Mouse_RowAt(int top, int rowHeight);
bool Mouse_InRect(int x, int y, int width, int height);
bool Mouse_InBox(int x0, int y0, int x1, int y1);
