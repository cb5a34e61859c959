// Players' cars and parts as the server keeps them: the first time a store meets a catalogue it
// takes the catalogue's demo players, cars and parts; from then on what the client buys, moves,
// repairs, reports and uploads changes the store.
// Cars: 145 (answered by 123). Purchases: 176 a part, 277 a group, 142 a car with its trade-in
// (answered {103, id, 101, new id}). Moves: 181 attach, 182 detach (acknowledged), 214 destroy (no
// answer). Parts: 183 a part with its members (183), 174 the loose parts (174, then 175 while a
// message holds 200), 177/178 repair, 300 cost. Damage: 202 upload (no answer), 215 (216, or 134
// when none is kept). Part status: 240 and 241 (no answer).
// Whatever changes a part or car must name one that the session's persona owns: someone else's is
// answered as an unknown one would be, and a message that is not answered changes nothing of it.
// A row of catalog_refusals makes the server refuse that request with its code.
#include <algorithm>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kRequestSize = 10;  // 16-bit id, 32-bit id, zeros
constexpr size_t kCarHeader = 2021;  // id, owner, vehicle, skin, flags, 2001 bytes, 16-bit count
constexpr size_t kListHeader = 8;    // id, 32-bit owner, 16-bit count
constexpr size_t kEntrySize = 26;    // a part entry
constexpr size_t kLooseBatch = 200;  // a loose-part message this full is followed by another
constexpr uint32_t kVehicleType = 101;
constexpr int64_t kFirstNewPart = 900001;
constexpr int64_t kStartingCash = 25000;
// Refusal codes the client tells apart.
constexpr uint32_t kNoMoney = 3, kNoMoneyCar = 13, kInventoryCap = 446, kNothing = 134, kUnknown = 1;
// What a trade-in is worth against its list price.
constexpr double kTradeInShare = 0.75;

Schema storeParts(
    "CREATE TABLE IF NOT EXISTS store_parts(part_id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL,"
    " parent_id INTEGER NOT NULL DEFAULT 0, branded_part_id INTEGER NOT NULL, value_c INTEGER NOT NULL DEFAULT 0,"
    " value_d INTEGER NOT NULL DEFAULT 0, wear INTEGER NOT NULL DEFAULT 0, byte_a INTEGER NOT NULL DEFAULT 0,"
    " damage INTEGER NOT NULL DEFAULT 0)");
Schema storePartsByParent("CREATE INDEX IF NOT EXISTS store_parts_by_parent ON store_parts(parent_id)");
Schema storePartsByOwner("CREATE INDEX IF NOT EXISTS store_parts_by_owner ON store_parts(owner_id, parent_id)");
// Where a part sits on its parent (the attachment point), for the parts that have one: the client
// tells it when it attaches a part, and the car's physics depends on it.
Schema storeAttach(
    "CREATE TABLE IF NOT EXISTS store_attach(part_id INTEGER PRIMARY KEY, attach_point INTEGER NOT NULL)");
Schema storeVehicles(
    "CREATE TABLE IF NOT EXISTS store_vehicles(vehicle_id INTEGER PRIMARY KEY, skin_id INTEGER NOT NULL DEFAULT 0,"
    " flags INTEGER NOT NULL DEFAULT 0, damage BLOB)");
// A persona's cash, and how many loose parts he may hold before a purchase is refused.
Schema wallets(
    "CREATE TABLE IF NOT EXISTS wallets(persona_id INTEGER PRIMARY KEY, cash INTEGER NOT NULL,"
    " part_cap INTEGER NOT NULL DEFAULT 1000)");
Schema refusals("CREATE TABLE IF NOT EXISTS catalog_refusals(msg_id INTEGER PRIMARY KEY, code INTEGER NOT NULL)");

// The catalogue's players, cars and parts, once: a store that has any car keeps its own.
void Seed(sqlite3* store, sqlite3* catalog) {
  bool any = false;
  Exec(store, "SELECT 1 FROM store_vehicles LIMIT 1", {}, nullptr, &any);
  if (any) return;
  Exec(store, "BEGIN", {});
  EachRow(catalog, "SELECT PlayerID, BankBalance FROM Player", {}, [&](sqlite3_stmt* row) {
    Exec(store, "INSERT OR IGNORE INTO wallets(persona_id, cash) VALUES (?, ?)",
         {sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1)});
  });
  EachRow(catalog, "SELECT VehicleID, COALESCE(SkinID, 0), COALESCE(Flags, 0), DamageInfo FROM Vehicle", {},
          [&](sqlite3_stmt* row) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(store, "INSERT OR IGNORE INTO store_vehicles VALUES (?, ?, ?, ?)", -1, &st, nullptr);
            for (int c = 0; c < 3; ++c) sqlite3_bind_int64(st, c + 1, sqlite3_column_int64(row, c));
            if (sqlite3_column_type(row, 3) == SQLITE_BLOB)
              sqlite3_bind_blob(st, 4, sqlite3_column_blob(row, 3), sqlite3_column_bytes(row, 3), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
          });
  EachRow(catalog,
          "SELECT PartID, OwnerID, COALESCE(ParentPartID, 0), BrandedPartID, COALESCE(ValueC, 0), COALESCE(ValueD, 0),"
          " COALESCE(Wear, 0), COALESCE(ByteA, 0), COALESCE(Damage, 0) FROM Part WHERE OwnerID IS NOT NULL",
          {}, [&](sqlite3_stmt* row) {
            std::vector<Param> values;
            for (int c = 0; c < 9; ++c) values.emplace_back(sqlite3_column_int64(row, c));
            Exec(store, "INSERT OR IGNORE INTO store_parts VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", values);
          });
  Exec(store, "COMMIT", {});
}
CatalogSeed seed{Seed};

// The catalogue's attachment points of the parts the store took from it, once (a store made
// before it kept them gets them too).
void SeedAttach(sqlite3* store, sqlite3* catalog) {
  bool any = false;
  Exec(store, "SELECT 1 FROM store_attach LIMIT 1", {}, nullptr, &any);
  if (any) return;
  Exec(store, "BEGIN", {});
  EachRow(catalog, "SELECT PartID, AttachPointID FROM Part WHERE OwnerID IS NOT NULL AND AttachPointID <> 0", {},
          [&](sqlite3_stmt* row) {
            Exec(store,
                 "INSERT OR IGNORE INTO store_attach SELECT part_id, ? FROM store_parts WHERE part_id = ?",
                 {sqlite3_column_int64(row, 1), sqlite3_column_int64(row, 0)});
          });
  Exec(store, "COMMIT", {});
}
CatalogSeed seedAttach{SeedAttach};

uint32_t U32(sqlite3_stmt* row, int column) { return static_cast<uint32_t>(sqlite3_column_int64(row, column)); }
uint32_t Arg(const Request& r, size_t at) { return commlib::LoadLE32(r.payload + at); }
uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }

// The code catalog_refusals names for this request, 0 when none.
uint32_t Refusal(const Request& r) {
  int64_t code = 0;
  Exec(r.server.db(), "SELECT code FROM catalog_refusals WHERE msg_id = ?", {int64_t{r.id}}, &code);
  return static_cast<uint32_t>(code);
}

bool PartExists(sqlite3* db, uint32_t part, uint32_t* owner = nullptr) {
  int64_t value = 0;
  bool found = false;
  Exec(db, "SELECT owner_id FROM store_parts WHERE part_id = ?", {int64_t{part}}, &value, &found);
  if (owner) *owner = static_cast<uint32_t>(value);
  return found;
}

// The session's persona's part: the only kind a request may change.
bool Owned(const Request& r, uint32_t part) {
  uint32_t owner = 0;
  return PartExists(r.server.db(), part, &owner) && owner == Persona(r);
}

// Appends the part entries of `ids`: id, parent, branded part, value C, value D, wear, byte A, damage.
// Byte A is where the part sits on its parent: the client writes its car back from these entries,
// and a tyre or brake without its place makes a car that cannot be driven.
void AppendEntries(sqlite3* db, const std::vector<int64_t>& ids, std::vector<uint8_t>& p) {
  for (int64_t id : ids)
    EachRow(db,
            "SELECT p.part_id, p.parent_id, p.branded_part_id, p.value_c, p.value_d, p.wear,"
            " COALESCE(a.attach_point, 0), p.damage FROM store_parts p"
            " LEFT JOIN store_attach a ON a.part_id = p.part_id WHERE p.part_id = ?",
            {id}, [&](sqlite3_stmt* row) {
              const size_t e = p.size();
              p.resize(e + kEntrySize, 0);
              for (int c = 0; c < 6; ++c) Put32(p, e + 4 * c, U32(row, c));
              p[e + 24] = static_cast<uint8_t>(sqlite3_column_int64(row, 6));
              p[e + 25] = static_cast<uint8_t>(sqlite3_column_int64(row, 7));
            });
}

void DeleteTree(sqlite3* db, uint32_t root) {
  for (int64_t id : PartTree(db, root)) {
    Exec(db, "DELETE FROM store_parts WHERE part_id = ?", {id});
    Exec(db, "DELETE FROM store_attach WHERE part_id = ?", {id});
    Exec(db, "DELETE FROM store_vehicles WHERE vehicle_id = ?", {id});
  }
}

int64_t Cash(sqlite3* db, uint32_t persona) {
  Exec(db, "INSERT OR IGNORE INTO wallets(persona_id, cash) VALUES (?, ?)", {int64_t{persona}, kStartingCash});
  int64_t cash = 0;
  Exec(db, "SELECT cash FROM wallets WHERE persona_id = ?", {int64_t{persona}}, &cash);
  return cash;
}

void Pay(sqlite3* db, uint32_t persona, int64_t amount) {
  Exec(db, "UPDATE wallets SET cash = cash - ? WHERE persona_id = ?", {amount, int64_t{persona}});
}

// A branded part's list price and abstract type from the catalogue; false when it has none.
bool Catalogue(const Request& r, uint32_t branded, int64_t* price, uint32_t* type) {
  sqlite3* catalog = r.server.catalog();
  bool found = false;
  if (!catalog) return false;
  EachRow(catalog,
          "SELECT BrandedPart.RetailPrice, BrandedPart.VehiclePrice, PartType.AbstractPartTypeID FROM BrandedPart"
          " LEFT JOIN PartType ON PartType.PartTypeID = BrandedPart.PartTypeID WHERE BrandedPartID = ?",
          {int64_t{branded}}, [&](sqlite3_stmt* row) {
            found = true;
            *type = U32(row, 2);
            *price = *type == kVehicleType ? sqlite3_column_int64(row, 1) : sqlite3_column_int64(row, 0);
          });
  return found;
}

// What mending a part's tree costs: each part's list price times its damage percent.
int64_t RepairCost(const Request& r, uint32_t part) {
  int64_t cost = 0;
  for (int64_t id : PartTree(r.server.db(), part))
    EachRow(r.server.db(), "SELECT branded_part_id, damage FROM store_parts WHERE part_id = ?", {id},
            [&](sqlite3_stmt* row) {
              int64_t price = 0;
              uint32_t type = 0;
              if (Catalogue(r, U32(row, 0), &price, &type)) cost += price * sqlite3_column_int64(row, 1) / 100;
            });
  return cost;
}

int64_t NewPartId(sqlite3* db) {
  int64_t last = 0;
  Exec(db, "SELECT COALESCE(MAX(part_id), 0) FROM store_parts", {}, &last);
  return std::max(last + 1, kFirstNewPart);
}

// The vehicle's tree breadth first, the vehicle first, as the part entries carry it.
void OnGetCar(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  sqlite3* db = r.server.db();
  const uint32_t vehicle = Arg(r, 2);
  uint32_t owner = 0;
  bool isCar = false;
  Exec(db, "SELECT 1 FROM store_vehicles WHERE vehicle_id = ?", {int64_t{vehicle}}, nullptr, &isCar);
  if (!isCar || !PartExists(db, vehicle, &owner)) return FailOrCut(r, kResultInvalidData);
  std::vector<uint8_t> p(kCarHeader, 0);
  Put16(p, 0, 123);
  Put32(p, 2, owner);
  Put32(p, 6, vehicle);
  EachRow(db, "SELECT skin_id, flags FROM store_vehicles WHERE vehicle_id = ?", {int64_t{vehicle}},
          [&](sqlite3_stmt* row) {
            Put32(p, 10, U32(row, 0));
            Put32(p, 14, U32(row, 1));
          });
  std::vector<int64_t> ids = PartTree(db, vehicle);
  ids.resize(std::min<size_t>(ids.size(), 0xFFFF));
  AppendEntries(db, ids, p);
  Put16(p, 2019, static_cast<uint16_t>(ids.size()));
  ReplyOrCut(r, std::move(p));
}

// A part (176) or a group (277): {id, branded part, dealer}. A group comes with the members the
// catalogue's GroupSale names, on it; its price covers them.
void OnBuyPart(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  if (const uint32_t code = Refusal(r)) return FailOrCut(r, code);
  sqlite3* db = r.server.db();
  const uint32_t persona = Persona(r), branded = Arg(r, 2);
  int64_t price = 0, loose = 0, cap = 0;
  uint32_t type = 0;
  if (!Catalogue(r, branded, &price, &type) || type == kVehicleType) return FailOrCut(r, kResultInvalidData);
  const int64_t cash = Cash(db, persona);
  Exec(db, "SELECT part_cap FROM wallets WHERE persona_id = ?", {int64_t{persona}}, &cap);
  Exec(db,
       "SELECT COUNT(*) FROM store_parts WHERE owner_id = ? AND parent_id = 0"
       " AND part_id NOT IN (SELECT vehicle_id FROM store_vehicles)",
       {int64_t{persona}}, &loose);
  if (loose >= cap) return FailOrCut(r, kInventoryCap);
  if (cash < price) return FailOrCut(r, kNoMoney);
  const int64_t id = NewPartId(db);
  std::vector<int64_t> members;  // their branded parts
  if (r.id == 277)
    EachRow(r.server.catalog(), "SELECT MemberBrandedPartID FROM GroupSale WHERE GroupBrandedPartID = ? ORDER BY rowid",
            {int64_t{branded}}, [&](sqlite3_stmt* row) { members.push_back(sqlite3_column_int64(row, 0)); });
  Exec(db, "BEGIN", {});
  bool stored = Exec(db, "INSERT INTO store_parts(part_id, owner_id, branded_part_id) VALUES (?, ?, ?)",
                     {id, int64_t{persona}, int64_t{branded}});
  for (size_t i = 0; stored && i < members.size(); ++i)
    stored = Exec(db, "INSERT INTO store_parts(part_id, owner_id, parent_id, branded_part_id) VALUES (?, ?, ?, ?)",
                  {id + 1 + static_cast<int64_t>(i), int64_t{persona}, id, members[i]});
  if (!stored) {
    Exec(db, "ROLLBACK", {});
    return FailOrCut(r, kResultRemoteDbError);
  }
  Pay(db, persona, price);
  Exec(db, "COMMIT", {});
  AcknowledgeOrCut(r, kResultOk, static_cast<uint32_t>(id));
}

// A car: {142, dealer, branded vehicle, skin, trade-in vehicle (0 for none)}. The trade-in, which
// must be the buyer's car, goes towards the price and leaves the store.
void OnBuyCar(const Request& r) {
  if (r.len < 18) return FailOrCut(r, kResultInvalidData);
  if (const uint32_t code = Refusal(r)) return FailOrCut(r, code);
  sqlite3* db = r.server.db();
  const uint32_t persona = Persona(r), branded = Arg(r, 6), skin = Arg(r, 10), tradeIn = Arg(r, 14);
  int64_t price = 0, credit = 0;
  uint32_t type = 0;
  if (!Catalogue(r, branded, &price, &type) || type != kVehicleType) return FailOrCut(r, kResultInvalidData);
  if (tradeIn != 0) {
    uint32_t tradeInBranded = 0;
    bool isCar = false;
    Exec(db, "SELECT 1 FROM store_vehicles WHERE vehicle_id = ?", {int64_t{tradeIn}}, nullptr, &isCar);
    if (!isCar || !Owned(r, tradeIn)) return FailOrCut(r, kResultInvalidData);
    int64_t value = 0;
    Exec(db, "SELECT branded_part_id FROM store_parts WHERE part_id = ?", {int64_t{tradeIn}}, &value);
    tradeInBranded = static_cast<uint32_t>(value);
    int64_t listPrice = 0;
    uint32_t tradeInType = 0;
    if (Catalogue(r, tradeInBranded, &listPrice, &tradeInType))
      credit = static_cast<int64_t>(static_cast<double>(listPrice) * kTradeInShare);
  }
  if (Cash(db, persona) + credit < price) return FailOrCut(r, kNoMoneyCar);
  const int64_t id = NewPartId(db);
  Exec(db, "BEGIN", {});
  if (!Exec(db, "INSERT INTO store_parts(part_id, owner_id, branded_part_id) VALUES (?, ?, ?)",
            {id, int64_t{persona}, int64_t{branded}}) ||
      !Exec(db, "INSERT INTO store_vehicles(vehicle_id, skin_id) VALUES (?, ?)", {id, int64_t{skin}}) ||
      !StoreStockParts(db, r.server.catalog(), id, branded, persona)) {
    Exec(db, "ROLLBACK", {});
    return FailOrCut(r, kResultRemoteDbError);
  }
  if (tradeIn != 0) DeleteTree(db, tradeIn);
  Pay(db, persona, price - credit);
  Exec(db, "COMMIT", {});
  AcknowledgeOrCut(r, kResultOk, static_cast<uint32_t>(id));
}

// 181 {id, part, parent, point}; 182 {id, part}.
void OnPartMove(const Request& r) {
  if (r.len < kRequestSize || (r.id == 181 && r.len < 14)) return FailOrCut(r, kResultInvalidData);
  const uint32_t parent = r.id == 181 ? Arg(r, 6) : 0;
  if (!Owned(r, Arg(r, 2)) || (parent != 0 && !Owned(r, parent))) return FailOrCut(r, kResultInvalidData);
  if (!Exec(r.server.db(), "UPDATE store_parts SET parent_id = ? WHERE part_id = ?",
            {int64_t{parent}, int64_t{Arg(r, 2)}}))
    return FailOrCut(r, kResultRemoteDbError);
  if (r.id == 181 && !Exec(r.server.db(), "INSERT OR REPLACE INTO store_attach VALUES (?, ?)",
                           {int64_t{Arg(r, 2)}, int64_t{Arg(r, 10)}}))
    return FailOrCut(r, kResultRemoteDbError);
  // A part taken off sits nowhere until it is attached again.
  if (r.id == 182 && !Exec(r.server.db(), "DELETE FROM store_attach WHERE part_id = ?", {int64_t{Arg(r, 2)}}))
    return FailOrCut(r, kResultRemoteDbError);
  AcknowledgeOrCut(r, kResultOk);
}

void OnDestroy(const Request& r) {
  if (r.len >= kRequestSize && Owned(r, Arg(r, 2))) DeleteTree(r.server.db(), Arg(r, 2));
}

// {183, owner, count, entries}: the part first, then its members.
void OnFetchPart(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  sqlite3* db = r.server.db();
  uint32_t owner = 0;
  if (!PartExists(db, Arg(r, 2), &owner)) return FailOrCut(r, kNothing);
  std::vector<int64_t> ids = PartTree(db, Arg(r, 2));
  ids.resize(std::min<size_t>(ids.size(), 0xFFFF));
  std::vector<uint8_t> p(kListHeader, 0);
  Put16(p, 0, 183);
  Put32(p, 2, owner);
  Put16(p, 6, static_cast<uint16_t>(ids.size()));
  AppendEntries(db, ids, p);
  ReplyOrCut(r, std::move(p));
}

// The persona's parts on no car, each with its members, in messages of at most 200 entries; a
// full message is always followed by another, an empty one when nothing is left.
void OnLooseParts(const Request& r) {
  sqlite3* db = r.server.db();
  std::vector<int64_t> ids;
  EachRow(db,
          "SELECT part_id FROM store_parts WHERE owner_id = ? AND parent_id = 0"
          " AND part_id NOT IN (SELECT vehicle_id FROM store_vehicles) ORDER BY part_id",
          {int64_t{Persona(r)}}, [&](sqlite3_stmt* row) {
            for (int64_t id : PartTree(db, U32(row, 0))) ids.push_back(id);
          });
  if (ids.empty()) return FailOrCut(r, kNothing);
  for (size_t first = 0;; first += kLooseBatch) {
    const size_t n = std::min(kLooseBatch, ids.size() - first);
    std::vector<uint8_t> p(kListHeader, 0);
    Put16(p, 0, first == 0 ? 174 : 175);
    Put16(p, 6, static_cast<uint16_t>(n));
    AppendEntries(db, std::vector<int64_t>(ids.begin() + first, ids.begin() + first + n), p);
    ReplyOrCut(r, std::move(p));
    if (n < kLooseBatch) break;
  }
}

void OnRepair(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  if (const uint32_t code = Refusal(r)) return FailOrCut(r, code);
  sqlite3* db = r.server.db();
  const uint32_t part = Arg(r, 2);
  if (!Owned(r, part)) return FailOrCut(r, kResultInvalidData);
  const int64_t cost = RepairCost(r, part);
  if (Cash(db, Persona(r)) < cost) return FailOrCut(r, kNoMoney);
  for (int64_t id : PartTree(db, part)) Exec(db, "UPDATE store_parts SET damage = 0 WHERE part_id = ?", {id});
  Pay(db, Persona(r), cost);
  AcknowledgeOrCut(r, kResultOk);
}

// What a repair of the part would cost; {103, 300, 131, 1} for a part the server does not know.
void OnPartCost(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  if (!PartExists(r.server.db(), Arg(r, 2))) return AcknowledgeOrCut(r, kResultInvalidData, kUnknown);
  AcknowledgeOrCut(r, kResultOk, static_cast<uint32_t>(RepairCost(r, Arg(r, 2))));
}

// {202, vehicle, value, 16-bit length, data}; length 0 clears what is kept.
void OnSaveDamage(const Request& r) {
  if (r.len < 12) return;
  const uint16_t length = commlib::LoadLE16(r.payload + 10);
  if (r.len < 12u + length || !Owned(r, Arg(r, 2))) return;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(r.server.db(), "UPDATE store_vehicles SET damage = ? WHERE vehicle_id = ?", -1, &st,
                         nullptr) != SQLITE_OK)
    return;
  if (length) sqlite3_bind_blob(st, 1, r.payload + 12, length, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, Arg(r, 2));
  sqlite3_step(st);
  sqlite3_finalize(st);
}

// {216, vehicle, 4 bytes, 16-bit length, data}; a bare 134 when nothing is kept.
void OnGetDamage(const Request& r) {
  if (r.len < kRequestSize) return FailOrCut(r, kResultInvalidData);
  const uint32_t vehicle = Arg(r, 2);
  bool isCar = false;
  std::vector<uint8_t> p(12, 0);
  EachRow(r.server.db(), "SELECT damage FROM store_vehicles WHERE vehicle_id = ?", {int64_t{vehicle}},
          [&](sqlite3_stmt* row) {
            isCar = true;
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(row, 0));
            const size_t length = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(row, 0)), 4000);
            if (data) p.insert(p.end(), data, data + length);
          });
  if (!isCar) return FailOrCut(r, kUnknown);
  if (p.size() == 12) {
    std::vector<uint8_t> nothing(4, 0);
    Put16(nothing, 0, kNothing);
    Put16(nothing, 2, r.id);
    return ReplyOrCut(r, std::move(nothing));
  }
  Put16(p, 0, 216);
  Put32(p, 2, vehicle);
  Put16(p, 10, static_cast<uint16_t>(p.size() - 12));
  ReplyOrCut(r, std::move(p));
}

// 240 {id, tag, 2 bytes, 47 part ids, 47 damage bytes}: the damage of each part named.
void OnPartStatus(const Request& r) {
  constexpr size_t kEntries = 47, kDamageAt = 196;
  if (r.len < kDamageAt + kEntries) return;
  for (size_t k = 0; k < kEntries; ++k)
    if (const uint32_t part = Arg(r, 8 + 4 * k))
      Exec(r.server.db(), "UPDATE store_parts SET damage = ? WHERE part_id = ? AND owner_id = ?",
           {int64_t{r.payload[kDamageAt + k]}, int64_t{part}, int64_t{Persona(r)}});
}

// 241 {id, tag, 16-bit count, count × {part id, damage << 24 | wear}}.
void OnPartWear(const Request& r) {
  if (r.len < 8) return;
  const uint16_t count = commlib::LoadLE16(r.payload + 6);
  if (r.len < 8u + 8u * count) return;
  for (size_t k = 0; k < count; ++k) {
    const uint32_t word = Arg(r, 12 + 8 * k);
    Exec(r.server.db(), "UPDATE store_parts SET damage = ?, wear = ? WHERE part_id = ? AND owner_id = ?",
         {int64_t{word >> 24}, int64_t{word & 0xFFFFFF}, int64_t{Arg(r, 8 + 8 * k)}, int64_t{Persona(r)}});
  }
}

Row getCar{145, OnGetCar};
Row buyPart{176, OnBuyPart};
Row buyGroup{277, OnBuyPart};
Row buyCar{142, OnBuyCar};
Row attach{181, OnPartMove};
Row detach{182, OnPartMove};
Row destroy{214, OnDestroy};
Row fetchPart{183, OnFetchPart};
Row looseParts{174, OnLooseParts};
Row repairPart{177, OnRepair};
Row repairGroup{178, OnRepair};
Row partCost{300, OnPartCost};
Row saveDamage{202, OnSaveDamage};
Row getDamage{215, OnGetDamage};
Row partStatus{240, OnPartStatus};
Row partWear{241, OnPartWear};

}  // namespace

std::vector<int64_t> PartTree(sqlite3* db, uint32_t root) {
  std::vector<int64_t> ids;
  if (!PartExists(db, root)) return ids;
  ids.push_back(root);
  for (size_t at = 0; at < ids.size(); ++at)
    EachRow(db, "SELECT part_id FROM store_parts WHERE parent_id = ? ORDER BY part_id", {ids[at]},
            [&](sqlite3_stmt* row) {
              // A cycle of parent links would never end.
              const int64_t id = sqlite3_column_int64(row, 0);
              if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            });
  return ids;
}

bool StoreStockParts(sqlite3* store, sqlite3* catalog, int64_t vehicle, uint32_t brandedVehicle, uint32_t owner) {
  struct Stock {
    int64_t branded, point, type, parentType, id;
    size_t parentAt;  // the vehicle is the first
  };
  if (!catalog) return true;  // a store without a catalogue knows no stock parts
  std::vector<Stock> parts{{int64_t{brandedVehicle}, 0, kVehicleType, 0, vehicle, 0}};
  const bool read = EachRow(
      catalog,
      "SELECT StockAssembly.ChildBrandedPartID, COALESCE(StockAssembly.AttachPointID, 0),"
      " PartType.AbstractPartTypeID, COALESCE(AbstractPartType.ParentAbstractPartTypeID, 0)"
      " FROM StockAssembly JOIN BrandedPart ON StockAssembly.ChildBrandedPartID = BrandedPart.BrandedPartID"
      " JOIN PartType ON BrandedPart.PartTypeID = PartType.PartTypeID"
      " JOIN AbstractPartType ON PartType.AbstractPartTypeID = AbstractPartType.AbstractPartTypeID"
      " WHERE StockAssembly.ParentBrandedPartID = ? ORDER BY StockAssembly.rowid",
      {int64_t{brandedVehicle}}, [&](sqlite3_stmt* row) {
        parts.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1), sqlite3_column_int64(row, 2),
                         sqlite3_column_int64(row, 3), 0, 0});
      });
  if (!read) return false;
  // Each part hangs from the last part of its type's parent type whose attachment point holds it
  // (a holder on no point holds either side), as the client links a stock car; a part whose parent
  // type the car lacks hangs from the vehicle.
  for (size_t j = 1; j < parts.size(); ++j)
    for (size_t i = 0; i < parts.size(); ++i)
      if (i != j && parts[i].type == parts[j].parentType && (parts[i].point == 0 || parts[i].point == parts[j].point))
        parts[j].parentAt = i;
  int64_t next = NewPartId(store);
  for (size_t j = 1; j < parts.size(); ++j) parts[j].id = next++;
  for (size_t j = 1; j < parts.size(); ++j) {
    if (!Exec(store, "INSERT INTO store_parts(part_id, owner_id, parent_id, branded_part_id) VALUES (?, ?, ?, ?)",
              {parts[j].id, int64_t{owner}, parts[parts[j].parentAt].id, parts[j].branded}))
      return false;
    if (parts[j].point != 0 &&
        !Exec(store, "INSERT OR REPLACE INTO store_attach VALUES (?, ?)", {parts[j].id, parts[j].point}))
      return false;
  }
  return true;
}

}  // namespace dbs
