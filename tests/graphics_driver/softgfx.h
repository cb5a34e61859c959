// Graphics started as the driver tests use them: the software driver from the build folder,
// 800 x 600 x 32 with two pages and a depth buffer, in a window (headless unless the caller set
// SDL_VIDEODRIVER otherwise).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"

namespace softgfx {

inline void QuietLog(const char*) {}

// True when the driver loaded and graphics started.
inline bool Start() {
  PELTRO_setlog(QuietLog);
  PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
  ::unsetenv("PELTRO_DRIVERNAME");
  GFX_globals().flags = 0;  // in a window
  return PELTRO_loaddriver("softz.so") == 1 && REAL_initgraphics(800, 600, 32, 2, 16) == 1;
}

inline void Stop() {
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  PELTRO_setlog(nullptr);
}

// The pixels of a page (1 displayed, 2 hidden) as ARGB, read through the driver.
inline std::vector<uint32_t> ReadPage(int32_t page) {
  std::vector<uint32_t> pixels(800 * 600);
  PELTRO_window(page);
  PELTRO_readrect(0, 0, 800, 600, pixels.data(), 800 * 4);
  PELTRO_window(0);
  return pixels;
}

// A vertex at depth z with w as a perspective scene gives it.
inline tDriverVertex V(float x, float y, float z, uint32_t c, float u = 0, float v = 0) {
  return tDriverVertex{x, y, z, 1.0f / (1.0f + z * 99.0f), c, 0, u, v};
}

}  // namespace softgfx
