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
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "graphics/typical_frame.h"
#include "support/ratio.h"

namespace {

using namespace typicalframe;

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

// The same frame through the OpenGL driver (Mesa's software rasteriser where there is no
// graphics card), frame read back and handed to the window included. vs_software is its time
// over the software driver's with its default threads, each the median of five, in this run;
// the software driver is taken again afterwards.
void BM_TypicalFrameOpenGl(benchmark::State& state) {
  if (!Gfx().Use("glz.so")) {
    Gfx().Use("softz.so");
    state.SkipWithError("the OpenGL driver did not start (no OpenGL 3.3 context here?)");
    return;
  }
  TypicalScene scene;
  for (auto _ : state) {
    scene.Draw();
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  auto median = [&] {
    double seconds[5];
    for (double& s : seconds) s = benchratio::SecondsPerCall([&] { scene.Draw(); }, 0.1);
    std::sort(seconds, seconds + 5);
    return seconds[2];
  };
  const double gl = median();
  state.counters["frame_budget"] = gl / kFrameSeconds;
  const bool software = Gfx().Use("softz.so");
  if (software) state.counters["vs_software"] = gl / median();
  std::printf("BM_TypicalFrameOpenGl: %.1f frames a second through glz.so (%s)\n", 1.0 / gl,
              software ? "software driver timed beside it" : "the software driver did not start again");
}
BENCHMARK(BM_TypicalFrameOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
