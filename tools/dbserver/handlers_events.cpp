// Badges and scheduled events as the server keeps them: a persona's badge list (312, and pushed as
// 313 at the persona login of one that has badges), the scheduled events (253 and 254 are taken
// silently, 260 answers the events), a persona's invitations (258), the season requests 248, 249
// and 274 (acknowledged 101), and the event history (292). Every request here can be refused
// through state_refusals (see handlers_persona.cpp): 'fail' 312 with 1 refuses the persona's badges.
// The store is seeded so that persona 5001 has three badges, two events stand (their texts with
// apostrophes and quotes) and 5001 is invited to the second.
#include <ctime>
#include <string>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

// Turns rows of the store's badge, event, invitation and history tables into packed binary
// replies, and seeds those tables with a demo set. A request handler first lets AnswerScripted
// answer in its place; otherwise it reads its rows, appends one fixed-size entry for each and
// writes the count into the header last, once the rows are known. BadgeList serves both the badge
// request and PushBadges, which sends the list unasked under another id. Offsets and entry sizes
// are the wire layout, so a changed field moves all that follow it.
constexpr size_t kEventSize = 1157, kHistorySize = 95, kHistoryHeader = 40;
// The client's largest message holds 4096 bytes: lists are answered with the first entries that fit.
constexpr size_t kMaxMessage = 4096;

Schema badges(
    "CREATE TABLE IF NOT EXISTS badges(persona_id INTEGER NOT NULL, badge_type_id INTEGER NOT NULL,"
    " PRIMARY KEY(persona_id, badge_type_id))");
Schema events(
    "CREATE TABLE IF NOT EXISTS events(event_id INTEGER PRIMARY KEY, race_type_id INTEGER NOT NULL DEFAULT 1,"
    " starts TEXT NOT NULL, ends TEXT NOT NULL, entry_fee INTEGER NOT NULL DEFAULT 0,"
    " total_purse INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',"
    " racers INTEGER NOT NULL DEFAULT 8, track_id INTEGER NOT NULL DEFAULT 1)");
Schema invitations(
    "CREATE TABLE IF NOT EXISTS event_invitations(event_id INTEGER NOT NULL, persona_id INTEGER NOT NULL,"
    " status INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(event_id, persona_id))");
Schema history(
    "CREATE TABLE IF NOT EXISTS event_history(seq INTEGER PRIMARY KEY AUTOINCREMENT, persona_id INTEGER NOT NULL,"
    " text_a TEXT NOT NULL DEFAULT '', at TEXT NOT NULL, value1 INTEGER NOT NULL DEFAULT 0,"
    " value2 INTEGER NOT NULL DEFAULT 0, value3 INTEGER NOT NULL DEFAULT 0, value4 INTEGER NOT NULL DEFAULT 0,"
    " text_b TEXT NOT NULL DEFAULT '', text_c TEXT NOT NULL DEFAULT '')");

// Only the events table is tested: while any event stands, a later run adds nothing, so badges or
// invitations deleted since stay deleted. The transaction keeps a run that stops midway from
// leaving events behind without the rows after them, which the test would then take for a finished
// seed.
void Seed(sqlite3* store, sqlite3*) {
  bool any = false;
  Exec(store, "SELECT 1 FROM events LIMIT 1", {}, nullptr, &any);
  if (any) return;
  Exec(store, "BEGIN", {});
  Exec(store, "INSERT OR IGNORE INTO badges VALUES (5001, 1), (5001, 2), (5001, 4)", {});
  Exec(store,
       "INSERT INTO events VALUES"
       " (1, 1, '2026-12-19 20:00', '2026-12-19 23:30', 500, 12000, 'Harbour''s Midnight Run',"
       " 'Dock roads after dark. The organisers say: \"no lights, no mercy\".', 8, 1),"
       " (2, 2, '2027-01-09 18:00', '2027-03-27 22:00', 2500, 60000, 'Winter League \"Pro\" Season',"
       " 'Twelve rounds across the city''s circuits; points decide the champion.', 6, 2)",
       {});
  Exec(store, "INSERT OR IGNORE INTO event_invitations VALUES (2, 5001, 1)", {});
  Exec(store,
       "INSERT INTO event_history(persona_id, text_a, at, value1, value2, value3, value4, text_b, text_c) VALUES"
       " (5001, 'Harbour''s Midnight Run', '2026-11-28 21:15:00', 1, 3, 1500, 2, 'Won', 'Corvane GT')",
       {});
  Exec(store, "COMMIT", {});
}
CatalogSeed seed{Seed};

uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }
// A payload too short for the four bytes reads as 0, so callers can't tell a missing value from a
// zero one.
uint32_t Arg(const Request& r, size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0; }

std::string Column(sqlite3_stmt* row, int c) {
  const unsigned char* t = sqlite3_column_text(row, c);
  // A NULL column gives a null pointer, from which a std::string must not be built.
  return t ? reinterpret_cast<const char*>(t) : "";
}
void PutText(std::vector<uint8_t>& p, size_t at, const std::string& text, size_t size) {
  // Copies at most size - 1 bytes and writes no terminator, so the field must already be zeroed: a
  // 13-byte field takes 12 bytes of text and keeps its last zero.
  for (size_t i = 0; i + 1 < size && i < text.size(); ++i) p[at + i] = static_cast<uint8_t>(text[i]);
}
// "YYYY-MM-DD HH:MM[:SS]" as the 16-byte timestamp.
void PutTime(std::vector<uint8_t>& p, size_t at, const std::string& text) {
  // Parts the text lacks stay 0: '2026-12-19 20:00' gives 2026, 12, 19, 20, 0, 0. These fill 12
  // bytes; the last 4 of the 16 are left as the caller zeroed them.
  int v[6] = {};
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  for (int i = 0; i < 6; ++i) Put16(p, at + 2 * i, static_cast<uint16_t>(v[i]));
}

// The id is a parameter because the answer and the push differ in nothing else. At most 1023
// badges fit, (4096 - 4) / 4; a persona with none gets a count of 0.
std::vector<uint8_t> BadgeList(sqlite3* db, uint16_t id, uint32_t persona) {
  std::vector<uint8_t> p(4, 0);
  Put16(p, 0, id);
  uint16_t n = 0;
  EachRow(db, "SELECT badge_type_id FROM badges WHERE persona_id = ? ORDER BY badge_type_id LIMIT ?",
          {int64_t{persona}, int64_t{(kMaxMessage - 4) / 4}}, [&](sqlite3_stmt* row) {
            p.resize(p.size() + 4);
            Put32(p, p.size() - 4, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            ++n;
          });
  Put16(p, 2, n);
  return p;
}

void OnBadges(const Request& r) {
  if (AnswerScripted(r)) return;
  // A persona id in the request wins; when it is 0 or the message is shorter than 6 bytes, the
  // session's own persona is used.
  const uint32_t persona = Arg(r, 2) ? Arg(r, 2) : Persona(r);
  ReplyOrCut(r, BadgeList(r.server.db(), 312, persona));
}

// Taken without an answer: the events follow as the reply to 260.
void OnQuiet(const Request& r) { AnswerScripted(r); }

void OnEvents(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<uint8_t> p(4, 0);
  Put16(p, 0, 260);
  uint16_t n = 0;
  // The limit works out as 4092 / 1157 = 3 events, those with the lowest ids. The last 4 bytes of
  // each entry, from 1153, stay zero.
  const bool read = EachRow(
      r.server.db(),
      "SELECT event_id, race_type_id, starts, ends, entry_fee, total_purse, name, description, racers, track_id"
      " FROM events ORDER BY event_id LIMIT ?",
      {int64_t{(kMaxMessage - 4) / kEventSize}}, [&](sqlite3_stmt* row) {
        // An offset rather than a pointer, since the resize may move the buffer.
        const size_t at = p.size();
        p.resize(at + kEventSize, 0);
        Put32(p, at, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
        Put32(p, at + 4, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
        PutTime(p, at + 8, Column(row, 2));
        PutTime(p, at + 24, Column(row, 3));
        Put32(p, at + 40, static_cast<uint32_t>(sqlite3_column_int64(row, 4)));
        Put32(p, at + 44, static_cast<uint32_t>(sqlite3_column_int64(row, 5)));
        PutText(p, at + 48, Column(row, 6), 100);
        PutText(p, at + 148, Column(row, 7), 1000);
        p[at + 1148] = static_cast<uint8_t>(sqlite3_column_int64(row, 8));
        Put32(p, at + 1149, static_cast<uint32_t>(sqlite3_column_int64(row, 9)));
        ++n;
      });
  if (!read) return FailOrCut(r, kResultRemoteDbError);
  Put16(p, 2, n);
  ReplyOrCut(r, std::move(p));
}

void OnInvitations(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<uint8_t> p(3, 0);
  Put16(p, 0, 258);
  uint8_t n = 0;
  // The count is a single byte, hence the limit of 255; at 5 bytes an entry that makes 1278 bytes,
  // well within a message.
  EachRow(r.server.db(), "SELECT event_id, status FROM event_invitations WHERE persona_id = ? ORDER BY event_id LIMIT 255",
          {int64_t{Persona(r)}}, [&](sqlite3_stmt* row) {
            p.resize(p.size() + 5);
            Put32(p, p.size() - 5, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            p.back() = static_cast<uint8_t>(sqlite3_column_int64(row, 1));
            ++n;
          });
  p[2] = n;
  ReplyOrCut(r, std::move(p));
}

void OnSeasonRequest(const Request& r) {
  if (AnswerScripted(r)) return;
  AcknowledgeOrCut(r, kResultOk);
}

void OnHistory(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<uint8_t> p(kHistoryHeader, 0);
  Put16(p, 0, 292);
  // The calendar time the history is current until: now.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // In the order of struct tm and with its bases: months from 0 and years from 1900, so November
  // 2026 goes out as 10 and 126, unlike the entries' own times, which carry 11 and 2026. The
  // ninth, the daylight saving flag, is 0 as the time is UTC.
  const int fields[9] = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
  for (int i = 0; i < 9; ++i) Put32(p, 2 + 4 * i, static_cast<uint32_t>(fields[i]));
  uint16_t n = 0;
  // At most 4056 / 95 = 42 entries, the oldest first; later ones are left out.
  EachRow(r.server.db(),
          "SELECT text_a, at, value1, value2, value3, value4, text_b, text_c FROM event_history"
          " WHERE persona_id = ? ORDER BY seq LIMIT ?",
          {int64_t{Persona(r)}, int64_t{(kMaxMessage - kHistoryHeader) / kHistorySize}}, [&](sqlite3_stmt* row) {
            const size_t at = p.size();
            p.resize(at + kHistorySize, 0);
            PutText(p, at, Column(row, 0), 26);
            PutTime(p, at + 26, Column(row, 1));
            Put32(p, at + 42, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
            Put32(p, at + 46, static_cast<uint32_t>(sqlite3_column_int64(row, 3)));
            // value4 goes before value3 here, and in 16 bits: the seeded row puts 2 at 50 and 1500
            // at 52.
            Put16(p, at + 50, static_cast<uint16_t>(sqlite3_column_int64(row, 5)));
            Put32(p, at + 52, static_cast<uint32_t>(sqlite3_column_int64(row, 4)));
            PutText(p, at + 56, Column(row, 6), 13);
            PutText(p, at + 69, Column(row, 7), 26);
            ++n;
          });
  Put16(p, 38, n);
  ReplyOrCut(r, std::move(p));
}

Row badgeList{312, OnBadges};
// OnQuiet ignores what AnswerScripted returns because nothing follows either way; a scripted
// refusal can still go out for these ids.
Row refresh{253, OnQuiet};
Row notice254{254, OnQuiet};
Row eventList{260, OnEvents};
Row invitationList{258, OnInvitations};
Row season248{248, OnSeasonRequest};
Row season249{249, OnSeasonRequest};
Row season274{274, OnSeasonRequest};
Row historyList{292, OnHistory};

}  // namespace

// Unlike a 312 request, which is answered even with an empty list, this sends nothing to a persona
// without badges. No request stands behind it, so one is made up with an empty payload to carry
// the connection and the id 313, and the persona comes from the caller, not the session.
void PushBadges(Server& server, uint32_t connection, uint32_t persona) {
  bool any = false;
  Exec(server.db(), "SELECT 1 FROM badges WHERE persona_id = ? LIMIT 1", {int64_t{persona}}, nullptr, &any);
  if (any) server.Reply(Request{server, connection, 0, 313, nullptr, 0}, BadgeList(server.db(), 313, persona));
}

}  // namespace dbs
