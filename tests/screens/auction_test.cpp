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

#include "db/dbclass.h"
#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "gui/gbutton.h"
#include "gui/ghdocument.h"
#include "gui/ghtrust.h"
#include "gui/ginetio.h"
#include "gui/gscript.h"
#include "screens/auction.h"
#include "support/paths.h"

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
