// The idle step of 200 animated images at 8 frames a second beside the same step over 200 plain
// widgets (at 2 ticks a step, as at 64 Hz, and at 16, a new frame every step), and a 30 KB
// text view scrolled a line per pass beside the same view drawn unscrolled, timed in the same
// iterations. vs_plain and vs_unscrolled are the ratios; frame_budget the share of a 15.6 ms frame
// at 64 Hz of the first (animated, scrolled) of each pair.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gui/ganimimage.h"
#include "bench_text.h"
#include "gui/gmanager.h"
#include "gui/gscrollbar.h"
#include "gui/gscrollview.h"
#include "gui/gstatictext.h"
#include "gui/gplatform.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;

class Root : public GUI {
 public:
  Root() : GUI(nullptr) {}
  const char* GetClassName() const override { return "Root"; }
};

// Words measured by their length, as the tests' system does.
class MeasuringSystem : public RecordingSystem {
 public:
  int MeasureText(const GString& text, GRect* out) override {
    if (out) *out = GRect(0, 0, text.GetLength() * 6, 10);
    return 1;
  }
};

bool Start(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  if (GStartup(16u * 1024u * 1024u) == 0) return true;
  state.SkipWithError("toolkit did not start");
  return false;
}

void BM_AnimatedImagesIdleAgainstPlainWidgets(benchmark::State& state) {
  if (!Start(state)) return;
  gplat::TIMER_setrate(128);
  {
    MeasuringSystem system;
    system.record = false;
    system.MakeCurrent();
    Root animated, plain;
    for (int i = 0; i < 200; ++i) {
      auto* image = new GAnimImage(&animated);
      image->mAnim.Load("spin", 0);
      image->mFPS = 8.0f;  // the demo spinner's rate: a frame every eighth step
      new GWidget(&plain);
    }
    // A frame at 64 Hz brings two ticks of the 128 Hz timer.
    const int32_t ticks = static_cast<int32_t>(state.range(0));
    double animMs = 0, plainMs = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      animated.Broadcast(GEVENT_IDLE, ticks, 0, 0);
      auto middle = std::chrono::steady_clock::now();
      plain.Broadcast(GEVENT_IDLE, ticks, 0, 0);
      auto end = std::chrono::steady_clock::now();
      animMs += std::chrono::duration<double, std::milli>(middle - start).count();
      plainMs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["anim_ms"] = animMs / n;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["vs_plain"] = animMs / plainMs;
    state.counters["frame_budget"] = animMs / n / kFrameMs;
  }
  gplat::TIMER_setrate(0);
  GShutdown();
}
// 2 ticks a step, as at 64 Hz; 16 ticks, where every image changes its frame at every step.
BENCHMARK(BM_AnimatedImagesIdleAgainstPlainWidgets)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

// A text view of 400 x 600 with its bar, holding the text.
GTextView* NewTextView(GUI* root, const std::string& text) {
  auto* view = new GTextView(root);
  view->mBounds = GRect(0, 0, 400, 600);
  view->mWidgetStyle = WS_STDVSCROLL;
  view->mText = GString(text.c_str());
  auto* part = new GText(view);
  part->SetName(GString("<TEXT>"));
  part->mTextStyle = TS_WORDWRAP;
  view->BroadcastBegin();
  return view;
}

void BM_ScrolledTextViewAgainstUnscrolled(benchmark::State& state) {
  if (!Start(state)) return;
  {
    MeasuringSystem system;
    system.record = false;
    system.MakeCurrent();
    const std::string text = guibench::MakeText();
    Root scrolledRoot, stillRoot;
    scrolledRoot.mBounds = stillRoot.mBounds = GRect(0, 0, 800, 600);
    GTextView* scrolled = NewTextView(&scrolledRoot, text);
    NewTextView(&stillRoot, text);
    GUI::Render(&scrolledRoot, &system, GRENDER_LAYOUT);
    GUI::Render(&stillRoot, &system, GRENDER_LAYOUT);
    const int32_t bottom = 600 - scrolled->GetContentExtent().height;
    double scrolledMs = 0, stillMs = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      // A line further each pass, back to the top at the end.
      scrolled->ScrollVertical(scrolled->mScrollPos.y <= bottom ? SCROLL_THUMBMIN : SCROLL_PLUS, 0);
      GUI::Render(&scrolledRoot, &system, GRENDER_LAYOUT);
      auto middle = std::chrono::steady_clock::now();
      GUI::Render(&stillRoot, &system, GRENDER_LAYOUT);
      auto end = std::chrono::steady_clock::now();
      scrolledMs += std::chrono::duration<double, std::milli>(middle - start).count();
      stillMs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lines"] = scrolled->GetContentExtent().height / 10;
    state.counters["scrolled_ms"] = scrolledMs / n;
    state.counters["unscrolled_ms"] = stillMs / n;
    state.counters["vs_unscrolled"] = scrolledMs / stillMs;
    state.counters["frame_budget"] = scrolledMs / n / kFrameMs;
  }
  GShutdown();
}
BENCHMARK(BM_ScrolledTextViewAgainstUnscrolled)->Unit(benchmark::kMillisecond);

}  // namespace
