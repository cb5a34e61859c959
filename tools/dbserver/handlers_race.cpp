// What a race reports: the start reports (455 answered, 434 and 435), each car's result (234),
// leaving (235), running out of time (335) and a foul (427). The stand-in keeps every one of them
// as it came, in race_reports, so that tests can read them back; it checks nothing of what they
// say beyond the checksum of the player-state blocks: a 455 that fails it is refused (131), a 434 or
// 435 that fails it is not kept. A row of race_refusals (request id, result) makes it refuse that
// request instead.
#include <string>

#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

Schema reports(
    "CREATE TABLE IF NOT EXISTS race_reports(seq INTEGER PRIMARY KEY AUTOINCREMENT, id INTEGER NOT NULL,"
    " persona_id INTEGER NOT NULL, length INTEGER NOT NULL, payload TEXT NOT NULL)");
Schema refusals(
    "CREATE TABLE IF NOT EXISTS race_refusals(request_id INTEGER PRIMARY KEY, result INTEGER NOT NULL)");

std::string Hex(const uint8_t* p, size_t n) {
  std::string text(n * 2, '0');
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 15];
  }
  return text;
}

// Keeps the report; false when the store could not take it.
bool Keep(const Request& r) {
  return Exec(r.server.db(), "INSERT INTO race_reports(id, persona_id, length, payload) VALUES(?, ?, ?, ?)",
              {int64_t{r.id}, int64_t{r.server.SessionOf(r.connection).personaId}, int64_t{r.len},
               Hex(r.payload, r.len)});
}

void OnReport(const Request& r) { Keep(r); }

void OnPlayerState(const Request& r) {
  if (PlayerStateChecksumOk(r)) Keep(r);
}

void OnStartReport(const Request& r) {
  int64_t refused = 0;
  bool found = false;
  if (!Exec(r.server.db(), "SELECT result FROM race_refusals WHERE request_id = ?", {int64_t{r.id}}, &refused,
            &found))
    return FailOrCut(r, kResultRemoteDbError);
  if (found) return FailOrCut(r, static_cast<uint32_t>(refused));
  if (!PlayerStateChecksumOk(r)) return FailOrCut(r, kResultInvalidData);
  if (!Keep(r)) return FailOrCut(r, kResultRemoteDbError);
  r.server.Acknowledge(r, kResultOk);
}

Row startReport{455, OnStartReport};
Row onlineStart{434, OnPlayerState};
Row onlineUpdate{435, OnPlayerState};
Row result{234, OnReport};
Row leave{235, OnReport};
Row timedOut{335, OnReport};
Row fouled{427, OnReport};

}  // namespace
}  // namespace dbs
