// The auction house: the logo table, the search address from the tabs (and through the checked
// formatter), the page commands' arguments and their trust, the item record against Python's struct
// module, the detail rows, the standing icons, the bid checks, and the page over the demo
// description with the caches' fake database layer: what it loads, the refresh limit, and what a
// bid the server takes or refuses does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "db/dbclass.h"
#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "gui/gbutton.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gclass.h"
#include "gui/ghcontent.h"
#include "gui/ghdocument.h"
#include "gui/ghtrust.h"
#include "gui/ginetio.h"
#include "gui/gmenu.h"
#include "gui/gscript.h"
#include "screens/auction.h"
#include "host/install.h"
#include "support/paths.h"

#include <chrono>
#include <thread>

#include "screens/disksound_fixture.h"
#include "support/waituntil.h"

namespace {

using boxtest::Str;

std::string TextOf(const char* key) { return Str(FeTextById(GFindTextId(key))); }

// ---- tables ----

TEST(AuctionTables, LogoFrames) {
  const struct {
    int32_t seller;
    const char* frame;
  } cases[] = {{1, "MMIK"},  {3, "FATF"},  {4, "RRID"},  {5, "CHRY"}, {6, "FORD"},     {7, "CCAT"},
               {8, "GENM"},  {-1, "USEL"}, {14, "SPKT"}, {20, "USEL"}, {2, "USEL"},    {0, "USEL"},
               {9, "USEL"},  {5002, "USEL"}, {-7, "USEL"}};
  for (const auto& c : cases) EXPECT_STREQ(Auction_LogoFrame(c.seller), c.frame) << c.seller;
}

TEST(AuctionSearch, AddressFromTheTabs) {
  struct Case {
    const char* what;
    int32_t dealer;
    tAuctionTabs tabs;
    uint32_t key;
    std::vector<int32_t> args;
    int32_t dealerAfter;
  };
  auto tabs = [](bool myCars, bool myParts, bool completed, uint32_t type = 0, bool typeCompat = false,
                 bool compatible = false, bool hasBlock = false, int32_t family = 0) {
    tAuctionTabs t;
    t.myCars = myCars;
    t.myParts = myParts;
    t.completed = completed;
    t.personaId = 5001;
    t.partType = type;
    t.typeCompatible = typeCompat;
    t.compatible = compatible;
    t.carHasBlock = hasBlock;
    t.blockFamily = family;
    return t;
  };
  const Case cases[] = {
      {"a dealer's current cars", 8, tabs(false, false, false), 5, {8}, 8},
      {"the players' auction", -1, tabs(false, false, false), 5, {-1}, -1},
      {"my cars wins over all", 8, tabs(true, true, true), 6, {5001}, 20},
      {"my parts from a car page", 3, tabs(false, true, true), 8, {5001}, 14},
      {"completed cars", 6, tabs(false, false, true), 21, {6}, 6},
      {"completed parts", 14, tabs(false, false, true, 300001), 22, {14}, 14},
      {"parts without a type: no search", 14, tabs(false, false, false), 0, {}, 14},
      {"parts with a type of no compatibility", 14, tabs(false, false, false, 300001, false, true, true, 7), 7,
       {14, 300001, 0}, 14},
      {"compatible type, box unchecked", 14, tabs(false, false, false, 280001, true, false, true, 7), 7,
       {14, 280001, -1}, 14},
      {"compatible type, car without a block", 14, tabs(false, false, false, 280001, true, true, false), 7,
       {14, 280001, -1}, 14},
      {"compatible type, the block's family", 14, tabs(false, false, false, 280001, true, true, true, 7), 7,
       {14, 280001, 7}, 14},
      {"a block of no family fits any engine", 14, tabs(false, false, false, 280001, true, true, true, 0), 7,
       {14, 280001, 0}, 14},
  };
  for (const Case& c : cases) {
    int32_t dealer = c.dealer;
    const tAuctionSearch s = Auction_Search(c.tabs, &dealer);
    EXPECT_EQ(s.key, c.key) << c.what;
    EXPECT_EQ(std::vector<int32_t>(s.args, s.args + s.count), c.args) << c.what;
    EXPECT_EQ(dealer, c.dealerAfter) << c.what;
  }
  // The switch to the player's own listings lasts: the next search is made as auctioneer 20.
  int32_t dealer = 8;
  Auction_Search(tabs(true, false, false), &dealer);
  EXPECT_EQ(Auction_Search(tabs(false, false, true), &dealer).args[0], 20);
}

TEST(AuctionArgs, PageCommandArgumentsAreDecimal32BitNumbers) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"12", 12},          {" 7 ", 7},        {"-1", -1},          {"+5", 5},
               {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
               {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
               {"12abc", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt}, {"-", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Auction_ParseArg(c.text), c.value) << c.text;
  EXPECT_EQ(Auction_ParseArg(nullptr), std::nullopt);
  EXPECT_EQ(Auction_ParseByteArg("255"), 255);
  EXPECT_EQ(Auction_ParseByteArg("256"), std::nullopt);
  EXPECT_EQ(Auction_ParseByteArg("-1"), std::nullopt);
}

// ---- the item record ----

std::vector<std::vector<uint8_t>> PythonRecords() {
  const std::string cmd = "python3 " + testsupport::SourceDir() + "/tests/screens/auction_items.py golden";
  std::vector<std::vector<uint8_t>> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char line[2048];
  while (std::fgets(line, sizeof line, pipe)) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; line[i] && line[i + 1] && line[i] != '\n'; i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(line + i, 2), nullptr, 16)));
    out.push_back(bytes);
  }
  pclose(pipe);
  return out;
}

TEST(AuctionItem, RecordsWrittenByPythonsStructReadFieldByField) {
  const auto records = PythonRecords();
  ASSERT_EQ(records.size(), 2u) << "python3 and its struct module are needed";
  ASSERT_EQ(records[0].size(), kAuctionItemRecordSize);
  tAuctionItem a;
  ASSERT_TRUE(Auction_ReadItem(records[0].data(), records[0].size(), &a));
  EXPECT_EQ(a.messageId, 407);
  EXPECT_EQ(a.auctionId, 7001u);
  EXPECT_EQ(a.seller, "Speedy");
  EXPECT_EQ(a.openingBid, 1500u);
  EXPECT_EQ(a.highBidder, "Rival");
  EXPECT_EQ(a.currentPrice, 2250u);
  EXPECT_EQ(a.endYear, 2030);
  EXPECT_EQ(a.endMonth, 12);
  EXPECT_EQ(a.endDay, 31);
  EXPECT_EQ(a.endHour, 23);
  EXPECT_EQ(a.endMinute, 59);
  EXPECT_EQ(a.endSecond, 30);
  EXPECT_EQ(a.description, "Clean and fast.");
  EXPECT_EQ(a.sellerId, 5002);
  EXPECT_EQ(a.highBidderId, 5003u);
  EXPECT_EQ(a.minimumBid, 2300u);
  EXPECT_EQ(a.ended, 0u);

  // Unterminated texts stop at their fields; the words after them are read as they stand.
  tAuctionItem b;
  ASSERT_TRUE(Auction_ReadItem(records[1].data(), records[1].size(), &b));
  EXPECT_EQ(b.auctionId, 0x80000001u);
  EXPECT_EQ(b.seller, std::string(31, 'S'));
  EXPECT_EQ(b.openingBid, 0xFFFFFFFFu);
  EXPECT_EQ(b.highBidder, std::string(31, 'B'));
  EXPECT_EQ(b.description, std::string(272, 'D'));
  EXPECT_EQ(b.sellerId, 14);
  EXPECT_EQ(b.minimumBid, 0x80000000u);
  EXPECT_EQ(b.ended, 1u);

  // A short answer is no record.
  EXPECT_FALSE(Auction_ReadItem(records[0].data(), 395, &a));
  EXPECT_TRUE(Auction_ReadItem(records[0].data(), 396, &a));
}

tAuctionItem Item(uint32_t ended, uint32_t price, uint32_t minimum) {
  tAuctionItem item;
  item.auctionId = 9;
  item.seller = "Speedy";
  item.highBidder = "Rival";
  item.openingBid = 1500;
  item.currentPrice = price;
  item.minimumBid = minimum;
  item.ended = ended;
  item.endYear = 2030;
  item.endMonth = 6;
  item.endDay = 15;
  item.endHour = 12;
  item.endMinute = 30;
  return item;
}

class AuctionTexts : public DemoTexts {};

TEST_F(AuctionTexts, DetailRows) {
  const int64_t end = Auction_EndTime(Item(0, 0, 0));
  ASSERT_GT(end, 0);
  tAuctionRow rows[6];

  // Running, no bid yet: the time left, the minimum as the price, the running labels.
  Auction_DetailRows(Item(0, 0, 1600), end - (2 * 86400 + 3 * 3600 + 4 * 60 + 5), rows);
  const char* running[6] = {"kTxtTimeLeft",   "kTxtAuctionEnds",  "kTxtOfferedBy",
                            "kTxtOpeningBid", "kTxtCurrentPrice", "kTxtHighBidder"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(rows[i].label, running[i]) << i;
  EXPECT_EQ(rows[0].value, "2d 03:04:05");
  EXPECT_EQ(rows[1].value, "6/15/2030 12:30 " + TextOf("kTxtGlobalTimeZone"));
  EXPECT_EQ(rows[2].value, "Speedy");
  EXPECT_EQ(rows[3].value, Str(FeFormatMoney(1500, 1)));
  EXPECT_EQ(rows[4].value, Str(FeFormatMoney(1600, 1)));
  EXPECT_EQ(rows[5].value, "Rival");

  // Past the end but not yet closed by the server: final bidding; a bid shows as the price.
  Auction_DetailRows(Item(0, 2000, 1600), end + 1, rows);
  EXPECT_EQ(rows[0].value, TextOf("kTxtFinalBidding"));
  EXPECT_EQ(rows[4].value, Str(FeFormatMoney(2000, 1)));

  // Ended: closed, and the labels of a finished auction.
  Auction_DetailRows(Item(1, 2000, 1600), end + 1, rows);
  EXPECT_EQ(rows[0].value, TextOf("kTxtClosed"));
  EXPECT_STREQ(rows[1].label, "kTxtAuctionEnded");
  EXPECT_STREQ(rows[4].label, "kTxtFinalPrice");
  EXPECT_STREQ(rows[5].label, "kTxtWinningBidder");

  // A date the server got wrong shows no span.
  tAuctionItem bad = Item(0, 0, 0);
  bad.endMonth = 13;
  Auction_DetailRows(bad, end, rows);
  EXPECT_EQ(rows[0].value, TextOf("kTxtFinalBidding"));
}

TEST(AuctionItem, StandingIcons) {
  struct Case {
    uint32_t ended;
    int32_t seller;
    uint32_t highBidder;
    const char* icon;
  };
  const Case cases[] = {
      {1, 5001, 5001, "aend"},   // ended wins over everything
      {0, 6000, 5001, "ahgh"},   // the player leads
      {0, 5001, 0, "asel"},      // the player sells
      {0, 6000, 7000, nullptr},  // someone else's auction: the bid field shows
      {0, 14, 0, nullptr},
  };
  for (const Case& c : cases) {
    tAuctionItem item;
    item.ended = c.ended;
    item.sellerId = c.seller;
    item.highBidderId = c.highBidder;
    const char* icon = Auction_BidIcon(item, 5001);
    if (c.icon)
      EXPECT_STREQ(icon, c.icon) << c.seller;
    else
      EXPECT_EQ(icon, nullptr) << c.seller;
  }
  tAuctionItem nobody;  // persona 0 (nobody logged in) is neither bidder nor seller
  EXPECT_EQ(Auction_BidIcon(nobody, 0), nullptr);
}

// ---- the bid ----

TEST(AuctionBid, FieldReading) {
  const struct {
    const char* text;
    int64_t bid;
  } cases[] = {{"", 0},        {"   ", 0},        {" 1500 ", 1500}, {"1500abc", 1500},      {"abc", 0},
               {"-20", -20},   {"+7", 7},         {"4294967295", 4294967295LL}, {"4294967296", INT64_MAX},
               {"9999999999", INT64_MAX},  {"99999999999999999999999", INT64_MAX}, {"-9999999999", INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(Auction_ReadBid(c.text), c.bid) << c.text;
  EXPECT_EQ(Auction_ReadBid(nullptr), 0);
}

TEST(AuctionBid, Checks) {
  using V = eBidVerdict;
  const struct {
    const char* what;
    int64_t bid, cash;
    uint32_t minimum;
    V verdict;
  } cases[] = {
      {"a bid within cash above the minimum", 2000, 5000, 1500, V::kAccept},
      {"exactly the minimum", 1500, 5000, 1500, V::kAccept},
      {"more than the cash, cash above the minimum", 9000, 5000, 1500, V::kOfferAllCash},
      {"cash equal to the minimum refuses", 9000, 1500, 1500, V::kCannotCover},
      {"cash below the minimum", 9000, 100, 1500, V::kCannotCover},
      {"an empty field asks for the minimum", 0, 5000, 1500, V::kBelowMinimum},
      {"below the minimum", 1499, 5000, 1500, V::kBelowMinimum},
      {"a negative bid is below the minimum", -5, 5000, 1500, V::kBelowMinimum},
      {"minimum 0 and nothing typed: silent", 0, 5000, 0, V::kZeroSilent},
      {"ten digits count as more than any cash", INT64_MAX, 2147483647, 0, V::kOfferAllCash},
      {"a minimum past 31 bits", 3000000000LL, 2147483647, 0x80000000u, V::kCannotCover},
      {"a bid below a minimum past 31 bits", 100, 2147483647, 0x80000000u, V::kBelowMinimum},
  };
  for (const auto& c : cases) EXPECT_EQ(Auction_CheckBid(c.bid, c.cash, c.minimum), c.verdict) << c.what;
}

}  // namespace

// ---- the page ----

namespace {

std::vector<PartRecord> gTypes;
std::vector<int32_t> gSpoken;
std::vector<std::vector<uint32_t>> gBids;
intptr_t gBidAnswer = DB_SUCCESS;
uint32_t gNow = 5000;

PartRecord Type(uint32_t id, uint32_t parent, const char* name, uint32_t compat = 0) {
  PartRecord r{};
  r.mAptId = id;
  r.mParentAptId = parent;
  r.mBlockFamilyCompatibility = compat;
  std::snprintf(r.mAptName, sizeof r.mAptName, "%s", name);
  return r;
}

intptr_t TreeBlock() {
  auto* bytes = new uint8_t[sizeof(DbAptSubtreeResult) + gTypes.size() * sizeof(PartRecord)]();
  auto* tree = reinterpret_cast<DbAptSubtreeResult*>(bytes);
  tree->count = static_cast<uint32_t>(gTypes.size());
  tree->records = reinterpret_cast<PartRecord*>(bytes + sizeof(DbAptSubtreeResult));
  std::memcpy(static_cast<void*>(tree->records), gTypes.data(), gTypes.size() * sizeof(PartRecord));
  return reinterpret_cast<intptr_t>(bytes);
}

const tAuctionDb kFakeDb = {
    [](uint32_t, DbStatusWord* w) { return DbSetStatus(w, DB_FAILURE), 1; },
    [](intptr_t) {},
    [](uint32_t, DbStatusWord* w) { return DbSetStatus(w, DB_FAILURE), 1; },
    [](intptr_t) {},
    [](uint32_t, DbStatusWord* w) { DbSetStatus(w, DB_FAILURE); },
    [](intptr_t) {},
    [](uint32_t persona, uint32_t auction, uint32_t amount, DbStatusWord* w) {
      gBids.push_back({persona, auction, amount});
      DbSetStatus(w, gBidAnswer);
    },
    [](intptr_t* out) {
      *out = TreeBlock();
      return 1;
    },
    [](intptr_t tree) {
      if (!DbIsStatusCode(tree)) delete[] reinterpret_cast<uint8_t*>(tree);
    },
};

class AuctionPage : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);
    ASSERT_EQ(GInetIO::Startup(nullptr, nullptr, nullptr, nullptr), GINET_STARTED);
    gTypes = {Type(0, 0, "==root=="),        Type(36001, 0, "Engine"),
              Type(160001, 36001, "Engine Block"), Type(280001, 36001, "Cam", 1),
              Type(37001, 0, "Exhaust"),     Type(300001, 37001, "Muffler"),
              Type(2001, 0, "Body"),         Type(30001, 2001, "Rear Spoiler")};
    gSpoken.clear();
    gBids.clear();
    gBidAnswer = DB_SUCCESS;
    gNow = 5000;
    Auction_SetDb(&kFakeDb);
    Auction_SetSpeech([](int32_t code, const void*) { gSpoken.push_back(code); });
    Auction_SetClock([] { return gNow; });
    gGmeSetupLocalPersona.store(5001);
  }
  void TearDown() override {
    if (auction_) GDestroyWidget(auction_);
    GInetIO::Shutdown();
    if (entries_) fakedb::Free(entries_);
    Auction_SetDb(nullptr);
    Auction_SetSpeech(nullptr);
    Auction_SetClock(nullptr);
    GHClearTrustedHosts();
    gGmeSetupLocalPersona.store(0);
    Caches::TearDown();
  }
  // The page's auction widget as its description makes it.
  void Open(const char* page) {
    GUI* w = GCreateWidget(GString((std::string("Screens\\") + page + ".gui").c_str()), GString("<AUCVIEW>"),
                           GString("VAuction"), page_);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsA("VAuction"));
    auction_ = static_cast<VAuction*>(w);
    if (!auction_->mAdsId) auction_->InitParts();
    ASSERT_NE(auction_->mAdsId, 0u);
  }
  // The address table answered with these rows.
  void HoldUrls(const std::vector<std::pair<uint32_t, std::string>>& rows) {
    EXPECT_EQ(Quelm_GetUrl(5), nullptr);  // asks for the table
    std::vector<uint8_t> entries(std::max<size_t>(rows.size(), 1) * kDbUrlEntrySize);
    for (size_t i = 0; i < rows.size(); ++i) {
      fakedb::Put32(entries, i * kDbUrlEntrySize, rows[i].first);
      std::memcpy(entries.data() + i * kDbUrlEntrySize + 4, rows[i].second.c_str(),
                  std::min<size_t>(rows[i].second.size(), kDbUrlEntrySize - 4));
    }
    entries_ = fakedb::NewBlock(entries);
    std::vector<uint8_t> head(sizeof(DbListResult));
    DbListResult list{};
    list.count = static_cast<uint32_t>(rows.size());
    list.entries = reinterpret_cast<void*>(entries_);
    std::memcpy(head.data(), &list, sizeof list);
    const fakedb::tPost* post = fakedb::Last("urls");
    ASSERT_NE(post, nullptr);
    fakedb::Answer(post->word, fakedb::NewBlock(head));
  }
  void HoldDemoUrls() {
    HoldUrls({{5, "http://127.0.0.1:9/auction/cars-%d.html"},
              {6, "http://127.0.0.1:9/auction/mycars-%d.html"},
              {7, "http://127.0.0.1:9/auction/parts-%d-%d-%d.html"},
              {8, "http://127.0.0.1:9/auction/myparts-%d.html"},
              {21, "http://127.0.0.1:9/auction/done-%d.html"},
              {22, "http://127.0.0.1:9/auction/partsdone-%s.html"},  // a format that does not suit
              {59, "http://127.0.0.1:9/auction/deal-%d.html"}});
  }
  GHDocument* Ads() { return static_cast<GHDocument*>(GGetWidget(auction_->mAdsId)); }
  std::string AdsUrl() { return Str(Ads()->mURL); }
  std::string LoadMessage() {
    GUI* m = auction_->FindChild("<LOADMESSAGE>");
    return m ? Str(m->GetText()) : "?";
  }
  GButton* Button(const char* name) {
    GUI* b = auction_->FindChild(name);
    return b && b->IsA("GButton") ? static_cast<GButton*>(b) : nullptr;
  }
  void Check(const char* name) {
    GButton* b = Button(name);
    ASSERT_NE(b, nullptr) << name;
    b->SetCheck(1);
    auction_->OnChildNotify(b, BEVENT_CHECKED, 1, 0);
  }
  // A script under the page's auction widget from the given page, running the one statement.
  void RunCommand(const std::string& statement, const char* sourceUrl) {
    auto* script = new GScript(auction_);
    script->SetSourceUrl(GString(sourceUrl));
    script->Parse(GString(statement.c_str()));
    script->Restart();
    ASSERT_EQ(script->mStatements.GetCount(), 1u);
    static_cast<GScriptStatement*>(script->mStatements.GetAt(0))->Execute(script, 0);
    GDestroyWidget(script);
  }
  VAuction* auction_ = nullptr;
  intptr_t entries_ = 0;
};

TEST_F(AuctionPage, PartsAuctionSearchesOnlyOnceAPartTypeIsChosen) {
  HoldDemoUrls();
  Open("PartAuctions");
  EXPECT_EQ(auction_->mDealerID, DBDID_kPartsAuction);
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "") << "no part type: no search";
  EXPECT_EQ(LoadMessage(), TextOf("kTxtSelectPartddd")) << "the page asks for a part type";
  EXPECT_EQ(auction_->mSearchPending, 0);

  // A type without the compatibility flag searches with 0; the page's "loading" line shows.
  auction_->mPartType = 300001;
  auction_->mSearchPending = 1;
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/parts-14-300001-0.html");
  EXPECT_EQ(LoadMessage(), "Loading SEARCH RESULTS . . .");

  // A compatible type with no current car: -1.
  auction_->mPartType = 280001;
  auction_->mSearchPending = 1;
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/parts-14-280001--1.html");

  // Completed parts: the server's format takes a text where the id is given, so there is no
  // address and the frame keeps what it had.
  Check("<COMPLETED>");
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/parts-14-280001--1.html");
}

TEST_F(AuctionPage, TheFilterMenuOffersThePartTypesUnderTheirCategories) {
  Open("PartAuctions");
  GUI* filter = auction_->FindChild("<FILTER>");
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->IsVisible());
  EXPECT_EQ(Str(filter->GetText()), TextOf("kTxtSelectPartddd"));
  auto* menu = static_cast<GMenu*>(auction_->FindChild("<MENU>"));
  ASSERT_EQ(menu->GetItemCount(), 3);
  EXPECT_FALSE(menu->IsVisible());
  GMenu* power = menu->GetSubMenuAt(0);
  ASSERT_NE(power, nullptr);
  ASSERT_EQ(power->GetItemCount(), 2);  // the engine's parts and the exhaust's, each a group
  GMenu* engine = power->GetSubMenuAt(0);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->GetItemCount(), 2);
  EXPECT_EQ(Str(engine->GetItemTextAt(0)), "Cam");
  EXPECT_EQ(engine->GetItemDataAt(0), 280001);
  EXPECT_EQ(Str(engine->GetItemTextAt(1)), "Engine Block");
}

TEST_F(AuctionPage, MyListingsSwitchTheAuctioneerForTheVisit) {
  HoldDemoUrls();
  Open("PlayerAuctions");
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/cars--1.html");
  GUI* more = auction_->FindChild("<MOREINFO>");
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->IsVisible());
  EXPECT_FALSE(more->IsEnabled()) << "nothing picked yet";

  Check("<MYCARS>");
  auction_->OnTick(1);
  EXPECT_EQ(auction_->mDealerID, DBDID_kMyAuctions);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/mycars-5001.html");
  Check("<COMPLETED>");
  Button("<MYCARS>")->SetCheck(0);
  auction_->OnTick(1);
  EXPECT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/done-20.html") << "still auctioneer 20";
}

TEST_F(AuctionPage, RefreshTwiceWithinASecondReloadsOnce) {
  HoldDemoUrls();
  Open("GM");
  auction_->OnTick(1);
  ASSERT_EQ(AdsUrl(), "http://127.0.0.1:9/auction/cars-8.html");
  GButton* refresh = Button("Refresh");
  ASSERT_NE(refresh, nullptr);
  const int32_t first = Ads()->mRequest;
  refresh->DispatchEvent(BEVENT_PRESSED, 0, 0);
  const int32_t second = Ads()->mRequest;
  EXPECT_NE(second, first) << "the first press reloads";
  gNow += 99;
  refresh->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Ads()->mRequest, second) << "a press within the second is ignored";
  gNow += 1;
  refresh->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_NE(Ads()->mRequest, second) << "a second later it reloads again";
}

TEST_F(AuctionPage, ViewCarPicksFromTrustedPagesOnly) {
  HoldDemoUrls();
  Open("GM");
  auction_->OnTick(1);  // the first search, which forgets any pick
  Auction_SetLogoFlag(0);
  RunCommand("Auctions_ViewCar(11, 22, 3, 1, 77)", "");
  EXPECT_EQ(Auction_Selection().instanceId, 11u);
  EXPECT_EQ(Auction_Selection().vehicleId, 22u);
  EXPECT_EQ(Auction_Selection().skinId, 3u);
  EXPECT_EQ(Auction_Selection().skinByte, 1);
  EXPECT_EQ(Auction_PickedId(), 77u);

  // An empty vehicle id clears the pick.
  RunCommand("Auctions_ViewCar(11, , 3, 1, 77)", "");
  EXPECT_TRUE(Auction_Selection().IsEmpty());
  EXPECT_EQ(Auction_PickedId(), 0u);

  // Junk counts as empty; a flag byte out of range leaves the pick made without it.
  RunCommand("Auctions_ViewCar(11, 22x, 3, 1, 77)", "");
  EXPECT_TRUE(Auction_Selection().IsEmpty());

  // A page of a host the address table does not name: nothing happens.
  RunCommand("Auctions_ViewCar(11, 22, 3, 1, 77)", "http://203.0.113.9/auction/cars-8.html");
  EXPECT_TRUE(Auction_Selection().IsEmpty());
  EXPECT_EQ(Auction_PickedId(), 0u);
  // The host the address table names for the auction pages may.
  RunCommand("Auctions_ViewCar(11, 22, 3, 1, 77)", "http://127.0.0.1:9/auction/cars-8.html");
  EXPECT_EQ(Auction_PickedId(), 77u);

  // The more-information button follows the pick.
  auction_->OnTick(1);
  EXPECT_TRUE(auction_->FindChild("<MOREINFO>")->IsEnabled());

  // Info with an empty argument forgets the pick and opens nothing.
  RunCommand("Auctions_Info(, 77)", "");
  EXPECT_EQ(Auction_PickedId(), 0u);
}

TEST_F(AuctionPage, PlacingABid) {
  Open("GM");
  boxtest::gSeen.clear();
  EXPECT_EQ(auction_->PlaceBid(77, 11, 2500), 1);
  ASSERT_EQ(gBids.size(), 1u);
  EXPECT_EQ(gBids[0], (std::vector<uint32_t>{5001, 77, 2500}));
  EXPECT_EQ(gSpoken, std::vector<int32_t>{80});
  EXPECT_EQ(auction_->mBidFlag, 1);
  EXPECT_EQ(auction_->mReloadPending, 1) << "the results reload on the next frame";
  ASSERT_FALSE(boxtest::gSeen.empty());
  EXPECT_EQ(boxtest::gSeen.back().text, TextOf("kTxtBidAmountHeld"));

  // An auction gone meanwhile: "over", and 1 so the caller reloads; other refusals answer 0.
  for (intptr_t code : {intptr_t{DB_INVALID_AD}, intptr_t{DB_AD_EXPIRED}}) {
    gBidAnswer = code;
    gSpoken.clear();
    EXPECT_EQ(auction_->PlaceBid(77, 11, 2500), 1) << code;
    EXPECT_EQ(gSpoken, std::vector<int32_t>{83});
    EXPECT_EQ(boxtest::gSeen.back().text.rfind(TextOf("kTxtQLMTS_AUCTION_OVER"), 0), 0u) << boxtest::gSeen.back().text;
  }
  gBidAnswer = DB_NOT_ENOUGH_MONEY;
  EXPECT_EQ(auction_->PlaceBid(77, 11, 2500), 0);
}

TEST_F(AuctionPage, GreetsOnArrivalAndSpeaksOnLeaving) {
  Open("GM");
  auction_->mBidFlag = 1;
  auction_->DispatchEvent(GEVENT_INITIALUPDATE, 0, 0);
  EXPECT_EQ(auction_->mBidFlag, 0) << "a new visit has placed no bid";
  auction_->OnExit(2, nullptr);
  auction_->mBidFlag = 1;
  auction_->OnExit(2, nullptr);
  EXPECT_EQ(gSpoken, (std::vector<int32_t>{10, 71, 70}));
}

}  // namespace

namespace {

// Every widget of the class below the widget, in id order.
void Collect(GUI* widget, const char* cls, std::vector<GUI*>* out) {
  for (uint32_t i = 0; widget && i < widget->GetChildCount(); ++i) {
    GUI* child = widget->GetChild(i, GORDER_ID);
    if (!child) continue;
    if (child->IsA(cls)) out->push_back(child);
    Collect(child, cls, out);
  }
}

// The demo's generated result page through the real HTML view: its links call the page commands.
TEST_F(AuctionPage, TheDemosResultPageLinksPickAndOpen) {
  std::string install;
  ASSERT_TRUE(host::InstallFolder(install));
  const std::string pages = testsupport::InBuild("demo/Web/auction");
  ASSERT_TRUE(std::filesystem::exists(pages + "/cars_-1.html")) << "tools/mkweb makes the pages";
  // The pages as the install's own (trusted as such) when the install is the demo; else as the
  // named host's copy would be: the test trusts the folder's pages through the install alone.
  if (std::filesystem::weakly_canonical(install) != std::filesystem::weakly_canonical(testsupport::InBuild("demo")))
    GTEST_SKIP() << "the test's install folder is not the demo: " << install;
  HoldUrls({{5, "file://" + pages + "/cars_%d.html"}});
  Open("PlayerAuctions");
  auction_->OnTick(1);
  ASSERT_EQ(AdsUrl(), "file://" + pages + "/cars_-1.html");
  std::vector<GUI*> links;
  for (int i = 0; i < 200 && links.empty(); ++i) {
    GInetIO::Get()->Deliver();
    GProcessEvents();
    Collect(Ads(), "GHRef", &links);
    if (links.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(links.size(), 4u) << "two lots, each with the car's name and its Bid link";
  Auction_SetLogoFlag(0);
  auto* link = static_cast<GHRef*>(links[0]);
  ASSERT_NE(link->mScriptId, 0u) << "a script link of a trusted page";
  link->OnPressed();
  GProcessEvents();
  // The link's script runs on the toolkit's idle passes.
  if (auto* script = static_cast<GScript*>(GGetWidget(link->mScriptId))) script->Run(1);
  EXPECT_EQ(Auction_Selection().instanceId, 70001u);
  EXPECT_EQ(Auction_Selection().vehicleId, 1001u);
  EXPECT_EQ(Auction_PickedId(), 9002u);
}

}  // namespace

namespace {

// The item view over its description, with the persona's cash and storage held by the caches.
class AuctionView : public AuctionPage {
 protected:
  void SetUp() override {
    AuctionPage::SetUp();
    GUI* made = FeCreateNamedDialog("PartViewAuc", "VAuctionInfo", page_);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsA("VAuctionInfo"));
    view_ = static_cast<VAuctionInfo*>(made);
    view_->Open();
    view_->mItemSize = 1;
    boxtest::gSeen.clear();
  }
  void TearDown() override {
    if (view_) GDestroyWidget(view_);
    boxtest::gAnswer = nullptr;
    AuctionPage::TearDown();
  }
  void Hold(int32_t cash, uint32_t capacity = 100, uint32_t held = 0) {
    gFeCaches.persona->Invalidate(0);
    gFeCaches.persona->Get(kFeWaitNone, false);
    const fakedb::tPost* post = fakedb::Last("persona");
    ASSERT_NE(post, nullptr);
    std::vector<uint8_t> record(196, 0);
    fakedb::Put32(record, 2, 5001);
    fakedb::Put32(record, 32, static_cast<uint32_t>(cash));
    fakedb::Put32(record, 133, capacity);
    fakedb::Put32(record, 137, held);
    fakedb::Answer(post->word, fakedb::NewBlock(record, 256));
    ASSERT_NE(gFeCaches.persona->Get(kFeWaitNone, false), nullptr);
  }
  // The record's words that the checks read: seller, high bidder, minimum, ended.
  void Terms(int32_t seller, uint32_t bidder, uint32_t minimum, uint32_t ended) {
    std::memset(view_->mItem, 0, sizeof view_->mItem);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) view_->mItem[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(2, 9003);
    std::memcpy(view_->mItem + 6, "Spark Plug Parts", 16);
    std::memcpy(view_->mItem + 108, "A description", 13);
    view_->mItem[92] = 0xEF;  // 2031
    view_->mItem[93] = 0x07;
    view_->mItem[94] = 4;
    view_->mItem[96] = 12;
    put(380, static_cast<uint32_t>(seller));
    put(384, bidder);
    put(388, minimum);
    put(392, ended);
  }
  void Type(const char* text) { view_->FindChild("<EDIT>")->SetText(GString(text)); }
  std::string Edit() { return Str(view_->FindChild("<EDIT>")->GetText()); }
  VAuctionInfo* view_ = nullptr;
};

TEST_F(AuctionView, DetailsIconsAndTheBidField) {
  Terms(5002, 7000, 1500, 0);
  view_->Fill(0);
  view_->SetIcons(5001);
  auto* details = static_cast<GListBox*>(view_->FindChild("<DETAILS>"));
  ASSERT_EQ(details->GetRowCount(), 6);
  EXPECT_EQ(Str(details->GetItem(2, 0)->mText), TextOf("kTxtOfferedBy"));
  EXPECT_EQ(Str(details->GetItem(2, 1)->mText), "Spark Plug Parts");
  EXPECT_EQ(Edit(), "1500");
  EXPECT_TRUE(view_->FindChild("<DESC>")->IsVisible()) << "a player's lot shows its description";
  EXPECT_TRUE(view_->FindChild("<OK>")->IsVisible());
  EXPECT_FALSE(view_->FindChild("<BIDICONS>")->IsVisible());

  // The player leads: no bid field, no OK, the standing icon; a dealer's lot hides its description.
  Terms(14, 5001, 1600, 0);
  view_->Fill(0);
  view_->SetIcons(5001);
  for (const char* hidden : {"<FLUFF>", "<EDIT>", "<MINBID>", "<OK>"})
    EXPECT_FALSE(view_->FindChild(hidden)->IsVisible()) << hidden;
  EXPECT_TRUE(view_->FindChild("<BIDICONS>")->IsVisible());
  EXPECT_FALSE(view_->FindChild("<DESC>")->IsVisible());
}

TEST_F(AuctionView, BidChecksKeepTheDialogOpenWhereTheyRefuse) {
  Hold(5000);
  Terms(5002, 7000, 1500, 0);

  // An empty field asks for the minimum and puts it back.
  Type("");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_NE(boxtest::gSeen[0].text.find(Str(FeFormatMoney(1500, 1))), std::string::npos) << boxtest::gSeen[0].text;
  EXPECT_EQ(Edit(), "1500");
  EXPECT_EQ(view_->mBid, 0);

  // More than the cash with the cash above the minimum: Yes bids all of it.
  boxtest::gSeen.clear();
  Type("9000");
  view_->OnExit(2, nullptr);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxYesNo);
  EXPECT_EQ(view_->mBid, 5000);

  // No: the dialog stays, nothing bid.
  boxtest::gSeen.clear();
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxSecond; };
  Type("9000");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  EXPECT_EQ(view_->mBid, 0);
  boxtest::gAnswer = nullptr;

  // Cash equal to the minimum cannot cover a larger bid.
  Hold(1500);
  boxtest::gSeen.clear();
  Type("9000");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtCannotCoverBid"));

  // Ten digits read as more than any cash, never as a wrapped small bid.
  Hold(1000);
  boxtest::gSeen.clear();
  Type("4294968796");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  EXPECT_EQ(view_->mBid, 0);

  // A minimum of 0 and nothing typed: silent, and open.
  Hold(5000);
  Terms(5002, 7000, 0, 0);
  boxtest::gSeen.clear();
  Type("");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  EXPECT_TRUE(boxtest::gSeen.empty());

  // No room in the storage: refused before the bid is read.
  Hold(5000, 10, 10);
  Terms(5002, 7000, 100, 0);
  boxtest::gSeen.clear();
  Type("200");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  EXPECT_EQ(view_->mBid, 0);
}

TEST_F(AuctionView, AnEngineBlockFromThePartsAuctioneerWarnsFirst) {
  Hold(5000);
  Terms(14, 0, 100, 0);
  view_->mPart.mAptId = 160001;
  boxtest::gAnswer = [](GUI*, int32_t) { return kFeBoxSecond; };
  Type("200");
  EXPECT_EQ(view_->OnExit(2, nullptr), 0);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, TextOf("kTxtEngineBlockWarning"));
  EXPECT_EQ(view_->mBid, 0);
  boxtest::gAnswer = nullptr;
  boxtest::gSeen.clear();
  view_->OnExit(2, nullptr);
  EXPECT_EQ(view_->mBid, 200);
}

TEST_F(AuctionView, FocusingTheBidFieldSpeaksOnce) {
  GUI* edit = view_->FindChild("<EDIT>");
  view_->OnChildNotify(edit, EEVENT_BEGINEDIT, 0, 0);
  view_->OnChildNotify(edit, EEVENT_BEGINEDIT, 0, 0);
  EXPECT_EQ(gSpoken, std::vector<int32_t>{81});
  EXPECT_EQ(view_->mBidSelect, 1);
}

}  // namespace

namespace {

uint32_t gServedPart = 0;       // the part id the fetch answers with (0: a failed fetch)
std::vector<uint8_t> gServedItem;  // the auction record the item fetch answers with (empty: refused)
int gFreedBlocks = 0;

const tAuctionDb kServingDb = {
    [](uint32_t, DbStatusWord* w) {
      if (!gServedPart) return DbSetStatus(w, DB_FAILURE), 1;
      auto* bytes = new uint8_t[sizeof(DbCatalogPartList) + sizeof(PartRecord)]();
      auto* list = reinterpret_cast<DbCatalogPartList*>(bytes);
      list->count = 1;
      list->records = reinterpret_cast<PartRecord*>(bytes + sizeof(DbCatalogPartList));
      list->records[0].mPartId = gServedPart;
      list->records[0].mAptId = 300001;
      std::snprintf(list->records[0].mDisplayName, sizeof list->records[0].mDisplayName, "Borla Roar");
      DbSetStatus(w, reinterpret_cast<intptr_t>(bytes));
      return 1;
    },
    [](intptr_t r) {
      if (DbIsStatusCode(r)) return;
      ++gFreedBlocks;
      delete[] reinterpret_cast<uint8_t*>(r);
    },
    [](uint32_t, DbStatusWord* w) { return DbSetStatus(w, DB_FAILURE), 1; },
    [](intptr_t) {},
    [](uint32_t, DbStatusWord* w) {
      if (gServedItem.empty()) return DbSetStatus(w, DB_FAILURE);
      auto* item = new DbAuctionItem{};
      std::memcpy(item->reply, gServedItem.data(), kDbAuctionItemSize);
      DbSetStatus(w, reinterpret_cast<intptr_t>(item));
    },
    [](intptr_t r) {
      if (DbIsStatusCode(r)) return;
      ++gFreedBlocks;
      delete reinterpret_cast<DbAuctionItem*>(r);
    },
    [](uint32_t persona, uint32_t auction, uint32_t amount, DbStatusWord* w) {
      gBids.push_back({persona, auction, amount});
      DbSetStatus(w, DB_SUCCESS);
    },
    [](intptr_t* out) {
      *out = TreeBlock();
      return 1;
    },
    [](intptr_t tree) {
      if (!DbIsStatusCode(tree)) delete[] reinterpret_cast<uint8_t*>(tree);
    },
};

class AuctionItemView : public AuctionView {
 protected:
  void SetUp() override {
    AuctionView::SetUp();
    Auction_SetDb(&kServingDb);
    gServedPart = 70072;
    gFreedBlocks = 0;
    const auto records = PythonRecords();
    ASSERT_EQ(records.size(), 2u);
    gServedItem = records[0];  // auction 7001, minimum 2300
    FeTrackerStart();
    boxtest::gTickStep = 1;  // the toolkit's idle step, and with it the tracker's poll, runs as boxes run
  }
  void TearDown() override {
    boxtest::gTickStep = 0;
    FeTrackerStop();
    AuctionView::TearDown();
  }
};

TEST_F(AuctionItemView, AnItemIsFetchedShownAndBidOn) {
  Hold(50000);
  Open("PartAuctions");
  std::vector<std::string> dialogs;
  boxtest::gAnswer = [&dialogs](GUI* box, int32_t style) -> int32_t {
    if (style == kFeBoxCancel) return 0;  // the fetch boxes end themselves
    if (!box->IsA("VAuctionInfo")) return kFeBoxFirst;
    dialogs.push_back(Str(box->FindChild("<NAME>")->GetText()));
    box->FindChild("<EDIT>")->SetText(GString("2400"));
    return kFeBoxFirst;
  };
  EXPECT_EQ(auction_->ShowItem(7001, 70072), kFeBoxFirst);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Borla Roar"});
  EXPECT_EQ(auction_->mFetchedPart.mPartId, 70072u);
  ASSERT_EQ(gBids.size(), 1u);
  EXPECT_EQ(gBids[0], (std::vector<uint32_t>{5001, 7001, 2400}));
  EXPECT_EQ(auction_->mReloadPending, 1);
  EXPECT_EQ(gFreedBlocks, 2) << "the tracker frees the fetched blocks once copied";

  // A part that is gone, or an auction record of another auction: no dialog, no bid.
  dialogs.clear();
  gBids.clear();
  gServedPart = 0;
  EXPECT_EQ(auction_->ShowItem(7001, 70072), 0);
  gServedPart = 70072;
  EXPECT_EQ(auction_->ShowItem(7002, 70072), 0);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(gBids.empty());
}

}  // namespace

namespace {

// The car view of a car auction asks the page for its car (event 97): the pick, or nothing.
TEST_F(AuctionPage, TheCarViewShowsThePickedCar) {
  Open("GM");
  auction_->OnTick(1);
  GUI* car = auction_->FindChild("<CAR>");
  ASSERT_NE(car, nullptr);
  car->DispatchEvent(GEVENT_BEGIN, 0, 0);  // binds the query, forgets any pick
  RunCommand("Auctions_ViewCar(11,22,3,1,77)", "");
  tCarRef asked;
  asked.instanceId = 99;
  EXPECT_EQ(car->DispatchEvent(97, reinterpret_cast<GEventParam>(&asked), 0), 1);
  EXPECT_EQ(asked.instanceId, 11u);
  EXPECT_EQ(asked.vehicleId, 22u);
  EXPECT_EQ(asked.skinId, 3u);
  EXPECT_EQ(asked.skinByte, 1);
  RunCommand("Auctions_ViewCar(11,,3,1,77)", "");
  EXPECT_EQ(car->DispatchEvent(97, reinterpret_cast<GEventParam>(&asked), 0), 1);
  EXPECT_TRUE(asked.IsEmpty());

  // The name above it empties with the pick.
  GUI* name = auction_->FindChild("<CARNAME>");
  ASSERT_NE(name, nullptr);
  name->SetText(GString("old"));
  name->DispatchEvent(GEVENT_IDLE, 0, 0);
  EXPECT_EQ(Str(name->GetText()), "");
}

// A bid the server takes is heard: the dealer's "bident" line (a 500 Hz tone in the demo's bank) is
// recorded on SDL's disk audio driver, and sox finds its pitch.
TEST_F(AuctionPage, APlacedBidIsHeard) {
  if (!disksound::HaveSox()) GTEST_SKIP() << "no sox";
  const tGameOptions saved = gGameOptions;
  Open("GM");
  Auction_SetSpeech(nullptr);
  const std::string raw = env_.path("bid.raw");
  ASSERT_TRUE(disksound::Start(raw));
  Speech_LoadDealer(0);
  EXPECT_EQ(auction_->PlaceBid(77, 11, 2500), 1);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return disksound::RoughFrequency(raw) > 300; }, 30));
  const double pitch = disksound::RoughFrequency(raw);
  disksound::Stop();
  gGameOptions = saved;
  EXPECT_GT(pitch, 300) << "bident";
  EXPECT_LT(pitch, 700) << "bident";
}

}  // namespace
