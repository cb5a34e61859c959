// The weather's and the sky specials' frame work against the vertex transform, on a driver that
// draws nothing.
//
// BM_WeatherSnow: 1,000 snow flakes moved (every second tick, as a frame at 32 Hz does) and drawn
// as quads for one view. The peer is one TRANSFORM_vertices call (rotate, translate, project,
// clip codes) over the same 1,000 points in the same run: ours_over_transform at most 4, the
// median of five.
// BM_LightningAndBursts: a full pool of 240 bolt segments and three 12-ring firework bursts
// drawn for one view. The peer is TRANSFORM_projectpoint over their points (one per segment, an
// outer and an inner one per burst point) in the same run: ours_over_project at most 4.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/hrz.h"
#include "render/litning.h"
#include "render/ozsclip.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "render/weather.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "support/drawbench.h"
#include "support/ratio.h"
#include "support/recording_driver.h"

namespace {

tRenderView AheadView() {
  tRenderView view{};
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.transposed = view.orientation;
  return view;
}

void BM_WeatherSnow(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  benchdraw::Start();
  Render_Init();
  Proj_Set(0, 0, 800, 600, 120.0f, 0);
  gHrzWeather = tHrzWeather{};
  gHrzWeather.type = 2;
  gHrzWeather.denstiy = 100;
  gSimTicksDone = 0;
  Weather_Init();
  const tRenderView view = AheadView();
  auto frame = [&] {
    gSimTicksDone += 2;
    Render_ResetArena();
    Weather_MoveDrops(&view, kWeatherDrops);
    Weather_DrawSnow(&view, kWeatherDrops);
  };
  const std::vector<tVector3> points(gWeatherViews[0].drops, gWeatherViews[0].drops + kWeatherDrops);
  std::vector<tDriverVertex> out(kWeatherDrops);
  std::vector<uint8_t> codes(kWeatherDrops);
  auto transform = [&] {
    const tMatrix3* m = TRANSFORM_setmatrix(&view.transposed);
    const tVector3* t = TRANSFORM_settranslation(&view.translation);
    uint8_t* c = TRANSFORM_setclipcodes(codes.data());
    TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes,
                       kWeatherDrops, points.data(), out.data());
    TRANSFORM_setmatrix(m);
    TRANSFORM_settranslation(t);
    TRANSFORM_setclipcodes(c);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame();
  const double ours = 1.0 / benchratio::MedianRatio(transform, frame);
  state.counters["ours_over_transform"] = ours;
  std::printf("BM_WeatherSnow: ours_over_transform %.2f (at most 4)\n", ours);
  gHrzWeather = tHrzWeather{};
  Weather_Init();
  Render_Shutdown();
}
BENCHMARK(BM_WeatherSnow)->Unit(benchmark::kMicrosecond);

void BM_LightningAndBursts(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  benchdraw::Start();
  Render_Init();
  Proj_Set(0, 0, 800, 600, 85.0f, 0);
  GmeSetup_Set32(kRsNight, 1);
  gGameOptions.graphics.specialFXlevel = teSFXLevel{0};
  gTrackEnv.clouds.cloudYOffset = 0.0f;
  gTrackEnv.clouds.cloudHeight = 200.0f;
  gTrackEnv.fireworks = 200;
  gTrackEnv.meteor = 0;
  gLitningSettings = tLitningSettings{};
  Hrz_ResetSky();
  // Bolts ahead of the camera until the pool is full.
  for (int k = 0; Litning_LiveSegments() < kLitningSegments && k < 1000; ++k)
    Litning_Spawn(static_cast<float>(k % 7) * 60.0f - 180.0f, 200.0f, 300.0f, 0.25f);
  for (int b = 0; b < kHrzBursts; ++b)
    gHrzBursts[b] = tHrzBurst{50, 100, {static_cast<float>(b) * 300.0f - 300.0f, 150.0f, 1500.0f}, 150.0f, 1.0f,
                              0.0f, kHrzFireworkColours[b], kHrzFireworkColours[b + 3], 12, 0};
  gSimTicksDone = 1;
  const tRenderView view = AheadView();
  auto frame = [&] {
    Render_ResetArena();
    Render_StartList();
    Litning_Draw(&view);
    Hrz_DrawSpecials(&view);
    tRenderList list = Render_CloseList();
    Render_ExecuteAndEmpty(&view, &list);
  };
  std::vector<tVector3> points;
  for (const tLightningSeg& s : gLitningPool) points.push_back(s.position);
  for (const tHrzBurst& b : gHrzBursts)
    for (int k = 0; k < 2 * kHrzBurstRings * kHrzBurstRings; ++k)
      points.push_back({b.centre.x + static_cast<float>(k % 24), b.centre.y, b.centre.z});
  auto project = [&] {
    float x, y, z, w;
    uint8_t code;
    for (const tVector3& p : points) TRANSFORM_projectpoint(&p, &x, &y, &z, &w, &code);
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame();
  const double ours = 1.0 / benchratio::MedianRatio(project, frame);
  state.counters["ours_over_project"] = ours;
  std::printf("BM_LightningAndBursts: ours_over_project %.2f (at most 4), %zu points\n", ours, points.size());
  Hrz_ResetSky();
  GmeSetup_Set32(kRsNight, 0);
  Render_Shutdown();
}
BENCHMARK(BM_LightningAndBursts)->Unit(benchmark::kMicrosecond);

}  // namespace
