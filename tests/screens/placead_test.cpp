// Advertising a car on the players' auction: the fee table, the starting bid's reading, and the
// dialog from its description over the caches' fake database layer with a recording ad request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/cache_fixture.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/gmanager.h"
#include "screens/auction.h"
#include "screens/placead.h"

namespace {

using boxtest::Str;
std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

TEST(PlaceAdRules, FeesByRunTime) {
  const int32_t want[8] = {0, 5, 9, 13, 16, 20, 24, 22};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PlaceAd_Fee(i), want[i]) << i;
  // Anything outside the table costs the week's fee.
  EXPECT_EQ(PlaceAd_Fee(8), 22);
  EXPECT_EQ(PlaceAd_Fee(-1), 22);
  EXPECT_EQ(PlaceAd_Fee(int64_t{1} << 40), 22);
}

TEST(PlaceAdRules, StartingBidReadsAtMostNineCharacters) {
  struct Case {
    const char* text;
    uint32_t bid;
  };
  for (const Case& c : {
           Case{"100", 100},
           Case{"999999999", 999999999},
           Case{"1000000000", 0},   // ten digits: refused, never wrapped
           Case{"4294967296", 0},
           Case{"", 0},
           Case{"abc", 0},
           Case{"12abc", 12},       // the leading number
           Case{" 42", 42},
           Case{"-5", 0},           // a negative start is no bid at all
           Case{"+7", 7},
       }) {
    EXPECT_EQ(PlaceAd_ParseStartBid(c.text), c.bid) << c.text;
  }
  EXPECT_EQ(PlaceAd_ParseStartBid(nullptr), 0u);
}

struct tAd {
  uint32_t persona, car, price;
  uint8_t run;
  uint16_t fee;
  std::string text;
};
std::vector<tAd> gAds;
intptr_t gAdAnswer = DB_SUCCESS;

void RecordAd(uint32_t persona, uint32_t car, uint32_t price, uint8_t run, uint16_t fee, const char* text,
              DbStatusWord* status) {
  gAds.push_back({persona, car, price, run, fee, text ? text : ""});
  // The request itself refuses a starting bid of 0, as the database layer does.
  DbSetStatus(status, price == 0 ? intptr_t{DB_FAILURE} : gAdAnswer);
}

class PlaceAdDialog : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    PlaceAd_SetPost(RecordAd);
    gAds.clear();
    gAdAnswer = DB_SUCCESS;
  }
  void TearDown() override {
    PlaceAd_SetPost(nullptr);
    GmeSetup_SetActiveCar(tCarRef{});
    Caches::TearDown();
  }
  // The garage cache holding the cars: instance ids with their names.
  void HoldCars(const std::vector<std::pair<uint32_t, const char*>>& cars) {
    gFeCaches.garage->Invalidate(0);
    gFeCaches.garage->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("garage");
    ASSERT_NE(post, nullptr);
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
      std::snprintf(records[i].mDisplayName, sizeof records[i].mDisplayName, "%s", cars[i].second);
    }
    fakedb::Answer(post->word, block);
    ASSERT_NE(gFeCaches.garage->Get(kFeWaitNone, false), nullptr);
  }
  template <class T>
  static T* Part(GUI* dialog, const char* name) {
    return static_cast<T*>(dialog->FindChild(name));
  }
};

TEST_F(PlaceAdDialog, OnlyThePlayersAuctionAndTheirOwnListingsAdvertise) {
  HoldCars({{9001, "Stinger GT"}});
  boxtest::gSeen.clear();
  for (int32_t dealer : {0, 1, 8, 14}) EXPECT_EQ(PlaceAd_Open(page_, dealer), 0) << dealer;
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_TRUE(gAds.empty());
}

TEST_F(PlaceAdDialog, NoCarsSaysSoAndRunsNothing) {
  HoldCars({});
  boxtest::gSeen.clear();
  EXPECT_EQ(PlaceAd_Open(page_, kPlaceAdAuctioneer), 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, Txt("kTxtDontOwnCars"));
}

TEST_F(PlaceAdDialog, FeesFollowTheRunAndCancellingChangesNothing) {
  HoldCars({{9001, "Stinger GT"}, {9002, "Roadmaster 400"}});
  std::vector<std::string> fees;
  boxtest::gSeen.clear();
  boxtest::gAnswer = [&fees](GUI* box, int32_t) -> int32_t {
    auto* run = Part<GComboBox>(box, "<RUN>");
    if (!run || !run->IsA("GComboBox")) return 2;
    EXPECT_EQ(Str(Part<GUI>(box, "<START>")->GetText()), "100");
    EXPECT_EQ(Part<GComboBox>(box, "<CARS>")->GetCount(), 2);
    for (int32_t row = 0; row < run->GetCount(); ++row) {
      run->SetCurSel(row);
      run->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
      fees.push_back(Str(Part<GUI>(box, "<COST>")->GetText()));
    }
    return 3;  // the player cancels
  };
  const int before = fakedb::Count("garage");
  EXPECT_EQ(PlaceAd_Open(page_, kPlaceAdAuctioneer), 0);
  EXPECT_EQ(fees, (std::vector<std::string>{"$5", "$9", "$13", "$16", "$20", "$24", "$22"}));
  EXPECT_TRUE(gAds.empty());
  EXPECT_EQ(fakedb::Count("garage"), before) << "a cancelled dialog reloads nothing";
}

TEST_F(PlaceAdDialog, SubmittingSendsTheAdAndForgetsTheCurrentCar) {
  HoldCars({{9001, "Stinger GT"}, {9002, "Roadmaster 400"}});
  tCarRef current;
  current.SetIds(9002, 301);
  GmeSetup_SetActiveCar(current);
  // First a bid of ten digits, refused; then a real bid on the second car for a week.
  int presses = 0;
  boxtest::gSeen.clear();
  boxtest::gAnswer = [&presses](GUI* box, int32_t) -> int32_t {
    auto* place = Part<GButton>(box, "<PLACEAD>");
    if (!place || !place->IsA("GButton")) return 2;  // the message boxes: OK
    auto* cars = Part<GComboBox>(box, "<CARS>");
    auto* run = Part<GComboBox>(box, "<RUN>");
    cars->SetCurSel(cars->FindItemData(9002));
    run->SetCurSel(run->FindItemData(7));
    Part<GUI>(box, "<START>")->SetText(GString("1234567890"));
    place->DispatchEvent(BEVENT_PRESSED, 0, 0);
    ++presses;
    Part<GUI>(box, "<START>")->SetText(GString("2500"));
    place->DispatchEvent(BEVENT_PRESSED, 0, 0);
    ++presses;
    return 0;  // the dialog ended itself
  };
  EXPECT_EQ(PlaceAd_Open(page_, kPlaceAdAuctioneer), 1);
  EXPECT_EQ(presses, 2);
  ASSERT_EQ(gAds.size(), 2u);
  EXPECT_EQ(gAds[0].price, 0u);
  const tAd& ad = gAds[1];
  EXPECT_EQ(ad.persona, 5001u);
  EXPECT_EQ(ad.car, 9002u);
  EXPECT_EQ(ad.price, 2500u);
  EXPECT_EQ(ad.run, 7);
  EXPECT_EQ(ad.fee, 22);
  EXPECT_EQ(ad.text, Txt("kTxtEnterDescription")) << "an untouched description is sent as its prompt";
  // The refusal said why and kept the dialog; the success told the player.
  std::vector<std::string> texts;
  for (const auto& s : boxtest::gSeen) texts.push_back(s.text);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_NE(texts[1].find(Txt("kTxtDB_INTERNAL_ERROR")), std::string::npos) << texts[1];
  EXPECT_EQ(texts.back(), Txt("kTxtThePartYouAreSelling"));
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 0u) << "the advertised car is no longer current";
}

TEST_F(PlaceAdDialog, ARefusedAdKeepsTheCarAndTheCaches) {
  HoldCars({{9001, "Stinger GT"}});
  tCarRef current;
  current.SetIds(9001, 300);
  GmeSetup_SetActiveCar(current);
  gAdAnswer = 47;
  boxtest::gAnswer = [](GUI* box, int32_t) -> int32_t {
    auto* place = Part<GButton>(box, "<PLACEAD>");
    if (!place || !place->IsA("GButton")) return 2;
    place->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 3;
  };
  const int garage = fakedb::Count("garage");
  EXPECT_EQ(PlaceAd_Open(page_, kPlaceAdAuctioneer), 0);
  ASSERT_EQ(gAds.size(), 1u);
  EXPECT_EQ(gAds[0].price, 100u) << "the starting bid the dialog offers";
  EXPECT_EQ(gAds[0].run, 1);
  EXPECT_EQ(gAds[0].fee, 5);
  EXPECT_EQ(GmeSetup_ActiveCar().instanceId, 9001u);
  EXPECT_EQ(fakedb::Count("garage"), garage);
}

// The button beside the auction widget of the player's own auctions opens the dialog on it; an
// advertisement placed there reloads the results, and the parts listing takes none.
TEST_F(PlaceAdDialog, TheMyAuctionsButtonAdvertisesAndReloadsTheResults) {
  HoldCars({{9001, "Stinger GT"}});
  GUI* view = GCreateWidget(GString("Screens\\MyAuctions.gui"), GString("<AUCVIEW>"), GString("VAuction"), page_);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsA("VAuction"));
  auto* auction = static_cast<VAuction*>(view);
  EXPECT_EQ(auction->mDealerID, DBDID_kMyAuctions);
  GUI* sell = GCreateWidget(GString("Screens\\MyAuctions.gui"), GString("<SELLCAR>"), GString("GButton"), page_);
  ASSERT_NE(sell, nullptr);
  std::vector<std::string> opened;
  boxtest::gAnswer = [&opened](GUI* box, int32_t) -> int32_t {
    auto* place = Part<GButton>(box, "<PLACEAD>");
    if (!place || !place->IsA("GButton")) return 2;
    opened.push_back(Str(box->mName));
    place->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  };
  auction->mReloadPending = 0;
  sell->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(opened, std::vector<std::string>{"PlaceAd"});
  ASSERT_EQ(gAds.size(), 1u);
  EXPECT_EQ(gAds[0].car, 9001u);
  EXPECT_EQ(auction->mReloadPending, 1) << "the listing shows the new ad on the next frame";

  // Looking at their parts on sale, the page is the parts auction's: no cars are advertised there.
  auction->mDealerID = DBDID_kPartsAuction;
  auction->mReloadPending = 0;
  sell->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(auction->mReloadPending, 0);
  GDestroyWidget(sell);
  GDestroyWidget(view);
}

// The auction widget covers its whole page, in front of the navigation frame: a click on none of
// its parts must reach the frame's buttons below it, wherever the focus lies (on the page's own
// "Place Ad" after its box, or nowhere). Were it to take such a click to pull the focus into
// itself, the frame's Home and Back would stay deaf for the rest of the visit.
TEST_F(PlaceAdDialog, TheFrameBelowEveryAuctionPageTakesItsClicks) {
  HoldCars({{9001, "Stinger GT"}});
  for (const char* file : {"MyAuctions", "PlayerAuctions", "PartAuctions", "Chrysler", "FatFender", "Ford", "GM",
                           "Muscle", "Shoebox"}) {
    SCOPED_TRACE(file);
    const GString description(("Screens\\" + std::string(file) + ".gui").c_str());
    // The frame's Home button, where the frame has it, beneath the auction widget as on the page.
    auto* home = new GButton(page_);
    home->mBounds = GRect(2, 605, 62, 24);  // top, left, width, height
    home->SetZOrder(50);
    home->BroadcastBegin();
    int pressed = 0;
    home->SetUserData(reinterpret_cast<intptr_t>(&pressed));
    home->AddHandler(BEVENT_PRESSED, [](GUI* w, int32_t, GEventParam, GEventParam) {
      ++*reinterpret_cast<int*>(w->mUserData);
      return 1;
    });
    GUI* view = GCreateWidget(description, GString("<AUCVIEW>"), GString("VAuction"), page_);
    ASSERT_NE(view, nullptr);
    GUI* sell = GCreateWidget(description, GString("<SELLCAR>"), GString("GButton"), page_);
    GUI::Render(page_, system_, 0);  // the drawn rectangles the hit test reads
    // Focus on the page's own button (as after its dialog), then on nothing.
    for (GUI* focus : {sell, static_cast<GUI*>(nullptr)}) {
      if (focus) focus->SetFocus();
      else GSetFocusId(0);
      for (int click = 0; click < 2; ++click) {
        GSetCursorPos(GPoint(636, 14));
        GUI* target = GGetWidget(GFindMouseTarget(page_));
        ASSERT_EQ(target, view) << "the auction widget lies in front of the frame";
        target->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
        ASSERT_EQ(GGetCaptureId(), home->mID) << "the press went to the frame's button";
        home->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
      }
    }
    EXPECT_EQ(pressed, 4);
    if (sell) GDestroyWidget(sell);
    GDestroyWidget(view);
    GDestroyWidget(home);
    GSetFocusId(0);
    GProcessEvents();
  }
}

}  // namespace
