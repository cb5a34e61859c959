// The car lots over fake database entries: the dealership's purchase flows (no cars, a trade-in
// worth more than the car, short cash, a car without paint, a declined bill, a declined trade-in
// asked again), the dealer's line at each step and on leaving, the lot list without unknown cars,
// and the starter lot ending its dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "catalog/dbusedlot.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/vdbbase.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "screens/carlots.h"
#include "screens/garage.h"
#include "screens/menus_fixture.h"
#include "shell/gmesetup.h"

namespace {

using menutest::Str;
using menutest::Txt;

struct tLotCar {
  uint32_t vehicle;
  const char* name;  // null: a car the local catalogue does not know
  uint32_t price;
};

intptr_t LotBlock(const std::vector<tLotCar>& cars, uint32_t lotValue) {
  std::vector<uint8_t> bytes(sizeof(DbUsedLot) + cars.size() * sizeof(DbUsedCar));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* lot = reinterpret_cast<DbUsedLot*>(block);
  auto* entries = reinterpret_cast<DbUsedCar*>(block + sizeof(DbUsedLot));
  lot->count = static_cast<uint32_t>(cars.size());
  lot->cars = entries;
  lot->lotValue = lotValue;
  for (size_t i = 0; i < cars.size(); ++i) {
    new (&entries[i].part) PartRecord;
    entries[i].part.mBrandedPartId = cars[i].vehicle;
    entries[i].part.mRetailPrice = cars[i].price;
    if (cars[i].name) std::snprintf(entries[i].part.mDisplayName, sizeof entries[i].part.mDisplayName, "%s", cars[i].name);
  }
  return block;
}

intptr_t CarBlock(uint32_t first) {
  std::vector<uint8_t> bytes(sizeof(DbCarListResult) + sizeof(CarRecord) + sizeof(PartRecord));
  const intptr_t block = fakedb::NewBlock(bytes);
  auto* list = reinterpret_cast<DbCarListResult*>(block);
  auto* car = reinterpret_cast<CarRecord*>(block + sizeof(DbCarListResult));
  auto* part = reinterpret_cast<PartRecord*>(block + sizeof(DbCarListResult) + sizeof(CarRecord));
  new (part) PartRecord;
  part->mAptId = 101;
  part->mBrandedPartId = 1001;
  car->first = first;
  car->partCount = 1;
  car->parts = part;
  car->summary.estimate = 1;
  list->count = 1;
  list->car = car;
  return block;
}

// What the fakes saw and answer.
struct tWorld {
  std::vector<int> speech;
  std::vector<std::string> posts;
  std::vector<tLotCar> lot;
  uint32_t lotValue = 0;
  intptr_t lotAnswer = 0;  // 0: the lot block
  intptr_t valueAnswer = 0;  // 0: a block with `offer`
  uint32_t offer = 0;
  intptr_t purchaseAnswer = 0;  // 0: a block with car 7777
  bool skins = true;
  uint32_t newCarSize = 12, tradeCarSize = 10;
  uint32_t bought[5] = {};
} gWorld;

const tCarLotDb kLotDb = {
    [](uint32_t lot, DbStatusWord* w) {
      gWorld.posts.push_back("lot " + std::to_string(lot));
      DbSetStatus(w, gWorld.lotAnswer ? gWorld.lotAnswer : LotBlock(gWorld.lot, gWorld.lotValue));
    },
    fakedb::Free,
    [](uint32_t car, DbStatusWord* w) {
      gWorld.posts.push_back("value " + std::to_string(car));
      if (gWorld.valueAnswer) {
        DbSetStatus(w, gWorld.valueAnswer);
        return;
      }
      const intptr_t block = fakedb::NewBlock(std::vector<uint8_t>(sizeof(DbCarValue)));
      reinterpret_cast<DbCarValue*>(block)->value = gWorld.offer;
      DbSetStatus(w, block);
    },
    fakedb::Free,
    [](uint32_t vehicle, uint32_t persona, uint32_t kind, uint32_t skin, uint32_t tradeIn, DbStatusWord* w) {
      gWorld.posts.push_back("purchase");
      const uint32_t args[5] = {vehicle, persona, kind, skin, tradeIn};
      std::memcpy(gWorld.bought, args, sizeof args);
      if (gWorld.purchaseAnswer) {
        DbSetStatus(w, gWorld.purchaseAnswer);
        return 0;
      }
      std::vector<uint8_t> bytes(sizeof(DbPartListResult) + sizeof(PartRecord));
      const intptr_t block = fakedb::NewBlock(bytes);
      auto* list = reinterpret_cast<DbPartListResult*>(block);
      auto* record = reinterpret_cast<PartRecord*>(block + sizeof(DbPartListResult));
      new (record) PartRecord;
      record->mPartId = 7777;
      list->count = 1;
      list->records = record;
      DbSetStatus(w, block);
      return 0;
    },
    fakedb::Free,
    [](uint32_t, QuelmSkinCallback callback, void* user, int32_t type) {
      if (!gWorld.skins) return;
      if (type == 1 || type == 7) callback(11, "Red", type, 0, user);
      if (type == 10) callback(12, "Blue", type, 0, user);
    },
    [] { return uint32_t{5001}; },
    [](int event, const CarRecord*) { gWorld.speech.push_back(event); },
    [] { gWorld.speech.push_back(-1); }};

const tVdbDb kCarDb = {[](uint32_t vehicle, DbStatusWord* w, int) {
                         gWorld.posts.push_back("stock " + std::to_string(vehicle));
                         DbSetStatus(w, CarBlock(gWorld.newCarSize));
                         return 0;
                       },
                       [](uint32_t key, DbStatusWord* w, int) {
                         gWorld.posts.push_back("car " + std::to_string(key));
                         DbSetStatus(w, CarBlock(gWorld.tradeCarSize));
                         return 0;
                       },
                       fakedb::Free,
                       nullptr,
                       fakedb::Free,
                       nullptr,
                       fakedb::Free};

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

// A parent that remembers how its modal run was ended.
class Holder : public GWidget {
 public:
  explicit Holder(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "Holder"; }
  int OnExit(int32_t result, GUI*) override {
    ended = result;
    return 0;
  }
  int32_t ended = 0;
};

class CarLots : public MenuPage {
 protected:
  void SetUp() override {
    MenuPage::SetUp();
    ASSERT_TRUE(fakedb::Open());
    gWorld = tWorld{};
    gWorld.lot = {{1001, "Stinger GT", 18500}, {1002, "Roadmaster 400", 14200}};
    CarLot_SetDb(&kLotDb);
    Vdb_SetDb(&kCarDb);
    FeTrackerStart();
    boxtest::gTickStep = 1;  // the tracker polls while boxes run
    Online_Lobby()->connected.store(1);
  }
  void TearDown() override {
    Online_Lobby()->connected.store(0);
    page_->mResult = 0;
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    GProcessEvents();
    FeTrackerStop();
    CarLot_SetDb(nullptr);
    Vdb_SetDb(nullptr);
    fakedb::Close();
    MenuPage::TearDown();
  }
  template <typename T>
  T* Make(GUI* parent, const char* name) {
    auto* w = new T(parent);
    w->mName = name;
    return w;
  }
  // A lot with the children its code looks for.
  template <typename Lot>
  Lot* MakeLot(GUI* parent) {
    auto* lot = Make<Lot>(parent, "<LOT>");
    Make<GListBox>(lot, "<CARS>");
    auto* skins = Make<GComboBox>(lot, "<SKINS>");
    Make<GListBox>(skins, "<LIST>");
    for (const char* name : {"<BUY>", "<TESTDRIVE>", "<DETAILS>"}) Make<GButton>(lot, name);
    Make<GListBox>(lot, "<DESCRIPTION>");
    for (const char* name : {"<PRICE>", "<SOLD>", "<NF>", "<BG>", "<STPRICE>"}) Make<GText>(lot, name);
    lot->InitParts();
    return lot;
  }
  void Deliver(const std::function<bool()>& pending) {
    for (int i = 0; i < 40 && pending(); ++i) {
      boxtest::gTicks += 64;
      FeTrackerPoll(64);
    }
    GProcessEvents();
  }
  VNewCarLot* Dealer() {
    auto* lot = MakeLot<VNewCarLot>(page_);
    Deliver([&] { return lot->mLotRequest != 0; });
    return lot;
  }
  // Chooses the lot's row; the skin combo is told of its first paint as the toolkit would.
  template <typename Lot>
  void Choose(Lot* lot, int32_t row) {
    auto* cars = static_cast<GListBox*>(lot->FindChild("<CARS>"));
    cars->SelectItem(row, 1);
    lot->OnChildNotify(cars, LEVENT_SELCHANGED, 0, 0);
    lot->OnChildNotify(lot->FindChild("<SKINS>"), CBEVENT_SELCHANGED, 0, 0);
    Deliver([&] { return lot->VDBCAR::IsLoading(); });
  }
  void HoldCars(const std::vector<std::pair<uint32_t, uint32_t>>& cars) {
    gFeCaches.garage->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("garage");
    ASSERT_NE(post, nullptr);
    if (post->pending) fakedb::Answer(post->word, CarList(cars));
    ASSERT_NE(gFeCaches.garage->Get(kFeWaitNone, false), nullptr);
  }
  // The persona with the cash and a storage of 100 parts holding none.
  void HoldPersona(int32_t cash) {
    ASSERT_TRUE(fakedb::HoldPersona(5, 2, cash));
    auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
    const uint32_t capacity = 100, held = 0;
    std::memcpy(record + 133, &capacity, 4);
    std::memcpy(record + 137, &held, 4);
  }
  // The player's answers by box: the named dialogs by name, the others by their text.
  void Answer(const std::function<int32_t(const std::string& what)>& choose) {
    boxtest::gAnswer = [this, choose](GUI* box, int32_t style) -> int32_t {
      const std::string name = Str(box->mName);
      if (style == kFeBoxWait) return 0;
      std::string what = name;
      if (name != "DealerTradeIn" && name != "DealerPurchase") {
        GUI* text = box->FindChild("<TEXT>");
        what = text ? Str(text->GetText()) : name;
      }
      if (name == "DealerPurchase")
        bill_ = {Str(box->FindChild("<PRICE>")->GetText()), Str(box->FindChild("<VALUE>")->GetText()),
                 Str(box->FindChild("<COST>")->GetText())};
      seen_.push_back(what);
      return choose(what);
    };
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& s : seen_) n += s == what;
    return n;
  }
  std::vector<std::string> seen_;
  std::vector<std::string> bill_;
};

TEST_F(CarLots, TheLotListsItsCarsLeavingOutUnknownOnes) {
  gWorld.lot = {{1001, "Stinger GT", 18500}, {4040, nullptr, 999}, {1002, "Roadmaster 400", 14200}};
  auto* lot = Dealer();
  EXPECT_EQ(gWorld.posts.front(), "lot 6");
  auto* cars = static_cast<GListBox*>(lot->FindChild("<CARS>"));
  ASSERT_EQ(cars->GetRowCount(), 2);
  EXPECT_EQ(cars->GetItem(1, 0)->mData, 1002);
  EXPECT_EQ(cars->GetItem(1, 1)->mData, 14200);
  EXPECT_FALSE(lot->FindChild("<BUY>")->IsEnabled());
  // Choosing a car fills its paints (the lot's type, then the common ones) and its price.
  Choose(lot, 0);
  EXPECT_EQ(CarLot_NewCarSelection().vehicleId, 1001u);
  EXPECT_EQ(CarLot_NewCarSelection().skinId, 11u);
  EXPECT_EQ(static_cast<GComboBox*>(lot->FindChild("<SKINS>"))->GetCount(), 2);
  EXPECT_EQ(Str(lot->FindChild("<PRICE>")->GetText()), Str(FeFormatMoney(18500, 1)));
  lot->OnTick(1);
  EXPECT_TRUE(lot->FindChild("<BUY>")->IsEnabled());
  EXPECT_EQ(static_cast<GListBox*>(lot->FindChild("<DESCRIPTION>"))->GetRowCount(), 7);
  // The greeting on entering; the first information line after it is skipped, the next choice
  // gets one.
  EXPECT_EQ(gWorld.speech, (std::vector<int>{kDealerGreet}));
  gWorld.speech.clear();
  Choose(lot, 1);
  lot->OnTick(1);
  EXPECT_EQ(gWorld.speech, (std::vector<int>{kDealerInfo}));
  // The same car again changes nothing: no paints refilled, no line.
  const size_t posts = gWorld.posts.size();
  Choose(lot, 1);
  lot->OnTick(1);
  EXPECT_EQ(gWorld.posts.size(), posts);
  EXPECT_EQ(gWorld.speech.size(), 1u);
}

TEST_F(CarLots, WithoutCarsNoTradeInIsAskedAndTheCarIsBought) {
  HoldCars({});
  HoldPersona(20000);
  auto* lot = Dealer();
  Choose(lot, 0);
  gWorld.speech.clear();
  Answer([](const std::string&) { return kFeBoxFirst; });
  ASSERT_EQ(lot->Purchase(), 1);
  EXPECT_EQ(Count(Txt("kTxtLikeToTrade")), 0);
  EXPECT_EQ(bill_, (std::vector<std::string>{Str(FeFormatMoney(18500, 1)), Str(FeFormatMoney(0, 1)),
                                             Str(FeFormatMoney(18500, 1))}));
  EXPECT_EQ(gWorld.speech, (std::vector<int>{kDealerAskPurchase, kDealerPurchased}));
  const uint32_t expected[5] = {1001, 5001, kDealerPurchaseKind, 11, 0};
  EXPECT_EQ(std::memcmp(gWorld.bought, expected, sizeof expected), 0);
  EXPECT_EQ(CarLot_BoughtCarId(), 7777u);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 7777u) << "Yes makes the new car current";
  EXPECT_EQ(GmeSetup_ActiveCar().skinId, 11u);
  EXPECT_TRUE(lot->FindChild("<SOLD>")->IsVisible());
  // The question names the car and what was paid, through the checked format.
  bool told = false;
  for (const auto& s : seen_) told = told || s.find("Stinger GT") != std::string::npos;
  EXPECT_TRUE(told);
  // Leaving for another page after a purchase: "exbuy".
  page_->mResult = kFeExitNext;
  lot->ReleaseParts();
  EXPECT_EQ(gWorld.speech.back(), kDealerExitBought);
}

TEST_F(CarLots, ATradeInWorthMoreGivesANegativeCostAndNeedsNoCash) {
  HoldCars({{9001, 1002}});
  HoldPersona(0);
  Garage_SetCurrentCar(9001, 1002);
  gWorld.offer = 25000;
  auto* lot = Dealer();
  Choose(lot, 0);
  gWorld.speech.clear();
  Answer([](const std::string&) { return kFeBoxFirst; });
  ASSERT_EQ(lot->Purchase(), 1);
  EXPECT_EQ(Count("DealerTradeIn"), 1);
  EXPECT_EQ(bill_[2], Str(FeFormatMoney(-6500, 1)));
  EXPECT_EQ(bill_[2].front(), '-');
  EXPECT_EQ(gWorld.bought[4], 9001u) << "the car traded in";
  EXPECT_EQ(gWorld.speech, (std::vector<int>{kDealerAskTrade, kDealerTradeOffer, kDealerPurchased}));
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 7777u);
}

TEST_F(CarLots, PurchaseFlowsThatEndWithoutACar) {
  struct Case {
    const char* what;
    int32_t cash;
    bool skins;
    int32_t billAnswer;
    intptr_t valueAnswer;
    std::vector<int> speech;
    const char* told;  // the box that says why, or null
  };
  const Case cases[] = {
      {"short cash", 100, true, kFeBoxFirst, 0, {kDealerAskPurchase, kDealerNoMoney}, "kTxtInsufficientFunds"},
      {"no paint", 50000, false, kFeBoxFirst, 0, {kDealerAskPurchase}, "kTxtAnErrorPleaseTryAgain"},
      {"declined bill", 50000, true, kFeBoxSecond, 0, {kDealerAskPurchase, kDealerDeclined}, nullptr},
  };
  HoldCars({});
  HoldPersona(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* record = reinterpret_cast<uint8_t*>(gFeCaches.persona->Get(kFeWaitNone, false));
    std::memcpy(record + 32, &c.cash, 4);
    gWorld.skins = c.skins;
    seen_.clear();
    auto* lot = Dealer();
    Choose(lot, 0);
    gWorld.speech.clear();
    gWorld.posts.clear();
    Answer([&](const std::string& what) { return what == "DealerPurchase" ? c.billAnswer : kFeBoxFirst; });
    EXPECT_EQ(lot->Purchase(), 0);
    EXPECT_EQ(gWorld.speech, c.speech);
    int purchases = 0;
    for (const auto& p : gWorld.posts) purchases += p == "purchase";
    EXPECT_EQ(purchases, 0) << "nothing reached the purchase";
    if (c.told) {
      EXPECT_EQ(Count(Txt(c.told)), 1);
    }
    EXPECT_FALSE(lot->FindChild("<SOLD>")->IsVisible());
    // Leaving without a purchase: "exlook"; a race (20) releases the dealer instead.
    page_->mResult = kFeExitNext;
    lot->ReleaseParts();
    EXPECT_EQ(gWorld.speech.back(), kDealerExitLooked);
    page_->mResult = kFeExitPageRace;
    lot->ReleaseParts();
    EXPECT_EQ(gWorld.speech.back(), -1);
    page_->mResult = 0;
    GDestroyWidget(lot);
    GProcessEvents();
  }
}

TEST_F(CarLots, ATradeInDeclinedThenAskedAgainTakesTheCarChosenThen) {
  HoldCars({{9001, 1002}, {9002, 1001}});
  HoldPersona(50000);
  gWorld.offer = 3000;
  auto* lot = Dealer();
  Choose(lot, 0);
  int dialogs = 0;
  Answer([&](const std::string& what) {
    if (what != "DealerTradeIn") return kFeBoxFirst;
    if (++dialogs == 1) return kFeBoxSecond;  // closed; then Yes to the question again
    return kFeBoxFirst;
  });
  ASSERT_EQ(lot->Purchase(), 1);
  EXPECT_EQ(dialogs, 2) << "the same dialog again";
  EXPECT_EQ(Count(Txt("kTxtLikeToTrade")), 2);
  EXPECT_EQ(gWorld.bought[4], 9001u);
  EXPECT_EQ(bill_[2], Str(FeFormatMoney(15500, 1)));
  // A failed offer ends with the error box and buys nothing. (The purchase emptied the caches.)
  gWorld.valueAnswer = DB_FAILURE;
  HoldCars({{9001, 1002}, {9002, 1001}});
  HoldPersona(50000);
  seen_.clear();
  dialogs = 1;
  gWorld.posts.clear();
  Choose(lot, 1);
  EXPECT_EQ(lot->Purchase(), 0);
  EXPECT_EQ(Count(Txt("kTxtAnErrorPleaseTryAgain")), 1);
  EXPECT_EQ(std::count(gWorld.posts.begin(), gWorld.posts.end(), std::string("purchase")), 0);
}

TEST_F(CarLots, TheStarterLotChoosesTheFirstCarAndEndsItsDialog) {
  gWorld.lotValue = 25000;
  auto* holder = Make<Holder>(page_, "Holder");
  auto* lot = MakeLot<VStarterCarLot>(holder);
  Deliver([&] { return lot->mLotRequest != 0; });
  EXPECT_EQ(gWorld.posts.front(), "lot 8");
  EXPECT_EQ(Str(lot->FindChild("<STPRICE>")->GetText()), Str(FeFormatMoney(25000, 1)));
  EXPECT_EQ(CarLot_StarterSelection().vehicleId, 1001u) << "the first row is chosen at once";
  EXPECT_EQ(GmeSetup_ActiveCar().vehicleId, 1001u);
  EXPECT_EQ(Str(lot->FindChild("<PRICE>")->GetText()), Str(FeFormatMoney(18500, 1)));
  lot->OnChildNotify(lot->FindChild("<SKINS>"), CBEVENT_SELCHANGED, 0, 0);
  lot->OnChildNotify(lot->FindChild("<BUY>"), BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(holder->ended, kFeBoxFirst);
  EXPECT_EQ(GmeSetup_ActiveCar().skinId, 11u) << "the paint in the reference's value word";
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u);
  // A failed list ends the dialog with 7.
  gWorld.lotAnswer = DB_FAILURE;
  auto* holder2 = Make<Holder>(page_, "Holder2");
  auto* lot2 = MakeLot<VStarterCarLot>(holder2);
  Deliver([&] { return lot2->mLotRequest != 0; });
  EXPECT_EQ(holder2->ended, kFeBoxFailed);
}

}  // namespace

namespace {

// A player with cars who declines the trade-in hears "notrad" on the bill, and pays it all.
TEST_F(CarLots, DecliningTheTradeInPlaysNoTradeAndCostsTheFullPrice) {
  HoldCars({{9001, 1002}});
  HoldPersona(50000);
  auto* lot = Dealer();
  Choose(lot, 1);
  gWorld.speech.clear();
  Answer([](const std::string& what) { return what == Txt("kTxtLikeToTrade") ? kFeBoxSecond : kFeBoxFirst; });
  ASSERT_EQ(lot->Purchase(), 1);
  EXPECT_EQ(Count("DealerTradeIn"), 0);
  EXPECT_EQ(gWorld.speech, (std::vector<int>{kDealerAskTrade, kDealerNoTrade, kDealerPurchased}));
  EXPECT_EQ(bill_[2], Str(FeFormatMoney(14200, 1)));
  EXPECT_EQ(gWorld.bought[0], 1002u);
  EXPECT_EQ(gWorld.bought[4], 0u);
}

}  // namespace

#include "audio/audio.h"
#include "audio/audiohost.h"
#include "audio/speech.h"
#include "support/waituntil.h"

namespace {

// sox's rough frequency of a raw recording of SDL's disk audio driver (16-bit at 22050 Hz), the
// stereo channels mixed; -1 when sox could not read it.
// The disk driver's recording: 22050 Hz, 16-bit, two channels.
constexpr long kRate = 22050;
constexpr double kLineSeconds = 0.4;  // every dealer line of the demo bank

// Where sound lies in the recording: the first and last frames above the silence, and the frames
// written so far.
struct tHeard {
  long first = -1, last = -1, frames = 0;
};
tHeard Heard(const std::string& raw) {
  tHeard h;
  FILE* f = std::fopen(raw.c_str(), "rb");
  if (!f) return h;
  int16_t frame[2];
  for (; std::fread(frame, sizeof frame, 1, f) == 1; ++h.frames)
    if (std::abs(frame[0]) > 64 || std::abs(frame[1]) > 64) {
      if (h.first < 0) h.first = h.frames;
      h.last = h.frames;
    }
  std::fclose(f);
  return h;
}

// A line has been heard to its end: sound, then a tenth of a second of silence after it.
bool LineEnded(const std::string& raw) {
  const tHeard h = Heard(raw);
  return h.last >= 0 && h.frames - h.last > kRate / 10;
}

// The strongest frequency of the recording's frames [start, start + count), from sox's spectrum
// (stat -freq): a cut that holds one line alone gives that line's pitch, to the spectrum's bins.
double PitchOf(const std::string& raw, long start, long count) {
  if (start < 0 || count <= 0) return -1;
  const std::string command = "sox -t raw -r 22050 -e signed -b 16 -c 2 '" + raw + "' -n remix - trim " +
                              std::to_string(start) + "s " + std::to_string(count) + "s stat -freq 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  double best = -1, bestPower = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    double frequency = 0, power = 0;
    if (std::sscanf(line, "%lf %lf", &frequency, &power) == 2 && frequency > 50 && power > bestPower)
      best = frequency, bestPower = power;
  }
  ::pclose(p);
  return best;
}

// The first line of a recording, cut where it ends: a line that comes after it cannot blur it.
double FirstLinePitch(const std::string& raw) {
  const tHeard h = Heard(raw);
  return PitchOf(raw, h.first + kRate / 50, static_cast<long>(kRate * (kLineSeconds - 0.05)));
}
// The last line, cut where it starts: the whole line sounds before the recording falls silent.
double LastLinePitch(const std::string& raw) {
  const tHeard h = Heard(raw);
  const long length = static_cast<long>(kRate * (kLineSeconds - 0.05));
  return h.last < length ? -1 : PitchOf(raw, h.last - kRate / 50 - length, length);
}

bool StartSoundOnDisk(const std::string& raw) {
  if (gAudio.on) Audio_Shutdown();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  Audio_SetHost(nullptr);
  auto& a = gGameOptions.audio;
  a = {};
  a.menuVolume = 100;
  for (auto& v : a.volumes) v = 100;
  Audio_SetDefaults();
  Audio_Init();
  return gAudio.on == 1;
}

void StopSoundOnDisk() {
  Speech_ReleaseDealer();
  Audio_FreeBanks();
  Audio_Shutdown();
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_AUDIODRIVER");
}

void SpeakAndNote(int event, const CarRecord* car) {
  gWorld.speech.push_back(event);
  Speech_PlayDealer(event, 0, car);
}

// The demo's dealer on SDL's disk audio driver: entering the lot records the greeting (440 Hz in
// the demo bank), buying records "puryes" (660 Hz) after the purchase question (780 Hz), each cut
// from its recording where the line begins and ends.
TEST_F(CarLots, TheDealerIsHeardGreetingAndSellingEachAtItsOwnPitch) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const tGameOptions saved = gGameOptions;
  tCarLotDb speaking = kLotDb;
  speaking.speak = SpeakAndNote;
  speaking.releaseSpeech = Speech_ReleaseDealer;
  CarLot_SetDb(&speaking);
  const std::string greet = env_.path("greet.raw"), bought = env_.path("bought.raw");
  ASSERT_TRUE(StartSoundOnDisk(greet));
  // The lot greets once, on the first update its set-up posts.
  auto* lot = Dealer();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return LineEnded(greet); }, 30));
  EXPECT_EQ(std::count(gWorld.speech.begin(), gWorld.speech.end(), 10), 1) << "one greeting";
  StopSoundOnDisk();
  const double greeting = FirstLinePitch(greet);

  HoldCars({});
  HoldPersona(50000);
  Choose(lot, 0);
  ASSERT_TRUE(StartSoundOnDisk(bought));
  Speech_LoadDealer(0);
  Answer([](const std::string&) { return kFeBoxFirst; });
  gWorld.speech.clear();
  ASSERT_EQ(lot->Purchase(), 1);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return LineEnded(bought); }, 30));
  StopSoundOnDisk();
  gGameOptions = saved;
  ASSERT_FALSE(gWorld.speech.empty());
  EXPECT_EQ(gWorld.speech.back(), 50) << "the sale is the last line";
  const double sale = LastLinePitch(bought);
  // Within 3 %: the spectrum's bins are 5.4 Hz wide, and the nearest other lines lie 6 % away.
  EXPECT_NEAR(greeting, 440, 440 * 0.03) << "greet";
  EXPECT_NEAR(sale, 660, 660 * 0.03) << "puryes";
}

}  // namespace
