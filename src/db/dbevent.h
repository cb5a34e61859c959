// Database events and the message table. Any thread posts an event; the database thread takes
// one at a time and runs the request handler of its row; replies from the server are dispatched
// to the reply handler of their row by message id, or by the request pending under their
// sequence number.
#pragma once
#include <cstdint>
#include <new>

#include "db/dbstatus.h"

struct KMessage;

// Five words in this order. Each event fixes which of word3 and word4 holds its status word;
// the words are pointer-sized so that either can hold an address.
struct DbEvent {
  intptr_t id;
  intptr_t arg;
  intptr_t word3;
  intptr_t word4;
  intptr_t word5;
};

// Where an event keeps its status word, so that an event nobody can run is still answered.
enum DbStatusAt : int { kDbStatusNone = 0, kDbStatusWord3 = 3, kDbStatusWord4 = 4 };

using DbRequestHandler = int (*)(DbEvent* event);
using DbReplyHandler = int (*)(KMessage* msg, int msgId, int flag, uint8_t* payload);

struct DbMessageRow {
  int id;
  DbRequestHandler request;
  DbReplyHandler reply;
};

// The rows end with id 137. The first row with an id is the one found.
//
// The catalogue answers its own events and messages: their rows stand in the table in their
// place but empty until the catalogue puts its handlers into them at start-up, before the service
// starts (DbInstallRows). Until then the service runs without them: an empty row's event is
// answered DB_NOT_IMPLEMENTED, and its message goes where one without a row of its own goes.
extern DbMessageRow DbMessageTable[];
int DbMessageTableRows();  // without the end row
const DbMessageRow* DbFindRow(int id);
// Puts each row's two handlers into the table's first row of that id; a row whose id the table
// does not have is left out. The number put in. Not while the database thread runs.
int DbInstallRows(const DbMessageRow* rows, int count);

int DbEventQueueCreate();  // 1, or 3
void DbEventQueueDelete();
int DbEventCount();

// Frees an event's argument block when the event is dropped unrun; the handler frees it otherwise.
using DbArgFree = void (*)(intptr_t arg);

// Appends a copy of the event; `statusAt` says which word holds its status word. The entry
// function sets that word to 2 before posting. An event whose argument is a block it owns names
// the block's free in `freeArg`, for a drop before it runs. 1, or 3 when there is no queue (the
// block then stays the caller's).
int DbPostEvent(const DbEvent& event, DbStatusAt statusAt = kDbStatusNone, DbArgFree freeArg = nullptr);
// Posts an event that holds `status` where `statusAt` says: *status goes 2 now, and 3 when there
// is no queue to take the event. 1, or 3.
int DbPostWithStatus(const DbEvent& event, DbStatusWord* status, DbStatusAt statusAt, DbArgFree freeArg = nullptr);
// Shorthand of the entry functions: sets *status to 2 and posts {id, arg, status...}.
int DbPostRequest(int id, intptr_t arg, DbStatusWord* status, DbStatusAt statusAt, DbArgFree freeArg = nullptr);
DbStatusWord* DbEventStatus(const DbEvent* event, DbStatusAt statusAt);
// DbPostRequest with a heap copy of `args` as the argument, which the request handler deletes;
// without memory for the copy the status word goes 3 and nothing is posted.
template <typename Args>
int DbPostCopy(int id, const Args& args, DbStatusWord* status, DbStatusAt statusAt = kDbStatusWord3) {
  auto* copy = new (std::nothrow) Args(args);
  if (!copy) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  const int r = DbPostRequest(id, reinterpret_cast<intptr_t>(copy), status, statusAt,
                              [](intptr_t arg) { delete reinterpret_cast<Args*>(arg); });
  if (r != DB_SUCCESS) delete copy;
  return r;
}
// Takes the queued events that answer `word` out of the queue unrun, freeing the argument blocks
// they own; the number taken.
int DbDropQueuedEvents(const DbStatusWord* word);

// Database thread. 1 when there was nothing to do, 0 when something was handled.
int DbRunEvent();
int DbRunIncoming();

// Generic replies: an acknowledgement (101, 102, 263, 446, 447) or a failure (104, 124, 130..136)
// re-dispatched to the reply handler of the request that they answer.
int DbOnAcknowledge(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnRequestFailed(KMessage* msg, int msgId, int flag, uint8_t* payload);

// Stand-ins of rows whose modules are not written yet: they answer DB_NOT_IMPLEMENTED.
int DbOnNotBuilt(DbEvent* event);
int DbOnNotBuiltReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
