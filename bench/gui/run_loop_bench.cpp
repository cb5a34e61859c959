// One idle pass of the modal run loop (queue, idle events, frame handlers, layout and drawing on
// a system interface that records nothing) over a tree of 5,000 widgets, beside the bare walk of
// the same tree: each widget's idle event dispatched directly and the tree drawn without a
// layout pass. The idle step finds each widget through the registry (a search and a lock per
// widget). frame_budget is the pass's share of a 15.6 ms frame at 64 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "gui/ginput.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;

int32_t gTicks = 1;
int32_t Ticks() { return gTicks; }

// A frame handler that reads no device.
class Idler : public GInputDevice {
 public:
  Idler() : GInputDevice(0) {}
  GUI* Update(GUI* root) override { return root; }
};

// A started toolkit with the benchmark's tree: fifty panels of ninety-nine widgets under a root.
class Scene {
 public:
  explicit Scene(int count) {
    // The platform's memory manager and file system first, as the game starts them.
    if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
    FILESYS_init(0, 0);
    ok_ = GStartup(32u * 1024u * 1024u) == 0;
    if (!ok_) return;
    gplat::TIMER_setticksource(Ticks);
    system_ = new RecordingSystem;
    system_->record = false;
    system_->MakeCurrent();
    root_ = new PaintedWidget(nullptr);
    root_->mBounds = GRect(0, 0, 800, 600);
    GUI* panel = nullptr;
    for (int i = 1; i < count; ++i) {
      if (!panel || (i - 1) % 100 == 0) {
        panel = new PaintedWidget(root_);
        panel->mBounds = GRect((i / 100) % 30 * 20, 0, 400, 20);
        continue;
      }
      auto* w = new PaintedWidget(panel);
      w->mBounds = GRect(0, i % 100 * 4, 4, 4);
    }
    root_->BroadcastBegin();
    GAddFrameHandler(new Idler);
    GProcessEvents();  // deliver the initial updates
  }
  ~Scene() {
    if (!ok_) return;
    delete root_;
    delete system_;
    gplat::TIMER_setticksource(nullptr);
    GShutdown();
  }
  bool ok() const { return ok_; }
  GUI* root() const { return root_; }
  GSystem* system() const { return system_; }

 private:
  bool ok_ = false;
  RecordingSystem* system_ = nullptr;
  GUI* root_ = nullptr;
};

void DispatchIdle(GUI* w) {
  w->DispatchEvent(GEVENT_IDLE, 1, 0);
  for (uint32_t i = 0; i < w->mChildren.GetCount(); ++i) DispatchIdle(static_cast<GUI*>(w->mChildren.GetAt(i)));
}

template <typename Pass>
void Run(benchmark::State& state, Pass pass) {
  Scene scene(static_cast<int>(state.range(0)));
  if (!scene.ok()) {
    state.SkipWithError("toolkit did not start");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    ++gTicks;  // every pass is an idle step
    const auto start = std::chrono::steady_clock::now();
    pass(scene);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["widgets"] = GGetWidgetCount();
  state.counters["frame_budget"] = totalMs / static_cast<double>(state.iterations()) / kFrameMs;
}

void BM_IdlePass(benchmark::State& state) {
  Run(state, [](Scene& s) { GUpdate(s.root()); });
}
BENCHMARK(BM_IdlePass)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_BareWalk(benchmark::State& state) {
  Run(state, [](Scene& s) {
    DispatchIdle(s.root());
    s.root()->DrawTree(s.system(), 0);
  });
}
BENCHMARK(BM_BareWalk)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
