// The keyboard's view of the window's key table and buffer.
#pragma once

// Non-zero while the key of this set-1 scan code is down; codes of 128 and more read as up.
int KEY_isdown(int scanCode);
// Empties the window's key buffer.
void KEY_flush();
