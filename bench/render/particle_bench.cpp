// The particle system's frame work against the vertex transform.
//
// BM_Particles: 600 live particles (the whole pool) updated at 32 Hz, integrated, sorted by depth
// and drawn as quads for one view on a driver that draws nothing. The peer is one
// TRANSFORM_vertices call (rotate, translate, project, clip codes) over the same 600 points in
// the same run: ours_over_transform at most 30, the median of five. frame_share: one view's
// particle work over the 15.6 ms a frame has at 64 Hz, at most 0.03.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/ozsclip.h"
#include "render/particle.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/trsproj.h"
#include "shell/sim.h"
#include "support/drawbench.h"
#include "support/ratio.h"
#include "support/recording_driver.h"

namespace {

// The pool filled with long-lived swirling, fading smoke spread over the view, 2 to 90 m away.
void Fill(tParticleType* kind, std::vector<tVector3>& points) {
  Particle_Reset();
  std::mt19937 random(11);
  std::uniform_real_distribution<float> across(-0.6f, 0.6f), depth(2.0f, 90.0f);
  points.clear();
  for (int i = 0; i < kParticlePool; ++i) {
    const float z = depth(random);
    const tVector3 p = {across(random) * z, across(random) * z * 0.75f, z};
    Particle_Add(kind, &p, 1.0f, nullptr, nullptr, nullptr, 0);
    points.push_back(p);
  }
}

void BM_Particles(benchmark::State& state) {
  recdriver::RecordingDriver null;
  null.logging = false;
  benchdraw::Start();
  Render_Init();
  Proj_Set(0, 0, 800, 600, 85.0f, 0);
  static const uint32_t kPixels[4] = {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu};
  Texture_tTexture texture{};
  texture.texture = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
  tParticleType kind{};
  kind.id = 5;
  kind.number = 1;
  kind.life = 32000;
  kind.drag = 0.999f;
  kind.spinV = 0.01f;
  kind.spinR = 0.001f;
  kind.rotation = 0.01f;
  kind.size = 0.5f;
  kind.growth = 0.5f;
  kind.argb = 0x7FFFFFFFu;
  kind.fade = 0x7F404040u;
  kind.renderFlags = kNodeBlend1 | kNodeNoDepthWrite;
  kind.renderDist = 150.0f;
  kind.texture = &texture;
  std::vector<tVector3> points;
  Fill(&kind, points);
  tRenderView view{};
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.transposed = view.orientation;

  auto frame = [&] {
    gSimTicksDone += 2;
    if (gParticles[0].life < 64) Fill(&kind, points);
    Particle_Update();
    Render_ResetArena();
    Particle_DrawView(&view);
  };
  std::vector<tDriverVertex> out(kParticlePool);
  std::vector<uint8_t> codes(kParticlePool);
  const tMatrix3 identity = view.orientation;
  const tVector3 zero = {0, 0, 0};
  auto transform = [&] {
    const tMatrix3* m = TRANSFORM_setmatrix(&identity);
    const tVector3* t = TRANSFORM_settranslation(&zero);
    uint8_t* c = TRANSFORM_setclipcodes(codes.data());
    TRANSFORM_vertices(0x1000E, kParticlePool, points.data(), out.data());
    TRANSFORM_setmatrix(m);
    TRANSFORM_settranslation(t);
    TRANSFORM_setclipcodes(c);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame();
  const double ours = 1.0 / benchratio::MedianRatio(transform, frame);
  const double share = benchratio::SecondsPerCall(frame, 0.1) / 0.0156;
  state.counters["ours_over_transform"] = ours;
  state.counters["frame_share"] = share;
  std::printf("BM_Particles: ours_over_transform %.2f (at most 30), frame_share %.4f (at most 0.03)\n", ours, share);
  Particle_Reset();
  if (texture.texture) Draw_DestroyTexture(texture.texture);
  Render_Shutdown();
}
BENCHMARK(BM_Particles)->Unit(benchmark::kMicrosecond);

}  // namespace
