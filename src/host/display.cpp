#include "host/display.h"

#include <SDL.h>

namespace host {

bool QueryDesktop(DesktopDisplay& out) {
  out = DesktopDisplay{};
  // The subsystem is counted: taking and leaving it here leaves the window thread's own start alone.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_DisplayMode desk{};
  bool ok = SDL_GetNumVideoDisplays() > 0 && SDL_GetDesktopDisplayMode(0, &desk) == 0;
  if (ok) {
    out.width = desk.w;
    out.height = desk.h;
    out.bytesPerPixel = SDL_BYTESPERPIXEL(desk.format);
    // A 24-bit colour in 32-bit words is what the desktop calls 32 bits.
    out.bits = out.bytesPerPixel == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(desk.format));
    if (const char* name = SDL_GetDisplayName(0)) out.name = name;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      DisplayMode d;
      d.width = m.w;
      d.height = m.h;
      d.refresh = m.refresh_rate;
      d.bytesPerPixel = SDL_BYTESPERPIXEL(m.format);
      d.bits = d.bytesPerPixel == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
      out.modes.push_back(d);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

}  // namespace host
