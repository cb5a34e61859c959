// The world drawing of one main view at view-distance level 0 on the demo oval, as the frame
// renderer draws it (its marking with the outline test, the transform of each visible section's
// and object's vertices, its quads into the render lists), against the platform's vertex
// transform alone over the same vertices in the same run: the floor.
// The floor makes the drawing's own transform calls again: one drawing is watched through the
// linker's wrap of TRANSFORM_vertices (see CMakeLists.txt), which keeps each call that rotates
// (the outline test's corner projections are marking, not the vertices' transform) with its
// matrix, translation, count and whether it asked for clip codes. So the floor skips what the
// drawing skips (a run wholly off one side of the screen) and leaves out the clip codes where the
// drawing does (a run wholly on screen), whatever the drawing's tests come to decide.
// The counter "vs_transform" is the drawing's time over the floor's (the target: at most 2.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "demo_oval.h"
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
  if (!LoadDemoOval()) return false;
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

// One transform call of the drawing, as it made it.
struct Call {
  uint32_t flags;
  int32_t count;
  const void* points;
  tMatrix3 matrix;
  tVector3 translation;
};

bool gWatching = false;
std::vector<Call> gCalls;

}  // namespace

// The linker sends every call of TRANSFORM_vertices from the other objects here (--wrap), and
// the real routine answers to its own name with the prefix. C++ names are wrapped mangled.
uint32_t RealTransformVertices(uint32_t flags, int32_t count, const void* src, void* dst) __asm__(
    "__real__Z18TRANSFORM_verticesjiPKvPv");
uint32_t WatchTransformVertices(uint32_t flags, int32_t count, const void* src, void* dst) __asm__(
    "__wrap__Z18TRANSFORM_verticesjiPKvPv");
uint32_t WatchTransformVertices(uint32_t flags, int32_t count, const void* src, void* dst) {
  if (gWatching && (flags & kTransformRotate)) {
    Call call{flags, count, src, {}, {}};
    // Setting a null returns the one in force; it goes straight back.
    const tMatrix3* m = TRANSFORM_setmatrix(nullptr);
    const tVector3* t = TRANSFORM_settranslation(nullptr);
    TRANSFORM_setmatrix(m);
    TRANSFORM_settranslation(t);
    if (m) call.matrix = *m;
    if (t) call.translation = *t;
    gCalls.push_back(call);
  }
  return RealTransformVertices(flags, count, src, dst);
}

namespace {

// The transform calls of one drawing of the view.
std::vector<Call> Watch(const tRenderView& view) {
  gCalls.clear();
  gWatching = true;
  Draw(view);
  gWatching = false;
  return gCalls;
}

// The drawing's transform calls again, into a scratch area, each with its own matrix and with
// clip codes where the drawing asked for them.
void Transform(const std::vector<Call>& calls) {
  TRANSFORM_setclipcodes(gCodes);
  TRANSFORM_setinstride(sizeof(tVector3));
  TRANSFORM_setoutstride(sizeof(tDriverVertex));
  for (const Call& c : calls) {
    TRANSFORM_setmatrix(&c.matrix);
    TRANSFORM_settranslation(&c.translation);
    RealTransformVertices(c.flags, c.count, c.points, gScratch);
  }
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

// The view set up and drawn once, and the transform calls of its drawing; false without the
// demo, or when a call would not fit the floor's scratch area.
bool Prepare(benchmark::State& state, tRenderView* view, std::vector<Call>* calls) {
  if (!SetUp(view)) {
    state.SkipWithError("the demo installation is missing");
    return false;
  }
  Draw(*view);
  *calls = Watch(*view);
  for (const Call& c : *calls) {
    if (c.count > static_cast<int32_t>(std::size(gCodes))) {
      state.SkipWithError("a transform call larger than the floor's scratch area");
      return false;
    }
  }
  return true;
}

void BM_DrawSections(benchmark::State& state) {
  tRenderView view;
  std::vector<Call> calls;
  if (!Prepare(state, &view, &calls)) return;
  int64_t coded = 0, uncoded = 0;
  for (const Call& c : calls) ((c.flags & kTransformClipCodes) ? coded : uncoded) += c.count;
  int64_t quads = 0;
  for (tRenderNode* n = gBWorldPlainList.head; n; n = n->next) ++quads;
  for (auto _ : state) Draw(view);
  state.counters["runs"] = static_cast<double>(calls.size());
  state.counters["vertices"] = static_cast<double>(coded + uncoded);
  state.counters["with_codes"] = static_cast<double>(coded);
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["vs_transform"] = Seconds([&] { Draw(view); }) / Seconds([&] { Transform(calls); });
}

void BM_TransformFloor(benchmark::State& state) {
  tRenderView view;
  std::vector<Call> calls;
  if (!Prepare(state, &view, &calls)) return;
  for (auto _ : state) Transform(calls);
}

}  // namespace

BENCHMARK(BM_DrawSections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformFloor)->Unit(benchmark::kMicrosecond);
