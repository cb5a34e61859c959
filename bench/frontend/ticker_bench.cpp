// The ticker's frame: one tick and one paint of a ticker showing ten messages, drawn by the front
// end's system on the software driver, beside the same ten texts handed straight to
// GSystem::DrawText at the same places in the same run. vs_direct is the first over the second (the
// aim is at most 1.5). Each pass puts the messages back where they stood, so every frame draws the
// same ten.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "frontend/vticker.h"
#include "support/fepages.h"

namespace {

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_TickerFrame(benchmark::State& state) {
  DemoPages& s = DemoPagesSetup();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  GSystem* system = s.system;
  GInterface root(nullptr);
  root.mBounds = GRect(0, 0, 800, 600);
  root.mFont = system->FindFont("Body");
  auto* ticker = new VTicker(&root);
  ticker->mBounds = GRect(560, 0, 800, 24);
  ticker->mSpacing = 8;
  const char* texts[] = {"Docks open", "Purse x2", "New cars", "Speed traps", "Best lap",
                         "Club news",  "Gazette",  "Paint job", "Drag night", "Rain today"};
  for (const char* t : texts) ticker->AddMessage(GString(t), VTF_PERSISTENT, GColor(0xFFFFD040u), 0, 30.0f, 0);
  for (int i = 0; i < 2000 && ticker->GetShowingCount() < 10; ++i) ticker->OnTick(8);
  if (ticker->GetShowingCount() != 10) return state.SkipWithError("the ticker did not show ten messages");

  struct Placed {
    VTickerMessage* m;
    int32_t x;
  };
  std::vector<Placed> placed;
  for (uint32_t i = 0; i < 10; ++i) placed.push_back({ticker->GetShowing(i), ticker->GetShowing(i)->x});
  const GRect screen = ticker->GetScreenRect();

  double frameUs = 0, directUs = 0;
  for (auto _ : state) {
    for (const Placed& p : placed) p.m->x = p.x;
    auto start = std::chrono::steady_clock::now();
    ticker->OnTick(2);
    GUI::Render(&root, system, 0);
    frameUs += Us(start);
    if (ticker->GetShowingCount() != 10) return state.SkipWithError("a message left the ticker");

    start = std::chrono::steady_clock::now();
    const int32_t previous = system->SelectFont(root.mFont);
    for (const Placed& p : placed) {
      const GColor color = p.m->drawColor;
      system->DrawText(p.m->text, screen.left + screen.width - p.m->x, screen.top + p.m->y, &color, nullptr);
    }
    system->SelectFont(previous);
    directUs += Us(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameUs / n;
  state.counters["direct_us"] = directUs / n;
  state.counters["vs_direct"] = frameUs / directUs;
}
BENCHMARK(BM_TickerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
