// The skid marks' and the light effects' frame work against the vertex transform.
//
// BM_SkidMarks: 40 full section blocks (288 segments each) drawn for one view on a driver that
// draws nothing; the peer is one TRANSFORM_vertices call (rotate, translate, project, clip codes)
// over the same 46080 corners. frame_share: one view's skid-mark work over the 15.6 ms a frame
// has at 64 Hz, at most 0.064.
// BM_GlowsAndFlare: 100 track glows with halos and the sun's glare with 20 ghosts into the far
// buckets, collected and drawn; the peer is the transform over the 100 glow points.
// frame_share at most 0.006.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/profile.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/lightfx.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/skidmark.h"
#include "render/sort.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "support/drawbench.h"
#include "support/ratio.h"
#include "support/recording_driver.h"
#include "track/bworld.h"
#include "track/frd.h"
#include "track/interim.h"

namespace {

tRenderView Ahead(tVector3 at) {
  tRenderView view{};
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.transposed = view.orientation;
  view.position = at;
  view.translation = {-at.x, -at.y, -at.z};
  return view;
}

// The peer: the view transform over `points`, as the skid marks and glows use it.
struct Peer {
  std::vector<tVector3> points;
  std::vector<tDriverVertex> out;
  std::vector<uint8_t> codes;
  const tRenderView* view;
  void operator()() {
    Render_TransformPoints(view, static_cast<int32_t>(points.size()), points.data(), out.data(), codes.data());
    benchmark::ClobberMemory();
  }
};

void BM_SkidMarks(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  benchdraw::Start();
  Render_Init();
  Camera_Init();
  Proj_Set(0, 0, 800, 600, 85.0f, 0);
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
  // A small ring of 50 sections, every one within reach of the camera at its middle; the
  // camera's section sees the first 40.
  tFlatTrack ring;
  ring.slices = 400;
  ring.radius = 50.0f;
  ring.step = 2.0f * 3.14159265f * 50.0f / 400.0f;
  if (!Track_MakeFlat(ring)) {
    state.SkipWithError("no track");
    return;
  }
  tTrackSection* home = Track_GetSection(0)->record;
  for (int i = 0; i < kFrdMaxSections; ++i) home->visible[i].section = static_cast<int16_t>(i < kSkidBlocks ? i : -1);
  Camera_GetCurrent()->roadPos.section = 0;
  Camera_GetCurrent()->zoom = 1.0f;
  SkidMark_Init();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> spread(-6.0f, 6.0f);
  Peer peer;
  for (int s = 0; s < kSkidBlocks; ++s) {
    const tVector3 r = Track_GetSection(s)->record->centre;
    for (int k = 0; k < kSkidSegments; ++k) {
      const float x = r.x + spread(random), z = r.z + spread(random);
      const float a[6] = {x, r.y, z, x + 0.25f, r.y, z};
      const float b[6] = {x, r.y, z + 0.5f, x + 0.25f, r.y, z + 0.5f};
      SkidMark_Add(a, b, 255, 255, 1, 4, s, 1);
      for (const float* e : {a, a + 3, b + 3, b}) peer.points.push_back({e[0], e[1], e[2]});
    }
  }
  const tRenderView view = Ahead({0.0f, 3.0f, -60.0f});
  peer.view = &view;
  peer.out.resize(peer.points.size());
  peer.codes.resize(peer.points.size());
  auto frame = [&] {
    Render_ResetArena();
    SkidMark_DrawView(&view);
  };
  for (auto _ : state) frame();
  const double ours = 1.0 / benchratio::MedianRatio(peer, frame);
  const double share = benchratio::SecondsPerCall(frame, 0.1) / 0.0156;
  state.counters["ours_over_transform"] = ours;
  state.counters["frame_share"] = share;
  std::printf("BM_SkidMarks: ours_over_transform %.2f, frame_share %.4f (at most 0.064)\n", ours, share);
  SkidMark_Free();
  BWorld_FreeTrack();
  Render_Shutdown();
}
BENCHMARK(BM_SkidMarks)->Unit(benchmark::kMicrosecond);

void BM_GlowsAndFlare(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  benchdraw::Start();
  Render_Init();
  Camera_Init();
  Camera_ClearCut();
  Proj_Set(0, 0, 800, 600, 85.0f, 0);
  gScreen3DView.view = {0, 0, 800, 600};
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
  std::string text = "[special]\nflareNum=20\n[track glows]\n";
  for (int g = 0; g < kLightFxGlows; ++g)
    text += "glow" + std::to_string(g) + "=[255,255,220,160], 0, 0, 0, 1.0, (0, 0), T0, H" + std::to_string(g % 3) +
            ", Hsize1.5\n";
  profile::Document doc;
  doc.Parse(text);
  LightFx_ReadSettingsFrom(&doc);
  gDrawColourProbe.colour = 0x00FFFFFFu;
  std::mt19937 random(9);
  std::uniform_real_distribution<float> across(-0.5f, 0.5f), depth(5.0f, 240.0f);
  Peer peer;
  for (int g = 0; g < kLightFxGlows; ++g) {
    const float z = depth(random);
    peer.points.push_back({across(random) * z, across(random) * z * 0.6f, z});
  }
  const tRenderView view = Ahead({0, 0, 0});
  peer.view = &view;
  peer.out.resize(peer.points.size());
  peer.codes.resize(peer.points.size());
  auto frame = [&] {
    Render_ResetArena();
    Sort_ClearFarBuckets();
    for (int g = 0; g < kLightFxGlows; ++g)
      LightFx_DrawEffectLights(&view, peer.points[g].x, peer.points[g].y, peer.points[g].z, g);
    LightFx_DrawSunFlare(0x00666050u, 250.0f, 180.0f, 40.0f);
    tRenderList far = Sort_CollectFar();
    Render_ExecuteAndEmpty(&view, &far);
  };
  for (auto _ : state) frame();
  const double ours = 1.0 / benchratio::MedianRatio(peer, frame);
  const double share = benchratio::SecondsPerCall(frame, 0.1) / 0.0156;
  state.counters["ours_over_transform"] = ours;
  state.counters["frame_share"] = share;
  std::printf("BM_GlowsAndFlare: ours_over_transform %.2f, frame_share %.4f (at most 0.006)\n", ours, share);
  gDrawColourProbe.colour = 0;
  LightFx_ReadSettingsFrom(nullptr);
  Render_Shutdown();
}
BENCHMARK(BM_GlowsAndFlare)->Unit(benchmark::kMicrosecond);

}  // namespace
