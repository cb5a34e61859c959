// The auction house's lots as the server keeps them: the item record an auction-item request (406)
// answers with (the 396 bytes of the reply, layout below) and the bids (115) placed on a lot, with
// their refusals: an unknown lot (128, the client's 47), a lot past its end (127, 48), a bid above
// the bidder's cash (133, 15) and a session with no persona (135, 7). The store is seeded with a
// lot for each kind of auction page the demo shows.
#include <string>
#include <vector>

#include "replies.h"
#include "server.h"

namespace dbs {

bool AuctionLotItem(const Request& r);
bool AuctionLotBid(const Request& r);

namespace {

// Offsets of the item record: message id, auction id, seller, opening bid, high bidder, price, the
// end's six words, description, seller id, high bidder's persona, minimum bid, ended flag.
constexpr size_t kItemSize = 396;
constexpr size_t kSeller = 6, kOpening = 37, kBidder = 41, kPrice = 72, kEnd = 92, kDescription = 108;
constexpr size_t kSellerId = 380, kBidderId = 384, kMinimum = 388, kEnded = 392;
constexpr size_t kNameField = 31, kDescriptionField = 272;
// The server's refusals of a bid.
constexpr uint32_t kBelowMinimum = 1, kExpired = 127, kUnknown = 128, kNoCash = 133, kNoPersona = 135;
// A bid must beat the price by this much.
constexpr int64_t kIncrement = 100;

Schema lots(
    "CREATE TABLE IF NOT EXISTS auction_lots(auction_id INTEGER PRIMARY KEY, dealer INTEGER NOT NULL,"
    " item_key INTEGER NOT NULL, vehicle_id INTEGER NOT NULL DEFAULT 0, skin_id INTEGER NOT NULL DEFAULT 0,"
    " seller TEXT NOT NULL, seller_id INTEGER NOT NULL, opening INTEGER NOT NULL, price INTEGER NOT NULL DEFAULT 0,"
    " bidder TEXT NOT NULL DEFAULT '', bidder_id INTEGER NOT NULL DEFAULT 0, minimum INTEGER NOT NULL,"
    " ends TEXT NOT NULL, ended INTEGER NOT NULL DEFAULT 0, expired INTEGER NOT NULL DEFAULT 0,"
    " part_type INTEGER NOT NULL DEFAULT 0, description TEXT NOT NULL DEFAULT '')");

void Seed(sqlite3* store, sqlite3*) {
  // The demo web's auction pages (tools/mkweb/auctions.py); a store that has the keys keeps its own.
  Exec(store,
       "INSERT OR IGNORE INTO url_table VALUES (5, 'http://127.0.0.1:43330/auction/cars_%d.html'),"
       " (6, 'http://127.0.0.1:43330/auction/mycars.html?persona=%d'),"
       " (7, 'http://127.0.0.1:43330/auction/parts.html?dealer=%d&type=%d&fits=%d'),"
       " (8, 'http://127.0.0.1:43330/auction/myparts.html?persona=%d'),"
       " (21, 'http://127.0.0.1:43330/auction/done_%d.html'),"
       " (22, 'http://127.0.0.1:43330/auction/partsdone.html?dealer=%d'),"
       " (59, 'http://127.0.0.1:43330/auction/deal_%d.html')",
       {});
  bool any = false;
  Exec(store, "SELECT 1 FROM auction_lots LIMIT 1", {}, nullptr, &any);
  if (any) return;
  // Cars show the demo's one car model (instance 70001, vehicle 1001); parts are the demo's loose parts.
  Exec(store,
       "INSERT INTO auction_lots(auction_id, dealer, item_key, vehicle_id, skin_id, seller, seller_id, opening,"
       " price, bidder, bidder_id, minimum, ends, ended, expired, part_type, description) VALUES"
       " (9001, 8, 70001, 1001, 1, 'Original GM', 8, 12000, 0, '', 0, 12000, '2031-06-30 18:00:00', 0, 0, 0, ''),"
       " (9002, -1, 70001, 1001, 1, 'Vexa', 5002, 9000, 9500, 'Tarmac Jo', 5003, 9600, '2031-05-01 20:30:00', 0, 0,"
       "  0, 'Weekend car, garage kept. New tyres all round.'),"
       " (9003, 14, 70072, 0, 0, 'Spark Plug Parts', 14, 400, 0, '', 0, 400, '2031-04-12 09:15:00', 0, 0, 0, ''),"
       " (9004, 14, 70005, 0, 0, 'Vexa', 5002, 150, 220, 'Demo Driver', 5001, 320, '2025-01-10 12:00:00', 1, 1,"
       "  0, 'Barely used.'),"
       " (9005, -1, 70001, 1001, 1, 'Redline', 5004, 30000, 0, '', 0, 30000, '2026-01-01 00:00:00', 0, 1, 0,"
       "  'Ran out of time.')",
       {});
}
CatalogSeed seed{Seed};

uint32_t Arg(const Request& r, size_t at) {
  if (r.len < at + 4) return 0;
  const uint8_t* p = r.payload + at;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
std::string Column(sqlite3_stmt* row, int c) {
  const unsigned char* t = sqlite3_column_text(row, c);
  return t ? reinterpret_cast<const char*>(t) : "";
}
// A text field: at most field - 1 bytes, so that it stays terminated.
void PutText(std::vector<uint8_t>& p, size_t at, const std::string& text, size_t field) {
  for (size_t i = 0; i + 1 < field && i < text.size(); ++i) p[at + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

bool AuctionLotItem(const Request& r) {
  std::vector<uint8_t> p(kItemSize, 0);
  bool found = false;
  EachRow(r.server.db(),
          "SELECT auction_id, seller, opening, bidder, price, CAST(strftime('%Y', ends) AS INTEGER),"
          " CAST(strftime('%m', ends) AS INTEGER), CAST(strftime('%d', ends) AS INTEGER),"
          " CAST(strftime('%H', ends) AS INTEGER), CAST(strftime('%M', ends) AS INTEGER),"
          " CAST(strftime('%S', ends) AS INTEGER), description, seller_id, bidder_id, minimum, ended"
          " FROM auction_lots WHERE auction_id = ?",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            found = true;
            Put16(p, 0, 407);
            Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            PutText(p, kSeller, Column(row, 1), kNameField);
            Put32(p, kOpening, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
            PutText(p, kBidder, Column(row, 3), kNameField);
            Put32(p, kPrice, static_cast<uint32_t>(sqlite3_column_int64(row, 4)));
            for (int i = 0; i < 6; ++i)
              Put16(p, kEnd + 2 * static_cast<size_t>(i), static_cast<uint16_t>(sqlite3_column_int64(row, 5 + i)));
            PutText(p, kDescription, Column(row, 11), kDescriptionField);
            Put32(p, kSellerId, static_cast<uint32_t>(sqlite3_column_int64(row, 12)));
            Put32(p, kBidderId, static_cast<uint32_t>(sqlite3_column_int64(row, 13)));
            Put32(p, kMinimum, static_cast<uint32_t>(sqlite3_column_int64(row, 14)));
            Put32(p, kEnded, static_cast<uint32_t>(sqlite3_column_int64(row, 15)));
          });
  if (found) ReplyOrCut(r, p);
  return found;
}

bool AuctionLotBid(const Request& r) {
  const int64_t lot = Arg(r, 6), amount = Arg(r, 14);
  int64_t expired = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT expired + ended FROM auction_lots WHERE auction_id = ?", {lot}, &expired, &found);
  if (!found) {
    // Lots and classified ads share the id space; an id of neither is refused by the ads' handler.
    bool ad = false;
    Exec(r.server.db(), "SELECT 1 FROM ads WHERE ad_id = ?", {lot}, nullptr, &ad);
    if (ad) return false;
    FailOrCut(r, kUnknown);
    return true;
  }
  const int64_t persona = r.server.SessionOf(r.connection).personaId;
  int64_t cash = 0, minimum = 0;
  bool known = false;
  Exec(r.server.db(), "SELECT cash FROM wallets WHERE persona_id = ?", {persona}, &cash, &known);
  Exec(r.server.db(), "SELECT minimum FROM auction_lots WHERE auction_id = ?", {lot}, &minimum);
  if (persona == 0 || !known) {
    FailOrCut(r, kNoPersona);
  } else if (expired) {
    FailOrCut(r, kExpired);
  } else if (amount > cash) {
    FailOrCut(r, kNoCash);
  } else if (amount < minimum) {
    FailOrCut(r, kBelowMinimum);  // outbid meanwhile: a plain failure
  } else {
    Exec(r.server.db(), "INSERT INTO bids(ad_id, persona_id, amount) VALUES (?, ?, ?)", {lot, persona, amount});
    Exec(r.server.db(),
         "UPDATE auction_lots SET price = ?, bidder_id = ?, minimum = ? + ?,"
         " bidder = COALESCE((SELECT name FROM club_members WHERE persona_id = ?), 'Demo Driver')"
         " WHERE auction_id = ?",
         {amount, persona, amount, kIncrement, persona, lot});
    AcknowledgeOrCut(r, kResultOk);
  }
  return true;
}

}  // namespace dbs
