// A 10,000-row list box with variable row heights against the same list with fixed rows, timed in
// the same iterations: a jump to a far row (EnsureVisible) and a paint of two text columns. And
// Sort with CompareText over 10,000 rows against std::sort over strcasecmp of the same texts.
// vs_fixed and vs_strcasecmp are the ratios; frame_budget the list's share of a 15.6 ms frame.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gstatictext.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

// Compares list box work with a simpler peer by reading the clock around each side within every
// iteration, so both meet the same machine load. The time the library reports covers both sides
// together; the counters, taken from the separate sums, tell them apart. RowText supplies the same
// texts to both benchmarks. Each one starts the toolkit, keeps its widgets or model in an inner
// scope, and shuts the toolkit down once that scope has ended.
constexpr double kFrameMs = 1000.0 / 64.0;
constexpr int32_t kRows = 10000;

// Scatters makes and numbers without a random source, so each run sees the same rows: row 1 gives
// "Marlin 4738". No number repeats within kRows, so the sort meets no equal texts, and the mixed
// capitals make ignoring case matter. The products stay within 32 bits for these rows.
std::string RowText(int32_t r) {
  static const char* const kMakes[] = {"Kestrel", "vortex", "Marlin", "corsa", "Talon", "bison", "Lynx"};
  return std::string(kMakes[(r * 7919) % 7]) + " " + std::to_string((r * 104729) % 99991);
}

// Builds a filled list without a parent, which the caller must delete. The style is the one
// difference between the two lists compared.
GListBox* NewList(uint32_t style) {
  auto* list = new GListBox(nullptr);
  list->mListStyle = style;
  list->mBounds = GRect(0, 0, 300, 400);
  for (int c = 0; c < 2; ++c) {
    auto* t = new GText(list);
    t->SetName(GString(c ? "<COLUMN1>" : "<COLUMN0>"));
    t->mBounds = GRect(0, 150 * c, 150, 15);
  }
  for (int32_t r = 0; r < kRows; ++r) {
    // In the variable list rows 0, 3, 6 and so on carry a height of 15 and the rest carry 0, so
    // both kinds of row are met.
    GListItem item(RowText(r).c_str(), r);
    // Every row is 15 high in both lists; the variable list states it per row.
    if (style & LS_VARITEM) item.mHeight = r % 3 == 0 ? 15 : 0;
    list->SetItem(item, r, 0);
    list->SetItem(GListItem("second"), r, 1);
  }
  list->BroadcastBegin();
  return list;
}

// The memory pool is set up only if there is none yet, since both benchmarks can run in one
// process.
void StartToolkit() {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
}

void BM_VariableRowsAgainstFixed(benchmark::State& state) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    RecordingSystem system;
    system.record = false;
    system.MakeCurrent();
    GListBox* variable = NewList(LS_VARITEM);
    GListBox* fixed = NewList(0);
    auto step = [&](GListBox* list, int32_t row) {
      list->EnsureVisible(row);
      GUI::Render(list, &system, 0);
    };
    double variableMs = 0, fixedMs = 0;
    // Raised while the row is being chosen, so the first pass already computes with 1: the rows
    // begin 9968, 5814, 9906, alternating between the last hundred and anywhere in the list.
    int32_t i = 0;
    for (auto _ : state) {
      // Jumps across the whole list, down and up.
      const int32_t row = (i++ % 2) ? (i * 7907) % kRows : kRows - 1 - (i * 31) % 100;
      auto start = std::chrono::steady_clock::now();
      step(variable, row);
      auto middle = std::chrono::steady_clock::now();
      step(fixed, row);
      auto end = std::chrono::steady_clock::now();
      variableMs += std::chrono::duration<double, std::milli>(middle - start).count();
      fixedMs += std::chrono::duration<double, std::milli>(end - middle).count();
      // Equal first rows show that both lists did the same scroll; otherwise the ratio would
      // compare different work.
      if (variable->GetFirstVisibleRow() != fixed->GetFirstVisibleRow())
        state.SkipWithError("the two lists show different rows");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["variable_ms"] = variableMs / n;
    state.counters["fixed_ms"] = fixedMs / n;
    state.counters["vs_fixed"] = variableMs / fixedMs;
    state.counters["frame_budget"] = variableMs / n / kFrameMs;
    delete variable;
    delete fixed;
  }
  GShutdown();
}
BENCHMARK(BM_VariableRowsAgainstFixed)->Unit(benchmark::kMicrosecond);

void BM_SortAgainstStrcasecmp(benchmark::State& state) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    std::vector<std::string> texts;
    for (int32_t r = 0; r < kRows; ++r) texts.push_back(RowText(r));
    GListModel model;
    double sortMs = 0, plainMs = 0;
    for (auto _ : state) {
      // Sorting leaves the model and the pointers in order, so both are refilled from the unsorted
      // texts each time, outside the timing.
      state.PauseTiming();
      model.RemoveAll();
      for (const std::string& t : texts) model.AddItem(GListItem(t.c_str()));
      // Holds pointers into texts, which must stay unchanged while they are in use; the peer sort
      // moves only these pointers.
      std::vector<const char*> plain;
      for (const std::string& t : texts) plain.push_back(t.c_str());
      state.ResumeTiming();
      auto start = std::chrono::steady_clock::now();
      model.Sort(0, GListModel::CompareText);
      auto middle = std::chrono::steady_clock::now();
      std::sort(plain.begin(), plain.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
      auto end = std::chrono::steady_clock::now();
      sortMs += std::chrono::duration<double, std::milli>(middle - start).count();
      plainMs += std::chrono::duration<double, std::milli>(end - middle).count();
      benchmark::DoNotOptimize(plain.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sort_ms"] = sortMs / n;
    state.counters["strcasecmp_ms"] = plainMs / n;
    state.counters["vs_strcasecmp"] = sortMs / plainMs;
    model.RemoveAll();
  }
  GShutdown();
}
BENCHMARK(BM_SortAgainstStrcasecmp)->Unit(benchmark::kMillisecond);

}  // namespace
