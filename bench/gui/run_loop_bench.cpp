// One idle pass of the modal run loop (queue, idle events, frame handlers, drawing on a system
// interface that records nothing) over a tree of 5,000 widgets. A frame at 64 Hz lasts 15.6 ms.
#include <benchmark/benchmark.h>

#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui_core/recording_system.h"

namespace {

int32_t gTicks = 1;
int32_t Ticks() { return gTicks; }

class Idler : public GFrameHandler {
 public:
  void Update(GUI*) override {}
};

void BM_IdlePass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (GStartup(64u * 1024u * 1024u) != 0) {
    state.SkipWithError("toolkit did not start");
    return;
  }
  gplat::TIMER_setticksource(Ticks);
  auto* system = new RecordingSystem;
  system->record = false;
  system->MakeCurrent();
  auto* root = new PaintedWidget(nullptr);
  root->mBounds = GRect(0, 0, 800, 600);
  // Fifty panels of ninety-nine widgets each: 5,000 with the root.
  std::vector<GUI*> panels;
  for (int i = 1; i < count; ++i) {
    if (panels.empty() || (i - 1) % 100 == 0) {
      panels.push_back(new PaintedWidget(root));
      panels.back()->mBounds = GRect((i / 100) % 30 * 20, 0, 400, 20);
      continue;
    }
    auto* w = new PaintedWidget(panels.back());
    w->mBounds = GRect(0, i % 100 * 4, 4, 4);
  }
  root->BroadcastBegin();
  GAddFrameHandler(new Idler);
  GProcessEvents();  // deliver the initial updates
  for (auto _ : state) {
    ++gTicks;  // every pass is an idle step
    GUpdate(root);
  }
  state.counters["widgets"] = GGetWidgetCount();
  state.counters["frame_budget_ms"] = 1000.0 / 64.0;
  delete root;
  delete system;
  gplat::TIMER_setticksource(nullptr);
  GShutdown();
}
BENCHMARK(BM_IdlePass)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
