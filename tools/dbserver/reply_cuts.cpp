/*
 * Sends replies after a lookup in reply_cuts by the request's id, not the reply's, so one row
 * shortens both a request's normal answer and its failure reply 104.
 */
#include "reply_cuts.h"

namespace dbs {
namespace {

Schema cuts("CREATE TABLE IF NOT EXISTS reply_cuts(msg_id INTEGER PRIMARY KEY, length INTEGER NOT NULL)");

}  // namespace

void ReplyOrCut(const Request& r, std::vector<uint8_t> payload) {
  int64_t length = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT length FROM reply_cuts WHERE msg_id = ?", {int64_t{r.id}}, &length, &found);
  // A length of 0 passes too and sends an empty payload.
  if (found && length >= 0 && static_cast<uint64_t>(length) < payload.size())
    payload.resize(static_cast<size_t>(length));
  r.server.Reply(r, payload);
}

void FailOrCut(const Request& r, uint32_t result) {
  std::vector<uint8_t> p(8, 0);
  Put16(p, 0, 104);
  Put16(p, 2, r.id);
  Put32(p, 4, result);
  ReplyOrCut(r, std::move(p));
}

}  // namespace dbs
