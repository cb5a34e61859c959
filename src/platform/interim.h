// Platform services the game shell calls before their own modules exist. Each moves to its
// module (with the same name and signature) when that module is written; nothing here pretends
// to do more than it does.
#pragma once
#include <cstdint>

#include "platform/math.h"

#include "platform/sysabort.h"
#include "platform/timer.h"

// Key-down table by PC set-1 scan code; empty until the window thread feeds it.
int KEY_isdown(int scanCode);
void KEY_flush();
// Shuts the file requests down; none run yet.
void ASYNCFILE_shutdown();
