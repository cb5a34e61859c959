// The database layer's side of the server link: the connection manager, the four server slots
// (254 is the database server), the two-step login, the pending requests that pair replies with
// requests by sequence number, logout and disconnect, the lost connection, reports, and the few
// values of the login reply that the front end reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbstatus.h"

class TcpMgr;
struct KMessage;

// What the link has to tell the player, through the front end: that the server was lost (the
// current page is told, with the database status) and the server's notices (a line in the main
// chat, `server` set for one from the server itself). The front end installs it at start-up
// (FePages_Install); without it, or an entry of it, nobody is told. Called on the database thread.
struct tDbFrontEndHooks {
  void (*serverLost)(int status);
  void (*chatNotice)(const char* text, int server);
};
// Null takes them away again.
void DbSetFrontEndHooks(const tDbFrontEndHooks* hooks);
const tDbFrontEndHooks& DbFrontEndHooks();  // an empty table when none is installed

// One request waiting for its reply. Most requests keep their status word in `first`; the
// logins keep it in `second` and their login record in `context`.
struct DbPending {
  uint32_t msgId;
  void* first;
  void* second;
  uint32_t key;  // the sent message's sequence number
  void* context;
};

constexpr uint32_t kDbNoPendingId = 137;
constexpr uint32_t kDbServerSlot = 254;
constexpr uint32_t kDbFreeSlot = 255;
constexpr int kDbSlotCount = 4;
constexpr uint16_t kDbServerPort = 43300;
constexpr uint32_t kDbClientVersion = 1114;
constexpr uint32_t kDbMaxKeyBlock = 256;

// The settings of the link, under HKLM\SOFTWARE\Ostrelli\Caldrevo\1.0: the server's address
// ("LBServer"), its port ("DBServerPort", 43300 when absent) and the connection key
// ("DBConnectionKey", hexadecimal text of 16 to 256 bytes). No key is built in.
extern const char kDbSettingsKey[];

// The login record: built by the login entry points, owned by the pending request until its
// reply, wiped before it is freed (it holds the connection key).
struct DbLoginRecord {
  uint32_t slotId;
  uint32_t userId;
  uint32_t personaId;
  char personaName[16];
  uint32_t keyLength;
  uint8_t key[kDbMaxKeyBlock];
  uint32_t extraA, extraB, extraC;  // only in the persona login's record
};
static_assert(offsetof(DbLoginRecord, extraA) == 288 && sizeof(DbLoginRecord) == 300);

// A server slot. The words the front end reads are atomic; the rest belongs to the database
// thread.
struct DbServerSlotInfo {
  uint32_t connection;
  uint32_t queue;
  int connectStatus;  // 2 connecting, 1 connected, 3 failed
  int released;
  intptr_t loginStatus;
  uint32_t id;        // 254 the database server, 255 free
  uint16_t port;
  uint32_t ipv4;      // a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d
  char host[256];     // empty when the address was dotted
};

// ---- posting entry points (any thread) ----
// Posts the login with the connection key (event 438). A null status does nothing; a key block
// longer than 256 bytes answers 3.
int DbServerLogin(uint32_t userId, uint32_t personaId, const char* personaName, const uint8_t* key,
                  uint32_t keyLength, DbStatusWord* status);
// The persona login (event 700): the keyed login first, then message 105 with the extra values.
int DbServerLoginPersona(uint32_t userId, uint32_t personaId, const char* personaName,
                         const uint8_t* key, uint32_t keyLength, uint32_t extraA, uint32_t extraB,
                         uint32_t extraC, DbStatusWord* status);
int DbRequestDisconnect(DbStatusWord* status);  // event 701
// A report line without reply (event 440): kind and at most 255 characters.
void DbSendReport(int kind, const char* text);
// Sends the game's reports (shell/channel.h) through DbSendReport; the game main installs it at
// start-up.
void DbServer_Install();

// Reads the connection key from the settings into key (zero-filled to 256 bytes); false when it
// is missing or not hexadecimal. The caller wipes the buffer when done.
bool DbLoadConnectionKey(uint8_t key[kDbMaxKeyBlock], uint32_t* length);
// The server address text of the default connection (at most 127 characters); empty reads the
// "LBServer" setting again.
void DbServerSetAddress(const char* address);

// ---- database thread ----
int DbServerInit();         // the manager and the pending list, once; 1, or 3
void DbServerShutdown();    // waits up to about 4 s for queued sends, then deletes the manager,
                            // the event queue and the pending list
int DbServerConnect(const char* address);  // 1 connected; 85 unreachable; 3 no manager
int DbServerConnectDefault();
int DbServerLogout();          // logs out (message 106, at most 20 s) and releases all slots; 1
int DbServerDisconnectNow();   // releases all slots and waits for the lost-connection notice
void DbReleaseAllSlots();
bool DbServerExists();
TcpMgr* DbServerManager();  // null before DbServerInit
uint32_t DbServerConnection();  // the database server's connection id, 0 when not connected
int DbServerOffline();          // 1 when slot 254 is missing or not connected
int DbServerLastError();
bool DbGetSlotInfo(int index, DbServerSlotInfo* out);
int DbLogoutStatus();

int DbAddPending(uint32_t msgId, void* first, void* second, uint32_t key, void* context);
// Removes the record with `key` into *out; false when none has it.
bool DbTakePending(uint32_t key, DbPending* out);
bool DbTakePendingById(uint32_t msgId, DbPending* out);
// The status word of the request a reply answers, taken out of the pending list (with its record
// in *out when given); null when none waits for it.
DbStatusWord* DbTakePendingStatus(const KMessage* msg, DbPending* out = nullptr);
// A reply that only says yes or no: its request's status word gets 1 or 3. 3 when none waits.
int DbAnswerPendingFlag(const KMessage* msg, int flag);
// The message id of the request pending under `key` (left pending), or 137.
uint32_t DbPendingIdByKey(uint32_t key);
int DbPendingCount();

// A message of `payloadSize` bytes, *payload at its data; null (both outputs null) without a
// manager, or while online with the server not connected.
KMessage* DbAllocMsg(KMessage** out, uint8_t** payload, uint32_t payloadSize);
// Sends to the database server; with `registerIt`, records the request as pending with `status`
// as its first pointer and `data` as its second. Takes the message; 1 when sent, 3 otherwise.
int DbSendMsg(KMessage* msg, void* data, void* status, int registerIt, void* context);
int DbSendMsgTo(uint32_t slotId, KMessage* msg, void* data, void* status, int registerIt,
                void* context);
// A request of 10 bytes: its id, two 32-bit values, zeros; sent as DbSendMsg sends (registered
// with `status` as its first pointer when `registerIt`). 1 when sent, 3 otherwise.
int DbSendShortMsg(uint16_t id, uint32_t first, uint32_t second, void* status, int registerIt,
                   void* context = nullptr);
constexpr uint32_t kDbShortMsgSize = 10;
KMessage* DbPopIncoming();
void DbReleaseMsg(KMessage* msg);
KMessage* DbCopyMsg(const KMessage* msg);
// Fails every pending request with a non-zero id: a failure notice 102 {102, request id, code}
// under the request's key goes into the inbound queue, so its reply handler runs with flag 0.
void DbCancelPending(uint32_t code);
// The same for the one request pending under `key`, for a reply too short to be read; false
// when none is pending under it.
bool DbFailPendingByKey(uint32_t key, uint32_t code);
// Gives up on the request that answers `word` (its waiter timed out): its queued event (with its
// argument block) and its pending server request (with its context block) are dropped and the
// word goes from 2 to DB_FAILURE_TIMEOUT, which no later answer overwrites. The word's final value:
// 4, or the answer that came first. A result block that comes later is freed with
// `freeLateResult` (kept when null). A handler already running for it may still look at the word,
// so the word must outlive the wait: with `keepWord` the service takes a heap word (new) and
// deletes it when it stops.
intptr_t DbTimeOutRequest(DbStatusWord* word, DbResultFree freeLateResult = nullptr, bool keepWord = false);
// The words given up and not posted again (tests).
int DbGivenUpWordCount();
// The code of the failure notice that stands in for such a reply.
constexpr uint32_t kDbShortReplyCode = 131;
// Puts a message into the database thread's inbound queue; takes it. False without a manager.
bool DbInjectMessage(KMessage* msg);

// The status code of a login refusal's result code.
int DbLoginResultToStatus(uint32_t resultCode);

// Message-table handlers.
int DbOnLogin(DbEvent* event);           // 438
int DbOnLoginPersona(DbEvent* event);    // 700
int DbServerDisconnect(DbEvent* event);  // 701
int DbOnSendReport(DbEvent* event);      // 440
int DbOnLoginReply(KMessage* msg, int msgId, int flag, uint8_t* payload);     // 438
int DbOnLoginAccepted(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 105, 213
int DbOnLogoutReply(KMessage* msg, int msgId, int flag, uint8_t* payload);    // 106
// Transport notices: a lost connection (2051) fails the pending requests with code 306 and tells
// the page; server information (1003, 1004, 1014, and 2053) is accepted and not acted on.
int DbOnConnectionLostMsg(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnServerInfo(KMessage* msg, int msgId, int flag, uint8_t* payload);

// ---- the login values (front end) ----
struct DbLoginInfo {
  uint32_t value;
  uint32_t time;  // seconds since 1970, when the login reply arrived
};
const DbLoginInfo* DbGetLoginInfo();
// The key the server handed over at login, which the game's own web pages ask for.
uint32_t DbGetWebKey();
void DbGetHomeFigures(double* real, uint32_t values[4]);
// Each returns its one-shot flag and clears it when clear's low byte is not 0.
int DbTakeMayorLetterFlag(int clear);
int DbTakePaycheckFlag(int clear);
int DbTakeClubNotice(int clear);
void DbSetPaycheckFlag();
void DbSetClubNotice();
