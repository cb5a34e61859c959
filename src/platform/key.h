// The platform's keyboard: the window's key table and buffer, the system's keyboard read as 256
// key bytes, the key fetch (through the key substitution), the console's keys when there is no
// window, and the key tables that turn a set-1 scan code into a key code (a character below 0x80,
// or the PC BIOS code << 8 of a key without one: F1 0x3B00, Home 0x4700).
#pragma once
#include <cstdint>

#include "platform/input.h"

struct tKeyState {
  int32_t type;  // stays 0
  uint8_t keys[256];  // by scan code, extended keys at 0x80 + code; 0x80 while down
};
static_assert(sizeof(tKeyState) == 260);

// Non-zero while the key of this set-1 scan code is down; codes of 128 and more read as up.
int KEY_isdown(int scanCode);
// Empties the window's key buffer.
void KEY_flush();

// Once: the input critical section and a key buffer of 32. Then the keyboard device. 1 when the
// device was made.
int KEY_init();
void KEY_shutdown();
// Keyboards of type 7 and subtypes 0xD01 to 0xD04 (the Japanese ones) get their scan-code remap.
void KEY_checklayout();

// Returns the next key code or 0.
using KeyFetchRoutine = int (*)();
// 0 (INPUT_STATE_BUFFERSIZE): the window's key-buffer size (1..32); 10 (INPUT_STATE_KEYFETCH):
// the key-fetch routine. 1, or 0 with "[KEY] - Invalid setstate\n".
int KEY_setstate(int state, intptr_t value);
// 2: a tInputInfo*; 6: the tKeyState* read now. 0 without the device, and with
// "[KEY] - Invalid getstate (%d)\n" for other states.
intptr_t KEY_getstate(int state);

// The next key code, 0 when none waits: the fetch routine's with a window, else the console's.
int KEY_getkey();
// The platform's fetch routine: the window buffer's next key through the key substitution (0
// when a substitution took it); the console's without a window.
int KEY_fetch();
// The window buffer's next key without substitution, 0 without a window.
int KEY_getrawkey();
// The next key left where it is.
int KEY_peekkey();
// Waits up to `ticks` platform ticks for a key, servicing the timer's callbacks; 0 at the end.
// With the timer stopped the ticks are timed by the clock at TIMER_frequency().
int KEY_waitkey(uint32_t ticks);
// Polls, servicing the timer's callbacks, until a key comes or the timer's deadline has passed.
int KEY_pollkey();

// The key code of a scan code under the modifiers held now; 0 for keys without one. Caps Lock
// (58) flips the Caps Lock flag and gives 0.
int KEY_scantocode(int scanCode);
// The scan code 0..90 whose key gives the code in any of the tables, 0 when none does.
int KEY_codetoscan(int code);
int KEY_capslock();
// With this on, Ctrl+Escape seen by KEY_scantocode ends the program at once (code 0).
void KEY_setctrlescexit(int on);

// The key tables, indexed by scan code 0..90: plain, Shift, Caps Lock, Ctrl, Alt.
extern const uint8_t kKeyTables[5][91];
// The scan-code remap of the Japanese keyboards.
extern const uint8_t kKeyJapaneseRemap[128];
