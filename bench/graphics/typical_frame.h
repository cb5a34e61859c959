// The race-like frame of the graphics benchmarks, shared with the renderer's: the software
// driver started once at 800 x 600 x 32 with one 256 x 256 texture, grids of textured triangles,
// and the frame itself (sky, road, twelve cars, blended HUD) drawn by direct driver calls.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"

namespace typicalframe {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kFrameSeconds = 1.0 / 64.0;

inline void QuietLog(const char*) {}

// The frame's texture, 256 x 256 ARGB.
inline std::vector<uint32_t> Texels() {
  std::vector<uint32_t> texels(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      texels[static_cast<size_t>(y) * 256 + x] =
          0xFF000000u | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | ((x ^ y) & 0xFF);
  return texels;
}

// Graphics started once for the whole program (the software driver), with one texture of
// 256 x 256 ARGB; Use starts them again with another driver of the build.
struct Graphics {
  bool ok = false;
  void* texture = nullptr;
  Graphics() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::unsetenv("PELTRO_DRIVERNAME");
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    Use("softz.so");
  }
  // True when the driver loaded (and not another in its place) and graphics started.
  bool Use(const char* driver) {
    if (ok) {
      REAL_shutdowngraphics();
      PELTRO_loaddriver(nullptr);
    }
    ok = false;
    if (PELTRO_loaddriver(driver) != 1 || REAL_initgraphics(kWidth, kHeight, 32, 2, 16) != 1) return false;
    texture = PELTRO_talloc(256, 256, kTexArgb8888, 0, 0);
    ok = texture && PELTRO_tupdate(texture, Texels().data(), nullptr) == 1;
    const char* loaded = PELTRO_loadedfile();
    const size_t length = std::strlen(loaded), name = std::strlen(driver);
    return ok && length >= name && std::strcmp(loaded + length - name, driver) == 0;
  }
};

inline Graphics& Gfx() {
  static Graphics g;
  return g;
}

inline uint32_t Shade(int i) {
  static const uint32_t kColours[] = {0xFFFFFFFF, 0xFFFF8080, 0xFF80FF80, 0xFF8080FF, 0xFFFFFF80, 0xFF80FFFF};
  return kColours[i % 6];
}

inline tDriverVertex V(float x, float y, float z, uint32_t colour, float u, float v) {
  return tDriverVertex{x, y, z, 1.0f / (1.0f + z * 99.0f), colour, 0, u, v};
}

// A grid of quads (two triangles each) over the rectangle, as vertices and 32-bit indices.
struct Mesh {
  std::vector<tDriverVertex> vertices;
  std::vector<uint32_t> indices;
  int triangles() const { return static_cast<int>(indices.size() / 3); }
  void AddGrid(float x0, float y0, float x1, float y1, int columns, int rows, float z0, float z1, float uvScale) {
    uint32_t base = static_cast<uint32_t>(vertices.size());
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= columns; ++c) {
        float fx = static_cast<float>(c) / static_cast<float>(columns);
        float fy = static_cast<float>(r) / static_cast<float>(rows);
        vertices.push_back(V(x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy, z0 + (z1 - z0) * fy, Shade(r * 7 + c),
                             fx * uvScale, fy * uvScale));
      }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        uint32_t i = base + static_cast<uint32_t>(r * (columns + 1) + c), j = i + static_cast<uint32_t>(columns + 1);
        indices.insert(indices.end(), {i, i + 1, j + 1, i, j + 1, j});
      }
  }
  void Draw() const {
    PELTRO_drawtrimesh(triangles(), vertices.data(), indices.data());
  }
};

inline void SetTexturedGouraudDepth() {
  PELTRO_setstate(kStateIndexWidth, 4);
  PELTRO_setstate(kStateShading, 0);
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_settexture(Gfx().texture);
}

// A race frame at 800 x 600: the sky (one textured quad over the top), the road and the
// ground in perspective, twelve cars of 240 small triangles each, and 40 blended 2D HUD quads
// drawn without the depth test. The screen is covered about twice over.
struct TypicalScene {
  Mesh sky, ground, cars;
  std::vector<tDriverVertex> hud;
  TypicalScene() {
    sky.AddGrid(0, 0, kWidth, 260, 1, 1, 0.99f, 0.99f, 1.0f);
    ground.AddGrid(0, 220, kWidth, kHeight, 16, 12, 0.95f, 0.05f, 8.0f);
    for (int car = 0; car < 12; ++car) {
      float x = 40.0f + static_cast<float>(car % 6) * 125.0f, y = 260.0f + static_cast<float>(car / 6) * 140.0f;
      float z = 0.6f - static_cast<float>(car / 6) * 0.3f;
      cars.AddGrid(x, y, x + 110.0f, y + 70.0f, 12, 10, z, z - 0.02f, 1.0f);
    }
    for (int i = 0; i < 40; ++i) {
      float x = static_cast<float>((i % 10) * 80 + 4), y = static_cast<float>((i / 10) * 24 + 500);
      uint32_t c = 0x80000000u | (Shade(i) & 0xFFFFFF);
      hud.push_back(V(x, y, 0, c, 0, 0));
      hud.push_back(V(x + 72, y, 0, c, 1, 0));
      hud.push_back(V(x + 72, y + 20, 0, c, 1, 1));
      hud.push_back(V(x, y + 20, 0, c, 0, 1));
    }
  }
  int triangles() const { return sky.triangles() + ground.triangles() + cars.triangles() + 80; }
  void Draw() const {
    PELTRO_window(2);
    PELTRO_clearwindow();
    SetTexturedGouraudDepth();
    sky.Draw();
    ground.Draw();
    cars.Draw();
    PELTRO_settexture(nullptr);
    PELTRO_setstate(kStateDepthMode, 0);
    PELTRO_setstate(kStateBlend, 1);
    for (size_t i = 0; i < hud.size(); i += 4) PELTRO_drawquad(&hud[i], &hud[i + 1], &hud[i + 2], &hud[i + 3]);
    PELTRO_setstate(kStateBlend, 0);
    PELTRO_window(0);
    WINDOW_pageflip();
  }
};

}  // namespace typicalframe
