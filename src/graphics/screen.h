// The part of the screen that the layers below the renderer read: whether the display runs in a
// window, as the 3D driver reports it, and the view rectangle everything is drawn into. The screen
// itself (its modes, its viewport records, the switch to a window and the setting of the
// rectangle) is render/screen.h.
#pragma once
#include <cstdint>

struct Screen_tRect {
  int32_t x, y, width, height;
};

// The last view rectangle given to Screen_SetViewRect (render/screen.h).
extern Screen_tRect gScreenViewRect;
void Screen_GetViewRect(int* x, int* y, int* width, int* height);

// 1 while the display runs in a window; 0 without a driver.
int Screen_IsWindowed();
