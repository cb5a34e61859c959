// The junkyard, the persona lookup by name and the used-car lot. 153 a car's scrap value and 192
// its value (acknowledged with the value), 152 scrapping it (acknowledged; the car and its parts go
// to the scrapyard's owner and the scrap value to the seller's cash), 148 the personas of a name
// (answered {148, count, ids}), 141 a lot's cars ({141, lot value, 8 bytes, count, more, entries of
// branded part and price}, state_settings' lot_packet entries a message).
// A car must be the session's persona's: someone else's is answered as an unknown one. A row of
// catalog_refusals makes the server refuse that request with its code; state_settings' lot_empty_first
// puts an empty first message, its more-flag set, before a lot's list.
#include <algorithm>
#include <cstring>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestSize = 10;  // 16-bit id, 32-bit id, zeros
constexpr size_t kLotHeader = 17;
constexpr size_t kLotEntry = 10;
constexpr int64_t kDefaultLotPacket = 10;
constexpr uint32_t kUnknownCar = 1;
constexpr uint32_t kJunkyardOwner = 9;
// The client's largest message holds 4096 bytes.
constexpr size_t kMaxIds = (4096 - 4) / 4;
// What the scrapyard pays, and what a car is worth in trade, against its list price.
constexpr double kScrapShare = 0.1;
constexpr double kTradeInShare = 0.75;

Schema lots(
    "CREATE TABLE IF NOT EXISTS used_lots(entry INTEGER PRIMARY KEY AUTOINCREMENT, lot_key INTEGER NOT NULL,"
    " branded_part_id INTEGER NOT NULL, price INTEGER NOT NULL)");
// A car's scrap value when the store sets one; others get a share of their list price.
Schema scrapValues("CREATE TABLE IF NOT EXISTS scrap_values(vehicle_id INTEGER PRIMARY KEY, value INTEGER NOT NULL)");

// The demo lot (key 1), once: the stock cars players drive, at two thirds of their list price.
void SeedLot(sqlite3* store, sqlite3* catalog) {
  bool any = false;
  Exec(store, "SELECT 1 FROM used_lots WHERE lot_key = 1 LIMIT 1", {}, nullptr, &any);
  if (any) return;
  EachRow(catalog,
          "SELECT BrandedPart.BrandedPartID, BrandedPart.VehiclePrice FROM BrandedPart INNER JOIN StockVehicleAttributes"
          " ON StockVehicleAttributes.BrandedPartID = BrandedPart.BrandedPartID"
          " WHERE StockVehicleAttributes.Class2 NOT IN (3, 4) ORDER BY BrandedPart.BrandedPartID",
          {}, [&](sqlite3_stmt* row) {
            Exec(store, "INSERT INTO used_lots(lot_key, branded_part_id, price) VALUES (1, ?, ?)",
                 {sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1) * 2 / 3});
          });
}
CatalogSeed seedLot{SeedLot};

uint32_t Arg(const Request& r, size_t at) { return commlib::LoadLE32(r.payload + at); }
uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }

uint32_t Refusal(const Request& r) {
  int64_t code = 0;
  Exec(r.server.db(), "SELECT code FROM catalog_refusals WHERE msg_id = ?", {int64_t{r.id}}, &code);
  return static_cast<uint32_t>(code);
}

// The session's persona's car; its branded vehicle in *branded.
bool OwnCar(const Request& r, uint32_t car, uint32_t* branded) {
  bool found = false;
  EachRow(r.server.db(),
          "SELECT branded_part_id FROM store_parts INNER JOIN store_vehicles ON vehicle_id = part_id"
          " WHERE part_id = ? AND owner_id = ?",
          {int64_t{car}, int64_t{Persona(r)}}, [&](sqlite3_stmt* row) {
            found = true;
            *branded = static_cast<uint32_t>(sqlite3_column_int64(row, 0));
          });
  return found;
}

int64_t ListPrice(const Request& r, uint32_t branded) {
  int64_t price = 0;
  if (r.server.catalog())
    Exec(r.server.catalog(), "SELECT VehiclePrice FROM BrandedPart WHERE BrandedPartID = ?", {int64_t{branded}},
         &price);
  return price;
}

uint32_t ScrapValue(const Request& r, uint32_t car, uint32_t branded) {
  int64_t value = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT value FROM scrap_values WHERE vehicle_id = ?", {int64_t{car}}, &value, &found);
  if (!found) value = static_cast<int64_t>(static_cast<double>(ListPrice(r, branded)) * kScrapShare);
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

// The checks every car request passes: its size, a scripted refusal, the car being the sender's.
bool CheckCar(const Request& r, uint32_t* branded) {
  if (r.len < kRequestSize) {
    FailOrCut(r, kResultInvalidData);
    return false;
  }
  if (const uint32_t code = Refusal(r)) {
    FailOrCut(r, code);
    return false;
  }
  if (!OwnCar(r, Arg(r, 2), branded)) {
    FailOrCut(r, kUnknownCar);
    return false;
  }
  return true;
}

void OnScrapValue(const Request& r) {
  uint32_t branded = 0;
  if (CheckCar(r, &branded)) AcknowledgeOrCut(r, kResultOk, ScrapValue(r, Arg(r, 2), branded));
}

void OnScrapCar(const Request& r) {
  uint32_t branded = 0;
  if (!CheckCar(r, &branded)) return;
  sqlite3* db = r.server.db();
  const uint32_t car = Arg(r, 2);
  const int64_t value = ScrapValue(r, car, branded);
  Exec(db, "BEGIN", {});
  bool stored = true;
  for (int64_t id : PartTree(db, car))
    stored = stored && Exec(db, "UPDATE store_parts SET owner_id = ? WHERE part_id = ?", {int64_t{kJunkyardOwner}, id});
  stored = stored && Exec(db, "INSERT OR IGNORE INTO wallets(persona_id, cash) VALUES (?, 0)", {int64_t{Persona(r)}}) &&
           Exec(db, "UPDATE wallets SET cash = cash + ? WHERE persona_id = ?", {value, int64_t{Persona(r)}});
  if (!stored) {
    Exec(db, "ROLLBACK", {});
    return FailOrCut(r, kResultRemoteDbError);
  }
  Exec(db, "COMMIT", {});
  AcknowledgeOrCut(r, kResultOk);
}

void OnCarValue(const Request& r) {
  uint32_t branded = 0;
  if (CheckCar(r, &branded))
    AcknowledgeOrCut(r, kResultOk,
                     static_cast<uint32_t>(static_cast<double>(ListPrice(r, branded)) * kTradeInShare));
}

// {148, name, 0, one more byte}: the personas of that name, whatever its case, by id.
void OnPersonasByName(const Request& r) {
  const uint8_t* end = r.len > 2 ? static_cast<const uint8_t*>(std::memchr(r.payload + 2, 0, r.len - 2)) : nullptr;
  // The name, its zero byte and one byte more: a message of any other size is not the client's.
  if (!end || end == r.payload + 2 || r.len != static_cast<size_t>(end - r.payload) + 2)
    return FailOrCut(r, kResultInvalidData);
  if (const uint32_t code = Refusal(r)) return FailOrCut(r, code);
  const std::string name(reinterpret_cast<const char*>(r.payload + 2), end - (r.payload + 2));
  std::vector<uint32_t> ids;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(r.server.db(),
                         "SELECT persona_id FROM persona_records WHERE name = ? COLLATE NOCASE ORDER BY persona_id",
                         -1, &st, nullptr) != SQLITE_OK)
    return FailOrCut(r, kResultRemoteDbError);
  sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW && ids.size() < kMaxIds)
    ids.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_finalize(st);
  std::vector<uint8_t> p(4 + 4 * ids.size(), 0);
  Put16(p, 0, 148);
  Put16(p, 2, static_cast<uint16_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) Put32(p, 4 + 4 * i, ids[i]);
  ReplyOrCut(r, std::move(p));
}

// The lot's value word is the number of cars it offers.
void SendLotMessage(const Request& r, uint32_t lotValue, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                    size_t first, size_t n, bool more) {
  std::vector<uint8_t> p(kLotHeader + kLotEntry * n, 0);
  Put16(p, 0, 141);
  Put32(p, 2, lotValue);
  Put16(p, 14, static_cast<uint16_t>(n));
  p[16] = more ? 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    Put32(p, kLotHeader + kLotEntry * i, entries[first + i].first);
    Put32(p, kLotHeader + kLotEntry * i + 4, entries[first + i].second);
  }
  ReplyOrCut(r, std::move(p));
}

void OnUsedLot(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  if (const uint32_t code = Refusal(r)) return FailOrCut(r, code);
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  EachRow(r.server.db(), "SELECT branded_part_id, price FROM used_lots WHERE lot_key = ? ORDER BY entry",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            entries.emplace_back(static_cast<uint32_t>(sqlite3_column_int64(row, 0)),
                                 static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
          });
  // A lot's value is the number of its cars unless lot_values sets one (the starter lot's cash).
  int64_t stored = 0;
  bool valued = false;
  Exec(r.server.db(), "SELECT value FROM lot_values WHERE lot_key = ?", {int64_t{Arg(r, 2)}}, &stored, &valued);
  const auto value = valued ? static_cast<uint32_t>(stored) : static_cast<uint32_t>(entries.size());
  const size_t per = static_cast<size_t>(std::min<int64_t>(Setting(r.server.db(), "lot_packet", kDefaultLotPacket),
                                                           (4096 - kLotHeader) / kLotEntry));
  if (Setting(r.server.db(), "lot_empty_first", 0) != 0) SendLotMessage(r, value, entries, 0, 0, true);
  size_t at = 0;
  do {
    const size_t n = std::min(per, entries.size() - at);
    SendLotMessage(r, value, entries, at, n, at + n < entries.size());
    at += n;
  } while (at < entries.size());
}

Row scrapValue{153, OnScrapValue};
Row scrapCar{152, OnScrapCar};
Row carValue{192, OnCarValue};
Row personasByName{148, OnPersonasByName};
Row usedLot{141, OnUsedLot};

}  // namespace
}  // namespace dbs
