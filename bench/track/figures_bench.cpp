// The animated figures on a flat strip of road with the demo installation's definitions:
// BM_SceneAnimUpdate steps 1024 walking pedestrians among 12 driven cars (the race task of one
// tick, its behaviour pass every fourth), against the same figures' phase and step look-ups alone
// in the same run ("vs_phase", target at most 3) and as a share of the 15.6 ms frame
// ("frame_share", target at most 0.02). BM_SceneAnimDraw draws 200 visible figures into lists a
// no-op takes, against the platform's vertex transform alone over their vertices ("vs_transform",
// target at most 3). Both ratios are medians of five.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "graphics/dtex.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/transform.h"
#include "render/view.h"
#include "shell/paths.h"
#include "shell/readyviv.h"
#include "shell/sim.h"
#include "support/ratio.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/bworld.h"
#include "track/interim.h"
#include "track/sceneanim.h"

namespace {

constexpr double kFrameSeconds = 0.0156;

Cars_tCar gCarRecords[kCarsMax];
Cars_tCar* gDriven[kCarsMax];
int32_t gDrivenCount = 0;

bool SetUp() {
  static const bool ready = [] {
    MEM_initdefault();
    FILESYS_init(0, 0);
    ReadyViv_Init();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", CALDREVO_BUILD_DIR "/demo");
    if (Paths_Init() != 0) return false;
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 512;
    return Track_MakeFlat(strip);
  }();
  return ready;
}

void NoFlush(const tRenderView*, tRenderList* list) {
  benchmark::DoNotOptimize(list->head);
  *list = {};
}

// `count` figures of a definition along the strip, two metres apart; the race's figures loaded.
tBamDef* Place(const char* name, int count, float x) {
  SceneAnim_ClearAll();
  SceneAnim_RaceLoad();
  tBamDef* def = nullptr;
  for (int i = 0; i < count; ++i) {
    def = BamDef_Load(name);
    if (!def) return nullptr;
    const tVector3 at{x + static_cast<float>(i % 4), 0.0f, 8.0f + 2.0f * static_cast<float>(i / 4)};
    if (!SceneAnim_CreateFigure(def, &at, 0.25f, 1, 0xC0C0C0, 0, nullptr, 0.25f, 0)) return nullptr;
  }
  SceneAnim_RaceStart();
  return def;
}

void BM_SceneAnimUpdate(benchmark::State& state) {
  if (!SetUp() || !Place("Ped-Walker.def", kSceneAnimPoolSize, -3.0f)) {
    state.SkipWithError("the demo installation's figures could not be placed");
    return;
  }
  // Twelve cars driving along the strip beside the figures' rows, now and then coming close.
  gDrivenCount = kCarsMax;
  for (int i = 0; i < kCarsMax; ++i) {
    gCarRecords[i].body.position = {6.0f - static_cast<float>(i), 0.0f, 40.0f * static_cast<float>(i)};
    gCarRecords[i].body.velocity = {0.0f, 0.0f, 30.0f};
    gDriven[i] = &gCarRecords[i];
  }
  SceneAnim_SetDrivenCars(gDriven, &gDrivenCount);
  auto ours = [] {
    ++gRaceTicks;
    SceneAnim_UpdateAll();
  };
  volatile int32_t sink = 0;
  auto phases = [&sink] {
    int32_t sum = 0;
    for (int32_t i = 0; i < SceneAnim_FigureCount(); ++i) {
      const AnimFigure* f = SceneAnim_Figure(i);
      sum += BamDef_StepAtPhase(f->definition, f->tag, BamDef_GetPhase(f->definition, f->tag, f->time));
    }
    sink = sum;
  };
  for (auto _ : state) ours();
  state.counters["vs_phase"] = 1.0 / benchratio::MedianRatio(phases, ours);
  state.counters["frame_share"] = benchratio::SecondsPerCall(ours) / kFrameSeconds;
  SceneAnim_SetDrivenCars(nullptr, nullptr);
  SceneAnim_RaceUnload();
}
BENCHMARK(BM_SceneAnimUpdate)->Unit(benchmark::kMicrosecond);

void BM_SceneAnimDraw(benchmark::State& state) {
  tBamDef* def = SetUp() ? Place("Ped-Walker.def", 200, -3.0f) : nullptr;
  if (!def || !def->animation || !def->animation->data) {
    state.SkipWithError("the demo installation's figures could not be placed");
    return;
  }
  TRANSFORM_setprojection(0, 0, 800, 600, 0.5f, 1000.0f, 0.125f, 0.1f);
  SceneAnim_SetFlushHook(NoFlush);
  tRenderView view;
  view.position = {0.0f, 2.0f, 0.0f};
  view.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  view.transposed = view.orientation;
  view.translation = {0.0f, -2.0f, 0.0f};
  auto ours = [&view] { SceneAnim_DrawAll(&view); };
  // The floor: each figure's vertices through the transform, as the drawing hands them over.
  const tBamAnim* anim = def->animation;
  std::vector<tDriverVertex> out(static_cast<size_t>(anim->header.vertexCount));
  auto floor = [&] {
    const int32_t in = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
    const int32_t os = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
    for (int32_t i = 0; i < SceneAnim_FigureCount(); ++i) {
      const AnimFigure* f = SceneAnim_Figure(i);
      const tVector3 t{f->position.x, f->position.y - 2.0f, f->position.z};
      const tMatrix3* m = TRANSFORM_setmatrix(&view.transposed);
      const tVector3* tr = TRANSFORM_settranslation(&t);
      TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject, anim->header.vertexCount,
                         anim->positions, out.data());
      TRANSFORM_setmatrix(m);
      TRANSFORM_settranslation(tr);
    }
    TRANSFORM_setinstride(in);
    TRANSFORM_setoutstride(os);
    benchmark::DoNotOptimize(out.data());
  };
  for (auto _ : state) ours();
  state.counters["vs_transform"] = 1.0 / benchratio::MedianRatio(floor, ours);
  state.counters["figures"] = SceneAnim_FigureCount();
  SceneAnim_SetFlushHook(nullptr);
  SceneAnim_RaceUnload();
}
BENCHMARK(BM_SceneAnimDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
