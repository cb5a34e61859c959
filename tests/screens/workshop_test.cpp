// The workshop's part labels and broken-part rows over the demo texts, and the part menu built
// for cars of the test's own: its items, state bits, icons, colours, fonts, counts and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/texts_fixture.h"
#include "gui/glistmodel.h"
#include "screens/workshop.h"

namespace {

using boxtest::Str;
std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

PartRecord Part(uint32_t apt, const char* typeName, uint32_t branded, const char* model, int32_t parent,
                uint32_t point = 0) {
  PartRecord p;
  p.mAptId = apt;
  std::snprintf(p.mAptName, sizeof p.mAptName, "%s", typeName);
  std::snprintf(p.mModelName, sizeof p.mModelName, "%s", model);
  p.mBrandedPartId = branded;
  p.mPartId = branded ? branded + 1000 : 0;
  p.mParentIndex = parent;
  p.mAttachPointId = point;
  return p;
}

std::string Label(const PartRecord* p, int nameOnly, int bracket) {
  GString out;
  return Str(WorkShop_PartLabel(out, p, nameOnly, bracket));
}

class PartLabels : public DemoTexts {};

TEST_F(PartLabels, PrefixNameAndBrackets) {
  const std::string lf = Txt("kTextLeftfront");
  ASSERT_FALSE(lf.empty());
  const PartRecord empty = Part(kAptBrakes, "Brakes", 0, "", 3, 1);
  const PartRecord fitted = Part(kAptBrakes, "Brakes", 77, "Stopper GT", 3, 1);
  struct Case {
    const PartRecord* part;
    int nameOnly, bracket;
    std::string want;
  };
  for (const Case& c : {
           Case{&empty, 0, 1, "<" + lf + " Brakes>"},
           Case{&empty, 0, 0, lf + " Brakes"},
           Case{&fitted, 0, 1, lf + " Brakes:  Stopper GT"},
           Case{&fitted, 1, 1, lf + " Brakes"},  // a branded part is never bracketed
       }) {
    EXPECT_EQ(Label(c.part, c.nameOnly, c.bracket), c.want);
  }
  EXPECT_EQ(Label(nullptr, 0, 0), "ERROR");
}

TEST_F(PartLabels, AttachmentTableAndRoots) {
  // Every point 1..11 has its own text; 0 and 12 have none.
  const char* keys[12] = {nullptr, "kTextLeftfront", "kTextRightfront", "kTextLeftrear", "kTextRightrear", "kTxtLeft",
                          "kTxtRight", "kTxtA", "kTxtB", "kTxtC", "kMenuCEDBASICFront001", "kMenuCEDBASICRear001"};
  for (uint32_t id = 1; id < 12; ++id) EXPECT_EQ(Str(WorkShop_AttachPointText(id)), Txt(keys[id])) << id;
  EXPECT_EQ(Str(WorkShop_AttachPointText(0)), "");
  EXPECT_EQ(Str(WorkShop_AttachPointText(12)), "");
  // A root record carries no prefix whatever its point; points beyond the table give none either.
  const PartRecord root = Part(kAptVehicle, "Car", 5, "Roadster", 0, 10);
  EXPECT_EQ(Label(&root, 0, 1), "Car:  Roadster");
  const PartRecord odd = Part(kAptSprings, "Springs", 0, "", 2, 12);
  EXPECT_EQ(Label(&odd, 0, 1), "<Springs>");
  const PartRecord front = Part(kAptSwayBar, "Sway Bar", 9, "Rigid", 2, 10);
  EXPECT_EQ(Label(&front, 0, 0), Txt("kMenuCEDBASICFront001") + " Sway Bar:  Rigid");
}

TEST_F(PartLabels, BrokenPartRows) {
  std::vector<PartRecord> parts;
  parts.push_back(Part(kAptVehicle, "Car", 5, "Roadster", 0, 0));                 // 0 fine
  parts.push_back(Part(kAptBrakes, "Brakes", 0, "", 0, 2));                       // 1 missing physics part
  parts.push_back(Part(kAptNitrous, "Nitrous", 0, "", 0, 0));                     // 2 missing, not physics
  PartRecord worn = Part(kAptEngineBlock, "Engine Block", 40, "V8", 0, 0);        // 3 worn to the limit
  worn.mDurability = 1000, worn.mWear = 1000;
  parts.push_back(worn);
  PartRecord nearly = worn;                                                        // 4 one short
  nearly.mWear = 999;
  parts.push_back(nearly);
  PartRecord unserviceable = worn;                                                 // 5 not serviceable
  unserviceable.mServiceable = 0;
  parts.push_back(unserviceable);
  PartRecord noLimit = worn;                                                       // 6 no wear limit
  noLimit.mDurability = 0;
  parts.push_back(noLimit);
  PartRecord unheld = worn;                                                        // 7 no part id
  unheld.mPartId = 0;
  parts.push_back(unheld);
  PartRecord far = Part(kAptShocks, "Shocks", 0, "", 0, 4);                         // 8 missing at a corner
  parts.push_back(far);
  CarRecord car{};
  car.parts = parts.data();
  car.partCount = static_cast<uint32_t>(parts.size());

  GListModel model;
  model.AddItem(GListItem("already here", 99));
  EXPECT_EQ(WorkShop_AddBrokenParts(&model, &car, 1), 3);
  ASSERT_EQ(model.GetRowCount(), 4);
  struct Row {
    std::string text;
    intptr_t index;
  };
  const Row want[] = {{Txt("kTextRightfront") + " Brakes", 1}, {"Engine Block", 3}, {Txt("kTextRightrear") + " Shocks", 8}};
  for (int i = 0; i < 3; ++i) {
    const GListItem* item = model.GetItem(i + 1, 1);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(Str(item->mText), want[i].text);
    EXPECT_EQ(item->mData, want[i].index);
    EXPECT_EQ(model.GetItem(i + 1, 0), nullptr) << "only the given column is filled";
  }

  // A sound car adds nothing; null model or car neither.
  CarRecord sound{};
  sound.parts = parts.data();
  sound.partCount = 1;
  EXPECT_EQ(WorkShop_AddBrokenParts(&model, &sound, 0), 0);
  EXPECT_EQ(WorkShop_AddBrokenParts(nullptr, &car, 0), 0);
  EXPECT_EQ(WorkShop_AddBrokenParts(&model, nullptr, 0), 0);
  EXPECT_EQ(model.GetRowCount(), 4);
}

}  // namespace

// ---- the part menu ----

namespace {

struct MenuCar {
  std::vector<PartRecord> parts;
  CarRecord car{};
  int Add(uint32_t apt, const char* typeName, uint32_t branded, const char* model, int32_t parent, uint32_t point = 0) {
    parts.push_back(Part(apt, typeName, branded, model, parent, point));
    return static_cast<int>(parts.size()) - 1;
  }
  const CarRecord* Get() {
    car.parts = parts.data();
    car.partCount = static_cast<uint32_t>(parts.size());
    std::snprintf(car.name, sizeof car.name, "%s", "Roadster 1969");
    return &car;
  }
};

// The car: an engine with its block, a head and an air cleaner; an exhaust with an empty muffler;
// the suspension with brakes worn to their limit at the left front; accessories with fuzzy dice.
MenuCar DemoCar(bool withBlock) {
  MenuCar c;
  c.Add(kAptVehicle, "Car", 5, "Roadster", 0);
  const int engine = c.Add(kAptEngine, "Engine", 36100, "V8", 0);
  if (withBlock) c.Add(kAptEngineBlock, "Engine Block", 601, "Small", engine);
  c.Add(kAptCylinderHead, "Cylinder Head", 701, "Alu", engine);
  c.Add(kAptAirCleaner, "Air Cleaner", 801, "Cone", engine);
  const int exhaust = c.Add(kAptExhaust, "Exhaust", 37100, "Dual", 0);
  c.Add(kAptMuffler, "Muffler", 0, "", exhaust);
  const int suspension = c.Add(kAptSuspension, "Suspension", 1100, "Sport", 0);
  const int brakes = c.Add(kAptBrakes, "Brakes", 901, "Disc", suspension, 1);
  c.parts[brakes].mDurability = 1000, c.parts[brakes].mWear = 1000;
  const int accessories = c.Add(kAptAccessories, "Accessories", 6100, "Kit", 0);
  c.Add(kAptFuzzyDice, "Fuzzy Dice", 1601, "Pink", accessories);
  c.parts[accessories].mSubtreeCount = 1;
  return c;
}

class PartMenu : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    menu_ = new VWorkShopMenu(page_);
  }
  void TearDown() override {
    GDestroyWidget(menu_);
    Caches::TearDown();
  }
  // The texts of a menu's items.
  static std::vector<std::string> Texts(const GMenu* menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu->GetItemCount(); ++i) out.push_back(Str(menu->GetItemTextAt(i)));
    return out;
  }
  static int Find(const GMenu* menu, const std::string& text) {
    for (int i = 0; i < menu->GetItemCount(); ++i)
      if (Str(menu->GetItemTextAt(i)) == text) return i;
    return -1;
  }
  VWorkShopMenu* menu_ = nullptr;
};

TEST_F(PartMenu, TitleCategoriesAndVisualParts) {
  MenuCar car = DemoCar(true);
  menu_->BuildForCar(car.Get(), 1);
  EXPECT_EQ(Texts(menu_), (std::vector<std::string>{"Roadster 1969", "", "Power", "Handling", "Aerodynamics", "",
                                                    "Visual / Detail Parts:"}));
  EXPECT_EQ(menu_->GetItemFlagsAt(0), 0x2120000u);
  EXPECT_EQ(menu_->GetItemFlagsAt(1), 12u);
  // A category carries what its parts gathered and the group bit, never the category's own bit.
  const uint32_t power = menu_->GetItemFlagsAt(2);
  EXPECT_TRUE(power & kWsmGroup);
  EXPECT_FALSE(power & kWsmPower);
  EXPECT_TRUE(power & kWsmEmpty) << "the empty muffler";
  EXPECT_TRUE(menu_->GetItemFlagsAt(3) & kWsmBrokenCritical) << "the worn brakes";
  // Visual parts: disabled grey items with the count beside the group.
  const int visual = 6;
  EXPECT_EQ(Str(GMenu::GetItemInfoText(menu_->GetItemHandleAt(visual))), "Visual parts only.  1 Parts");
  GMenu* details = menu_->GetSubMenuAt(visual);
  ASSERT_NE(details, nullptr);
  ASSERT_EQ(details->GetItemCount(), 1);
  EXPECT_EQ(Str(details->GetItemTextAt(0)), "Fuzzy Dice:  Pink");
  EXPECT_EQ(details->GetItemFlagsAt(0), 0x20000004u);
  // Without the title the menu starts with the categories.
  menu_->BuildForCar(car.Get(), 0);
  EXPECT_EQ(Str(menu_->GetItemTextAt(0)), "Power");

  // A kit with no details: one disabled item saying so.
  car.parts[car.parts.size() - 2].mSubtreeCount = 0;
  menu_->BuildForCar(car.Get(), 0);
  const int last = menu_->GetItemCount() - 1;
  EXPECT_EQ(Str(menu_->GetItemTextAt(last)), "Visual / Detail Parts:");
  EXPECT_TRUE(menu_->GetItemFlagsAt(last) & MIF_DISABLED);
  EXPECT_EQ(Str(GMenu::GetItemInfoText(menu_->GetItemHandleAt(last))), "No details installed.");
  EXPECT_EQ(menu_->GetSubMenuAt(last), nullptr);
}

TEST_F(PartMenu, EngineSubPartsAndGroups) {
  for (bool withBlock : {true, false}) {
    SCOPED_TRACE(withBlock);
    MenuCar car = DemoCar(withBlock);
    menu_->BuildForCar(car.Get(), 0);
    GMenu* power = menu_->GetSubMenuAt(0);
    ASSERT_NE(power, nullptr);
    // The engine's own item, then its group item; a separator before the exhaust's item, which
    // has a group of its own (the empty muffler).
    EXPECT_EQ(Texts(power), (std::vector<std::string>{"Engine:  V8", "  Engine Parts", "", "Exhaust:  Dual",
                                                      "  Exhaust Parts"}));
    EXPECT_EQ(power->GetItemDataAt(0), 1);
    EXPECT_EQ(power->GetItemFlagsAt(0), kWsmPower) << "a part with a group item carries only the extra bits";
    EXPECT_TRUE(power->GetItemFlagsAt(1) & kWsmGroup);
    EXPECT_TRUE(power->GetItemFlagsAt(1) & kWsmPower);
    GMenu* engine = power->GetSubMenuAt(1);
    ASSERT_NE(engine, nullptr);
    if (withBlock) {
      // The block first, a separator, then the critical head before the air cleaner.
      EXPECT_EQ(Texts(engine), (std::vector<std::string>{"Engine Block:  Small", "", "Cylinder Head:  Alu",
                                                         "Air Cleaner:  Cone"}));
    } else {
      EXPECT_EQ(Texts(engine), (std::vector<std::string>{"Cylinder Head:  Alu"}));
    }
    // A part without sub-parts has no group item and carries its own state with the extra bits.
    const int head = Find(engine, "Cylinder Head:  Alu");
    ASSERT_GE(head, 0);
    EXPECT_EQ(engine->GetItemFlagsAt(head), kWsmPower | kWsmFittedCritical);
    EXPECT_EQ(engine->GetSubMenuAt(head), nullptr);
    GMenu* exhaust = power->GetSubMenuAt(4);
    ASSERT_NE(exhaust, nullptr);
    EXPECT_EQ(Texts(exhaust), std::vector<std::string>{"<Muffler>"});
    EXPECT_EQ(exhaust->GetItemFlagsAt(0), kWsmPower | kWsmEmpty);
  }
}

TEST_F(PartMenu, StatesIconsColoursAndFonts) {
  MenuCar car = DemoCar(true);
  menu_->BuildForCar(car.Get(), 0);
  GMenu* handling = menu_->GetSubMenuAt(1);
  ASSERT_NE(handling, nullptr);
  GMenu* suspension = handling->GetSubMenuAt(handling->GetItemCount() - 1);
  ASSERT_NE(suspension, nullptr);
  ASSERT_EQ(suspension->GetItemCount(), 1);
  EXPECT_EQ(Str(suspension->GetItemTextAt(0)), Txt("kTextLeftfront") + " Brakes:  Disc");
  EXPECT_EQ(suspension->GetItemFlagsAt(0), kWsmHandling | kWsmBrokenCritical) << "at the limit is broken";

  // Damage icons by wear against the limit.
  struct Icon {
    uint32_t wear, limit;
    int32_t index;
  };
  for (const Icon& c : {Icon{1000, 1000, 4}, Icon{91, 100, 4}, Icon{90, 100, 3}, Icon{71, 100, 3}, Icon{70, 100, 2},
                        Icon{31, 100, 1}, Icon{30, 100, 0}, Icon{11, 100, 0}, Icon{10, 100, -1}, Icon{500, 0, -1},
                        Icon{0xFFFFFFFFu, 100, 4}}) {
    PartRecord p = Part(kAptBrakes, "Brakes", 901, "Disc", 1, 1);
    p.mWear = c.wear, p.mDurability = c.limit;
    EXPECT_EQ(WorkShop_DamageIconIndex(p), c.index) << c.wear << "/" << c.limit;
  }
  PartRecord group = Part(kAptSuspension, "Suspension", 1100, "Sport", 0);
  group.mWear = 100, group.mDurability = 100;
  EXPECT_EQ(WorkShop_DamageIconIndex(group), -1) << "groups show no icon";

  // Colours and fonts by the state bits.
  GMenu* colours = menu_->GetSubMenuAt(0);
  struct Colour {
    uint32_t flags;
    uint32_t colour;  // 0: the menu's own
  };
  for (const Colour& c : {Colour{0x20000004, 0xffafafaf}, Colour{kWsmEmptyCritical, 0xffff0000},
                          Colour{kWsmBroken, 0xffff0000}, Colour{kWsmBrokenCritical, 0xffff0000},
                          Colour{kWsmEmpty | kWsmPower, 0xffafafaf}, Colour{kWsmEmpty | kWsmFitted, 0},
                          Colour{kWsmFitted, 0}}) {
    GMenu::SetItemFlags(colours->GetItemHandleAt(0), c.flags);
    const GColor got = static_cast<VWorkShopMenu*>(colours)->GetItemColor(system_, 0);
    const GColor plain = static_cast<GMenu*>(colours)->GMenu::GetItemColor(system_, 0);
    EXPECT_EQ(got.GetValueWord(), c.colour ? c.colour : plain.GetValueWord()) << std::hex << c.flags;
  }
  auto* sub = static_cast<VWorkShopMenu*>(colours);
  EXPECT_EQ(sub->mLabelColour.GetValueWord(), 0xff5fffffu);
  sub->mNonCriticalFont.SetHandle(77);
  for (auto [flags, font] : std::vector<std::pair<uint32_t, bool>>{
           {kWsmEmpty, true}, {kWsmFitted, true}, {kWsmBroken, true}, {kWsmFittedCritical, false},
           {kWsmFitted | kWsmEmpty, false}, {kWsmFitted | kWsmPower, true}}) {
    GMenu::SetItemFlags(colours->GetItemHandleAt(0), flags);
    EXPECT_EQ(sub->GetItemFont(system_, 0) == 77, font) << std::hex << flags;
  }
}

TEST_F(PartMenu, ParentLinksInALoopEnd) {
  // From the server: the engine's parent is its own block, whose parent is the engine.
  MenuCar car;
  car.Add(kAptVehicle, "Car", 5, "Roadster", 0);
  car.Add(kAptEngine, "Engine", 36100, "V8", 2);
  car.Add(kAptEngineBlock, "Engine Block", 601, "Small", 1);
  car.Add(kAptBrakes, "Brakes", 901, "Disc", 99);  // a parent beyond the array
  menu_->BuildForCar(car.Get(), 1);
  EXPECT_EQ(Str(menu_->GetItemTextAt(2)), "Power");
  EXPECT_NE(menu_->GetSubMenuAt(2), nullptr);
}

TEST_F(PartMenu, SubMenusCopyTheLook) {
  menu_->mWSMStyle = VWSM_SHOWINVCOUNT;
  menu_->mRed = 0xff800000;
  menu_->mNonCriticalFont.SetHandle(55);
  MenuCar car = DemoCar(true);
  menu_->BuildForCar(car.Get(), 0);
  auto* power = static_cast<VWorkShopMenu*>(menu_->GetSubMenuAt(0));
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->mWSMStyle, VWSM_SHOWINVCOUNT);
  EXPECT_EQ(power->mRed.GetValueWord(), 0xff800000u);
  EXPECT_EQ(power->mNonCriticalFont.GetHandle(), 55);
}

TEST_F(PartMenu, StorageCountsOnlyWhenAsked) {
  // The storage: two mufflers (one without a branded part) and an air cleaner alternative.
  gFeCaches.parts->Get(kFeWaitNone, false);
  const fakedb::tPost* post = fakedb::Last("parts");
  ASSERT_NE(post, nullptr);
  std::vector<PartRecord> stored = {Part(kAptMuffler, "Muffler", 10, "A", 0), Part(kAptMuffler, "Muffler", 0, "", 0),
                                    Part(340333, "Air Cleaner", 12, "B", 0), Part(kAptMuffler, "Muffler", 11, "C", 0)};
  std::vector<uint8_t> bytes(sizeof(DbCatalogPartList) + stored.size() * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* list = reinterpret_cast<DbCatalogPartList*>(block);
  list->count = static_cast<uint32_t>(stored.size());
  list->records = reinterpret_cast<PartRecord*>(block + sizeof(DbCatalogPartList));
  std::memcpy(static_cast<void*>(list->records), stored.data(), stored.size() * sizeof(PartRecord));
  fakedb::Answer(post->word, block);

  MenuCar car = DemoCar(true);
  for (uint32_t style : {0u, VWSM_SHOWINVCOUNT}) {
    menu_->mWSMStyle = style;
    menu_->BuildForCar(car.Get(), 0);
    GMenu* exhaust = menu_->GetSubMenuAt(0)->GetSubMenuAt(4);
    GMenu* engine = menu_->GetSubMenuAt(0)->GetSubMenuAt(1);
    ASSERT_NE(exhaust, nullptr);
    ASSERT_NE(engine, nullptr);
    const std::string muffler = Str(GMenu::GetItemInfoText(exhaust->GetItemHandleAt(0)));
    const std::string cleaner = Str(GMenu::GetItemInfoText(engine->GetItemHandleAt(Find(engine, "Air Cleaner:  Cone"))));
    EXPECT_EQ(muffler, style ? "Inventory: 2" : "");
    EXPECT_EQ(cleaner, style ? "Inventory: 1" : "") << "an interchangeable type counts";
  }
}

TEST_F(PartMenu, LabelsAreDrawnInTwoColours) {
  MenuCar car = DemoCar(true);
  menu_->BuildForCar(car.Get(), 0);
  auto* engine = static_cast<VWorkShopMenu*>(menu_->GetSubMenuAt(0)->GetSubMenuAt(1));
  ASSERT_NE(engine, nullptr);
  system_->record = true;
  struct Case {
    std::string text;
    uint32_t flags;
    size_t pieces;
  };
  for (const Case& c : {Case{"Cylinder Head:  Alu", kWsmFittedCritical, 2}, Case{"No colon here", kWsmFitted, 1},
                        Case{"Group: item", kWsmGroup, 1}, Case{"Visual:  Dice", 0x20000004, 2},
                        Case{"Off: item", MIF_DISABLED, 1}}) {
    GMenu::SetItem(engine->GetItemHandleAt(0), GString(c.text.c_str()), c.flags, 0, 0);
    system_->log.clear();
    engine->DrawItem(system_, 0, GRect(10, 20, 200, 18), GColor(0xffffffffu));
    size_t texts = 0;
    for (const std::string& line : system_->log) texts += line.rfind("text ", 0) == 0;
    EXPECT_EQ(texts, c.pieces) << c.text;
    if (c.pieces == 2) {
      EXPECT_EQ(system_->log[0].substr(0, 5 + c.text.find(':') + 1), "text " + c.text.substr(0, c.text.find(':') + 1));
    }
  }
  system_->record = false;
}

}  // namespace
