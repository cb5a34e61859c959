#include "db/dbserver.h"

#include "commlib/bytes.h"
#include "commlib/klist.h"
#include <vector>
#include "commlib/sockmgr.h"
#include "db/dbcode.h"
#include "db/dbevent.h"
#include "db/dbstatus.h"
#include "shell/amf.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

AMF_MODULE();

namespace {

std::mutex gInitLock;
std::atomic<SockMgr*> gManager{nullptr};
std::atomic<KList*> gPending{nullptr};
std::atomic<uint32_t> gConnection{0};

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

// Walks the pending list under its lock; `match` picks the node.
template <typename Match>
bool TakeWhere(Match match, DbPending* out, bool remove) {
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

}  // namespace

int DbServerInit() {
  std::lock_guard<std::mutex> g(gInitLock);
  if (gManager.load()) return DB_SUCCESS;
  auto* mgr = new (std::nothrow) SockMgr;
  if (!mgr) return DB_FAILURE;
  mgr->Initialize(LinkParams());
  if (!gPending.load()) gPending.store(new KList(10, sizeof(DbPending)));
  gManager.store(mgr);
  return DB_SUCCESS;
}

void DbServerShutdown() {
  std::lock_guard<std::mutex> g(gInitLock);
  if (SockMgr* mgr = gManager.load()) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (;;) {
      uint32_t stats[4];
      mgr->GetStats(false, stats);
      if (stats[3] == 0 || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gManager.store(nullptr);
    gConnection = 0;
    delete mgr;
  }
  DbEventQueueDelete();
  delete gPending.exchange(nullptr);
}

bool DbServerExists() { return gManager.load() != nullptr; }
TcpMgr* DbServerManager() { return gManager.load(); }
uint32_t DbServerConnection() { return gManager.load() ? gConnection.load() : 0; }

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
  return TakeWhere([msgId](const DbPending& r) { return (r.msgId & 0xFFFF) == (msgId & 0xFFFF); }, out, true);
}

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
  if (SockMgr* mgr = gManager.load()) msg = mgr->AllocMsg(payloadSize);
  if (out) *out = msg;
  if (payload) *payload = msg ? msg->Payload() : nullptr;
  return msg;
}

int DbSendMsg(KMessage* msg, void* data, void* status, int registerIt, void* context) {
  SockMgr* mgr = gManager.load();
  if (!msg) return DB_FAILURE;
  uint32_t connection = gConnection.load();
  if (!mgr || connection == 0) {
    DbReleaseMsg(msg);
    return DB_FAILURE;
  }
  uint32_t key = msg->Seq();
  uint32_t id = msg->MsgId();
  msg->toFrom = connection;
  msg->StampTag();
  if (mgr->SendMsg(msg, false) != 0) {
    if (msg) DbReleaseMsg(msg);
    return DB_FAILURE;
  }
  if (registerIt) return DbAddPending(id, status, data, key, context);
  return DB_SUCCESS;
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

void DbCancelPending(uint32_t code) {
  KList* list = gPending.load();
  SockMgr* mgr = gManager.load();
  if (!list || !mgr) return;
  std::vector<DbPending> pending;
  list->Lock();
  for (KList::Node* n = list->Head(); n; n = n->next) {
    DbPending rec;
    std::memcpy(&rec, n->Data(), sizeof rec);
    if (rec.msgId != 0) pending.push_back(rec);
  }
  list->Unlock();
  for (const DbPending& rec : pending) {
    KMessage* notice = mgr->AllocMsg(16);
    if (!notice) break;
    uint8_t* p = notice->Payload();
    std::memset(p, 0, 16);
    commlib::StoreLE16(p, 102);
    commlib::StoreLE16(p + 2, static_cast<uint16_t>(rec.msgId));
    commlib::StoreLE32(p + 4, code);
    notice->SetSeq(rec.key);
    DbInjectMessage(notice);
  }
}

int DbOnConnectionLostMsg(KMessage*, int, int, uint8_t*) {
  if (gConnection.exchange(0) == 0) return DB_SUCCESS;
  DbCancelPending(306);
  return DB_SUCCESS;
}

int DbOnServerInfo(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }
