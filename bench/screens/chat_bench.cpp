// A chat line added to the chat box (119 characters broken into three rows at the text column's
// width, the rows over fifty removed from the top) against a plain list box given the same three
// rows already broken, with the same trimming, in the same run. The counter vs_listbox is the box's
// time over the list's (the aim is at most 3); frame_share is the box's time as a share of a
// 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "screens/chat.h"

namespace {

class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

// Every character 6 pixels wide: a text column of 240 pixels holds forty.
class MeasuringSystem : public RecordingSystem {
 public:
  MeasuringSystem() { record = false; }
  int MeasureText(const GString& text, GRect* rect) override {
    if (rect) *rect = GRect(0, 0, 6 * text.GetLength(), 10);
    return 1;
  }
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_ChatAddLine(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  MeasuringSystem system;
  system.MakeCurrent();
  std::string line;
  while (line.size() < 119) line += "abcdefghi ";
  line.resize(119);
  const std::string rows[3] = {line.substr(0, 40), line.substr(40, 40), line.substr(80)};
  double box = 0, plain = 0;
  {
    Root root(nullptr);
    auto* chat = new VChat(&root);
    auto* list = new GListBox(chat);
    list->mName = "<LIST>";
    list->AddColumn();
    list->AddColumn();
    auto* text = new GText(list);
    text->mName = "<COLUMN1>";
    text->mBounds = GRect(0, 96, 240, 16);
    text->mTextStyle = TS_WORDWRAP;
    auto* peer = new GListBox(&root);
    peer->AddColumn();
    peer->AddColumn();
    for (int i = 0; i < 60; ++i) chat->AddLine("Sender", line.c_str(), 0, 0);
    if (chat->RowCount() < 50 || chat->GetList()->GetItem(chat->RowCount() - 1, 1)->mText.GetLength() != 39)
      state.SkipWithError("the line is not broken into three rows");
    for (auto _ : state) {
      auto t = std::chrono::steady_clock::now();
      chat->AddLine("Sender", line.c_str(), 0, 0);
      box += Us(t);
      t = std::chrono::steady_clock::now();
      while (peer->GetRowCount() >= 50) peer->RemoveRow(0);
      for (int i = 0; i < 3; ++i) {
        const int32_t row = peer->GetRowCount();
        peer->SetItem(GListItem(i == 0 ? "Sender" : "", 0), row, 0);
        peer->SetItem(GListItem(rows[i].c_str(), 0), row, 1);
      }
      plain += Us(t);
    }
    GDestroyWidget(peer);
    GDestroyWidget(chat);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["addline_us"] = box / n;
  state.counters["setitem_us"] = plain / n;
  state.counters["vs_listbox"] = plain > 0 ? box / plain : 0;
  state.counters["frame_share"] = box / n / 15600.0;
  if (started) GShutdown();
}
BENCHMARK(BM_ChatAddLine)->Unit(benchmark::kMicrosecond);

}  // namespace
