// One idle pass of the widget manager over 200 running scripts, half in a timed move and half in
// a timed fade of their parent widgets, beside the same pass over 200 plain widgets in the same
// run. vs_plain is the scripted pass's time over the plain one's; frame_budget its share of a
// 15.6 ms frame at 64 Hz.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;
constexpr int kScripts = 200;

int32_t gTicks = 1;
int32_t Ticks() { return gTicks; }

class Plain : public GUI {
 public:
  explicit Plain(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "Plain"; }
};

// Milliseconds per idle pass over the tree, the clock a tick on at each.
double PassMs(benchmark::State& state, int passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    ++gTicks;
    GProcessEvents();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / passes;
}

void BM_IdlePassOfRunningScripts(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  if (GStartup(16u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  gplat::TIMER_setticksource(Ticks);
  gplat::TIMER_setrate(128);
  {
    RecordingSystem system;
    system.record = false;
    system.MakeCurrent();
    double scriptMs = 0, plainMs = 0;
    for (auto _ : state) {
      state.PauseTiming();
      auto* scripted = new Plain(nullptr);
      for (int i = 0; i < kScripts; ++i) {
        auto* target = new Plain(scripted);
        auto* script = new GScript(target);
        // Long enough that every pass of the run finds them still under way.
        script->Parse(i % 2 ? "Fade(FF000000, FFFFFFFF, 100000)" : "Move(0, 0, 400, 300, 100000)");
        script->Start(0);
      }
      GProcessEvents();  // the first pass sets every widget's idle mark
      state.ResumeTiming();
      scriptMs += PassMs(state, 50);
      state.PauseTiming();
      delete scripted;
      auto* plain = new Plain(nullptr);
      for (int i = 0; i < kScripts; ++i) new Plain(plain);
      GProcessEvents();
      state.ResumeTiming();
      plainMs += PassMs(state, 50);
      state.PauseTiming();
      delete plain;
      state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["script_ms"] = scriptMs / n;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["vs_plain"] = scriptMs / plainMs;
    state.counters["frame_budget"] = scriptMs / n / kFrameMs;
  }
  gplat::TIMER_setrate(0);
  gplat::TIMER_setticksource(nullptr);
  GShutdown();
}
BENCHMARK(BM_IdlePassOfRunningScripts)->Unit(benchmark::kMillisecond);

}  // namespace
