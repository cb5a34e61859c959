// Layout and paint of a 30 KB word-wrapped static text (its shrink-to-fit walks every line, its
// paint walks the words again down to the bottom of the screen), beside a plain greedy wrap of the
// same text over the same measure calls, timed in the same iterations. vs_greedy is the text's
// time over the greedy wrap's; frame_budget its share of a 15.6 ms frame at 64 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_text.h"
#include "gui/gmanager.h"
#include "gui/gstatictext.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;
constexpr int32_t kWidth = 400;

// The plain greedy wrap: words (a trailing blank or line feed included) measured one by one and
// set on a line while they fit; the lines drawn as long as they lie on the screen.
int32_t GreedyLayoutAndPaint(GSystem* system, const std::string& text, int32_t screenHeight) {
  struct Line {
    size_t start, length;
  };
  auto wrap = [&](auto&& onLine) {
    size_t start = 0, position = 0;
    int32_t width = 0, words = 0;
    while (position < text.size()) {
      size_t end = text.find_first_of(" \n", position);
      end = end == std::string::npos ? text.size() : end + 1;
      GRect r;
      system->MeasureText(GString(text.substr(position, end - position).c_str()), &r);
      if (words > 0 && width + r.width > kWidth) {
        if (!onLine(Line{start, position - start})) return;
        start = position;
        width = 0;
        words = 0;
      }
      width += r.width;
      ++words;
      position = end;
      if (text[end - 1] == '\n') {
        if (!onLine(Line{start, position - start})) return;
        start = position;
        width = 0;
        words = 0;
      }
    }
    if (position > start) onLine(Line{start, position - start});
  };
  int32_t lines = 0;
  wrap([&](const Line&) { return ++lines > 0; });
  int32_t top = 0;
  const GColor white(0xFFFFFFFFu);
  wrap([&](const Line& l) {
    if (top >= screenHeight) return false;
    const GString line(text.substr(l.start, l.length).c_str());
    system->DrawText(line, 0, top, &white, nullptr);
    top += 10;
    return true;
  });
  return lines;
}

void BM_WrappedTextAgainstGreedy(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  if (GStartup(16u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    guibench::ProportionalSystem system;
    system.record = false;
    system.MakeCurrent();
    const std::string text = guibench::MakeText();
    GText widget(nullptr);
    widget.mTextStyle = TS_WORDWRAP;
    widget.mBounds = GRect(0, 0, kWidth, 600);
    widget.SetText(GString(text.c_str()));
    double textMs = 0, greedyMs = 0;
    int32_t greedyLines = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      widget.mBounds.height = 600;
      widget.ApplyLayout(LAYOUT_SHRINKTOFIT);
      system.PushClip(GRect(0, 0, 800, 600));
      system.PushOrigin(widget.mBounds);
      widget.Paint(&system);
      system.PopOrigin();
      system.PopClip();
      auto middle = std::chrono::steady_clock::now();
      greedyLines = GreedyLayoutAndPaint(&system, text, 600);
      auto end = std::chrono::steady_clock::now();
      textMs += std::chrono::duration<double, std::milli>(middle - start).count();
      greedyMs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lines"] = widget.mBounds.height / 10;
    state.counters["greedy_lines"] = greedyLines;
    state.counters["text_ms"] = textMs / n;
    state.counters["greedy_ms"] = greedyMs / n;
    state.counters["vs_greedy"] = textMs / greedyMs;
    state.counters["frame_budget"] = textMs / n / kFrameMs;
  }
  GShutdown();
}
BENCHMARK(BM_WrappedTextAgainstGreedy)->Unit(benchmark::kMillisecond);

}  // namespace
