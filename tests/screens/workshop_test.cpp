// The workshop's part labels and broken-part rows, over the demo texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/apttypes.h"
#include "catalog/dbparts.h"
#include "frontend/texts_fixture.h"
#include "gui/glistmodel.h"
#include "screens/workshop.h"

namespace {

// An unset GString gives a null text here, and building a std::string from a null pointer is
// undefined, so null reads as "".
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// Expected wording is looked up by key in the loaded texts, so the tests hold no copy of it.
std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

// A branded id of 0 makes an empty slot, with part id 0 as well; any other gives a fitted part
// whose part id is 1000 higher, so 77 becomes 1077. Wear, durability and serviceability keep the
// record's own defaults.
PartRecord Part(uint32_t apt, const char* typeName, uint32_t branded, const char* model, int32_t parent,
                uint32_t point) {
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

// Str copies the label before `out` goes away, so it does not matter whether the returned string
// refers to `out`.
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
           // For an empty slot the brackets enclose the corner prefix and the type name together.
           // A fitted part gets a colon and two spaces before its model, unless only the name is
           // asked for.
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
  // The loop starts at 1 because keys[0] is null and has no text to look up.
  for (uint32_t id = 1; id < 12; ++id) EXPECT_EQ(Str(WorkShop_AttachPointText(id)), Txt(keys[id])) << id;
  EXPECT_EQ(Str(WorkShop_AttachPointText(0)), "");
  EXPECT_EQ(Str(WorkShop_AttachPointText(12)), "");
  // A root record carries no prefix whatever its point; points beyond the table give none either.
  const PartRecord root = Part(kAptVehicle, "Car", 5, "Roadster", 0, 10);
  // Point 10 has a text, yet the root does not show it. Parent index 0 alone does not make a root:
  // the brakes in BrokenPartRows have it too and keep their prefix.
  EXPECT_EQ(Label(&root, 0, 1), "Car:  Roadster");
  const PartRecord odd = Part(kAptSprings, "Springs", 0, "", 2, 12);
  EXPECT_EQ(Label(&odd, 0, 1), "<Springs>");
  const PartRecord front = Part(kAptSwayBar, "Sway Bar", 9, "Rigid", 2, 10);
  EXPECT_EQ(Label(&front, 0, 0), Txt("kMenuCEDBASICFront001") + " Sway Bar:  Rigid");
}

// A row carries its part's index in the array as data, so the order of the push_back calls below
// fixes the expected 1, 3 and 8.
TEST_F(PartLabels, BrokenPartRows) {
  std::vector<PartRecord> parts;
  parts.push_back(Part(kAptVehicle, "Car", 5, "Roadster", 0, 0));                 // 0 fine
  parts.push_back(Part(kAptBrakes, "Brakes", 0, "", 0, 2));                       // 1 missing physics part
  parts.push_back(Part(kAptNitrous, "Nitrous", 0, "", 0, 0));                     // 2 missing, not physics
  PartRecord worn = Part(kAptEngineBlock, "Engine Block", 40, "V8", 0, 0);        // 3 worn to the limit
  // Wear equal to the limit already counts: 1000 of 1000 gives a row, 999 of 1000 does not.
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
  // The brand stays 40, so the record counts neither as missing nor, without a part id, as worn
  // out.
  unheld.mPartId = 0;
  parts.push_back(unheld);
  PartRecord far = Part(kAptShocks, "Shocks", 0, "", 0, 4);                         // 8 missing at a corner
  parts.push_back(far);
  CarRecord car{};
  // The car borrows the vector's storage; a push_back after this line could move it and leave the
  // pointer dangling.
  car.parts = parts.data();
  car.partCount = static_cast<uint32_t>(parts.size());

  GListModel model;
  // This row shows that new ones are appended: one old and three new make four, and the new ones
  // start at row 1.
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
  // A count of 1 exposes just the intact root; the broken records behind it in the same array must
  // not be read.
  sound.partCount = 1;
  EXPECT_EQ(WorkShop_AddBrokenParts(&model, &sound, 0), 0);
  EXPECT_EQ(WorkShop_AddBrokenParts(nullptr, &car, 0), 0);
  EXPECT_EQ(WorkShop_AddBrokenParts(&model, nullptr, 0), 0);
  EXPECT_EQ(model.GetRowCount(), 4);
}

}  // namespace
