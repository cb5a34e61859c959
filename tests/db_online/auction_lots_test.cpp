// The auction house against the stand-in server: an auction item's record as the item view reads
// it, and the bids the server takes and refuses, each refusal as the code the page handles.
#include <gtest/gtest.h>

#include <string>

#include "db/dbclass.h"
#include "db/dbstatus.h"
#include "db_online/standin.h"
#include "screens/auction.h"

namespace {

using namespace dbonline;

class AuctionLots : public Online {};

TEST_F(AuctionLots, AnItemIsTheRecordTheItemViewReads) {
  DbStatusWord status{0};
  DbGetAuctionItem(9002, &status);
  const intptr_t got = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(got)) << got;
  tAuctionItem item;
  ASSERT_TRUE(Auction_ReadItem(reinterpret_cast<const DbAuctionItem*>(got)->reply, kDbAuctionItemSize, &item));
  DbFreeAuctionItem(got);
  EXPECT_EQ(item.auctionId, 9002u);
  EXPECT_EQ(item.seller, "Vexa");
  EXPECT_EQ(item.sellerId, 5002);
  EXPECT_EQ(item.openingBid, 9000u);
  EXPECT_EQ(item.currentPrice, 9500u);
  EXPECT_EQ(item.highBidder, "Tarmac Jo");
  EXPECT_EQ(item.minimumBid, 9600u);
  EXPECT_EQ(item.endYear, 2031);
  EXPECT_EQ(item.endMonth, 5);
  EXPECT_EQ(item.endHour, 20);
  EXPECT_EQ(item.endMinute, 30);
  EXPECT_EQ(item.ended, 0u);
  EXPECT_EQ(item.description, "Weekend car, garage kept. New tyres all round.");
}

TEST_F(AuctionLots, BidsTakenAndRefused) {
  // A bidder the server keeps no wallet for is no persona of its.
  DbStatusWord nobody{0};
  DbPlaceBid(kPersona, 9001, 12000, &nobody);
  EXPECT_EQ(Wait(nobody), DB_INVALID_PERSONA);
  ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO wallets(persona_id, cash) VALUES (" + std::to_string(kPersona) +
                         ", 25000)"),
            "");
  struct Case {
    const char* what;
    uint32_t lot, amount;
    intptr_t code;
  } cases[] = {
      {"no such lot", 123456, 500, DB_INVALID_AD},
      {"past its end", 9005, 30000, DB_AD_EXPIRED},
      {"ended", 9004, 400, DB_AD_EXPIRED},
      {"more than the cash", 9001, 1000000, DB_NOT_ENOUGH_MONEY},
      {"taken", 9002, 9600, DB_SUCCESS},
      {"below the new minimum", 9002, 9600, DB_FAILURE},
  };
  for (const Case& c : cases) {
    DbStatusWord status{0};
    DbPlaceBid(kPersona, c.lot, c.amount, &status);
    EXPECT_EQ(Wait(status), c.code) << c.what;
  }
  // The taken bid leads the lot now.
  DbStatusWord status{0};
  DbGetAuctionItem(9002, &status);
  const intptr_t got = Wait(status);
  ASSERT_FALSE(DbIsStatusCode(got)) << got;
  tAuctionItem item;
  ASSERT_TRUE(Auction_ReadItem(reinterpret_cast<const DbAuctionItem*>(got)->reply, kDbAuctionItemSize, &item));
  DbFreeAuctionItem(got);
  EXPECT_EQ(item.currentPrice, 9600u);
  EXPECT_EQ(item.highBidderId, kPersona);
  EXPECT_EQ(item.highBidder, "Demo Driver");
  EXPECT_EQ(item.minimumBid, 9700u);
}

}  // namespace
