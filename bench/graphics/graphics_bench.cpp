// The software driver at 800 x 600 x 32 with a depth buffer, started as the game starts it (on
// SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise), with its default drawing
// threads (one per core, at most 8).
//
// BM_FillRate: textured, Gouraud-shaded, depth-tested triangles tiling the whole screen once
// per iteration, in cells of the given size, drawn to the end (flushed); the counter
// pixels_per_second is the fill rate.
// BM_TypicalFrame: one frame as a race draws it (sky, road, twelve cars, blended HUD) through
// the page flip that hands it to the window. Its peer is the frame itself: frame_budget is the
// frame's cost over the 15.6 ms a frame has at 64 Hz (1.0 uses the whole frame), the median of
// five repetitions; the target the game needs, measured on the whole path a frame takes.
// vs_one_thread is the same frame drawn by one thread over the frame drawn by the default
// threads, timed back to back (the median of five): the same calls, the same pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "support/ratio.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr double kFrameSeconds = 1.0 / 64.0;

void QuietLog(const char*) {}

// Graphics started once for the whole program, with one texture of 256 x 256 ARGB.
struct Graphics {
  bool ok = false;
  void* texture = nullptr;
  Graphics() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::unsetenv("PELTRO_DRIVERNAME");
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    if (PELTRO_loaddriver("softz.so") != 1 || REAL_initgraphics(kWidth, kHeight, 32, 2, 16) != 1) return;
    texture = PELTRO_talloc(256, 256, kTexArgb8888, 0, 0);
    std::vector<uint32_t> texels(256 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        texels[static_cast<size_t>(y) * 256 + x] =
            0xFF000000u | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | ((x ^ y) & 0xFF);
    ok = texture && PELTRO_tupdate(texture, texels.data(), nullptr) == 1;
  }
};

Graphics& Gfx() {
  static Graphics g;
  return g;
}

uint32_t Shade(int i) {
  static const uint32_t kColours[] = {0xFFFFFFFF, 0xFFFF8080, 0xFF80FF80, 0xFF8080FF, 0xFFFFFF80, 0xFF80FFFF};
  return kColours[i % 6];
}

tDriverVertex V(float x, float y, float z, uint32_t colour, float u, float v) {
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

void SetTexturedGouraudDepth() {
  PELTRO_setstate(kStateIndexWidth, 4);
  PELTRO_setstate(kStateShading, 0);
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_settexture(Gfx().texture);
}

void BM_FillRate(benchmark::State& state) {
  if (!Gfx().ok) {
    state.SkipWithError("graphics did not start");
    return;
  }
  const int cell = static_cast<int>(state.range(0));
  Mesh mesh;
  mesh.AddGrid(0, 0, kWidth, kHeight, kWidth / cell, kHeight / cell, 0.5f, 0.5f, 4.0f);
  PELTRO_window(2);
  SetTexturedGouraudDepth();
  for (auto _ : state) {
    mesh.Draw();
    PELTRO_flushwindow();
    benchmark::ClobberMemory();
  }
  PELTRO_settexture(nullptr);
  PELTRO_window(0);
  const double pixels = static_cast<double>(kWidth) * kHeight;
  state.counters["pixels_per_second"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.counters["triangles"] = mesh.triangles();
}
// Cells of about 8, 32 and 100 pixels: 15000, 900 and 96 triangles over the screen.
BENCHMARK(BM_FillRate)->Arg(8)->Arg(32)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_TypicalFrame(benchmark::State& state) {
  if (!Gfx().ok) {
    state.SkipWithError("graphics did not start");
    return;
  }
  TypicalScene scene;
  for (auto _ : state) {
    scene.Draw();
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["triangles"] = scene.triangles();
  // Seconds per frame over the frame's 15.6 ms, the median of five.
  double budgets[5];
  for (double& b : budgets) b = benchratio::SecondsPerCall([&] { scene.Draw(); }, 0.1) / kFrameSeconds;
  std::sort(budgets, budgets + 5);
  state.counters["frame_budget"] = budgets[2];
  const intptr_t threads = PELTRO_getstate(kStateDrawThreads);
  auto withThreads = [&](intptr_t n) {
    return [&scene, n] {
      PELTRO_setstate(kStateDrawThreads, n);
      scene.Draw();
    };
  };
  state.counters["vs_one_thread"] = benchratio::MedianRatio(withThreads(1), withThreads(threads), 0.1);
  PELTRO_setstate(kStateDrawThreads, threads);
}
BENCHMARK(BM_TypicalFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
