#include "reply_cuts.h"

namespace dbs {
namespace {

Schema cuts("CREATE TABLE IF NOT EXISTS reply_cuts(msg_id INTEGER PRIMARY KEY, length INTEGER NOT NULL)");

}  // namespace

void ReplyOrCut(const Request& r, std::vector<uint8_t> payload) {
  int64_t length = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT length FROM reply_cuts WHERE msg_id = ?", {int64_t{r.id}}, &length, &found);
  if (found && length >= 0 && static_cast<uint64_t>(length) < payload.size())
    payload.resize(static_cast<size_t>(length));
  r.server.Reply(r, payload);
}

}  // namespace dbs
