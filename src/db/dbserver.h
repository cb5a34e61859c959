// The database layer's side of the server link: the connection manager, the pending requests
// that pair replies with requests by sequence number, and the message helpers the modules use.
// Connecting and logging in to the server come with the rest of the link; until then no slot is
// connected and sending reports failure.
#pragma once
#include <cstdint>

class TcpMgr;
struct KMessage;

// One request waiting for its reply. Most requests keep their status word in `first`.
struct DbPending {
  uint32_t msgId;
  void* first;
  void* second;
  uint32_t key;  // the sent message's sequence number
  void* context;
};

constexpr uint32_t kDbNoPendingId = 137;

int DbServerInit();         // the manager and the pending list, once; 1, or 3
void DbServerShutdown();    // waits up to about 4 s for queued sends, then deletes the manager,
                            // the event queue and the pending list
bool DbServerExists();
TcpMgr* DbServerManager();  // null before DbServerInit
uint32_t DbServerConnection();  // the database server's connection id, 0 when not connected

int DbAddPending(uint32_t msgId, void* first, void* second, uint32_t key, void* context);
// Removes the record with `key` into *out; false when none has it.
bool DbTakePending(uint32_t key, DbPending* out);
bool DbTakePendingById(uint32_t msgId, DbPending* out);
// The message id of the request pending under `key` (left pending), or 137.
uint32_t DbPendingIdByKey(uint32_t key);
int DbPendingCount();

// A message of `payloadSize` bytes from the manager, *payload at its data; null (both outputs
// null) when there is no manager.
KMessage* DbAllocMsg(KMessage** out, uint8_t** payload, uint32_t payloadSize);
// Sends to the database server; with `registerIt`, records the request as pending with `status`
// as its first pointer. Takes the message; 1 when sent, 3 otherwise.
int DbSendMsg(KMessage* msg, void* data, void* status, int registerIt, void* context);
KMessage* DbPopIncoming();
void DbReleaseMsg(KMessage* msg);
KMessage* DbCopyMsg(const KMessage* msg);
// Fails every pending request with a non-zero id: a failure notice 102 {102, request id, code}
// under the request's key goes into the inbound queue, so its reply handler runs with flag 0.
void DbCancelPending(uint32_t code);

// Transport notices: a lost connection (2051) fails the pending requests with code 306; server
// information (1003, 1004, 1014, and 2053) is accepted and not acted on.
int DbOnConnectionLostMsg(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnServerInfo(KMessage* msg, int msgId, int flag, uint8_t* payload);

// Puts a message into the database thread's inbound queue; takes it. False without a manager.
bool DbInjectMessage(KMessage* msg);
