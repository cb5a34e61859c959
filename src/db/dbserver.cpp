/*
 * Keeps the client's link to the database server: it connects, logs in with a key block, pairs
 * replies with waiting requests and closes the link. Entry functions such as DbServerLogin post
 * events, whose handlers send a message and file a DbPending record under its sequence number; the
 * reply handler takes that record off and sets the waiter's status word. gManager, gPending and
 * gSlots are shared by these steps, and DbServerInit must have made the manager before a message
 * can be allocated. Lost connections inject failure notices for pending requests, while time-outs
 * go through the list of given-up words.
 */
#include "db/dbserver.h"

#include "commlib/bytes.h"
#include "commlib/hexkey.h"
#include "commlib/klist.h"
#include "commlib/sockmgr.h"
#include "db/dbasync.h"
#include "db/dbcode.h"
#include "db/dbevent.h"
#include "db/dbstatus.h"
#include "db/interim.h"
#include "host/registry.h"
#include "shell/amf.h"
#include "shell/channel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

AMF_MODULE();

// Read under the local machine root: DBServerPort, LBServer and DBConnectionKey are values of this
// key.
const char kDbSettingsKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

namespace {

using commlib::LoadLE16;
using commlib::LoadLE32;
using commlib::StoreLE16;
using commlib::StoreLE32;

constexpr tDbFrontEndHooks kNoFrontEnd{};
// Never null: DbSetFrontEndHooks turns a null argument back into kNoFrontEnd, so DbFrontEndHooks
// can dereference it without a test.
std::atomic<const tDbFrontEndHooks*> gFrontEnd{&kNoFrontEnd};

// Serialises DbServerInit and DbServerShutdown. Other functions read gManager without this lock,
// so the manager is published only when ready and withdrawn before it is deleted.
std::mutex gInitLock;
std::atomic<SockMgr*> gManager{nullptr};
std::atomic<KList*> gPending{nullptr};

// One server connection and its state. A slot is found by id, not by index, and counts as
// connected while its connection is nonzero. connectStatus goes 0, then 2 while connecting, then 1
// or 3; loginStatus becomes DB_SUCCESS once the connection is keyed.
struct Slot {
  std::atomic<uint32_t> connection{0};
  uint32_t queue = 0;
  std::atomic<int> connectStatus{0};
  std::atomic<int> released{0};
  DbStatusWord loginStatus{0};
  uint32_t spare[2] = {0, 0};  // read by the slot information, never written
  char host[256] = {0};
  std::atomic<uint32_t> id{kDbFreeSlot};
  uint16_t port = 0;
  uint32_t ipv4 = 0;
};
Slot gSlots[kDbSlotCount];

// 2 while a logout or disconnect is under way, 1 otherwise. WaitWhileLogout spins on the 2, and
// the logout reply or the connection-lost notice sets it back.
std::atomic<int> gLogoutStatus{1};
std::mutex gAddressLock;
std::string gAddress;

// The values of the login reply.
DbLoginInfo gLoginInfo{0, 0};
std::atomic<uint8_t> gMayorLetter{0}, gPaycheck{0}, gClubNotice{0};
double gFigure = 0.0;
uint32_t gFigures[4] = {0, 0, 0, 0};
uint32_t gValue137 = 0;

constexpr uint32_t kLoginMsgSize = 40;
constexpr uint32_t kPersonaLoginMsgSize = 39;
// The last field read from the reply is four bytes at offset 137, so 137 + 4 = 141 bytes are
// needed.
constexpr uint32_t kLoginAcceptedMinSize = 141;
constexpr uint32_t kLogoutMsgSize = 10;
constexpr uint32_t kReportSize = 260;
constexpr uint32_t kConnectionLostCode = 306;
constexpr int kLoginWaitMs = 20000;
constexpr int kDisconnectWaitMs = 10000;

TcpMgrParams LinkParams() {
  TcpMgrParams p;
  p.maxConnections = 10;
  p.portEntries = 1;
  p.appQueues = 4;
  p.smallSize = 64;
  p.smallCount = 25;
  p.mediumSize = 512;
  p.mediumCount = 12;
  p.largeSize = 4096;
  p.largeCount = 20;
  p.noDelay = 0;
  p.heartbeat = 0;
  p.firstSequence = 0;
  return p;
}

void ResetSlots() {
  for (Slot& s : gSlots) {
    s.connection = 0;
    s.queue = 0;
    s.connectStatus = 0;
    s.released = 0;
    s.loginStatus = 0;
    s.host[0] = 0;
    s.id = kDbFreeSlot;
    s.port = 0;
    s.ipv4 = 0;
  }
}

// Returns the first slot with this id, or null when none has it, as after DbReleaseAllSlots has
// marked the slots free.
Slot* FindSlot(uint32_t id) {
  for (Slot& s : gSlots)
    if (s.id == id) return &s;
  return nullptr;
}

bool ServerConnected() {
  Slot* s = FindSlot(kDbServerSlot);
  return s && s->connection != 0;
}

bool Online() { return gDbService.mode == kDbModeOnline; }

void FreeLoginRecord(DbLoginRecord* rec) {
  if (!rec) return;
  // The record holds the key, and explicit_bzero is not dropped as a dead store the way a memset
  // just before delete can be.
  explicit_bzero(rec, sizeof *rec);
  delete rec;
}

void FreeLoginArg(intptr_t arg) { FreeLoginRecord(reinterpret_cast<DbLoginRecord*>(arg)); }

// The context block a pending request owns, for one taken off the list unanswered: the logins'
// records (they hold the key).
void FreePendingContext(const DbPending& rec) {
  // Only requests 438 and 105 are filed with a DbLoginRecord as context. The context of another id
  // has a type not known here, so it is left alone; a new request that owns a login record must be
  // added to this test.
  if ((rec.msgId == 438 || rec.msgId == 105) && rec.context) FreeLoginRecord(static_cast<DbLoginRecord*>(rec.context));
}

DbLoginRecord* NewLoginRecord(uint32_t slotId, uint32_t userId, uint32_t personaId,
                              const char* name, const uint8_t* key, uint32_t keyLength) {
  // The braces zero the record, so the name stays terminated after the bounded copy and the unused
  // part of the key block is zero. Null comes back when memory runs out.
  auto* rec = new (std::nothrow) DbLoginRecord{};
  if (!rec) return nullptr;
  rec->slotId = slotId;
  rec->userId = userId;
  rec->personaId = personaId;
  if (name) std::strncpy(rec->personaName, name, sizeof rec->personaName - 1);
  rec->keyLength = keyLength;
  // Nothing is checked here: callers must have rejected a keyLength above kDbMaxKeyBlock, as the
  // three login functions do.
  if (key && keyLength) std::memcpy(rec->key, key, keyLength);
  return rec;
}

// Walks the pending list under its lock; `match` picks the node.
template <typename Match>
bool TakeWhere(Match match, DbPending* out, bool remove) {
  // The search goes from the head, so among several matches the oldest record wins. With remove
  // false it is only a peek; in both cases the caller gets a copy, since the node may be gone once
  // the lock is released. match runs with the list locked.
  KList* list = gPending.load();
  if (!list) return false;
  list->Lock();
  for (KList::Node* n = list->Head(); n; n = n->next) {
    DbPending rec;
    std::memcpy(&rec, n->Data(), sizeof rec);
    if (!match(rec)) continue;
    if (out) *out = rec;
    if (remove) list->Remove(n);
    list->Unlock();
    return true;
  }
  list->Unlock();
  return false;
}

// Runs the incoming messages (no events) while *word stays 2, at most `ms`; false on time-out.
bool WaitWhileExecuting(const std::atomic<intptr_t>& word, int ms) {
  // The reply that changes the word is handled inside this loop by DbPollOnce, so reply handlers
  // run nested in the caller. The steady clock keeps the limit independent of changes to the
  // system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (word.load() == DB_TASK_EXECUTING) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // The pause follows only a poll that returns nonzero, so a run of waiting messages is worked
    // off without 5 ms between them.
    if (DbPollOnce(0)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The same loop as WaitWhileExecuting, but on gLogoutStatus, which the handlers of the logout
// reply and of the lost connection change.
bool WaitWhileLogout(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (gLogoutStatus.load() == 2) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (DbPollOnce(0)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A missing value, 0 or a number that does not fit 16 bits gives kDbServerPort; 70000, for
// example, is above 65535 and is ignored instead of being cut to 4464.
uint16_t ConfiguredPort() {
  uint32_t port = 0;
  if (host::RegGetDword(host::RegRoot::LocalMachine, kDbSettingsKey, "DBServerPort", port) &&
      port > 0 && port <= 0xFFFF)
    return static_cast<uint16_t>(port);
  return kDbServerPort;
}

// Dials the slot's host name, or its numeric address when the name is empty. The address has its
// first octet in the top byte, so 0x0A000001 is written out as the octets 10, 0, 0 and 1. Without
// a manager, or when Connect returns 0, the slot ends with connection 0 and connectStatus 3.
void SlotConnect(Slot& s) {
  SockMgr* mgr = gManager.load();
  s.connectStatus = 2;
  char dotted[32];
  const char* target = s.host;
  if (!s.host[0]) {
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", s.ipv4 >> 24, (s.ipv4 >> 16) & 255,
                  (s.ipv4 >> 8) & 255, s.ipv4 & 255);
    target = dotted;
  }
  const uint32_t id = mgr ? mgr->Connect(target, s.port, static_cast<int>(s.queue), nullptr) : 0;
  s.connection = id;
  s.released = 0;
  s.connectStatus = id ? 1 : 3;
}

// Connects if needed, sends login request 438 and returns before the reply. DB_SUCCESS therefore
// means sent or already logged in; the outcome arrives in status, which must outlive the request.
// The key itself is not put in the message: it stays in the pending record's context until
// DbOnLoginReply applies it.
int DbLoginWithKey(uint32_t slotId, uint32_t userId, uint32_t personaId, const char* name,
                   uint32_t keyLength, const uint8_t* key, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (keyLength == 0 || keyLength > kDbMaxKeyBlock) {
    DbSetStatus(status, DB_INVALID_SENT_DATA);
    return DB_INVALID_SENT_DATA;
  }
  gDbService.loginPersonaId = personaId;
  DbSetStatus(status, DB_TASK_EXECUTING);
  if (int r = DbServerInit(); r != DB_SUCCESS) {
    DbSetStatus(status, r);
    return r;
  }
  if (int r = DbServerConnectDefault(); r != DB_SUCCESS) {
    DbSetStatus(status, r);
    return r;
  }
  Slot* slot = FindSlot(kDbServerSlot);
  if (!slot) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // An already keyed connection needs no second login. DbReleaseAllSlots resets loginStatus, so a
  // new connection cannot pass this test on the strength of an old login.
  if (slot->connection && slot->loginStatus == DB_SUCCESS) {
    DbSetStatus(status, DB_SUCCESS);
    return DB_SUCCESS;
  }
  if (!slot->connection) SlotConnect(*slot);
  if (!slot->connection) {
    DbSetStatus(status, slot->connectStatus.load());
    return slot->connectStatus;
  }
  KMessage* msg;
  uint8_t* p;
  if (!DbAllocMsg(&msg, &p, kLoginMsgSize)) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memset(p, 0, kLoginMsgSize);
  StoreLE16(p, 438);
  StoreLE32(p + 2, userId);
  StoreLE32(p + 6, personaId);
  // At most 12 bytes fill offsets 23 to 34. Byte 35 stays zero, so even a full-length name is
  // terminated before the version at 36.
  if (name) std::memcpy(p + 23, name, strnlen(name, 12));
  StoreLE32(p + 36, kDbClientVersion);
  // A fresh copy for the pending list; the caller keeps and frees its own record.
  DbLoginRecord* rec = NewLoginRecord(slotId, userId, personaId, name, key, keyLength);
  if (!rec) {
    DbReleaseMsg(msg);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // The status goes in as data, so it lands in the pending record's second field, where
  // DbOnLoginReply looks for it. A failed send has already released the message, which leaves only
  // the record to free.
  if (DbSendMsgTo(slotId, msg, status, nullptr, 1, rec) != DB_SUCCESS) {
    FreeLoginRecord(rec);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}

}  // namespace

void DbSetFrontEndHooks(const tDbFrontEndHooks* hooks) { gFrontEnd = hooks ? hooks : &kNoFrontEnd; }
const tDbFrontEndHooks& DbFrontEndHooks() { return *gFrontEnd.load(); }

// ---- settings ----

bool DbLoadConnectionKey(uint8_t key[kDbMaxKeyBlock], uint32_t* length) {
  // Both outputs are cleared first, so a missing setting leaves a zero key and length 0.
  std::memset(key, 0, kDbMaxKeyBlock);
  *length = 0;
  std::string text;
  if (!host::RegGetString(host::RegRoot::LocalMachine, kDbSettingsKey, "DBConnectionKey", text))
    return false;
  size_t n = 0;
  // At least 16 bytes are required because that is what DbOnLoginReply hands to SetKey. A longer
  // key is accepted up to kDbMaxKeyBlock.
  bool ok = commlib::ParseHexKey(text, key, kDbMaxKeyBlock, &n) && n >= 16;
  // The text form is as sensitive as the key, so it is wiped whether or not it parsed.
  explicit_bzero(text.data(), text.size());
  if (!ok) {
    explicit_bzero(key, kDbMaxKeyBlock);
    return false;
  }
  *length = static_cast<uint32_t>(n);
  return true;
}

// Replaces the address used by the next DbServerConnectDefault; an open connection is not touched.
// Null or an empty text makes that call read the LBServer setting again. Longer texts are cut to
// 127 characters.
void DbServerSetAddress(const char* address) {
  std::lock_guard<std::mutex> g(gAddressLock);
  gAddress.assign(address ? address : "");
  if (gAddress.size() > 127) gAddress.resize(127);
}

// ---- manager, slots and pending list ----

int DbServerInit() {
  // Calls after the first find the manager and return at once, so callers use this freely before
  // they need the link.
  std::lock_guard<std::mutex> g(gInitLock);
  if (gManager.load()) return DB_SUCCESS;
  ResetSlots();
  auto* mgr = new (std::nothrow) SockMgr;
  if (!mgr) return DB_FAILURE;
  mgr->Initialize(LinkParams());
  // The list comes before the manager is published, so a thread that sees the manager also finds
  // somewhere to file its requests.
  if (!gPending.load()) gPending.store(new KList(10, sizeof(DbPending)));
  gManager.store(mgr);
  return DB_SUCCESS;
}

namespace {
void DeleteKeptWords();
}  // namespace

// Tears down in dependency order: connections, pushed messages, manager, event queue, kept words,
// pending list. Afterwards DbServerInit can build everything anew.
void DbServerShutdown() {
  std::lock_guard<std::mutex> g(gInitLock);
  if (SockMgr* mgr = gManager.load()) {
    // Waits up to 4 seconds, looking every 10 ms, for the fourth statistic to reach zero before
    // the connections are cut.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (;;) {
      uint32_t stats[4];
      mgr->GetStats(false, stats);
      if (stats[3] == 0 || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DbReleaseAllSlots();
    // Pushed messages come from the manager's pools: they go before it does.
    DbAsyncShutdown();
    gManager.store(nullptr);
    delete mgr;
  }
  ResetSlots();
  DbEventQueueDelete();
  DeleteKeptWords();
  if (KList* list = gPending.exchange(nullptr)) {
    // Login records still pending hold the key.
    DbPending rec;
    while (list->RemoveHead(&rec)) FreePendingContext(rec);
    delete list;
  }
}

// Frees the slots and cuts their connections, but leaves pending requests on the list. Once it has
// run, ServerConnected is false and the server slot can no longer be found, which
// DbOnConnectionLostMsg relies on to recognise a release made on this side.
void DbReleaseAllSlots() {
  SockMgr* mgr = gManager.load();
  for (Slot& s : gSlots) {
    s.released = 1;
    s.id = kDbFreeSlot;
    s.loginStatus = 0;
    // The exchange gives the connection number to one caller only, so two overlapping releases do
    // not disconnect it twice.
    if (uint32_t c = s.connection.exchange(0); c && mgr) mgr->Disconnect(c);
  }
}

// Opens slot 0 to the given address. When a connection is already up it succeeds without looking
// at the address, so changing servers needs a disconnect first.
int DbServerConnect(const char* address) {
  if (ServerConnected()) return DB_SUCCESS;
  if (DbServerInit() != DB_SUCCESS) {
    DbReleaseAllSlots();
    return DB_FAILURE;
  }
  Slot& s = gSlots[0];
  int a, b, c, d;
  char tail;
  const char* text = address ? address : "";
  // The extra character catches trailing text: four plain numbers give exactly 4 conversions,
  // while anything behind the last one gives 5 and the text is taken as a host name. Octets 10, 0,
  // 0 and 1 pack into 0x0A000001.
  if (std::sscanf(text, "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) == 4 && a >= 0 && a < 256 &&
      b >= 0 && b < 256 && c >= 0 && c < 256 && d >= 0 && d < 256) {
    s.ipv4 = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
             static_cast<uint32_t>(c) << 8 | static_cast<uint32_t>(d);
    s.host[0] = 0;
  } else {
    std::snprintf(s.host, sizeof s.host, "%s", text);
    s.ipv4 = 0;
  }
  // Queue 0 has to match the queue that DbPopIncoming reads and DbInjectMessage writes, or replies
  // would not be picked up.
  s.queue = 0;
  // The id goes in before connecting, since ServerConnected and DbSendMsgTo find the connection
  // through it.
  s.id = kDbServerSlot;
  s.port = ConfiguredPort();
  SlotConnect(s);
  return s.connection ? DB_SUCCESS : DB_NO_SERVERS_AVAILABLE;
}

// Uses the address set by DbServerSetAddress, else the LBServer setting, which is then kept for
// later calls. The address is copied out so that the lock is not held while connecting.
int DbServerConnectDefault() {
  std::string address;
  {
    std::lock_guard<std::mutex> g(gAddressLock);
    if (gAddress.empty()) {
      std::string setting;
      if (host::RegGetString(host::RegRoot::LocalMachine, kDbSettingsKey, "LBServer", setting))
        gAddress = setting.substr(0, 127);
    }
    address = gAddress;
  }
  return DbServerConnect(address.c_str());
}

bool DbServerExists() { return gManager.load() != nullptr; }
TcpMgr* DbServerManager() { return gManager.load(); }

uint32_t DbServerConnection() {
  if (!gManager.load()) return 0;
  Slot* s = FindSlot(kDbServerSlot);
  return s ? s->connection.load() : 0;
}

int DbServerOffline() { return ServerConnected() ? 0 : 1; }

int DbServerLastError() {
  SockMgr* mgr = gManager.load();
  return mgr ? mgr->LastError() : 0;
}

bool DbGetSlotInfo(int index, DbServerSlotInfo* out) {
  if (index < 0 || index >= kDbSlotCount || !out) return false;
  const Slot& s = gSlots[index];
  out->connection = s.connection;
  out->queue = s.queue;
  out->connectStatus = s.connectStatus;
  out->released = s.released;
  out->loginStatus = s.loginStatus;
  out->id = s.id;
  out->port = s.port;
  out->ipv4 = s.ipv4;
  std::memcpy(out->host, s.host, sizeof out->host);
  return true;
}

int DbLogoutStatus() { return gLogoutStatus.load(); }

// Files a request until its reply comes. Fails when DbServerInit has not yet made the list or when
// the list takes no more; the caller then still owns the context.
int DbAddPending(uint32_t msgId, void* first, void* second, uint32_t key, void* context) {
  KList* list = gPending.load();
  if (!list) return DB_FAILURE;
  DbPending rec{msgId, first, second, key, context};
  return list->AddTail(&rec) ? DB_SUCCESS : DB_FAILURE;
}

bool DbTakePending(uint32_t key, DbPending* out) {
  return TakeWhere([key](const DbPending& r) { return r.key == key; }, out, true);
}

bool DbTakePendingById(uint32_t msgId, DbPending* out) {
  // Only the low 16 bits count, as that is the width of an id in a message: a record filed as
  // 0x100FD is found by 253 (0xFD).
  return TakeWhere([msgId](const DbPending& r) { return (r.msgId & 0xFFFF) == (msgId & 0xFFFF); }, out, true);
}

// Looks the request up without taking it off, so its reply handler can still find it.
uint32_t DbPendingIdByKey(uint32_t key) {
  DbPending rec;
  if (TakeWhere([key](const DbPending& r) { return r.key == key; }, &rec, false)) return rec.msgId;
  return kDbNoPendingId;
}

int DbPendingCount() {
  KList* list = gPending.load();
  return list ? static_cast<int>(list->Count()) : 0;
}

KMessage* DbAllocMsg(KMessage** out, uint8_t** payload, uint32_t payloadSize) {
  KMessage* msg = nullptr;
  SockMgr* mgr = gManager.load();
  // In online mode without a connection no message is given out, so callers stop here. In other
  // modes one can be had without a connection, but DbSendMsgTo will still refuse to send it.
  if (mgr && !(Online() && !ServerConnected())) msg = mgr->AllocMsg(payloadSize);
  if (out) *out = msg;
  if (payload) *payload = msg ? msg->Payload() : nullptr;
  return msg;
}

// Takes over the message: it is released here on failure, so callers must not release it again.
// The context stays the caller's unless registerIt is set and DB_SUCCESS comes back.
int DbSendMsgTo(uint32_t slotId, KMessage* msg, void* data, void* status, int registerIt,
                void* context) {
  if (!msg) return DB_FAILURE;
  SockMgr* mgr = gManager.load();
  Slot* slot = FindSlot(slotId);
  const uint32_t connection = slot ? slot->connection.load() : 0;
  if (!mgr || (Online() && !ServerConnected()) || connection == 0 || msg->Len() < 2) {
    DbReleaseMsg(msg);
    return DB_FAILURE;
  }
  // Both are read before the send, because a sent message is no longer this function's to look at.
  // The sequence number becomes the key under which the reply is matched.
  const uint32_t key = msg->Seq();
  const uint32_t id = msg->MsgId();
  msg->toFrom = connection;
  msg->StampTag();
  if (mgr->SendMsg(msg, false) != 0) {
    if (msg) DbReleaseMsg(msg);
    return DB_FAILURE;
  }
  // Note the order: status becomes the record's first field and data its second.
  // DbTakePendingStatus reads first, while the login handlers read second.
  if (registerIt) return DbAddPending(id, status, data, key, context);
  return DB_SUCCESS;
}

int DbSendMsg(KMessage* msg, void* data, void* status, int registerIt, void* context) {
  return DbSendMsgTo(kDbServerSlot, msg, data, status, registerIt, context);
}

// Takes the request off the list and returns its status word. Null means that no record was found,
// as when the request timed out, or that it was filed without a status.
DbStatusWord* DbTakePendingStatus(const KMessage* msg, DbPending* out) {
  DbPending local;
  DbPending* rec = out ? out : &local;
  if (!DbTakePending(msg->Seq(), rec)) return nullptr;
  return static_cast<DbStatusWord*>(rec->first);
}

int DbAnswerPendingFlag(const KMessage* msg, int flag) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  DbSetStatus(status, flag ? DB_SUCCESS : DB_FAILURE);
  return DB_SUCCESS;
}

// Builds the common short request: id at offset 0, first at 2, second at 6, the rest zero. With
// registerIt set, the status can be answered through DbTakePendingStatus.
int DbSendShortMsg(uint16_t id, uint32_t first, uint32_t second, void* status, int registerIt, void* context) {
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, kDbShortMsgSize)) return DB_FAILURE;
  std::memset(payload, 0, kDbShortMsgSize);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + 2, first);
  commlib::StoreLE32(payload + 6, second);
  return DbSendMsg(msg, nullptr, status, registerIt, context);
}

KMessage* DbPopIncoming() {
  SockMgr* mgr = gManager.load();
  return mgr ? mgr->PopInbound(0) : nullptr;
}

void DbReleaseMsg(KMessage* msg) {
  if (!msg) return;
  if (SockMgr* mgr = gManager.load()) mgr->ReleaseMsg(msg);
}

KMessage* DbCopyMsg(const KMessage* msg) {
  SockMgr* mgr = gManager.load();
  return mgr && msg ? mgr->CopyMsg(msg) : nullptr;
}

// With a manager present the message is consumed either way: queued, or released when the queue
// refuses it. The wake lets the thread that polls the queue notice a message that did not come
// from the network.
bool DbInjectMessage(KMessage* msg) {
  SockMgr* mgr = gManager.load();
  if (!mgr || !msg) return false;
  if (mgr->PushInbound(msg, 0)) {
    DbWake();
    return true;
  }
  mgr->ReleaseMsg(msg);
  return false;
}

namespace {

// A failure notice 102 {102, request id, code} under the request's key, into the inbound queue.
void InjectFailureNotice(SockMgr* mgr, const DbPending& rec, uint32_t code) {
  // Allocated from the manager directly, since DbAllocMsg refuses when the connection is gone in
  // online mode, which is just when these notices are needed.
  KMessage* notice = mgr->AllocMsg(16);
  if (!notice) return;
  uint8_t* p = notice->Payload();
  std::memset(p, 0, 16);
  StoreLE16(p, 102);
  StoreLE16(p + 2, static_cast<uint16_t>(rec.msgId));
  StoreLE32(p + 4, code);
  // Carrying the request's own key makes the notice match its pending record like a real reply.
  notice->SetSeq(rec.key);
  DbInjectMessage(notice);
}

// The pending records with a request id, copied out under the list's lock; all of them, or the
// one under `key`.
std::vector<DbPending> PendingRequests(KList* list, const uint32_t* key) {
  std::vector<DbPending> pending;
  list->Lock();
  for (KList::Node* n = list->Head(); n; n = n->next) {
    DbPending rec;
    std::memcpy(&rec, n->Data(), sizeof rec);
    // Records with id 0 are passed over, since the notice has to name the request that failed.
    if (rec.msgId != 0 && (!key || rec.key == *key)) pending.push_back(rec);
  }
  list->Unlock();
  return pending;
}

}  // namespace

// Gives pending requests a failure notice instead of answering them here. The records stay on the
// list, to be taken off by key when the notice is handled.
void DbCancelPending(uint32_t code) {
  KList* list = gPending.load();
  SockMgr* mgr = gManager.load();
  if (!list || !mgr) return;
  for (const DbPending& rec : PendingRequests(list, nullptr)) InjectFailureNotice(mgr, rec, code);
}

bool DbFailPendingByKey(uint32_t key, uint32_t code) {
  KList* list = gPending.load();
  SockMgr* mgr = gManager.load();
  if (!list || !mgr) return false;
  const std::vector<DbPending> pending = PendingRequests(list, &key);
  if (pending.empty()) return false;
  InjectFailureNotice(mgr, pending.front(), code);
  return true;
}

namespace {

// The words whose waiters gave up, with what a late answer's block is freed with and whether the
// word is the service's to delete.
struct GivenUp {
  DbResultFree freeResult;
  bool keepWord;
};
std::mutex gGivenUpLock;
// Never destroyed: a late answer may come while the program ends.
std::map<DbStatusWord*, GivenUp>& gGivenUp = *new std::map<DbStatusWord*, GivenUp>;

// Deletes the words left to the service; only once no handler can look at them any more.
void DeleteKeptWords() {
  std::lock_guard<std::mutex> g(gGivenUpLock);
  for (const auto& [word, given] : gGivenUp)
    if (given.keepWord) delete word;
  gGivenUp.clear();
}

}  // namespace

// For an answer whose waiter has gone: runs the free function left by DbTimeOutRequest on the late
// result. A word that is not listed is ignored and value is left untouched.
void DbTakeLateAnswer(DbStatusWord* word, intptr_t value) {
  DbResultFree freeResult = nullptr;
  {
    std::lock_guard<std::mutex> g(gGivenUpLock);
    auto it = gGivenUp.find(word);
    if (it == gGivenUp.end()) return;
    freeResult = it->second.freeResult;
    // One answer per post: a second late block is not this request's.
    it->second.freeResult = nullptr;
  }
  // Called after the lock is released, so the free function may itself use functions that take
  // gGivenUpLock.
  if (freeResult) freeResult(value);
}

// Without this, a word used for a new request would still have its old entry, and DbTakeLateAnswer
// could apply the old free function to it.
void DbForgetGivenUpWord(DbStatusWord* word) {
  std::lock_guard<std::mutex> g(gGivenUpLock);
  auto it = gGivenUp.find(word);
  // A kept word is the service's, and its waiter gone: nobody posts it again.
  if (it != gGivenUp.end() && !it->second.keepWord) gGivenUp.erase(it);
}

int DbGivenUpWordCount() {
  std::lock_guard<std::mutex> g(gGivenUpLock);
  return static_cast<int>(gGivenUp.size());
}

// Gives up on a request and returns what the waiter should act on: DB_FAILURE_TIMEOUT, or the real
// answer if it arrived just before. With keepWord the word must come from new, because
// DeleteKeptWords deletes it at shutdown.
intptr_t DbTimeOutRequest(DbStatusWord* word, DbResultFree freeLateResult, bool keepWord) {
  if (!word) return DB_FAILURE_TIMEOUT;
  DbDropQueuedEvents(word);
  DbPending forgotten;
  // Both fields are compared because ordinary requests keep their status in first and logins in
  // second. The loop removes every record that points at the word, so no later reply reaches it
  // through the list.
  while (TakeWhere([word](const DbPending& p) { return p.first == word || p.second == word; }, &forgotten, true))
    FreePendingContext(forgotten);
  // Listed before the word turns 4, so that an answer that finds 4 also finds how to free its block.
  {
    std::lock_guard<std::mutex> g(gGivenUpLock);
    gGivenUp[word] = GivenUp{freeLateResult, keepWord};
  }
  intptr_t value = DB_TASK_EXECUTING;
  // Only a word still at 2 is turned into a time-out. If a handler stored 1 in the meantime, the
  // exchange fails, value becomes 1 and that is returned.
  if (word->compare_exchange_strong(value, DB_FAILURE_TIMEOUT)) return DB_FAILURE_TIMEOUT;
  // The answer came first: it is the waiter's, and so is the word.
  std::lock_guard<std::mutex> g(gGivenUpLock);
  gGivenUp.erase(word);
  return value;
}

// ---- posting entry points ----

int DbServerLogin(uint32_t userId, uint32_t personaId, const char* personaName, const uint8_t* key,
                  uint32_t keyLength, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  if (keyLength > kDbMaxKeyBlock) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  DbLoginRecord* rec = NewLoginRecord(kDbServerSlot, userId, personaId, personaName, key, keyLength);
  if (!rec) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // The posted event owns the record, with FreeLoginArg to dispose of it if no handler takes it.
  // If posting fails, ownership never passed on and it is freed here.
  int r = DbPostRequest(438, reinterpret_cast<intptr_t>(rec), status, kDbStatusWord4, FreeLoginArg);
  if (r != DB_SUCCESS) FreeLoginRecord(rec);
  return r;
}

int DbServerLoginPersona(uint32_t userId, uint32_t personaId, const char* personaName,
                         const uint8_t* key, uint32_t keyLength, uint32_t extraA, uint32_t extraB,
                         uint32_t extraC, DbStatusWord* status) {
  if (!status) return DB_FAILURE;
  // An oversized key is treated like a failed allocation, so the copy in NewLoginRecord is never
  // reached with it.
  DbLoginRecord* rec = keyLength <= kDbMaxKeyBlock
                           ? NewLoginRecord(kDbServerSlot, userId, personaId, personaName, key, keyLength)
                           : nullptr;
  if (!rec) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  rec->extraA = extraA;
  rec->extraB = extraB;
  rec->extraC = extraC;
  int r = DbPostRequest(700, reinterpret_cast<intptr_t>(rec), status, kDbStatusWord4, FreeLoginArg);
  if (r != DB_SUCCESS) FreeLoginRecord(rec);
  return r;
}

int DbRequestDisconnect(DbStatusWord* status) {
  return DbPostRequest(701, 0, status, kDbStatusWord4);
}

// The block already has the layout of message 440: id at 0, kind at 2, text from 4. A text of 300
// characters is cut to 255, which end at offset 258 and leave byte 259 zero. Without memory the
// report is dropped silently.
void DbSendReport(int kind, const char* text) {
  auto* block = new (std::nothrow) uint8_t[kReportSize]();
  if (!block) return;
  StoreLE16(block + 2, static_cast<uint16_t>(kind));
  if (text) std::memcpy(block + 4, text, strnlen(text, 255));
  DbEvent ev{440, reinterpret_cast<intptr_t>(block), 0, 0, 0};
  if (DbPostEvent(ev, kDbStatusNone, [](intptr_t arg) { delete[] reinterpret_cast<uint8_t*>(arg); }) != DB_SUCCESS)
    delete[] block;
}

namespace {
const tReportHooks kReports = {DbSendReport};
}  // namespace

void DbServer_Install() { Report_SetHooks(&kReports); }

// ---- request handlers ----

int DbOnLogin(DbEvent* event) {
  auto* rec = reinterpret_cast<DbLoginRecord*>(event->arg);
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord4);
  if (!rec) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  int r = DbLoginWithKey(rec->slotId, rec->userId, rec->personaId, rec->personaName,
                         rec->keyLength, rec->key, status);
  // DbLoginWithKey made its own copy for the pending list, so this one can go. Clearing arg keeps
  // the event from freeing it a second time.
  FreeLoginRecord(rec);
  event->arg = 0;
  return r;
}

// Logs in twice: first request 438 to key the connection, waited for here, then request 105 for
// the persona, answered later by DbOnLoginAccepted. The caller's status stays 2 across both, so it
// never sees the first success as the final result.
int DbOnLoginPersona(DbEvent* event) {
  auto* rec = reinterpret_cast<DbLoginRecord*>(event->arg);
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord4);
  // From here the record belongs to this function; fail frees it on each error path, and a
  // successful send passes it to the pending list.
  event->arg = 0;
  auto fail = [&](intptr_t code) {
    DbSetStatus(status, code);
    FreeLoginRecord(rec);
    return static_cast<int>(code);
  };
  if (!rec || !status) return fail(DB_FAILURE);
  gDbService.loginPersonaId = rec->personaId;
  DbSetStatus(status, DB_TASK_EXECUTING);
  if (int r = DbServerInit(); r != DB_SUCCESS) return fail(r);
  if (int r = DbServerConnectDefault(); r != DB_SUCCESS) return fail(r);

  // A local word keeps the result of the first login apart from the caller's. It must not be left
  // in a pending record when this function returns.
  DbStatusWord keyed{0};
  DbLoginWithKey(kDbServerSlot, rec->userId, rec->personaId, rec->personaName, rec->keyLength,
                 rec->key, &keyed);
  if (!WaitWhileExecuting(keyed, kLoginWaitMs)) {
    // The login's pending record keeps the status word it was given: take it out first.
    DbPending pending;
    while (TakeWhere([&](const DbPending& p) { return p.second == &keyed; }, &pending, true))
      FreeLoginRecord(static_cast<DbLoginRecord*>(pending.context));
    return fail(DB_FAILURE_TIMEOUT);
  }
  if (keyed.load() != DB_SUCCESS) return fail(keyed.load());
  if (Online() && !ServerConnected()) return fail(DB_FAILURE);

  KMessage* msg;
  uint8_t* p;
  if (!DbAllocMsg(&msg, &p, kPersonaLoginMsgSize)) return fail(DB_FAILURE);
  std::memset(p, 0, kPersonaLoginMsgSize);
  StoreLE16(p, 105);
  StoreLE32(p + 2, rec->userId);
  StoreLE32(p + 6, rec->personaId);
  StoreLE32(p + 10, rec->extraC);
  StoreLE32(p + 14, rec->extraA);
  StoreLE32(p + 18, rec->extraB);
  // The field is 13 bytes, offsets 22 to 34, right before the version at 35, so a name of 13
  // characters has no terminating zero.
  std::memcpy(p + 22, rec->personaName, strnlen(rec->personaName, 13));
  StoreLE32(p + 35, kDbClientVersion);
  if (DbSendMsg(msg, status, nullptr, 1, rec) != DB_SUCCESS) return fail(DB_FAILURE);
  return DB_SUCCESS;
}

int DbServerDisconnect(DbEvent* event) {
  DbStatusWord* status = DbEventStatus(event, kDbStatusWord4);
  DbServerDisconnectNow();
  DbSetStatus(status, DB_SUCCESS);
  return DB_SUCCESS;
}

// Drops the connection without telling the server. It reports success even when the notice does
// not come within 10 seconds, because the slots are already released by then.
int DbServerDisconnectNow() {
  if (!ServerConnected()) return DB_SUCCESS;
  // Set before the release, or a notice that arrived quickly would be overwritten by the 2 and the
  // wait would run its full time.
  gLogoutStatus = 2;
  DbReleaseAllSlots();
  // The lost-connection notice of the released connection ends the wait.
  WaitWhileLogout(kDisconnectWaitMs);
  gLogoutStatus = 1;
  return DB_SUCCESS;
}

// Asks the server to log out with message 106 and waits up to 20 seconds, then drops the
// connection whatever the outcome. If the message cannot be sent, the drop follows at once.
int DbServerLogout() {
  if (!ServerConnected()) return DB_SUCCESS;
  KMessage* msg;
  uint8_t* p;
  if (DbAllocMsg(&msg, &p, kLogoutMsgSize)) {
    std::memset(p, 0, kLogoutMsgSize);
    StoreLE16(p, 106);
    gLogoutStatus = 2;
    // Not registered as pending: DbOnLogoutReply only sets gLogoutStatus and needs no status word.
    if (DbSendMsg(msg, nullptr, nullptr, 0, nullptr) == DB_SUCCESS) WaitWhileLogout(kLoginWaitMs);
  }
  DbReleaseAllSlots();
  gLogoutStatus = 1;
  return DB_SUCCESS;
}

int DbOnSendReport(DbEvent* event) {
  auto* block = reinterpret_cast<uint8_t*>(event->arg);
  event->arg = 0;
  if (!block) return DB_FAILURE;
  KMessage* msg;
  uint8_t* p;
  int r = DB_FAILURE;
  if (!(Online() && !ServerConnected()) && DbAllocMsg(&msg, &p, kReportSize)) {
    std::memcpy(p, block, kReportSize);
    // Keeps the text terminated on the wire whatever the block held in its last byte.
    p[kReportSize - 1] = 0;
    StoreLE16(p, 440);
    r = DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
  }
  delete[] block;
  return r;
}

// ---- reply handlers ----

int DbLoginResultToStatus(uint32_t code) {
  // Several server codes share a status, as 187 and 436 do, and an unlisted one becomes
  // DB_FAILURE, so the number the server sent cannot be recovered from the result.
  switch (code) {
    case 107: return DB_LOGIN_DUPLICATE;
    case 124: return DB_REMOTEDB_ERROR;
    case 130: return DB_REMOTE_CAR_CACHE_FAILURE;
    case 131: return DB_INVALID_SENT_DATA;
    case 186: return DB_DUPLICATE_PERSONA_NAME;
    case 187:
    case 436: return DB_BAD_CLIENT_VERSION;
    case 188: return DB_NO_ORACLE_PERSONA_DATA;
    default: return DB_FAILURE;
  }
}

namespace {
// The result word at payload offset 4, mapped; a reply too short to hold it is a failure.
int ResultStatus(const KMessage* msg, const uint8_t* payload) {
  return msg->Len() >= 8 ? DbLoginResultToStatus(LoadLE32(payload + 4)) : DB_FAILURE;
}
}  // namespace

// Completes request 438: on success it keys and encrypts the connection and goes online; a refusal
// releases the slots, so the next login starts with a new connection.
int DbOnLoginReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbPending pending;
  if (!DbTakePending(msg->Seq(), &pending)) return DB_FAILURE;
  auto* status = static_cast<DbStatusWord*>(pending.second);
  auto* rec = static_cast<DbLoginRecord*>(pending.context);
  if (!status) {
    FreeLoginRecord(rec);
    return DB_FAILURE;
  }
  if (!rec) {
    DbSetStatus(status, DB_FAILURE);
    DbReleaseAllSlots();
    return DB_FAILURE;
  }
  if (!flag) {
    DbSetStatus(status, ResultStatus(msg, payload));
    FreeLoginRecord(rec);
    DbReleaseAllSlots();
    return DB_FAILURE;
  }
  Slot* slot = FindSlot(rec->slotId);
  SockMgr* mgr = gManager.load();
  const uint32_t connection = slot ? slot->connection.load() : 0;
  // Both directions take the first 16 bytes of the key block.
  if (!mgr || !connection || !mgr->SetKey(connection, rec->key)) {
    FreeLoginRecord(rec);
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // Turned on only after SetKey has succeeded, as encryption needs the key in place.
  mgr->SetEncryption(connection, true);
  // A later login on this connection answers at once instead of keying it again.
  slot->loginStatus = DB_SUCCESS;
  // Switching to online from online would log out the connection just keyed.
  const int switched = Online() ? DB_SUCCESS : DbSetMode(kDbModeOnline);
  FreeLoginRecord(rec);
  // The status is set after keying and the mode switch, so a waiter that sees success can send at
  // once.
  DbSetStatus(status, switched == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE);
  return switched == DB_SUCCESS ? DB_SUCCESS : DB_FAILURE;
}

// Completes request 105; message 213 accepts and another id refuses. The three notice flags are
// cleared first, so a refusal leaves none from an earlier login. A 213 shorter than 141 bytes
// counts as a failure and none of its fields are read.
int DbOnLoginAccepted(KMessage* msg, int msgId, int, uint8_t* payload) {
  gMayorLetter = 0;
  gPaycheck = 0;
  gClubNotice = 0;
  const bool accepted = msgId == 213;
  const bool complete = !accepted || msg->Len() >= kLoginAcceptedMinSize;
  if (accepted && complete) {
    const uint8_t flags = payload[6];
    // One bit each from the byte at offset 6: a value of 5 (binary 101) sets gMayorLetter and
    // gClubNotice and clears gPaycheck.
    gMayorLetter = flags & 1;
    gPaycheck = (flags >> 1) & 1;
    gClubNotice = (flags >> 2) & 1;
    uint64_t bits = static_cast<uint64_t>(LoadLE32(payload + 9)) |
                    static_cast<uint64_t>(LoadLE32(payload + 13)) << 32;
    // The eight little-endian bytes at 9 to 16 are the bit pattern of a double; copying the bits
    // keeps it exact, where a conversion from the integer would give another number.
    std::memcpy(&gFigure, &bits, sizeof gFigure);
    for (int i = 0; i < 4; ++i) gFigures[i] = LoadLE32(payload + 17 + 4 * i);
    gValue137 = LoadLE32(payload + 137);
  }
  DbPending pending;
  const bool found = DbTakePending(msg->Seq(), &pending);
  auto* status = found ? static_cast<DbStatusWord*>(pending.second) : nullptr;
  auto* rec = found ? static_cast<DbLoginRecord*>(pending.context) : nullptr;
  if (!status || !rec || !complete) {
    DbSetStatus(status, DB_FAILURE);
    FreeLoginRecord(rec);
    DbReleaseAllSlots();
    return DB_FAILURE;
  }
  if (accepted) {
    gLoginInfo.value = LoadLE32(payload + 2);
    // The local clock at acceptance, not a time sent by the server.
    gLoginInfo.time = static_cast<uint32_t>(std::time(nullptr));
    // The reply's server entries are not followed: logins go only to servers of our own
    // configuration.
    FreeLoginRecord(rec);
    DbSetStatus(status, DB_SUCCESS);
    return DB_SUCCESS;
  }
  // A refusal also wipes the values of an earlier login, so DbGetLoginInfo does not go on showing
  // them.
  gLoginInfo = DbLoginInfo{0, 0};
  DbSetStatus(status, ResultStatus(msg, payload));
  FreeLoginRecord(rec);
  DbReleaseAllSlots();
  return DB_FAILURE;
}

int DbOnLogoutReply(KMessage*, int, int, uint8_t*) {
  gLogoutStatus = 1;
  return DB_SUCCESS;
}

// Handles both ways a connection ends. After a release on this side the slot is already gone and
// only the wait in DbServerDisconnectNow is ended; otherwise pending requests get failure notices
// and the slots are released here.
int DbOnConnectionLostMsg(KMessage* msg, int, int, uint8_t* payload) {
  Slot* slot = FindSlot(kDbServerSlot);
  if (!slot || !slot->connection) {
    gLogoutStatus = 1;
    return DB_SUCCESS;
  }
  // A notice of an earlier connection must not end the current one.
  if (msg->Len() >= 6 && LoadLE32(payload + 2) != slot->connection) return DB_SUCCESS;
  DbCancelPending(kConnectionLostCode);
  // During a logout the loss is expected, so the front end is told only about one that nobody
  // asked for.
  if (gLogoutStatus != 2) FeReportNoServers();
  DbReleaseAllSlots();
  gLogoutStatus = 1;
  return DB_SUCCESS;
}

int DbOnServerInfo(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }

// ---- login values ----

const DbLoginInfo* DbGetLoginInfo() { return &gLoginInfo; }
uint32_t DbGetWebKey() { return gValue137; }

void DbGetHomeFigures(double* real, uint32_t values[4]) {
  if (real) *real = gFigure;
  if (values)
    for (int i = 0; i < 4; ++i) values[i] = gFigures[i];
}

namespace {
int TakeFlag(std::atomic<uint8_t>& flag, int clear) {
  // Only the low byte of clear counts, so 256 reads without clearing. The exchange reads and
  // clears in one step, so a flag set by another thread in between is not lost.
  return (clear & 0xFF) ? flag.exchange(0) : flag.load();
}
}  // namespace

int DbTakeMayorLetterFlag(int clear) { return TakeFlag(gMayorLetter, clear); }
int DbTakePaycheckFlag(int clear) { return TakeFlag(gPaycheck, clear); }
int DbTakeClubNotice(int clear) { return TakeFlag(gClubNotice, clear); }
void DbSetPaycheckFlag() { gPaycheck = 1; }
void DbSetClubNotice() { gClubNotice = 1; }
