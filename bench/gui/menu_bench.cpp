// The menu against its peers, timed in the same iterations: handle lookups in a registry of
// 10,000 items against a std::unordered_map from handle to item (with the registry whole, and
// with every seventh item gone so that no handle stands where it was made), and the layout and
// paint of a 100-item menu against a list box showing the same 100 texts.
// vs_unordered_map and vs_listbox are the ratios; frame_budget the menu's share of a 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_text.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gstatictext.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;

void StartToolkit() {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
}

std::string ItemText(int32_t i) {
  static const char* const kWords[] = {"Tune", "Paint", "Sell", "Swap wheels", "Garage", "Race", "Trade"};
  return std::string(kWords[(i * 7919) % 7]) + " " + std::to_string((i * 104729) % 9973);
}

void LookupRun(benchmark::State& state, bool gaps) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    auto* menu = new GMenu(nullptr);
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < 10000; ++i) handles.push_back(menu->AddItem(ItemText(i).c_str(), 0, i, 0));
    if (gaps) {
      // Every seventh item goes, the first among them: every later handle stands before its place.
      std::vector<int32_t> kept;
      for (int32_t i = 0, removed = 0; i < 10000; ++i) {
        if (i % 7 == 0) {
          menu->RemoveItem(i - removed++);
        } else {
          kept.push_back(handles[static_cast<size_t>(i)]);
        }
      }
      handles.swap(kept);
    }
    std::unordered_map<int32_t, GMenuItem*> map;
    for (int32_t h : handles) map[h] = GMenu::FindItemByHandle(h);
    std::vector<int32_t> order = handles;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    double registryMs = 0, mapMs = 0;
    intptr_t sum = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      for (int32_t h : order) sum += GMenu::FindItemByHandle(h)->mData;
      auto middle = std::chrono::steady_clock::now();
      for (int32_t h : order) sum -= map.find(h)->second->mData;
      auto end = std::chrono::steady_clock::now();
      registryMs += std::chrono::duration<double, std::milli>(middle - start).count();
      mapMs += std::chrono::duration<double, std::milli>(end - middle).count();
      benchmark::DoNotOptimize(sum);
    }
    if (sum != 0) state.SkipWithError("the registry and the map found different items");
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(order.size());
    state.counters["registry_ns"] = registryMs * 1e6 / n;
    state.counters["map_ns"] = mapMs * 1e6 / n;
    state.counters["vs_unordered_map"] = registryMs / mapMs;
    delete menu;
  }
  GShutdown();
}

void BM_HandleLookupAgainstUnorderedMap(benchmark::State& state) { LookupRun(state, false); }
BENCHMARK(BM_HandleLookupAgainstUnorderedMap)->Unit(benchmark::kMicrosecond);

void BM_HandleLookupWithGapsAgainstUnorderedMap(benchmark::State& state) { LookupRun(state, true); }
BENCHMARK(BM_HandleLookupWithGapsAgainstUnorderedMap)->Unit(benchmark::kMicrosecond);

void BM_MenuAgainstListBox(benchmark::State& state) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    guibench::ProportionalSystem system;
    system.record = false;
    system.MakeCurrent();
    constexpr int32_t kItems = 100;
    auto* menu = new GMenu(nullptr);
    menu->mLeftMargin = 20;
    menu->mRightMargin = 16;
    auto* list = new GListBox(nullptr);
    list->mBounds = GRect(0, 0, 300, 10 * kItems);
    list->mRowHeight = 10;
    auto* column = new GText(list);
    column->SetName(GString("<COLUMN0>"));
    column->mBounds = GRect(0, 0, 300, 10);
    for (int32_t i = 0; i < kItems; ++i) {
      const std::string text = ItemText(i);
      menu->AddItem(text.c_str(), 0, i, 0);
      list->SetItem(GListItem(text.c_str(), i), i, 0);
    }
    menu->BroadcastBegin();
    list->BroadcastBegin();
    double menuMs = 0, listMs = 0;
    int32_t i = 0;
    for (auto _ : state) {
      // The highlight and the selection move as the cursor would.
      menu->SetHighlight(i % kItems);
      list->SelectItem(i % kItems, 1);
      ++i;
      auto start = std::chrono::steady_clock::now();
      GUI::Render(menu, &system, GRENDER_LAYOUT);
      auto middle = std::chrono::steady_clock::now();
      GUI::Render(list, &system, GRENDER_LAYOUT);
      auto end = std::chrono::steady_clock::now();
      menuMs += std::chrono::duration<double, std::milli>(middle - start).count();
      listMs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    if (menu->mBounds.height != 10 * kItems) state.SkipWithError("the menu was not laid out");
    const double n = static_cast<double>(state.iterations());
    state.counters["menu_us"] = menuMs * 1e3 / n;
    state.counters["listbox_us"] = listMs * 1e3 / n;
    state.counters["vs_listbox"] = menuMs / listMs;
    state.counters["frame_budget"] = menuMs / n / kFrameMs;
    delete menu;
    delete list;
  }
  GShutdown();
}
BENCHMARK(BM_MenuAgainstListBox)->Unit(benchmark::kMicrosecond);

}  // namespace
