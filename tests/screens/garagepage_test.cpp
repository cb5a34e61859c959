// The garage page over the caches' fake database layer: the specification list in both unit
// systems against float32 products worked out by Python's struct module, the car combo's lock on
// pit pages, the photo browser, the year and make texts, and the VGarage's buttons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fepages.h"
#include "frontend/gameevents.h"
#include "frontend/lframe.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "screens/framehooks.h"
#include "screens/garage.h"
#include "screens/menus_fixture.h"
#include "shell/gmesetup.h"

namespace {

using menutest::Str;
using menutest::Txt;

// A car reply in one block: the list header, the car, its parts (the vehicle first).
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
  car->parts = parts;
  list->count = 1;
  list->car = car;
  return {block, car, parts};
}

// A car with figures whose conversions land near the rounding edges: power × 1.341 = 201.4x and
// top speed × 3.6 = 199.98, truncated weights that a double product would round differently.
tCar SpecCar(bool engineBlock) {
  tCar c = NewCar(engineBlock ? 2 : 1);
  PartRecord& vehicle = c.parts[0];
  vehicle.mAptId = 101;
  vehicle.mBrandedPartId = 300;
  vehicle.mModelYear = 1969;
  vehicle.mValue = 1234;
  std::snprintf(vehicle.mBrandName, sizeof vehicle.mBrandName, "Corvane");
  std::snprintf(vehicle.mModelName, sizeof vehicle.mModelName, "Stinger");
  if (engineBlock) {
    PartRecord& block = c.parts[1];
    block.mAptId = 160001;
    block.mBrandedPartId = 611;
    std::snprintf(block.mEngineFamilyName, sizeof block.mEngineFamilyName, "Small block");
    std::snprintf(block.mEngineFamilyText3, sizeof block.mEngineFamilyText3, "5.7 L");
  }
  DbPerfSummary& s = c.car->summary;
  s.estimate = 1;
  s.manualGearbox = 1;
  s.figures.peakPower = 150.2f;
  s.figures.peakTorque = 300.6f;
  s.figures.mass = 1360.8f;
  s.figures.zeroToSixty = 6.25f;
  s.figures.topSpeed = 55.55f;
  s.figures.shiftRpm = 6000;
  return c;
}

// Python's struct rounds each product to float32 as the client does, then formats it.
std::vector<std::string> PythonValues() {
  const char* script =
      "import struct\n"
      "f=lambda x:struct.unpack('<f',struct.pack('<f',x))[0]\n"
      "p,t,m,v=f(150.2),f(300.6),f(1360.8),f(55.55)\n"
      "print('%d' % round(p)); print('%d' % round(f(p*f(1.341))))\n"
      "print('%.0f' % t); print('%.0f' % f(t*f(0.7376)))\n"
      "print('%d' % int(m)); print('%d' % int(f(m*f(2.2046))))\n"
      "print('%d' % round(f(v*f(3.6)))); print('%d' % round(f(v*f(2.23699))))\n"
      "print('%1.0f' % p); print('%1.0f' % f(p*f(1.341)))\n";
  std::vector<std::string> out;
  FILE* py = popen(("/usr/bin/python3 -c \"" + std::string(script) + "\"").c_str(), "r");
  if (!py) return out;
  char line[64];
  while (std::fgets(line, sizeof line, py)) out.emplace_back(line, strcspn(line, "\n"));
  pclose(py);
  return out;
}

std::string Cell(const GListModel& list, int32_t row, int32_t column) {
  const GListItem* item = list.GetItem(row, column);
  return item ? Str(item->mText) : "<none>";
}

// A car list as the garage cache gets it: the header, then the cars' own records in one block.
intptr_t CarList(const std::vector<std::pair<uint32_t, uint32_t>>& cars) {
  std::vector<uint8_t> bytes(sizeof(DbPartListResult) + cars.size() * sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* list = reinterpret_cast<DbPartListResult*>(block);
  auto* records = reinterpret_cast<PartRecord*>(block + sizeof(DbPartListResult));
  list->count = static_cast<uint32_t>(cars.size());
  list->records = records;
  for (size_t i = 0; i < cars.size(); ++i) {
    new (&records[i]) PartRecord;
    records[i].mAptId = 101;
    records[i].mPartId = cars[i].first;
    records[i].mBrandedPartId = cars[i].second;
    std::snprintf(records[i].mDisplayName, sizeof records[i].mDisplayName, "Car %u", cars[i].first);
  }
  return block;
}

class GaragePage : public MenuPage {
 protected:
  void SetUp() override {
    MenuPage::SetUp();
    ASSERT_TRUE(fakedb::Open());
    savedUnits_ = gGameOptions.hud.units;
    Online_Lobby()->connected.store(1);
  }
  void TearDown() override {
    Online_Lobby()->connected.store(0);
    Garage_SetInventory(nullptr);
    gGameOptions.hud.units = savedUnits_;
    page_->mConn = VICONN_LOGIN;
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    fakedb::Close();
    MenuPage::TearDown();
  }
  void Metric(bool on) { gGameOptions.hud.units = static_cast<decltype(gGameOptions.hud.units)>(on ? 1 : 0); }
  void HoldCars(const std::vector<std::pair<uint32_t, uint32_t>>& cars) {
    gFeCaches.garage->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("garage");
    ASSERT_NE(post, nullptr);
    fakedb::Answer(post->word, CarList(cars));
    ASSERT_NE(gFeCaches.garage->Get(kFeWaitNone, false), nullptr);
  }
  // The active car with its record held by the car cache.
  void HoldCar(uint32_t instance, const tCar& c) {
    tCarRef ref;
    ref.SetIds(instance, 300);
    GmeSetup_SetActiveCar(ref);
    gFeCaches.car->Get(kFeWaitNone, false);
    ASSERT_NE(fakedb::Last("car"), nullptr);
    fakedb::Answer(fakedb::Last("car")->word, c.block);
    ASSERT_EQ(gFeCaches.car->Get(kFeWaitNone, false), c.car);
  }
  template <typename T>
  T* Make(GUI* parent, const char* name) {
    auto* w = new T(parent);
    w->mName = name;
    return w;
  }
  decltype(gGameOptions.hud.units) savedUnits_{};
};

TEST_F(GaragePage, SpecificationListInBothUnitSystems) {
  const std::vector<std::string> py = PythonValues();
  ASSERT_EQ(py.size(), 10u) << "python3 with struct is needed";
  const tCar c = SpecCar(true);
  GListModel list;
  struct Case {
    bool metric;
    std::vector<std::string> values;
    const char* accelLabel;
  };
  const std::string kw = Txt("kTxtKW"), hp = Txt("kTxtHP"), nm = Txt("kTxtNM"), lbft = Txt("kTxtLBFT");
  const Case cases[] = {
      {true,
       {py[0] + " " + kw, py[2] + " " + nm, "6500 " + Txt("kTextHudRpm"), py[4] + " kg", " 6.2 s",
        py[6] + " " + Txt("kTxtHudKPH"), Txt("kTxtManual"), "Small block 5.7 L"},
       "Est. 0 to 100 kph:"},
      {false,
       {py[1] + " " + hp, py[3] + " " + lbft, "6500 " + Txt("kTextHudRpm"), py[5] + " lbs", " 6.2 s",
        py[7] + " " + Txt("kTxtHudMPH"), Txt("kTxtManual"), "Small block 5.7 L"},
       "Est. 0 to 60 mph:"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.metric ? "metric" : "imperial");
    Metric(k.metric);
    ASSERT_EQ(Garage_FillPerformance(c.car, &list), 1);
    ASSERT_EQ(list.GetRowCount(), 8);
    for (int32_t row = 0; row < 8; ++row) EXPECT_EQ(Cell(list, row, 1), k.values[row]) << "row " << row;
    EXPECT_EQ(Cell(list, 0, 0), Txt("kTxtMaximumHorsepower"));
    EXPECT_EQ(Cell(list, 4, 0), k.accelLabel) << "the same time under either label";
    EXPECT_EQ(Cell(list, 5, 0), "Est. Top Speed:");
    EXPECT_EQ(Cell(list, 7, 0), Txt("kTxtEngine3"));
  }
  // The lots' sheet: seven rows, "%1.0f" power and the metric weight's trailing blank.
  Metric(true);
  ASSERT_EQ(Garage_FillLotSheet(c.car, &list), 1);
  EXPECT_EQ(list.GetRowCount(), 7);
  EXPECT_EQ(Cell(list, 0, 1), py[8] + " " + kw);
  EXPECT_EQ(Cell(list, 3, 1), py[4] + " kg ");
  Metric(false);
  ASSERT_EQ(Garage_FillLotSheet(c.car, &list), 1);
  EXPECT_EQ(Cell(list, 0, 1), py[9] + " " + hp);
  EXPECT_EQ(Cell(list, 3, 1), py[5] + " lbs");
  fakedb::Free(c.block);
}

TEST_F(GaragePage, SpecificationListWithoutEngineBlockOrValidRecord) {
  tCar c = SpecCar(false);
  GListModel list;
  c.car->summary.manualGearbox = 0;
  EXPECT_EQ(Garage_FillPerformance(c.car, &list), 1);
  EXPECT_EQ(list.GetRowCount(), 7) << "no engine row without a part of type 160001";
  EXPECT_EQ(Cell(list, 6, 1), Txt("kTxtAutomatic"));
  // A record that is not valid empties the list and says so.
  c.car->summary.estimate = 0;
  EXPECT_EQ(Garage_FillPerformance(c.car, &list), 0);
  EXPECT_EQ(list.GetRowCount(), 0);
  EXPECT_EQ(Garage_FillPerformance(nullptr, &list), 0);
  fakedb::Free(c.block);
}

TEST_F(GaragePage, PhotoBrowserWrapsBothWaysAndIgnoresAnEmptyAnimation) {
  auto* back = Make<GAnimImage>(page_, "<BACK>");
  auto* prev = Make<GButton>(page_, "<PREV>");
  auto* next = Make<GButton>(page_, "<NEXT>");
  // No frames: nothing moves, nothing breaks.
  Garage_PrevPhoto(prev, BEVENT_PRESSED, 0, 0);
  Garage_NextPhoto(next, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(back->GetAnim().GetFrameCount(), 0);
  ASSERT_EQ(back->GetAnim().Load("CameraView", 0), 0);
  const int32_t frames = back->GetAnim().GetFrameCount();
  ASSERT_GT(frames, 1);
  Garage_PrevPhoto(prev, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(back->GetAnim().GetFrame(), frames - 1) << "back from the first frame to the last";
  Garage_NextPhoto(next, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(back->GetAnim().GetFrame(), 0) << "forward from the last frame to the first";
  Garage_NextPhoto(next, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(back->GetAnim().GetFrame(), 1);
}

TEST_F(GaragePage, CarComboFillsSelectsAndNeverChangesTheCarOnAPitPage) {
  HoldCars({{9001, 300}, {9002, 301}});
  Garage_SetCurrentCar(9002, 301);
  auto* combo = Make<GComboBox>(page_, "<CARS>");
  Make<GListBox>(combo, "<LIST>");
  Garage_Cars(combo, GEVENT_BEGIN, 0, 0);
  Garage_Cars(combo, GEVENT_IDLE, 0, 0);
  ASSERT_EQ(combo->GetCount(), 2);
  EXPECT_EQ(combo->GetItem(0)->mData, 9001);
  EXPECT_EQ(combo->GetListBox()->GetCurSel(), 1) << "the current car's row";
  // The player picks the other car: it becomes current.
  combo->SetCurSel(0);
  Garage_Cars(combo, CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9001u);
  EXPECT_EQ(GmeSetup_ActiveCar().vehicleId, 300u);
  // Picking the current car again changes nothing (no save).
  gPlayerOptions.activeCar = 4242;
  Garage_Cars(combo, CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gPlayerOptions.activeCar, 4242u);
  // On a pit page no control changes the car.
  page_->mConn = VICONN_PIT;
  combo->SetCurSel(1);
  Garage_Cars(combo, CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9001u);
  Garage_ChangeCarDialog();
  EXPECT_TRUE(boxtest::gSeen.empty()) << "no car-change dialog on a pit page";
}

TEST_F(GaragePage, NoCarsTellsThePlayer) {
  HoldCars({});
  auto* combo = Make<GComboBox>(page_, "<CARS>");
  Make<GListBox>(combo, "<LIST>");
  Garage_Cars(combo, GEVENT_BEGIN, 0, 0);
  Garage_Cars(combo, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(combo->GetText()), Txt("kTxtNoCarsAvailable"));
  Garage_ChangeCarDialog();
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, Txt("kTxtDontOwnCars"));
  EXPECT_EQ(boxtest::gSeen[0].title, Txt("kTxtGarage"));
}

TEST_F(GaragePage, YearAndMakeFillOnceAndKeepTheirText) {
  auto* year = Make<GText>(page_, "<YEAR>");
  auto* make = Make<GText>(page_, "<MAKE>");
  Garage_Year(year, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(year->GetText()), "") << "no car yet";
  const tCar c = SpecCar(false);
  HoldCar(9001, c);
  Garage_Year(year, GEVENT_IDLE, 0, 0);
  Garage_MakeAndModel(make, GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(Str(year->GetText()), "1969");
  EXPECT_EQ(Str(make->GetText()), "Corvane Stinger");
  // Filled, they keep their text while the car stays.
  year->SetText(GString("kept"));
  Garage_Year(year, GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(year->GetText()), "kept");
}

// The VGarage's scrap and repair buttons go through the inventory's entries; a scrapped car is no
// longer current and every cache it touched is invalidated.
int gScraps = 0, gRepairs = 0;
TEST_F(GaragePage, ScrapForgetsTheCarAndRepairNeedsACar) {
  gScraps = gRepairs = 0;
  tGarageInventory inventory{};
  inventory.scrapCar = [](const tCarRef&) { return ++gScraps, 1; };
  inventory.repairCar = [](uint32_t) { return ++gRepairs, 0; };
  Garage_SetInventory(&inventory);
  HoldCars({{9001, 300}});
  const tCar c = SpecCar(true);
  HoldCar(9001, c);
  gPlayerOptions.activeCar = 9001;
  auto* garage = Make<VGarage>(page_, "<GARAGE>");
  auto* scrap = Make<GButton>(garage, "<SCRAP>");
  auto* repair = Make<GButton>(garage, "<REPAIRALL>");
  auto* perf = Make<GListBox>(garage, "<PERFORMANCE>");
  Make<GListBox>(garage, "<MISSING>");
  Make<GText>(garage, "<SCRAPVALUE>");
  garage->InitParts();
  EXPECT_FALSE(scrap->IsEnabled());
  garage->OnTick(1);
  EXPECT_TRUE(scrap->IsEnabled()) << "a current car can be scrapped";
  EXPECT_EQ(perf->GetRowCount(), 8) << "the car cache's car is shown";
  EXPECT_EQ(Str(garage->FindChild("<SCRAPVALUE>")->GetText()), Str(FeFormatMoney(1234, 1)));
  garage->OnChildNotify(repair, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gRepairs, 1);
  garage->OnChildNotify(scrap, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gScraps, 1);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);
  EXPECT_EQ(gPlayerOptions.activeCar, 0u);
  EXPECT_EQ(perf->GetRowCount(), 0) << "the display is emptied";
  garage->OnTick(1);
  EXPECT_FALSE(scrap->IsEnabled());
  // Without a car, neither button reaches the inventory.
  garage->OnChildNotify(scrap, BEVENT_PRESSED, 0, 0);
  garage->OnChildNotify(repair, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gScraps, 1);
  EXPECT_EQ(gRepairs, 1);
}

// The gauges show how good each group is: frame 0 a wrecked group, the last frame a new one (or a
// group the car has no parts of), the frame between rounded to the nearest.
TEST_F(GaragePage, ConditionGaugesShowEachGroupsWear) {
  HoldCars({{9001, 300}});
  tCar c = NewCar(3);
  const struct {
    uint32_t apt, damage;
  } parts[] = {{101, 0}, {20001, 20}, {24001, 100}};  // the vehicle, a body panel, an engine part
  for (uint32_t i = 0; i < 3; ++i) {
    new (&c.parts[i]) PartRecord;
    c.parts[i].mAptId = parts[i].apt;
    c.parts[i].mPartId = 7000 + i;
    c.parts[i].mBrandedPartId = 300 + i;
    c.parts[i].mDamage = parts[i].damage;
  }
  HoldCar(9001, c);
  auto* garage = Make<VGarage>(page_, "<GARAGE>");
  Make<GListBox>(garage, "<PERFORMANCE>");
  Make<GListBox>(garage, "<MISSING>");
  GAnimImage* gauges[3];
  const char* names[3] = {"<ENGINE>", "<SUSPENSION>", "<BODY>"};
  for (int i = 0; i < 3; ++i) {
    gauges[i] = Make<GAnimImage>(garage, names[i]);
    ASSERT_EQ(gauges[i]->GetAnim().Load("GarageCondition", 0), 0);
  }
  const int32_t last = gauges[0]->GetAnim().GetFrameCount() - 1;
  ASSERT_EQ(last, 2) << "the recording system's animations have three frames";
  garage->InitParts();
  garage->OnCarLoaded(9001, c.car);
  EXPECT_EQ(gauges[0]->GetAnim().GetFrame(), 0) << "a wrecked engine";
  EXPECT_EQ(gauges[1]->GetAnim().GetFrame(), last) << "no suspension parts: nothing worn";
  EXPECT_EQ(gauges[2]->GetAnim().GetFrame(), 2) << "a body 20 % worn: 2 x 0.8 = 1.6 rounds to 2";
  garage->ResetDisplay();
  for (GAnimImage* g : gauges) EXPECT_EQ(g->GetAnim().GetFrame(), 0);
}

// The frame's car text opens the car change over the current page, listing the player's cars, and
// a pick there makes the car current; on a pit page the text is disabled and opens nothing.
TEST_F(GaragePage, TheFramesCarTextChangesTheCarUnlessItIsLocked) {
  Screens_InstallFrameHooks();
  ASSERT_NE(LFrame_ScreenHooks().garageChangeCarDialog, nullptr);
  HoldCars({{9001, 300}, {9002, 301}});
  Garage_SetCurrentCar(9001, 300);
  struct tSeenDialog {
    GUI* parent = nullptr;
    int32_t rows = -1;
  } seen;
  boxtest::gAnswer = [&](GUI* box, int32_t) -> int32_t {
    auto* cars = static_cast<GComboBox*>(box->FindChild("Cars"));
    if (!cars || !cars->IsA("GComboBox")) return kFeBoxSecond;
    seen.parent = box->mParent;
    cars->DispatchEvent(GEVENT_IDLE, 1, 0);
    seen.rows = cars->GetCount();
    cars->SetCurSel(1);
    Garage_Cars(cars, CBEVENT_SELCHANGED, 0, 0);
    return 2;
  };
  auto* car = Make<GText>(page_, "<CAR>");
  LFrame_ProfileCar(car, GEVENT_BEGIN, 0, 0);
  LFrame_ProfileCar(car, GEVENT_IDLE, 1, 0);
  EXPECT_TRUE(car->IsEnabled());
  LFrame_ProfileCar(car, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(seen.parent, static_cast<GUI*>(page_)) << "the dialog opens over the current page";
  EXPECT_EQ(seen.rows, 2);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9002u) << "the car picked there is current";
  // A pit page locks the car: the text is disabled and a press opens nothing.
  GDestroyWidget(car);
  page_->mConn = VICONN_PIT;
  seen = {};
  auto* locked = Make<GText>(page_, "<CAR>");
  LFrame_ProfileCar(locked, GEVENT_BEGIN, 0, 0);
  LFrame_ProfileCar(locked, GEVENT_IDLE, 1, 0);
  EXPECT_FALSE(locked->IsEnabled());
  LFrame_ScreenHooks().garageChangeCarDialog();
  EXPECT_EQ(seen.parent, nullptr);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9002u);
  LFrame_SetScreenHooks(nullptr);
  boxtest::gAnswer = nullptr;
}

}  // namespace
