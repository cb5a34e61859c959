// The parts pages' costs, each beside a peer doing the same work with the toolkit's own widgets in
// the same run. BM_CatalogFillList: the catalogue's list filled from an offer page of 2,000 ids
// over a listing of 2,000 entries, with both sort passes, beside a plain GListBox given the same
// cells and sorted once; vs_listbox at most 2. BM_PartMenuBuild: the part menu built for a car of
// 200 parts, each item counting the player's 500 stored parts of its type as the part page shows them
// (the stored parts come through the front end's parts cache, answered by a stand-in for the
// database layer), beside a GMenu given the same items, counts and sub-menus by plain adds; vs_menu
// at most 3. frame_share is the page's time as a share of a 15.6 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "db/dbstatus.h"
#include "frontend/quelm.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "screens/catalog.h"
#include "screens/workshop.h"
#include "shell/gmesetup.h"

namespace {

constexpr double kFrameSeconds = 0.0156;

// The calling thread's processor time: on a machine busy with other builds a wall clock charges
// whichever side was preempted, and the ratio of two millisecond-sized sides swings with the load.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double Seconds(double since) { return Now() - since; }

// The toolkit of the program's run: started here, or already by another benchmark of it.
bool Toolkit() {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  const int rc = GStartup(32u * 1024u * 1024u);
  return rc == 0 || rc == GERR_EXISTS;
}

// A listing block as the database layer hands it over: the header and its records.
struct Listing {
  std::vector<uint8_t> bytes;
  DbCatalogPartList* list = nullptr;
};

Listing MakeListing(uint32_t count) {
  Listing l;
  l.bytes.resize(sizeof(DbCatalogPartList) + count * sizeof(PartRecord));
  l.list = reinterpret_cast<DbCatalogPartList*>(l.bytes.data());
  auto* records = reinterpret_cast<PartRecord*>(l.bytes.data() + sizeof(DbCatalogPartList));
  std::mt19937 random(101);
  const char* brands[] = {"Borla", "acme", "Flow", "Zeta", "Hedman", "Edelbrock", "Holley", "Moroso"};
  for (uint32_t i = 0; i < count; ++i) {
    PartRecord* r = new (&records[i]) PartRecord;
    r->mAptId = kAptMuffler;
    r->mBrandedPartId = 1000 + i;
    r->mRetailPrice = 50 + random() % 40 * 25;  // many equal prices: the ties take the second pass
    r->mRating = 1 + random() % 5;
    r->mEngineFamilyId = static_cast<int32_t>(random() % 3);
    std::snprintf(r->mBrandName, sizeof r->mBrandName, "%s", brands[random() % 8]);
    std::snprintf(r->mModelName, sizeof r->mModelName, "Model %u", static_cast<unsigned>(random() % 500));
    std::snprintf(r->mEngineFamilyName, sizeof r->mEngineFamilyName, "Fam%d", r->mEngineFamilyId);
  }
  l.list->count = count;
  l.list->records = records;
  return l;
}

int32_t ByValue(const GListItem* a, const GListItem* b, int32_t) {
  if (!a || !b) return a ? -1 : (b ? 1 : 0);
  return a->mData < b->mData ? -1 : a->mData > b->mData ? 1 : 0;
}

void BM_CatalogFillList(benchmark::State& state) {
  if (!Toolkit()) return state.SkipWithError("the toolkit did not start");
  Listing listing = MakeListing(2000);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 2000; ++i) ids.push_back(1000 + i);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  std::string page;
  for (uint32_t id : ids) page += std::to_string(id) + "\r\n";

  // The listing stays the benchmark's: the dialog must not free it.
  static tCatalogDb db = Catalog_Db();
  db.freePartResult = [](intptr_t) {};
  Catalog_SetDb(&db);
  auto* dialog = new VCatalog(nullptr);
  auto* list = new VCatalogList(dialog);
  dialog->mListId = list->mID;
  dialog->mIdList = new char[page.size() + 1];
  std::memcpy(dialog->mIdList, page.c_str(), page.size() + 1);
  dialog->mCatalogList = reinterpret_cast<intptr_t>(listing.list);
  auto* peer = new GListBox(nullptr);

  double catalogS = 0, peerS = 0;
  for (auto _ : state) {
    double start = Now();
    dialog->FillList();
    catalogS += Seconds(start);
    if (list->GetRowCount() != 2000) return state.SkipWithError("the list lost rows");

    start = Now();
    peer->RemoveAll();
    while (peer->GetColumnCount() < 5) peer->AddColumn();
    for (uint32_t id : ids) {
      const PartRecord* e = DbCatalogFindApt(listing.list, id);  // a linear find, as the peer has no index
      const int32_t row = peer->AddRow();
      peer->SetItem(GListItem(e->mBrandName, e->mBrandedPartId), row, 0);
      peer->SetItem(GListItem(e->mEngineFamilyName, e->mEngineFamilyId), row, 1);
      peer->SetItem(GListItem(std::string(e->mRating, static_cast<char>(171)).c_str(), e->mRating), row, 2);
      peer->SetItem(GListItem(e->mModelName, e->mBrandedPartId), row, 3);
      peer->SetItem(GListItem(std::to_string(e->mRetailPrice).c_str(), e->mRetailPrice), row, 4);
    }
    peer->Sort(4, ByValue);
    peerS += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["catalog_ms"] = catalogS / n * 1e3;
  state.counters["listbox_ms"] = peerS / n * 1e3;
  state.counters["vs_listbox"] = catalogS / peerS;
  state.counters["frame_share"] = catalogS / n / kFrameSeconds;
  dialog->mCatalogList = 0;
  GDestroyWidget(dialog);
  GDestroyWidget(peer);
  Catalog_SetDb(nullptr);
}
BENCHMARK(BM_CatalogFillList)->Unit(benchmark::kMillisecond);

// A car of 200 parts: under each category type a group with sub-groups of parts.
std::vector<PartRecord> MakeCar() {
  std::vector<PartRecord> parts(1);
  parts[0].mAptId = kAptVehicle;
  parts[0].mBrandedPartId = 1;
  const uint32_t tops[] = {36001, 37001, 4001, 15001, 5001, 1001, 2001};
  const uint32_t leaves[] = {kAptBrakes, kAptShocks, kAptSprings, kAptMuffler, kAptCarburetor, kAptAirCleaner,
                             kAptCylinderHead, kAptRearSpoiler, kAptFuzzyDice, kAptHorn};
  uint32_t n = 0;
  for (uint32_t top : tops) {
    PartRecord group;
    group.mAptId = top;
    group.mBrandedPartId = 100 + top;
    group.mPartId = 5000 + n++;
    const auto groupIndex = static_cast<int32_t>(parts.size());
    parts.push_back(group);
    for (int k = 0; k < 27 && parts.size() < 200; ++k) {
      PartRecord p;
      p.mAptId = leaves[(k + top) % 10];
      p.mBrandedPartId = k % 5 ? 2000 + n : 0;
      p.mPartId = p.mBrandedPartId ? 6000 + n : 0;
      p.mParentIndex = groupIndex;
      p.mAttachPointId = static_cast<uint32_t>(k % 12);
      p.mDurability = 1000;
      p.mWear = static_cast<uint32_t>(k * 37 % 1100);
      std::snprintf(p.mAptName, sizeof p.mAptName, "Type %u", p.mAptId);
      std::snprintf(p.mModelName, sizeof p.mModelName, "Model %u", n);
      ++n;
      parts.push_back(p);
    }
  }
  return parts;
}

// The player's storage: 500 parts of the car's leaf types (an air cleaner alternative among them,
// which counts for the air cleaners), one in ten without a branded part (not counted).
std::vector<PartRecord> MakeStorage() {
  const uint32_t types[] = {kAptBrakes, kAptShocks, kAptSprings, kAptMuffler, kAptCarburetor, kAptAirCleaner,
                            340333,     kAptCylinderHead, kAptRearSpoiler, kAptHorn, kAptNitrous};
  std::vector<PartRecord> parts(500);
  for (uint32_t i = 0; i < parts.size(); ++i) {
    PartRecord& p = parts[i];
    p.mAptId = types[i % 11];
    p.mBrandedPartId = i % 10 ? 9000 + i : 0;
    p.mPartId = 20000 + i;
    std::snprintf(p.mModelName, sizeof p.mModelName, "Stored %u", i);
  }
  return parts;
}

// The front end's parts cache over a stand-in for the database layer, which answers the stored
// parts' request at once with a block of the benchmark's (freed by nobody: the benchmark keeps it).
struct StoredParts {
  std::vector<PartRecord> parts = MakeStorage();
  std::vector<uint8_t> block;
  tFeCacheDb db{};
  uint32_t persona = 0;
  bool made = false;
  static StoredParts* current;

  bool Open() {
    block.assign(sizeof(DbCatalogPartList), 0);
    auto* list = reinterpret_cast<DbCatalogPartList*>(block.data());
    list->count = static_cast<uint32_t>(parts.size());
    list->records = parts.data();
    current = this;
    db = Quelm_CacheDb();
    db.fetchLooseParts = [](uint32_t, DbStatusWord* w) -> int {
      DbSetStatus(w, reinterpret_cast<intptr_t>(current->block.data()));
      return DB_SUCCESS;
    };
    db.freeLooseParts = [](intptr_t) {};
    Quelm_SetCacheDb(&db);
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    persona = slot.personaId;
    slot.personaId = 5001;
    GmeSetup_SetLocalPlayer(slot);
    made = Quelm_CreateCaches() == 1;
    const auto* held = made ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitNone, false)) : nullptr;
    return held && held->count == parts.size();
  }
  ~StoredParts() {
    if (made) Quelm_DestroyCaches();
    Quelm_SetCacheDb(nullptr);
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    slot.personaId = persona;
    GmeSetup_SetLocalPlayer(slot);
    current = nullptr;
  }
};
StoredParts* StoredParts::current = nullptr;

void Mirror(const GMenu* from, GMenu* to) {
  for (int32_t i = 0; i < from->GetItemCount(); ++i) {
    const int32_t item = to->AddItem(from->GetItemTextAt(i), from->GetItemFlagsAt(i), from->GetItemDataAt(i), 0);
    const GString& info = GMenu::GetItemInfoText(from->GetItemHandleAt(i));
    if (!info.IsEmpty()) GMenu::SetItemInfoText(item, info);
    if (const GMenu* sub = from->GetSubMenuAt(i))
      if (GMenu* mine = to->OpenSubMenu(i)) Mirror(sub, mine);
  }
}

// Every item of a menu and its sub-menus.
int32_t Items(const GMenu* menu) {
  int32_t n = menu->GetItemCount();
  for (int32_t i = 0; i < menu->GetItemCount(); ++i)
    if (const GMenu* sub = menu->GetSubMenuAt(i)) n += Items(sub);
  return n;
}

// The items that show a count of stored parts.
int32_t Counted(const GMenu* menu) {
  int32_t n = 0;
  for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
    const char* info = GMenu::GetItemInfoText(menu->GetItemHandleAt(i)).GetText();
    n += info && std::strncmp(info, "Inventory: ", 11) == 0;
    if (const GMenu* sub = menu->GetSubMenuAt(i)) n += Counted(sub);
  }
  return n;
}

void BM_PartMenuBuild(benchmark::State& state) {
  if (!Toolkit()) return state.SkipWithError("the toolkit did not start");
  std::vector<PartRecord> parts = MakeCar();
  CarRecord car{};
  car.parts = parts.data();
  car.partCount = static_cast<uint32_t>(parts.size());
  std::snprintf(car.name, sizeof car.name, "Bench car");
  StoredParts stored;
  if (!stored.Open()) return state.SkipWithError("the parts cache did not take the stored parts");
  auto* menu = new VWorkShopMenu(nullptr);
  menu->mWSMStyle |= VWSM_SHOWINVCOUNT;
  menu->BuildForCar(&car, 1);  // the shape the peer copies
  auto* shape = new GMenu(nullptr);
  Mirror(menu, shape);
  auto* peer = new GMenu(nullptr);
  // A build that lost items (a toolkit another benchmark left short of room) would make the ratio
  // meaningless: every build must give the first one's count.
  const int32_t whole = Items(menu);
  // The stored parts must be counted, or the figure leaves out the storage the page shows.
  const int32_t counted = Counted(menu);
  double menuS = 0, peerS = 0;
  bool short_ = false;
  for (auto _ : state) {
    double start = Now();
    menu->BuildForCar(&car, 1);
    menuS += Seconds(start);
    state.PauseTiming();
    short_ = short_ || Items(menu) != whole;
    state.ResumeTiming();
    start = Now();
    peer->RemoveAllItems();
    Mirror(shape, peer);
    peerS += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["menu_ms"] = menuS / n * 1e3;
  state.counters["plain_ms"] = peerS / n * 1e3;
  state.counters["vs_menu"] = menuS / peerS;
  state.counters["frame_share"] = menuS / n / kFrameSeconds;
  state.counters["items"] = whole;
  state.counters["counted_items"] = counted;
  if (counted == 0) state.SkipWithError("no item counted the stored parts");
  if (short_ || Items(peer) != whole) state.SkipWithError("a menu was not built whole");
  GDestroyWidget(menu);
  GDestroyWidget(shape);
  GDestroyWidget(peer);
}
BENCHMARK(BM_PartMenuBuild)->Unit(benchmark::kMillisecond);

}  // namespace
