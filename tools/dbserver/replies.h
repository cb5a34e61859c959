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

// A positive number of state_settings by its name, else `fallback`.
int64_t Setting(sqlite3* db, const char* name, int64_t fallback);

// True when a player-state message (434, 435, 455) carries at offset 2 the byte sum of its
// payload, taken with that field as 0.
bool PlayerStateChecksumOk(const Request& r);

// A part's tree in the store, breadth first: the part first, children in id order; empty when the
// store lacks the part.
std::vector<int64_t> PartTree(sqlite3* db, uint32_t root);

// A new car's stock parts from the catalogue's stock assembly of its branded vehicle, stored under
// the car `vehicle` (already stored) for `owner`, nested as the client nests a stock car. Runs in
// the caller's transaction; false when the catalogue or the store failed.
bool StoreStockParts(sqlite3* store, sqlite3* catalog, int64_t vehicle, uint32_t brandedVehicle, uint32_t owner);

// The physics check of one part: kResultOk when `word` is the check word that the catalogue's
// physics row of part type `partType` gives, kResultPhysicsDiffer when it is not,
// kResultUnknownPartType for a type the catalogue lacks, kResultRemoteDbError when it cannot tell.
constexpr uint32_t kResultPhysicsDiffer = 304;
constexpr uint32_t kResultUnknownPartType = 305;
uint32_t CheckPartPhysics(sqlite3* catalog, uint32_t partType, uint32_t word);

// The scripted answers of the persona, player-state and race-room handlers: logs the message in
// state_log, sends what waits for the connection (the 8-byte table once, then rows of pushes), and
// answers from state_refusals when a row names the request: true when it did (or stays silent).
bool AnswerScripted(const Request& r);
// Sends a message that answers no request to the request's connection.
void Push(const Request& r, const std::vector<uint8_t>& payload);
// Pushes a persona's badge list (313) to its connection when it has badges.
void PushBadges(Server& server, uint32_t connection, uint32_t persona);

}  // namespace dbs
