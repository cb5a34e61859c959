// The workshop page over its demo description file, the caches' fake database layer and a fake of
// the page's own entries: the part tests, the removal test, the storage rows and the installed
// panel, the schematic's frames, the rating, what each part action asks and sends, and the
// broken-part dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/vdbbase.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gmenu.h"
#include "screens/workshop.h"
#include "screens/workshoppage.h"
#include "shell/gmesetup.h"

namespace {

using boxtest::Str;
// The expected wording is fetched through the same text lookup as the page's, so a change of the
// demo texts does not break the comparisons.
std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

// The first number names one owned car, the second its model. DemoCar repeats 31 as a literal in
// the root record, so the two have to be changed together.
constexpr uint32_t kCarId = 31, kVehicleId = 3;

// Builds a serviceable part, or an empty slot when partId is 0, since the brand is then 0 too.
// Otherwise the brand is 5000 higher, so 51 gets 5051. The display name gets "Acme " in front,
// which tells it apart from the type name in the questions and tips.
PartRecord Part(uint32_t apt, const char* name, uint32_t partId, int32_t parent, uint32_t point = 0) {
  PartRecord p;
  p.mAptId = apt;
  std::snprintf(p.mAptName, sizeof p.mAptName, "%s", name);
  std::snprintf(p.mDisplayName, sizeof p.mDisplayName, "Acme %s", name);
  std::snprintf(p.mModelName, sizeof p.mModelName, "%s", name);
  p.mPartId = partId;
  p.mBrandedPartId = partId ? partId + 5000 : 0;
  p.mParentIndex = parent;
  p.mAttachPointId = point;
  p.mServiceable = 1;
  return p;
}

// ---- the fake database entries of the page ----

struct tCall {
  // The request's number as text, or "catalog" for the opening of the catalogue.
  std::string what;
  // Their meaning depends on the entry: part and slot for 181, part and type for 177, type and
  // attachment point for the catalogue. 182, 214 and 743 have one id and leave b at 0.
  uint32_t a, b;
};
// Requests in the order they were sent. Tests with several steps clear it between them, so that an
// index such as gCalls[0] means the latest step.
std::vector<tCall> gCalls;
// The status given to every numbered request; the catalogue has no status and ignores it.
intptr_t gAnswer = DB_SUCCESS;

// Logs the request and answers it before returning, so the caller has nothing to wait for. The
// return value is 1 even when gAnswer is a failure: a refusal shows in the status word alone.
int Recorded(const char* what, uint32_t a, uint32_t b, DbStatusWord* w) {
  gCalls.push_back({what, a, b});
  DbSetStatus(w, gAnswer);
  return 1;
}

// What the catalogue does while it runs (the fake replaces the car's slot).
std::function<void(uint32_t, uint32_t)> gCatalogue;

// The entries are filled in by position and must keep the order of tWorkShopDb's members. The
// lambdas capture nothing and reach the tests through the globals above.
const tWorkShopDb kFakeDb = {
    [](uint32_t part, const PartRecord*, uint32_t count, uint32_t slot, DbStatusWord* w) {
      // The part array and its count are dropped; what the tests check is which part goes to which
      // slot.
      return Recorded("181", part, slot, w);
    },
    [](uint32_t part, DbStatusWord* w) { return Recorded("182", part, 0, w); },
    [](uint32_t part, DbStatusWord* w) { return Recorded("214", part, 0, w); },
    [](uint32_t part, uint32_t type, DbStatusWord* w) { return Recorded("177", part, type, w); },
    [](uint32_t car, DbStatusWord* w) { return Recorded("743", car, 0, w); },
    [](uint32_t type, uint32_t point, uint32_t) {
      gCalls.push_back({"catalog", type, point});
      // Calling an empty std::function throws, so without a hook the call is just recorded.
      if (gCatalogue) gCatalogue(type, point);
    }};

// The car and the storage the caches are answered with, read at every fetch.
std::vector<PartRecord> gCar, gStorage;
// Both are copied into the car when CarBlock builds it. A test that changes them sees no effect
// until the car is fetched again, through ReloadCar or after an Invalidate.
uint32_t gCarState = 0, gBodyKind = 1;
// Reaches the page through PersonaBlock, so after a change the persona cache has to be
// invalidated.
int32_t gCash = 5000;
DbPerfSummary gSummary{};

std::string gCarName = "Stinger GT";
// CarBlock answers any id with the same car, so this log is what proves which car the page asked
// for.
std::vector<uint32_t> gCarsFetched;
// Lays out the list header, one car and its part records back to back in a single block, with the
// inner pointers aimed into that same block. Releasing the block therefore releases all of it, and
// the size must cover all three pieces.
intptr_t CarBlock() {
  const size_t n = gCar.size();
  const intptr_t block = fakedb::NewBlock({}, sizeof(DbCarListResult) + sizeof(CarRecord) + n * sizeof(PartRecord));
  auto* list = reinterpret_cast<DbCarListResult*>(block);
  auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
  auto* records = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
  // With no parts data() may be null, and memcpy does not allow a null pointer even for zero
  // bytes.
  if (n) std::memcpy(static_cast<void*>(records), gCar.data(), n * sizeof(PartRecord));
  std::snprintf(car->name, sizeof car->name, "%s", gCarName.c_str());
  // The pointer goes to the copy, not to gCar, so a test can change gCar without touching a car
  // that was already delivered.
  car->parts = records;
  car->partCount = static_cast<uint32_t>(n);
  car->state = gCarState;
  car->carClass = gBodyKind;
  car->summary = gSummary;
  list->count = 1;
  list->car = car;
  return block;
}

// The same single-block layout as CarBlock without the car: the header, then the records right
// behind it. An empty storage gives a count of 0 and a records pointer to the end of the header,
// which must not be read through.
intptr_t StorageBlock() {
  const size_t n = gStorage.size();
  const intptr_t block = fakedb::NewBlock({}, sizeof(DbCatalogPartList) + n * sizeof(PartRecord));
  auto* list = reinterpret_cast<DbCatalogPartList*>(block);
  list->count = static_cast<uint32_t>(n);
  list->records = reinterpret_cast<PartRecord*>(block + sizeof(DbCatalogPartList));
  if (n) std::memcpy(static_cast<void*>(list->records), gStorage.data(), n * sizeof(PartRecord));
  return block;
}

// The player's cars as the garage list holds them: each car's own record.
std::vector<PartRecord> gGarage;
// Uses the part list's own header type, which is not the one StorageBlock uses, so the two
// builders cannot stand in for each other.
intptr_t GarageBlock() {
  const size_t n = gGarage.size();
  const intptr_t block = fakedb::NewBlock({}, sizeof(DbPartListResult) + n * sizeof(PartRecord));
  auto* list = reinterpret_cast<DbPartListResult*>(block);
  list->count = static_cast<uint32_t>(n);
  list->records = reinterpret_cast<PartRecord*>(block + sizeof(DbPartListResult));
  if (n) std::memcpy(static_cast<void*>(list->records), gGarage.data(), n * sizeof(PartRecord));
  return block;
}

// Builds a zeroed 196-byte record and writes three values at byte offsets. Offsets 2 and 133 are
// not multiples of four, so the values go in through Put32 and not through a uint32_t pointer. Of
// the three, the cash at offset 32 is the one the tests vary.
intptr_t PersonaBlock() {
  std::vector<uint8_t> record(196, 0);
  fakedb::Put32(record, 2, 5001);
  fakedb::Put32(record, 32, static_cast<uint32_t>(gCash));
  fakedb::Put32(record, 133, 100);
  return fakedb::NewBlock(record, 256);
}

// The demo car: the root, the engine with its block (family 7) and an empty cam slot, the
// suspension with brakes at the front and an empty shocks slot at the rear, the body with a
// worn-out chassis.
enum : int32_t { kRoot, kEngine, kBlock, kCam, kSuspension, kBrakes, kBody, kChassis, kLoose };
// The order must match the enum above, and the fourth argument is the parent's index in that
// order: block and cam hang under 1 (the engine), brakes and shocks under 4 (the suspension), the
// chassis under 6 (the body). A record inserted in the middle shifts the enum and these numbers
// alike.
void DemoCar() {
  gCar = {Part(101, "Vehicle", 31, 0),         Part(36001, "Engine", 40, 0),   Part(160001, "Engine Block", 41, 1),
          Part(1100001, "CamShaft", 0, 1),     Part(1001, "Suspension", 50, 0), Part(10001, "Brakes", 51, 4, 10),
          Part(2001, "Body", 60, 0),           Part(20001, "Chassis", 61, 6), Part(11001, "Shocks", 0, 4, 11)};
  // Storage cam 70 is of family 8, so this 7 is what makes it the wrong family for the cam slot.
  gCar[kBlock].mEngineFamilyId = 7;
  gCar[kEngine].mEngineFamilyId = 7;
  gCar[kChassis].mDurability = 100;
  // Wear at the limit, 100 of 100, is already worn out.
  gCar[kChassis].mWear = 100;
}

// The storage: two cams (one of family 8, one mounted on a block in storage), a spare block,
// and a damaged muffler.
void DemoStorage() {
  gStorage = {Part(1100001, "CamShaft", 70, 0), Part(1100001, "CamShaft", 71, 0), Part(160001, "Engine Block", 72, 0),
              Part(300001, "Muffler", 73, 0)};
  gStorage[0].mEngineFamilyId = 8;
  // The family's name comes in two halves, which the tip joins to "Big Block".
  std::snprintf(gStorage[0].mEngineFamilyName, sizeof gStorage[0].mEngineFamilyName, "Big");
  std::snprintf(gStorage[0].mEngineFamilyText2, sizeof gStorage[0].mEngineFamilyText2, "Block");
  std::snprintf(gStorage[0].mDisplayName, sizeof gStorage[0].mDisplayName, "Crane Big");
  std::snprintf(gStorage[1].mDisplayName, sizeof gStorage[1].mDisplayName, "Crane Small");
  // 72 is the spare block two lines up in the same list; its display name is the one the assembly
  // tip and the install question quote.
  gStorage[1].mParentPartId = 72;
  gStorage[3].mDamage = 20;
  gStorage[3].mRepairCost = 300;
}

class WorkShopPage : public Caches {
 protected:
  // The order matters: texts, fake entries, fetch answers and the current car must be in place
  // before the page is created, because its first ticks already fetch. The globals outlive a test,
  // so they are put back to their starting values here.
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    gCalls.clear();
    gAnswer = DB_SUCCESS;
    gCatalogue = nullptr;
    gCarState = 0;
    gBodyKind = 1;
    gCash = 5000;
    gSummary = DbPerfSummary{};
    gCarName = "Stinger GT";
    gCarsFetched.clear();
    savedOptions_ = gPlayerOptions;
    // Two cars, so that the car list has another one to choose: 31 is the current car and 90 the
    // alternative, with vehicle ids 3 and 4.
    gGarage = {Part(101, "Stinger GT", kCarId, 0), Part(101, "Roadmaster", 90, 0)};
    gGarage[0].mBrandedPartId = kVehicleId;
    gGarage[1].mBrandedPartId = 4;
    DemoCar();
    DemoStorage();
    WorkShop_SetDb(&kFakeDb);
    boxtest::gTickStep = 8;  // the panel's scripts run modally: time passes as they run
    // Every fetch is answered at once from the test's car and storage.
    fakedb::gAnswerWith = [](const std::string& what, uint32_t id) -> intptr_t {
      if (what == "car") {
        // Ids are noted for cars alone; the other fetches are counted by name through
        // fakedb::Count.
        gCarsFetched.push_back(id);
        return CarBlock();
      }
      if (what == "parts") return StorageBlock();
      if (what == "persona") return PersonaBlock();
      if (what == "garage") return GarageBlock();
      // A fetch the page tests do not expect fails instead of passing with made-up data.
      return DB_FAILURE;
    };
    tCarRef car;
    car.instanceId = kCarId;
    car.vehicleId = kVehicleId;
    // The page takes the car to load from here, so this comes before its creation.
    GmeSetup_SetActiveCar(car);
    shop_ = static_cast<VWorkShop*>(
        GCreateWidget(GString("Screens\\Workshop.gui"), GString("Shop"), GString("VWorkShop"), page_));
    ASSERT_NE(shop_, nullptr);
    ASSERT_TRUE(shop_->IsA("VWorkShop"));
    // The page is not shown by a running frontend, so the begin broadcast and the ticks are given
    // by hand.
    shop_->BroadcastBegin();
    shop_->OnTick(1);  // the car arrives through the base's tick, the storage is asked for
    shop_->OnTick(1);
    ASSERT_NE(shop_->Inventory(), nullptr);
    ASSERT_NE(shop_->Car(), nullptr);
  }
  void TearDown() override {
    // The page goes first, while its database entries and the caches still exist. The guard is
    // needed because googletest runs TearDown even when an ASSERT in SetUp has failed, and shop_
    // may then be null.
    if (shop_) GDestroyWidget(shop_);
    WorkShop_SetDb(nullptr);
    GmeSetup_SetActiveCar(tCarRef{});
    gPlayerOptions = savedOptions_;
    Caches::TearDown();
  }
  // At any depth: the storage panel's parts stand inside the panel.
  static GUI* Find(GUI* root, const char* name) {
    // A direct child wins over a deeper one of the same name; after that the search goes depth
    // first and gives nullptr when nothing matches.
    if (GUI* c = root->FindChild(name)) return c;
    for (uint32_t i = 0; i < root->GetChildCount(); ++i)
      if (GUI* c = Find(static_cast<GUI*>(root->mChildren.GetAt(i)), name)) return c;
    return nullptr;
  }
  GUI* Child(const char* name) { return Find(shop_, name); }
  // The cast is unchecked and a missing child gives null;
  // TheDescriptionHoldsEveryPartAndThePanelSlides checks the class.
  VWorkShopInventoryList* Storage() { return static_cast<VWorkShopInventoryList*>(Child("<INVENTORY>")); }
  // Flags of 0 select the part without asking for another mode.
  void Select(int32_t index) { shop_->SelectPartIndex(index, 0); }
  // Chooses by part id, so tests do not depend on the order of the rows. Setting the selection is
  // not enough for the page to react; the event has to follow. A failed ASSERT leaves just this
  // helper, and the test goes on.
  void Choose(uint32_t partId) {
    VWorkShopInventoryList* combo = Storage();
    ASSERT_TRUE(combo->SetCurSel(combo->FindItemData(static_cast<intptr_t>(partId))));
    combo->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);  // as the combo's own choosing does
  }
  // The event goes straight to the page's handler and not through the button, so whether the
  // button is visible or enabled plays no part here; tests check that separately.
  void Press(const char* name) { shop_->OnChildNotify(Child(name), BEVENT_PRESSED, 0, 0); }
  // Names without arguments, for comparing the whole sequence at once; the catalogue is in it too.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const tCall& c : gCalls) out.push_back(c.what);
    return out;
  }
  // The questions and notices the player saw (wait boxes left out).
  std::vector<boxtest::tSeen> Asked() {
    std::vector<boxtest::tSeen> out;
    for (const auto& s : boxtest::gSeen)
      if (s.style != kFeBoxWait) out.push_back(s);
    return out;
  }
  VWorkShop* shop_ = nullptr;
  tPlayerOptions savedOptions_;
};

// ---- the part tests ----

TEST(WorkShopTests, WornOutRepairableWorkable) {
  struct Case {
    const char* what;
    uint32_t serviceable, partId, branded, limit, wear, damage, cost;
    bool wornOut, repairable, workable;
  };
  // Being worn out takes precedence: with wear 100 of 100, a damage of 30 and a cost of 50 make
  // the part neither repairable nor workable. The same wear does not count when the record is not
  // serviceable or has no brand. Damage on an empty slot makes nothing repairable.
  const Case cases[] = {
      {"fresh", 1, 7, 9, 100, 10, 0, 0, false, false, true},
      {"damaged", 1, 7, 9, 100, 10, 30, 0, false, true, true},
      {"costs a repair", 1, 7, 9, 100, 10, 0, 50, false, true, true},
      {"worn to its limit", 1, 7, 9, 100, 100, 30, 50, true, false, false},
      {"worn past its limit", 1, 7, 9, 100, 150, 0, 0, true, false, false},
      {"no limit never wears out", 1, 7, 9, 0, 99999, 0, 0, false, false, true},
      {"an empty slot", 1, 0, 0, 100, 0, 30, 0, false, false, false},
      {"not the player's", 0, 7, 9, 100, 100, 30, 0, false, true, true},
      {"no brand", 1, 7, 0, 100, 100, 0, 0, false, false, true},
  };
  for (const Case& c : cases) {
    // A new record for each case, so that no value carries over from the one before.
    PartRecord p;
    p.mServiceable = c.serviceable, p.mPartId = c.partId, p.mBrandedPartId = c.branded;
    p.mDurability = c.limit, p.mWear = c.wear, p.mDamage = c.damage, p.mRepairCost = c.cost;
    EXPECT_EQ(WorkShop_IsWornOut(p), c.wornOut) << c.what;
    EXPECT_EQ(WorkShop_IsRepairable(p), c.repairable) << c.what;
    EXPECT_EQ(WorkShop_IsWorkable(p), c.workable) << c.what;
  }
}

TEST(WorkShopTests, RemovalNeedsAServiceablePartAndAGroupSomethingInIt) {
  DemoCar();
  CarRecord car{};
  // Points the one car at the given vector again. It runs for each case because assigning a vector
  // may move its storage and change its size.
  auto with = [&car](std::vector<PartRecord>& parts) {
    car.parts = parts.data();
    car.partCount = static_cast<uint32_t>(parts.size());
    return &car;
  };
  std::vector<PartRecord> parts = gCar;
  struct Case {
    const char* what;
    int32_t slot;
    std::function<void(std::vector<PartRecord>&)> change;
    bool removable;
  };
  // A group needs more than its own part. The suspension holds brakes and an empty shocks slot, so
  // once the brakes are not serviceable nothing in it can come off. The body is a real part, id
  // 60, but with its chassis slot emptied it cannot be removed either.
  const Case cases[] = {
      {"a plain part", kBrakes, nullptr, true},
      {"an empty slot", kCam, nullptr, false},
      {"not serviceable", kBrakes, [](auto& p) { p[kBrakes].mServiceable = 0; }, false},
      {"a group with a part in it", kSuspension, nullptr, true},
      {"a group whose only part is not serviceable", kSuspension, [](auto& p) { p[kBrakes].mServiceable = 0; }, false},
      {"a group whose only child is an empty slot", kBody, [](auto& p) { p[kChassis].mPartId = 0; }, false},
      {"the root", kRoot, nullptr, false},
      {"outside the array", 99, nullptr, false},
  };
  for (const Case& c : cases) {
    // Starts again from the intact car, because the previous case may have changed its records.
    parts = gCar;
    if (c.change) c.change(parts);
    EXPECT_EQ(WorkShop_CanRemove(with(parts), c.slot), c.removable) << c.what;
  }
  EXPECT_FALSE(WorkShop_CanRemove(nullptr, kBrakes));
}

TEST(WorkShopTests, SlotsAndParentsOfADamagedRecord) {
  DemoCar();
  std::vector<PartRecord> parts = gCar;
  parts[kBrakes].mParentIndex = 4000;  // outside the array
  parts[kChassis].mParentIndex = -3;
  CarRecord car{};
  car.parts = parts.data();
  car.partCount = static_cast<uint32_t>(parts.size());
  // A slot is found by type and attachment point together. Index 0 is the root and never a slot,
  // so 0 can stand for "not found".
  EXPECT_EQ(WorkShop_SlotIndex(&car, 10001, 10), kBrakes);
  EXPECT_EQ(WorkShop_SlotIndex(&car, 10001, 11), 0) << "the attachment point must match too";
  EXPECT_EQ(WorkShop_SlotIndex(&car, 101, 0), 0) << "the root is no slot";
  EXPECT_EQ(WorkShop_SlotIndex(&car, 0, 0), 0);
  // A parent index beyond the nine records or below zero gives null and not an address outside the
  // array; the cam's index of 1 gives the engine.
  EXPECT_EQ(WorkShop_SlotParent(&car, kBrakes), nullptr);
  EXPECT_EQ(WorkShop_SlotParent(&car, kChassis), nullptr);
  EXPECT_EQ(WorkShop_SlotParent(&car, kCam), &parts[kEngine]);
  EXPECT_EQ(WorkShop_SlotParent(&car, 12345), nullptr);
}

class WorkShopTexts : public DemoTexts {
 protected:
  void SetUp() override {
    DemoTexts::SetUp();
    // Label and rating lookups go through the installed provider; these tests need the texts but
    // no page.
    GSetTextProvider(&gFeTextProvider);
  }
};

TEST_F(WorkShopTexts, RatingByRollRate) {
  // The summary's word 252 as stored: a little-endian single.
  auto with = [](uint32_t valid, float roll) {
    DbPerfSummary s{};
    auto* bytes = reinterpret_cast<uint8_t*>(&s);
    uint32_t bits;
    // memcpy takes the float's bit pattern without breaking the aliasing rules; a cast to uint32_t
    // would convert the value instead.
    std::memcpy(&bits, &roll, 4);
    // Writes two words at once, low byte first: the roll rate at byte 1008 (252 * 4) and the valid
    // word at byte 0. For 3.0f, bits 0x40400000, the bytes are 00 00 40 40.
    for (int i = 0; i < 4; ++i) bytes[252 * 4 + i] = static_cast<uint8_t>(bits >> (8 * i)), bytes[i] = static_cast<uint8_t>(valid >> (8 * i));
    return s;
  };
  const std::string tight = Txt("kTxtHandlingTight"), med = Txt("kTxtHandlingMed"), loose = Txt("kTxtHandlingLoose");
  ASSERT_FALSE(tight.empty());
  struct Case {
    uint32_t valid;
    float roll;
    std::string want;
  };
  // The limits belong to the upper band: 2.999 is tight and 3.0 medium, 5.999 medium and 6.0
  // loose. A valid word of 0 gives no text whatever the rate. 0x100 has a zero low byte, so it
  // shows that the whole word is tested and not just its first byte.
  for (const Case& c : {Case{1, -1.0f, tight}, Case{1, 2.999f, tight}, Case{1, 3.0f, med}, Case{1, 5.999f, med},
                        Case{1, 6.0f, loose}, Case{1, 40.0f, loose}, Case{0, 1.0f, ""}, Case{0x100, 7.0f, loose}}) {
    const DbPerfSummary s = with(c.valid, c.roll);
    EXPECT_EQ(Str(WorkShop_RatingText(&s)), c.want) << c.roll;
  }
  EXPECT_EQ(Str(WorkShop_RatingText(nullptr)), "");
}

TEST(WorkShopTests, SchematicFramesByBodyKindAndCorner) {
  CarRecord car{};
  // Kinds 1 and 2 have views 0 and 1; 3 and the unset 0 both end at view 2.
  for (auto [kind, view] : std::vector<std::pair<uint32_t, std::string>>{{1, "VEH0"}, {2, "VEH1"}, {3, "VEH2"}, {0, "VEH2"}}) {
    car.carClass = kind;
    EXPECT_EQ(WorkShop_SchematicFrames(&car, nullptr).system, view) << kind;
    EXPECT_EQ(WorkShop_SchematicFrames(&car, nullptr).part, "");
  }
  // Without a car there is no view number to build from, so a fixed frame name is given.
  EXPECT_EQ(WorkShop_SchematicFrames(nullptr, nullptr).system, "back");
  PartRecord part;
  std::strcpy(part.mSchematicPicname1, "pt%d");
  std::strcpy(part.mSchematicPicname2, "sy%02d");
  part.mAttachPointId = 11;
  // Kind 2 means view 1, so a 1 in a frame name comes from the view and an 11 from the attachment
  // point.
  car.carClass = 2;
  // The corner types take the attachment point, the others the view.
  for (auto [type, want] : std::vector<std::pair<uint32_t, std::string>>{
           {10001, "pt11"}, {11001, "pt11"}, {12001, "pt11"}, {13001, "pt11"}, {14001, "pt1"}, {36001, "pt1"}}) {
    part.mAptId = type;
    const tWorkShopFrames frames = WorkShop_SchematicFrames(&car, &part);
    EXPECT_EQ(frames.part, want) << type;
    // The system frame takes the view even for the corner types: "sy%02d" with 1 gives "sy01".
    EXPECT_EQ(frames.system, "sy01") << type;
  }
}

TEST(WorkShopTests, AFrameFormatFromARecordIsChecked) {
  struct Case {
    const char* format;
    std::string want;
  };
  // A format is accepted when it holds exactly one integer conversion, the number being the single
  // argument: "%s" would take the 4 for a pointer and "%d%d" would want a second value. A format
  // without a conversion is refused too, while "%%" is a literal percent sign and does not count.
  for (const Case& c : {Case{"pt%d", "pt4"}, Case{"%03u", "004"}, Case{"plain", ""}, Case{"%s", ""}, Case{"%d%d", ""},
                        Case{"%n", ""}, Case{"%*d", ""}, Case{"%f", ""}, Case{"", ""}, Case{"a%%b%d", "a%b4"}}) {
    // The ninth byte stays zero because strncpy copies at most eight, so each of these formats is
    // terminated.
    char field[9] = {};
    std::strncpy(field, c.format, sizeof field - 1);
    EXPECT_EQ(WorkShop_FrameName(field, sizeof field, 4), c.want) << c.format;
  }
  // A field filled to its end without a terminator is read within its size.
  const char full[9] = {'a', 'b', 'c', 'd', 'e', 'f', '%', 'd', 'X'};
  // The X sits just past the given size of 8; if it were read, the name would end in "2X".
  EXPECT_EQ(WorkShop_FrameName(full, 8, 2), "abcdef2");
}

// ---- the page ----

TEST_F(WorkShopPage, StorageRowsAreTintedWithTips) {
  Select(kCam);
  VWorkShopInventoryList* combo = Storage();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 2) << "two cams fit the slot";
  GListBox* list = combo->GetListBox();
  struct Row {
    uint32_t partId;
    uint32_t colour;
    std::string tip;
  };
  // Both tips are built from the same text keys and arguments the page should use, so the
  // comparison holds for the full wording.
  const std::string wrongFamily = Str(FeFormatTextById(GFindTextId("kTxtIncorrectBlockFamily"), "Big", "Block"));
  const std::string assembly =
      Str(FeFormatTextById(GFindTextId("kTxtTipPartInstalledOnAssembly"), "Acme Engine Block"));
  ASSERT_NE(wrongFamily.find("Big Block"), std::string::npos);
  for (const Row& want : {Row{71, VWorkShopInventoryList::kAssemblyColour, assembly},
                          Row{70, VWorkShopInventoryList::kWrongFamilyColour, wrongFamily}}) {
    const int32_t row = combo->FindItemData(want.partId);
    ASSERT_GE(row, 0) << want.partId;
    EXPECT_EQ(Str(list->GetItem(row, 0)->mTipText), want.tip) << want.partId;
    // The cell number packs the row into the low 16 bits and the column above them: row 1, column
    // 3 is 0x30001. The tint depends on the row alone.
    EXPECT_EQ(combo->GetCellColor(static_cast<uint32_t>(row) | 3u << 16), want.colour) << "any column";
  }
  EXPECT_TRUE(list->mListStyle & LS_ITEMTOOLTIPS);
  EXPECT_TRUE(list->mListStyle & LS_OWNERDRAW);
  // The chosen row's tint and tip go onto the combo; the wrong family cannot be installed.
  Choose(70);
  EXPECT_EQ(combo->mColor, VWorkShopInventoryList::kWrongFamilyColour);
  EXPECT_EQ(Str(combo->mToolTip), wrongFamily);
  EXPECT_FALSE(Child("<INSTALL>")->IsEnabled());
  Choose(71);
  EXPECT_EQ(combo->mColor, VWorkShopInventoryList::kAssemblyColour);
  EXPECT_TRUE(Child("<INSTALL>")->IsEnabled());
  EXPECT_TRUE(Child("<SCRAP_INV>")->IsEnabled());
  // Cam 71 has neither damage nor a repair cost, so there is nothing to repair, while being part
  // of an assembly does not stop it from being installed or scrapped.
  EXPECT_FALSE(Child("<REPAIR_INV>")->IsEnabled());
}

TEST_F(WorkShopPage, RemoveButtonBuysForAnEmptySlot) {
  struct Case {
    int32_t slot;
    std::string text;
    bool shown, enabled;
    // Expected in the button's mUserData: 1 while it buys, 0 while it removes. One button has both
    // jobs, so its text and this flag have to change together.
    intptr_t flag;
  };
  for (const Case& c : {Case{kCam, Txt("kTxtBUY"), true, true, 1}, Case{kBrakes, Txt("kTxtRemove"), true, true, 0},
                        Case{kLoose, Txt("kTxtBUY"), true, true, 1}}) {
    Select(c.slot);
    GUI* remove = Child("<REMOVE>");
    EXPECT_EQ(Str(remove->GetText()), c.text) << c.slot;
    EXPECT_EQ(remove->IsVisible() != 0, c.shown) << c.slot;
    EXPECT_EQ(remove->IsEnabled() != 0, c.enabled) << c.slot;
    EXPECT_EQ(remove->mUserData, c.flag) << c.slot;
  }
  // The scrap and repair buttons of the installed part show only over a real part.
  Select(kCam);
  EXPECT_FALSE(Child("<SCRAP_INST>")->IsVisible());
  Select(kBrakes);
  EXPECT_TRUE(Child("<SCRAP_INST>")->IsVisible());
  // Pressing BUY opens the catalogue on the slot.
  Select(kCam);
  Press("<REMOVE>");
  ASSERT_EQ(Sent(), std::vector<std::string>{"catalog"});
  // The catalogue gets the slot's type and attachment point, not its index in the car; the cam
  // slot has point 0.
  EXPECT_EQ(gCalls[0].a, 1100001u);
  EXPECT_EQ(gCalls[0].b, 0u);
}

TEST_F(WorkShopPage, CarNameColours) {
  GUI* name = Child("<NAME>");
  ASSERT_NE(name, nullptr);
  struct Case {
    uint32_t state;
    uint32_t colour;
  };
  for (const Case& c : {Case{0, 0xffffffffu}, Case{2, 0xffff0000u}, Case{3, 0xffff0000u}, Case{4, 0xffffffffu}}) {
    gCarState = c.state;
    // The state comes with the car record, so the name can change colour only after a reload.
    shop_->ReloadCar(kFeWaitNone);
    EXPECT_EQ(name->mColor, c.colour) << c.state;
    EXPECT_EQ(Str(name->GetText()), "Stinger GT");
  }
  // Without a car the name turns grey, a third colour beside the white and red above.
  shop_->FillPartMenu(nullptr);
  EXPECT_EQ(name->mColor, 0xff7f7f7fu);
}

TEST_F(WorkShopPage, MenuItemsOutsideTheCarDoNothing) {
  Select(kBrakes);
  // The demo car has nine records, so 8 is the last valid index and 9 the first one outside. A
  // refused index leaves the earlier selection, the brakes, in place.
  for (intptr_t index : {intptr_t{-1}, intptr_t{9}, intptr_t{1000000}}) {
    shop_->SelectPartIndex(index, 0);
    EXPECT_EQ(shop_->mSlotType, 10001u) << index;
  }
  // A category flag still checks its mode.
  shop_->SelectPartIndex(-1, kWsmHandling);
  // The flag is handled even though -1 selects no part, so a category entry needs no record behind
  // it.
  EXPECT_EQ(shop_->mMode, 1);
  shop_->SelectPartIndex(kChassis, kWsmAerodynamics | kWsmHandling);
  EXPECT_EQ(shop_->mMode, 1) << "handling comes before aerodynamics";
  EXPECT_EQ(shop_->mSlotType, 20001u);
}

TEST_F(WorkShopPage, APreviousRecordOnlyAfterAValidOne) {
  EXPECT_EQ(shop_->mPrevious.estimate, 0u);
  // A nonzero estimate marks the figures as valid; the record from SetUp had 0.
  gSummary.estimate = 1;
  gSummary.figures.mass = 1200.0f;
  shop_->ReloadCar(kFeWaitNone);
  // A reload moves the current record to the previous one only if the current one was valid. The
  // first reload replaces an invalid record, so nothing moves; the second finds 1200 valid and
  // keeps it beside the new 1100.
  EXPECT_EQ(shop_->mPrevious.estimate, 0u) << "the first record had nothing to compare with";
  gSummary.figures.mass = 1100.0f;
  shop_->ReloadCar(kFeWaitNone);
  EXPECT_EQ(shop_->mPrevious.figures.mass, 1200.0f);
  EXPECT_EQ(shop_->mCurrent.figures.mass, 1100.0f);
  // Both must go, or the next car would be compared with this one.
  shop_->ResetPage();
  EXPECT_EQ(shop_->mPrevious.estimate, 0u);
  EXPECT_EQ(shop_->mCurrent.estimate, 0u);
}

TEST_F(WorkShopPage, TheDescriptionHoldsEveryPartAndThePanelSlides) {
  const std::pair<uint32_t, const char*> ids[] = {
      {shop_->mSelectId, "<SELECT>"},       {shop_->mMenuId, "<MENU>"},           {shop_->mCarsId, "<CARS>"},
      {shop_->mInstructionsId, "<INSTRUCTIONS>"}, {shop_->mInventoryId, "<INVENTORY>"}, {shop_->mRepairInvId, "<REPAIR_INV>"},
      {shop_->mScrapInvId, "<SCRAP_INV>"},  {shop_->mScrapInstId, "<SCRAP_INST>"}, {shop_->mRepairInstId, "<REPAIR_INST>"},
      {shop_->mRemoveId, "<REMOVE>"},       {shop_->mInstallId, "<INSTALL>"},     {shop_->mCatalogId, "<CATALOG>"},
      {shop_->mCompInstId, "<COMP_INST>"},  {shop_->mCompInvId, "<COMP_INV>"},    {shop_->mAeroId, "<P_AERO>"},
      {shop_->mHandlingId, "<P_HAND>"},     {shop_->mPowerId, "<P_POWER>"},       {shop_->mPerformanceId, "<PERFORMANCE>"},
      {shop_->mNameId, "<NAME>"}};
  // The page keeps its children as ids; one left at 0 was not found in the description file, and
  // the name in the message tells which.
  for (const auto& [id, name] : ids) EXPECT_NE(id, 0u) << name;
  EXPECT_TRUE(Child("<MENU>")->IsA("VWorkShopMenu"));
  EXPECT_FALSE(Child("<MENU>")->IsVisible());
  EXPECT_TRUE(Child("<INVENTORY>")->IsA("VWorkShopInventoryList"));
  EXPECT_TRUE(Child("<COMP_INST>")->IsA("VPartView"));
  EXPECT_TRUE(Child("<PERFORMANCE>")->IsA("GListBox"));
  GUI* schema = Child("<V_SCHEMA>");
  ASSERT_NE(schema, nullptr);
  EXPECT_TRUE(schema->FindChild("<SYSTEM>")->IsA("GAnimImage"));
  EXPECT_TRUE(schema->FindChild("<PART>")->IsA("GAnimImage"));
  GUI* dyno = Child("<V_DYNO>");
  ASSERT_NE(dyno, nullptr);
  for (const char* mode : {"<POWER>", "<HANDLING>", "<AERO>"}) EXPECT_NE(dyno->FindChild(mode), nullptr) << mode;
  // A slot with fitting parts slides the storage panel in; one without slides it out again.
  EXPECT_EQ(shop_->mPanelOpen, 0);
  EXPECT_TRUE(Child("<INSTRUCTIONS>")->IsVisible() || shop_->mSlotType == 0);
  GUI* panel = Storage()->mParent;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->mBounds.left, 800);  // out past the right edge
  Select(kCam);
  EXPECT_EQ(shop_->mPanelOpen, 1);
  EXPECT_EQ(panel->mBounds.left, 330);  // beside the installed part
  shop_->OnTick(1);
  EXPECT_FALSE(Child("<INSTRUCTIONS>")->IsVisible());
  // The storage has no brakes, so the list empties and the panel goes back from 330 to 800.
  Select(kBrakes);
  EXPECT_EQ(shop_->mPanelOpen, 0);
  EXPECT_EQ(panel->mBounds.left, 800);
  EXPECT_EQ(Storage()->GetCount(), 0);
}

TEST_F(WorkShopPage, TheCarListChoosesTheCurrentCar) {
  // The garage list has to be in its cache before the tick that fills the combo from it.
  gFeCaches.garage->Get(kFeWaitNone, false);
  shop_->OnTick(1);
  auto* cars = static_cast<GComboBox*>(Child("<CARS>"));
  ASSERT_EQ(cars->GetCount(), 2);
  // The row shows the display name, so Part's "Acme " stands in front.
  EXPECT_EQ(Str(cars->GetItem(0)->mText), "Acme Stinger GT");
  // A row's data is the car's own id, by which a choice finds its garage record and with it the
  // vehicle id.
  EXPECT_EQ(cars->GetItem(1)->mData, 90);
  EXPECT_EQ(cars->mCurSel, 0) << "the current car's row";
  // Choosing the other car makes it current and starts the page afresh.
  Select(kBrakes);
  // Set before the choice, so that the fetch it leads to already brings the new name.
  gCarName = "Roadmaster 400";
  gSummary.estimate = 1;
  ASSERT_TRUE(cars->SetCurSel(1));
  shop_->OnChildNotify(cars, CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 90u);
  EXPECT_EQ(GmeSetup_ActiveCar().vehicleId, 4u);
  // A slot type of 0 means nothing is selected; the brakes belonged to the old car.
  EXPECT_EQ(shop_->mSlotType, 0u);
  EXPECT_EQ(cars->GetCount(), 0) << "emptied, to be filled again on the next tick";
  // The chosen car is fetched and arrives on the page: its name and its part menu.
  shop_->OnTick(1);
  shop_->OnTick(1);
  ASSERT_FALSE(gCarsFetched.empty());
  // The fake gives the same parts for any id, so the new name alone would not prove that car 90
  // was requested.
  EXPECT_EQ(gCarsFetched.back(), 90u);
  ASSERT_NE(shop_->Car(), nullptr);
  EXPECT_EQ(Str(Child("<NAME>")->GetText()), "Roadmaster 400");
  auto* menu = static_cast<GMenu*>(Child("<MENU>"));
  ASSERT_NE(menu, nullptr);
  EXPECT_GT(menu->GetItemCount(), 0) << "the part menu is built for the new car";
  EXPECT_EQ(cars->GetCount(), 2) << "the list filled again";
  EXPECT_EQ(cars->mCurSel, 1);
}

// ---- the actions ----

TEST_F(WorkShopPage, InstallAsksForAnAssemblyAndSendsTheSlot) {
  Select(kCam);
  Choose(71);
  // Refuses the yes/no question with 3 and answers any other box with 2.
  boxtest::gAnswer = [](GUI*, int32_t style) { return style == kFeBoxYesNo ? 3 : 2; };
  Press("<INSTALL>");
  EXPECT_TRUE(gCalls.empty()) << "a refused question sends nothing";
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_NE(Asked()[0].text.find("Acme Engine Block"), std::string::npos);
  EXPECT_NE(Asked()[0].text.find("Stinger GT"), std::string::npos);
  // Without a hook the fixture's own answer accepts the question, so the same press now sends the
  // request.
  boxtest::gAnswer = nullptr;
  Press("<INSTALL>");
  ASSERT_EQ(Sent(), std::vector<std::string>{"181"});
  EXPECT_EQ(gCalls[0].a, 71u);
  // The slot is sent as an index into the car's parts, here 3, unlike the type and point the
  // catalogue gets.
  EXPECT_EQ(gCalls[0].b, static_cast<uint32_t>(kCam));
}

TEST_F(WorkShopPage, RemoveTakesThePartOffAndSelectsIt) {
  Select(kBrakes);
  // The fake takes nothing off the car, so the test itself puts the part into storage, before the
  // press, for the reload that follows.
  gStorage.push_back(Part(10001, "Brakes", 51, 0));  // where the server puts it
  Press("<REMOVE>");
  ASSERT_EQ(Sent(), std::vector<std::string>{"182"});
  EXPECT_EQ(gCalls[0].a, 51u);
  EXPECT_TRUE(Asked().empty()) << "a plain part comes off without a question";
  gStorage.pop_back();
  // A refused request leaves the page as it was; the error was shown by the wait.
  gCalls.clear();
  // The fake's car still has its brakes, so the second press finds the same part, and the one
  // request it sends is refused.
  gAnswer = DB_FAILURE;
  Press("<REMOVE>");
  EXPECT_EQ(Sent(), std::vector<std::string>{"182"});
}

TEST_F(WorkShopPage, ScrappingAnEngineAsksTheEngineQuestionTwice) {
  Select(kBlock);
  Press("<SCRAP_INST>");
  // An installed part has to come off before it can be deleted, hence 182 and then 214.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"182", "214"}));
  const auto asked = Asked();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& box : asked) {
    EXPECT_EQ(box.text, Txt("kTxtWarnUninstEngine"));
    EXPECT_EQ(box.title, Txt("kTxtUninstall"));
  }
  // Any other part: one delete question, formatted with its type and full name.
  boxtest::gSeen.clear();
  gCalls.clear();
  Select(kBrakes);
  // Refusing shows that the question comes before the first request: not even the removal is sent.
  boxtest::gAnswer = [](GUI*, int32_t style) { return style == kFeBoxYesNo ? 3 : 2; };
  Press("<SCRAP_INST>");
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].text, Str(FeFormatTextById(GFindTextId("kTxtPerDelete"), "Brakes", "Acme Brakes")));
  EXPECT_EQ(Asked()[0].title, Txt("kTxtScrapPart"));
}

TEST_F(WorkShopPage, ScrapFromStorageByButtonAndDeleteKey) {
  Select(kCam);
  Choose(71);
  shop_->OnChildNotify(Storage(), GEVENT_KEYDOWN, 211, 1);  // a key with a modifier is not Delete
  EXPECT_TRUE(gCalls.empty());
  // The same key with 0x100 in the last argument passes as unmodified, so that bit is no modifier,
  // while the 1 above is.
  shop_->OnChildNotify(Storage(), GEVENT_KEYDOWN, 211, 0x100);
  // A part in storage is already off the car, so the delete goes out alone, without a 182.
  ASSERT_EQ(Sent(), std::vector<std::string>{"214"});
  EXPECT_EQ(gCalls[0].a, 71u);
  gCalls.clear();
  // The fake storage still lists both cams. Number 70 cannot be installed for its family, yet it
  // can be scrapped.
  Choose(70);
  Press("<SCRAP_INV>");
  ASSERT_EQ(Sent(), std::vector<std::string>{"214"});
  EXPECT_EQ(gCalls[0].a, 70u);
}

TEST_F(WorkShopPage, RepairsAndTheirCost) {
  gCar[kBrakes].mDamage = 40;
  gCar[kBrakes].mRepairCost = 800;
  gCar[kBody].mDamage = 10;
  gCar[kBody].mRepairCost = 200;
  // Damage and cost sit in the car record, so the page has to load it again before it can offer
  // the repair.
  shop_->ReloadCar(kFeWaitNone);
  // Too little cash: the cost box, nothing sent.
  gCash = 799;
  // 799 is one short of the 800 the brakes cost. The persona is cached, so without this the page
  // would go on using the earlier 5000.
  gFeCaches.persona->Invalidate(0);
  Select(kBrakes);
  EXPECT_TRUE(Child("<REPAIR_INST>")->IsEnabled());
  Press("<REPAIR_INST>");
  // The page compares the cost with the cash itself, so a repair that cannot be paid never becomes
  // a request.
  EXPECT_TRUE(gCalls.empty());
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].style, kFeBoxCancel);
  EXPECT_EQ(Asked()[0].text, Txt("kTxtLoadingFailureNotEnoughMoney") + "\nThe cost is " + Str(FeFormatMoney(800, 1)));
  EXPECT_EQ(Asked()[0].title, Txt("kTxtRepair"));
  // Enough: the repair alone for the brakes; the body reads the car's damage again before the reload.
  gCash = 5000;
  gFeCaches.persona->Invalidate(0);
  Press("<REPAIR_INST>");
  EXPECT_EQ(Sent(), std::vector<std::string>{"177"});
  gCalls.clear();
  Select(kBody);
  // Counted after the selection, so that just the fetches caused by the press are measured.
  const int carsBefore = fakedb::Count("car");
  Press("<REPAIR_INST>");
  ASSERT_EQ(Sent(), (std::vector<std::string>{"177", "743"}));
  // The repair carries the part's type next to its id; 743 takes the car's id instead of a part's.
  EXPECT_EQ(gCalls[0].b, 2001u);
  EXPECT_EQ(gCalls[1].a, kCarId);
  EXPECT_GT(fakedb::Count("car"), carsBefore) << "then the car is loaded again";
  // A worn-out part is not repaired.
  gCalls.clear();
  Select(kChassis);
  // Called directly, because the result matters too: 0 says that no repair was started.
  EXPECT_EQ(shop_->RepairInstalled(), 0);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(WorkShopPage, RepairFromStorageReadsTheStorageWhateverTheAnswer) {
  gStorage.push_back(Part(1100001, "CamShaft", 74, 0));
  gStorage.back().mDamage = 50;
  // The new cam is seen only after a fresh fetch, and Select fills the list from the cache, so
  // this has to come before it.
  gFeCaches.parts->Invalidate(0);
  Select(kCam);
  Choose(74);
  EXPECT_TRUE(Child("<REPAIR_INV>")->IsEnabled());
  // The page lets this repair through and the refusal comes from the database side. The storage is
  // still read again afterwards, unlike a check that fails before sending.
  gAnswer = DB_NOT_ENOUGH_MONEY;
  const int before = fakedb::Count("parts");
  Press("<REPAIR_INV>");
  EXPECT_EQ(Sent(), std::vector<std::string>{"177"});
  EXPECT_GT(fakedb::Count("parts"), before);
}

// ---- the broken-part dialog ----

class BrokenParts : public WorkShopPage {
 protected:
  // Uses EXPECT and returns null on failure, because ASSERT cannot be used in a function that
  // returns a value; the callers assert on the result.
  VBrokenPartDlg* Make() {
    GUI* w = FeCreateNamedDialog("BrokenPart", "VBrokenPartDlg", page_);
    EXPECT_NE(w, nullptr);
    // The class is checked before the cast, so a dialog of another class gives null and not a
    // wrongly typed pointer.
    return w && w->IsA("VBrokenPartDlg") ? static_cast<VBrokenPartDlg*>(w) : nullptr;
  }
  // Reads the list's first column from top to bottom, so the size of the result is the number of
  // broken parts shown.
  std::vector<std::string> Rows(VBrokenPartDlg* dlg) {
    std::vector<std::string> out;
    auto* list = static_cast<GListBox*>(dlg->FindChild("<PARTLIST>"));
    for (int32_t r = 0; r < list->GetRowCount(); ++r) out.push_back(Str(list->GetItem(r, 0)->mText));
    return out;
  }
};

TEST_F(BrokenParts, ReplaceKeepsTheDialogOpenAndRefills) {
  // The chassis is worn out, the cam slot empty; a limit of 0 never wears out.
  gCar[kBrakes].mDurability = 0;
  // With a limit of 0 even this wear adds no row, which leaves three broken parts and not four.
  gCar[kBrakes].mWear = 1000000;
  gCarState = 3;
  shop_->ReloadCar(kFeWaitNone);
  VBrokenPartDlg* dlg = Make();
  ASSERT_NE(dlg, nullptr);
  dlg->Open();
  const std::vector<std::string> first = Rows(dlg);
  ASSERT_EQ(first.size(), 3u) << "the cam, the chassis and the empty shocks slot";
  EXPECT_EQ(Str(dlg->FindChild("<CARNAME>")->GetText()), "Stinger GT");
  // The catalogue fills the cam slot; the list is read again and the dialog stays.
  gCatalogue = [](uint32_t type, uint32_t) {
    // Fills both ids, as a real purchase would leave them. The type check matters because the
    // catalogue is opened again below for another row, and the cam must not be the answer to that.
    if (type == 1100001) gCar[kCam].mPartId = 80, gCar[kCam].mBrandedPartId = 81;
  };
  dlg->OnChildNotify(dlg->FindChild("<REPLACE>"), BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(Sent(), std::vector<std::string>{"catalog"});
  // The cam was the first row. Once its slot is filled, reading the car again leaves the chassis
  // and the shocks.
  EXPECT_EQ(Rows(dlg).size(), 2u);
  // The last ones replaced: the list is empty and the dialog is still open.
  gCar[kChassis].mWear = 0;
  // The hook answers for the cam alone, so the last two parts are repaired here by hand; the press
  // below then makes the dialog read the car again.
  gCar[kLoose].mPartId = 82, gCar[kLoose].mBrandedPartId = 83;
  dlg->OnChildNotify(dlg->FindChild("<REPLACE>"), BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(Rows(dlg).empty());
  EXPECT_TRUE(dlg->IsVisible());
  // Replace without a row does nothing.
  gCalls.clear();
  // The list is empty now, so there is no row to take a type and point from.
  dlg->OnChildNotify(dlg->FindChild("<REPLACE>"), BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(gCalls.empty());
  GDestroyWidget(dlg);
}

TEST_F(BrokenParts, WithoutACarTheDialogEndsAsAFailure) {
  GmeSetup_SetActiveCar(tCarRef{});
  VBrokenPartDlg* dlg = Make();
  ASSERT_NE(dlg, nullptr);
  // The modal run must end by itself with the failure value; there is no player here to close the
  // dialog.
  EXPECT_EQ(FeRunModalBox(dlg, nullptr, 0), kFeBoxFailed);
  GDestroyWidget(dlg);
  // And the entry opens nothing without broken parts.
  boxtest::gSeen.clear();
  tCarRef car;
  car.instanceId = kCarId;
  car.vehicleId = kVehicleId;
  GmeSetup_SetActiveCar(car);
  // The demo car still has its worn-out chassis and empty slots, so it is the car's state of 0
  // that keeps the dialog closed.
  gCarState = 0;
  // Drops the cached car, so that the entry works from one fetched with the state just set.
  gFeCaches.car->Invalidate(0);
  WorkShop_ShowBrokenParts();
  EXPECT_TRUE(boxtest::gSeen.empty());
}

}  // namespace
