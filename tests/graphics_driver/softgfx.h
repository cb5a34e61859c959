// Graphics started as the driver tests use them: a driver from the build folder (the software
// driver unless named), 800 x 600 x 32 with two pages and a depth buffer, in a window (headless
// unless the caller set SDL_VIDEODRIVER otherwise).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/texels.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "support/paths.h"

namespace softgfx {

inline void QuietLog(const char*) {}

// True when the driver loaded and graphics started.
inline bool Start(const char* driver = "softz.so", int depth = 32, void (*log)(const char*) = QuietLog,
                  int width = 800, int height = 600) {
  PELTRO_setlog(log);
  PELTRO_setdriverfolder((testsupport::BuildDir() + "/drivers").c_str());
  ::unsetenv("PELTRO_DRIVERNAME");
  GFX_globals().flags = 0;  // in a window
  return PELTRO_loaddriver(driver) == 1 && REAL_initgraphics(width, height, depth, 2, 16) == 1;
}

inline void Stop() {
  REAL_shutdowngraphics();
  PELTRO_loaddriver(nullptr);
  PELTRO_setlog(nullptr);
}

// The pixels of a page (1 displayed, 2 hidden) as ARGB, read through the driver; a 16-bit
// page's 565 pixels are widened.
inline std::vector<uint32_t> ReadPage(int32_t page) {
  std::vector<uint32_t> pixels(800 * 600);
  PELTRO_window(page);
  if (GFX_globals().depth == 16) {
    std::vector<uint16_t> narrow(800 * 600);
    PELTRO_readrect(0, 0, 800, 600, narrow.data(), 800 * 2);
    for (size_t i = 0; i < narrow.size(); ++i) pixels[i] = drivers::From565(narrow[i]);
  } else {
    PELTRO_readrect(0, 0, 800, 600, pixels.data(), 800 * 4);
  }
  PELTRO_window(0);
  return pixels;
}

// A vertex at depth z with w as a perspective scene gives it.
inline tDriverVertex V(float x, float y, float z, uint32_t c, float u = 0, float v = 0) {
  return tDriverVertex{x, y, z, 1.0f / (1.0f + z * 99.0f), c, 0, u, v};
}

}  // namespace softgfx
