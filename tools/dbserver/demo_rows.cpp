// The demo's rows of the race lobbies (--demo): the lobby list of the demo's two tracks, the
// standing race of the lobby server's "Demo Race" room, and a car for persona 5002 (the account
// "rival"), a copy of the demo player's car, so that the two demo accounts can race each other.
// Each is added once; a store that has them keeps its own.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "demo_rows.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kLobbySize = 537;
constexpr uint32_t kRival = 5002;
constexpr int64_t kRivalCarOffset = 1000;  // the rival's parts are the demo car's ids plus this

void Put16At(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  r[at] = uint8_t(v);
  r[at + 1] = uint8_t(v >> 8);
}
void Put32At(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Text(std::vector<uint8_t>& r, size_t at, size_t width, const char* text) {
  std::memcpy(r.data() + at, text, std::min(std::strlen(text), width - 1));
}

struct Lobby {
  uint32_t id, type, trackId;
  const char* name;
  uint16_t minPlayers, maxPlayers, defPlayers, defLaps;
  uint16_t minLevel = 0;
};

// One lobby record as the client reads it: a circuit of the whole track (start and finish on one
// slice), three slices between grid places, the course unbounded.
std::vector<uint8_t> Record(const Lobby& l) {
  std::vector<uint8_t> r(kLobbySize, 0);
  Put32At(r, 0, l.id);
  Put32At(r, 4, l.type);
  // The lobby server's room server; a test drive uses none.
  if (l.type != 14) Text(r, 12, 32, "Race Rooms");
  Text(r, 44, 256, l.name);
  // The track picture's frame: three letters, so that a time trial's "c" and a sponsored trial's
  // "s" still fit the four letters a frame is named by.
  Text(r, 300, 11, l.trackId == 1 ? "ovl" : "ind");
  Put32At(r, 311, l.trackId);
  const float grid = 3.0f;
  uint32_t bits;
  std::memcpy(&bits, &grid, sizeof bits);
  Put32At(r, 339, bits);
  const uint16_t rules[] = {l.minPlayers, l.maxPlayers, l.defPlayers, 1,  // players
                            1, 5, l.defLaps, 1,                           // laps
                            1, 3, 1, 1,                                   // rounds
                            0, 1, 0, 1, 0, 1};                            // rain, night, backward
  for (size_t i = 0; i < std::size(rules); ++i) Put16At(r, 345 + 2 * i, rules[i]);
  Text(r, 393, 13, "Vexa");
  Put32At(r, 447, 2);  // club races: two laps, one round
  Put32At(r, 451, 1);
  Put32At(r, 465, l.type == 17 ? 1 : 0);
  Put16At(r, 513, l.minLevel);
  if (l.type == 19 || l.type == 25) {  // a time trial's best time (1/64 s) and its three rewards
    Put32At(r, 461, 64 * 83 + 20);
    const uint32_t points[3] = {30, 20, 10}, cash[3] = {5000, 2500, 1000};
    for (size_t i = 0; i < 3; ++i) {
      Put32At(r, 489 + 8 * i, points[i]);
      Put32At(r, 493 + 8 * i, cash[i]);
    }
  }
  Put32At(r, 515, 0xFFFFFFFFu);
  Put32At(r, 519, 0xFFFFFFFFu);
  Put16At(r, 527, 6);
  Put16At(r, 529, 2);
  Put16At(r, 531, 2);
  Put16At(r, 533, 2);
  Put16At(r, 535, 1);
  return r;
}

// Each lobby once by its id: a store that has the first three gains the later ones. The test
// drives are stored against the order of their names (the dialog sorts them); the third asks for
// a level above the demo persona's (7).
void Lobbies(sqlite3* db) {
  const Lobby lobbies[] = {{1, 16, 1, "Oval Street Racing", 2, 6, 2, 2},
                           {2, 17, 2, "Industrial Pro Racing", 2, 6, 4, 3},
                           {3, 18, 1, "Oval Drag Strip", 2, 2, 2, 1},
                           {4, 19, 1, "Oval Time Trial", 1, 1, 1, 2},
                           {5, 25, 2, "Industrial Sponsored Trial", 1, 1, 1, 2},
                           {10, 14, 1, "Oval Test Drive", 1, 1, 1, 1},
                           {11, 14, 2, "Industrial Test Drive", 1, 1, 1, 1},
                           {12, 14, 2, "Champions' Test Drive", 1, 1, 1, 1, 20}};
  for (const Lobby& l : lobbies) {
    bool any = false;
    const uint8_t id[4] = {uint8_t(l.id), uint8_t(l.id >> 8), uint8_t(l.id >> 16), uint8_t(l.id >> 24)};
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM lobby_records WHERE substr(record, 1, 4) = ?", -1, &find, nullptr);
    sqlite3_bind_blob(find, 1, id, 4, SQLITE_STATIC);
    any = sqlite3_step(find) == SQLITE_ROW;
    sqlite3_finalize(find);
    if (any) continue;
    const std::vector<uint8_t> record = Record(l);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO lobby_records(record) VALUES (?)", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, record.data(), int(record.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
}

// The car of the demo player (vehicle 70001) once more, for the rival: its parts, attachment
// points and vehicle row under ids moved by the offset.
void RivalCar(sqlite3* db) {
  bool any = false;
  Exec(db, "SELECT 1 FROM store_parts WHERE owner_id = ? LIMIT 1", {int64_t{kRival}}, nullptr, &any);
  if (any) return;
  const char* tree = "WITH RECURSIVE t(id) AS (SELECT 70001 UNION SELECT s.part_id FROM store_parts s JOIN t ON s.parent_id = t.id)";
  Exec(db, "BEGIN", {});
  Exec(db,
       (std::string(tree) +
        " INSERT OR IGNORE INTO store_parts SELECT part_id + ?, ?, CASE parent_id WHEN 0 THEN 0 ELSE parent_id + ? END,"
        " branded_part_id, value_c, value_d, wear, byte_a, damage FROM store_parts WHERE part_id IN t")
           .c_str(),
       {kRivalCarOffset, int64_t{kRival}, kRivalCarOffset});
  Exec(db,
       (std::string(tree) + " INSERT OR IGNORE INTO store_attach SELECT part_id + ?, attach_point FROM store_attach"
                            " WHERE part_id IN t")
           .c_str(),
       {kRivalCarOffset});
  Exec(db, "INSERT OR IGNORE INTO store_vehicles SELECT vehicle_id + ?, 2, flags, damage FROM store_vehicles"
           " WHERE vehicle_id = 70001",
       {kRivalCarOffset});
  Exec(db, "UPDATE persona_records SET vehicle_id = ?, cars = 1 WHERE persona_id = ? AND vehicle_id = 0",
       {70001 + kRivalCarOffset, int64_t{kRival}});
  Exec(db, "COMMIT", {});
}

}  // namespace

void SeedDemoRows(sqlite3* db) {
  Lobbies(db);
  // The lobby server's standing "Demo Race" room races this one, in the street lobby, for two.
  Exec(db,
       "INSERT OR IGNORE INTO race_rooms(race_id, lobby_id, host_id, value_d, value_e, flags, max_players)"
       " VALUES (7000, 1, 0, 0, 0, 0, 2)",
       {});
  RivalCar(db);
}

}  // namespace dbs
