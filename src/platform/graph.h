// The game's main window: its thread, the sorted message table through which every window
// message is handled, the key buffer and the key-down table the keyboard reads. The window
// itself, its events and the presenting of frames belong to the window thread (host/window.h);
// the main thread never pumps window events.
#pragma once
#include <cstdint>

#include "host/keymap.h"
#include "host/window.h"

// What the handlers get besides the message.
struct tGraphContext {
  uintptr_t window;     // the window handle (0 while none)
  int32_t fullScreen;
  int32_t originX;      // client origin in screen coordinates
  int32_t originY;
};

// Returns non-zero when it handled the message; *result is then the message's result.
using GraphMsgHandler = int (*)(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam, intptr_t* result);
constexpr int kGraphMaxHandlers = 128;
constexpr int kGraphKeyBufferSize = 32;

// Opens the main window on its thread; the window handle, 0 on failure. The handle points at the
// window's tHostWindow record, through which a display driver presents its frames.
uintptr_t GRAPH_init(int width, int height, int fullScreen);
void GRAPH_shutdown();
uintptr_t GRAPH_gethwnd();
uintptr_t GRAPH_getinputhwnd();
int GRAPH_isactive();
// The window thread's host (null while no window exists); tests and the driver layer use it.
host::WindowThread* GRAPH_host();

int GRAPH_addmsghandler(uint32_t message, GraphMsgHandler handler);
GraphMsgHandler GRAPH_getmsghandler(uint32_t message);
// Delivers a message through the table as the window thread does (under the window lock);
// returns whether a handler took it. `result` may be null.
int GRAPH_dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
// 0 sends every message past the table.
void GRAPH_enabletable(int on);

// Key buffer: key code | scan code << 16, 0 when empty.
uint32_t GRAPH_getkey();
uint32_t GRAPH_peekkey();
void GRAPH_setkeybuffer(int size);
// 1 stores raw scan codes only (no key codes).
void GRAPH_setrawkeys(int raw);
// Turns a scan code into a key code for entries that carry none (the keyboard device's).
void GRAPH_setscanconverter(uint32_t (*convert)(uint32_t scanCode));
// An optional scan-code remap table of 128 bytes (null: none).
void GRAPH_setremap(const uint8_t* table);
// The key code that a key press of this virtual key gives, 0 for keys that give a character.
uint32_t GRAPH_keycode(uint32_t virtualKey);
// Byte of the key-down table (0 for scan codes of 128 and more).
int GRAPH_keydown(int scanCode);
void GRAPH_clearkeydown();

// Mouse device: receives (x, y, buttons, 1 for a press) from the window thread.
void GRAPH_setmouseroutine(void (*routine)(int x, int y, int buttons, int down));

using GraphActivateCallback = int (*)(int modifierScan, int keyCode);
void GRAPH_setactivatecallback(int mode, GraphActivateCallback routine);
void GRAPH_clearactivatecallback();
void GRAPH_setfullscreenflag(int windowed);
void GRAPH_setwindowpos(int x, int y, int width, int height);
void GRAPH_setcursorpos(tGraphContext* context, int x, int y);
void GRAPH_settitle(const char* title);
// The icon of windows made from now on (null: the system's); copied.
void GRAPH_seticon(const host::Icon* icon);
// The colour (ARGB) a new window shows until the first frame; without it the window is left as
// the system makes it.
void GRAPH_setbackground(uint32_t argb);

// Counts window moves, resizes, paints of a windowed window and driver display changes.
uint32_t GRAPH_windowchanges();
void GRAPH_displaychanged();

// The window's close: the quit routine runs on the window thread once the close was accepted
// (default: raises the flag below). The game installs one that schedules its exit on the main
// thread.
void GRAPH_setquitroutine(void (*routine)());
void (*GRAPH_getquitroutine())();
int GRAPH_quitrequested();

// The platform's global lock, taken by the window's paint, the driver's lock callback and the
// fatal report's freeze. Recursive.
void GRAPH_globallock(int take);
int GRAPH_globallockheld();
