// The tree against its peers, timed in the same iterations: handle lookups of 10,000 items in
// shuffled order through the item registry against a std::unordered_map from handle to item; and
// the row caches brought up to date plus a paint of the same 10,000 items with 2,000 rows shown
// (1,000 groups of 9 parts, 111 groups open), as a screen's frame would do after a change.
// vs_unordered_map is the ratio; frame_budget the tree's share of a 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_text.h"
#include "gui/gmanager.h"
#include "gui/gtree.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr double kFrameMs = 1000.0 / 64.0;
constexpr int32_t kGroups = 1000, kPartsPerGroup = 9, kOpenGroups = 111;

void StartToolkit() {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
}

std::string ItemText(int32_t i) {
  static const char* const kWords[] = {"Engine", "Brakes", "Wheels", "Body", "Turbo", "Exhaust", "Dampers"};
  return std::string(kWords[(i * 7919) % 7]) + " " + std::to_string((i * 104729) % 9973);
}

// kGroups groups under the root, each with kPartsPerGroup parts: 10,000 items.
GTree* NewTree() {
  auto* tree = new GTree(nullptr);
  tree->mBounds = GRect(0, 0, 300, 450);
  tree->mTreeStyle = TRS_LINES | TRS_DEFICON;
  tree->mIndent = 16;
  tree->mExpandIconSize = 10;
  GTreeItem& root = tree->GetRoot();
  int32_t n = 0;
  auto item = [&n] {
    ++n;
    return new GTreeItem(GString(ItemText(n).c_str()), n);
  };
  for (int32_t g = 0; g < kGroups; ++g) {
    GTreeItem* group = item();
    root.AddChild(group);
    for (int32_t p = 0; p < kPartsPerGroup; ++p) group->AddChild(item());
    if (g % 9 == 0 && g / 9 < kOpenGroups) group->SetExpanded(true);
  }
  root.SetExpanded(true);
  tree->UpdateMetrics();
  return tree;
}

void CollectHandles(GTreeItem* item, std::vector<int32_t>* out) {
  for (int32_t i = 0; i < item->GetChildCount(); ++i) {
    GTreeItem* child = item->GetChildAt(i);
    out->push_back(child->mHandle);
    CollectHandles(child, out);
  }
}

void BM_TreeFindItemAgainstUnorderedMap(benchmark::State& state) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    GTree* tree = NewTree();
    std::vector<int32_t> order;
    CollectHandles(&tree->GetRoot(), &order);
    std::unordered_map<int32_t, GTreeItem*> map;
    for (int32_t h : order) map[h] = GTree::FindItem(h);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    double registryMs = 0, mapMs = 0;
    intptr_t registrySum = 0, mapSum = 0;
    auto timed = [&order](auto&& find, intptr_t* sum) {
      auto start = std::chrono::steady_clock::now();
      for (int32_t h : order) *sum += find(h)->mData;
      benchmark::DoNotOptimize(*sum);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    auto registry = [](int32_t h) { return GTree::FindItem(h); };
    auto peer = [&map](int32_t h) { return map.find(h)->second; };
    bool registryFirst = true;
    for (auto _ : state) {
      // Each goes first in turn: the second finds the items the first brought into the cache.
      if (registryFirst) registryMs += timed(registry, &registrySum);
      mapMs += timed(peer, &mapSum);
      if (!registryFirst) registryMs += timed(registry, &registrySum);
      registryFirst = !registryFirst;
    }
    if (registrySum != mapSum) state.SkipWithError("the registry and the map found different items");
    if (order.size() != static_cast<size_t>(kGroups) * (kPartsPerGroup + 1)) state.SkipWithError("not 10,000 items");
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(order.size());
    state.counters["registry_ns"] = registryMs * 1e6 / n;
    state.counters["map_ns"] = mapMs * 1e6 / n;
    state.counters["vs_unordered_map"] = registryMs / mapMs;
    delete tree;
  }
  GShutdown();
}
BENCHMARK(BM_TreeFindItemAgainstUnorderedMap)->Unit(benchmark::kMicrosecond);

void BM_TreeUpdateMetricsAndPaint(benchmark::State& state) {
  StartToolkit();
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  {
    guibench::ProportionalSystem system;
    system.record = false;
    system.MakeCurrent();
    GTree* tree = NewTree();
    tree->BroadcastBegin();
    if (tree->GetRowCount() != 2000) state.SkipWithError("not 2,000 rows");
    double ms = 0;
    int32_t i = 0;
    for (auto _ : state) {
      // The selection moves as the keys would move it, which a frame then shows.
      tree->SelectItem(1 + (i++ * 37) % 1999, 1);
      auto start = std::chrono::steady_clock::now();
      tree->UpdateMetrics();
      GUI::Render(tree, &system, GRENDER_LAYOUT);
      auto end = std::chrono::steady_clock::now();
      ms += std::chrono::duration<double, std::milli>(end - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tree_us"] = ms * 1e3 / n;
    state.counters["frame_budget"] = ms / n / kFrameMs;
    delete tree;
  }
  GShutdown();
}
BENCHMARK(BM_TreeUpdateMetricsAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
