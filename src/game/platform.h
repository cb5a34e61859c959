// The game's side of the platform start-up: the machine checks, the platform and graphics start
// for the chosen driver, the start of the timer, files, audio and the input thread, and the
// platform shutdown around the game main. What it finds out is kept in shell/platform.h.
#pragma once
#include <cstdint>

#include "shell/platform.h"

// Ends the process on every failed check.
void PlatformInit();
void PlatformShutdown();

// Graphics start for a driver kind (0 Direct3D, 1 3Dfx Voodoo).
void Platform_InitGraphics(int kind, int language);

// Capability words of the graphics start.
extern int32_t gPlatformDirect3D[2];
extern int32_t gPlatformFogQuery[2];
extern int32_t gPlatformVoodoo;
