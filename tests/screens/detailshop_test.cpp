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

namespace {

using boxtest::Str;

PartRecord Entry(uint32_t apt, uint32_t branded, uint32_t price, const char* name, float figure = 0.0f) {
  PartRecord p;
  p.mAptId = apt;
  p.mBrandedPartId = branded;
  p.mRetailPrice = price;
  std::snprintf(p.mDisplayName, sizeof p.mDisplayName, "%s", name);
  std::memcpy(p.mPhysics + kPhysWeightClass, &figure, sizeof figure);
  return p;
}

PartRecord Fitted(uint32_t apt, uint32_t branded, uint32_t value) {
  PartRecord p = Entry(apt, branded, 0, "fitted");
  p.mPartId = branded ? 9000 + branded : 0;
  p.mValue = value;
  return p;
}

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
  EXPECT_EQ(DetailShop_PaintCost(4, 3, 500), 500);
  EXPECT_EQ(DetailShop_PaintCost(0, 3, 500), 0);
  // Values near the top of 32 bits stay exact: the total is 64-bit.
  const PartRecord dear = Fitted(26001, 20, 0xFFFFFFF0u);
  EXPECT_EQ(DetailShop_OptionCost(&dear, nullptr), -static_cast<int64_t>(0xFFFFFFF0u));
  EXPECT_EQ(DetailShop_OptionCost(&dear, &other) + DetailShop_OptionCost(&dear, nullptr),
            100 - 2 * static_cast<int64_t>(0xFFFFFFF0u));
}

TEST_F(DetailShopRules, PaintListsTypesOneFourFiveAndTheCarsOwn) {
  // Types 1 (tinted), 2 (custom), 3 (police), 4 (flames), 5 (scallops), 8 (traffic); the car wears 7,
  // a police paint.
  std::vector<DbSkinResult> records(7);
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
  int32_t selected = -5;
  const auto rows = DetailShop_PaintRows(&list, 7, &selected);
  ASSERT_EQ(rows.size(), 4u);
  const intptr_t want[4] = {1, 4, 5, 7};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].data, want[i]) << i;
  EXPECT_EQ(rows[3].second, "Installed");
  EXPECT_EQ(rows[3].text, "Paint 7");
  EXPECT_EQ(rows[1].second, "$400");
  EXPECT_EQ(selected, 3);
  // A car wearing an offered skin: no extra row, that row is selected and marked.
  const auto own = DetailShop_PaintRows(&list, 4, &selected);
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(own[1].second, "Installed");
  EXPECT_EQ(own[0].second, "$100");
  // No list: no rows, nothing selected.
  EXPECT_TRUE(DetailShop_PaintRows(nullptr, 4, &selected).empty());
  EXPECT_EQ(selected, -1);
}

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
  EXPECT_EQ(rows[1].second, "$180");
  EXPECT_EQ(rows[2].second, "Installed");
  EXPECT_EQ(rows[2].flags, kDetailInstalledFlag);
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
  EXPECT_EQ(rows[1].second, "$240");
  EXPECT_EQ(selected, 0);
  // An empty or missing list offers nothing at all.
  Offers empty;
  EXPECT_TRUE(DetailShop_OptionRows(empty.Get(), &fitted, 32001, &selected).empty());
  EXPECT_TRUE(DetailShop_OptionRows(nullptr, &fitted, 32001, &selected).empty());
}

TEST_F(DetailShopRules, TintsRiseByFigureAfterNone) {
  Offers offers;
  offers.records = {Entry(18001, 61, 90, "Dark", 3.0f), Entry(18001, 62, 50, "Light", 1.0f),
                    Entry(18001, 63, 70, "Medium", 2.0f), Entry(18001, 64, 75, "Medium too", 2.0f)};
  const PartRecord fitted = Fitted(18001, 63, 10);
  int32_t selected = -1;
  const auto rows = DetailShop_OptionRows(offers.Get(), &fitted, 18001, &selected);
  ASSERT_EQ(rows.size(), 5u);
  const intptr_t order[5] = {0, 62, 63, 64, 61};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].data, order[i]) << i;
  EXPECT_EQ(selected, 2) << "the fitted tint stays selected at its sorted place";
  // Other types keep the catalogue's order.
  const auto plain = DetailShop_OptionRows(offers.Get(), &fitted, 16001, &selected);
  EXPECT_EQ(plain[1].data, 61);
  EXPECT_EQ(selected, 3);
}

TEST(DetailShopRoom, OrderChangesTheStorageByPartsGainedAndGivenUp) {
  std::vector<PartRecord> now = {Fitted(101, 1, 0), Fitted(26001, 11, 5), Fitted(22001, 0, 0), Fitted(18001, 31, 5),
                                 Fitted(32001, 0, 0)};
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
  EXPECT_EQ(DetailShop_RoomChange(&a, &b), 1);
  EXPECT_EQ(DetailShop_RoomChange(&b, &a), -1);
  EXPECT_EQ(DetailShop_RoomChange(nullptr, nullptr), 0);
}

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
    std::memcpy(entry.mPhysics + kPhysTexts, c.text, std::strlen(c.text));
    EXPECT_EQ(DetailShop_HornBank(entry), c.bank) << c.text;
  }
  // A text that fills its 32 bytes unterminated is bounded, and refused by its length.
  PartRecord full = Entry(22001, 72, 10, "Horn");
  std::memset(full.mPhysics + kPhysTexts, 'h', kPhysTextSize);
  EXPECT_EQ(DetailShop_HornBank(full), "");
}

}  // namespace
