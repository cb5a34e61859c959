// Paint of a focused 4 KB word-wrapped edit field with a selection from its second line to the
// caret on the screen's lower part (the highlight of every line and the caret take their points
// from the laid-out lines), beside a plain static text of the same text and size painted in the
// same iterations.
// vs_text is the field's time over the text's; frame_budget the field's share of a 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_text.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;

double PaintMs(GSystem& system, GUI& widget) {
  const auto start = std::chrono::steady_clock::now();
  system.PushClip(GRect(0, 0, 800, 600));
  system.PushOrigin(widget.mBounds);
  widget.Paint(&system);
  system.PopOrigin();
  system.PopClip();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FocusedEditFieldAgainstText(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  if (GStartup(16u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    guibench::ProportionalSystem system;
    system.record = false;
    system.MakeCurrent();
    const std::string text = guibench::MakeText().substr(0, 4096);
    GInterface root(nullptr);
    root.mBounds = GRect(0, 0, 800, 600);
    auto* field = new GEditText(&root);
    auto* plain = new GText(&root);
    for (GText* t : {static_cast<GText*>(field), plain}) {
      t->mTextStyle = TS_WORDWRAP;
      t->mBounds = GRect(0, 0, 400, 600);
      t->mMargin = 5;
      t->SetText(GString(text.c_str()));
    }
    field->mEditStyle = ETS_MULTISELECT;
    field->SetFocus();
    field->SetAnchor(80);
    field->SetCaretPos(3000, 0);  // on the screen, as auto-scroll keeps it
    double fieldMs = 0, textMs = 0;
    for (auto _ : state) {
      fieldMs += PaintMs(system, *field);
      textMs += PaintMs(system, *plain);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["field_ms"] = fieldMs / n;
    state.counters["text_ms"] = textMs / n;
    state.counters["vs_text"] = fieldMs / textMs;
    state.counters["frame_budget"] = fieldMs / n / kFrameMs;
  }
  GShutdown();
}
BENCHMARK(BM_FocusedEditFieldAgainstText)->Unit(benchmark::kMillisecond);

}  // namespace
