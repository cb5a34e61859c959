// A page-to-page switch of the front end on the demo data as the page loop makes it (fonts and
// palettes reloaded, the page built from "System\GInterface.gui" with its CHILDREN files, the page
// destroyed), beside building and destroying the same page's tree alone in the same run. The
// "ART" walk runs once per pass of the loop, not per page: it is timed on its own (art_ms).
// vs_tree is the switch's time over the tree's (at most 2); switch_ms should stay under 100.
#include <benchmark/benchmark.h>

#include <chrono>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "gui/gclass.h"
#include "support/fepages.h"

namespace {

using Setup = DemoPages;
Setup& Get() { return DemoPagesSetup(); }

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

bool BuildAndDestroy() {
  GUI* page = GCreateInterface("Login", "FEInterface");
  if (!page) return false;
  delete page;
  return true;
}

void BM_PageSwitchAgainstTreeAlone(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  double switchMs = 0, treeMs = 0, artMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FePreloadArtShapes(gFeSystem, "ART");
    artMs += Ms(start);
    start = std::chrono::steady_clock::now();
    gFeSystem->Reload();
    if (!BuildAndDestroy()) return state.SkipWithError("the Login page could not be built");
    switchMs += Ms(start);
    start = std::chrono::steady_clock::now();
    BuildAndDestroy();
    treeMs += Ms(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["switch_ms"] = switchMs / n;
  state.counters["tree_ms"] = treeMs / n;
  state.counters["vs_tree"] = switchMs / treeMs;
  state.counters["art_ms"] = artMs / n;
}
BENCHMARK(BM_PageSwitchAgainstTreeAlone)->Unit(benchmark::kMillisecond);

}  // namespace
