/*
 * Runs integer queries on the store and sends replies that a reply_cuts row may shorten. The 103
 * and 104 replies share one builder and leave through ReplyOrCut. It reads the table on every
 * send, so a changed row counts from the next answer.
 */
#include "replies.h"

#include <cstdio>

namespace dbs {
namespace {

Schema cuts("CREATE TABLE IF NOT EXISTS reply_cuts(msg_id INTEGER PRIMARY KEY, length INTEGER NOT NULL)");

}  // namespace

// Rows reach the callback before a later step can fail, so on false the caller drops what it
// gathered.
bool EachRow(sqlite3* db, const char* sql, const std::vector<int64_t>& params,
             const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "dbserver: %s\n", sqlite3_errmsg(db));
    return false;
  }
  int at = 0;
  for (int64_t v : params) sqlite3_bind_int64(st, ++at, v);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
  if (rc != SQLITE_DONE) std::fprintf(stderr, "dbserver: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

void ReplyOrCut(const Request& r, std::vector<uint8_t> payload) {
  int64_t length = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT length FROM reply_cuts WHERE msg_id = ?", {int64_t{r.id}}, &length, &found);
  // A row (210, 20) cuts a 211 reply of two records, 8 + 2 * 15 = 38 bytes, to 20, its count still
  // 2; a negative length or a failed lookup leaves it whole.
  if (found && length >= 0 && static_cast<uint64_t>(length) < payload.size())
    payload.resize(static_cast<size_t>(length));
  r.server.Reply(r, payload);
}

namespace {
// `word` is a pointer so that a word of 0 still makes the 12-byte form.
void AnswerOrCut(const Request& r, uint16_t kind, uint32_t result, const uint32_t* word = nullptr) {
  std::vector<uint8_t> p(word ? 12 : 8, 0);
  Put16(p, 0, kind);
  Put16(p, 2, r.id);
  Put32(p, 4, result);
  if (word) Put32(p, 8, *word);
  ReplyOrCut(r, std::move(p));
}
}  // namespace

int64_t Setting(sqlite3* db, const char* name, int64_t fallback) {
  int64_t value = fallback;
  bool found = false;
  Exec(db, "SELECT value FROM state_settings WHERE name = ?", {std::string(name)}, &value, &found);
  return found && value > 0 ? value : fallback;
}

void FailOrCut(const Request& r, uint32_t result) { AnswerOrCut(r, 104, result); }
void AcknowledgeOrCut(const Request& r, uint32_t result) { AnswerOrCut(r, 103, result); }
void AcknowledgeOrCut(const Request& r, uint32_t result, uint32_t word) { AnswerOrCut(r, 103, result, &word); }

}  // namespace dbs
