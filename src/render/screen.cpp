#include "render/screen.h"

#include "graphics/set3d.h"
#include "shell/amf.h"

AMF_MODULE();

// Each call is safe without a driver: the game main clears the screen on its way out.
void Display_FlushWindow() {
  if (PELTRO_flushwindow) PELTRO_flushwindow();
}

void Display_SelectWindow(int window) {
  if (PELTRO_window) PELTRO_window(window);
}

void Display_ClearWindow() {
  if (PELTRO_clearwindow) PELTRO_clearwindow();
}
