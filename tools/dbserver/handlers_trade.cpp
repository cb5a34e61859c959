// Trades between two logged-in players: each side's request is answered to it, and relayed to the
// partner's connections as a push (340 asked, 358 accepted, 359 left, 347 ready, 360 finished);
// every offer or withdrawal sends the partner the changer's whole offer (352, up to 25 parts with
// their part counts, and its cash). A finish hands each side's offered parts, with all their
// sub-parts, and its cash to the other. Refusals come from state_refusals (see
// handlers_persona.cpp).
//
// The house trader (--demo): while the second demo persona has no connection, the server plays it
// in trades asked of it, so that one client alone can try a trade: it accepts at once, offers a
// demo part when the asker first touches the trade, and agrees whenever the asker does.
#include <string>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kContentsSize = 316;
constexpr size_t kEntries = 25;

Schema trades(
    "CREATE TABLE IF NOT EXISTS trades(trade_id INTEGER PRIMARY KEY AUTOINCREMENT, asker INTEGER NOT NULL,"
    " partner INTEGER NOT NULL)");
Schema tradeItems(
    "CREATE TABLE IF NOT EXISTS trade_items(trade_id INTEGER NOT NULL, persona_id INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, value INTEGER NOT NULL, second INTEGER NOT NULL DEFAULT 0)");

uint32_t gHouse = 0;          // the persona the house plays, 0 for none
constexpr int64_t kHousePart = 6101;  // the branded part the house offers (a demo tyre)

uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }
uint32_t Arg(const Request& r, size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0; }

// The other side of a trade; 0 when the trade is unknown or the persona is no side of it.
uint32_t PartnerOf(const Request& r, uint32_t trade) {
  uint32_t other = 0;
  const uint32_t me = Persona(r);
  EachRow(r.server.db(), "SELECT asker, partner FROM trades WHERE trade_id = ?", {int64_t{trade}},
          [&](sqlite3_stmt* row) {
            const auto a = static_cast<uint32_t>(sqlite3_column_int64(row, 0));
            const auto b = static_cast<uint32_t>(sqlite3_column_int64(row, 1));
            other = a == me ? b : b == me ? a : 0;
          });
  return other;
}

void SendTo(const Request& r, uint32_t persona, const std::vector<uint8_t>& payload) {
  for (uint32_t connection : r.server.ConnectionsOf(persona)) {
    Request push{r.server, connection, 0, r.id, r.payload, r.len};
    r.server.Reply(push, payload);
  }
}

// A pushed trade notice: {id, result code at 4, trade key at 8, persona or flag at 12}.
// A withdrawn agreement carries its 0: the flag is never replaced by the sender.
std::vector<uint8_t> Relay(uint16_t id, uint32_t trade, uint32_t value, uint32_t result = 0) {
  std::vector<uint8_t> p(16, 0);
  Put16(p, 0, id);
  Put32(p, 4, result);
  Put32(p, 8, trade);
  Put32(p, 12, value);
  return p;
}

// The trade's asker: only he may finish it.
uint32_t AskerOf(sqlite3* db, uint32_t trade) {
  int64_t asker = 0;
  Exec(db, "SELECT asker FROM trades WHERE trade_id = ?", {int64_t{trade}}, &asker);
  return static_cast<uint32_t>(asker);
}

// One side's offer as the partner is sent it: {352, trade at 2, entries {part, branded part, part
// count} at 6, count at 306, cash at 310}.
std::vector<uint8_t> Contents(sqlite3* db, uint32_t trade, uint32_t owner) {
  std::vector<uint8_t> p(kContentsSize, 0);
  Put16(p, 0, 352);
  Put32(p, 2, trade);
  uint32_t n = 0;
  EachRow(db,
          "SELECT t.value, COALESCE(s.branded_part_id, 0), t.second FROM trade_items t LEFT JOIN store_parts s"
          " ON s.part_id = t.value WHERE t.trade_id = ? AND t.persona_id = ? AND t.kind = 1 ORDER BY t.rowid",
          {int64_t{trade}, int64_t{owner}}, [&](sqlite3_stmt* row) {
            if (n >= kEntries) return;
            Put32(p, 6 + 12 * n, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            Put32(p, 10 + 12 * n, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
            Put32(p, 14 + 12 * n, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
            ++n;
          });
  Put32(p, 306, n);
  int64_t cash = 0;
  Exec(db, "SELECT COALESCE(SUM(value), 0) FROM trade_items WHERE trade_id = ? AND persona_id = ? AND kind = 0",
       {int64_t{trade}, int64_t{owner}}, &cash);
  Put32(p, 310, static_cast<uint32_t>(cash));
  return p;
}

// Whether the house plays the trade's other side: its persona has no connection of its own.
bool HousePlays(const Request& r, uint32_t partner) {
  return gHouse != 0 && partner == gHouse && Persona(r) != gHouse && r.server.ConnectionsOf(gHouse).empty();
}

// The house's turn after the asker's request: a demo tyre of its own offered once (one is made
// when it has none loose to spare), its agreement whenever the asker agrees. Everything it does
// comes after the asker's own request, so the asker's window knows the trade's key by then.
void HouseAnswers(const Request& r, uint32_t trade, bool askerAgrees) {
  sqlite3* db = r.server.db();
  const uint32_t asker = Persona(r);
  bool offered = false;
  Exec(db, "SELECT 1 FROM trade_items WHERE trade_id = ? AND persona_id = ?", {int64_t{trade}, int64_t{gHouse}}, nullptr,
       &offered);
  if (!offered) {
    int64_t part = 0;
    Exec(db,
         "SELECT part_id FROM store_parts WHERE owner_id = ? AND parent_id = 0 AND branded_part_id = ? AND part_id NOT IN"
         " (SELECT value FROM trade_items WHERE kind = 1) ORDER BY part_id LIMIT 1",
         {int64_t{gHouse}, kHousePart}, &part);
    if (part == 0)
      Exec(db, "INSERT INTO store_parts(owner_id, branded_part_id) VALUES (?, ?) RETURNING part_id",
           {int64_t{gHouse}, kHousePart}, &part);
    if (part != 0) {
      Exec(db, "INSERT INTO trade_items VALUES (?, ?, 1, ?, 1)", {int64_t{trade}, int64_t{gHouse}, part});
      SendTo(r, asker, Contents(db, trade, gHouse));
    }
  }
  if (askerAgrees) SendTo(r, asker, Relay(347, trade, 1));
}

void OnAsk(const Request& r) {
  if (AnswerScripted(r)) return;
  const uint32_t partner = Arg(r, 2);
  const bool house = HousePlays(r, partner);
  if (partner == 0 || (r.server.ConnectionsOf(partner).empty() && !house)) return FailOrCut(r, kResultInvalidData);
  int64_t trade = 0;
  Exec(r.server.db(), "INSERT INTO trades(asker, partner) VALUES (?, ?) RETURNING trade_id",
       {int64_t{Persona(r)}, int64_t{partner}}, &trade);
  std::vector<uint8_t> p(12, 0);
  Put16(p, 0, 339);
  Put32(p, 8, static_cast<uint32_t>(trade));
  ReplyOrCut(r, p);
  SendTo(r, partner, Relay(340, static_cast<uint32_t>(trade), Persona(r)));
  if (house) SendTo(r, Persona(r), Relay(358, static_cast<uint32_t>(trade), partner));
}

void OnAction(const Request& r) {
  if (AnswerScripted(r)) return;
  const uint32_t trade = Arg(r, 2), partner = PartnerOf(r, trade);
  if (partner == 0) return FailOrCut(r, kResultInvalidData);
  sqlite3* db = r.server.db();
  uint16_t relay = 0;
  switch (r.id) {
    case 341: relay = 358; break;
    case 343: relay = 359; break;
    case 345: relay = 347; break;
    case 348: {
      if (AskerOf(db, trade) != Persona(r)) return FailOrCut(r, kResultInvalidData);
      relay = 360;
      auto items = [&](const char* sql) {
        std::vector<std::pair<int64_t, int64_t>> out;
        EachRow(db, sql, {int64_t{trade}}, [&](sqlite3_stmt* row) {
          out.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1)});
        });
        return out;
      };
      // Each side's parts go, with everything on them, to the other side; so does its cash.
      for (const auto& [part, from] :
           items("SELECT value, persona_id FROM trade_items WHERE trade_id = ? AND kind = 1")) {
        const int64_t to = from == Persona(r) ? partner : Persona(r);
        for (int64_t id : PartTree(db, static_cast<uint32_t>(part)))
          Exec(db, "UPDATE store_parts SET owner_id = ? WHERE part_id = ?", {to, id});
        Exec(db, "UPDATE store_parts SET parent_id = 0 WHERE part_id = ?", {part});
      }
      for (const auto& [amount, from] :
           items("SELECT value, persona_id FROM trade_items WHERE trade_id = ? AND kind = 0")) {
        const int64_t to = from == Persona(r) ? partner : Persona(r);
        Exec(db, "UPDATE wallets SET cash = cash - ? WHERE persona_id = ?", {amount, from});
        Exec(db, "UPDATE wallets SET cash = cash + ? WHERE persona_id = ?", {amount, to});
      }
      Exec(db, "DELETE FROM trade_items WHERE trade_id = ?", {int64_t{trade}});
      break;
    }
  }
  AcknowledgeOrCut(r, kResultOk);
  SendTo(r, partner, Relay(relay, trade, r.id == 345 ? Arg(r, 6) : Persona(r), r.id == 348 ? 101 : 0));
  if (r.id == 345 && HousePlays(r, partner)) HouseAnswers(r, trade, Arg(r, 6) != 0);
}

void OnUpdate(const Request& r) {
  if (AnswerScripted(r)) return;
  if (r.len < 19) return FailOrCut(r, kResultInvalidData);
  const uint32_t trade = Arg(r, 2), partner = PartnerOf(r, trade);
  if (partner == 0) return FailOrCut(r, kResultInvalidData);
  sqlite3* db = r.server.db();
  const int64_t me = Persona(r), kind = Arg(r, 6), value = Arg(r, 11), second = Arg(r, 15);
  const bool add = r.payload[10] != 0;
  // Cash adds to what the side offers; a withdrawal takes all of it back.
  if (kind == 0 && !add)
    Exec(db, "DELETE FROM trade_items WHERE trade_id = ? AND persona_id = ? AND kind = 0", {int64_t{trade}, me});
  else if (kind != 0 && !add)
    Exec(db, "DELETE FROM trade_items WHERE trade_id = ? AND persona_id = ? AND kind = 1 AND value = ?",
         {int64_t{trade}, me, value});
  if (add)
    Exec(db, "INSERT INTO trade_items VALUES (?, ?, ?, ?, ?)", {int64_t{trade}, me, kind, value, second});
  AcknowledgeOrCut(r, kResultOk);
  // The partner is sent the changer's whole offer; the changer keeps its own.
  SendTo(r, partner, Contents(db, trade, static_cast<uint32_t>(me)));
  if (HousePlays(r, partner)) HouseAnswers(r, trade, false);
}

}  // namespace

void SetTradeHouse(uint32_t persona) { gHouse = persona; }

namespace {

Row rows[] = {{338, OnAsk}, {341, OnAction}, {343, OnAction}, {345, OnAction}, {348, OnAction}, {350, OnUpdate}};

}  // namespace
}  // namespace dbs
