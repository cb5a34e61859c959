// Race rooms: 230 makes a room in a lobby (answered with its new id and five more values, the last
// the room's channel on the lobby server for a time trial's one-player room, named after it), 218
// joins it (218 with the room, the persona and the number of players; 231 when there is no such
// room, 238 when it is full, 162 without a current vehicle), 232 takes its set-up (232 with the room
// and its participants, 231 for no room). 336, 229 and 448 are kept in state_log; the first
// keep-alive (448) of a room that has its set-up brings the room's results (237) to every
// participant on this connection. state_refusals scripts refusals, as for the persona handlers.
#include <sqlite3.h>

#include <string>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr uint32_t kNoRace = 231, kRoomFull = 238, kNoVehicle = 162;
// A time trial's room channel: beyond the lobby server's own channel numbers, one per room.
constexpr uint32_t kTrialChannelBase = 60000;
constexpr size_t kSetupSize = 70, kResultsSize = 238, kEntrySize = 38, kParticipants = 6;

Schema rooms(
    "CREATE TABLE IF NOT EXISTS race_rooms(race_id INTEGER PRIMARY KEY AUTOINCREMENT, lobby_id INTEGER NOT NULL,"
    " host_id INTEGER NOT NULL, value_d INTEGER NOT NULL, value_e INTEGER NOT NULL, flags INTEGER NOT NULL,"
    " max_players INTEGER NOT NULL DEFAULT 6, setup BLOB, results_sent INTEGER NOT NULL DEFAULT 0)");
Schema firstRoom("INSERT OR IGNORE INTO sqlite_sequence(name, seq) SELECT 'race_rooms', 7000"
                 " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'race_rooms')");
Schema players(
    "CREATE TABLE IF NOT EXISTS race_players(race_id INTEGER NOT NULL, persona_id INTEGER NOT NULL,"
    " PRIMARY KEY (race_id, persona_id))");

uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }
uint32_t Arg(const Request& r, size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0; }

bool RoomExists(const Request& r, uint32_t race) {
  bool found = false;
  Exec(r.server.db(), "SELECT 1 FROM race_rooms WHERE race_id = ?", {int64_t{race}}, nullptr, &found);
  return found;
}

// The race type of the lobby's record (its second word), 0 for a lobby the store lacks.
uint32_t LobbyType(sqlite3* db, uint32_t lobby) {
  sqlite3_stmt* st = nullptr;
  uint32_t type = 0;
  const uint8_t id[4] = {uint8_t(lobby), uint8_t(lobby >> 8), uint8_t(lobby >> 16), uint8_t(lobby >> 24)};
  if (sqlite3_prepare_v2(db, "SELECT record FROM lobby_records WHERE substr(record, 1, 4) = ?", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_blob(st, 1, id, 4, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) >= 8)
      type = commlib::LoadLE32(static_cast<const uint8_t*>(sqlite3_column_blob(st, 0)) + 4);
  }
  sqlite3_finalize(st);
  return type;
}

void OnCreate(const Request& r) {
  if (AnswerScripted(r)) return;
  if (r.len < 16) return FailOrCut(r, kResultInvalidData);
  const uint32_t lobby = Arg(r, 2), d = Arg(r, 6), e = Arg(r, 12);
  if (!Exec(r.server.db(),
            "INSERT INTO race_rooms(lobby_id, host_id, value_d, value_e, flags) VALUES (?, ?, ?, ?, ?)",
            {int64_t{lobby}, int64_t{Persona(r)}, int64_t{d}, int64_t{e}, int64_t{r.payload[10] | (r.payload[11] << 8)}}))
    return FailOrCut(r, kResultRemoteDbError);
  const auto race = static_cast<uint32_t>(sqlite3_last_insert_rowid(r.server.db()));
  std::vector<uint8_t> p(26, 0);
  Put16(p, 0, 230);
  const uint32_t type = LobbyType(r.server.db(), lobby);
  const uint32_t channel = type == 19 || type == 25 ? kTrialChannelBase + race : 0;
  const uint32_t values[6] = {race, lobby, Persona(r), d, e, channel};
  for (int i = 0; i < 6; ++i) Put32(p, 2 + 4 * i, values[i]);
  ReplyOrCut(r, std::move(p));
}

void OnJoin(const Request& r) {
  if (AnswerScripted(r)) return;
  const uint32_t race = Arg(r, 2);
  if (!RoomExists(r, race)) return FailOrCut(r, kNoRace);
  int64_t vehicle = 0, count = 0, room = 0;
  Exec(r.server.db(), "SELECT vehicle_id FROM persona_records WHERE persona_id = ?", {int64_t{Persona(r)}}, &vehicle);
  if (vehicle == 0) return FailOrCut(r, kNoVehicle);
  Exec(r.server.db(), "SELECT COUNT(*) FROM race_players WHERE race_id = ?", {int64_t{race}}, &count);
  Exec(r.server.db(), "SELECT max_players FROM race_rooms WHERE race_id = ?", {int64_t{race}}, &room);
  bool already = false;
  Exec(r.server.db(), "SELECT 1 FROM race_players WHERE race_id = ? AND persona_id = ?",
       {int64_t{race}, int64_t{Persona(r)}}, nullptr, &already);
  if (!already && count >= room) return FailOrCut(r, kRoomFull);
  Exec(r.server.db(), "INSERT OR IGNORE INTO race_players VALUES (?, ?)", {int64_t{race}, int64_t{Persona(r)}});
  Exec(r.server.db(), "SELECT COUNT(*) FROM race_players WHERE race_id = ?", {int64_t{race}}, &count);
  std::vector<uint8_t> p(14, 0);
  Put16(p, 0, 218);
  Put32(p, 2, race);
  Put32(p, 6, Persona(r));
  Put32(p, 10, static_cast<uint32_t>(count));
  ReplyOrCut(r, std::move(p));
}

void OnSetup(const Request& r) {
  if (AnswerScripted(r)) return;
  if (r.len < kSetupSize) return FailOrCut(r, kResultInvalidData);
  const uint32_t race = Arg(r, 2);
  if (!RoomExists(r, race)) return FailOrCut(r, kNoRace);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(r.server.db(), "UPDATE race_rooms SET setup = ?, results_sent = 0 WHERE race_id = ?", -1, &st, nullptr);
  sqlite3_bind_blob(st, 1, r.payload, kSetupSize, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, race);
  sqlite3_step(st);
  sqlite3_finalize(st);
  // The participants as the server saw them: each one's first id and its group flag.
  std::vector<uint8_t> p(10 + kParticipants * 5, 0);
  Put16(p, 0, 232);
  Put32(p, 2, race);
  uint32_t n = 0;
  for (size_t i = 0; i < kParticipants; ++i) {
    const uint8_t* entry = r.payload + 6 + 9 * i;
    Put32(p, 10 + 5 * i, commlib::LoadLE32(entry));
    p[10 + 5 * i + 4] = entry[8];
    if (commlib::LoadLE32(entry)) ++n;
  }
  Put32(p, 6, n);
  ReplyOrCut(r, std::move(p));
}

// The room's results, once: each participant of its set-up in order, with its car's body part.
void OnKeepAlive(const Request& r) {
  if (AnswerScripted(r)) return;
  const uint32_t race = Arg(r, 2);
  std::vector<uint8_t> setup;
  EachRow(r.server.db(), "SELECT setup FROM race_rooms WHERE race_id = ? AND setup IS NOT NULL AND results_sent = 0",
          {int64_t{race}}, [&](sqlite3_stmt* row) {
            const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(row, 0));
            setup.assign(b, b + sqlite3_column_bytes(row, 0));
          });
  if (setup.size() < kSetupSize) return;
  Exec(r.server.db(), "UPDATE race_rooms SET results_sent = 1 WHERE race_id = ?", {int64_t{race}});
  std::vector<uint8_t> p(kResultsSize, 0);
  Put16(p, 0, 237);
  Put32(p, 2, race);
  uint16_t place = 0;
  for (size_t i = 0; i < kParticipants; ++i) {
    const uint32_t persona = commlib::LoadLE32(setup.data() + 6 + 9 * i);
    if (!persona) continue;
    const size_t at = 6 + kEntrySize * place;
    int64_t body = 0;
    Exec(r.server.db(),
         "SELECT COALESCE(MIN(p.branded_part_id), 0) FROM persona_records s JOIN store_parts p ON p.part_id = s.vehicle_id"
         " WHERE s.persona_id = ?",
         {int64_t{persona}}, &body);
    Put32(p, at, persona);
    Put32(p, at + 26, static_cast<uint32_t>(body));
    Put16(p, at + 36, ++place);
  }
  p[234] = static_cast<uint8_t>(place);
  Push(r, p);
}

void OnKeep(const Request& r) { AnswerScripted(r); }

void OnRaceAgain(const Request& r) {
  if (AnswerScripted(r)) return;
  const uint32_t race = Arg(r, 2);
  std::vector<uint8_t> notice(12, 0);
  Put16(notice, 0, 337);
  Put32(notice, 4, Persona(r));
  Put32(notice, 8, race);
  std::vector<uint32_t> personas;
  EachRow(r.server.db(), "SELECT persona_id FROM race_players WHERE race_id = ?", {int64_t{race}},
          [&](sqlite3_stmt* row) { personas.push_back(static_cast<uint32_t>(sqlite3_column_int64(row, 0))); });
  for (uint32_t persona : personas)
    for (uint32_t connection : r.server.ConnectionsOf(persona)) {
      Request push{r.server, connection, 0, r.id, r.payload, r.len};
      r.server.Reply(push, notice);
    }
}

Row create{230, OnCreate};
Row join{218, OnJoin};
Row setup{232, OnSetup};
Row again{336, OnRaceAgain};
Row message229{229, OnKeep};
Row keepAlive{448, OnKeepAlive};

}  // namespace
}  // namespace dbs
