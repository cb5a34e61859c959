// The detail shop's rules over records of the test's own: what each option costs with refunds,
// the paint and accessory rows with their "Installed" marks and selections, the tint order, the
// storage change of an order and which horn names may reach the sound folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "catalog/dbphysics.h"
#include "catalog/dbvehicles.h"
#include "frontend/box_fixture.h"
#include "frontend/texts_fixture.h"
#include "screens/detailshop.h"

#include "audio/audiocmn.h"
#include "screens/disksound_fixture.h"
#include "support/waituntil.h"

namespace {

using boxtest::Str;

// Builds a catalogue entry. The figure is cut to a whole number and written as four bytes, lowest
// first, at kPhysWeightClass: 3.0f gives 3, 0, 0, 0. A name longer than the field is cut by
// snprintf.
PartRecord Entry(uint32_t apt, uint32_t branded, uint32_t price, const char* name, float figure = 0.0f) {
  PartRecord p;
  p.mAptId = apt;
  p.mBrandedPartId = branded;
  p.mRetailPrice = price;
  std::snprintf(p.mDisplayName, sizeof p.mDisplayName, "%s", name);
  const auto level = static_cast<uint32_t>(figure);  // the weight class word, little-endian
  for (int i = 0; i < 4; ++i) p.mPhysics[kPhysWeightClass + i] = static_cast<uint8_t>(level >> (8 * i));
  return p;
}

// Builds a part as a car carries it: it has a value but no retail price. A branded id of 11 gives
// part id 9011, while a branded id of 0 gives part id 0, which stands for an empty slot.
PartRecord Fitted(uint32_t apt, uint32_t branded, uint32_t value) {
  PartRecord p = Entry(apt, branded, 0, "fitted");
  p.mPartId = branded ? 9000 + branded : 0;
  p.mValue = value;
  return p;
}

// Owns the records that its list points into. Get() sets the count and pointer anew on each call,
// so records can be replaced beforehand; the pointer it returns goes stale when the vector grows
// or the Offers is copied or destroyed.
struct Offers {
  std::vector<PartRecord> records;
  DbCatalogPartList list{};
  const DbCatalogPartList* Get() {
    list.count = static_cast<uint32_t>(records.size());
    list.records = records.data();
    return &list;
  }
};

class DetailShopRules : public DemoTexts {};

// The cost is the entry's price less the value of the part on the car, with a missing side
// counting as 0. The same branded id costs nothing whatever its price.
TEST(DetailShopCost, OptionCostsWithRefunds) {
  const PartRecord fitted = Fitted(26001, 11, 40);
  const PartRecord same = Entry(26001, 11, 300, "Same");
  const PartRecord other = Entry(26001, 12, 100, "Other");
  const PartRecord cheap = Entry(26001, 13, 25, "Cheap");
  struct Case {
    const char* what;
    const PartRecord* carPart;
    const PartRecord* entry;
    int64_t cost;
  };
  // With a fitted value of 40, the swaps give 100 - 40 = 60 and 25 - 40 = -15. "Same" lists at 300
  // yet costs 0, because branded id 11 is already on the car.
  for (const Case& c : {
           Case{"taking it off refunds its value", &fitted, nullptr, -40},
           Case{"the fitted part costs nothing", &fitted, &same, 0},
           Case{"a swap pays the difference", &fitted, &other, 60},
           Case{"a cheaper swap refunds the difference", &fitted, &cheap, -15},
           Case{"a new part costs its price", nullptr, &other, 100},
           Case{"none where there is none is free", nullptr, nullptr, 0},
       }) {
    EXPECT_EQ(DetailShop_OptionCost(c.carPart, c.entry), c.cost) << c.what;
  }
  // The car's skin costs nothing; another its price; no choice nothing.
  EXPECT_EQ(DetailShop_PaintCost(3, 3, 500), 0);
  // The first argument is the chosen skin and the second the car's own, so 4 against 3 pays the
  // full 500. Paint takes no value of the old skin into account, unlike the parts above.
  EXPECT_EQ(DetailShop_PaintCost(4, 3, 500), 500);
  EXPECT_EQ(DetailShop_PaintCost(0, 3, 500), 0);
  // Values near the top of 32 bits stay exact: the total is 64-bit.
  const PartRecord dear = Fitted(26001, 20, 0xFFFFFFF0u);
  // The value is 4294967280. Held in a signed 32-bit number it would read as -16 and turn the
  // refund into a charge of 16.
  EXPECT_EQ(DetailShop_OptionCost(&dear, nullptr), -static_cast<int64_t>(0xFFFFFFF0u));
  // The sum is (100 - 4294967280) - 4294967280 = -8589934460, which is beyond 32 bits even when
  // each term is taken alone.
  EXPECT_EQ(DetailShop_OptionCost(&dear, &other) + DetailShop_OptionCost(&dear, nullptr),
            100 - 2 * static_cast<int64_t>(0xFFFFFFF0u));
}

TEST_F(DetailShopRules, PaintListsTypesOneFourFiveAndTheCarsOwn) {
  // Types 1 (tinted), 2 (custom), 3 (police), 4 (flames), 5 (scallops), 8 (traffic); the car wears 7,
  // a police paint.
  std::vector<DbSkinResult> records(7);
  // The ids are chosen so that row data names the record directly, and value3 makes the price 100
  // times the id. Ids 3 and 7 share type 3, which tells a police paint that is worn from one that
  // is not.
  const uint32_t ids[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint32_t types[7] = {1, 2, 3, 4, 5, 8, 3};
  for (int i = 0; i < 7; ++i) {
    records[i].skin = DbSkinRecord{};
    records[i].skin.skinId = ids[i];
    records[i].skin.value1 = types[i];
    records[i].skin.value3 = 100 * ids[i];
    std::snprintf(records[i].skin.name, sizeof records[i].skin.name, "Paint %u", ids[i]);
  }
  DbSkinListResult list{};
  list.count = 7;
  list.records = records.data();
  // Starts at a value the call is not expected to produce, so a selection left unwritten would
  // show.
  int32_t selected = -5;
  const auto rows = DetailShop_PaintRows(&list, 7, &selected);
  ASSERT_EQ(rows.size(), 4u);
  // Ids 1, 4 and 5 come in by their types 1, 4 and 5. Id 7 comes in because the car wears it,
  // while id 3 of the same type stays out.
  const intptr_t want[4] = {1, 4, 5, 7};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].data, want[i]) << i;
  EXPECT_EQ(rows[3].second, "Installed");
  EXPECT_EQ(rows[3].text, "Paint 7");
  EXPECT_EQ(rows[1].second, "$400");
  EXPECT_EQ(selected, 3);
  // A car wearing an offered skin: no extra row, that row is selected and marked.
  const auto own = DetailShop_PaintRows(&list, 4, &selected);
  // With skin 4 worn, id 7 loses its place, since type 3 is not offered by itself. The rows are
  // then 1, 4 and 5, and the worn skin sits at index 1.
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(own[1].second, "Installed");
  EXPECT_EQ(own[0].second, "$100");
  // No list: no rows, nothing selected.
  EXPECT_TRUE(DetailShop_PaintRows(nullptr, 4, &selected).empty());
  // The call writes -1 over the earlier selection of 1, so a caller cannot go on with a row of a
  // list that is gone.
  EXPECT_EQ(selected, -1);
}

// Covers the four states the rows must tell apart: a fitted part that is on offer, no part, a part
// that is not on offer, and no offers. Row 0 is the "none" choice whenever there are offers, so
// entries start at row 1.
TEST_F(DetailShopRules, AccessoryRowsMarkTheFittedPartAndPriceTheRest) {
  const std::string none = Str(FeTextById(GFindTextId("kTxtNone")));
  ASSERT_FALSE(none.empty());
  Offers offers;
  offers.records = {Entry(32001, 51, 300, "Light Bar"), Entry(32001, 52, 500, "Chrome Bar")};
  // With a part on the car: none refunds its value, the fitted entry is marked and selected.
  const PartRecord fitted = Fitted(32001, 52, 120);
  int32_t selected = -1;
  auto rows = DetailShop_OptionRows(offers.Get(), &fitted, 32001, &selected);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, none);
  EXPECT_EQ(rows[0].data, 0);
  EXPECT_EQ(rows[0].second, "-$120");
  EXPECT_EQ(rows[0].flags, 0u);
  // The swap is priced against the fitted part: 300 - 120 = 180.
  EXPECT_EQ(rows[1].second, "$180");
  EXPECT_EQ(rows[2].second, "Installed");
  EXPECT_EQ(rows[2].flags, kDetailInstalledFlag);
  // Branded id 52 is the second entry, which is row 2 once "none" has taken row 0.
  EXPECT_EQ(selected, 2);
  // Without one: none is what is installed, the entries cost their price.
  rows = DetailShop_OptionRows(offers.Get(), nullptr, 32001, &selected);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, "Installed");
  EXPECT_EQ(rows[0].flags, kDetailInstalledFlag);
  EXPECT_EQ(rows[1].second, "$300");
  EXPECT_EQ(rows[2].second, "$500");
  EXPECT_EQ(selected, 0);
  // A car part the catalogue no longer sells: none refunds, nothing else is marked, row 0 chosen.
  const PartRecord gone = Fitted(32001, 77, 60);
  rows = DetailShop_OptionRows(offers.Get(), &gone, 32001, &selected);
  EXPECT_EQ(rows[0].second, "-$60");
  // Branded id 77 matches neither entry, but its value still counts towards a swap: 300 - 60 =
  // 240.
  EXPECT_EQ(rows[1].second, "$240");
  EXPECT_EQ(selected, 0);
  // An empty or missing list offers nothing at all.
  Offers empty;
  // Even the "none" row is missing here although a part is fitted, so without offers the part
  // cannot be taken off through these rows.
  EXPECT_TRUE(DetailShop_OptionRows(empty.Get(), &fitted, 32001, &selected).empty());
  EXPECT_TRUE(DetailShop_OptionRows(nullptr, &fitted, 32001, &selected).empty());
}

// The figure sets the order for tints, and entries with equal figures must keep their catalogue
// order. The selection has to be found after sorting, since sorting moves the rows.
TEST_F(DetailShopRules, TintsRiseByFigureAfterNone) {
  Offers offers;
  offers.records = {Entry(18001, 61, 90, "Dark", 3.0f), Entry(18001, 62, 50, "Light", 1.0f),
                    Entry(18001, 63, 70, "Medium", 2.0f), Entry(18001, 64, 75, "Medium too", 2.0f)};
  const PartRecord fitted = Fitted(18001, 63, 10);
  int32_t selected = -1;
  const auto rows = DetailShop_OptionRows(offers.Get(), &fitted, 18001, &selected);
  ASSERT_EQ(rows.size(), 5u);
  // Figures 1, 2, 2, 3 give 62, 63, 64, 61. The two entries at 2 stay as listed, 63 before 64.
  const intptr_t order[5] = {0, 62, 63, 64, 61};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].data, order[i]) << i;
  EXPECT_EQ(selected, 2) << "the fitted tint stays selected at its sorted place";
  // Other types keep the catalogue's order.
  const auto plain = DetailShop_OptionRows(offers.Get(), &fitted, 16001, &selected);
  // The records are the same; the type passed in decides whether they are sorted. With 16001 the
  // list order 61, 62, 63, 64 follows "none", which puts the fitted 63 at row 3.
  EXPECT_EQ(plain[1].data, 61);
  EXPECT_EQ(selected, 3);
}

// A slot counts as filled when its branded id is not 0. The change is the number of slots that
// become filled less the number that become empty, comparing the two cars slot by slot.
TEST(DetailShopRoom, OrderChangesTheStorageByPartsGainedAndGivenUp) {
  std::vector<PartRecord> now = {Fitted(101, 1, 0), Fitted(26001, 11, 5), Fitted(22001, 0, 0), Fitted(18001, 31, 5),
                                 Fitted(32001, 0, 0)};
  // A separate copy, so edits leave the first car alone. The car record points at this vector, so
  // later edits are seen without setting the record up again.
  std::vector<PartRecord> edited = now;
  CarRecord a{}, b{};
  a.parts = now.data(), a.partCount = static_cast<uint32_t>(now.size());
  b.parts = edited.data(), b.partCount = static_cast<uint32_t>(edited.size());
  EXPECT_EQ(DetailShop_RoomChange(&a, &b), 0);
  edited[2].mBrandedPartId = 21;  // a horn where there was none
  edited[4].mBrandedPartId = 41;  // and a bar
  EXPECT_EQ(DetailShop_RoomChange(&a, &b), 2);
  edited[1].mBrandedPartId = 0;   // the fog lights off
  edited[3].mBrandedPartId = 32;  // a swapped tint changes nothing
  // Two slots gained and one given up make 2 - 1 = 1. The tint slot goes from 31 to 32 and is
  // filled on both sides, so it adds nothing.
  EXPECT_EQ(DetailShop_RoomChange(&a, &b), 1);
  // Swapping the arguments flips the sign, so the order matters: the car as it is first, the
  // edited car second.
  EXPECT_EQ(DetailShop_RoomChange(&b, &a), -1);
  EXPECT_EQ(DetailShop_RoomChange(nullptr, nullptr), 0);
}

// The bank name comes out of the record's data and is used to load a sound, so anything but
// letters and digits in these cases yields an empty name. That covers path parts, spaces, dots and
// the two UTF-8 bytes of a letter beyond ASCII.
TEST(DetailShopHorn, OnlyPlainNamesReachTheSoundFolder) {
  struct Case {
    const char* text;
    const char* bank;
  };
  for (const Case& c : {
           Case{"horn05", "horn05"},
           Case{"AIRHORN2", "AIRHORN2"},
           Case{"", ""},
           Case{"../x", ""},
           Case{"a b", ""},
           Case{"horn.bnk", ""},
           Case{"h\xc3\xb6rn", ""},
           Case{"abcdefghijklmnopqrstuvwxy", ""},  // 25: longer than any entry name
       }) {
    PartRecord entry = Entry(22001, 71, 10, "Horn");
    // The terminator is not copied; the text ends at the zero byte that follows it in the record.
    // For the empty text nothing is written at all.
    std::memcpy(entry.mPhysics + kPhysTexts, c.text, std::strlen(c.text));
    EXPECT_EQ(DetailShop_HornBank(entry), c.bank) << c.text;
  }
  // A text that fills its 32 bytes unterminated is bounded, and refused by its length.
  PartRecord full = Entry(22001, 72, 10, "Horn");
  std::memset(full.mPhysics + kPhysTexts, 'h', kPhysTextSize);
  EXPECT_EQ(DetailShop_HornBank(full), "");
}

}  // namespace

// ---- the shop on its page's description, over the caches' fake database layer ----

#include "frontend/cache_fixture.h"
#include "frontend/gameevents.h"
#include "frontend/vcar.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gmanager.h"

namespace {

// One call into the fake below. Arguments are widened or cast to uint32_t so that calls of
// different shapes fit in one list and compare directly.
struct tCall {
  std::string what;
  std::vector<uint32_t> args;
};
// One list for the whole table, so the tests can check the order between different functions as
// well as their arguments.
std::vector<tCall> gCalls;
// What the fake install writes to its status word. A test sets it to a failure to see how an order
// that goes wrong is handled.
intptr_t gInstallAnswer = DB_SUCCESS;
std::vector<DbSkinResult> gSkinRecords;
// Points into gSkinRecords, so it has to be filled again after those records are assigned.
DbSkinListResult gSkinList{};
// Indexed by OptionOf's result, one entry per option. An entry without records makes the fake
// answer that option's request with a failure.
std::vector<Offers> gOffers(6);

// Gives the position of a part type in kDetailOptionTypes, or -1 for a type not in it. The set-up
// uses the result as an index without a check, so the types it names must be in that table.
int OptionOf(uint32_t apt) {
  for (int i = 0; i < kDetailOptionCount; ++i)
    if (kDetailOptionTypes[i] == apt) return i;
  return -1;
}

// The entries are matched to the struct's members by position, so their order must follow its
// declaration. Requests answer before they return, by writing the status word, so the shop finds
// its results ready and no task has to be pumped.
const tDetailShopDb kFakeShop = {
    [](uint32_t vehicle, DbStatusWord* w) {
      gCalls.push_back({"skins", {vehicle}});
      DbSetStatus(w, reinterpret_cast<intptr_t>(&gSkinList));
      return 1;
    },
    [](intptr_t) { gCalls.push_back({"freeskins", {}}); },
    [](uint32_t apt, DbStatusWord* w) {
      gCalls.push_back({"catalog", {apt}});
      const int option = OptionOf(apt);
      // The bars' list cannot be had: that option stays empty.
      DbSetStatus(w, option < 0 || gOffers[option].records.empty() ? intptr_t{DB_FAILURE}
                                                                    : reinterpret_cast<intptr_t>(gOffers[option].Get()));
      // The request reports that it was made even when its answer is a failure. The failure
      // reaches the shop through the status word alone.
      return 1;
    },
    [](intptr_t) {},
    [](uint32_t car, uint32_t skin, uint8_t flag, DbStatusWord* w) {
      gCalls.push_back({"skin", {car, skin, flag}});
      DbSetStatus(w, DB_SUCCESS);
    },
    [](uint32_t branded, uint32_t persona, uint32_t slot, uint32_t point, uint32_t parent, uint32_t dealer,
       const CarRecord* car, DbStatusWord* w) {
      // The car is noted by its part count, with 0 for a null pointer, so a test can tell that the
      // whole car record of 8 parts was handed over.
      gCalls.push_back({"install", {branded, persona, slot, point, parent, dealer, car ? car->partCount : 0}});
      DbSetStatus(w, gInstallAnswer);
      return 1;
    },
    [](DbStatusWord* w, int32_t, int32_t, int) {
      // The word holds either a status code or a result's address. DB_SUCCESS and addresses count
      // as done, while other codes, DB_FAILURE among them, give 0.
      const intptr_t v = w->load();
      return v == DB_SUCCESS || !DbIsStatusCode(v) ? 1 : 0;
    },
    [](const char* bank) { gCalls.push_back({std::string("load ") + bank, {}}); },
    [] { gCalls.push_back({"unload", {}}); },
    [](int32_t d, int p, int dir) {
      gCalls.push_back({"play", {static_cast<uint32_t>(d), static_cast<uint32_t>(p), static_cast<uint32_t>(dir)}});
    },
    [] { gCalls.push_back({"stop", {}}); }};

// Runs the real shop widget over the fake table and a car answered by the fake database. The
// table, offers, active car and car cache must be in place before the widget is created and
// updated, because the shop fills its combos from them.
class DetailShopPage : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    DetailShop_SetDb(&kFakeShop);
    gCalls.clear();
    gInstallAnswer = DB_SUCCESS;
    // Skins: 1 type 1, 2 custom (type 2), 3 the car's police paint (type 3), 4 flames (type 4).
    gSkinRecords.assign(4, DbSkinResult{});
    const uint32_t types[4] = {1, 2, 3, 4}, prices[4] = {500, 900, 0, 800};
    for (uint32_t i = 0; i < 4; ++i) {
      DbSkinRecord& s = gSkinRecords[i].skin;
      // The last field differs per skin: skin 4 gets 0x103, and the tests expect its low byte 0x03
      // as the skin byte sent with the order.
      s.skinId = i + 1, s.value1 = types[i], s.value3 = prices[i], s.value56 = 0x100 + i;
      std::snprintf(s.name, sizeof s.name, "Paint %u", i + 1);
    }
    gSkinList = {};
    gSkinList.count = 4;
    gSkinList.records = gSkinRecords.data();
    gOffers.assign(6, Offers{});
    gOffers[OptionOf(26001)].records = {Entry(26001, 11, 90, "Fog A"), Entry(26001, 12, 100, "Fog B")};
    gOffers[OptionOf(22001)].records = {Entry(22001, 21, 30, "Musical"), Entry(22001, 22, 35, "Odd")};
    std::memcpy(gOffers[OptionOf(22001)].records[0].mPhysics + kPhysTexts, "horn05", 6);
    std::memcpy(gOffers[OptionOf(22001)].records[1].mPhysics + kPhysTexts, "../x", 4);
    // Listed with the darker tint first, against the order the combo should show, so that the
    // sorting is visible.
    gOffers[OptionOf(18001)].records = {Entry(18001, 31, 60, "Dark", 3.0f), Entry(18001, 32, 40, "Light", 1.0f)};
    gOffers[OptionOf(16001)].records = {Entry(16001, 41, 20, "Dice")};
    gOffers[OptionOf(17001)].records = {Entry(17001, 51, 150, "Roll Bar")};
    // The car: its own record, the accessories' group, fog lights worth 40 and empty slots.
    parts_.assign(8, PartRecord{});
    // A part id of 0 marks an empty slot. Part 9100 of type 6001 is the group that installs must
    // name as the parent.
    auto set = [this](int i, uint32_t apt, uint32_t part, uint32_t branded, uint32_t value) {
      parts_[i].mAptId = apt, parts_[i].mPartId = part, parts_[i].mBrandedPartId = branded, parts_[i].mValue = value;
    };
    set(0, 101, 9001, 300, 0);
    parts_[0].mPartTypeId = 7;  // the vehicle's physics key, which groups its paints
    set(1, 6001, 9100, 6000, 0);
    set(2, 26001, 9111, 11, 40);
    set(3, 22001, 0, 0, 0);
    set(4, 18001, 0, 0, 0);
    set(5, 16001, 0, 0, 0);
    set(6, 32001, 0, 0, 0);
    set(7, 17001, 0, 0, 0);
    tCarRef car;
    car.SetIds(9001, 300);
    car.skinId = 3;
    GmeSetup_SetActiveCar(car);
    // Answers car requests at once and leaves others executing until a test answers them. It reads
    // parts_ at each request, so a later fetch returns the car as the fixture holds it, not as the
    // shop edited it.
    fakedb::gAnswerWith = [this](const std::string& what, uint32_t) -> intptr_t {
      if (what != "car") return DB_TASK_EXECUTING;
      // List, car and parts lie one after another in a single block, with the inner pointers set
      // to addresses inside it. The block therefore has to stay whole for as long as the result is
      // used.
      std::vector<uint8_t> bytes(sizeof(DbCarListResult) + sizeof(CarRecord) + parts_.size() * sizeof(PartRecord));
      const intptr_t block = fakedb::NewBlock(bytes);
      auto* list = reinterpret_cast<DbCarListResult*>(block);
      auto* record = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
      auto* array = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
      std::memcpy(static_cast<void*>(array), parts_.data(), parts_.size() * sizeof(PartRecord));
      list->count = 1;
      list->car = record;
      record->parts = array;
      record->partCount = static_cast<uint32_t>(parts_.size());
      record->skin.skinId = 3;
      return block;
    };
    // Fetches the car into the cache before the shop exists. This is the first car request, which
    // later counts start from.
    gFeCaches.car->Get(kFeWaitNone, false);
    GUI* w = GCreateWidget(GString("Screens\\DetailShop.gui"), GString("Shop"), GString("VDetailShop"), page_);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsA("VDetailShop"));
    shop_ = static_cast<VDetailShop*>(w);
    shop_->BroadcastBegin();
    shop_->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
  }
  void TearDown() override {
    // The pointer is still null if the set-up stopped before the cast. The widget goes before its
    // table is taken away, so nothing it does while closing meets a null table.
    if (shop_) GDestroyWidget(shop_);
    shop_ = nullptr;
    DetailShop_SetDb(nullptr);
    GmeSetup_SetActiveCar(tCarRef{});
    Caches::TearDown();
  }
  // The persona record with the cash and the storage's capacity and parts held.
  void Hold(int32_t cash, uint32_t capacity = 100, uint32_t held = 0) {
    // Drops the cached persona, asks again, then answers that request by hand, since the automatic
    // answer covers the car alone. The last Get takes the answer in, so the cash is there before
    // Accept is pressed.
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("persona");
    ASSERT_NE(post, nullptr);
    std::vector<uint8_t> record(196, 0);
    // The record is raw bytes, so fields go in by offset: 5001 is the persona id that installs
    // must carry, followed by the cash, the storage's capacity and the parts held.
    fakedb::Put32(record, 2, 5001);
    fakedb::Put32(record, 32, static_cast<uint32_t>(cash));
    fakedb::Put32(record, 133, capacity);
    fakedb::Put32(record, 137, held);
    fakedb::Answer(post->word, fakedb::NewBlock(record, 256));
    ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  }
  GComboBox* Combo(const char* name) const {
    GUI* w = shop_->FindChild(name);
    return w && w->IsA("GComboBox") ? static_cast<GComboBox*>(w) : nullptr;
  }
  std::string Text(const char* name) const {
    GUI* w = shop_->FindChild(name);
    return w ? Str(w->GetText()) : "(missing)";
  }
  // The player picks the row with the value in the combo.
  void Choose(const char* name, intptr_t data) {
    GComboBox* combo = Combo(name);
    // A failed assertion in a helper leaves the helper, not the test, so the selection and notice
    // below are skipped but the test carries on.
    ASSERT_NE(combo, nullptr) << name;
    const int32_t row = combo->FindItemData(data);
    ASSERT_GE(row, 0) << name << " has no row " << data;
    combo->SetCurSel(row);
    // The shop is told directly, as its combo would tell it, so the choice takes effect before
    // this returns.
    shop_->OnChildNotify(combo, CBEVENT_SELCHANGED, 0, 0);
  }
  void Press(const char* name) { shop_->OnChildNotify(shop_->FindChild(name), BEVENT_PRESSED, 0, 0); }
  // Matches names that start with the prefix, and an empty prefix matches all. "load" finds "load
  // horn05" but not "unload"; "skin" would also find "skins".
  std::vector<std::string> Calls(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const tCall& c : gCalls)
      if (c.what.rfind(prefix, 0) == 0) out.push_back(c.what);
    return out;
  }
  std::vector<uint32_t> Args(const std::string& what, int nth = 0) const {
    // nth counts down on matching names alone, because the right side of && is not reached for
    // others. Too few matches give an empty list, which then fails the comparison.
    for (const tCall& c : gCalls)
      if (c.what == what && nth-- == 0) return c.args;
    return {};
  }
  // False for a missing child as well as for a disabled one.
  bool Enabled(const char* name) const { return shop_->FindChild(name) && shop_->FindChild(name)->IsEnabled(); }

  std::vector<PartRecord> parts_;
  VDetailShop* shop_ = nullptr;
};

TEST_F(DetailShopPage, OffersFillTheCombosFromTheCar) {
  // Skins first, then the six lists in the fetch order.
  EXPECT_EQ(Args("skins"), std::vector<uint32_t>{7});
  std::vector<uint32_t> asked;
  for (const tCall& c : gCalls)
    if (c.what == "catalog") asked.push_back(c.args[0]);
  EXPECT_EQ(asked, (std::vector<uint32_t>{26001, 22001, 18001, 16001, 32001, 17001}));
  // Paint: types 1 and 4 and the car's own police paint, which is selected.
  ASSERT_NE(Combo("<PAINT>"), nullptr);
  EXPECT_EQ(Combo("<PAINT>")->GetCount(), 3);
  EXPECT_EQ(Text("<PAINT>"), "Paint 3");
  EXPECT_EQ(Text("<PAINT$>"), "$0");
  EXPECT_EQ(Text("<FOG>"), "Fog A");
  // The row's tip text carries the price. Row 0 is "none", which refunds the fitted lights' 40;
  // row 2 is Fog B at 100 - 40 = 60.
  EXPECT_EQ(Combo("<FOG>")->GetItem(0)->mTipText.GetText(), std::string("-$40"));
  EXPECT_EQ(Combo("<FOG>")->GetItem(2)->mTipText.GetText(), std::string("$60"));
  EXPECT_EQ(Text("<HORN>"), Str(FeTextById(GFindTextId("kTxtNone"))));
  EXPECT_EQ(Combo("<BAR>")->GetCount(), 0) << "a list that failed leaves its option empty";
  EXPECT_EQ(Combo("<TINT>")->GetItem(1)->mData, 32) << "the lighter tint first";
  EXPECT_EQ(Text("<COST>"), "$0");
  EXPECT_FALSE(Enabled("<ACCEPT>"));
  EXPECT_FALSE(Enabled("<RESET>"));
}

// Follows the redraw flag through the car view's asks. A change sets it, the next ask answers 0
// and clears it, and the ask after that answers 1 with the edited car.
TEST_F(DetailShopPage, RefundsLowerTheTotalAndOnlyVisibleChangesRedraw) {
  tCarRef ref;
  tVCarAsk ask;
  // The car view's first ask after a fill only clears the redraw flag; the next gets the edited car.
  EXPECT_TRUE(DetailShop_RedrawPending());
  GUI* view = GCreateWidget(GString("Screens\\DetailShopCar.gui"), GString("Car"), GString("VCar"), page_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&ref), reinterpret_cast<GEventParam>(&ask)), 0);
  EXPECT_FALSE(DetailShop_RedrawPending());

  Choose("<HORN>", 21);  // heard, not seen
  EXPECT_EQ(shop_->TotalCost(), 30);
  EXPECT_EQ(Text("<HORN$>"), "$30");
  EXPECT_FALSE(DetailShop_RedrawPending());
  EXPECT_TRUE(Enabled("<ACCEPT>"));

  // Puts the horn back to none first, so its 30 leaves the total and the -40 below comes from the
  // fog lights alone.
  Choose("<HORN>", 0);
  Choose("<FOG>", 0);  // the fog lights off: their value back
  EXPECT_EQ(shop_->TotalCost(), -40);
  EXPECT_EQ(Text("<COST>"), "-$40");
  EXPECT_TRUE(DetailShop_RedrawPending());
  EXPECT_TRUE(Enabled("<RESET>"));
  EXPECT_EQ(view->DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&ref), reinterpret_cast<GEventParam>(&ask)), 0);
  EXPECT_EQ(view->DispatchEvent(QLEVENT_GETCARDEF, reinterpret_cast<GEventParam>(&ref), reinterpret_cast<GEventParam>(&ask)), 1);
  ASSERT_NE(ask.car, nullptr);
  // Slot 2 holds the fog lights in the set-up's car. Choosing "none" clears the branded id in the
  // edited copy.
  EXPECT_EQ(uint32_t{ask.car->parts[2].mBrandedPartId}, 0u) << "the view shows the car without its fog lights";
  EXPECT_EQ(ref.instanceId, 9001u);

  Choose("<PAINT>", 4);
  // The paint's 800 less the 40 for the fog lights.
  EXPECT_EQ(shop_->TotalCost(), 760);
  EXPECT_EQ(DetailShop_EditedRef().skinId, 4u);
  EXPECT_EQ(DetailShop_EditedRef().skinByte, 0x03);

  Press("<RESET>");
  EXPECT_EQ(shop_->TotalCost(), 0);
  EXPECT_EQ(Text("<FOG>"), "Fog A");
  EXPECT_EQ(DetailShop_EditedRef().skinId, 3u);
  GDestroyWidget(view);
}

// Accept has to pass cash and room before it sends anything. Then the paint goes first and the
// installs follow in option order, each checked with its arguments.
TEST_F(DetailShopPage, AcceptChecksCashAndRoomThenPaintsAndInstallsInOrder) {
  const std::string cannot = Str(FeTextById(GFindTextId("kTxtYouCannotAffordMods")));

  struct Case {
    const char* what;
    int32_t cash;
    uint32_t capacity, held;
    std::vector<std::string> calls;
    std::string box;
  };
  // The order costs 940, so 939 is one short and 940 just enough. For room, two slots are filled
  // and one is emptied, a net of 1, which a storage holding 10 of 10 cannot take.
  for (const Case& c : {
           Case{"too little cash", 939, 100, 0, {}, cannot},
           // A full storage stops the order before the paint: nothing is half done.
           Case{"no room for the horn and the roll bar", 5000, 10, 10, {}, ""},
           Case{"everything", 940, 100, 0, {"skin", "install", "install", "install"}, ""},
       }) {
    SCOPED_TRACE(c.what);
    // Accepting refills the shop from the car as the server has it: the order is chosen afresh.
    Choose("<PAINT>", 4);  // 800
    Choose("<FOG>", 0);    // -40
    Choose("<HORN>", 21);  // 30
    Choose("<ROLL>", 51);  // 150
    ASSERT_EQ(shop_->TotalCost(), 940);
    Hold(c.cash, c.capacity, c.held);
    const int fetched = fakedb::Count("car");
    gCalls.clear();
    boxtest::gSeen.clear();
    Press("<ACCEPT>");
    std::vector<std::string> calls;
    // Leaves out the skin list and catalogue requests, which the refill after an order may add to
    // the log.
    for (const tCall& call : gCalls)
      if (call.what == "skin" || call.what == "install") calls.push_back(call.what);
    EXPECT_EQ(calls, c.calls);
    if (!c.box.empty()) {
      ASSERT_EQ(boxtest::gSeen.size(), 1u);
      EXPECT_EQ(boxtest::gSeen[0].text, c.box);
    }
    if (calls.empty()) {
      EXPECT_EQ(fakedb::Count("car"), fetched) << "nothing done, nothing refreshed";
      // The refused order's choices are still in the combos; the next case chooses the same values
      // again, so its total is 940 as well.
      continue;
    }
    EXPECT_EQ(Args("skin"), (std::vector<uint32_t>{9001, 4, 0x03}));
    // Fog lights off (their part given), the horn into its empty slot, then the roll bar.
    EXPECT_EQ(Args("install", 0), (std::vector<uint32_t>{0, 5001, 9111, 0, 9100, 0, 8}));
    // An install is sent with branded part, persona, slot part, point, parent, dealer and car. The
    // horn's slot is empty, so the slot part is 0, where the fog lights gave 9111.
    EXPECT_EQ(Args("install", 1), (std::vector<uint32_t>{21, 5001, 0, 0, 9100, 0, 8}));
    EXPECT_EQ(Args("install", 2), (std::vector<uint32_t>{51, 5001, 0, 0, 9100, 0, 8}));
    EXPECT_GT(fakedb::Count("car"), fetched) << "the car fetched again after the order";
    // The fake server's car never changes, so after the refill the edited car matches it again and
    // nothing is left to pay.
    EXPECT_EQ(shop_->TotalCost(), 0);
  }
}

// A total below 0 passes the cash check with no cash at all. The failed install also has to leave
// the order standing, since the second press sends it again without a new choice.
TEST_F(DetailShopPage, RefundsOnlyNeedNoCashAndFailuresRefreshNothing) {
  Choose("<FOG>", 0);
  ASSERT_EQ(shop_->TotalCost(), -40);
  Hold(0);
  gInstallAnswer = DB_FAILURE;
  gCalls.clear();
  boxtest::gSeen.clear();
  Press("<ACCEPT>");
  EXPECT_EQ(Calls("install"), std::vector<std::string>{"install"});
  EXPECT_TRUE(boxtest::gSeen.empty()) << "no cash needed for a refund";
  // The 1 is the set-up's own fetch, so the failed order added none.
  EXPECT_EQ(fakedb::Count("car"), 1) << "a failed install refreshes nothing";
  gInstallAnswer = DB_SUCCESS;
  Press("<ACCEPT>");
  EXPECT_EQ(fakedb::Count("car"), 2);
}

TEST_F(DetailShopPage, HornTestLoadsOnlyPlainBanksAndStopsOnNone) {
  Choose("<HORN>", 21);
  gCalls.clear();
  Press("<TEST>");
  // The old sound is stopped and unloaded before the new bank is loaded, even on the first test
  // when no bank was loaded.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "unload", "load horn05", "play"}));
  EXPECT_EQ(Args("play"), (std::vector<uint32_t>{0, 64, 0}));
  EXPECT_EQ(shop_->LoadedHornBank(), "horn05");
  gCalls.clear();
  Press("<TEST>");  // the same bank plays again without loading
  EXPECT_EQ(Calls(), std::vector<std::string>{"play"});
  // A name that is not a plain entry name loads nothing and plays nothing.
  Choose("<HORN>", 22);
  gCalls.clear();
  Press("<TEST>");
  // Entry 22 carries "../x", which gives an empty bank name, so neither call is reached. Stopping
  // the earlier horn is not checked here.
  EXPECT_TRUE(Calls("load").empty());
  EXPECT_TRUE(Calls("play").empty());
  Choose("<HORN>", 0);
  gCalls.clear();
  Press("<TEST>");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "unload"}));
  // Clearing the name matters for the next test: a remembered "horn05" would be taken as loaded
  // and played without its bank.
  EXPECT_EQ(shop_->LoadedHornBank(), "");
}

// The horn test heard: on SDL's disk audio driver the demo's "horn05" bank (a chord round 520 Hz)
// is recorded, and sox finds its pitch.
TEST_F(DetailShopPage, TheHornTestIsHeard) {
  if (!disksound::HaveSox()) GTEST_SKIP() << "no sox";
  const tGameOptions saved = gGameOptions;
  // A copy of the fake with its four horn functions replaced by the real ones. The database side
  // stays fake, so the shop's offers and car are unchanged.
  tDetailShopDb audible = kFakeShop;
  audible.loadHorn = AudioCmn_LoadHornBank;
  audible.unloadHorn = AudioCmn_UnloadHornBank;
  audible.playHorn = AudioCmn_PlayHorn;
  audible.stopHorn = AudioCmn_StopHorn;
  DetailShop_SetDb(&audible);
  const std::string raw = env_.path("horn.raw");
  ASSERT_TRUE(disksound::Start(raw));
  Choose("<HORN>", 21);
  Press("<TEST>");
  EXPECT_EQ(shop_->LoadedHornBank(), "horn05");
  // The recording fills while the sound plays, so the test waits for a pitch above 300 to show up
  // before measuring, with a limit in case nothing is heard.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return disksound::RoughFrequency(raw) > 300; }, 30));
  const double pitch = disksound::RoughFrequency(raw);
  Choose("<HORN>", 0);
  Press("<TEST>");  // no horn: stopped and unloaded
  EXPECT_EQ(shop_->LoadedHornBank(), "");
  disksound::Stop();
  // Puts the shared table back before the local copy goes out of scope, since the shop lives on
  // until TearDown.
  DetailShop_SetDb(&kFakeShop);
  gGameOptions = saved;
  // The bounds are wide, 400 to 700 round the chord's 520, because the measure is rough. They come
  // after the clean-up, which has then run whatever the pitch.
  EXPECT_GT(pitch, 400) << "horn05";
  EXPECT_LT(pitch, 700) << "horn05";
}

}  // namespace
