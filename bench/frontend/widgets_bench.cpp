// One frame of the game widgets' heaviest load, an emitter with 101 live particles and a line
// graph of 1,000 points, drawn through the widget tree on a recording system that keeps every
// primitive it is given, against the same 101 shapes and 999 lines handed straight to it. The
// counter vs_direct is the frame's time over the direct calls' (the aim is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "frontend/vdisplay.h"
#include "frontend/vparticle.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"

namespace {

// Keeps each primitive as a display list would.
class ListSystem : public RecordingSystem {
 public:
  struct Primitive {
    int32_t kind;
    GPoint p[4];
    uint32_t color;
  };
  std::vector<Primitive> list;
  void DrawShapeEx(int32_t, const GPoint* p, const GColor* c, int32_t) override {
    list.push_back({1, {p[0], p[1], p[2], p[3]}, *c});
  }
  void DrawLine(const GPoint& a, const GPoint& b, const GColor* c, const GColor*) override {
    list.push_back({2, {a, b, GPoint(), GPoint()}, *c});
  }
  void FillRect(const GRect& r, const GColor* c, int) override {
    list.push_back({3, {GPoint(r.left, r.top), GPoint(r.width, r.height), GPoint(), GPoint()}, *c});
  }
};

class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_GameWidgetsFrameAgainstDirectDraws(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  // Another benchmark of the program may have started the toolkit already; it stays started then.
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSystem* previous = GGetSystem();
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  {
    ListSystem system;
    system.MakeCurrent();
    system.list.reserve(4096);
    Root root(nullptr);
    root.mBounds = GRect(0, 0, 800, 600);
    auto* emitter = new VParticle(&root);
    emitter->mBounds = GRect(300, 500, 200, 200);
    emitter->mShape.Load("spark");
    emitter->mLifeSpan = 100.0f;
    emitter->mVelocity = 30.0f;
    emitter->mVelocityRandom = 20.0f;
    emitter->mDirection = 90.0f;
    emitter->mDirectionRandom = 40.0f;
    emitter->mRotation = 90.0f;
    for (int i = 0; i < 101; ++i) {
      emitter->Spawn();
      emitter->Step(0.05f);
    }
    auto* graph = new VGraph(&root);
    graph->mBounds = GRect(20, 20, 460, 300);
    for (int i = 0; i < 1000; ++i)
      graph->AddPoint(0, static_cast<float>(i) / 999.0f, 0.5f + 0.4f * static_cast<float>((i * 37) % 100) / 100.0f,
                      0xFFFFC040u, GString(""));

    // The direct calls: the primitives one frame of the tree gave.
    GUI::Render(&root, &system, 0);
    const std::vector<ListSystem::Primitive> frame = system.list;
    int shapes = 0, lines = 0;
    for (const auto& p : frame) (p.kind == 1 ? shapes : lines) += p.kind == 1 || p.kind == 2;
    if (shapes != 101 || lines != 999) {
      state.SkipWithError("the frame did not draw 101 shapes and 999 lines");
    } else {
      double treeUs = 0, directUs = 0;
      const GColor white(0xFFFFFFFFu);
      for (auto _ : state) {
        system.list.clear();
        auto start = std::chrono::steady_clock::now();
        GUI::Render(&root, &system, 0);
        treeUs += Us(start);
        benchmark::DoNotOptimize(system.list.data());
        system.list.clear();
        start = std::chrono::steady_clock::now();
        // Through the system's interface, as any caller issues them: left visible, the compiler
        // would know the recording system here and inline its calls into this loop.
        GSystem* direct = &system;
        benchmark::DoNotOptimize(direct);
        for (const auto& p : frame) {
          const GColor c(p.color);
          if (p.kind == 1)
            direct->DrawShapeEx(emitter->mShape.GetHandle(), p.p, &c, 0);
          else if (p.kind == 2)
            direct->DrawLine(p.p[0], p.p[1], &c, &white);
        }
        directUs += Us(start);
        benchmark::DoNotOptimize(system.list.data());
      }
      const double n = static_cast<double>(state.iterations());
      state.counters["frame_us"] = treeUs / n;
      state.counters["direct_us"] = directUs / n;
      state.counters["vs_direct"] = treeUs / directUs;
    }
  }  // the root takes its widgets with it
  if (previous) previous->MakeCurrent();
  if (started) GShutdown();
}
BENCHMARK(BM_GameWidgetsFrameAgainstDirectDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
