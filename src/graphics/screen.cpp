/*
 * Hands out the shared view rectangle, skipping null outputs, and asks the driver for its windowed
 * state, a null PELTRO_getstate counting as 0.
 */
#include "graphics/screen.h"

#include "graphics/peltro.h"
#include "graphics/set3d.h"

Screen_tRect gScreenViewRect{0, 0, 800, 600};

void Screen_GetViewRect(int* x, int* y, int* width, int* height) {
  if (x) *x = gScreenViewRect.x;
  if (y) *y = gScreenViewRect.y;
  if (width) *width = gScreenViewRect.width;
  if (height) *height = gScreenViewRect.height;
}

int Screen_IsWindowed() { return PELTRO_getstate && PELTRO_getstate(kStateWindowed) != 0 ? 1 : 0; }
