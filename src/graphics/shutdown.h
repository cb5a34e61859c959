// Shutdown routines of the graphics parts: run once at process exit, each registered once.
#pragma once

void GFX_atexit(void (*routine)());
void GFX_removeexit(void (*routine)());
