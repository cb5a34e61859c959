// The inventory's "all" view of 20 cars and 1,000 stored parts (the rows built from the caches,
// sorted by part type and name, the type headers and spacers put in) against a plain list box given
// the same rows and one sort in the same run. The counter vs_listbox is the view's time over the
// list's (the aim is at most 2); frame_share is the view's time as a share of a 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/quelm.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "screens/inventory.h"
#include "shell/gmesetup.h"

namespace {

// Times VInventoryDlg::FillList over made-up records and sets it beside a GListBox filled by hand.
// The records sit in globals; the database hooks copy them into fresh heap blocks on request, and
// FreeBlock is the hook that gives such a block back. Setup goes in order: toolkit, records,
// hooks, player slot, caches, then the widgets under a Root. Teardown removes the widgets first
// and the caches next, so the hooks stay installed for as long as either might call them.
class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// A header and its records in one block.
template <typename Header>
intptr_t RecordsBlock(const std::vector<PartRecord>& records) {
  // The empty parentheses zero the block, so header fields not set below read as zero. Header and
  // array share one allocation, which lets FreeBlock release both with a single delete[].
  auto* bytes = new uint8_t[sizeof(Header) + records.size() * sizeof(PartRecord)]();
  auto* header = reinterpret_cast<Header*>(bytes);
  auto* array = reinterpret_cast<PartRecord*>(bytes + sizeof(Header));
  std::memcpy(static_cast<void*>(array), records.data(), records.size() * sizeof(PartRecord));
  header->count = static_cast<uint32_t>(records.size());
  header->records = array;
  return reinterpret_cast<intptr_t>(bytes);
}
void FreeBlock(intptr_t block) {
  // The same word carries either a status code or a block's address, and only an address came from
  // new[].
  if (!DbIsStatusCode(block)) delete[] reinterpret_cast<uint8_t*>(block);
}

// Globals, because the hooks are lambdas without captures: they convert to plain function pointers
// but cannot reach the benchmark's locals.
std::vector<PartRecord> gTypes, gCars, gLoose;

PartRecord Record(uint32_t type, uint32_t id, int32_t parent, const std::string& name) {
  PartRecord r{};
  r.mAptId = type;
  r.mPartId = id;
  r.mParentIndex = parent;
  std::snprintf(r.mDisplayName, sizeof r.mDisplayName, "%s", name.c_str());
  return r;
}

// The caches answer at once from the records above.
tFeCacheDb CacheDb() {
  tFeCacheDb db{};
  db.getPartList = [](uint32_t, DbStatusWord* w) {
    // Each call makes a new block, so whoever holds one can free it while gCars stays intact for
    // the next request.
    DbSetStatus(w, RecordsBlock<DbPartListResult>(gCars));
    return 1;
  };
  db.freePartList = FreeBlock;
  db.fetchLooseParts = [](uint32_t, DbStatusWord* w) {
    DbSetStatus(w, RecordsBlock<DbCatalogPartList>(gLoose));
    return 1;
  };
  db.freeLooseParts = FreeBlock;
  return db;
}

void BM_InventoryAllView(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  const bool started = !GIsStarted();
  if (started && GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  RecordingSystem system;
  system.record = false;
  system.MakeCurrent();
  // Twenty part types, twenty cars, and 1,000 parts: 250 assemblies of four.
  gTypes = {Record(0, 0, 0, "")};
  // The blank record above holds index 0, so type t lands at index t + 1: t = 3 gives id 303001,
  // named "Type 03".
  for (uint32_t t = 0; t < 20; ++t) {
    PartRecord type = Record(300001 + t * 1000, 0, 0, "");
    std::snprintf(type.mAptName, sizeof type.mAptName, "Type %02u", t);
    gTypes.push_back(type);
  }
  gCars.clear();
  // The names run down from "Car 19" while the ids run up, so the rows do not arrive in name
  // order.
  for (uint32_t c = 0; c < 20; ++c) gCars.push_back(Record(101, 50000 + c, 0, "Car " + std::to_string(19 - c)));
  gLoose.clear();
  for (uint32_t i = 0; i < 1000; ++i) {
    // The parent is the index of the first part of the group of four: parts 4 to 7 all get 4, so
    // part 4 names itself.
    const int32_t root = static_cast<int32_t>(i - i % 4);
    // 7 shares no factor with 20, so each type gets exactly 50 parts, and the 1 + skips the blank
    // record. 7919 shares none with 1000, so the names are distinct and scrambled: parts 1 and 2
    // become "Part 919" and "Part 838".
    gLoose.push_back(Record(gTypes[1 + (i * 7) % 20].mAptId, 60000 + i, root,
                            "Part " + std::to_string((i * 7919) % 1000)));
  }
  // Only the tree's copy and its release are filled in. The ten hooks before them are null, so the
  // code timed here must not need them.
  static const tInventoryDb kDb = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr,
                                   [](intptr_t* out) {
                                     *out = RecordsBlock<DbAptSubtreeResult>(gTypes);
                                     return 1;
                                   },
                                   FreeBlock};
  Inventory_SetDb(&kDb);
  const tFeCacheDb cacheDb = CacheDb();
  Quelm_SetCacheDb(&cacheDb);
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  const tPlayerSlot saved = slot;
  slot.personaId = 5001;
  GmeSetup_SetLocalPlayer(slot);
  if (Quelm_CreateCaches() != 1) return state.SkipWithError("the caches were not made");
  double view = 0, plain = 0;
  {
    Root root(nullptr);
    auto* dialog = new VInventoryDlg(&root);
    auto* list = new GListBox(dialog);
    list->mName = "<INVENTORY>";
    for (int i = 0; i < 4; ++i) list->AddColumn();
    dialog->mInventoryId = list->mID;
    {
      intptr_t tree = 0;
      kDb.copyPartTypeTree(&tree);
      dialog->mPartTypeTree = tree;
    }
    auto* peer = new GListBox(&root);
    for (int i = 0; i < 4; ++i) peer->AddColumn();
    // This fill is not timed, so work done only the first time stays out of the figures.
    dialog->FillList();
    // The 1,020 cars and parts fall into 21 groups, the cars being one; 21 headers and the 20
    // spacers between groups make 1,061 rows. After SkipWithError the loop does not run, but the
    // teardown below still does.
    if (list->GetRowCount() != 1020 + 21 * 2 - 1) state.SkipWithError("the view does not hold its rows");
    for (auto _ : state) {
      auto t = std::chrono::steady_clock::now();
      dialog->FillList();
      view += Us(t);
      t = std::chrono::steady_clock::now();
      // Emptying counts towards the peer's time, as FillList too is called on a list still holding
      // the last pass's rows.
      peer->RemoveAll();
      for (const PartRecord& car : gCars) {
        const int32_t row = peer->AddRow();
        peer->SetItem(GListItem(car.mDisplayName, car.mPartId), row, 0);
        peer->SetItem(GListItem("", 101), row, 2);
      }
      for (const PartRecord& p : gLoose) {
        const int32_t row = peer->AddRow();
        peer->SetItem(GListItem(p.mDisplayName, p.mPartId), row, 0);
        peer->SetItem(GListItem("", p.mAptId), row, 2);
        peer->SetItem(GListItem("", 0), row, 3);
      }
      peer->Sort(0, GListModel::CompareText);
      plain += Us(t);
    }
    GDestroyWidget(peer);
    GDestroyWidget(dialog);
  }
  Quelm_DestroyCaches();
  Quelm_SetCacheDb(nullptr);
  Inventory_SetDb(nullptr);
  GmeSetup_SetLocalPlayer(saved);
  const double n = static_cast<double>(state.iterations());
  state.counters["allview_us"] = view / n;
  state.counters["listbox_us"] = plain / n;
  state.counters["vs_listbox"] = plain > 0 ? view / plain : 0;
  state.counters["frame_share"] = view / n / 15600.0;
  // Shut down only if started here, so a toolkit that was already running is left to its owner.
  if (started) GShutdown();
}
BENCHMARK(BM_InventoryAllView)->Unit(benchmark::kMicrosecond);

}  // namespace
