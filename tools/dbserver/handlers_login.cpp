// Login (438), persona login (105, answered by 213), logout (106) and reports (440). A persona
// login of a new persona that carries a starter vehicle (the attach of a persona just created) gives
// it its record, its cash and that car.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr uint32_t kClientVersion = 1114;
constexpr size_t kLoginSize = 40;
constexpr size_t kPersonaLoginSize = 39;
constexpr size_t kAcceptedSize = 141;
constexpr size_t kReportSize = 260;

Schema logins(
    "CREATE TABLE IF NOT EXISTS logins(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL,"
    " persona_id INTEGER NOT NULL, persona_name TEXT NOT NULL, at INTEGER NOT NULL,"
    " logged_out INTEGER NOT NULL DEFAULT 0)");
Schema personas(
    "CREATE TABLE IF NOT EXISTS personas(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL,"
    " name TEXT NOT NULL UNIQUE, notices INTEGER NOT NULL DEFAULT 0)");
// Users whose logins are refused, with the result code to answer.
Schema refusals(
    "CREATE TABLE IF NOT EXISTS login_refusals(user_id INTEGER PRIMARY KEY, code INTEGER NOT NULL)");
Schema reports(
    "CREATE TABLE IF NOT EXISTS reports(id INTEGER PRIMARY KEY, user_id INTEGER, kind INTEGER,"
    " text TEXT, at INTEGER)");

// The city's figures the home page shows, sent with every persona login: one row.
Schema city(
    "CREATE TABLE IF NOT EXISTS city_figures(id INTEGER PRIMARY KEY CHECK (id = 1), gross_product REAL NOT NULL,"
    " cars_sold INTEGER NOT NULL, average_salary INTEGER NOT NULL, average_cars INTEGER NOT NULL,"
    " average_level INTEGER NOT NULL)");
Schema cityRow(
    "INSERT OR IGNORE INTO city_figures VALUES (1, 48215730.5, 18342, 2150, 3, 6)");

// The personas the mayor has still to greet: made at a persona's creation, taken by its first login
// into the game (the creation's own attach carries the letter's bit too, and keeps the row).
Schema letters("CREATE TABLE IF NOT EXISTS mayor_letters(persona_id INTEGER PRIMARY KEY)");

// What a new persona starts with besides its car, and the cheque waiting at its first login.
constexpr int64_t kStarterCheque = 1000;

constexpr int64_t kStartingCash = 5000;
constexpr int64_t kStarterSkin = 1;
constexpr int64_t kFirstNewPart = 80000;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The refusal code of a user, 0 when none.
uint32_t RefusalOf(sqlite3* db, uint32_t user) {
  int64_t code = 0;
  bool found = false;
  Exec(db, "SELECT code FROM login_refusals WHERE user_id = ?", {int64_t{user}}, &code, &found);
  return found ? static_cast<uint32_t>(code) : 0;
}

void PersonaRefusal(const Request& r, uint32_t code) {
  std::vector<uint8_t> p(8, 0);
  Put16(p, 0, 105);
  Put32(p, 4, code);
  r.server.Reply(r, p);
}

void OnLogin(const Request& r) {
  Session& s = r.server.SessionOf(r.connection);
  if (r.len < kLoginSize) return r.server.Acknowledge(r, kResultInvalidData);
  if (s.keyed) return r.server.Acknowledge(r, kResultLoginDuplicate);
  if (commlib::LoadLE32(r.payload + 36) != kClientVersion) return r.server.Acknowledge(r, kResultBadVersion);
  const uint32_t user = commlib::LoadLE32(r.payload + 2);
  const uint32_t persona = commlib::LoadLE32(r.payload + 6);
  if (uint32_t code = RefusalOf(r.server.db(), user)) return r.server.Acknowledge(r, code);
  if (!Exec(r.server.db(),
            "INSERT INTO logins(user_id, persona_id, persona_name, at) VALUES (?, ?, ?, ?)",
            {int64_t{user}, int64_t{persona}, Text(r.payload + 23, 12), Now()}))
    return r.server.Acknowledge(r, kResultRemoteDbError);
  s.userId = user;
  s.personaId = persona;
  s.loginRow = sqlite3_last_insert_rowid(r.server.db());
  r.server.AcceptLogin(r, user);
}

// The new persona's record, cash, car, starter cheque and the mayor's letter to come; false when the
// store refused (nothing is left then).
bool GiveStarter(sqlite3* db, sqlite3* catalog, uint32_t persona, const std::string& name, uint32_t vehicle) {
  bool known = false;
  Exec(db, "SELECT 1 FROM persona_records WHERE persona_id = ?", {int64_t{persona}}, nullptr, &known);
  if (known) return true;
  int64_t last = 0;
  Exec(db, "SELECT COALESCE(MAX(part_id), 0) FROM store_parts", {}, &last);
  const int64_t car = std::max(last + 1, kFirstNewPart);
  Exec(db, "BEGIN", {});
  const bool stored =
      Exec(db, "INSERT INTO persona_records(persona_id, name, bank, cars, vehicle_id) VALUES (?, ?, ?, 1, ?)",
           {int64_t{persona}, name, kStartingCash, car}) &&
      Exec(db, "INSERT OR REPLACE INTO wallets(persona_id, cash) VALUES (?, ?)", {int64_t{persona}, kStartingCash}) &&
      Exec(db, "INSERT INTO store_parts(part_id, owner_id, branded_part_id) VALUES (?, ?, ?)",
           {car, int64_t{persona}, int64_t{vehicle}}) &&
      Exec(db, "INSERT INTO store_vehicles(vehicle_id, skin_id) VALUES (?, ?)", {car, kStarterSkin}) &&
      StoreStockParts(db, catalog, car, vehicle, persona) &&
      Exec(db, "INSERT INTO paychecks(persona_id, kind, amount) VALUES (?, 3, ?)", {int64_t{persona}, kStarterCheque}) &&
      Exec(db, "INSERT OR IGNORE INTO mayor_letters(persona_id) VALUES (?)", {int64_t{persona}});
  Exec(db, stored ? "COMMIT" : "ROLLBACK", {});
  return stored;
}

void OnPersonaLogin(const Request& r) {
  Session& s = r.server.SessionOf(r.connection);
  if (r.len < kPersonaLoginSize) return PersonaRefusal(r, kResultInvalidData);
  if (commlib::LoadLE32(r.payload + 35) != kClientVersion) return PersonaRefusal(r, kResultBadVersion);
  const uint32_t user = commlib::LoadLE32(r.payload + 2);
  const uint32_t persona = commlib::LoadLE32(r.payload + 6);
  // The persona login speaks for the user that logged in on this connection, no other.
  if (user != s.userId) return PersonaRefusal(r, kResultInvalidData);
  if (uint32_t code = RefusalOf(r.server.db(), user)) return PersonaRefusal(r, code);
  // Only a persona the login server gave this account.
  if (!r.server.AccountOwns(user, persona)) return PersonaRefusal(r, kResultInvalidData);
  const std::string name = Text(r.payload + 22, 13);
  sqlite3* db = r.server.db();
  int64_t owner = 0, byId = 0;
  bool nameTaken = false, idTaken = false;
  Exec(db, "SELECT user_id FROM personas WHERE name = ?", {name}, &owner, &nameTaken);
  Exec(db, "SELECT user_id FROM personas WHERE id = ?", {int64_t{persona}}, &byId, &idTaken);
  if ((nameTaken && owner != user) || (idTaken && byId != user))
    return PersonaRefusal(r, kResultDuplicatePersona);
  if (!Exec(db,
            "INSERT INTO personas(id, user_id, name) VALUES (?, ?, ?)"
            " ON CONFLICT(id) DO UPDATE SET name = excluded.name",
            {int64_t{persona}, int64_t{user}, name}))
    return PersonaRefusal(r, kResultRemoteDbError);
  const uint32_t starter = commlib::LoadLE32(r.payload + 14);
  if (starter != 0 && !GiveStarter(db, r.server.catalog(), persona, name, starter)) return PersonaRefusal(r, kResultRemoteDbError);
  bool letter = false;
  Exec(db, "SELECT 1 FROM mayor_letters WHERE persona_id = ?", {int64_t{persona}}, nullptr, &letter);
  if (letter && starter == 0) Exec(db, "DELETE FROM mayor_letters WHERE persona_id = ?", {int64_t{persona}});
  int64_t notices = 0;
  Exec(db, "SELECT notices FROM personas WHERE id = ?", {int64_t{persona}}, &notices);
  bool paychecks = false;
  Exec(db, "SELECT 1 FROM paychecks WHERE persona_id = ? LIMIT 1", {int64_t{persona}}, nullptr, &paychecks);
  s.personaId = persona;

  std::vector<uint8_t> p(kAcceptedSize, 0);
  Put16(p, 0, 213);
  // The login value is the server's clock (seconds since 1970): the client keeps its offset from
  // its own and reads the frame's clock and the auctions' time left through it.
  Put32(p, 2, static_cast<uint32_t>(Now()));
  // Bit 0 the mayor's letter, until the new persona's first login into the game; bit 1 while
  // paychecks wait; bit 2 a club notice (set by the store).
  p[6] = static_cast<uint8_t>((notices & 7) | (letter ? 1 : 0) | (paychecks ? 2 : 0));
  EachRow(db, "SELECT gross_product, cars_sold, average_salary, average_cars, average_level FROM city_figures", {},
          [&](sqlite3_stmt* row) {
            const double product = sqlite3_column_double(row, 0);
            uint64_t bits = 0;
            std::memcpy(&bits, &product, sizeof bits);
            Put32(p, 9, static_cast<uint32_t>(bits));
            Put32(p, 13, static_cast<uint32_t>(bits >> 32));
            for (size_t i = 0; i < 4; ++i)
              Put32(p, 17 + 4 * i, static_cast<uint32_t>(sqlite3_column_int64(row, static_cast<int>(i) + 1)));
          });
  for (size_t entry = 0; entry < 4; ++entry) Put32(p, 33 + entry * 26, 255);  // no further servers
  r.server.Reply(r, p);
  // The badges go with the login, so that the client's badge table is filled without asking.
  PushBadges(r.server, r.connection, persona);
}

void OnLogout(const Request& r) {
  Session& s = r.server.SessionOf(r.connection);
  Exec(r.server.db(), "UPDATE logins SET logged_out = ? WHERE id = ?", {Now(), s.loginRow});
  std::vector<uint8_t> p(10, 0);
  Put16(p, 0, 106);
  r.server.Reply(r, p);
}

void OnReport(const Request& r) {
  if (r.len < kReportSize) return;  // reports have no reply, not even a refusal
  Session& s = r.server.SessionOf(r.connection);
  Exec(r.server.db(), "INSERT INTO reports(user_id, kind, text, at) VALUES (?, ?, ?, ?)",
       {int64_t{s.userId}, int64_t{commlib::LoadLE16(r.payload + 2)}, Text(r.payload + 4, 255), Now()});
}

Row login{438, OnLogin};
Row personaLogin{105, OnPersonaLogin};
Row logout{106, OnLogout};
Row report{440, OnReport};

}  // namespace
}  // namespace dbs
