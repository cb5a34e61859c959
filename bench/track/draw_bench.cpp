// The world drawing of one main view at view-distance level 0 on the demo oval, as the frame
// renderer draws it (its marking with the outline test, the transform of each visible section's
// vertices, its quads into the render lists), against the platform's vertex transform alone over
// the same sections' vertices in the same run: the floor.
// The counter "vs_transform" is the drawing's time over the floor's (the target: at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "graphics/clip.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "track/bwdraw.h"
#include "track/bwinit.h"
#include "track/bworld.h"

namespace {

alignas(32) uint8_t gArena[kRenderArenaSize];
alignas(32) tDriverVertex gScratch[65536];
uint8_t gCodes[65536];

// The demo oval loaded and the view 4 slices into it, 3 units above the road looking along it.
bool SetUp(tRenderView* view) {
  static bool ready = [] {
    MEM_initdefault();
    FILESYS_init(0, 0);
    int64_t size = 0;
    const std::string path = std::string(CALDREVO_BUILD_DIR) + "/demo/Data/Tracks/Oval/Tr.frd";
    void* block = FILE_loadsizereport(path.c_str(), &size, 0);
    return block && Bwinit_LoadFrdBlock(static_cast<uint8_t*>(block), static_cast<size_t>(size), FILE_hookfree);
  }();
  if (!ready) return false;
  CLIP_setviewport(0, 0, 800, 600, 10.0f, 1.0f / 600.0f);
  Proj_Set(0, 0, 800, 600, 90.0f, 0);
  gRenderArena.base = gArena;
  gRenderArena.capacity = kRenderArenaCapacity;
  gGameOptions.graphics.viewDistance = static_cast<teViewDist>(0);
  BWorld_ApplyViewDistances();
  const tTrackSlice* slice = Track_GetSlice(4);
  view->kind = 0;
  view->position = {slice->position.x, slice->position.y + 3.0f, slice->position.z};
  view->orientation = {{{slice->right.x, slice->right.y, slice->right.z},
                        {slice->up.x, slice->up.y, slice->up.z},
                        {slice->forward.x, slice->forward.y, slice->forward.z}}};
  MATRIX_transpose(&view->orientation, &view->transposed);
  const tVector3 negated{-view->position.x, -view->position.y, -view->position.z};
  VEC3_mulmatrix(&negated, &view->transposed, &view->translation);
  Camera_GetCurrent()->roadPos.section = 0;
  return true;
}

void Draw(const tRenderView& view) {
  Render_ResetArena();
  BWorld_DrawSectionsCulled(&view);
  BWorld_EndRenderLists();
}

// The vertices the drawing transforms: each visible section's first n of its detail.
struct Run {
  const tVector3* vertices;
  int32_t count;
};
std::vector<Run> Vertices(const tRenderView& view) {
  std::vector<Run> runs;
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    if (!BWorld_IsSectionVisible(0, s)) continue;
    const tFrdSection* section = Track_GetSection(s);
    const tTrackSection* r = section->record;
    const float dx = r->centre.x - view.position.x, dz = r->centre.z - view.position.z, d = dx * dx + dz * dz;
    const tBWorldDistances& v = gBWorldDistances;
    const int32_t n = d > v.far * v.far ? r->farVertices : d > v.near * v.near ? r->middleVertices : r->nearVertices;
    runs.push_back({section->vertices, std::min(n, r->vertexCount)});
  }
  return runs;
}

void Transform(const tRenderView& view, const std::vector<Run>& runs) {
  TRANSFORM_setmatrix(&view.transposed);
  TRANSFORM_settranslation(&view.translation);
  TRANSFORM_setclipcodes(gCodes);
  TRANSFORM_setinstride(sizeof(tVector3));
  TRANSFORM_setoutstride(sizeof(tDriverVertex));
  for (const Run& r : runs)
    TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, r.count,
                       r.vertices, gScratch);
  benchmark::DoNotOptimize(gScratch);
}

// Median of many runs, so both sides meet the same machine.
template <typename F>
double Seconds(F run) {
  std::vector<double> t;
  for (int i = 0; i < 101; ++i) {
    const auto a = std::chrono::steady_clock::now();
    run();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
  }
  std::nth_element(t.begin(), t.begin() + 50, t.end());
  return t[50];
}

// The view set up and drawn once, and the vertices its drawing transforms; false without the demo.
bool Prepare(benchmark::State& state, tRenderView* view, std::vector<Run>* runs) {
  if (!SetUp(view)) {
    state.SkipWithError("the demo installation is missing");
    return false;
  }
  Draw(*view);
  *runs = Vertices(*view);
  return true;
}

void BM_DrawSections(benchmark::State& state) {
  tRenderView view;
  std::vector<Run> runs;
  if (!Prepare(state, &view, &runs)) return;
  int64_t vertices = 0;
  for (const Run& r : runs) vertices += r.count;
  int64_t quads = 0;
  for (tRenderNode* n = gBWorldPlainList.head; n; n = n->next) ++quads;
  for (auto _ : state) Draw(view);
  state.counters["sections"] = static_cast<double>(runs.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["vs_transform"] = Seconds([&] { Draw(view); }) / Seconds([&] { Transform(view, runs); });
}

void BM_TransformFloor(benchmark::State& state) {
  tRenderView view;
  std::vector<Run> runs;
  if (!Prepare(state, &view, &runs)) return;
  for (auto _ : state) Transform(view, runs);
}

}  // namespace

BENCHMARK(BM_DrawSections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformFloor)->Unit(benchmark::kMicrosecond);
