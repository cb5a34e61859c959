// The part view over a fake database layer and the car cache: a part's texts and bars in both unit
// systems (the unit figures checked against Python's arithmetic), an abstract slot that empties the
// values and hides the bound widgets, the player's active car shown from the cache without a
// request, another car fetched with "<BUSY>" shown, the change events, a car's summary and its
// missing parts, and records from outside that name paths or carry stray conversions.
#include "frontend/vpartview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "gui/ganimimage.h"
#include "gui/glistbox.h"
#include "gui/glistmodel.h"
#include "gui/gstatictext.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include <cmath>

namespace {

std::string S(const GString& s) { return s.GetText() ? s.GetText() : ""; }
std::string T(const char* key) { return S(FeTextById(GFindTextId(key))); }

struct tCarPost {
  uint32_t key;
  DbStatusWord* word;
};
std::vector<tCarPost> gCarPosts;

int PostCar(uint32_t key, DbStatusWord* w) {
  gCarPosts.push_back({key, w});
  DbSetStatus(w, DB_TASK_EXECUTING);
  return DB_SUCCESS;
}
// The post's word belongs to the tracker, which frees it once it delivers the answer: an answered
// post forgets its word, so that the tear-down fails only the requests still open.
void AnswerCar(size_t post, intptr_t block) {
  DbStatusWord* word = gCarPosts[post].word;
  gCarPosts[post].word = nullptr;
  fakedb::Answer(word, block);
}
int PostNothing(uint32_t, DbStatusWord* w) {
  DbSetStatus(w, DB_FAILURE);
  return DB_SUCCESS;
}

const tVdbDb kFakeDb = {[](uint32_t, DbStatusWord* w, int) { return PostNothing(0, w); },
                        [](uint32_t k, DbStatusWord* w, int) { return PostCar(k, w); },
                        fakedb::Free,
                        PostNothing,
                        fakedb::Free,
                        PostNothing,
                        fakedb::Free};

// A car reply in one block: the list header, the car, its parts.
struct tCar {
  intptr_t block;
  CarRecord* car;
  PartRecord* parts;
};
tCar NewCar(size_t partCount) {
  std::vector<uint8_t> bytes(sizeof(DbCarListResult) + sizeof(CarRecord) + partCount * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* list = reinterpret_cast<DbCarListResult*>(block);
  auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
  auto* parts = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
  car->partCount = static_cast<uint32_t>(partCount);
  car->parts = partCount ? parts : nullptr;
  list->count = 1;
  list->car = car;
  return {block, car, parts};
}

void Concrete(PartRecord& p, uint32_t apt, int32_t parent, uint32_t damage, uint32_t wear, uint32_t limit) {
  p.mAptId = apt;
  p.mBrandedPartId = 77;
  p.mPartId = 900 + apt % 100;
  p.mParentIndex = parent;
  p.mDamage = damage;
  p.mWear = wear;
  p.mDurability = limit;
  p.mServiceable = 1;
  p.mRetailPrice = 250;
  std::snprintf(p.mDisplayName, sizeof p.mDisplayName, "Part %u", apt);
}

std::vector<std::string> gBrokenCalls;
int32_t FakeBroken(GListModel* model, const CarRecord* car, int32_t column) {
  gBrokenCalls.push_back("broken " + std::to_string(column));
  if (!model || !car) return 0;
  model->SetItem(GListItem("Engine"), model->AddRow(), column);
  return 1;
}
GString FakeRating(const DbPerfSummary*) { return GString("Superb"); }
const tPartViewHooks kFakeHooks = {FakeRating, FakeBroken};

class PartView : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    FeInstallTextProvider();  // the toolkit's start took it away
    gCarPosts.clear();
    gBrokenCalls.clear();
    Vdb_SetDb(&kFakeDb);
    VPartView_SetHooks(&kFakeHooks);
    savedUnits_ = gGameOptions.hud.units;
    view_ = new VPartView(page_);
    for (const char* tag : {"<PARTNAME>", "<SCRAPVAL>", "<RETAILVAL>", "<DAMVAL>", "<WEARVAL>", "<MAXWEAR>", "<DESCTEXT>",
                            "<LABEL>", "<BUSY>"})
      (new GText(view_))->mName = tag;
    (new GListBox(view_))->mName = "<DESC>";
    (new GListBox(view_))->mName = "<DESC_WIDE>";
    for (const char* tag : {"<DAMBAR>", "<WEARBAR>", "<PART>", "<PERFGRADE>"}) Anim(view_, tag);
    status_ = new GWidget(view_);
    status_->mName = "<CARSTATUS>";
    for (const char* tag : {"<BODY>", "<SUSPENSION>", "<ENGINE>"}) Anim(status_, tag);
    bound_ = new GText(view_);
    bound_->AddHandler(GEVENT_IDLE, VPartView_HideIfAbstract);
    view_->BroadcastBegin();
  }
  void TearDown() override {
    for (auto& p : gCarPosts)
      if (p.word && p.word->load() == DB_TASK_EXECUTING) DbSetStatus(p.word, DB_FAILURE);
    for (int i = 0; i < 10 && FeTrackerQueued() > 0; ++i) Deliver();
    GDestroyWidget(view_);
    gGameOptions.hud.units = savedUnits_;
    GmeSetup_SetActiveCar(tCarRef{});
    VPartView_SetHooks(nullptr);
    Vdb_SetDb(nullptr);
    Caches::TearDown();
  }
  static GAnimImage* Anim(GUI* parent, const char* tag) {
    auto* a = new GAnimImage(parent);
    a->mName = tag;
    EXPECT_EQ(a->GetAnim().Load("CameraView", 0), 0);
    return a;
  }
  static void Deliver() {
    FeTrackerPoll(8);
    GProcessEvents();
  }
  std::string Text(const char* tag) const { return S(view_->FindChild(tag)->GetText()); }
  GAnimImage* Bar(const char* tag) const { return static_cast<GAnimImage*>(view_->FindChild(tag)); }
  std::vector<std::string> Lines(const char* tag) const {
    auto* list = static_cast<GListBox*>(view_->FindChild(tag));
    std::vector<std::string> out;
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      if (const GListItem* item = list->GetItem(r, 0)) out.push_back(S(item->mText));
    return out;
  }
  void Units(bool metric) { gGameOptions.hud.units = static_cast<GameSetup_units>(metric ? 1 : 0); }

  VPartView* view_ = nullptr;
  GWidget* status_ = nullptr;
  GText* bound_ = nullptr;
  GameSetup_units savedUnits_{};
};

// The unit figures of the wear texts and the car summary against Python's double arithmetic,
// rounded as "%0.0f" rounds.
TEST_F(PartView, TheUnitFiguresMatchPythonsArithmetic) {
  const std::vector<uint32_t> values = {0, 1, 3, 10000, 12345, 99999, 4000000000u};
  std::string list;
  for (uint32_t v : values) list += std::to_string(v) + ",";
  const std::string cmd = "python3 -c \"import sys\nfor v in [" + list +
                          "]: sys.stdout.write('%.0f mi|%.0f / %.0f mi\\n' % (v*0.62150407, 3*0.62150407, v*0.62150407))\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256];
  for (uint32_t v : values) {
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    std::string expected(line);
    expected.pop_back();
    const std::string got = S(VPartView_MaxWearText(v, false)) + "|" + S(VPartView_WearText(3, v, false));
    EXPECT_EQ(got, expected) << v;
  }
  pclose(p);
  EXPECT_EQ(S(VPartView_MaxWearText(10000, false)), "6215 mi");
  EXPECT_EQ(S(VPartView_MaxWearText(10000, true)), "10000 km");
  EXPECT_EQ(S(VPartView_WearText(250, 10000, true)), "250 / 10000 km");
}

// A concrete part: its name, values and bars; the damage sums its subtree's concrete parts; a
// wear limit of 0 reads 0 and leaves the wear bar full; the bound widgets show.
TEST_F(PartView, AConcretePartShowsItsValuesAndItsSubtreesDamage) {
  Units(true);
  PartRecord parts[4];
  Concrete(parts[0], 36001, 0, 0, 0, 0);
  Concrete(parts[1], 160001, 0, 40, 5000, 10000);
  Concrete(parts[2], 330001, 1, 80, 0, 0);  // under the block
  Concrete(parts[3], 170001, 0, 100, 0, 0);  // beside it: not in its subtree
  parts[1].mRepairCost = 1500;
  parts[1].mValue = 600;
  parts[1].mRating = 3;
  view_->ShowPartAt(1, parts, 4);
  EXPECT_EQ(Text("<PARTNAME>"), "Part 160001");
  EXPECT_EQ(Text("<DAMVAL>"), "$1,500");
  EXPECT_EQ(Text("<MAXWEAR>"), "10000 km");
  EXPECT_EQ(Text("<WEARVAL>"), "5000 / 10000 km");
  EXPECT_EQ(Text("<SCRAPVAL>"), T("kTxtScrapValue") + " $600");
  EXPECT_EQ(Text("<RETAILVAL>"), T("kTxtPartCost") + " $250");
  const int32_t n = Bar("<DAMBAR>")->GetAnim().GetFrameCount();
  ASSERT_GT(n, 1);
  // (40 + 80) / (2 x 100) = 0.6 damaged.
  EXPECT_EQ(Bar("<DAMBAR>")->GetAnim().GetFrame(), static_cast<int32_t>(std::lround((n - 1) * 0.4)));
  EXPECT_EQ(Bar("<WEARBAR>")->GetAnim().GetFrame(), static_cast<int32_t>(std::lround((n - 1) * 0.5)));
  EXPECT_TRUE(Bar("<DAMBAR>")->IsVisible());
  EXPECT_EQ(Bar("<PERFGRADE>")->GetAnim().GetFrame(), 2);
  EXPECT_TRUE(Bar("<PERFGRADE>")->IsVisible());
  EXPECT_EQ(Bar("<PART>")->mColor, 0xFFFFFFFFu);
  EXPECT_TRUE(view_->HoldsConcretePart());
  bound_->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_TRUE(bound_->IsVisible());

  // Limit 0: the texts say 0 and the bar is full; imperial units too.
  Units(false);
  view_->ShowPartAt(2, parts, 4);
  EXPECT_EQ(Text("<MAXWEAR>"), "0 mi");
  EXPECT_EQ(Text("<WEARVAL>"), "0 / 0 mi");
  EXPECT_EQ(Bar("<WEARBAR>")->GetAnim().GetFrame(), n - 1);

  // A used part worn to its limit is drawn red; a part without an instance shows its cost.
  parts[1].mWear = 10000;
  view_->ShowPart(&parts[1]);
  EXPECT_EQ(Bar("<PART>")->mColor, 0xFFFF0000u);
  parts[1].mPartId = 0;
  view_->ShowPart(&parts[1]);
  EXPECT_EQ(Text("<SCRAPVAL>"), T("kTxtPartCost") + " $250");
}

// An abstract slot empties every value text and hides the widgets bound to it on the next idle.
TEST_F(PartView, AnAbstractSlotEmptiesTheValuesAndHidesTheBoundWidgets) {
  PartRecord part;
  Concrete(part, 160001, 0, 10, 10, 100);
  view_->ShowPart(&part);
  bound_->DispatchEvent(GEVENT_IDLE, 0, 0);
  ASSERT_TRUE(bound_->IsVisible());
  PartRecord slot;
  slot.mAptId = 160001;
  std::snprintf(slot.mAptName, sizeof slot.mAptName, "Engine Block");
  std::snprintf(slot.mDescription, sizeof slot.mDescription, "Fit a block here.");
  view_->ShowPart(&slot);
  for (const char* tag : {"<DAMVAL>", "<WEARVAL>", "<MAXWEAR>", "<SCRAPVAL>", "<RETAILVAL>"}) EXPECT_EQ(Text(tag), "") << tag;
  EXPECT_EQ(Text("<PARTNAME>"), "<Engine Block>");
  EXPECT_FALSE(view_->HoldsConcretePart());
  EXPECT_TRUE(bound_->IsVisible()) << "only the idle step hides it";
  bound_->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_FALSE(bound_->IsVisible());
  // A null list or an index past the count shows nothing at all.
  view_->ShowPartAt(3, &part, 1);
  EXPECT_EQ(Text("<PARTNAME>"), "");
  view_->ShowPartAt(0, nullptr, 1);
  EXPECT_EQ(view_->ShownAptId(), 0u);
}

// The active car comes from the car cache at once, with no request; another car is asked for and
// shows "<BUSY>" until it arrives. Event 108 reloads only the active car.
TEST_F(PartView, TheActiveCarShowsAtOnceAndAnotherCarIsFetchedWhileBusy) {
  tCarRef active;
  active.instanceId = 4242;
  GmeSetup_SetActiveCar(active);
  gFeCaches.car->Get(kFeWaitNone, false);
  ASSERT_NE(fakedb::Last("car"), nullptr);
  tCar mine = NewCar(1);
  Concrete(mine.parts[0], 101, 0, 0, 0, 0);
  std::snprintf(mine.car->name, sizeof mine.car->name, "Stinger GT");
  fakedb::Answer(fakedb::Last("car")->word, mine.block);
  ASSERT_EQ(gFeCaches.car->Get(kFeWaitNone, false), mine.car);

  view_->ShowCarByKey(4242);
  EXPECT_TRUE(gCarPosts.empty()) << "no request for the active car";
  EXPECT_EQ(Text("<PARTNAME>"), "Stinger GT");
  EXPECT_EQ(view_->GetShownCarData(), mine.car);
  EXPECT_EQ(Text("<MAXWEAR>"), T("kTextNA")) << "the car root has no wear";
  EXPECT_TRUE(status_->IsVisible());
  view_->OnTick(1);
  EXPECT_FALSE(view_->FindChild("<BUSY>")->IsVisible());

  view_->ShowCarByKey(777);
  ASSERT_EQ(gCarPosts.size(), 1u);
  EXPECT_EQ(gCarPosts[0].key, 777u);
  EXPECT_EQ(Text("<PARTNAME>"), "");
  view_->OnTick(1);
  EXPECT_TRUE(view_->FindChild("<BUSY>")->IsVisible());
  // Another player's car is not the current car: event 108 leaves it alone.
  view_->DispatchEvent(kFeEventCarChanged, 0, 0);
  EXPECT_EQ(gCarPosts.size(), 1u);
  tCar theirs = NewCar(1);
  Concrete(theirs.parts[0], 101, 0, 0, 0, 0);
  std::snprintf(theirs.car->name, sizeof theirs.car->name, "Rival Coupe");
  AnswerCar(0, theirs.block);
  Deliver();
  view_->OnTick(1);
  EXPECT_FALSE(view_->FindChild("<BUSY>")->IsVisible());
  EXPECT_EQ(Text("<PARTNAME>"), "Rival Coupe");
  // The same key again does nothing; the garage change reloads it.
  view_->ShowCarByKey(777);
  EXPECT_EQ(gCarPosts.size(), 1u);
  view_->DispatchEvent(kFeEventGarageChanged, 0, 0);
  EXPECT_EQ(gCarPosts.size(), 2u);
}

// A car with a filled specification block lists its summary; one without lists its missing parts
// through the workshop's list; the condition bars show either way.
TEST_F(PartView, ACarsSummaryOrItsMissingParts) {
  Units(false);
  tCar car = NewCar(2);
  Concrete(car.parts[0], 101, 0, 0, 0, 0);
  Concrete(car.parts[1], 36001, 0, 0, 0, 0);
  std::snprintf(car.parts[1].mDisplayName, sizeof car.parts[1].mDisplayName, "V8 Big Block");
  car.car->summary.estimate = 1;
  car.car->summary.manualGearbox = 1;
  car.car->summary.figures.peakPower = 100.0f;
  car.car->summary.figures.mass = 1000.0f;
  view_->ShowCarData(car.car);
  EXPECT_EQ(Lines("<DESC_WIDE>"),
            (std::vector<std::string>{"Total Parts:  2", "Engine:  V8 Big Block", T("kTextPerf5") + "  " + T("kTxtManual"),
                                      T("kTextMech4") + ":  134 hp", T("kTxtWeight") + "  2205 lbs",
                                      T("kTxtCmpHandling") + ":  Superb"}));
  EXPECT_TRUE(Lines("<DESC>").empty()) << "the wide list takes a car";
  EXPECT_TRUE(status_->IsVisible());
  EXPECT_TRUE(gBrokenCalls.empty());

  car.car->summary.estimate = 0;
  view_->ShowCarData(car.car);
  EXPECT_EQ(gBrokenCalls, std::vector<std::string>{"broken 0"});
  EXPECT_EQ(Lines("<DESC_WIDE>"), (std::vector<std::string>{"Total Parts:  2", "Missing Parts:", "- Engine"}));
  EXPECT_TRUE(status_->IsVisible());
  fakedb::Free(car.block);
}

// Outside data: an archive name with a path gives no file; a picture pattern with stray conversions
// is no format; a description without its terminator is read to its array's end.
TEST_F(PartView, RecordsFromOutsideNeverReachAPathOrAFormat) {
  const std::string base = Paths_GetPath(15);
  EXPECT_EQ(VPartView_ArchivePath("rim01"), base + "rim01.viv");
  for (const char* bad : {"", "../x", "a/b", "a\\b", "c:x", "..", "x..y"}) EXPECT_EQ(VPartView_ArchivePath(bad), "") << bad;

  PartRecord part;
  Concrete(part, 100001, 0, 0, 0, 100);
  std::memcpy(part.mFileCode, "../../etc", 9);
  view_->ShowPart(&part);
  EXPECT_TRUE(Bar("<PART>")->IsVisible());
  Concrete(part, 2001, 0, 0, 0, 100);
  std::memcpy(part.mPartFilename, "%s%n%s%n", 8);
  std::memset(part.mDescription, 'x', sizeof part.mDescription);
  std::memset(part.mDisplayName, 'y', sizeof part.mDisplayName);
  view_->ShowPart(&part);
  EXPECT_EQ(Text("<PARTNAME>"), std::string(sizeof part.mDisplayName, 'y'));
}

}  // namespace
