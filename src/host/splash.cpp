#include "host/splash.h"

#include "host/path.h"
#include "host/xerrors.h"

#include <SDL.h>

namespace host {

bool SplashWindow::Show(const std::string& bmpPath) {
  Close();
  // The splash's connection to the X server must not end the process should the server go away
  // while it shows (its close would meet the loss in Xlib's own handler, which exits).
  KeepXErrorsNonFatal();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  KeepXErrorsNonFatal();
  SDL_Surface* picture = SDL_LoadBMP(ResolvePath(bmpPath).c_str());
  SDL_Window* w = nullptr;
  if (picture)
    w = SDL_CreateWindow("Caldrevo Online", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture->w, picture->h,
                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
  SDL_Surface* screen = w ? SDL_GetWindowSurface(w) : nullptr;
  if (!screen || SDL_BlitSurface(picture, nullptr, screen, nullptr) != 0 || SDL_UpdateWindowSurface(w) != 0) {
    if (w) SDL_DestroyWindow(w);
    if (picture) SDL_FreeSurface(picture);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_FreeSurface(picture);
  // Once, as the dialog's redraw did: the window system maps and paints it.
  SDL_PumpEvents();
  window_ = w;
  return true;
}

void SplashWindow::Close() {
  if (!window_) return;
  SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<uint32_t> SplashWindow::Pixels(int* width, int* height) const {
  *width = *height = 0;
  SDL_Surface* screen = window_ ? SDL_GetWindowSurface(static_cast<SDL_Window*>(window_)) : nullptr;
  if (!screen) return {};
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(screen, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return {};
  std::vector<uint32_t> out(static_cast<size_t>(argb->w) * argb->h);
  for (int y = 0; y < argb->h; ++y)
    SDL_memcpy(&out[static_cast<size_t>(y) * argb->w], static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch,
               static_cast<size_t>(argb->w) * 4);
  *width = argb->w;
  *height = argb->h;
  SDL_FreeSurface(argb);
  return out;
}

uint32_t SplashWindow::WindowFlags() const {
  return window_ ? SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) : 0;
}

}  // namespace host
