// Helpers of the handler files: replies built from rows of the store, and replies cut short on
// purpose, so that a client can be tried against answers that end too early.
// A row of reply_cuts (request id, length) makes the answers to that request go out with only
// their first `length` bytes; the table is empty unless someone fills it.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "server.h"

namespace dbs {

// Runs a query with its integer parameters bound in order and hands each row to `row`; false on an SQL
// error.
bool EachRow(sqlite3* db, const char* sql, const std::vector<int64_t>& params,
             const std::function<void(sqlite3_stmt*)>& row);

// Sends the reply, cut to the length that reply_cuts names for the request's id, if any.
void ReplyOrCut(const Request& r, std::vector<uint8_t> payload);
// The failure reply 104 {104, request id, result}, cut in the same way.
void FailOrCut(const Request& r, uint32_t result);
// The wrapped reply 103 {103, request id, result}, cut in the same way.
void AcknowledgeOrCut(const Request& r, uint32_t result);
// The same with a word after the result {103, request id, result, word}: a new id, a cost.
void AcknowledgeOrCut(const Request& r, uint32_t result, uint32_t word);

}  // namespace dbs
