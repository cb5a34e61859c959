// The player's persona and running state as the server keeps them: the persona record (108) and
// its driver model (264), the plate and car numbers (109, 457 when another persona has that plate),
// the current vehicle (163), the driver-model values (266), a deleted persona (320), the options
// (326), the race history (361 then 362 in packets, 327 when there is none), the tunables record
// (389), the paychecks (394 then 395 in packets, 396 to cash one) and the 8-byte table (408),
// which is pushed once to each login with its first request here.
// Tables a test may fill: state_refusals (msg_id, answer 'fail' with result, 'notice' (102 with the
// result at 4 and 8), 'reply' with the
// reply's id as result, or 'silence'), state_settings (paycheck_packet, history_packet: entries per
// packet), pushes (persona_id or 0 for any, msg_id, payload: sent with the persona's next request
// here; a logged-in persona's own rows also within a second), persona_progress (points, level,
// rank; level 7 without a row). state_log keeps every message these handlers received.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kPersonaSize = 196;
constexpr size_t kModelSize = 26;
constexpr size_t kTunablesSize = 94;
constexpr size_t kPaycheckSize = 52;
constexpr size_t kHistorySize = 32;
constexpr size_t kPairSize = 8;
constexpr uint32_t kNoPersona = 1;
constexpr uint16_t kPlateTaken = 457, kNoHistory = 327;
constexpr int64_t kDefaultPacket = 10;

Schema records(
    "CREATE TABLE IF NOT EXISTS persona_records(persona_id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " dl_number TEXT NOT NULL DEFAULT '', bank INTEGER NOT NULL DEFAULT 0, cars INTEGER NOT NULL DEFAULT 0,"
    " car_numbers TEXT NOT NULL DEFAULT '000102030405', plate_code INTEGER NOT NULL DEFAULT 0,"
    " plate_text TEXT NOT NULL DEFAULT '', look_value INTEGER NOT NULL DEFAULT 0, vehicle_id INTEGER NOT NULL DEFAULT 0,"
    // The driver's look (model, hair, skin, shirt, pants): the seeded personas stand in brown hair,
    // a blue shirt and dark trousers until a look is saved.
    " model1 INTEGER NOT NULL DEFAULT 0, model2 INTEGER NOT NULL DEFAULT 4283515165,"
    " model3 INTEGER NOT NULL DEFAULT 4294954661, model4 INTEGER NOT NULL DEFAULT 4282601896,"
    " model5 INTEGER NOT NULL DEFAULT 4282664004,"
    " options INTEGER NOT NULL DEFAULT 1168)");  // 0x490: O5, O8 and O11
// How far a persona has come: points, level and rank (no row: level 7, the demo's).
Schema progress(
    "CREATE TABLE IF NOT EXISTS persona_progress(persona_id INTEGER PRIMARY KEY, points INTEGER NOT NULL DEFAULT 0,"
    " level INTEGER NOT NULL DEFAULT 7, rank INTEGER NOT NULL DEFAULT 0)");
Schema paychecks(
    "CREATE TABLE IF NOT EXISTS paychecks(entry_id INTEGER PRIMARY KEY AUTOINCREMENT, persona_id INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, amount INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '')");
// What a paycheck says besides its kind and amount: the salary's parts, the day it was earned and,
// for winnings, the lobby. A paycheck without a row here is dated the day it is listed.
Schema paycheckDetails(
    "CREATE TABLE IF NOT EXISTS paycheck_details(entry_id INTEGER PRIMARY KEY, captain_bonus INTEGER NOT NULL DEFAULT 0,"
    " officer_bonus INTEGER NOT NULL DEFAULT 0, recruited INTEGER NOT NULL DEFAULT 0, members INTEGER NOT NULL DEFAULT 0,"
    " salary_level INTEGER NOT NULL DEFAULT 0, base_salary INTEGER NOT NULL DEFAULT 0, year INTEGER, month INTEGER,"
    " day INTEGER, lobby_id INTEGER NOT NULL DEFAULT 0)");
Schema history(
    "CREATE TABLE IF NOT EXISTS race_history(seq INTEGER PRIMARY KEY AUTOINCREMENT, persona_id INTEGER NOT NULL,"
    " track_id INTEGER NOT NULL, place INTEGER NOT NULL, race_time INTEGER NOT NULL, winnings INTEGER NOT NULL)");
Schema tunables("CREATE TABLE IF NOT EXISTS tunables(at INTEGER PRIMARY KEY, value INTEGER NOT NULL)");
Schema pairs("CREATE TABLE IF NOT EXISTS id_pairs(first INTEGER NOT NULL, second INTEGER NOT NULL)");
Schema refusals(
    "CREATE TABLE IF NOT EXISTS state_refusals(msg_id INTEGER PRIMARY KEY, answer TEXT NOT NULL,"
    " result INTEGER NOT NULL DEFAULT 0)");
Schema settings("CREATE TABLE IF NOT EXISTS state_settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
Schema pushes(
    "CREATE TABLE IF NOT EXISTS pushes(seq INTEGER PRIMARY KEY AUTOINCREMENT, persona_id INTEGER NOT NULL DEFAULT 0,"
    " msg_id INTEGER NOT NULL, payload BLOB NOT NULL)");
Schema log(
    "CREATE TABLE IF NOT EXISTS state_log(seq INTEGER PRIMARY KEY AUTOINCREMENT, id INTEGER NOT NULL,"
    " persona_id INTEGER NOT NULL, payload BLOB NOT NULL)");

// A persona's waiting paychecks of the demo: the weekly salary (base and captain's bonus), a rank
// bonus, and one day's winnings: two in turf wars (the street and the pro lobby) and a top dog's.
void SeedPaychecks(sqlite3* store, int64_t persona) {
  struct Pay {
    int64_t kind, amount, captain, members, level, base, day, lobby;
  };
  const Pay pays[] = {{1, 2000, 500, 12, 7, 1500, 6, 0}, {2, 1000, 0, 0, 0, 0, 6, 0}, {5, 400, 0, 0, 0, 0, 5, 1},
                      {5, 250, 0, 0, 0, 0, 5, 2},        {4, 750, 0, 0, 0, 0, 5, 1}};
  for (const Pay& p : pays) {
    Exec(store, "INSERT INTO paychecks(persona_id, kind, amount) VALUES (?, ?, ?)", {persona, p.kind, p.amount});
    Exec(store,
         "INSERT INTO paycheck_details(entry_id, captain_bonus, members, salary_level, base_salary, year, month, day,"
         " lobby_id) VALUES (?, ?, ?, ?, ?, 2026, 11, ?, ?)",
         {sqlite3_last_insert_rowid(store), p.captain, p.members, p.level, p.base, p.day, p.lobby});
  }
}

// The catalogue's players become persona records, once; each gets a few paychecks and races behind it,
// and the store a tunables record and an 8-byte table.
void Seed(sqlite3* store, sqlite3* catalog) {
  bool any = false;
  Exec(store, "SELECT 1 FROM persona_records LIMIT 1", {}, nullptr, &any);
  if (any) return;
  Exec(store, "BEGIN", {});
  EachRow(catalog,
          "SELECT PlayerID, COALESCE(Persona, ''), COALESCE(DLNumber, ''), COALESCE(BankBalance, 0),"
          " COALESCE(NumCarsOwned, 0), COALESCE(CarNum1, '00') || COALESCE(CarNum2, '01') || COALESCE(CarNum3, '02')"
          " || COALESCE(CarNum4, '03') || COALESCE(CarNum5, '04') || COALESCE(CarNum6, '05'), COALESCE(LPCode, 0),"
          " COALESCE(LPText, ''), COALESCE(VehicleID, 0) FROM Player WHERE PlayerID NOT IN (9, 13)",
          {}, [&](sqlite3_stmt* row) {
            auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, c))); };
            const int64_t id = sqlite3_column_int64(row, 0);
            Exec(store,
                 "INSERT OR IGNORE INTO persona_records(persona_id, name, dl_number, bank, cars, car_numbers, plate_code,"
                 " plate_text, vehicle_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, text(1), text(2), sqlite3_column_int64(row, 3), sqlite3_column_int64(row, 4), text(5),
                  sqlite3_column_int64(row, 6), text(7), sqlite3_column_int64(row, 8)});
            SeedPaychecks(store, id);
            Exec(store,
                 "INSERT INTO race_history(persona_id, track_id, place, race_time, winnings) VALUES"
                 " (?, 1, 1, 9210, 1500), (?, 2, 3, 10544, 0), (?, 1, 2, 9377, 400)",
                 {id, id, id});
          });
  // The record's words at 2 + 4 * at: plain numbers, but for the repair and resale factors (the
  // doubles 0.1 and 0.75, little-endian, at bytes 30 and 38) and the salary per level (byte 86).
  for (int at = 0; at <= 22; ++at) {
    int64_t value = (at + 1) * 100;
    switch (at) {
      case 7: value = 0x9999999A; break;
      case 8: value = 0x3FB99999; break;
      case 9: value = 0; break;
      case 10: value = 0x3FE80000; break;
      // The clubs': after the creation fee (word 0), the level a club's creator needs, the level an
      // officer needs, the days before a leaver may join again and the most members a club may have.
      case 1: value = 5; break;
      case 2: value = 5; break;
      case 3: value = 3; break;
      case 4: value = 20; break;
      case 21: value = 1500; break;
      default: break;
    }
    Exec(store, "INSERT OR IGNORE INTO tunables VALUES (?, ?)", {int64_t{at}, value});
  }
  Exec(store, "INSERT INTO id_pairs VALUES (1, 101), (2, 205), (3, 330)", {});
  Exec(store, "COMMIT", {});
}
CatalogSeed seed{Seed};

std::set<int64_t> gTableSent;  // the logins (their rows) that had the 8-byte table

uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }

std::vector<uint8_t> Blob(sqlite3_stmt* row, int column) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(row, column));
  return std::vector<uint8_t>(p, p + sqlite3_column_bytes(row, column));
}

}  // namespace

// A message that answers no request.
void Push(const Request& r, const std::vector<uint8_t>& payload) {
  Request push{r.server, r.connection, 0, r.id, r.payload, r.len};
  r.server.Reply(push, payload);
}

namespace {

std::vector<uint8_t> PairTable(sqlite3* db) {
  std::vector<uint8_t> p(5, 0);
  Put16(p, 0, 408);
  uint16_t n = 0;
  EachRow(db, "SELECT first, second FROM id_pairs ORDER BY rowid", {}, [&](sqlite3_stmt* row) {
    p.resize(p.size() + kPairSize);
    Put32(p, p.size() - 8, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
    Put32(p, p.size() - 4, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
    ++n;
  });
  Put16(p, 2, n);
  return p;
}

// What goes out before the request's answer: the 8-byte table once per connection, then the
// pushes waiting for this persona.
void SendPushes(const Request& r) {
  if (gTableSent.insert(r.server.SessionOf(r.connection).loginRow).second) Push(r, PairTable(r.server.db()));
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> due;
  EachRow(r.server.db(), "SELECT seq, payload FROM pushes WHERE persona_id IN (0, ?) ORDER BY seq",
          {int64_t{Persona(r)}}, [&](sqlite3_stmt* row) { due.emplace_back(sqlite3_column_int64(row, 0), Blob(row, 1)); });
  for (auto& [seq, payload] : due) {
    Exec(r.server.db(), "DELETE FROM pushes WHERE seq = ?", {seq});
    Push(r, payload);
  }
}

}  // namespace

void DeliverIdlePushes(Server& server) {
  std::vector<std::pair<uint32_t, uint32_t>> logged;  // connection, persona
  for (const auto& [connection, session] : server.Sessions())
    if (session.keyed && session.personaId) logged.emplace_back(connection, session.personaId);
  for (const auto& [connection, persona] : logged) {
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> due;
    EachRow(server.db(), "SELECT seq, payload FROM pushes WHERE persona_id = ? ORDER BY seq", {int64_t{persona}},
            [&](sqlite3_stmt* row) { due.emplace_back(sqlite3_column_int64(row, 0), Blob(row, 1)); });
    for (auto& [seq, payload] : due) {
      Exec(server.db(), "DELETE FROM pushes WHERE seq = ?", {seq});
      const uint16_t id = payload.size() >= 2 ? static_cast<uint16_t>(payload[0] | (payload[1] << 8)) : 0;
      server.Reply(Request{server, connection, 0, id, nullptr, 0}, payload);
    }
  }
}

bool AnswerScripted(const Request& r) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(r.server.db(), "INSERT INTO state_log(id, persona_id, payload) VALUES (?, ?, ?)", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, r.id);
  sqlite3_bind_int64(st, 2, Persona(r));
  sqlite3_bind_blob(st, 3, r.payload, r.len, SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  SendPushes(r);
  std::string answer;
  int64_t result = 0;
  EachRow(r.server.db(), "SELECT answer, result FROM state_refusals WHERE msg_id = ?", {int64_t{r.id}},
          [&](sqlite3_stmt* row) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            result = sqlite3_column_int64(row, 1);
          });
  if (answer.empty()) return false;
  if (answer == "fail") {
    FailOrCut(r, static_cast<uint32_t>(result));
  } else if (answer == "notice") {
    // The failure notice with its code twice: at 4, and at 8 where the club replies read it.
    std::vector<uint8_t> p(12, 0);
    Put16(p, 0, 102);
    Put16(p, 2, r.id);
    Put32(p, 4, static_cast<uint32_t>(result));
    Put32(p, 8, static_cast<uint32_t>(result));
    ReplyOrCut(r, p);
  } else if (answer == "reply") {
    std::vector<uint8_t> p(10, 0);
    Put16(p, 0, static_cast<uint16_t>(result));
    ReplyOrCut(r, p);
  }
  return true;  // "silence" answers nothing
}

namespace {

bool Refused(const Request& r) { return AnswerScripted(r); }

uint32_t Arg(const Request& r, size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0; }

// Entries in packets: the first under `firstId`, the rest under `laterId`; `header` bytes before the
// entries, the count and the more-flag where the list's layout puts them.
void SendPackets(const Request& r, const std::vector<std::vector<uint8_t>>& entries, size_t entrySize, uint16_t firstId,
                 uint16_t laterId, size_t countAt, size_t moreAt, size_t header, size_t perPacket, uint32_t word2) {
  size_t at = 0;
  do {
    const size_t n = std::min(perPacket, entries.size() - at);
    std::vector<uint8_t> p(header + n * entrySize, 0);
    Put16(p, 0, at == 0 ? firstId : laterId);
    if (countAt > 2) Put32(p, 2, word2);
    Put16(p, countAt, static_cast<uint16_t>(n));
    p[moreAt] = at + n < entries.size() ? 1 : 0;
    for (size_t i = 0; i < n; ++i) std::copy(entries[at + i].begin(), entries[at + i].end(), p.begin() + header + i * entrySize);
    ReplyOrCut(r, std::move(p));
    at += n;
  } while (at < entries.size());
}

void CopyText(std::vector<uint8_t>& p, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i + 1 < size && i < text.size(); ++i) p[at + i] = static_cast<uint8_t>(text[i]);
}

// The cash is the wallet's, which every purchase, sale, trade and paycheck moves; the record's bank
// is only what a persona starts with before it has a wallet.
void OnGetPersona(const Request& r) {
  if (Refused(r)) return;
  std::vector<uint8_t> p(kPersonaSize, 0);
  bool found = false;
  EachRow(r.server.db(),
          "SELECT r.persona_id, r.name, r.dl_number,"
          " COALESCE((SELECT cash FROM wallets w WHERE w.persona_id = r.persona_id), r.bank), r.cars, r.car_numbers,"
          " r.plate_code, r.plate_text,"
          " r.look_value, COALESCE(g.points, 0), COALESCE(g.level, 7), COALESCE(g.rank, 0),"
          " COALESCE((SELECT club_id FROM club_members m WHERE m.persona_id = r.persona_id), 0),"
          " r.model1, r.model2, r.model3, r.model4, r.model5,"
          " (SELECT COUNT(*) FROM race_history h WHERE h.persona_id = r.persona_id),"
          " COALESCE((SELECT part_cap FROM wallets w WHERE w.persona_id = r.persona_id), 1000),"
          " (SELECT COUNT(*) FROM store_parts s WHERE s.owner_id = r.persona_id AND s.parent_id = 0"
          " AND s.part_id NOT IN (SELECT vehicle_id FROM store_vehicles)),"
          " COALESCE((SELECT flag FROM club_blocked b WHERE b.persona_id = r.persona_id), 0), r.options"
          " FROM persona_records r LEFT JOIN persona_progress g ON g.persona_id = r.persona_id"
          " WHERE r.persona_id = ?",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            found = true;
            auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, c))); };
            Put16(p, 0, 108);
            Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            CopyText(p, 6, text(1), 13);
            CopyText(p, 19, text(2), 13);
            Put32(p, 32, static_cast<uint32_t>(sqlite3_column_int64(row, 3)));
            Put16(p, 36, static_cast<uint16_t>(sqlite3_column_int64(row, 4)));
            const std::string numbers = text(5);
            for (size_t i = 0; i < 6; ++i) CopyText(p, 39 + 3 * i, numbers.substr(std::min(numbers.size(), 2 * i), 2), 3);
            Put16(p, 57, static_cast<uint16_t>(sqlite3_column_int64(row, 6)));
            CopyText(p, 59, text(7), 8);
            Put32(p, 67, static_cast<uint32_t>(sqlite3_column_int64(row, 8)));
            Put32(p, 117, static_cast<uint32_t>(sqlite3_column_int64(row, 9)));
            // What the persona hides from other players, as 326 stored it: the profile page reads it here.
            Put32(p, 113, static_cast<uint32_t>(sqlite3_column_int64(row, 22)));
            Put32(p, 121, static_cast<uint32_t>(sqlite3_column_int64(row, 10)));
            Put32(p, 125, static_cast<uint32_t>(sqlite3_column_int64(row, 11)));
            Put32(p, 149, static_cast<uint32_t>(sqlite3_column_int64(row, 12)));
            // Whether the persona accepts club invitations: yes unless it blocked them.
            p[169] = sqlite3_column_int64(row, 21) != 0 ? 0 : 1;
            for (int i = 0; i < 5; ++i) Put32(p, 176 + 4 * i, static_cast<uint32_t>(sqlite3_column_int64(row, 13 + i)));
            // Races run, and how far the next level (1000 points each) and the next rank (5000
            // points each, none past rank 7) are; the parts limit and the loose parts owned.
            const int64_t points = sqlite3_column_int64(row, 9), level = sqlite3_column_int64(row, 10);
            const int64_t rank = sqlite3_column_int64(row, 11);
            auto clamp16 = [](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); };
            Put32(p, 83, static_cast<uint32_t>(sqlite3_column_int64(row, 18)));
            Put16(p, 129, clamp16((level + 1) * 1000 - points));
            Put16(p, 131, rank >= 7 ? 0 : clamp16((rank + 1) * 5000 - points));
            Put32(p, 133, static_cast<uint32_t>(sqlite3_column_int64(row, 19)));
            Put32(p, 137, static_cast<uint32_t>(sqlite3_column_int64(row, 20)));
          });
  if (!found) return FailOrCut(r, kNoPersona);
  ReplyOrCut(r, std::move(p));
}

void OnGetDriverModel(const Request& r) {
  if (Refused(r)) return;
  std::vector<uint8_t> p(kModelSize, 0);
  bool found = false;
  EachRow(r.server.db(), "SELECT model1, model2, model3, model4, model5 FROM persona_records WHERE persona_id = ?",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            found = true;
            Put16(p, 0, 264);
            Put32(p, 2, Arg(r, 2));
            for (int i = 0; i < 5; ++i) Put32(p, 6 + 4 * i, static_cast<uint32_t>(sqlite3_column_int64(row, i)));
          });
  if (!found) return FailOrCut(r, kNoPersona);
  ReplyOrCut(r, std::move(p));
}

// The stand-in's own small list of words no plate may carry (in any case, anywhere in the text):
// the server refuses them as it refuses a plate another persona holds.
bool RudePlate(const std::string& plate) {
  static const char* const kWords[] = {"RUDE", "CRAP", "DAMN", "JERK", "POOP"};
  std::string upper = plate;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* word : kWords)
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

void OnSetLook(const Request& r) {
  if (Refused(r)) return;
  if (r.len < 34) return FailOrCut(r, kResultInvalidData);
  const std::string plate = Text(r.payload + 4, 8);
  std::string numbers;
  for (int i = 0; i < 6; ++i) numbers += Text(r.payload + 16 + 3 * i, 2);
  bool taken = false;
  Exec(r.server.db(), "SELECT 1 FROM persona_records WHERE plate_text = ? AND plate_text <> '' AND persona_id <> ?",
       {plate, int64_t{Persona(r)}}, nullptr, &taken);
  if (taken || RudePlate(plate)) {
    std::vector<uint8_t> p(10, 0);
    Put16(p, 0, kPlateTaken);
    return ReplyOrCut(r, std::move(p));
  }
  if (!Exec(r.server.db(),
            "UPDATE persona_records SET plate_code = ?, plate_text = ?, look_value = ?, car_numbers = ? WHERE persona_id = ?",
            {int64_t{commlib::LoadLE16(r.payload + 2)}, plate, int64_t{Arg(r, 12)}, numbers, int64_t{Persona(r)}}))
    return FailOrCut(r, kResultRemoteDbError);
  AcknowledgeOrCut(r, kResultOk);
}

void OnSetVehicle(const Request& r) {
  if (Refused(r)) return;
  Exec(r.server.db(), "UPDATE persona_records SET vehicle_id = ? WHERE persona_id = ?", {int64_t{Arg(r, 2)}, int64_t{Persona(r)}});
}

void OnSetModel(const Request& r) {
  if (Refused(r)) return;
  if (r.len < kModelSize) return FailOrCut(r, kResultInvalidData);
  std::vector<Param> values;
  for (int i = 0; i < 5; ++i) values.emplace_back(int64_t{static_cast<int32_t>(Arg(r, 6 + 4 * i))});
  values.emplace_back(int64_t{Arg(r, 2)});
  bool found = false;
  Exec(r.server.db(), "SELECT 1 FROM persona_records WHERE persona_id = ?", {int64_t{Arg(r, 2)}}, nullptr, &found);
  if (!found) return FailOrCut(r, kNoPersona);
  Exec(r.server.db(), "UPDATE persona_records SET model1 = ?, model2 = ?, model3 = ?, model4 = ?, model5 = ? WHERE persona_id = ?",
       values);
  AcknowledgeOrCut(r, kResultOk);
}

void OnPersonaDeleted(const Request& r) {
  if (Refused(r)) return;
  Exec(r.server.db(), "DELETE FROM persona_records WHERE persona_id = ?", {int64_t{Arg(r, 2)}});
}

void OnSetOptions(const Request& r) {
  if (Refused(r)) return;
  bool found = false;
  Exec(r.server.db(), "SELECT 1 FROM persona_records WHERE persona_id = ?", {int64_t{Arg(r, 2)}}, nullptr, &found);
  if (!found) return FailOrCut(r, kNoPersona);
  Exec(r.server.db(), "UPDATE persona_records SET options = ? WHERE persona_id = ?", {int64_t{Arg(r, 6)}, int64_t{Arg(r, 2)}});
  AcknowledgeOrCut(r, kResultOk);
}

void OnRaceHistory(const Request& r) {
  if (Refused(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  EachRow(r.server.db(),
          "SELECT seq, track_id, place, race_time, winnings FROM race_history WHERE persona_id = ? ORDER BY seq",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            // An entry per race, in the client's layout of a race type's record: the race type at 0
            // (the stand-in's races are street races), the track in the word the client does not
            // read (4), one race run (8), the wins (12, one for a first place), no pink slips, cars
            // lost or top-dog awards (16 to 24), the winnings (28).
            auto col = [&](int c) { return static_cast<uint32_t>(sqlite3_column_int64(row, c)); };
            std::vector<uint8_t> e(kHistorySize, 0);
            Put32(e, 0, 16);
            Put32(e, 4, col(1));
            Put32(e, 8, 1);
            Put32(e, 12, col(2) == 1 ? 1 : 0);
            Put32(e, 28, col(4));
            entries.push_back(std::move(e));
          });
  if (entries.empty()) {
    std::vector<uint8_t> p(10, 0);
    Put16(p, 0, kNoHistory);
    return ReplyOrCut(r, std::move(p));
  }
  SendPackets(r, entries, kHistorySize, 361, 362, 6, 8, 9,
              static_cast<size_t>(Setting(r.server.db(), "history_packet", kDefaultPacket)), Arg(r, 2));
}

void OnTunables(const Request& r) {
  if (Refused(r)) return;
  std::vector<uint8_t> p(kTunablesSize, 0);
  Put16(p, 0, 389);
  EachRow(r.server.db(), "SELECT at, value FROM tunables WHERE at BETWEEN 0 AND 22", {}, [&](sqlite3_stmt* row) {
    Put32(p, 2 + 4 * static_cast<size_t>(sqlite3_column_int64(row, 0)), static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
  });
  ReplyOrCut(r, std::move(p));
}

void OnPaychecks(const Request& r) {
  if (Refused(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  // The record: id 0, amount 4, kind 8 (16 bits), the salary's captain and officer bonuses,
  // recruited, members, level and base salary at 10 to 30, the date (year, month, day, 16 bits each)
  // at 34, the lobby of winnings at 50 (16 bits).
  EachRow(r.server.db(),
          "SELECT p.entry_id, p.kind, p.amount, COALESCE(d.captain_bonus, 0), COALESCE(d.officer_bonus, 0),"
          " COALESCE(d.recruited, 0), COALESCE(d.members, 0), COALESCE(d.salary_level, 0), COALESCE(d.base_salary, 0),"
          " COALESCE(d.year, CAST(strftime('%Y', 'now') AS INTEGER)), COALESCE(d.month, CAST(strftime('%m', 'now') AS INTEGER)),"
          " COALESCE(d.day, CAST(strftime('%d', 'now') AS INTEGER)), COALESCE(d.lobby_id, 0)"
          " FROM paychecks p LEFT JOIN paycheck_details d ON d.entry_id = p.entry_id WHERE p.persona_id = ?"
          " ORDER BY p.entry_id",
          {int64_t{Persona(r)}}, [&](sqlite3_stmt* row) {
            auto col = [&](int c) { return static_cast<uint32_t>(sqlite3_column_int64(row, c)); };
            std::vector<uint8_t> e(kPaycheckSize, 0);
            Put32(e, 0, col(0));
            Put32(e, 4, col(2));
            Put16(e, 8, static_cast<uint16_t>(col(1)));
            for (int f = 0; f < 6; ++f) Put32(e, 10 + 4 * static_cast<size_t>(f), col(3 + f));
            for (int f = 0; f < 3; ++f) Put16(e, 34 + 2 * static_cast<size_t>(f), static_cast<uint16_t>(col(9 + f)));
            Put16(e, 50, static_cast<uint16_t>(col(12)));
            entries.push_back(std::move(e));
          });
  SendPackets(r, entries, kPaycheckSize, 394, 395, 2, 4, 5,
              static_cast<size_t>(Setting(r.server.db(), "paycheck_packet", kDefaultPacket)), 0);
}

void OnCashPaycheck(const Request& r) {
  if (Refused(r)) return;
  bool found = false;
  Exec(r.server.db(), "SELECT 1 FROM paychecks WHERE entry_id = ? AND persona_id = ?", {int64_t{Arg(r, 2)}, int64_t{Persona(r)}},
       nullptr, &found);
  if (!found) return FailOrCut(r, kResultInvalidData);
  Exec(r.server.db(),
       "UPDATE persona_records SET bank = bank + (SELECT amount FROM paychecks WHERE entry_id = ?) WHERE persona_id = ?",
       {int64_t{Arg(r, 2)}, int64_t{Persona(r)}});
  // The money is spendable too: the wallet the shops take from follows the bank.
  Exec(r.server.db(),
       "UPDATE wallets SET cash = cash + (SELECT amount FROM paychecks WHERE entry_id = ?) WHERE persona_id = ?",
       {int64_t{Arg(r, 2)}, int64_t{Persona(r)}});
  Exec(r.server.db(), "DELETE FROM paychecks WHERE entry_id = ?", {int64_t{Arg(r, 2)}});
  Exec(r.server.db(), "DELETE FROM paycheck_details WHERE entry_id = ?", {int64_t{Arg(r, 2)}});
  AcknowledgeOrCut(r, kResultOk);
}

Row getPersona{108, OnGetPersona};
Row getModel{264, OnGetDriverModel};
Row setLook{109, OnSetLook};
Row setVehicle{163, OnSetVehicle};
Row setModel{266, OnSetModel};
Row deleted{320, OnPersonaDeleted};
Row setOptions{326, OnSetOptions};
Row raceHistory{361, OnRaceHistory};
Row getTunables{389, OnTunables};
Row getPaychecks{394, OnPaychecks};
Row cashPaycheck{396, OnCashPaycheck};

}  // namespace

bool PlayerStateChecksumOk(const Request& r) {
  if (r.len < 6) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i < r.len; ++i)
    if (i < 2 || i >= 6) sum += r.payload[i];
  return commlib::LoadLE32(r.payload + 2) == sum;
}

}  // namespace dbs
